// How well a device can be reached: its wake-up and poll histories and their ratings, the
// comm-failure state with its "offline" alert, the configuration state, and a thermostat's
// automatic set point.
//
// The histories live in the device's node of the user data ("wakeup", "poll") and so survive
// restarts; the user data's "downtime" runs tell a rating when the engine could hear nothing.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/VariableCopy.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Alert.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const int kMaxHistory = 50;
const int kMinMissedPolls = 25;   // missed polls in a row before a device counts as failed
const long kAlertDelay = 3600;    // an "offline" alert waits this long for a recovery
const long kParentRecent = 5;     // a parent that failed this recently speaks for its children

using HX::SceneJson::Member;

std::string TwoDecimals(double f)
{
    char s[32];
    snprintf(s, sizeof(s), "%.2f", f);
    return s;
}

// The number before the "-" of a downtime or poll text, or after it.
long Before(const char* s)
{
    return atol(s);
}
long After(const char* s)
{
    const char* p = strchr(s, '-');
    return p ? atol(p + 1) : 0;
}

// Whole intervals of (a, b), cut toward zero, in single precision as the rating has always done.
int Missed(long tFrom, long tTo, float fInterval)
{
    return int(float(tTo - tFrom) / fInterval);
}
}  // namespace

void Device_Basic::AddWakeup(time_t tWhen)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!pUserData)
        return;
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    pLog->Write(35, "Device_Basic::AddWakeup %d starting time %d", m_iDevice_Num, int(tWhen));
    if (!m_pJson_UserData)
    {
        pLog->Write(1, "Device_Basic::AddWakeup %d no json object", m_iDevice_Num);
        return;
    }
    json_object* pWakeup = Member(m_pJson_UserData, "wakeup");
    if (!json_object_is_type(pWakeup, json_type_object))
    {
        pLog->Write(2, "Device_Basic::AddWakeup %d no wakeup list, creating a new one", m_iDevice_Num);
        pWakeup = json_object_new_object();
        json_object_object_add(pWakeup, "list", json_object_new_array());
        json_object_object_add(pWakeup, "lastKnown", json_object_new_int64(int64_t(m_tCreated)));
        json_object_object_add(m_pJson_UserData, "wakeup", pWakeup);
    }
    json_object* pList = Member(pWakeup, "list");
    json_object* pLastKnown = Member(pWakeup, "lastKnown");
    if (!json_object_is_type(pList, json_type_array) || !pLastKnown)
    {
        pLog->Write(1, "Device_Basic::AddWakeup %d no wakeup array %p or no lastknown %p", m_iDevice_Num,
                    static_cast<void*>(pList), static_cast<void*>(pLastKnown));
        return;
    }
    pLog->Write(35, "Device_Basic::AddWakeup %d array size %d", m_iDevice_Num, int(json_object_array_length(pList)));
    if (json_object_array_length(pList) >= size_t(kMaxHistory))
    {
        json_object* pOldest = json_object_array_get_idx(pList, 0);
        if (!pOldest)
        {
            pLog->Write(1, "Device_Basic::AddWakeup %d no last_known_object", m_iDevice_Num);
            return;
        }
        if (json_object_is_type(pOldest, json_type_int))
        {
            pLog->Write(35, "Device_Basic::AddWakeup %d new last_known %d", m_iDevice_Num,
                        int(json_object_get_int64(pOldest)));
            json_object_object_add(pWakeup, "lastKnown", json_object_new_int64(json_object_get_int64(pOldest)));
        }
        else
            pLog->Write(2, "Device_Basic::AddWakeup %d last wakeup not int", m_iDevice_Num);
        pLog->Write(35, "Device_Basic::AddWakeup %d array full, deleting old", m_iDevice_Num);
        json_object_array_del_idx(pList, 0, 1);
    }
    json_object_array_add(pList, json_object_new_int64(int64_t(tWhen)));
    pUserData->DataIsDirty("UpdateWakeupList", false);
}

void Device_Basic::RateWakeups(int iInterval, float fTolerance)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!pUserData)
        return;
    int iGood = 0, iMissed = 0;
    {
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        pLog->Write(35, "Device_Basic::RateWakeups %d starting interval %d, tolerance %f", m_iDevice_Num, iInterval,
                    double(fTolerance));
        // The expected gap divides every run: without one there is nothing to rate against.
        const float fGap = float(iInterval) * (1.0f + fTolerance);
        if (iInterval <= 0 || !(fGap > 0))
        {
            pLog->Write(2, "Device_Basic::RateWakeups %d no usable interval %d", m_iDevice_Num, iInterval);
            return;
        }
        json_object* pWakeup = Member(m_pJson_UserData, "wakeup");
        json_object* pList = Member(pWakeup, "list");
        if (!json_object_is_type(pList, json_type_array))
        {
            pLog->Write(2, "Device_Basic::RateWakeups %d no wakeup list", m_iDevice_Num);
            return;
        }
        json_object* pDowntime = Member(pUserData->m_pJson_Root, "downtime");
        if (!json_object_is_type(pDowntime, json_type_array))
        {
            pLog->Write(2, "Device_Basic::RateWakeups %d no downtime list", m_iDevice_Num);
            return;
        }
        json_object* pLastKnown = Member(pWakeup, "lastKnown");
        if (!pLastKnown)
        {
            pLog->Write(2, "Device_Basic::RateWakeups %d no lastKnown wakeup", m_iDevice_Num);
            return;
        }
        const long tLastKnown = long(json_object_get_int64(pLastKnown));
        const int iRuns = int(json_object_array_length(pDowntime));
        const int iWakeups = int(json_object_array_length(pList));
        pLog->Write(35, "Device_Basic::RateWakeups %d downtimeList size %d, wakeupList size %d lastKnownWakeup %d",
                    m_iDevice_Num, iRuns, iWakeups, int(tLastKnown));
        const long tNow = long(KolderClock::Now());
        int p = 0;
        for (int i = 0; i < iRuns; ++i)
        {
            json_object* pRun = json_object_array_get_idx(pDowntime, size_t(i));
            if (!pRun)
            {
                pLog->Write(2, "Device_Basic::RateWakeups %d downtime element %d null", m_iDevice_Num, i);
                continue;
            }
            const char* sRun = json_object_get_string(pRun);
            if (!sRun)
            {
                pLog->Write(2, "Device_Basic::RateWakeups %d downtime element %d entry null", m_iDevice_Num, i);
                continue;
            }
            const long tStart = Before(sRun);
            long tEnd = tNow;
            if (i + 1 < iRuns)
            {
                json_object* pNext = json_object_array_get_idx(pDowntime, size_t(i + 1));
                const char* sNext = pNext ? json_object_get_string(pNext) : nullptr;
                if (!pNext)
                    pLog->Write(2, "Device_Basic::RateWakeups %d next downtime element %d null using actual time",
                                m_iDevice_Num, i + 1);
                else if (!sNext)
                {
                    pLog->Write(2, "Device_Basic::RateWakeups %d next downtime element %d entry null", m_iDevice_Num,
                                i + 1);
                    continue;
                }
                else
                    tEnd = Before(sNext) - After(sNext);
            }
            long tFrom;
            if (tStart >= tLastKnown)
                tFrom = tStart;
            else if (tLastKnown < tEnd)
                tFrom = tLastKnown;
            else if (tLastKnown == tEnd)
                tFrom = tStart;
            else
            {
                pLog->Write(35, "Device_Basic::RateWakeups %d lastKnownWakeup %d, uptime %d, downtime %d, continuing",
                            m_iDevice_Num, int(tLastKnown), int(tStart), int(tEnd));
                continue;
            }
            // A wake-up at or after the run's end stays at p for the next run.
            for (; p < iWakeups; ++p)
            {
                json_object* pTime = json_object_array_get_idx(pList, size_t(p));
                if (!pTime)
                {
                    pLog->Write(2, "Device_Basic::RateWakeups %d wakeup element %d null", m_iDevice_Num, p);
                    continue;
                }
                const long tWake = long(json_object_get_int64(pTime));
                if (tWake < tFrom)
                {
                    pLog->Write(35, "Device_Basic::RateWakeups %d wakeup time %d is before last time check %d, continuing",
                                m_iDevice_Num, int(tWake), int(tFrom));
                    continue;
                }
                if (tWake >= tEnd)
                    break;
                ++iGood;
                iMissed += Missed(tFrom, tWake, fGap);
                tFrom = tWake;
            }
            // The time from the last wake-up to the run's end counts as well.
            iMissed += Missed(tFrom, tEnd, fGap);
        }
        pLog->Write(35, "Device_Basic::RateWakeups %d total %d good %d", m_iDevice_Num, iGood + iMissed, iGood);
    }
    if (iGood + iMissed <= 0)
        return;
    SetVariable(kHaDevice, "WakeupRatings", TwoDecimals(double(iGood) / double(iGood + iMissed) * 5).c_str());
    if (iGood == 0)
        m_iLastContactFailed_set(1, "db rw", false);
}

void Device_Basic::AddPoll(time_t tWhen, bool bAnswered)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!pUserData)
        return;
    {
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        pLog->Write(35, "Device_Basic::AddPoll %d starting time %d status %d", m_iDevice_Num, int(tWhen), int(bAnswered));
        if (!m_pJson_UserData)
        {
            pLog->Write(2, "Device_Basic::AddPoll %d no json object", m_iDevice_Num);
            return;
        }
        json_object* pPolls = Member(m_pJson_UserData, "poll");
        if (!json_object_is_type(pPolls, json_type_array))
        {
            pLog->Write(2, "Device_Basic::AddPoll %d no poll list, creating a new one", m_iDevice_Num);
            pPolls = json_object_new_array();
            json_object_object_add(m_pJson_UserData, "poll", pPolls);
        }
        if (json_object_array_length(pPolls) > size_t(kMaxHistory - 1))
        {
            pLog->Write(2, "Device_Basic::AddPoll %d poll list full, deleting old one", m_iDevice_Num);
            json_object_array_del_idx(pPolls, 0, 1);
        }
        const std::string sEntry = std::to_string(long(tWhen)) + "-" + (bAnswered ? "1" : "0");
        json_object_array_add(pPolls, json_object_new_string(sEntry.c_str()));
        pUserData->DataIsDirty("UpdatePollList", false);
    }
    if (bAnswered)
        m_iLastContactFailed_set(0, "db add poll", false);
    RatePoll();
}

void Device_Basic::RatePoll()
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!pUserData)
        return;
    int iTotal = 0, iGood = 0;
    bool bRemoved = false;
    {
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        pLog->Write(35, "Device_Basic::RatePoll %d starting", m_iDevice_Num);
        if (!m_pJson_UserData)
        {
            pLog->Write(2, "Device_Basic::RatePoll %d no json obj", m_iDevice_Num);
            return;
        }
        json_object* pPolls = Member(m_pJson_UserData, "poll");
        if (!json_object_is_type(pPolls, json_type_array))
        {
            pLog->Write(2, "Device_Basic::RatePoll %d no poll list", m_iDevice_Num);
            return;
        }
        pLog->Write(35, "Device_Basic::RatePoll %d poll list size %d", m_iDevice_Num, int(json_object_array_length(pPolls)));
        for (size_t i = 0; i < json_object_array_length(pPolls);)
        {
            json_object* pEntry = json_object_array_get_idx(pPolls, i);
            if (!pEntry)
            {
                pLog->Write(2, "Device_Basic::RatePoll %d poll element %d null", m_iDevice_Num, int(i));
                ++i;
                continue;
            }
            if (!json_object_is_type(pEntry, json_type_string))
            {
                pLog->Write(1, "Device_Basic::RatePoll %d poll element %i is not a string deleting it", m_iDevice_Num,
                            int(i));
                json_object_array_del_idx(pPolls, i, 1);
                bRemoved = true;
                continue;
            }
            const char* s = json_object_get_string(pEntry);
            if (!s || !*s)
            {
                pLog->Write(2, "Device_Basic::RatePoll %d poll element %d entry null", m_iDevice_Num, int(i));
                json_object_array_del_idx(pPolls, i, 1);
                bRemoved = true;
                continue;
            }
            ++iTotal;
            if (After(s) == 1)
                ++iGood;
            ++i;
        }
    }
    pLog->Write(10, "Device_Basic::RatePoll %d total %d good %d", m_iDevice_Num, iTotal, iGood);
    if (iTotal > 0)
    {
        SetVariable(kHaDevice, "PollRatings", TwoDecimals(double(iGood) / double(iTotal) * 5).c_str());
        if (iGood == 0 && iTotal >= kMinMissedPolls && !IgnorePollFailures())
            m_iLastContactFailed_set(1, "db rate", false);
    }
    if (bRemoved)
        pUserData->DataIsDirty("UpdatePollList", false);
}

bool Device_Basic::IgnorePollFailures()
{
    return ZWave::NodeNotListening(this);
}

void Device_Basic::m_iLastContactFailed_set(int iState, const char* sReason, bool bQuiet)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    if (iState == 0 && m_pDevice_Hubrix && m_pDevice_Hubrix->m_pDevice_Interface &&
        m_pDevice_Hubrix->m_pDevice_Interface->m_bCommFailure)
        m_pDevice_Hubrix->m_pDevice_Interface->m_bCommFailure_set(false);
    if (iState == m_iLastContactFailed || (iState == -1 && m_iLastContactFailed >= 1))
        return;
    m_iLastContactFailed = iState;
    if (bQuiet)
        return;
    if (!sReason)
        sReason = "";
    pLog->Write(24, "Device_Basic::m_iLastContactFailed_set %d = %d %s", m_iDevice_Num, iState, sReason);
    const long tNow = long(KolderClock::Now());
    SetVariable(kHaDevice, "CommFailure", std::to_string(iState).c_str());
    SetVariable(kHaDevice, "CommFailureTime", iState == 0 ? "0" : std::to_string(tNow).c_str());
    const char* sText = iState == 2 ? "Username or password not set"
                                    : iState == 0 ? "Device responding again" : "Device NOT responding";

    // The last alert sent: "time,state".
    long tLast = 0;
    int iLast = iState;
    if (const std::string sAlarm = VariableCopy(this, kHaDevice, "CommFailureAlarm"); !sAlarm.empty())
    {
        tLast = atol(sAlarm.c_str());
        const size_t iComma = sAlarm.find(',');
        iLast = iComma == std::string::npos ? 0 : atoi(sAlarm.c_str() + iComma + 1);
    }
    const bool bPending = m_iCommFailureAlarm != -1;
    pLog->Write(10, "Device_Basic::m_iLastContactFailed_set %d. LastAlarm: s %d t %d, This: s %d, pending %d",
                m_iDevice_Num, iLast, int(tLast), iState, int(bPending));

    // What the last alert said decides whether this change is news: a failure waits an hour for a
    // recovery, a recovery or missing credentials are told at once.
    const int iKind = iState == 0 ? 0 : iState == 2 ? 2 : 1;
    const int iLastKind = tLast == 0 ? -1 : iLast == 0 ? 0 : iLast == 2 ? 2 : 1;
    bool bSend = false, bCancel = false, bDelay = false;
    if (iKind == 1)
    {
        bSend = !bPending && iLastKind != 1;
        bDelay = bSend;
    }
    else
    {
        bCancel = bPending;
        bSend = iLastKind != iKind;
    }
    // One alert for a parent and the children that failed with it.
    bool bRecent = false;
    if (m_pDevice_Basic_Parent)
    {
        const long tParent = atol(VariableCopy(m_pDevice_Basic_Parent, kHaDevice, "CommFailureTime").c_str());
        bRecent = tParent > 0 && tNow - tParent < kParentRecent;
    }
    pLog->Write(10,
                "Device_Basic::m_iLastContactFailed_set %d. LastAlarm: s %d t %d, This: s %d, send %d, cancel %d, delay "
                "%d, pending %d recent: %d",
                m_iDevice_Num, iLast, int(tLast), iState, int(bSend), int(bCancel), int(bDelay), int(bPending),
                int(bRecent));

    AlarmManager* pManager = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pAlarmManager : nullptr;
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (bCancel)
    {
        // The record belongs to whoever ends the alarm: here only when the cancel removed it
        // before the alarm thread took it.
        void* pData = nullptr;
        bool bFound = pManager && pManager->GetAlarmInfo(m_iCommFailureAlarm, nullptr, nullptr, &pData) != 0;
        bFound = bFound && pManager->CancelAlarm(m_iCommFailureAlarm) != 0;
        if (bFound)
        {
            auto* pRecord = static_cast<CommFailureRecord*>(pData);
            if (pRecord)
                delete pRecord->m_pAlert;
            delete pRecord;
        }
        pLog->Write(bFound ? 10 : 2, "Device_Basic::m_iLastContactFailed_set %d pending alarm canceleld, status %d",
                    m_iDevice_Num, iState);
        m_iCommFailureAlarm = -1;
    }
    if (bSend && !bRecent && pManager && pUserData)
    {
        auto* pRecord = new CommFailureRecord;
        pRecord->m_pAlert = new Alert(m_pJobHandler_Hubrix, this, 16, 5, iState, 0, "offline", 5,
                                      std::to_string(iState), sText, "", "error.png", false, true);
        pRecord->m_iValue = iState;
        const int iId =
            pManager->AddRelativeAlarm(bDelay ? kAlertDelay : 0, pUserData, UserData::ALARM_COMM_FAILURE, pRecord, false, false);
        if (iId < 0)
        {
            // Refused by a stopped manager: nobody would send or free it.
            delete pRecord->m_pAlert;
            delete pRecord;
        }
        if (iKind == 1)
            m_iCommFailureAlarm = iId;
    }
    if (pUserData)
        pUserData->ResyncDevices(5);
}

void Device_Basic::m_eConfigured_set(enumConfigured eState, const char* sReason, bool bSilent)
{
    HX::LoggerWrapper::GetInstance()->Write(2, "Device_Basic::m_eConfigured_set device %d was %d now %d %s",
                                            m_iDevice_Num, int(m_eConfigured), int(eState), sReason ? sReason : "");
    SetVariable(kHaDevice, "Configured", std::to_string(int(eState)).c_str());
    const bool bChanged = eState != m_eConfigured;
    m_eConfigured = eState;
    if (bSilent || !bChanged || !m_pJobHandler_Hubrix)
        return;
    if (m_pJobHandler_Hubrix->m_pUserData)
        m_pJobHandler_Hubrix->m_pUserData->ResyncDevices(5);
    // A device that becomes configured takes the house mode the installation is in.
    if (eState == CONFIGURED_YES)
        m_pJobHandler_Hubrix->CheckHouseModes(this);
}

void Device_Basic::FixAutoSetPoint()
{
    const std::string sAll = VariableCopy(this, kSetpoint, "AllSetpoints");
    if (sAll.empty())
        return;
    const double fHeat = atof(sAll.c_str());
    const size_t iComma = sAll.find(',');
    const double fCool = iComma == std::string::npos ? 0 : atof(sAll.c_str() + iComma + 1);
    const std::string sMiddle = TwoDecimals((fHeat + fCool) * 0.5);
    SetVariable(kSetpoint, "AllSetpoints", (TwoDecimals(fHeat) + "," + TwoDecimals(fCool) + "," + sMiddle).c_str());
    if (VariableCopy(this, kHvacUserMode, "ModeStatus") == "AutoChangeOver")
        SetVariable(kSetpoint, "CurrentSetpoint", sMiddle.c_str());
}
}  // namespace HX
