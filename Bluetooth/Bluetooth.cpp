#include "Bluetooth/Bluetooth.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>

#include "AlarmManager.h"
#include "BtAdapter.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "UserData/UserData.h"
#include "uuid.h"
#include "Bluetooth/BluetoothServiceIds.h"
#include "Bluetooth/BluetoothNumbers.h"

namespace HX
{
namespace
{
// Start waits this many 100 ms steps (10 s) for the loop thread.
const int kBluetoothLoopStartSeconds = 10;
}  // namespace

Bluetooth* Bluetooth::m_pBluetoothInstance = nullptr;

std::unique_ptr<KolderLock> Bluetooth::LockVariable(Bluetooth* pBluetooth)
{
    return HX::LockVariable(pBluetooth ? pBluetooth->m_pHost : nullptr);
}

Device_Basic* Bluetooth::NetworkDevice(Bluetooth* pBluetooth)
{
    return pBluetooth && pBluetooth->m_pDevice_Hubrix ? pBluetooth->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

Bluetooth::Bluetooth(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix)
    : m_pHost(pHost),
      m_pBluetoothJobHandler(nullptr),
      m_pDevice_Hubrix(pDevice_Hubrix),
      m_pBluetoothDeviceTable(nullptr)
{
    m_pMainLoop = g_main_loop_new(nullptr, FALSE);
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (pDevice && !pDevice->m_bInvisible)
    {
        pDevice->m_bInvisible = true;
        if (pHost && pHost->m_pUserData_get())
            pHost->m_pUserData_get()->SetDeviceAttributeInDB(pDevice, "invisible", "1");
    }
    m_pBluetoothJobHandler = new BluetoothJobHandler(this);
    m_pBluetoothDeviceTable = new BluetoothDeviceTable(this);
}

Bluetooth::~Bluetooth()
{
    if (m_pBluetoothInstance == this)
        m_pBluetoothInstance = nullptr;
    // The jobs work on the table's nodes and the nodes on the handler's mutex: the jobs go first
    // (their thread stopped), then the nodes, then the handler.
    if (m_pBluetoothJobHandler)
    {
        m_pBluetoothJobHandler->StopThread(-1);
        m_pBluetoothJobHandler->WaitForJobsToFinish(true, 5);
    }
    delete m_pBluetoothDeviceTable;
    m_pBluetoothDeviceTable = nullptr;
    delete m_pBluetoothJobHandler;
    m_pBluetoothJobHandler = nullptr;
    // A loop that never ran is still ours to release.
    std::lock_guard<std::mutex> lock(m_mutexMainLoop);
    if (m_pMainLoop && !m_bLoopRunning)
        g_main_loop_unref(m_pMainLoop);
    m_pMainLoop = nullptr;
}

Bluetooth* Bluetooth::createInstance(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix)
{
    deleteInstance();
    m_pBluetoothInstance = new Bluetooth(pHost, pDevice_Hubrix);
    return m_pBluetoothInstance;
}

void Bluetooth::deleteInstance()
{
    delete m_pBluetoothInstance;
    m_pBluetoothInstance = nullptr;
}

bool Bluetooth::Start()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!InitDongle())
    {
        pLog->Write(1, "Bluetooth::Start Dongle initialization Failed");
        pLog->Write(28, "Bluetooth Dongle failed");
        m_pBluetoothJobHandler->m_eBluetoothStatus_set(BluetoothStatus_NoDongle);
        return false;
    }
    pthread_t thread;
    const int iErr = pthread_create(&thread, nullptr, MainTread, this);
    if (iErr != 0)
    {
        pLog->Write(1, "Bluetooth::Start failed to create loop thread %d", iErr);
        return false;
    }
    pthread_detach(thread);
    for (int iStep = 0; !m_bLoopRunning && iStep < kBluetoothLoopStartSeconds * 10; iStep++)
        Sleep(100);
    if (!m_bLoopRunning)
    {
        pLog->Write(1, "Bluetooth::Start BluetoothThread didn't start within %ds", kBluetoothLoopStartSeconds);
        Stop("bluetooth failed");
        return false;
    }
    if (!m_pBluetoothJobHandler->StartThread())
    {
        pLog->Write(1, "Bluetooth::Start BluetoothJobHandler initialization Failed");
        pLog->Write(28, "BluetoothJobHandlrer failed");
        m_pBluetoothJobHandler->m_eBluetoothStatus_set(BluetoothStatus_Failure);
        return false;
    }
    return true;
}

bool Bluetooth::InitDongle()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    const char* sPort = pDevice ? pDevice->GetVariable(kBluetoothNetwork, "HCIPort", false) : nullptr;
    const std::string sHCIPort = sPort ? sPort : "";
    int iDevice;
    if (sHCIPort.empty())
        iDevice = BtAdapter::GetRoute();
    else
    {
        iDevice = BtAdapter::DevId(sHCIPort.c_str());
        if (iDevice < 0)
        {
            pLog->Write(2, "Bluetooth::InitDongle invalid device %s", sHCIPort.c_str());
            iDevice = BtAdapter::GetRoute();
        }
    }
    if (iDevice < 0)
    {
        pLog->Write(1, "Bluetooth::InitDongle No Bluetooth HCI device found");
        return false;
    }
    struct hci_dev_info info;
    memset(&info, 0, sizeof(info));
    if (!GetDevInfo(iDevice, info))
    {
        pLog->Write(1, "Bluetooth::InitDongle Failed to obtain HCI device info %d", iDevice);
        return false;
    }
    info.name[sizeof(info.name) - 1] = '\0';
    if (sPort && sHCIPort != info.name)
    {
        pLog->Write(2, "Bluetooth::InitDongle updating hci device to %s", info.name);
        pDevice->SetVariable(kBluetoothNetwork, "HCIPort", info.name);
    }
    m_iHCIDevice = iDevice;
    m_sHCIDevice = info.name;
    bacpy(&m_bdAddress, &info.bdaddr);
    char sAddress[18];
    ba2str(&m_bdAddress, sAddress);
    m_sBLEAddress = sAddress;
    if (pDevice)
    {
        pDevice->SetVariable(kBluetoothNetwork, "BLEAddress", sAddress);
        pDevice->m_sMacAddress_set(sAddress, true);
    }
    return true;
}

bool Bluetooth::GetDevInfo(int iDevice, struct hci_dev_info& info)
{
    return BtAdapter::DevInfo(iDevice, info);
}

void* Bluetooth::MainTread(void* pArg)
{
    Bluetooth* pBluetooth = static_cast<Bluetooth*>(pArg);
    if (!pBluetooth)
        return nullptr;
    Logger* pLog = LoggerWrapper::GetInstance();
    pBluetooth->StopThread();
    pLog->Write(80, "Bluetooth::ThreadLoop thread started");
    pBluetooth->ThreadLoop();
    pLog->Write(80, "Bluetooth::ThreadLoop thread stoped");
    return nullptr;
}

void Bluetooth::ThreadLoop()
{
    GMainLoop* pLoop;
    {
        std::lock_guard<std::mutex> lock(m_mutexMainLoop);
        pLoop = m_pMainLoop ? g_main_loop_ref(m_pMainLoop) : nullptr;
    }
    if (!pLoop)
        return;
    m_bLoopRunning = true;
    g_main_loop_run(pLoop);
    {
        // The loop runs once: the object's own reference goes with it.
        std::lock_guard<std::mutex> lock(m_mutexMainLoop);
        if (m_pMainLoop)
            g_main_loop_unref(m_pMainLoop);
        m_pMainLoop = nullptr;
    }
    g_main_loop_unref(pLoop);
    // Last touch of the object: Stop may delete it as soon as this is seen.
    m_bLoopRunning = false;
}

bool Bluetooth::StopThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutexMainLoop);
        if (!m_pMainLoop || !g_main_loop_is_running(m_pMainLoop))
            return false;
        g_main_loop_quit(m_pMainLoop);
    }
    while (m_bLoopRunning)
        Sleep(100);
    return true;
}

void Bluetooth::Stop(const char* sReason)
{
    while (m_bLoopRunning)
    {
        StopThread();
        m_pBluetoothJobHandler->m_bQuit_set(true, sReason);
        Sleep(100);
    }
}

void Bluetooth::Reload()
{
    const bool bResetting = m_pBluetoothJobHandler->m_eBluetoothStatus != BluetoothStatus_NoDongle;
    if (bResetting)
        m_pBluetoothJobHandler->m_eBluetoothStatus_set(BluetoothStatus_Resetting);
    LoggerWrapper::GetInstance()->Write(28, "Bluetooth::Reload %p jh %p", static_cast<void*>(this),
                                        static_cast<void*>(m_pBluetoothJobHandler));
    Stop("bluetooth reload");
    m_pBluetoothJobHandler->AbortAllJobs();
    m_pBluetoothJobHandler->StopThread(-1);
    // A handler thread that only got to run after the reload began has reported OK on its way in;
    // the network is being reloaded all the same.
    if (bResetting && m_pBluetoothJobHandler->m_eBluetoothStatus != BluetoothStatus_Resetting)
        m_pBluetoothJobHandler->m_eBluetoothStatus_set(BluetoothStatus_Resetting);
}

void Bluetooth::Shutdown()
{
    deleteInstance();
}

bool Bluetooth::OwnsDevice(Device_Basic* pDevice) const
{
    return IsUnder(pDevice, m_pDevice_Hubrix);
}

bool Bluetooth::RemoveDevice(Device_Basic* pDevice, bool& bResult)
{
    Device_Hubrix* pCompanion = pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
    if (!pCompanion || !pCompanion->m_pBluetoothNode || !OwnsDevice(pDevice))
        return false;
    bResult = pCompanion->m_pBluetoothNode->ReceivedMessage_Remove(nullptr);
    return true;
}

void Bluetooth::ShowRunning(bool bRunning)
{
    if (m_pBluetoothJobHandler)
        m_pBluetoothJobHandler->SetBlinking(bRunning ? 1 : 0, 0, char(255));
}

bool Bluetooth::ShowSceneActive(int iScene_Num)
{
    AlarmManager* pAlarms = m_pHost ? m_pHost->m_pAlarmManager_get() : nullptr;
    if (!m_pBluetoothJobHandler || !pAlarms)
        return false;
    // The alarm carries the scene's number, looked up when it fires: the scene may be deleted
    // before that.
    pAlarms->AddRelativeAlarm(0, m_pBluetoothJobHandler, BluetoothJobHandler::ALARM_SCENE_ACTIVE,
                              reinterpret_cast<void*>(intptr_t(iScene_Num)), false, false);
    return true;
}

void Bluetooth::eir_parse_name(const uint8_t* pData, size_t iLength, char* sName, size_t iNameSize)
{
    if (!pData || !sName || iNameSize == 0)
        return;
    const char kUnknown[] = "(unknown)";
    size_t iOffset = 0;
    while (iOffset < iLength)
    {
        const size_t iLen = pData[iOffset];
        if (iLen == 0)
            break;
        // The structure's bytes follow its length byte: all of them must lie inside the data.
        if (iOffset + 1 + iLen > iLength)
        {
            snprintf(sName, iNameSize, "%s", kUnknown);
            return;
        }
        const uint8_t iType = pData[iOffset + 1];
        if (iType == BLE_AD_SHORT_NAME || iType == BLE_AD_COMPLETE_NAME)
        {
            if (iLen - 1 > iNameSize)
            {
                snprintf(sName, iNameSize, "%s", kUnknown);
                return;
            }
            memcpy(sName, pData + iOffset + 2, iLen - 1);
            return;
        }
        iOffset += iLen + 1;
    }
}

int Bluetooth::ReadFlags(uint8_t* pFlags, const uint8_t* pData, uint8_t iSize)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pFlags || !pData)
    {
        pLog->Write(1, "Bluetooth::ReadFlags flags or data null %p %p", static_cast<void*>(pFlags),
                    static_cast<const void*>(pData));
        return -22;
    }
    int iOffset = 0;
    while (iOffset < iSize)
    {
        const int iLen = pData[iOffset];
        pLog->Write(35, "Bluetooth::ReadFlags offset %d, len=%d", iOffset, iLen);
        if (iLen == 0 || iOffset + 1 + iLen > iSize)
            break;
        std::string sData;
        for (int i = 2; i <= iLen; i++)
        {
            char sByte[4];
            snprintf(sByte, sizeof(sByte), "%02x", pData[iOffset + i]);
            if (!sData.empty())
                sData += ' ';
            sData += sByte;
        }
        const uint8_t iType = pData[iOffset + 1];
        pLog->Write(35, "Bluetooth::ReadFlags offset %d, len=%d, type 0x%02x data %s", iOffset, iLen, iType,
                    sData.c_str());
        if (iType == BLE_AD_FLAGS && iLen >= 2)
        {
            *pFlags = pData[iOffset + 2];
            return 0;
        }
        iOffset += iLen + 1;
    }
    pLog->Write(1, "Bluetooth::ReadFlags no Advertise flags readed offset %d, size: %d", iOffset, int(iSize));
    return -2;
}

bool Bluetooth::IsValidAddress(const char* sAddress)
{
    bdaddr_t ba;
    return sAddress && *sAddress && str2ba(sAddress, &ba) == 0;
}

bool Bluetooth::IsValidUUID(const char* sUUID, std::string& sCanonical)
{
    bt_uuid_t uuid;
    if (!sUUID || !*sUUID || bt_string_to_uuid(&uuid, sUUID) < 0)
        return false;
    char sText[38];
    if (bt_uuid_to_string(&uuid, sText, sizeof(sText)) == 0)
        sCanonical = sText;
    return true;
}
}  // namespace HX
