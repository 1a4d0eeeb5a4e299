#include "Zigbee/Jobs/ZBJob_RemoveNode.h"

#include <string.h>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{

// The node of the network's child device whose MAC is this EUI-64, or null.
ZigbeeNode* NodeByMac(ZigbeeJobHandler* pHandler, const unsigned char* pEui64)
{
    Device_Basic* pNetwork = ZigbeeJobHandler::NetworkDevice(pHandler);
    NetworkHost* pEngine = NetworkHost::Of(pNetwork ? pNetwork->m_pJobHandler_Hubrix : nullptr);
    if (!pEui64 || !pEngine || !pEngine->m_pUserData_get())
        return nullptr;
    VariableHold hold(pEngine);
    Device_Basic* p = pEngine->m_pUserData_get()->m_hxc_Device_Basic_FindByMac(eui64ToHexString(pEui64).c_str());
    if (!p || p->m_bDeleted || p == pNetwork || p->m_pDevice_Basic_TopMost() != pNetwork || !p->m_pDevice_Hubrix)
        return nullptr;
    return p->m_pDevice_Hubrix->m_pZigbeeNode;
}
}  // namespace

ZBJob_RemoveNode::ZBJob_RemoveNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                                   const unsigned char* pEui64, unsigned short iShortAddr, unsigned char cOption,
                                   unsigned int iTimeout)
    : ZBJob_Base(pHandler, sName, sKey, ZigbeeJobHandler::NetworkDevice(pHandler)),
      m_pZigbeeNode(NodeByMac(pHandler, pEui64))
{
    init(pEui64, iShortAddr, cOption, iTimeout);
}

ZBJob_RemoveNode::ZBJob_RemoveNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, ZigbeeNode* pNode,
                                   unsigned char cOption, unsigned int iTimeout)
    : ZBJob_Base(pHandler, sName, sKey, ZigbeeJobHandler::NetworkDevice(pHandler)), m_pZigbeeNode(pNode)
{
    init(pNode ? pNode->m_eui64 : nullptr, pNode ? pNode->m_iShortAddr : 0, cOption, iTimeout);
}

ZBJob_RemoveNode::~ZBJob_RemoveNode() { delete m_pZigbeeCommand; }

void ZBJob_RemoveNode::init(const unsigned char* pEui64, unsigned short iShortAddr, unsigned char cOption,
                            unsigned int iTimeout)
{
    if (pEui64)
        memcpy(m_eui64, pEui64, 8);
    m_iShortAddr = iShortAddr;
    m_cOption = cOption;
    m_iTimeout = iTimeout;
    m_cFrameFlags = 0;
    m_bSent = m_bAnswered = m_bAcknowledged = false;
    m_tTimeSent = 0;
}

std::string ZBJob_RemoveNode::Who()
{
    char s[64];
    if (m_pZigbeeNode)
        snprintf(s, sizeof(s), "0x%04x (%d)", m_iShortAddr, m_pZigbeeNode->m_iDeviceNum_get());
    else
        snprintf(s, sizeof(s), "%s", eui64ToHexString(m_eui64).c_str());
    return s;
}

bool ZBJob_RemoveNode::ReadyToRun()
{
    if (m_pZigbeeJobHandler)
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        m_pZigbeeJobHandler->AbortPollJobs();
        m_pZigbeeJobHandler->AbortRediscoverJobs();
    }
    return true;
}

void ZBJob_RemoveNode::Run()
{
    if (!m_pZigbeeJobHandler)
    {
        ZBJob_Base::JobFailed();
        return;
    }
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    Log()->Write(27, "ZBJob_RemoveNode::Run %s Starting", ToString().c_str());
    const time_t tNow = KolderClock::Now();
    if (m_tTimeSent != 0 && tNow - m_tTimeSent >= (time_t)m_iTimeout)
    {
        Log()->Write(1, "ZBJob_RemoveNode::Run %s Timeout waiting for response from %s", ToString().c_str(),
                     Who().c_str());
        m_cFrameFlags = 0;
        JobFailed();
        return;
    }
    if (m_bSent && !(m_bAnswered && m_bAcknowledged))
    {
        Log()->Write(27, "ZBJob_RemoveNode::Run %s not response yet", ToString().c_str());
        m_tNextRunAttempt_set(m_tTimeSent + m_iTimeout);
        m_eJobStatus_set(JOBSTATUS_WAITING);
    }
    else if (m_bSent)
    {
        m_cFrameFlags = 0;
        if (m_ZigbeeZDOHandler.m_cStatus != ZDO_STATUS_SUCCESS)
        {
            Log()->Write(1, "ZBJob_RemoveNode::Run %s wrong status response received from %s response 0x%02x",
                         ToString().c_str(), Who().c_str(), m_ZigbeeZDOHandler.m_cStatus);
            JobFailed();
        }
        else
        {
            Log()->Write(27, "ZBJob_RemoveNode::Run %s Removed device %s", ToString().c_str(), Who().c_str());
            JobDone();
        }
        return;
    }
    else
    {
        Log()->Write(27, "ZBJob_RemoveNode::Run %s Sending Leave Request to %s", ToString().c_str(), Who().c_str());
        delete m_pZigbeeCommand;
        m_pZigbeeCommand = m_pZigbeeNode ? ZigbeeZDOHandler::SendLeaveRequest(m_pZigbeeNode, m_cOption)
                                         : ZigbeeZDOHandler::SendLeaveRequest(m_eui64, m_iShortAddr, m_cOption);
        m_cFrameFlags = ZBJOB_FRAME_ACK | ZBJOB_FRAME_MESSAGE | ZBJOB_FRAME_JOIN;
        if (!m_pZigbeeCommand || !m_pZigbeeCommand->send(m_pZigbee, 5))
        {
            Log()->Write(1, "ZBJob_RemoveNode::Run %s Fail Sending Leave Request to %s", ToString().c_str(),
                         Who().c_str());
            m_cFrameFlags = 0;
            JobFailed();
            return;
        }
        m_tTimeSent = tNow;
        m_bSent = true;
        m_bAnswered = m_bAcknowledged = false;
        m_tNextRunAttempt_set(tNow + m_iTimeout);
        m_eJobStatus_set(JOBSTATUS_WAITING);
        Log()->Write(27, "ZBJob_RemoveNode::Run %s Leave Request to %s sent", ToString().c_str(), Who().c_str());
    }
    Log()->Write(27, "ZBJob_RemoveNode::Run %s sleeping others ", ToString().c_str());
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        lock.Release();
        m_pZigbeeJobHandler->BlockAllJobs(this);
    }
}

void ZBJob_RemoveNode::WakeUp()
{
    Log()->Write(2, "ZBJob_RemoveNode::receiveFrame %s Waking up", ToString().c_str());
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_pZigbeeJobHandler->BroadcastCond();
}

bool ZBJob_RemoveNode::receiveFrame(ZigbeeFrame* pFrame)
{
    if (!m_pZigbeeJobHandler || !pFrame)
        return false;
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    Log()->Write(27, "ZBJob_RemoveNode::receiveFrame %s profile 0x%04x cluster 0x%04x", ToString().c_str(),
                 pFrame->m_iProfileId, pFrame->m_iClusterId);
    bool bTaken = false;
    if (!m_bSent || IsDone())
        bTaken = false;
    else if (pFrame->m_eFrameType == ZIGBEE_FRAME_ACK)
    {
        if (pFrame->CompareAckWithCommand(m_pZigbeeCommand) && pFrame->m_cStatus == ZB_STACK_SUCCESS)
        {
            m_bAcknowledged = true;
            if (m_bAnswered)
                WakeUp();
            bTaken = true;
        }
    }
    else if (pFrame->m_eFrameType == ZIGBEE_FRAME_MESSAGE && pFrame->m_iClusterId == ZDO_MGMT_LEAVE_RESPONSE)
    {
        // Only the node asked can confirm its own leave.
        if (pFrame->m_iProfileId != ZB_PROFILE_ZDO || pFrame->m_iShortAddr != m_iShortAddr)
            Log()->Write(2, "ZBJob_RemoveNode::receiveFrame %s Mgmt_Leave_rsp from 0x%04x profile 0x%04x, not ours",
                         ToString().c_str(), pFrame->m_iShortAddr, pFrame->m_iProfileId);
        else if (m_ZigbeeZDOHandler.HandleZDOMessage(pFrame))
        {
            m_bAnswered = true;
            if (m_bAcknowledged)
                WakeUp();
            bTaken = true;
        }
    }
    Log()->Write(27, "ZBJob_RemoveNode::receiveFrame %s taken %d", ToString().c_str(), int(bTaken));
    return bTaken;
}

void ZBJob_RemoveNode::JobFailed()
{
    Log()->Write(27, "ZBJob_RemoveNode::JobFailed %s", ToString().c_str());
    if (m_cOption != ZDO_LEAVE_REJOIN_JOB && m_pZigbee)
        m_pZigbee->AddNodeWaitingForRemove(m_iShortAddr, eui64ToHexString(m_eui64), true);
    RemoveAndQuit();
    ZBJob_Base::JobFailed();
}

void ZBJob_RemoveNode::JobDone()
{
    Log()->Write(27, "ZBJob_RemoveNode::JobDone %s", ToString().c_str());
    if (m_pZigbee)
        m_pZigbee->RemoveNodeWaitingForRemove(eui64ToHexString(m_eui64), true);
    RemoveAndQuit();
    ZBJob_Base::JobDone();
}

void ZBJob_RemoveNode::RemoveAndQuit()
{
    if (!m_pZigbeeNode || !m_pZigbeeJobHandler)
        return;
    m_pZigbeeJobHandler->SetBlinking('X', 2, 1);
    if (Device_Basic* pDevice = m_pZigbeeNode->DeviceBasic())
        pDevice->Delete(false);
    m_pZigbeeJobHandler->QuitAfterThisJob(true, false, "zigbee remove");
}
}  // namespace HX
