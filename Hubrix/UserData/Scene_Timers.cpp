// The scene's timers: the parse of its "timers" array into armed HX::Timer records.
#include <json-c/json.h>
#include <string.h>

#include <algorithm>

#include "AlarmManager.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/Timer.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
// A timer is never armed closer than this to now: at start-up the engine needs the time to settle.
const long kMinLead = 20;
// A stored interval schedule is kept, but not closer than this to the parse.
const long kResumeLead = 5;
}  // namespace

void Scene::ParseTimers(json_object* pTimers)
{
    if (!json_object_is_type(pTimers, json_type_array))
        return;
    for (size_t i = 0, n = json_object_array_length(pTimers); i < n; ++i)
    {
        json_object* pTimer = json_object_array_get_idx(pTimers, i);
        if (json_object_is_type(pTimer, json_type_object))
            ParseTimer(pTimer);
    }
}

void Scene::ParseTimer(json_object* pJson)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pJobHandler_Hubrix || !m_pJobHandler_Hubrix->m_pUserData)
        return;
    const time_t tNow = KolderClock::Now();
    // A clock that was not set at start-up would put every timer at a meaningless time; the
    // engine restarts once the clock is set, and the timers are armed then.
    if (!KolderClock::IsValidTime(m_pJobHandler_Hubrix->m_pUserData->m_tLoadTime))
    {
        pLog->Write(1, "Scene::ParseTimer ignoring timer until date is set");
        return;
    }
    auto* pTimer = new Timer(this, pJson);
    long tNextRun = 0;
    json_object_object_foreach(pJson, sKey, pValue)
    {
        const char* sValue = pValue ? json_object_get_string(pValue) : "";
        if (strcmp(sKey, "name") == 0)
            pTimer->m_sName = sValue;
        else if (strcmp(sKey, "type") == 0)
            pTimer->m_iType = json_object_get_int(pValue);
        else if (strcmp(sKey, "days_of_week") == 0 || strcmp(sKey, "days_of_month") == 0)
            pTimer->m_sDays = sValue;
        else if (strcmp(sKey, "time") == 0 || strcmp(sKey, "abstime") == 0 || strcmp(sKey, "interval") == 0)
            pTimer->m_sTime = sValue;
        else if (strcmp(sKey, "enabled") == 0 && json_object_get_int(pValue) == 0)
        {
            delete pTimer;
            return;
        }
        else if (strcmp(sKey, "last_run") == 0)
            pTimer->m_tLastRun = int32_t(json_object_get_int64(pValue));
        else if (strcmp(sKey, "next_run") == 0)
            tNextRun = long(json_object_get_int64(pValue));
    }
    if (pTimer->m_iType != 0 && !pTimer->m_sTime.empty())
    {
        time_t tNext;
        if (pTimer->m_iType == 1 && tNextRun != 0)
        {
            // An interval keeps its schedule across restarts, but never waits longer than one
            // interval: a next run further away was written before the clock was set back.
            const time_t tOneInterval = Timer::NextTime_Interval(pTimer->m_sTime.c_str(), long(tNow));
            tNext = tOneInterval == 0 ? 0
                                      : std::max<time_t>(std::min<time_t>(tNextRun, tOneInterval), tNow + kResumeLead);
            if (tNext != 0 && tNext != tNextRun && !m_bPaused)
                json_object_object_add(pJson, "next_run", json_object_new_int64(int64_t(tNext)));
        }
        else
            tNext = pTimer->NextTime();
        pLog->Write(10,
                    "Scene::ParseTimer scene:%d %s / timer:%s type %d time %s days %s in %d seconds at %s last:%s "
                    "next_run:%s",
                    m_iScene_Num, m_sName.c_str(), pTimer->m_sName.c_str(), pTimer->m_iType, pTimer->m_sTime.c_str(),
                    pTimer->m_sDays.c_str(), int(tNext - tNow), StringUtils::SQLDateTime(long(tNext)).c_str(),
                    StringUtils::SQLDateTime(pTimer->m_tLastRun).c_str(), StringUtils::SQLDateTime(long(tNext)).c_str());
        if (tNext > tNow)
        {
            const time_t tAlarm = tNext - tNow >= kMinLead ? tNext : tNow + kMinLead;
            pTimer->Arm(tAlarm, tNow);
            m_hxc_Timer.Assign(pTimer, 0, nullptr, false, 0);
            return;
        }
    }
    delete pTimer;
}
bool Scene::KeepIntervalTimersOnClock()
{
    bool bChanged = false;
    for (int i = 0; i < m_hxc_Timer.m_iCount; ++i)
        if (auto* pTimer = static_cast<Timer*>(m_hxc_Timer.m_pPointers[i]))
            bChanged |= pTimer->KeepNextRunOnClock();
    return bChanged;
}
}  // namespace HX
