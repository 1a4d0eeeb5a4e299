#include "Zigbee/Jobs/ZBJob_OpenJoin.h"

#include <unistd.h>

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
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/ZigbeeDiscoQueue.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{
const int kQueueCapacity = 10;
const int kProtocolZigbee = 2;
}  // namespace

ZBJob_OpenJoin::ZBJob_OpenJoin(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, Device_Basic* pDevice,
                               uint8_t cPairTime, int iType, bool bMultiple, int iExpectedPnpDevice,
                               bool bReloadAfterPairing)
    : ZBJob_Base(pHandler, sName, sKey, pDevice),
      m_cPairTime(cPairTime),
      m_bAutoStop(cPairTime != ZB_PERMIT_JOIN_FOREVER),
      m_pZigbeeDiscoQueue(new ZigbeeDiscoQueue(kQueueCapacity)),
      m_iType(iType),
      m_bMultiple(bMultiple),
      m_iExpectedPnpDevice(iExpectedPnpDevice),
      m_bReloadAfterPairing(bReloadAfterPairing)
{
    PairingStatus(1, 0, 0, 0, 0);
}

// Out of line: the header only forward-declares the queue.
ZBJob_OpenJoin::~ZBJob_OpenJoin() = default;

void ZBJob_OpenJoin::PairingStatus(int iStatus, int iDevice, int iDeviceStatus, int iPK, int iAdded)
{
    NetworkHost* pEngine = m_pZigbee ? m_pZigbee->m_pHost : nullptr;
    if (pEngine)
        pEngine->UpdatePairingStatus(kProtocolZigbee, true, m_iJobID, iStatus, iDevice, iDeviceStatus, iPK, iAdded, 0);
}

bool ZBJob_OpenJoin::ReadyToRun()
{
    if (m_pZigbeeJobHandler)
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        m_pZigbeeJobHandler->AbortPollJobs();
        m_pZigbeeJobHandler->AbortRediscoverJobs();
        m_pZigbeeJobHandler->AbortConfigJobs();
    }
    return true;
}

bool ZBJob_OpenJoin::WindowOpen(time_t tNow)
{
    if (IsDone() || m_eDiscoState == DisoStateEnablingPairing || m_tPairingStart == 0)
        return false;
    return !m_bAutoStop || tNow - m_tPairingStart < m_cPairTime;
}

void ZBJob_OpenJoin::Run()
{
    if (!m_pZigbeeJobHandler || !m_pZigbee)
    {
        JobFailed();
        return;
    }
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    m_pZigbeeJobHandler->SetBlinking('S', 0, -1);
    const time_t tNow = KolderClock::Now();
    const int32_t iNowMs = int32_t(KolderClock::NowMs());
    if (IsDone())
        return;
    if (m_bAutoStop && m_eDiscoState == DiscoStateNoDevice && m_tPairingStart != 0 &&
        tNow - m_tPairingStart >= m_cPairTime)
    {
        JobFinish();
        return;
    }
    switch (m_eDiscoState)
    {
    case DisoStateEnablingPairing:
        m_pZigbee->EnableJoin(m_cPairTime);
        m_eJobStatus_set(JOBSTATUS_WAITING);
        PairingStatus(2, 0, 0, 0, m_iDevicesPaired);
        m_tNextRunAttempt_set(tNow + (m_bAutoStop ? m_cPairTime : 10));
        m_cFrameFlags = ZBJOB_FRAME_JOIN;
        m_eDiscoState = DiscoStateNoDevice;
        m_tPairingStart = tNow;
        SetNotesAndMessage("Add new devices now...\n", m_cPairTime, 0);
        break;
    case DiscoStateNoDevice:
        if (ZigbeeDiscoQueueEntry* pEntry = m_pZigbeeDiscoQueue->peek())
        {
            ZigbeeDeviceTable* pTable = m_pZigbee->m_pZigbeeDeviceTable;
            bool bForced = true;
            ZigbeeNode* pNode = nullptr;
            if (Device_Basic* pKnown = ChildByMac(pEntry->m_eui64))
                pNode = pKnown->m_pDevice_Hubrix ? pKnown->m_pDevice_Hubrix->m_pZigbeeNode : nullptr;
            if (pNode)
            {
                // A rejoin: the device stays, its node takes the address it joined with.
                pNode->m_iShortAddr_set(pEntry->m_iShortAddr);
                bForced = false;
            }
            else
            {
                pNode = new ZigbeeNode(m_pZigbee, pEntry->m_iShortAddr, pEntry->m_eui64);
                if (pTable)
                    pTable->add(pNode);
            }
            m_pZigbeeNode = pNode;
            m_eJobStatus_set(JOBSTATUS_WAITING);
            m_tNextRunAttempt_set(tNow);
            m_tLastDevice = tNow;
            m_eDiscoState = DiscoStateConfiguring;
            if (iNowMs == pEntry->m_iJoinTimeMs)
            {
                lock.Release();
                usleep(1000);
                lock.Relock();
            }
            PairingStatus(3, 0, 0, 0, m_iDevicesPaired);
            auto* pConfig = new ZBJob_ConfigNode(m_pZigbeeJobHandler, "zb_add_config", "", pNode, false, bForced);
            m_iConfigJobId = pConfig->m_iJobID;
            pConfig->m_cPriority_set((unsigned char)(m_cPriority - 1));
            m_pZigbeeJobHandler->AddJob(pConfig, false, true);
            m_eJobStatus_set(JOBSTATUS_WAITING);
            m_pZigbeeJobHandler->RemoveBlockedJob(this);
            return;
        }
        if (m_bExpectedPaired)
        {
            JobFinish();
            return;
        }
        m_eJobStatus_set(JOBSTATUS_WAITING);
        m_tNextRunAttempt_set(m_bAutoStop ? m_tPairingStart + m_cPairTime : tNow + 10);
        break;
    case DiscoStateConfiguring:
    {
        if (m_iConfigJobId == 0)
        {
            Log()->Write(1, "ZBJob_OpenJoin::Run %s No Job for configurating", ToString().c_str());
            JobFailed();
            return;
        }
        // The handler deletes finished jobs: a configuration job it no longer has is done.
        JobStatus eConfig = JOBSTATUS_SUCCESSFUL;
        const bool bKnown = m_pZigbeeJobHandler->JobStatusByID(m_iConfigJobId, &eConfig);
        if (bKnown && !Job::IsDone(eConfig))
        {
            m_eJobStatus_set(JOBSTATUS_WAITING);
            m_tNextRunAttempt_set(tNow + 5);
            break;
        }
        m_eDiscoState = DiscoStateDeviceAdded;
    }
        // fall through
    case DiscoStateDeviceAdded:
    {
        m_pZigbeeDiscoQueue->pop();
        m_iDevicesPaired++;
        ZigbeeNode* pNode = m_pZigbeeNode;
        const int iPK = pNode ? pNode->m_iPKDevice : 0;
        if (m_iExpectedPnpDevice != 0 && m_iExpectedPnpDevice == iPK)
            m_bExpectedPaired = true;
        const bool bConfigured = pNode && pNode->m_eConfigured == 1;
        PairingStatus(3, pNode ? pNode->m_iDeviceNum_get() : 0, bConfigured ? 2 : 3, iPK, m_iDevicesPaired);
        SetNotesAndMessage(bConfigured ? "Device was configured...\n" : "Device failed to configure\n", 60, 0);
        m_eDiscoState = DiscoStateNoDevice;
        m_tLastDevice = tNow;
        m_eJobStatus_set(JOBSTATUS_WAITING);
        m_tNextRunAttempt_set(tNow);
        break;
    }
    default:
        Log()->Write(1, "ZBJob_OpenJoin::Run %s UNKNOWN State. State %d", ToString().c_str(), m_eDiscoState);
        JobFailed();
        return;
    }
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        lock.Release();
        m_pZigbeeJobHandler->BlockAllJobs(this);
    }
}

Device_Basic* ZBJob_OpenJoin::ChildByMac(const uint8_t* pEui64)
{
    NetworkHost* pEngine = m_pZigbee ? m_pZigbee->m_pHost : nullptr;
    Device_Basic* pNetwork =
        m_pZigbee && m_pZigbee->m_pDevice_Hubrix ? m_pZigbee->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pEngine || !pEngine->m_pUserData_get() || !pNetwork)
        return nullptr;
    VariableHold hold(pEngine);
    Device_Basic* p = pEngine->m_pUserData_get()->m_hxc_Device_Basic_FindByMac(eui64ToHexString(pEui64).c_str());
    if (!p || p->m_bDeleted || p == pNetwork || p->m_pDevice_Basic_TopMost() != pNetwork)
        return nullptr;
    return p;
}

bool ZBJob_OpenJoin::DeleteDeviceIfFound(const uint8_t* pEui64, int& iDevice_Num)
{
    iDevice_Num = -1;
    const std::string sEui = eui64ToHexString(pEui64);
    uint16_t iPending = 0;
    if (m_pZigbee && m_pZigbee->IsWaitingForRemove(sEui, iPending))
        m_pZigbee->RemoveNodeWaitingForRemove(sEui, true);
    Device_Basic* pDevice = ChildByMac(pEui64);
    if (!pDevice || m_pZigbeeDiscoQueue->exist(pEui64))
        return false;
    iDevice_Num = pDevice->m_iDevice_Num;
    if (ZigbeeNode* pNode = pDevice->m_pDevice_Hubrix ? pDevice->m_pDevice_Hubrix->m_pZigbeeNode : nullptr)
    {
        pNode->ResetNode();
        pDevice->Delete(false);
    }
    return true;
}

bool ZBJob_OpenJoin::receiveFrame(ZigbeeFrame* pFrame)
{
    if (!m_pZigbeeJobHandler || !pFrame || pFrame->m_eFrameType != ZIGBEE_FRAME_JOIN)
        return false;
    KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    const uint8_t cDecision = pFrame->m_cDecision, cStatus = pFrame->m_cStatus;
    const uint16_t iShort = pFrame->m_iShortAddr;
    if (cDecision == ZB_JOIN_DECISION_JOINED)
    {
        if (!WindowOpen(KolderClock::Now()))
        {
            Log()->Write(2, "ZBJob_OpenJoin::receiveFrame %s join of 0x%04x while joining is closed", ToString().c_str(),
                         iShort);
            return false;
        }
        if (Device_Basic* pKnown = m_pZigbeeDiscoQueue->exist(pFrame->m_eui64) ? nullptr : ChildByMac(pFrame->m_eui64))
        {
            Log()->Write(2, "ZBJoin_OpenJoin::receiveFrame %s, join request arrived from existing (%d), replaced",
                         ToString().c_str(), pKnown->m_iDevice_Num);
            PairingStatus(3, pKnown->m_iDevice_Num, 4, 0, 0);
        }
        if (m_pZigbee)
            m_pZigbee->RemoveUnknownNode(iShort, true);
        SetNotesAndMessage("Device detected", 60, 0);
        ZigbeeDiscoQueueEntry entry;
        entry.m_iShortAddr = iShort;
        memcpy(entry.m_eui64, pFrame->m_eui64, 8);
        entry.m_iJoinTimeMs = int32_t(KolderClock::NowMs());
        if (!m_pZigbeeDiscoQueue->add(entry))
        {
            Log()->Write(1, "ZBJob_OpenJoin::receiveFrame %s device NOT added successfully to the QUEUE",
                         ToString().c_str());
            m_sNotes_set("Too many devices joined at once: the queue of 10 is full");
            JobFailed();
            return true;
        }
        if (m_eDiscoState == DiscoStateNoDevice || m_eDiscoState == DiscoStateDeviceAdded)
        {
            m_tNextRunAttempt_set(KolderClock::Now());
            m_eJobStatus_set(JOBSTATUS_QUEUED);
            m_pZigbeeJobHandler->BroadcastCond();
        }
        return true;
    }
    if (cStatus == ZB_JOIN_STATUS_DEVICE_LEFT && cDecision == ZB_JOIN_DECISION_NO_ACTION)
    {
        int iDevice = -1;
        if (DeleteDeviceIfFound(pFrame->m_eui64, iDevice))
            Log()->Write(2, "ZBJob_OpenJoin::receiveFrame %s device %d left the network, removed", ToString().c_str(),
                         iDevice);
        if (m_pZigbee)
            m_pZigbee->RemoveUnknownNode(iShort, true);
        return true;
    }
    Log()->Write(10, "ZBJob_OpenJoin::receiveFrame %s Decision was not 0x00. was: %x", ToString().c_str(), cDecision);
    return false;
}

void ZBJob_OpenJoin::JobFinish()
{
    Log()->Write(10, "ZBJob_OpenJoin::JobFinish %s pair finished. %d devices paired, Job Id: %d", ToString().c_str(),
                 m_iDevicesPaired, m_iJobID);
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    if (m_pZigbee)
        m_pZigbee->DisableJoin();
    if (m_iDevicesPaired > 0 && m_bReloadAfterPairing && m_pZigbeeJobHandler)
        m_pZigbeeJobHandler->QuitAfterThisJob(true, false, "new zigbee device");
    m_cFrameFlags = 0;
    if (m_pZigbeeJobHandler)
        m_pZigbeeJobHandler->BroadcastCond();
}

void ZBJob_OpenJoin::m_eJobStatus_set(JobStatus eStatus)
{
    if (eStatus != m_eJobStatus && m_pZigbeeJobHandler)
    {
        if (eStatus == JOBSTATUS_SUCCESSFUL)
        {
            PairingStatus(4, 0, 0, 0, m_iDevicesPaired);
            if (m_iDevicesPaired > 0)
                m_pZigbeeJobHandler->SetBlinking('X', 2, 1);
            else
                m_pZigbeeJobHandler->SetBlinking(1, 0, -1);
        }
        else if (eStatus == JOBSTATUS_FAILED)
        {
            PairingStatus(2, 0, 0, 0, m_iDevicesPaired);
            m_pZigbeeJobHandler->SetBlinking('E', 2, 1);
        }
        else if (eStatus == JOBSTATUS_ABORTED)
            PairingStatus(2, 0, 0, 0, m_iDevicesPaired);
    }
    ZBJob_Base::m_eJobStatus_set(eStatus);
}

bool ZBJob_OpenJoin::Abort(bool bRequeue)
{
    if (m_pZigbeeJobHandler)
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        if (m_cPairTime != 0 && m_pZigbee)
            m_pZigbee->DisableJoin();
        Log()->Write(2, "ZBJob_OpenJoin::Abort %s", ToString().c_str());
        m_eJobStatus_set(JOBSTATUS_ABORTED);
    }
    Cancel(true, false);
    m_cFrameFlags = 0;
    return ZBJob_Base::Abort(bRequeue);
}

bool ZBJob_OpenJoin::Cancel(bool bCloseJoin, bool bLeaveRunning)
{
    const time_t tNow = KolderClock::Now();
    if (m_eDiscoState == DiscoStateNoDevice)
        Log()->Write(24, "ZBJob_OpenJoin::Cancel %s", ToString().c_str());
    else if (m_bAutoStop)
        Log()->Write(1, "ZBJob_OpenJoin::Cancel %s still waiting %d secs", ToString().c_str(),
                     int(m_tPairingStart + m_cPairTime - tNow));
    else
        Log()->Write(1, "ZBJob_OpenJoin::Cancel %s still waiting", ToString().c_str());
    if (bCloseJoin && m_pZigbee)
        m_pZigbee->DisableJoin();
    if (!m_pZigbeeJobHandler)
        return true;
    m_pZigbeeJobHandler->RemoveBlockedJob(this);
    if (!bLeaveRunning)
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        if (m_eJobStatus != JOBSTATUS_ABORTED)
        {
            if (!IsDone())
                JobDone();
            m_pZigbeeJobHandler->BroadcastCond();
        }
    }
    return true;
}
}  // namespace HX
