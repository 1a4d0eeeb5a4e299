#include "Insteon/INJob_PollNode.h"

#include "Devices/Device_Basic.h"
#include "Engine/NetworkHost.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonSerial.h"
#include "Insteon/InsteonNumbers.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "UserData/UserData.h"

namespace HX
{
// A routine poll never keeps a handler that is asked to quit from quitting.
static_assert(INSTEON_PRIORITY_POLL == nsJobHandler::Job::kPriorityLow, "a routine poll runs at the low priority");

INJob_PollNode::INJob_PollNode(InsteonNode* pNode, InsteonJobHandler* pHandler, const std::string& sName,
                               bool bRegularPoll)
    : INJob_Base(pHandler, sName + " N:" + InsteonNodeText(pNode), bRegularPoll ? "POLL" : "FORCE_POLL",
                 pNode && pNode->DeviceBasic() ? pNode->DeviceBasic()
                                               : (pHandler ? pHandler->NetworkDevice() : nullptr)),
      m_pInsteonNode(pNode)
{
    m_cPriority_set(INSTEON_PRIORITY_POLL);
    m_itCurrentPollCommand = m_listPollCommands.end();
}

INJob_PollNode::~INJob_PollNode()
{
    for (auto& entry : m_listPollCommands)
        delete entry.second;
    if (m_pPollFrame)
    {
        AbortSending(m_pPollFrame);
        delete m_pPollFrame;
    }
}

std::string INJob_PollNode::XMLAttributes()
{
    return " Node=\"" + InsteonNodeText(m_pInsteonNode) + "\" NodeType=\"" +
           (m_pInsteonNode ? m_pInsteonNode->GetClassName() : std::string()) + "\" NodeDescription=\"" +
           (m_pInsteonNode ? m_pInsteonNode->DeviceName() : std::string()) + "\"";
}

void INJob_PollNode::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pInsteonNode)
    {
        pLog->Write(1, "INJob_PollNode::Run node is null");
        m_sNotes_set("No node");
        nsJobHandler::Job::Abort(false);
        return;
    }
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        if (KolderClock::Now() >= m_tNextRunAttempt)
            ReturnMessageNotReceived();
        return;
    }
    m_pInsteonNode->m_tLastPolled = KolderClock::Now();
    m_sNotes_set("Polling node");
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    if (m_listPollCommands.empty())
    {
        m_pInsteonNode->AddPollingCommand(m_listPollCommands);
        if (m_listPollCommands.empty())
        {
            Device_Basic* pDevice = m_pInsteonNode->DeviceBasic();
            pLog->Write(26, "INJob_PollNode::Run  %s didn't add any commands (PollFailed node %s configured: %d)",
                        ToString().c_str(), InsteonNodeText(m_pInsteonNode).c_str(), pDevice ? int(pDevice->m_eConfigured) : 0);
            m_sNotes_set("No commands to poll");
            m_pInsteonNode->m_bPollBypass = true;
            nsJobHandler::Job::Abort(false);
            return;
        }
        m_itCurrentPollCommand = m_listPollCommands.begin();
    }
    if (m_itCurrentPollCommand == m_listPollCommands.end())
        m_itCurrentPollCommand = m_listPollCommands.begin();
    m_sNameSuffix = " " + std::to_string(m_listPollCommands.size()) + " cmds";
    InsteonNode* pNode = m_itCurrentPollCommand->first;
    InsteonCommand* pCommand = m_itCurrentPollCommand->second;
    if (m_pPollFrame)
    {
        AbortSending(m_pPollFrame);
        delete m_pPollFrame;
    }
    m_pPollFrame = new IN_Send_Data(m_pInsteonJobHandler, "pd_r", pNode, pCommand, false);
    m_pPollFrame->m_bPoll = true;
    if (InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr)
        pLink->Send(m_pPollFrame);
    m_tNextRunAttempt_set(long(KolderClock::Now() + kReplyWaitSeconds));
    m_eJobStatus_set(JOBSTATUS_WAITING);
    if (m_pJobHandler)
        m_pJobHandler->BlockAllJobs(this);
}

bool INJob_PollNode::ReceivedFrame(InsteonFrame* pFrame)
{
    if (!pFrame || !m_pPollFrame || m_itCurrentPollCommand == m_listPollCommands.end())
        return false;
    unsigned char cCommand = pFrame->GetCommandID();
    if (cCommand != IM_STANDARD_MESSAGE && cCommand != IM_EXTENDED_MESSAGE)
        return false;
    auto* pMessage = dynamic_cast<IN_IncomingMessage*>(pFrame);
    if (!pMessage || !pMessage->m_bGoodData || !pMessage->m_pInsteonNode || !m_pPollFrame->m_pInsteonNode ||
        pMessage->m_pInsteonNode->m_iNodeID != m_pPollFrame->m_pInsteonNode->m_iNodeID)
        return false;
    InsteonCommand* pSent = m_itCurrentPollCommand->second;
    InsteonNode* pNode = m_pPollFrame->m_pInsteonNode;
    int iUsed = 0;
    if (pSent->m_cCmd1 == IN_CMD_STATUS_REQUEST)
        iUsed = pNode->HandlePollUpdate_LightStatus(pSent, pMessage);
    else if (pSent->m_cCmd1 == IN_CMD_THERMOSTAT_CONTROL)
        iUsed = pNode->HandlePollUpdate_ThermostatReply(pSent, pMessage);
    else
    {
        LoggerWrapper::GetInstance()->Write(2, "INJob_PollNode::ReceivedFrame job %s node %s unknown command 0x%x/0x%x",
                                            ToString().c_str(), InsteonNodeText(pNode).c_str(), pSent->m_cCmd1, pSent->m_cCmd2);
        return false;
    }
    if (!iUsed)
        return false;
    m_pInsteonNode->m_cPollHistory_set(1);
    JobDone();
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    if (m_pJobHandler)
        m_pJobHandler->WakeUp();
    return true;
}

void INJob_PollNode::ReturnMessageNotReceived()
{
    m_pInsteonNode->m_cPollHistory_set(3);
    int iOK = 0, iWrongNode = 0, iNoReply = 0;
    m_pInsteonNode->GetNodePollHistory(&iOK, &iWrongNode, &iNoReply);
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->SendDataAbort();
    LoggerWrapper::GetInstance()->Write(
        2,
        "INJob_PollNode::ReturnMessageNotReceived -end- job %s node %s didn't reply iOK %d iWrongNode %d iNoReply %d "
        "Abort returned frame %d",
        ToString().c_str(), InsteonNodeText(m_pInsteonNode).c_str(), iOK, iWrongNode, iNoReply,
        m_pPollFrame ? m_pPollFrame->m_iFrameID : 0);
    m_sNotes_set("Node never responded");
    PollFailed();
}

void INJob_PollNode::PollFailed()
{
    LoggerWrapper::GetInstance()->Write(2, "INJob_PollNode::PollFailed job %s node %s", ToString().c_str(),
                                        InsteonNodeText(m_pInsteonNode).c_str());
    if (m_pInsteonNode && m_pInsteonNode->DeviceBasic() && m_pInsteonJobHandler)
        m_pInsteonJobHandler->SetVariable(kInsteonNetwork, "LastError", "Poll failed");
    JobDone();
    m_eJobStatus_set(JOBSTATUS_FAILED);
    if (m_pJobHandler)
        m_pJobHandler->WakeUp();
}

void INJob_PollNode::m_eJobStatus_set(JobStatus eStatus)
{
    m_eJobStatus = eStatus;
    // The face the job kept, not the handler's: the framework may set the status of a job whose
    // handler is null or already being taken down.
    NetworkHost* pHost = Host();
    if (m_cPriority == INSTEON_PRIORITY_POLL_ASKED && pHost && pHost->m_pUserData_get())
        pHost->m_pUserData_get()->m_iDataVersion_Variables_incr("inpoll");
    timespec tsNow{};
    gettimeofday(&tsNow, nullptr);
    m_tsStatusChanged = tsNow;
    timespec tsAge = tsNow - m_tsCreated;
    LoggerWrapper::GetInstance()->Write(26, "INJob_PollNode::m_eJobStatus_set job %s status %d after %d.%09d s",
                                        ToString().c_str(), int(eStatus), int(tsAge.tv_sec), int(tsAge.tv_nsec));
    if (IsDone(eStatus) && m_tsDone.tv_sec == 0 && m_tsDone.tv_nsec == 0)
    {
        m_tsDone = tsNow;
        LoggerWrapper::GetInstance()->Write(4, "%s", ToXML().c_str());
    }
}
}  // namespace HX
