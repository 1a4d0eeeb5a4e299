// HX::Timer: one timer of a scene, armed as engine alarm 6 for its next time.
//
// Only what the engine's alarm reads is declared so far.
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
    // The next run time in seconds since 1970 (also written as "next_run" into the timer's JSON);
    // not later than now for a one-time timer that has run.
    time_t NextTime();

    // The next run time (seconds since 1970) of a timer of kind iType: 1 an interval (sTime a number
    // of seconds, or followed by "m", "h" or "d"), 2 days of the week, 3 days of the month (sDays
    // the days, sTime the time of day), 4 an absolute date and time in sTime. tLastRun is the base
    // of an interval (0: now). 0 when there is none (other kinds, an interval below 1).
    static time_t NextTime(int iType, const char* sTime, const char* sDays, long tLastRun);

    Scene* m_pScene = nullptr;    // owner
    int32_t m_iType = 0;          // 1 interval, 2 days of the week, 3 days of the month, 4 absolute
    std::string m_sName;          // "name"
    std::string m_sDays;          // "days_of_week" or "days_of_month"
    std::string m_sTime;          // "time", "abstime" or "interval"
    json_object* m_pJson = nullptr;  // the timer's object in the scene's "timers"; not owned
    int32_t m_tLastRun = 0;       // "last_run"
};
}  // namespace HX

#endif
