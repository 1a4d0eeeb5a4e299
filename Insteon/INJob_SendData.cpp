#include "Insteon/INJob_SendData.h"

#include <memory>

#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial.h"
#include "Insteon/InsteonNumbers.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
std::string KeyOf(const std::string& sKey, InsteonCommand* pCommand)
{
    if (!sKey.empty())
        return sKey;
    return pCommand ? pCommand->m_sDescription : std::string();
}

std::string LabelOf(const std::string& sName, InsteonNode* pNode)
{
    return sName + " N:" + std::to_string(pNode ? pNode->m_iNodeID : 0);
}
}  // namespace

INJob_SendData::INJob_SendData(InsteonNode* pNode, InsteonCommand* pCommand, InsteonJobHandler* pHandler,
                               std::string sName, std::string sKey, MessageType eType, unsigned char cExpectedCmd1,
                               unsigned char cExpectedCmd2)
    : INJob_Base(pHandler, LabelOf(sName, pNode), KeyOf(sKey, pCommand), pNode ? pNode->DeviceBasic() : nullptr),
      m_pInsteonCommand(pCommand),
      m_pInsteonNode(pNode),
      m_cExpectedCmd1(cExpectedCmd1),
      m_cExpectedCmd2(cExpectedCmd2),
      m_eMessageType(eType)
{
    m_cPriority_set(INSTEON_PRIORITY_SEND);
}

INJob_SendData::~INJob_SendData()
{
    // The frame is never in flight here: Run sends it and returns only after the link let it go.
    // The model lock is reached through the face the job kept: a job may outlive its handler.
    auto lock = LockVariable(Host());
    delete m_pIN_Send_Data;
    delete m_pResponse;
    delete m_pInsteonCommand;
}

std::string INJob_SendData::XMLAttributes()
{
    std::string sDevice;
    if (m_pInsteonNode && m_pInsteonNode->DeviceBasic())
        sDevice = m_pInsteonNode->DeviceName();
    return " Node=\"" + std::to_string(m_pInsteonNode ? m_pInsteonNode->m_iNodeID : 0) + "\" NodeType=\"" +
           (m_pInsteonNode ? m_pInsteonNode->GetClassName() : std::string("InsteonNode")) + "\" NodeDescription=\"" +
           sDevice + "\"";
}

void INJob_SendData::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        if (KolderClock::Now() >= m_tNextRunAttempt)
            ReturnMessageNotReceived();
        return;
    }
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    uint64_t tStart = KolderClock::Milliseconds();
    m_sNotes_set("Sending the INSTEON command after " + std::to_string(m_iRetries) + " retries");
    IN_Send_Data* pFrame = nullptr;
    {
        auto lock = LockVariable(Host());
        delete m_pIN_Send_Data;
        m_pIN_Send_Data = nullptr;
        pFrame = new IN_Send_Data(m_pInsteonJobHandler, ("sd_r" + ToString()).c_str(), m_pInsteonNode, m_pInsteonCommand,
                                  false);
        m_pIN_Send_Data = pFrame;
    }
    // No model lock while the link sends: its mutexes are never taken inside "Variable".
    InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr;
    int iResult = pLink ? pLink->Send(pFrame) : int(InsteonSerial::sr_NoResponse);
    int iAck = pFrame->m_pRes ? int((unsigned char)pFrame->m_pRes->m_cAckByte) : 0;
    unsigned iCmd1 = m_pInsteonCommand ? m_pInsteonCommand->m_cCmd1 : 0;
    unsigned iCmd2 = m_pInsteonCommand ? m_pInsteonCommand->m_cCmd2 : 0;
    std::string sNode = InsteonNodeText(m_pInsteonNode);
    if (iResult == InsteonSerial::sr_OK && iAck == InsteonSerial::m_cAck)
    {
        if (m_cExpectedCmd1 == 0 && m_eMessageType == mt_ReplyIfExpected)
        {
            m_sNotes_set("Job sent, no reply expected");
            JobDone();
            return;
        }
        m_tNextRunAttempt_set(long(KolderClock::Now() + kReplyWaitSeconds));
        m_sNotes_set("Waiting for node to reply after " + std::to_string(m_iRetries) + " retries");
        m_eJobStatus_set(JOBSTATUS_WAITING);
        if (m_pJobHandler)
            m_pJobHandler->BlockAllJobs(this);
        return;
    }
    pLog->Write(1, "INJob_SendData::Run done/fail job %s got ack %d to node %s command %d/%d failed %d retries %d",
                ToString().c_str(), iAck, sNode.c_str(), iCmd1, iCmd2, iResult, m_iRetries);
    m_sNotes_set("No ACK");
    int iBefore = m_iRetries++;
    if (iBefore >= m_iMaxRetries || m_bQuitJob)
    {
        // The modem echoed with NAK every time: the send result is OK, but nothing was sent.
        m_sNotes_set(iResult == InsteonSerial::sr_OK ? std::string("NAK") : std::string(InsteonSerial::ResultAsText(iResult)));
        pLog->Write(1, "INJob_SendData::Run done/fail job %s took %d ms to node %s command %d/%d failed %d retries %d",
                    ToString().c_str(), int(KolderClock::Milliseconds() - tStart), sNode.c_str(), iCmd1, iCmd2, iResult,
                    m_iRetries);
        if (m_pInsteonCommand && m_pInsteonCommand->m_pInsteonNode_JobCallBack && m_pInsteonNode)
            m_pInsteonNode->JobCallBack(this, false, m_pInsteonCommand->m_pInsteonNode_JobCallBack);
        Abort(false);
        return;
    }
    m_tNextRunAttempt_set(0);
    m_cPriority_set(INSTEON_PRIORITY_RETRY);
    m_eJobStatus_set(JOBSTATUS_QUEUED);
}

bool INJob_SendData::Fits(InsteonFrame* pFrame)
{
    IN_IncomingMessage* pMessage = dynamic_cast<IN_IncomingMessage*>(pFrame);
    if (!pMessage || !pMessage->m_bGoodData || !m_pInsteonNode || !pMessage->m_pInsteonNode ||
        pMessage->m_pInsteonNode->m_iNodeID != m_pInsteonNode->m_iNodeID)
        return false;
    if (m_eMessageType == mt_ExtendedReply && pMessage->GetCommandID() != IM_EXTENDED_MESSAGE)
        return false;
    if (m_eMessageType == mt_BroadcastOrNak)
    {
        if (!(pMessage->m_cFlags & IN_FLAG_BROADCAST_OR_NAK))
            return false;
        // An ID request is answered by the set-button broadcast, 0x01 or 0x02.
        if (m_cExpectedCmd1 == 1 && pMessage->m_cCmd1 == 2)
            return true;
    }
    if (m_cExpectedCmd1 && pMessage->m_cCmd1 != m_cExpectedCmd1)
        return false;
    if (m_cExpectedCmd2 && pMessage->m_cCmd2 != m_cExpectedCmd2)
        return false;
    return true;
}

bool INJob_SendData::ReceivedFrame(InsteonFrame* pFrame)
{
    if (!pFrame)
        return false;
    unsigned char cCommand = pFrame->GetCommandID();
    if (cCommand != IM_STANDARD_MESSAGE && cCommand != IM_EXTENDED_MESSAGE)
        return false;
    IN_IncomingMessage* pMessage = dynamic_cast<IN_IncomingMessage*>(pFrame);
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!Fits(pFrame))
    {
        pLog->Write(26,
                    "INJob_SendData::ReceivedFrame job %s got IF_EXT_MSG_RECV node info expected node %s got node %s "
                    "got:0x%x/0x%x expecting:0x%x/0x%x good data %d frame id %d",
                    ToString().c_str(), InsteonNodeText(m_pInsteonNode).c_str(), InsteonNodeText(pFrame->m_pInsteonNode).c_str(),
                    pMessage ? pMessage->m_cCmd1 : 0, pMessage ? pMessage->m_cCmd2 : 0, m_cExpectedCmd1, m_cExpectedCmd2,
                    int(pFrame->m_bGoodData), pFrame->m_iFrameID);
        return false;
    }
    delete m_pResponse;
    m_pResponse = pFrame;
    pFrame->m_bDeleteAfterUse = false;
    m_pInsteonNode->HandlePollUpdate(pFrame);
    pLog->Write(26, "INJob_SendData::ReceivedFrame job %s got the reply 0x%x/0x%x from node %s", ToString().c_str(),
                pMessage->m_cCmd1, pMessage->m_cCmd2, InsteonNodeText(m_pInsteonNode).c_str());
    m_pInsteonNode->m_bLastContactFailed_set(false);
    m_sNotes_set("Successfully got the response command");
    JobDone();
    return true;
}

void INJob_SendData::ReturnMessageNotReceived()
{
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->SendDataAbort();
    LoggerWrapper::GetInstance()->Write(
        2, "INJob_SendData::ReturnMessageNotReceived job %s to node %s command %d/%d retries %d returned frame %d",
        ToString().c_str(), InsteonNodeText(m_pInsteonNode).c_str(), m_pInsteonCommand ? m_pInsteonCommand->m_cCmd1 : 0,
        m_pInsteonCommand ? m_pInsteonCommand->m_cCmd2 : 0, m_iRetries, m_pResponse ? m_pResponse->m_iFrameID : 0);
    int iBefore = m_iRetries++;
    if (iBefore >= m_iMaxRetries || m_bQuitJob)
    {
        m_sNotes_set("Timed out waiting for the node to reply");
        nsJobHandler::Job::Abort(false);
        JobFailed();
    }
    else
    {
        if (m_pJobHandler)
            m_pJobHandler->RemoveBlockedJob(this);
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        if (m_cPriority >= INSTEON_PRIORITY_RETRY_KEEPS_PLACE)
            m_cPriority_set(INSTEON_PRIORITY_RETRY);
    }
    if (m_pInsteonNode)
        m_pInsteonNode->m_bLastContactFailed_set(true);
}

void INJob_SendData::JobDone()
{
    if (m_pInsteonNode)
        m_pInsteonNode->m_bLastContactFailed_set(false);
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    if (m_pInsteonCommand && m_pInsteonCommand->m_pInsteonNode_JobCallBack && m_pInsteonNode)
        m_pInsteonNode->JobCallBack(this, true, m_pInsteonCommand->m_pInsteonNode_JobCallBack);
    if (m_pJobHandler)
        m_pJobHandler->WakeUp();
}

void INJob_SendData::JobFailed()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_pInsteonCommand && m_pInsteonCommand->m_bQueueOnFailure && m_pInsteonNode)
    {
        pLog->Write(26, "INJob_SendData::JobFailed node %s job %s failed.", InsteonNodeText(m_pInsteonNode).c_str(),
                    ToString().c_str());
        InsteonCommand* pCopy = new InsteonCommand(
            m_pInsteonCommand->m_cCmd1, m_pInsteonCommand->m_cCmd2, m_pInsteonCommand->m_sDescription,
            m_pInsteonCommand->m_bExtended ? m_pInsteonCommand->m_cExtendedData : nullptr,
            m_pInsteonCommand->m_ePurgePriorCommand, m_pInsteonCommand->m_bQueueOnFailure);
        m_pInsteonNode->QueueFailedCommand(pCopy);
    }
    if (m_pInsteonNode)
        m_pInsteonNode->m_bLastContactFailed_set(true);
    pLog->Write(1, "INJob_SendData::JobFailed %s Priority %d", ToString().c_str(), int(m_cPriority));
}

bool INJob_SendData::Abort(bool bRequeue)
{
    m_bQuitJob = true;
    LoggerWrapper::GetInstance()->Write(26, "INJob_SendData::Abort %s", ToString().c_str());
    return nsJobHandler::Job::Abort(bRequeue && !(m_pJobHandler && m_pJobHandler->IsQuitting()));
}
}  // namespace HX
