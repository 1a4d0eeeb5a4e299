// Frames the module sent by itself: moved off the receive thread as alarm 52, then offered to the
// jobs that wait for frames and otherwise to the node they came from. Also the purge of queued
// sends that a newer command replaces, and the lookup of a node's device. Also what the link's
// frames ask of their host (ZWaveLinkHost), read here so that the link never reads it itself.
#include <stdlib.h>

#include <list>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_Base.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace HX
{
namespace
{
constexpr time_t kPendingDataDropSeconds = 61;

// The frame as a node's command, when it is one with a known source node.
ZW_ApplicationCommandHandler* NodeCommand(ZWaveFrame* pFrame)
{
    auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame);
    return pCommand && pCommand->m_pZWaveNode ? pCommand : nullptr;
}

bool IsNonceGet(ZW_ApplicationCommandHandler* pCommand)
{
    return pCommand && pCommand->m_cCommandClass == COMMAND_CLASS_SECURITY &&
           pCommand->m_cCommand == SECURITY_NONCE_GET;
}

void DeleteIfDispatched(ZWaveFrame* pFrame)
{
    if (pFrame->m_bDeleteAfterDispatch)
        delete pFrame;
}

// The node objects that exist. A received frame carries a node pointer from its arrival (the
// receive thread looks the node up) to its delivery on the alarm thread, a second at a time while a
// job holds it back (up to a minute); meanwhile a removal, a reload, a reset or a manager's end may
// free the node on another thread. Posting a frame and freeing a node both hold the mutex, so a
// frame is either posted before the node goes (and dropped with it) or finds it gone.
struct KnownNodes
{
    std::mutex m_Mutex;
    std::unordered_set<const ZWaveNode*> m_setNodes;
};

KnownNodes& Known()
{
    // Never destroyed: nodes may still be freed while static objects are torn down.
    static KnownNodes* pKnown = new KnownNodes;
    return *pKnown;
}

// Under Known().m_Mutex: whether the node pFrame names, if any, still exists.
bool NodeKnown(const ZWaveFrame* pFrame)
{
    return !pFrame->m_pZWaveNode || Known().m_setNodes.count(pFrame->m_pZWaveNode) != 0;
}

// Logs and frees a received frame whose node is gone: pNode while it is being freed, else null
// (the frame's source, when it names one, is logged instead).
void DropFrame(ZWaveFrame* pFrame, const char* sWhere, const ZWaveNode* pNode)
{
    int iNode = 0, iEndpoint = 0;
    if (pNode)
    {
        iNode = pNode->m_cNodeID;
        iEndpoint = pNode->m_cEndpoint;
    }
    else if (auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame))
        iNode = pCommand->m_cSourceNodeID;
    LoggerWrapper::GetInstance()->Write(2, "ZWaveJobHandler::%s m_iFrameID %d %s node %d endpoint %d is gone: dropped",
                                        sWhere, pFrame->m_iFrameID, pFrame->m_sName, iNode, iEndpoint);
    pFrame->m_pZWaveNode = nullptr;
    DeleteIfDispatched(pFrame);
}
}  // namespace

void ZWaveJobHandler::NodeMade(ZWaveNode* pNode)
{
    std::lock_guard<std::mutex> lock(Known().m_Mutex);
    Known().m_setNodes.insert(pNode);
}

void ZWaveJobHandler::NodeFreed(ZWaveNode* pNode)
{
    std::vector<AlarmInfo> vectDropped;
    {
        std::lock_guard<std::mutex> lock(Known().m_Mutex);
        Known().m_setNodes.erase(pNode);
        // The alarm mutex nests inside this one, as when a frame is posted; never the other way.
        AlarmManager* pAlarms = pNode->m_pZWaveJobHandler ? pNode->m_pZWaveJobHandler->m_pAlarmManager_get() : nullptr;
        if (pAlarms)
            vectDropped = pAlarms->CancelAlarmsIf(
                [pNode](const AlarmInfo& info)
                {
                    return info.m_iType == ZWAVE_ALARM_RECEIVED_FRAME && info.m_pData &&
                           static_cast<ZWaveFrame*>(info.m_pData)->m_pZWaveNode == pNode;
                });
    }
    for (const AlarmInfo& info : vectDropped)
        DropFrame(static_cast<ZWaveFrame*>(info.m_pData), "NodeFreed", pNode);
}

void ZWaveJobHandler::PostFrame(long lSeconds, ZWaveFrame* pFrame)
{
    std::unique_lock<std::mutex> lock(Known().m_Mutex);
    if (NodeKnown(pFrame))
    {
        PostAlarm(lSeconds, ZWAVE_ALARM_RECEIVED_FRAME, pFrame, false);
        return;
    }
    lock.unlock();
    DropFrame(pFrame, "PostFrame", nullptr);
}

void ZWaveJobHandler::ReceivedFrame(ZWaveFrame* pFrame)
{
    if (!pFrame)
        return;
    if (m_bQuit)
    {
        DeleteIfDispatched(pFrame);
        return;
    }
    ZW_ApplicationCommandHandler* pCommand = NodeCommand(pFrame);
    int iFloodingNode = 0;
    {
        // The node looked up on arrival may have gone since; while the mutex is held it stays.
        std::lock_guard<std::mutex> lock(Known().m_Mutex);
        if (NodeKnown(pFrame))
        {
            if (pCommand && pCommand->m_pZWaveNode->m_bSendingNonceReport && IsNonceGet(pCommand))
                iFloodingNode = pCommand->m_pZWaveNode->m_cNodeID;
            else
            {
                PostAlarm(0, ZWAVE_ALARM_RECEIVED_FRAME, pFrame, false);
                return;
            }
        }
    }
    if (!iFloodingNode)
    {
        DropFrame(pFrame, "ReceivedFrame", nullptr);
        return;
    }
    // A node that asks for nonces faster than they are answered is not queued behind itself.
    LoggerWrapper::GetInstance()->Write(1, "ZWaveJobHandler::ReceivedFrame NONCE_GET flood node %d", iFloodingNode);
    DeleteIfDispatched(pFrame);
}

void ZWaveJobHandler::DoReceivedFrame(ZWaveFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    {
        // Freed between its alarm's pick-up and now, the node has not dropped the frame.
        std::unique_lock<std::mutex> lockKnown(Known().m_Mutex);
        if (!NodeKnown(pFrame))
        {
            lockKnown.unlock();
            DropFrame(pFrame, "DoReceivedFrame", nullptr);
            return;
        }
    }
    ZW_ApplicationCommandHandler* pCommand = NodeCommand(pFrame);
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    // Jobs added or removed while a job looks at the frame do not disturb the walk.
    const std::list<nsJobHandler::Job*> listJobs = m_listJob;
    pLog->Write(24, "ZWaveJobHandler::DoReceivedFrame m_iFrameID %d %s node %d command 0x%x data %s", pFrame->m_iFrameID,
                pFrame->m_sName, pFrame->m_pZWaveNode ? pFrame->m_pZWaveNode->m_cNodeID : 0, pFrame->GetFunctionID(),
                ZWaveFrame::DataLogText(pFrame->m_cType, pFrame->GetFunctionID(), pFrame->m_pData, pFrame->m_iDataLen, false)
                    .c_str());
    bool bTaken = false;
    for (nsJobHandler::Job* pJob : listJobs)
    {
        // A job that an earlier one ended meanwhile is not looked at.
        if (!ContainsJob(pJob))
            continue;
        const int iStatus = pJob->m_eJobStatus;
        if (iStatus == nsJobHandler::Job::JOBSTATUS_PENDINGDATA)
        {
            if (KolderClock::Now() - pJob->m_tsStatusChanged.tv_sec >= kPendingDataDropSeconds)
            {
                pLog->Write(2, "ZWaveJobHandler::DoReceivedFrame m_iFrameID %d dropping due to collission with %s",
                            pFrame->m_iFrameID, pJob->ToString().c_str());
                lock.Release();
                DeleteIfDispatched(pFrame);
                return;
            }
            pLog->Write(24, "ZWaveJobHandler::DoReceivedFrame m_iFrameID %d collission with %s", pFrame->m_iFrameID,
                        pJob->ToString().c_str());
            if (IsNonceGet(pCommand) && m_pNonceGetPending)
            {
                // Both sides want to send securely at once: the node's request is answered and the
                // send that waited for the node's nonce runs again.
                auto* pSend = pJob->GetType() == "ZWJob_SendData" ? static_cast<ZWJob_SendData*>(pJob) : nullptr;
                if (pSend && pSend->m_pZWaveNode && pSend->m_pZWaveNode->m_cNodeID == pCommand->m_pZWaveNode->m_cNodeID)
                {
                    pLog->Write(2, "ZWaveJobHandler::DoReceivedFrame m_iFrameID %d NONCE collission with %s",
                                pFrame->m_iFrameID, pJob->ToString().c_str());
                    pSend->m_bNonceCollision = true;
                    pSend->m_tNextRunAttempt_set(0);
                }
                if (m_pZWaveSerial)
                    m_pZWaveSerial->CancelInterceptFrame(m_pNonceGetPending);
                lock.Release();
                pCommand->m_pZWaveNode->HandlePollUpdate(pCommand, nullptr);
                DeleteIfDispatched(pFrame);
                return;
            }
            // Delivered later, once the job has moved on.
            lock.Release();
            PostFrame(1, pFrame);
            return;
        }
        if (iStatus == nsJobHandler::Job::JOBSTATUS_WAITING)
        {
            auto* pZWJob = dynamic_cast<ZWJob_Base*>(pJob);
            if (!pZWJob)
                continue;
            pLog->Write(24, "ZWaveJobHandler::DoReceivedFrame m_iFrameID %d passing to %s", pFrame->m_iFrameID,
                        pJob->ToString().c_str());
            if (pZWJob->ReceivedFrame(pFrame))
            {
                bTaken = true;
                break;
            }
        }
    }
    lock.Release();
    if (!bTaken)
    {
        auto* pUpdate = dynamic_cast<ZW_ApplicationUpdate*>(pFrame);
        if (pCommand)
            pCommand->m_pZWaveNode->HandlePollUpdate(pCommand, nullptr);
        else if (pUpdate &&
                 (pUpdate->m_cStatus == UPDATE_STATE_NEW_ID_ASSIGNED || pUpdate->m_cStatus == UPDATE_STATE_DELETE_DONE ||
                  pUpdate->m_cStatus == UPDATE_STATE_SUC_ID))
        {
            pLog->Write(24, "ZWaveJobHandler::DoReceivedFrame m_iFrameID %d %s UPDATE_STATE_NEW_ID_ASSIGNED status 0x%x",
                        pFrame->m_iFrameID, pFrame->m_sName, pUpdate->m_cStatus);
            QuitAfterThisJob(true, false, "UPDATE_STATE_NEW_ID_ASSIGNED");
        }
        else if (pUpdate && pUpdate->m_pZWaveNode)
            pUpdate->m_pZWaveNode->HandleApplicationUpdate(pUpdate, false);
        else if (pUpdate)
            pLog->Write(2, "ZWaveJobHandler::DoReceivedFrame m_iFrameID %d %s FUNC_ID_ZW_APPLICATION_UPDATE unknown status 0x%x",
                        pFrame->m_iFrameID, pFrame->m_sName, pUpdate->m_cStatus);
        pLog->Write(24, "ZWaveJobHandler::DoReceivedFrame m_iFrameID %d done %d", pFrame->m_iFrameID,
                    int(pFrame->m_bDeleteAfterDispatch));
    }
    DeleteIfDispatched(pFrame);
}

void ZWaveJobHandler::PurgeSendData(ZWaveCommand* pZWaveCommand, ZWaveNode* pNode, ZWJob_SendData* pZWJob_SendData)
{
    if (!pZWaveCommand || pZWaveCommand->m_ePurgePriorCommand != 1)
        return;
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    const std::list<nsJobHandler::Job*> listJobs = m_listJob;
    for (nsJobHandler::Job* pJob : listJobs)
    {
        if (pJob == pZWJob_SendData || pJob->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_QUEUED ||
            pJob->GetType() != "ZWJob_SendData")
            continue;
        auto* pSend = static_cast<ZWJob_SendData*>(pJob);
        if (pSend->m_pZWaveNode != pNode || !pSend->m_pZWaveCommand ||
            pSend->m_pZWaveCommand->m_cCommandClass != pZWaveCommand->m_cCommandClass ||
            pSend->m_pZWaveCommand->m_cCommand != pZWaveCommand->m_cCommand)
            continue;
        LoggerWrapper::GetInstance()->Write(24, "ZWaveJobHandler::PurgeSendData aborting %s", pJob->ToString().c_str());
        pJob->m_bSuperceded = true;
        pJob->m_sNotes_set("Sorry, your request could not be performed because it was superseded by job" +
                           std::to_string(pZWJob_SendData ? pZWJob_SendData->m_iJobID : 0));
        pJob->Abort(false);
    }
}

Device_Hubrix* ZWaveJobHandler::GetDeviceForNode(Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID)
{
    Device_Basic* pNetwork = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pNetwork)
        return nullptr;
    hxc& children = pNetwork->m_hxc_Device_Basic_children;
    for (int i = 0; i < children.m_iCount; ++i)
    {
        auto* pChild = static_cast<Device_Basic*>(children.m_pPointers[i]);
        if (!pChild || !pChild->m_pDevice_Hubrix || pChild->m_bEmbedded)
            continue;
        const std::string& sAltID = pChild->m_sID;
        if (!sAltID.empty() && sAltID.find_first_not_of("0123456789") == std::string::npos &&
            atoi(sAltID.c_str()) == cNodeID)
            return pChild->m_pDevice_Hubrix;
    }
    return nullptr;
}

void ZWaveJobHandler::ReportChildDevices_Delayed()
{
    if (!m_bQuit)
        PostAlarm(1, ZWAVE_ALARM_REPORT_CHILDREN, nullptr, true);
}

namespace
{
// The library type a module running the bridge library reports in its version.
constexpr uint8_t kBridgeLibrary = 7;
}  // namespace

uint8_t ZWaveJobHandler::LinkOwnNodeID()
{
    return m_cNodeID;
}

ZWaveSendForm ZWaveJobHandler::LinkSendForm()
{
    if (m_bUseMR)
        return ZWaveSendForm::Routed;
    if (m_pVersionReply && m_pVersionReply->m_cLibraryType == kBridgeLibrary)
        return ZWaveSendForm::Bridge;
    return ZWaveSendForm::Plain;
}

ZWaveNode* ZWaveJobHandler::LinkFindNode(uint8_t cNodeID)
{
    return m_mapZWaveNode_ByID_Find(cNodeID);
}

ZWaveNodeAddress ZWaveJobHandler::LinkAddressOf(ZWaveNode* pNode)
{
    ZWaveNodeAddress address;
    if (!pNode)
        return address;
    address.cNodeID = pNode->m_cNodeID;
    address.cEndpoint = pNode->m_cEndpoint;
    address.bMultiChannel = pNode->m_bMultiChannel;
    return address;
}
}  // namespace HX
