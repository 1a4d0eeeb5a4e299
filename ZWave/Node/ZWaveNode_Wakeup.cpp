// HX::ZWaveNode: what a battery node gets when it wakes up, and the commands kept for it while it
// sleeps.
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_Base.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Jobs/ZWJob_UpdateFirmware.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// A node that never wakes must not hold commands without end: the newest ones are kept.
const size_t kMaxFailedCommands = 20;
// A Multi Command holds 60 bytes of entries; the Danfoss wake-up keeps room for its last two
// entries (3 bytes each), so that the node is always told to sleep.
const int kMultiCommandRoom = 60 - 6;

ZWaveCommand* NoMoreInformation(const char* sName = "")
{
    return new ZWaveCommand(COMMAND_CLASS_WAKE_UP, WAKE_UP_NO_MORE_INFORMATION, sName, nullptr, 0,
                            ZWaveCommand::ppc_SameCommand, false);
}

ZWaveCommand* IntervalSet(int iInterval, uint8_t cControllerID)
{
    const uint8_t a[4] = {uint8_t(iInterval >> 16), uint8_t(iInterval >> 8), uint8_t(iInterval), cControllerID};
    return new ZWaveCommand(COMMAND_CLASS_WAKE_UP, WAKE_UP_INTERVAL_SET, "", a, 4, ZWaveCommand::ppc_SameCommand,
                            false);
}
}  // namespace

void ZWaveNode::QueueFailedCommand(ZWaveCommand* pZWaveCommand)
{
    if (!pZWaveCommand)
        return;
    Logger* pLog = LoggerWrapper::GetInstance();
    std::unique_ptr<KolderLock> pLock = LockVariable(m_pZWaveJobHandler, nullptr, __FILE__, __LINE__);
    if (pZWaveCommand->m_ePurgePriorCommand == ZWaveCommand::ppc_SameCommand)
        for (auto it = m_listFailedCommands.begin(); it != m_listFailedCommands.end();)
        {
            if (it->first == this && it->second->m_cCommandClass == pZWaveCommand->m_cCommandClass &&
                it->second->m_cCommand == pZWaveCommand->m_cCommand)
            {
                delete it->second;
                it = m_listFailedCommands.erase(it);
            }
            else
                ++it;
        }
    m_listFailedCommands.emplace_back(this, pZWaveCommand);
    while (m_listFailedCommands.size() > kMaxFailedCommands)
    {
        pLog->Write(2, "ZWaveNode::QueueFailedCommand node %d dropping the oldest command 0x%x/0x%x",
                    int(m_cNodeID), m_listFailedCommands.front().second->m_cCommandClass,
                    m_listFailedCommands.front().second->m_cCommand);
        delete m_listFailedCommands.front().second;
        m_listFailedCommands.pop_front();
    }
    if (Device_Basic* pDevice = DeviceOf(this))
        pDevice->m_iPendingJobs_set(int(m_listFailedCommands.size()));
    pLog->Write(24, "ZWaveNode::QueueFailedCommand node %d command 0x%x/0x%x size %d", int(m_cNodeID),
                pZWaveCommand->m_cCommandClass, pZWaveCommand->m_cCommand, int(m_listFailedCommands.size()));
}

bool ZWaveNode::SendFailedCommands()
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pLock = LockVariable(h, nullptr, __FILE__, __LINE__);
    bool bAny = false;
    for (auto& entry : m_listFailedCommands)
    {
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SendFailedCommands node %d resend command 0x%x/0x%x",
                                            int(m_cNodeID), entry.second->m_cCommandClass, entry.second->m_cCommand);
        h->AddJob(new ZWJob_SendData(entry.first, entry.second, h, "send failed node " + std::to_string(m_cNodeID), "",
                                     ZWJob_SendData::sm_Ack, 0, 0, nullptr));
        bAny = true;
    }
    m_listFailedCommands.clear();
    if (Device_Basic* pDevice = DeviceOf(this))
        pDevice->m_iPendingJobs_set(0);
    return bAny;
}

void ZWaveNode::Wakeup()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    NetworkHost* pEngine = ZWJob_Base::EngineOf(h);
    Device_Basic* pDevice = DeviceOf(this);
    const int iDevice = m_iDevice_Num_get();
    const std::string sID = std::to_string(m_cNodeID);
    auto Send = [&](ZWaveCommand* pCommand, const std::string& sName, int iPriority) {
        auto* pJob = new ZWJob_SendData(this, pCommand, h, sName, "", ZWJob_SendData::sm_Ack, 0, 0, nullptr);
        pJob->m_cPriority_set((unsigned char)iPriority);
        pJob->m_iMaxRetries = 0;
        h->AddJob(pJob);
    };
    if (pEngine && pEngine->m_pUserData_get() && iDevice > pEngine->m_pUserData_get()->m_iDevice_Num_Max)
    {
        pLog->Write(24, "ZWaveNode::Wakeup node %d device %d skipping new node", int(m_cNodeID), iDevice);
        // A node added since the load is still being paired: it may sleep as soon as the pairing allows.
        Send(NoMoreInformation(), "Wakeup done new node " + sID, ZWAVE_PRIORITY_CONTROLLER);
        return;
    }
    pLog->Write(24, "ZWaveNode::Wakeup node %d device %d size: %d", int(m_cNodeID), iDevice,
                int(m_mapCommandClasses.size()));
    const time_t tNow = KolderClock::Now();
    if (pDevice)
    {
        SetVariable(kZWaveDevice, "LastWakeup", std::to_string(tNow).c_str(), true);
        pDevice->AddWakeup(tNow);
        m_bLastContactFailed_set(false, "zw wak", true);
    }

    ZWJob_HealNetwork* pHeal = nullptr;
    {
        KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : h->m_listJob)
            if (!pJob->IsDone() && pJob->GetType() == "ZWJob_HealNetwork")
            {
                pHeal = dynamic_cast<ZWJob_HealNetwork*>(pJob);
                break;
            }
    }
    nsJobHandler::Job* pEarlierPoll = h->FindJob("pollnode_wake #" + sID);
    if (pEarlierPoll && pEarlierPoll->IsDone())
        pEarlierPoll = nullptr;

    // A Danfoss thermostat takes its kept commands inside its one Multi Command.
    const bool bDanfoss =
        m_iManufacturer_get() == MAKER_DANFOSS && pDevice && pDevice->m_iCategory_Num == CATEGORY_THERMOSTAT;
    bool bResent = false;
    if (!pHeal)
    {
        bool bUpgrading;
        {
            // Under the manager's mutex the recorded job is not purged while it is woken.
            KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
            bUpgrading = HasUpgradeJob();
            if (ZWJob_UpdateFirmware* pUpgrade = UpgradeJobToWake())
                pUpgrade->WakeUp();
        }
        // A node waiting for its firmware keeps its failed commands for later.
        if (!bUpgrading && !bDanfoss)
            bResent = SendFailedCommands();
    }
    // A sleeping node not decided yet is asked while it is awake; so are PIN removals that wait.
    if (!pHeal && (SecurityUndecided() || !PendingPinRemovals().empty() || (NoKeyFromSilence() && !m_bNoKeyAskedAgain)))
        AskSecurity();
    const int iInterval = m_iPollFrequency == -1 ? h->m_iPollFrequency : m_iPollFrequency;
    const long lSincePoll = long(tNow - m_tLastPolled);
    const bool bNoPoll = iInterval == 0 || pEarlierPoll || lSincePoll < long(iInterval * 9 / 10);
    const bool bRouteWork = !pHeal && CheckARR_NNU(0);
    const bool bConfigured = m_eConfigured_get() == Device_Basic::CONFIGURED_YES;

    if (!(bNoPoll && bConfigured))
    {
        if (pHeal)
            pHeal->Wakeup(this);
        else
        {
            pLog->Write(24, "ZWaveNode::Wakeup proceeding node %d device %d size: %d", int(m_cNodeID), iDevice,
                        int(m_mapCommandClasses.size()));
            if (bDanfoss)
            {
                DanfossWakeup();
                return;
            }
            if (!bConfigured)
                ConfigureNode(false, true, false, true, false);
            if (!bNoPoll && !bResent && !bRouteWork)
            {
                auto* pPoll = new ZWJob_PollNode(this, h, "pollnode_wake #" + sID, true);
                pPoll->m_cPriority_set(ZWAVE_PRIORITY_POLL_ASKED);
                h->AddJob(pPoll);
                if (tNow - m_tLastRouteUpdate > ZWaveJobHandler::kRouteCheckSeconds)
                {
                    pLog->Write(24, "ZWaveNode::Wakeup checking routing for %d", int(m_cNodeID));
                    m_tLastRouteUpdate = tNow;
                    auto* pRoute = new ZWJob_GetNodeDetails(h, ZWJob_GetNodeDetails::cmd_RoutingInfo, this,
                                                            "getnodedetails_ri_wake " + sID, false);
                    pRoute->m_cPriority_set(ZWAVE_PRIORITY_POLL_ASKED);
                    h->AddJob(pRoute);
                }
            }
            Send(NoMoreInformation(), "Wakeup done " + sID, ZWAVE_PRIORITY_WAKEUP_DONE);
            return;
        }
    }
    else if (pHeal)
        pHeal->Wakeup(this);
    pLog->Write(2, "ZWaveNode::Wakeup did a poll for %d %d seconds interval %d existing %p heal %p", int(m_cNodeID),
                int(lSincePoll), iInterval, static_cast<void*>(pEarlierPoll), static_cast<void*>(pHeal));
    Send(NoMoreInformation(), "Wakeup done " + sID, ZWAVE_PRIORITY_WAKEUP_DONE);
}

void ZWaveNode::DanfossWakeup()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    pLog->Write(24, "ZWaveNode::DanfossWakeup node %d configured %d", int(m_cNodeID), m_eConfigured_get());
    m_bPollBypass = true;
    bool bConfiguring = false;
    if (m_eConfigured_get() != Device_Basic::CONFIGURED_YES)
    {
        ConfigureNode(false, true, false, true, false);
        bConfiguring = true;
    }
    int iInterval = GetVariable_int(kZWaveDevice, "WakeupInterval", 300);
    if (iInterval < 300)
        iInterval = 300;
    ZWaveCommand* pMulti = IntervalSet(iInterval, h->m_cNodeID);
    pMulti->ConvertToMultiCommand();
    if (!bConfiguring)
    {
        KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
        std::unique_ptr<KolderLock> pLock = LockVariable(h, nullptr, __FILE__, __LINE__);
        while (!m_listFailedCommands.empty())
        {
            ZWaveCommand* pCommand = m_listFailedCommands.front().second;
            // What does not fit stays queued for the next wake-up.
            if (pMulti->m_cLength + pCommand->m_cLength > kMultiCommandRoom)
            {
                pLog->Write(2, "ZWaveNode::DanfossWakeup node %d keeps %d commands for the next wake-up",
                            int(m_cNodeID), int(m_listFailedCommands.size()));
                break;
            }
            pLog->Write(24, "ZWaveNode::DanfossWakeup node %d resend command 0x%x/0x%x", int(m_cNodeID),
                        pCommand->m_cCommandClass, pCommand->m_cCommand);
            if (!pMulti->AppendMultiCommand(pCommand))
                break;
            m_listFailedCommands.pop_front();
        }
        if (Device_Basic* pDevice = DeviceOf(this))
            pDevice->m_iPendingJobs_set(int(m_listFailedCommands.size()));
    }
    pMulti->AppendMultiCommand(new ZWaveCommand(COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE,
                                                CLIMATE_CONTROL_SCHEDULE_OVERRIDE_GET, "danfoss_poll", nullptr, 0,
                                                ZWaveCommand::ppc_SameCommand, false));
    pMulti->AppendMultiCommand(NoMoreInformation("wakeup_nomore"));
    auto* pJob = new ZWJob_SendData(this, pMulti, h, "danfoss wakeup " + std::to_string(m_cNodeID), "",
                                    ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    pJob->m_cPriority_set(ZWAVE_PRIORITY_WAKEUP_SEND);
    h->AddJob(pJob);
}
}  // namespace HX
