// Scene timers across the nights of a daylight-saving change and across settings of the wall
// clock: each timer runs once per occurrence, whether the engine runs through the change (and
// reloads after it, as its clock check does) or restarts just before it, and whatever reloads a
// clock set back causes. The engine's alarm thread is played in time order on the frozen clock.
#include <map>

#include "Hubrix/UserData/tests/SceneAutomationFixture.h"

namespace
{
// The zones' rules written out, so that no zone database is needed.
const char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";
const char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";

// Seconds of a "YYYY-MM-DD hh:mm:ss" time in UTC.
time_t Utc(const char* sWhen)
{
    struct tm day = {};
    strptime(sWhen, "%Y-%m-%d %H:%M:%S", &day);
    return timegm(&day);
}

class TimerClockStepTest : public AutomationTest
{
public:
    using Runs = std::map<std::string, std::vector<time_t>>;

    void LoadTimers(const std::string& sTimers, time_t tNow)
    {
        Load("[{\"id\":1,\"name\":\"Timed\",\"timers\":" + sTimers + "}]", tNow);
        ParseScenes();
    }

    // With it, each restart is the one the clock check makes: the check runs first, as it would
    // have just before (and writes what it writes before it reloads).
    bool m_bCheckBeforeRestart = false;

    // A restart: the engine ends, and a new one loads the document as the old one left it (with
    // each timer's "last_run") and arms the timers afresh at the clock's time.
    void Restart()
    {
        if (m_bCheckBeforeRestart)
            m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_CHECK_TIME, nullptr);
        const std::string sScene = json_object_to_json_string_ext(Scene(1)->m_pJson, JSON_C_TO_STRING_PLAIN);
        DrainAlarms();
        m_pEngine.reset();
        Load("[" + sScene + "]", KolderClock::Now());
        ParseScenes();
    }

    // Delivers the pending timer alarms in time order up to the wall-clock time tEnd, with a
    // restart at each moment of reloads (in order). Returns the moments each timer ran.
    Runs RunUntil(time_t tEnd, std::vector<time_t> reloads = {})
    {
        Runs runs;
        for (;;)
        {
            int iId = -1;
            time_t tDue = 0;
            HX::Timer* pTimer = nullptr;
            {
                HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
                KolderLock lock(&pManager->m_AlarmMutex);
                for (const HX::AlarmInfo& info : pManager->m_listAlarmInfo)
                {
                    if (info.m_iType != HX::JobHandler_Hubrix::ALARM_SCENE_TIMER)
                        continue;
                    // One due on the millisecond clock comes when that clock gets there, whatever
                    // the wall clock reads by then.
                    const uint64_t iMs = KolderClock::Milliseconds();
                    const time_t tWhen = !info.m_bRelative ? info.m_tTime
                                         : info.m_iDueMs <= iMs
                                             ? KolderClock::Now()
                                             : KolderClock::Now() + time_t((info.m_iDueMs - iMs + 999) / 1000);
                    if (iId < 0 || tWhen < tDue)
                    {
                        iId = info.m_iID;
                        tDue = tWhen;
                        pTimer = static_cast<HX::Timer*>(info.m_pData);
                    }
                }
            }
            if (!reloads.empty() && (iId < 0 || reloads.front() <= tDue) && reloads.front() <= tEnd)
            {
                MoveTo(reloads.front());
                reloads.erase(reloads.begin());
                Restart();
                continue;
            }
            if (iId < 0 || tDue > tEnd)
                return runs;
            MoveTo(tDue);
            m_pEngine->m_pAlarmManager->CancelAlarm(iId);
            m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_SCENE_TIMER, pTimer);
            if (pTimer->m_tLastRun == KolderClock::Now())  // not skipped for a jump of the clock
                runs[pTimer->m_sName].push_back(KolderClock::Now());
        }
    }

    // Time passes until the wall clock reads t; the clock check keeps up with it (a setting of
    // the clock before stays as far from its last reading as it was, until the reload).
    void MoveTo(time_t t)
    {
        const time_t tNow = KolderClock::Now();
        if (t <= tNow)
            return;
        KolderClock::Advance(int64_t(t - tNow) * 1000);
        m_pEngine->m_tLastTimeCheck += t - tNow;
    }
};

// Three daily timers: 01:30, 02:30 and 03:15 local time. On each night one of the first two falls
// in the hour the change repeats or skips.
const char kDailyTimers[] = "[{\"name\":\"01:30\",\"type\":2,\"time\":\"01:30\"},"
                            "{\"name\":\"02:30\",\"type\":2,\"time\":\"02:30\"},"
                            "{\"name\":\"03:15\",\"type\":2,\"time\":\"03:15\"}]";

TEST_F(TimerClockStepTest, DaylightSavingNightsRunEachDailyTimerOnce)
{
    struct Night
    {
        const char* sName;
        const char* sZone;
        const char* sStart;   // UTC: local midnight before the change
        const char* sChange;  // UTC: the moment of the change
        const char* aExpected[3];  // UTC: the one run of 01:30, 02:30 and 03:15
    } nights[] = {
        // 02:00-02:59 repeats: 02:30 runs in its first pass only.
        {"Berlin autumn", kBerlin, "2026-10-24 22:00:00", "2026-10-25 01:00:00",
         {"2026-10-24 23:30:00", "2026-10-25 00:30:00", "2026-10-25 02:15:00"}},
        // 02:00-02:59 does not exist: 02:30 runs at 03:00, when the gap ends; 03:15 at its own time.
        {"Berlin spring", kBerlin, "2026-03-28 23:00:00", "2026-03-29 01:00:00",
         {"2026-03-29 00:30:00", "2026-03-29 01:00:00", "2026-03-29 01:15:00"}},
        // 01:00-01:59 repeats: 01:30 runs in its first pass only.
        {"New York autumn", kNewYork, "2026-11-01 04:00:00", "2026-11-01 06:00:00",
         {"2026-11-01 05:30:00", "2026-11-01 07:30:00", "2026-11-01 08:15:00"}},
        {"New York spring", kNewYork, "2026-03-08 05:00:00", "2026-03-08 07:00:00",
         {"2026-03-08 06:30:00", "2026-03-08 07:00:00", "2026-03-08 07:15:00"}},
    };
    const char* aNames[3] = {"01:30", "02:30", "03:15"};
    for (const Night& night : nights)
    {
        ScopedTZ tz(night.sZone);
        const time_t tChange = Utc(night.sChange);
        // The engine running through the night (the clock check reloads 30 s after the change),
        // and an engine that restarted five minutes before the change.
        for (bool bRestartBefore : {false, true})
        {
            SCOPED_TRACE(std::string(night.sName) + (bRestartBefore ? ", restart before the change" : ", running"));
            LoadTimers(kDailyTimers, Utc(night.sStart));
            std::vector<time_t> reloads;
            if (bRestartBefore)
                reloads.push_back(tChange - 300);
            reloads.push_back(tChange + 30);
            const Runs runs = RunUntil(Utc(night.sStart) + 8 * 3600, reloads);
            for (int i = 0; i < 3; ++i)
            {
                auto it = runs.find(aNames[i]);
                ASSERT_NE(it, runs.end()) << aNames[i];
                EXPECT_EQ(it->second, std::vector<time_t>{Utc(night.aExpected[i])}) << aNames[i];
            }
            DrainAlarms();
            m_pEngine.reset();
        }
    }
}

TEST_F(TimerClockStepTest, ASetClockRunsNoTimerTwice)
{
    // A daily and an absolute timer run at noon; then the wall clock is set. A setting of 301 s or
    // more makes the clock check reload, which arms the timers afresh: neither runs again when the
    // clock passes noon a second time, and the daily one is next due on the following day (the
    // day after that when the clock was set past the next noon, whose run the jump skips).
    const time_t tNoon = Utc("2026-12-12 12:00:00");
    struct
    {
        const char* sName;
        int64_t iStep;
        bool bReload;
        time_t tNextDaily;
    } steps[] = {
        {"back 200 s", -200, false, tNoon + 86400},
        {"back 301 s", -301, true, tNoon + 86400},
        {"back 1 h", -3600, true, tNoon + 86400},
        {"forward 1 day", 86400, true, tNoon + 2 * 86400},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.sName);
        LoadTimers("[{\"name\":\"daily\",\"type\":2,\"time\":\"12:00\"},"
                   "{\"name\":\"once\",\"type\":4,\"abstime\":\"2026-12-12 12:00:00\"}]",
                   tNoon - 3600);
        Runs runs = RunUntil(tNoon + 60);
        KolderClock::StepWall(step.iStep * 1000);
        const time_t tAfterStep = KolderClock::Now();
        std::vector<time_t> reloads;
        if (step.bReload)
            reloads.push_back(tAfterStep + 30);
        const Runs after = RunUntil(tAfterStep + 2 * 3600, reloads);
        EXPECT_EQ(runs["daily"], std::vector<time_t>{tNoon});
        EXPECT_EQ(runs["once"], std::vector<time_t>{tNoon});
        EXPECT_TRUE(after.empty());
        EXPECT_EQ(TimerAlarms(), std::vector<long>{long(step.tNextDaily)});
        DrainAlarms();
        m_pEngine.reset();
    }
}
// An interval runs on elapsed time. A one-minute interval ran at noon; 30 s later the wall clock
// is set. Its next run comes 30 s after the setting whatever the setting, and the ones after it a
// minute apart: with the engine running through a setting its clock check takes as none (200 s
// back), and with the reload after one it takes as a jump (3 h forward or back).
TEST_F(TimerClockStepTest, AnIntervalKeepsItsIntervalAcrossASetClock)
{
    const time_t tNoon = Utc("2026-12-12 12:00:00");
    struct
    {
        const char* sName;
        int64_t iStep;
        bool bReload;
    } steps[] = {
        {"back 200 s", -200, false},
        {"forward 3 h", 3 * 3600, true},
        {"back 3 h", -3 * 3600, true},
    };
    m_bCheckBeforeRestart = true;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.sName);
        LoadTimers("[{\"name\":\"minute\",\"type\":1,\"interval\":\"1m\"}]", tNoon - 60);
        Runs runs = RunUntil(tNoon + 30);
        EXPECT_EQ(runs["minute"], std::vector<time_t>{tNoon});
        MoveTo(tNoon + 30);
        KolderClock::StepWall(step.iStep * 1000);
        const time_t tStep = KolderClock::Now();
        std::vector<time_t> reloads;
        if (step.bReload)
            reloads.push_back(tStep + 5);
        const Runs after = RunUntil(tStep + 200, reloads);
        EXPECT_EQ(after.at("minute"), (std::vector<time_t>{tStep + 30, tStep + 90, tStep + 150}));
        if (step.bReload)
        {
            EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: TimeJump").size(), 1u);
        }
        DrainAlarms();
        m_pEngine.reset();
        std::filesystem::resize_file(LogPath(), 0);
    }
}
}  // namespace
