#include "Zigbee/Jobs/ZBJob_RediscoverDevice.h"

#include <string.h>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "Zigbee/Jobs/ZBJob_ConfigNode.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{

ZBJob_RediscoverDevice::ZBJob_RediscoverDevice(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                                               unsigned short iShortAddr, unsigned int iTimeout)
    : ZBJob_Base(pHandler, sName, sKey, ZigbeeJobHandler::NetworkDevice(pHandler)),
      m_iShortAddr(iShortAddr),
      m_iTimeout(int(iTimeout))
{
    m_cFrameFlags = 0;
    if (m_pZigbee)
        m_pZigbee->EditUnknownNode(iShortAddr, true);
    m_cPriority_set(ZIGBEE_PRIORITY_REDISCOVER);
}

ZBJob_RediscoverDevice::~ZBJob_RediscoverDevice()
{
    UnsetPointers();
    delete m_pZigbeeCommand;
}

bool ZBJob_RediscoverDevice::ReadyToRun()
{
    if (m_pZigbeeJobHandler)
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        m_pZigbeeJobHandler->m_pZBJob_RediscoverDevice = this;
    }
    return true;
}

void ZBJob_RediscoverDevice::UnsetPointers()
{
    if (!m_pZigbeeJobHandler)
        return;
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    if (m_pZigbeeJobHandler->m_pZBJob_RediscoverDevice == this)
        m_pZigbeeJobHandler->m_pZBJob_RediscoverDevice = nullptr;
}

bool ZBJob_RediscoverDevice::Abort(bool bRequeue)
{
    UnsetPointers();
    if (m_eJobStatus != JOBSTATUS_RUNNING && m_eJobStatus != JOBSTATUS_WAITING)
        bRequeue = false;
    return ZBJob_Base::Abort(bRequeue);
}

void ZBJob_RediscoverDevice::JobDone()
{
    if (m_pZigbee)
        m_pZigbee->RemoveUnknownNode(m_iShortAddr, true);
    UnsetPointers();
    ZBJob_Base::JobDone();
}

void ZBJob_RediscoverDevice::JobFailed()
{
    UnknownNodeStruct info;
    if (m_pZigbee && m_pZigbee->IsUnknownNode(m_iShortAddr, info))
    {
        m_pZigbee->EditUnknownNode(m_iShortAddr, false);
        const int iFails = m_pZigbee->IncrementUnknownNodeFail(m_iShortAddr, true);
        const long iSilent = long(KolderClock::Now() - info.m_tTime);
        if (iFails >= kMaxFails && iSilent >= kForgetSeconds)
        {
            Log()->Write(2,
                         "ZBJob_RediscoverDevice::JobFailed %s removing %04x from unknown list fails: %d, last contact: "
                         "%d s ago",
                         ToString().c_str(), m_iShortAddr, iFails, int(iSilent));
            m_pZigbee->RemoveUnknownNode(m_iShortAddr, true);
        }
    }
    else
        Log()->Write(1, "ZBJob_RediscoverDevice::JobFailed %s %04x not in the unknown list", ToString().c_str(),
                     m_iShortAddr);
    UnsetPointers();
    ZBJob_Base::JobFailed();
}

void ZBJob_RediscoverDevice::WakeUp()
{
    Log()->Write(2, "ZBJob_RediscoverDevice::receiveFrame %s Waking up", ToString().c_str());
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_pZigbeeJobHandler->BroadcastCond();
}

void ZBJob_RediscoverDevice::Run()
{
    if (!m_pZigbeeJobHandler || !m_pZigbee)
    {
        ZBJob_Base::JobFailed();
        return;
    }
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    Log()->Write(10, "ZBJob_RediscoverDevice::Run %s", ToString().c_str());
    const time_t tNow = KolderClock::Now();
    if (m_iStage == 0)
    {
        unsigned char eui[8] = {0};
        ZigbeeDeviceTable* pTable = m_pZigbee->m_pZigbeeDeviceTable;
        NetworkHost* pEngine = m_pZigbee->m_pHost;
        Device_Basic* pKnown = nullptr;
        if (pTable && pTable->exist(m_iShortAddr, eui) && pEngine && pEngine->m_pUserData_get())
        {
            VariableHold hold(pEngine);
            pKnown = pEngine->m_pUserData_get()->m_hxc_Device_Basic_FindByMac(eui64ToHexString(eui).c_str());
        }
        if (pKnown)
        {
            Log()->Write(10, "ZBJob_RediscoverDevice::Run %s device with short Address 0x%04x already exist and is device %d",
                         ToString().c_str(), m_iShortAddr, pKnown->m_iDevice_Num);
            JobDone();
            return;
        }
        m_cFrameFlags = ZBJOB_FRAME_ACK | ZBJOB_FRAME_MESSAGE;
        delete m_pZigbeeCommand;
        m_pZigbeeCommand = ZigbeeZDOHandler::SendIEEEAddressRequest(m_iShortAddr);
        if (!m_pZigbeeCommand || !m_pZigbeeCommand->send(m_pZigbee, 5))
        {
            Log()->Write(1, "ZBJob_RediscoverDevice::Run %s Fail Sending IEEE Address request to 0x%04x",
                         ToString().c_str(), m_iShortAddr);
            m_cFrameFlags = 0;
            JobFailed();
            return;
        }
        m_tTimeSent = tNow;
        m_bInFlight = true;
        m_bAnswerReceived = m_bAcknowledged = false;
        m_tNextRunAttempt_set(tNow + m_iTimeout);
        m_iStage = 1;
        m_eJobStatus_set(JOBSTATUS_WAITING);
        lock.Release();
        m_pZigbeeJobHandler->BlockAllJobs(this);
        return;
    }
    if (m_iStage == 1)
    {
        if (!(m_bAnswerReceived && m_bAcknowledged))
        {
            if (tNow - m_tTimeSent < m_iTimeout)
            {
                m_tNextRunAttempt_set(m_tTimeSent + m_iTimeout);
                m_eJobStatus_set(JOBSTATUS_WAITING);
                lock.Release();
                m_pZigbeeJobHandler->BlockAllJobs(this);
                return;
            }
            Log()->Write(2, "ZBJob_RediscoverDevice::Run %s Timeout waiting for IEEE Address for 0x%04x",
                         ToString().c_str(), m_iShortAddr);
            m_cFrameFlags = 0;
            JobFailed();
            return;
        }
        m_cFrameFlags = 0;
        m_iStage = 2;
    }
    if (m_iStage == 2)
    {
        memcpy(m_eui64, m_ZigbeeZDOHandler.m_IEEEAddr, 8);
        const unsigned short iAsked = m_iShortAddr;
        m_iShortAddr = m_ZigbeeZDOHandler.m_iNwkAddr;
        Log()->Write(27, "ZBJob_RediscoverDevice::Run %s Adding device 0x%04x, eui: %s", ToString().c_str(),
                     m_iShortAddr, eui64ToHexString(m_eui64).c_str());
        auto* pNode = new ZigbeeNode(m_pZigbee, m_iShortAddr, m_eui64);
        if (m_pZigbee->m_pZigbeeDeviceTable)
            m_pZigbee->m_pZigbeeDeviceTable->add(pNode);
        m_iShortAddr = iAsked;  // the unknown entry is the address that was asked
        JobDone();
        m_pZigbeeJobHandler->AddJob(
            new ZBJob_ConfigNode(m_pZigbeeJobHandler, "zb_rediscover_config", "", pNode, true, true), false, true);
        return;
    }
    Log()->Write(1, "ZBJob_RediscoverDevice::Run %s invalid stage number %d", ToString().c_str(), m_iStage);
    JobFailed();
}

bool ZBJob_RediscoverDevice::receiveFrame(ZigbeeFrame* pFrame)
{
    if (!m_pZigbeeJobHandler || !pFrame)
        return false;
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    Log()->Write(27, "ZBJob_RediscoverDevice::receiveFrame %s profile 0x%04x cluster 0x%04x", ToString().c_str(),
                 pFrame->m_iProfileId, pFrame->m_iClusterId);
    if (!m_bInFlight || m_iStage != 1 || pFrame->m_iProfileId != ZB_PROFILE_ZDO)
        return false;
    if (pFrame->m_eFrameType == ZIGBEE_FRAME_ACK)
    {
        if (!pFrame->CompareAckWithCommand(m_pZigbeeCommand) || pFrame->m_cStatus != ZB_STACK_SUCCESS)
            return false;
        m_bAcknowledged = true;
        if (m_bAnswerReceived)
            WakeUp();
        return true;
    }
    if (pFrame->m_eFrameType != ZIGBEE_FRAME_MESSAGE || pFrame->m_iClusterId != ZDO_IEEE_ADDRESS_RESPONSE)
        return false;
    // The frame's own decoding noted who sent it (its short address now names the address the
    // answer carries): a forged answer from elsewhere must not make a device.
    if (pFrame->m_ZigbeeZDOHandler.m_iSenderAddr != m_iShortAddr)
    {
        Log()->Write(2, "ZBJob_RediscoverDevice::receiveFrame %s IEEE address answer from 0x%04x, asked 0x%04x: ignored",
                     ToString().c_str(), pFrame->m_ZigbeeZDOHandler.m_iSenderAddr, m_iShortAddr);
        return false;
    }
    if (!m_ZigbeeZDOHandler.HandleZDOMessage(pFrame))
        return false;
    if (m_ZigbeeZDOHandler.m_iNwkAddr != m_iShortAddr)
    {
        Log()->Write(10, "ZBJob_RediscoverDevice::receiveFrame %s shortAdd doesn't coincide expecting: 0x%04x got: 0x%04x",
                     ToString().c_str(), m_iShortAddr, m_ZigbeeZDOHandler.m_iNwkAddr);
        return false;
    }
    m_bAnswerReceived = true;
    if (m_bAcknowledged)
        WakeUp();
    return true;
}
}  // namespace HX
