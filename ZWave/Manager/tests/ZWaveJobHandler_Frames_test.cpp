// Received frames through the manager on the moved clock: waiting jobs first, the hold-back behind
// a job in PendingData, nonce floods and collisions, updates, the purge of superseded sends, the
// child lookup, and the unwrapping of CRC-16, Multi Command and Multi Channel encapsulations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/tests/ZWaveManagerFixture.h"

namespace
{
using namespace zwtest;
using nsJobHandler::Job;
using Bytes = std::vector<uint8_t>;

// A job whose status the test sets; Waiting jobs take what is offered when told to.
class TestJob : public HX::ZWJob_Base
{
public:
    TestJob(HX::ZWaveJobHandler* pManager, bool bTake) : HX::ZWJob_Base(pManager, "test", "", nullptr), m_bTake(bTake)
    {
    }
    void Run() override {}
    bool ReceivedFrame(HX::ZWaveFrame*) override
    {
        ++m_iOffered;
        return m_bTake;
    }
    bool m_bTake;
    int m_iOffered = 0;
};

// A send job to pNode with a command of its own.
class SendJob : public HX::ZWJob_SendData
{
public:
    SendJob(HX::ZWaveJobHandler* pManager, HX::ZWaveNode* pNode, uint8_t cClass, uint8_t cCommand)
        : HX::ZWJob_SendData(pNode,
                             new HX::ZWaveCommand(cClass, cCommand, "cmd", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
                             pManager, "send", "", sm_Ack, 0, 0, nullptr)
    {
    }
};

class ZWaveDispatchTest : public ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        Make({});
        m_pMgr = Manage();
        m_pNode = std::make_unique<RecordingNode>(m_pMgr, 2, &m_seen);
    }
    void TearDown() override
    {
        // Jobs that send to the node go before it, and the node before its manager.
        if (m_pManager)
            m_pManager->WaitForJobsToFinish(true, 5);
        m_pNode.reset();
        ZWaveManagerTest::TearDown();
    }
    // Lets the manager dispatch what it has posted (due alarms only with bOnlyDue).
    int Dispatch(bool bOnlyDue = false) { return Fire(52, bOnlyDue); }

    HX::ZWaveJobHandler* m_pMgr = nullptr;
    std::vector<std::string> m_seen;
    std::unique_ptr<RecordingNode> m_pNode;
};

TEST_F(ZWaveDispatchTest, AReportHeldBehindAPendingDataJobArrivesAfterItOrIsDroppedAfter61Seconds)
{
    auto* pJob = new TestJob(m_pMgr, false);
    m_pMgr->AddJob(pJob);
    pJob->m_eJobStatus_set(Job::JOBSTATUS_PENDINGDATA);
    KolderClock::Advance(5000);

    m_pMgr->ReceivedFrame(Command(m_pNode.get(), {0x25, 0x03, 0xFF}));
    EXPECT_EQ(Due(52), std::vector<long>{0}) << "off the receive thread at once";
    EXPECT_EQ(Dispatch(), 1);
    EXPECT_TRUE(m_seen.empty());
    EXPECT_EQ(Due(52), std::vector<long>{1}) << "held back a second";
    KolderClock::Advance(1000);
    EXPECT_EQ(Dispatch(kOnlyDue), 1);
    EXPECT_TRUE(m_seen.empty()) << "still held while the job is in PendingData";
    pJob->m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
    KolderClock::Advance(1000);
    EXPECT_EQ(Dispatch(kOnlyDue), 1);
    EXPECT_EQ(m_seen, std::vector<std::string>{"e0 2503FF r0"});

    // Once the job has been in PendingData for 61 s, what meets it is dropped (and freed).
    m_seen.clear();
    pJob->m_eJobStatus_set(Job::JOBSTATUS_PENDINGDATA);
    KolderClock::Advance(61000);
    m_pMgr->ReceivedFrame(Command(m_pNode.get(), {0x25, 0x03, 0x00}));
    EXPECT_EQ(Dispatch(), 1);
    EXPECT_TRUE(m_seen.empty());
    EXPECT_EQ(Pending(52), 0);
    EXPECT_EQ(LinesWith("dropping due to collission with").size(), 1u);
}

TEST_F(ZWaveDispatchTest, AFrameWhoseNodeIsFreedOnItsWayIsDroppedNotDelivered)
{
    // Node 5 (with endpoint 1) is freed, as a removal, a reload or a manager's end frees it, while a
    // frame naming it is on its way to it; a frame of node 2 travels beside it and arrives.
    enum When
    {
        kWaiting,        // waits for alarm 52
        kHeldBack,       // held back a second behind a job in PendingData, then waits again
        kBeforePosting,  // looked up on arrival, freed before the frame is handed over
        kAfterPickUp,    // freed after the alarm thread took the alarm, before the delivery
    };
    struct Case
    {
        const char* sName;
        When eWhen;
        bool bEndpoint;  // the frame names the node's endpoint, freed with the node
        bool bUpdate;    // a node information frame rather than a command
    };
    const Case kCases[] = {
        {"waiting", kWaiting, false, false},
        {"held back", kHeldBack, false, false},
        {"update", kWaiting, false, true},
        {"endpoint", kWaiting, true, false},
        {"before posting", kBeforePosting, false, false},
        {"after pick-up", kAfterPickUp, true, false},
    };
    const Bytes nif = {0x84, 0x05, 0x03, 0x04, 0x10, 0x01};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.sName);
        m_seen.clear();
        std::vector<std::string> vectGone;
        auto* pGone = new RecordingNode(m_pMgr, 5, &vectGone);
        auto* pEndpoint = new RecordingNode(m_pMgr, 5, &vectGone, pGone, 1);
        pGone->m_mapChildren["e1"] = pEndpoint;
        HX::ZWaveFrame* pFrame = nullptr;
        if (c.bUpdate)
        {
            m_pMgr->m_mapZWaveNode_ByID[5] = pGone;
            pFrame = HX::ZWaveFrame::GetZWaveFrame(m_pMgr, 0, 0x49, nif.data(), unsigned(nif.size()));
            ASSERT_EQ(pFrame->m_pZWaveNode, pGone);
        }
        else
            pFrame = Command(c.bEndpoint ? pEndpoint : pGone, {0x25, 0x03, 0xFF});
        auto* pJob = new TestJob(m_pMgr, false);
        m_pMgr->AddJob(pJob);
        if (c.eWhen == kHeldBack)
            pJob->m_eJobStatus_set(Job::JOBSTATUS_PENDINGDATA);
        if (c.eWhen != kBeforePosting && c.eWhen != kAfterPickUp)
            m_pMgr->ReceivedFrame(pFrame);
        if (c.eWhen == kHeldBack)
        {
            EXPECT_EQ(Dispatch(), 1);
            EXPECT_EQ(Due(52), std::vector<long>{1}) << "held back a second";
        }
        pJob->m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
        m_pMgr->ReceivedFrame(Command(m_pNode.get(), {0x25, 0x03, 0x00}));
        // Dropped with the node, the frame is logged with its endpoint; later, with its source.
        const bool bWithNode = c.eWhen == kWaiting || c.eWhen == kHeldBack;
        const std::string sLine =
            std::string("node 5 endpoint ") + (bWithNode && c.bEndpoint ? "1" : "0") + " is gone: dropped";
        const size_t iDropped = LinesWith(sLine).size();

        delete pGone;
        EXPECT_EQ(m_pMgr->m_mapZWaveNode_ByID.count(5), 0u);
        EXPECT_EQ(Pending(52), 1) << "only node 2's frame is left";
        if (c.eWhen == kBeforePosting)
            m_pMgr->ReceivedFrame(pFrame);
        else if (c.eWhen == kAfterPickUp)
            m_pMgr->AlarmCallback(52, pFrame);
        EXPECT_EQ(Pending(52), 1);
        EXPECT_EQ(LinesWith(sLine).size(), iDropped + 1);
        KolderClock::Advance(1000);
        EXPECT_EQ(Dispatch(), 1);
        EXPECT_TRUE(vectGone.empty());
        EXPECT_EQ(m_seen, std::vector<std::string>{"e0 250300 r0"});
    }
}

TEST_F(ZWaveDispatchTest, WaitingJobsSeeTheFrameFirstAndTheFirstTakerWins)
{
    auto* pPassing = new TestJob(m_pMgr, false);
    auto* pTaking = new TestJob(m_pMgr, true);
    auto* pLate = new TestJob(m_pMgr, true);
    for (TestJob* p : {pPassing, pTaking, pLate})
    {
        m_pMgr->AddJob(p);
        p->m_eJobStatus_set(Job::JOBSTATUS_WAITING);
    }
    m_pMgr->ReceivedFrame(Command(m_pNode.get(), {0x25, 0x03, 0xFF}));
    Dispatch();
    EXPECT_EQ(pPassing->m_iOffered, 1);
    EXPECT_EQ(pTaking->m_iOffered, 1);
    EXPECT_EQ(pLate->m_iOffered, 0);
    EXPECT_TRUE(m_seen.empty()) << "a job took it";

    pTaking->m_bTake = pLate->m_bTake = false;
    m_pMgr->ReceivedFrame(Command(m_pNode.get(), {0x25, 0x03, 0x00}));
    Dispatch();
    EXPECT_EQ(m_seen, std::vector<std::string>{"e0 250300 r0"}) << "no taker: the node";
}

TEST_F(ZWaveDispatchTest, NonceGetsFloodingOrCollidingWithASecureSend)
{
    // A node that is being sent a nonce report asks again: dropped on the receive thread.
    m_pNode->m_bSendingNonceReport = true;
    m_pMgr->ReceivedFrame(Command(m_pNode.get(), {0x98, 0x40}));
    EXPECT_EQ(Pending(52), 0);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::ReceivedFrame NONCE_GET flood node 2").size(), 1u);
    m_pNode->m_bSendingNonceReport = false;

    // A send to the node waits for the node's nonce while the node asks for ours.
    auto* pSend = new SendJob(m_pMgr, m_pNode.get(), 0x62, 0x01);
    m_pMgr->AddJob(pSend);
    pSend->m_tNextRunAttempt_set(kNow + 100);
    pSend->m_eJobStatus_set(Job::JOBSTATUS_PENDINGDATA);
    HX::GetFramePending nonceReport(nullptr, 0x04, 2, 0x98, 0x80, false);
    m_pMgr->m_pNonceGetPending = &nonceReport;
    m_pMgr->ReceivedFrame(Command(m_pNode.get(), {0x98, 0x40}));
    Dispatch();
    m_pMgr->m_pNonceGetPending = nullptr;
    EXPECT_TRUE(pSend->m_bNonceCollision);
    EXPECT_EQ(pSend->m_tNextRunAttempt, 0) << "the send runs again at once";
    EXPECT_EQ(m_seen, std::vector<std::string>{"e0 9840 r0"}) << "the node answers the request";
    EXPECT_EQ(LinesWith("NONCE collission with").size(), 1u);
}

TEST_F(ZWaveDispatchTest, UpdatesOfTheNetworkStopTheManagerOthersGoToTheNode)
{
    m_pMgr->m_mapZWaveNode_ByID[2] = m_pNode.get();
    const Bytes nif = {0x84, 0x02, 0x03, 0x04, 0x10, 0x01};
    m_pMgr->ReceivedFrame(HX::ZWaveFrame::GetZWaveFrame(m_pMgr, 0, 0x49, nif.data(), unsigned(nif.size())));
    Dispatch();
    EXPECT_EQ(m_seen, std::vector<std::string>{"update 132"});

    const Bytes deleted = {0x20, 0x09, 0x00};
    m_pMgr->ReceivedFrame(HX::ZWaveFrame::GetZWaveFrame(m_pMgr, 0, 0x49, deleted.data(), unsigned(deleted.size())));
    Dispatch();
    EXPECT_EQ(int(m_pMgr->m_eZWaveStatus), 3);
    EXPECT_NE(m_pMgr->m_cQuitAfterThisJob.load(), 0);
    EXPECT_EQ(LinesWith("UPDATE_STATE_NEW_ID_ASSIGNED status 0x20").size(), 1u);
    m_pMgr->m_mapZWaveNode_ByID.clear();
}

TEST_F(ZWaveDispatchTest, ANewerCommandSupersedesTheQueuedSendsOfTheSameCommand)
{
    RecordingNode other(m_pMgr, 3, &m_seen);
    auto* pOld1 = new SendJob(m_pMgr, m_pNode.get(), 0x25, 0x01);
    auto* pOld2 = new SendJob(m_pMgr, m_pNode.get(), 0x25, 0x01);
    auto* pRunning = new SendJob(m_pMgr, m_pNode.get(), 0x25, 0x01);
    auto* pOtherCommand = new SendJob(m_pMgr, m_pNode.get(), 0x26, 0x01);
    auto* pOtherNode = new SendJob(m_pMgr, &other, 0x25, 0x01);
    for (SendJob* p : {pOld1, pOld2, pRunning, pOtherCommand, pOtherNode})
        m_pMgr->AddJob(p);
    pRunning->m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
    auto* pNew = new SendJob(m_pMgr, m_pNode.get(), 0x25, 0x01);
    m_pMgr->AddJob(pNew);

    HX::ZWaveCommand keep(0x25, 0x01, "cmd", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
    m_pMgr->PurgeSendData(&keep, m_pNode.get(), pNew);
    EXPECT_EQ(pOld1->m_eJobStatus, Job::JOBSTATUS_QUEUED) << "purge mode 0 aborts nothing";

    HX::ZWaveCommand purge(0x25, 0x01, "cmd", nullptr, 0, HX::ZWaveCommand::ppc_SameCommand, false);
    m_pMgr->PurgeSendData(&purge, m_pNode.get(), pNew);
    const std::string sNote =
        "Sorry, your request could not be performed because it was superseded by job" + std::to_string(pNew->m_iJobID);
    for (SendJob* p : {pOld1, pOld2})
    {
        EXPECT_EQ(p->m_eJobStatus, Job::JOBSTATUS_ABORTED);
        EXPECT_TRUE(p->m_bSuperceded);
        EXPECT_EQ(p->m_sNotes_get(), sNote);
    }
    EXPECT_EQ(pRunning->m_eJobStatus, Job::JOBSTATUS_RUNNING);
    EXPECT_EQ(pOtherCommand->m_eJobStatus, Job::JOBSTATUS_QUEUED);
    EXPECT_EQ(pOtherNode->m_eJobStatus, Job::JOBSTATUS_QUEUED);
    EXPECT_EQ(pNew->m_eJobStatus, Job::JOBSTATUS_QUEUED);
    pRunning->m_eJobStatus_set(Job::JOBSTATUS_FAILED);
    m_pMgr->WaitForJobsToFinish(true, 5);
}

TEST_F(ZWaveDispatchTest, TheDeviceOfANodeIsTheChildWhoseAltidIsItsNumber)
{
    m_pNode.reset();
    Fresh();
    Make({}, 12,
         ",{\"id\":5,\"name\":\"Inner\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\"}"
         ",{\"id\":6,\"name\":\"Five\",\"id_parent\":1,\"altid\":\"05\",\"device_file\":\"D_BinaryLight1.xml\"}"
         ",{\"id\":7,\"name\":\"Ep\",\"id_parent\":1,\"altid\":\"e7\",\"device_file\":\"D_BinaryLight1.xml\"}");
    m_pMgr = Manage();
    Device(5)->m_bEmbedded = true;
    HX::Device_Hubrix* pNetwork = m_pEngine->m_hxc_Device_Hubrix_Find(1);
    EXPECT_EQ(m_pMgr->GetDeviceForNode(pNetwork, 5), m_pEngine->m_hxc_Device_Hubrix_Find(6));
    EXPECT_EQ(m_pMgr->GetDeviceForNode(pNetwork, 7), nullptr);
    EXPECT_EQ(m_pMgr->GetDeviceForNode(nullptr, 5), nullptr);
}

TEST_F(ZWaveDispatchTest, EncapsulatedCommandsAreUnwrappedWithoutReadingPastThem)
{
    // Endpoints 1 and 2 of the node.
    m_pNode->m_mapChildren["e1"] = new RecordingNode(m_pMgr, 2, &m_seen, m_pNode.get(), 1);
    m_pNode->m_mapChildren["e2"] = new RecordingNode(m_pMgr, 2, &m_seen, m_pNode.get(), 2);
    const struct
    {
        const char* sName;
        Bytes command;
        std::vector<std::string> seen;
        const char* sLogged;
    } cases[] = {
        {"CRC-16 Basic Get", {0x56, 0x01, 0x20, 0x02, 0x4D, 0x26}, {"e0 2002 r1"}, nullptr},
        {"CRC-16 wrong", {0x56, 0x01, 0x20, 0x02, 0x4D, 0x27}, {}, "HandlePollUpdate_CRC16Encap bad crc node 2"},
        {"Multi Command",
         {0x8F, 0x01, 0x02, 0x02, 0x20, 0x02, 0x03, 0x25, 0x01, 0xFF},
         {"e0 2002 r2", "e0 2501FF r2"},
         nullptr},
        {"count 3 holding two",
         {0x8F, 0x01, 0x03, 0x02, 0x20, 0x02, 0x03, 0x25, 0x01, 0xFF},
         {"e0 2002 r2", "e0 2501FF r2"},
         "HandlePollUpdate_MultiCmd malformed-1 numcmd 3"},
        {"embedded length 0", {0x8F, 0x01, 0x01, 0x00, 0x20, 0x02}, {}, "HandlePollUpdate_MultiCmd malformed-2"},
        {"embedded length 1", {0x8F, 0x01, 0x01, 0x01, 0x20, 0x02}, {}, "HandlePollUpdate_MultiCmd malformed-2"},
        {"embedded length past the end", {0x8F, 0x01, 0x01, 0x09, 0x25, 0x01, 0xFF}, {},
         "HandlePollUpdate_MultiCmd malformed-2"},
        {"Multi Channel by source", {0x60, 0x0D, 0x02, 0x00, 0x31, 0x05, 0x01, 0x22, 0x00, 0xFA}, {"e2 3105012200FA r0"},
         nullptr},
        {"Multi Channel to the node itself", {0x60, 0x0D, 0x00, 0x00, 0x25, 0x03, 0x00}, {"e0 250300 r0"}, nullptr},
        {"Multi Channel to no endpoint", {0x60, 0x0D, 0x05, 0x04, 0x25, 0x03, 0x00}, {},
         "HandlePollUpdate_Multi_Channel_Cmd node 2 cannot find embedded 5/4"},
        {"Multi Instance", {0x60, 0x06, 0x01, 0x25, 0x03, 0xFF}, {"e1 2503FF r0"}, nullptr},
        {"Multi Instance to no endpoint", {0x60, 0x06, 0x09, 0x25, 0x03, 0xFF}, {},
         "HandlePollUpdate_Multi_Instance_Cmd node 2 cannot find embedded inst 9"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        m_seen.clear();
        const size_t iLogged = c.sLogged ? LinesWith(c.sLogged).size() : 0;
        m_pMgr->ReceivedFrame(Command(m_pNode.get(), c.command));
        // The unwrapped commands come back through the manager.
        while (Dispatch() > 0)
        {
        }
        EXPECT_EQ(m_seen, c.seen);
        if (c.sLogged)
        {
            EXPECT_EQ(LinesWith(c.sLogged).size(), iLogged + 1);
        }
    }
}
}  // namespace
