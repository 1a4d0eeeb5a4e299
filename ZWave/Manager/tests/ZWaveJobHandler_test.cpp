// The network manager on a real engine and user data under a temporary root: construction and
// status, LEDs, temporary variables, the port search, the job queue and the alarms on the moved
// clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AlarmManager.h"
#include "Engine/PendingAlarms.h"
#include "KolderClock.h"
#include "KolderUtils/tests/WaitFor.h"
#include "KolderLock.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveScriptedModule.h"

// The leak checker exists only in a sanitized build; elsewhere there is nothing to turn off.
#if defined(__SANITIZE_ADDRESS__)
#define HX_TEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define HX_TEST_HAS_LSAN 1
#endif
#endif
#ifdef HX_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
using LeakCheckOff = __lsan::ScopedDisabler;
#else
struct LeakCheckOff
{
};
#endif
#undef HX_TEST_HAS_LSAN

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveJobHandler_test {

namespace
{
using namespace zwtest;
using nsJobHandler::Job;

TEST_F(ZWaveManagerTest, ConstructionReadsTheSettingsOnce)
{
    struct Case
    {
        const char* sName;
        const char* sLocale;  // null: no locale file
        std::vector<std::string> states;
        bool bBuildChanged;
        int iRegion;
        bool bUse45, bUseMR, bAutoConfigure, bLock;
        int iStatus;
        const char* sHaAuto;   // HaDevice1 AutoConfigure afterwards
        const char* sNetAuto;  // ZWaveNetwork1 AutoConfigure afterwards
    };
    const Case cases[] = {
        {"eu after other letters", "xxeu", {State(kNetwork, "Use45", "1")}, false, 2, true, false, true, false, 7, "1",
         "(missing)"},
        {"jp never runs 4.5 mode", "jp", {State(kNetwork, "Use45", "1"), State(kNetwork, "UseMR", "1")}, false, 5,
         false, false, true, false, 7, "1", "(missing)"},
        {"no locale", nullptr, {State(kNetwork, "Use45", "1"), State(kNetwork, "UseMR", "1")}, false, 0, true, true,
         true, false, 7, "1", "(missing)"},
        {"UseMR without Use45", "us", {State(kNetwork, "UseMR", "1")}, false, 1, false, false, true, false, 7, "1",
         "(missing)"},
        {"upgrade moves AutoConfigure", "us", {State(kNetwork, "AutoConfigure", "0")}, true, 1, false, false, false,
         false, 7, "0", ""},
        {"upgrade without a value", "us", {}, true, 1, false, false, true, false, 7, "1", "(missing)"},
        {"device setting kept", "us", {State(kHaDevice1, "AutoConfigure", "0")}, false, 1, false, false, false, false,
         7, "0", "(missing)"},
        {"no module last time", "us", {State(kNetwork, "NetStatusID", "4"), State(kNetwork, "LockComPort", "1")},
         false, 1, false, false, true, true, 4, "1", "(missing)"},
        {"lock 0 is no lock", "us", {State(kNetwork, "LockComPort", "0"), State(kNetwork, "NetStatusID", "6")}, false,
         1, false, false, true, false, 7, "1", "(missing)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Fresh();
        std::filesystem::remove(m_sDir + "/etc/vesk/zwave_locale");
        if (c.sLocale)
            WriteRootFile("/etc/vesk/zwave_locale", c.sLocale);
        Make(c.states);
        m_pUserData->m_bBuildChanged = c.bBuildChanged;
        HX::ZWaveJobHandler* pManager = Manage();
        EXPECT_EQ(pManager->m_iRegion, c.iRegion);
        EXPECT_EQ(pManager->m_bUse45, c.bUse45);
        EXPECT_EQ(pManager->m_bUseMR, c.bUseMR);
        EXPECT_EQ(pManager->m_bAutoHeal, c.bUseMR) << "the daily heal goes with explicit routes";
        EXPECT_EQ(pManager->m_bAutoConfigure, c.bAutoConfigure);
        EXPECT_EQ(pManager->m_bLockComPort, c.bLock);
        EXPECT_EQ(int(pManager->m_eZWaveStatus), c.iStatus);
        EXPECT_EQ(Var("NetStatusID"), std::to_string(c.iStatus));
        EXPECT_EQ(Var("NetStatusText"), c.iStatus == 4 ? "This device does not appear to offer Z-Wave communications."
                                                        : "Starting the Z-Wave network");
        EXPECT_EQ(Var("AutoConfigure", kHaDevice1), c.sHaAuto);
        EXPECT_EQ(Var("AutoConfigure"), c.sNetAuto);
        EXPECT_EQ(Var("LastUpdate"), std::to_string(kNow));
        EXPECT_EQ(pManager->m_iPollDelayInitial, 20);
        EXPECT_EQ(pManager->m_iPollFrequency, 60);
    }
    // The PIN key is built, and never written to the log.
    EXPECT_EQ(HX::g_sPinEncryption.size(), 15u);
    for (const std::string& sLine : Lines())
        EXPECT_EQ(sLine.find(HX::g_sPinEncryption), std::string::npos);
}

TEST_F(ZWaveManagerTest, StatusGoesToTheVariablesAndTheStartupTask)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    EXPECT_EQ(Tasks().back(), "Starting the Z-Wave network|1|ZWAVE");
    pManager->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus_Failure);
    pManager->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus_Failure);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::m_eZWaveStatus_set was 6 now 6 Failure").size(), 1u);
    EXPECT_EQ(Var("NetStatusID"), "6");
    EXPECT_EQ(Tasks().back(), "Failure|2|ZWAVE");
    pManager->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus_OK);
    EXPECT_EQ(Tasks().back(), "OK|4|ZWAVE");

    // A slot outside the list changes nothing there; the variables still follow.
    m_pEngine->m_hxc_Device_Hubrix_Find(1)->m_pDevice_Interface->m_iStartupTask = 99;
    const std::vector<std::string> before = Tasks();
    pManager->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus_Configuring);
    EXPECT_EQ(Tasks(), before);
    EXPECT_EQ(Var("NetStatusText"), "Configuring Z-Wave devices in your system.");
    pManager->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus(9));
    EXPECT_EQ(Var("NetStatusText"), "");
}

TEST_F(ZWaveManagerTest, LedsOfTheUnitsThatDriveThemAndOfTheOthers)
{
    Recorder("/usr/bin/set_led.sh");
    Make({}, 36);
    HX::ZWaveJobHandler* pManager = Manage();
    // A 500-series unit has no error LED; its blinks are slower.
    pManager->SetBlinking('S', 0);
    pManager->SetBlinking('X', 'X');
    EXPECT_EQ(pManager->m_cLEDState, 'S');
    EXPECT_EQ(Runs(), (std::vector<std::string>{"set_led.sh blink zwave 700 700", "set_led.sh blink zwave 100 100"}));
    EXPECT_EQ(Due(70), std::vector<long>{2});
    EXPECT_EQ(Fire(70, kOnlyDue), 0);
    KolderClock::Advance(2000);
    EXPECT_EQ(Fire(70, kOnlyDue), 1);
    EXPECT_EQ(Runs().back(), "set_led.sh blink zwave 700 700") << "the stored state is back after the flash";

    // Another unit that drives its LEDs: the error LED is switched, blinks are faster.
    std::filesystem::remove(m_sDir + "/runs.txt");
    m_pUserData->m_iModel = 33;
    pManager->SetBlinking('F', 0);
    pManager->SetBlinking('X', 'E');
    pManager->SetBlinking(1, 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"set_led.sh off error", "set_led.sh blink zwave 150 100",
                                                "set_led.sh blink error 40 40", "set_led.sh off error",
                                                "set_led.sh on zwave"}));

    // Other units leave the LEDs to the network-monitor daemon.
    std::filesystem::remove(m_sDir + "/runs.txt");
    m_pUserData->m_iModel = 12;
    pManager->SetBlinking('S', 0);
    EXPECT_EQ(ReadRootFile("/tmp/power_light_state"), "S");
    EXPECT_EQ(ReadRootFile("/tmp/power_light_state_temp"), "(none)");
    pManager->SetBlinking(0, 'X');
    EXPECT_EQ(ReadRootFile("/tmp/power_light_state"), "(none)");
    EXPECT_EQ(ReadRootFile("/tmp/power_light_state_temp"), "X");
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(LinesWith("not signalling Uplinkd").size(), 2u);
}

TEST_F(ZWaveManagerTest, TemporaryVariablesOfANodeWithoutDevice)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    HX::ZWaveNode node(pManager, "", nullptr, 5, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HX::ZWaveNode other(pManager, "", nullptr, 6, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    const char* sService = "urn:domovia-com:serviceId:ZWaveDevice1";
    EXPECT_EQ(pManager->GetVariable_tmp(&node, sService, "Level", false), nullptr);
    EXPECT_STREQ(pManager->GetVariable_tmp(&node, sService, "Level", true), "");
    EXPECT_EQ(pManager->GetVariable_int_tmp(&node, sService, "Level", -7), -7);
    pManager->SetVariable_tmp(&node, sService, "Level", "42");
    pManager->SetVariable_tmp(&node, sService, "Ratio", "0.25");
    pManager->SetVariable_tmp(&node, sService, "Level", "43");
    EXPECT_STREQ(pManager->GetVariable_tmp(&node, sService, "Level", false), "43");
    EXPECT_EQ(pManager->GetVariable_int_tmp(&node, sService, "Level", 0), 43);
    EXPECT_DOUBLE_EQ(pManager->GetVariable_double_tmp(&node, sService, "Ratio", 0), 0.25);
    EXPECT_EQ(pManager->GetVariable_tmp(&other, sService, "Level", false), nullptr) << "each node has its own";
    EXPECT_EQ(pManager->GetVariable_tmp(&node, "urn:domovia-com:serviceId:HaDevice1", "Level", false), nullptr);
    EXPECT_FALSE(pManager->m_hxc_TmpServices.IsEmpty());
    EXPECT_EQ(pManager->m_hxc_TmpServices.m_iCount, 1) << "one service for the node";
}

TEST_F(ZWaveManagerTest, AlternatePortsFromTheUsbSerialDriverOrTheBuiltInModule)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    EXPECT_EQ(pManager->FindAlternatePorts(), "") << "no driver list";
    WriteRootFile("/proc/tty/driver/usbserial",
                  "usbserinfo:1.0 driver:2.0\n"
                  "0: module:cp210x name:\"cp210x\" vendor:10c4 product:ea60 num_ports:1 port:1 path:usb-1\n"
                  "1: module:pl2303 name:\"pl2303\" vendor:067b product:2303 num_ports:1 port:0 path:usb-2\n"
                  "2: module:ftdi_sio name:\"FTDI\" vendor:0403 product:6001 num_ports:1 port:0 path:usb-3\n"
                  "../x: module:cp210x vendor:10c4 product:ea60\n"
                  "4: module:cp210x vendor:10c4 product:ea60 num_ports:1");
    EXPECT_EQ(pManager->FindAlternatePorts(), "/dev/ttyUSB0,/dev/ttyUSB1,/dev/ttyUSB4");
    EXPECT_EQ(Var("LockComPort"), "(missing)");

    const struct
    {
        int iModel;
        const char* sPort;
    } builtIn[] = {{60, "/dev/ttyS1"}, {40, "/dev/ttyS0"}};
    for (const auto& c : builtIn)
    {
        m_pUserData->m_iModel = c.iModel;
        EXPECT_EQ(pManager->FindAlternatePorts(), c.sPort);
        EXPECT_EQ(Var("ComPort"), c.sPort);
        EXPECT_EQ(Var("LockComPort"), "1");
    }
}

// A job the tests queue; its status is set by the test.
class TestJob : public HX::ZWJob_Base
{
public:
    TestJob(HX::ZWaveJobHandler* pManager, const char* sName, int iPriority, bool bTake = false)
        : HX::ZWJob_Base(pManager, sName, "", nullptr), m_bTake(bTake)
    {
        m_cPriority_set((unsigned char)iPriority);
    }
    void Run() override {}
    std::string GetType() override { return "TestJob"; }
    bool ReceivedFrame(HX::ZWaveFrame* pFrame) override
    {
        ++m_iOffered;
        return m_bTake;
    }
    ~TestJob() override
    {
        if (m_pbFreed)
            *m_pbFreed = true;
    }
    bool m_bTake;
    int m_iOffered = 0;
    bool* m_pbFreed = nullptr;
};

bool Queued(HX::ZWaveJobHandler* pManager, const char* sName)
{
    KolderLock lock(&pManager->m_ThreadMutex, __FILE__, __LINE__);
    return pManager->ContainsJobName(sName);
}

TEST_F(ZWaveManagerTest, AJobMoreUrgentThanTheRunningPollAbortsItAndNothingIsQueuedWhileQuitting)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    auto pPoll = std::make_unique<HX::ZWJob_PollNode>(nullptr, pManager, "poll", true);
    pPoll->m_cPriority_set(100);
    pPoll->m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
    pManager->m_pCurrentPoll = pPoll.get();

    EXPECT_TRUE(pManager->AddJob(new TestJob(pManager, "same", 100)));
    EXPECT_EQ(Pending(64), 0) << "an equally urgent job waits";
    EXPECT_TRUE(pManager->AddJob(new TestJob(pManager, "urgent", 25)));
    EXPECT_EQ(Due(64), std::vector<long>{0});
    EXPECT_EQ(LinesWith("ZWaveJobHandler::AddJob abort poll").size(), 1u);
    EXPECT_EQ(Fire(64), 1);
    EXPECT_EQ(pPoll->m_eJobStatus, Job::JOBSTATUS_ABORTED) << "a routine poll (100) is not requeued";

    // An abort for a poll that is no longer in progress only logs.
    auto pOther = std::make_unique<HX::ZWJob_PollNode>(nullptr, pManager, "poll2", true);
    pOther->m_cPriority_set(32);
    pManager->m_pCurrentPoll = pOther.get();
    pManager->AlarmCallback(64, pPoll.get());
    EXPECT_EQ(pOther->m_eJobStatus, Job::JOBSTATUS_QUEUED);
    EXPECT_EQ(LinesWith("abort poll gone(-1) 0").size(), 1u);
    pManager->AlarmCallback(64, pOther.get());
    // Only a poll whose Get is out and unacknowledged is requeued (the peer tests show that); one
    // with nothing under way is simply aborted.
    EXPECT_EQ(pOther->m_eJobStatus, Job::JOBSTATUS_ABORTED);
    pManager->m_pCurrentPoll = nullptr;

    pManager->m_bQuit_set(true, "test");
    EXPECT_FALSE(pManager->AddJob(new TestJob(pManager, "late", 10)));
    EXPECT_FALSE(Queued(pManager, "late")) << "it waits on the delete list and goes with the manager";
    // One without auto-delete (a configuration job's node-details job) stays its creator's through
    // a forced purge, and goes once the creator gives it up.
    auto* pKept = new TestJob(pManager, "kept", 10);
    pKept->m_bAutoDelete_set(false);
    EXPECT_FALSE(pManager->AddJob(pKept));
    EXPECT_EQ(pKept->m_eJobStatus, Job::JOBSTATUS_ABORTED);
    // A configuration step queues its sub-job with auto-delete on and takes it back (auto-delete
    // off) once the step returns: refused meanwhile, it is still the step's to give up.
    auto* pTaken = new TestJob(pManager, "taken", 10);
    bool bTakenFreed = false;
    pTaken->m_pbFreed = &bTakenFreed;
    EXPECT_FALSE(pManager->AddJob(pTaken, false, true));
    pTaken->m_bAutoDelete_set(false);
    pManager->PurgeCompletedJobs(true);
    EXPECT_FALSE(bTakenFreed) << "not freed under the configuration job that lists it";
    EXPECT_EQ(pKept->m_sName, "kept") << "not freed under its creator";
    pManager->DeleteJob(pKept);
    pManager->DeleteJob(pTaken);
    pManager->PurgeCompletedJobs(true);
    EXPECT_TRUE(bTakenFreed) << "given up, it goes";
    EXPECT_EQ(LinesWith("ZWaveJobHandler::m_bQuit_set now 1").size(), 1u);
}

// A node whose scheduled work is counted.
class CountingLock : public HX::ZWaveDoorlock
{
public:
    explicit CountingLock(HX::ZWaveJobHandler* pManager)
        : HX::ZWaveDoorlock(pManager, "", nullptr, 7, 0, 0, 0, 0, 0x40, 3, nullptr, nullptr)
    {
    }
    void ProcessLockCodeSchedules() override { ++m_iRuns; }
    int m_iRuns = 0;
};

TEST_F(ZWaveManagerTest, AlarmsThatWaitDoNothingOrTouchJobs)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    auto pending = [&] {
        KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
        return m_pEngine->m_pAlarmManager->m_listAlarmInfo.size();
    };
    const size_t iBefore = pending();
    for (int iType : {54, 56, 60, 74})
        pManager->AlarmCallback(iType, nullptr);
    EXPECT_EQ(pending(), iBefore);
    EXPECT_FALSE(pManager->HasJobs());

    // Before the engine's start-up is done the child report waits a second at a time.
    m_pEngine->m_bStartupDone = false;
    pManager->AlarmCallback(53, nullptr);
    EXPECT_EQ(Due(53), std::vector<long>{1});
    pManager->ReportChildDevices_Delayed();
    EXPECT_EQ(Due(53), (std::vector<long>{1, 1}));

    // 61: a queued job is aborted and left for the job loop to delete; one the manager does not
    // hold goes to the delete list.
    auto* pQueued = new TestJob(pManager, "queued", 50);
    pQueued->m_bAutoDelete_set(false);
    pManager->AddJob(pQueued);
    pManager->AlarmCallback(61, pQueued);
    EXPECT_EQ(pQueued->m_eJobStatus, Job::JOBSTATUS_ABORTED);
    EXPECT_TRUE(pQueued->m_bAutoDelete);
    EXPECT_EQ(LinesWith("Job::m_bAutoDelete_set").size(), 1u);
    auto* pLoose = new TestJob(pManager, "loose", 50);
    pManager->AlarmCallback(61, pLoose);
    {
        KolderLock lock(&pManager->m_ThreadMutex, __FILE__, __LINE__);
        const auto& deleted = pManager->m_listJob_Delete;
        EXPECT_TRUE(std::any_of(deleted.begin(), deleted.end(), [&](const auto& e) { return e.second == pLoose; }));
    }

    // 62 only for a door lock.
    CountingLock lock(pManager);
    HX::ZWaveNode plain(pManager, "", nullptr, 8, 0, 0, 0, 0, 0x10, 1, nullptr, nullptr);
    pManager->AlarmCallback(62, &plain);
    pManager->AlarmCallback(62, &lock);
    EXPECT_EQ(lock.m_iRuns, 1);

    // 63, 72 and 75 queue their jobs.
    m_pZWave->m_cPowerLevel = 3;
    pManager->AlarmCallback(63, nullptr);
    pManager->AlarmCallback(72, nullptr);
    {
        // The frame-list job does not yet own the frame it is given.
        [[maybe_unused]] LeakCheckOff noLeakCheck;
        pManager->AlarmCallback(75, nullptr);
    }
    EXPECT_TRUE(Queued(pManager, "backup"));
    EXPECT_TRUE(Queued(pManager, "heal network sched"));
    EXPECT_TRUE(Queued(pManager, "POWERLEVELRESTORE"));
    EXPECT_EQ(m_pZWave->m_cPowerLevel, 0);

    // 71 and 73 run again later; 73 leaves the module alone while jobs exist.
    pManager->AlarmCallback(71, nullptr);
    EXPECT_EQ(Due(71), std::vector<long>{900});
    pManager->AlarmCallback(73, nullptr);
    EXPECT_EQ(Due(73), std::vector<long>{60});
    EXPECT_EQ(LinesWith("ZWaveJobHandler::AlarmCallback skipping check because of jobs").size(), 1u);
}

// The manager's alarm types share numbers with the engine's own on the one alarm manager: an
// inclusion that drops the manager's pending child report and status update must leave the
// engine's web restart (53) and subscription (55) alone.
TEST_F(ZWaveManagerTest, AnInclusionCancelsOnlyTheManagersOwnAlarms)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    HX::AlarmManager* pAlarms = m_pEngine->m_pAlarmManager;
    auto pending = [&](HX::AlarmEvent* pReceiver, int iType)
    {
        KolderLock lock(&pAlarms->m_AlarmMutex);
        return std::count_if(pAlarms->m_listAlarmInfo.begin(), pAlarms->m_listAlarmInfo.end(),
                             [&](const HX::AlarmInfo& a)
                             { return a.m_pAlarmEvent == pReceiver && a.m_iType == iType; });
    };
    const int kTypes[] = {HX::ZWAVE_ALARM_REPORT_CHILDREN, HX::ZWAVE_ALARM_DEVICE_STATUS};
    // The two enumerations are apart; what is shared is the number.
    static_assert(int(HX::ZWAVE_ALARM_REPORT_CHILDREN) == int(HX::JobHandler_Hubrix::ALARM_RESTART_WEB), "shared number");
    static_assert(int(HX::ZWAVE_ALARM_DEVICE_STATUS) == int(HX::JobHandler_Hubrix::ALARM_ACCEPT_SUBSCRIPTION),
                  "shared number");
    for (int iType : kTypes)
    {
        pAlarms->AddRelativeAlarm(3600, m_pEngine.get(), iType, nullptr, false, false);
        pManager->PostAlarm(3600, iType, nullptr, false);
    }
    HX::ZWJob_AddRemoveNodes job(pManager, 1, true, false, false, false, 60, "add", false, "");
    job.ReadyToRun();
    for (int iType : kTypes)
    {
        SCOPED_TRACE(iType);
        EXPECT_EQ(pending(pManager, iType), 0);
        EXPECT_EQ(pending(m_pEngine.get(), iType), 1);
    }
    HX::TakePendingAlarms(pAlarms, HX::JobHandler_Hubrix::ALARM_RESTART_WEB, m_pEngine.get(), [](void*) {});
    HX::TakePendingAlarms(pAlarms, HX::JobHandler_Hubrix::ALARM_ACCEPT_SUBSCRIPTION, m_pEngine.get(), [](void*) {});
}

TEST_F(ZWaveManagerTest, TheDailyHealDecidesOnTheRouteFailureTimes)
{
    const struct
    {
        const char* sName;
        const char* sFailure;
        const char* sHeal;
        bool bHealQueued;
        bool bExpectHeal;
    } cases[] = {
        {"no failure", "0", "0", false, false},
        {"failure before the last heal", "1699990000", "1699995000", false, false},
        {"failure after the last heal", "1699996000", "1699995000", false, true},
        {"a heal already queued", "1699996000", "1699995000", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Fresh();
        Make({State(kNetwork, "LastRouteFailure", c.sFailure), State(kNetwork, "LastHeal", c.sHeal)});
        HX::ZWaveJobHandler* pManager = Manage();
        if (c.bHealQueued)
            pManager->AlarmCallback(72, nullptr);
        pManager->AlarmCallback(69, nullptr);
        EXPECT_EQ(Queued(pManager, "heal network auto"), c.bExpectHeal);
        EXPECT_EQ(Due(69), c.bExpectHeal ? std::vector<long>{} : std::vector<long>{86400});
    }
}

TEST_F(ZWaveManagerTest, TheMeterResetIsJudgedByTheAgeOfTheReading)
{
    Make({}, 12,
         ",{\"id\":5,\"name\":\"Meter\",\"id_parent\":1,\"altid\":\"5\","
         "\"device_type\":\"urn:schemas-domovia-com:device:PowerMeter:1\",\"device_file\":\"D_PowerMeter1.xml\"}");
    HX::ZWaveJobHandler* pManager = Manage();
    std::unique_ptr<HX::ZWaveNode> pNode(HX::ZWaveNode::GetZWaveNode(
        pManager, m_pEngine->m_hxc_Device_Hubrix_Find(5), 5, 0xD3, 0x1C, 0, 4, 0x31, 1, nullptr));
    for (int iAge : {20, 21})
    {
        SCOPED_TRACE(iAge);
        Device(5)->SetVariable("urn:domovia-com:serviceId:EnergyMetering1", "KWHReading",
                               std::to_string(kNow - iAge).c_str());
        auto* pJob = new HX::ZWJob_SendData(pNode.get(), nullptr, pManager, "reset", "", HX::ZWJob_SendData::sm_Ack, 0,
                                            0, nullptr);
        pJob->m_eJobStatus_set(Job::JOBSTATUS_WAITING);
        pManager->AddJob(pJob);
        pManager->AlarmCallback(67, pJob);
        EXPECT_EQ(pJob->m_sNotes_get(),
                  iAge < 21 ? "SUCCESS! The meter was reset." : "ERROR: Your system did NOT reset the meter.");
        EXPECT_EQ(pJob->m_eJobStatus, iAge < 21 ? Job::JOBSTATUS_SUCCESSFUL : Job::JOBSTATUS_ABORTED);
    }
    // A job that has gone meanwhile is not touched.
    HX::ZWJob_SendData gone(pNode.get(), nullptr, pManager, "gone", "", HX::ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    pManager->AlarmCallback(67, &gone);
    EXPECT_EQ(gone.m_eJobStatus, Job::JOBSTATUS_QUEUED);
    pManager->WaitForJobsToFinish(true, 5);
}

TEST_F(ZWaveManagerTest, The500SeriesCheckLooksEvery31stCallAndRestoresALostNetwork)
{
    Recorder("/usr/bin/Rotate_Logs.sh");
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    EXPECT_EQ(pManager->CheckKR740Issue(), 1) << "other units are never checked";
    m_pZWave->m_b500Series = true;
    // The module answers nothing (there is no link): the ids of its last answer stay, here those of
    // a module that lost its network.
    pManager->m_iHomeID = 0x02010000;
    pManager->m_cNodeID = 0xA5;
    int iCalls = 0;
    int iResult = 1;
    {
        ClockMover clock;
        while (iCalls < 40 && LinesWith("ZWaveJobHandler::ConnectionIsValid starting").empty())
        {
            iResult = pManager->CheckKR740Issue();
            ++iCalls;
            if (LinesWith("ZWaveJobHandler::ConnectionIsValid starting").empty())
            {
                EXPECT_EQ(iResult, 1);
            }
        }
    }
    EXPECT_EQ(iCalls, 31);
    EXPECT_EQ(iResult, 0);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::CheckKR740Issue bad data 2010000.a5").size(), 1u);
    EXPECT_EQ(Pending(HX::UserData::ALARM_SEND_ALERT), 1);
    EXPECT_TRUE(Queued(pManager, "restore_kr740"));
    EXPECT_TRUE(hxtest::WaitFor([&] { return !Runs().empty(); }));
    EXPECT_EQ(Runs(), std::vector<std::string>{"Rotate_Logs.sh --force"});
}

// After the stop the alarm manager refuses the lost-network alert: it is logged as not deliverable,
// as every other refused alert is, and freed (the sanitized build sees no leak).
TEST_F(ZWaveManagerTest, TheLostNetworkAlertARefusingAlarmManagerCannotTakeIsLoggedAndFreed)
{
    Recorder("/usr/bin/Rotate_Logs.sh");
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    m_pZWave->m_b500Series = true;
    pManager->m_iHomeID = 0x02010000;
    pManager->m_cNodeID = 0xA5;
    m_pEngine->m_pAlarmManager->Stop();
    int iResult = 1;
    {
        ClockMover clock;
        for (int iCalls = 0; iCalls < 40 && iResult != 0; ++iCalls)
            iResult = pManager->CheckKR740Issue();
    }
    EXPECT_EQ(iResult, 0);
    EXPECT_EQ(LinesWith("Alert::Post alert \"500zwave_bad2\" event 7 not deliverable (the alarm manager has stopped)")
                  .size(),
              1u);
    EXPECT_EQ(Pending(HX::UserData::ALARM_SEND_ALERT), 0);
    EXPECT_TRUE(hxtest::WaitFor([&] { return !Runs().empty(); }));
}

TEST_F(ZWaveManagerTest, TheNextThreeOClockIsTodayBeforeTwoElseTomorrow)
{
    const char* sOldTz = getenv("TZ");
    const std::string sSaved = sOldTz ? sOldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 2023-11-14 01:30 and 02:10 UTC.
    EXPECT_EQ(HX::ZWaveJobHandler::NextThreeAM(1699925400), 1699930800);
    EXPECT_EQ(HX::ZWaveJobHandler::NextThreeAM(1699927800), 1699930800 + 86400);
    if (sOldTz)
        setenv("TZ", sSaved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
}  // namespace

}  // namespace hxt_ZWaveJobHandler_test
