// The poll job on the real manager against the controller peer (run under tests/zwave/run.sh):
// its Gets in turn and the outcome it records, and the more urgent jobs that cancel a routine or a
// report-triggered poll.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/tests/ZWJobPeerFixture.h"

namespace
{
using namespace zwjobtest;

// A node whose poll commands are the Gets the test gives it; it records when each report came.
class PollingNode : public HX::ZWaveNode
{
public:
    PollingNode(HX::ZWaveJobHandler* pManager, HX::Device_Hubrix* pDevice, uint8_t cNodeID,
                std::vector<std::pair<uint8_t, uint8_t>> vectGets)
        : ZWaveNode(pManager, "D_BinaryLight1.xml", pDevice, cNodeID, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr),
          m_vectGets(std::move(vectGets))
    {
        for (uint8_t c : {0x25, 0x72, 0x86})
            m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
    }
    bool AddPollingCommand(HX::NodeCommandList& list) override
    {
        for (const auto& get : m_vectGets)
            list.push_back({this, new HX::ZWaveCommand(get.first, get.second, "poll", nullptr, 0,
                                                       HX::ZWaveCommand::ppc_None, false)});
        return true;
    }
    bool HandlePollUpdate(HX::ZW_ApplicationCommandHandler* pCommand, bool* pbHandled) override
    {
        m_vectReports.push_back({pCommand->m_cCommandClass, KolderClock::Now()});
        m_vectPollReply.push_back(pCommand->m_bPollReply);
        return ZWaveNode::HandlePollUpdate(pCommand, pbHandled);
    }
    std::vector<std::pair<uint8_t, uint8_t>> m_vectGets;
    std::vector<std::pair<int, time_t>> m_vectReports;
    std::vector<bool> m_vectPollReply;
};

// A poll job that records, for each report its node took, the time it set for its next Get when it
// queued itself again (0: at once).
class PacedPoll : public HX::ZWJob_PollNode
{
public:
    using ZWJob_PollNode::ZWJob_PollNode;
    void m_eJobStatus_set(JobStatus eStatus) override
    {
        const size_t iReports = static_cast<PollingNode*>(m_pZWaveNode)->m_vectReports.size();
        if (eStatus == JOBSTATUS_QUEUED && iReports > 0 && !m_mapNextGet.count(iReports))
            m_mapNextGet[iReports] = m_tNextRunAttempt;
        ZWJob_PollNode::m_eJobStatus_set(eStatus);
    }
    std::map<size_t, time_t> m_mapNextGet;
};

// The poll job on the real manager against the mock binary switch (node 2) and a node the network
// lacks (9).
TEST_F(ZWaveSendDataManagerPeerTest, APollSendsItsGetsInTurnAndRecordsTheOutcome)
{
    const char kNetworkService[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
    const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
    auto Use = [&](PollingNode* pNode) {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        auto it = m_pLoop->m_mapZWaveNode_ByID.find(pNode->m_cNodeID);
        if (it != m_pLoop->m_mapZWaveNode_ByID.end())
        {
            // The old node leaves the maps itself.
            HX::ZWaveNode* pOld = it->second;
            if (pOld == m_pSwitch)
                m_pSwitch = nullptr;
            if (pOld == m_pGone)
                m_pGone = nullptr;
            delete pOld;
        }
        m_pLoop->m_mapZWaveNode_ByID[pNode->m_cNodeID] = pNode;
        return pNode;
    };
    auto Var = [this](int iDevice, const char* sService, const char* sVariable) {
        const char* s = Device(iDevice)->GetVariable(sService, sVariable, false);
        return std::string(s ? s : "(missing)");
    };

    // Three Gets, each answered: they go out in order, 2 s apart, and each report reaches the node
    // as a poll's answer.
    for (bool bSleeping : {false, true})
    {
        SCOPED_TRACE(bSleeping ? "sleeping" : "listening");
        PollingNode* pNode = Use(new PollingNode(m_pLoop.get(), Wrapper(5), 2, {{0x25, 0x02}, {0x72, 0x04}, {0x86, 0x11}}));
        pNode->m_bNotListening = bSleeping;
        Device(5)->SetVariable(kNetworkService, "ConsecutivePollFails", "3");
        zwtest::PeerFrameLog log;
        auto* pPoll = new PacedPoll(pNode, m_pLoop.get(), "pollnode #2", false);
        pPoll->m_cPriority_set(20);
        RunJob(pPoll);
        EXPECT_EQ(pPoll->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        std::vector<std::string> vectSends;
        for (const std::string& sLine : log.Lines("H>C"))
            for (const char* sGet : {"00 13 02 02 25 02 05", "00 13 02 02 72 04 05", "00 13 02 02 86 11 05"})
                if (sLine.find(sGet) != std::string::npos)
                    vectSends.push_back(sGet);
        EXPECT_EQ(vectSends, (std::vector<std::string>{"00 13 02 02 25 02 05", "00 13 02 02 72 04 05",
                                                       "00 13 02 02 86 11 05"}));
        ASSERT_EQ(pNode->m_vectReports.size(), 3u);
        EXPECT_EQ(pNode->m_vectReports[0].first, 0x25);
        EXPECT_EQ(pNode->m_vectReports[2].first, 0x86);
        // A sleeping node's next Get goes at once; a listening node's waits. (The reports' times
        // cannot show the former: on a loaded machine a report held back behind a send moves the
        // test's clock a second.)
        ASSERT_EQ(pPoll->m_mapNextGet.size(), 2u);
        for (const auto& next : pPoll->m_mapNextGet)
        {
            SCOPED_TRACE(next.first);
            if (bSleeping)
                EXPECT_EQ(next.second, 0) << "no pause for a sleeping node";
            else
                EXPECT_GE(next.second - pNode->m_vectReports[next.first - 1].second, 2);
        }
        // (the clock also runs on its own: a second boundary may pass meanwhile)
        for (size_t i = 1; i < 3 && !bSleeping; ++i)
            EXPECT_GE(pNode->m_vectReports[i].second - pNode->m_vectReports[i - 1].second, 2);
        EXPECT_EQ(pNode->m_vectPollReply, (std::vector<bool>{true, true, true}));
        EXPECT_NE(pNode->m_cProtocolVersion + pNode->m_cApplicationVersion, 0) << "the Version Report was stored";
        EXPECT_NEAR(std::stol(Var(5, kNetworkService, "LastPollSuccess")), long(KolderClock::Now()), 1);
        EXPECT_EQ(Var(5, kNetworkService, "ConsecutivePollFails"), "0");
        EXPECT_NE(Var(5, kSwitch, "Status"), "(missing)");
        EXPECT_EQ(pPoll->m_sNotes_get(), "SUCCESS! Successfully polled node");
    }

    // Application Busy ends the poll Failed and leaves the count alone.
    PollingNode* pBusy = Use(new PollingNode(m_pLoop.get(), Wrapper(5), 2, {{0x31, 0x04}}));
    Device(5)->SetVariable(kNetworkService, "ConsecutivePollFails", "3");
    auto* pBusyPoll = new HX::ZWJob_PollNode(pBusy, m_pLoop.get(), "pollnode #2", true);
    ASSERT_TRUE(m_pLoop->AddJob(pBusyPoll));
    // Once the Get is acknowledged and the poll waits, the node answers that it is busy.
    auto Live = [&](Status e) {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        return pBusyPoll->m_eJobStatus == e;
    };
    for (int i = 0; i < 500 && !Live(Status::JOBSTATUS_WAITING); ++i)
        if (!Fire(52, kOnlyDue))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Live(Status::JOBSTATUS_WAITING));
    zwtest::PeerControl("{\"cmd\":\"raw\",\"node\":2,\"command\":[34,1,0,0]}");
    for (int i = 0; i < 500 && !Live(Status::JOBSTATUS_FAILED); ++i)
        if (!Fire(52, kOnlyDue))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pBusyPoll->m_eJobStatus, Status::JOBSTATUS_FAILED);
    EXPECT_EQ(Var(5, kNetworkService, "ConsecutivePollFails"), "3");
    // The loop lets the failed poll go before the next job.
    for (int i = 0; i < 200; ++i)
    {
        {
            KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
            if (!m_pLoop->ContainsJob(pBusyPoll))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // A silent node: 20 s without a report. A node the network lacks: the transmission fails.
    // Each failure counts, and a sleeping node is skipped by the routine polls afterwards.
    PollingNode* pSilent = Use(new PollingNode(m_pLoop.get(), Wrapper(5), 2, {{0x31, 0x04}}));
    pSilent->m_bNotListening = true;
    auto* pSilentPoll = new HX::ZWJob_PollNode(pSilent, m_pLoop.get(), "pollnode #2", true);
    const time_t tStart = KolderClock::Now();
    RunJob(pSilentPoll);
    EXPECT_EQ(pSilentPoll->m_eJobStatus, Status::JOBSTATUS_FAILED);
    EXPECT_GE(KolderClock::Now() - tStart, 20);
    EXPECT_EQ(Var(5, kNetworkService, "ConsecutivePollFails"), "4");
    EXPECT_TRUE(pSilent->m_bPollBypass);
    EXPECT_EQ(Var(1, kNetworkService, "LastError"), "Poll failed");

    PollingNode* pMissing = Use(new PollingNode(m_pLoop.get(), Wrapper(6), 9, {{0x25, 0x02}}));
    pMissing->m_bNotListening = true;
    PeerMode(9, "fail");
    auto* pMissingPoll = new HX::ZWJob_PollNode(pMissing, m_pLoop.get(), "pollnode_callb #9", false);
    pMissingPoll->m_cPriority_set(20);
    RunJob(pMissingPoll);
    EXPECT_EQ(pMissingPoll->m_eJobStatus, Status::JOBSTATUS_FAILED);
    EXPECT_EQ(Var(6, kNetworkService, "ConsecutivePollFails"), "1");
    EXPECT_FALSE(pMissing->m_bPollBypass) << "a user's poll (20) does not make the routine polls skip the node";

    // "PollingEnabled" "0": born Aborted.
    Device(5)->SetVariable(kHaDevice, "PollingEnabled", "0");
    HX::ZWJob_PollNode disabled(pSilent, m_pLoop.get(), "pollnode #2", true);
    EXPECT_EQ(disabled.m_eJobStatus, Status::JOBSTATUS_ABORTED);
}

// More urgent jobs cancel a registered poll through the manager's AddJob and its alarm 64: a
// routine poll gives way at once, a report-triggered one finishes its current Get first.
TEST_F(ZWaveSendDataManagerPeerTest, MoreUrgentJobsCancelRoutineAndReportTriggeredPolls)
{
    PollingNode* pNode = nullptr;
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        delete m_pSwitch;
        m_pSwitch = nullptr;
        pNode = new PollingNode(m_pLoop.get(), Wrapper(5), 2, {});
        m_pLoop->m_mapZWaveNode_ByID[2] = pNode;
    }
    auto Locked = [&](auto f) {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        return f();
    };
    // Plays the alarm thread (received frames only) until pred holds (bounded).
    auto PumpUntil = [&](auto pred) {
        return hxtest::WaitFor([&] { return Locked(pred); }, hxtest::kWaitForMs, [&] {
            while (Fire(52, kOnlyDue) > 0)
            {
            }
        });
    };
    auto Waiting = [](nsJobHandler::Job* p) { return [p] { return p->m_eJobStatus == Status::JOBSTATUS_WAITING; }; };
    auto Done = [](nsJobHandler::Job* p) { return [p] { return p->IsDone(); }; };
    auto Set = [&](int iPriority) {
        const uint8_t cOn = 0xFF;
        auto* p = new ZWJob_SendData(pNode, new HX::ZWaveCommand(0x25, 0x01, "on", &cOn, 1, HX::ZWaveCommand::ppc_None, false),
                                     m_pLoop.get(), "urgent", "", ZWJob_SendData::sm_NoAck, 0, 0, nullptr);
        p->m_cPriority_set(uint8_t(iPriority));
        return p;
    };

    // A routine poll (100) waiting for a report that never comes gives way to a send (25).
    pNode->m_vectGets = {{0x31, 0x04}};
    auto* pRoutine = new HX::ZWJob_PollNode(pNode, m_pLoop.get(), "pollnode #2", true);
    ASSERT_TRUE(m_pLoop->AddJob(pRoutine));
    ASSERT_TRUE(PumpUntil(Waiting(pRoutine)));
    EXPECT_EQ(m_pLoop->m_pCurrentPoll, pRoutine);
    auto* pSend = Set(25);
    ASSERT_TRUE(m_pLoop->AddJob(pSend));
    EXPECT_EQ(Fire(64), 1);
    EXPECT_EQ(pRoutine->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    ASSERT_TRUE(PumpUntil(Done(pSend)));
    EXPECT_EQ(pSend->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);

    // A report-triggered poll (32) is not disturbed by a send at 35.
    auto* pReport = new HX::ZWJob_PollNode(pNode, m_pLoop.get(), "pollnode #2", true);
    pReport->m_cPriority_set(32);
    ASSERT_TRUE(m_pLoop->AddJob(pReport));
    ASSERT_TRUE(PumpUntil(Waiting(pReport)));
    auto* pLater = Set(35);
    ASSERT_TRUE(m_pLoop->AddJob(pLater));
    EXPECT_EQ(Pending(64), 0);
    EXPECT_TRUE(pReport->Abort(false)) << "(ended by the test)";
    ASSERT_TRUE(PumpUntil(Done(pLater)));

    // A report-triggered poll with two Gets and a job at 20: requeued, it sends its current Get
    // again and ends Successful after that report, the second Get never sent.
    pNode->m_vectGets = {{0x25, 0x02}, {0x72, 0x04}};
    zwtest::PeerFrameLog log;
    auto* pRequeued = new HX::ZWJob_PollNode(pNode, m_pLoop.get(), "pollnode #2", true);
    pRequeued->m_cPriority_set(32);
    ASSERT_TRUE(m_pLoop->AddJob(pRequeued));
    ASSERT_TRUE(hxtest::WaitFor([&] { return Locked(Waiting(pRequeued)); }))
        << "the report is held on the alarm thread meanwhile";
    auto* pUrgent = Set(20);
    ASSERT_TRUE(m_pLoop->AddJob(pUrgent));
    EXPECT_EQ(Fire(64), 1);
    EXPECT_FALSE(pRequeued->IsDone());
    EXPECT_TRUE(pRequeued->m_bAborting);
    ASSERT_TRUE(PumpUntil(Done(pRequeued)));
    EXPECT_EQ(pRequeued->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    ASSERT_TRUE(PumpUntil(Done(pUrgent)));
    EXPECT_EQ(log.Lines("00 13 02 02 25 02 05").size(), 2u);
    EXPECT_TRUE(log.Lines("00 13 02 02 72 04 05").empty());
    EXPECT_EQ(log.Lines("H>C 01 03 00 16").size(), 1u) << "the send stopped once";

    // Polls at 20 and 40 are never registered.
    for (int iPriority : {20, 40})
    {
        HX::ZWJob_PollNode poll(pNode, m_pLoop.get(), "pollnode_conf #2", true);
        poll.m_cPriority_set(uint8_t(iPriority));
        EXPECT_TRUE(poll.ReadyToRun());
        EXPECT_NE(m_pLoop->m_pCurrentPoll, &poll);
    }
}
}  // namespace
