// The network manager's thread (connecting to the module, then the job loop), its job queue, its
// destruction and its alarms.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "AlarmManager.h"
#include "Engine/VariableHold.h"
#include "Devices/ServiceIds.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Engine/EngineGlobals.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "ZWave/Manager/CustomDeviceType.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Jobs/ZWJob_BackupDongle.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
// The routine poll's priority is the job framework's low one (ZWJob_PollNode sets it).
static_assert(ZWAVE_PRIORITY_POLL_ROUTINE == nsJobHandler::Job::kPriorityLow, "a routine poll runs at kPriorityLow");

namespace
{
constexpr int kMaxConnectAttempts = 1800;
constexpr int kNoPortPauseMs = 4000;
constexpr time_t kReupgradeGraceSeconds = 3600;
const char kReupgradeStamp[] = "/etc/vesk/reupgraded.firmware";
}  // namespace

ZWaveJobHandler::~ZWaveJobHandler()
{
    LoggerWrapper::GetInstance()->Write(24, "ZWaveJobHandler::~ZWaveJobHandler %p", static_cast<void*>(this));
    // The job loop runs this object's Run: it must end while the object is whole.
    m_bQuit_set(true, "~ZWaveJobHandler");
    StopThread(-1);
    WaitForJobsToFinish(true, 5);
    // The link's receive thread goes first: a frame it hands over after the alarms below are
    // cancelled would be posted for a deleted manager. It is deleted without the job mutex held:
    // when the port ends during the stop, that thread may be in the network's reload waiting for it.
    DisconnectSerial();
    // Alarms still pending for the manager would reach a deleted object; the frames they carry are
    // the manager's.
    if (AlarmManager* pAlarms = m_pAlarmManager_get())
        for (const AlarmInfo& info : pAlarms->CancelAlarmsFor(this))
            if (info.m_iType == ZWAVE_ALARM_RECEIVED_FRAME && info.m_pData)
            {
                auto* pFrame = static_cast<ZWaveFrame*>(info.m_pData);
                if (pFrame->m_bDeleteAfterDispatch)
                    delete pFrame;
            }
    delete m_pVersionReply;
    m_pVersionReply = nullptr;
    // The route lists point at the nodes: they go first.
    m_pZWaveRouteList_set(nullptr, 0);
    m_mapZWaveNode_Clear();
    for (int i = 0; i < m_hxc_CustomDeviceType.m_iCount; ++i)
        delete static_cast<CustomDeviceType*>(m_hxc_CustomDeviceType.m_pPointers[i]);
    m_hxc_CustomDeviceType.Free(false);
    for (int i = 0; i < m_hxc_TmpServices.m_iCount; ++i)
        delete static_cast<Device_Service*>(m_hxc_TmpServices.m_pPointers[i]);
    m_hxc_TmpServices.Free(false);
}

void ZWaveJobHandler::m_mapZWaveNode_Clear()
{
    std::unique_ptr<KolderLock> pLock = HX::LockVariable(Engine(), __FILE__, __LINE__);
    // A node's destructor takes itself out of both maps: work on a copy.
    const std::map<uint8_t, ZWaveNode*> mapNodes = m_mapZWaveNode_ByID;
    m_mapZWaveNode_ByID.clear();
    for (const auto& entry : mapNodes)
        delete entry.second;
    m_mapZWaveNode_ByID.clear();
    m_mapZWaveNode_ByDevice.clear();
}

void ZWaveJobHandler::m_bQuit_set(bool bQuit, const char* sReason)
{
    LoggerWrapper::GetInstance()->Write(24, "ZWaveJobHandler::m_bQuit_set now %d for %p %s", int(bQuit),
                                        static_cast<void*>(this), sReason ? sReason : "");
    nsJobHandler::JobHandler::m_bQuit_set(bQuit, sReason);
}

void ZWaveJobHandler::QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason)
{
    LoggerWrapper::GetInstance()->Write(3, "ZWaveJobHandler::QuitAfterThisJob %d/%d %s", int(bQuit), int(bCritical),
                                        sReason ? sReason : "");
    m_eZWaveStatus_set(ZWaveStatus_PleaseWait);
    nsJobHandler::JobHandler::QuitAfterThisJob(bQuit, bCritical, sReason);
}

bool ZWaveJobHandler::AddJob(nsJobHandler::Job* pJob, bool bFirst, bool bForceEvenIfQuiting)
{
    void* pMem = sbrk(0);
    LoggerWrapper::GetInstance()->Write(24, "sbrk ZWaveJobHandler::sbrkaddjob pMem %p/%d diff: %d quit %d", pMem,
                                        int(reinterpret_cast<intptr_t>(pMem)),
                                        int(static_cast<char*>(pMem) - static_cast<char*>(g_pMem_start)), int(m_bQuit));
    if (!pJob)
        return false;
    // Once quitting, the base refuses the job: aborted, and an auto-delete one waits on the delete
    // list for the manager's end. It is not given up there: a configuration step that listed it
    // takes it back (auto-delete off) when the step returns, and gives it up itself.
    if (m_bQuit)
        return nsJobHandler::JobHandler::AddJob(pJob, bFirst, bForceEvenIfQuiting);
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        // A poll holds the network while it waits for its node; a more urgent job does not wait
        // behind it. The abort runs on the alarm thread.
        if (m_pCurrentPoll && !m_pCurrentPoll->IsDone() &&
            (unsigned char)pJob->m_cPriority < (unsigned char)m_pCurrentPoll->m_cPriority)
        {
            LoggerWrapper::GetInstance()->Write(24, "ZWaveJobHandler::AddJob abort poll %s for %s",
                                                m_pCurrentPoll->ToString().c_str(), pJob->ToString().c_str());
            PostAlarm(0, ZWAVE_ALARM_ABORT_POLL, m_pCurrentPoll, false);
        }
    }
    return nsJobHandler::JobHandler::AddJob(pJob, bFirst, bForceEvenIfQuiting);
}

void ZWaveJobHandler::ClockSleep(int iMs)
{
    const uint64_t tEnd = KolderClock::Milliseconds() + uint64_t(iMs > 0 ? iMs : 0);
    while (!m_bQuit)
    {
        const uint64_t tNow = KolderClock::Milliseconds();
        if (tNow >= tEnd)
            break;
        // Short steps while a test holds the clock, so that moving it ends the wait at once.
        const uint64_t iStep = KolderClock::IsFrozen() ? 1 : std::min<uint64_t>(tEnd - tNow, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(iStep));
    }
}

void ZWaveJobHandler::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = Engine();
    ParseCustomDeviceType();

    if (g_bRunningOnBatteries)
    {
        int iConnected = 0;
        {
            KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
            m_pZWaveSerial = new ZWaveSerial_CSerial(this, "/dev/ttyS0");
            iConnected = m_pZWaveSerial->Connect();
            SetupSecurity();
        }
        pLog->Write(2, "ZWaveJobHandler::Run batteries connected: %d", iConnected);
        m_bConnected = true;
        nsJobHandler::JobHandler::Run();
        pLog->Write(2, "ZWaveJobHandler::Run batteries done");
        return;
    }

    const int iModel = Model();
    if (iModel != 33)
        SetBlinking(0, 0);
    const char* sComPort = GetVariable(kZWaveNetwork, "ComPort", false);
    std::string sPort = sComPort ? sComPort : "";
    bool bPortFromComPort = true;
    bool bComPortCleared = false;
    bool bNoHardwareShown = false;
    std::string sAlternates;
    unsigned iAltPos = 0;
    bool bConnected = false;
    int i = 0;
    for (;;)
    {
        if (m_bQuit)
        {
            pLog->Write(1, "ZWaveJobHandler::Run cannot connect. m_bQuit %d", int(m_bQuit));
            if (pEngine && !pEngine->m_bQuit_get())
                pEngine->Reload("ZWave Connect Timeout", false);
            return;
        }
        pLog->Write(2, "ZWaveJobHandler::Run connect to %s -%d lock %d", sPort.c_str(), i, int(m_bLockComPort));
        ZWaveSerial* pLink = nullptr;
        {
            KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
            if (!sPort.empty())
                m_pZWaveSerial = new ZWaveSerial_CSerial(this, sPort);
            pLink = m_pZWaveSerial;
        }
        if (pLink && pLink->Connect() == 1 && ConnectionIsValid(pLink))
        {
            bConnected = true;
            break;
        }
        pLog->Write(2, "ZWaveJobHandler::Run connect to %s %d failed alt: %s szPort %s", sPort.c_str(), i,
                    sAlternates.c_str(), sPort.c_str());
        if (bPortFromComPort && !m_bLockComPort && !bComPortCleared)
        {
            ClearComPort();
            bComPortCleared = true;
        }

        bool bPortLeft = false;
        if (!m_bLockComPort)
        {
            if (!sAlternates.empty())
                bPortLeft = iAltPos < sAlternates.size();
            else
            {
                sAlternates = FindAlternatePorts();
                iAltPos = 0;
                bPortLeft = !sAlternates.empty();
            }
        }
        if (!bPortLeft)
        {
            if (!bNoHardwareShown)
            {
                m_eZWaveStatus_set(ZWaveStatus_NoHardware);
                // The network device's start waits for a first verdict; this is one.
                m_bConnected = true;
                bNoHardwareShown = true;
            }
            pLog->Write(2, "ZWaveJobHandler::Run no dongle or alternate ports: %s", sAlternates.c_str());
            ClockSleep(kNoPortPauseMs);
            const char* sNow = GetVariable(kZWaveNetwork, "ComPort", false);
            if (iModel >= 30 && iModel <= 59 && sNow && std::string(sNow) == "/dev/ttyS0")
            {
                // The built-in module: a firmware re-upgrade at most once an hour may bring it back.
                std::string sStamp;
                time_t tStamp = 0;
                if (FileUtils::ReadTextFile(kReupgradeStamp, sStamp))
                {
                    StringUtils::TrimSpaces(sStamp);
                    if (!sStamp.empty() && sStamp.find_first_not_of("0123456789") == std::string::npos)
                        tStamp = time_t(strtoll(sStamp.c_str(), nullptr, 10));
                    else
                        pLog->Write(2, "ZWaveJobHandler::Run unreadable time stamp in %s", kReupgradeStamp);
                }
                const time_t tNow = KolderClock::Now();
                pLog->Write(2, "ZWaveJobHandler::Run built-in ZWave failing to start, previously upgraded: %p %d %d",
                            static_cast<void*>(pLink), int(tStamp), int(tNow));
                if (tNow - tStamp > kReupgradeGraceSeconds)
                {
                    FileUtils::WriteTextFile(kReupgradeStamp, std::to_string(tNow));
                    DisconnectSerial();
                    pLink = nullptr;
                    pLog->Write(2, "ZWaveJobHandler::Run upgrade returned %d", -999);
                    if (pEngine)
                        pEngine->Reload("ZWave firmware reupgrade", false);
                    if (KolderRoot::Get().empty())
                        kill(getpid(), SIGKILL);
                    pLog->Write(2, "ZWaveJobHandler::Run not killing the process under root %s",
                                KolderRoot::Get().c_str());
                    m_bQuit_set(true, "ZWave firmware reupgrade");
                    return;
                }
            }
            if (!m_bLockComPort && !sAlternates.empty())
            {
                sAlternates = FindAlternatePorts();
                iAltPos = 0;
            }
        }
        pLog->Write(2, "ZWaveJobHandler::Run connect to %s %d failed alt2: %s", sPort.c_str(), i, sAlternates.c_str());
        if (!m_bLockComPort)
        {
            sPort = StringUtils::Tokenize(sAlternates, ",", iAltPos);
            bPortFromComPort = false;
        }
        DisconnectSerial();
        if (++i >= kMaxConnectAttempts)
            break;
    }
    pLog->Write(2, "ZWaveJobHandler::Run connected to %s=%d i=%d", sPort.c_str(), int(bConnected), i);
    if (i != 0)
    {
        if (!bConnected)
        {
            if (pEngine)
                pEngine->ResetAllPorts();
        }
        else if (!m_bLockComPort)
            SetVariable(kZWaveNetwork, "ComPort", sPort.c_str());
        const char* sReason = bConnected ? "ZWave new connect" : "ZWave timeout";
        if (pEngine && pEngine->Reload(sReason, false))
            m_bQuit_set(true, sReason);
        return;
    }

    SetupSecurity();
    pLog->Write(24, "ZWaveJobHandler::Run starting to configure");
    if (m_eZWaveStatus != ZWaveStatus_Failure)
        m_eZWaveStatus_set(ZWaveStatus_Starting);
    m_b500Series = m_pZWave && m_pZWave->m_b500Series;
    const int iPolling = GetVariable_int(kZWaveNetwork, "PollingEnabled", -1);
    m_iPollDelayInitial = GetVariable_int(kZWaveNetwork, "PollDelayInitial", 20);
    m_iPollDelayDeadTime = GetVariable_int(kZWaveNetwork, "PollDelayDeadTime", 10);
    m_iPollMinDelay = GetVariable_int(kZWaveNetwork, "PollMinDelay", 30);
    m_iPollFrequency = GetVariable_int(kZWaveNetwork, "PollFrequency", 60);
    m_bPollingEnabled = iPolling != 0;
    if (iPolling == -1)
    {
        SetVariable(kZWaveNetwork, "PollingEnabled", "1");
        SetVariable(kZWaveNetwork, "PollDelayInitial", std::to_string(m_iPollDelayInitial).c_str());
        SetVariable(kZWaveNetwork, "PollDelayDeadTime", std::to_string(m_iPollDelayDeadTime).c_str());
        SetVariable(kZWaveNetwork, "PollMinDelay", std::to_string(m_iPollMinDelay).c_str());
        SetVariable(kZWaveNetwork, "PollFrequency", std::to_string(m_iPollFrequency).c_str());
    }
    m_bConnected = true;
    PostAlarm(m_iPollDelayInitial, ZWAVE_ALARM_POLL_LOOP, nullptr, false);
    if (m_b500Series)
        PostAlarm(10, ZWAVE_ALARM_CHECK_MODULE, nullptr, false);
    nsJobHandler::JobHandler::Run();
}

void ZWaveJobHandler::AlarmCallback(int iType, void* pData)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWaveJobHandler::AlarmCallback type %d %p", iType, pData);
    switch (iType)
    {
    case ZWAVE_ALARM_POLL_LOOP: ServicePollLoop(); break;
    case ZWAVE_ALARM_RECEIVED_FRAME:
        if (pData)
            DoReceivedFrame(static_cast<ZWaveFrame*>(pData));
        break;
    case ZWAVE_ALARM_REPORT_CHILDREN:
        if (Engine() && Engine()->m_bStartupDone_get())
            CheckReportChildDevices();
        else
            PostAlarm(1, ZWAVE_ALARM_REPORT_CHILDREN, nullptr, true);
        break;
    case ZWAVE_ALARM_DEVICE_STATUS: SetDeviceStatus(); break;
    case ZWAVE_ALARM_RECONFIGURE:
        // With a node id: that node's failed configuration is started again.
        if (pData)
            RestartConfiguration(uint8_t(reinterpret_cast<intptr_t>(pData)));
        else
            ReConfigureNodes();
        break;
    case ZWAVE_ALARM_STRESS_TEST: StressTest(static_cast<StressTestInfo*>(pData)); break;
    case ZWAVE_ALARM_NETWORK_UPDATE: NetworkUpdate(); break;
    case ZWAVE_ALARM_ABORT_JOB: AbortAndRelease(static_cast<nsJobHandler::Job*>(pData)); break;
    case ZWAVE_ALARM_LOCK_SCHEDULES:
    {
        auto* pNode = static_cast<ZWaveNode*>(pData);
        if (pNode && std::string(pNode->GetClassName()) == "ZWaveDoorlock")
            static_cast<ZWaveDoorlock*>(pNode)->ProcessLockCodeSchedules();
        break;
    }
    case ZWAVE_ALARM_BACKUP_DONGLE: AddJob(new ZWJob_BackupDongle(this, "backup", false, false)); break;
    case ZWAVE_ALARM_ABORT_POLL:
    {
        // The poll may have ended (and another begun) since the alarm was posted: the pointer is
        // compared, never followed, unless it is still the poll in progress.
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        const bool bCurrent = pData && pData == m_pCurrentPoll;
        pLog->Write(24, "ZWaveJobHandler::AlarmCallback abort poll %s(%d) %d",
                    bCurrent ? m_pCurrentPoll->ToString().c_str() : "gone",
                    bCurrent ? int((unsigned char)m_pCurrentPoll->m_cPriority) : -1, int(bCurrent));
        if (bCurrent)
            m_pCurrentPoll->Abort((unsigned char)m_pCurrentPoll->m_cPriority < ZWAVE_PRIORITY_POLL_ROUTINE);
        break;
    }
    case ZWAVE_ALARM_DEVICE_TIMES: UpdateDeviceTimes(); break;
    case ZWAVE_ALARM_SCENE_ACTIVE: SceneActiveChanged(int(reinterpret_cast<intptr_t>(pData))); break;
    case ZWAVE_ALARM_METER_RESET_CHECK:
    {
        auto* pJob = static_cast<ZWJob_SendData*>(pData);
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        // Ten seconds have passed since the reset was sent: the job may be gone meanwhile.
        if (!pJob || !ContainsJob(pJob))
        {
            pLog->Write(2, "ZWaveJobHandler::AlarmCallback meter reset job %p is gone", pData);
            break;
        }
        ZWaveNode* pNode = pJob->m_pZWaveNode;
        const char* sReading = pNode ? pNode->GetVariable(kEnergyMetering, "KWHReading", false) : nullptr;
        const time_t tReading = sReading ? time_t(strtoll(sReading, nullptr, 10)) : 0;
        if (sReading && KolderClock::Now() - tReading < 21)
        {
            pJob->m_sNotes_set("SUCCESS! The meter was reset.");
            pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
        }
        else
        {
            pJob->m_sNotes_set("ERROR: Your system did NOT reset the meter.");
            pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_ABORTED);
        }
        WakeUp();
        break;
    }
    case ZWAVE_ALARM_CONFIGURE_NODE:
    {
        auto* pNode = static_cast<ZWaveNode*>(pData);
        if (!pNode)
            break;
        pLog->Write(24, "ZWaveJobHandler::AlarmCallback reconfigure %d", pNode->m_cNodeID);
        pNode->ConfigureNode(false, false, false, false, false);
        break;
    }
    case ZWAVE_ALARM_AUTO_HEAL:
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        const int iLastRouteFailure = GetVariable_int(kZWaveNetwork, "LastRouteFailure", 0);
        const int iLastHeal = GetVariable_int(kZWaveNetwork, "LastHeal", 0);
        if (iLastRouteFailure != 0 && iLastRouteFailure > iLastHeal && !ContainsJobType("ZWJob_HealNetwork"))
            AddJob(new ZWJob_HealNetwork(this, nullptr, "heal network auto", 0, 0, false, true, 0, 0, 0));
        else
            PostAlarm(86400, ZWAVE_ALARM_AUTO_HEAL, nullptr, false);
        break;
    }
    case ZWAVE_ALARM_STOP_BLINKING: SetBlinking('X', 0); break;
    case ZWAVE_ALARM_ASK_SECURITY: AskSecurityStep(uint8_t(reinterpret_cast<intptr_t>(pData))); break;
    case ZWAVE_ALARM_CHECK_BATTERIES:
        CheckBatteryDevices();
        PostAlarm(900, ZWAVE_ALARM_CHECK_BATTERIES, nullptr, false);
        break;
    case ZWAVE_ALARM_SCHEDULED_HEAL:
        AddJob(new ZWJob_HealNetwork(this, nullptr, "heal network sched", 300, 2, false, true, 0, 0, 0));
        break;
    case ZWAVE_ALARM_CHECK_MODULE:
        if (HasJobs())
            pLog->Write(2, "ZWaveJobHandler::AlarmCallback skipping check because of jobs");
        else
            CheckKR740Issue();
        PostAlarm(60, ZWAVE_ALARM_CHECK_MODULE, nullptr, false);
        break;
    case ZWAVE_ALARM_POWER_LEVEL_RESTORE:
    {
        auto* pFrame = new ZW_PowerLevelSet(this, "POWERLEVELRESTORE", 0);
        AddJob(new ZWJob_GenericSendFrame(pFrame, nullptr, nullptr, false, false, false, this, "POWERLEVELRESTORE", "",
                                          nullptr));
        if (m_pZWave)
            m_pZWave->m_cPowerLevel = 0;
        break;
    }
    case ZWAVE_ALARM_CHECK_DOUBLE_CONFIGURE: CheckDoubleConfigure(); break;
    case ZWAVE_ALARM_PORT_DIED:
        // Here rather than on the receive thread that saw it: the reload waits for this manager's
        // thread, which may be ending the link and waiting for that receive thread.
        if (Engine() && !Engine()->m_bQuit_get() && !m_bQuit)
            Engine()->Reload("ZWave removed", false);
        else
            pLog->Write(2, "ZWaveJobHandler::AlarmCallback port died during a stop: no reload");
        break;
    default:
        // 54, 56, 60, 74 and every other type do nothing.
        break;
    }
}
}  // namespace HX
