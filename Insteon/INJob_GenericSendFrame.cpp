#include "Insteon/INJob_GenericSendFrame.h"

#include <memory>

#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonNumbers.h"
#include "Insteon/InsteonSerial.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace HX
{
INJob_GenericSendFrame::INJob_GenericSendFrame(InsteonFrame* pFrame, std::list<InsteonFrame*>* pListFrame,
                                               std::list<InsteonNode*>* pListNode, bool bSendToAllNodes,
                                               bool bLowerPriorityOnFailure, bool bAbortOnFailure,
                                               InsteonJobHandler* pHandler, const std::string& sName,
                                               const std::string& sKey, Device_Basic* pDevice)
    : INJob_Base(pHandler, sName, sKey, pDevice),
      m_bLowerPriorityOnFailure(bLowerPriorityOnFailure),
      m_bAbortOnFailure(bAbortOnFailure)
{
    if (pFrame)
        m_listInsteonFrame.push_back(pFrame);
    if (pListFrame)
        m_listInsteonFrame.insert(m_listInsteonFrame.end(), pListFrame->begin(), pListFrame->end());
    m_itCurrentFrame = m_listInsteonFrame.begin();
    if (pListNode)
        m_listInsteonNode = *pListNode;
    if (bSendToAllNodes && !pListNode && pHandler)
    {
        VariableHold lock(pHandler->Host());
        if (pHandler->m_mapInsteonNode.empty())
        {
            LoggerWrapper::GetInstance()->Write(1, "INJob_GenericSendFrame::INJob_GenericSendFrame no nodes");
            m_sNotes_set("No nodes");
            m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
            m_itCurrentNode = m_listInsteonNode.end();
            return;
        }
        for (auto& entry : pHandler->m_mapInsteonNode)
            if (entry.second && !entry.second->m_bLastContactFailed)
                m_listInsteonNode.push_back(entry.second);
        for (auto& entry : pHandler->m_mapInsteonNode)
            if (entry.second && entry.second->m_bLastContactFailed)
                m_listInsteonNode.push_back(entry.second);
    }
    m_itCurrentNode = m_listInsteonNode.begin();
    m_bSendToAllNodes = !m_listInsteonNode.empty();
}

INJob_GenericSendFrame::~INJob_GenericSendFrame()
{
    // AbortSending takes the link's mutex for each check itself: holding it here across the
    // checks would keep the echo it waits for from being routed.
    for (InsteonFrame* pFrame : m_listInsteonFrame)
    {
        AbortSending(pFrame);
        delete pFrame;
    }
}

std::string INJob_GenericSendFrame::ToString()
{
    std::string s = nsJobHandler::Job::ToString();
    if (m_bSendToAllNodes && !m_listInsteonNode.empty() && m_itCurrentNode != m_listInsteonNode.end() && *m_itCurrentNode)
        s += " NODE: " + std::to_string((*m_itCurrentNode)->m_iNodeID);
    return s;
}

bool INJob_GenericSendFrame::FindNextFrameToSend(bool bAdvance)
{
    if (bAdvance && m_itCurrentFrame != m_listInsteonFrame.end())
        ++m_itCurrentFrame;
    for (; m_itCurrentFrame != m_listInsteonFrame.end(); ++m_itCurrentFrame)
    {
        InsteonFrame* pFrame = *m_itCurrentFrame;
        if (pFrame->m_bSent)
            continue;
        if (pFrame->m_iTries <= pFrame->GetJobTries())
            return true;
        LoggerWrapper::GetInstance()->Write(
            26, "INJob_GenericSendFrame::FindNextFrameToSend job %s aborting too many retries for frame command 0x%x (%d/%d)",
            ToString().c_str(), pFrame->GetCommandID(), pFrame->m_iTries, pFrame->GetJobTries());
    }
    return false;
}

void INJob_GenericSendFrame::ResetFramesForNextNode()
{
    for (InsteonFrame* pFrame : m_listInsteonFrame)
    {
        delete pFrame->m_pRes;
        pFrame->m_pRes = nullptr;
        pFrame->m_bSent = false;
        pFrame->m_iTries = 0;
    }
}

void INJob_GenericSendFrame::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    if (m_itCurrentFrame == m_listInsteonFrame.end())
    {
        pLog->Write(1, "INJob_GenericSendFrame::Run started at end");
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        JobDone();
        return;
    }
    InsteonFrame* pFrame = *m_itCurrentFrame;
    InsteonNode* pNode = m_bSendToAllNodes && m_itCurrentNode != m_listInsteonNode.end() ? *m_itCurrentNode : nullptr;
    if (m_bSendToAllNodes)
        pFrame->m_pInsteonNode = pNode;
    pLog->Write(26, "INJob_GenericSendFrame::Run job %s sending %d/%s command 0x%x", ToString().c_str(), pFrame->m_iFrameID,
                pFrame->m_szName, pFrame->GetCommandID());
    InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr;
    int iResult = pLink ? pLink->Send(pFrame) : int(InsteonSerial::sr_NoResponse);
    bool bSucceeded = iResult == InsteonSerial::sr_OK;
    if (bSucceeded)
        pFrame->m_bSent = true;
    else
    {
        pLog->Write(1,
                    "INJob_GenericSendFrame::Run failed to run %s command 0x%x abort %d lower priority %d retries %d node %d",
                    ToString().c_str(), pFrame->GetCommandID(), int(m_bAbortOnFailure), int(m_bLowerPriorityOnFailure),
                    pFrame->m_iTries, pFrame->m_pInsteonNode ? pFrame->m_pInsteonNode->m_iNodeID : 0);
        if (m_bAbortOnFailure)
        {
            JobFailed();
            m_eJobStatus_set(JOBSTATUS_ABORTED);
            return;
        }
        if (m_bLowerPriorityOnFailure)
        {
            pLog->Write(10, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(), int(m_cPriority),
                        int(INSTEON_PRIORITY_RETRY));
            m_cPriority_set(INSTEON_PRIORITY_RETRY);
        }
        ++pFrame->m_iTries;
    }
    // An abort that ended the job while the frame was in flight keeps its status: the break-out
    // flag may already be back to what it was when the send returns.
    if (m_bBreakOut || (m_bAborting && IsDone()))
    {
        pLog->Write(26, "INJob_GenericSendFrame::Run %s break out", ToString().c_str());
        return;
    }
    bool bNext = FindNextFrameToSend(true);
    if (!bNext)
    {
        m_itCurrentFrame = m_listInsteonFrame.begin();
        bNext = FindNextFrameToSend(false);
        if (bNext)
            pLog->Write(26, "INJob_GenericSendFrame::Run job %s back to the beginning", ToString().c_str());
    }
    if (!bNext && m_bSendToAllNodes && m_itCurrentNode != m_listInsteonNode.end())
    {
        if (bSucceeded)
            NodeDone(*m_itCurrentNode);
        ++m_itCurrentNode;
        if (m_itCurrentNode != m_listInsteonNode.end())
        {
            ResetFramesForNextNode();
            m_itCurrentFrame = m_listInsteonFrame.begin();
            bNext = true;
        }
    }
    if (bNext)
    {
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        if (m_pJobHandler)
            m_pJobHandler->BroadcastCond();
        return;
    }
    std::string sNotes;
    int iFailed = 0;
    for (InsteonFrame* p : m_listInsteonFrame)
    {
        if (p->m_bSent)
            continue;
        ++iFailed;
        std::string sNode = p->m_pInsteonNode ? std::to_string(p->m_pInsteonNode->m_iNodeID) : std::string();
        sNotes += "No response from node " + sNode + ";";
        pLog->Write(1, "INJob_GenericSendFrame::Run failed to run job %s command 0x%x node %s", ToString().c_str(),
                    p->GetCommandID(), sNode.c_str());
    }
    if (iFailed)
    {
        m_sNotes_set(sNotes);
        JobFailed();
        m_eJobStatus_set(JOBSTATUS_FAILED);
        pLog->Write(1, "INJob_GenericSendFrame::Run job %s done, failed %d", ToString().c_str(), iFailed);
    }
    else
    {
        JobDone();
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    }
    if (m_pJobHandler)
        m_pJobHandler->BroadcastCond();
}

bool INJob_GenericSendFrame::Abort(bool bRequeue)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (IsDone())
    {
        pLog->Write(26, "INJob_GenericSendFrame::Abort job %s is done", ToString().c_str());
        return true;
    }
    if (m_bAborting.exchange(true))
    {
        pLog->Write(26, "INJob_GenericSendFrame::Abort job %s already being aborted", ToString().c_str());
        return false;
    }
    bool bBreakOut = m_bBreakOut;
    m_bBreakOut = true;
    pLog->Write(26, "INJob_GenericSendFrame::Abort stop active job %s requeue %d", ToString().c_str(), int(bRequeue));
    if (InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr)
    {
        KolderLock lock(&pLink->m_SendReceiveMutex, __FILE__, __LINE__);
        pLink->m_pInsteonFrame_Sending = nullptr;
        pLink->BroadcastCond();
    }
    m_bBreakOut = bBreakOut;
    if (bRequeue && !(m_pInsteonJobHandler && m_pInsteonJobHandler->m_bQuit))
    {
        m_bAborting = false;
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        return false;
    }
    return nsJobHandler::Job::Abort(bRequeue);
}
}  // namespace HX
