// The device's jobs and status messages, and the two views built from them: the short-data entry
// and the device's part of the status answer.
#include <json-c/json.h>

#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/ForeignQueloSlaveDevice.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
using nsJobHandler::Job;

UserData* UserDataOfEngine(JobHandler_Hubrix* pEngine)
{
    return pEngine ? pEngine->m_pUserData : nullptr;
}

bool IsActive(int iStatus)
{
    return iStatus == Job::JOBSTATUS_QUEUED || iStatus == Job::JOBSTATUS_RUNNING || iStatus == Job::JOBSTATUS_WAITING ||
           iStatus == Job::JOBSTATUS_REQUEUE || iStatus == Job::JOBSTATUS_PENDINGDATA;
}

bool IsFailed(int iStatus)
{
    return iStatus == Job::JOBSTATUS_FAILED || iStatus == Job::JOBSTATUS_ABORTED;
}

// A finished job that drops out of the listings once its listing time has passed.
bool ListingExpires(Job* pJob)
{
    return Job::IsDone(pJob->m_eJobStatus) && !pJob->m_bKeepUntilSuperceded && pJob->m_iDisplaySeconds > 0 &&
           pJob->m_tsDone.tv_sec != 0;
}

// True when the device's Lua side reports a communication failure; a child has no Lua side of
// its own, so its top-most device's counts.
bool LuaCommFailure(Device_Basic* pDevice)
{
    Device_Interface* pInterface = pDevice->m_pDevice_Hubrix ? pDevice->m_pDevice_Hubrix->m_pDevice_Interface : nullptr;
    if (!pInterface)
    {
        Device_Basic* pTop = pDevice->m_pDevice_Basic_TopMost();
        pInterface = pTop->m_pDevice_Hubrix ? pTop->m_pDevice_Hubrix->m_pDevice_Interface : nullptr;
    }
    return pInterface && pInterface->m_bCommFailure;
}

json_object* JobObject(Job* pJob)
{
    json_object* p = json_object_new_object();
    json_object_object_add(p, "id", json_object_new_string(std::to_string(pJob->m_iJobID).c_str()));
    json_object_object_add(p, "name", json_object_new_string(pJob->ToString().c_str()));
    json_object_object_add(p, "icon", json_object_new_string(pJob->GetType().c_str()));
    json_object_object_add(p, "comments", json_object_new_string(pJob->m_sNotes_get().c_str()));
    json_object_object_add(p, "status", json_object_new_string(std::to_string(int(pJob->m_eJobStatus)).c_str()));
    return p;
}
}  // namespace

void Device_Basic::AddJob(nsJobHandler::Job* pJob)
{
    if (!pJob)
        return;
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
    m_hxc_Job.Assign(pJob, pJob->m_iJobID, nullptr, false, 0);
    if (m_bHidden || m_bInvisible)
        return;
    UpdateShortData();
    m_iDataVersion_Variables_sync(("addjob_" + pJob->ToString()).c_str());
}

void Device_Basic::RemoveJob(nsJobHandler::Job* pJob)
{
    if (!pJob)
        return;
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
    m_hxc_Job.RemoveSlot(m_hxc_Job.Exists(pJob));
    if (m_bHidden || m_bInvisible)
        return;
    UpdateShortData();
    m_iDataVersion_Variables_sync(("RemoveJob" + pJob->ToString()).c_str());
}

void Device_Basic::JobChanged(nsJobHandler::Job* pJob)
{
    if (!pJob || m_bHidden || m_bInvisible)
        return;
    UpdateShortData();
    m_iDataVersion_Variables_sync(("JobChanged" + pJob->ToString()).c_str());
}

void Device_Basic::m_iPendingJobs_set(int iCount)
{
    LoggerWrapper::GetInstance()->Write(10, "Device_Basic::m_iPendingJobs_set was:%d now:%d", m_iPendingJobs, iCount);
    m_iPendingJobs = iCount;
    if (UserData* pUserData = UserDataOfEngine(m_pJobHandler_Hubrix))
        pUserData->m_iDataVersion_Variables_incr("pending_jobs");
}

void Device_Basic::AddMessage(System_Message* pMessage, const char* sTag)
{
    if (!pMessage)
        return;
    if (!m_pJobHandler_Hubrix)
    {
        // Without an engine nothing could ever show or expire the message.
        delete pMessage;
        return;
    }
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    const time_t tExpiry = pMessage->m_tExpiry;
    const std::string sText = pMessage->m_szText ? pMessage->m_szText : "";
    m_pJobHandler_Hubrix->AddMessage(&m_hxc_System_Message, pMessage, sTag);
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    if (pUserData)
        m_iDataVersion_Messages = unsigned(pUserData->m_iDataVersion_Variables_incr("AddMessage_Dev"));
    LoggerWrapper::GetInstance()->Write(10, "XXX-ALARM_UPATE_DEVICE_INCR Device_Basic::AddMessage %d=%d timeout %s %s",
                                        m_iDevice_Num, int(m_iDataVersion_Messages),
                                        StringUtils::SQLDateTime(long(tExpiry)).c_str(), sText.c_str());
    if (tExpiry && pUserData && pUserData->GetAlarmManager())
        pUserData->GetAlarmManager()->AddAbsoluteAlarm(long(tExpiry), pUserData, UserData::ALARM_MESSAGE_EXPIRED, this,
                                                       false, false);
    UpdateShortData();
}

void Device_Basic::CheckForSystemMessages(int& iStatus, std::string& sComment, bool& bDisplay)
{
    const time_t tNow = KolderClock::Now();
    for (int i = 0; i < m_hxc_System_Message.m_iCount; ++i)
    {
        auto* pMessage = static_cast<System_Message*>(m_hxc_System_Message.m_pPointers[i]);
        if (!pMessage)
            continue;
        if (pMessage->Expired(tNow))
        {
            delete static_cast<System_Message*>(m_hxc_System_Message.RemoveSlot(i));
            continue;
        }
        const int iMessageStatus = pMessage->m_iJobStatus;
        if (iMessageStatus == Job::JOBSTATUS_QUEUED || iMessageStatus == Job::JOBSTATUS_RUNNING ||
            iMessageStatus == Job::JOBSTATUS_WAITING)
            iStatus = 1;
        else if (IsFailed(iMessageStatus) && iStatus != 1)
            iStatus = 2;
        else if (iMessageStatus == Job::JOBSTATUS_SUCCESSFUL && iStatus != 1 && iStatus != 2)
            iStatus = 4;
        // Each message goes in front, so the newest (last) message reads first.
        if (pMessage->m_szText && pMessage->m_szText[0])
            sComment = sComment.empty() ? std::string(pMessage->m_szText) : pMessage->m_szText + ("\n" + sComment);
        bDisplay = true;
    }
}

int Device_Basic::ListJobs(json_object* pJson, int iDataVersion, nsJobHandler::Job*& pJob, bool& bChanged)
{
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
    bChanged = false;
    int iCount = 0;
    Job* pActive = nullptr;
    Job* pFailed = nullptr;
    Job* pSuccess = nullptr;
    const time_t tNow = KolderClock::Now();
    for (int i = 0; i < m_hxc_Job.m_iCount; ++i)
    {
        Job* p = static_cast<Job*>(m_hxc_Job.m_pPointers[i]);
        if (!p || p->m_bSuperceded)
            continue;
        if (ListingExpires(p) && tNow - p->m_tsDone.tv_sec > p->m_iDisplaySeconds)
            continue;
        const std::string sType = p->GetType();
        if (sType.empty() || sType == "POLL")
            continue;
        // A configuration job is the main job only when nothing else of its kind is there.
        const bool bConfig = sType == "CONFIG" || sType == "USER_CONFIG";
        const int iStatus = p->m_eJobStatus;
        if (IsActive(iStatus))
        {
            if (!pActive || !bConfig)
                pActive = p;
        }
        else if (IsFailed(iStatus))
        {
            if (!pFailed || !bConfig)
                pFailed = p;
        }
        else if (iStatus == Job::JOBSTATUS_SUCCESSFUL && !bConfig)
            pSuccess = p;
        ++iCount;
        if (iDataVersion != 0 && iDataVersion >= p->m_iDataVersion)
            continue;
        bChanged = true;
        if (!pJson)
            continue;
        if (json_object_is_type(pJson, json_type_array))
            json_object_array_add(pJson, JobObject(p));
        else
            json_object_object_add(pJson, ("Job_" + std::to_string(p->m_iJobID)).c_str(), JobObject(p));
    }
    if (pActive)
        pJob = pActive;
    else if (pFailed)
        pJob = pFailed;
    else if (pSuccess)
        pJob = pSuccess;
    return iCount;
}

void Device_Basic::CreateShortData()
{
    if (m_bHidden || m_bInvisible)
        return;
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
    if (!m_pJson_ShortData)
        m_pJson_ShortData = json_object_new_object();
    json_object* p = m_pJson_ShortData;
    const char* sName = m_sDescription.c_str();
    if (sName[0] == '_')
        ++sName;
    json_object_object_add(p, "name", json_object_new_string(sName));
    json_object_object_add(p, "altid", json_object_new_string(m_sID.c_str()));
    json_object_object_add(p, "id", json_object_new_int(m_iDevice_Num));
    json_object_object_add(p, "category", json_object_new_int(m_iCategory_Num));
    json_object_object_add(p, "subcategory", json_object_new_int(m_iSubCategory_Num));
    json_object_object_add(p, "room", json_object_new_int(m_iRoom_Num));
    json_object_object_add(p, "parent", json_object_new_int(m_iDevice_Num_Parent));
    if (!m_sIP.empty())
        json_object_object_add(p, "ip", json_object_new_string(m_sIP.c_str()));
}

void Device_Basic::PostListingRefresh(UserData* pUserData, long tWhen)
{
    // Every later update of the device comes here again while the job stays listed, and a device
    // acted on many times a second finishes many jobs within one second: one refresh at each
    // moment is enough. Posting one for each kept thousands of identical alarms pending under a
    // stream of actions, each held for the whole listing time.
    AlarmManager* pAlarms = pUserData->GetAlarmManager();
    long tPending = 0;
    int iType = 0;
    void* pData = nullptr;
    if (m_iListingRefreshAlarm > 0 && pAlarms->GetAlarmInfo(m_iListingRefreshAlarm, &tPending, &iType, &pData) &&
        tPending == tWhen && iType == UserData::ALARM_MESSAGE_EXPIRED && pData == this)
        return;
    m_iListingRefreshAlarm = pAlarms->AddAbsoluteAlarm(tWhen, pUserData, UserData::ALARM_MESSAGE_EXPIRED, this, false, false);
}

void Device_Basic::UpdateShortData()
{
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
    if (!m_pJson_ShortData)
        return;
    Job* pJob = nullptr;
    bool bChanged = false;
    ListJobs(nullptr, 0, pJob, bChanged);

    int iState = -1;
    std::string sComment;
    bool bDisplay = false;
    if (pJob)
    {
        const int iStatus = pJob->m_eJobStatus;
        // Requeue and PendingData are busy in the status answer but show nothing here.
        if (iStatus == Job::JOBSTATUS_QUEUED || iStatus == Job::JOBSTATUS_RUNNING || iStatus == Job::JOBSTATUS_WAITING)
            iState = 1;
        else if (IsFailed(iStatus))
            iState = 2;
        else if (iStatus == Job::JOBSTATUS_SUCCESSFUL)
            iState = 4;
        sComment = pJob->m_pDevice_Basic ? pJob->m_pDevice_Basic->m_sDescription : m_sDescription;
        const std::string sNotes = pJob->m_sNotes_get();
        if (!sNotes.empty())
            sComment += ": " + sNotes;
        // Refresh the view once the finished job drops out of the listing.
        UserData* pUserData = UserDataOfEngine(m_pJobHandler_Hubrix);
        if (ListingExpires(pJob) && pUserData && pUserData->GetAlarmManager())
            PostListingRefresh(pUserData, long(pJob->m_tsDone.tv_sec) + pJob->m_iDisplaySeconds + 2);
        bDisplay = true;
    }
    CheckForSystemMessages(iState, sComment, bDisplay);
    json_object_object_add(m_pJson_ShortData, "state", json_object_new_int(iState));
    json_object_object_add(m_pJson_ShortData, "comment", json_object_new_string(sComment.c_str()));
}

int Device_Basic::AddState(json_object* pJson, int iDataVersion, bool bWithJobs)
{
    if (!pJson)
        return 0;
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);

    json_object* pStates = json_object_new_array();
    for (int i = 0; i < m_hxc_Device_Service.m_iCount; ++i)
    {
        auto* pService = static_cast<Device_Service*>(m_hxc_Device_Service.m_pPointers[i]);
        if (!pService)
            continue;
        for (int j = 0; j < pService->m_hxc_Device_Variable.m_iCount; ++j)
        {
            auto* pVariable = static_cast<Device_Variable*>(pService->m_hxc_Device_Variable.m_pPointers[j]);
            if (!pVariable || pVariable->m_sName.empty() || !pVariable->m_sValue)
                continue;
            if (iDataVersion != 0 && pVariable->m_iDataVersion <= iDataVersion)
                continue;
            json_object* p = json_object_new_object();
            json_object_object_add(p, "id", json_object_new_int(m_iStateId_Last++));
            json_object_object_add(p, "service", json_object_new_string(pService->m_sServiceId.c_str()));
            json_object_object_add(p, "variable", json_object_new_string(pVariable->m_sName.c_str()));
            json_object_object_add(p, "value", json_object_new_string(pVariable->m_sValue->c_str()));
            json_object_array_add(pStates, p);
        }
    }
    const int iStates = int(json_object_array_length(pStates));
    if (iStates > 0)
        json_object_object_add(pJson, "states", pStates);
    else
        json_object_put(pStates);

    if (ForeignQueloSlaveDevice* pMirror = m_pForeignQueloSlaveDevice)
    {
        if (iDataVersion >= pMirror->m_iDataVersion)
            return iStates;
        json_object* pTooltip = json_object_new_object();
        json_object_object_add(pTooltip, "display", json_object_new_int(pMirror->m_iDisplay));
        if (pMirror->m_sTag1)
            json_object_object_add(pTooltip, "tag1", json_object_new_string(pMirror->m_sTag1->c_str()));
        if (pMirror->m_sTag2)
            json_object_object_add(pTooltip, "tag2", json_object_new_string(pMirror->m_sTag2->c_str()));
        json_object_object_add(pJson, "tooltip", pTooltip);
        json_object_object_add(pJson, "status", json_object_new_int(pMirror->m_iStatus));
        return 1;
    }
    if (!bWithJobs)
        return iStates;

    json_object* pJobs = json_object_new_array();
    Job* pJob = nullptr;
    bool bChanged = false;
    const int iJobs = ListJobs(pJobs, iDataVersion, pJob, bChanged);
    if (iJobs == 0)
        json_object_object_add(pJson, "Jobs", pJobs);
    else
    {
        if (iDataVersion != 0)
            m_iDataVersion_WithJobs_sync();
        if (bChanged)
            json_object_object_add(pJson, "Jobs", pJobs);
        else
            json_object_put(pJobs);
    }
    json_object_object_add(pJson, "PendingJobs", json_object_new_int(m_iPendingJobs));
    json_object* pTooltip = json_object_new_object();
    json_object_object_add(pJson, "tooltip", pTooltip);

    int iStatus = -1;
    std::string sComment;
    bool bDisplay = false;
    if (pJob)
    {
        const int iJobStatus = pJob->m_eJobStatus;
        iStatus = IsActive(iJobStatus) ? 1 : IsFailed(iJobStatus) ? 2 : iJobStatus == Job::JOBSTATUS_SUCCESSFUL ? 4 : -1;
        sComment = pJob->m_sNotes_get();
        bDisplay = true;
    }
    if (iStatus != 1 && m_iPendingJobs != 0)
    {
        iStatus = 1;
        const char* sPending = GetVariable(kHaDevice, "PendingJobs", false);
        sComment = sPending ? sPending : "Waiting for wakeup to send commands";
        bDisplay = true;
    }
    else if (iStatus == -1 || iStatus == 4)
    {
        switch (m_eConfigured)
        {
        case CONFIGURING:
        case CONFIGURING_WAKEUP:
            iStatus = 1;
            if (sComment.empty())
                sComment = "Configuring";
            bDisplay = true;
            break;
        case CONFIGURED_FAILED:
            iStatus = 2;
            if (sComment.empty())
                sComment = "Device failed to configure";
            bDisplay = true;
            break;
        case CONFIGURED_WAITING_WAKEUP:
        {
            iStatus = 2;
            const char* sPending = GetVariable(kHaDevice, "PendingConfig", false);
            sComment = sPending ? sPending : "Waiting for wakeup to configure device";
            bDisplay = true;
            break;
        }
        default:
            if (m_iLastContactFailed != 0 || LuaCommFailure(this))
            {
                iStatus = 2;
                if (sComment.empty())
                    sComment = "Can't Detect Device";
                bDisplay = true;
            }
            break;
        }
    }
    CheckForSystemMessages(iStatus, sComment, bDisplay);
    json_object_object_add(pJson, "status", json_object_new_int(iStatus));
    json_object_object_add(pTooltip, "display", json_object_new_int(bDisplay ? 1 : 0));
    if (!sComment.empty())
        json_object_object_add(pTooltip, "tag2", json_object_new_string(sComment.c_str()));
    return iStates + iJobs;
}
}  // namespace HX
