#include "ZWave/Jobs/ZWJob_PollNode.h"

#include <memory>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
}  // namespace

ZWJob_PollNode::ZWJob_PollNode(ZWaveNode* pNode, ZWaveJobHandler* pZWaveJobHandler, const std::string& sName,
                               bool bPoll)
    : ZWJob_Base(pZWaveJobHandler, sName, bPoll ? "POLL" : "FORCE_POLL", ZWaveNode::DeviceOf(pNode)),
      m_pZWaveNode(pNode),
      m_bRoutine(bPoll)
{
    LoggerWrapper::GetInstance()->Write(24, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(),
                                        int(m_cPriority.load()), int(Job::kPriorityLow));
    m_cPriority_set(Job::kPriorityLow);
    m_itPollCommand = m_listPollCommands.end();
    if (Device_Basic* pDevice = ZWaveNode::DeviceOf(pNode))
    {
        const char* sEnabled = pNode->GetVariable(kHaDevice, "PollingEnabled", false);
        if (sEnabled && sEnabled[0] == '0')
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWJob_PollNode::ZWJob_PollNode polling disabled for device %d",
                                                pDevice->m_iDevice_Num);
            Abort(false);
        }
    }
}

ZWJob_PollNode::~ZWJob_PollNode()
{
    if (m_pZWaveJobHandler)
    {
        KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        if (m_pZWaveJobHandler->m_pCurrentPoll == this)
        {
            LoggerWrapper::GetInstance()->Write(24, "ZWJob_PollNode::~ZWJob_PollNode %s clearing m_pZWJob_PollNode",
                                                ToString().c_str());
            m_pZWaveJobHandler->m_pCurrentPoll = nullptr;
        }
    }
    AbortSending(m_pZW_Send_Data);
    DropFrame();
    for (auto& pair : m_listPollCommands)
        delete pair.second;
    m_listPollCommands.clear();
}

void ZWJob_PollNode::Note(const std::string& sNotes)
{
    if (!m_bRoutine)
        m_sNotes_set(sNotes);
}

void ZWJob_PollNode::DropFrame()
{
    if (!m_pZW_Send_Data)
        return;
    // The link may have put an encapsulated copy in place of the job's own command.
    const bool bOwn = m_itPollCommand != m_listPollCommands.end() &&
                      m_pZW_Send_Data->m_pZWaveCommand == m_itPollCommand->second;
    bool bListed = bOwn;
    for (auto& pair : m_listPollCommands)
        bListed = bListed || pair.second == m_pZW_Send_Data->m_pZWaveCommand;
    if (!bListed && !m_pZW_Send_Data->m_bOwnsCommand)
        delete m_pZW_Send_Data->m_pZWaveCommand;
    m_pZW_Send_Data->m_pZWaveCommand = nullptr;
    delete m_pZW_Send_Data;
    m_pZW_Send_Data = nullptr;
}

std::string ZWJob_PollNode::XMLAttributes()
{
    return NodeXMLAttributes(m_pZWaveNode);
}

bool ZWJob_PollNode::ReadyToRun()
{
    if (m_pZWaveJobHandler && (m_cPriority == ZWAVE_PRIORITY_POLL_TRIGGERED || m_cPriority == Job::kPriorityLow))
    {
        KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_PollNode::ReadyToRun %s priority %d can cancel",
                                            ToString().c_str(), int(m_cPriority.load()));
        m_pZWaveJobHandler->m_pCurrentPoll = this;
    }
    return true;
}

void ZWJob_PollNode::m_eJobStatus_set(JobStatus eStatus)
{
    m_eJobStatus = eStatus;
    // The face the job keeps: a job's status may change while its manager is gone.
    NetworkHost* pEngine = Host();
    if (m_cPriority == ZWAVE_PRIORITY_POLL_ASKED && pEngine && pEngine->m_pUserData_get())
        m_iDataVersion = pEngine->m_pUserData_get()->m_iDataVersion_Variables_incr("zwpoll");
    timeval tvNow{};
    KolderClock::NowTimeval(&tvNow);
    m_tsStatusChanged.tv_sec = tvNow.tv_sec;
    m_tsStatusChanged.tv_nsec = long(tvNow.tv_usec) * 1000;
    int64_t iAgeMs = (int64_t(m_tsStatusChanged.tv_sec) - m_tsCreated.tv_sec) * 1000 +
                     (m_tsStatusChanged.tv_nsec - m_tsCreated.tv_nsec) / 1000000;
    if (iAgeMs < 0)
        iAgeMs = 0;
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_PollNode::m_eJobStatus job %s <%p> m_eJobStatus %s after %d.%d seconds",
                                        ToString().c_str(), static_cast<void*>(this), JobStatus_ToString(eStatus),
                                        int(iAgeMs / 1000), int(iAgeMs % 1000));
    if (IsDone(eStatus) && m_tsDone.tv_sec == 0 && m_tsDone.tv_nsec == 0)
    {
        m_tsDone = m_tsStatusChanged;
        LoggerWrapper::GetInstance()->Write(4, "%s", ToXML().c_str());
    }
}

void ZWJob_PollNode::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pZWaveNode || !m_pZWaveJobHandler)
    {
        pLog->Write(1, "ZWJob_PollNode::Run node is null");
        Note("ERROR: No node detected");
        nsJobHandler::Job::Abort(false);
        return;
    }
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        if (KolderClock::Now() >= m_tNextRunAttempt)
            ReturnMessageNotReceived();
        return;
    }
    const time_t tNow = KolderClock::Now();
    m_pZWaveNode->m_tLastPolled = tNow;
    bool bNoClasses;
    {
        std::unique_ptr<KolderLock> pLock =
            ZWaveNode::LockVariable(m_pZWaveJobHandler, m_pZWaveNode->m_pDevice_Hubrix, __FILE__, __LINE__);
        bNoClasses = m_pZWaveNode->m_mapCommandClasses.empty();
    }
    if (bNoClasses)
    {
        m_pZWaveNode->m_bPollBypass = true;
        pLog->Write(1, "ZWJob_PollNode::Run no commands");
        Note("ERROR: Node is not configured");
        nsJobHandler::Job::Abort(false);
        return;
    }
    if (m_pZWaveJobHandler->CheckKR740Issue() == 0)
    {
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        return;
    }
    Note("Please wait! Polling node");
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    pLog->Write(24, "ZWJob_PollNode::Run %s node %d size cmds %d", ToString().c_str(), m_pZWaveNode->m_cNodeID,
                int(m_listPollCommands.size()));
    if (m_listPollCommands.empty())
    {
        m_pZWaveNode->AddPollingCommand(m_listPollCommands);
        // The job's name is fixed when it is made; the count goes to the log.
        pLog->Write(24, "ZWJob_PollNode::Run %s %d cmds", ToString().c_str(), int(m_listPollCommands.size()));
        if (m_listPollCommands.empty())
        {
            pLog->Write(24, "ZWJob_PollNode::Run  %s didn't add any commands (PollFailed node %d command classes: %d configured: %d)",
                        ToString().c_str(), m_pZWaveNode->m_cNodeID, int(m_pZWaveNode->m_mapCommandClasses.size()),
                        m_pZWaveNode->m_eConfigured_get());
            Note("No commands to poll");
            m_pZWaveNode->m_bPollBypass = true;
            nsJobHandler::Job::Abort(false);
            return;
        }
        m_itPollCommand = m_listPollCommands.begin();
    }
    if (m_itPollCommand == m_listPollCommands.end() || !m_itPollCommand->first || !m_itPollCommand->second)
    {
        nsJobHandler::Job::Abort(false);
        return;
    }
    ZWaveNode* pTarget = m_itPollCommand->first;
    ZWaveCommand* pCommand = m_itPollCommand->second;
    pLog->Write(24, "ZWJob_PollNode::Run Polling %s node %d device %d with command class 0x%x command 0x%x",
                ToString().c_str(), pTarget->m_cNodeID, pTarget->m_iDevice_Num_get(), pCommand->m_cCommandClass,
                pCommand->m_cCommand);
    m_tCommandSent = tNow;
    AbortSending(m_pZW_Send_Data);
    DropFrame();
    const uint8_t* pRoute = pTarget->m_cManualRoute[0] ? pTarget->m_cManualRoute : nullptr;
    auto* pFrame = new ZW_Send_Data(m_pZWaveJobHandler, "pd_r", pTarget, pCommand,
                                    TRANSMIT_OPTIONS_ACK_AUTO_ROUTE, pRoute, true, false);
    pFrame->m_bPoll = true;
    m_pZW_Send_Data = pFrame;
    m_bWaitingForApplicationCommandHandler = false;
    m_eJobStatus_set(JOBSTATUS_PENDINGDATA);
    ZWaveSerial* pLink = m_pZWaveJobHandler->m_pZWaveSerial;
    const int iResult = pLink ? pLink->Send(pFrame) : int(ZWaveSerial::sr_NotSent);

    auto pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    auto* pCallback = dynamic_cast<ZW_Send_Data*>(pFrame->m_pReq);
    const bool bCallback = pCallback && pCallback->m_bValid && ZW_Send_Data::IsZW_Send_Data(pCallback);
    // A frame carrying a command other than the job's own (an encapsulated copy) frees it now.
    if (pFrame->m_pZWaveCommand && pFrame->m_pZWaveCommand != pCommand)
    {
        delete pFrame->m_pZWaveCommand;
        pFrame->m_pZWaveCommand = pCommand;
    }
    if (IsDone())
    {
        // An abort ended the job while the frame went out: it stays ended.
        pLog->Write(24, "ZWJob_PollNode::Run job %s aborted while sending", ToString().c_str());
        m_pZWaveJobHandler->RemoveBlockedJob(this);
        return;
    }
    if (ModuleRefused(pFrame))
    {
        // The module is busy, the node is not at fault: the same command goes again after a pause
        // and the node's poll record is left alone.
        const int iPause = RefusalPause(++m_iRefusals);
        if (iPause > 0)
        {
            pLog->Write(2, "ZWJob_PollNode::Run job %s to node %d refused by the module (%d in a row): again in %d s",
                        ToString().c_str(), pTarget->m_cNodeID, m_iRefusals, iPause);
            m_pZWaveJobHandler->RemoveBlockedJob(this);
            m_eJobStatus_set(JOBSTATUS_QUEUED);
            m_tNextRunAttempt_set(long(KolderClock::Now() + iPause));
            return;
        }
    }
    m_iRefusals = 0;
    if (iResult == ZWaveSerial::sr_OK && bCallback && pCallback->m_cTxStatus == 0)
    {
        m_tNextRunAttempt_set(long(KolderClock::Now() + 20));
        m_eJobStatus_set(JOBSTATUS_WAITING);
        m_pZWaveJobHandler->BlockAllJobs(this);
        return;
    }
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    // Stopping the module's transmission waits on the link: the frame dispatch goes on meanwhile.
    pLock.reset();
    std::unique_ptr<ZWaveFrame> pAbort(m_pZWaveJobHandler->SendDataAbort());
    Note("ERROR: Cannot send command to node");
    pLog->Write(1, "ZWJob_PollNode::Run job %s ZW_Send_Data to node %d failed %d req %p/%d abort m_iFrameID %d",
                ToString().c_str(), pTarget->m_cNodeID, iResult, static_cast<void*>(pCallback),
                bCallback ? int(pCallback->m_cTxStatus) : -1, pAbort ? pAbort->m_iFrameID : 0);
    if (iResult == ZWaveSerial::sr_OK && bCallback && pCallback->m_cTxStatus != 0)
    {
        pLog->Write(1, "ZWJob_PollNode::Run job %s node %d, NO REPLY FROM NODE", ToString().c_str(), pTarget->m_cNodeID);
        ReturnMessageNotReceived();
    }
    else
        PollFailed();
}

bool ZWJob_PollNode::ReceivedFrame(ZWaveFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pFrame || !m_pZWaveNode)
        return false;
    if (auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame))
    {
        if (!pCommand->m_bValid || pCommand->m_cSourceNodeID != m_pZWaveNode->m_cNodeID ||
            (pCommand->m_cParamsLen && !pCommand->m_pParams))
        {
            pLog->Write(1, "ZWJob_PollNode::ReceivedFrame job %s got FUNC_ID_APPLICATION_COMMAND_HANDLER node info expected %d got %d",
                        ToString().c_str(), m_pZWaveNode->m_cNodeID, pCommand->m_cSourceNodeID);
            return false;
        }
        if (pCommand->m_cCommandClass == COMMAND_CLASS_APPLICATION_STATUS && pCommand->m_cCommand == APPLICATION_BUSY)
        {
            pLog->Write(2, "ZWJob_PollNode::ReceivedFrame job %s got APPLICATION_BUSY for %d", ToString().c_str(),
                        m_pZWaveNode->m_cNodeID);
            m_eJobStatus_set(JOBSTATUS_FAILED);
            if (m_pJobHandler)
                m_pJobHandler->WakeUp();
            return true;
        }
        if (pCommand->m_cCommandClass == COMMAND_CLASS_SECURITY &&
            (pCommand->m_cCommand == SECURITY_NONCE_GET || pCommand->m_cCommand == SECURITY_MESSAGE_ENCAPSULATION))
            return false;
        pCommand->m_bPollReply = true;
        bool bMultiple = false;
        if (!m_pZWaveNode->HandlePollUpdate(pCommand, &bMultiple))
        {
            const std::string sData = ZWaveNode::CommandLogText(pCommand->m_cCommandClass, pCommand->m_cCommand,
                                                                pCommand->m_pParams, pCommand->m_cParamsLen);
            pLog->Write(2, "ZWJob_PollNode::ReceivedFrame HandlePollUpdate failed job %s got after %d seconds FUNC_ID_APPLICATION_COMMAND_HANDLER node info for %d status %d data %s",
                        ToString().c_str(), int(KolderClock::Now() - m_tCommandSent), m_pZWaveNode->m_cNodeID,
                        int(m_eJobStatus.load()), sData.c_str());
            return true;
        }
        if (bMultiple)
        {
            pLog->Write(10, "ZWJob_PollNode::ReceivedFrame HandlePollUpdate job %s has multiple frames",
                        ToString().c_str());
            return true;
        }
        int iOK = 0, iBadTx = 0, iNoReply = 0;
        m_pZWaveNode->GetNodePollHistory(&iOK, &iBadTx, &iNoReply);
        pLog->Write(24, "ZWJob_PollNode::ReceivedFrame -end- job %s node %d iOK %d iBadTx %d iNoReply %d",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, iOK, iBadTx, iNoReply);
        if (m_itPollCommand != m_listPollCommands.end())
            ++m_itPollCommand;
        if (m_itPollCommand != m_listPollCommands.end() && !IsDone() && !m_bAborting)
        {
            m_tNextRunAttempt_set(m_pZWaveNode->m_bNotListening ? 0 : long(KolderClock::Now() + 2));
            m_eJobStatus_set(JOBSTATUS_QUEUED);
            if (m_pJobHandler)
                m_pJobHandler->WakeUp();
            return true;
        }
        m_pZWaveNode->m_cPollHistory_set(1);
        pLog->Write(24, "ZWJob_PollNode::ReceivedFrame poll_ok job %s node %d", ToString().c_str(),
                    m_pZWaveNode->m_cNodeID);
        Note("SUCCESS! Successfully polled node");
        JobDone();
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        PollFinished();
        if (m_pJobHandler)
            m_pJobHandler->WakeUp();
        return true;
    }

    // The transmit callback of the current frame, well formed (it carries its status byte).
    auto* pCallback = dynamic_cast<ZW_Send_Data*>(pFrame);
    if (!pCallback || !m_pZW_Send_Data || !pCallback->m_bValid || pFrame->m_cType != ZWAVE_TYPE_REQUEST ||
        pFrame->GetFunctionID() != m_pZW_Send_Data->GetFunctionID() ||
        pCallback->m_cCallbackID != m_pZW_Send_Data->m_cCallbackID)
        return false;
    if (pCallback->m_cTxStatus != 0)
    {
        m_pZWaveNode->CurrentRouteFailed(pCallback->m_cTxStatus);
        m_pZWaveNode->m_cPollHistory_set(2);
        Note("ERROR: Failed with TXStatus:: " + std::to_string(pCallback->m_cTxStatus));
        m_pZWaveNode->m_bLastContactFailed_set(true, "zw poll2", false);
        pLog->Write(2, "ZWJob_PollNode::ReceivedFrame job %s to node %d failed m_cTxStatus %d", ToString().c_str(),
                    m_pZWaveNode->m_cNodeID, pCallback->m_cTxStatus);
        PollFailed();
        return true;
    }
    m_pZWaveNode->m_bLastContactFailed_set(false, "zw poll1", false);
    pLog->Write(24, "ZWJob_PollNode::ReceivedFrame job %s to node %d waiting for FUNC_ID_APPLICATION_COMMAND_HANDLER",
                ToString().c_str(), m_pZWaveNode->m_cNodeID);
    m_bWaitingForApplicationCommandHandler = true;
    return true;
}

void ZWJob_PollNode::ReturnMessageNotReceived()
{
    if (!m_pZWaveNode)
        return;
    m_pZWaveNode->m_cPollHistory_set(3);
    int iOK = 0, iBadTx = 0, iNoReply = 0;
    m_pZWaveNode->GetNodePollHistory(&iOK, &iBadTx, &iNoReply);
    std::unique_ptr<ZWaveFrame> pAbort(m_pZWaveJobHandler ? m_pZWaveJobHandler->SendDataAbort() : nullptr);
    m_pZWaveNode->CurrentRouteFailed(0);
    LoggerWrapper::GetInstance()->Write(2, "ZWJob_PollNode::ReturnMessageNotReceived -end- job %s node %d didn't reply iOK %d iBadTx %d iNoReply %d Abort returned m_iFrameID %d",
                                        ToString().c_str(), m_pZWaveNode->m_cNodeID, iOK, iBadTx, iNoReply,
                                        pAbort ? pAbort->m_iFrameID : 0);
    Note("Timed out waiting for the node to reply");
    PollFailed();
}

void ZWJob_PollNode::PollFailed()
{
    if (!m_pZWaveNode)
        return;
    const bool bBattery = m_pZWaveNode->m_mapCommandClasses_Supported(COMMAND_CLASS_BATTERY) != 0;
    LoggerWrapper::GetInstance()->Write(2, "ZWJob_PollNode::PollFailed job %s node %d battery %d notlist:%d",
                                        ToString().c_str(), m_pZWaveNode->m_cNodeID, int(bBattery),
                                        int(m_pZWaveNode->m_bNotListening));
    if (m_pZWaveNode->m_bNotListening && m_cPriority != ZWAVE_PRIORITY_POLL_ASKED)
        m_pZWaveNode->m_bPollBypass = true;
    // "MaxPollFails" has no rule: the count only counts.
    const int iFails = m_pZWaveNode->GetVariable_int(kZWaveNetwork, "ConsecutivePollFails", 0);
    m_pZWaveNode->SetVariable(kZWaveNetwork, "ConsecutivePollFails", std::to_string(iFails + 1).c_str(), false);
    if (m_pDevice_Basic)
        m_pDevice_Basic->AddPoll(KolderClock::Now(), false);
    if (m_pZWaveNode->m_pDevice_Hubrix && !bBattery && m_pZWaveJobHandler)
        m_pZWaveJobHandler->SetVariable(kZWaveNetwork, "LastError", "Poll failed");
    JobDone();
    m_eJobStatus_set(JOBSTATUS_FAILED);
    if (m_pJobHandler)
    {
        m_pJobHandler->RemoveBlockedJob(this);
        m_pJobHandler->WakeUp();
    }
}

void ZWJob_PollNode::PollFinished()
{
    if (m_pDevice_Basic)
        m_pDevice_Basic->AddPoll(KolderClock::Now(), true);
    if (!m_pZWaveNode)
        return;
    m_pZWaveNode->SetVariable(kZWaveNetwork, "LastPollSuccess", std::to_string(KolderClock::Now()).c_str(), false);
    m_pZWaveNode->m_bLastContactFailed_set(false, "zw poll3", false);
    m_pZWaveNode->SetVariable(kZWaveNetwork, "ConsecutivePollFails", "0", false);
}

bool ZWJob_PollNode::Abort(bool bRequeue)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_bAborting)
    {
        pLog->Write(24, "ZWJob_PollNode::Abort job %s already being aborted", ToString().c_str());
        return false;
    }
    std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    if (m_pZWaveJobHandler)
    {
        if (m_pZWaveJobHandler->m_pCurrentPoll == this)
        {
            pLog->Write(24, "ZWJob_PollNode::Abort %s clearing m_pZWJob_PollNode m_pZW_Send_Data %p m_bWaitingForApplicationCommandHandler %d",
                        ToString().c_str(), static_cast<void*>(m_pZW_Send_Data),
                        int(m_bWaitingForApplicationCommandHandler));
            m_pZWaveJobHandler->m_pCurrentPoll = nullptr;
        }
    }
    const JobStatus eStatus = m_eJobStatus;
    if ((eStatus != JOBSTATUS_RUNNING && eStatus != JOBSTATUS_WAITING) || !m_pZW_Send_Data ||
        m_bWaitingForApplicationCommandHandler || !m_pZWaveJobHandler)
    {
        pLog->Write(24, "ZWJob_PollNode::Abort job %s doesn't need to be aborted waiting %d", ToString().c_str(),
                    int(m_bWaitingForApplicationCommandHandler));
        return nsJobHandler::Job::Abort(false);
    }
    ZWaveSerial* pLink = m_pZWaveJobHandler->m_pZWaveSerial;
    bool bStillSending = false;
    if (pLink)
    {
        // The link stops waiting for this frame's replies.
        bStillSending = pLink->m_pZWaveFrame_Sending != nullptr;
        pLink->m_pZWaveFrame_Sending_set(nullptr);
        pLink->BroadcastCond();
    }
    m_bAborting = true;
    ZW_Send_Data_Abort stop(m_pZWaveJobHandler, "pn_a");
    pLog->Write(24, "ZWJob_PollNode::Abort stop active job %s to node %d callback %d m_iFrameID %d state %s",
                ToString().c_str(), m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0, m_pZW_Send_Data->m_cCallbackID,
                m_pZW_Send_Data->m_iFrameID, bStillSending ? "-still send-" : "-wait resp-");
    const int iResult = pLink ? pLink->Send(&stop) : int(ZWaveSerial::sr_NotSent);
    if (iResult != ZWaveSerial::sr_OK)
        pLog->Write(1, "ZWJob_PollNode::Abort job %s to node %d failed %d", ToString().c_str(),
                    m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0, iResult);
    return nsJobHandler::Job::Abort(bRequeue);
}

bool ZWJob_PollNode::LoseNode(ZWaveNode* pNode)
{
    bool bKept = Forget(m_pZWaveNode, pNode);
    // Each poll command names the node it goes to.
    for (auto& pair : m_listPollCommands)
        bKept = Forget(pair.first, pNode) || bKept;
    return bKept;
}
}  // namespace HX
