// The Insteon job handler on a real engine and user data under a temporary root: the connection
// cases against the modem simulator on a pty, received-frame routing, X10, the poll decisions on
// the movable clock, alarm 91; the generic send-frame job against a scripted modem; the transport's
// thread start and restart.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Engine/Device_Hubrix.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Interface.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "Insteon/INJob_Base.h"
#include "Insteon/INJob_GenericSendFrame.h"
#include "Insteon/INJob_Initialize.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/Insteon.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial_CSerial.h"
#include "Insteon/tests/InsteonHandlerFixture.h"
#include "Insteon/tests/InsteonTestSupport.h"
#include "KolderUtils/tests/WaitFor.h"
#include "tests/PtyPair.h"

namespace
{
TEST_F(InsteonHandlerTest, NoPortAndNoAdapterGivesUpWithNoInsteon)
{
    Make({});
    RunHandler();
    EXPECT_EQ(m_pHandler->m_eInsteonStatus, 4);
    EXPECT_EQ(Var("NetStatusText"), "No INSTEON PLM");
    EXPECT_EQ(Task(), "No INSTEON|2|INSTEON");
    EXPECT_EQ(LinesWith("InsteonJobHandler::FindAlternatePorts USB SUPPORT DISABLED").size(), 1u);
}

TEST_F(InsteonHandlerTest, ALockedWrongPortIsTriedOnceAndKept)
{
    UsbSerial(UsbLine(3));
    Make({State(kInsteonId, "ComPort", "/dev/ttyUSB7"), State(kInsteonId, "LockComPort", "1")});
    RunHandler();
    EXPECT_EQ(LinesWith("InsteonJobHandler::Run connect to /dev/ttyUSB7 -").size(), 1u);
    EXPECT_TRUE(LinesWith("InsteonJobHandler::FindAlternatePorts starting").empty());
    EXPECT_EQ(Var("ComPort"), "/dev/ttyUSB7");
    EXPECT_EQ(m_pHandler->m_eInsteonStatus, 4);
}

TEST_F(InsteonHandlerTest, AWrongPortIsReplacedByTheFreeAdapterWithTheModem)
{
    // Port 2 is the Z-Wave network's; a line that does not parse is skipped.
    UsbSerial("usbserinfo:1.0 driver:2.0\n" + UsbLine(2) + "x9: vendor:0403 product:6001\n" + UsbLine(3));
    Modem(3);
    Make({State(kInsteonId, "ComPort", "/dev/ttyUSB7")},
         {Entry(2, kZWaveType, {State(kZWaveId, "ComPort", "/dev/ttyUSB2")})});
    RunHandler();
    EXPECT_EQ(LinesWith("InsteonJobHandler::FindAlternatePorts /dev/ttyUSB2 in use already by 2").size(), 1u);
    EXPECT_EQ(LinesWith("InsteonJobHandler::FindAlternatePorts skipping line x9:").size(), 1u);
    EXPECT_EQ(Var("ComPort"), "/dev/ttyUSB3");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: INSTEON new connect").size(), 1u);
}

TEST_F(InsteonHandlerTest, TheStoredPortConnectsWritesThePollSettingsAndTheInitialiseJobStoresTheModemId)
{
    Modem(0);
    Make({State(kInsteonId, "ComPort", "/dev/ttyUSB0")});
    RunHandler();
    EXPECT_EQ(m_pHandler->m_eInsteonStatus, 5);
    EXPECT_EQ(Var("NetStatusText"), "Configuring INSTEON PLM");
    EXPECT_EQ(Task(), "Configuring INSTEON|1|INSTEON");
    // The handler's thread writes the settings, then posts the first poll: waiting for the poll
    // waits for both.
    ASSERT_TRUE(hxtest::WaitFor([&] { return !Due(81).empty(); }));
    EXPECT_EQ(Var("PollingEnabled") + Var("PollDelayInitial") + Var("PollDelayDeadTime") + Var("PollMinDelay") +
                  Var("PollFrequency"),
              "120101060");
    EXPECT_EQ(Due(81).size(), 1u);

    auto* pJob = new HX::INJob_Initialize(m_pHandler.get(), "init");
    int iId = pJob->m_iJobID;
    EXPECT_EQ(int(pJob->m_cPriority), 10);
    ASSERT_TRUE(m_pHandler->AddJob(pJob));
    nsJobHandler::Job::JobStatus eStatus = nsJobHandler::Job::JOBSTATUS_QUEUED;
    EXPECT_TRUE(hxtest::WaitFor([&] {
        return m_pHandler->JobStatusByID(iId, &eStatus) && eStatus == nsJobHandler::Job::JOBSTATUS_SUCCESSFUL;
    }));
    EXPECT_EQ(eStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(m_pHandler->m_iDongleId, 0x112233);
}

TEST_F(InsteonHandlerTest, PollingDisabledLeavesTheSettingsAlone)
{
    Modem(0);
    Make({State(kInsteonId, "ComPort", "/dev/ttyUSB0"), State(kInsteonId, "PollingEnabled", "0")});
    RunHandler();
    // The first poll is posted after the settings step, written or not.
    ASSERT_TRUE(hxtest::WaitFor([&] { return !Due(81).empty(); }));
    EXPECT_FALSE(m_pHandler->m_bPollingEnabled);
    EXPECT_EQ(Var("PollFrequency"), "(missing)");
}

// A job that waits for messages and takes them when told to.
class WaitingJob : public HX::INJob_Base
{
public:
    WaitingJob(HX::InsteonJobHandler* p, bool bTake) : HX::INJob_Base(p, "wait", "", nullptr), m_bTake(bTake)
    {
        m_eJobStatus_set(JOBSTATUS_WAITING);
        m_tNextRunAttempt = KolderClock::Now() + 3600;
    }
    bool ReceivedFrame(HX::InsteonFrame* pFrame) override
    {
        ++m_iOffered;
        return m_bTake;
    }
    std::string GetType() override { return "WaitingJob"; }
    bool m_bTake;
    int m_iOffered = 0;
};

class CountingNode : public HX::InsteonNode
{
public:
    int HandlePollUpdate(HX::InsteonFrame* pFrame) override { return ++m_iUpdates; }
    int m_iUpdates = 0;
};

TEST_F(InsteonHandlerTest, ReceivedFramesGoToTheFirstWaitingJobThatTakesThemElseToTheNodeAndX10)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    auto* pNode = new CountingNode;
    pNode->m_iNodeID = 0x1A2B3C;
    m_pHandler->m_mapInsteonNode[pNode->m_iNodeID] = pNode;
    auto* pDecline = new WaitingJob(m_pHandler.get(), false);
    auto* pFirst = new WaitingJob(m_pHandler.get(), true);
    auto* pSecond = new WaitingJob(m_pHandler.get(), true);
    ASSERT_TRUE(m_pHandler->AddJob(pDecline));
    ASSERT_TRUE(m_pHandler->AddJob(pFirst));
    ASSERT_TRUE(m_pHandler->AddJob(pSecond));
    const Bytes standard = {0x1A, 0x2B, 0x3C, 0x44, 0x55, 0x66, 0x0F, 0x11, 0xFF};
    auto frame = [&](unsigned char c, const Bytes& b) {
        return HX::InsteonFrame::GetInsteonFrame(m_pHandler.get(), c, b.data(), unsigned(b.size()), 0);
    };
    m_pHandler->ReceivedFrame(frame(0x50, standard));
    EXPECT_EQ(Fire(82), 1);
    EXPECT_EQ(pDecline->m_iOffered + pFirst->m_iOffered + pSecond->m_iOffered, 2);
    EXPECT_EQ(pFirst->m_iOffered, 1);
    EXPECT_EQ(pNode->m_iUpdates, 0);

    pFirst->m_bTake = pSecond->m_bTake = false;
    m_pHandler->ReceivedFrame(frame(0x50, standard));
    EXPECT_EQ(Fire(82), 1);
    EXPECT_EQ(pNode->m_iUpdates, 1);

    // X10: unit A1, then On (function 2); a command for house B without a unit reports unit 1.
    m_pHandler->ReceivedFrame(frame(0x52, {0x66, 0x00}));
    m_pHandler->ReceivedFrame(frame(0x52, {0x62, 0x80}));
    EXPECT_EQ(Fire(82), 2);
    EXPECT_EQ(Var("sl_X10Code"), "Code=\"A1\" Command=\"3\"");
    m_pHandler->ReceivedFrame(frame(0x52, {0xE3, 0x80}));
    EXPECT_EQ(Fire(82), 1);
    EXPECT_EQ(Var("sl_X10Code"), "Code=\"B1\" Command=\"11\"");
    // A malformed X10 message is dropped.
    m_pHandler->ReceivedFrame(frame(0x52, {0x66}));
    EXPECT_EQ(Fire(82), 1);
    EXPECT_EQ(Var("sl_X10Code"), "Code=\"B1\" Command=\"11\"");

    // While quitting a frame is deleted, not queued.
    m_pHandler->m_bQuit = true;
    m_pHandler->ReceivedFrame(frame(0x50, standard));
    EXPECT_EQ(Pending(82), 0);
}

// A job refused while the handler quits stays its caller's: the handler keeps no pointer to it, so
// the caller's delete is the only one (the purge would otherwise free it again).
TEST_F(InsteonHandlerTest, ARefusedJobIsLeftToItsCaller)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    for (char cMode : {char(1), char(0)})
    {
        SCOPED_TRACE(int(cMode));
        m_pHandler->m_cQuitAfterThisJob = cMode;
        m_pHandler->m_bQuit = cMode == 0;
        auto* pJob = new HX::INJob_Initialize(m_pHandler.get(), "init");
        ASSERT_TRUE(pJob->m_bAutoDelete);
        ASSERT_FALSE(m_pHandler->AddJob(pJob));
        {
            KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);
            EXPECT_TRUE(m_pHandler->m_listJob.empty());
            EXPECT_TRUE(m_pHandler->m_listJob_Delete.empty());
        }
        delete pJob;
        m_pHandler->PurgeCompletedJobs(true);
    }
}

TEST_F(InsteonHandlerTest, PollDecisionsOnTheMovableClock)
{
    KolderClock::Freeze(1800000000);
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    auto node = [&](int iId, int iFrequency) {
        auto* p = new HX::InsteonNode;
        p->m_iNodeID = iId;
        p->m_iPollFrequency = iFrequency;
        m_pHandler->m_mapInsteonNode[iId] = p;
        return p;
    };
    HX::InsteonNode* pHigh = node(0x30, -1);
    HX::InsteonNode* pLow = node(0x20, -1);
    node(0x10, 0);  // never polled
    auto polls = [&] {
        std::vector<std::string> v;
        KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* p : m_pHandler->m_listJob)
            if (p->GetType() == "INJob_PollNode")
                v.push_back(p->m_sName);
        return v;
    };
    m_pHandler->ServicePollLoop();
    EXPECT_EQ(polls(), std::vector<std::string>({"pollnode #32 N:20"}));
    // The node has no device: its poll job is the network device's, and listed among its jobs as a
    // client is shown them.
    EXPECT_EQ(ListedJobs(Device(1), "icon"), std::vector<std::string>({"INJob_PollNode"}));
    EXPECT_EQ(Due(81), std::vector<long>({10}));
    Fire(81);  // the poll job is still queued: no second poll
    EXPECT_EQ(polls().size(), 1u);
    EXPECT_EQ(Due(81), std::vector<long>({20}));
    m_pEngine->m_pAlarmManager->CancelAlarmByType(81);
    // The poll job has run and left the queue; the next decision, 10 s later, takes the other node.
    m_pHandler->AbortAllJobs();
    pLow->m_tLastPolled = KolderClock::Now();
    KolderClock::Advance(10000);
    EXPECT_EQ(Fire(81), 0);
    m_pHandler->ServicePollLoop();
    EXPECT_EQ(polls(), std::vector<std::string>({"pollnode #48 N:30"}));
    m_pHandler->AbortAllJobs();
    m_pEngine->m_pAlarmManager->CancelAlarmByType(81);
    pHigh->m_tLastPolled = KolderClock::Now();
    KolderClock::Advance(61000);

    // A send 5 s ago defers the decision by the dead time.
    m_pHandler->m_tLastFrameSent = KolderClock::Now() - 5;
    m_pHandler->ServicePollLoop();
    EXPECT_TRUE(polls().empty());
    EXPECT_EQ(Due(81), std::vector<long>({10}));
    m_pEngine->m_pAlarmManager->CancelAlarmByType(81);
    // Then both are due again: the one polled longest ago goes first.
    m_pHandler->m_tLastFrameSent = 0;
    m_pHandler->ServicePollLoop();
    EXPECT_EQ(polls(), std::vector<std::string>({"pollnode #32 N:20"}));
    m_pHandler->AbortAllJobs();
    m_pEngine->m_pAlarmManager->CancelAlarmByType(81);
    KolderClock::Reset();
}

TEST_F(InsteonHandlerTest, Alarm91OnAQueuedJobMarksItAutoDelete)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    auto* pJob = new HX::INJob_GenericSendFrame(new HX::InsteonFrame(m_pHandler.get(), "f", nullptr, 0, 0x65, 0), nullptr,
                                                nullptr, false, false, false, m_pHandler.get(), "f", "", nullptr);
    pJob->m_bAutoDelete_set(false);
    ASSERT_TRUE(m_pHandler->AddJob(pJob));
    m_pHandler->AlarmCallback(91, pJob);
    EXPECT_TRUE(pJob->m_bAutoDelete);
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
}

TEST_F(InsteonHandlerTest, APurgingSendAbortsTheQueuedIdenticalSendToTheSameNode)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    HX::InsteonNode node, other;
    auto send = [&](HX::InsteonNode* pNode, unsigned char cCmd2, HX::InsteonCommand::enumPurgePriorCommand ePurge) {
        auto* pJob = new HX::INJob_SendData(pNode, new HX::InsteonCommand(0x11, cCmd2, "on", nullptr, ePurge, false),
                                            m_pHandler.get(), "childcmd", "", HX::INJob_SendData::mt_ReplyIfExpected, 0, 0);
        pJob->m_bAutoDelete_set(false);
        EXPECT_TRUE(m_pHandler->AddJob(pJob));
        return pJob;
    };
    std::unique_ptr<HX::INJob_SendData> pOld(send(&node, 0xFF, HX::InsteonCommand::ppc_Purge));
    std::unique_ptr<HX::INJob_SendData> pOtherNode(send(&other, 0xFF, HX::InsteonCommand::ppc_Purge));
    std::unique_ptr<HX::INJob_SendData> pOtherCmd(send(&node, 0x80, HX::InsteonCommand::ppc_Purge));
    std::unique_ptr<HX::INJob_SendData> pNew(send(&node, 0xFF, HX::InsteonCommand::ppc_Purge));
    HX::InsteonCommand keep(0x11, 0xFF, "on", nullptr, HX::InsteonCommand::ppc_Keep, false);
    m_pHandler->PurgeSendData(&keep, &node, pNew.get());
    EXPECT_EQ(pOld->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_QUEUED);
    m_pHandler->PurgeSendData(pNew->m_pInsteonCommand, &node, pNew.get());
    EXPECT_EQ(pOld->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(pOld->m_sNotes_get(), "Superceded by job#" + std::to_string(pNew->m_iJobID));
    for (auto* p : {pOtherNode.get(), pOtherCmd.get(), pNew.get()})
        EXPECT_EQ(p->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_QUEUED);
    m_pHandler->AbortAllJobs();
    DropHandler();
}

// A modem in the test's hands: each write is answered with its echo, except the ones to drop.
class ScriptedModem : public RecordingLink
{
public:
    using RecordingLink::RecordingLink;
    int Send(const unsigned char* pBuffer, int iLength) override
    {
        RecordingLink::Send(pBuffer, iLength);
        if (m_iDrop > 0 && pBuffer[1] == m_cDrop)
        {
            --m_iDrop;
            return iLength;
        }
        Echo(pBuffer, iLength, 0x06);
        return iLength;
    }
    // The echo with its status byte, fed from another thread as the transport would; the threads
    // are joined before the link goes, so none reads a deleted link.
    void Echo(const unsigned char* pBuffer, int iLength, unsigned char cStatus)
    {
        Bytes echo(pBuffer, pBuffer + iLength);
        echo.push_back(cStatus);
        std::lock_guard<std::mutex> g(m_threadMutex);
        m_threads.emplace_back([this, echo] { Feed(echo); });
    }
    ~ScriptedModem() override
    {
        std::lock_guard<std::mutex> g(m_threadMutex);
        for (std::thread& t : m_threads)
            t.join();
    }
    std::vector<unsigned char> Commands()
    {
        std::vector<unsigned char> v;
        std::lock_guard<std::mutex> g(m_mutex);
        for (const Bytes& b : m_writes)
            v.push_back(b[1]);
        return v;
    }
    unsigned char m_cDrop = 0;
    int m_iDrop = 0;
    std::mutex m_threadMutex;
    std::vector<std::thread> m_threads;
};

// Frames with a short echo wait and no link resend, so each job send is one write.
class OneShot : public HX::InsteonFrame
{
public:
    OneShot(unsigned char c) : HX::InsteonFrame(nullptr, "oneshot", nullptr, 0, c, 0) {}
    int GetResponseTimeout() override { return 100; }
    int GetLinkRetries() override { return 0; }
};

TEST_F(InsteonHandlerTest, GenericSendJobOrderFailureAndAbort)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    auto* pModem = new ScriptedModem(m_pHandler.get());
    m_pHandler->m_pInsteonSerial = pModem;
    auto runToEnd = [](HX::INJob_GenericSendFrame& job) {
        for (int i = 0; i < 20 && !job.IsDone(); ++i)
            job.Run();
    };
    {
        // The first frame's echo is dropped once: first, second, first.
        std::list<HX::InsteonFrame*> frames = {new OneShot(0x65), new OneShot(0x69)};
        pModem->m_cDrop = 0x65;
        pModem->m_iDrop = 1;
        HX::INJob_GenericSendFrame job(nullptr, &frames, nullptr, false, false, false, m_pHandler.get(), "two", "", nullptr);
        runToEnd(job);
        EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(pModem->Commands(), std::vector<unsigned char>({0x65, 0x69, 0x65}));
    }
    {
        // A silent frame: four sends, then Failed with the notes.
        pModem->m_writes.clear();
        pModem->m_cDrop = 0x67;
        pModem->m_iDrop = 100;
        HX::INJob_GenericSendFrame job(new OneShot(0x67), nullptr, nullptr, false, false, false, m_pHandler.get(), "silent",
                                       "", nullptr);
        runToEnd(job);
        EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
        EXPECT_EQ(pModem->Commands().size(), 4u);
        EXPECT_EQ(job.m_sNotes_get(), "No response from node ;");
    }
    {
        // No frame at all: Aborted at the first run.
        HX::INJob_GenericSendFrame job(nullptr, nullptr, nullptr, false, false, false, m_pHandler.get(), "none", "", nullptr);
        job.Run();
        EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    }
    {
        // Abort with requeue while the frame is in flight: back to Queued, the frame counts one try.
        pModem->m_writes.clear();
        pModem->m_cDrop = 0x6A;
        pModem->m_iDrop = 1;
        auto* pFrame = new HX::InsteonFrame(m_pHandler.get(), "slow", nullptr, 0, 0x6A, 0);
        HX::INJob_GenericSendFrame job(pFrame, nullptr, nullptr, false, false, false, m_pHandler.get(), "abort", "", nullptr);
        std::thread runner([&] { job.Run(); });
        EXPECT_TRUE(hxtest::WaitFor([&] { return pModem->Writes() != 0; }));
        // Ended by the abort: a frame that ran out its wait would have been tried again.
        EXPECT_FALSE(job.Abort(true));
        runner.join();
        EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_QUEUED);
        EXPECT_EQ(pFrame->m_iTries, 1);
        // A done job: Abort changes nothing and answers true.
        job.m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
        EXPECT_TRUE(job.Abort(false));
    }
}

// Records the nodes a send-to-all-nodes job finished, in order.
class AllNodesJob : public HX::INJob_GenericSendFrame
{
public:
    AllNodesJob(HX::InsteonJobHandler* p, HX::InsteonFrame* pFrame)
        : HX::INJob_GenericSendFrame(pFrame, nullptr, nullptr, true, false, false, p, "all", "", nullptr)
    {
    }
    void NodeDone(HX::InsteonNode* pNode) override { m_done.push_back(pNode->m_iNodeID); }
    std::vector<int> m_done;
};

TEST_F(InsteonHandlerTest, SendToAllNodesPutsTheFailedOnesLastAndStartsEachNodeAfresh)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    {
        AllNodesJob none(m_pHandler.get(), new OneShot(0x65));
        EXPECT_EQ(none.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(none.m_sNotes_get(), "No nodes");
    }
    for (int iId : {0x30, 0x10, 0x20})
    {
        auto* p = new HX::InsteonNode;
        p->m_iNodeID = iId;
        p->m_bLastContactFailed = iId == 0x10;
        m_pHandler->m_mapInsteonNode[iId] = p;
    }
    auto* pModem = new ScriptedModem(m_pHandler.get());
    m_pHandler->m_pInsteonSerial = pModem;
    pModem->m_cDrop = 0x65;
    pModem->m_iDrop = 1;  // the first node's first send gets no echo
    AllNodesJob job(m_pHandler.get(), new OneShot(0x65));
    EXPECT_NE(job.ToString().find(" NODE: 32"), std::string::npos);
    for (int i = 0; i < 20 && !job.IsDone(); ++i)
        job.Run();
    EXPECT_EQ(job.m_done, std::vector<int>({0x20, 0x30, 0x10}));
    EXPECT_EQ(pModem->Writes(), 4u);
    EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
}

TEST_F(InsteonHandlerTest, TheInitialiseJobAgainstASilentModemRunsTwiceAndFails)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    auto* pModem = new ScriptedModem(m_pHandler.get());
    pModem->m_cDrop = 0x60;
    pModem->m_iDrop = 100;
    m_pHandler->m_pInsteonSerial = pModem;
    HX::INJob_Initialize job(m_pHandler.get(), "init");
    int iRuns = 0;
    for (; iRuns < 5 && !job.IsDone(); ++iRuns)
        job.Run();
    EXPECT_EQ(iRuns, 2);
    EXPECT_EQ(pModem->Writes(), 4u);
    EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
    EXPECT_EQ(job.m_sNotes_get(), "No response from node ;");
    EXPECT_EQ(m_pHandler->m_iDongleId, 0);
}

// A transport whose receive thread cannot be made.
class NoThreadTransport : public HX::InsteonSerial_CSerial
{
public:
    using HX::InsteonSerial_CSerial::InsteonSerial_CSerial;
    int CreateReceiveThread(pthread_t*) override { return EAGAIN; }
};

// A handler that reconnects the link from the receive thread when a message arrives.
class ReconnectingHandler : public KeepingHandler
{
public:
    void ReceivedFrame(HX::InsteonFrame* pFrame) override
    {
        KeepingHandler::ReceivedFrame(pFrame);
        if (m_pLink && !m_bDone.exchange(true))
            m_bReconnected = m_pLink->Connect();
    }
    HX::InsteonSerial_CSerial* m_pLink = nullptr;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bReconnected{false};
};

TEST_F(InsteonHandlerTest, TheTransportReportsAFailedThreadStartAndRestartsFromItsOwnThread)
{
    std::filesystem::create_directories(m_sDir + "/dev");
    PtyPair line(m_sDir + "/modem", m_sDir + "/dev/ttyUSB0");
    ASSERT_TRUE(line.Ok());
    ASSERT_TRUE(line.OpenA());
    {
        NoThreadTransport link(nullptr, "/dev/ttyUSB0");
        EXPECT_FALSE(link.Connect());
        EXPECT_EQ(LinesWith("InsteonSerial_CSerial::Connect failed to create receive thread").size(), 1u);
    }
    ReconnectingHandler handler;
    HX::InsteonSerial_CSerial link(&handler, "/dev/ttyUSB0");
    handler.m_pLink = &link;
    ASSERT_TRUE(link.Connect());
    const Bytes standard = {0x02, 0x50, 0x1A, 0x2B, 0x3C, 0x44, 0x55, 0x66, 0x0F, 0x11, 0xFF};
    line.WriteA(standard);
    ASSERT_TRUE(hxtest::WaitFor([&] { return bool(handler.m_bReconnected); }));
    // The new receive thread hears the modem; the old one has ended without a stop flag left set.
    line.WriteA(standard);
    EXPECT_TRUE(hxtest::WaitFor([&] { return handler.Commands().size() >= 2; }));
    EXPECT_EQ(handler.Commands().size(), 2u);
    EXPECT_FALSE(link.m_bQuit);
    EXPECT_TRUE(link.m_bThreadRunning);
}

TEST_F(InsteonHandlerTest, APortThatDiesRecordsTheErrorTheTaskAndTheStatus)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    std::filesystem::create_directories(m_sDir + "/dev");
    auto line = std::make_unique<PtyPair>(m_sDir + "/modem", m_sDir + "/dev/ttyUSB0");
    ASSERT_TRUE(line->Ok());
    ASSERT_TRUE(line->OpenA());
    auto* pLink = new HX::InsteonSerial_CSerial(m_pHandler.get(), "/dev/ttyUSB0");
    m_pHandler->m_pInsteonSerial = pLink;
    ASSERT_TRUE(pLink->Connect());
    line->Stop();  // the modem is unplugged
    EXPECT_TRUE(hxtest::WaitFor([&] { return !pLink->m_bThreadRunning; }));
    EXPECT_EQ(Var("LastError"), "Port died");
    EXPECT_EQ(Task(), "No INSTEON|0|INSTEON");
    EXPECT_EQ(Var("NetStatusID"), "4");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: INSTEON removed").size(), 1u);
}

TEST_F(SendDataTest, NoReplyExpectedEndsAtTheModemsAck)
{
    auto* pJob = Send(m_pLight, 0x13, 0x00, HX::INJob_SendData::mt_ReplyIfExpected, 0, 0, "0");
    EXPECT_EQ(pJob->m_sName, "childcmd N:" + std::to_string(0x1A2B3C));
    EXPECT_EQ(int(pJob->m_cPriority), 35);
    ASSERT_TRUE(WaitFor(pJob, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(pJob->m_sNotes_get(), "Job sent, no reply expected");
    EXPECT_EQ(Sends(), std::vector<std::string>({"02621a2b3c0f1300"}));
    // The callback chain runs on the handler's thread right after the status became Successful.
    EXPECT_TRUE(hxtest::WaitFor([&] { return Status(2) == "0"; }));
    EXPECT_EQ(pJob->XMLAttributes(), " Node=\"1715004\" NodeType=\"InsteonNode\" NodeDescription=\"D2\"");
}

TEST_F(SendDataTest, TheDevicesReplyEndsTheWaitWhileOtherJobsAreHeld)
{
    auto* pOn = Send(m_pLight, 0x11, 0xFF, HX::INJob_SendData::mt_ReplyIfExpected, 0x11, 0xFF);
    ASSERT_TRUE(WaitFor(pOn, nsJobHandler::Job::JOBSTATUS_WAITING));
    EXPECT_EQ(Status(2), "(missing)");  // only after the device's answer
    auto* pHeld = Send(m_pSilent, 0x13, 0x00, HX::INJob_SendData::mt_ReplyIfExpected, 0, 0);
    // The same bytes from another node are not this job's reply.
    m_sim.Control("inject 0250445566112233 2b11ff");
    EXPECT_TRUE(hxtest::WaitFor([&] { return Pending(82) >= 2; }));
    EXPECT_EQ(Sends(), std::vector<std::string>({"02621a2b3c0f11ff"}));
    EXPECT_EQ(pHeld->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_QUEUED);
    EXPECT_EQ(Pending(82), 2);  // the device's answer (20 ms) and the foreign one
    Fire(82);
    ASSERT_TRUE(WaitFor(pOn, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(pOn->m_sNotes_get(), "Successfully got the response command");
    ASSERT_NE(pOn->m_pResponse, nullptr);
    EXPECT_EQ(pOn->m_pResponse->m_pInsteonNode, m_pLight);
    EXPECT_EQ(Status(2), "1");
    ASSERT_TRUE(WaitFor(pHeld, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(Sends().size(), 2u);
}

TEST_F(SendDataTest, AnIdRequestTakesOnlyTheSetButtonBroadcast)
{
    auto* pJob = Send(m_pSilent, 0x10, 0x00, HX::INJob_SendData::mt_BroadcastOrNak, 1, 0);
    ASSERT_TRUE(WaitFor(pJob, nsJobHandler::Job::JOBSTATUS_WAITING));
    struct Case
    {
        const char* sInject;
        bool bTaken;
    } cases[] = {
        {"0250445566112233 2b0100", false},  // direct, not a broadcast
        {"02501a2b3c010220 8b0200", false},  // a broadcast from another node
        {"0250445566010220 8b0241", true},   // the node's set-button broadcast, 0x02
    };
    for (const Case& c : cases)
    {
        m_sim.Control(std::string("inject ") + c.sInject);
        EXPECT_TRUE(hxtest::WaitFor([&] { return Pending(82) != 0; })) << c.sInject;
        EXPECT_EQ(Fire(82), 1) << c.sInject;
        EXPECT_EQ(pJob->m_eJobStatus == nsJobHandler::Job::JOBSTATUS_SUCCESSFUL, c.bTaken) << c.sInject;
    }
}

TEST_F(SendDataTest, ASilentDeviceIsTriedSixTimesThenTheCommandIsKeptAndTheDeviceFails)
{
    auto* pJob = Send(m_pSilent, 0x11, 0xFF, HX::INJob_SendData::mt_ReplyIfExpected, 0x11, 0xFF, "1", true);
    for (int iTry = 1; iTry <= 6; ++iTry)
    {
        ASSERT_TRUE(WaitFor(pJob, nsJobHandler::Job::JOBSTATUS_WAITING)) << iTry;
        EXPECT_EQ(Sends().size(), size_t(iTry));
        KolderClock::Advance(12000);
        m_pHandler->WakeUp();
        // The contact failure is marked last, after the status moved on.
        EXPECT_TRUE(hxtest::WaitFor(
            [&] { return pJob->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_WAITING && Comm(3) == "1"; }))
            << iTry;
        if (iTry < 6)
        {
            EXPECT_EQ(int(pJob->m_cPriority), 70);
        }
    }
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(pJob->m_sNotes_get(), "Timed out waiting for the node to reply");
    EXPECT_TRUE(hxtest::WaitFor([&] { return !m_pSilent->m_listFailedCommands.empty(); }));
    EXPECT_EQ(Sends().size(), 6u);
    EXPECT_EQ(Status(3), "(missing)");
    EXPECT_EQ(Var("LastError"), "Node " + std::to_string(0x445566) + " failed");
    ASSERT_EQ(m_pSilent->m_listFailedCommands.size(), 1u);
    HX::InsteonCommand* pKept = m_pSilent->m_listFailedCommands.front().second;
    EXPECT_EQ(pKept->m_cCmd1, 0x11);
    EXPECT_EQ(pKept->m_cCmd2, 0xFF);
    EXPECT_EQ(pKept->m_pInsteonNode_JobCallBack, nullptr);
    // A later success clears the failure.
    auto* pOk = Send(m_pSilent, 0x13, 0x00, HX::INJob_SendData::mt_ReplyIfExpected, 0, 0);
    ASSERT_TRUE(WaitFor(pOk, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(Comm(3), "0");
}

// A modem that echoes every send with NAK.
class NakModem : public ScriptedModem
{
public:
    using ScriptedModem::ScriptedModem;
    int Send(const unsigned char* pBuffer, int iLength) override
    {
        RecordingLink::Send(pBuffer, iLength);
        Echo(pBuffer, iLength, 0x15);
        return iLength;
    }
};

TEST_F(InsteonHandlerTest, AModemThatNaksEverySendEndsTheJobAbortedWithNak)
{
    Make({});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    auto* pModem = new NakModem(m_pHandler.get());
    m_pHandler->m_pInsteonSerial = pModem;
    HX::InsteonNode node(m_pHandler.get(), nullptr, "", "", nullptr, 0x1A2B3C, 255, 255, nullptr, 0);
    auto* pCommand = new HX::InsteonCommand(0x11, 0xFF, "on", nullptr, HX::InsteonCommand::ppc_Keep, true);
    HX::INJob_SendData job(&node, pCommand, m_pHandler.get(), "nak", "", HX::INJob_SendData::mt_ReplyIfExpected, 0x11, 0xFF);
    for (int i = 0; i < 10 && !job.IsDone(); ++i)
    {
        job.Run();
        if (!job.IsDone())
        {
            EXPECT_EQ(job.m_sNotes_get(), "No ACK");
        }
    }
    EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(job.m_iRetries, 6);
    EXPECT_EQ(job.m_sNotes_get(), "NAK");
    EXPECT_TRUE(node.m_listFailedCommands.empty());  // a missing ACK is not a reply time-out
    // A job told to quit gives up at its next failure.
    HX::INJob_SendData quitting(&node, new HX::InsteonCommand(0x13, 0, "off", nullptr, HX::InsteonCommand::ppc_Keep, false),
                                m_pHandler.get(), "nak", "", HX::INJob_SendData::mt_ReplyIfExpected, 0, 0);
    quitting.Abort(true);
    quitting.m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_QUEUED);
    quitting.Run();
    EXPECT_EQ(quitting.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(quitting.m_iRetries, 1);
}

TEST_F(InsteonHandlerTest, StatusMessagesChangeTheNodesVariables)
{
    const char* kDev = "urn:schemas-domovia-com:device:DimmableLight:1";
    Make({}, {Entry(2, kDev, {}), Entry(3, kDev, {}), Entry(4, kDev, {}), Entry(5, kDev, {})});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    m_pHandler->m_bAutoConfigure = false;
    Device(3)->m_iCategory_Num = 4;   // a sensor
    Device(4)->m_iCategory_Num = 14;  // a scene controller
    HX::InsteonNode dimmer(m_pHandler.get(), m_pEngine->m_hxc_Device_Hubrix_Find(2), "", "", nullptr, 0x0A0B02, 255, 255, nullptr, 0);
    HX::InsteonNode sensor(m_pHandler.get(), m_pEngine->m_hxc_Device_Hubrix_Find(3), "", "", nullptr, 0x0A0B03, 255, 255, nullptr, 0);
    HX::InsteonNode scenes(m_pHandler.get(), m_pEngine->m_hxc_Device_Hubrix_Find(4), "", "", nullptr, 0x0A0B04, 255, 255, nullptr, 0);
    HX::InsteonNode thermostat(m_pHandler.get(), m_pEngine->m_hxc_Device_Hubrix_Find(5), "", "", nullptr, 0x0A0B05, 255, 255, nullptr, 0);
    for (HX::InsteonNode* p : {&dimmer, &sensor, &scenes, &thermostat})
        m_pHandler->m_mapInsteonNode[p->m_iNodeID] = p;
    auto message = [&](HX::InsteonNode& node, unsigned char cFlags, unsigned char c1, unsigned char c2, size_t iCut = 0) {
        Bytes b = {static_cast<unsigned char>(node.m_iNodeID >> 16), 0x0B, static_cast<unsigned char>(node.m_iNodeID & 0xFF),
                   0x11, 0x22, 0x33, cFlags, c1, c2};
        b.resize(b.size() - iCut);
        return std::unique_ptr<HX::IN_IncomingMessage>(static_cast<HX::IN_IncomingMessage*>(
            HX::InsteonFrame::GetInsteonFrame(m_pHandler.get(), 0x50, b.data(), unsigned(b.size()), 0)));
    };
    auto var = [&](int iDevice, const char* sService, const char* sVariable) {
        const char* s = Device(iDevice)->GetVariable(Sid(sService).c_str(),
                                                     sVariable, false);
        return std::string(s ? s : "(missing)");
    };
    struct Case
    {
        HX::InsteonNode* pNode;
        unsigned char c1, c2;
        size_t iCut;
        int iResult;
        int iDevice;
        const char* sService;
        const char* sVariable;
        const char* sValue;
    } cases[] = {
        {&dimmer, 0x11, 0xFF, 0, 1, 2, "SwitchPower1", "Status", "1"},
        {&dimmer, 0x11, 0xFF, 0, 1, 2, "Dimming1", "LoadLevelStatus", "100"},
        {&dimmer, 0x11, 0x40, 0, 1, 2, "Dimming1", "LoadLevelStatus", "64"},
        {&dimmer, 0x11, 0x01, 0, 1, 2, "SwitchPower1", "Status", "0"},
        {&dimmer, 0x13, 0x00, 0, 0, 2, "Dimming1", "LoadLevelStatus", "0"},      // "unknown poll"
        {&dimmer, 0x11, 0xFF, 1, 0, 2, "Dimming1", "LoadLevelStatus", "0"},      // a short message
        {&dimmer, 0x2E, 0x00, 0, 0, 2, "Dimming1", "LoadLevelStatus", "0"},      // unknown command
        {&sensor, 0x13, 0x01, 0, 1, 3, "SecuritySensor1", "Tripped", "1"},
        {&scenes, 0x11, 0x05, 0, 1, 4, "SceneController1", "sl_SceneActivated", "3"},
        {&scenes, 0x13, 0x04, 0, 1, 4, "SceneController1", "sl_SceneDeactivated", "2"},
        {&thermostat, 0x6B, 0x03, 0, 1, 5, "TemperatureSensor1", "CurrentTemperature", "(missing)"},
    };
    for (const Case& c : cases)
    {
        auto p = message(*c.pNode, 0x2B, c.c1, c.c2, c.iCut);
        EXPECT_EQ(c.pNode->HandlePollUpdate(p.get()), c.iResult) << int(c.c1) << "/" << int(c.c2);
        EXPECT_EQ(var(c.iDevice, c.sService, c.sVariable), c.sValue) << int(c.c1) << "/" << int(c.c2);
    }
    // The same full-on message again changes nothing.
    Device(2)->SetVariable(Sid("Dimming1").c_str(), "LoadLevelStatus", "7");
    auto pOn = message(dimmer, 0x2B, 0x11, 0xFF);
    dimmer.HandlePollUpdate(pOn.get());
    dimmer.HandlePollUpdate(pOn.get());
    EXPECT_EQ(var(2, "Dimming1", "LoadLevelStatus"), "100");
    Device(2)->SetVariable(Sid("Dimming1").c_str(), "LoadLevelStatus", "7");
    dimmer.HandlePollUpdate(pOn.get());
    EXPECT_EQ(var(2, "Dimming1", "LoadLevelStatus"), "7");

    // Poll replies: light status 0x80 is 50 %, thermostat ambient 0x91 is 72, mode 2 is CoolOn.
    HX::InsteonCommand light(0x19, 0x00, "GET_LIGHT_STATUS", nullptr, HX::InsteonCommand::ppc_Keep, false);
    auto pLevel = message(dimmer, 0x2B, 0x00, 0x80);
    EXPECT_EQ(dimmer.HandlePollUpdate_LightStatus(&light, pLevel.get()), 1);
    EXPECT_EQ(var(2, "Dimming1", "LoadLevelStatus"), "50");
    EXPECT_EQ(var(2, "SwitchPower1", "Status"), "1");
    struct Reply
    {
        unsigned char cAsked, cAnswer;
        int iResult;
        const char* sService;
        const char* sVariable;
        const char* sValue;
    } replies[] = {
        {0x03, 0x91, 1, "TemperatureSensor1", "CurrentTemperature", "72"},
        {0x02, 0x02, 1, "HVAC_UserOperatingMode1", "ModeStatus", "CoolOn"},
        {0x02, 0x09, 1, "HVAC_UserOperatingMode1", "ModeStatus", "CoolOn"},
        {0x0D, 0x05, 1, "HVAC_UserOperatingMode1", "ModeStatus", "5"},
        {0x12, 0x01, 0, "HVAC_UserOperatingMode1", "ModeStatus", "5"},
    };
    for (const Reply& r : replies)
    {
        HX::InsteonCommand asked(0x6B, r.cAsked, "poll", nullptr, HX::InsteonCommand::ppc_Keep, false);
        auto p = message(thermostat, 0x2B, 0x6B, r.cAnswer);
        EXPECT_EQ(thermostat.HandlePollUpdate_ThermostatReply(&asked, p.get()), r.iResult) << int(r.cAsked);
        EXPECT_EQ(var(5, r.sService, r.sVariable), r.sValue) << int(r.cAsked);
    }

    // A set-button broadcast with a new category asks for one reload; a repeat within 10 minutes
    // does not ask again.
    auto pCat = message(dimmer, 0x8B, 0x01, 0x00);
    pCat->m_cTo[0] = 0x01;
    pCat->m_cTo[1] = 0x20;
    EXPECT_EQ(dimmer.HandlePollUpdate(pCat.get()), 1);
    EXPECT_EQ(int(dimmer.m_cCategory), 1);
    EXPECT_TRUE(m_pHandler->m_bReloadAfterChildDevice);
    m_pHandler->m_bReloadAfterChildDevice = false;
    pCat->m_cTo[0] = 0x02;
    EXPECT_EQ(dimmer.HandlePollUpdate(pCat.get()), 1);
    EXPECT_EQ(int(dimmer.m_cCategory), 2);
    EXPECT_FALSE(m_pHandler->m_bReloadAfterChildDevice);
    KolderClock::Advance(601000);
    pCat->m_cTo[0] = 0x01;
    dimmer.HandlePollUpdate(pCat.get());
    EXPECT_TRUE(m_pHandler->m_bReloadAfterChildDevice);
    m_pHandler->m_mapInsteonNode.clear();
}

TEST_F(InsteonHandlerTest, DeviceActionsBuildTheirCommandsAndWriteTargetsAtOnceAndStatusesOnSuccess)
{
    const char* kDev = "urn:schemas-domovia-com:device:DimmableLight:1";
    Make({}, {Entry(2, kDev, {})});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    auto var = [&](const std::string& sServiceVar) {
        size_t i = sServiceVar.find(' ');
        const char* s = Device(2)->GetVariable(Sid(sServiceVar.substr(0, i)).c_str(), sServiceVar.substr(i + 1).c_str(), false);
        return std::string(s ? s : "(missing)");
    };
    struct Case
    {
        const char* sMode;  // HVAC_UserOperatingMode1 ModeStatus before, "" for none
        const char* sService;
        const char* sAction;
        const char* sArgs;
        int iCmd1, iCmd2;  // -1: refused
        const char* sDescription;
        const char* sAtOnce;     // "Service Variable=value" or ""
        const char* sOnSuccess;  // "Service Variable=value" (the first of the chain) or ""
        const char* sError;
    } cases[] = {
        {"", "SwitchPower1", "SetTarget", "<newTargetValue>1</newTargetValue>", 0x11, 0xFF, "ON",
         "SwitchPower1 Target=1", "SwitchPower1 Status=1", ""},
        {"", "SwitchPower1", "SetTarget", "<newTargetValue>true</newTargetValue>", 0x11, 0x00, "OFF",
         "SwitchPower1 Target=0", "SwitchPower1 Status=0", ""},
        {"", "Dimming1", "SetLoadLevelTarget", "<newLoadlevelTarget>50</newLoadlevelTarget>", 0x11, 0x7F, "Level 127",
         "Dimming1 LoadLevelTarget=50", "Dimming1 LoadLevelStatus=50", ""},
        {"", "Dimming1", "SetLoadLevelTarget", "<newTargetValue>1</newTargetValue>", 0x11, 0xFF, "Level 255",
         "Dimming1 LoadLevelTarget=100", "Dimming1 LoadLevelStatus=100", ""},
        {"", "Dimming1", "SetLoadLevelTarget", "<newLoadlevelTarget>101</newLoadlevelTarget>", -1, 0, "", "", "",
         "ERROR Level out of range"},
        {"", "Dimming1", "SetLoadLevelTarget", "<newLoadlevelTarget>-1</newLoadlevelTarget>", -1, 0, "", "", "",
         "ERROR Level out of range"},
        {"", "HVAC_UserOperatingMode1", "SetModeTarget", "<NewModeTarget>HeatOn</NewModeTarget>", 0x6B, 0x04, "HeatOn",
         "HVAC_UserOperatingMode1 ModeTarget=HeatOn", "HVAC_UserOperatingMode1 ModeStatus=HeatOn", ""},
        {"", "HVAC_UserOperatingMode1", "SetModeTarget", "<NewModeTarget>Off</NewModeTarget>", 0x6B, 0x09, "Off",
         "HVAC_UserOperatingMode1 ModeTarget=Off", "HVAC_UserOperatingMode1 ModeStatus=Off", ""},
        {"", "HVAC_UserOperatingMode1", "SetModeTarget", "<NewModeTarget>EnergySave</NewModeTarget>", -1, 0, "", "",
         "", "ERROR Thermostat does not support this mode"},
        {"CoolOn", "TemperatureSetpoint1", "SetCurrentSetpoint", "<NewCurrentSetpoint>72</NewCurrentSetpoint>", 0x6C,
         0x90, "Therm SP 72", "", "TemperatureSetpoint1 CurrentSetpoint=72", ""},
        {"HeatOn", "TemperatureSetpoint1", "SetCurrentSetpoint", "<NewCurrentSetpoint>72</NewCurrentSetpoint>", 0x6D,
         0x90, "Therm SP 72", "", "TemperatureSetpoint1 CurrentSetpoint=72", ""},
        {"", "TemperatureSetpoint1", "SetCurrentSetpoint", "<NewCurrentSetpoint>150</NewCurrentSetpoint>", -1, 0, "",
         "", "", "ERROR Temp out of range"},
        {"", "HVAC_FanOperatingMode1", "SetMode", "<NewMode>Auto</NewMode>", 0x6B, 0x08, "Auto",
         "HVAC_FanOperatingMode1 Mode=Auto", "HVAC_FanOperatingMode1 Mode=Auto", ""},
        {"", "HaDevice1", "ToggleState", "", 0x11, 0x00, "OFF", "SwitchPower1 Target=0", "SwitchPower1 Status=0", ""},
        {"", "HaDevice1", "Unknown", "", -1, 0, "", "", "", "Device does not handle service/action"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.sAction) + " " + c.sArgs + " " + c.sMode);
        // The device starts on for an off command (ToggleState then turns it off), else off.
        Device(2)->SetVariable(Sid("SwitchPower1").c_str(), "Status", c.iCmd1 == 0x11 && c.iCmd2 == 0 ? "1" : "0");
        HX::InsteonNode node(m_pHandler.get(), m_pEngine->m_hxc_Device_Hubrix_Find(2), "", "", nullptr, 0x0A0B02, 255, 255, nullptr, 0);
        if (*c.sMode)
            Device(2)->SetVariable(Sid("HVAC_UserOperatingMode1").c_str(), "ModeStatus", c.sMode);
        hxtest::ActionRequest request(Sid(c.sService).c_str(), c.sAction,
                                      hxtest::ActionRequest::Document(c.sAction, "urn:x", c.sArgs).c_str());
        HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
        HX::InsteonNodeCommandList list;
        std::string sDescription;
        bool bHandled = node.ReceivedMessage(&action, list, sDescription);
        if (c.iCmd1 < 0)
        {
            EXPECT_FALSE(bHandled);
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(request.ErrStr(), c.sError);
            continue;
        }
        EXPECT_TRUE(bHandled);
        ASSERT_EQ(list.size(), 1u);
        std::unique_ptr<HX::InsteonCommand> pCommand(list.front().second);
        EXPECT_EQ(list.front().first, &node);
        EXPECT_EQ(int(pCommand->m_cCmd1), c.iCmd1);
        EXPECT_EQ(int(pCommand->m_cCmd2), c.iCmd2);
        EXPECT_EQ(sDescription, c.sDescription);
        if (*c.sAtOnce)
        {
            std::string s = c.sAtOnce;
            EXPECT_EQ(var(s.substr(0, s.find('='))), s.substr(s.find('=') + 1));
        }
        if (*c.sOnSuccess)
        {
            std::string s = c.sOnSuccess;
            std::string sVar = s.substr(0, s.find('='));
            ASSERT_NE(pCommand->m_pInsteonNode_JobCallBack, nullptr);
            if (std::string(c.sAtOnce) != c.sOnSuccess)
            {
                EXPECT_NE(var(sVar), s.substr(s.find('=') + 1));
            }
            EXPECT_TRUE(node.JobCallBack(nullptr, true, pCommand->m_pInsteonNode_JobCallBack));
            EXPECT_EQ(var(sVar), s.substr(s.find('=') + 1));
        }
        Device(2)->SetVariable(Sid("HVAC_UserOperatingMode1").c_str(), "ModeStatus", "none");
        Device(2)->SetVariable(Sid("TemperatureSetpoint1").c_str(), "CurrentSetpoint", "");
        Device(2)->SetVariable(Sid("Dimming1").c_str(), "LoadLevelStatus", "");
    }
}

TEST_F(SendDataTest, SetTargetReachesTheSimulatedDeviceAndStatusFollowsItsAck)
{
    hxtest::ActionRequest request(kSwitch, "SetTarget",
                                  hxtest::ActionRequest::Document("SetTarget", "urn:x", "<newTargetValue>1</newTargetValue>").c_str());
    HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
    HX::InsteonNodeCommandList list;
    std::string sDescription;
    ASSERT_TRUE(m_pLight->ReceivedMessage(&action, list, sDescription));
    ASSERT_EQ(list.size(), 1u);
    const char* sTarget = Device(2)->GetVariable(kSwitch, "Target", false);
    EXPECT_STREQ(sTarget ? sTarget : "", "1");
    HX::InsteonCommand* pCommand = list.front().second;
    auto* pJob = new HX::INJob_SendData(m_pLight, pCommand, m_pHandler.get(), "childcmd", "",
                                        HX::INJob_SendData::mt_ReplyIfExpected, pCommand->m_cCmd1, pCommand->m_cCmd2);
    pJob->m_bAutoDelete_set(false);
    m_jobs.emplace_back(pJob);
    ASSERT_TRUE(m_pHandler->AddJob(pJob));
    ASSERT_TRUE(WaitFor(pJob, nsJobHandler::Job::JOBSTATUS_WAITING));
    EXPECT_EQ(Sends(), std::vector<std::string>({"02621a2b3c0f11ff"}));
    EXPECT_EQ(Status(2), "(missing)");
    ASSERT_TRUE(hxtest::WaitFor([&] { return Pending(82) != 0; }));
    Fire(82);
    ASSERT_TRUE(WaitFor(pJob, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(Status(2), "1");
}

TEST_F(InsteonHandlerTest, X10DevicesByAltid)
{
    const char* kDev = "urn:schemas-domovia-com:device:BinaryLight:1";
    Make({}, {Entry(2, kDev, {})});
    m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
    struct Case
    {
        const char* sAltid;
        int iCode;
        int iHouse;
    } cases[] = {
        {"c12", 0x2B, 0x20}, {"A1", 0x66, 0x60}, {"p16", 0xCC, 0xC0}, {"Q1", 0, 0},
        {"A17", 0, 0},       {"A0", 0, 0},       {"A", 0, 0},         {"A123", 0, 0}, {"Ax", 0, 0},
    };
    for (const Case& c : cases)
    {
        Device(2)->m_sID = c.sAltid;
        EXPECT_EQ(HX::InsteonNode::GetX10Code(Device(2), false), c.iCode) << c.sAltid;
        EXPECT_EQ(HX::InsteonNode::GetX10Code(Device(2), true), c.iHouse) << c.sAltid;
    }
    // SetTarget "1" on c12: address then function, variables at once.
    Device(2)->m_sID = "c12";
    hxtest::ActionRequest request(Sid("SwitchPower1").c_str(), "SetTarget",
                                  hxtest::ActionRequest::Document("SetTarget", "urn:x", "<newTargetValue>1</newTargetValue>").c_str());
    HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
    ASSERT_TRUE(HX::InsteonNode::ReceivedX10Message(m_pHandler.get(), Device(2), &action));
    const char* sStatus = Device(2)->GetVariable(Sid("SwitchPower1").c_str(), "Status", false);
    EXPECT_STREQ(sStatus ? sStatus : "", "1");
    auto* pJob = dynamic_cast<HX::INJob_GenericSendFrame*>(m_pHandler->m_listJob.back());
    ASSERT_NE(pJob, nullptr);
    std::vector<Bytes> frames;
    for (HX::InsteonFrame* p : pJob->m_listInsteonFrame)
        frames.emplace_back(p->m_pData, p->m_pData + p->m_iDataLength);
    EXPECT_EQ(frames, std::vector<Bytes>({{0x2B, 0x00}, {0x22, 0x80}}));
    m_pHandler->AbortAllJobs();
}
}  // namespace
