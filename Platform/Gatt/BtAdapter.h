// BtAdapter: the controller's HCI adapters, as the Bluetooth network object sees them.
//
// On the board (no root) these are the kernel's adapters through libbluetooth. Under a root the
// adapters are simulated: "/tmp/blesim/hciN" under the root stands for adapter N and holds its
// address text; without such files there is no adapter.
#ifndef PLATFORM_GATT_BTADAPTER_H
#define PLATFORM_GATT_BTADAPTER_H

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>

namespace BtAdapter
{
// The first adapter that is up (hci_get_route(NULL)); negative when there is none.
int GetRoute();
// The number of the adapter named sName ("hci0"); negative when there is none.
int DevId(const char* sName);
// The adapter's information (the HCIGETDEVINFO ioctl): info.dev_id is set to iDevice first.
bool DevInfo(int iDevice, struct hci_dev_info& info);

// ---- HCI commands and events (the LE scan) ----
// On the board these are libbluetooth's calls on a raw HCI socket. Under a root the adapter N is
// the simulated controller listening on the SOCK_SEQPACKET socket "/tmp/blesim/hciN.hci" under the
// root: one HCI packet per message both ways (commands with their packet type 0x01 first, events
// with 0x04), as a raw HCI socket delivers them; the socket's HCI filter is kept here.

// An open adapter (hci_open_dev); negative with errno set when it cannot be opened.
int OpenDev(int iDevice);
// Closes what OpenDev opened (hci_close_dev).
int CloseDev(int fd);
// LE Set Scan Parameters (0x200B) and LE Set Scan Enable (0x200C), waiting up to iTimeoutMs for
// their Command Complete: 0, or negative with errno set (EIO for a refusal, ETIMEDOUT).
int LeSetScanParameters(int fd, uint8_t iType, uint16_t iInterval, uint16_t iWindow, uint8_t iOwnType,
                        uint8_t iFilterPolicy, int iTimeoutMs);
int LeSetScanEnable(int fd, uint8_t iEnable, uint8_t iFilterDup, int iTimeoutMs);
// The socket's HCI filter (SOL_HCI, HCI_FILTER): 0 or negative with errno set.
int GetFilter(int fd, struct hci_filter& filter);
int SetFilter(int fd, const struct hci_filter& filter);
}  // namespace BtAdapter

#endif
