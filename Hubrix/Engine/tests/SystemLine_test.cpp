// The controller's one status line (system messages and start-up tasks), the log icons and log
// codes set at start-up, and the small duties of the engine: pending scene entries, day and
// night, the nightly maintenance, the device counters and the JSON array lookup.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Devices/System_Message.h"
#include "Devices/UPnPService.h"
#include "Devices/UPnPVariable.h"
#include "Devices/tests/DeviceTestFixture.h"
#include "UserData/Scene_Entry.h"
#include "UserData/Timer.h"

namespace
{
using HX::JobHandler_Hubrix;
using HX::System_Message;

// Tags are told apart by address: kTagB2 holds the same characters as kTagB at another address.
const char kTagA[] = "TagA";
const char kTagB[] = "TagB";
const char kTagB2[] = "TagB";
const char kTask[] = "Task";

class SystemLineTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        const char* sTz = getenv("TZ");
        m_bHadTz = sTz != nullptr;
        if (sTz)
            m_sTz = sTz;
        // New York's rules, written out so that no zone database is needed.
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
    }

    void TearDown() override
    {
        DeviceTest::TearDown();
        if (m_bHadTz)
            setenv("TZ", m_sTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Seconds since 1970 of a local date and time.
    static time_t Local(int iYear, int iMonth, int iDay, int iHour, int iMinute)
    {
        struct tm t = {};
        t.tm_year = iYear - 1900;
        t.tm_mon = iMonth - 1;
        t.tm_mday = iDay;
        t.tm_hour = iHour;
        t.tm_min = iMinute;
        t.tm_isdst = -1;
        return mktime(&t);
    }

    // The due second of the first pending alarm of iType; -1 when none.
    long Due(int iType)
    {
        const int iID = m_pEngine->m_pAlarmManager->FindAlarmByType(iType, nullptr);
        long tWhen = -1;
        if (iID < 0 || !m_pEngine->m_pAlarmManager->GetAlarmInfo(iID, &tWhen, nullptr, nullptr))
            return -1;
        return tWhen;
    }

    // A parsed service description with the named variables, registered in the engine.
    void AddService(const char* sServiceId, const std::vector<const char*>& variables)
    {
        auto* pService = new HX::UPnPService(m_pEngine.get(), nullptr, nullptr, nullptr, nullptr);
        for (const char* sName : variables)
        {
            auto* pVariable = new HX::UPnPVariable();
            pVariable->m_sName = sName;
            pVariable->m_sLogIcon = "old";
            pService->m_hxc_UPnPVariable.Assign(pVariable, 0, sName, false, -1);
        }
        m_pEngine->m_hxc_UPnPService.Assign(pService, -1, sServiceId, false, -1);
    }

    bool m_bHadTz = false;
    std::string m_sTz;
};

// ---- The status line ----

struct MessageRow
{
    int iStatus;
    const char* sTag;
    const char* sText;
};

struct LineCase
{
    const char* sName;
    std::vector<MessageRow> messages;  // in slot order
    std::vector<MessageRow> tasks;     // in slot order
    int iState;
    const char* sLine;
};

TEST_F(SystemLineTest, TheLineFollowsTheClassesOfMessagesAndTasks)
{
    Build("[]");
    const LineCase cases[] = {
        {"nothing to show", {}, {}, -1, ""},
        {"only finished and pending-data entries", {{7, kTagA, "data"}}, {{4, kTask, "OK"}}, -1, ""},
        {"pending message over failed task", {{1, kTagA, "updating"}}, {{2, kTask, "broken"}}, 1,
         "TagA: updating"},
        {"two pending messages: the later slot", {{0, kTagA, "first"}, {5, kTagB, "second"}}, {}, 1, "TagB: second"},
        {"pending task over pending messages", {{0, kTagA, "first"}, {6, kTagB, "second"}}, {{1, kTask, "download"}},
         1, "Task: download"},
        {"failed message when nothing is pending", {{3, kTagA, "aborted"}, {4, kTagB, "done"}}, {}, 2,
         "TagA: aborted"},
        {"finished task is silent, done message shows", {{4, kTagB, "flashed"}}, {{4, kTask, "OK"}}, 4,
         "TagB: flashed"},
    };
    for (const LineCase& c : cases)
    {
        for (const MessageRow& m : c.messages)
        {
            auto* pMessage = new System_Message(m.iStatus, m.sText, 0, m.sTag);
            m_pEngine->m_hxc_System_Message.Assign(pMessage, -1, nullptr, false, -1);
        }
        for (const MessageRow& t : c.tasks)
            m_pEngine->m_hxc_StartupTasks.Assign(strdup(t.sText), t.iStatus, t.sTag, false, -1);

        const int iVersionBefore = m_pUserData->m_iDataVersion_Variables;
        m_pEngine->UpdateSystemMessagesTasks();
        EXPECT_EQ(m_pEngine->m_iStatusState, c.iState) << c.sName;
        EXPECT_EQ(m_pEngine->m_szStatusText, c.sLine) << c.sName;
        EXPECT_GT(m_pEngine->m_iStatusDataVersion, iVersionBefore) << c.sName;
        EXPECT_EQ(m_pEngine->m_iStatusDataVersion, m_pUserData->m_iDataVersion_Variables_Short) << c.sName;

        for (int i = 0; i < m_pEngine->m_hxc_System_Message.m_iCount; ++i)
            delete static_cast<System_Message*>(m_pEngine->m_hxc_System_Message.RemoveSlot(i));
        m_pEngine->m_hxc_StartupTasks.Free(true);
    }
}

TEST_F(SystemLineTest, AMessageReplacesOnlyTheMessagesOfTheSameTagPointer)
{
    Build("[]");
    m_pEngine->AddMessage(new System_Message(1, "one", 0, kTagB), kTagB);
    m_pEngine->AddMessage(new System_Message(1, "same text, other tag", 0, kTagB2), kTagB2);
    m_pEngine->AddMessage(new System_Message(1, "two", 0, kTagB), kTagB);
    std::vector<std::string> texts;
    for (int i = 0; i < m_pEngine->m_hxc_System_Message.m_iCount; ++i)
        if (auto* p = static_cast<System_Message*>(m_pEngine->m_hxc_System_Message.m_pPointers[i]))
            texts.push_back(p->m_szText);
    // The list reuses the freed slot, so "two" sits before the other message.
    EXPECT_EQ(texts, (std::vector<std::string>{"two", "same text, other tag"}));
}

TEST_F(SystemLineTest, AnExpiredMessageGoesAtTheAlarmArmedForIt)
{
    KolderClock::Freeze(1780000000);
    Build("[]");
    DrainAlarms();
    ASSERT_TRUE(m_pEngine->m_pAlarmManager->Start(2, 1));
    m_pEngine->AddMessage(new System_Message(1, "radio update", 60, kTagA), kTagA);
    EXPECT_EQ(m_pEngine->m_szStatusText, "TagA: radio update");

    // Only the clock moves: the alarm armed for the expiry must bring the next choice about.
    KolderClock::Advance(60 * 1000);
    for (int i = 0; i < 500 && m_pEngine->m_iStatusState != -1; ++i)
        usleep(10 * 1000);
    KolderLock lock(&m_pEngine->m_mutexVariable);
    EXPECT_EQ(m_pEngine->m_iStatusState, -1);
    EXPECT_EQ(m_pEngine->m_szStatusText, "");
    EXPECT_TRUE(m_pEngine->m_hxc_System_Message.IsEmpty());
}

TEST_F(SystemLineTest, TheTaskAccessorRaisesTheVersionAndAsksForANewChoice)
{
    Build("[]");
    const int iVersion = m_pUserData->m_iDataVersion_Variables;
    m_pEngine->m_hxc_StartupTasks_getincr();
    EXPECT_EQ(int(m_pUserData->m_iDataVersion_Variables), iVersion + 1);
    EXPECT_EQ(Pending(JobHandler_Hubrix::ALARM_SYSTEM_MESSAGES), 1);
}

// ---- Log icons and log codes ----

TEST_F(SystemLineTest, LogCodesSkipABadEntryAndApplyTheRest)
{
    Build("[]");
    const char kSensor[] = "urn:domovia-com:serviceId:SecuritySensor1";
    AddService(kSensor, {"Tripped", "Armed"});
    json_object* pCodes = json_tokener_parse(
        "[{\"service\":\"urn:domovia-com:serviceId:SecuritySensor1\",\"variable\":\"Tripped\",\"logcode\":\"TRIP\"},"
        "{\"service\":\"urn:domovia-com:serviceId:SecuritySensor1\",\"logcode\":\"NOVAR\"},"
        "{\"service\":\"urn:domovia-com:serviceId:SecuritySensor1\",\"variable\":\"Armed\",\"logcode\":\"ARM\"}]");
    m_pEngine->ParseLogCodes(pCodes);
    json_object_put(pCodes);
    EXPECT_EQ(m_pEngine->UPnPVariable_Find(kSensor, "Tripped")->m_sLogCode, "TRIP");
    EXPECT_EQ(m_pEngine->UPnPVariable_Find(kSensor, "Armed")->m_sLogCode, "ARM");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::ParseLogCodes bad entry #1 "
                        "urn:domovia-com:serviceId:SecuritySensor1/NULL")
                  .size(),
              1u);
    // Anything but an array changes nothing.
    json_object* pObject = json_object_new_object();
    m_pEngine->ParseLogCodes(pObject);
    json_object_put(pObject);
}

TEST_F(SystemLineTest, CelsiusIsTheIconOfBothTemperatures)
{
    Build("[]");
    AddService("urn:upnp-org:serviceId:TemperatureSetpoint1", {"CurrentSetpoint"});
    AddService("urn:upnp-org:serviceId:TemperatureSensor1", {"CurrentTemperature"});
    m_pUserData->m_bFahrenheit = false;
    m_pEngine->SetSpecialIcons();
    EXPECT_EQ(m_pEngine->UPnPVariable_Find("urn:upnp-org:serviceId:TemperatureSetpoint1", "CurrentSetpoint")->m_sLogIcon,
              "C");
    EXPECT_EQ(m_pEngine->UPnPVariable_Find("urn:upnp-org:serviceId:TemperatureSensor1", "CurrentTemperature")
                  ->m_sLogIcon,
              "C");
    m_pUserData->m_bFahrenheit = true;
    m_pEngine->SetSpecialIcons();
    EXPECT_EQ(m_pEngine->UPnPVariable_Find("urn:upnp-org:serviceId:TemperatureSensor1", "CurrentTemperature")
                  ->m_sLogIcon,
              "F");
}

// ---- Pending scene entries ----

TEST_F(SystemLineTest, PendingEntriesOfMissingScenesAreDroppedAndTheTagCleared)
{
    Build("[]");
    m_pUserData->SetTag("PendingScenes", "2,99,0,0,0,0,1780000000|x,1|3,|", false);
    m_pUserData->m_bDirty = false;
    m_pEngine->GetPendingSceneCommands();
    EXPECT_STREQ(m_pUserData->GetTag("PendingScenes"), "");
    EXPECT_TRUE(m_pUserData->m_bDirty);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::GetPendingSceneCommands dropped").size(), 3u);
}

TEST_F(SystemLineTest, AStopWithNothingWaitingMarksNothingDirty)
{
    Build("[]");
    m_pUserData->m_bDirty = false;
    m_pEngine->SavePendingSceneCommands();
    EXPECT_FALSE(m_pUserData->m_bDirty);
    EXPECT_EQ(m_pUserData->GetTag("PendingScenes"), nullptr);

    // A tag left from before, and nothing waiting now: the tag is emptied.
    m_pUserData->SetTag("PendingScenes", "2,1,0,0,0,0,5|", false);
    m_pUserData->m_bDirty = false;
    m_pEngine->SavePendingSceneCommands();
    EXPECT_STREQ(m_pUserData->GetTag("PendingScenes"), "");
    EXPECT_TRUE(m_pUserData->m_bDirty);

    // Alarms of other receivers or other types never count.
    HX::Scene_Entry entry;
    HX::AlarmEvent* pOther = m_pUserData;
    m_pEngine->m_pAlarmManager->AddRelativeAlarm(25, pOther, JobHandler_Hubrix::ALARM_SCENE_ENTRY, &entry, false,
                                                 false);
    m_pEngine->m_pAlarmManager->AddRelativeAlarm(25, m_pEngine.get(), JobHandler_Hubrix::ALARM_DAY_NIGHT, &entry,
                                                 false, false);
    m_pUserData->m_bDirty = false;
    m_pEngine->SavePendingSceneCommands();
    EXPECT_FALSE(m_pUserData->m_bDirty);
    DrainAlarms();
}

// ---- Nightly maintenance ----

TEST_F(SystemLineTest, NightlyMaintenanceIsArmedForTheNext0200)
{
    struct Case
    {
        time_t tNow;
        time_t tExpected;
    };
    const Case cases[] = {
        {Local(2026, 6, 10, 1, 30), Local(2026, 6, 10, 2, 0)},
        {Local(2026, 6, 10, 2, 0), Local(2026, 6, 11, 2, 0)},
        {Local(2026, 6, 10, 23, 59), Local(2026, 6, 11, 2, 0)},
        // The clocks go back at 02:00 that night: 02:00 standard time, 07:00 UTC.
        {Local(2026, 10, 31, 12, 0), 1793516400},
    };
    Build("[]");
    for (const Case& c : cases)
    {
        KolderClock::Freeze(c.tNow);
        DrainAlarms();
        m_pEngine->SetNightlyMaintenanceCallback();
        EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_NIGHTLY), long(c.tExpected)) << c.tNow;
    }
    EXPECT_EQ(Local(2026, 11, 1, 2, 0), 1793516400);
}

// ---- Day and night ----

TEST_F(SystemLineTest, DayAndNightAndTheNextTransition)
{
    Build("[]");
    // New York.
    m_pUserData->m_fLongitude = -74.0f;
    m_pUserData->m_fLatitude = 40.7f;
    long tRise = 0, tSet = 0, tRiseTomorrow = 0, tSetTomorrow = 0;
    HX::Timer::GetSunriseSunset(2026, 6, 10, tRise, tSet, -74.0f, 40.7f);
    HX::Timer::GetSunriseSunset(2026, 6, 11, tRiseTomorrow, tSetTomorrow, -74.0f, 40.7f);
    // Sanity of the sun itself: a June day in New York runs from about 05:25 to 20:30.
    ASSERT_NEAR(double(tRise), double(Local(2026, 6, 10, 5, 25)), 600);
    ASSERT_NEAR(double(tSet), double(Local(2026, 6, 10, 20, 29)), 600);

    struct Case
    {
        const char* sName;
        time_t tNow;
        bool bNight;
        long tSunrise, tSunset, tAlarm;
    };
    const Case cases[] = {
        {"before sunrise", Local(2026, 6, 10, 4, 0), true, tRise, tSet, tRise + 90},
        {"13:00", Local(2026, 6, 10, 13, 0), false, tRiseTomorrow, tSet, tSet + 90},
        {"after sunset", Local(2026, 6, 10, 23, 0), true, tRiseTomorrow, tSetTomorrow, tRiseTomorrow + 90},
    };
    for (const Case& c : cases)
    {
        KolderClock::Freeze(c.tNow);
        DrainAlarms();
        m_pEngine->GetDayNight();
        EXPECT_EQ(m_pEngine->m_bNight, c.bNight) << c.sName;
        EXPECT_EQ(m_pEngine->m_tSunrise, c.tSunrise) << c.sName;
        EXPECT_EQ(m_pEngine->m_tSunset, c.tSunset) << c.sName;
        EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_DAY_NIGHT), c.tAlarm) << c.sName;
    }
    EXPECT_TRUE(LinesWith("BAD DATE").empty());
}

TEST_F(SystemLineTest, PolarNightIsNightAndPolarDayIsDayLookedAtAgainIn30Minutes)
{
    Build("[]");
    // Near the pole the sun does not rise at all in December and does not set in June: the state
    // follows the sun, whatever it was, and is looked at again every half hour.
    m_pUserData->m_fLongitude = 0.0f;
    m_pUserData->m_fLatitude = 89.0f;
    struct
    {
        int iMonth;
        bool bNightBefore;
        bool bNight;
    } cases[] = {{12, false, true}, {6, true, false}};
    for (const auto& c : cases)
    {
        const time_t tNow = Local(2026, c.iMonth, 10, 13, 0);
        KolderClock::Freeze(tNow);
        DrainAlarms();
        m_pEngine->m_bNight = c.bNightBefore;
        m_pEngine->GetDayNight();
        EXPECT_EQ(m_pEngine->m_bNight, c.bNight) << c.iMonth;
        EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_DAY_NIGHT), long(tNow) + 1800) << c.iMonth;
    }
    EXPECT_TRUE(LinesWith("GetDayNight BAD DATE").empty());
}

// ---- Device counters ----

TEST_F(SystemLineTest, CountersCountVisibleDevicesByCategory)
{
    const char kDoorLock[] = "urn:domovia-com:serviceId:DoorLock1";
    const char kSensor[] = "urn:domovia-com:serviceId:SecuritySensor1";
    const char kPartition[] = "urn:domovia-com:serviceId:AlarmPartition2";
    Build("[{\"id\":1,\"category_num\":2,\"subcategory_num\":7},"    // a light whatever its subcategory
          "{\"id\":2,\"category_num\":3,\"subcategory_num\":1},"     // a light
          "{\"id\":3,\"category_num\":3,\"subcategory_num\":4},"     // a switch, not a light
          "{\"id\":4,\"category_num\":7},{\"id\":5,\"category_num\":7},"
          "{\"id\":6,\"category_num\":4},{\"id\":7,\"category_num\":4},{\"id\":8,\"category_num\":4},"
          "{\"id\":9,\"category_num\":23},{\"id\":10,\"category_num\":23},"
          "{\"id\":11,\"category_num\":2,\"invisible\":1},{\"id\":12,\"category_num\":2,\"hidden\":1},"
          "{\"id\":13,\"category_num\":0}]");
    Device(1)->SetVariable(kSwitchPower, "Status", "1");
    Device(2)->SetVariable(kSwitchPower, "Status", "0");
    Device(3)->SetVariable(kSwitchPower, "Status", "1");
    Device(4)->SetVariable(kDoorLock, "Status", "1");
    Device(6)->SetVariable(kSensor, "Tripped", "1");
    Device(6)->SetVariable(kSensor, "Armed", "1");
    Device(7)->SetVariable(kSensor, "Tripped", "1");  // tripped but not armed
    Device(9)->SetVariable(kPartition, "Alarm", "Active");
    Device(10)->SetVariable(kPartition, "Alarm", "active");
    Device(11)->SetVariable(kSwitchPower, "Status", "1");
    Device(12)->m_iLastContactFailed = 1;
    Device(13)->m_iLastContactFailed = 1;
    Device(5)->m_eConfigured = HX::Device_Basic::CONFIGURED_WAITING_WAKEUP;
    Device(8)->m_eConfigured = HX::Device_Basic::CONFIGURED_FAILED;

    m_pEngine->CountDevices();
    const JobHandler_Hubrix& e = *m_pEngine;
    EXPECT_EQ(e.m_iVisibleDevices, 11);
    EXPECT_EQ(e.m_iLightsOn, 1);
    EXPECT_EQ(e.m_iLightsOff, 1);
    EXPECT_EQ(e.m_iDoorsLocked, 1);
    EXPECT_EQ(e.m_iDoorsUnlocked, 1);
    EXPECT_EQ(e.m_iSensorsTripped, 1);
    EXPECT_EQ(e.m_iSensorsNotTripped, 2);
    EXPECT_EQ(e.m_iPartitionsActive, 1);
    EXPECT_EQ(e.m_iPartitionsNotActive, 1);
    EXPECT_EQ(e.m_iFailedDevices, 3);  // 13, 5 and 8; 12 is hidden

    const int iVersion = m_pUserData->m_iDataVersion_Variables;
    m_pEngine->CountDevices();
    EXPECT_EQ(int(m_pUserData->m_iDataVersion_Variables), iVersion);
    Device(2)->SetVariable(kSwitchPower, "Status", "1");
    const int iVersion2 = m_pUserData->m_iDataVersion_Variables;
    m_pEngine->CountDevices();
    EXPECT_EQ(e.m_iLightsOn, 2);
    EXPECT_EQ(int(m_pUserData->m_iDataVersion_Variables), iVersion2 + 1);
}

// ---- Lookups ----

TEST_F(SystemLineTest, ArrayFindComparesIdentityNotContent)
{
    json_object* pArray = json_tokener_parse("[{\"a\":1},{\"b\":2}]");
    json_object* pEqual = json_tokener_parse("{\"b\":2}");
    EXPECT_EQ(JobHandler_Hubrix::json_object_array_find(pArray, pEqual), -1);
    EXPECT_EQ(JobHandler_Hubrix::json_object_array_find(pArray, json_object_array_get_idx(pArray, 1)), 1);
    EXPECT_EQ(JobHandler_Hubrix::json_object_array_find(pEqual, pEqual), -1);
    json_object_put(pEqual);
    json_object_put(pArray);
}

TEST_F(SystemLineTest, FindJobOfAnUnknownIdGivesNull)
{
    Build("[]");
    bool bCalled = false;
    EXPECT_FALSE(m_pEngine->FindJob(Device(0), 424242, [&](nsJobHandler::Job* pJob) {
        bCalled = true;
        EXPECT_EQ(pJob, nullptr);
    }));
    EXPECT_TRUE(bCalled);
}
}  // namespace
