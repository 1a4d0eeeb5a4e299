// Taking a scene out of service while the engine runs.
//
// A request may replace or delete a scene at any time, while its timers, delayed entries and
// triggers still point at it from the alarm manager and from the variables' hooks. The object is
// not deleted then (jobs and a run in progress on another thread may still hold it); it is made
// inert instead, and the user data deletes it once the last of them let go of it.
#include <vector>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "UserData/Timer.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
void Unhook(Device_Variable* pVariable, void* pWatcher, int iType)
{
    if (pVariable)
        pVariable->RemoveHooks(pWatcher, iType);
}

// The same on every variable of pDevice: an entry does not remember which one it watches.
void UnhookDevice(Device_Basic* pDevice, void* pWatcher, int iType)
{
    if (!pDevice)
        return;
    for (int s = 0; s < pDevice->m_hxc_Device_Service.m_iCount; ++s)
    {
        auto* pService = static_cast<Device_Service*>(pDevice->m_hxc_Device_Service.m_pPointers[s]);
        if (!pService)
            continue;
        for (int v = 0; v < pService->m_hxc_Device_Variable.m_iCount; ++v)
            Unhook(static_cast<Device_Variable*>(pService->m_hxc_Device_Variable.m_pPointers[v]), pWatcher, iType);
    }
}

bool Holds(const hxc& list, void* p)
{
    for (int i = 0; i < list.m_iCount; ++i)
        if (list.m_pPointers[i] && list.m_pPointers[i] == p)
            return true;
    return false;
}
}  // namespace

void Scene::Disarm()
{
    LoggerWrapper::GetInstance()->Write(10, "Scene::Disarm %d %s", m_iScene_Num, m_sName.c_str());
    m_bPaused = true;
    if (!m_pJobHandler_Hubrix)
        return;

    // Alarms: the manager's list is walked under its own mutex, taken after "Variable" as
    // everywhere an alarm is posted.
    if (AlarmManager* pManager = m_pJobHandler_Hubrix->m_pAlarmManager)
    {
        std::vector<int> vectCancel;
        {
            KolderLock lock(&pManager->m_AlarmMutex, __FILE__, __LINE__);
            for (const AlarmInfo& info : pManager->m_listAlarmInfo)
            {
                if (info.m_pAlarmEvent != static_cast<AlarmEvent*>(m_pJobHandler_Hubrix) || !info.m_pData)
                    continue;
                bool bOurs = false;
                switch (info.m_iType)
                {
                case JobHandler_Hubrix::ALARM_SCENE_ENTRY:
                case JobHandler_Hubrix::ALARM_SCENE_CONTINUE:
                    bOurs = Holds(m_hxc_Scene_Entry, info.m_pData);
                    break;
                case JobHandler_Hubrix::ALARM_SCENE_TIMER:
                    bOurs = Holds(m_hxc_Timer, info.m_pData);
                    break;
                case JobHandler_Hubrix::ALARM_FORCE_SUCCESS:
                case JobHandler_Hubrix::ALARM_RUN_SCENE:
                    bOurs = info.m_pData == this;
                    break;
                default:
                    break;
                }
                if (bOurs)
                    vectCancel.push_back(info.m_iID);
            }
        }
        for (int iID : vectCancel)
            pManager->CancelAlarm(iID);
    }

    // Hooks: the triggers (kind 1) on the variables they test, the entries (kind 4) on the one
    // they watch.
    for (int i = 0; i < m_hxc_Event.m_iCount; ++i)
    {
        auto* pEvent = static_cast<Event*>(m_hxc_Event.m_pPointers[i]);
        if (!pEvent)
            continue;
        for (int e = 0; e < pEvent->m_hxc_Event_Entry.m_iCount; ++e)
            if (auto* pCriterion = static_cast<Event_Entry*>(pEvent->m_hxc_Event_Entry.m_pPointers[e]))
                Unhook(pCriterion->m_pDevice_Variable, pEvent, VVTYPE_EVENT);
    }
    for (int i = 0; i < m_hxc_Scene_Entry.m_iCount; ++i)
        if (auto* pEntry = static_cast<Scene_Entry*>(m_hxc_Scene_Entry.m_pPointers[i]))
            UnhookDevice(pEntry->m_pDevice_Basic, pEntry, VVTYPE_SCENE_STATE);
}

void Scene::Hold()
{
    ++m_iHolders;
}

void Scene::Release()
{
    if (--m_iHolders == 0 && m_bRetired && m_pJobHandler_Hubrix && m_pJobHandler_Hubrix->m_pUserData)
        m_pJobHandler_Hubrix->m_pUserData->FreeRetiredScenesSoon();
}

bool Scene::IsIdle()
{
    return m_iHolders == 0 && m_hxc_Job.IsEmpty();
}
}  // namespace HX
