#include "Insteon/InsteonJobHandler.h"

#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <list>
#include <memory>
#include <thread>
#include <vector>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/EngineGlobals.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "Insteon/INJob_Base.h"
#include "Insteon/INJob_PollNode.h"
#include "Insteon/Insteon.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial_CSerial.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UsbSerialPorts.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"
#include "Insteon/InsteonServiceIds.h"

namespace HX
{
const char cX10HouseCode[17] = "MECKOGAINFDLPHBJ";
const unsigned char cX10UnitCode[16] = {13, 5, 3, 11, 15, 7, 1, 9, 14, 6, 4, 12, 16, 8, 2, 10};
const unsigned char cX10HouseEnc[16] = {6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12};

namespace
{
const char kModemUsbIds[] = "vendor:0403 product:6001";
const int kInsteonMaxConnectAttempts = 1800;
const int kGiveUpMs = 4000;
}  // namespace

InsteonJobHandler::InsteonJobHandler(Insteon* pInsteon)
    : nsJobHandler::JobHandler(pInsteon && pInsteon->m_pHost ? pInsteon->m_pHost->Engine() : nullptr),
      m_pInsteon(pInsteon)
{
    m_bMultiThreaded = false;
    m_bSortByPriority = true;
    memset(m_cX10Unit, 1, sizeof(m_cX10Unit));
    SetVariable(kInsteonNetwork, "LastUpdate", std::to_string(long(KolderClock::Now())).c_str());
    bool bPresent = false;
    std::string sAuto = GetVariable(kHaDevice, "AutoConfigure", &bPresent);
    if (!bPresent)
    {
        SetVariable(kHaDevice, "AutoConfigure", "1");
        m_bAutoConfigure = true;
    }
    else
        m_bAutoConfigure = atoi(sAuto.c_str()) == 1;
    std::string sLock = GetVariable(kInsteonNetwork, "LockComPort", &bPresent);
    if (bPresent && atoi(sLock.c_str()) != 0)
        m_bLockComPort = true;
    if (GetVariable_int(kInsteonNetwork, "NetStatusID", 0) == is_NoPLM)
    {
        SetStartupTask("No INSTEON", 2);
        m_eInsteonStatus_set(is_NoPLM);
    }
    else
    {
        SetStartupTask("Configuring INSTEON", 1);
        m_eInsteonStatus_set(is_Configuring);
    }
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::InsteonJobHandler initial status %p %d",
                                        static_cast<void*>(this), int(m_eInsteonStatus));
}

InsteonJobHandler::~InsteonJobHandler()
{
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::~InsteonJobHandler %p", static_cast<void*>(this));
    m_bQuit_set(true, "~InsteonJobHandler");
    StopThread(-1);
    WaitForJobsToFinish(true, 5);
    // Alarms still pending for this handler must not reach it once it is gone; the frames they
    // carry are the handler's.
    if (AlarmManager* pManager = m_pAlarmManager_get())
        for (const AlarmInfo& info : pManager->CancelAlarmsFor(this))
            if (info.m_iType == ALARM_RECEIVED_FRAME || info.m_iType == ALARM_SEND_FRAME)
                delete static_cast<InsteonFrame*>(info.m_pData);
    DeleteLink();
    {
        VariableHold lock(Host());
        for (auto& entry : m_mapInsteonNode)
            delete entry.second;
        m_mapInsteonNode.clear();
        m_mapInsteonNode_ByDevice.clear();
        m_listInsteonNode_Retired.clear();
    }
}

Device_Basic* InsteonJobHandler::NetworkDevice()
{
    return m_pInsteon && m_pInsteon->m_pDevice_Hubrix ? m_pInsteon->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

AlarmManager* InsteonJobHandler::m_pAlarmManager_get()
{
    NetworkHost* pHost = Host();
    return pHost ? pHost->m_pAlarmManager_get() : nullptr;
}

NetworkHost* InsteonJobHandler::Host() const { return NetworkHost::Of(m_pJobHandler_Hubrix); }

std::string InsteonJobHandler::GetVariable(const char* sServiceId, const char* sVariable, bool* pbPresent)
{
    if (pbPresent)
        *pbPresent = false;
    Device_Basic* pDevice = NetworkDevice();
    if (!pDevice)
        return std::string();
    VariableHold lock(Host());
    const char* s = pDevice->GetVariable(sServiceId, sVariable, false);
    if (pbPresent)
        *pbPresent = s != nullptr;
    return s ? s : "";
}

int InsteonJobHandler::GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault)
{
    Device_Basic* pDevice = NetworkDevice();
    if (!pDevice)
        return iDefault;
    VariableHold lock(Host());
    return pDevice->GetVariable_int(sServiceId, sVariable, iDefault);
}

void InsteonJobHandler::SetVariable(const char* sServiceId, const char* sVariable, const char* sValue)
{
    if (Device_Basic* pDevice = NetworkDevice())
        pDevice->SetVariable(sServiceId, sVariable, sValue);
}

void InsteonJobHandler::SetStartupTask(const char* sText, int iStatus, int iExtra)
{
    NetworkHost* pHost = Host();
    Device_Hubrix* pDevice = m_pInsteon ? m_pInsteon->m_pDevice_Hubrix : nullptr;
    if (!pHost || !pDevice || !pDevice->m_pDevice_Interface)
        return;
    KolderLock lock(pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    const int iSlot = pDevice->m_pDevice_Interface->m_iStartupTask;
    if (iSlot < 0)
        return;
    // The list is had only through the call that also marks it changed (a slot past its end, which
    // no network device holds, costs one data version and changes nothing).
    hxc* pTasks = pHost->m_hxc_StartupTasks_getincr();
    if (iSlot >= pTasks->m_iCount)
        return;
    free(pTasks->UpdateSlot(iSlot, strdup(sText), iStatus, nullptr, iExtra));
}

std::string InsteonJobHandler::m_eInsteonStatus_string()
{
    switch (int(m_eInsteonStatus))
    {
        case is_OK:
            return "OK";
        case is_Resetting:
            return "Resetting INSTEON Network";
        case is_WaitingForJob:
            return "Waiting for job to finish";
        case is_NoPLM:
            return "No INSTEON PLM";
        case is_Configuring:
            return "Configuring INSTEON PLM";
        case is_Failure:
            return "Failure";
        default:
            return std::string();
    }
}

void InsteonJobHandler::m_eInsteonStatus_set(int iStatus)
{
    LoggerWrapper::GetInstance()->Write(35, "InsteonJobHandler::m_eInsteonStatus_set was %d now %d", int(m_eInsteonStatus),
                                        iStatus);
    m_eInsteonStatus = iStatus;
    SetVariable(kInsteonNetwork, "NetStatusID", std::to_string(iStatus).c_str());
    SetVariable(kInsteonNetwork, "NetStatusText", m_eInsteonStatus_string().c_str());
}

void InsteonJobHandler::LogHeap()
{
    char* pMem = static_cast<char*>(sbrk(0));
    char* pStart = g_pMem_start ? static_cast<char*>(g_pMem_start) : pMem;
    LoggerWrapper::GetInstance()->Write(26, "sbrk InsteonJobHandler::AddJob pMem %p/%d diff: %d", static_cast<void*>(pMem),
                                        int(reinterpret_cast<uintptr_t>(pMem) & 0x7fffffff), int(pMem - pStart));
}

bool InsteonJobHandler::AddJob(nsJobHandler::Job* pJob, bool bFirst, bool bForceEvenIfQuiting)
{
    LogHeap();
    // A refused job stays the caller's, which deletes it: the base would put an auto-delete job it
    // refuses while the handler quits after this job on its delete list, and it would be freed twice.
    if (m_bQuit || (m_cQuitAfterThisJob != 0 && !bForceEvenIfQuiting))
    {
        LoggerWrapper::GetInstance()->Write(2, "InsteonJobHandler::AddJob leaving %s to its caller: the handler is quitting",
                                            pJob->ToString().c_str());
        return false;
    }
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    return nsJobHandler::JobHandler::AddJob(pJob, bFirst, bForceEvenIfQuiting);
}

void InsteonJobHandler::m_bQuit_set(bool bQuit, const char* sReason)
{
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::m_bQuit_set now %d for %p %s", int(bQuit),
                                        static_cast<void*>(this), sReason ? sReason : "");
    nsJobHandler::JobHandler::m_bQuit_set(bQuit, sReason);
}

void InsteonJobHandler::QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason)
{
    {
        VariableHold lock(Host());
        SetStartupTask("Restarting", 0);
        m_eInsteonStatus_set(is_WaitingForJob);
    }
    nsJobHandler::JobHandler::QuitAfterThisJob(bQuit, bCritical, sReason);
}

void InsteonJobHandler::AlarmCallback(int iType, void* pData)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    switch (iType)
    {
        case ALARM_POLL_LOOP:
            ServicePollLoop();
            break;
        case ALARM_RECEIVED_FRAME:
            DoReceivedFrame(static_cast<InsteonFrame*>(pData));
            break;
        case ALARM_SEND_FRAME:
            if (InsteonFrame* pFrame = static_cast<InsteonFrame*>(pData))
            {
                pLog->Write(26, "InsteonJobHandler::AlarmCallback SendFrame %d/%s", pFrame->m_iFrameID, pFrame->m_szName);
                SendFrame(pFrame);
            }
            break;
        case ALARM_ABORT_JOB:
            AbortAndRelease(static_cast<nsJobHandler::Job*>(pData));
            break;
        case ALARM_NETWORK_UPDATE:
            NetworkUpdate();
            break;
        case ALARM_REPORT_CHILD_DEVICES:
            CheckReportChildDevices();
            break;
        case ALARM_SET_DEVICE_STATUS:
            SetDeviceStatus();
            break;
        case ALARM_RECONFIGURE_NODES:
            ReConfigureNodes();
            break;
        case ALARM_RETRY_GET_NODES:
            RetryGetNodes();
            break;
        default:
            break;
    }
}

void InsteonJobHandler::SendFrame(InsteonFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    InsteonSerial* pLink = m_pInsteonSerial;
    if (pLink && pLink->Send(pFrame) == InsteonSerial::sr_OK)
        pLog->Write(26, "InsteonJobHandler::SendFrame sent m_iFrameID %d/%s", pFrame->m_iFrameID, pFrame->m_szName);
    else
        pLog->Write(1, "InsteonJobHandler::SendFrame can't send m_iFrameID %d/%s", pFrame->m_iFrameID, pFrame->m_szName);
    delete pFrame;
}

void InsteonJobHandler::SendDataAbort()
{
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::SendDataAbort");
}

void InsteonJobHandler::FailedToReceiveFrame() {}

bool InsteonJobHandler::ConnectionIsValid(InsteonSerial* pLink)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(26, "InsteonJobHandler::ConnectionIsValid starting...");
    IN_Version request(this, "cisv");
    int iResult = pLink->Send(&request);
    IN_Version* pReply = dynamic_cast<IN_Version*>(request.m_pRes);
    if (iResult == InsteonSerial::sr_OK && pReply)
    {
        pLog->Write(26, "InsteonJobHandler::ConnectionIsValid id: 0x%x category 0x%x sub 0x%x version 0x%x", pReply->m_iID,
                    pReply->m_cDevCat, pReply->m_cSubCat, pReply->m_cFirmware);
        return true;
    }
    pLog->Write(1, "InsteonJobHandler::ConnectionIsValid failed result %d/%p", iResult, static_cast<void*>(request.m_pRes));
    return false;
}

std::string InsteonJobHandler::FindAlternatePorts()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(26, "InsteonJobHandler::FindAlternatePorts starting");
    // A port another device of the engine has (the Z-Wave stick on the same kind of adapter) is
    // not tried.
    auto notInUse = [this, pLog](const std::string& sPort) {
        NetworkHost* pHost = Host();
        if (!pHost)
            return true;
        KolderLock lock(pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        Device_Basic* pInUse = pHost->SerialPortInUse(sPort.c_str());
        if (pInUse)
            pLog->Write(26, "InsteonJobHandler::FindAlternatePorts %s in use already by %d", sPort.c_str(),
                        pInUse->m_iDevice_Num);
        return pInUse == nullptr;
    };
    const std::string sResult = FindUsbSerialPorts("InsteonJobHandler::FindAlternatePorts", 26, {kModemUsbIds}, notInUse);
    pLog->Write(1, "InsteonJobHandler::FindAlternatePorts-1 %s", sResult.c_str());
    return sResult;
}

void InsteonJobHandler::ClearComPort()
{
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::ClearComPort %d", int(m_bLockComPort));
    if (!m_bLockComPort)
        SetVariable(kInsteonNetwork, "ComPort", "");
}

bool InsteonJobHandler::PortDied(const std::atomic<bool>& bLinkStopping)
{
    NetworkHost* pHost = Host();
    // A port that ends with a stop (the modem's peer stopped with the engine, the modem pulled
    // meanwhile) is no failure: nothing is recorded and no reload asked; the stop already takes
    // the network down, and a reload from this thread would wait for the handler's threads while
    // the stop waits for this one. The two often come together (Ctrl-C reaches the engine and the
    // line's other end at once): the stop is given a moment to show itself. A stop asked from
    // outside counts at once, before the engine's quit flag follows it.
    auto stopping = [&] {
        return bLinkStopping || m_bQuit || (pHost && (pHost->m_bQuit_get() || pHost->m_bStopAsked_get()));
    };
    for (int i = 0; i < 50 && !stopping(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool bStopping = stopping();
    if (!bStopping)
        SetVariable(kInsteonNetwork, "LastError", "Port died");
    if (pHost)
    {
        KolderLock lock(pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        SetStartupTask("No INSTEON", 0, -1);
        m_eInsteonStatus_set(is_NoPLM);
    }
    else
        m_eInsteonStatus_set(is_NoPLM);
    // Without "Variable": the reload stops the handler's job thread, whose jobs take it.
    if (pHost && !bStopping && !pHost->m_bQuit_get())
        pHost->Reload("INSTEON removed", false);
    return !bStopping;
}

void InsteonJobHandler::DeleteLink()
{
    InsteonSerial* pLink = nullptr;
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        pLink = m_pInsteonSerial;
        m_pInsteonSerial = nullptr;
    }
    delete pLink;
}

bool InsteonJobHandler::TryPort(const std::string& sPort)
{
    InsteonSerial* pLink = nullptr;
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        m_pInsteonSerial = sPort.empty() ? nullptr : new InsteonSerial_CSerial(this, sPort);
        pLink = m_pInsteonSerial;
    }
    return pLink && pLink->Connect() && ConnectionIsValid(pLink);
}

void InsteonJobHandler::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pHost = Host();
    std::string sPort;
    bool bIODevice = false;
    int iIODevice = atoi(GetVariable(kHaDevice, "IODevice", &bIODevice).c_str());
    if (bIODevice && pHost && pHost->m_pUserData_get())
    {
        KolderLock lock(pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        Device_Basic* pSerial = pHost->m_pUserData_get()->m_hxc_Device_Basic_Find(iIODevice);
        const char* sPath = pSerial ? pSerial->GetVariable(kSerialPort, "path", false) : nullptr;
        if (sPath)
        {
            sPort = sPath;
            m_bLockComPort = true;
            pLog->Write(2, "InsteonJobHandler::Run set to IODevice %d %s", iIODevice, sPort.c_str());
        }
    }
    bool bComPort = false;
    std::string sComPort = GetVariable(kInsteonNetwork, "ComPort", &bComPort);
    if (sPort.empty() && bComPort)
        sPort = sComPort;
    std::string sAlternates;
    unsigned iAltPos = 0;
    bool bConnected = false;
    int i = 0;
    for (; i < kInsteonMaxConnectAttempts; ++i)
    {
        if (m_bQuit)
        {
            pLog->Write(1, "InsteonJobHandler::Run cannot connect. m_bQuit %d", int(m_bQuit));
            if (pHost && !pHost->m_bQuit_get())
                pHost->Reload("INSTEON Connect Timeout", false);
            m_bInitialStatus = true;
            return;
        }
        LogHeap();
        pLog->Write(2, "InsteonJobHandler::Run connect to %s -%d lock %d", sPort.c_str(), i, int(m_bLockComPort));
        if (TryPort(sPort))
        {
            bConnected = true;
            break;
        }
        pLog->Write(2, "InsteonJobHandler::Run connect to %s %d failed alt: %s", sPort.c_str(), i, sAlternates.c_str());
        if (bComPort && !m_bLockComPort)
        {
            ClearComPort();
            bComPort = false;
        }
        bool bGiveUp = m_bLockComPort;
        if (!bGiveUp && sAlternates.empty())
        {
            sAlternates = FindAlternatePorts();
            bGiveUp = sAlternates.empty();
        }
        else if (!bGiveUp)
            bGiveUp = iAltPos >= sAlternates.size();
        if (bGiveUp)
        {
            DeleteLink();
            // The wait is on the system's clock, so it also ends when a test moves the clock.
            uint64_t tEnd = KolderClock::Milliseconds() + kGiveUpMs;
            while (KolderClock::Milliseconds() < tEnd && !m_bQuit)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SetStartupTask("No INSTEON", 2);
            m_eInsteonStatus_set(is_NoPLM);
            m_bInitialStatus = true;
            pLog->Write(2, "InsteonJobHandler::Run no dongle or alternate ports");
            return;
        }
        pLog->Write(2, "InsteonJobHandler::Run connect to %s %d failed alt2: %s", sPort.c_str(), i, sAlternates.c_str());
        sPort = StringUtils::Tokenize(sAlternates, ",", iAltPos);
        DeleteLink();
    }
    pLog->Write(2, "InsteonJobHandler::Run connected to %s=%d i=%d", sPort.c_str(), int(bConnected), i);
    if (i > 0)
    {
        if (bConnected && !m_bLockComPort)
            SetVariable(kInsteonNetwork, "ComPort", sPort.c_str());
        if (!bConnected && pHost)
            pHost->ResetAllPorts();
        if (pHost && pHost->Reload("INSTEON new connect", false))
            m_bQuit_set(true, "INSTEON new connect");
        m_bInitialStatus = true;
        return;
    }
    LogHeap();
    pLog->Write(26, "InsteonJobHandler::Run starting to configure");
    if (m_eInsteonStatus != is_Failure)
    {
        SetStartupTask("Configuring INSTEON", 1);
        m_eInsteonStatus_set(is_Configuring);
    }
    m_bInitialStatus = true;

    bool bPresent = false;
    GetVariable(kInsteonNetwork, "PollingEnabled", &bPresent);
    int iEnabled = GetVariable_int(kInsteonNetwork, "PollingEnabled", -1);
    m_iPollDelayInitial = GetVariable_int(kInsteonNetwork, "PollDelayInitial", 20);
    m_iPollDelayDeadTime = GetVariable_int(kInsteonNetwork, "PollDelayDeadTime", 10);
    m_iPollMinDelay = GetVariable_int(kInsteonNetwork, "PollMinDelay", 10);
    m_iPollFrequency = GetVariable_int(kInsteonNetwork, "PollFrequency", 60);
    m_bPollingEnabled = iEnabled != 0;
    if (!bPresent)
    {
        SetVariable(kInsteonNetwork, "PollingEnabled", "1");
        SetVariable(kInsteonNetwork, "PollDelayInitial", std::to_string(m_iPollDelayInitial).c_str());
        SetVariable(kInsteonNetwork, "PollDelayDeadTime", std::to_string(m_iPollDelayDeadTime).c_str());
        SetVariable(kInsteonNetwork, "PollMinDelay", std::to_string(m_iPollMinDelay).c_str());
        SetVariable(kInsteonNetwork, "PollFrequency", std::to_string(m_iPollFrequency).c_str());
    }
    if (AlarmManager* pManager = m_pAlarmManager_get())
        pManager->AddRelativeAlarm(m_iPollDelayInitial, this, ALARM_POLL_LOOP, nullptr, true, false);
    nsJobHandler::JobHandler::Run();
}
}  // namespace HX
