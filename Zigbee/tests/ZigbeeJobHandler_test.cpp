// The Zigbee network start and its job handler on a real engine and user data (alarms held pending,
// the clock movable): the network status and its start-up task line, the settings and the loops'
// alarms, frame routing by frame flags, the aborts of a current poll or rediscovery, the LED script,
// the job base's messages, and the coordinator decision against the simulator.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "KolderRoot.h"
#include "Zigbee/Jobs/ZBJob_Base.h"
#include "Zigbee/Jobs/ZBJob_PollNode.h"
#include "Zigbee/Jobs/ZBJob_RediscoverDevice.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"
#include "tests/zbsim/ZbSim.h"

namespace
{
using HX::ZigbeeJobHandler;


// A Zigbee job that records the frames offered to it and consumes them or not.
class FrameJob : public HX::ZBJob_Base
{
public:
    FrameJob(ZigbeeJobHandler* pHandler, uint8_t cFlags, bool bConsume, std::vector<int>* pSeen)
        : ZBJob_Base(pHandler, "zb_test", "", nullptr), m_bConsume(bConsume), m_pSeen(pSeen)
    {
        m_cFrameFlags = cFlags;
    }
    void Run() override { JobDone(); }
    bool receiveFrame(HX::ZigbeeFrame*) override
    {
        m_pSeen->push_back(m_iJobID);
        return m_bConsume;
    }
    bool m_bConsume;
    std::vector<int>* m_pSeen;
};

using ZigbeeJobHandlerTest = ZigbeeNetworkTest;

TEST_F(ZigbeeJobHandlerTest, StatusShownInVariablesAndStartupTask)
{
    Make();
    ASSERT_TRUE(m_pHandler);
    EXPECT_EQ(Var(kNet, "NetStatusID"), "2");  // the constructor's "starting"
    struct Case
    {
        int iStatus;
        const char* sText;
        int iTask;
    } cases[] = {
        {0, "OK", 4},
        {1, "GET_LANG(configuring_zigbee_devices,Configuring Zigbee devices)", 1},
        {2, "GET_LANG(init_zigbee,Starting Zigbee Network)", 1},
        {3, "GET_LANG(resetting_zigbee_network,Resetting Zigbee Network)", 1},
        {4, "Failure", 2},
        {5, "GET_LANG(no_zigbee_dongle,No Zigbee dongle)", 2},
        {6, "Please wait for request to finish.", 1},
        {9, "", 0},
    };
    for (const Case& c : cases)
    {
        m_pHandler->m_eZigbeeStatus_set(HX::ZigbeeStatus(c.iStatus));
        EXPECT_EQ(Var(kNet, "NetStatusID"), std::to_string(c.iStatus));
        EXPECT_EQ(Var(kNet, "NetStatusText"), c.sText);
        EXPECT_EQ(m_pHandler->m_eZigbeeStatus_string(), c.sText);
        EXPECT_EQ(Tasks(), std::vector<std::string>{std::string(c.sText) + "|" + std::to_string(c.iTask) + "|Zigbee"});
    }
    // A reload keeps "no dongle" and otherwise shows "resetting".
    m_pHandler->m_eZigbeeStatus_set(HX::ZigbeeStatus_NoDongle);
    m_pZigbee->Reload();
    EXPECT_EQ(Var(kNet, "NetStatusID"), "5");
    m_pHandler->m_eZigbeeStatus_set(HX::ZigbeeStatus_OK);
    m_pZigbee->Reload();
    EXPECT_EQ(Var(kNet, "NetStatusID"), "3");
}

TEST_F(ZigbeeJobHandlerTest, SettingsWrittenBackOnceAndTheLoopsArmed)
{
    KolderClock::Freeze(kJune2027);
    Make();
    ASSERT_TRUE(m_pHandler);
    RunOnce();
    EXPECT_EQ(Var(kNet, "NetStatusID"), "0");
    const std::vector<std::pair<const char*, const char*>> written = {
        {"RediscoverEnabled", "1"}, {"RediscoverInitialDelay", "60"}, {"RediscoverMinDelay", "120"},
        {"RediscoverFreq", "120"},  {"PollingEnabled", "1"},          {"PollDelayInitial", "20"},
        {"PollMinDelay", "60"},     {"PollFrequency", "60"}};
    for (const auto& w : written)
        EXPECT_EQ(Var(kNet, w.first), w.second) << w.first;
    for (const char* sNotWritten : {"ConfigInitialDelay", "ConfigFreq", "ConfigMinDelay", "CheckBatteryInitialDelay"})
        EXPECT_EQ(Var(kNet, sNotWritten), "(none)") << sNotWritten;
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_CONFIG_LOOP), std::vector<long>{10});
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_POLL_LOOP), std::vector<long>{20});
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_REDISCOVER_LOOP), std::vector<long>{60});
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_CHECK_BATTERY), std::vector<long>{300});

    // The battery check runs on a clock past January 2027 and comes back every 900 s; a load time
    // outside the valid range suspends it.
    m_pUserData->m_tLoadTime = int32_t(kJune2027 - 8000);
    EXPECT_EQ(Fire(ZigbeeJobHandler::ALARM_CHECK_BATTERY), 1);
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_CHECK_BATTERY), std::vector<long>{900});
    EXPECT_TRUE(LinesWith("CheckBatteryDevices time not valid").empty());
    m_pUserData->m_tLoadTime = 0;
    m_pHandler->CheckBatteryDevices();
    EXPECT_EQ(LinesWith("CheckBatteryDevices time not valid").size(), 1u);

    // Each loop re-arms itself after its minimum delay; polling switched off stops its loop.
    EXPECT_EQ(Fire(ZigbeeJobHandler::ALARM_POLL_LOOP), 1);
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_POLL_LOOP), std::vector<long>{60});
    EXPECT_EQ(Fire(ZigbeeJobHandler::ALARM_CONFIG_LOOP), 1);
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_CONFIG_LOOP), std::vector<long>{120});
    EXPECT_EQ(Fire(ZigbeeJobHandler::ALARM_REDISCOVER_LOOP), 1);
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_REDISCOVER_LOOP), std::vector<long>{120});

    // A second start takes the stored settings and writes nothing back.
    DrainAlarms();
    SetVar(kNet, "PollMinDelay", "45");
    SetVar(kNet, "PollingEnabled", "0");
    SetVar(kNet, "ConfigInitialDelay", "7");
    RunOnce();
    EXPECT_EQ(Var(kNet, "PollMinDelay"), "45");
    EXPECT_EQ(Var(kNet, "PollingEnabled"), "0");
    EXPECT_EQ(m_pHandler->m_iPollMinDelay, 45);
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_CONFIG_LOOP), std::vector<long>{7});
    EXPECT_EQ(Fire(ZigbeeJobHandler::ALARM_POLL_LOOP), 1);
    EXPECT_EQ(Pending(ZigbeeJobHandler::ALARM_POLL_LOOP), 0);
}

TEST_F(ZigbeeJobHandlerTest, FramesGoToTheFirstJobWhoseFlagsTakeThem)
{
    Make();
    ASSERT_TRUE(m_pHandler);
    std::vector<int> seen;
    auto* pNone = new FrameJob(m_pHandler, 0, true, &seen);
    auto* pAckPass = new FrameJob(m_pHandler, HX::ZBJOB_FRAME_ACK, false, &seen);
    auto* pMsgTake = new FrameJob(m_pHandler, HX::ZBJOB_FRAME_MESSAGE | HX::ZBJOB_FRAME_ACK, true, &seen);
    auto* pJoinTake = new FrameJob(m_pHandler, HX::ZBJOB_FRAME_JOIN, true, &seen);
    for (FrameJob* p : {pNone, pAckPass, pMsgTake, pJoinTake})
        ASSERT_TRUE(m_pHandler->AddJob(p));
    uint8_t payload[] = {0x18, 0x01, 0x0b, 0x00, 0x00};
    const uint8_t eui[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        HX::ZigbeeFrameType eType;
        std::vector<int> offered;
        bool bGeneric;
    } cases[] = {
        {HX::ZIGBEE_FRAME_ACK, {pAckPass->m_iJobID, pMsgTake->m_iJobID}, false},
        {HX::ZIGBEE_FRAME_MESSAGE, {pMsgTake->m_iJobID}, false},
        {HX::ZIGBEE_FRAME_JOIN, {pJoinTake->m_iJobID}, false},
    };
    for (const Case& c : cases)
    {
        seen.clear();
        std::unique_ptr<HX::ZigbeeFrame> pFrame(
            c.eType == HX::ZIGBEE_FRAME_JOIN
                ? new HX::ZigbeeFrame(0x1a2b, eui, 0, 0, 0)
                : new HX::ZigbeeFrame(c.eType, 0x1a2b, 0x0104, 0x0006, 1, 1, 0, 0, 5, 0, 0, sizeof(payload), payload));
        m_pHandler->receiveFrame(pFrame.get());
        EXPECT_EQ(seen, c.offered) << c.eType;
    }
    EXPECT_TRUE(LinesWith("receiveFrame No Job consumed the frame").empty());
    // Without a job that takes it, an acknowledgement goes to the network's generic handling.
    pMsgTake->m_cFrameFlags = HX::ZBJOB_FRAME_MESSAGE;
    seen.clear();
    HX::ZigbeeFrame ack(HX::ZIGBEE_FRAME_ACK, 0x1a2b, 0x0104, 0x0006, 1, 1, 0, 0, 5, 0, 0, sizeof(payload), payload);
    m_pHandler->receiveFrame(&ack);
    EXPECT_EQ(seen, std::vector<int>{pAckPass->m_iJobID});
    EXPECT_EQ(LinesWith("receiveFrame No Job consumed the frame").size(), 1u);
}

TEST_F(ZigbeeJobHandlerTest, UrgentJobsAbortTheCurrentPollOrRediscovery)
{
    Make();
    ASSERT_TRUE(m_pHandler);
    struct Case
    {
        bool bPoll;          // the current job is a poll (else a rediscovery)
        int iCurrent, iNew;  // priorities
        bool bStillCurrent;  // the job is still the current one when the alarm comes
        bool bPosted;
        nsJobHandler::Job::JobStatus eAfter;
    } cases[] = {
        {true, 100, 50, true, true, nsJobHandler::Job::JOBSTATUS_ABORTED},
        {true, 20, 10, true, true, nsJobHandler::Job::JOBSTATUS_REQUEUE},
        {true, 20, 20, true, false, nsJobHandler::Job::JOBSTATUS_QUEUED},
        {true, 100, 50, false, true, nsJobHandler::Job::JOBSTATUS_QUEUED},
        {false, 99, 50, true, true, nsJobHandler::Job::JOBSTATUS_ABORTED},
        {false, 60, 50, true, true, nsJobHandler::Job::JOBSTATUS_REQUEUE},
        {false, 99, 99, true, false, nsJobHandler::Job::JOBSTATUS_QUEUED},
    };
    std::vector<int> seen;
    for (const Case& c : cases)
    {
        const int iAlarm = c.bPoll ? ZigbeeJobHandler::ALARM_ABORT_POLL : ZigbeeJobHandler::ALARM_ABORT_REDISCOVER;
        nsJobHandler::Job* pCurrent;
        if (c.bPoll)
        {
            auto* p = new HX::ZBJob_PollNode(m_pHandler, "zb_polling", "", nullptr);
            m_pHandler->m_pZBJob_PollNode = p;
            pCurrent = p;
        }
        else
        {
            auto* p = new HX::ZBJob_RediscoverDevice(m_pHandler, "rediscover", "", 0x1234, 10);
            m_pHandler->m_pZBJob_RediscoverDevice = p;
            pCurrent = p;
        }
        pCurrent->m_cPriority_set((unsigned char)c.iCurrent);
        ASSERT_TRUE(m_pHandler->AddJob(pCurrent));
        // A poll or rediscover job is put back only when it was under way (waiting for its node).
        if (c.eAfter == nsJobHandler::Job::JOBSTATUS_REQUEUE)
            pCurrent->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_WAITING);
        auto* pNew = new FrameJob(m_pHandler, 0, false, &seen);
        pNew->m_cPriority_set((unsigned char)c.iNew);
        ASSERT_TRUE(m_pHandler->AddJob(pNew));
        EXPECT_EQ(Pending(iAlarm), c.bPosted ? 1 : 0) << c.iCurrent << "/" << c.iNew;
        if (!c.bStillCurrent)
        {
            m_pHandler->m_pZBJob_PollNode = nullptr;
            m_pHandler->m_pZBJob_RediscoverDevice = nullptr;
        }
        Fire(iAlarm);
        EXPECT_EQ(pCurrent->m_eJobStatus, c.eAfter) << c.iCurrent << "/" << c.iNew;
        m_pHandler->m_pZBJob_PollNode = nullptr;
        m_pHandler->m_pZBJob_RediscoverDevice = nullptr;
        m_pHandler->AbortAllJobs();
    }
}

TEST_F(ZigbeeJobHandlerTest, LedScriptRunsByStateAndSerialNumber)
{
    KolderClock::Freeze(kJune2027);
    Make();
    ASSERT_TRUE(m_pHandler);
    LedScript();
    struct Case
    {
        int iSerial;
        char cState;
        std::vector<std::string> runs;
    } cases[] = {
        {0, 0, {"off zigbee"}},
        {0, 1, {"on zigbee", "on wifi", "on zwave"}},
        {0, 'S', {"blink zigbee 700 700"}},
        {0, 'F', {"blink zigbee 300 100"}},
        {0, 'X', {"blink zigbee 100 100"}},
        {0, 'E', {"blink error 100 100"}},
        {0, 'Q', {}},
        {12314001, 'S', {"blink zwave 700 700"}},
        {12314999, 0, {"off zwave"}},
        {12315000, 0, {"off zigbee"}},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove(m_sDir + "/led.txt");
        m_pEngine->m_iPK_AccessPoint = c.iSerial;
        m_pHandler->SetBlinking(c.cState, 0, -1);
        EXPECT_EQ(LedRuns(), c.runs) << c.iSerial << " " << int(c.cState);
    }
    EXPECT_EQ(LinesWith("SetBlinking /usr/bin/set_led.sh on zigbee; /usr/bin/set_led.sh on wifi; "
                        "/usr/bin/set_led.sh on zwave")
                  .size(),
              1u);
    // A timed state comes back as the one given (or the current one for -1) after its seconds.
    m_pEngine->m_iPK_AccessPoint = 0;
    m_pHandler->SetBlinking(1, 0, -1);
    std::filesystem::remove(m_sDir + "/led.txt");
    m_pHandler->SetBlinking('X', 2, 1);
    EXPECT_EQ(Due(ZigbeeJobHandler::ALARM_RESTORE_LED), std::vector<long>{2});
    EXPECT_EQ(Fire(ZigbeeJobHandler::ALARM_RESTORE_LED), 1);
    m_pHandler->SetBlinking('S', 5, -1);
    EXPECT_EQ(Fire(ZigbeeJobHandler::ALARM_RESTORE_LED), 1);
    EXPECT_EQ(LedRuns(), (std::vector<std::string>{"blink zigbee 100 100", "on zigbee", "on wifi", "on zwave",
                                                   "blink zigbee 700 700", "on zigbee", "on wifi", "on zwave"}));
}

TEST_F(ZigbeeJobHandlerTest, JobMessagesEndWithTheirFinalStatus)
{
    Make();
    ASSERT_TRUE(m_pHandler);
    KolderClock::Freeze(kJune2027);
    auto Messages = [this]() {
        std::vector<std::string> v;
        for (int i = 0; i < m_pEngine->m_hxc_System_Message.m_iCount; i++)
            if (auto* p = static_cast<HX::System_Message*>(m_pEngine->m_hxc_System_Message.m_pPointers[i]))
                v.push_back(std::string(p->m_szTag) + "|" + std::to_string(p->m_iJobStatus) + "|" +
                            (p->m_szText ? p->m_szText : "") + "|" + std::to_string(p->m_tExpiry ? p->m_tExpiry - kJune2027 : 0));
        return v;
    };
    std::vector<int> seen;
    {
        FrameJob job(m_pHandler, 0, false, &seen);
        job.SetNotesAndMessage("Working", 0, 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{"zb_test|0|Working|0"});
        job.SetNotesAndMessage("Done", 0, 4);
        EXPECT_EQ(Messages(), std::vector<std::string>{"zb_test|4|Done|60"});
        job.SetNotesAndMessage("Again", 10, 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{"zb_test|4|Done|60"});
        EXPECT_EQ(job.m_sNotes_get(), "Done");
    }
    // The message outlives its job: its tag is still readable.
    EXPECT_EQ(Messages(), std::vector<std::string>{"zb_test|4|Done|60"});
    // A new job offers no frames until it sets a flag.
    EXPECT_EQ(HX::ZBJob_Base(m_pHandler, "x", "", nullptr).m_cFrameFlags, 0);
}

// The coordinator decision: what the simulator holds and what the user data remembers, what the
// coordinator is then asked to do, and what is stored after.
TEST_F(ZigbeeJobHandlerTest, CoordinatorDecisionTable)
{
    struct Case
    {
        const char* sName;
        bool bSimNetwork;         // the coordinator has a network (channel 15, PAN 0x1a2b, EPAN below)
        const char* sStoredPan;   // null: not stored
        const char* sStoredEpan;
        const char* sStoredChannel;
        std::vector<std::string> forms;  // "new"/"resume" asked of the coordinator
        const char* sPanAfter;    // null: whatever the coordinator chose
        const char* sEpanAfter;
        const char* sChannelAfter;
    } cases[] = {
        {"no network in the coordinator", false, nullptr, nullptr, nullptr, {"new", "resume"}, nullptr, nullptr, nullptr},
        {"stored equal", true, "1a2b", "00124b0000c0ffee", "15", {"resume"}, "1a2b", "00124b0000c0ffee", "15"},
        {"stored channel differs", true, "1a2b", "00124b0000c0ffee", "20", {"resume"}, "1a2b", "00124b0000c0ffee", "15"},
        {"stored PAN id differs", true, "0x3c4d", "00124b0000c0ffee", "20", {"new"}, "3c4d", "00124b0000c0ffee", "20"},
        {"stored EPAN id differs", true, "1a2b", "00124b00deadbeef", "25", {"new"}, "1a2b", "00124b00deadbeef", "25"},
        {"nothing stored", true, nullptr, nullptr, nullptr, {"resume"}, "1a2b", "00124b0000c0ffee", "15"},
        {"stored PAN id 0", true, "0", "00124b00deadbeef", "25", {"resume"}, "1a2b", "00124b0000c0ffee", "15"},
        {"stored PAN id ffff", true, "ffff", "00124b0000c0ffee", "15", {"new"}, nullptr, "00124b0000c0ffee", "15"},
    };
    const std::string sCoordinator = "00124b0001020304";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Make({{"ComPort", kPort}});
        ASSERT_TRUE(m_pHandler);
        if (c.sStoredPan)
            Device(1)->SetVariable(kDev, "ZigbeePanID", c.sStoredPan);
        if (c.sStoredEpan)
            Device(1)->SetVariable(kDev, "ZigbeeEPanID", c.sStoredEpan);
        if (c.sStoredChannel)
            Device(1)->SetVariable(kDev, "ZigbeeChannel", c.sStoredChannel);
        std::filesystem::create_directories(m_sDir + "/dev");
        std::string sState = "{\"eui64\": \"" + sCoordinator + "\", \"network\": " +
                             (c.bSimNetwork ? "{\"channel\": 15, \"pan_id\": 6699, \"epan_id\": \"00124b0000c0ffee\", "
                                              "\"network_key\": \"00112233445566778899aabbccddeeff\"}"
                                            : "null") +
                             "}";
        std::ofstream(m_sDir + "/zbsim_state.json") << sState;
        ASSERT_TRUE(m_sim.Start(m_sDir, KolderRoot::Path(kPort), "[]"));

        ASSERT_TRUE(m_pZigbee->initDongle());
        std::vector<std::string> forms;
        for (const json::JsonObject& e : m_sim.Entries("form"))
            forms.push_back(e["mode"].getString());
        EXPECT_EQ(forms, c.forms);
        json::JsonObject net = m_sim.Command("{\"cmd\": \"state\"}")["network"];
        char sSimPan[8];
        snprintf(sSimPan, sizeof(sSimPan), "%04x", int(net["pan_id"].getInt()));
        EXPECT_EQ(Var(kDev, "ZigbeePanID"), c.sPanAfter ? c.sPanAfter : sSimPan);
        EXPECT_EQ(Var(kDev, "ZigbeePanID"), sSimPan);
        EXPECT_EQ(Var(kDev, "ZigbeeEPanID"), c.sEpanAfter ? c.sEpanAfter : net["epan_id"].getString());
        EXPECT_EQ(Var(kDev, "ZigbeeEPanID"), net["epan_id"].getString());
        EXPECT_EQ(Var(kDev, "ZigbeeChannel"), c.sChannelAfter ? c.sChannelAfter : std::to_string(net["channel"].getInt()));
        EXPECT_EQ(Var(kDev, "StackVersion"), "zbsim 1.0");
        EXPECT_EQ(Device(1)->m_sMacAddress, "00124B0001020304");
        EXPECT_NE(std::string(sSimPan), "ffff");

        Unmake();
        std::filesystem::remove(m_sDir + "/zbsim_state.json");
        std::filesystem::remove(m_sDir + "/zbsim_frames.jsonl");
    }
}

TEST_F(ZigbeeJobHandlerTest, StartWithoutACoordinatorShowsNoDongle)
{
    struct Case
    {
        const char* sPort;
        bool bSilentPeer;
        const char* sLine;
    } cases[] = {
        {"", false, "Zigbee::initDongle No Com Port specified"},
        {"/dev/ttyMISSING", false, "Zigbee::initDongle INIT Zigbee Dongle Failed, -1"},
        {kPort, true, "Zigbee::initDongle INIT Zigbee Dongle Failed, 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sPort);
        Make({{"ComPort", c.sPort}});
        ASSERT_TRUE(m_pHandler);
        if (c.bSilentPeer)
        {
            std::filesystem::create_directories(m_sDir + "/dev");
            ASSERT_TRUE(m_sim.Start(m_sDir, KolderRoot::Path(kPort), "[]"));
            m_sim.Command("{\"cmd\": \"silent\", \"on\": true}");
        }
        EXPECT_FALSE(m_pZigbee->Start());
        EXPECT_EQ(Var(kNet, "NetStatusID"), "5");
        EXPECT_EQ(Tasks(), std::vector<std::string>{"GET_LANG(no_zigbee_dongle,No Zigbee dongle)|2|Zigbee"});
        EXPECT_EQ(LinesWith(c.sLine).size(), 1u);
        EXPECT_FALSE(m_pZigbee->m_bLoopRunning);
        Unmake();
    }
}

// The coordinator's line is held exclusively while the network runs and given back when it stops:
// a descriptor another program keeps open on the line (the test's own, opened before the network)
// does not leave it locked, and the line opens again afterwards, also for a program without
// privileges.
TEST_F(ZigbeeJobHandlerTest, TheLineIsReleasedWhenTheNetworkStops)
{
    Make({{"ComPort", kPort}});
    ASSERT_TRUE(m_pHandler);
    StartSimulator("[]");
    ASSERT_FALSE(HasFatalFailure());
    const std::string sLine = KolderRoot::Path(kPort);
    const int fdOther = open(sLine.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fdOther, 0) << strerror(errno);
    StartNetwork(0);
    ASSERT_FALSE(HasFatalFailure());
    int iExclusive = 0;
    EXPECT_EQ(ioctl(fdOther, TIOCGEXCL, &iExclusive), 0);
    EXPECT_EQ(iExclusive, 1);

    HX::Zigbee::deleteInstance();  // the network's stop, with the simulator still there
    m_pZigbee = nullptr;
    m_pHandler = nullptr;
    EXPECT_EQ(ioctl(fdOther, TIOCGEXCL, &iExclusive), 0);
    EXPECT_EQ(iExclusive, 0) << "the line stays held exclusively after the stop";
    close(fdOther);
    const int fdAgain = open(sLine.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fdAgain, 0) << strerror(errno);
    if (fdAgain >= 0)
        close(fdAgain);
}

// The tick thread, the alarm thread's loops, the job thread and a frame source run at once; the
// lock order (handler mutex, then "Variable") keeps them clear of each other: no deadlock, no
// sanitizer report.
TEST_F(ZigbeeJobHandlerTest, TickLoopsJobsAndFramesTogether)
{
    Make({{"ComPort", kPort}});
    ASSERT_TRUE(m_pHandler);
    std::filesystem::create_directories(m_sDir + "/dev");
    ASSERT_TRUE(m_sim.Start(m_sDir, KolderRoot::Path(kPort), "[]"));
    ASSERT_TRUE(m_pZigbee->Start());
    EXPECT_TRUE(m_pZigbee->m_bLoopRunning);
    // The loops run from alarms that the handler posts once it has read its settings.
    ASSERT_TRUE(hxtest::WaitFor([&] { return Pending(ZigbeeJobHandler::ALARM_CHECK_BATTERY) != 0; }));
    ASSERT_EQ(Pending(ZigbeeJobHandler::ALARM_CHECK_BATTERY), 1);
    std::atomic<bool> bStop{false};
    std::vector<int> seen;
    std::thread alarms([&] {
        while (!bStop)
        {
            m_pHandler->ServicePollLoop();
            m_pHandler->ServiceConfigLoop();
            m_pHandler->ServiceRediscoverLoop();
            m_pHandler->CheckBatteryDevices();
            m_pHandler->m_eZigbeeStatus_set(HX::ZigbeeStatus_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread frames([&] {
        uint8_t payload[] = {0x18, 0x01, 0x0b, 0x00, 0x00};
        while (!bStop)
        {
            HX::ZigbeeFrame frame(HX::ZIGBEE_FRAME_ACK, 0x1a2b, 0x0104, 6, 1, 1, 0, 0, 5, 0, 0, 5, payload);
            m_pHandler->receiveFrame(&frame);
            m_pZigbee->EnableJoin(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 20; i++)
    {
        m_pHandler->AddJob(new FrameJob(m_pHandler, HX::ZBJOB_FRAME_ACK, false, &seen));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bStop = true;
    alarms.join();
    frames.join();
    m_pZigbee->Reload();
    EXPECT_FALSE(m_pZigbee->m_bLoopRunning);
    EXPECT_FALSE(m_pHandler->ThreadRunning());
    EXPECT_EQ(LinesWith("ZigbeeThread STOPPING").size(), 1u);
}
}  // namespace
