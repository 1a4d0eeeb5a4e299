// The manager's thread against a module the test plays on a pseudo-terminal: connecting, the port
// search and the reloads of the connect loop on the moved clock, the home-id check's failure paths
// and a port that dies under the link.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KolderClock.h"
#include "KolderUtils/tests/WaitFor.h"
#include "ZWave/Jobs/ZWJob_Base.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveScriptedModule.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveJobHandler_Run_test {

namespace
{
using namespace zwtest;

const Bytes kHomeReply = {0xC0, 0xFF, 0xEE, 0x01, 0x01};

// A module that acknowledges every frame and answers Memory Get ID with the home id (skipping the
// first iIgnore frames altogether).
ScriptedModule::Script Answering(Bytes reply = kHomeReply, int iIgnore = 0)
{
    return [reply, iIgnore](int iFrame, const Bytes& frame) {
        std::vector<ScriptedModule::Reply> replies;
        if (iFrame < iIgnore)
            return replies;
        replies.push_back({0, {0x06}});
        if (frame.size() > 3 && frame[3] == 0x20)
            replies.push_back({0, Frame(0x01, 0x20, reply)});
        // The random word that the security set-up asks for when the link opens.
        if (frame.size() > 3 && frame[3] == 0x1C)
            replies.push_back({0, Frame(0x01, 0x1C, {0x01, 0x08, 1, 2, 3, 4, 5, 6, 7, 8})});
        return replies;
    };
}

class ZWaveRunTest : public ZWaveManagerTest
{
protected:
    void TearDown() override
    {
        StopManager();
        m_pModule.reset();
        m_pLine.reset();
        ZWaveManagerTest::TearDown();
    }
    // The module behind sPath of the root.
    void Module(const std::string& sPath, ScriptedModule::Script script)
    {
        m_pModule.reset();
        m_pLine.reset();
        std::filesystem::create_directories(m_sDir + "/dev");
        m_pLine = std::make_unique<PtyPair>(m_sDir + "/module", m_sDir + sPath);
        ASSERT_TRUE(m_pLine->Ok());
        ASSERT_TRUE(m_pLine->OpenA());
        m_pModule = std::make_unique<ScriptedModule>(m_pLine.get(), std::move(script));
    }

    bool Logged(const char* sText, size_t iCount = 1)
    {
        return hxtest::WaitFor([&] { return LinesWith(sText).size() >= iCount; });
    }

    std::unique_ptr<PtyPair> m_pLine;
    std::unique_ptr<ScriptedModule> m_pModule;
};

TEST_F(ZWaveRunTest, TheConfiguredPortConnectsAtOnceAndThePollSettingsAreWritten)
{
    Module("/dev/ttyS0", Answering());
    Make({State(kNetwork, "ComPort", "/dev/ttyS0"), State(kNetwork, "PollDelayInitial", "45")});
    HX::ZWaveJobHandler* pManager = Manage();
    ASSERT_TRUE(pManager->StartThread());
    ASSERT_TRUE(hxtest::WaitFor([&] { return pManager->m_bConnected; }));
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Run connected to /dev/ttyS0=1 i=0").size(), 1u);
    EXPECT_EQ(int(pManager->m_eZWaveStatus), 7);
    EXPECT_EQ(Var("NetStatusText"), "Starting the Z-Wave network");
    EXPECT_EQ(pManager->m_iHomeID, 0xC0FFEE01u);
    EXPECT_EQ(pManager->m_cNodeID, 1);
    EXPECT_EQ(ReadRootFile("/etc/vesk/zwave_house_id"), "C0FFEE01");
    EXPECT_EQ(Var("PollingEnabled"), "1");
    EXPECT_EQ(Var("PollDelayInitial"), "45") << "a delay already set is kept";
    EXPECT_EQ(Var("PollDelayDeadTime"), "10");
    EXPECT_EQ(Var("PollMinDelay"), "30");
    EXPECT_EQ(Var("PollFrequency"), "60");
    EXPECT_EQ(Due(51), std::vector<long>{45});
    EXPECT_EQ(Pending(73), 0) << "only the 500 series is checked";
    EXPECT_FALSE(g_bDidAReload);

    // The module is unplugged under the link.
    m_pModule.reset();
    m_pLine->Stop();
    ASSERT_TRUE(Logged("ZWaveSerial_CSerial::ZWave_ReceiveLoop port died"));
    EXPECT_EQ(Var("LastError"), "Port died");
    EXPECT_EQ(Var("NetStatusID"), "4");
    EXPECT_EQ(Var("NetStatusText"), "This device does not appear to offer Z-Wave communications.");
    // Asked for by the receive thread, made on the alarm thread (which the manager's thread, ending
    // the link, never waits for).
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload").size(), 0u);
    EXPECT_EQ(Fire(ZWAVE_ALARM_PORT_DIED), 1);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: ZWave removed").size(), 1u);
}

// A job that keeps the manager's thread busy until the manager quits.
class BusyJob : public HX::ZWJob_Base
{
public:
    BusyJob(HX::ZWaveJobHandler* pManager, std::atomic<bool>* pStarted)
        : HX::ZWJob_Base(pManager, "busy", "", nullptr), m_pStarted(pStarted)
    {
    }
    void Run() override
    {
        m_eJobStatus_set(JOBSTATUS_RUNNING);
        *m_pStarted = true;
        hxtest::WaitFor([&] { return m_pZWaveJobHandler->m_bQuit || m_bQuit; });
        m_eJobStatus_set(JOBSTATUS_ABORTED);
    }
    std::atomic<bool>* m_pStarted;
};

TEST_F(ZWaveRunTest, DestroyingTheManagerWithAJobRunningStopsItsThreadAndFreesEverything)
{
    Module("/dev/ttyS0", Answering());
    Make({State(kNetwork, "ComPort", "/dev/ttyS0")});
    HX::ZWaveJobHandler* pManager = Manage();
    ASSERT_TRUE(pManager->StartThread());
    ASSERT_TRUE(hxtest::WaitFor([&] { return pManager->m_bConnected; }));
    std::atomic<bool> bStarted{false};
    pManager->AddJob(new BusyJob(pManager, &bStarted));
    pManager->AddJob(new BusyJob(pManager, &bStarted));
    ASSERT_TRUE(hxtest::WaitFor([&] { return bStarted.load(); }));
    pManager->m_mapZWaveNode_ByID[3] = new HX::ZWaveNode(pManager, "", nullptr, 3, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    pManager->ReceivedFrame(Command(pManager->m_mapZWaveNode_ByID[3], {0x25, 0x03, 0xFF}));
    StopManager();
    EXPECT_EQ(Pending(52), 0) << "its frame went with it";
}

TEST_F(ZWaveRunTest, AWrongPortGivesWayToTheListedUsbAdapterAndOneReload)
{
    Module("/dev/ttyUSB0", Answering());
    WriteRootFile("/proc/tty/driver/usbserial",
                  "usbserinfo:1.0 driver:2.0\n0: module:cp210x name:\"cp210x\" vendor:10c4 product:ea60 num_ports:1\n");
    Make({State(kNetwork, "ComPort", "/dev/ttyS7")});
    HX::ZWaveJobHandler* pManager = Manage();
    ASSERT_TRUE(pManager->StartThread());
    ASSERT_TRUE(hxtest::WaitFor([&] { return !pManager->ThreadRunning(); }));
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Run connected to /dev/ttyUSB0=1 i=1").size(), 1u);
    EXPECT_EQ(Var("ComPort"), "/dev/ttyUSB0");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: ZWave new connect").size(), 1u);
    EXPECT_FALSE(pManager->m_bConnected) << "the engine starts again with the port stored";
}

// Moves the clock 4 s every millisecond while it lives: the connect loop's pauses pass at once.
class FastClock
{
public:
    FastClock()
    {
        m_thread = std::thread([this] {
            while (!m_bStop)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                KolderClock::Advance(4000);
            }
        });
    }
    ~FastClock()
    {
        m_bStop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

TEST_F(ZWaveRunTest, WithoutAModuleOrAdaptersTheLoopGivesUpAfter1800Attempts)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    {
        FastClock clock;
        ASSERT_TRUE(pManager->StartThread());
        ASSERT_TRUE(hxtest::WaitFor([&] { return !pManager->ThreadRunning(); }, 120000));
    }
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Run connected to =0 i=1800").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Run no dongle or alternate ports").size(), 1800u);
    EXPECT_EQ(LinesWith("m_eZWaveStatus_set was 7 now 4").size(), 1u) << "status 4 is set once";
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: ZWave timeout").size(), 1u);
    EXPECT_TRUE(pManager->m_bConnected) << "the network's start has its verdict";
}

TEST_F(ZWaveRunTest, ALockedPortIsTheOnlyOneTriedAndIsNeverRewritten)
{
    WriteRootFile("/proc/tty/driver/usbserial", "0: module:cp210x vendor:10c4 product:ea60 num_ports:1\n");
    Make({State(kNetwork, "ComPort", "/dev/ttyS7"), State(kNetwork, "LockComPort", "1")});
    HX::ZWaveJobHandler* pManager = Manage();
    {
        FastClock clock;
        ASSERT_TRUE(pManager->StartThread());
        ASSERT_TRUE(hxtest::WaitFor([&] { return !pManager->ThreadRunning(); }, 120000));
    }
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Run connect to /dev/ttyS7 -").size(), 1800u);
    EXPECT_TRUE(LinesWith("ttyUSB").empty()) << "no adapter is looked for";
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: ZWave timeout").size(), 1u);
    EXPECT_EQ(Var("ComPort"), "/dev/ttyS7");
}

// The built-in module of model 40 fails; the loop looks at the stamp after its first 4-s pause,
// when the stamp is iAge seconds old.
class ZWaveReupgradeTest : public ZWaveRunTest
{
protected:
    void Start(int iAge)
    {
        m_sStamp = std::to_string(kNow - (iAge - 4));
        WriteRootFile("/etc/vesk/reupgraded.firmware", m_sStamp);
        Make({State(kNetwork, "ComPort", "/dev/ttyS0")}, 40);
        m_pMgr = Manage();
        ASSERT_TRUE(m_pMgr->StartThread());
        ASSERT_TRUE(Logged("ZWaveJobHandler::Run no dongle or alternate ports"));
        KolderClock::Advance(4000);
        ASSERT_TRUE(Logged("previously upgraded"));
        EXPECT_EQ(Var("LockComPort"), "1");
    }
    std::string m_sStamp;
    HX::ZWaveJobHandler* m_pMgr = nullptr;
};

TEST_F(ZWaveReupgradeTest, AStampMoreThanAnHourOldIsRewrittenAndTheEngineReloads)
{
    Start(3601);
    ASSERT_TRUE(hxtest::WaitFor([&] { return !m_pMgr->ThreadRunning(); }));
    EXPECT_EQ(ReadRootFile("/etc/vesk/reupgraded.firmware"), std::to_string(kNow + 4));
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: ZWave firmware reupgrade").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Run upgrade returned -999").size(), 1u);
    EXPECT_EQ(LinesWith("not killing the process under root").size(), 1u);
}

TEST_F(ZWaveReupgradeTest, AStampLessThanAnHourOldKeepsTheLoopGoing)
{
    Start(3599);
    ASSERT_TRUE(Logged("ZWaveJobHandler::Run no dongle or alternate ports", 2));
    EXPECT_EQ(ReadRootFile("/etc/vesk/reupgraded.firmware"), m_sStamp);
    EXPECT_TRUE(LinesWith("ZWave firmware reupgrade").empty());
}

TEST_F(ZWaveRunTest, TheHomeIdCheckOnAModuleThatIsSlowSilentOrConfused)
{
    Make({}, 40);
    HX::ZWaveJobHandler* pManager = Manage();
    Recorder("/usr/bin/ResetZWave.sh");
    WriteRootFile("/etc/vesk/zwave_house_id", "C0FFEE01");
    {
        // The first question goes unheard (all four writes of it).
        Module("/dev/ttyS0", Answering(kHomeReply, 4));
        HX::ZWaveSerial_CSerial link(pManager, "/dev/ttyS0");
        ASSERT_EQ(link.Connect(), 1);
        ClockMover clock;
        EXPECT_TRUE(pManager->ConnectionIsValid(&link));
        EXPECT_EQ(LinesWith("ZWaveJobHandler::ConnectionIsValid failed first time").size(), 1u);
        link.Disconnect();
    }
    {
        // A module that lost its network: the values are kept, the file is not overwritten.
        m_pModule.reset();
        Module("/dev/ttyS0", Answering({0x02, 0x01, 0x00, 0x00, 0xA5}));
        HX::ZWaveSerial_CSerial link(pManager, "/dev/ttyS0");
        ASSERT_EQ(link.Connect(), 1);
        EXPECT_TRUE(pManager->ConnectionIsValid(&link));
        EXPECT_EQ(pManager->m_iHomeID, 0x02010000u);
        EXPECT_EQ(pManager->m_cNodeID, 0xA5);
        EXPECT_EQ(LinesWith("now bad values 0x2010000 0xa5").size(), 1u);
        EXPECT_EQ(ReadRootFile("/etc/vesk/zwave_house_id"), "C0FFEE01");
        link.Disconnect();
    }
    for (int iRound : {1, 2})
    {
        // A silent module: the built-in one is reset once per boot.
        SCOPED_TRACE(iRound);
        m_pModule.reset();
        Module("/dev/ttyS0", [](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{}; });
        HX::ZWaveSerial_CSerial link(pManager, "/dev/ttyS0");
        ASSERT_EQ(link.Connect(), 1);
        ClockMover clock;
        EXPECT_FALSE(pManager->ConnectionIsValid(&link));
        link.Disconnect();
        // (The link runs the script too after each unacknowledged send on this hardware.)
        EXPECT_EQ(LinesWith("ZWaveJobHandler::ConnectionIsValid vrek 0 touch 0").size(), 1u);
        EXPECT_FALSE(Runs().empty());
        EXPECT_TRUE(std::filesystem::exists(m_sDir + "/tmp/zwave_failed"));
        // Two questions of four writes each; after the reset a third, which as the link's third
        // unanswered send is written once and sets off the link's own check (two more questions).
        EXPECT_EQ(Count(*m_pModule, 0x20), iRound == 1 ? 17u : 8u);
        EXPECT_EQ(pManager->m_iHomeID, 0x02010000u) << "the stored ids stay";
    }
}
}  // namespace

}  // namespace hxt_ZWaveJobHandler_Run_test
