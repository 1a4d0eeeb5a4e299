#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"

#include <list>
#include <memory>

#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
namespace
{
// How long a node has to send its node information after the send-data request reached it.
const int kNodeInfoWaitSeconds = 10;

Device_Basic* NodeDevice(ZWaveNode* pNode)
{
    return pNode && pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}
}  // namespace

ZWJob_GetNodeDetails::ZWJob_GetNodeDetails(ZWaveJobHandler* pZWaveJobHandler, enumCommand eCommand, ZWaveNode* pNode,
                                           const std::string& sName, bool bProbeOnly)
    : ZWJob_GenericSendFrame(nullptr, nullptr, nullptr, false, false, false, pZWaveJobHandler, sName, "",
                             NodeDevice(pNode)),
      m_bProbeOnly(bProbeOnly),
      m_eCommand(eCommand),
      m_pZWaveNode(pNode)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::unique_ptr<KolderLock> pVariable = ZWaveNode::LockVariable(pZWaveJobHandler, nullptr, __FILE__, __LINE__);
    if (!pNode)
    {
        pLog->Write(1, "ZWJob_GetNodeDetails::ZWJob_GetNodeDetails %s has no node", sName.c_str());
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }

    const bool bNetworkAutoConfigure = pZWaveJobHandler && pZWaveJobHandler->m_bAutoConfigure;
    const bool bSkipRoutes = eCommand == cmd_RoutingInfo || pNode->m_bAutoConfigure == 0 ||
                             (!bNetworkAutoConfigure && pNode->m_bAutoConfigure != 1);
    if (bSkipRoutes)
        pLog->Write(2, "ZWJob_GetNodeDetails::ZWJob_GetNodeDetails skipping return_route for %d %d/%d/%d job %s",
                    pNode->m_cNodeID, int(eCommand), int(pNode->m_bAutoConfigure), int(bNetworkAutoConfigure),
                    sName.c_str());
    else if (!bProbeOnly && !pNode->AddAssignReturnRoutes(&m_listZWaveFrame))
    {
        pLog->Write(22, "ZWJob_GetNodeDetails %d AddAssignReturnRoutes RETURNED FALSE", pNode->m_cNodeID);
        m_listZWaveFrame.push_back(new ZW_DeleteReturnRoute(pZWaveJobHandler, "gnd_drr", pNode));
        m_listZWaveFrame.push_back(
            new ZW_AssignReturnRoute(pZWaveJobHandler, "gnd_arr", pNode, pZWaveJobHandler ? pZWaveJobHandler->m_cNodeID : 1));
    }

    if (eCommand == cmd_RoutingInfo || eCommand == cmd_All)
        m_listZWaveFrame.push_back(new ZW_GetRoutingInfo(pZWaveJobHandler, "gnd_gri", pNode, 0, 0, 1));

    if (eCommand == cmd_NodeInfo || eCommand == cmd_All)
    {
        if (pZWaveJobHandler && pZWaveJobHandler->m_bUseMR)
        {
            // The node's answer comes later as an application update, which the job waits for.
            auto* pCommand = new ZWaveCommand(COMMAND_CLASS_ZWAVE_PROTOCOL, ZWAVE_PROTOCOL_REQUEST_NODE_INFO,
                                              "gnd_rnim", nullptr, 0, ZWaveCommand::ppc_None, false);
            const bool bRoute = pNode->m_cManualRoute[0] != 0;
            m_listZWaveFrame.push_back(new ZW_Send_Data(pZWaveJobHandler, "gnd_rnim", pNode, pCommand,
                                                        TRANSMIT_OPTIONS_ACK_AUTO_ROUTE,
                                                        bRoute ? pNode->m_cManualRoute : nullptr, true, true));
            m_bWaitAfterSend = true;
        }
        else
            m_listZWaveFrame.push_back(new ZW_Request_Node_Info(pZWaveJobHandler, "gnd_rni", pNode, false));
    }

    m_itCurrentFrame = m_listZWaveFrame.begin();
    m_listZWaveNode.assign(1, pNode);
    m_itCurrentNode = m_listZWaveNode.begin();
    m_bSendToAllNodes = true;
}

ZWJob_GetNodeDetails::~ZWJob_GetNodeDetails() {}

void ZWJob_GetNodeDetails::Run()
{
    if (m_pZWaveJobHandler && m_pZWaveJobHandler->IsQuitting())
    {
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        return;
    }
    if (!m_bWaitingAfterSend || m_eJobStatus != JOBSTATUS_WAITING)
    {
        ZWJob_GenericSendFrame::Run();
        return;
    }
    if (KolderClock::Now() < m_tNextRunAttempt)
        return;
    ReturnMessageNotReceived();
}

void ZWJob_GetNodeDetails::AllFramesSent()
{
    m_tNextRunAttempt_set(long(KolderClock::Now() + kNodeInfoWaitSeconds));
    m_eJobStatus_set(JOBSTATUS_WAITING);
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->BlockAllJobs(this);
}

bool ZWJob_GetNodeDetails::ReceivedFrame(ZWaveFrame* pFrame)
{
    if (!m_bWaitAfterSend || !pFrame || pFrame->GetFunctionID() != 0x49 || !m_pZWaveNode ||
        pFrame->m_pZWaveNode != m_pZWaveNode)
        return false;
    auto* pUpdate = dynamic_cast<ZW_ApplicationUpdate*>(pFrame);
    if (!pUpdate)
        return false;
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->RemoveBlockedJob(this);
    if (pUpdate->m_cStatus == UPDATE_STATE_NODE_INFO_RECEIVED)
    {
        if (!m_bProbeOnly)
        {
            pLog->Write(24, "ZWJob_GetNodeDetails::ReceivedFrame %s node %d node info received", ToString().c_str(),
                        m_pZWaveNode->m_cNodeID);
            m_pZWaveNode->HandleApplicationUpdate(pUpdate, true);
        }
        JobDone(m_pZWaveNode);
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    }
    else
    {
        pLog->Write(1, "ZWJob_GetNodeDetails::ReceivedFrame %s node %d node info failed with status 0x%x",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, pUpdate->m_cStatus);
        JobFailed();
        m_eJobStatus_set(JOBSTATUS_ABORTED);
    }
    return true;
}

void ZWJob_GetNodeDetails::ReturnMessageNotReceived()
{
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->RemoveBlockedJob(this);
    LoggerWrapper::GetInstance()->Write(1, "ZWJob_GetNodeDetails::ReturnMessageNotReceived %s node %d node info no reply",
                                        ToString().c_str(), m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0);
    JobFailed();
    m_eJobStatus_set(JOBSTATUS_ABORTED);
}

void ZWJob_GetNodeDetails::JobDone(ZWaveNode* pNode)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pNode)
        return;
    const std::string sJob = ToString();
    pLog->Write(24, "ZWJob_GetNodeDetails::JobDone %s node %d mode %d", sJob.c_str(), pNode->m_cNodeID, int(m_eCommand));
    for (ZWaveFrame* pFrame : m_listZWaveFrame)
    {
        if (!pFrame->m_bDone)
        {
            pLog->Write(2, "ZWJob_GetNodeDetails::JobDone %s node %d command %x didn't get response mode %d",
                        sJob.c_str(), pNode->m_cNodeID, pFrame->GetFunctionID(), int(m_eCommand));
            continue;
        }
        if (m_bProbeOnly)
            continue;
        if (pFrame->GetFunctionID() == 0x60)
        {
            // The request's callback is the node's application update.
            auto* pUpdate = dynamic_cast<ZW_ApplicationUpdate*>(pFrame->m_pReq);
            if (pUpdate && pUpdate->m_cStatus == UPDATE_STATE_NODE_INFO_RECEIVED)
            {
                pLog->Write(24, "ZWJob_GetNodeDetails::JobDone %s node %d node info received", sJob.c_str(),
                            pNode->m_cNodeID);
                pNode->HandleApplicationUpdate(pUpdate, true);
                pNode->m_bLastContactFailed_set(false, "zw gnd1", false);
            }
            else
            {
                if (!pNode->m_bNotListening)
                    pNode->m_bLastContactFailed_set(true, "zw gnd2", false);
                pLog->Write(1, "ZWJob_GetNodeDetails::JobDone %s node %d node info failed with status 0x%x",
                            sJob.c_str(), pNode->m_cNodeID, pUpdate ? pUpdate->m_cStatus : 0);
            }
        }
        else if (pFrame->GetFunctionID() == 0x80)
        {
            auto* pInfo = dynamic_cast<ZW_GetRoutingInfo*>(pFrame->m_pRes);
            if (pInfo)
            {
                pLog->Write(24, "ZWJob_GetNodeDetails::JobDone %s node %d routing info received", sJob.c_str(),
                            pNode->m_cNodeID);
                pNode->HandleRoutingUpdate(pInfo);
            }
        }
    }
}

bool ZWJob_GetNodeDetails::LoseNode(ZWaveNode* pNode)
{
    const bool bKept = ZWJob_GenericSendFrame::LoseNode(pNode);
    return Forget(m_pZWaveNode, pNode) || bKept;
}
}  // namespace HX
