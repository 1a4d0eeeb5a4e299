// A scene's jobs and state: the jobs its entries started, the status it reports in the status
// answer and the short data, and the active state that the watched variables decide.
#include <json-c/json.h>

#include <string>

#include "Bluetooth/Bluetooth.h"
#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "Zigbee/Zigbee.h"

namespace HX
{
namespace
{
using nsJobHandler::Job;

bool IsBusy(int iStatus)
{
    return iStatus == Job::JOBSTATUS_QUEUED || iStatus == Job::JOBSTATUS_RUNNING || iStatus == Job::JOBSTATUS_WAITING;
}

bool IsSceneJobFailed(int iStatus)
{
    return iStatus == Job::JOBSTATUS_FAILED || iStatus == Job::JOBSTATUS_ABORTED;
}

// The scene status code of a job's status: 1 busy, 2 failed, 4 succeeded, -1 anything else.
int StatusCode(int iStatus)
{
    return IsBusy(iStatus) ? 1 : IsSceneJobFailed(iStatus) ? 2 : iStatus == Job::JOBSTATUS_SUCCESSFUL ? 4 : -1;
}

json_object* SceneJobObject(Job* pJob)
{
    json_object* p = json_object_new_object();
    json_object_object_add(p, "id", json_object_new_string(std::to_string(pJob->m_iJobID).c_str()));
    json_object_object_add(p, "name", json_object_new_string(pJob->ToString().c_str()));
    json_object_object_add(p, "icon", json_object_new_string(pJob->m_sKey.c_str()));
    json_object_object_add(p, "comments", json_object_new_string(pJob->m_sNotes_get().c_str()));
    json_object_object_add(p, "status", json_object_new_string(std::to_string(int(pJob->m_eJobStatus)).c_str()));
    return p;
}

// The tooltip text of the deciding job: its device's name, then ": " and its notes when it has any.
std::string JobTag(Job* pJob)
{
    std::string sTag = pJob->m_pDevice_Basic ? pJob->m_pDevice_Basic->m_sDescription : std::string();
    const std::string sNotes = pJob->m_sNotes_get();
    if (!sNotes.empty())
        sTag += ": " + sNotes;
    return sTag;
}
}  // namespace

void Scene::AddJob(nsJobHandler::Job* pJob)
{
    if (!pJob || !m_pJobHandler_Hubrix)
        return;
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    const int iPosition = pJob->m_pScene_Entry ? m_hxc_Scene_Entry.Exists(pJob->m_pScene_Entry) : -1;
    m_hxc_Job.Assign(pJob, iPosition, nullptr, false, 0);
    if (UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData)
        m_iDataVersion = unsigned(pUserData->m_iDataVersion_Variables);
    UpdateShortData();
}

void Scene::RemoveJob(nsJobHandler::Job* pJob)
{
    if (!pJob || !m_pJobHandler_Hubrix)
        return;
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    m_hxc_Job.RemoveSlot(m_hxc_Job.Exists(pJob));
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    if (pUserData)
        m_iDataVersion = unsigned(pUserData->m_iDataVersion_Variables);
    UpdateShortData();
    // The last job of a retired scene lets go of it.
    if (m_bRetired && pUserData && IsIdle())
        pUserData->FreeRetiredScenesSoon();
}

void Scene::JobChanged(nsJobHandler::Job* pJob)
{
    if (UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr)
        m_iDataVersion = unsigned(pUserData->m_iDataVersion_Variables);
    UpdateShortData();
}

int Scene::ListJobs(json_object* pJson, unsigned iDataVersion, nsJobHandler::Job** ppJob, bool* pbListed)
{
    if (!m_pJobHandler_Hubrix)
        return 0;
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    if (pbListed)
        *pbListed = false;
    int iCount = 0;
    Job* pBusy = nullptr;
    Job* pFailed = nullptr;
    Job* pSucceeded = nullptr;
    const time_t tNow = KolderClock::Now();
    for (int i = 0; i < m_hxc_Job.m_iCount; ++i)
    {
        Job* pJob = static_cast<Job*>(m_hxc_Job.m_pPointers[i]);
        if (!pJob)
            continue;
        const int iStatus = pJob->m_eJobStatus;
        if (Job::IsDone(Job::JobStatus(iStatus)))
        {
            if (pJob->m_bSuperceded)
                continue;
            const time_t tEnd = pJob->m_tsDone.tv_sec;
            const bool bAlwaysListed = pJob->m_bKeepUntilSuperceded || pJob->m_iDisplaySeconds == 0 || tEnd == 0;
            if (!bAlwaysListed && tNow - tEnd > pJob->m_iDisplaySeconds)
                continue;
        }
        ++iCount;
        if (IsBusy(iStatus))
            pBusy = pJob;
        else if (IsSceneJobFailed(iStatus))
            pFailed = pJob;
        else if (iStatus == Job::JOBSTATUS_SUCCESSFUL)
            pSucceeded = pJob;
        if (iDataVersion != 0 && iDataVersion >= unsigned(int(pJob->m_iDataVersion)))
            continue;
        if (pbListed)
            *pbListed = true;
        if (!pJson)
            continue;
        if (json_object_is_type(pJson, json_type_array))
            json_object_array_add(pJson, SceneJobObject(pJob));
        else
            json_object_object_add(pJson, ("Job_" + std::to_string(pJob->m_iJobID)).c_str(), SceneJobObject(pJob));
    }
    if (ppJob)
    {
        if (pBusy)
            *ppJob = pBusy;
        else if (pFailed)
            *ppJob = pFailed;
        else if (pSucceeded)
            *ppJob = pSucceeded;
    }
    return iCount;
}

int Scene::AddState(json_object* pJson, int iDataVersion)
{
    if (!pJson || !m_pJobHandler_Hubrix)
        return 0;
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    const unsigned iSince = iDataVersion > 0 ? unsigned(iDataVersion) : 0;
    json_object* pJobs = json_object_new_array();
    Job* pJob = nullptr;
    bool bListed = false;
    const int iJobs = ListJobs(pJobs, iSince, &pJob, &bListed);
    if (iJobs > 0)
    {
        if (iSince != 0 && m_pJobHandler_Hubrix->m_pUserData)
            m_iDataVersion_WithJobs = unsigned(m_pJobHandler_Hubrix->m_pUserData->m_iDataVersion_Variables);
        if (bListed)
            json_object_object_add(pJson, "Jobs", pJobs);
        else
            json_object_put(pJobs);
    }
    else
        json_object_object_add(pJson, "Jobs", pJobs);
    json_object* pTooltip = json_object_new_object();
    json_object_object_add(pJson, "tooltip", pTooltip);

    int iStatus = -1;
    bool bDisplay = false;
    std::string sTag;
    if (pJob)
    {
        iStatus = StatusCode(pJob->m_eJobStatus);
        sTag = JobTag(pJob);
        bDisplay = true;
    }
    else if (KolderClock::Now() < m_tForceSuccess)
    {
        iStatus = 4;
        bDisplay = true;
    }
    json_object_object_add(pJson, "status", json_object_new_int(iStatus));
    json_object_object_add(pTooltip, "display", json_object_new_int(bDisplay ? 1 : 0));
    if (!sTag.empty())
        json_object_object_add(pTooltip, "tag2", json_object_new_string(sTag.c_str()));
    json_object_object_add(pJson, "active", json_object_new_boolean(m_bActive));
    return iJobs;
}

void Scene::UpdateShortData()
{
    if (!m_pJobHandler_Hubrix)
        return;
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    if (!m_pJson_ShortData)
        return;
    Job* pJob = nullptr;
    bool bListed = false;
    ListJobs(nullptr, 0, &pJob, &bListed);
    const int iState = pJob ? StatusCode(pJob->m_eJobStatus) : -1;
    const std::string sComment = pJob ? JobTag(pJob) : std::string();
    json_object* pOldState = nullptr;
    json_object* pOldComment = nullptr;
    const bool bSame = json_object_object_get_ex(m_pJson_ShortData, "state", &pOldState) &&
                       json_object_get_int(pOldState) == iState &&
                       json_object_object_get_ex(m_pJson_ShortData, "comment", &pOldComment) &&
                       sComment == json_object_get_string(pOldComment);
    json_object_object_add(m_pJson_ShortData, "state", json_object_new_int(iState));
    json_object_object_add(m_pJson_ShortData, "comment", json_object_new_string(sComment.c_str()));
    // A client polling the short data with a data version sees the scene again only when what it
    // shows changed; the short data as a whole changed with it.
    if (UserData* pUserData = bSame ? nullptr : m_pJobHandler_Hubrix->m_pUserData)
    {
        const int iVersion = pUserData->m_iDataVersion_Variables;
        m_iDataVersion_Short = unsigned(iVersion);
        pUserData->m_iDataVersion_Variables_Short_set(iVersion, ("ShortData" + m_sName).c_str());
    }
}

void Scene::UpdateIsActive(Scene_Entry* pEntry)
{
    if (!pEntry || !m_pJobHandler_Hubrix)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    bool bActive = false;
    if (m_bActiveOnAny)
    {
        bActive = pEntry->m_bCurrent;
        for (int i = 0; !bActive && i < m_hxc_Scene_Entry.m_iCount; ++i)
        {
            auto* p = static_cast<Scene_Entry*>(m_hxc_Scene_Entry.m_pPointers[i]);
            bActive = p && p->m_bCurrent;
        }
    }
    else if (pEntry->m_bCurrent)
    {
        bActive = true;
        for (int i = 0; bActive && i < m_hxc_Scene_Entry.m_iCount; ++i)
        {
            auto* p = static_cast<Scene_Entry*>(m_hxc_Scene_Entry.m_pPointers[i]);
            bActive = !p || p->m_bCurrent;
        }
    }
    if (bActive == m_bActive)
        return;

    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    const int iVersion = pUserData ? pUserData->m_iDataVersion_Variables : 0;
    m_iDataVersion = unsigned(iVersion);
    m_iDataVersion_Short = unsigned(iVersion);
    if (pUserData)
        pUserData->m_iDataVersion_Variables_Short_set(iVersion, ("JobChanged" + m_sName).c_str());
    pLog->Write(10, "Scene::UpdateIsActive %d %s is now %d m_iDataVersion_Variables_Short_set %d", m_iScene_Num,
                m_sName.c_str(), int(bActive), iVersion);
    m_bActive = bActive;

    // Scene controllers with indicator lights show the state; each network updates its own later,
    // on its own alarm thread.
    if (ZWave* pZWave = m_pJobHandler_Hubrix->m_pZWave)
        pZWave->ShowSceneActive(m_iScene_Num);
    else  // a network the house lacks has nothing to show, on every change of a scene's state:
          // a debug line, not a warning
        pLog->Write(10, "Scene::UpdateIsActive NO ZWave");
    Zigbee* pZigbee = m_pJobHandler_Hubrix->m_pZigbee;
    if (!pZigbee || !pZigbee->ShowSceneActive(m_iScene_Num))
        pLog->Write(10, "Scene::UpdateIsActive NO Zigbee");
    Bluetooth* pBluetooth = m_pJobHandler_Hubrix->m_pBluetooth;
    if (!pBluetooth || !pBluetooth->ShowSceneActive(m_iScene_Num))
        pLog->Write(10, "Scene::UpdateIsActive NO Bluetooth");

    if (m_pJson_ShortData)
        json_object_object_add(m_pJson_ShortData, "active", json_object_new_int(m_bActive ? 1 : 0));
}
}  // namespace HX
