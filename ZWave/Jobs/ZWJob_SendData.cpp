#include "ZWave/Jobs/ZWJob_SendData.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// Room of a node-list Send Data payload: count, nodes, length, command, options, callback id.
const int kNodeListRoom = 64;
const int kMaxNodeID = 232;

std::string LabelOf(const std::string& sName, ZWaveNode* pNode)
{
    return sName + " N:" + std::to_string(pNode ? pNode->m_cNodeID : 0);
}

std::string KeyOf(const std::string& sKey, ZWaveCommand* pZWaveCommand)
{
    if (!sKey.empty())
        return sKey;
    return pZWaveCommand ? pZWaveCommand->m_sName : std::string();
}

// The manager's mutex, then "Variable" (either may be missing), given back and taken again
// around the link's Send in the same order.
class JobLocks
{
public:
    JobLocks(kolder_pthread_mutex_t* pManager, kolder_pthread_mutex_t* pVariable)
        : m_pManager(pManager), m_pVariable(pVariable)
    {
        Take();
    }
    ~JobLocks() { Release(); }
    JobLocks(const JobLocks&) = delete;
    JobLocks& operator=(const JobLocks&) = delete;

    void Take()
    {
        if (m_pManager && !m_pManagerLock)
            m_pManagerLock.reset(new KolderLock(m_pManager, __FILE__, __LINE__));
        if (m_pVariable && !m_pVariableLock)
            m_pVariableLock = ZWaveNode::LockMutex(m_pVariable, __FILE__, __LINE__);
    }
    void Release()
    {
        m_pVariableLock.reset();
        m_pManagerLock.reset();
    }

private:
    kolder_pthread_mutex_t* m_pManager;
    kolder_pthread_mutex_t* m_pVariable;
    std::unique_ptr<KolderLock> m_pManagerLock;
    std::unique_ptr<KolderLock> m_pVariableLock;
};

// The received command for a log line: class, command and parameters in hexadecimal, except that
// the payloads carrying a user code or a network key show "***" after class and command.
std::string DataText(ZW_ApplicationCommandHandler* pCommand)
{
    std::vector<uint8_t> command{pCommand->m_cCommandClass, pCommand->m_cCommand};
    if (pCommand->m_pParams)
        command.insert(command.end(), pCommand->m_pParams, pCommand->m_pParams + pCommand->m_cParamsLen);
    const unsigned int iSecret = ZWaveFrame::SecretAt(command.data(), unsigned(command.size()));
    std::string s;
    for (unsigned int i = 0; i < command.size() && i < iSecret; ++i)
        s += StringUtils::Format(i ? " %02x" : "%02x", command[i]);
    return iSecret < command.size() ? s + " ***" : s;
}
}  // namespace

ZWJob_SendData::ZWJob_SendData(ZWaveNode* pNode, ZWaveCommand* pZWaveCommand, ZWaveJobHandler* pZWaveJobHandler,
                               const std::string& sName, const std::string& sKey, enumSendMethod eSendMethod,
                               uint8_t cExpectedClass, uint8_t cExpectedCommand, ZW_ApplicationCommandHandler* pRequest)
    : ZWJob_Base(pZWaveJobHandler, LabelOf(sName, pNode), KeyOf(sKey, pZWaveCommand), ZWaveNode::DeviceOf(pNode)),
      m_pZWaveCommand(pZWaveCommand),
      m_pZWaveNode(pNode),
      m_enumSendMethod(eSendMethod == sm_AckRouted ? sm_Ack : eSendMethod),
      m_cExpectedClass(cExpectedClass),
      m_cExpectedCommand(cExpectedCommand)
{
    m_bSecure = pRequest && pRequest->m_bSecure;
    if (cExpectedClass || cExpectedCommand || (pNode && pZWaveCommand && pNode->IsSecureCommand(pZWaveCommand)))
        m_enumSendMethod = sm_Ack;
    m_cPriority_set(m_enumSendMethod == sm_Ack ? ZWAVE_PRIORITY_SEND_ACK : ZWAVE_PRIORITY_SEND_NO_ACK);
    if (pRequest && !pRequest->m_bSecure)
    {
        m_bForceUnsecure = true;
        if (pZWaveCommand)
            pZWaveCommand->m_bForceUnsecure = true;
    }
    m_iMaxRetries = pZWaveCommand && pZWaveCommand->m_bRequeueOnFailure && pNode && pNode->m_bNotListening ? 0 : 5;
    if (pRequest && pRequest->m_iRespondAs && pZWaveCommand)
    {
        pZWaveCommand->m_iRespondAs = pRequest->m_iRespondAs;
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_SendData::ZWJob_SendData job %s respond as %d name %s",
                                            ToString().c_str(), pRequest->m_iRespondAs, pZWaveCommand->m_sName.c_str());
    }
}

ZWJob_SendData::~ZWJob_SendData()
{
    std::unique_ptr<KolderLock> pVariable =
        ZWaveNode::LockMutex(ZWaveNode::VariableMutexOrProcess(m_pZWaveJobHandler, m_pZWaveNode), __FILE__, __LINE__);
    AbortSending(m_pZW_Send_Data);
    DropEncapsulatedCopy();
    delete m_pZW_Send_Data;
    delete m_pReplyFrame;
    delete m_pZWaveCommand;
    free(m_pExtraNodes);
}

std::string ZWJob_SendData::XMLAttributes()
{
    return NodeXMLAttributes(m_pZWaveNode);
}

bool ZWJob_SendData::ControllerCanExplore()
{
    ZW_Version* pVersion = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pVersionReply : nullptr;
    if (!pVersion)
        return false;
    return pVersion->m_iMajorVersion > 3 || (pVersion->m_iMajorVersion == 3 && pVersion->m_iMinorVersion >= 20);
}

bool ZWJob_SendData::ExtraNodesValid()
{
    // The text comes from a request: only a plain list of node ids is accepted.
    const std::string sList = m_pExtraNodes;
    int iCount = 0;
    size_t iStart = 0;
    for (;;)
    {
        size_t iComma = sList.find(',', iStart);
        const std::string sNode = sList.substr(iStart, iComma == std::string::npos ? std::string::npos : iComma - iStart);
        if (sNode.empty() || sNode.size() > 3 || sNode.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int iNode = atoi(sNode.c_str());
        if (iNode < 1 || iNode > kMaxNodeID)
            return false;
        ++iCount;
        if (iComma == std::string::npos)
            break;
        iStart = iComma + 1;
    }
    // The job's own node goes first in the list, then the extra ones, in front of the length,
    // class, command, parameters, options and callback id.
    const int iCommand = 2 + (m_pZWaveCommand ? m_pZWaveCommand->m_cLength : 0);
    return 1 + iCount <= kNodeListRoom - (iCommand + 4);
}

void ZWJob_SendData::DropEncapsulatedCopy()
{
    if (m_pZW_Send_Data && m_pZW_Send_Data->m_pZWaveCommand && m_pZW_Send_Data->m_pZWaveCommand != m_pZWaveCommand)
    {
        delete m_pZW_Send_Data->m_pZWaveCommand;
        m_pZW_Send_Data->m_pZWaveCommand = m_pZWaveCommand;
        // The envelope was the frame's own; the job's command is not.
        m_pZW_Send_Data->m_bOwnsCommand = false;
    }
}

bool ZWJob_SendData::RunJobCallBack(bool bSuccess)
{
    if (m_bCallBackDone || !m_pZWaveNode || !m_pZWaveCommand || !m_pZWaveCommand->m_pZWaveNode_JobCallBack)
        return false;
    if (m_pZWaveNode->JobCallBack(this, bSuccess, m_pZWaveCommand->m_pZWaveNode_JobCallBack))
        return true;
    m_bCallBackDone = true;
    return false;
}

std::string ZWJob_SendData::SendRefusal()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_pExtraNodes && !ExtraNodesValid())
    {
        pLog->Write(1, "ZWJob_SendData::Run job %s to node %d: extra nodes refused", ToString().c_str(),
                    m_pZWaveNode->m_cNodeID);
        return "ERROR: Bad ExtraNodes";
    }
    ZWaveNode* pRoot = m_pZWaveNode;
    for (int i = 0; i < 8 && pRoot->m_pZWaveNode_Parent; ++i)
        pRoot = pRoot->m_pZWaveNode_Parent;
    if ((!m_bSecure || m_bForceUnsecure) && !pRoot->IsSecureCommand(m_pZWaveCommand) &&
        pRoot->HoldsPlainCommand(m_pZWaveCommand))
    {
        // Sent in the clear, a command the node takes only under S0 would be ignored while the job
        // reported success. Failing at once tells the user; the node's configuration, which reads
        // its secure classes, is what makes the command possible.
        pLog->Write(1, "ZWJob_SendData::Run job %s to node %d command 0x%x/0x%x: the node's secure classes are not known "
                       "yet, not sent in the clear",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, m_pZWaveCommand->m_cCommandClass,
                    m_pZWaveCommand->m_cCommand);
        m_bNotSentInTheClear = true;
        // A PIN clear is a revocation: it is kept and sent once the set-up is done (see the
        // lock's end of job), and the user is told so.
        if (m_pZWaveCommand->m_sName == "PINCLEAR")
            return "ERROR: The device's secure set-up is not finished; the PIN removal is pending and is sent "
                   "encrypted once it is";
        return "ERROR: The device's secure set-up is not finished; the command was not sent in the clear";
    }
    if ((!m_bSecure || m_bForceUnsecure) && !pRoot->IsSecureCommand(m_pZWaveCommand))
    {
        const std::string sRefusal = pRoot->CodeRefusal(m_pZWaveCommand);
        if (!sRefusal.empty())
        {
            pLog->Write(1, "ZWJob_SendData::Run job %s to node %d: %s", ToString().c_str(), m_pZWaveNode->m_cNodeID,
                        sRefusal.c_str());
            m_bNotSentInTheClear = true;
            return sRefusal;
        }
    }
    return std::string();
}

ZW_Send_Data* ZWJob_SendData::StartAttempt()
{
    m_sNotes_set("Sending the Z-Wave command after " + std::to_string(m_iRetries) + " retries");
    if (m_pZW_Send_Data)
    {
        AbortSending(m_pZW_Send_Data);
        DropEncapsulatedCopy();
        delete m_pZW_Send_Data;
        m_pZW_Send_Data = nullptr;
    }
    m_bWaitingForReq = true;
    m_bFrameSent = false;
    if (m_enumSendMethod == sm_NoAckThenAck && m_pExtraNodes)
        m_enumSendMethod = sm_Ack;
    uint8_t cOptions = m_enumSendMethod == sm_Ack ? TRANSMIT_OPTIONS_ACK_AUTO_ROUTE : TRANSMIT_OPTION_AUTO_ROUTE;
    if (m_iRetries > 0 && ControllerCanExplore())
        cOptions |= TRANSMIT_OPTION_EXPLORE;
    const uint8_t* pRoute = m_pZWaveNode->m_cManualRoute[0] ? m_pZWaveNode->m_cManualRoute : nullptr;
    // With extra nodes the frame is a multicast to them and this job's node.
    ZW_Send_Data* pFrame = new ZW_Send_Data(m_pZWaveJobHandler, ("sd_r" + ToString()).c_str(), m_pZWaveNode,
                                            m_pZWaveCommand, cOptions, pRoute, false, false, m_pExtraNodes);
    if (m_bSecure && !m_bForceUnsecure)
        pFrame->m_bSecure = true;
    m_pZW_Send_Data = pFrame;
    LoggerWrapper::GetInstance()->Write(
        24,
        "ZWJob_SendData::Run job %s to node %d command 0x%x/0x%x callback %d m_iFrameID %d method %d options "
        "0x%x retries %d of %d",
        ToString().c_str(), m_pZWaveNode->m_cNodeID, m_pZWaveCommand->m_cCommandClass, m_pZWaveCommand->m_cCommand,
        pFrame->m_cCallbackID, pFrame->m_iFrameID, int(m_enumSendMethod), cOptions, m_iRetries, m_iMaxRetries);
    return pFrame;
}

bool ZWJob_SendData::AwaitReply(ZW_Send_Data* pFrame, uint64_t tStart)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_bFrameSent = true;
    m_iRefusals = 0;
    const bool bEncapsulated = pFrame->m_pZWaveCommand != m_pZWaveCommand;
    DropEncapsulatedCopy();
    if (IsDone())
    {
        // An Abort ended the job while the frame went out: it stays ended.
        pLog->Write(24, "ZWJob_SendData::Run done: job %s aborted while sending", ToString().c_str());
        return false;
    }
    int iWait = ZWAVE_WAIT_SECONDS_REPLY;
    std::string sNotes = "Waiting for node to reply after ";
    if (bEncapsulated)
    {
        iWait = ZWAVE_WAIT_SECONDS_SECURE_REPLY;
        sNotes = "Waiting for secure node to reply after ";
    }
    else if (m_pZWaveCommand->m_cCommandClass == COMMAND_CLASS_NO_OPERATION &&
             m_sName.find("rfni_bs_") != std::string::npos)
    {
        iWait = ZWAVE_WAIT_SECONDS_NO_OPERATION;
        sNotes = "Waiting for nonop node to reply after ";
    }
    m_tNextRunAttempt_set(long(KolderClock::Now() + iWait));
    m_sNotes_set(sNotes + std::to_string(m_iRetries) + " retries");
    timeval tvNow{};
    KolderClock::NowTimeval(&tvNow);
    const int64_t iTotalMs = (int64_t(tvNow.tv_sec) - m_tsCreated.tv_sec) * 1000 +
                             (tvNow.tv_usec / 1000 - m_tsCreated.tv_nsec / 1000000);
    pLog->Write(24,
                "ZWJob_SendData::Run done: job %s took %d ms m_enumSendMethod %d to node %d command 0x%x/0x%x "
                "callback %d m_iFrameID %d total %d.%d sec type %d",
                ToString().c_str(), int(KolderClock::Milliseconds() - tStart), int(m_enumSendMethod),
                m_pZWaveNode->m_cNodeID, m_pZWaveCommand->m_cCommandClass, m_pZWaveCommand->m_cCommand,
                pFrame->m_cCallbackID, pFrame->m_iFrameID, int(iTotalMs / 1000), int(iTotalMs % 1000), int(pFrame->m_cType));
    m_eJobStatus_set(JOBSTATUS_WAITING);
    return true;
}

bool ZWJob_SendData::PauseAfterRefusal(bool bRefused)
{
    // A refusal says the module is busy, not that the node is out of reach: it is tried again after
    // growing pauses without using up the job's attempts, for as long as a busy module needs.
    const int iPause = bRefused ? RefusalPause(m_iRefusals + 1) : -1;
    if (iPause <= 0)
        return false;
    ++m_iRefusals;
    LoggerWrapper::GetInstance()->Write(
        2, "ZWJob_SendData::Run job %s to node %d refused by the module (%d in a row): again in %d s",
        ToString().c_str(), m_pZWaveNode->m_cNodeID, m_iRefusals, iPause);
    m_tNextRunAttempt_set(0);
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    Abort(true);
    m_tNextRunAttempt_set(long(KolderClock::Now() + iPause));
    return true;
}

void ZWJob_SendData::GiveUp(int iResult)
{
    LoggerWrapper::GetInstance()->Write(
        1, "ZWJob_SendData::Run job %s to node %d command 0x%02x/0x%02x failed %d/%d or Quit %d", ToString().c_str(),
        m_pZWaveNode->m_cNodeID, m_pZWaveCommand->m_cCommandClass, m_pZWaveCommand->m_cCommand, m_iRetries,
        m_iMaxRetries, int(m_bQuit.load()));
    m_pZWaveNode->m_bLastContactFailed_set(true, "zw poll5", false);
    // No transmit callback exists on this path: the code is the link's send result.
    m_sNotes_set("Cannot contact device, error code: " + std::to_string(iResult));
    JobFailed();
    nsJobHandler::Job::Abort(false);
}

void ZWJob_SendData::RequeueForRetry()
{
    m_tNextRunAttempt_set(0);
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    if (m_bLowerPriorityOnRetry)
        m_cPriority_set(ZWAVE_PRIORITY_SEND_RETRY);
    Abort(true);
    if (m_bNonceCollision)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWJob_SendData::Run nonce collission %s to node %d retries %d",
                                            ToString().c_str(), m_pZWaveNode->m_cNodeID, m_iRetries);
        m_tNextRunAttempt_set(long(KolderClock::Now() + 4));
        m_bNonceCollision = false;
    }
}

void ZWJob_SendData::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        if (KolderClock::Now() >= m_tNextRunAttempt)
            ReturnMessageNotReceived();
        return;
    }
    if (!m_pZWaveJobHandler || !m_pZWaveNode || !m_pZWaveCommand || m_pZWaveJobHandler->CheckKR740Issue() == 0)
    {
        pLog->Write(1, "ZWJob_SendData::Run job %s cannot send: controller check failed or nothing to send",
                    ToString().c_str());
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        return;
    }
    m_bAborting = false;
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    const uint64_t tStart = KolderClock::Milliseconds();
    JobLocks locks(&m_pZWaveJobHandler->m_ThreadMutex,
                   ZWaveNode::VariableMutexOrProcess(m_pZWaveJobHandler, m_pZWaveNode));

    if (m_pExtraNodes && !*m_pExtraNodes)
    {
        free(m_pExtraNodes);
        m_pExtraNodes = nullptr;
    }
    const std::string sRefusal = SendRefusal();
    if (!sRefusal.empty())
    {
        m_sNotes_set(sRefusal);
        m_pZWaveJobHandler->RemoveBlockedJob(this);
        locks.Release();
        RunJobCallBack(false);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }

    ZW_Send_Data* pFrame = StartAttempt();
    m_eJobStatus_set(JOBSTATUS_PENDINGDATA);
    locks.Release();
    ZWaveSerial* pLink = m_pZWaveJobHandler->m_pZWaveSerial;
    const int iResult = pLink ? pLink->Send(pFrame) : int(ZWaveSerial::sr_NotSent);
    locks.Take();

    // The module answers a frame it cannot queue with return value 0: nothing was transmitted.
    auto* pResponse = dynamic_cast<ZW_Send_Data*>(pFrame->m_pRes);
    const bool bHasResponse = pResponse && pResponse->m_bValid && pResponse->m_cType == ZWAVE_TYPE_RESPONSE;
    const bool bRefused = ModuleRefused(pFrame);
    if (iResult == ZWaveSerial::sr_OK && !bRefused)
    {
        if (AwaitReply(pFrame, tStart))
        {
            locks.Release();
            // The module transmits one frame at a time: nothing else of the manager goes out until
            // this frame's callback and the node's reply have come or their wait has ended.
            m_pZWaveJobHandler->BlockAllJobs(this);
        }
        return;
    }

    if (m_bBlockOtherJobs)
        m_pZWaveJobHandler->RemoveBlockedJob(this);
    DropEncapsulatedCopy();
    if (IsDone())
    {
        pLog->Write(24, "ZWJob_SendData::Run done: job %s aborted while sending", ToString().c_str());
        return;
    }
    if (bRefused)
        m_sNotes_set("ERROR: Transmit Queue Full. Please try again later.");
    else if (bHasResponse)
        m_sNotes_set("Return value: " + std::to_string(pResponse->m_cReturnValue));
    else
        m_sNotes_set(ZWaveSerial::ResultAsText(iResult));
    if (m_eJobStatus == JOBSTATUS_REQUEUE)
    {
        pLog->Write(2, "ZWJob_SendData::Run requeued job %s", ToString().c_str());
        return;
    }
    if (PauseAfterRefusal(bRefused))
        return;
    m_iRefusals = 0;
    ++m_iRetries;
    // A node that asked for a nonce while its first frame went out gets its retry whatever the limit.
    const bool bCountExhausted = m_iRetries > m_iMaxRetries && !(m_bNonceCollision && m_iRetries == 1);
    if (m_bQuit || bCountExhausted)
    {
        GiveUp(iResult);
        if (m_pZWaveCommand->m_pZWaveNode_JobCallBack)
        {
            locks.Release();
            if (RunJobCallBack(false))
            {
                m_eJobStatus_set(JOBSTATUS_RUNNING);
                return;
            }
            pLog->Write(1, "ZWJob_SendData::Run job %s device %d node %d Aborting without requee after %d retries",
                        ToString().c_str(), m_pZWaveNode->m_iDevice_Num_get(), m_pZWaveNode->m_cNodeID, m_iRetries);
            Abort(false);
        }
        return;
    }
    RequeueForRetry();
}

bool ZWJob_SendData::ReceivedFrame(ZWaveFrame* pFrame)
{
    if (!pFrame || !m_pZWaveNode || !m_pZWaveCommand)
        return false;
    Logger* pLog = LoggerWrapper::GetInstance();

    if (auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame))
    {
        if (m_bGotResponse)
            return false;
        bool bMatch = pCommand->m_bValid && pCommand->m_pZWaveNode == m_pZWaveNode &&
                      (m_cExpectedClass || m_cExpectedCommand) && pCommand->m_cCommandClass == m_cExpectedClass &&
                      pCommand->m_cCommand == m_cExpectedCommand;
        if (bMatch && m_cExpectedClass == COMMAND_CLASS_SECURITY && !pCommand->m_bSecure &&
            m_cExpectedCommand == SECURITY_COMMANDS_SUPPORTED_REPORT)
        {
            // Only the answer under the network key answers the question; a plain one is anyone's.
            pLog->Write(2, "ZWJob_SendData::ReceivedFrame job %s: a plain SECURITY_COMMANDS_SUPPORTED_REPORT is no answer",
                        ToString().c_str());
            bMatch = false;
        }
        if (bMatch && m_cExpectedClass == COMMAND_CLASS_CONFIGURATION && m_cExpectedCommand == CONFIGURATION_REPORT)
        {
            // A Configuration Report answers the Set only for the same parameter number.
            const bool bBoth = pCommand->m_pParams && pCommand->m_cParamsLen >= 1 && m_pZWaveCommand->m_cLength >= 1;
            if (!bBoth || pCommand->m_pParams[0] != m_pZWaveCommand->m_cData[0])
            {
                pLog->Write(2, "ZWJob_SendData::ReceivedFrame job %s CONFIGURATION_REPORT %d/%d", ToString().c_str(),
                            bBoth ? pCommand->m_pParams[0] : -1, m_pZWaveCommand->m_cLength ? m_pZWaveCommand->m_cData[0] : -1);
                bMatch = false;
            }
        }
        if (!bMatch)
        {
            pLog->Write(24,
                        "ZWJob_SendData::ReceivedFrame job %s got FUNC_ID_APPLICATION_COMMAND_HANDLER node info expected "
                        "node %d got node %d got:0x%x/0x%x expecting:0x%x/0x%x good data %d frame id %d",
                        ToString().c_str(), m_pZWaveNode->m_cNodeID, pCommand->m_cSourceNodeID,
                        pCommand->m_cCommandClass, pCommand->m_cCommand, m_cExpectedClass, m_cExpectedCommand,
                        int(pCommand->m_bValid), pCommand->m_iFrameID);
            return false;
        }
        delete m_pReplyFrame;
        m_pReplyFrame = pFrame;
        pFrame->m_bDeleteAfterDispatch = false;
        bool bHandled = false;
        m_pZWaveNode->HandlePollUpdate(pCommand, &bHandled);
        pLog->Write(24,
                    "ZWJob_SendData::ReceivedFrame job %s got FUNC_ID_APPLICATION_COMMAND_HANDLER frame id: %d node info "
                    "for %d m_bWaitingForReq %d status %d data %s",
                    ToString().c_str(), pCommand->m_iFrameID, m_pZWaveNode->m_cNodeID, int(m_bWaitingForReq),
                    int(m_eJobStatus.load()), DataText(pCommand).c_str());
        m_pZWaveNode->m_bLastContactFailed_set(false, "zw poll6", false);
        m_sNotes_set("SUCCESS! Response command received");
        m_bGotResponse = true;
        if (m_bWaitingForReq)
            return true;
        if (RunJobCallBack(true))
            return true;
        JobDone();
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        if (m_pJobHandler)
            m_pJobHandler->WakeUp();
        return true;
    }

    if (!ZW_Send_Data::IsZW_Send_Data(pFrame))
        return false;
    m_bAborting = false;
    if (m_pJobHandler)
        m_pJobHandler->WakeUp();
    std::unique_ptr<KolderLock> pVariable =
        ZWaveNode::LockMutex(ZWaveNode::VariableMutexOrProcess(m_pZWaveJobHandler, m_pZWaveNode), __FILE__, __LINE__);
    auto* pCallback = dynamic_cast<ZW_Send_Data*>(pFrame);
    // Only a well-formed callback (it carries the status byte) of the frame still awaited is taken.
    const bool bMatch = pCallback && m_pZW_Send_Data && m_bWaitingForReq && pCallback->m_bValid &&
                        pFrame->GetFunctionID() == m_pZW_Send_Data->GetFunctionID() &&
                        pCallback->m_cCallbackID == m_pZW_Send_Data->m_cCallbackID &&
                        pFrame->m_cType == ZWAVE_TYPE_REQUEST;
    if (!bMatch)
    {
        pLog->Write(1, "ZWJob_SendData::ReceivedFrame m_cCommandID %d!=%d || m_cCallbackID %d!=%d || m_cType %d!=REQ",
                    pFrame->GetFunctionID(), m_pZW_Send_Data ? m_pZW_Send_Data->GetFunctionID() : 0,
                    pCallback ? pCallback->m_cCallbackID : 0, m_pZW_Send_Data ? m_pZW_Send_Data->m_cCallbackID : 0,
                    pFrame->m_cType);
        return false;
    }
    m_bWaitingForReq = false;
    const uint8_t cTxStatus = pCallback->m_cTxStatus;
    if (cTxStatus != 0)
    {
        m_pZWaveNode->CurrentRouteFailed(cTxStatus);
        pLog->Write(2, "ZWJob_SendData::ReceivedFrame job %s to node %d command %d/%d failed m_cTxStatus %d retries %d",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, m_pZWaveCommand->m_cCommandClass,
                    m_pZWaveCommand->m_cCommand, cTxStatus, m_iRetries);
        const int iBefore = m_iRetries++;
        if (iBefore >= m_iMaxRetries || m_bQuit)
        {
            pLog->Write(1, "ZWJob_SendData::ReceivedFrame job %s to node %d command 0x%02x/0x%02x failed %d/%d or Quit %d",
                        ToString().c_str(), m_pZWaveNode->m_cNodeID, m_pZWaveCommand->m_cCommandClass,
                        m_pZWaveCommand->m_cCommand, m_iRetries, m_iMaxRetries, int(m_bQuit.load()));
            m_pZWaveNode->m_bLastContactFailed_set(true, "zw poll9", false);
            m_sNotes_set("Cannot contact device, error code: " + std::to_string(cTxStatus));
            pVariable.reset();
            JobFailed();
            nsJobHandler::Job::Abort(false);
        }
        else
        {
            m_tNextRunAttempt_set(0);
            m_eJobStatus_set(JOBSTATUS_QUEUED);
            if (m_bLowerPriorityOnRetry)
                m_cPriority_set(ZWAVE_PRIORITY_SEND_RETRY);
            m_sNotes_set("Will try again after transmit failed with code:: " + std::to_string(cTxStatus));
        }
        return true;
    }

    if (m_enumSendMethod == sm_Ack)
        m_pZWaveNode->m_bLastContactFailed_set(false, "zw poll7", false);
    if (m_iRetries)
        pLog->Write(2,
                    "ZWJob_SendData::ReceivedFrame ok job %s to node %d command %d/%d took %d retries resend: %d waiting "
                    "%d/%d got %d",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, m_pZWaveCommand->m_cCommandClass,
                    m_pZWaveCommand->m_cCommand, m_iRetries, int(m_enumSendMethod == sm_NoAckThenAck), m_cExpectedClass,
                    m_cExpectedCommand, int(m_bGotResponse));
    else
        pLog->Write(24,
                    "ZWJob_SendData::ReceivedFrame ok job %s to node %d command %d/%d ok first try resend: %d waiting "
                    "%d/%d got %d",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, m_pZWaveCommand->m_cCommandClass,
                    m_pZWaveCommand->m_cCommand, int(m_enumSendMethod == sm_NoAckThenAck), m_cExpectedClass,
                    m_cExpectedCommand, int(m_bGotResponse));
    if (m_enumSendMethod == sm_NoAckThenAck)
    {
        if (m_bBlockOtherJobs && m_pJobHandler)
            m_pJobHandler->RemoveBlockedJob(this);
        m_sNotes_set("Waiting to send again with ack");
        m_enumSendMethod = sm_Ack;
        if (m_cPriority < ZWAVE_PRIORITY_SEND_ACK)
            m_cPriority_set(ZWAVE_PRIORITY_SEND_ACK);
        m_tNextRunAttempt_set(0);
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        return true;
    }
    if ((m_cExpectedClass || m_cExpectedCommand) && !m_bGotResponse)
        return true;
    pVariable.reset();
    if (RunJobCallBack(true))
        return true;
    if (m_enumSendMethod == sm_Ack)
        m_pZWaveNode->m_bLastContactFailed_set(false, "zw poll8", false);
    m_sNotes_set("SUCCESS! Transmit was OK");
    JobDone();
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    if (m_pJobHandler)
        m_pJobHandler->WakeUp();
    return true;
}

void ZWJob_SendData::ReturnMessageNotReceived()
{
    m_bAborting = false;
    ZWaveFrame* pLate = m_pZWaveJobHandler ? m_pZWaveJobHandler->SendDataAbort() : nullptr;
    LoggerWrapper::GetInstance()->Write(
        2,
        "ZWJob_SendData::ReturnMessageNotReceived job %s to node %d command 0x%x/0x%x retries %d of %d quit %d "
        "returned m_iFrameID %d",
        ToString().c_str(), m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0, m_pZWaveCommand ? m_pZWaveCommand->m_cCommandClass : 0,
        m_pZWaveCommand ? m_pZWaveCommand->m_cCommand : 0, m_iRetries, m_iMaxRetries, int(m_bQuit.load()),
        pLate ? pLate->m_iFrameID : 0);
    delete pLate;
    // The frame dispatch may have handed the job its answer while the transmission was stopped.
    std::unique_ptr<KolderLock> pManager = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    if (m_eJobStatus != JOBSTATUS_WAITING)
    {
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_SendData::ReturnMessageNotReceived job %s answered meanwhile",
                                            ToString().c_str());
        return;
    }
    const int iBefore = m_iRetries++;
    if (iBefore >= m_iMaxRetries || m_bQuit)
    {
        m_sNotes_set("Timed out waiting for the node to reply");
        pManager.reset();
        RunJobCallBack(false);
        nsJobHandler::Job::Abort(false);
        JobFailed();
        if (m_pZWaveNode)
            m_pZWaveNode->m_bLastContactFailed_set(true, "zw sd11", false);
    }
    else
    {
        if (m_bBlockOtherJobs && m_pJobHandler)
            m_pJobHandler->RemoveBlockedJob(this);
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        if (m_cPriority >= ZWAVE_PRIORITY_SEND_NO_ACK && m_bLowerPriorityOnRetry)
            m_cPriority_set(ZWAVE_PRIORITY_SEND_RETRY);
    }
    if (m_pZWaveNode)
        m_pZWaveNode->CurrentRouteFailed(0);
}

void ZWJob_SendData::JobFailed()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_pZWaveCommand && m_pZWaveCommand->m_bRequeueOnFailure && m_pZWaveNode)
    {
        pLog->Write(24, "ZWJob_SendData::JobFailed node %d job %s failed--requeuing.", m_pZWaveNode->m_cNodeID,
                    ToString().c_str());
        // The copy waits for the node's wake-up: no encapsulation of this request's answer, and only
        // the first action, without its document (that stays with this command's chain).
        ZWaveCommand* pCopy = new ZWaveCommand(m_pZWaveCommand->m_cCommandClass, m_pZWaveCommand->m_cCommand,
                                               m_pZWaveCommand->m_sName.c_str(), m_pZWaveCommand->m_cData,
                                               m_pZWaveCommand->m_cLength, m_pZWaveCommand->m_ePurgePriorCommand,
                                               m_pZWaveCommand->m_bRequeueOnFailure);
        if (ZWaveNode_JobCallBack* pAction = m_pZWaveCommand->m_pZWaveNode_JobCallBack)
            pCopy->m_pZWaveNode_JobCallBack_set(new ZWaveNode_JobCallBack(pAction->m_eCallBackType, pAction->m_iValue1,
                                                                          pAction->m_iValue2, pAction->m_sText1,
                                                                          pAction->m_sText2, pAction->m_sText3));
        m_pZWaveNode->QueueFailedCommand(pCopy);
        Device_Basic* pDevice = ZWaveNode::DeviceOf(m_pZWaveNode);
        if (m_pZWaveNode->m_bNotListening && pDevice)
        {
            std::string sNotes = "Waiting for wakeup to send commands";
            {
                std::unique_ptr<KolderLock> pVariable = ZWaveNode::LockMutex(
                    ZWaveNode::VariableMutexOrProcess(m_pZWaveJobHandler, m_pZWaveNode), __FILE__, __LINE__);
                if (const char* sPending = pDevice->GetVariable(kHaDevice, "PendingJobs", false))
                    sNotes = sPending;
            }
            m_sNotes_set(sNotes);
        }
        else
            m_sNotes_set("ERROR: Node communication failed, waiting to retry when the node wakes up");
    }
    else
        RunJobCallBack(false);
    pLog->Write(1, "ZWJob_SendData::JobFailed %s Priority %d", ToString().c_str(), int(m_cPriority));
}

bool ZWJob_SendData::Abort(bool bRequeue)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_pJobHandler && m_pJobHandler->IsQuitting())
        bRequeue = false;
    m_bQuit_set(true, "ZWJob_SendData::Abort");
    if (m_bAborting.exchange(true))
    {
        pLog->Write(24, "ZWJob_SendData::Abort job %s already being aborted", ToString().c_str());
        return false;
    }
    std::unique_ptr<KolderLock> pManager = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pJob(new KolderLock(&m_ThreadMutex, __FILE__, __LINE__));
    std::unique_ptr<KolderLock> pVariable =
        ZWaveNode::LockMutex(ZWaveNode::VariableMutexOrProcess(m_pZWaveJobHandler, m_pZWaveNode), __FILE__, __LINE__);

    const JobStatus eStatus = m_eJobStatus;
    if (m_pZW_Send_Data && m_enumSendMethod != sm_NoAck &&
        (eStatus == JOBSTATUS_RUNNING || eStatus == JOBSTATUS_WAITING) && m_bWaitingForReq)
    {
        pLog->Write(24, "ZWJob_SendData::Abort AbortSending job %s m_pZW_Send_Data %p m_enumSendMethod %d m_bWaitingForReq %d",
                    ToString().c_str(), static_cast<void*>(m_pZW_Send_Data), int(m_enumSendMethod), int(m_bWaitingForReq));
        AbortSending(m_pZW_Send_Data);
        // The module may still be transmitting the frame: stop it before anything else goes out.
        ZW_Send_Data_Abort frameAbort(m_pZWaveJobHandler, "sda");
        pLog->Write(24, "ZWJob_SendData::Abort stop active job %s to node %d command 0x%x/0x%x callback %d m_iFrameID %d",
                    ToString().c_str(), m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0,
                    m_pZWaveCommand ? m_pZWaveCommand->m_cCommandClass : 0, m_pZWaveCommand ? m_pZWaveCommand->m_cCommand : 0,
                    m_pZW_Send_Data->m_cCallbackID, m_pZW_Send_Data->m_iFrameID);
        pVariable.reset();
        pJob.reset();
        pManager.reset();
        ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
        const int iResult = pLink ? pLink->Send(&frameAbort) : int(ZWaveSerial::sr_NotSent);
        if (iResult != ZWaveSerial::sr_OK)
            pLog->Write(1, "ZWJob_SendData::Abort job %s to node %d command %d/%d failed %d retries %d", ToString().c_str(),
                        m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0, m_pZWaveCommand ? m_pZWaveCommand->m_cCommandClass : 0,
                        m_pZWaveCommand ? m_pZWaveCommand->m_cCommand : 0, iResult, m_iRetries);
        return nsJobHandler::Job::Abort(bRequeue);
    }
    pLog->Write(24, "ZWJob_SendData::Abort job %s m_pZW_Send_Data %p m_enumSendMethod %d m_bWaitingForReq %d",
                ToString().c_str(), static_cast<void*>(m_pZW_Send_Data), int(m_enumSendMethod), int(m_bWaitingForReq));
    return nsJobHandler::Job::Abort(bRequeue);
}

bool ZWJob_SendData::LoseNode(ZWaveNode* pNode)
{
    return Forget(m_pZWaveNode, pNode);
}
}  // namespace HX
