// HX::Timer: one timer of a scene, armed as engine alarm 6 for its next time.
//
// Kinds: 1 every interval, 2 at a time on days of the week, 3 at a time on days of the month,
// 4 once at an absolute date and time. A time of day may be fixed or an offset from sunrise or
// sunset at the installation's position. The scene parse creates the timer and arms it; the
// engine's alarm 6 runs the scene, records the run and arms the next time.
//
// The last run decides what is still to come, so that no reload, restart or setting of the clock
// runs an occurrence twice: a time of day runs once per local date, an absolute time once. Times
// a daylight-saving night repeats or skips, and sun times in polar days and nights, follow the
// rules of docs/clock-and-timers.md.
#ifndef HUBRIX_USERDATA_TIMER_H
#define HUBRIX_USERDATA_TIMER_H

#include <stdint.h>
#include <time.h>

#include <string>

struct json_object;

namespace HX
{
class Scene;

class Timer
{
public:
    // A timer of pScene for its object pJson in the scene's "timers" (one reference is held, so
    // that an edit of the document never leaves the timer writing into freed memory).
    Timer(Scene* pScene, json_object* pJson);
    ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // The next run time in seconds since 1970, 0 when there is none. Writes it as "next_run"
    // into the timer's JSON (0 there while the scene is paused; the time is returned anyway).
    time_t NextTime();

    // Posts engine alarm 6 for this timer at tWhen (wall clock, seconds), tNow being the wall
    // clock's reading. An interval runs on elapsed time: its alarm is due on the millisecond clock
    // (tWhen - tNow seconds from now), so that a wall clock set back or forward neither stretches
    // nor cuts the wait; the other kinds name a time of day, due at that moment of the wall clock.
    void Arm(time_t tWhen, time_t tNow);

    // For an armed interval: writes its "next_run" again as the wall clock now reads the moment it
    // is due on the millisecond clock, when the two differ by more than the rounding (the wall
    // clock was set since it was armed), so that a restart keeps its schedule. False when nothing
    // was written. The caller holds "Variable".
    bool KeepNextRunOnClock();

    // The next run time (seconds since 1970) of a timer of kind iType: 1 an interval (sTime a number
    // of seconds, or followed by "m", "h" or "d"), 2 days of the week, 3 days of the month (sDays
    // the days, sTime the time of day), 4 an absolute date and time in sTime. tLastRun is the base
    // of an interval (0: now). 0 when there is none (other kinds, an interval below 1, a text that
    // does not read). Positions are the user data's.
    // For kinds 2 to 4 tLastRun marks what already ran: a time of day runs once per local date it
    // names (not again in the repeated hour of an autumn night or after the clock was set back),
    // and an absolute time runs once.
    static time_t NextTime(int iType, const char* sTime, const char* sDays, long tLastRun);

    // tBase (0: now) plus the leading whole number of sInterval in minutes ("m" anywhere), else
    // hours ("h"), else days ("d"), else seconds; 0 when the number is below 1.
    static time_t NextTime_Interval(const char* sInterval, long tBase);
    // The first time after now at sTime on a day whose weekday digit (1 Monday .. 7 Sunday) is in
    // sDays (empty: every day), looking at most about a week ahead; 0 when none.
    static time_t NextTime_DOW(const char* sTime, const char* sDays, float fLongitude, float fLatitude);
    // The same for days of the month listed as "n,n,..." (empty: every day), about a month ahead.
    static time_t NextTime_DOM(const char* sTime, const char* sDays, float fLongitude, float fLatitude);
    // The local date and time of sDate; 0 when it does not read.
    static time_t NextTime_Absolute(const char* sDate);
    // The time sTime (a time text: "h:m:s", "r"/"t" sunrise/sunset offset, "-" before,
    // "p" afternoon) on the local date pDay; 0 when the text does not read, or the sun event does
    // not happen that day (polar day or night) or cannot be placed near it. A time of day that the
    // local clock shows twice (an autumn night) gives the first; one it skips (a spring night) the
    // first moment after the gap.
    static time_t GetTimeOnDay(struct tm* pDay, const char* sTime, float fLongitude, float fLatitude);

    // NextTime_DOW and NextTime_DOM, skipping the occurrence that tLastRun already ran (0: none).
    static time_t DaysOfWeek(const char* sTime, const char* sDays, float fLongitude, float fLatitude,
                             time_t tLastRun);
    static time_t DaysOfMonth(const char* sTime, const char* sDays, float fLongitude, float fLatitude,
                              time_t tLastRun);

    // Sunrise and sunset of the local calendar date at the position (east and north positive).
    // Either is 0 on a day the sun does not rise or set there. Always true.
    static bool GetSunriseSunset(int iYear, int iMonth, int iDay, long& tSunrise, long& tSunset, float fLongitude,
                                 float fLatitude);

    Scene* m_pScene = nullptr;    // owner
    int32_t m_iType = 0;          // 1 interval, 2 days of the week, 3 days of the month, 4 absolute
    std::string m_sName;          // "name"
    std::string m_sDays;          // "days_of_week" or "days_of_month"
    std::string m_sTime;          // "time", "abstime" or "interval"
    json_object* m_pJson = nullptr;  // the timer's object in the scene's "timers" (reference held)
    int32_t m_tLastRun = 0;       // "last_run"
    uint64_t m_iDueMs = 0;        // an armed interval: when it is due on KolderClock::Milliseconds()
};
}  // namespace HX

#endif
