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
}  // namespace BtAdapter

#endif
