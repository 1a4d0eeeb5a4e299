#include "UserData/Timer.h"

#include <ctype.h>
#include <json-c/json.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <optional>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/Sun.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
// A sun event further than this from the probed day belongs to another day (or to none).
const long kSunWindow = 300000;
// Probes step 23 hours, so that no calendar day is skipped across a daylight-saving change.
const long kProbeStep = 82800;
// Larger numbers in a time text or an interval are not times.
const long kMaxNumber = 1000000;

struct TimeSpec
{
    long aNumbers[3] = {0, 0, 0};
    bool bSunrise = false, bSunset = false, bNegative = false, bAfternoon = false;
};

// Reads up to three numbers (hours, minutes, seconds) separated by anything else, and the flags
// after any of them; stops at the character after the third number. False when no number reads.
bool ReadTimeSpec(const char* sTime, TimeSpec& spec)
{
    if (!sTime)
        return false;
    int iCount = 0;
    bool bInNumber = false;
    for (const char* p = sTime; *p; ++p)
    {
        const char c = *p;
        if (isdigit(static_cast<unsigned char>(c)))
        {
            if (!bInNumber)
            {
                if (iCount == 3)
                    break;
                bInNumber = true;
                ++iCount;
            }
            long& n = spec.aNumbers[iCount - 1];
            n = n * 10 + (c - '0');
            if (n > kMaxNumber)
                return false;
            continue;
        }
        bInNumber = false;
        if (c == 'r' || c == 'R')
            spec.bSunrise = true;
        else if (c == 't' || c == 'T')
            spec.bSunset = true;
        else if (c == '-')
            spec.bNegative = true;
        else if (c == 'p' || c == 'P')
            spec.bAfternoon = true;
        if (iCount == 3)
            break;
    }
    if (spec.bAfternoon)
        spec.aNumbers[0] += 12;
    return iCount > 0;
}

// A days-of-the-week text reads when it holds only the digits 1 to 7 and separators.
bool ReadDaysOfWeek(const char* sDays)
{
    for (const char* p = sDays; *p; ++p)
        if (!(*p >= '1' && *p <= '7') && *p != ',' && *p != ' ')
            return false;
    return true;
}

// A days-of-the-month text reads when it is numbers separated by ",".
bool ReadDaysOfMonth(const char* sDays, bool aDays[32])
{
    const char* p = sDays;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
        long n = 0;
        while (isdigit(static_cast<unsigned char>(*p)))
        {
            n = n * 10 + (*p++ - '0');
            if (n > 31)
                return false;
        }
        aDays[n] = true;
        while (*p == ' ')
            ++p;
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    return true;
}

void Position(float& fLongitude, float& fLatitude)
{
    fLongitude = fLatitude = 0;
    if (g_pJobHandler_Hubrix && g_pJobHandler_Hubrix->m_pUserData)
    {
        fLongitude = g_pJobHandler_Hubrix->m_pUserData->m_fLongitude;
        fLatitude = g_pJobHandler_Hubrix->m_pUserData->m_fLatitude;
    }
}

// Seconds of base plus the minutes after midnight UTC, less the offset that takes base back to
// 00:00 UTC; 0 when the sun has no such event that day (the minutes are then not a number).
long EventTime(long tBase, double fMinutes, long iOffset)
{
    if (!std::isfinite(fMinutes))
        return 0;
    return long(double(tBase) + fMinutes * 60.0) - iOffset;
}

// What a wall clock shows at t, counted as seconds of a day-and-time in UTC: two moments show the
// same local date and time exactly when these are equal.
time_t WallOf(time_t t)
{
    struct tm local;
    if (!localtime_r(&t, &local))
        return 0;
    return timegm(&local);
}

// The moments at which the local clock shows iHour:iMinute:iSecond on the local date of day (the
// numbers may run past their range; the date then moves on, as mktime does). Usually one. Two, in
// order, for a time of the hour that an autumn night repeats. One for a time that a spring night
// skips: the first moment after the gap, as cron runs such a time. The day's daylight-saving flag
// plays no part, so a time after the change is placed by the rules of its own moment. Returns the
// count (0 when the C library cannot place it).
int LocalMoments(const struct tm& day, long iHour, long iMinute, long iSecond, time_t aOut[2])
{
    struct tm wanted = day;
    wanted.tm_hour = int(iHour);
    wanted.tm_min = int(iMinute);
    wanted.tm_sec = int(iSecond);
    struct tm wall = wanted;
    const time_t tWall = timegm(&wall);
    // Each reading of the daylight-saving flag gives a candidate; those at which the clock really
    // shows the time asked for are the answer.
    time_t aValid[3] = {};
    int iValid = 0;
    time_t tLow = 0, tHigh = 0;
    bool bAny = false;
    for (int iDst : {-1, 0, 1})
    {
        struct tm probe = wanted;
        probe.tm_isdst = iDst;
        const time_t t = mktime(&probe);
        if (t == time_t(-1))
            continue;
        tLow = bAny ? std::min(tLow, t) : t;
        tHigh = bAny ? std::max(tHigh, t) : t;
        bAny = true;
        if (WallOf(t) == tWall)
            aValid[iValid++] = t;
    }
    // At most three candidates: put in order by a network of three compare-and-swaps, in which
    // places past iValid take no part, then each moment kept once.
    const auto OrderPair = [&](int i, int j) {
        if (j < iValid && aValid[j] < aValid[i])
            std::swap(aValid[i], aValid[j]);
    };
    OrderPair(0, 1);
    OrderPair(1, 2);
    OrderPair(0, 1);
    int iCount = 0;
    for (int i = 0; i < iValid; ++i)
        if (iCount == 0 || aValid[i] != aValid[iCount - 1])
            aValid[iCount++] = aValid[i];
    for (int i = 0; i < iCount && i < 2; ++i)
        aOut[i] = aValid[i];
    if (iCount > 0 || !bAny)
        return std::min(iCount, 2);
    // In the gap of a spring night: the first moment whose wall time is past the one asked for.
    // Between the two readings the clock jumps once, so the search is over a monotonic stretch.
    if (!(WallOf(tLow) < tWall && WallOf(tHigh) > tWall))
        return 0;
    while (tHigh - tLow > 1)
    {
        const time_t tMid = tLow + (tHigh - tLow) / 2;
        (WallOf(tMid) < tWall ? tLow : tHigh) = tMid;
    }
    aOut[0] = tHigh;
    return 1;
}

// The times a time text gives on one local day.
struct DayTimes
{
    int iCount = 0;             // 0 (none), 1, or 2 (a time of the repeated autumn hour)
    time_t aTimes[2] = {0, 0};  // in order
    bool bSunless = false;      // the sun does not rise (set) that day there: a polar day or night
};

DayTimes TimesOnDay(struct tm* pDay, const char* sTime, float fLongitude, float fLatitude)
{
    DayTimes out;
    TimeSpec spec;
    if (!pDay || !ReadTimeSpec(sTime, spec))
        return out;
    if (!spec.bSunrise && !spec.bSunset)
    {
        out.iCount = LocalMoments(*pDay, spec.aNumbers[0], spec.aNumbers[1], spec.aNumbers[2], out.aTimes);
        return out;
    }
    auto* pLog = LoggerWrapper::GetInstance();
    struct tm probe = *pDay;
    const long tWhen = long(mktime(&probe));
    long tSunrise = 0, tSunset = 0;
    Timer::GetSunriseSunset(pDay->tm_year + 1900, pDay->tm_mon + 1, pDay->tm_mday, tSunrise, tSunset, fLongitude,
                            fLatitude);
    pLog->Write(10, "GetTimeOnDay Sunrise: %s Sunset: %s long:%f lat: %f", StringUtils::SQLDateTime(tSunrise).c_str(),
                StringUtils::SQLDateTime(tSunset).c_str(), double(fLongitude), double(fLatitude));
    long iOffset = spec.aNumbers[0] * 3600 + spec.aNumbers[1] * 60 + spec.aNumbers[2];
    if (spec.bNegative)
        iOffset = -iOffset;
    const long tEvent = spec.bSunrise ? tSunrise : tSunset;
    if (tEvent == 0)
    {
        // Not a fault: in a polar day or night the event simply does not happen, and neither does
        // the timer that day.
        pLog->Write(10, "GetTimeOnDay no %s on %d-%d-%d at lat: %f", spec.bSunrise ? "sunrise" : "sunset",
                    pDay->tm_year + 1900, pDay->tm_mon + 1, pDay->tm_mday, double(fLatitude));
        out.bSunless = true;
        return out;
    }
    if (tEvent > tWhen - kSunWindow && tEvent < tWhen + kSunWindow)
    {
        out.aTimes[0] = time_t(tEvent + iOffset);
        out.iCount = 1;
        return out;
    }
    pLog->Write(2, "GetTimeOnDay can't calculate sunrise %d/sunset %d for %d-%d-%d long:%f lat: %f", int(tSunrise),
                int(tSunset), pDay->tm_year + 1900, pDay->tm_mon + 1, pDay->tm_mday, double(fLongitude),
                double(fLatitude));
    return out;
}

// True when tLastRun already ran the occurrence at t: the same local date, at or after the wall
// time of t. So the second pass of a repeated autumn hour, or a reload after the clock was set
// back, does not run a day's time again, while a time edited to later that day still runs.
bool AlreadyRan(time_t t, time_t tLastRun)
{
    if (tLastRun <= 0)
        return false;
    const time_t tWallRun = WallOf(tLastRun), tWall = WallOf(t);
    return tWallRun / 86400 == tWall / 86400 && tWallRun >= tWall;
}

// Days probed past a day that matched but whose sun event does not happen, beyond the usual
// probes: a polar night or day lasts up to half a year, after which a sun timer runs again.
const int kMaxSunlessProbes = 400;

template <typename Match>
time_t Probe(const char* sTime, int iProbes, float fLongitude, float fLatitude, time_t tLastRun, Match match)
{
    const time_t tNow = KolderClock::Now();
    time_t tProbe = tNow;
    for (int i = 0, iSunless = 0; i < iProbes && iSunless < kMaxSunlessProbes; tProbe += kProbeStep)
    {
        struct tm day;
        if (!localtime_r(&tProbe, &day) || !match(day))
        {
            ++i;
            continue;
        }
        const DayTimes times = TimesOnDay(&day, sTime, fLongitude, fLatitude);
        if (times.bSunless)
        {
            ++iSunless;
            continue;
        }
        ++i;
        for (int k = 0; k < times.iCount; ++k)
            if (times.aTimes[k] > tNow && !AlreadyRan(times.aTimes[k], tLastRun))
                return times.aTimes[k];
    }
    return 0;
}
}  // namespace

Timer::Timer(Scene* pScene, json_object* pJson) : m_pScene(pScene)
{
    Device_Basic::HoldJson(m_pJson, pJson);
}

Timer::~Timer()
{
    Device_Basic::HoldJson(m_pJson, nullptr);
}

time_t Timer::NextTime()
{
    time_t t = NextTime(m_iType, m_sTime.c_str(), m_sDays.c_str(), m_tLastRun);
    const bool bPaused = m_pScene && m_pScene->m_bPaused;
    LoggerWrapper::GetInstance()->Write(35, "Timer::NextTime tTime %d m_iType %d m_sTime %s m_sDays %s m_tLastRun %d paused %d",
                                        int(t), m_iType, m_sTime.c_str(), m_sDays.c_str(), int(m_tLastRun),
                                        int(bPaused));
    if (m_pJson)
    {
        JobHandler_Hubrix* pEngine = m_pScene ? m_pScene->m_pJobHandler_Hubrix : nullptr;
        std::optional<KolderLock> lock;
        if (pEngine)
            lock.emplace(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        json_object_object_add(m_pJson, "next_run", json_object_new_int64(bPaused ? 0 : int64_t(t)));
    }
    return t;
}

void Timer::Arm(time_t tWhen, time_t tNow)
{
    JobHandler_Hubrix* pEngine = m_pScene ? m_pScene->m_pJobHandler_Hubrix : nullptr;
    if (!pEngine || !pEngine->m_pAlarmManager)
        return;
    if (m_iType == 1)
    {
        const long iDelayMs = long(tWhen - tNow) * 1000;
        m_iDueMs = KolderClock::Milliseconds() + uint64_t(std::max(iDelayMs, 0L));
        pEngine->m_pAlarmManager->AddRelativeAlarmMs(iDelayMs, pEngine, JobHandler_Hubrix::ALARM_SCENE_TIMER, this,
                                                     false, false);
    }
    else
        pEngine->m_pAlarmManager->AddAbsoluteAlarm(long(tWhen), pEngine, JobHandler_Hubrix::ALARM_SCENE_TIMER, this,
                                                   false, false);
}

bool Timer::KeepNextRunOnClock()
{
    if (m_iType != 1 || m_iDueMs == 0 || !m_pJson || (m_pScene && m_pScene->m_bPaused))
        return false;
    const uint64_t iNowMs = KolderClock::Milliseconds();
    const int64_t iLeftMs = m_iDueMs > iNowMs ? int64_t(m_iDueMs - iNowMs) : 0;
    const int64_t tDue = (KolderClock::NowMs() + iLeftMs + 500) / 1000;
    json_object* pNext = nullptr;
    const int64_t tStored = json_object_object_get_ex(m_pJson, "next_run", &pNext) ? json_object_get_int64(pNext) : 0;
    // The wall second at which it was armed and the millisecond clock differ by up to a second.
    if (tStored != 0 && std::llabs(tStored - tDue) <= 1)
        return false;
    json_object_object_add(m_pJson, "next_run", json_object_new_int64(tDue));
    return true;
}

time_t Timer::NextTime(int iType, const char* sTime, const char* sDays, long tLastRun)
{
    float fLongitude, fLatitude;
    Position(fLongitude, fLatitude);
    switch (iType)
    {
    case 1: return NextTime_Interval(sTime, tLastRun);
    case 2: return DaysOfWeek(sTime, sDays, fLongitude, fLatitude, time_t(tLastRun));
    case 3: return DaysOfMonth(sTime, sDays, fLongitude, fLatitude, time_t(tLastRun));
    case 4:
    {
        // Once: a run at or after its time, whatever reloads or settings of the clock came since.
        const time_t t = NextTime_Absolute(sTime);
        return tLastRun > 0 && tLastRun >= long(t) ? 0 : t;
    }
    default: return 0;
    }
}

time_t Timer::NextTime_Interval(const char* sInterval, long tBase)
{
    if (!sInterval)
        return 0;
    char* pEnd = nullptr;
    const long n = strtol(sInterval, &pEnd, 10);
    if (pEnd == sInterval || n < 1 || n > kMaxNumber)
        return 0;
    if (tBase == 0)
        tBase = long(KolderClock::Now());
    long iUnit = 1;
    if (strchr(sInterval, 'm'))
        iUnit = 60;
    else if (strchr(sInterval, 'h'))
        iUnit = 3600;
    else if (strchr(sInterval, 'd'))
        iUnit = 86400;
    return time_t(tBase + n * iUnit);
}

time_t Timer::NextTime_DOW(const char* sTime, const char* sDays, float fLongitude, float fLatitude)
{
    return DaysOfWeek(sTime, sDays, fLongitude, fLatitude, 0);
}

time_t Timer::NextTime_DOM(const char* sTime, const char* sDays, float fLongitude, float fLatitude)
{
    return DaysOfMonth(sTime, sDays, fLongitude, fLatitude, 0);
}

time_t Timer::DaysOfWeek(const char* sTime, const char* sDays, float fLongitude, float fLatitude, time_t tLastRun)
{
    const char* s = sDays ? sDays : "";
    if (!ReadDaysOfWeek(s))
        return 0;
    return Probe(sTime, 9, fLongitude, fLatitude, tLastRun, [s](const struct tm& day) {
        return *s == 0 || strchr(s, '0' + (day.tm_wday == 0 ? 7 : day.tm_wday)) != nullptr;
    });
}

time_t Timer::DaysOfMonth(const char* sTime, const char* sDays, float fLongitude, float fLatitude, time_t tLastRun)
{
    const char* s = sDays ? sDays : "";
    bool aDays[32] = {};
    if (!ReadDaysOfMonth(s, aDays))
        return 0;
    return Probe(sTime, 33, fLongitude, fLatitude, tLastRun,
                 [&](const struct tm& day) { return *s == 0 || aDays[day.tm_mday]; });
}

time_t Timer::NextTime_Absolute(const char* sDate)
{
    return sDate ? StringUtils::SQLDateTime(std::string(sDate)) : 0;
}

time_t Timer::GetTimeOnDay(struct tm* pDay, const char* sTime, float fLongitude, float fLatitude)
{
    const DayTimes times = TimesOnDay(pDay, sTime, fLongitude, fLatitude);
    return times.iCount > 0 ? times.aTimes[0] : 0;
}

bool Timer::GetSunriseSunset(int iYear, int iMonth, int iDay, long& tSunrise, long& tSunset, float fLongitude,
                             float fLatitude)
{
    auto* pLog = LoggerWrapper::GetInstance();
    float jd = float(calcJD(iYear, iMonth, iDay));
    struct tm day = {};
    day.tm_year = iYear - 1900;
    day.tm_mon = iMonth - 1;
    day.tm_mday = iDay;
    day.tm_isdst = -1;
    const long tMidnight = long(mktime(&day));
    // The whole UTC offset of local midnight (hours and minutes): base less it is 00:00 UTC of the
    // day the UTC clock shows at local midnight, for zones at any fraction of an hour.
    const time_t tm = time_t(tMidnight);
    struct tm utc = {};
    gmtime_r(&tm, &utc);
    const long iOffset = utc.tm_hour * 3600L + utc.tm_min * 60L;
    const double fLatitudeD = fLatitude, fLongitudeWest = -double(fLongitude);

    long tBase = tMidnight;
    tSunrise = EventTime(tBase, calcSunriseUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
    tSunset = EventTime(tBase, calcSunsetUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
    // 0 is an event that does not happen that day (polar day or night), not one on another day.
    auto before = [tMidnight](long t) { return t != 0 && t < tMidnight; };
    auto after = [tMidnight](long t) { return t != 0 && t >= tMidnight + 86400; };
    if (before(tSunrise) || before(tSunset))
    {
        pLog->Write(2, "GetSunriseSunset error#1 sunrise: %u/%s sunset: %u/%s midnight: %d/%d", unsigned(tSunrise),
                    StringUtils::SQLDateTime(tSunrise).c_str(), unsigned(tSunset),
                    StringUtils::SQLDateTime(tSunset).c_str(), int(tMidnight), int(utc.tm_hour));
        tBase = tMidnight + 86400;
        jd += 1.0f;
        if (before(tSunrise))
            tSunrise = EventTime(tBase, calcSunriseUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
        if (before(tSunset))
            tSunset = EventTime(tBase, calcSunsetUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
    }
    else if (after(tSunrise) || after(tSunset))
    {
        pLog->Write(2, "GetSunriseSunset error#2 sunrise: %d/%s sunset: %d/%s midnight: %d/%d", int(tSunrise),
                    StringUtils::SQLDateTime(tSunrise).c_str(), int(tSunset), StringUtils::SQLDateTime(tSunset).c_str(),
                    int(tMidnight), int(utc.tm_hour));
        tBase = tMidnight - 86400;
        jd -= 1.0f;
        if (after(tSunrise))
            tSunrise = EventTime(tBase, calcSunriseUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
        if (after(tSunset))
            tSunset = EventTime(tBase, calcSunsetUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
    }
    return true;
}
}  // namespace HX
