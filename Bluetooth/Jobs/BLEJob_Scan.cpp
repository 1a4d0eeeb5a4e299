#include "Bluetooth/Jobs/BLEJob_Scan.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>

#include "BtAdapter.h"
#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
// An LE Meta event as read: packet type, event code, parameter length, subevent, number of
// reports, then the first report (le_advertising_info) from offset 5 on.
const int kReportOffset = 5;
const int kMinEvent = kReportOffset + int(offsetof(le_advertising_info, data));  // 14
const int kCommandTimeoutMs = 10000;
}  // namespace

BLEJob_Scan::BLEJob_Scan(BluetoothJobHandler* pBluetoothJobHandler, const std::string& sName,
                         const std::string& sNotes, Device_Basic* pDevice, int iDuration, DiscoveryFilter eFilter)
    : BLEJob_Base(pBluetoothJobHandler, sName, sNotes, pDevice),
      m_iDuration(iDuration > 0 || !pBluetoothJobHandler ? iDuration : pBluetoothJobHandler->m_iBLEScanTimeout),
      m_eDiscoveryFilter(eFilter)
{
    LoggerWrapper::GetInstance()->Write(1, "BLEJob_Scan::BLEJob_Scan %p duration: %d", static_cast<void*>(this),
                                        m_iDuration);
}

BLEJob_Scan::~BLEJob_Scan() {}

void BLEJob_Scan::Stop()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    m_bStopped = true;
}

bool BLEJob_Scan::IsJobHandlerQuiting()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    return m_pBluetoothJobHandler->m_bQuit;
}

bool BLEJob_Scan::IsAborting()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    return m_bAborting;
}

bool BLEJob_Scan::IsStopped()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    return m_bStopped;
}

void BLEJob_Scan::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    if (!m_pBluetooth || !m_pBluetooth->m_pBluetoothDeviceTable)
    {
        pLog->Write(1, "BLEJob_Scan::Run no device table");
        lock.Release();
        JobFailed();
        return;
    }
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    m_pBluetoothJobHandler->SetBlinking('S', 0, char(-1));
    int iDevice;
    std::string sDevice;
    {
        auto pVariable = Bluetooth::LockVariable(m_pBluetooth);
        m_pBluetooth->m_pBluetoothDeviceTable->m_mapScanResults.clear();
        iDevice = m_pBluetooth->m_iHCIDevice;
        sDevice = m_pBluetooth->m_sHCIDevice;
    }
    lock.Release();

    const int fd = BtAdapter::OpenDev(iDevice);
    if (fd < 0)
    {
        pLog->Write(1, "BLEJob_Scan::Run could not open device %d %s", iDevice, sDevice.c_str());
        JobFailed();
        return;
    }
    // Active scanning, interval and window of 16 slots (10 ms), public own address, accept all.
    if (BtAdapter::LeSetScanParameters(fd, BLE_SCAN_ACTIVE, 0x0010, 0x0010, BLE_OWN_ADDRESS_PUBLIC, BLE_SCAN_ACCEPT_ALL,
                                        kCommandTimeoutMs) < 0)
    {
        const int iErr = errno;
        pLog->Write(1, "BLEJob_Scan::Run Set scan parameters failed %d %s", iErr, strerror(iErr));
        BtAdapter::CloseDev(fd);
        JobFailed();
        return;
    }
    if (BtAdapter::LeSetScanEnable(fd, BLE_SCAN_ENABLE, BLE_SCAN_FILTER_DUPLICATES, kCommandTimeoutMs) < 0)
    {
        pLog->Write(1, "BLEJob_Scan::Run Enable scan failed");
        BtAdapter::CloseDev(fd);
        JobFailed();
        return;
    }
    pLog->Write(28, "BLEJob_Scan::Run Scanning ...");
    bool bFailed = false;
    if (!GetAdvertisingDevices(fd, m_eDiscoveryFilter, m_iDuration))
    {
        pLog->Write(1, "BLEJob_Scan::RunCould not receive advertising events");
        bFailed = true;
    }
    if (BtAdapter::LeSetScanEnable(fd, BLE_SCAN_DISABLE, BLE_SCAN_FILTER_DUPLICATES, kCommandTimeoutMs) < 0)
    {
        pLog->Write(1, "BLEJob_Scan::Disable scan failed");
        bFailed = true;
    }
    BtAdapter::CloseDev(fd);
    if (IsAborting())
        return;  // Abort has set the status and the LED.
    if (m_bCutShort)
    {
        // What was found so far stays in the list; the scan is still no success.
        m_sNotes_set("scan cut short");
        bFailed = true;
    }
    if (bFailed)
        JobFailed();
    else
        JobDone();
}

bool BLEJob_Scan::GetAdvertisingDevices(int fd, DiscoveryFilter eFilter, int iDuration)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    struct hci_filter old_filter;
    if (BtAdapter::GetFilter(fd, old_filter) < 0)
    {
        pLog->Write(1, "BLEJob_Scan::GetAdvertisingDevices Could not get socket options\n");
        pLog->Write(28, "GetAdv error 1");
        return false;
    }
    struct hci_filter filter;
    hci_filter_clear(&filter);
    hci_filter_set_ptype(HCI_EVENT_PKT, &filter);
    hci_filter_set_event(EVT_LE_META_EVENT, &filter);
    if (BtAdapter::SetFilter(fd, filter) < 0)
    {
        pLog->Write(1, "BLEJob_Scan::GetAdvertisingDevices Could not set socket options");
        pLog->Write(28, "GetAdv error 2");
        return false;
    }
    struct timeval tv;
    tv.tv_sec = 1;
    tv.tv_usec = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) < 0)
        pLog->Write(2, "BLEJob_Scan::GetAdvertisingDevices setsockopt failed");
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) < 0)
        pLog->Write(2, "BLEJob_Scan::GetAdvertisingDevices setsockopt failed");

    const int64_t tStart = KolderClock::NowMs();
    m_bCutShort = false;
    while (KolderClock::NowMs() - tStart < int64_t(iDuration) * 1000 && !IsJobHandlerQuiting() && !IsAborting() &&
           !IsStopped())
    {
        uint8_t buf[HCI_MAX_EVENT_SIZE];
        const ssize_t iLength = read(fd, buf, sizeof(buf));
        if (iLength < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (iLength <= 0)
        {
            // End of file is the adapter going away, an error like any other here.
            const int iErr = iLength < 0 ? errno : ENODEV;
            pLog->Write(2, "BLEJob_Scan::GetAdvertisingDevices len<0 %d %d %s", int(iLength), iErr, strerror(iErr));
            pLog->Write(82, "GetAdvertising error 3");
            m_bCutShort = true;
            break;
        }
        const std::string sHex = HexBytes(buf, size_t(iLength));
        pLog->Write(28, "BLEJob_Scan::GetAdvertisingDevices incomming. Size: %d.  Data : %s", int(iLength),
                    sHex.c_str());
        pLog->Write(82, "Advertising Incomming. Size: %d.  Data : %s", int(iLength), sHex.c_str());
        // The controller's bytes are hostile: nothing of a report is read before its length and
        // its data length have been checked against what arrived.
        if (iLength < kMinEvent || buf[0] != HCI_EVENT_PKT || buf[1] != EVT_LE_META_EVENT)
        {
            pLog->Write(2, "BLEJob_Scan::GetAdvertisingDevices malformed event dropped: %s", sHex.c_str());
            continue;
        }
        if (buf[3] != EVT_LE_ADVERTISING_REPORT)
        {
            pLog->Write(1, " BLEJob_Scan::GetAdvertisingDevices error 4");
            pLog->Write(82, "GetAdvertising error 4");
            m_bCutShort = true;
            break;
        }
        const auto* pInfo = reinterpret_cast<const le_advertising_info*>(buf + kReportOffset);
        if (buf[4] == 0 || kMinEvent + int(pInfo->length) > iLength)
        {
            pLog->Write(2, "BLEJob_Scan::GetAdvertisingDevices malformed event dropped: %s", sHex.c_str());
            continue;
        }
        HandleEvent(buf, int(iLength), eFilter);
    }
    if (BtAdapter::SetFilter(fd, old_filter) < 0)
        pLog->Write(2, "BLEJob_Scan::GetAdvertisingDevices could not restore the filter");
    pLog->Write(28, "BLEJob_Scan::GetAdvertisingDevices finishing");
    return true;
}

void BLEJob_Scan::HandleEvent(const uint8_t* pEvent, int iLength, DiscoveryFilter eFilter)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const auto* pInfo = reinterpret_cast<const le_advertising_info*>(pEvent + kReportOffset);
    char sAddress[18];
    ba2str(&pInfo->bdaddr, sAddress);
    pLog->Write(35, "BLEJob_Scan::GetAdvertisingDevices new device found %s", sAddress);
    if (!CheckReport(eFilter, pInfo))
        return;
    char sName[30];
    memset(sName, 0, sizeof(sName));
    Bluetooth::eir_parse_name(pInfo->data, pInfo->length, sName, sizeof(sName) - 1);
    auto pVariable = Bluetooth::LockVariable(m_pBluetooth);
    BluetoothDeviceTable* pTable = m_pBluetooth->m_pBluetoothDeviceTable;
    if (pTable->FindNode(std::string(sAddress)))
    {
        pLog->Write(35, "BLEJob_Scan::GetAdvertisingDevices device %s %s, already paired", sAddress, sName);
        return;
    }
    // The first name seen is kept; a nameless entry takes the first name that comes later.
    auto it = pTable->m_mapScanResults.find(sAddress);
    if (it == pTable->m_mapScanResults.end() || it->second.empty())
    {
        pTable->m_mapScanResults[sAddress] = sName;
        pLog->Write(35, "BLEJob_Scan::GetAdvertisingDevices added new device found %s %s", sAddress, sName);
    }
}

bool BLEJob_Scan::CheckReport(DiscoveryFilter eFilter, const le_advertising_info* pInfo)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (eFilter == DiscoveryFilter_All)
        return true;
    pLog->Write(82, "Bluetooth::CheckReport data %s", HexBytes(pInfo->data, pInfo->length).c_str());
    uint8_t iFlags = 0;
    const int iErr = Bluetooth::ReadFlags(&iFlags, pInfo->data, pInfo->length);
    if (iErr < 0)
    {
        pLog->Write(1, "Bluetooth::CheckReport fail to read flags %d", iErr);
        return false;
    }
    switch (eFilter)
    {
    case DiscoveryFilter_Limited:
        return (iFlags & BLE_AD_FLAG_LIMITED_DISCOVERABLE) != 0;
    case DiscoveryFilter_General:
        return (iFlags & (BLE_AD_FLAG_LIMITED_DISCOVERABLE | BLE_AD_FLAG_GENERAL_DISCOVERABLE)) != 0;
    default:
        pLog->Write(1, "Bluetooth::CheckReport Unknown discovery procedure");
        return false;
    }
}

bool BLEJob_Scan::Abort(bool bRequeue)
{
    {
        KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        LoggerWrapper::GetInstance()->Write(28, "BLEJob_Scan::Abort job aborted");
        m_bAborting = true;
        m_pBluetoothJobHandler->SetBlinking(1, 0, char(-1));
    }
    return BLEJob_Base::Abort(bRequeue);
}

void BLEJob_Scan::JobFailed()
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_Scan::JobFailed job failed");
    m_pBluetoothJobHandler->SetBlinking(1, 0, char(-1));
    BLEJob_Base::JobFailed();
}

void BLEJob_Scan::JobDone()
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_Scan::JobDone job done");
    m_pBluetoothJobHandler->SetBlinking(1, 0, char(-1));
    BLEJob_Base::JobDone();
}
}  // namespace HX
