#include "Zigbee/Jobs/ZBJob_PollNode.h"

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{
Device_Basic* DeviceOf(ZigbeeNode* pNode) { return pNode ? pNode->DeviceBasic() : nullptr; }
}  // namespace

ZBJob_PollNode::ZBJob_PollNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, ZigbeeNode* pNode)
    : ZBJob_Base(pHandler, sName, sKey, DeviceOf(pNode)),
      m_pZigbeeNode(pNode),
      m_pDeviceHubrix(pNode ? pNode->m_pDeviceHubrix : nullptr)
{
    m_cPriority_set(ZIGBEE_PRIORITY_POLL);
    if (pNode)
    {
        pNode->m_pZBJob_PollNode = this;
        m_listCommand = pNode->listZigbeeCommand_get();
    }
    m_itCommand = m_listCommand.begin();
    Log()->Write(10, "ZBJob_PollNode::ZBJob_PollNode %s %d commands", ToString().c_str(), int(m_listCommand.size()));
}

ZBJob_PollNode::~ZBJob_PollNode()
{
    UnsetPointers();
    for (ZigbeeCommand* pCommand : m_listCommand)
        delete pCommand;
}

bool ZBJob_PollNode::ReadyToRun()
{
    if (m_pZigbeeJobHandler)
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        m_pZigbeeJobHandler->m_pZBJob_PollNode = this;
    }
    return true;
}

void ZBJob_PollNode::UnsetPointers()
{
    if (!m_pZigbeeJobHandler)
        return;
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    if (m_pZigbeeJobHandler->m_pZBJob_PollNode == this)
        m_pZigbeeJobHandler->m_pZBJob_PollNode = nullptr;
    if (m_pZigbeeNode && m_pZigbeeNode->m_pZBJob_PollNode == this)
        m_pZigbeeNode->m_pZBJob_PollNode = nullptr;
}

bool ZBJob_PollNode::Abort(bool bRequeue)
{
    UnsetPointers();
    if (m_eJobStatus != JOBSTATUS_RUNNING && m_eJobStatus != JOBSTATUS_WAITING)
        bRequeue = false;
    return ZBJob_Base::Abort(bRequeue);
}

void ZBJob_PollNode::JobDone()
{
    const time_t tNow = KolderClock::Now();
    if (Device_Basic* pDevice = DeviceOf(m_pZigbeeNode))
    {
        pDevice->AddPoll(tNow, true);
        m_pZigbeeNode->SetVariable(kZigbeeNetwork, "ConsecutivePollFails", "0");
        m_pZigbeeNode->SetVariable(kZigbeeNetwork, "LastPollSuccess", std::to_string(tNow).c_str());
    }
    if (m_pZigbeeNode)
        m_pZigbeeNode->m_bLastContactFailed_set(false, "job_done", false);
    UnsetPointers();
    ZBJob_Base::JobDone();
}

void ZBJob_PollNode::JobFailed()
{
    if (Device_Basic* pDevice = DeviceOf(m_pZigbeeNode))
    {
        const int iFails = m_pZigbeeNode->GetVariable_int(kZigbeeNetwork, "ConsecutivePollFails", 0);
        m_pZigbeeNode->SetVariable(kZigbeeNetwork, "ConsecutivePollFails", std::to_string(iFails + 1).c_str());
        pDevice->AddPoll(KolderClock::Now(), false);
    }
    UnsetPointers();
    ZBJob_Base::JobFailed();
}

void ZBJob_PollNode::Next()
{
    if (m_itCommand != m_listCommand.end())
        ++m_itCommand;
    m_bInFlight = false;
    m_pZigbeeCommand = nullptr;
    m_tTimeSent = 0;
    m_cFrameFlags = 0;
}

void ZBJob_PollNode::Run()
{
    if (!m_pZigbeeJobHandler)
    {
        JobFailed();
        return;
    }
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    const time_t tNow = KolderClock::Now();
    // The deadline comes first: an answer that woke the job after it still counts as a time-out.
    if (m_tTimeSent != 0 && tNow - m_tTimeSent >= m_iTimeout)
    {
        Log()->Write(2, "ZBJob_PollNode::Run %s Response Timeout", ToString().c_str());
        Next();
        m_bErrors = true;
    }
    if (!m_pZigbeeNode || m_itCommand == m_listCommand.end())
    {
        m_cFrameFlags = 0;
        lock.Release();
        if (m_bErrors || !m_pZigbeeNode)
        {
            Log()->Write(2, "ZBJob_PollNode::Run %s Job finished with errors", ToString().c_str());
            JobFailed();
        }
        else
        {
            m_pZigbeeNode->m_tLastPolled_set(tNow, true);
            JobDone();
        }
        return;
    }
    ZigbeeCommand* pCommand = *m_itCommand;
    if (m_bInFlight)
    {
        if (pCommand->IsCommandDone())
        {
            if (pCommand->HasErrors())
                m_bErrors = true;
            Log()->Write(10, "ZBJob_PollNode::Run %s Command Response Received, error: %s", ToString().c_str(),
                         m_bErrors ? "true" : "false");
            Next();
            m_eJobStatus_set(JOBSTATUS_WAITING);
            m_tNextRunAttempt_set(tNow);
        }
        else
        {
            m_tNextRunAttempt_set(m_tTimeSent + m_iTimeout);
            m_eJobStatus_set(JOBSTATUS_WAITING);
        }
    }
    else
    {
        m_pZigbeeCommand = pCommand;
        m_tTimeSent = tNow;
        m_bWaitAck = pCommand->m_bWaitAck;
        m_bWaitMsg = pCommand->m_bWaitMsg;
        m_cFrameFlags = (m_bWaitAck ? ZBJOB_FRAME_ACK : 0) | (m_bWaitMsg ? ZBJOB_FRAME_MESSAGE : 0);
        // A refused sending is not looked at: it ends in the time-out like a lost one.
        pCommand->send(m_pZigbee, 5);
        m_bInFlight = true;
        if (m_bWaitAck || m_bWaitMsg)
        {
            m_tNextRunAttempt_set(m_tTimeSent + m_iTimeout);
            m_eJobStatus_set(JOBSTATUS_WAITING);
        }
    }
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        lock.Release();
        m_pZigbeeJobHandler->BlockAllJobs(this);
    }
}

bool ZBJob_PollNode::receiveFrame(ZigbeeFrame* pFrame)
{
    if (!m_pZigbeeJobHandler)
        return false;
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    ZigbeeCommand* pCommand = m_pZigbeeCommand;
    if (!pCommand || !m_bInFlight)
        return false;
    if (!pCommand->HandleResponse(pFrame))
    {
        Log()->Write(27, "ZBJob_PollNode::receiveFrame %s Frame not processed", ToString().c_str());
        return false;
    }
    if (!pCommand->IsCommandDone())
        return true;
    if (pCommand->HasErrors())
        Log()->Write(1, "ZBJob_PollNode::receiveFrame %s Response Error", ToString().c_str());
    else if (ZigbeeNode_JobCallBack* pAction = pCommand->m_pZigbeeNode_JobCallBack)
    {
        ZigbeeNode* pNode = m_pZigbeeNode;
        lock.Release();
        if (pNode)
            pNode->JobCallBack(this, true, pAction);
        lock.Relock();
    }
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_pZigbeeJobHandler->BroadcastCond();
    return true;
}
}  // namespace HX
