#include "Engine/EngineJobListener.h"

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Job.h"
#include "JobHandler.h"
#include "JobNotificationData.h"
#include "Lua/LuaInterface.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
Scene* SceneOf(nsJobHandler::Job* pJob)
{
    return pJob->m_pScene_Entry ? pJob->m_pScene_Entry->m_pScene : nullptr;
}

UserData* EngineUserData()
{
    return g_pJobHandler_Hubrix ? g_pJobHandler_Hubrix->m_pUserData : nullptr;
}
}  // namespace

void EngineJobListener::Install()
{
    // Made once and never destroyed: jobs may still end while the process exits.
    static EngineJobListener* const s_pListener = new EngineJobListener;
    if (nsJobHandler::GetJobListener() != s_pListener)
        nsJobHandler::SetJobListener(s_pListener);
}

void EngineJobListener::JobCreated(nsJobHandler::Job* pJob)
{
    if (pJob->m_pDevice_Basic)
        pJob->m_pDevice_Basic->AddJob(pJob);
}

void EngineJobListener::JobDestroyed(nsJobHandler::Job* pJob)
{
    if (pJob->m_pDevice_Basic)
        pJob->m_pDevice_Basic->RemoveJob(pJob);
    if (Scene* pScene = SceneOf(pJob))
        pScene->RemoveJob(pJob);
}

void EngineJobListener::JobSceneSet(nsJobHandler::Job* pJob)
{
    if (Scene* pScene = SceneOf(pJob))
        pScene->AddJob(pJob);
}

void EngineJobListener::JobChanged(nsJobHandler::Job* pJob)
{
    if (Scene* pScene = SceneOf(pJob))
        pScene->JobChanged(pJob);
    if (pJob->m_pDevice_Basic)
        pJob->m_pDevice_Basic->JobChanged(pJob);
}

bool EngineJobListener::RaiseDataVersion(const char* sReason, int* piVersion)
{
    UserData* pUserData = EngineUserData();
    if (!pUserData)
        return false;
    *piVersion = pUserData->m_iDataVersion_Variables_incr(sReason);
    return true;
}

kolder_pthread_mutex_t* EngineJobListener::VariableMutex()
{
    return g_pJobHandler_Hubrix ? &g_pJobHandler_Hubrix->m_mutexVariable : nullptr;
}

bool EngineJobListener::CanPostJobNotification()
{
    return g_pJobHandler_Hubrix && g_pJobHandler_Hubrix->m_pAlarmManager && g_pJobHandler_Hubrix->m_pUserData;
}

void EngineJobListener::PostJobNotification(JobNotificationData* pData)
{
    // The user data owns the record once the alarm is posted.
    if (!CanPostJobNotification() ||
        g_pJobHandler_Hubrix->m_pAlarmManager->AddRelativeAlarm(0, g_pJobHandler_Hubrix->m_pUserData,
                                                                UserData::ALARM_JOB_NOTIFICATION, pData, false, true) < 0)
        delete pData;
}

int EngineJobListener::DeviceNumber(Device_Basic* pDevice)
{
    return pDevice->m_iDevice_Num;
}

bool EngineJobListener::ReloadsAfterQuit(nsJobHandler::JobHandler* pHandler)
{
    return pHandler->m_pJobHandler_Hubrix != nullptr;
}

void EngineJobListener::ReloadAfterQuit(nsJobHandler::JobHandler* pHandler, bool bCritical)
{
    if (pHandler->m_pJobHandler_Hubrix)
        pHandler->m_pJobHandler_Hubrix->Reload("QuitAfterThisJob", bCritical);
}

void EngineJobListener::CallJobWatch(LuaInterface* pLuaInterface, const char* sFunction, int iEvent,
                                     nsJobHandler::Job* pJob)
{
    pLuaInterface->CallFunction_JobEvent(sFunction, iEvent, pJob);
}

void EngineJobListener::WatchOwner(LuaInterface* pLuaInterface, int* piDevice, std::string* psDescription)
{
    Device_Basic* pOwner = pLuaInterface->m_pDevice_Hubrix ? pLuaInterface->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pOwner)
        return;
    *piDevice = pOwner->m_iDevice_Num;
    *psDescription = pOwner->m_sDescription;
}
}  // namespace HX
