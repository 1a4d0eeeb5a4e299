// HX::BLEJob_Scan: one LE scan on the network's adapter. It sets the scan parameters, enables
// scanning, reads LE advertising reports for the given number of seconds (or until it is stopped,
// aborted or the handler quits), and records every advertising device that is not yet paired, with
// the first name it advertises, in the device table's scan results.
//
// The scan runs to its end in one call of Run and holds the handler's thread meanwhile; a stop or
// an abort from another thread takes effect within one read time-out (1 s).
#ifndef BLUETOOTH_BLEJOB_SCAN_H
#define BLUETOOTH_BLEJOB_SCAN_H

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

#include <string>

#include "Bluetooth/Jobs/BLEJob_Base.h"

namespace HX
{
class BLEJob_Scan : public BLEJob_Base
{
public:
    // Which advertising reports are accepted.
    enum DiscoveryFilter
    {
        DiscoveryFilter_All = 0,      // every report
        DiscoveryFilter_Limited = 1,  // Flags bit 0 (limited discoverable) set
        DiscoveryFilter_General = 2,  // Flags bit 0 or 1 set
    };

    // A duration of 0 or less takes the handler's BLEScanTimeout.
    BLEJob_Scan(BluetoothJobHandler* pBluetoothJobHandler, const std::string& sName, const std::string& sNotes,
                Device_Basic* pDevice, int iDuration, DiscoveryFilter eFilter);
    ~BLEJob_Scan() override;

    void Run() override;
    bool Abort(bool bRequeue) override;
    void JobFailed() override;
    void JobDone() override;
    std::string GetType() override { return "BLEJob_Scan"; }

    // Ends the read loop at its next pass (another thread).
    void Stop();
    bool IsJobHandlerQuiting();
    bool IsAborting();
    bool IsStopped();

    // The read loop on the open adapter fd: true once the loop has ended (m_bCutShort tells
    // whether a read error or an unexpected event ended it early); false when the socket's HCI
    // filter could not be read or set.
    bool GetAdvertisingDevices(int fd, DiscoveryFilter eFilter, int iDuration);
    // Whether the report passes the filter. pInfo points at iAvailable bytes of which the report's
    // data length has been checked to fit.
    bool CheckReport(DiscoveryFilter eFilter, const le_advertising_info* pInfo);

    bool m_bStopped = false;
    int m_iDuration;
    DiscoveryFilter m_eDiscoveryFilter;
    // A read error or an unexpected event ended the loop before its time.
    bool m_bCutShort = false;

private:
    // One event as read: its report stored when it passes the checks.
    void HandleEvent(const uint8_t* pEvent, int iLength, DiscoveryFilter eFilter);
};
}  // namespace HX

#endif
