// Wake-up and poll histories and their ratings, the comm-failure state with its "offline" alert,
// the configuration state and the automatic set point, on a real engine and user data with the
// movable clock; alarms stay pending so that the tests see what was posted and when.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>

#include "DeviceTestFixture.h"
#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "ZWave/Node/ZWaveNode.h"

namespace
{
const time_t kNow = 1700000000;

class DeviceHealthTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        KolderClock::Freeze(kNow);
        Build(kThreeDevices);
    }

    std::string Var(HX::Device_Basic* p, const char* sVariable, const char* sService = kHaDevice)
    {
        const char* s = p->GetVariable(sService, sVariable, false);
        return s ? s : "(none)";
    }

    // The wake-up list, "lastKnown" and the downtime runs of the document, set as given.
    void History(HX::Device_Basic* p, long tLastKnown, const std::string& sList, const std::string& sDowntime)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable);
        json_object* pWakeup = json_object_new_object();
        json_object_object_add(pWakeup, "list", json_tokener_parse(sList.c_str()));
        json_object_object_add(pWakeup, "lastKnown", json_object_new_int64(tLastKnown));
        json_object_object_add(p->m_pJson_UserData, "wakeup", pWakeup);
        json_object_object_add(m_pUserData->m_pJson_Root, "downtime", json_tokener_parse(sDowntime.c_str()));
    }

    // The pending comm-failure alert alarms as "due-state" texts, in the order found.
    std::string PendingAlerts()
    {
        std::string s;
        HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
        KolderLock lock(&pManager->m_AlarmMutex);
        for (HX::AlarmInfo& info : pManager->m_listAlarmInfo)
        {
            if (info.m_iType != HX::UserData::ALARM_COMM_FAILURE)
                continue;
            long tWhen = 0;
            pManager->GetAlarmInfo(info.m_iID, &tWhen, nullptr, nullptr);
            s += (s.empty() ? "" : " ") + std::string(tWhen == kNow ? "now" : tWhen == kNow + 3600 ? "hour" : "?") +
                 "-" + std::to_string(static_cast<HX::CommFailureRecord*>(info.m_pData)->m_iValue);
        }
        return s;
    }

    void DrainCommAlerts()
    {
        HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
        KolderLock lock(&pManager->m_AlarmMutex);
        for (auto it = pManager->m_listAlarmInfo.begin(); it != pManager->m_listAlarmInfo.end();)
        {
            if (it->m_iType == HX::UserData::ALARM_COMM_FAILURE)
            {
                auto* pRecord = static_cast<HX::CommFailureRecord*>(it->m_pData);
                delete pRecord->m_pAlert;
                delete pRecord;
                it = pManager->m_listAlarmInfo.erase(it);
            }
            else
                ++it;
        }
    }
};

TEST_F(DeviceHealthTest, FiftyFirstWakeupMovesLastKnown)
{
    HX::Device_Basic* p = Device(2);
    p->m_tCreated = kNow - 100000;
    for (int i = 1; i <= 51; ++i)
        p->AddWakeup(kNow - 60000 + i * 10);
    KolderLock lock(&m_pEngine->m_mutexVariable);
    json_object* pWakeup = json_object_object_get(p->m_pJson_UserData, "wakeup");
    json_object* pList = json_object_object_get(pWakeup, "list");
    ASSERT_EQ(json_object_array_length(pList), 50u);
    EXPECT_EQ(json_object_get_int64(json_object_object_get(pWakeup, "lastKnown")), kNow - 60000 + 10);
    EXPECT_EQ(json_object_get_int64(json_object_array_get_idx(pList, 0)), kNow - 60000 + 20);
    EXPECT_EQ(json_object_get_int64(json_object_array_get_idx(pList, 49)), kNow - 60000 + 510);
}

TEST_F(DeviceHealthTest, WakeupRatings)
{
    constexpr long L = kNow - 10000;  // lastKnown and the start of the only run unless said otherwise
    const std::string sOneRun = "[\"" + std::to_string(L) + "-0\"]";
    auto at = [](std::initializer_list<long> offsets) {
        std::string s = "[";
        for (long o : offsets)
            s += (s.size() > 1 ? "," : "") + std::to_string(L + o);
        return s + "]";
    };
    const struct
    {
        const char* sName;
        long tNowOffset;  // the clock, from L
        std::string sList, sDowntime;
        int iInterval;
        std::string sRating;  // "(none)": nothing written
        int iFailed;
    } cases[] = {
        {"one interval apart", 9500, at({1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}), sOneRun, 1000, "5.00", 0},
        {"one missing between two", 3500, at({1000, 3000}), sOneRun, 1000, "3.33", 0},
        // Two runs of the engine, down from L+5000 to L+6000: (5000 + 4000) / 1250 -> 4 + 3 misses.
        {"no wake-up over two runs", 10000, "[]",
         "[\"" + std::to_string(L) + "-0\",\"" + std::to_string(L + 6000) + "-1000\"]", 1000, "0.00", 1},
        {"too short to miss one", 1000, "[]", sOneRun, 1000, "(none)", 0},
        {"an interval that is not positive rates nothing", 9500, at({1000}), sOneRun, 0, "(none)", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Build(kThreeDevices);
        KolderClock::Freeze(L + c.tNowOffset);
        HX::Device_Basic* p = Device(2);
        History(p, L, c.sList, c.sDowntime);
        p->RateWakeups(c.iInterval, 0.25f);
        EXPECT_EQ(Var(p, "WakeupRatings"), c.sRating);
        EXPECT_EQ(p->m_iLastContactFailed, c.iFailed);
        if (c.iFailed)
        {
            EXPECT_EQ(LinesWith("Device_Basic::m_iLastContactFailed_set 2 = 1 db rw").size(), 1u);
        }
        DrainCommAlerts();
    }
}

// The offline alert against the last alert sent, a pending one and the new state.
TEST_F(DeviceHealthTest, CommFailureAlertMatrix)
{
    const struct
    {
        const char* sLast;  // HaDevice1 "CommFailureAlarm"
        bool bPending;
        int iNew;
        const char* sAfter;  // pending alerts afterwards
    } cases[] = {
        {"", false, 0, "now-0"},         {"", false, 2, "now-2"},         {"", false, 1, "hour-1"},
        {"", true, 0, "now-0"},          {"", true, 2, "now-2"},          {"", true, 1, "hour-1"},
        {"1699990000,0", false, 0, ""},  {"1699990000,0", false, 2, "now-2"}, {"1699990000,0", false, 1, "hour-1"},
        {"1699990000,0", true, 0, ""},   {"1699990000,0", true, 2, "now-2"},  {"1699990000,0", true, 1, "hour-1"},
        {"1699990000,2", false, 0, "now-0"}, {"1699990000,2", false, 2, ""},  {"1699990000,2", false, 1, "hour-1"},
        {"1699990000,2", true, 0, "now-0"},  {"1699990000,2", true, 2, ""},   {"1699990000,2", true, 1, "hour-1"},
        {"1699990000,1", false, 0, "now-0"}, {"1699990000,1", false, 2, "now-2"}, {"1699990000,1", false, 1, ""},
        {"1699990000,1", true, 0, "now-0"},  {"1699990000,1", true, 2, "now-2"},  {"1699990000,1", true, 1, "hour-1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.sLast) + (c.bPending ? " pending " : " ") + std::to_string(c.iNew));
        Build(kThreeDevices);
        HX::Device_Basic* p = Device(3);
        if (*c.sLast)
            p->SetVariable(kHaDevice, "CommFailureAlarm", c.sLast);
        // A pending alert is the hour-long wait of an earlier failure.
        p->m_iLastContactFailed_set(c.bPending ? 1 : (c.iNew == 0 ? 1 : 0), "setup", true);
        if (c.bPending)
        {
            auto* pRecord = new HX::CommFailureRecord;
            pRecord->m_pAlert = new HX::Alert(m_pEngine.get(), p, 16, 5, 1, 0, "offline", 5, "1", "", "", "", false, true);
            pRecord->m_iValue = 1;
            p->m_iCommFailureAlarm = m_pEngine->m_pAlarmManager->AddRelativeAlarm(
                3600, m_pUserData, HX::UserData::ALARM_COMM_FAILURE, pRecord, false, false);
            if (c.iNew == 1)
                p->m_iLastContactFailed_set(-5, "setup", true);  // another failure state, so 1 is a change
        }
        m_pEngine->m_pAlarmManager->CancelAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES);
        p->m_iLastContactFailed_set(c.iNew, "test", false);
        EXPECT_EQ(PendingAlerts(), c.sAfter);
        EXPECT_EQ(p->m_iLastContactFailed, c.iNew);
        EXPECT_EQ(Var(p, "CommFailure"), std::to_string(c.iNew));
        EXPECT_EQ(Var(p, "CommFailureTime"), c.iNew == 0 ? "0" : std::to_string(kNow));
        // Only a failure's hour-long wait is remembered, for a recovery to cancel.
        EXPECT_EQ(p->m_iCommFailureAlarm != -1, std::string(c.sAfter) == "hour-1");
        long tResync = 0;
        EXPECT_EQ(Pending(HX::UserData::ALARM_RESYNC_DEVICES), 1);
        m_pEngine->m_pAlarmManager->GetAlarmInfo(
            m_pEngine->m_pAlarmManager->FindAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES, nullptr), &tResync, nullptr,
            nullptr);
        EXPECT_EQ(tResync, kNow + 5);
        DrainCommAlerts();
    }
}

TEST_F(DeviceHealthTest, RecoveryWithinTheHourCancelsTheFailureAlert)
{
    HX::Device_Basic* p = Device(3);
    p->m_iLastContactFailed_set(1, "test", false);
    EXPECT_EQ(PendingAlerts(), "hour-1");
    KolderClock::Advance(1800 * 1000);
    p->m_iLastContactFailed_set(0, "test", false);
    // Nothing was ever sent for it: the recovery is told at once, the failure never.
    EXPECT_EQ(PendingAlerts(), "?-0");
    EXPECT_EQ(p->m_iCommFailureAlarm, -1);
    EXPECT_EQ(LinesWith("Device_Basic::m_iLastContactFailed_set 3 pending alarm canceleld, status 0").size(), 1u);

    // Missing credentials are told once.
    DrainCommAlerts();
    p->m_iLastContactFailed_set(2, "test", false);
    p->m_iLastContactFailed_set(2, "test", false);
    EXPECT_EQ(PendingAlerts(), "?-2");
    // -1 never replaces a failure.
    p->m_iLastContactFailed_set(-1, "test", false);
    EXPECT_EQ(p->m_iLastContactFailed, 2);
}

TEST_F(DeviceHealthTest, ChildFailingWithItsParentSendsNoAlert)
{
    HX::Device_Basic* pParent = Device(1);
    HX::Device_Basic* pChild = Device(2);
    ASSERT_EQ(pChild->m_pDevice_Basic_Parent, pParent);
    pParent->m_iLastContactFailed_set(1, "test", false);
    DrainCommAlerts();
    KolderClock::Advance(4000);
    pChild->m_iLastContactFailed_set(1, "test", false);
    EXPECT_EQ(PendingAlerts(), "");
    EXPECT_EQ(pChild->m_iCommFailureAlarm, -1);
    // Later than 5 s the child speaks for itself.
    pChild->m_iLastContactFailed_set(0, "test", true);
    KolderClock::Advance(2000);
    pChild->m_iLastContactFailed_set(1, "test", false);
    EXPECT_EQ(PendingAlerts(), "?-1");
}

TEST_F(DeviceHealthTest, MissedPolls)
{
    HX::Device_Basic* pNoNode = Device(3);
    HX::Device_Basic* pSleeper = Device(2);
    HX::Device_Hubrix wrapper(pSleeper);
    HX::ZWaveNode node(nullptr, "", nullptr, 2, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    node.m_bNotListening = true;
    wrapper.m_pZWaveNode = &node;
    for (int i = 0; i < 24; ++i)
    {
        pNoNode->AddPoll(kNow + i, false);
        pSleeper->AddPoll(kNow + i, false);
    }
    EXPECT_EQ(Var(pNoNode, "PollRatings"), "0.00");
    EXPECT_EQ(pNoNode->m_iLastContactFailed, 0);
    pNoNode->AddPoll(kNow + 24, false);
    pSleeper->AddPoll(kNow + 24, false);
    EXPECT_EQ(pNoNode->m_iLastContactFailed, 1);
    EXPECT_EQ(pSleeper->m_iLastContactFailed, 0);
    EXPECT_TRUE(pSleeper->IgnorePollFailures());
    EXPECT_FALSE(pNoNode->IgnorePollFailures());

    // An answered poll makes it responding; the list keeps the last 50, texts only.
    pNoNode->AddPoll(kNow + 25, true);
    EXPECT_EQ(pNoNode->m_iLastContactFailed, 0);
    EXPECT_EQ(Var(pNoNode, "PollRatings"), "0.19");
    {
        KolderLock lock(&m_pEngine->m_mutexVariable);
        json_object_array_add(json_object_object_get(pNoNode->m_pJson_UserData, "poll"), json_object_new_int(5));
    }
    for (int i = 0; i < 30; ++i)
        pNoNode->AddPoll(kNow + 26 + i, true);
    KolderLock lock(&m_pEngine->m_mutexVariable);
    json_object* pPolls = json_object_object_get(pNoNode->m_pJson_UserData, "poll");
    EXPECT_EQ(json_object_array_length(pPolls), 50u);
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(pPolls, 49)), "1700000055-1");
    EXPECT_EQ(LinesWith("is not a string deleting it").size(), 1u);
    wrapper.m_pZWaveNode = nullptr;
}

TEST_F(DeviceHealthTest, ConfigurationState)
{
    HX::Device_Basic* p = Device(3);
    m_pEngine->m_pAlarmManager->CancelAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES);
    p->m_eConfigured_set(HX::Device_Basic::CONFIGURED_NO, "test", false);
    EXPECT_EQ(Var(p, "Configured"), "0");  // written also when unchanged
    EXPECT_EQ(Pending(HX::UserData::ALARM_RESYNC_DEVICES), 0);
    p->m_eConfigured_set(HX::Device_Basic::CONFIGURING, "test", true);
    EXPECT_EQ(Var(p, "Configured"), "2");
    EXPECT_EQ(Pending(HX::UserData::ALARM_RESYNC_DEVICES), 0);
    p->m_eConfigured_set(HX::Device_Basic::CONFIGURED_YES, "test", false);
    EXPECT_EQ(Var(p, "Configured"), "1");
    EXPECT_EQ(p->m_eConfigured, HX::Device_Basic::CONFIGURED_YES);
    EXPECT_EQ(Pending(HX::UserData::ALARM_RESYNC_DEVICES), 1);
    EXPECT_EQ(LinesWith("Device_Basic::m_eConfigured_set device 3 was 2 now 1 test").size(), 1u);
}

TEST_F(DeviceHealthTest, AutomaticSetPoint)
{
    const char kSetpoint[] = "urn:upnp-org:serviceId:TemperatureSetpoint1";
    HX::Device_Basic* p = Device(3);
    p->FixAutoSetPoint();
    EXPECT_EQ(Var(p, "AllSetpoints", kSetpoint), "(none)");
    p->SetVariable(kSetpoint, "AllSetpoints", "18,24");
    p->FixAutoSetPoint();
    EXPECT_EQ(Var(p, "AllSetpoints", kSetpoint), "18.00,24.00,21.00");
    EXPECT_EQ(Var(p, "CurrentSetpoint", kSetpoint), "(none)");
    p->SetVariable("urn:upnp-org:serviceId:HVAC_UserOperatingMode1", "ModeStatus", "AutoChangeOver");
    p->SetVariable(kSetpoint, "AllSetpoints", "19.5,25");
    p->FixAutoSetPoint();
    EXPECT_EQ(Var(p, "AllSetpoints", kSetpoint), "19.50,25.00,22.25");
    EXPECT_EQ(Var(p, "CurrentSetpoint", kSetpoint), "22.25");
}
}  // namespace
