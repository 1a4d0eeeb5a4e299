// Scene timers: the next-time computation of the four kinds, the parse that arms engine alarm 6,
// and what the alarm does, on the frozen clock in UTC.
#include "Hubrix/UserData/tests/SceneAutomationFixture.h"

namespace
{
class TimerTest : public AutomationTest
{
public:
    // One scene (id 1) with the timers sTimers, parsed at tNow.
    HX::Scene* ParseTimers(const std::string& sTimers, time_t tNow, const std::string& sExtra = "")
    {
        Load("[{\"id\":1,\"name\":\"Timed\"" + sExtra + ",\"timers\":" + sTimers + "}]", tNow);
        ParseScenes();
        return Scene(1);
    }
};

TEST_F(TimerTest, Intervals)
{
    KolderClock::Freeze(At("2026-12-12 09:00:00"));
    struct
    {
        const char* sInterval;
        long tLastRun;
        long tExpected;
    } cases[] = {
        {"10m", 1000, 1600}, {"2h", 1000, 8200},  {"30", 1000, 1030}, {"0m", 1000, 0}, {"1d", 1000, 87400},
        {"abc", 1000, 0},    {"-5m", 1000, 0},    {"5m", 0, long(At("2026-12-12 09:05:00"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(long(HX::Timer::NextTime(1, c.sInterval, "", c.tLastRun)), c.tExpected) << c.sInterval;
}

TEST_F(TimerTest, DaysAndTimesOfDay)
{
    struct
    {
        int iType;
        const char* sTime;
        const char* sDays;
        const char* sNow;
        const char* sExpected;  // "" for none
    } cases[] = {
        {2, "08:00", "7", "2026-12-12 09:00:00", "2026-12-13 08:00:00"},  // Saturday to Sunday
        {2, "08:00", "7", "2026-12-13 07:00:00", "2026-12-13 08:00:00"},  // Sunday, later that day
        {2, "08:00", "", "2026-12-13 09:00:00", "2026-12-14 08:00:00"},   // every day
        {2, "6:00:00p", "", "2026-12-13 09:00:00", "2026-12-13 18:00:00"},
        {2, "08:00", "8", "2026-12-13 07:00:00", ""},                     // no such day
        {2, "noon", "", "2026-12-13 07:00:00", ""},                       // no time
        {3, "08:00", "31", "2026-06-01 00:30:00", ""},                    // not within the probes
        {3, "08:00", "5,15,1", "2026-06-01 00:30:00", "2026-06-01 08:00:00"},
        {3, "08:00", "5,15,1", "2026-06-01 09:00:00", "2026-06-05 08:00:00"},
        {3, "08:00", "5;15", "2026-06-01 09:00:00", ""},
        {4, "2026-12-24 18:30:00", "", "2026-12-13 07:00:00", "2026-12-24 18:30:00"},
        {4, "Christmas", "", "2026-12-13 07:00:00", ""},
        {9, "08:00", "", "2026-12-13 07:00:00", ""},
    };
    for (const auto& c : cases)
    {
        KolderClock::Freeze(At(c.sNow));
        const long t = long(HX::Timer::NextTime(c.iType, c.sTime, c.sDays, 0));
        EXPECT_EQ(t, *c.sExpected ? long(At(c.sExpected)) : 0L) << c.iType << " " << c.sTime << " " << c.sDays << " at "
                                                                << c.sNow;
    }
}

TEST_F(TimerTest, SunRelativeTimes)
{
    Load("[]", At("2026-12-13 07:00:00"));
    m_pUserData->m_fLongitude = -0.01f;
    m_pUserData->m_fLatitude = 51.48f;
    long tRise = 0, tSet = 0, tRiseNext = 0;
    HX::Timer::GetSunriseSunset(2026, 12, 13, tRise, tSet, -0.01f, 51.48f);
    HX::Timer::GetSunriseSunset(2026, 12, 14, tRiseNext, tSet, -0.01f, 51.48f);
    HX::Timer::GetSunriseSunset(2026, 12, 13, tRise, tSet, -0.01f, 51.48f);
    struct
    {
        const char* sTime;
        long tExpected;
    } cases[] = {
        {"-0:30:00t", tSet - 1800},  {"1:00:00t", tSet + 3600},
        {"0:00:00r", tRise},         {"-0:10:00R", tRise - 600},
        {"-1:00:00r", tRiseNext - 3600},  // today's is past: tomorrow's
    };
    for (const auto& c : cases)
        EXPECT_EQ(long(HX::Timer::NextTime(2, c.sTime, "", 0)), c.tExpected) << c.sTime;

    // In a polar day the sunset timer does not run, nor the sunrise timer in a polar night; each
    // runs again at the first sunset (sunrise) after it.
    m_pUserData->m_fLatitude = 78.0f;
    auto FirstEvent = [](int iMonth, bool bSunrise) {
        for (int iDay = 10; iDay < 250; ++iDay)
        {
            struct tm day = {};
            day.tm_year = 126;
            day.tm_mon = iMonth - 1;
            day.tm_mday = iDay;
            day.tm_hour = 12;
            timegm(&day);  // normalises the date
            long tRise = 0, tSet = 0;
            HX::Timer::GetSunriseSunset(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, tRise, tSet, -0.01f, 78.0f);
            if (bSunrise ? tRise : tSet)
                return bSunrise ? tRise : tSet;
        }
        return 0L;
    };
    struct
    {
        const char* sNow;
        const char* sTime;
        int iMonth;
        bool bSunrise;
        const char* sAfter;  // the first such event lies after this
    } polar[] = {
        {"2026-06-10 07:00:00", "0:00:00t", 6, false, "2026-08-01 00:00:00"},
        {"2026-12-10 07:00:00", "0:00:00r", 12, true, "2027-02-01 00:00:00"},
    };
    for (const auto& c : polar)
    {
        KolderClock::Freeze(At(c.sNow));
        const long tFirst = FirstEvent(c.iMonth, c.bSunrise);
        EXPECT_GT(tFirst, long(At(c.sAfter))) << c.sNow;
        EXPECT_EQ(long(HX::Timer::NextTime(2, c.sTime, "", 0)), tFirst) << c.sNow;
    }
    EXPECT_TRUE(LinesWith("GetTimeOnDay can't calculate").empty());
    EXPECT_TRUE(LinesWith("GetSunriseSunset error").empty());
}

TEST_F(TimerTest, ParseArmsTimersAtTheirNextTime)
{
    const time_t tNow = At("2026-12-12 09:00:00");
    HX::Scene* pScene = ParseTimers(
        "[{\"name\":\"soon\",\"type\":1,\"interval\":\"10m\",\"next_run\":" + std::to_string(tNow + 3) +
            "},"
            "{\"name\":\"sunday\",\"type\":2,\"time\":\"08:00\",\"days_of_week\":\"7\"},"
            "{\"name\":\"off\",\"type\":2,\"time\":\"08:00\",\"enabled\":0},"
            "{\"name\":\"bad days\",\"type\":3,\"time\":\"08:00\",\"days_of_month\":\"1-5\"},"
            "{\"name\":\"past\",\"type\":4,\"abstime\":\"2020-01-01 00:00:00\"},"
            "{\"name\":\"no time\",\"type\":2},"
            "{\"name\":\"kept\",\"type\":1,\"interval\":\"1h\",\"next_run\":" + std::to_string(tNow + 1000) + "},"
            // Written before the clock was set back 3 h while the controller was off: one interval.
            "{\"name\":\"set back\",\"type\":1,\"interval\":\"10m\",\"next_run\":" +
            std::to_string(tNow + 3 * 3600 + 60) + "}]",
        tNow);
    ASSERT_NE(pScene, nullptr);
    ASSERT_EQ(pScene->m_hxc_Timer.m_iCount, 4);
    EXPECT_EQ(TimerOf(pScene, 0)->m_sName, "soon");
    EXPECT_EQ(TimerAlarms(), (std::vector<long>{long(tNow + 20), long(At("2026-12-13 08:00:00")), long(tNow + 1000),
                                                long(tNow + 600)}));
    json_object* pTimers = HX::SceneJson::Member(pScene->m_pJson, "timers");
    EXPECT_EQ(json_object_array_length(pTimers), 8u);  // dropped timers stay in the document
    EXPECT_EQ(Long(json_object_array_get_idx(pTimers, 1), "next_run"), long(At("2026-12-13 08:00:00")));
    EXPECT_EQ(Long(json_object_array_get_idx(pTimers, 6), "next_run"), long(tNow + 1000));
    EXPECT_EQ(Long(json_object_array_get_idx(pTimers, 7), "next_run"), long(tNow + 600));
}

TEST_F(TimerTest, ClockNotSetAtStartIgnoresTimers)
{
    struct
    {
        int32_t tLoad;
        size_t iArmed;
    } cases[] = {{1000, 0}, {1293140930, 0}, {1293140931, 1}, {1900000000, 1}};
    for (const auto& c : cases)
    {
        Load("[{\"id\":1,\"timers\":[{\"type\":1,\"interval\":\"1h\"}]}]", At("2026-12-12 09:00:00"));
        m_pUserData->m_tLoadTime = c.tLoad;
        ParseScenes();
        EXPECT_EQ(TimerAlarms().size(), c.iArmed) << c.tLoad;
        DrainAlarms();
        m_pEngine.reset();
    }
    EXPECT_EQ(LinesWith("Scene::ParseTimer ignoring timer until date is set").size(), 2u);
}

TEST_F(TimerTest, AlarmRunsRecordsAndRearms)
{
    const time_t tNow = At("2026-12-12 09:00:00");
    HX::Scene* pScene = ParseTimers(
        "[{\"name\":\"a\",\"type\":1,\"interval\":\"10m\"},{\"name\":\"b\",\"type\":1,\"interval\":\"10m\"}]", tNow);
    ASSERT_EQ(pScene->m_hxc_Timer.m_iCount, 2);
    DrainAlarms();
    const time_t tDue = tNow + 600;
    KolderClock::Advance(600 * 1000);
    m_pEngine->m_tLastTimeCheck = tDue - 10;
    // Two timers due at the same second both run the scene.
    m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_SCENE_TIMER, TimerOf(pScene, 0));
    m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_SCENE_TIMER, TimerOf(pScene, 1));
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(TimerOf(pScene, i)->m_tLastRun, int32_t(tDue));
        EXPECT_EQ(Long(TimerOf(pScene, i)->m_pJson, "last_run"), long(tDue));
        EXPECT_EQ(Long(TimerOf(pScene, i)->m_pJson, "next_run"), long(tDue + 600));
    }
    EXPECT_EQ(TimerAlarms(), (std::vector<long>{long(tDue + 600), long(tDue + 600)}));
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::AlarmCallback Ran scene:1 Timed / timer:").size(), 2u);
    EXPECT_TRUE(m_pUserData->m_bDirty);
}

TEST_F(TimerTest, PausedSceneTimerStaysArmedWithoutNextRun)
{
    const time_t tNow = At("2026-12-12 09:00:00");
    HX::Scene* pScene = ParseTimers("[{\"name\":\"a\",\"type\":1,\"interval\":\"10m\"}]", tNow, ",\"paused\":1");
    ASSERT_EQ(pScene->m_hxc_Timer.m_iCount, 1);
    HX::Timer* pTimer = TimerOf(pScene, 0);
    EXPECT_EQ(Long(pTimer->m_pJson, "next_run"), 0);
    EXPECT_EQ(TimerAlarms(), (std::vector<long>{long(tNow + 600)}));
    DrainAlarms();
    KolderClock::Advance(600 * 1000);
    m_pEngine->m_tLastTimeCheck = tNow + 590;
    m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_SCENE_TIMER, pTimer);
    EXPECT_EQ(pTimer->m_tLastRun, int32_t(tNow + 600));
    EXPECT_EQ(Long(pTimer->m_pJson, "next_run"), 0);
    EXPECT_EQ(TimerAlarms(), (std::vector<long>{long(tNow + 1200)}));
}

// A time of day whose alarm comes after a jump of the clock is skipped and left to the reload; an
// interval was due on elapsed time, which the jump did not move: it runs, and comes back one
// interval later.
TEST_F(TimerTest, AlarmAfterTimeJumpSkipsATimeOfDayAndDoesNotRearm)
{
    const time_t tNow = At("2026-12-12 09:00:00");
    HX::Scene* pScene = ParseTimers("[{\"name\":\"d\",\"type\":2,\"time\":\"10:00\",\"last_run\":" +
                                        std::to_string(tNow - 100) + "},"
                                        "{\"name\":\"a\",\"type\":1,\"interval\":\"10m\",\"last_run\":" +
                                        std::to_string(tNow - 100) + "}]",
                                    tNow);
    ASSERT_EQ(pScene->m_hxc_Timer.m_iCount, 2);
    DrainAlarms();
    m_pEngine->m_tLastTimeCheck = tNow - 400;
    m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_SCENE_TIMER, TimerOf(pScene, 0));
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::AlarmCallback skip timer: d because of time jump").size(), 1u);
    EXPECT_EQ(TimerOf(pScene, 0)->m_tLastRun, int32_t(tNow - 100));
    EXPECT_TRUE(TimerAlarms().empty());
    m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_SCENE_TIMER, TimerOf(pScene, 1));
    EXPECT_TRUE(LinesWith("skip timer: a").empty());
    EXPECT_EQ(TimerOf(pScene, 1)->m_tLastRun, int32_t(tNow));
    EXPECT_EQ(TimerAlarms(), (std::vector<long>{long(tNow + 600)}));
}
}  // namespace
