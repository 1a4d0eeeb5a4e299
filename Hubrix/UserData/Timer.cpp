#include "UserData/Timer.h"

#include <ctype.h>
#include <json-c/json.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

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

template <typename Match>
time_t Probe(const char* sTime, int iProbes, float fLongitude, float fLatitude, Match match)
{
    const time_t tNow = KolderClock::Now();
    time_t tProbe = tNow;
    for (int i = 0; i < iProbes; ++i, tProbe += kProbeStep)
    {
        struct tm day;
        if (!localtime_r(&tProbe, &day) || !match(day))
            continue;
        time_t t = Timer::GetTimeOnDay(&day, sTime, fLongitude, fLatitude);
        if (t > tNow)
            return t;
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

time_t Timer::NextTime(int iType, const char* sTime, const char* sDays, long tLastRun)
{
    float fLongitude, fLatitude;
    Position(fLongitude, fLatitude);
    switch (iType)
    {
    case 1: return NextTime_Interval(sTime, tLastRun);
    case 2: return NextTime_DOW(sTime, sDays, fLongitude, fLatitude);
    case 3: return NextTime_DOM(sTime, sDays, fLongitude, fLatitude);
    case 4: return NextTime_Absolute(sTime);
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
    const char* s = sDays ? sDays : "";
    if (!ReadDaysOfWeek(s))
        return 0;
    return Probe(sTime, 9, fLongitude, fLatitude, [s](const struct tm& day) {
        return *s == 0 || strchr(s, '0' + (day.tm_wday == 0 ? 7 : day.tm_wday)) != nullptr;
    });
}

time_t Timer::NextTime_DOM(const char* sTime, const char* sDays, float fLongitude, float fLatitude)
{
    const char* s = sDays ? sDays : "";
    bool aDays[32] = {};
    if (!ReadDaysOfMonth(s, aDays))
        return 0;
    return Probe(sTime, 33, fLongitude, fLatitude,
                 [&](const struct tm& day) { return *s == 0 || aDays[day.tm_mday]; });
}

time_t Timer::NextTime_Absolute(const char* sDate)
{
    return sDate ? StringUtils::SQLDateTime(std::string(sDate)) : 0;
}

time_t Timer::GetTimeOnDay(struct tm* pDay, const char* sTime, float fLongitude, float fLatitude)
{
    TimeSpec spec;
    if (!pDay || !ReadTimeSpec(sTime, spec))
        return 0;
    if (!spec.bSunrise && !spec.bSunset)
    {
        struct tm day = *pDay;
        day.tm_hour = int(spec.aNumbers[0]);
        day.tm_min = int(spec.aNumbers[1]);
        day.tm_sec = int(spec.aNumbers[2]);
        return mktime(&day);
    }
    auto* pLog = LoggerWrapper::GetInstance();
    struct tm probe = *pDay;
    const long tWhen = long(mktime(&probe));
    long tSunrise = 0, tSunset = 0;
    GetSunriseSunset(pDay->tm_year + 1900, pDay->tm_mon + 1, pDay->tm_mday, tSunrise, tSunset, fLongitude,
                     fLatitude);
    pLog->Write(10, "GetTimeOnDay Sunrise: %s Sunset: %s long:%f lat: %f", StringUtils::SQLDateTime(tSunrise).c_str(),
                StringUtils::SQLDateTime(tSunset).c_str(), double(fLongitude), double(fLatitude));
    long iOffset = spec.aNumbers[0] * 3600 + spec.aNumbers[1] * 60 + spec.aNumbers[2];
    if (spec.bNegative)
        iOffset = -iOffset;
    auto near = [tWhen](long t) { return t > tWhen - kSunWindow && t < tWhen + kSunWindow; };
    if (spec.bSunrise)
    {
        if (near(tSunrise))
            return time_t(tSunrise + iOffset);
    }
    else if (near(tSunset))
        return time_t(tSunset + iOffset);
    pLog->Write(2, "GetTimeOnDay can't calculate sunrise %d/sunset %d for %d-%d-%d long:%f lat: %f", int(tSunrise),
                int(tSunset), pDay->tm_year + 1900, pDay->tm_mon + 1, pDay->tm_mday, double(fLongitude),
                double(fLatitude));
    return 0;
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
    if (tSunrise < tMidnight || tSunset < tMidnight)
    {
        pLog->Write(2, "GetSunriseSunset error#1 sunrise: %u/%s sunset: %u/%s midnight: %d/%d", unsigned(tSunrise),
                    StringUtils::SQLDateTime(tSunrise).c_str(), unsigned(tSunset),
                    StringUtils::SQLDateTime(tSunset).c_str(), int(tMidnight), int(utc.tm_hour));
        tBase = tMidnight + 86400;
        jd += 1.0f;
        if (tSunrise < tMidnight)
            tSunrise = EventTime(tBase, calcSunriseUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
        if (tSunset < tMidnight)
            tSunset = EventTime(tBase, calcSunsetUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
    }
    else if (tSunrise >= tMidnight + 86400 || tSunset >= tMidnight + 86400)
    {
        pLog->Write(2, "GetSunriseSunset error#2 sunrise: %d/%s sunset: %d/%s midnight: %d/%d", int(tSunrise),
                    StringUtils::SQLDateTime(tSunrise).c_str(), int(tSunset), StringUtils::SQLDateTime(tSunset).c_str(),
                    int(tMidnight), int(utc.tm_hour));
        tBase = tMidnight - 86400;
        jd -= 1.0f;
        if (tSunrise >= tMidnight + 86400)
            tSunrise = EventTime(tBase, calcSunriseUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
        if (tSunset >= tMidnight + 86400)
            tSunset = EventTime(tBase, calcSunsetUTC(jd, fLatitudeD, fLongitudeWest), iOffset);
    }
    return true;
}
}  // namespace HX
