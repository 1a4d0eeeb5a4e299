// The handler's node roster and configuration cycle: the nodes rebuilt from the modem's link
// database, the scene triggers handed to scene controllers, the status check while configuration
// jobs run, the child-device report and the periodic re-configuration.
#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "AlarmManager.h"
#include "Devices/Child_Devices.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Insteon/INJob_Base.h"
#include "Insteon/INJob_GetNodes.h"
#include "Insteon/Insteon.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"
#include "Insteon/InsteonServiceIds.h"
#include "Devices/DeviceNumbers.h"

namespace HX
{
namespace
{
const int kStatusCheckSeconds = 2;
const int kReconfigureFirstSeconds = 300;
const int kInsteonReconfigureAgainSeconds = 21600;
// A failed walk of the modem's link database is tried again after 10 s, then 20 s, ... at most
// every 10 minutes.
const int kGetNodesRetryFirstSeconds = 10;
const int kGetNodesRetryMostSeconds = 600;

// "Timestamp" of a user-data object; -1 when missing.
int Timestamp(json_object* pJson, bool* pbPresent = nullptr)
{
    json_object* pValue = nullptr;
    bool bPresent = pJson && json_object_object_get_ex(pJson, "Timestamp", &pValue) && pValue;
    if (pbPresent)
        *pbPresent = bPresent;
    return bPresent ? json_object_get_int(pValue) : -1;
}
}  // namespace

void InsteonJobHandler::m_hxc_IN_AllLinkRecordResponse_Clear()
{
    auto lock = LockVariable(this);
    m_listIN_AllLinkRecordResponse.clear();
    m_bALDBComplete = false;
}

void InsteonJobHandler::m_mapInsteonNode_Clear()
{
    // The job mutex first: no job runs or is offered a frame while its node goes.
    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    auto lock = LockVariable(this);
    // Jobs still queued for the old nodes would send for devices the new roster may not have; the
    // running job (the one rebuilding the roster) is left alone.
    for (nsJobHandler::Job* pJob : m_listJob)
    {
        auto* pInsteonJob = dynamic_cast<INJob_Base*>(pJob);
        if (!pInsteonJob || pJob->IsDone() || pJob->m_eJobStatus == nsJobHandler::Job::JOBSTATUS_RUNNING ||
            !pInsteonJob->UsesNodes())
            continue;
        LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::m_mapInsteonNode_Clear aborting %s",
                                            pJob->ToString().c_str());
        pJob->Abort(false);
    }
    // The old nodes are retired, not deleted: a frame waiting in the alarm queue, an action on a
    // web thread or an aborted job may still hold one. They are detached from their devices so
    // nothing finds them any more, and deleted with the handler.
    for (auto& entry : m_mapInsteonNode)
    {
        InsteonNode* pNode = entry.second;
        if (!pNode)
            continue;
        if (pNode->m_pDevice_Hubrix && pNode->m_pDevice_Hubrix->m_pInsteonNode == pNode)
            pNode->m_pDevice_Hubrix->m_pInsteonNode = nullptr;
        for (auto& part : pNode->m_mapEmbedded)
            if (part.second && part.second->m_pDevice_Hubrix && part.second->m_pDevice_Hubrix->m_pInsteonNode == part.second)
                part.second->m_pDevice_Hubrix->m_pInsteonNode = nullptr;
        m_listInsteonNode_Retired.emplace_back(pNode);
    }
    m_mapInsteonNode.clear();
    m_mapInsteonNode_ByDevice.clear();
}

void InsteonJobHandler::ForgetNode(int iNodeID, bool bLinkDropped)
{
    auto lock = LockVariable(this);
    if (bLinkDropped)
    {
        auto& records = m_listIN_AllLinkRecordResponse;
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [iNodeID](const std::unique_ptr<IN_AllLinkRecordResponse>& pRecord) {
                                         return pRecord && pRecord->m_iID == iNodeID;
                                     }),
                      records.end());
    }
    auto it = m_mapInsteonNode.find(iNodeID);
    if (it == m_mapInsteonNode.end())
        return;
    InsteonNode* pNode = it->second;
    m_mapInsteonNode.erase(it);
    if (!pNode)
        return;
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::ForgetNode node %s device %d link dropped %d",
                                        StringUtils::itoh(iNodeID).c_str(), pNode->m_iDevice_Num_get(),
                                        int(bLinkDropped));
    std::vector<InsteonNode*> vectNodes = {pNode};
    for (auto& part : pNode->m_mapEmbedded)
        if (part.second)
            vectNodes.push_back(part.second);
    for (InsteonNode* p : vectNodes)
    {
        if (p->m_pDevice_Hubrix && p->m_pDevice_Hubrix->m_pInsteonNode == p)
            p->m_pDevice_Hubrix->m_pInsteonNode = nullptr;
        for (auto itDevice = m_mapInsteonNode_ByDevice.begin(); itDevice != m_mapInsteonNode_ByDevice.end();)
            itDevice = itDevice->second == p ? m_mapInsteonNode_ByDevice.erase(itDevice) : std::next(itDevice);
    }
    m_listInsteonNode_Retired.emplace_back(pNode);
}

void InsteonJobHandler::AddLinkedNode(int iNodeID, Device_Basic* pDevice, uint8_t cCategory, uint8_t cSubCategory)
{
    auto lock = LockVariable(this);
    if (iNodeID == 0 || m_mapInsteonNode.count(iNodeID))
        return;
    InsteonNode* pNode = InsteonNode::GetInsteonNode(this, pDevice ? pDevice->m_pDevice_Hubrix : nullptr, iNodeID,
                                                     cCategory, cSubCategory, nullptr);
    if (!pNode)
        return;
    m_mapInsteonNode[iNodeID] = pNode;
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::AddLinkedNode node %s device %d",
                                        StringUtils::itoh(iNodeID).c_str(), pNode->m_iDevice_Num_get());
}

InsteonNode* InsteonJobHandler::CurrentNode(InsteonNode* pNode)
{
    if (!pNode)
        return nullptr;
    auto lock = LockVariable(this);
    auto it = m_mapInsteonNode.find(pNode->m_iNodeID);
    if (it != m_mapInsteonNode.end() && it->second == pNode)
        return pNode;
    // A part node of a current multi-part node is current too.
    if (pNode->m_pParentNode)
    {
        auto itParent = m_mapInsteonNode.find(pNode->m_pParentNode->m_iNodeID);
        if (itParent != m_mapInsteonNode.end() && itParent->second == pNode->m_pParentNode)
            return pNode;
    }
    // A node retired by a rebuild: the one that stands for the same id now.
    return it == m_mapInsteonNode.end() ? nullptr : it->second;
}

bool InsteonJobHandler::UpdateNodes()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    auto lock = LockVariable(this);
    m_mapInsteonNode_Clear();
    if (m_listIN_AllLinkRecordResponse.empty())
        pLog->Write(2, "InsteonJobHandler::UpdateNodes no nodes");
    Device_Hubrix* pNetwork = m_pInsteon ? m_pInsteon->m_pDevice_Hubrix : nullptr;
    for (const auto& pRecord : m_listIN_AllLinkRecordResponse)
    {
        if (!pRecord)
            continue;
        std::string sID = StringUtils::itoh(pRecord->m_iID);
        pLog->Write(26, "InsteonJobHandler::UpdateNodes ALDB node %s group %x flag %x data %x-%x-%x", sID.c_str(),
                    pRecord->m_cGroup, pRecord->m_cFlags, pRecord->m_cData[0], pRecord->m_cData[1], pRecord->m_cData[2]);
        // Id 0 is no device: a record of it is a broken one.
        if (pRecord->m_iID == 0 || m_mapInsteonNode.count(pRecord->m_iID))
            continue;
        Device_Hubrix* pDevice = GetDeviceForNode(pNetwork, sID.c_str(), true);
        int iCategory = 255;
        int iSubCategory = 255;
        const char* sCapabilities = pDevice && pDevice->m_pDevice_Basic
                                        ? pDevice->m_pDevice_Basic->GetVariable(kInsteonDevice, "Capabilities", false)
                                        : nullptr;
        if (sCapabilities && strchr(sCapabilities, ','))
        {
            iCategory = atoi(sCapabilities) % 256;
            iSubCategory = atoi(strchr(sCapabilities, ',') + 1) % 256;
            if (iCategory < 0)
                iCategory += 256;
            if (iSubCategory < 0)
                iSubCategory += 256;
        }
        InsteonNode* pNode = InsteonNode::GetInsteonNode(this, pDevice, pRecord->m_iID, uint8_t(iCategory),
                                                         uint8_t(iSubCategory), nullptr);
        if (pNode)
            m_mapInsteonNode[pNode->m_iNodeID] = pNode;
    }

    const int iDongle = m_iDongleId;
    auto itDongle = m_mapInsteonNode.find(iDongle);
    InsteonNode* pDongle = itDongle == m_mapInsteonNode.end() ? nullptr : itDongle->second;
    Device_Basic* pDongleDevice = pDongle ? pDongle->DeviceBasic() : nullptr;
    if (pDongleDevice)
    {
        if (pDongleDevice->GetVariable_int(kHaDevice, "IgnoreRoom", 0) != 1)
            pDongleDevice->SetVariable(kHaDevice, "IgnoreRoom", "1");
        if (!pDongleDevice->m_bInvisible)
        {
            pDongleDevice->m_bInvisible = true;
            NetworkHost* pHost = Host();
            if (pHost && pHost->m_pUserData_get())
                pHost->m_pUserData_get()->SetDeviceAttributeInDB(pDongleDevice, "invisible", "1");
        }
    }
    pLog->Write(9, "InsteonJobHandler::UpdateNodes dongle %s is node %s device %d", StringUtils::itoh(iDongle).c_str(),
                pDongle ? StringUtils::itoh(pDongle->m_iNodeID).c_str() : "",
                pDongle ? (pDongleDevice ? pDongleDevice->m_iDevice_Num : 0) : -1);

    AddSceneAssignments();

    for (auto& entry : m_mapInsteonNode)
    {
        InsteonNode* pNode = entry.second;
        if (!pNode || pNode == pDongle)
            continue;
        pNode->ConfigureNode(false, false);
        Device_Basic* pDevice = pNode->DeviceBasic();
        pLog->Write(9,
                    "InsteonJobHandler::UpdateNodes node %x.%x.%x type %s Device_Num %d Room %d auto-conf %d cat 0x%x "
                    "sec 0x%x config %d",
                    (pNode->m_iNodeID >> 16) & 0xFF, (pNode->m_iNodeID >> 8) & 0xFF, pNode->m_iNodeID & 0xFF,
                    pNode->m_sDeviceType, pDevice ? pDevice->m_iDevice_Num : 0, pDevice ? pDevice->m_iRoom_Num : -1,
                    int(pNode->m_cAutoConfigure), pNode->m_cCategory, pNode->m_cSubCategory,
                    pDevice ? int(pDevice->m_eConfigured) : 0);
    }
    if (AlarmManager* pManager = m_pAlarmManager_get())
        pManager->AddRelativeAlarm(kStatusCheckSeconds, this, ALARM_SET_DEVICE_STATUS, nullptr, true, false);
    return true;
}

void InsteonJobHandler::AddSceneAssignments()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pHost = Host();
    UserData* pUserData = pHost ? pHost->m_pUserData_get() : nullptr;
    if (!pUserData)
        return;
    auto lock = LockVariable(this);
    hxc& events = pUserData->m_hxc_Event;
    for (int i = 0; i < events.m_iCount; ++i)
    {
        auto* pEvent = static_cast<Event*>(events.m_pPointers[i]);
        Device_Basic* pDevice = pEvent ? pEvent->m_pDevice_Basic : nullptr;
        Device_Hubrix* pCompanion = pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
        InsteonNode* pNode = pCompanion ? pCompanion->m_pInsteonNode : nullptr;
        if (!pNode || pDevice->m_iCategory_Num != CATEGORY_SCENE_CONTROLLER)
            continue;
        hxc& entries = pEvent->m_hxc_Event_Entry;
        for (int j = 0; j < entries.m_iCount; ++j)
        {
            auto* pEntry = static_cast<Event_Entry*>(entries.m_pPointers[j]);
            if (!pEntry || !pEntry->m_pDevice_Variable || pEntry->m_pDevice_Variable->m_sName != "sl_SceneActivated" ||
                pEntry->m_sValue.empty())
                continue;
            bool bHasStamp = false;
            int iTriggerStamp = Timestamp(pEvent->m_pJson, &bHasStamp);
            int iSceneStamp = Timestamp(pEvent->m_pScene ? pEvent->m_pScene->m_pJson : nullptr);
            pLog->Write(26, "InsteonJobHandler::AddSceneAssignments node %s device %d scene %d/%d timestamp %d/%d",
                        StringUtils::itoh(pNode->m_iNodeID).c_str(), pDevice->m_iDevice_Num, 1, 1, iTriggerStamp,
                        iSceneStamp);
            if (!bHasStamp || iTriggerStamp != iSceneStamp)
            {
                pDevice->m_eConfigured_set(Device_Basic::CONFIGURED_NO, "inst scene", false);
                pNode->SetVariable(kHaDevice, "LastUpdate", "");
            }
            InsteonNode* pTarget = pNode->m_pParentNode ? pNode->m_pParentNode : pNode;
            pTarget->m_vectSceneTriggers.push_back(pEntry);
        }
    }
}

void InsteonJobHandler::SetDeviceStatus()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    bool bGoing = false;
    {
        KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : m_listJob)
        {
            if (!pJob || (pJob->GetType() != "INJob_GetNodes" && pJob->m_sKey != "CONFIG"))
                continue;
            auto e = pJob->m_eJobStatus.load();
            if (e == nsJobHandler::Job::JOBSTATUS_FAILED || e == nsJobHandler::Job::JOBSTATUS_ABORTED ||
                e == nsJobHandler::Job::JOBSTATUS_SUCCESSFUL)
                continue;
            pLog->Write(26, "InsteonJobHandler::SetDeviceStatus job %s still going", pJob->ToString().c_str());
            bGoing = true;
        }
    }
    AlarmManager* pManager = m_pAlarmManager_get();
    if (bGoing)
    {
        pLog->Write(26, "InsteonJobHandler::SetDeviceStatus configure jobs found %d", int(m_bConfiguring));
        if (!m_bConfiguring && m_eInsteonStatus != is_Failure)
        {
            SetStartupTask("Configuring", 1);
            m_eInsteonStatus_set(is_Configuring);
        }
        m_bConfiguring = true;
        if (pManager)
            pManager->AddRelativeAlarm(kStatusCheckSeconds, this, ALARM_SET_DEVICE_STATUS, nullptr, true, false);
        return;
    }
    pLog->Write(26, "InsteonJobHandler::SetDeviceStatus no configure jobs found");
    m_bConfiguring = false;
    if (m_eInsteonStatus != is_Failure)
    {
        SetStartupTask("OK", 4);
        m_eInsteonStatus_set(is_OK);
    }
    ReportChildDevices_Delayed();
    if (pManager)
        pManager->AddRelativeAlarm(kReconfigureFirstSeconds, this, ALARM_RECONFIGURE_NODES, nullptr, false, false);
}

int InsteonJobHandler::GetNodesRetrySeconds(int iFailures)
{
    int iSeconds = kGetNodesRetryFirstSeconds;
    for (int i = 1; i < iFailures && iSeconds < kGetNodesRetryMostSeconds; ++i)
        iSeconds *= 2;
    return std::min(iSeconds, kGetNodesRetryMostSeconds);
}

void InsteonJobHandler::GetNodesFailed()
{
    const int iFailures = ++m_iGetNodesFailures;
    const int iSeconds = GetNodesRetrySeconds(iFailures);
    LoggerWrapper::GetInstance()->Write(1, "InsteonJobHandler::GetNodesFailed walk %d failed, again in %d s", iFailures,
                                        iSeconds);
    SetStartupTask("Failed to read the link database", 2);
    m_eInsteonStatus_set(is_Failure);
    SetVariable(kInsteonNetwork, "LastError", "Cannot read the link database");
    if (AlarmManager* pManager = m_pAlarmManager_get())
        pManager->AddRelativeAlarm(iSeconds, this, ALARM_RETRY_GET_NODES, nullptr, true, false);
}

void InsteonJobHandler::GetNodesSucceeded()
{
    if (m_iGetNodesFailures.exchange(0) == 0)
        return;
    LoggerWrapper::GetInstance()->Write(2, "InsteonJobHandler::GetNodesSucceeded the link database is read");
    SetVariable(kInsteonNetwork, "LastError", "");
    SetStartupTask("Configuring INSTEON", 1);
    m_eInsteonStatus_set(is_Configuring);
}

void InsteonJobHandler::RetryGetNodes()
{
    if (IsQuitting())
        return;
    LoggerWrapper::GetInstance()->Write(2, "InsteonJobHandler::RetryGetNodes after %d failed walks",
                                        int(m_iGetNodesFailures));
    auto* pJob = new INJob_GetNodes(this, "getnodes");
    if (!AddJob(pJob, false, false))
        delete pJob;
}

void InsteonJobHandler::ReConfigureNodes()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "InsteonJobHandler::ReConfigureNodes");
    bool bStarted = false;
    {
        KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
        auto lock = LockVariable(this);
        const int iDongle = m_iDongleId;
        for (auto& entry : m_mapInsteonNode)
        {
            InsteonNode* pNode = entry.second;
            if (!pNode || pNode->m_iNodeID == iDongle)
                continue;
            Device_Basic* pDevice = pNode->DeviceBasic();
            if (pDevice && pDevice->m_eConfigured == Device_Basic::CONFIGURED_YES)
                continue;
            pLog->Write(35, "InsteonJobHandler::ReConfigureNodes node %s", StringUtils::itoh(pNode->m_iNodeID).c_str());
            pNode->ConfigureNode(false, false);
            bStarted = true;
        }
    }
    if (bStarted)
        if (AlarmManager* pManager = m_pAlarmManager_get())
            pManager->AddRelativeAlarm(kInsteonReconfigureAgainSeconds, this, ALARM_RECONFIGURE_NODES, nullptr, false, false);
}

void InsteonJobHandler::ReportChildDevices_Delayed()
{
    if (m_bQuit)
        return;
    if (AlarmManager* pManager = m_pAlarmManager_get())
        pManager->AddRelativeAlarm(1, this, ALARM_REPORT_CHILD_DEVICES, nullptr, true, false);
}

void InsteonJobHandler::CheckReportChildDevices()
{
    if (m_bQuit)
        return;
    NetworkHost* pHost = Host();
    Device_Basic* pNetwork = NetworkDevice();
    m_bChildDevicesReported = true;
    if (!pHost || !pNetwork)
        return;
    Child_Devices children(pHost->Engine(), pNetwork);
    int iNodes = 0;
    {
        KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
        auto lock = LockVariable(this);
        for (auto& entry : m_mapInsteonNode)
            if (entry.second)
            {
                entry.second->ReportChildDevices(&children);
                ++iNodes;
            }
    }
    const bool bChanged = children.Synchronize(true);
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::CheckReportChildDevices %d nodes reported, devices changed %d",
                                        iNodes, int(bChanged));
    if (!bChanged && m_bReloadAfterChildDevice)
        pHost->Reload("m_bReloadAfterChildDevice", false);
}
}  // namespace HX
