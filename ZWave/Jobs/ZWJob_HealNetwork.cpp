// The heal job itself: construction and the progress file, the stage machine, the sub-job it
// follows, its texts and messages, stage 1 (network update and the controller memory patch) and
// stage 5 (configuration).
#include "ZWave/Jobs/ZWJob_HealNetwork.h"

#include <stdio.h>

#include <memory>
#include <vector>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kTagHealStage[] = "Heal Stage";
const char kTagHeal[] = "Heal";

// The minor number of a controller version that needs the memory patch, with its base address;
// 0 for any other controller.
int PatchBase(ZWaveJobHandler* pManager)
{
    const ZW_Version* p = pManager ? pManager->m_pVersionReply : nullptr;
    if (p && p->m_iMajorVersion == 2 && p->m_iMinorVersion == 78)
        return 0xDE80;
    if (p && p->m_iMajorVersion == 3 && p->m_iMinorVersion == 20)
        return 0xD980;
    return 0;
}
}  // namespace

void HealNetworkStage::AddMessage(const std::string& sText)
{
    m_listMessages.emplace_back(KolderClock::Now(), sText);
}

ZWJob_HealNetwork::ZWJob_HealNetwork(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode, const std::string& sName,
                                     int iMinutesBatteryWait, int iStressCycles, bool bConfigure, bool bManualRoutes,
                                     int iRetries, int iStartStage, int iStopStage)
    : ZWJob_Base(pZWaveJobHandler, sName, "HEAL", NetworkDeviceOf(pZWaveJobHandler)), m_pZWaveNode(pNode)
{
    NetworkHost* pEngine = EngineOf(pZWaveJobHandler);
    if (pEngine)
        pEngine->m_bReloadCriticalOnly_set(true);
    SetNetworkVariable("LastHeal", "");
    m_fnProfileRoute = [pZWaveJobHandler](uint8_t* pRoute, ZWaveNode* pNodeTested, int iAttempts, int& iTotal,
                                          int& iMax, int& iSuccesses, int& iAttemptsMade, int& iFailedTime,
                                          int& iScore) {
        return pZWaveJobHandler && pZWaveJobHandler->ProfileRoute(pRoute, pNodeTested, iAttempts, iTotal, iMax,
                                                                    iSuccesses, iAttemptsMade, iFailedTime, iScore);
    };

    auto pLock = ZWaveNode::LockVariable(pZWaveJobHandler, nullptr, __FILE__, __LINE__);
    if (!bManualRoutes && pZWaveJobHandler)
        for (const auto& entry : pZWaveJobHandler->m_mapZWaveNode_ByID)
            if (entry.second && (!pNode || entry.second == pNode))
            {
                entry.second->SetVariable(kZWaveDevice, "NeighborsInverse", "");
                entry.second->SetVariable(kZWaveDevice, "Health", "");
            }
    m_iBatteryMinutes = iMinutesBatteryWait;
    m_iStressCycles = iStressCycles < 0 ? 3 : iStressCycles;
    m_bConfigure = bConfigure;
    m_bManualRouteOnly = bManualRoutes;
    m_iRetry = iRetries;
    m_iStopStage = iStopStage;
    m_bLimitNeighbors = pZWaveJobHandler && pZWaveJobHandler->GetVariable_int(kZWaveNetwork, "LimitNeighbors", 0) == 1;
    // Unless the heal is limited to the neighbour lists, which the first stages gather, it begins
    // with the route search.
    m_iStage = (bManualRoutes || !m_bLimitNeighbors) ? 4 : iStartStage;

    const bool bPatch = PatchBase(pZWaveJobHandler) != 0 && !pNode && pZWaveJobHandler->m_bCapRealPrimary;
    if (bPatch)
    {
        const char* sTO3066 = pZWaveJobHandler->GetVariable(kZWaveNetwork, "TO3066", false);
        if (sTO3066)
        {
            m_cTO3066 = int8_t(atoi(sTO3066));
            if (m_cTO3066 == 0)
                m_cTO3066 = -1;
        }
        else
        {
            SetNetworkVariable("TO3066", "1");
            m_cTO3066 = 1;
            if (pEngine && pEngine->m_pUserData_get())
                pEngine->m_pUserData_get()->CommitToDatabase(true, false);
        }
        if ((m_cTO3066 == 1 || m_cTO3066 == 2) && m_iStressCycles < 3)
            m_iStressCycles = 3;
    }
    if (pZWaveJobHandler)
        pZWaveJobHandler->CancelOwnAlarms(ZWAVE_ALARM_RECONFIGURE);

    if (pZWaveJobHandler)
        for (const auto& entry : pZWaveJobHandler->m_mapZWaveNode_ByID)
            if (entry.second && entry.first != pZWaveJobHandler->m_cNodeID && (!pNode || entry.second == pNode))
                m_mapZWaveNode[entry.first] = entry.second;
    m_itNode = m_mapZWaveNode.begin();

    const ZW_Version* pVersion = pZWaveJobHandler ? pZWaveJobHandler->m_pVersionReply : nullptr;
    LoggerWrapper::GetInstance()->Write(
        2,
        "ZWJob_HealNetwork::ZWJob_HealNetwork node %d/%p of %d TO3066: %d %d/%p/%d nummin:%d numcycle:%d conf:%d "
        "mr:%d only %d neighb: %d stage %d to %d retry %d %s",
        pNode ? pNode->m_cNodeID : 0, static_cast<void*>(pNode), int(m_mapZWaveNode.size()), int(m_cTO3066),
        pVersion ? pVersion->m_iMinorVersion : 0, static_cast<void*>(pNode),
        int(pZWaveJobHandler && pZWaveJobHandler->m_bCapRealPrimary), m_iBatteryMinutes, m_iStressCycles,
        int(m_bConfigure), int(pZWaveJobHandler && pZWaveJobHandler->m_bUseMR), int(m_bManualRouteOnly),
        int(m_bLimitNeighbors), m_iStage.load(), m_iStopStage, m_iRetry, ToString().c_str());
    WriteProgress();
    if (pZWaveJobHandler)
        pZWaveJobHandler->m_bHealing = true;
}

ZWJob_HealNetwork::~ZWJob_HealNetwork()
{
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->m_bHealing = false;
    m_pZWJob_Base_Current_assign(nullptr);
    for (auto& entry : m_mapHealNetworkStressTest)
        for (HealNetworkStressTest* p : entry.second)
            delete p;
}

std::string ZWJob_HealNetwork::ProgressLine()
{
    char s[128];
    snprintf(s, sizeof(s), "%d %d %d %d %d %d %d %d", m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0, m_iBatteryMinutes,
             m_iStressCycles, int(m_bConfigure), int(m_bManualRouteOnly), m_iRetry, m_iStage.load(), m_iStopStage);
    return s;
}

void ZWJob_HealNetwork::WriteProgress()
{
    // Through a temporary file: a line cut by a power loss would resume a different heal.
    FileUtils::WriteTextFile(ZWaveJobHandler::kHealInProgress, ProgressLine());
}

void ZWJob_HealNetwork::SetNetworkVariable(const char* sVariable, const char* sValue)
{
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->SetVariable(kZWaveNetwork, sVariable, sValue);
}

const char* ZWJob_HealNetwork::HealTag()
{
    return kTagHeal;
}

void ZWJob_HealNetwork::Message(int iStatus, const std::string& sText, int iTimeout, const char* sTag, int iDevice,
                                bool bKeyed)
{
    NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler);
    if (!pEngine)
        return;
    if (iDevice == 0)
    {
        pEngine->AddMessage(new System_Message(iStatus, sText.c_str(), iTimeout, sTag), sTag);
        return;
    }
    if (Device_Hubrix* pDevice = pEngine->m_hxc_Device_Hubrix_Find(iDevice))
        pDevice->m_pDevice_Basic->AddMessage(new System_Message(iStatus, sText.c_str(), iTimeout, sTag),
                                             bKeyed ? sTag : nullptr);
}

void ZWJob_HealNetwork::Run()
{
    // Runs are serialised with Wakeup, which comes on the alarm thread, under the manager's
    // mutex; it is given back only while a route test or a memory write waits on the link.
    std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    m_pRunLock = pLock.get();
    RunStage();
    m_pRunLock = nullptr;
}

void ZWJob_HealNetwork::RunStage()
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (m_bNodeLost)
    {
        pLog->Write(1, "ZWJob_HealNetwork::Run %s a node was deleted during the heal", ToString().c_str());
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    if (m_mapZWaveNode.empty())
    {
        pLog->Write(1, "ZWJob_HealNetwork::Run %s no nodes", ToString().c_str());
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    if (!m_pZWaveNode && m_eJobStatus == JOBSTATUS_QUEUED && m_pZWaveJobHandler &&
        m_pZWaveJobHandler->ContainsJobType("ZWJob_ConfigureNode"))
    {
        pLog->Write(24, "ZWJob_HealNetwork::Run %s waiting for config jobs", ToString().c_str());
        m_tNextRunAttempt_set(long(KolderClock::Now() + 5));
        return;
    }
    if (m_iStage == 0)
    {
        m_sNotesInternal_set("Starting Z-Wave network heal", JOBSTATUS_RUNNING);
        m_iStage = 1;
    }
    if (m_eJobStatus == JOBSTATUS_QUEUED)
    {
        m_eJobStatus_set(JOBSTATUS_RUNNING);
        if (!m_pZWaveNode)
            if (AlarmManager* pAlarms = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pAlarmManager_get() : nullptr)
                pAlarms->AddRelativeAlarm(0, m_pZWaveJobHandler, ZWAVE_ALARM_DEVICE_STATUS, nullptr, true, false);
        pLog->Write(24, "ZWJob_HealNetwork::Run %s minutes %d cycles: %d config %d nodesolo %d", ToString().c_str(),
                    m_iBatteryMinutes, m_iStressCycles, int(m_bConfigure), int(m_pZWaveNode != nullptr));
    }
    switch (m_iStage)
    {
        case 1: NetworkUpdate(); break;
        case 2: NeighborUpdate(); break;
        case 3: RoutingUpdate(); break;
        case 4: CalculateRoutes(); break;
        case 5: ConfigureNodes(); break;
        case 6: WaitingBatteryNodes(); break;
        case 7: StressTest(); break;
        default: MoveToNextStage("error"); break;
    }
}

std::string ZWJob_HealNetwork::StatusAsText()
{
    if (m_eJobStatus != JOBSTATUS_RUNNING && m_eJobStatus != JOBSTATUS_WAITING)
        return nsJobHandler::Job::StatusAsText();
    const std::string sNode = m_pCurrentNode ? std::to_string(m_pCurrentNode->m_cNodeID) : "--";
    std::string sText = "Heal stage " + std::to_string(m_iStage) + " of 7 ";
    switch (m_iStage)
    {
        case 1: sText += " Requesting Network Update"; break;
        case 2: sText += " Neighbor Node Update for " + sNode + " - Pass " + std::to_string(m_iNeighborPass) + " of 5"; break;
        case 3: sText += " Routing update for node " + sNode; break;
        case 4: sText += " Finding routes to node " + sNode; break;
        case 5: sText += " Configuring node " + sNode; break;
        case 6:
        {
            const long lLeft = m_tBatteryWaitStart
                                   ? long(m_tBatteryWaitStart + m_iBatteryMinutes * 60 - KolderClock::Now()) / 60
                                   : 0;
            sText += " Waiting " + std::to_string(lLeft) + " minutes for battery nodes";
            break;
        }
        case 7: sText += " Waiting for stress test"; break;
        default: break;
    }
    return sText;
}

bool ZWJob_HealNetwork::Abort(bool bRequeue)
{
    return nsJobHandler::Job::Abort(bRequeue);
}

void ZWJob_HealNetwork::m_eJobStatus_set(JobStatus eStatus)
{
    nsJobHandler::Job::m_eJobStatus_set(eStatus);
    if (!IsDone())
        return;
    if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
        pEngine->m_bReloadCriticalOnly_set(false);
    if (eStatus == JOBSTATUS_SUCCESSFUL)
        Message(JOBSTATUS_SUCCESSFUL, "SUCCESS! Z-Wave network heal successful", 600, kTagHealStage, 0);
    else
        Message(JOBSTATUS_FAILED, "ERROR: Z-Wave network heal failed", 600, kTagHealStage, 0);
}

bool ZWJob_HealNetwork::LoseNode(ZWaveNode* pNode)
{
    // The map entries stay (with no node), so that the job's place in them stays valid.
    bool bKept = Forget(m_pZWaveNode, pNode);
    bKept = Forget(m_pCurrentNode, pNode) || bKept;
    for (auto& entry : m_mapZWaveNode)
        bKept = Forget(entry.second, pNode) || bKept;
    if (bKept)
        m_bNodeLost = true;
    return bKept;
}

bool ZWJob_HealNetwork::ReceivedFrame(ZWaveFrame* pFrame)
{
    if (m_iStage != 7 || !pFrame || pFrame->GetFunctionID() != 0x49)
        return false;
    LoggerWrapper::GetInstance()->Write(22, "ZWJob_HealNetwork::ReceivedFrame skipping %d", pFrame->m_iFrameID);
    return true;
}

void ZWJob_HealNetwork::m_sNotesInternal_set(std::string sText, nsJobHandler::Job::JobStatus eStatus)
{
    const auto itNode = m_itNode;
    const std::string sNode = itNode != m_mapZWaveNode.end() ? std::to_string(itNode->first) : "0";
    std::string sPrefix = "Stage " + std::to_string(m_iStage) + " of 7";
    if (m_iStage == 7)
        sPrefix += " Node " + sNode + " cycle " + std::to_string(m_iStressCycle) + " of " +
                   std::to_string(m_iStressCycles);
    else if (m_iStage == 6)
        sPrefix += " Waiting for " + std::to_string(m_iBatteryWaiting) + " of " + std::to_string(m_iBatteryNodes) +
                   " to wake up";
    else if (m_iStage == 4)
        sPrefix += " Calculating route for node " + sNode + " round " + std::to_string(m_iRouteRound) + " of 4";
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_HealNetwork::m_sNotesInternal_set node %d status %d=%s",
                                        m_pCurrentNode ? m_pCurrentNode->m_cNodeID : 0, int(eStatus), sText.c_str());
    Message(JOBSTATUS_RUNNING, sPrefix, 0, kTagHealStage, 0);
    m_sNotes_set(sPrefix + sText);
    if (m_pZWaveNode)
        Message(eStatus, sText, 60, kTagHeal, m_pZWaveNode->m_iDevice_Num_get());
    else
    {
        if (m_pCurrentNode && m_pCurrentNode->m_iDevice_Num_get())
            Message(eStatus, sText, 60, kTagHeal, m_pCurrentNode->m_iDevice_Num_get());
        Message(eStatus, sText, 60, kTagHeal, 0);
    }
}

void ZWJob_HealNetwork::MoveToNextStage(std::string sNote)
{
    Stage(m_iStage).AddMessage(sNote);
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_HealNetwork::MoveToNextStage %s finished %s stage: %d note: %s",
                                        ToString().c_str(),
                                        m_pZWJob_Base_Current ? m_pZWJob_Base_Current->ToString().c_str() : "NO JOB",
                                        m_iStage.load(), sNote.c_str());
    const bool bUseMR = m_pZWaveJobHandler && m_pZWaveJobHandler->m_bUseMR;
    if (m_iStage == 3 && !bUseMR)
        ++m_iStage;
    if (m_iStage == 4 && !m_bConfigure)
        ++m_iStage;
    ++m_iStage;

    if (m_iStage < 8 && (m_iStopStage == 0 || m_iStage <= m_iStopStage))
    {
        WriteProgress();
        m_pZWJob_Base_Current_assign(nullptr);
        m_tNextRunAttempt_set(0);
        Stage(m_iStage).m_bSuccessful = true;
        m_eJobStatus_set(JOBSTATUS_WAITING);
        m_itNode = m_mapZWaveNode.begin();
        return;
    }

    DumpResult(true);
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    JobDone();
    FileUtils::DelFile(ZWaveJobHandler::kHealInProgress);
    NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler);
    if (m_cTO3066 == 1)
    {
        SetNetworkVariable("TO3066", "2");
        if (pEngine && pEngine->m_pUserData_get())
            pEngine->m_pUserData_get()->CommitToDatabase(true, false);
        if (m_pZWaveJobHandler)
        {
            // Queued under the manager's mutex: this heal runs on the manager's thread, which
            // holds it already; the mutex is recursive.
            KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
            m_pZWaveJobHandler->AddJob(new ZWJob_HealNetwork(m_pZWaveJobHandler, nullptr, "heal networkq 3066",
                                                             m_iBatteryMinutes, m_iStressCycles, m_bConfigure, false,
                                                             0, 0, 0));
        }
    }
    else if (m_cTO3066 == 2)
    {
        SetNetworkVariable("TO3066", "0");
        if (pEngine && pEngine->m_pUserData_get())
            pEngine->m_pUserData_get()->CommitToDatabase(true, false);
    }
}

void ZWJob_HealNetwork::StartNewJob(std::string sNote)
{
    if (!sNote.empty())
        Stage(m_iStage).AddMessage(sNote);
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_HealNetwork::StartNewJob %s starting %s stage: %d",
                                        ToString().c_str(),
                                        m_pZWJob_Base_Current ? m_pZWJob_Base_Current->ToString().c_str() : "NO JOB",
                                        m_iStage.load());
    if (m_pZWJob_Base_Current)
        m_pZWJob_Base_Current->m_cPriority_set((unsigned char)(m_cPriority - 1));
    m_eJobStatus_set(JOBSTATUS_WAITING);
    m_sNotesInternal_set(sNote, JOBSTATUS_RUNNING);
    HealNetworkStage& stage = Stage(m_iStage);
    if (stage.m_tStarted == 0)
        stage.m_tStarted = KolderClock::Now();
    m_pCurrentNode = m_itNode != m_mapZWaveNode.end() ? m_itNode->second : nullptr;
}

void ZWJob_HealNetwork::m_pZWJob_Base_Current_assign(ZWJob_Base* pZWJob_Base)
{
    if (m_pZWJob_Base_Current)
    {
        if (!m_pZWJob_Base_Current->IsDone())
        {
            LoggerWrapper::GetInstance()->Write(1, "ZWJob_HealNetwork::m_pZWJob_Base_Current_assign existing job %s "
                                                   "isn't done",
                                                m_pZWJob_Base_Current->ToString().c_str());
            m_pZWJob_Base_Current->Abort(false);
        }
        // The manager frees it; it may still be in its queue for a moment.
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->DeleteJob(m_pZWJob_Base_Current);
        else
            delete m_pZWJob_Base_Current;
    }
    if (pZWJob_Base)
    {
        LoggerWrapper::GetInstance()->Write(10, "Job::m_bAutoDelete_set %s was %d now %d",
                                            pZWJob_Base->ToString().c_str(), int(pZWJob_Base->m_bAutoDelete), 0);
        pZWJob_Base->m_bAutoDelete_set(false);
    }
    m_pZWJob_Base_Current = pZWJob_Base;
}

void ZWJob_HealNetwork::NoteSubJob()
{
    if (m_pZWJob_Base_Current)
        Stage(m_iStage).AddMessage("Job " + m_pZWJob_Base_Current->ToString() + " was " +
                                   m_pZWJob_Base_Current->StatusAsText());
}

void ZWJob_HealNetwork::NetworkUpdate()
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::string sNote;
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (h && h->m_cSUCNodeID != 0 && h->m_cSUCNodeID != h->m_cNodeID)
    {
        if (!m_pZWJob_Base_Current)
        {
            pLog->Write(22, "ZWJob_HealNetwork::NetworkUpdate no existing jobXXX1");
            auto* pJob = new ZWJob_GenericSendFrame(new ZW_RequestNetWorkUpdate(h, "network_update"), nullptr, nullptr,
                                                    false, false, false, h, "heal_network_update", "", nullptr);
            m_pZWJob_Base_Current_assign(pJob);
            h->AddJob(pJob);
            StartNewJob("Checking network changes");
            return;
        }
        HealNetworkStage& stage = Stage(1);
        stage.m_tCompleted = KolderClock::Now();
        // The frames are read whatever the job's status: only the controller's answer tells
        // whether the network was updated.
        if (auto* pJob = dynamic_cast<ZWJob_GenericSendFrame*>(m_pZWJob_Base_Current))
        {
            ZWaveFrame* pFrame = pJob->m_listZWaveFrame.empty() ? nullptr : pJob->m_listZWaveFrame.front();
            auto* pRes = pFrame ? dynamic_cast<ZW_RequestNetWorkUpdate*>(pFrame->m_pRes) : nullptr;
            auto* pReq = pFrame ? dynamic_cast<ZW_RequestNetWorkUpdate*>(pFrame->m_pReq) : nullptr;
            if (!pRes)
                sNote += "No response frame";
            else
            {
                sNote += "Response status " + std::to_string(pRes->m_cReturnValue);
                if (pReq && pReq->m_cStatus == 0)
                {
                    sNote = "Job OK";
                    stage.m_bSuccessful = true;
                    m_bNetworkUpdated = true;
                }
                else if (pReq)
                    sNote += " Request status " + std::to_string(pReq->m_cStatus);
                else
                    sNote += " No request";
            }
        }
    }
    else
        pLog->Write(24, "ZWJob_HealNetwork::NetworkUpdate Skipping");
    if (m_cTO3066 == -1 || m_cTO3066 == 2)
        TO3066_Patch();
    MoveToNextStage(sNote.empty() ? "Job unknown" : sNote);
}

void ZWJob_HealNetwork::TO3066_Patch()
{
    const int iBase = PatchBase(m_pZWaveJobHandler);
    if (!iBase || !m_pZWaveJobHandler)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    std::vector<uint8_t> vectNodes;
    {
        auto pLock = ZWaveNode::LockVariable(m_pZWaveJobHandler, nullptr, __FILE__, __LINE__);
        for (const auto& entry : m_pZWaveJobHandler->m_mapZWaveNode_ByID)
            vectNodes.push_back(entry.first);
    }
    const uint8_t acZero[29] = {};
    for (uint8_t cNode : vectNodes)
    {
        const int iOffset = iBase + (cNode - 1) * 29;
        bool bWritten = false;
        for (int iTry = 0; iTry < 10 && !bWritten; ++iTry)
        {
            ZW_MemoryPutBuffer frame(m_pZWaveJobHandler, "to3066", uint16_t(iOffset), 29, acZero);
            ZWaveSerial* pLink = m_pZWaveJobHandler->m_pZWaveSerial;
            UnlockedForLink unlocked(m_pRunLock);
            const int iResult = pLink ? pLink->Send(&frame) : 0;
            pLog->Write(24, "ZWJob_HealNetwork::TO3066_Patch node %d offset 0x%x result: %d", cNode, iOffset, iResult);
            bWritten = iResult == 1;
        }
        if (!bWritten)
        {
            // A controller that refuses the write is left as it is: no soft reset of a half-patched
            // memory, and the failure stays in the stage's record.
            pLog->Write(1, "ZWJob_HealNetwork::TO3066_Patch %d", cNode);
            SetNetworkVariable("TO3066", "0");
            m_cTO3066 = 0;
            Stage(1).AddMessage("TO3066 patch failed at node " + std::to_string(cNode));
            return;
        }
    }
    pLog->Write(2, "ZWJob_HealNetwork::TO3066_Patch applied");
    UnlockedForLink unlocked(m_pRunLock);
    m_pZWaveJobHandler->SendSoftReset();
}

void ZWJob_HealNetwork::ConfigureNodes()
{
    NoteSubJob();
    if (m_itNode == m_mapZWaveNode.end())
    {
        MoveToNextStage("Configure Done");
        return;
    }
    ZWaveNode* pNode = m_itNode->second;
    const std::string sID = std::to_string(m_itNode->first);
    ZWJob_Base* pJob = nullptr;
    const char* sAuto = pNode->GetVariable(kHaDevice, "AutoConfigure", false);
    if (!sAuto || atoi(sAuto) != 0)
    {
        pNode->ClearNodeSpecificData();
        pJob = pNode->ConfigureNode(true, false, false, false, true);
        if (pJob)
        {
            m_pZWJob_Base_Current_assign(pJob);
            StartNewJob("Configure node " + sID);
            ++m_itNode;
            return;
        }
    }
    else
        LoggerWrapper::GetInstance()->Write(10, "ZWJob_HealNetwork::ConfigureNodes skipping %d %s", m_itNode->first,
                                            pNode->ToString().c_str());
    auto* pDetails = new ZWJob_GetNodeDetails(m_pZWaveJobHandler, ZWJob_GetNodeDetails::cmd_NodeInfo, pNode,
                                              "gnd_heal " + sID, false);
    m_pZWJob_Base_Current_assign(pDetails);
    m_pZWaveJobHandler->AddJob(pDetails);
    StartNewJob("Node Details " + sID);
    ++m_itNode;
}

}  // namespace HX
