#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"

#include <chrono>
#include <memory>
#include <thread>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace HX
{
namespace
{
// A soft reset leaves the module deaf for a while: the job waits before and after it.
const int kSoftResetPauseMs = 2000;

int NodeID(ZWaveFrame* pFrame)
{
    return pFrame && pFrame->m_pZWaveNode ? pFrame->m_pZWaveNode->m_cNodeID : 0;
}
}  // namespace

ZWJob_GenericSendFrame::ZWJob_GenericSendFrame(ZWaveFrame* pFrame, std::list<ZWaveFrame*>* pListFrames,
                                               std::list<ZWaveNode*>* pListNodes, bool bAllNodes,
                                               bool bLowerPriorityOnFailure, bool bAbortOnFailure,
                                               ZWaveJobHandler* pZWaveJobHandler, const std::string& sName,
                                               const std::string& sKey, Device_Basic* pDevice)
    : ZWJob_Base(pZWaveJobHandler, sName, sKey, pDevice ? pDevice : NetworkDeviceOf(pZWaveJobHandler)),
      m_bLowerPriorityOnFailure(bLowerPriorityOnFailure),
      m_bAbortOnFailure(bAbortOnFailure)
{
    if (pFrame)
        m_listZWaveFrame.push_back(pFrame);
    if (pListFrames)
        for (ZWaveFrame* p : *pListFrames)
            if (p)
                m_listZWaveFrame.push_back(p);
    m_itCurrentFrame = m_listZWaveFrame.begin();
    m_itCurrentNode = m_listZWaveNode.end();  // node mode is decided below, once the list is made
    if (pListNodes)
        m_listZWaveNode = *pListNodes;
    if (bAllNodes && !pListNodes && pZWaveJobHandler)
    {
        std::unique_ptr<KolderLock> pVariable = ZWaveNode::LockVariable(pZWaveJobHandler, nullptr, __FILE__, __LINE__);
        if (pZWaveJobHandler->m_mapZWaveNode_ByID.empty())
        {
            LoggerWrapper::GetInstance()->Write(1, "ZWJob_GenericSendFrame::ZWJob_GenericSendFrame no nodes");
            m_sNotes_set("ERROR: No nodes");
            m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        }
        else
        {
            // Nodes that answer go first: a node in communication failure may take the tries of all.
            std::list<ZWaveNode*> listFailed;
            for (const auto& entry : pZWaveJobHandler->m_mapZWaveNode_ByID)
            {
                ZWaveNode* pNode = entry.second;
                if (!pNode)
                    continue;
                Device_Hubrix* pDevice = pNode->m_pDevice_Hubrix;
                if (pDevice && pDevice->m_pDevice_Basic && pDevice->m_pDevice_Basic->m_iLastContactFailed)
                    listFailed.push_back(pNode);
                else
                    m_listZWaveNode.push_back(pNode);
            }
            m_listZWaveNode.splice(m_listZWaveNode.end(), listFailed);
        }
    }
    m_bSendToAllNodes = !m_listZWaveNode.empty();
    m_itCurrentNode = m_listZWaveNode.begin();
}

ZWJob_GenericSendFrame::~ZWJob_GenericSendFrame()
{
    ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
    std::unique_ptr<KolderLock> pLock;
    if (pLink)
        pLock.reset(new KolderLock(&pLink->m_SendReceiveMutex, __FILE__, __LINE__));
    for (ZWaveFrame* pFrame : m_listZWaveFrame)
    {
        AbortSending(pFrame);
        delete pFrame;
    }
    m_listZWaveFrame.clear();
}

std::string ZWJob_GenericSendFrame::ToString()
{
    std::string s = nsJobHandler::Job::ToString();
    if (m_bSendToAllNodes && m_itCurrentNode != m_listZWaveNode.end() && *m_itCurrentNode)
        s += " node " + std::to_string((*m_itCurrentNode)->m_cNodeID);
    return s;
}

void ZWJob_GenericSendFrame::ClockSleep(int iMs)
{
    const uint64_t tEnd = KolderClock::Milliseconds() + uint64_t(iMs);
    while (KolderClock::Milliseconds() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(KolderClock::IsFrozen() ? 1 : 20));
}

bool ZWJob_GenericSendFrame::FindNextFrameToSend(bool bAdvance)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (bAdvance && m_itCurrentFrame != m_listZWaveFrame.end())
        ++m_itCurrentFrame;
    for (; m_itCurrentFrame != m_listZWaveFrame.end(); ++m_itCurrentFrame)
    {
        ZWaveFrame* pFrame = *m_itCurrentFrame;
        if (pFrame->m_bDone)
            continue;
        if (pFrame->m_iRetries <= pFrame->MaxJobRetries())
        {
            pLog->Write(24, "ZWJob_GenericSendFrame::FindNextFrameToSend job %s found frame type 0x%x command 0x%x",
                        ToString().c_str(), pFrame->m_cType, pFrame->GetFunctionID());
            return true;
        }
        pLog->Write(24,
                    "ZWJob_GenericSendFrame::FindNextFrameToSend job %s aborting too many retries for frame type 0x%x "
                    "command 0x%x (%d/%d)",
                    ToString().c_str(), pFrame->m_cType, pFrame->GetFunctionID(), pFrame->m_iRetries,
                    pFrame->MaxJobRetries());
    }
    pLog->Write(24, "ZWJob_GenericSendFrame::FindNextFrameToSend job %s reached end", ToString().c_str());
    return false;
}

void ZWJob_GenericSendFrame::ResetFramesForNextNode()
{
    for (ZWaveFrame* pFrame : m_listZWaveFrame)
    {
        delete pFrame->m_pRes;
        pFrame->m_pRes = nullptr;
        delete pFrame->m_pReq;
        pFrame->m_pReq = nullptr;
        pFrame->m_bDone = false;
        pFrame->m_bGotAck = false;
        pFrame->m_iRetries = 0;
    }
    m_itCurrentFrame = m_listZWaveFrame.end();
}

void ZWJob_GenericSendFrame::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    if (m_itCurrentFrame == m_listZWaveFrame.end())
    {
        pLog->Write(1, "ZWJob_GenericSendFrame::Run started at end");
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        JobDone();
        return;
    }
    ZWaveFrame* pFrame = *m_itCurrentFrame;
    ZWaveNode* pNode = m_bSendToAllNodes && m_itCurrentNode != m_listZWaveNode.end() ? *m_itCurrentNode : nullptr;
    if (m_bSendToAllNodes)
        pFrame->m_pZWaveNode = pNode;
    pLog->Write(24, "ZWJob_GenericSendFrame::Run job %s sending cmd id 0x%x to node %d m_bSendToAllNodes %d m_listZWaveFrame %d",
                ToString().c_str(), pFrame->GetFunctionID(), NodeID(pFrame), int(m_bSendToAllNodes),
                int(m_listZWaveFrame.size()));
    const bool bSoftReset = pFrame->GetFunctionID() == FUNC_ID_SERIAL_API_SOFT_RESET &&
                            m_pZWaveJobHandler->m_eZWaveStatus != ZWaveJobHandler::ZWaveStatus_Configuring;
    if (bSoftReset)
        ClockSleep(kSoftResetPauseMs);

    m_eJobStatus_set(JOBSTATUS_PENDINGDATA);
    ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
    const int iResult = pLink ? pLink->Send(pFrame) : int(ZWaveSerial::sr_NotSent);
    std::string sReason;
    const bool bSucceeded = iResult == ZWaveSerial::sr_OK && pFrame->IsSuccess(sReason);
    if (bSucceeded)
    {
        pLog->Write(24, "ZWJob_GenericSendFrame::Run ran %s type 0x%x command 0x%x node %d", ToString().c_str(),
                    pFrame->m_cType, pFrame->GetFunctionID(), NodeID(pFrame));
        pFrame->m_bDone = true;
    }
    else
    {
        if (!sReason.empty())
            m_sNotes_set(sReason);
        pLog->Write(1,
                    "ZWJob_GenericSendFrame::Run failed to run %s type 0x%x command 0x%x abort %d lower priority %d "
                    "retries %d node %d",
                    ToString().c_str(), pFrame->m_cType, pFrame->GetFunctionID(), int(m_bAbortOnFailure),
                    int(m_bLowerPriorityOnFailure), pFrame->m_iRetries, NodeID(pFrame));
        if (pFrame->AbortOnFailure())
        {
            ZWaveFrame* pLate = m_pZWaveJobHandler->SendDataAbort();
            pLog->Write(24, "ZWJob_GenericSendFrame::Abort sent abort got %p %s", static_cast<void*>(pLate),
                        pLate ? pLate->m_sName : "");
            delete pLate;
        }
        if (m_bAbortOnFailure)
        {
            JobFailed();
            m_eJobStatus_set(JOBSTATUS_ABORTED);
            return;
        }
        if (m_bLowerPriorityOnFailure)
        {
            pLog->Write(10, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(), int(m_cPriority), int(ZWAVE_PRIORITY_SEND_RETRY));
            m_cPriority_set(ZWAVE_PRIORITY_SEND_RETRY);
        }
        ++pFrame->m_iRetries;
    }
    if (bSoftReset)
        ClockSleep(kSoftResetPauseMs);
    if (IsDone())
    {
        // An Abort ended the job while its frame went out: it stays ended.
        pLog->Write(24, "ZWJob_GenericSendFrame::Run %s aborted while sending", ToString().c_str());
        return;
    }
    if (m_bBreakOut)
    {
        // The Abort in progress decides how the job ends.
        m_eJobStatus_set(JOBSTATUS_RUNNING);
        pLog->Write(24, "ZWJob_GenericSendFrame::Run %s break out", ToString().c_str());
        return;
    }

    bool bMore = FindNextFrameToSend(true);
    if (bMore)
        pLog->Write(24, "ZWJob_GenericSendFrame::Run %s found another frame", ToString().c_str());
    else
    {
        m_itCurrentFrame = m_listZWaveFrame.begin();
        bMore = FindNextFrameToSend(false);
        if (bMore)
            pLog->Write(24, "ZWJob_GenericSendFrame::Run %s back to the beginning", ToString().c_str());
    }
    if (!bMore && m_bSendToAllNodes && m_itCurrentNode != m_listZWaveNode.end())
    {
        if (bSucceeded)
            JobDone(*m_itCurrentNode);
        if (++m_itCurrentNode != m_listZWaveNode.end())
        {
            ResetFramesForNextNode();
            m_itCurrentFrame = m_listZWaveFrame.begin();
            bMore = true;
        }
    }
    if (bMore)
    {
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        if (m_pJobHandler)
            m_pJobHandler->WakeUp();
        return;
    }

    // The list is finished: judge every frame.
    std::string sResult;
    int iFailures = 0;
    for (ZWaveFrame* p : m_listZWaveFrame)
    {
        const std::string sNode = p->m_pZWaveNode ? std::to_string(p->m_pZWaveNode->m_cNodeID) : std::string();
        std::string sWhy;
        if (p->m_bDone)
        {
            if (p->IsSuccess(sWhy))
                continue;
            sResult += "Node " + sNode + " reported " + sWhy + ";";
        }
        else
        {
            sResult += "ERROR: No response from node " + sNode + ";";
            pLog->Write(1, "ZWJob_GenericSendFrame::Run failed to run job %s type 0x%x command 0x%x node %d",
                        ToString().c_str(), p->m_cType, p->GetFunctionID(), NodeID(p));
        }
        ++iFailures;
    }
    if (iFailures)
    {
        m_sNotes_set(sResult);
        JobFailed();
        m_eJobStatus_set(JOBSTATUS_FAILED);
        pLog->Write(1, "ZWJob_GenericSendFrame::Run job %s done, failed %d", ToString().c_str(), iFailures);
    }
    else
    {
        pLog->Write(24, "ZWJob_GenericSendFrame::Run job %s done m_bSendToAllNodes %d bSucceed %d", ToString().c_str(),
                    int(m_bSendToAllNodes), 1);
        if (m_bWaitAfterSend)
        {
            m_bWaitingAfterSend = true;
            AllFramesSent();
        }
        else
        {
            JobDone();
            m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        }
    }
    if (m_eJobStatus == JOBSTATUS_PENDINGDATA)
        m_eJobStatus_set(JOBSTATUS_RUNNING);
    if (m_pJobHandler)
        m_pJobHandler->WakeUp();
}

bool ZWJob_GenericSendFrame::Abort(bool bRequeue)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (IsDone())
    {
        pLog->Write(24, "ZWJob_GenericSendFrame::Abort job %s is done", ToString().c_str());
        return true;
    }
    if (m_bAborting.exchange(true))
    {
        pLog->Write(24, "ZWJob_GenericSendFrame::Abort job %s already being aborted", ToString().c_str());
        return false;
    }
    const bool bBreakOut = m_bBreakOut.exchange(true);
    pLog->Write(24, "ZWJob_GenericSendFrame::Abort stop active job %s requeue %d", ToString().c_str(), int(bRequeue));
    if (ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr)
    {
        KolderLock lock(&pLink->m_SendReceiveMutex, __FILE__, __LINE__);
        pLink->m_pZWaveFrame_Sending_set(nullptr);
        pLink->BroadcastCond();
    }
    ZWaveFrame* pLate = m_pZWaveJobHandler ? m_pZWaveJobHandler->SendDataAbort() : nullptr;
    pLog->Write(24, "ZWJob_GenericSendFrame::Abort sent abort got %p %s", static_cast<void*>(pLate),
                pLate ? pLate->m_sName : "");
    delete pLate;
    m_bBreakOut = bBreakOut;
    if (bRequeue && !(m_pJobHandler && m_pJobHandler->IsQuitting()))
    {
        m_bAborting = false;
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        return false;
    }
    return nsJobHandler::Job::Abort(bRequeue);
}

bool ZWJob_GenericSendFrame::LoseNode(ZWaveNode* pNode)
{
    bool bKept = false;
    for (ZWaveNode*& pListed : m_listZWaveNode)
        bKept = Forget(pListed, pNode) || bKept;
    for (ZWaveFrame* pFrame : m_listZWaveFrame)
        bKept = Forget(pFrame->m_pZWaveNode, pNode) || bKept;
    return bKept;
}
}  // namespace HX
