#include "Zigbee/ZigbeeJobHandler.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AlarmManager.h"
#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/NetworkHost.h"
#include "Engine/JsonDoc.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Devices/KitDeviceRow.h"
#include "UserData/UserData.h"
#include "Zigbee/Jobs/ZBJob_Base.h"
#include "Zigbee/Jobs/ZBJob_ConfigNode.h"
#include "Zigbee/Jobs/ZBJob_PollNode.h"
#include "Zigbee/Jobs/ZBJob_RediscoverDevice.h"
#include "Zigbee/Jobs/ZBJob_RemoveNode.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/ZigbeeCustomDeviceType.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeServiceIds.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{
const char kZigbeeLedScript[] = "/usr/bin/set_led.sh";

// The child devices of the network device that have a node; a child without its run-time record is
// logged (sWho begins the line) and skipped. The caller holds "Variable".
std::vector<std::pair<Device_Basic*, ZigbeeNode*>> ChildNodes(Zigbee* pZigbee, const char* sWho)
{
    std::vector<std::pair<Device_Basic*, ZigbeeNode*>> v;
    Device_Basic* pNetwork =
        pZigbee && pZigbee->m_pDevice_Hubrix ? pZigbee->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pNetwork)
        return v;
    hxc& children = pNetwork->m_hxc_Device_Basic_children;
    for (int i = 0; i < children.m_iCount; i++)
    {
        Device_Basic* pChild = static_cast<Device_Basic*>(children.m_pPointers[i]);
        if (!pChild)
            continue;
        if (!pChild->m_pDevice_Hubrix)
        {
            LoggerWrapper::GetInstance()->Write(2, "%s Device Basic without Device_Hubrix", sWho);
            continue;
        }
        if (ZigbeeNode* pNode = pChild->m_pDevice_Hubrix->m_pZigbeeNode)
            v.emplace_back(pChild, pNode);
    }
    return v;
}

// Frees the data an alarm of this handler owns (an alarm that is never delivered).
void FreeAlarmData(int iType, void* pData)
{
    if (iType == ZigbeeJobHandler::ALARM_REMOVE_NODE)
        delete static_cast<ZigbeeJobHandler::RemoveNodeRecord*>(pData);
    else if (iType == ZigbeeJobHandler::ALARM_UNKNOWN_NODE)
        delete static_cast<uint16_t*>(pData);
    else if (iType == ZigbeeJobHandler::ALARM_RESTORE_LED)
        delete static_cast<signed char*>(pData);
}
}  // namespace

ZigbeeJobHandler::ZigbeeJobHandler(Zigbee* pZigbee)
    : nsJobHandler::JobHandler(pZigbee && pZigbee->m_pHost ? pZigbee->m_pHost->Engine() : nullptr),
      m_pZigbee(pZigbee),
      m_pHost(pZigbee ? pZigbee->m_pHost : nullptr),
      m_hxc_CustomDeviceType(nullptr, false, 5)
{
    m_bMultiThreaded = false;
    m_bSortByPriority = true;
    m_eZigbeeStatus_set(ZigbeeStatus_Starting);
}

ZigbeeJobHandler::~ZigbeeJobHandler()
{
    // The job loop is ours: it must end while this object is still whole.
    m_bQuit_set(true, "~ZigbeeJobHandler");
    StopThread(-1);
    // The Zigbee jobs reach back into this handler when they are aborted and deleted (the poll job
    // unregisters itself), so they go while it is still whole.
    WaitForJobsToFinish(true, 5);
    // Alarms still pending for this handler would be delivered to a deleted object.
    if (AlarmManager* pAlarms = m_pAlarmManager_get())
        for (const AlarmInfo& info : pAlarms->CancelAlarmsFor(this))
            FreeAlarmData(info.m_iType, info.m_pData);
    std::lock_guard<std::mutex> lock(m_mutexCustomDeviceType);
    ClearCustomDeviceTypes();
}

AlarmManager* ZigbeeJobHandler::m_pAlarmManager_get()
{
    return m_pHost ? m_pHost->m_pAlarmManager_get() : nullptr;
}

void ZigbeeJobHandler::PostAlarm(long lSeconds, int iType, void* pData, bool bFlag1)
{
    AlarmManager* pAlarms = m_pAlarmManager_get();
    if (!pAlarms || pAlarms->AddRelativeAlarm(lSeconds, this, iType, pData, bFlag1, false) < 0)
        FreeAlarmData(iType, pData);
}

void ZigbeeJobHandler::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ParseCustomDeviceType();
    m_eZigbeeStatus_set(ZigbeeStatus_OK);
    SetBlinking(0, 0, -1);

    // Settings; a network device that has never had them gets the defaults written back, so that
    // users see (and can change) them.
    const int iRediscover = GetVariable_int(kZigbeeNetwork, "RediscoverEnabled", -1);
    m_bRediscoverEnabled = iRediscover != 0;
    m_iRediscoverInitialDelay = GetVariable_int(kZigbeeNetwork, "RediscoverInitialDelay", 60);
    m_iRediscoverMinDelay = GetVariable_int(kZigbeeNetwork, "RediscoverMinDelay", 120);
    m_iRediscoverFreq = GetVariable_int(kZigbeeNetwork, "RediscoverFreq", 120);
    if (iRediscover == -1)
    {
        SetVariable(kZigbeeNetwork, "RediscoverEnabled", "1");
        SetVariable(kZigbeeNetwork, "RediscoverInitialDelay", std::to_string(m_iRediscoverInitialDelay).c_str());
        SetVariable(kZigbeeNetwork, "RediscoverMinDelay", std::to_string(m_iRediscoverMinDelay).c_str());
        SetVariable(kZigbeeNetwork, "RediscoverFreq", std::to_string(m_iRediscoverFreq).c_str());
    }
    const int iPolling = GetVariable_int(kZigbeeNetwork, "PollingEnabled", -1);
    m_bPollingEnabled = iPolling != 0;
    m_iPollDelayInitial = GetVariable_int(kZigbeeNetwork, "PollDelayInitial", 20);
    m_iPollMinDelay = GetVariable_int(kZigbeeNetwork, "PollMinDelay", 60);
    m_iPollFrequency = GetVariable_int(kZigbeeNetwork, "PollFrequency", 60);
    if (iPolling == -1)
    {
        SetVariable(kZigbeeNetwork, "PollingEnabled", "1");
        SetVariable(kZigbeeNetwork, "PollDelayInitial", std::to_string(m_iPollDelayInitial).c_str());
        SetVariable(kZigbeeNetwork, "PollMinDelay", std::to_string(m_iPollMinDelay).c_str());
        SetVariable(kZigbeeNetwork, "PollFrequency", std::to_string(m_iPollFrequency).c_str());
    }
    m_iConfigInitialDelay = GetVariable_int(kZigbeeNetwork, "ConfigInitialDelay", 10);
    m_iConfigFreq = GetVariable_int(kZigbeeNetwork, "ConfigFreq", 120);
    m_iConfigMinDelay = GetVariable_int(kZigbeeNetwork, "ConfigMinDelay", 120);
    m_iCheckBatteryInitialDelay = GetVariable_int(kZigbeeNetwork, "CheckBatteryInitialDelay", 300);

    if (m_pZigbee && m_pZigbee->m_pZigbeeDeviceTable)
        m_pZigbee->m_pZigbeeDeviceTable->load();
    pLog->Write(27, "ZigbeeJobHandler::Run initial values: poll %d, config %d, rediscover %d, battery %d",
                m_iPollDelayInitial, m_iConfigInitialDelay, m_iRediscoverInitialDelay, m_iCheckBatteryInitialDelay);

    PostAlarm(m_iPollDelayInitial, ALARM_POLL_LOOP, nullptr, true);
    PostAlarm(m_iConfigInitialDelay, ALARM_CONFIG_LOOP, nullptr, true);
    PostAlarm(m_iRediscoverInitialDelay, ALARM_REDISCOVER_LOOP, nullptr, false);
    PostAlarm(m_iCheckBatteryInitialDelay, ALARM_CHECK_BATTERY, nullptr, false);

    nsJobHandler::JobHandler::Run();
}

bool ZigbeeJobHandler::AddJob(nsJobHandler::Job* pJob, bool bFirst, bool bForceEvenIfQuiting)
{
    if (pJob)
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        // A poll or rediscovery blocks the network while it waits; a more urgent job does not
        // queue behind it.
        auto urgent = [pJob](nsJobHandler::Job* pCurrent) {
            if (!pCurrent)
                return false;
            const int iStatus = pCurrent->m_eJobStatus;
            return iStatus != nsJobHandler::Job::JOBSTATUS_FAILED && iStatus != nsJobHandler::Job::JOBSTATUS_ABORTED &&
                   iStatus != nsJobHandler::Job::JOBSTATUS_SUCCESSFUL &&
                   (unsigned char)pJob->m_cPriority < (unsigned char)pCurrent->m_cPriority;
        };
        if (urgent(m_pZBJob_PollNode))
            PostAlarm(0, ALARM_ABORT_POLL, m_pZBJob_PollNode, false);
        if (urgent(m_pZBJob_RediscoverDevice))
            PostAlarm(0, ALARM_ABORT_REDISCOVER, m_pZBJob_RediscoverDevice, false);
    }
    return nsJobHandler::JobHandler::AddJob(pJob, bFirst, bForceEvenIfQuiting);
}

void ZigbeeJobHandler::QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason)
{
    LoggerWrapper::GetInstance()->Write(3, "ZigbeeJobHandler::QuitAfterThisJob %d/%d %s", int(bQuit), int(bCritical),
                                        sReason ? sReason : "");
    m_eZigbeeStatus_set(ZigbeeStatus_PleaseWait);
    nsJobHandler::JobHandler::QuitAfterThisJob(bQuit, bCritical, sReason);
}

void ZigbeeJobHandler::AlarmCallback(int iType, void* pData)
{
    LoggerWrapper::GetInstance()->Write(27, "ZigbeeJobHandler::AlarmCallback type %d %p", iType, pData);
    switch (iType)
    {
    case ALARM_POLL_LOOP:
        ServicePollLoop();
        break;
    case ALARM_ABORT_POLL:
    {
        // The job may have ended (and been replaced) since the alarm was posted: only the current
        // one is aborted, and the pointer is compared, never followed, before that.
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        if (pData && pData == m_pZBJob_PollNode)
            m_pZBJob_PollNode->Abort((unsigned char)m_pZBJob_PollNode->m_cPriority < ZIGBEE_PRIORITY_POLL);
        break;
    }
    case ALARM_SCENE_CHANGED:
        // A scene's active state changed; the Zigbee network has nothing to show for it.
        break;
    case ALARM_REDISCOVER_LOOP:
        ServiceRediscoverLoop();
        break;
    case ALARM_REMOVE_NODE:
        if (pData)
        {
            std::unique_ptr<RemoveNodeRecord> pRecord(static_cast<RemoveNodeRecord*>(pData));
            unsigned char eui64[8];
            ZigbeeNode::stringToEui64(pRecord->sEui64, eui64, false);
            AddJob(new ZBJob_RemoveNode(this, "zb_remove_node_2", "", eui64, pRecord->iShortAddr,
                                        ZDO_LEAVE_REMOVE_CHILDREN, 15),
                   false, true);
        }
        break;
    case ALARM_UNKNOWN_NODE:
        if (pData)
        {
            std::unique_ptr<uint16_t> pAddress(static_cast<uint16_t*>(pData));
            AddJob(new ZBJob_RediscoverDevice(this, "zb_rediscover", "", *pAddress, 10), false, false);
        }
        break;
    case ALARM_ABORT_REDISCOVER:
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        if (pData && pData == m_pZBJob_RediscoverDevice)
            m_pZBJob_RediscoverDevice->Abort((unsigned char)m_pZBJob_RediscoverDevice->m_cPriority <
                                              ZIGBEE_PRIORITY_REDISCOVER);
        break;
    }
    case ALARM_CHECK_BATTERY:
        CheckBatteryDevices();
        PostAlarm(900, ALARM_CHECK_BATTERY, nullptr, false);
        break;
    case ALARM_CONFIG_LOOP:
        ServiceConfigLoop();
        break;
    case ALARM_RESTORE_LED:
        if (pData)
        {
            const signed char cState = *static_cast<signed char*>(pData);
            delete static_cast<signed char*>(pData);
            SetBlinking((char)cState, 0, -1);
        }
        break;
    default:
        break;
    }
}

void ZigbeeJobHandler::receiveFrame(ZigbeeFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    uint8_t cWanted = 0;
    if (pFrame->m_eFrameType == ZIGBEE_FRAME_ACK)
        cWanted = ZBJOB_FRAME_ACK;
    else if (pFrame->m_eFrameType == ZIGBEE_FRAME_MESSAGE)
        cWanted = ZBJOB_FRAME_MESSAGE;
    else if (pFrame->m_eFrameType == ZIGBEE_FRAME_JOIN)
        cWanted = ZBJOB_FRAME_JOIN;

    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    const std::list<nsJobHandler::Job*> jobs = m_listJob;
    for (nsJobHandler::Job* pJob : jobs)
    {
        if (!cWanted)
            break;
        // A job offered the frame before may have ended the one after it meanwhile.
        if (std::find(m_listJob.begin(), m_listJob.end(), pJob) == m_listJob.end())
            continue;
        ZBJob_Base* pZBJob = dynamic_cast<ZBJob_Base*>(pJob);
        if (!pZBJob || !(pZBJob->m_cFrameFlags & cWanted))
            continue;
        pLog->Write(10, "ZigbeeJobHandler::receiveFrame job %d should handle this frame", pJob->m_iJobID);
        lock.Release();
        const bool bConsumed = pZBJob->receiveFrame(pFrame);
        lock.Relock();
        if (bConsumed)
            return;
    }
    lock.Release();
    pLog->Write(10, "ZigbeeJobHandler::receiveFrame No Job consumed the frame");
    if (m_pZigbee)
        m_pZigbee->handleGenericMessage(pFrame);
}

const char* ZigbeeJobHandler::StatusText(int iStatus)
{
    switch (iStatus)
    {
    case ZigbeeStatus_OK:
        return "OK";
    case ZigbeeStatus_Configuring:
        return "GET_LANG(configuring_zigbee_devices,Configuring Zigbee devices)";
    case ZigbeeStatus_Starting:
        return "GET_LANG(init_zigbee,Starting Zigbee Network)";
    case ZigbeeStatus_Resetting:
        return "GET_LANG(resetting_zigbee_network,Resetting Zigbee Network)";
    case ZigbeeStatus_Failure:
        return "Failure";
    case ZigbeeStatus_NoDongle:
        return "GET_LANG(no_zigbee_dongle,No Zigbee dongle)";
    case ZigbeeStatus_PleaseWait:
        return "Please wait for request to finish.";
    default:
        return "";
    }
}

Device_Basic* ZigbeeJobHandler::NetworkDevice(ZigbeeJobHandler* pHandler)
{
    Zigbee* pZigbee = pHandler ? pHandler->m_pZigbee : nullptr;
    return pZigbee && pZigbee->m_pDevice_Hubrix ? pZigbee->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

int ZigbeeJobHandler::StatusTaskValue(int iStatus)
{
    switch (iStatus)
    {
    case ZigbeeStatus_OK:
        return 4;
    case ZigbeeStatus_Configuring:
    case ZigbeeStatus_Starting:
    case ZigbeeStatus_Resetting:
    case ZigbeeStatus_PleaseWait:
        return 1;
    case ZigbeeStatus_Failure:
    case ZigbeeStatus_NoDongle:
        return 2;
    default:
        return 0;
    }
}

std::string ZigbeeJobHandler::m_eZigbeeStatus_string() { return StatusText(m_eZigbeeStatus); }

void ZigbeeJobHandler::m_eZigbeeStatus_set(ZigbeeStatus eStatus)
{
    m_eZigbeeStatus = eStatus;
    const char* sText = StatusText(eStatus);
    SetVariable(kZigbeeNetwork, "NetStatusID", std::to_string(int(eStatus)).c_str());
    SetVariable(kZigbeeNetwork, "NetStatusText", sText);
    Device_Hubrix* pDevice = m_pZigbee ? m_pZigbee->m_pDevice_Hubrix : nullptr;
    if (pDevice && pDevice->m_pDevice_Interface)
        pDevice->m_pDevice_Interface->UpdateStartupTask(m_pJobHandler_Hubrix, sText, StatusTaskValue(eStatus));
}

std::string ZigbeeJobHandler::LedName()
{
    const int iSerial = m_pHost ? m_pHost->m_iPK_AccessPoint_get() : 0;
    return iSerial >= 12314001 && iSerial < 12315000 ? "zwave" : "zigbee";
}

void ZigbeeJobHandler::SetBlinking(char cState, long lSeconds, char cRestore)
{
    const std::string sLed = LedName();
    // Each entry is one run of the LED script; state 1 lights the other LEDs as well.
    std::vector<std::vector<std::string>> runs;
    switch (cState)
    {
    case 0:
        runs = {{"off", sLed}};
        break;
    case 1:
        runs = {{"on", sLed}, {"on", "wifi"}, {"on", "zwave"}};
        break;
    case 'E':
        runs = {{"blink", "error", "100", "100"}};
        break;
    case 'F':
        runs = {{"blink", sLed, "300", "100"}};
        break;
    case 'S':
        runs = {{"blink", sLed, "700", "700"}};
        break;
    case 'X':
        runs = {{"blink", sLed, "100", "100"}};
        break;
    default:
        return;
    }
    if (lSeconds > 0)
        PostAlarm(lSeconds, ALARM_RESTORE_LED, new signed char(cRestore == -1 ? m_cLedState : (signed char)cRestore),
                  true);
    m_cLedState = (signed char)cState;
    std::string sCommand;
    for (std::vector<std::string>& words : runs)
    {
        std::string sLine = kZigbeeLedScript;
        for (const std::string& sWord : words)
            sLine += " " + sWord;
        sCommand += (sCommand.empty() ? "" : "; ") + sLine;
        words.insert(words.begin(), kZigbeeLedScript);
        CommandRunner::RunProgram(words, true, 10000);
    }
    LoggerWrapper::GetInstance()->Write(27, "ZigbeeJobHandler::SetBlinking %s", sCommand.c_str());
}

bool ZigbeeJobHandler::HasJobOfTypes(std::initializer_list<const char*> types)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : m_listJob)
    {
        const std::string sType = pJob->GetType();
        for (const char* sBusy : types)
            if (sType == sBusy)
                return true;
    }
    return false;
}

void ZigbeeJobHandler::ServicePollLoop()
{
    if (!m_bPollingEnabled || IsQuitting())
        return;
    if (!HasJobOfTypes({"ZBJob_OpenJoin", "ZBJob_ConfigNode", "ZBJob_RediscoverDevice", "ZBJob_RemoveNode"}))
    {
        std::vector<std::pair<Device_Basic*, ZigbeeNode*>> due;
        {
            VariableHold hold(m_pHost);
            const time_t tNow = KolderClock::Now();
            for (const auto& child : ChildNodes(m_pZigbee, "ZigbeeJobHandler::ServicePollLoop"))
            {
                ZigbeeNode* pNode = child.second;
                const int iInterval = pNode->m_iPollFreq == -1 ? m_iPollFrequency : pNode->m_iPollFreq;
                if (pNode->m_bEnablePolling_get() && !pNode->m_bBatteryPowered &&
                    (pNode->m_tLastPolled == 0 || tNow - pNode->m_tLastPolled > iInterval))
                    due.push_back(child);
            }
        }
        for (const auto& child : due)
        {
            nsJobHandler::Job* pJob = new ZBJob_PollNode(this, "zb_polling", "", child.second);
            LoggerWrapper::GetInstance()->Write(2, "ZigbeeJobHandler::ServicePollLoop Adding PollJob for Device %d",
                                                child.first->m_iDevice_Num);
            AddJob(pJob, false, false);
        }
    }
    PostAlarm(m_iPollMinDelay, ALARM_POLL_LOOP, nullptr, true);
}

void ZigbeeJobHandler::ServiceConfigLoop()
{
    if (IsQuitting())
        return;
    if (!HasJobOfTypes({"ZBJob_OpenJoin", "ZBJob_RediscoverDevice", "ZBJob_RemoveNode"}))
    {
        std::vector<std::pair<Device_Basic*, ZigbeeNode*>> due;
        {
            VariableHold hold(m_pHost);
            const time_t tNow = KolderClock::Now();
            const int iFreq = m_iConfigFreq == -1 ? 120 : m_iConfigFreq;
            for (const auto& child : ChildNodes(m_pZigbee, "ZigbeeJobHandler::ServiceConfigLoop"))
            {
                ZigbeeNode* pNode = child.second;
                if (pNode->m_bBatteryPowered || pNode->m_eConfigured == 1 || pNode->IsBeingConfigured())
                    continue;
                if (pNode->m_tLastConfigAttempt == 0 || tNow - pNode->m_tLastConfigAttempt > iFreq)
                    due.push_back(child);
            }
        }
        for (const auto& child : due)
        {
            const bool bForced = child.second->m_eConfigured == 0;
            nsJobHandler::Job* pJob = new ZBJob_ConfigNode(this, "zb_config_job_loop", "", child.second, false, bForced);
            LoggerWrapper::GetInstance()->Write(2, "ZigbeeJobHandler::ServiceConfigLoop Adding ConfigJob for Device %d force %d",
                                                child.first->m_iDevice_Num, int(bForced));
            AddJob(pJob, false, false);
        }
    }
    PostAlarm(m_iConfigMinDelay, ALARM_CONFIG_LOOP, nullptr, true);
}

void ZigbeeJobHandler::ServiceRediscoverLoop()
{
    if (!m_bRediscoverEnabled || IsQuitting())
        return;
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!HasJobOfTypes({"ZBJob_OpenJoin", "ZBJob_ConfigNode", "ZBJob_RediscoverDevice", "ZBJob_RemoveNode"}) &&
        m_pZigbee)
    {
        std::vector<std::pair<uint16_t, time_t>> picked;
        {
            VariableHold hold(m_pHost);
            const time_t tNow = KolderClock::Now();
            for (const auto& entry : m_pZigbee->m_mUnknownShortAddressMap_get())
            {
                const UnknownNodeStruct& node = entry.second;
                pLog->Write(27, "ZigbeeJobHandler::ServiceRediscoverLoop 0x%04x processing %d time %ld fails %d",
                            entry.first, int(node.m_bProcessing), (long)node.m_tTime, node.m_iFailCount);
                if (!node.m_bProcessing && (node.m_tTime == 0 || tNow - node.m_tTime >= m_iRediscoverFreq))
                    picked.emplace_back(entry.first, node.m_tTime);
            }
        }
        for (const auto& address : picked)
        {
            pLog->Write(27, "ZigbeeJobHandler::ServiceRediscoverLoop mac request sent to 0x%04x, lastTime: %d",
                        address.first, (int)address.second);
            AddJob(new ZBJob_RediscoverDevice(this, "rediscover", "", address.first, 10), false, false);
        }
        pLog->Write(27, "ZigbeeJobHandler::ServiceRediscoverLoop rescheduling for 2min");
    }
    PostAlarm(m_iRediscoverMinDelay, ALARM_REDISCOVER_LOOP, nullptr, false);
}

void ZigbeeJobHandler::CheckBatteryDevices()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    UserData* pUserData = m_pHost ? m_pHost->m_pUserData_get() : nullptr;
    const time_t tLoad = pUserData ? pUserData->m_tLoadTime : 0;
    if (!KolderClock::IsValidTime(tLoad))
    {
        pLog->Write(22, "ZigbeeJobHandler::CheckBatteryDevices time not valid");
        return;
    }
    const time_t tNow = KolderClock::Now();
    const time_t tLoaded = tNow - tLoad;

    // Decided under "Variable"; the ratings and marks, which take locks of their own, after it.
    struct Check
    {
        Device_Basic* pDevice;
        ZigbeeNode* pNode;
        int iRateInterval;
        bool bFailed;
    };
    std::vector<Check> checks;
    {
        VariableHold hold(m_pHost);
        for (const auto& child : ChildNodes(m_pZigbee, "ZigbeeJobHandler::CheckBatteryDevices"))
        {
            Device_Basic* pDevice = child.first;
            ZigbeeNode* pNode = child.second;
            if (!pNode->m_pDeviceHubrix)
                continue;
            if (!pNode->m_bBatteryPowered || pNode->m_bLastContactFailed_get())
            {
                pLog->Write(22, "ZigbeeJobHandler::CheckBatteryDevices device %d not a battery device or already failed",
                            pDevice->m_iDevice_Num);
                continue;
            }
            const int iMaxWakeup = pDevice->GetVariable_int(kZigbeeDevice, "MaxWakeup", Zigbee::kAbsent);
            const int iWakeupInterval = pDevice->GetVariable_int(kZigbeeDevice, "WakeupInterval", Zigbee::kAbsent);
            int iThreshold = 14400, iMaximum = 0, iRateInterval = iWakeupInterval;
            if (iMaxWakeup == 0)
                continue;  // never marked
            if (iMaxWakeup != Zigbee::kAbsent)
                iMaximum = iMaxWakeup;
            else if (iWakeupInterval == Zigbee::kAbsent)
            {
                iMaximum = 3600;
                iRateInterval = 3600;
            }
            else if (iWakeupInterval == 0)
                continue;
            else
            {
                iThreshold = 2 * (iWakeupInterval + 150);
                iMaximum = std::max(iThreshold, 14400);
            }
            Check check = {pDevice, pNode, iRateInterval, false};
            if (tLoaded >= iThreshold)
            {
                const long tLastWakeup = pDevice->GetVariable_int(kZigbeeDevice, "LastWakeup", 0);
                if (tLastWakeup != 0)
                    check.bFailed = tNow - tLastWakeup >= iMaximum;
                else
                    check.bFailed = pDevice->m_tCreated != 0 && tNow - pDevice->m_tCreated >= iMaximum;
            }
            checks.push_back(check);
        }
    }
    for (const Check& check : checks)
    {
        check.pDevice->RateWakeups(check.iRateInterval, 0.25f);
        if (check.bFailed)
            check.pNode->m_bLastContactFailed_set(true, "check battery device", true);
    }
}

void ZigbeeJobHandler::AbortFirstJobOfType(const char* sType, bool bRequeue)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : m_listJob)
        if (pJob->GetType() == sType)
        {
            pJob->Abort(bRequeue);
            return;
        }
}

void ZigbeeJobHandler::AbortPollJobs() { AbortFirstJobOfType("ZBJob_PollNode", false); }
void ZigbeeJobHandler::AbortConfigJobs() { AbortFirstJobOfType("ZBJob_ConfigNode", true); }
void ZigbeeJobHandler::AbortRediscoverJobs() { AbortFirstJobOfType("ZBJob_RediscoverDevice", false); }

void ZigbeeJobHandler::SetVariable(const char* sServiceId, const char* sVariable, const char* sValue)
{
    Device_Hubrix* pDevice = m_pZigbee ? m_pZigbee->m_pDevice_Hubrix : nullptr;
    if (pDevice && pDevice->m_pDevice_Basic)
        pDevice->m_pDevice_Basic->SetVariable(sServiceId, sVariable, sValue);
}

int ZigbeeJobHandler::GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault)
{
    Device_Hubrix* pDevice = m_pZigbee ? m_pZigbee->m_pDevice_Hubrix : nullptr;
    if (!pDevice || !pDevice->m_pDevice_Basic)
        return iDefault;
    return pDevice->m_pDevice_Basic->GetVariable_int(sServiceId, sVariable, iDefault);
}

void ZigbeeJobHandler::SetVariable_tmp(ZigbeeNode* pNode, const char* sServiceId, const char* sVariable,
                                       const char* sValue)
{
}

const char* ZigbeeJobHandler::GetVariable_tmp(ZigbeeNode* pNode, const char* sServiceId, const char* sVariable,
                                              bool bRequired)
{
    return bRequired ? "" : nullptr;
}

void ZigbeeJobHandler::ClearCustomDeviceTypes()
{
    for (int i = 0; i < m_hxc_CustomDeviceType.m_iCount; i++)
        delete static_cast<ZigbeeCustomDeviceType*>(m_hxc_CustomDeviceType.m_pPointers[i]);
    m_hxc_CustomDeviceType.Free(false);
}

void ZigbeeJobHandler::ParseCustomDeviceType()
{
    int iRows = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutexCustomDeviceType);
        ClearCustomDeviceTypes();
        const bool bRead = KitFiles::ForEachKitDevice(2, "ZigbeeJobHandler::ParseCustomDeviceType", [&](json_object* pEntry, int iKey) {
            auto pType = std::make_unique<ZigbeeCustomDeviceType>();
            pType->ReadDescription(pEntry, "ZigbeeJobHandler::ParseCustomDeviceType");
            // A model without a maker or a category would match that model of any maker.
            if (pType->m_sManufacturer.empty() && !pType->m_sModelNumber.empty() && pType->m_iCategory == CATEGORY_NONE)
                return;
            if (m_hxc_CustomDeviceType.Assign(pType.get(), iKey, nullptr, false, 0) >= 0)
                pType.release();
        });
        if (!bRead)
            return;
        iRows = m_hxc_CustomDeviceType.m_iCount;
    }
    ParseCustomDeviceVariables();
    LoggerWrapper::GetInstance()->Write(35, "ZigbeeJobHandler::ParseCustomDeviceType %d", iRows);
}

void ZigbeeJobHandler::ParseCustomDeviceVariables()
{
    // The engine's fix-up takes "Variable", so the kit file is read without the table's lock and
    // the texts are added after.
    std::set<int> setKeys;
    {
        std::lock_guard<std::mutex> lock(m_mutexCustomDeviceType);
        for (int i = 0; i < m_hxc_CustomDeviceType.m_iCount; i++)
            if (m_hxc_CustomDeviceType.m_pPointers[i])
                setKeys.insert(m_hxc_CustomDeviceType.m_piKeys[i]);
    }
    std::map<int, std::string> mTexts;
    KitFiles::ReadDefaultVariables(m_pJobHandler_Hubrix, "ZigbeeJobHandler::ParseCustomDeviceVariables",
                                   [&](int iKey) { return setKeys.count(iKey) ? &mTexts[iKey] : nullptr; });
    std::lock_guard<std::mutex> lock(m_mutexCustomDeviceType);
    for (const auto& text : mTexts)
        if (auto* pType = static_cast<ZigbeeCustomDeviceType*>(m_hxc_CustomDeviceType.GetInt(text.first)))
            pType->m_sVariables += text.second;
}

ZigbeeCustomDeviceType* ZigbeeJobHandler::FindCustomDeviceType(unsigned short iManufCode, std::string sManufacturer,
                                                               std::string sModel, int iCategory, int iSubCategory)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35,
                "ZigbeeJobHandler::FindCustomDeviceType searching for: ManufCode: 0x%04x, Manuf: %s, Model: %s, "
                "Category: %d, SubCategory: %d",
                iManufCode, sManufacturer.c_str(), sModel.c_str(), iCategory, iSubCategory);
    std::lock_guard<std::mutex> lock(m_mutexCustomDeviceType);
    for (int i = m_hxc_CustomDeviceType.m_iCount - 1; i >= 0; i--)
    {
        auto* pType = static_cast<ZigbeeCustomDeviceType*>(m_hxc_CustomDeviceType.m_pPointers[i]);
        if (!pType)
            continue;
        if (pType->m_iMfrId != 0 && iManufCode != 0 && pType->m_iMfrId != iManufCode)
            continue;
        if (!pType->m_sManufacturer.empty() && sManufacturer != "Unknown" && pType->m_sManufacturer != sManufacturer)
            continue;
        if (!pType->m_sModelNumber.empty() && sModel != "Unknown" && pType->m_sModelNumber != sModel)
            continue;
        if (pType->m_iCategory != CATEGORY_NONE && iCategory != CATEGORY_NONE && pType->m_iCategory != iCategory)
            continue;
        pLog->Write(9, "ZigbeeJobHandler::FindCustomDeviceType found PK Device number = %d", pType->m_iPK_KitDevice);
        // Two rows of one kit number: the first in the file is the one that counts.
        return static_cast<ZigbeeCustomDeviceType*>(m_hxc_CustomDeviceType.GetInt(pType->m_iPK_KitDevice));
    }
    return nullptr;
}
}  // namespace HX
