// HX::ZWaveJobHandler: the network stress test, a test job every 2 s aimed at the nodes in turn;
// and the node's action that queues a stress job for itself.
#include <list>
#include <string>

#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Manager/StressTestInfo.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Jobs/ZWJob_StressNode.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
namespace
{
const int kPassSeconds = 2;
}  // namespace

void ZWaveJobHandler::StressTest(StressTestInfo* pInfo)
{
    if (!pInfo)
        return;
    Logger* pLog = LoggerWrapper::GetInstance();
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        nsJobHandler::Job* pJob = pInfo->m_iJobID ? FindJob(pInfo->m_iJobID) : nullptr;
        if (pJob && !pJob->IsDone())
        {
            pLog->Write(24, "ZWaveJobHandler::StressTest %s still busy", pJob->ToString().c_str());
            PostAlarm(kPassSeconds, ZWAVE_ALARM_STRESS_TEST, pInfo, false);
            return;
        }
    }

    // The nodes in ascending id, the controller left out; the one after the last used, or the
    // first again.
    ZWaveNode* pFirst = nullptr;
    ZWaveNode* pNext = nullptr;
    bool bLastFound = false;
    for (auto& entry : m_mapZWaveNode_ByID)
    {
        if (!entry.second || entry.first == m_cNodeID)
            continue;
        if (!pFirst)
            pFirst = entry.second;
        if (bLastFound && !pNext)
            pNext = entry.second;
        if (pInfo->m_pZWaveNode && entry.first == pInfo->m_cNodeID)
            bLastFound = true;
    }
    if (!pFirst)
    {
        pLog->Write(1, "ZWaveJobHandler::StressTest no nodes");
        return;
    }
    ZWaveNode* pNode = pInfo->m_pZWaveNode && pNext ? pNext : pFirst;
    auto Use = [&](ZWaveNode* p) {
        pInfo->m_pZWaveNode = p;
        pInfo->m_cNodeID = p ? p->m_cNodeID : 0;
    };
    auto OneFrameJob = [&](ZWaveFrame* pFrame, const std::string& sName, Device_Basic* pDevice) {
        std::list<ZWaveFrame*> listFrames{pFrame};
        return new ZWJob_GenericSendFrame(nullptr, &listFrames, nullptr, false, false, true, this, sName, "", pDevice);
    };
    const std::string sNode = std::to_string(pNode->m_cNodeID);
    nsJobHandler::Job* pJob = nullptr;
    switch (pInfo->m_iType)
    {
    case 1:
    {
        Use(pNode);
        const uint8_t cOn = 0xFF;
        auto* pSet =
            new ZWaveCommand(COMMAND_CLASS_BASIC, BASIC_SET, "STL_set", &cOn, 1, ZWaveCommand::ppc_None, false);
        AddJob(new ZWJob_SendData(pNode, pSet, this, "STL_cmd node " + sNode, "", ZWJob_SendData::sm_Ack, 0, 0,
                                  nullptr));
        pJob = new ZWJob_PollNode(pNode, this, "STL_pollnode #" + sNode, false);
        pJob->m_cPriority_set(ZWAVE_PRIORITY_POLL_ASKED);
        break;
    }
    case 2:
        Use(pNode);
        pJob = OneFrameJob(new ZW_RequestNodeNeighborUpdate(this, "STL_neighbor_node", pNode),
                           "STL_neighbor_node" + sNode,
                           pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr);
        break;
    case 3:
        if (pInfo->m_pZWaveNode)
            pJob = OneFrameJob(new ZW_WatchDogKick(this, "STL_watch kick"), "STL_watch kick", nullptr);
        else
        {
            pJob = OneFrameJob(new ZW_WatchDogEnable(this, "STL_enable watch"), "STL_enable watch", nullptr);
            Use(pFirst);
        }
        break;
    case 4:
        pJob = OneFrameJob(new ZW_SoftReset(this, "STL_reset"), "STL_reset", nullptr);
        break;
    default:
        break;
    }
    std::string sJob;
    pInfo->m_pJob = pJob;
    pInfo->m_iJobID = pJob ? pJob->m_iJobID : 0;
    if (pJob)
    {
        // Read before the queue owns the job.
        sJob = pJob->ToString();
        AddJob(pJob);
    }
    pLog->Write(24, "ZWaveJobHandler::StressTest job %s node %d type %d", sJob.c_str(), int(pInfo->m_cNodeID),
                pInfo->m_iType);
    PostAlarm(kPassSeconds, ZWAVE_ALARM_STRESS_TEST, pInfo, false);
}

bool ZWaveNode::ReceivedMessage_StressTest(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return false;
    h->PostAlarm(0, ZWAVE_ALARM_DEVICE_STATUS, nullptr, true);
    auto* pJob = new ZWJob_StressNode(h, "stress node", this);
    pJob->m_cPriority_set(ZWAVE_PRIORITY_IMMEDIATE);
    const std::string sJob = pJob->ToString();
    if (pAction)
        pAction->m_iJobID = pJob->m_iJobID;
    h->AddJob(pJob);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage_StressTest node %d created job %s", m_cNodeID,
                                        sJob.c_str());
    return true;
}
}  // namespace HX
