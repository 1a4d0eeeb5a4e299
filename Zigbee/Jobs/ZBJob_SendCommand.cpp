#include "Zigbee/Jobs/ZBJob_SendCommand.h"

#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"

namespace HX
{
namespace
{

std::string KeyOf(const std::string& sKey, ZigbeeCommand* pCommand)
{
    if (!sKey.empty())
        return sKey;
    return pCommand ? pCommand->m_sName : std::string();
}
}  // namespace

ZBJob_SendCommand::ZBJob_SendCommand(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                                     Device_Basic* pDevice, ZigbeeCommand* pCommand, unsigned short iTimeout,
                                     unsigned int iMaxRetries)
    : ZBJob_Base(pHandler, sName, KeyOf(sKey, pCommand), pDevice),
      m_pZigbeeCommand(pCommand),
      m_iTimeout(iTimeout),
      m_iMaxRetries(iMaxRetries)
{
    m_cFrameFlags = 0;
}

ZBJob_SendCommand::~ZBJob_SendCommand() { delete m_pZigbeeCommand; }

void ZBJob_SendCommand::Run()
{
    if (!m_pZigbeeJobHandler || !m_pZigbeeCommand)
    {
        JobFailed();
        return;
    }
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    ZigbeeNode* pNode = m_pZigbeeCommand->m_pZigbeeNode;
    const time_t tNow = KolderClock::Now();
    if (!m_bSent)
    {
        m_bWaitAck = m_pZigbeeCommand->m_bWaitAck;
        m_bWaitMsg = m_pZigbeeCommand->m_bWaitMsg;
        m_cFrameFlags = (m_bWaitAck ? ZBJOB_FRAME_ACK : 0) | (m_bWaitMsg ? ZBJOB_FRAME_MESSAGE : 0);
        m_bCallbackFailed = false;
        if (!m_pZigbeeCommand->send(m_pZigbee, 5))
        {
            Log()->Write(1, "ZBJob_SendCommand::Run %s Fail Sending Command 0x%04x (%d)", ToString().c_str(),
                         pNode ? pNode->m_iShortAddr : 0, pNode ? pNode->m_iDeviceNum_get() : -1);
            m_cFrameFlags = 0;
            JobFailed();
            return;
        }
        m_bSent = true;
        m_tTimeSent = tNow;
        if (!m_bWaitAck && !m_bWaitMsg)
        {
            m_cFrameFlags = 0;
            JobDone();
            return;
        }
        m_tNextRunAttempt_set(tNow + m_iTimeout);
        m_eJobStatus_set(JOBSTATUS_WAITING);
    }
    else
    {
        bool bError;
        if (m_tTimeSent != 0 && tNow - m_tTimeSent >= m_iTimeout)
        {
            Log()->Write(2, "ZBJob_SendCommand::Run %s Response Timeout", ToString().c_str());
            bError = true;
        }
        else if (m_pZigbeeCommand->IsCommandDone())
            bError = m_pZigbeeCommand->HasErrors() != 0;
        else
        {
            m_tNextRunAttempt_set(m_tTimeSent + m_iTimeout);
            m_eJobStatus_set(JOBSTATUS_WAITING);
            lock.Release();
            m_pZigbeeJobHandler->BlockAllJobs(this);
            return;
        }
        if (!bError)
        {
            m_cFrameFlags = 0;
            // The answer came, but what it was to change could not be changed.
            if (m_bCallbackFailed)
                JobFailed();
            else
                JobDone();
            return;
        }
        if ((uint32_t)m_iRetries < m_iMaxRetries)
        {
            m_iRetries++;
            Log()->Write(2, "ZBJob_SendCommand::Run %s Retring %d/%d", ToString().c_str(), m_iRetries, (int)m_iMaxRetries);
            m_bSent = false;
            m_pZigbeeCommand->PrepareForSend();
            m_tNextRunAttempt_set(tNow);
            m_eJobStatus_set(JOBSTATUS_WAITING);
        }
        else
        {
            Log()->Write(2, "ZBJob_SendCommand::Run %s JobFailed %d/%d", ToString().c_str(), m_iRetries,
                         (int)m_iMaxRetries);
            m_cFrameFlags = 0;
            if (pNode)
                pNode->m_bLastContactFailed_set(true, "job failed", false);
            JobFailed();
            return;
        }
    }
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        lock.Release();
        m_pZigbeeJobHandler->BlockAllJobs(this);
    }
}

bool ZBJob_SendCommand::receiveFrame(ZigbeeFrame* pFrame)
{
    if (!m_pZigbeeJobHandler || !m_pZigbeeCommand)
        return false;
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    if (!m_pZigbeeCommand->HandleResponse(pFrame))
    {
        Log()->Write(27, "ZBJob_SendCommand::receiveFrame %s Frame not processed", ToString().c_str());
        return false;
    }
    if (!m_pZigbeeCommand->IsCommandDone())
        return true;
    if (m_pZigbeeCommand->HasErrors())
        Log()->Write(1, "ZBJob_SendCommand::receiveFrame %s Response Error", ToString().c_str());
    else if (m_tTimeSent != 0 && KolderClock::Now() - m_tTimeSent >= m_iTimeout)
        // Too late: Run counts this sending as timed out and sends again, so its actions must
        // wait for the answer to that sending (else they would run twice).
        Log()->Write(2, "ZBJob_SendCommand::receiveFrame %s answer after the time-out", ToString().c_str());
    else if (ZigbeeNode_JobCallBack* pAction = m_pZigbeeCommand->m_pZigbeeNode_JobCallBack)
    {
        ZigbeeNode* pNode = m_pZigbeeCommand->m_pZigbeeNode;
        lock.Release();
        const bool bOk = pNode ? pNode->JobCallBack(this, true, pAction) : false;
        lock.Relock();
        if (!bOk)
        {
            Log()->Write(1, "ZBJob_SendCommand::receiveFrame %s Error in Callback", ToString().c_str());
            m_bCallbackFailed = true;
        }
    }
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_pZigbeeJobHandler->BroadcastCond();
    return true;
}
}  // namespace HX
