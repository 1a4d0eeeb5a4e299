// The engine's alarms and reload checks, driven directly with a moved clock: the clock checks
// (time jump, time zone change, plausible clock), delayed and refused reloads, the upgrade page,
// the keep-alive, the trip filter's end, and the teardown that keeps a deferred user-data write.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Devices/DelayedActionRequest.h"
#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/EngineHooks.h"
#include "Engine/EngineSignals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/UserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_EngineAlarms_test {

namespace
{
// A test process is not shutting down: it counts as having a watchdog, so that no engine
// destructor starts one.
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

using HX::JobHandler_Hubrix;
const char kSecuritySensor[] = "urn:domovia-com:serviceId:SecuritySensor1";

class EngineAlarmsTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        g_iLastLocalTime = 0;
        g_bUtcOffsetKnown = false;
        g_iCheckMonoMs = 0;
        g_bDidAReload = false;
        const char* sTz = getenv("TZ");
        m_bHadTz = sTz != nullptr;
        if (sTz)
            m_sTz = sTz;
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    void TearDown() override
    {
        if (m_bHadTz)
            setenv("TZ", m_sTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        g_szNeedReload = nullptr;
        g_bDidAReload = false;
        TempLogTest::TearDown();
    }

    void WriteFile(const std::string& sFixedPath, const std::string& sContent)
    {
        std::filesystem::path p(m_sDir + sFixedPath);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << sContent;
    }

    std::string ReadFile(const std::string& sFixedPath)
    {
        std::ifstream in(m_sDir + sFixedPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A user data loaded from a small document under the root.
    HX::UserData* LoadUserData(JobHandler_Hubrix& engine)
    {
        std::string sDoc = "{\"devices\":[],\"scenes\":[],\"rooms\":[],\"sections\":[],\"mark\":\"old\"}";
        EXPECT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", sDoc.data(),
                                                             unsigned(sDoc.size())));
        engine.m_pUserData = new HX::UserData(&engine);
        EXPECT_TRUE(engine.m_pUserData->Load());
        return engine.m_pUserData;
    }

    // Runs the clock check as its alarm would, and takes back the check it arms for 30 s later, so
    // that moving the test clock does not run it a second time on the alarm thread.
    void CheckTime(JobHandler_Hubrix& engine)
    {
        engine.AlarmCallback(JobHandler_Hubrix::ALARM_CHECK_TIME, nullptr);
        m_bRearmed = engine.m_pAlarmManager->FindAlarmByType(JobHandler_Hubrix::ALARM_CHECK_TIME, nullptr) >= 0;
        engine.m_pAlarmManager->CancelAlarmByType(JobHandler_Hubrix::ALARM_CHECK_TIME);
    }

    bool m_bRearmed = false;
    bool m_bHadTz = false;
    std::string m_sTz;
};

// Turn-offs still waiting when the engine goes are freed with it: LeakSanitizer reports the
// requests and their argument texts otherwise.
TEST_F(EngineAlarmsTest, PendingDelayedActionsGoWithTheEngine)
{
    KolderClock::Freeze(1700000000);
    JobHandler_Hubrix engine(false);
    for (int i = 0; i < 3; ++i)
    {
        auto* pRequest = new HX::DelayedActionRequest(nullptr, "urn:upnp-org:serviceId:SwitchPower1", "SetTarget");
        pRequest->AddArgument("newTargetValue", "0");
        ASSERT_GE(engine.m_pAlarmManager->AddRelativeAlarm(3600 + i, &engine, JobHandler_Hubrix::ALARM_DELAYED_ACTION,
                                                           pRequest, false, true),
                  0);
    }
    EXPECT_GE(engine.m_pAlarmManager->FindAlarmByType(JobHandler_Hubrix::ALARM_DELAYED_ACTION, nullptr), 0);
}

// The event permission comes from the settings: on unless "Permissions_Event" says 0.
TEST_F(EngineAlarmsTest, EventPermissionIsReadFromTheSettings)
{
    const struct
    {
        const char* sLine;  // added to vesk.conf; null: no file
        bool bPermitted;
    } cases[] = {{nullptr, true}, {"LogLevels=1\n", true}, {"Permissions_Event=1\n", true},
                 {"Permissions_Event=0\n", false}, {"Permissions_Event=\n", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sLine ? c.sLine : "no settings");
        std::filesystem::remove(m_sDir + "/etc/vesk/vesk.conf");
        if (c.sLine)
            WriteFile("/etc/vesk/vesk.conf", c.sLine);
        JobHandler_Hubrix engine(false);
        EXPECT_EQ(engine.m_bPermissions_Event, c.bPermitted);
    }
}

TEST_F(EngineAlarmsTest, ClockCheckReloadsOnlyAfterAJump)
{
    KolderClock::Freeze(1700000000);
    JobHandler_Hubrix engine(false);
    engine.m_tLastTimeCheck = KolderClock::Now();

    // The very first check never reports a time change.
    CheckTime(engine);
    EXPECT_FALSE(engine.m_bQuit);
    EXPECT_NE(g_iLastLocalTime, 0);
    EXPECT_TRUE(m_bRearmed);

    KolderClock::Advance(30 * 1000);
    CheckTime(engine);
    EXPECT_FALSE(engine.m_bQuit);
    EXPECT_TRUE(m_bRearmed);
    EXPECT_EQ(engine.m_tLastTimeCheck, 1700000030);
    EXPECT_EQ(LinesWith("CHECK_TIME_CHANGE").size(), 2u);

    KolderClock::Advance(400 * 1000);
    CheckTime(engine);
    EXPECT_TRUE(engine.m_bQuit);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: TimeJump Critical 1").size(), 1u);
    EXPECT_FALSE(m_bRearmed);  // not armed again after a jump
}

TEST_F(EngineAlarmsTest, ClockCheckReloadsAfterTheWallClockWasSetBy301SecondsOrMore)
{
    // Set as a time server sets it, between two checks 30 s apart on the monotonic clock.
    struct
    {
        int64_t iStep;
        bool bReload;
    } cases[] = {{-200, false}, {-300, false}, {-301, true}, {-3600, true}, {250, false}, {301, true}, {86400, true}};
    for (const auto& c : cases)
    {
        KolderClock::Freeze(1700000000);
        g_iCheckMonoMs = 0;
        JobHandler_Hubrix engine(false);
        engine.m_tLastTimeCheck = KolderClock::Now();
        CheckTime(engine);
        KolderClock::StepWall(c.iStep * 1000);
        KolderClock::Advance(30 * 1000);
        CheckTime(engine);
        EXPECT_EQ(bool(engine.m_bQuit), c.bReload) << c.iStep;
        EXPECT_EQ(m_bRearmed, !c.bReload) << c.iStep;
    }
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: TimeJump Critical 1").size(), 4u);
}

TEST_F(EngineAlarmsTest, ClockCheckReloadsOnATimeZoneChangeButNotAtTheTurnOfAMonth)
{
    KolderClock::Freeze(1706745590);  // 2024-01-31 23:59:50 UTC
    JobHandler_Hubrix engine(false);
    engine.m_tLastTimeCheck = KolderClock::Now();
    CheckTime(engine);

    // The day of the month starts again at 1: no change of the local clock against UTC.
    KolderClock::Advance(30 * 1000);
    CheckTime(engine);
    EXPECT_FALSE(engine.m_bQuit);

    setenv("TZ", "CET-1", 1);
    KolderClock::Advance(30 * 1000);
    CheckTime(engine);
    EXPECT_TRUE(engine.m_bQuit);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: TimeChange Critical 1").size(), 1u);
}

TEST_F(EngineAlarmsTest, ClockCheckReloadsForTheWebServer)
{
    KolderClock::Freeze(1700000000);
    JobHandler_Hubrix engine(false);
    engine.m_tLastTimeCheck = KolderClock::Now();
    g_szNeedReload = "Mongoose cannot start thread";
    CheckTime(engine);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: Mongoose cannot start thread Critical 1").size(), 1u);
    EXPECT_FALSE(m_bRearmed);
}

TEST_F(EngineAlarmsTest, ValidTimeReloadsOnceTheClockIsPlausible)
{
    struct Case
    {
        time_t tNow;
        bool bReload;
    };
    const Case cases[] = {
        {1293140930, false},  // one second before the lowest plausible time
        {1293140931, true},
        {1799999999, true},
        {1800000000, true},   // January 2027 is a plausible date
        {4102444799, true},
        {4102444800, false},  // 2100-01-01 and later: not set
    };
    for (const Case& c : cases)
    {
        KolderClock::Freeze(c.tNow);
        JobHandler_Hubrix engine(false);
        engine.AlarmCallback(JobHandler_Hubrix::ALARM_VALID_TIME, nullptr);
        EXPECT_EQ(bool(engine.m_bQuit), c.bReload) << c.tNow;
        EXPECT_EQ(engine.m_pAlarmManager->FindAlarmByType(JobHandler_Hubrix::ALARM_VALID_TIME, nullptr) >= 0,
                  !c.bReload)
            << c.tNow;
    }
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: valid_time Critical 0").size(), 4u);
}

TEST_F(EngineAlarmsTest, DelayedReloadTakesItsReasonOrDelayReload)
{
    JobHandler_Hubrix engine(false);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_DELAYED_RELOAD, nullptr);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_DELAYED_RELOAD, const_cast<char*>("Room Change"));
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: DelayReload Critical 1").size(), 1u);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: Room Change Critical 1").size(), 1u);
    EXPECT_TRUE(g_bDidAReload);
}

TEST_F(EngineAlarmsTest, CriticalOnlyRefusesAndTheClearedFlagWaitsForAPendingWrite)
{
    JobHandler_Hubrix engine(false);
    HX::UserData* pUserData = LoadUserData(engine);
    engine.m_bStartupDone = true;
    engine.m_bReloadCriticalOnly_set(true);
    EXPECT_FALSE(engine.Reload("variable_set", false));
    EXPECT_TRUE(engine.m_bReloadPending);
    EXPECT_FALSE(engine.m_bQuit);
    EXPECT_FALSE(g_bDidAReload);

    // A deferred write still queued: the reload is tried again in a second as "PendingWrite".
    int iWrite = engine.m_pAlarmManager->AddRelativeAlarm(3600, pUserData, HX::UserData::ALARM_WRITE, nullptr, false,
                                                          false);
    engine.m_bReloadCriticalOnly_set(false);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: Flag cleared Critical 1 m_bCriticalOnly 0").size(), 1u);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: Flag cleared Critical 1 pending write " + std::to_string(iWrite) +
                        ", try again later")
                  .size(),
              1u);
    int iRetry = engine.m_pAlarmManager->FindAlarmByType(JobHandler_Hubrix::ALARM_DELAYED_RELOAD, nullptr);
    ASSERT_GE(iRetry, 0);
    void* pData = nullptr;
    engine.m_pAlarmManager->GetAlarmInfo(iRetry, nullptr, nullptr, &pData);
    EXPECT_STREQ(static_cast<const char*>(pData), "PendingWrite");
    EXPECT_FALSE(engine.m_bQuit);
    EXPECT_FALSE(g_bDidAReload);
    engine.m_pAlarmManager->CancelAlarm(iWrite);
    engine.m_pAlarmManager->CancelAlarm(iRetry);
}

TEST_F(EngineAlarmsTest, TeardownWritesADeferredUserDataWrite)
{
    {
        JobHandler_Hubrix engine(false);
        HX::UserData* pUserData = LoadUserData(engine);
        // The write is queued on a manager that no longer delivers, as at the end of a stop.
        engine.m_pAlarmManager->m_bRunning = false;
        pUserData->SetTag("mark", "new", true);
        EXPECT_TRUE(pUserData->CommitToDatabase(true, false));
        EXPECT_GE(engine.m_pAlarmManager->FindAlarmByType(HX::UserData::ALARM_WRITE, nullptr), 0);
    }
    std::string sDoc;
    uint32_t iSize = 0;
    char* pText = FileUtils::ReadCompressedFileIntoBuffer("/etc/vesk/user_data.json.lzo", iSize);
    ASSERT_NE(pText, nullptr);
    sDoc.assign(pText, iSize);
    free(pText);
    EXPECT_NE(sDoc.find("\"mark\":\"new\""), std::string::npos) << sDoc;
}

TEST_F(EngineAlarmsTest, UpgradePageBecomesSuccessOnlyWhenPending)
{
    JobHandler_Hubrix engine(false);
    WriteFile("/www/vesk/upgrade.html", "<html>UPGRADE_PENDING</html>");
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_UPGRADE_DONE, nullptr);
    EXPECT_EQ(ReadFile("/www/vesk/upgrade.html"), "Success\n");

    WriteFile("/www/vesk/upgrade.html", "<html>done</html>");
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_UPGRADE_DONE, nullptr);
    EXPECT_EQ(ReadFile("/www/vesk/upgrade.html"), "<html>done</html>");

    std::filesystem::remove(m_sDir + "/www/vesk/upgrade.html");
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_UPGRADE_DONE, nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/www/vesk/upgrade.html"));
    EXPECT_EQ(LinesWith("SET_UPGRADE_FILE setting /www/vesk/upgrade.html").size(), 1u);
}

TEST_F(EngineAlarmsTest, KeepAliveStampsWithoutMarkingDirty)
{
    KolderClock::Freeze(1700000000);
    JobHandler_Hubrix engine(false);
    HX::UserData* pUserData = LoadUserData(engine);
    pUserData->m_bDirty = false;
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_KEEP_ALIVE, nullptr);
    {
        KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
        ASSERT_NE(pUserData->GetTag("HubrixAlive"), nullptr);
        EXPECT_STREQ(pUserData->GetTag("HubrixAlive"), "1700000000");
    }
    EXPECT_FALSE(pUserData->m_bDirty);
    EXPECT_GE(engine.m_pAlarmManager->FindAlarmByType(JobHandler_Hubrix::ALARM_KEEP_ALIVE, nullptr), 0);
}

TEST_F(EngineAlarmsTest, MemoryCheckAndSmallAlarms)
{
    JobHandler_Hubrix engine(false);
    g_pMem_start = sbrk(0);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_MEMORY, nullptr);
    EXPECT_NE(g_pMem_running, nullptr);
    EXPECT_EQ(g_pMem_LastCheck, g_pMem_running);
    EXPECT_EQ(LinesWith("LOG_STARTING_MEMORY pMem start").size(), 1u);

    // Targets that do not exist: only the log lines.
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_RESET_TRIP, nullptr);
    EXPECT_EQ(LinesWith("CALLBACK_RESET_TRIP -1").size(), 1u);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_ADD_BUTTON_HELD, nullptr);
    EXPECT_EQ(LinesWith("ZWAVE_ADD_BUTTON_CHECKPRESS").size(), 1u);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_FETCH_PEER, nullptr);
    EXPECT_EQ(LinesWith("XXXXX-CallbackFetchDataFromSlave").size(), 1u);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_RESTART_WEB, nullptr);
    EXPECT_EQ(LinesWith("CALLBACK_RESTART_MONGOOSE DONE").size(), 1u);
    // Noon at the position 0/0 (no user data): day.
    KolderClock::Freeze(1699963200);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_DAY_NIGHT, nullptr);
    EXPECT_EQ(LinesWith("CALLBACK_GETDAYHNIGHT Night=0").size(), 1u);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_ENERGY_TEXT, strdup("owned text"));  // freed without a target
    engine.AlarmCallback(12345, nullptr);  // unknown types are ignored
}

TEST_F(EngineAlarmsTest, UpnpSearchStopsOnceDiscoveryAddedADevice)
{
    JobHandler_Hubrix engine(false);
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_UPNP_SEARCH, nullptr);
    int iNext = engine.m_pAlarmManager->FindAlarmByType(JobHandler_Hubrix::ALARM_UPNP_SEARCH, nullptr);
    EXPECT_GE(iNext, 0);
    engine.m_pAlarmManager->CancelAlarm(iNext);

    engine.m_bUpnpDeviceAdded = true;
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_UPNP_SEARCH, nullptr);
    EXPECT_LT(engine.m_pAlarmManager->FindAlarmByType(JobHandler_Hubrix::ALARM_UPNP_SEARCH, nullptr), 0);
}

TEST_F(EngineAlarmsTest, TripFilterEndPublishesOnlyAHiddenChange)
{
    HX::Device_Basic device(nullptr, 7, nullptr);
    JobHandler_Hubrix engine(false);

    // A release held back while nothing is shown: published when the filter ends.
    device.m_bTripFiltering = true;
    device.m_cHiddenTrip = 0;
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_TRIP_FILTER_END, &device);
    EXPECT_FALSE(device.m_bTripFiltering);
    EXPECT_TRUE(device.m_bTripFilterExpired);
    EXPECT_EQ(LinesWith("CALLBACK_CHECK_TRIP 7. HiddenTrip 0, Trip: 1").size(), 1u);
    EXPECT_STREQ(device.GetVariable(kSecuritySensor, "Tripped", true), "0");

    // The held value is what is shown: nothing more.
    device.m_bTripFiltering = true;
    device.m_bTripFilterExpired = false;
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_TRIP_FILTER_END, &device);
    EXPECT_FALSE(device.m_bTripFiltering);
    EXPECT_FALSE(device.m_bTripFilterExpired);
    EXPECT_EQ(LinesWith("CALLBACK_CHECK_TRIP 7. HiddenTrip 0, Trip: 0").size(), 1u);

    // A trip held back while a release is shown: published.
    device.m_bTripFiltering = true;
    device.m_cHiddenTrip = 1;
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_TRIP_FILTER_END, &device);
    EXPECT_FALSE(device.m_bTripFiltering);
    EXPECT_TRUE(device.m_bTripFilterExpired);
    EXPECT_STREQ(device.GetVariable(kSecuritySensor, "Tripped", true), "1");
}

// The delayed action owns its request: the dispatcher runs it and frees it with its arguments
// (the sanitizer build reports a leak or a double free).
TEST_F(EngineAlarmsTest, DelayedActionIsRunAndFreed)
{
    HX::Device_Basic device(nullptr, 7, nullptr);
    JobHandler_Hubrix engine(false);
    auto* pRequest = new HX::DelayedActionRequest(&device, "urn:upnp-org:serviceId:SwitchPower1", "SetTarget");
    pRequest->AddArgument("newTargetValue", "0");
    engine.AlarmCallback(JobHandler_Hubrix::ALARM_DELAYED_ACTION, pRequest);
}

TEST_F(EngineAlarmsTest, DeadlockHookReloadsTheEngine)
{
    DeadlockHandler(nullptr);  // no engine: nothing happens
    EXPECT_TRUE(LinesWith("Deadlock problem").empty());
    JobHandler_Hubrix engine(false);
    DeadlockHandler(nullptr);
    EXPECT_EQ(LinesWith("Deadlock problem. going to reload and quit").size(), 1u);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: deadlock Critical 1").size(), 1u);
    EXPECT_TRUE(engine.m_bQuit);
}

TEST_F(EngineAlarmsTest, MarkersOfOtherUsersAreNotHonoured)
{
    WriteFile("/tmp/.running_on_batteries", "");
    EXPECT_TRUE(EngineSignals::TrustedMarker("/tmp/.running_on_batteries"));
    EXPECT_FALSE(EngineSignals::TrustedMarker("/tmp/missing"));
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(chown((m_sDir + "/tmp/.running_on_batteries").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(EngineSignals::TrustedMarker("/tmp/.running_on_batteries"));
}
}  // namespace

}  // namespace hxt_EngineAlarms_test
