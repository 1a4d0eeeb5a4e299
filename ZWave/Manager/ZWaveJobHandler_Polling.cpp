// HX::ZWaveJobHandler: the poll loop and its settings, the configuration status and the network's
// upkeep after configuration.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "UserData/UserData.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const long kReconfigureRetrySeconds = 600;
const long kReconfigureAgainSeconds = 21600;
// Pauses before a failed configuration of a listening node is started again.
const long kFirstRestartSeconds = 15;
const long kMaxRestartSeconds = 600;
}  // namespace

void ZWaveJobHandler::HandleActionRequest_SetPolling(UPnPActionWrapper* pAction)
{
    const int iTemporary = pAction->m_Variable_int_Find("IsTemporary", kMissing);
    const int iEnabled = pAction->m_Variable_int_Find("PollingEnabled", kMissing);
    const int iInitial = pAction->m_Variable_int_Find("PollDelayInitial", kMissing);
    const int iDeadTime = pAction->m_Variable_int_Find("PollDelayDeadTime", kMissing);
    const int iMinDelay = pAction->m_Variable_int_Find("PollMinDelay", kMissing);
    const int iFrequency = pAction->m_Variable_int_Find("PollFrequency", kMissing);
    if (iEnabled != kMissing)
        m_bPollingEnabled = iEnabled == 1;
    if (iInitial != kMissing)
        m_iPollDelayInitial = iInitial;
    if (iDeadTime != kMissing)
        m_iPollDelayDeadTime = iDeadTime;
    if (iMinDelay != kMissing)
        m_iPollMinDelay = iMinDelay;
    if (iFrequency != kMissing)
        m_iPollFrequency = iFrequency;
    if (m_bPollingEnabled && !IsQuitting())
        PostAlarm(m_iPollMinDelay, ZWAVE_ALARM_POLL_LOOP, nullptr, false);
    if (iTemporary == 0)
    {
        SetVariable(kZWaveNetwork, "PollingEnabled", m_bPollingEnabled ? "1" : "0");
        SetVariable(kZWaveNetwork, "PollDelayInitial", std::to_string(m_iPollDelayInitial).c_str());
        SetVariable(kZWaveNetwork, "PollDelayDeadTime", std::to_string(m_iPollDelayDeadTime).c_str());
        SetVariable(kZWaveNetwork, "PollMinDelay", std::to_string(m_iPollMinDelay).c_str());
        SetVariable(kZWaveNetwork, "PollFrequency", std::to_string(m_iPollFrequency).c_str());
    }
}

void ZWaveJobHandler::ServicePollLoop()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_bPollingEnabled || IsQuitting())
        return;
    if (m_bHealing)
    {
        PostAlarm(m_iPollMinDelay, ZWAVE_ALARM_POLL_LOOP, nullptr, true);
        return;
    }
    const bool bDetails = ContainsJobType("ZWJob_GetNodeDetails");
    const bool bPoll = !bDetails && ContainsJobType("ZWJob_PollNode");
    const bool bConfig = !bDetails && !bPoll && ContainsJobType("ZWJob_ConfigureNode");
    const bool bAdd = !bDetails && !bPoll && !bConfig && ContainsJobType("ZWJob_AddRemoveNodes");
    if (bDetails || bPoll || bConfig || bAdd)
    {
        std::string sJobs;
        {
            KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
            for (nsJobHandler::Job* pJob : m_listJob)
                sJobs += pJob->ToString() + "  /  ";
        }
        pLog->Write(24,
                    "ZWaveJobHandler::ServicePollLoop ZWJob_GetNodeDetails=%d || ZWJob_PollNode running=%d jobs=%s "
                    "config %d add %d",
                    int(bDetails), int(bPoll), sJobs.c_str(), int(bConfig), int(bAdd));
        PostAlarm(m_iPollDelayInitial, ZWAVE_ALARM_POLL_LOOP, nullptr, true);
        return;
    }
    const time_t tNow = KolderClock::Now();
    if (m_iPollDelayDeadTime != 0 && tNow - m_tLastSend < m_iPollDelayDeadTime)
    {
        pLog->Write(24, "ZWaveJobHandler::ServicePollLoop last polled at %d now %d", int(m_tLastSend), int(tNow));
        PostAlarm(m_iPollDelayDeadTime, ZWAVE_ALARM_POLL_LOOP, nullptr, true);
        return;
    }

    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    ZWaveNode* pChosen = nullptr;
    bool bRouteDue = false;
    for (auto& entry : m_mapZWaveNode_ByID)
    {
        ZWaveNode* pNode = entry.second;
        if (!pNode || entry.first == m_cNodeID)
            continue;
        if (pNode->m_bPollBypass || pNode->m_iPollFrequency == 0 || pNode->m_bNotListening ||
            pNode->m_eConfigured_get() != 1)
        {
            pLog->Write(24, "ZWaveJobHandler::ServicePollLoop not polling %d bypass %d freq %d listen %d",
                        int(pNode->m_cNodeID), int(pNode->m_bPollBypass), pNode->m_iPollFrequency,
                        int(pNode->m_bNotListening));
            continue;
        }
        if (tNow - pNode->m_tLastRouteUpdate > kRouteCheckSeconds)
        {
            pChosen = pNode;
            bRouteDue = true;
            break;
        }
        if (pChosen && pNode->m_tLastPolled >= pChosen->m_tLastPolled)
            continue;
        const int iInterval = pNode->m_iPollFrequency == -1 ? m_iPollFrequency : pNode->m_iPollFrequency;
        if (pNode->m_tLastPolled != 0 && tNow - pNode->m_tLastPolled <= iInterval)
            pLog->Write(24, "ZWaveJobHandler::ServicePollLoop not polling node %d m_tLastPolled_get %d PollTime %d",
                        int(pNode->m_cNodeID), int(tNow - pNode->m_tLastPolled), iInterval);
        else
            pChosen = pNode;
    }
    if (pChosen)
    {
        const std::string sID = std::to_string(pChosen->m_cNodeID);
        if (bRouteDue && pChosen->m_bAutoConfigure != 0 && m_bAutoConfigure)
        {
            pLog->Write(24, "ZWaveJobHandler::ServicePollLoop checking routing for node %d", int(pChosen->m_cNodeID));
            pChosen->m_tLastRouteUpdate = tNow;
            AddJob(new ZWJob_GetNodeDetails(this, ZWJob_GetNodeDetails::cmd_RoutingInfo, pChosen,
                                            "getnodedetails_ri_poll " + sID, false));
        }
        else
        {
            pLog->Write(24, "ZWaveJobHandler::ServicePollLoop polling node %d", int(pChosen->m_cNodeID));
            AddJob(new ZWJob_PollNode(pChosen, this, "pollnode #" + sID, true));
        }
    }
    PostAlarm(m_iPollMinDelay, ZWAVE_ALARM_POLL_LOOP, nullptr, true);
}

void ZWaveJobHandler::SetDeviceStatus()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    bool bDetails = false, bConfigure = false, bHeal = false, bBackup = false;
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : m_listJob)
        {
            if (pJob->IsDone())
                continue;
            const std::string sType = pJob->GetType();
            if (sType == "ZWJob_GetNodeDetails")
            {
                auto* pDetails = dynamic_cast<ZWJob_GetNodeDetails*>(pJob);
                if (pDetails && pDetails->m_eCommand == ZWJob_GetNodeDetails::cmd_RoutingInfo)
                    continue;
                pLog->Write(24, "ZWaveJobHandler::SetDeviceStatus job %s still going nd", sType.c_str());
                bDetails = true;
            }
            else if (sType == "ZWJob_HealNetwork")
            {
                pLog->Write(24, "ZWaveJobHandler::SetDeviceStatus job %s still going heal", sType.c_str());
                bHeal = true;
            }
            else if (sType == "ZWJob_ConfigureNode")
            {
                pLog->Write(24, "ZWaveJobHandler::SetDeviceStatus job %s still going cn", sType.c_str());
                bConfigure = true;
            }
            else if (sType == "ZWJob_BackupDongle")
            {
                pLog->Write(24, "ZWaveJobHandler::SetDeviceStatus job %s still going back", sType.c_str());
                bBackup = true;
            }
            else if (sType == "ZWJob_AddRemoveNodes")
            {
                pLog->Write(24, "ZWaveJobHandler::SetDeviceStatus job %s still going back", pJob->ToString().c_str());
                bBackup = true;
            }
        }
    }
    pLog->Write(22, "ZWaveJobHandler::SetDeviceStatus XXX2 %d/%d/%d/%d", int(bDetails), int(bConfigure), int(bHeal),
                int(bBackup));
    if (bDetails || bConfigure || bHeal || bBackup)
    {
        pLog->Write(24, "ZWaveJobHandler::SetDeviceStatus configure jobs found %d", int(m_bConfiguring));
        if (!m_bConfiguring)
        {
            if (m_eZWaveStatus != ZWaveStatus_Failure)
                m_eZWaveStatus_set(ZWaveStatus_Configuring);
            m_bConfiguring = true;
        }
        const time_t tNow = KolderClock::Now();
        if (m_tConfigureWaitSince == 0 || tNow < m_tConfigureWaitSince)
            m_tConfigureWaitSince = tNow;
        else if ((bDetails || bConfigure) && !m_bDevicesMadeEarly &&
                 tNow - m_tConfigureWaitSince >= kConfigureWaitSeconds)
        {
            // A node that never finishes its configuration keeps its job going; the others' devices
            // are made now, and the upkeep below still follows when the work ends.
            pLog->Write(1, "ZWaveJobHandler::SetDeviceStatus configuration still going after %d s: making the devices "
                           "without waiting for it",
                        int(tNow - m_tConfigureWaitSince));
            m_bDevicesMadeEarly = true;
            ReportChildDevices_Delayed();
        }
        PostAlarm(bHeal ? 60 : bBackup ? 10 : 2, ZWAVE_ALARM_DEVICE_STATUS, nullptr, true);
        return;
    }
    pLog->Write(24, "ZWaveJobHandler::SetDeviceStatus no configure jobs found");
    m_tConfigureWaitSince = 0;
    m_bDevicesMadeEarly = false;
    m_bConfiguring = false;
    ReportChildDevices_Delayed();
    std::vector<ZWaveNode*> vectConfigure;
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        std::unique_ptr<KolderLock> pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
        for (auto& entry : m_mapZWaveNode_ByID)
            if (entry.second && entry.second->m_eConfigured_get() == Device_Basic::CONFIGURING)
                vectConfigure.push_back(entry.second);
    }
    for (ZWaveNode* pNode : vectConfigure)
        pNode->ConfigureNode(false, false, false, false, false);
    // Nodes kept from before their security was known (older user data, a node learnt from
    // another controller) are asked now rather than at a reconfiguration the user may never ask.
    AskSecurityOfAll();
    PostAlarm(60, ZWAVE_ALARM_CHECK_BATTERIES, nullptr, false);
    PostAlarm(kReconfigureRetrySeconds, ZWAVE_ALARM_RECONFIGURE, nullptr, false);
    PostAlarm(60, ZWAVE_ALARM_DEVICE_TIMES, nullptr, true);
    if (NetworkHost* pEngine = Engine())
        pEngine->CheckKitsLater();
    PostAlarm(30, ZWAVE_ALARM_CHECK_DOUBLE_CONFIGURE, nullptr, false);
}

void ZWaveJobHandler::ReConfigureNodes()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "ZWaveJobHandler::ReConfigureNodes");
    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : m_listJob)
        if (!pJob->IsDone() && pJob->m_sKey == "CONFIG")
        {
            PostAlarm(kReconfigureRetrySeconds, ZWAVE_ALARM_RECONFIGURE, nullptr, false);
            return;
        }
    std::unique_ptr<KolderLock> pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    int iStarted = 0;
    for (auto& entry : m_mapZWaveNode_ByID)
    {
        ZWaveNode* pNode = entry.second;
        if (!pNode || entry.first == m_cNodeID || pNode->m_eConfigured_get() == Device_Basic::CONFIGURED_YES ||
            pNode->IsRemoteControl() || pNode->m_bNotListening)
            continue;
        pLog->Write(35, "ZWaveJobHandler::ReConfigureNodes node %d", int(pNode->m_cNodeID));
        pNode->ConfigureNode(false, false, false, false, false);
        ++iStarted;
    }
    if (iStarted)
        PostAlarm(kReconfigureAgainSeconds, ZWAVE_ALARM_RECONFIGURE, nullptr, false);
}

void ZWaveJobHandler::ScheduleReconfigure(ZWaveNode* pNode)
{
    if (!pNode || IsQuitting() || pNode->m_bNotListening || pNode->m_cNodeID == m_cNodeID)
        return;
    // A sleeping node is configured again when it next wakes up; a listening one has no such
    // moment, so the engine makes one. The pause lets a busy module or a node that is briefly out
    // of reach settle first, and grows so that a node that cannot be configured costs little.
    const int iRestarts = std::min(pNode->m_iConfigRestarts, 6);
    const long lPause = std::min(kFirstRestartSeconds << iRestarts, kMaxRestartSeconds);
    ++pNode->m_iConfigRestarts;
    LoggerWrapper::GetInstance()->Write(2, "ZWaveJobHandler::ScheduleReconfigure node %d: configured again in %ld s (restart %d)",
                                        int(pNode->m_cNodeID), lPause, pNode->m_iConfigRestarts);
    PostAlarm(lPause, ZWAVE_ALARM_RECONFIGURE, reinterpret_cast<void*>(intptr_t(pNode->m_cNodeID)), false);
}

void ZWaveJobHandler::RestartConfiguration(uint8_t cNodeID)
{
    if (IsQuitting())
        return;
    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    auto it = m_mapZWaveNode_ByID.find(cNodeID);
    ZWaveNode* pNode = it == m_mapZWaveNode_ByID.end() ? nullptr : it->second;
    if (!pNode || pNode->m_bNotListening || pNode->IsRemoteControl() ||
        pNode->m_eConfigured_get() == Device_Basic::CONFIGURED_YES || pNode->NodeIsBeingConfigured())
        return;
    LoggerWrapper::GetInstance()->Write(2, "ZWaveJobHandler::RestartConfiguration node %d", int(cNodeID));
    pNode->ConfigureNode(false, false, false, false, false);
}

void ZWaveJobHandler::CheckDoubleConfigure()
{
    std::unique_ptr<KolderLock> pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    std::vector<ZWaveNode*> vectNodes;
    for (auto& entry : m_mapZWaveNode_ByID)
        if (entry.second)
            vectNodes.push_back(entry.second);
    for (ZWaveNode* pNode : vectNodes)
    {
        if (pNode->m_eConfigured_get() != Device_Basic::CONFIGURED_YES ||
            pNode->GetVariable_int(kHaDevice, "DoubleConfigure", 0) != 1)
            continue;
        LoggerWrapper::GetInstance()->Write(2, "ZWaveJobHandler::CheckDoubleConfigure %d", int(pNode->m_cNodeID));
        // The configuration takes the locks it needs: "Variable" is given back meanwhile.
        pLockVariable.reset();
        pNode->SetVariable(kZWaveDevice, "MultiChEndpoint", "");
        pNode->SetVariable(kZWaveDevice, "MultiChCapabilities", "");
        pNode->m_eConfigured_set(0, "double zw conf");
        pNode->ConfigureNode(false, false, false, false, true);
        pNode->SetVariable(kHaDevice, "DoubleConfigure", "0");
        pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    }
}

void ZWaveJobHandler::CheckBatteryDevices()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = Engine();
    if (!pEngine || !pEngine->m_pUserData_get())
        return;
    // A start time the clock could not have given (a clock not yet set) makes every age wrong.
    const time_t tLoad = pEngine->m_pUserData_get()->m_tLoadTime;
    if (!KolderClock::IsValidTime(tLoad))
    {
        pLog->Write(22, "ZWaveJobHandler::CheckBatteryDevices time not valid");
        return;
    }
    const time_t tNow = KolderClock::Now();
    const long lLoaded = long(tNow - tLoad);
    pLog->Write(22, "ZWaveJobHandler::CheckBatteryDevices start now:%d load:%d", int(tNow), int(lLoaded));
    std::unique_ptr<KolderLock> pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    for (auto& entry : m_mapZWaveNode_ByID)
    {
        ZWaveNode* pNode = entry.second;
        Device_Basic* pDevice = pNode && pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
        if (!pDevice)
            continue;
        const int iDevice = pDevice->m_iDevice_Num;
        const bool bWakeUp = pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_WAKE_UP) != 0;
        const bool bFailed = pDevice->m_iLastContactFailed != 0;
        if (entry.first == m_cNodeID || !pNode->m_bNotListening || !bWakeUp || bFailed)
        {
            pLog->Write(22, "ZWaveJobHandler::CheckBatteryDevices device: %d node: %d, %d nl:%d sup:%d fail:%d",
                        iDevice, int(entry.first), int(entry.first == m_cNodeID), int(pNode->m_bNotListening),
                        int(bWakeUp), int(bFailed));
            continue;
        }
        const int iMax = pNode->GetVariable_int(kZWaveDevice, "MaxWakeup", kMissing);
        const int iInterval = pNode->GetVariable_int(kZWaveDevice, "WakeupInterval", kMissing);
        long lMinimum = 0, lMaximum = 0;
        if (iMax == 0)
        {
            pLog->Write(22, "ZWaveJobHandler::CheckBatteryDevices %d no mx", iDevice);
            continue;
        }
        if (iMax != kMissing)
        {
            lMinimum = 14400;
            lMaximum = iMax;
        }
        else if (iInterval == kMissing)
        {
            lMinimum = 14400;
            lMaximum = 259200;
        }
        else if (iInterval == 0)
        {
            pLog->Write(22, "ZWaveJobHandler::CheckBatteryDevices %d no wi", iDevice);
            continue;
        }
        else
        {
            lMinimum = (long(iInterval) + 150) * 2;
            lMaximum = std::max(lMinimum, 14400L);
        }
        pDevice->RateWakeups(iMax == kMissing && iInterval == kMissing ? 32400 : iInterval, 0.25f);
        if (lLoaded < lMinimum)
        {
            pLog->Write(22, "ZWaveJobHandler::CheckBatteryDevices %d loaded %d < %d wi %d", iDevice, int(lLoaded),
                        int(lMinimum), int(lMaximum));
            continue;
        }
        const int iLast = pNode->GetVariable_int(kZWaveDevice, "LastWakeup", 0);
        pLog->Write(22, "ZWaveJobHandler::CheckBatteryDevices %d last:%d max:%d", iDevice, iLast, int(lMaximum));
        if (iLast != 0)
        {
            if (tNow - iLast < lMaximum)
                continue;
        }
        else if (pDevice->m_tCreated == 0 || tNow - pDevice->m_tCreated < lMaximum)
        {
            pLog->Write(22, "ZWaveJobHandler::CheckBatteryDevices %d created:%d", iDevice, int(pDevice->m_tCreated));
            continue;
        }
        pNode->m_bLastContactFailed_set(true, "zw cbd", true);
    }
}

void ZWaveJobHandler::NetworkUpdate()
{
    auto* pJob = new ZWJob_GenericSendFrame(new ZW_RequestNetWorkUpdate(this, "network_update"), nullptr, nullptr,
                                            false, false, false, this, "network_update", "HEAL", nullptr);
    AddJob(pJob);
    PostAlarm(kNetworkUpdateSeconds, ZWAVE_ALARM_NETWORK_UPDATE, nullptr, true);
}
}  // namespace HX
