// The heal's neighbour discovery: neighbour updates in up to five passes (stage 2), every node's
// routing information (stage 3), and the wait for battery nodes, which are updated as they wake
// up (stage 6).
#include "ZWave/Jobs/ZWJob_HealNetwork.h"

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
namespace
{
// The callback of a neighbour-update frame (either form), or null.
ZW_RequestNodeNeighborUpdate* NeighborUpdateCallback(ZWaveFrame* pFrame)
{
    ZWaveFrame* pReq = pFrame ? pFrame->m_pReq : nullptr;
    if (!pReq || (pReq->GetFunctionID() != FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE &&
                  pReq->GetFunctionID() != FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE_DIRECT))
        return nullptr;
    return dynamic_cast<ZW_RequestNodeNeighborUpdate*>(pReq);
}

ZWaveFrame* FirstFrame(ZWJob_Base* pJob)
{
    auto* pFrames = dynamic_cast<ZWJob_GenericSendFrame*>(pJob);
    return pFrames && !pFrames->m_listZWaveFrame.empty() ? pFrames->m_listZWaveFrame.front() : nullptr;
}
}  // namespace

void ZWJob_HealNetwork::RecordNeighborUpdate()
{
    // A missing callback counts as a failed update: the node did not report its neighbours.
    ZWaveFrame* pFrame = FirstFrame(m_pZWJob_Base_Current);
    if (pFrame && pFrame->m_pZWaveNode)
    {
        ZW_RequestNodeNeighborUpdate* pReq = NeighborUpdateCallback(pFrame);
        m_mapNeighborUpdates[pFrame->m_pZWaveNode].emplace_back(
            m_pZWJob_Base_Current->m_iJobID, pReq && pReq->m_cStatus == REQUEST_NEIGHBOR_UPDATE_DONE);
    }
}

void ZWJob_HealNetwork::AddNeighborNodeUpdateJob(ZWaveNode* pNode, bool bFirst)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    std::list<ZWaveFrame*> listFrames;
    if (bFirst && !h->m_bUse45)
        listFrames.push_back(new ZW_RequestNodeNeighborUpdate(h, "neighbor_node ", pNode, true));
    else
        listFrames.push_back(new ZW_RequestNodeNeighborUpdate(h, "neighbor_node ", pNode));
    listFrames.push_back(new ZW_GetRoutingInfo(h, "gnd_gri", pNode, 0, 0, 1));
    auto* pJob = new ZWJob_GenericSendFrame(nullptr, &listFrames, nullptr, false, false, true, h,
                                            "heal_neighbor_node " + std::to_string(pNode->m_cNodeID), "",
                                            ZWaveNode::DeviceOf(pNode));
    m_pZWJob_Base_Current_assign(pJob);
    h->AddJob(pJob);
    StartNewJob("Pass " + std::to_string(m_iNeighborPass) + "/5 Updating neighbors for node " +
                std::to_string(pNode->m_cNodeID));
}

int ZWJob_HealNetwork::SuccessfulNeighborNodeUpdates(ZWaveNode* pNode, int* piFailures, int* piInARow)
{
    int iSuccesses = 0;
    auto it = m_mapNeighborUpdates.find(pNode);
    if (it == m_mapNeighborUpdates.end())
        return 0;
    for (const auto& outcome : it->second)
    {
        if (outcome.second)
        {
            ++iSuccesses;
            if (piInARow)
                ++*piInARow;
        }
        else
        {
            if (piFailures)
                ++*piFailures;
            if (piInARow)
                *piInARow = 0;
        }
    }
    return iSuccesses;
}

void ZWJob_HealNetwork::NeighborUpdate()
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (m_pZWJob_Base_Current)
    {
        NoteSubJob();
        ZWaveFrame* pFrame = FirstFrame(m_pZWJob_Base_Current);
        if (ZW_RequestNodeNeighborUpdate* pReq = NeighborUpdateCallback(pFrame))
        {
            const uint8_t cStatus = pReq->m_cStatus;
            pLog->Write(24, "ZWJob_HealNetwork::NeighborUpdate job %s status 0x%x pass %d",
                        m_pZWJob_Base_Current->ToString().c_str(), cStatus, m_iNeighborPass);
            if (cStatus == REQUEST_NEIGHBOR_UPDATE_DONE)
                m_sNotesInternal_set("SUCCESS! Got neighbor nodes for Z-Wave network heal", JOBSTATUS_RUNNING);
            else
                m_sNotesInternal_set("ERROR: Failed to get neighbor nodes during Z-Wave network heal", JOBSTATUS_FAILED);
        }
        RecordNeighborUpdate();
    }
    if (m_itNode == m_mapZWaveNode.end())
    {
        if (m_iNeighborPass++ == 4 || m_pZWaveNode)
        {
            MoveToNextStage("Neighbor Update Done");
            return;
        }
        m_itNode = m_mapZWaveNode.begin();
    }
    ZWaveNode* pNode = m_itNode->second;
    int iFailures = 0, iInARow = 0;
    const int iSuccesses = SuccessfulNeighborNodeUpdates(pNode, &iFailures, &iInARow);
    // A node that answered twice (in a row) is left alone, and so is a battery node that failed.
    if ((iSuccesses >= 2 && iFailures == 0) || iInARow >= 2 || (iFailures > 0 && pNode->m_bNotListening))
    {
        m_pZWJob_Base_Current_assign(nullptr);
        pLog->Write(24,
                    "ZWJob_HealNetwork::NeighborUpdate skipping node %d pass %d fail %d succeeded %d InARow %d "
                    "listening %d",
                    pNode->m_cNodeID, m_iNeighborPass, iFailures, iSuccesses, iInARow, int(pNode->m_bNotListening));
    }
    else
        AddNeighborNodeUpdateJob(pNode, m_iNeighborPass == 0);
    ++m_itNode;
}

void ZWJob_HealNetwork::RoutingUpdate()
{
    if (m_pZWJob_Base_Current)
    {
        NoteSubJob();
        ZWaveFrame* pFrame = FirstFrame(m_pZWJob_Base_Current);
        if (pFrame && pFrame->m_pZWaveNode)
        {
            ZWaveNode* pNode = pFrame->m_pZWaveNode;
            HealNetworkRoutingInfo& info = m_mapHealNetworkRoutingInfo[pNode];
            auto* pRes = dynamic_cast<ZW_GetRoutingInfo*>(pFrame->m_pRes);
            if (pRes && pRes->m_bValid)
            {
                pNode->HandleRoutingUpdate(pRes);
                info.m_sNeighbors = pNode->GetNeighborsAsString();
                const timespec& tsStart = m_pZWJob_Base_Current->m_tsStarted;
                const timespec& tsEnd = m_pZWJob_Base_Current->m_tsDone;
                if (tsStart.tv_sec > 1 && tsEnd.tv_sec > 0)
                {
                    long lSec = long(tsEnd.tv_sec - tsStart.tv_sec);
                    long lNsec = tsEnd.tv_nsec - tsStart.tv_nsec;
                    if (lNsec < 0)
                    {
                        lNsec += 1000000000L;
                        --lSec;
                    }
                    info.m_tsTime = {lSec, lNsec};
                }
            }
            else
                info.m_sNeighbors = "Failed to get neighbor nodes";
        }
    }
    if (m_itNode == m_mapZWaveNode.end())
    {
        LoggerWrapper::GetInstance()->Write(22, "ZWJob_HealNetwork::RoutingUpdate XXX3");
        MoveToNextStage("Routing update done");
        return;
    }
    ZWaveNode* pNode = m_itNode->second;
    auto* pJob = new ZWJob_GenericSendFrame(new ZW_GetRoutingInfo(m_pZWaveJobHandler, "gnd_gri", pNode, 0, 0, 1),
                                            nullptr, nullptr, false, false, true, m_pZWaveJobHandler,
                                            "heal_routing_node " + std::to_string(pNode->m_cNodeID), "",
                                            ZWaveNode::DeviceOf(pNode));
    m_pZWJob_Base_Current_assign(pJob);
    m_pZWaveJobHandler->AddJob(pJob);
    StartNewJob("Routing update node " + std::to_string(pNode->m_cNodeID));
    ++m_itNode;
}

void ZWJob_HealNetwork::WaitingBatteryNodes()
{
    if (m_iBatteryMinutes == 0)
    {
        MoveToNextStage("No battery test");
        return;
    }
    m_iBatteryNodes = 0;
    m_iBatteryWaiting = 0;
    for (const auto& entry : m_mapZWaveNode)
        if (entry.second->m_bNotListening)
        {
            ++m_iBatteryNodes;
            if (!m_mapWakeups.count(entry.second))
                ++m_iBatteryWaiting;
        }
    if (m_iBatteryNodes == 0)
    {
        MoveToNextStage("No battery nodes");
        return;
    }
    if (m_iBatteryWaiting == 0)
    {
        MoveToNextStage("Battery devices awoke");
        return;
    }
    const time_t tNow = KolderClock::Now();
    if (m_tBatteryWaitStart && m_tBatteryWaitStart + m_iBatteryMinutes * 60 < tNow)
        MoveToNextStage("Battery Done");
    else if (!m_tBatteryWaitStart)
        m_tBatteryWaitStart = tNow;
    if (m_pZWJob_Base_Current)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWJob_HealNetwork::WaitingBatteryNodes found %s",
                                            m_pZWJob_Base_Current->ToString().c_str());
        if (m_pZWJob_Base_Current->m_sName.find("heal_neighbor_node") != std::string::npos)
        {
            RecordNeighborUpdate();
            NoteSubJob();
        }
        m_pZWJob_Base_Current_assign(nullptr);
    }
    m_tNextRunAttempt_set(long(tNow + 60));
}

void ZWJob_HealNetwork::Wakeup(ZWaveNode* pNode)
{
    // Wake-ups come on the alarm thread; the heal's runs hold the manager's mutex, so they never
    // meet a half-changed sub-job.
    KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pNode || (m_pZWaveNode && pNode != m_pZWaveNode))
        return;
    if (m_iStage != 6)
    {
        pLog->Write(24, "ZWJob_HealNetwork::Wakeup %d not yet", pNode->m_cNodeID);
        return;
    }
    if (m_pZWJob_Base_Current && !m_pZWJob_Base_Current->IsDone())
    {
        pLog->Write(24, "ZWJob_HealNetwork::Wakeup %d job %s busy", pNode->m_cNodeID,
                    m_pZWJob_Base_Current->ToString().c_str());
        return;
    }
    const int iSuccesses = SuccessfulNeighborNodeUpdates(pNode, nullptr, nullptr);
    pLog->Write(24, "ZWJob_HealNetwork::Wakeup %d # updates %d", pNode->m_cNodeID, iSuccesses);
    Stage(m_iStage).AddMessage("Node " + std::to_string(pNode->m_cNodeID) + " woke up");
    ++m_mapWakeups[pNode];
    if (iSuccesses < 5)
    {
        // The outcome of an earlier update not read yet is recorded before it is let go.
        if (m_pZWJob_Base_Current && m_pZWJob_Base_Current->m_sName.find("heal_neighbor_node") != std::string::npos)
            RecordNeighborUpdate();
        AddNeighborNodeUpdateJob(pNode, iSuccesses == 0);
    }
}
}  // namespace HX
