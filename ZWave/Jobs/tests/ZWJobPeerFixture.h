// The send-data peer tests' fixtures (run under tests/zwave/run.sh; skipped otherwise): the real
// link to the mock controller and its nodes, the test either playing the manager's loop and frame
// dispatch itself or running the real manager on its own thread and playing the alarm thread.
#ifndef ZWAVE_JOBS_TESTS_ZWJOBPEERFIXTURE_H
#define ZWAVE_JOBS_TESTS_ZWJOBPEERFIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KolderClock.h"
#include "KolderLock.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "AlarmManager.h"
#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "ZWave/tests/ZWaveNodeFixture.h"
#include "ZWave/tests/ZWavePeerLine.h"
#include "ZWave/tests/ZWaveTapLink.h"
#include "KolderUtils/tests/WaitFor.h"

// Several test sources share these fixtures: a named namespace, so that a suite whose tests are in
// more than one source still has a single fixture class in the program.
namespace zwjobtest
{
using HX::ZWJob_SendData;
using Status = nsJobHandler::Job::JobStatus;

// A node that counts its end-of-job actions and keeps what it is given for its wake-up.
class TestNode : public HX::ZWaveNode
{
public:
    TestNode(HX::ZWaveJobHandler* pManager, HX::Device_Hubrix* pDevice, uint8_t cNodeID)
        : ZWaveNode(pManager, "D_BinaryLight1.xml", pDevice, cNodeID, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr)
    {
    }
    bool JobCallBack(HX::ZWJob_Base* pJob, bool bSuccess, HX::ZWaveNode_JobCallBack* pAction) override
    {
        m_vectCallBacks.push_back(bSuccess);
        return false;
    }
    void QueueFailedCommand(HX::ZWaveCommand* pZWaveCommand) override { m_vectQueued.emplace_back(pZWaveCommand); }

    std::vector<bool> m_vectCallBacks;
    std::vector<std::unique_ptr<HX::ZWaveCommand>> m_vectQueued;
};

inline void Peer(const std::string& sRequest)
{
    EXPECT_EQ(zwtest::PeerControl(sRequest), "{\"ok\":true}") << sRequest;
}

inline void PeerMode(uint8_t cNode, const char* sMode)
{
    Peer("{\"cmd\":\"senddata\",\"node\":" + std::to_string(cNode) + ",\"mode\":\"" + sMode + "\"}");
}

// The controller reports sVersion; pManager learns it as the start-up does, by asking (it owns
// the answer).
inline void SetLibrary(HX::ZWaveJobHandler* pManager, HX::ZWaveSerial* pLink, const char* sVersion)
{
    Peer(std::string("{\"cmd\":\"version\",\"libraryVersion\":\"") + sVersion + "\"}");
    HX::ZW_Version request(pManager, "gv");
    ASSERT_EQ(pLink->Send(&request), 1);
    auto* pVersion = dynamic_cast<HX::ZW_Version*>(request.m_pRes);
    ASSERT_NE(pVersion, nullptr);
    request.m_pRes = nullptr;
    KolderLock lock(&pManager->m_ThreadMutex, __FILE__, __LINE__);
    delete pManager->m_pVersionReply;
    pManager->m_pVersionReply = pVersion;
}

// A command to node 2's switch class carrying one end-of-job action.
inline HX::ZWaveCommand* Command(uint8_t cCommand, std::vector<uint8_t> vectData, bool bRequeue = false)
{
    auto* p = new HX::ZWaveCommand(0x25, cCommand, "switch", vectData.data(), uint8_t(vectData.size()),
                                   HX::ZWaveCommand::ppc_None, bRequeue);
    p->m_pZWaveNode_JobCallBack_set(
        new HX::ZWaveNode_JobCallBack(HX::ZWaveNode_JobCallBack::cbt_PollAfterwards, 0, 0, "", "", ""));
    return p;
}

// The transmit options of each Send Data frame to cNodeID the peer received since log began.
inline std::vector<int> Options(const zwtest::PeerFrameLog& log, uint8_t cNodeID)
{
    std::vector<int> vect;
    for (const std::string& s : log.Lines("H>C"))
    {
        const std::vector<uint8_t> b = zwtest::PeerFrameLog::Bytes(s);
        // SOF, length, type 0, function 0x13, node, L, L command bytes, options, callback id, checksum
        if (b.size() >= 9 && b[2] == 0 && b[3] == 0x13 && b[4] == cNodeID && size_t(6 + b[5] + 1) < b.size())
            vect.push_back(b[6 + b[5]]);
    }
    return vect;
}

// The peer's line under the root and the devices of node 2 (the mock's binary switch) and node 9
// (not in the peer's network); the clock runs, and the tests move it past each deadline.
class PeerNodesTest : public zwtest::ZWaveNodeTest
{
protected:
    // Skips the test without a peer; the caller goes on only when !Stopped().
    void SetUpPeer()
    {
        ZWaveNodeTest::SetUp();
        if (!zwtest::LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
        BuildNodes(
            "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0},"
            "{\"id\":5,\"name\":\"Switch\",\"id_parent\":1,\"altid\":\"2\",\"device_file\":\"D_BinaryLight1.xml\"},"
            "{\"id\":6,\"name\":\"Gone\",\"id_parent\":1,\"altid\":\"9\",\"device_file\":\"D_BinaryLight1.xml\"}" +
            m_sExtraDevices + "]");
        KolderClock::Reset();
    }
    bool Stopped() { return IsSkipped() || HasFatalFailure(); }
    // Further devices (JSON objects, each with a comma in front) a derived fixture wants.
    std::string m_sExtraDevices;
};

class ZWaveSendDataPeerTest : public PeerNodesTest
{
protected:
    void SetUp() override
    {
        SetUpPeer();
        if (Stopped())
            return;
        m_pLink = std::make_unique<zwtest::TapLink>(m_pManager.get(), "/dev/ttyS0");
        ASSERT_EQ(m_pLink->Connect(), 1);
        m_pManager->m_pZWaveSerial = m_pLink.get();
        m_pSwitch = std::make_unique<TestNode>(m_pManager.get(), Wrapper(5), 2);
        m_pGone = std::make_unique<TestNode>(m_pManager.get(), Wrapper(6), 9);
        m_pManager->m_mapZWaveNode_ByID[2] = m_pSwitch.get();
        m_pManager->m_mapZWaveNode_ByID[9] = m_pGone.get();
        PeerMode(2, "normal");
        SetLibrary(m_pManager.get(), m_pLink.get(), "Z-Wave 3.20");
    }

    void TearDown() override
    {
        if (m_pManager)
            m_pManager->m_pZWaveSerial = nullptr;
        if (m_pLink)
        {
            Peer("{\"cmd\":\"senddata\",\"node\":2,\"mode\":\"normal\"}");
            Peer("{\"cmd\":\"version\",\"libraryVersion\":\"Z-Wave 7.17\"}");
        }
        m_pLink.reset();
        m_pSwitch.reset();
        m_pGone.reset();
        ZWaveNodeTest::TearDown();
    }

    // Hands pFrame to the job as the manager's dispatch does (with the manager's mutex, only while
    // the job waits); deletes it unless the job kept it. True when taken.
    bool Offer(ZWJob_SendData* pJob, HX::ZWaveFrame* pFrame)
    {
        bool bTaken = false;
        {
            KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
            bTaken = pJob->m_eJobStatus == Status::JOBSTATUS_WAITING && pJob->ReceivedFrame(pFrame);
        }
        if (!bTaken || pFrame->m_bDeleteAfterDispatch)
            delete pFrame;
        return bTaken;
    }

    // Plays the manager's loop for one job until it is done: runs it when due (a requeued job
    // becomes Queued first), offers it what arrives while it waits, and once nothing more comes
    // moves the clock to its deadline so that the next run ends the wait.
    void Drive(ZWJob_SendData* pJob)
    {
        for (int i = 0; i < 100 && !pJob->IsDone(); ++i)
        {
            const Status eStatus = pJob->m_eJobStatus;
            if (eStatus == Status::JOBSTATUS_REQUEUE)
            {
                pJob->m_eJobStatus_set(Status::JOBSTATUS_QUEUED);
                pJob->m_bQuit_set(false, "Requeued");
                continue;
            }
            if (eStatus == Status::JOBSTATUS_WAITING)
            {
                if (HX::ZWaveFrame* pFrame = m_pLink->Next(500))
                {
                    Offer(pJob, pFrame);
                    continue;
                }
            }
            else if (eStatus != Status::JOBSTATUS_QUEUED)
                break;
            const time_t tNext = pJob->m_tNextRunAttempt;
            if (tNext > KolderClock::Now())
                KolderClock::Advance(int64_t(tNext - KolderClock::Now()) * 1000);
            pJob->Run();
        }
        // A frame that came after the end was for nobody.
        while (HX::ZWaveFrame* pFrame = m_pLink->Next(100))
            delete pFrame;
    }

    // A received frame as the link parses it (the manager's node table names its node).
    HX::ZWaveFrame* Received(uint8_t cFunctionID, std::vector<uint8_t> vectPayload)
    {
        return HX::ZWaveFrame::GetZWaveFrame(m_pManager.get(), 0, cFunctionID, vectPayload.data(),
                                             unsigned(vectPayload.size()));
    }
    // Node cNode's command: class, command and parameters.
    HX::ZWaveFrame* Report(uint8_t cNode, std::vector<uint8_t> vectCommand)
    {
        std::vector<uint8_t> v = {0, cNode, uint8_t(vectCommand.size())};
        v.insert(v.end(), vectCommand.begin(), vectCommand.end());
        return Received(0x04, v);
    }
    // The transmit callback of the job's frame (a status byte unless bShort).
    HX::ZWaveFrame* Callback(ZWJob_SendData* pJob, uint8_t cStatus, bool bShort = false, int iIdOffset = 0)
    {
        std::vector<uint8_t> v = {uint8_t(pJob->m_pZW_Send_Data->m_cCallbackID + iIdOffset)};
        if (!bShort)
            v.push_back(cStatus);
        return Received(0x13, v);
    }
    // A job of node 2 sent once to a controller that stays silent about it: Waiting.
    std::unique_ptr<ZWJob_SendData> WaitingJob(HX::ZWaveCommand* pCommand, uint8_t cClass, uint8_t cCommand)
    {
        Peer("{\"cmd\":\"senddata\",\"node\":2,\"mode\":\"silent\"}");
        auto pJob = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), pCommand, m_pManager.get(), "sd", "",
                                                     ZWJob_SendData::sm_Ack, cClass, cCommand, nullptr);
        pJob->Run();
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING);
        return pJob;
    }

    std::unique_ptr<zwtest::TapLink> m_pLink;
    std::unique_ptr<TestNode> m_pSwitch;
    std::unique_ptr<TestNode> m_pGone;
};

// The manager's job loop alone (no connect loop: the link is the test's, already connected).
class LoopManager : public HX::ZWaveJobHandler
{
public:
    using ZWaveJobHandler::ZWaveJobHandler;
    void Run() override { nsJobHandler::JobHandler::Run(); }
};

// The real manager on its own thread with the link to the peer; the test plays the engine's
// alarm thread, which delivers what the link handed to the manager (alarm 52).
class ZWaveSendDataManagerPeerTest : public PeerNodesTest
{
protected:
    void SetUp() override
    {
        SetUpPeer();
        if (Stopped())
            return;
        m_pZWave = std::make_unique<HX::ZWave>(m_pEngine.get(), Wrapper(1));
        m_pLoop = std::make_unique<LoopManager>(m_pZWave.get());
        // The manager owns the link, the nodes in its table and the version answer.
        auto* pLink = new HX::ZWaveSerial_CSerial(m_pLoop.get(), "/dev/ttyS0");
        m_pLoop->m_pZWaveSerial = pLink;
        ASSERT_EQ(pLink->Connect(), 1);
        m_pSwitch = new TestNode(m_pLoop.get(), Wrapper(5), 2);
        m_pGone = new TestNode(m_pLoop.get(), Wrapper(6), 9);
        m_pLoop->m_mapZWaveNode_ByID[2] = m_pSwitch;
        m_pLoop->m_mapZWaveNode_ByID[9] = m_pGone;
        PeerMode(2, "normal");
        SetLibrary(m_pLoop.get(), pLink, "Z-Wave 3.20");
        ASSERT_TRUE(m_pLoop->StartThread());
    }

    void TearDown() override
    {
        if (m_pLoop)
        {
            PeerMode(2, "normal");
            PeerMode(9, "normal");
            Peer("{\"cmd\":\"version\",\"libraryVersion\":\"Z-Wave 7.17\"}");
        }
        m_pLoop.reset();
        m_pZWave.reset();
        ZWaveNodeTest::TearDown();
    }

    // Whether a received frame waits on the alarm manager (held back behind a sending job).
    bool FramePending()
    {
        return zwtest::FrameHeldBack(m_pEngine->m_pAlarmManager);
    }

    // Queues pJob (unless bQueue is false: already queued) and plays the alarm thread until the job
    // is done and the loop has let go of it:
    // received frames are delivered when due; while the job waits and nothing is due the clock
    // moves, one second when a held-back frame is pending, else to the job's deadline. Frames
    // arriving while the job sends are held back one second by the manager.
    // The clock moves only once the peer has nothing under way (zwtest::PeerBusy): an answer the
    // peer is still making, however slow the machine, comes before the job's time-out, as it would
    // on the line. iSettleMs of nothing due on top of that let the link hand on what it read.
    // iPollMs: how long the loop sleeps when nothing is due; iSeconds: the bound of the whole run;
    // iSettleMs: how long nothing must happen before the clock moves.
    // bWithinRun: the job also waits inside its own run (for a reply that does not come); the clock
    // is then held for the run and moved on a second at a time while the job runs and the peer has
    // nothing under way, since the link's waits see a held clock move at once.
    void RunJob(nsJobHandler::Job* pJob, bool bQueue = true, int iPollMs = 20, int iSeconds = 120,
                int iSettleMs = 200, bool bWithinRun = false)
    {
        if (bWithinRun)
            KolderClock::Freeze(KolderClock::Now());
        RunJobOnClock(pJob, bQueue, iPollMs, iSeconds, iSettleMs, bWithinRun);
        if (bWithinRun)
            KolderClock::Reset();
    }
    void RunJobOnClock(nsJobHandler::Job* pJob, bool bQueue, int iPollMs, int iSeconds, int iSettleMs, bool bWithinRun)
    {
        if (bQueue)
        {
            ASSERT_TRUE(m_pLoop->AddJob(pJob));
        }
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
        int iIdleMs = 0;
        while (std::chrono::steady_clock::now() < tEnd)
        {
            {
                KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
                if (pJob->IsDone() && !m_pLoop->ContainsJob(pJob))
                    return;
            }
            if (Fire(52, kOnlyDue))
            {
                iIdleMs = 0;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(iPollMs));
            if ((iIdleMs += iPollMs) < iSettleMs)
                continue;
            iIdleMs = 0;
            const Status eStatus = pJob->m_eJobStatus;
            const time_t tNext = pJob->m_tNextRunAttempt;
            const bool bRunning = bWithinRun && eStatus == Status::JOBSTATUS_RUNNING;
            if (eStatus != Status::JOBSTATUS_WAITING && !(eStatus == Status::JOBSTATUS_QUEUED && tNext > KolderClock::Now()) &&
                !bRunning)
                continue;
            if (zwtest::PeerBusy() != 0)
                continue;

            if (FramePending() || bRunning)
                KolderClock::Advance(1000);
            else if (tNext > KolderClock::Now())
                KolderClock::Advance(int64_t(tNext - KolderClock::Now()) * 1000);
        }
        ADD_FAILURE() << "the job did not end: " << pJob->ToString();
    }

    // Waits until the peer has nothing under way and no received frame is held back, for 300 ms on
    // end: an answer to a job the test has aborted may still be on its way, and would change the
    // node after the test has set it up for the next job.
    void Settle()
    {
        int iQuietMs = 0;
        ASSERT_TRUE(hxtest::WaitFor([&] {
            const bool bPending = FramePending();
            if (zwtest::PeerBusy() != 0 || bPending)
            {
                iQuietMs = 0;
                if (bPending)
                {
                    KolderClock::Advance(1000);
                    Fire(52, kOnlyDue);
                }
                return false;
            }
            return (iQuietMs += 10) >= 300;
        }));
    }

    std::string Var(int iDevice, const char* sService, const char* sVariable)
    {
        const char* s = Device(iDevice)->GetVariable(sService, sVariable, false);
        return std::string(s ? s : "(missing)");
    }
    // The action's pairs queued as the network device queues them, each after the one before.
    std::vector<ZWJob_SendData*> Act(HX::ZWaveNode* pNode, const char* sService, const char* sAction,
                                     const std::string& sArguments)
    {
        hxtest::ActionRequest request(
            sService, sAction,
            hxtest::ActionRequest::Document(sAction, "urn:schemas-x:service:X:1", sArguments).c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        std::string sText;
        EXPECT_TRUE(pNode->ReceivedMessage(&wrapper, list, sText, nullptr, nullptr));
        std::vector<ZWJob_SendData*> vectJobs;
        for (auto& pair : list)
        {
            auto* pJob = new ZWJob_SendData(pair.first, pair.second, m_pLoop.get(),
                                            sText + " node " + std::to_string(pair.first->m_cNodeID), "",
                                            ZWJob_SendData::sm_Ack, 0, 0, nullptr);
            if (!vectJobs.empty())
                pJob->m_iWaitForJobID = vectJobs.back()->m_iJobID;
            vectJobs.push_back(pJob);
        }
        return vectJobs;
    }
    // Plays the alarm thread until pred holds (a report the mock sent is delivered).
    template <typename Pred>
    bool DeliverUntil(Pred pred)
    {
        return hxtest::WaitFor(pred, hxtest::kWaitForMs, [&] {
            while (Fire(52, kOnlyDue) > 0)
            {
            }
        });
    }
    static std::string PeerSend(int iNode, const char* sKind, const std::vector<int>& vectCommand)
    {
        std::string s;
        for (int b : vectCommand)
            s += (s.empty() ? "" : ",") + std::to_string(b);
        return zwtest::PeerControl("{\"cmd\":\"" + std::string(sKind) + "\",\"node\":" + std::to_string(iNode) +
                                   ",\"command\":[" + s + "]}");
    }

    // Puts a node of class T (made like the test node) in place of the test node of the mock
    // switch (node 2, device 5); the manager owns it.
    template <typename T>
    T* ReplaceSwitch()
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        delete m_pSwitch;
        m_pSwitch = nullptr;
        T* pNode = new T(m_pLoop.get(), Wrapper(5), 2);
        m_pLoop->m_mapZWaveNode_ByID[2] = pNode;
        return pNode;
    }

    std::unique_ptr<HX::ZWave> m_pZWave;
    std::unique_ptr<LoopManager> m_pLoop;
    TestNode* m_pSwitch = nullptr;  // the manager's
    TestNode* m_pGone = nullptr;    // the manager's
};
}  // namespace zwjobtest

#endif
