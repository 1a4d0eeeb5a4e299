#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/ServiceIds.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Insteon/Insteon.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "UserData/Sun.h"
#include "UserData/Timer.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"

namespace HX
{
namespace
{
const char kPendingScenes[] = "PendingScenes";
// Sun times further than this from now mean the clock or the position cannot be trusted.
const long kSunPlausible = 300000;
// Seconds after a sun transition at which day or night is evaluated again.
const long kAfterTransition = 90;
// Seconds until the next try after implausible sun times.
const long kBadDateRetry = 1800;

// Sunrise and sunset of the local date iDaysAhead days after the date of tNow.
bool SunOfDay(time_t tNow, int iDaysAhead, float fLongitude, float fLatitude, long& tSunrise, long& tSunset)
{
    struct tm day;
    localtime_r(&tNow, &day);
    // Noon keeps the date arithmetic clear of daylight-saving changes.
    day.tm_mday += iDaysAhead;
    day.tm_hour = 12;
    day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    if (iDaysAhead && mktime(&day) == time_t(-1))
        return false;
    return Timer::GetSunriseSunset(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, tSunrise, tSunset, fLongitude,
                                   fLatitude);
}

// The text of a whole-number field of a saved entry; false when it is not one.
bool ReadNumber(const std::string& sField, int& iValue)
{
    if (sField.empty() || sField.size() > 10)
        return false;
    char* pEnd = nullptr;
    const long iRead = strtol(sField.c_str(), &pEnd, 10);
    if (*pEnd || iRead < 0 || iRead > 0x7fffffffL)
        return false;
    iValue = int(iRead);
    return true;
}
}  // namespace

void JobHandler_Hubrix::GetPendingSceneCommands()
{
    if (!m_pUserData)
        return;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* sTag = m_pUserData->GetTag(kPendingScenes);
    if (!sTag || !*sTag)
        return;
    const std::string sPending = sTag;
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::GetPendingSceneCommands %s", sPending.c_str());
    // The tag comes back through the user-data merge, so any client may have written it: each
    // entry is checked before a scene sees it, and the tag is cleared whatever it held.
    unsigned iPos = 0;
    while (iPos < sPending.size())
    {
        const unsigned iBefore = iPos;
        const std::string sEntry = StringUtils::Tokenize(sPending, "|", iPos);
        if (iPos <= iBefore)
            break;
        if (sEntry.empty())
            continue;
        unsigned iField = 0;
        const std::string sType = StringUtils::Tokenize(sEntry, ",", iField);
        const std::string sScene = StringUtils::Tokenize(sEntry, ",", iField);
        int iType = 0, iScene_Num = 0;
        Scene* pScene = nullptr;
        if (ReadNumber(sType, iType) && (iType == ALARM_SCENE_ENTRY || iType == ALARM_SCENE_CONTINUE) &&
            ReadNumber(sScene, iScene_Num))
            pScene = m_pUserData->m_hxc_Scene_Find(iScene_Num);
        if (!pScene)
        {
            LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::GetPendingSceneCommands dropped %s",
                                                sEntry.c_str());
            continue;
        }
        pScene->SetDelayedSceneEntry(iType, sEntry);
    }
    m_pUserData->SetTag(kPendingScenes, "", false);
    m_pUserData->DataIsDirty("PurgePendingScenes", false);
}

void JobHandler_Hubrix::SavePendingSceneCommands()
{
    if (!m_pUserData || !m_pAlarmManager)
        return;
    std::string sPending;
    {
        // The alarm manager's mutex keeps the list still while it is walked. It is let go before
        // "Variable" is taken below: alarms are posted with "Variable" held everywhere else.
        KolderLock lock(&m_pAlarmManager->m_AlarmMutex, __FILE__, __LINE__);
        for (const AlarmInfo& info : m_pAlarmManager->m_listAlarmInfo)
        {
            if (info.m_pAlarmEvent != static_cast<AlarmEvent*>(this) || !info.m_pData ||
                (info.m_iType != ALARM_SCENE_ENTRY && info.m_iType != ALARM_SCENE_CONTINUE))
                continue;
            auto* pEntry = static_cast<Scene_Entry*>(info.m_pData);
            if (pEntry->IsCurrent())
                sPending += std::to_string(info.m_iType) + "," + pEntry->ToString() + "|";
        }
    }
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* sTag = m_pUserData->GetTag(kPendingScenes);
    const bool bChanged = sPending.empty() ? (sTag && *sTag) : (!sTag || sPending != sTag);
    if (!bChanged)
        return;
    m_pUserData->SetTag(kPendingScenes, sPending.c_str(), false);
    m_pUserData->DataIsDirty("PendingScenes", false);
}

void JobHandler_Hubrix::GetDayNight()
{
    const float fLongitude = m_pUserData ? m_pUserData->m_fLongitude : 0;
    const float fLatitude = m_pUserData ? m_pUserData->m_fLatitude : 0;
    const time_t tNow = KolderClock::Now();
    struct tm local;
    localtime_r(&tNow, &local);
    long tSunrise = 0, tSunset = 0;
    if (!SunOfDay(tNow, 0, fLongitude, fLatitude, tSunrise, tSunset))
        return;
    m_tSunrise = int32_t(tSunrise);
    m_tSunset = int32_t(tSunset);
    auto LogState = [&] {
        LoggerWrapper::GetInstance()->Write(
            10, "JobHandler_Hubrix::GetDayNight now %d %d:%d sunrise %d sunset %d night %d long %lf lat %lf", int(tNow),
            local.tm_hour, local.tm_min, int(m_tSunrise), int(m_tSunset), int(m_bNight), double(fLongitude),
            double(fLatitude));
    };

    if (tSunrise == 0 || tSunset == 0)
    {
        // The sun does not rise or does not set today (0): the state follows what it does. With
        // neither event it stays where it is all day, below the horizon in a polar night and above
        // it in a polar day; with one, that event turns the state. Looked at again after the event,
        // or every half hour until the sun rises and sets again.
        const long tEvent = tSunrise ? tSunrise : tSunset;
        if (tEvent == 0)
            m_bNight = calcPolarDayNight(calcJD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), fLatitude) < 0;
        else
            m_bNight = tSunrise ? tEvent > long(tNow) : tEvent <= long(tNow);
        if (m_pAlarmManager)
        {
            if (tEvent > long(tNow))
                m_pAlarmManager->AddAbsoluteAlarm(tEvent + kAfterTransition, this, ALARM_DAY_NIGHT, nullptr, false,
                                                  false);
            else
                m_pAlarmManager->AddRelativeAlarm(kBadDateRetry, this, ALARM_DAY_NIGHT, nullptr, false, false);
        }
        LogState();
        return;
    }

    if (labs(tSunrise - long(tNow)) > kSunPlausible || labs(tSunset - long(tNow)) > kSunPlausible)
    {
        LoggerWrapper::GetInstance()->Write(
            1, "JobHandler_Hubrix::GetDayNight BAD DATE now %d %d:%d sunrise %d sunset %d night %d long %lf lat %lf",
            int(tNow), local.tm_hour, local.tm_min, int(m_tSunrise), int(m_tSunset), int(m_bNight), double(fLongitude),
            double(fLatitude));
        if (m_pAlarmManager)
            m_pAlarmManager->AddRelativeAlarm(kBadDateRetry, this, ALARM_DAY_NIGHT, nullptr, false, false);
        return;
    }

    long tNext = 0;
    long tSunriseTomorrow = 0, tSunsetTomorrow = 0;
    if (tSunset < long(tNow))
    {
        SunOfDay(tNow, 1, fLongitude, fLatitude, tSunriseTomorrow, tSunsetTomorrow);
        m_tSunset = int32_t(tSunsetTomorrow);
        if (m_tSunrise < tNow)
            m_tSunrise = int32_t(tSunriseTomorrow);
        m_bNight = true;
        tNext = m_tSunrise + kAfterTransition;
    }
    else if (tSunrise < long(tNow))
    {
        m_bNight = false;
        tNext = tSunset + kAfterTransition;
        SunOfDay(tNow, 1, fLongitude, fLatitude, tSunriseTomorrow, tSunsetTomorrow);
        m_tSunrise = int32_t(tSunriseTomorrow);
    }
    else
    {
        m_bNight = true;
        tNext = tSunrise + kAfterTransition;
    }
    if (m_pAlarmManager)
        m_pAlarmManager->AddAbsoluteAlarm(tNext, this, ALARM_DAY_NIGHT, nullptr, false, false);
    LogState();
}

void JobHandler_Hubrix::SetNightlyMaintenanceCallback()
{
    const time_t tNow = KolderClock::Now();
    struct tm when;
    localtime_r(&tNow, &when);
    if (when.tm_hour >= 2)
        ++when.tm_mday;
    when.tm_hour = 2;
    when.tm_min = when.tm_sec = 0;
    // Let the zone rules decide the offset of that night, not the offset of now.
    when.tm_isdst = -1;
    const time_t tWhen = mktime(&when);
    if (tWhen != time_t(-1) && m_pAlarmManager)
        m_pAlarmManager->AddAbsoluteAlarm(long(tWhen), this, ALARM_NIGHTLY, nullptr, false, false);
}

void JobHandler_Hubrix::NightlyMaintenance()
{
    if (m_pZWave)
        m_pZWave->NightlyMaintenance();
}

void JobHandler_Hubrix::CountDevices()
{
    if (!m_pUserData)
        return;
    int iLightsOn = 0, iLightsOff = 0, iDoorsLocked = 0, iDoorsUnlocked = 0, iSensorsTripped = 0,
        iSensorsNotTripped = 0, iFailed = 0, iVisible = 0, iPartitionsActive = 0, iPartitionsNotActive = 0;

    // Requests and Lua change the device list meanwhile, so the walk holds "Variable".
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    hxc& devices = m_pUserData->m_hxc_Device_Basic;
    for (int i = 0; i < devices.m_iCount; ++i)
    {
        auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
        if (!pDevice || pDevice->m_bInvisible || pDevice->m_bHidden)
            continue;
        ++iVisible;

        Device_Hubrix* pCompanion = pDevice->m_pDevice_Hubrix;
        const bool bExcluded = ZWave::IsSensorSubNode(pDevice);
        const bool bFailed = pDevice->m_iLastContactFailed != 0 ||
                             pDevice->m_eConfigured == Device_Basic::CONFIGURED_FAILED ||
                             pDevice->m_eConfigured == Device_Basic::CONFIGURED_WAITING_WAKEUP ||
                             (pCompanion && pCompanion->m_pDevice_Interface &&
                              pCompanion->m_pDevice_Interface->m_bCommFailure);
        if (bFailed && !bExcluded)
            ++iFailed;

        const int iCategory = pDevice->m_iCategory_Num;
        const int iSub = pDevice->m_iSubCategory_Num;
        if (iCategory == CATEGORY_DIMMABLE_SWITCH || (iCategory == CATEGORY_SWITCH && iSub >= 1 && iSub <= 3))
            (pDevice->GetVariable_int(kSwitchPower, "Status", 0) ? iLightsOn : iLightsOff)++;
        else if (iCategory == CATEGORY_DOOR_LOCK)
            (pDevice->GetVariable_int(kDoorLock, "Status", 0) ? iDoorsLocked : iDoorsUnlocked)++;
        else if (iCategory == CATEGORY_SENSOR)
            (pDevice->GetVariable_int(kSecuritySensor, "Tripped", 0) &&
                     pDevice->GetVariable_int(kSecuritySensor, "Armed", 0)
                 ? iSensorsTripped
                 : iSensorsNotTripped)++;
        else if (iCategory == CATEGORY_ALARM_AREA)
        {
            const char* sAlarm = pDevice->GetVariable(kAlarmPartition, "Alarm", false);
            (sAlarm && strcmp(sAlarm, "Active") == 0 ? iPartitionsActive : iPartitionsNotActive)++;
        }
    }

    if (iLightsOn == m_iLightsOn && iLightsOff == m_iLightsOff && iDoorsLocked == m_iDoorsLocked &&
        iDoorsUnlocked == m_iDoorsUnlocked && iSensorsTripped == m_iSensorsTripped &&
        iSensorsNotTripped == m_iSensorsNotTripped && iFailed == m_iFailedDevices && iVisible == m_iVisibleDevices &&
        iPartitionsActive == m_iPartitionsActive && iPartitionsNotActive == m_iPartitionsNotActive)
        return;
    m_iLightsOn = iLightsOn;
    m_iLightsOff = iLightsOff;
    m_iDoorsLocked = iDoorsLocked;
    m_iDoorsUnlocked = iDoorsUnlocked;
    m_iSensorsTripped = iSensorsTripped;
    m_iSensorsNotTripped = iSensorsNotTripped;
    m_iFailedDevices = iFailed;
    m_iVisibleDevices = iVisible;
    m_iPartitionsActive = iPartitionsActive;
    m_iPartitionsNotActive = iPartitionsNotActive;
    m_pUserData->m_iDataVersion_Variables_incr("count");
}

bool JobHandler_Hubrix::FindJob(Device_Basic* pDevice, int iJobID, const std::function<void(nsJobHandler::Job*)>& fn)
{
    nsJobHandler::JobHandler* pHandler = this;
    Device_Basic* pTopMost = pDevice ? pDevice->m_pDevice_Basic_TopMost() : nullptr;
    auto NetworkDevice = [](Device_Hubrix* pCompanion) {
        return pCompanion ? pCompanion->m_pDevice_Basic : nullptr;
    };
    if (pTopMost && m_pZWave && m_pZWave->Jobs() && pTopMost == NetworkDevice(m_pZWave->m_pDevice_Hubrix))
        pHandler = m_pZWave->Jobs();
    else if (pTopMost && m_pInsteon && m_pInsteon->Jobs() && pTopMost == NetworkDevice(m_pInsteon->m_pDevice_Hubrix))
        pHandler = m_pInsteon->Jobs();
    KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
    nsJobHandler::Job* pJob = pHandler->FindJob(iJobID);
    if (fn)
        fn(pJob);
    return pJob != nullptr;
}

int JobHandler_Hubrix::json_object_array_find(json_object* pArray, json_object* pValue)
{
    if (!pArray || !json_object_is_type(pArray, json_type_array))
        return -1;
    const size_t iLength = json_object_array_length(pArray);
    for (size_t i = 0; i < iLength; ++i)
    {
        if (json_object_array_get_idx(pArray, i) == pValue)
            return int(i);
    }
    return -1;
}
}  // namespace HX
