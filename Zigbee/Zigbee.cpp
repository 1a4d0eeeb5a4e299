#include "Zigbee/Zigbee.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "Engine/VariableHold.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "UserData/UserData.h"
#include "Zigbee/Messages/EmberWrapper.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{
// How long Start waits for the tick loop to come up.
constexpr int kZigbeeLoopStartSeconds = 10;

// Frees a buffer the radio library handed out.
struct FreeDeleter
{
    void operator()(uint8_t* p) const { free(p); }
};
using LibraryBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

std::string ZbShownOrNull(const char* s) { return s ? s : "null"; }
}  // namespace

Zigbee* Zigbee::pZigbee = nullptr;

Zigbee::Zigbee(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix)
    : m_pZigbeeDeviceTable(nullptr),
      m_pDevice_Hubrix(pDevice_Hubrix),
      m_pHost(pHost),
      m_pZigbeeJobHandler(nullptr)
{
    m_pZigbeeDeviceTable = new ZigbeeDeviceTable(this);
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    // The network device is plumbing, not something a user operates.
    if (pDevice && !pDevice->m_bInvisible)
    {
        pDevice->m_bInvisible = true;
        if (pHost && pHost->m_pUserData_get())
            pHost->m_pUserData_get()->SetDeviceAttributeInDB(pDevice, "invisible", "1");
    }
    m_pZigbeeJobHandler = new ZigbeeJobHandler(this);
}

Zigbee::~Zigbee()
{
    if (m_bLoopRunning || m_TickThread.joinable())
        Stop("zigbee destroying");
    SavePendingForRemoveNodes();
    SaveUnknownNodes();
    if (pZigbee == this)
        pZigbee = nullptr;
    // Reports arriving from now on have no network to go to: the radio's handlers are taken out.
    EmberWrapper* pWrapper = EmberWrapper::Instance();
    if (pWrapper->m_pMessageReceivedHandler == receiveMessage)
        pWrapper->m_pMessageReceivedHandler = nullptr;
    if (pWrapper->m_pMessageSentHandler == receiveAck)
        pWrapper->m_pMessageSentHandler = nullptr;
    if (pWrapper->m_pJoinHandler == receiveJoin)
        pWrapper->m_pJoinHandler = nullptr;
    // The job handler's destructor stops its thread; the jobs it deletes may still look at the
    // node table, which goes after it.
    delete m_pZigbeeJobHandler;
    m_pZigbeeJobHandler = nullptr;
    // Nothing calls the library any more: the line is given back, not left held exclusively.
    pWrapper->Close();
    delete m_pZigbeeDeviceTable;
    m_pZigbeeDeviceTable = nullptr;
    m_mUnknownShortAddressMap.clear();
    m_mPendingRemove.clear();
}

Zigbee* Zigbee::createInstance(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix)
{
    deleteInstance();
    pZigbee = new Zigbee(pHost, pDevice_Hubrix);
    return pZigbee;
}

void Zigbee::deleteInstance()
{
    delete pZigbee;
    pZigbee = nullptr;
}

const char* Zigbee::NetworkVariable(const char* sService, const char* sVariable)
{
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    return pDevice ? pDevice->GetVariable(sService, sVariable, false) : nullptr;
}

void Zigbee::SetNetworkVariable(const char* sService, const char* sVariable, const std::string& sValue)
{
    if (Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr)
        pDevice->SetVariable(sService, sVariable, sValue.c_str());
}

bool Zigbee::Start()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!initDongle())
    {
        pLog->Write(1, "Zigbee::Start Dongle initialization Failed");
        printf("Zigbee Dongle failed\n");
        fflush(stdout);
        m_pZigbeeJobHandler->m_eZigbeeStatus_set(ZigbeeStatus_NoDongle);
        return false;
    }
    // The wall clock may be moved by tests; the wait is counted in real polls as well, so that a
    // frozen clock cannot make it endless.
    const time_t tStart = KolderClock::Now();
    for (int i = 0; !m_bLoopRunning && i < kZigbeeLoopStartSeconds * 10 && KolderClock::Now() - tStart < kZigbeeLoopStartSeconds;
         i++)
        ::Sleep(100);
    if (!m_bLoopRunning)
    {
        pLog->Write(1, "Zigbee::Start ZigbeeThread didn't start within %ds", kZigbeeLoopStartSeconds);
        Stop("zigbee failed");
        return false;
    }
    if (!initJobHandler())
    {
        pLog->Write(1, "Zigbee::Start ZigbeeJobHandler initialization Failed");
        printf("ZigbeeJobHandlrer failed\n");
        fflush(stdout);
        m_pZigbeeJobHandler->m_eZigbeeStatus_set(ZigbeeStatus_Failure);
        return false;
    }
    LoadPendingForRemoveNodes();
    LoadUnknownNodes();
    pLog->Write(10, "Zigbee::Start JobHandler and Dongle init successfull");
    return true;
}

bool Zigbee::initJobHandler() { return m_pZigbeeJobHandler->StartThread(); }

bool Zigbee::initDongle()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    const char* sPort = NetworkVariable(kZigbeeNetwork, "ComPort");
    if (!sPort || !*sPort)
    {
        pLog->Write(1, "Zigbee::initDongle No Com Port specified");
        return false;
    }
    const std::string sPortCopy = sPort;
    EmberWrapper* pWrapper = EmberWrapper::Instance();
    pWrapper->m_pMessageReceivedHandler = receiveMessage;
    pWrapper->m_pMessageSentHandler = receiveAck;
    pWrapper->m_pJoinHandler = receiveJoin;
    pLog->Write(35, "Zigbee::initDongle INIT start on %s", sPortCopy.c_str());
    if (!OpenAndFormNetwork(sPortCopy))
        return false;

    // The tick thread sets the running flag itself once its loop has started, so that Start can
    // tell a thread that never ran. It cannot tick before this function gives the mutex back.
    m_bLoopRunning = false;
    m_bStopLoop = false;
    if (m_TickThread.joinable())
        m_TickThread.join();
    try
    {
        m_TickThread = std::thread(ZigbeeThread, this);
    }
    catch (const std::system_error& e)
    {
        pLog->Write(1, "Zigbee::initDongle failed to create loop thread %d", e.code().value());
        return false;
    }
    return true;
}

bool Zigbee::OpenAndFormNetwork(const std::string& sPort)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    EmberWrapper* pWrapper = EmberWrapper::Instance();
    int iResult = pWrapper->Init(sPort.c_str(), false);
    if (iResult != 0)
    {
        pLog->Write(1, "Zigbee::initDongle INIT Zigbee Dongle Failed, %d", iResult);
        return false;
    }
    SetNetworkVariable(kZigbeeDevice, "StackVersion", pWrapper->GetStackVersion());

    uint8_t cState = 0, cChannel = 0;
    uint16_t iPanId = 0;
    uint8_t *pMac = nullptr, *pEpan = nullptr;
    bool bInfo = pWrapper->GetNetworkInfo(cState, cChannel, iPanId, &pMac, &pEpan);
    LibraryBuffer mac(pMac), epan(pEpan);
    if (!bInfo)
    {
        pLog->Write(1, "Zigbee::initDongle ERROR couldn't get Network information %d, state %02x", int(bInfo), cState);
        return false;
    }
    if (cState == 0)
    {
        pLog->Write(10, "Zigbee::initDongle Network not initialized state %02x", cState);
        uint8_t* pFormEpan = epan.release();
        iResult = EmberWrapper::FormNewNetwork(cChannel, iPanId, &pFormEpan);
        epan.reset(pFormEpan);
        pLog->Write(2, "Zigbee::initDongle panID %04x EPanID %s after reseting network result %02x", iPanId,
                    ZbShownOrNull(epan ? eui64ToHexString(epan.get()).c_str() : nullptr).c_str(), iResult);
        if (iResult != 0)
        {
            pLog->Write(1, "Zigbee::initDongle ERROR Forming new Network %02x", iResult);
            return false;
        }
        pMac = pEpan = nullptr;
        bInfo = pWrapper->GetNetworkInfo(cState, cChannel, iPanId, &pMac, &pEpan);
        mac.reset(pMac);
        epan.reset(pEpan);
        if (!bInfo)
        {
            pLog->Write(1, "Zigbee::initDongle ERROR couldn't get Network information %d state %02x", int(bInfo),
                        cState);
            return false;
        }
    }

    uint8_t reportedEpan[8] = {0};
    memset(m_CoordinatorMac, 0, sizeof(m_CoordinatorMac));
    if (mac)
        memcpy(m_CoordinatorMac, mac.get(), 8);
    else
        pLog->Write(1, "Zigbee::initDongle Error getting Mac address");
    if (epan)
        memcpy(reportedEpan, epan.get(), 8);
    else
        pLog->Write(1, "Zigbee::initDongle Error getting EPanID address");
    mac.reset();
    epan.reset();
    const std::string sMac = eui64ToHexString(m_CoordinatorMac);
    const std::string sReportedEpan = eui64ToHexString(reportedEpan);
    pLog->Write(3, "Zigbee::initDongle network info: MAC: %s, PanID: %04x, EPanID: %s, Channel %d", sMac.c_str(),
                iPanId, sReportedEpan.c_str(), cChannel);

    // What the user data remembers of the network.
    const char* sStoredEpanVar = NetworkVariable(kZigbeeDevice, "ZigbeeEPanID");
    const char* sStoredPanVar = NetworkVariable(kZigbeeDevice, "ZigbeePanID");
    const bool bHasEpan = sStoredEpanVar != nullptr, bHasPan = sStoredPanVar != nullptr;
    const std::string sStoredEpan = bHasEpan ? sStoredEpanVar : "", sStoredPan = bHasPan ? sStoredPanVar : "";
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    int iStoredChannel = pDevice ? pDevice->GetVariable_int(kZigbeeDevice, "ZigbeeChannel", 0) : 0;

    const std::string sUserMac = pDevice ? pDevice->m_sMacAddress : std::string();
    if (StringUtils::ToUpper(sUserMac) != StringUtils::ToUpper(sMac))
        pLog->Write(2, "Zigbee::initDongle MAC in user data %s differs from MAC reported %s, updating user data",
                    sUserMac.c_str(), sMac.c_str());
    if (pDevice)
        pDevice->m_sMacAddress_set(sMac, true);
    pLog->Write(3, "Zigbee::initDongle user_data info: MAC: %s, PanID: %s, EPanID: %s, Channel %d",
                sUserMac.empty() ? "empty" : sUserMac.c_str(), ZbShownOrNull(bHasPan ? sStoredPan.c_str() : nullptr).c_str(),
                ZbShownOrNull(bHasEpan ? sStoredEpan.c_str() : nullptr).c_str(), iStoredChannel);

    const uint16_t iStoredPan = (uint16_t)strtoul(sStoredPan.c_str(), nullptr, 16);
    uint8_t storedEpan[8] = {0};
    if (!sStoredEpan.empty())
        ZigbeeNode::stringToEui64(sStoredEpan, storedEpan, false);

    if (iStoredPan != 0 && !sStoredEpan.empty() &&
        (memcmp(storedEpan, reportedEpan, 8) != 0 || iStoredPan != iPanId))
    {
        pLog->Write(2,
                    "Zigbee::initDongle user_data PanID %04x or user_data EPanID %s differs from reported PanID %04x "
                    "or reported EPanID %s, reseting network with user_data info",
                    iStoredPan, sStoredEpan.c_str(), iPanId, sReportedEpan.c_str());
        uint8_t cFormChannel = (uint8_t)iStoredChannel;
        uint16_t iFormPan = iStoredPan;
        uint8_t* pFormEpan = storedEpan;
        iResult = EmberWrapper::FormNewNetwork(cFormChannel, iFormPan, &pFormEpan);
        // The library writes into the buffer it was given; a buffer of its own would be freed here.
        if (pFormEpan != storedEpan)
        {
            if (pFormEpan)
                memcpy(storedEpan, pFormEpan, 8);
            free(pFormEpan);
        }
        char sPan[8];
        snprintf(sPan, sizeof(sPan), "%04x", iFormPan);
        pLog->Write(2, "Zigbee::initDongle panID %s EPanID %s after reseting network result %02x", sPan,
                    eui64ToHexString(storedEpan).c_str(), iResult);
        if (iResult != 0)
        {
            pLog->Write(1, "Zigbee::initDongle ERROR Forming new Network %02x", iResult);
            return false;
        }
        m_cChannel = cFormChannel;
        m_iPanID = iFormPan;
        memcpy(m_EPanID, storedEpan, 8);
    }
    else
    {
        if (iStoredPan != 0 && !sStoredEpan.empty())
            pLog->Write(3, "Zigbee::initDongle panID %s EPanID %s channel %d remained the same, forming network",
                        sStoredPan.c_str(), sStoredEpan.c_str(), iStoredChannel);
        else
            pLog->Write(2, "Zigbee::initDongle panID %s or EPanID %s empty in user_data, storing what was in the chip",
                        ZbShownOrNull(bHasPan ? sStoredPan.c_str() : nullptr).c_str(),
                        ZbShownOrNull(bHasEpan ? sStoredEpan.c_str() : nullptr).c_str());
        uint8_t cResumeChannel = 0;
        uint16_t iResumePan = 0;
        uint8_t* pResumeEpan = nullptr;
        iResult = EmberWrapper::FormNetwork(cResumeChannel, iResumePan, &pResumeEpan);
        LibraryBuffer resumed(pResumeEpan);
        if (iResult != 0)
        {
            pLog->Write(1, "Zigbee::initDongle ERROR Forming Network %02x", iResult);
            return false;
        }
        m_cChannel = cResumeChannel;
        m_iPanID = iResumePan;
        memset(m_EPanID, 0, sizeof(m_EPanID));
        if (resumed)
            memcpy(m_EPanID, resumed.get(), 8);
    }

    char sPan[8];
    snprintf(sPan, sizeof(sPan), "%04x", m_iPanID);
    const std::string sEpan = eui64ToHexString(m_EPanID);
    SetNetworkVariable(kZigbeeDevice, "ZigbeePanID", sPan);
    SetNetworkVariable(kZigbeeDevice, "ZigbeeEPanID", sEpan);
    SetNetworkVariable(kZigbeeDevice, "ZigbeeChannel", std::to_string(m_cChannel));
    pLog->Write(35, "Zigbee::initDongle INIT Zigbee Dongle Success, %d", iResult);
    pLog->Write(3, "Zigbee::initDongle channel %d panid 0x%04x EPanId %s MAC %s result:%d", m_cChannel, m_iPanID,
                sEpan.c_str(), sMac.c_str(), iResult);
    return true;
}

void* Zigbee::ZigbeeThread(void* pArg)
{
    Zigbee* pThis = static_cast<Zigbee*>(pArg);
    if (pThis && pThis->m_pZigbeeJobHandler)
        pThis->LoopThread();
    else
        LoggerWrapper::GetInstance()->Write(1, "ZigbeeThread no ZigbeeJobHandler");
    return nullptr;
}

void Zigbee::LoopThread()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZigbeeJobHandler* pHandler = m_pZigbeeJobHandler;
    KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
    pLog->Write(22, "ZigbeeThread STARTING");
    m_bLoopRunning = true;
    while (!m_bStopLoop && !pHandler->m_bQuit)
    {
        // Every report the library has read is handed on (and its queue emptied) here, on this
        // thread, with the mutex held; the sleep gives the library to the other threads.
        EmberWrapper::Instance()->Tick();
        lock.Release();
        ::Sleep(5);
        lock.Relock();
    }
    m_bLoopRunning = false;
    pLog->Write(22, "ZigbeeThread STOPPING");
}

void Zigbee::Stop(const char* sReason)
{
    while (m_bLoopRunning)
    {
        m_bStopLoop = true;
        m_pZigbeeJobHandler->m_bQuit_set(true, sReason);
        ::Sleep(100);
    }
    // A thread that never reached its loop sees the stop flag first and ends at once.
    m_bStopLoop = true;
    if (m_TickThread.joinable() && m_TickThread.get_id() != std::this_thread::get_id())
        m_TickThread.join();
}

void Zigbee::Reload()
{
    if (m_pZigbeeJobHandler->m_eZigbeeStatus != ZigbeeStatus_NoDongle)
        m_pZigbeeJobHandler->m_eZigbeeStatus_set(ZigbeeStatus_Resetting);
    LoggerWrapper::GetInstance()->Write(27, "Zigbee::Reload %p jh %p", (void*)this, (void*)m_pZigbeeJobHandler);
    Stop("zigbee reload");
    m_pZigbeeJobHandler->AbortAllJobs();
    m_pZigbeeJobHandler->StopThread(-1);
}

void Zigbee::Shutdown()
{
    deleteInstance();
}

bool Zigbee::OwnsDevice(Device_Basic* pDevice) const
{
    return IsUnder(pDevice, m_pDevice_Hubrix);
}

bool Zigbee::RemoveDevice(Device_Basic* pDevice, bool& bResult)
{
    Device_Hubrix* pCompanion = pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
    if (!pCompanion || !pCompanion->m_pZigbeeNode || !OwnsDevice(pDevice))
        return false;
    bResult = pCompanion->m_pZigbeeNode->RemoveFromNetwork();
    return true;
}

void Zigbee::ShowRunning(bool bRunning)
{
    if (m_pZigbeeJobHandler)
        m_pZigbeeJobHandler->SetBlinking(bRunning ? 1 : 0, 0, char(255));
}

bool Zigbee::ShowSceneActive(int iScene_Num)
{
    if (!m_pZigbeeJobHandler)
        return false;
    // The alarm carries the scene's number, looked up when it fires: the scene may be deleted
    // before that.
    if (AlarmManager* pAlarms = m_pZigbeeJobHandler->m_pAlarmManager_get())
        pAlarms->AddRelativeAlarm(0, m_pZigbeeJobHandler, ZigbeeJobHandler::ALARM_SCENE_CHANGED,
                                  reinterpret_cast<void*>(intptr_t(iScene_Num)), false, false);
    return true;
}

void Zigbee::EnableJoin(unsigned char cSeconds)
{
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    EmberWrapper::Instance()->OpenPairing(cSeconds);
}

void Zigbee::DisableJoin()
{
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    EmberWrapper::Instance()->OpenPairing(ZB_PERMIT_JOIN_CLOSE);
}

bool Zigbee::ResetNetwork(uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppEpanId, bool bClear)
{
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    bool bResult = EmberWrapper::Instance()->RestartNetwork(cChannel, iPanId, ppEpanId);
    if (bResult && bClear)
    {
        ClearPendingForRemoveNodes();
        ClearUnkownNodes();
    }
    return bResult;
}

}  // namespace HX
