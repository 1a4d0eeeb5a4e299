// The send-data job against the controller peer (run under tests/zwave/run.sh): the real link to
// the mock controller and its nodes, the test playing the manager's loop and frame dispatch.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json-c/json.h>

#include "KolderClock.h"
#include "KolderLock.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Manager/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "AlarmManager.h"
#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "ZWave/tests/ZWaveNodeFixture.h"
#include "ZWave/tests/ZWavePeerLine.h"
#include "ZWave/tests/ZWaveTapLink.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "KolderUtils/tests/WaitFor.h"
#include "Web/mongoose.h"
#include "ZWave/Jobs/ZWJob_StressNode.h"
#include "ZWave/Jobs/ZWJob_TestNode.h"
#include "ZWave/Jobs/ZWJob_UpdateFirmware.h"

namespace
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

void Peer(const std::string& sRequest)
{
    EXPECT_EQ(zwtest::PeerControl(sRequest), "{\"ok\":true}") << sRequest;
}

void PeerMode(uint8_t cNode, const char* sMode)
{
    Peer("{\"cmd\":\"senddata\",\"node\":" + std::to_string(cNode) + ",\"mode\":\"" + sMode + "\"}");
}

// The controller reports sVersion; pManager learns it as the start-up does, by asking (it owns
// the answer).
void SetLibrary(HX::ZWaveJobHandler* pManager, HX::ZWaveSerial* pLink, const char* sVersion)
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
HX::ZWaveCommand* Command(uint8_t cCommand, std::vector<uint8_t> vectData, bool bRequeue = false)
{
    auto* p = new HX::ZWaveCommand(0x25, cCommand, "switch", vectData.data(), uint8_t(vectData.size()),
                                   HX::ZWaveCommand::ppc_None, bRequeue);
    p->m_pZWaveNode_JobCallBack_set(
        new HX::ZWaveNode_JobCallBack(HX::ZWaveNode_JobCallBack::cbt_PollAfterwards, 0, 0, "", "", ""));
    return p;
}

// The transmit options of each Send Data frame to cNodeID the peer received since log began.
std::vector<int> Options(const zwtest::PeerFrameLog& log, uint8_t cNodeID)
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
        HX::AlarmManager* pAlarms = m_pEngine->m_pAlarmManager;
        KolderLock lock(&pAlarms->m_AlarmMutex);
        for (const HX::AlarmInfo& info : pAlarms->m_listAlarmInfo)
            if (info.m_iType == 52)
                return true;
        return false;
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
    void RunJob(nsJobHandler::Job* pJob, bool bQueue = true, int iPollMs = 20, int iSeconds = 120,
                int iSettleMs = 200)
    {
        if (bQueue)
            ASSERT_TRUE(m_pLoop->AddJob(pJob));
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
            if (eStatus != Status::JOBSTATUS_WAITING && !(eStatus == Status::JOBSTATUS_QUEUED && tNext > KolderClock::Now()))
                continue;
            if (zwtest::PeerBusy() != 0)
                continue;

            if (FramePending())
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

TEST_F(ZWaveSendDataManagerPeerTest, OutcomesAttemptsAndOptionsByNodeCallbackMethodReplyAndRetries)
{
    struct Case
    {
        const char* sName;
        uint8_t cNode;            // 2 answers; 9 is not in the peer's network
        const char* sMode;        // the controller's Send Data behaviour for the node
        const char* sLibrary;
        ZWJob_SendData::enumSendMethod eMethod;
        bool bGet;                // a Get expecting the Report, else a Set without reply
        int iMaxRetries;
        Status eStatus;
        std::vector<int> vectOptions;  // one per Send Data frame on the wire
        const char* sNotes;            // the final notes begin with this
        int iPriority;
    };
    const Status kOk = Status::JOBSTATUS_SUCCESSFUL, kAborted = Status::JOBSTATUS_ABORTED;
    const auto m0 = ZWJob_SendData::sm_NoAck, m1 = ZWJob_SendData::sm_NoAckThenAck, m2 = ZWJob_SendData::sm_Ack;
    const Case cases[] = {
        {"set, method 2", 2, "normal", "Z-Wave 3.20", m2, false, 5, kOk, {0x05}, "SUCCESS! Transmit was OK", 35},
        {"set, method 0", 2, "normal", "Z-Wave 3.20", m0, false, 5, kOk, {0x04}, "SUCCESS! Transmit was OK", 25},
        {"set, method 1 sends twice", 2, "normal", "Z-Wave 3.20", m1, false, 5, kOk, {0x04, 0x05}, "SUCCESS! Transmit was OK", 35},
        {"get with its report", 2, "normal", "Z-Wave 3.20", m0, true, 5, kOk, {0x05}, "SUCCESS!", 35},
        {"callback failure, 6 tries, explore from the second", 2, "fail", "Z-Wave 3.20", m2, false, 5, kAborted,
         {0x05, 0x25, 0x25, 0x25, 0x25, 0x25}, "Cannot contact device, error code: 1", 70},
        {"callback failure before 3.20: no explore", 2, "fail", "Z-Wave 3.19", m2, false, 5, kAborted,
         {0x05, 0x05, 0x05, 0x05, 0x05, 0x05}, "Cannot contact device, error code: 1", 70},
        {"callback failure, single try", 2, "fail", "Z-Wave 3.20", m2, false, 0, kAborted, {0x05},
         "Cannot contact device, error code: 1", 35},
        {"silent callback times out", 2, "silent", "Z-Wave 3.20", m2, false, 5, kAborted,
         {0x05, 0x25, 0x25, 0x25, 0x25, 0x25}, "Timed out waiting for the node to reply", 70},
        {"silent callback, get, single try", 2, "silent", "Z-Wave 3.20", m2, true, 0, kAborted, {0x05},
         "Timed out waiting for the node to reply", 35},
        {"missing node", 9, "normal", "Z-Wave 3.20", m2, false, 5, kAborted, {0x05, 0x25, 0x25, 0x25, 0x25, 0x25},
         "Cannot contact device, error code: 1", 70},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        PeerMode(c.cNode, c.sMode);
        SetLibrary(m_pLoop.get(), m_pLoop->m_pZWaveSerial, c.sLibrary);
        TestNode* pNode = c.cNode == 2 ? m_pSwitch : m_pGone;
        pNode->m_vectCallBacks.clear();
        zwtest::PeerFrameLog log;
        auto* pJob = new ZWJob_SendData(pNode, c.bGet ? Command(0x02, {}) : Command(0x01, {0xFF}), m_pLoop.get(), "sd",
                                        "", c.eMethod, c.bGet ? 0x25 : 0, c.bGet ? 0x03 : 0, nullptr);
        pJob->m_iMaxRetries = c.iMaxRetries;
        RunJob(pJob);
        // Done jobs stay on the manager's delete list for 180 s of its clock, which this case no
        // longer moves.
        EXPECT_EQ(pJob->m_eJobStatus, c.eStatus);
        EXPECT_EQ(pJob->m_sNotes_get().rfind(c.sNotes, 0), 0u) << pJob->m_sNotes_get();
        EXPECT_EQ(Options(log, c.cNode), c.vectOptions);
        // Each missed callback stops the module's transmission once.
        EXPECT_EQ(log.Lines("H>C 01 03 00 16").size(), std::string(c.sMode) == "silent" ? c.vectOptions.size() : 0u);
        EXPECT_EQ(int(pJob->m_cPriority), c.iPriority);
        EXPECT_EQ(pNode->m_vectCallBacks, std::vector<bool>{c.eStatus == kOk});
        if (c.bGet && c.eStatus == kOk)
        {
            ASSERT_NE(pJob->m_pReplyFrame, nullptr);
            EXPECT_TRUE(pJob->m_bGotResponse);
        }
        EXPECT_EQ(Device(c.cNode == 2 ? 5 : 6)->m_iLastContactFailed, c.eStatus == kOk ? 0 : 1);
        PeerMode(c.cNode, "normal");
    }
}

TEST_F(ZWaveSendDataPeerTest, ReplyAndCallbackEndTheJobInEitherOrderAndOnlyTheRightOnesAreTaken)
{
    for (bool bReplyFirst : {true, false})
    {
        SCOPED_TRACE(bReplyFirst ? "reply first" : "callback first");
        m_pSwitch->m_vectCallBacks.clear();
        auto pJob = WaitingJob(Command(0x02, {}), 0x25, 0x03);
        if (bReplyFirst)
        {
            EXPECT_TRUE(Offer(pJob.get(), Report(2, {0x25, 0x03, 0xFF})));
            EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING);
            EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Response command received");
            EXPECT_TRUE(Offer(pJob.get(), Callback(pJob.get(), 0)));
        }
        else
        {
            EXPECT_TRUE(Offer(pJob.get(), Callback(pJob.get(), 0)));
            EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING);
            // A second callback of the same frame is not taken.
            EXPECT_FALSE(Offer(pJob.get(), Callback(pJob.get(), 0)));
            EXPECT_TRUE(Offer(pJob.get(), Report(2, {0x25, 0x03, 0xFF})));
        }
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(m_pSwitch->m_vectCallBacks, std::vector<bool>{true});
    }

    // Frames that are not the answer, while the job waits for both.
    auto pJob = WaitingJob(Command(0x02, {}), 0x25, 0x03);
    EXPECT_FALSE(Offer(pJob.get(), Report(9, {0x25, 0x03, 0xFF})));        // another node
    EXPECT_FALSE(Offer(pJob.get(), Report(2, {0x25, 0x02})));              // another command
    EXPECT_FALSE(Offer(pJob.get(), Received(0x04, {0, 2, 9, 0x25, 0x03})));  // length beyond the frame: not good data
    EXPECT_FALSE(Offer(pJob.get(), Callback(pJob.get(), 0, false, 1)));      // another frame's callback
    EXPECT_FALSE(Offer(pJob.get(), Callback(pJob.get(), 0, true)));          // no status byte
    EXPECT_FALSE(Offer(pJob.get(), Received(0x49, {0x84, 2, 0})));          // a node's information
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING);
    EXPECT_FALSE(pJob->m_bGotResponse);
    EXPECT_TRUE(pJob->m_bWaitingForReq);

    // A Configuration Set waits for the report of its own parameter number.
    auto pConfig = WaitingJob(new HX::ZWaveCommand(0x70, 0x04, "cfg", std::vector<uint8_t>{5, 1, 9}.data(), 3,
                                                   HX::ZWaveCommand::ppc_None, false),
                              0x70, 0x06);
    EXPECT_FALSE(Offer(pConfig.get(), Report(2, {0x70, 0x06, 6, 1, 9})));
    EXPECT_FALSE(Offer(pConfig.get(), Report(2, {0x70, 0x06})));
    EXPECT_TRUE(Offer(pConfig.get(), Report(2, {0x70, 0x06, 5, 1, 9})));
    EXPECT_TRUE(Offer(pConfig.get(), Callback(pConfig.get(), 0)));
    EXPECT_EQ(pConfig->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
}

TEST_F(ZWaveSendDataPeerTest, ATakenReplyIsLoggedWithoutTheCodeOrKeyItCarries)
{
    struct Case
    {
        uint8_t cClass, cCommand;
        std::vector<uint8_t> vectParams;
        const char* sShown;
    };
    const Case cases[] = {
        {0x63, 0x03, {1, 1, '9', '8', '7', '6'}, "data 63 03 ***"},
        {0x63, 0x01, {1, 1, '9', '8', '7', '6'}, "data 63 01 ***"},
        {0x98, 0x06, {0xA1, 0xB2, 0xC3, 0xD4}, "data 98 06 ***"},
        {0x25, 0x03, {0xFF}, "data 25 03 ff"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sShown);
        auto pJob = WaitingJob(new HX::ZWaveCommand(c.cClass, 0x02, "get", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
                               c.cClass, c.cCommand);
        std::vector<uint8_t> vectCommand = {c.cClass, c.cCommand};
        vectCommand.insert(vectCommand.end(), c.vectParams.begin(), c.vectParams.end());
        ASSERT_TRUE(Offer(pJob.get(), Report(2, vectCommand)));
        EXPECT_EQ(LinesWith(c.sShown).size(), 1u);
        for (const std::string& s : LinesWith("ZWJob_SendData::"))
        {
            EXPECT_EQ(s.find("39 38 37 36"), std::string::npos) << s;
            EXPECT_EQ(s.find("a1 b2 c3 d4"), std::string::npos) << s;
        }
    }
}

TEST_F(ZWaveSendDataPeerTest, ARequeueFlaggedCommandToASleepingNodeGoesToItsWakeUpQueueAfterOneTry)
{
    Peer("{\"cmd\":\"senddata\",\"node\":2,\"mode\":\"fail\"}");
    m_pSwitch->m_bNotListening = true;
    HX::ZWaveCommand* pCommand = Command(0x01, {0xFF}, true);
    json_object* pDocument = json_object_new_object();
    pCommand->m_pZWaveNode_JobCallBack->m_pJson = pDocument;
    pCommand->m_pZWaveNode_JobCallBack->m_pNext =
        new HX::ZWaveNode_JobCallBack(HX::ZWaveNode_JobCallBack::cbt_UpdateVariableState, 1, 2, "s", "v", "1");
    pCommand->m_iRespondAs = 1;
    zwtest::PeerFrameLog log;
    auto pJob = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), pCommand, m_pManager.get(), "sd", "",
                                                 ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    EXPECT_EQ(pJob->m_iMaxRetries, 0);
    Drive(pJob.get());
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_EQ(Options(log, 2).size(), 1u);
    EXPECT_EQ(pJob->m_sNotes_get(), "Waiting for wakeup to send commands");
    ASSERT_EQ(m_pSwitch->m_vectQueued.size(), 1u);
    HX::ZWaveCommand* pCopy = m_pSwitch->m_vectQueued[0].get();
    EXPECT_EQ(pCopy->m_cCommandClass, 0x25);
    EXPECT_EQ(pCopy->m_cCommand, 0x01);
    EXPECT_EQ(std::vector<uint8_t>(pCopy->m_cData, pCopy->m_cData + pCopy->m_cLength), std::vector<uint8_t>{0xFF});
    EXPECT_TRUE(pCopy->m_bRequeueOnFailure);
    EXPECT_EQ(pCopy->m_iRespondAs, 0);
    ASSERT_NE(pCopy->m_pZWaveNode_JobCallBack, nullptr);
    EXPECT_EQ(pCopy->m_pZWaveNode_JobCallBack->m_eCallBackType, HX::ZWaveNode_JobCallBack::cbt_PollAfterwards);
    EXPECT_EQ(pCopy->m_pZWaveNode_JobCallBack->m_pJson, nullptr);
    EXPECT_EQ(pCopy->m_pZWaveNode_JobCallBack->m_pNext, nullptr);
    // The action travels with the copy; this job's own chain did not run.
    EXPECT_TRUE(m_pSwitch->m_vectCallBacks.empty());
    pJob.reset();
    json_object_put(pDocument);  // the chain never owned it
}

TEST_F(ZWaveSendDataPeerTest, AbortWhileTheCallbackIsAwaitedStopsTheTransmissionOnce)
{
    zwtest::PeerFrameLog log;
    auto pJob = WaitingJob(Command(0x01, {0xFF}), 0, 0);
    EXPECT_TRUE(pJob->Abort(false));
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_FALSE(pJob->Abort(false));
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_TRUE(hxtest::WaitFor([&] { return !log.Lines("H>C 01 03 00 16").empty(); }));
    EXPECT_EQ(log.Lines("H>C 01 03 00 16").size(), 1u);
    // An abort is not an end of the send: the action does not run.
    EXPECT_TRUE(m_pSwitch->m_vectCallBacks.empty());

    // AbortSending: nothing for null; a frame whose ACK came is let go at once.
    pJob->AbortSending(nullptr);
    HX::ZW_Send_Data_Abort frame(m_pManager.get(), "x");
    frame.m_bGotAck = true;
    m_pLink->m_pZWaveFrame_Sending_set(&frame);
    const uint64_t tStart = KolderClock::Milliseconds();
    pJob->AbortSending(&frame);
    EXPECT_LT(KolderClock::Milliseconds() - tStart, 10u);
    EXPECT_EQ(m_pLink->m_pZWaveFrame_Sending, nullptr);
    EXPECT_TRUE(frame.m_bAbort);
}

TEST_F(ZWaveSendDataManagerPeerTest, ASwitchSetThenGetReachTheMockNodeAndReportItOn)
{
    auto* pSet = new ZWJob_SendData(m_pSwitch, Command(0x01, {0xFF}), m_pLoop.get(), "on", "", ZWJob_SendData::sm_Ack,
                                    0, 0, nullptr);
    auto* pGet = new ZWJob_SendData(m_pSwitch, Command(0x02, {}), m_pLoop.get(), "get", "", ZWJob_SendData::sm_Ack,
                                    0x25, 0x03, nullptr);
    // The action path queues each command's job after the one before it.
    pGet->m_iWaitForJobID = pSet->m_iJobID;
    zwtest::PeerFrameLog log;
    ASSERT_TRUE(m_pLoop->AddJob(pSet));
    RunJob(pGet);
    EXPECT_EQ(pSet->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(pGet->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    std::vector<std::string> vectSends;
    for (const std::string& sLine : log.Lines("REQ SendData"))
        if (sLine.find("H>C") != std::string::npos)
            vectSends.push_back(sLine);
    ASSERT_EQ(vectSends.size(), 2u);
    EXPECT_NE(vectSends[0].find("00 13 02 03 25 01 FF"), std::string::npos);
    EXPECT_NE(vectSends[1].find("00 13 02 02 25 02"), std::string::npos);
    auto* pReport = dynamic_cast<HX::ZW_ApplicationCommandHandler*>(pGet->m_pReplyFrame);
    ASSERT_NE(pReport, nullptr);
    ASSERT_EQ(pReport->m_cParamsLen, 1);
    EXPECT_EQ(pReport->m_pParams[0], 0xFF);
    EXPECT_NE(zwtest::PeerControl("{\"cmd\":\"state\",\"node\":2}").find("\"BinarySwitch_currentValue\":true"),
              std::string::npos);
}

// A user's actions on the mock binary switch (node 2) and multilevel switch (node 3) through the
// nodes' action dispatcher, send jobs on the real manager and the link; the mock nodes' reports
// come back through the report dispatcher into the devices' variables.
TEST_F(ZWaveSendDataManagerPeerTest, SwitchesAndDimmersFollowActionsAndTheirReports)
{
    const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
    const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
    // Real nodes in place of the recording ones: the switch on device 5, the dimmer on device 6.
    HX::ZWaveNode* pSwitch = nullptr;
    HX::ZWaveNode* pDimmer = nullptr;
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        delete m_pSwitch;
        delete m_pGone;
        m_pSwitch = m_pGone = nullptr;
        pSwitch = HX::ZWaveNode::GetZWaveNode(m_pLoop.get(), Wrapper(5), 2, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr);
        pDimmer = HX::ZWaveNode::GetZWaveNode(m_pLoop.get(), Wrapper(6), 3, 0xD3, 0x1C, 0, 4, 0x11, 0x01, nullptr);
        for (uint8_t c : {0x25, 0x72, 0x86})
            pSwitch->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        for (uint8_t c : {0x26, 0x72, 0x86})
            pDimmer->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pLoop->m_mapZWaveNode_ByID[2] = pSwitch;
        m_pLoop->m_mapZWaveNode_ByID[3] = pDimmer;
    }
    // Switched on: Target at once, the mock receives 25 01 63, Status when the job has ended.
    zwtest::PeerFrameLog log;
    std::vector<ZWJob_SendData*> vectJobs = Act(pSwitch, kSwitch, "SetTarget", "<newTargetValue>1</newTargetValue>");
    ASSERT_EQ(vectJobs.size(), 1u);
    EXPECT_EQ(vectJobs[0]->m_sName, "ON node 2 N:2");
    EXPECT_EQ(Var(5, kSwitch, "Target"), "1");
    EXPECT_EQ(Var(5, kSwitch, "Status"), "(missing)");
    RunJob(vectJobs[0]);
    EXPECT_EQ(vectJobs[0]->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Var(5, kSwitch, "Status"), "1");
    EXPECT_EQ(log.Lines("00 13 02 03 25 01 63").size(), 1u);
    EXPECT_NE(zwtest::PeerControl("{\"cmd\":\"state\",\"node\":2}").find("\"BinarySwitch_currentValue\":true"),
              std::string::npos);

    // The mock switch reports itself off.
    EXPECT_NE(PeerSend(2, "send", {0x25, 0x03, 0x00}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(5, kSwitch, "Status") == "0"; }));

    // Dimmed to 40: 26 01 28 on the wire, LoadLevelStatus when the job ended; a Get's report
    // sets it again through the dispatcher.
    vectJobs = Act(pDimmer, kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>40</newLoadlevelTarget>");
    ASSERT_EQ(vectJobs.size(), 1u);
    EXPECT_EQ(vectJobs[0]->m_sName, "Level 40 node 3 N:3");
    EXPECT_EQ(Var(6, kDimming, "LoadLevelTarget"), "40");
    RunJob(vectJobs[0]);
    EXPECT_EQ(Var(6, kDimming, "LoadLevelStatus"), "40");
    EXPECT_EQ(Var(6, kSwitch, "Status"), "1");
    EXPECT_EQ(log.Lines("00 13 03 03 26 01 28").size(), 1u);
    Device(6)->SetVariable(kDimming, "LoadLevelStatus", "0");
    auto* pGet = new ZWJob_SendData(pDimmer, new HX::ZWaveCommand(0x26, 0x02, "get", nullptr, 0,
                                                                  HX::ZWaveCommand::ppc_None, false),
                                    m_pLoop.get(), "get", "", ZWJob_SendData::sm_Ack, 0x26, 0x03, nullptr);
    RunJob(pGet);
    EXPECT_EQ(Var(6, kDimming, "LoadLevelStatus"), "40");
    EXPECT_NE(PeerSend(3, "send", {0x26, 0x03, 0x63}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, kDimming, "LoadLevelStatus") == "100"; }));

    // A Version Get's reply fills the node's versions, which it stores in VersionInfo.
    auto* pVersion = new ZWJob_SendData(pSwitch, new HX::ZWaveCommand(0x86, 0x11, "version", nullptr, 0,
                                                                      HX::ZWaveCommand::ppc_None, false),
                                        m_pLoop.get(), "version node 2", "", ZWJob_SendData::sm_Ack, 0x86, 0x12,
                                        nullptr);
    RunJob(pVersion);
    EXPECT_EQ(pVersion->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_NE(pSwitch->m_cLibraryType, 0);
    pSwitch->SaveDataInDatabase(0, false);
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "VersionInfo"), pSwitch->GetVersionAsString());
    EXPECT_NE(pSwitch->GetVersionAsString().find(std::to_string(pSwitch->m_cLibraryType)), std::string::npos);

    // Every prefix of reports, and forged ones, arrive unparsed from the radio: each is dropped or
    // taken without a read past its end, and a well-formed report still works after them.
    const std::vector<std::vector<int>> kReports = {
        {0x25, 0x03, 0xFF}, {0x70, 0x06, 0x03, 0x04, 0x00, 0x00, 0xFF, 0xFE}, {0x85, 0x03, 0x01, 0x05, 0x00, 0x02},
        {0x8E, 0x03, 0x01, 0x05, 0x00, 0x02, 0x00, 0x03, 0x01}, {0x72, 0x05, 0x01, 0x09, 0x00, 0x03, 0x00, 0x01},
        {0x86, 0x12, 3, 4, 5, 1, 2}, {0x60, 0x0D, 0x01, 0x00, 0x25, 0x03, 0xFF}, {0x8F, 0x01, 0x02, 0x03, 0x25},
        {0x56, 0x01, 0x25, 0x03, 0xFF, 0x00}, {0x22, 0x01, 0x00, 0x05},
    };
    int iSent = 0;
    for (const auto& report : kReports)
        for (size_t iLength = 1; iLength <= report.size(); ++iLength)
        {
            std::vector<int> vect(report.begin(), report.begin() + iLength);
            EXPECT_NE(PeerSend(2, "raw", vect).find("\"ok\":true"), std::string::npos);
            ++iSent;
        }
    EXPECT_GT(iSent, 40);
    EXPECT_NE(PeerSend(2, "raw", {0x25, 0x03, 0x00}).find("\"ok\":true"), std::string::npos);
    Device(5)->SetVariable(kSwitch, "Status", "1");
    EXPECT_TRUE(DeliverUntil([&] { return Var(5, kSwitch, "Status") == "0"; }));
    while (Fire(52, kOnlyDue) > 0)
    {
    }
}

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
        auto* pPoll = new HX::ZWJob_PollNode(pNode, m_pLoop.get(), "pollnode #2", false);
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
        // (the clock also runs on its own: a second boundary may pass meanwhile)
        for (size_t i = 1; i < 3; ++i)
        {
            const time_t tGap = pNode->m_vectReports[i].second - pNode->m_vectReports[i - 1].second;
            if (bSleeping)
                EXPECT_LT(tGap, 2) << "no pause for a sleeping node";
            else
                EXPECT_GE(tGap, 2);
        }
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

// The mock multilevel switch (node 3) as a cover, a colour light, a sensor, a meter, a thermostat
// and a remote: actions go through the dispatcher, send jobs and the link to the mock node, and
// reports the mock controller passes on reach the handlers through the report dispatcher.
TEST_F(ZWaveSendDataManagerPeerTest, CoversColoursSensorsAndRemotesThroughTheMockNetwork)
{
    const char kCover[] = "urn:upnp-org:serviceId:WindowCovering1";
    const char kColor[] = "urn:domovia-com:serviceId:Color1";
    HX::ZWaveNode* pNode = nullptr;
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        delete m_pGone;
        m_pGone = nullptr;
        Device(6)->m_iCategory_Num = 17;  // a temperature sensor shows its own temperature
        pNode = HX::ZWaveNode::GetZWaveNode(m_pLoop.get(), Wrapper(6), 3, 0xD3, 0x1C, 0, 4, 0x11, 0x01, nullptr);
        for (uint8_t c : {0x26, 0x31, 0x32, 0x33, 0x43, 0x5B, 0x71, 0x72, 0x80, 0x86})
            pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pLoop->m_mapZWaveNode_ByID[3] = pNode;
    }
    zwtest::PeerFrameLog log;

    // Up and Stop move the cover: Target at once, Status when the mock node took the command.
    std::vector<ZWJob_SendData*> vectJobs = Act(pNode, kCover, "Up", "");
    ASSERT_EQ(vectJobs.size(), 1u);
    EXPECT_EQ(vectJobs[0]->m_sName, "Up node 3 N:3");
    EXPECT_EQ(Var(6, kCover, "Target"), "0");
    RunJob(vectJobs[0]);
    EXPECT_EQ(vectJobs[0]->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Var(6, kCover, "Status"), "0");
    EXPECT_EQ(log.Lines("00 13 03 04 26 04 20 00").size(), 1u);
    vectJobs = Act(pNode, kCover, "Stop", "");
    ASSERT_EQ(vectJobs.size(), 1u);
    RunJob(vectJobs[0]);
    EXPECT_EQ(log.Lines("00 13 03 02 26 05").size(), 1u);

    // A colour merged with the supported components becomes one Switch Color Set.
    Device(6)->SetVariable(kColor, "SupportedColors", "R,G,B");
    vectJobs = Act(pNode, kColor, "SetColorRGB", "<newColorRGBTarget>FF8000</newColorRGBTarget>");
    ASSERT_EQ(vectJobs.size(), 1u);
    EXPECT_EQ(Var(6, kColor, "TargetColor"), "2=255,3=128,4=0");
    RunJob(vectJobs[0]);
    EXPECT_FALSE(log.Lines("00 13 03 09 33 05 03 02 FF 03 80 04 00").empty());
    // The mock multilevel switch has no colour class and never takes the command: the job fails
    // and the current colour stays as it was.
    EXPECT_NE(vectJobs[0]->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Var(6, kColor, "CurrentColor"), "(missing)");
    Device(6)->SetVariable(kColor, "CurrentColor", "2=255,3=128,4=0");

    // Reports: 72.5 F, 12.34 kWh, a heating set point of 21.0 C, a colour component and a
    // remote's button.
    m_pEngine->m_pUserData->m_bFahrenheit = false;
    EXPECT_NE(PeerSend(3, "raw", {0x31, 0x05, 0x01, 0x2A, 0x02, 0xD5}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:upnp-org:serviceId:TemperatureSensor1", "CurrentTemperature") == "22.50"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x32, 0x02, 0x01, 0x44, 0x00, 0x00, 0x04, 0xD2}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:domovia-com:serviceId:EnergyMetering1", "KWH") == "12.3400"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x43, 0x03, 0x01, 0x22, 0x00, 0xD2}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil(
        [&] { return Var(6, "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat", "CurrentSetpoint") == "21.00"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x33, 0x04, 0x03, 0x11}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, kColor, "CurrentColor") == "2=255,3=17,4=0"; }));
    Device(6)->SetVariable("urn:domovia-com:serviceId:SceneController1", "ButtonMapping", "2-0-7");
    EXPECT_NE(PeerSend(3, "raw", {0x5B, 0x03, 0x01, 0x00, 0x02}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:domovia-com:serviceId:SceneController1", "sl_CentralScene") == "7"; }));

    // A door opened and closed (Notification access control), and a battery level.
    const char kSecurity[] = "urn:domovia-com:serviceId:SecuritySensor1";
    Device(6)->SetVariable(kSecurity, "IgnoreTripTime", "0");
    EXPECT_NE(PeerSend(3, "raw", {0x71, 0x05, 0, 0, 0, 0xFF, 6, 22, 0}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, kSecurity, "Tripped") == "1"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x71, 0x05, 0, 0, 0, 0xFF, 6, 23, 0}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, kSecurity, "Tripped") == "0"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x80, 0x03, 20}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:domovia-com:serviceId:HaDevice1", "BatteryLevel") == "20"; }));
    EXPECT_EQ(Var(6, "urn:domovia-com:serviceId:HaDevice1", "sl_BatteryAlarm"), "25");

    // Cut-short reports of these classes are dropped; a whole one still works after them.
    for (const std::vector<int>& report : std::vector<std::vector<int>>{
             {0x5B, 0x03, 0x01, 0x00, 0x02}, {0x33, 0x04, 0x03, 0x11}, {0x33, 0x02, 0x1C, 0x00}, {0x2B, 0x01, 0x03, 0x00},
             {0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03, 3}, {0x80, 0x03, 20}, {0x43, 0x03, 0x01, 0x22, 0x00, 0xD2},
             {0x60, 0x0A, 0x01, 0x10, 0x01, 0x25}})
        for (size_t iLength = 1; iLength < report.size(); ++iLength)
            EXPECT_NE(PeerSend(3, "raw", std::vector<int>(report.begin(), report.begin() + iLength)).find("\"ok\":true"),
                      std::string::npos);
    EXPECT_NE(PeerSend(3, "raw", {0x5B, 0x03, 0x02, 0x00, 0x05}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:domovia-com:serviceId:SceneController1", "sl_CentralScene") == "5"; }));
    EXPECT_EQ(Var(6, kColor, "CurrentColor"), "2=255,3=17,4=0");
    while (Fire(52, kOnlyDue) > 0)
    {
    }
}

// A node whose fifteen configuration steps are scripted: each records its stage and returns 1,
// unless the script says otherwise for the stage (0, or 2 after queueing a send to a node).
class ScriptedNode : public HX::ZWaveNode
{
public:
    ScriptedNode(HX::ZWaveJobHandler* pManager, HX::Device_Hubrix* pDevice, uint8_t cNodeID)
        : ZWaveNode(pManager, "D_BinaryLight1.xml", pDevice, cNodeID, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr)
    {
        for (uint8_t c : {0x25, 0x72, 0x86})
            m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
    }
    struct Script
    {
        int iResult = 1;                  // the result of the stage's first call
        HX::ZWaveNode* pTarget = nullptr;  // with result 2: the node the sub-job goes to
        bool bHold = false;               // the sub-job waits far in the future
    };
    int Step(int iStage, HX::ZWJob_ConfigureNode* pJob, std::list<nsJobHandler::Job*>& listJobs, bool bFailed)
    {
        m_vectStages.push_back(iStage);
        m_vectFailed.push_back(bFailed);
        if (iStage == 10)
            m_vectNetStatus.push_back(m_pZWaveJobHandler->GetVariable("urn:domovia-com:serviceId:ZWaveNetwork1",
                                                                      "NetStatusText", true));
        auto it = m_mapScript.find(iStage);
        if (it == m_mapScript.end() || ++m_mapCalls[iStage] > 1)
            return 1;
        if (it->second.iResult != 2)
            return it->second.iResult;
        auto* pSend = new HX::ZWJob_SendData(it->second.pTarget,
                                             new HX::ZWaveCommand(0x25, 0x02, "get", nullptr, 0,
                                                                  HX::ZWaveCommand::ppc_None, false),
                                             m_pZWaveJobHandler, "cfg get", "", HX::ZWJob_SendData::sm_Ack, 0x25, 0x03,
                                             nullptr);
        if (it->second.bHold)
            pSend->m_tNextRunAttempt_set(long(KolderClock::Now() + 100000));
        m_pZWaveJobHandler->AddJob(pSend, false, true);
        listJobs.push_back(pSend);
        m_vectSubJobs.push_back(pSend->m_iJobID);
        return 2;
    }
#define STEP(name, n)                                                                                        \
    int name(HX::ZWJob_ConfigureNode* pJob, std::list<nsJobHandler::Job*>& listJobs, int&, bool bFailed) override \
    {                                                                                                        \
        return Step(n, pJob, listJobs, bFailed);                                                             \
    }
    STEP(config_GetNaming, 1)
    STEP(config_GetLocation, 2)
    STEP(config_GetSecureClasses, 3)
    STEP(config_GetVersion, 4)
    STEP(config_GetManufacturer, 5)
    STEP(config_GetMultiChannel, 6)
    STEP(config_SetName, 7)
    STEP(config_SetLocation, 8)
    STEP(config_SetGroup, 9)
    STEP(config_PurgeAssoc, 10)
    STEP(config_SetUserAssoc, 11)
    STEP(config_SetSpecialConfig, 12)
    STEP(config_SetSpecialAssoc, 13)
    STEP(config_SetUserConfig, 14)
    STEP(config_FinalStep, 15)
#undef STEP
    void NodeConfigured(bool bConfigured) override { m_vectConfigured.push_back(bConfigured); }

    std::map<int, Script> m_mapScript;
    std::map<int, int> m_mapCalls;
    std::vector<int> m_vectStages;
    std::vector<bool> m_vectFailed;
    std::vector<std::string> m_vectNetStatus;
    std::vector<int> m_vectSubJobs;
    std::vector<bool> m_vectConfigured;
};

// The configuration job on the real manager, its sub-jobs sent to the mock switch (node 2) or to
// a node the network lacks (9).
class ZWaveConfigureManagerPeerTest : public ZWaveSendDataManagerPeerTest
{
protected:
    void SetUp() override
    {
        ZWaveSendDataManagerPeerTest::SetUp();
        if (Stopped())
            return;
        m_pNode = ReplaceSwitch<ScriptedNode>();
        Device(5)->SetVariable(zwtest::kZWaveDevice, "NodeInfo", "25,72,86,");
    }
    // A configuration of the node, run to its end.
    HX::ZWJob_ConfigureNode* Configure(bool bPartial = false)
    {
        auto* pJob = new HX::ZWJob_ConfigureNode(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", bPartial);
        RunJob(pJob);
        return pJob;
    }
    int Configured() { return m_pNode->m_eConfigured_get(); }
    nsJobHandler::Job* Queued(const std::string& sName)
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        return m_pLoop->FindJob(sName);
    }
    static std::vector<int> Range(int iFrom, int iTo)
    {
        std::vector<int> v;
        for (int i = iFrom; i <= iTo; ++i)
            v.push_back(i);
        return v;
    }
    ScriptedNode* m_pNode = nullptr;  // the manager's
};

TEST_F(ZWaveConfigureManagerPeerTest, AFullConfigurationWalksTheFifteenStages)
{
    // Stage 10 waits for a Get to the mock switch.
    m_pNode->m_mapScript[10] = {2, m_pNode, false};
    zwtest::PeerFrameLog log;
    const time_t tStart = KolderClock::Now();
    HX::ZWJob_ConfigureNode* pJob = Configure();
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Node Successfully Configured");
    std::vector<int> vectExpected = Range(1, 10);
    vectExpected.push_back(10);
    for (int i = 11; i <= 15; ++i)
        vectExpected.push_back(i);
    EXPECT_EQ(m_pNode->m_vectStages, vectExpected);
    EXPECT_EQ(m_pNode->m_vectNetStatus, (std::vector<std::string>{"#2: Purging associations", "#2: Purging associations"}));
    EXPECT_GE(log.Lines("00 13 02 02 25 02").size(), 1u);
    EXPECT_EQ(m_pNode->m_vectConfigured, std::vector<bool>{true});
    EXPECT_EQ(m_pLoop->GetVariable("urn:domovia-com:serviceId:ZWaveNetwork1", "NetStatusText", true),
              std::string("#2: GET_LANG(final_step,Final step)"));
    // The poll after the configuration (it ends at once: the node has no poll commands).
    bool bPoll40 = false;
    for (const std::string& sLine : LinesWith("ZWJob_PollNode:pollnode_conf #2 dev:5"))
        bPoll40 = bPoll40 || sLine.find(" P:40 ") != std::string::npos;
    EXPECT_TRUE(bPoll40);
    // No neighbours: the routing information follows a minute later.
    nsJobHandler::Job* pRouting = Queued("getnodedetails_ri 2");
    ASSERT_NE(pRouting, nullptr);
    EXPECT_EQ(int(pRouting->m_cPriority), 110);
    EXPECT_GE(pRouting->m_tNextRunAttempt.load(), tStart + 60);

    // Configured already: the next job does nothing.
    m_pNode->m_eConfigured_set(1, "test");
    m_pNode->m_vectStages.clear();
    HX::ZWJob_ConfigureNode again(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", false);
    EXPECT_EQ(again.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(again.m_sNotes_get(), "WARNING: This node is already configured");
}

TEST_F(ZWaveConfigureManagerPeerTest, AFailedSubJobAbortsUnlessFailuresAreAcceptable)
{
    PeerMode(9, "fail");
    m_pNode->m_mapScript[10] = {2, m_pGone, false};
    HX::ZWJob_ConfigureNode* pJob = Configure();
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_EQ(m_pNode->m_vectStages, Range(1, 10));
    EXPECT_EQ(Configured(), 0);

    Device(5)->SetVariable(kHaDevice, "IgnoreConfigFails", "1");
    m_pNode->m_vectStages.clear();
    m_pNode->m_mapCalls.clear();
    pJob = Configure();
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(m_pNode->m_vectStages.size(), 16u);
    EXPECT_FALSE(m_pNode->m_vectFailed[10]) << "the step is told nothing failed";
}

TEST_F(ZWaveConfigureManagerPeerTest, AFailingStepEndsTheJobAtItsStage)
{
    for (bool bSleeping : {false, true})
    {
        SCOPED_TRACE(bSleeping);
        m_pNode->m_bNotListening = bSleeping;
        m_pNode->m_vectStages.clear();
        m_pNode->m_mapCalls.clear();
        m_pNode->m_mapScript[7] = {0, nullptr, false};
        HX::ZWJob_ConfigureNode* pJob = Configure();
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
        EXPECT_EQ(pJob->m_sNotes_get(), "Failed at: Setting the name");
        EXPECT_EQ(Configured(), bSleeping ? -1 : -3);
        EXPECT_EQ(m_pNode->m_vectStages, Range(1, 7));
        m_pNode->m_eConfigured_set(0, "test");
    }
}

TEST_F(ZWaveConfigureManagerPeerTest, APartialConfigurationStopsAfterStageSix)
{
    HX::ZWJob_ConfigureNode* pJob = Configure(true);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(m_pNode->m_vectStages, Range(1, 6));
    EXPECT_EQ(Configured(), 2);
    EXPECT_TRUE(m_pNode->m_vectConfigured.empty());
    EXPECT_TRUE(LinesWith("pollnode_conf #2").empty());
}

TEST_F(ZWaveConfigureManagerPeerTest, MissingNodeInformationIsAskedForAndItsAbsenceEndsTheJob)
{
    // Without NodeInfo the node's details are asked for first, just ahead of the configuration.
    Device(5)->SetVariable(zwtest::kZWaveDevice, "NodeInfo", "");
    auto* pJob = new HX::ZWJob_ConfigureNode(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", false);
    ASSERT_TRUE(m_pLoop->AddJob(pJob));
    // The job names the details job before it writes its notes, on the manager's thread.
    ASSERT_TRUE(hxtest::WaitFor([&] { return pJob->m_pZWJob_GetNodeDetails && !pJob->m_sNotes_get().empty(); }));
    EXPECT_EQ(pJob->m_pZWJob_GetNodeDetails->m_sName, "getnodedetails 2");
    EXPECT_EQ(int(pJob->m_pZWJob_GetNodeDetails->m_cPriority), 38);
    EXPECT_EQ(pJob->m_sNotes_get(), "Please wait! Getting the name");
    EXPECT_TRUE(pJob->Abort(false, nullptr));
    EXPECT_EQ(Configured(), 0) << "an abort of a configuration under way";
    EXPECT_TRUE(hxtest::WaitFor([&] { return pJob->m_pZWJob_GetNodeDetails->IsDone(); }));
    EXPECT_TRUE(m_pNode->m_vectStages.empty());
    // The node information the aborted details job asked for may still come, with Manufacturer
    // Specific in it.
    Settle();

    // Details that came but lack Manufacturer Specific end the job before its first stage.
    Device(5)->SetVariable(zwtest::kZWaveDevice, "NodeInfo", "25,86,");
    for (bool bSleeping : {false, true})
    {
        SCOPED_TRACE(bSleeping);
        m_pNode->m_bNotListening = bSleeping;
        {
            KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            delete m_pNode->m_mapCommandClasses[0x72];
            m_pNode->m_mapCommandClasses.erase(0x72);
        }
        auto* pNoMaker = new HX::ZWJob_ConfigureNode(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", false);
        auto* pDetails = new HX::ZWJob_GetNodeDetails(m_pLoop.get(), HX::ZWJob_GetNodeDetails::cmd_NodeInfo, m_pNode,
                                                      "getnodedetails 2", false);
        pDetails->m_eJobStatus_set(Status::JOBSTATUS_SUCCESSFUL);
        pNoMaker->m_pZWJob_GetNodeDetails = pDetails;
        RunJob(pNoMaker);
        EXPECT_EQ(pNoMaker->m_eJobStatus, Status::JOBSTATUS_ABORTED);
        EXPECT_EQ(pNoMaker->m_sNotes_get(), "ERROR: Unable to get any information on node");
        EXPECT_EQ(Configured(), bSleeping ? -1 : -3);
        EXPECT_TRUE(m_pNode->m_vectStages.empty());
        m_pNode->m_eConfigured_set(0, "test");
    }
}

TEST_F(ZWaveConfigureManagerPeerTest, RestartingDuringStageTenDisposesOfItsSubJobs)
{
    m_pNode->m_mapScript[10] = {2, m_pNode, true};
    auto* pJob = new HX::ZWJob_ConfigureNode(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", false);
    ASSERT_TRUE(m_pLoop->AddJob(pJob));
    ASSERT_TRUE(hxtest::WaitFor([&] { return !m_pNode->m_vectSubJobs.empty(); }));
    ASSERT_EQ(m_pNode->m_vectSubJobs.size(), 1u);
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        pJob->RestartAtBeginning();
        EXPECT_TRUE(pJob->m_listPendingJobs.empty());
    }
    EXPECT_EQ(Fire(61), 1);
    Status eSub = Status::JOBSTATUS_QUEUED;
    EXPECT_TRUE(!m_pLoop->JobStatusByID(m_pNode->m_vectSubJobs[0], &eSub) || eSub == Status::JOBSTATUS_ABORTED);
    RunJob(pJob, false);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    std::vector<int> vectExpected = Range(1, 10);
    for (int i = 1; i <= 15; ++i)
        vectExpected.push_back(i);
    EXPECT_EQ(m_pNode->m_vectStages, vectExpected);
}

TEST_F(ZWaveSendDataPeerTest, ExtraNodesGoAsANodeListAndABadListSendsNothing)
{
    zwtest::PeerFrameLog log;
    auto pJob = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), Command(0x01, {0xFF}), m_pManager.get(), "multi", "",
                                                 ZWJob_SendData::sm_NoAckThenAck, 0, 0, nullptr);
    pJob->m_pExtraNodes = strdup("3,4");
    Drive(pJob.get());
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    // Method 1 is never used for a node list: one frame, acknowledged, to nodes 2, 3 and 4.
    const auto vectLines = log.Lines("H>C 01 0D 00 14 03 02 03 04 03 25 01 FF 05");
    EXPECT_EQ(vectLines.size(), 1u);
    EXPECT_EQ(log.Lines("00 13 ").size(), 0u);

    for (const char* sBad : {"3;rm", "0", "233", "3,,4", "3,", "-3", "1234", "3 ,4"})
    {
        SCOPED_TRACE(sBad);
        zwtest::PeerFrameLog before;
        m_pSwitch->m_vectCallBacks.clear();
        auto pBad = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), Command(0x01, {0xFF}), m_pManager.get(), "m", "",
                                                     ZWJob_SendData::sm_Ack, 0, 0, nullptr);
        pBad->m_pExtraNodes = strdup(sBad);
        pBad->Run();
        EXPECT_EQ(pBad->m_eJobStatus, Status::JOBSTATUS_FAILED);
        EXPECT_EQ(pBad->m_sNotes_get(), "ERROR: Bad ExtraNodes");
        EXPECT_EQ(m_pSwitch->m_vectCallBacks, std::vector<bool>{false});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(before.Lines("H>C").empty());
    }
    // More nodes than the node-list frame holds beside the command.
    std::string sMany;
    for (int i = 3; i < 63; ++i)
        sMany += std::to_string(i) + ",";
    sMany.pop_back();
    auto pMany = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), Command(0x01, {0xFF}), m_pManager.get(), "m", "",
                                                  ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    pMany->m_pExtraNodes = strdup(sMany.c_str());
    pMany->Run();
    EXPECT_EQ(pMany->m_sNotes_get(), "ERROR: Bad ExtraNodes");
}
TEST_F(ZWaveSendDataPeerTest, AFrameListReachesTheControllerInOrder)
{
    zwtest::PeerFrameLog log;
    std::list<HX::ZWaveFrame*> listFrames = {new HX::ZW_Version(m_pManager.get(), "in_v"),
                                             new HX::ZW_MemoryGetID(m_pManager.get(), "in_mgi"),
                                             new HX::ZW_Get_Init_Data(m_pManager.get(), "gn_id")};
    HX::ZWJob_GenericSendFrame job(nullptr, &listFrames, nullptr, false, false, false, m_pManager.get(), "list", "",
                                   nullptr);
    for (int i = 0; i < 10 && !job.IsDone(); ++i)
        job.Run();
    EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    std::vector<int> vectFunctions;
    for (const std::string& sLine : log.Lines("H>C 01"))
        vectFunctions.push_back(zwtest::PeerFrameLog::Bytes(sLine).at(3));
    EXPECT_EQ(vectFunctions, (std::vector<int>{0x15, 0x20, 0x02}));
    // Each frame holds the controller's answer.
    for (HX::ZWaveFrame* pFrame : job.m_listZWaveFrame)
        EXPECT_TRUE(pFrame->m_bDone && pFrame->m_pRes) << pFrame->m_sName;
}

// The firmware network (tests/zwave/firmware.cjs, a peer of its own: ctest sets
// HX_ZWAVE_NETWORK=firmware): the switch 2 (device 5), an AV control point 5 (device 7), the
// firmware node 6 (device 8), the deaf node 7 (device 9); real nodes in the manager's table, and a
// local HTTP server for the firmware images.
class ZWaveFirmwareNetworkTest : public ZWaveSendDataManagerPeerTest
{
protected:
    void SetUp() override
    {
        m_sExtraDevices =
            ",{\"id\":7,\"name\":\"AV\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_AvMisc1.xml\"}"
            ",{\"id\":8,\"name\":\"Firmware\",\"id_parent\":1,\"altid\":\"6\",\"device_file\":\"D_BinaryLight1.xml\"}"
            ",{\"id\":9,\"name\":\"Deaf\",\"id_parent\":1,\"altid\":\"7\",\"device_file\":\"D_BinaryLight1.xml\"}";
        // The base fixture first, even when skipping: its TearDown runs either way and restores
        // the log it installed.
        ZWaveSendDataManagerPeerTest::SetUp();
        const char* sNetwork = getenv("HX_ZWAVE_NETWORK");
        if (!sNetwork || std::string(sNetwork) != "firmware")
            GTEST_SKIP() << "runs against the firmware network (tests/zwave/firmware.cjs)";
        if (Stopped())
            return;
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        delete m_pSwitch;
        delete m_pGone;
        m_pSwitch = m_pGone = nullptr;
        struct
        {
            int iDevice;
            uint8_t cNode, cGeneric;
            std::vector<uint8_t> vectClasses;
        } nodes[] = {{5, 2, 0x10, {0x20, 0x25, 0x72, 0x86}}, {6, 9, 0x10, {0x25, 0x72, 0x86}},
                     {7, 5, 0x03, {0x94, 0x72, 0x86}}, {8, 6, 0x10, {0x7A, 0x72, 0x86}}, {9, 7, 0x10, {0x20, 0x25}}};
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        for (const auto& n : nodes)
        {
            HX::ZWaveNode* pNode = HX::ZWaveNode::GetZWaveNode(m_pLoop.get(), Wrapper(n.iDevice), n.cNode, 0xD3, 0x1C,
                                                               0, 4, n.cGeneric, 0x01, nullptr);
            for (uint8_t c : n.vectClasses)
                pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
            m_pLoop->m_mapZWaveNode_ByID[n.cNode] = pNode;
        }
    }

    HX::ZWaveNode* NodeOf(uint8_t cNode) { return m_pLoop->m_mapZWaveNode_ByID_Find(cNode); }

    // The Send Data requests to cNode since log began that carry the command starting with sHex
    // ("86 11").
    static size_t Sends(const zwtest::PeerFrameLog& log, uint8_t cNode, const std::string& sCommand)
    {
        char ac[16];
        snprintf(ac, sizeof(ac), "00 13 %02X ", cNode);
        size_t n = 0;
        for (const std::string& sLine : log.Lines("H>C"))
        {
            const size_t i = sLine.find(ac);
            // node, length byte, then the command
            if (i != std::string::npos && sLine.compare(i + 12, sCommand.size(), sCommand) == 0)
                ++n;
        }
        return n;
    }

    // The update job the node recorded; the manager owns it.
    HX::ZWJob_UpdateFirmware* StartUpdate(HX::ZWaveNode* pNode)
    {
        EXPECT_TRUE(pNode->UpgradeFirmware(true));
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        return pNode->m_pZWJob_UpdateFirmware;
    }

    // An image served at /files/<sName>: iSize pseudo-random bytes; its MD5.
    std::string ServeImage(const std::string& sName, size_t iSize)
    {
        std::string sImage(iSize, '\0');
        uint32_t x = 12345;
        for (char& c : sImage)
            c = char((x = x * 1103515245 + 12345) >> 16);
        std::ofstream(m_files.path + "/" + sName, std::ios::binary) << sImage;
        char acMD5[33] = {};
        mg_md5binary(acMD5, sImage.data(), int(sImage.size()));
        if (m_server.Port() == 0)
            EXPECT_TRUE(m_server.StartScript(std::string(HX_TEST_DATA_DIR) + "/../../../KolderUtils/tests/data/http_test_server.py",
                                             {"--files", m_files.path}, m_files.path + "/server.log"));
        m_mapImages[sName] = sImage;
        return acMD5;
    }
    std::string Url(const std::string& sName) { return "http://127.0.0.1:" + std::to_string(m_server.Port()) + "/files/" + sName; }

    static std::string ReadFile(const std::string& sPath)
    {
        std::ifstream in(sPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    hxtest::TempDir m_files;
    hxtest::LocalHttpServer m_server;
    std::map<std::string, std::string> m_mapImages;
};

TEST_F(ZWaveFirmwareNetworkTest, DoUpgradeReadsTheVersionOnceAndASilentNodeCostsThreeGetsWithAborts)
{
    const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
    HX::ZWaveNode* pSwitch = NodeOf(2);
    Device(5)->SetVariable(kZWaveDevice, "FirmwareUpgrade",
                           "3.22;;http://127.0.0.1:1/none;0123456789abcdef0123456789abcdef;0");
    // The nightly check: one Version Get, the mock's report fills VersionInfo, the offer waits.
    zwtest::PeerFrameLog log;
    EXPECT_FALSE(pSwitch->UpgradeFirmware(false));
    EXPECT_EQ(Sends(log, 2, "86 11"), 1u);
    EXPECT_EQ(Var(5, kZWaveDevice, "VersionInfo"), pSwitch->GetVersionAsString());
    EXPECT_EQ(int(pSwitch->m_cApplicationVersion), 3);
    EXPECT_EQ(int(pSwitch->m_cApplicationSubVersion), 22);
    EXPECT_EQ(Var(5, kZWaveDevice, "PendingUpgrade"), "http://127.0.0.1:1/none");
    EXPECT_GE(Device(5)->m_hxc_System_Message.m_iCount, 1);

    // DoUpgrade forces the offer: a job, which ends at once on a node without 0x7A.
    hxtest::ActionRequest request("urn:domovia-com:serviceId:HaDevice1", "DoUpgrade",
                                  hxtest::ActionRequest::Document("DoUpgrade", "urn:schemas-x:service:X:1", "").c_str());
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    HX::NodeCommandList list;
    std::string sText;
    EXPECT_TRUE(pSwitch->ReceivedMessage(&wrapper, list, sText, nullptr, nullptr));
    HX::ZWJob_UpdateFirmware* pJob = nullptr;
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        pJob = pSwitch->m_pZWJob_UpdateFirmware;
    }
    // The manager's thread may already have run the job, which then failed and let the node go of it.
    if (pJob)
    {
        RunJob(pJob, false);
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_FAILED);
    }
    EXPECT_EQ(LinesWith("ZWJob_UpdateFirmware::JobFailed").size(), 1u);

    // A node the network lacks: three Version Gets, each followed by a Send Data Abort, no job.
    HX::ZWaveNode* pGone = NodeOf(9);
    PeerMode(9, "fail");
    Device(6)->SetVariable(kZWaveDevice, "FirmwareUpgrade",
                           "0.0;;http://127.0.0.1:1/none;0123456789abcdef0123456789abcdef;1");
    zwtest::PeerFrameLog logGone;
    EXPECT_FALSE(pGone->UpgradeFirmware(true));
    EXPECT_EQ(Sends(logGone, 9, "86 11"), 3u);
    std::vector<std::string> vectOrder;
    for (const std::string& sLine : logGone.Lines("H>C 01 "))
    {
        std::vector<uint8_t> b = zwtest::PeerFrameLog::Bytes(sLine);
        if (b.size() > 4 && b[2] == 0x00 && (b[3] == 0x13 || b[3] == 0x16))
            vectOrder.push_back(b[3] == 0x13 ? "get" : "abort");
    }
    EXPECT_EQ(vectOrder, (std::vector<std::string>{"get", "abort", "get", "abort", "get", "abort"}));
    EXPECT_EQ(pGone->m_pZWJob_UpdateFirmware, nullptr);
    EXPECT_EQ(Var(6, kZWaveDevice, "VersionInfo"), "(missing)");
}

TEST_F(ZWaveFirmwareNetworkTest, AnAvControlPointsActionReachesTheNodeAsASimpleAvControlSet)
{
    HX::ZWaveNode* pAv = NodeOf(5);
    ASSERT_STREQ(pAv->GetClassName(), "ZWaveAvControlPoint");
    zwtest::PeerFrameLog log;
    std::vector<ZWJob_SendData*> vectJobs = Act(pAv, "urn:domovia-com:serviceId:DiscretePower1", "On", "");
    ASSERT_EQ(vectJobs.size(), 1u);
    RunJob(vectJobs[0]);
    EXPECT_EQ(vectJobs[0]->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    ASSERT_EQ(Sends(log, 5, "94 01"), 1u);
    EXPECT_EQ(log.Lines(" 00 00 00 00 F8 ").size(), 1u);
}

TEST_F(ZWaveFirmwareNetworkTest, AnImageFromALocalServerReachesTheNodeByteForByte)
{
    const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
    HX::ZWaveNode* pNode = NodeOf(6);
    pNode->m_cLibraryType = 3;  // version known: the update starts at once
    pNode->m_cApplicationVersion = 1;
    const std::string sMD5 = ServeImage("fw.bin", 64 * 1024);
    Device(8)->SetVariable(kZWaveDevice, "VersionInfo", pNode->GetVersionAsString().c_str());
    Device(8)->SetVariable(kZWaveDevice, "PendingUpgrade", Url("fw.bin").c_str());
    Device(8)->SetVariable(kZWaveDevice, "FirmwareUpgrade", ("1.0;;" + Url("fw.bin") + ";" + sMD5 + ";1").c_str());
    const std::string sLog = getenv("HX_ZWAVE_LOG");
    std::remove((sLog + ".image").c_str());
    HX::ZWJob_UpdateFirmware* pJob = StartUpdate(pNode);
    ASSERT_NE(pJob, nullptr);
    RunJob(pJob, false, 2, 300, 10);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL) << pJob->m_sNotes_get();
    if (HasFailure())
        for (const std::string& sLine : LinesWith("ZWJob_UpdateFirmware"))
            fprintf(stderr, "%s\n", sLine.substr(0, 300).c_str());
    const std::string sImage = ReadFile(sLog + ".image");
    EXPECT_EQ(sImage.size(), m_mapImages["fw.bin"].size());
    EXPECT_TRUE(sImage == m_mapImages["fw.bin"]);
    const std::string sSummary = ReadFile(sLog + ".fw.json");
    EXPECT_NE(sSummary.find("\"reports\":1639,\"crcErrors\":0,\"bytes\":65536"), std::string::npos) << sSummary;
    EXPECT_EQ(Var(8, kZWaveDevice, "PendingUpgrade"), "");
    // Interviewed anew: what the node said before the update is forgotten.
    EXPECT_EQ(Var(8, kZWaveDevice, "FirmwareInfo"), "");
    EXPECT_EQ(pNode->m_pZWJob_UpdateFirmware, nullptr);
}

TEST_F(ZWaveFirmwareNetworkTest, ABadImageIsRefusedBeforeAnythingGoesToTheNode)
{
    const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
    HX::ZWaveNode* pNode = NodeOf(6);
    pNode->m_cLibraryType = 3;
    pNode->m_cApplicationVersion = 1;
    Device(8)->SetVariable(kZWaveDevice, "VersionInfo", pNode->GetVersionAsString().c_str());
    std::string sUpper = ServeImage("good.bin", 4096);
    for (char& c : sUpper)
        c = char(toupper(c));
    struct Case
    {
        std::string sName;
        std::string sMD5;
    } cases[] = {{"good.bin", sUpper}, {"short.bin", ServeImage("short.bin", 99)}, {"missing.bin", sUpper}};
    for (const Case& c : cases)
    {
        Device(8)->SetVariable(kZWaveDevice, "FirmwareUpgrade", ("1.0;;" + Url(c.sName) + ";" + c.sMD5 + ";1").c_str());
        zwtest::PeerFrameLog log;
        HX::ZWJob_UpdateFirmware* pJob = StartUpdate(pNode);
        ASSERT_NE(pJob, nullptr);
        RunJob(pJob, false);
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_FAILED) << c.sName;
        EXPECT_EQ(pJob->m_sNotes_get(), "GET_LANG(downloading_firmware_failed,Firmware download failed)");
        EXPECT_EQ(Sends(log, 6, "7A"), 0u) << c.sName;
    }
}

TEST_F(ZWaveFirmwareNetworkTest, TheStressTestCountsWhatTheNodeAcknowledgedAndAnswered)
{
    struct Case
    {
        uint8_t cNode;
        const char* sDirect;
        const char* sPolls;
    } cases[] = {{2, "Sent 10 direct pings, 10 were ok", "Sent 10 polls, 10 were ok"},
                 {7, "Sent 10 direct pings, 0 were ok", "Sent 10 polls, 0 were ok"}};
    for (const Case& c : cases)
    {
        zwtest::PeerFrameLog log;
        auto* pJob = new HX::ZWJob_StressNode(m_pLoop.get(), "stress node", NodeOf(c.cNode));
        RunJob(pJob);
        const std::string sNotes = pJob->m_sNotes_get();
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(sNotes.rfind("Starting stress test of node " + std::to_string(c.cNode) + "\n", 0), 0u) << sNotes;
        EXPECT_NE(sNotes.find(c.sDirect), std::string::npos) << sNotes;
        EXPECT_NE(sNotes.find(std::string("Sent 10 pings, ") + (c.cNode == 2 ? "10" : "0") + " were ok"),
                  std::string::npos) << sNotes;
        EXPECT_NE(sNotes.find(c.sPolls), std::string::npos) << sNotes;
        EXPECT_EQ(Sends(log, c.cNode, "F0 01"), 20u);
        EXPECT_EQ(Sends(log, c.cNode, "20 02"), 10u);
    }
}

TEST_F(ZWaveFirmwareNetworkTest, APowerLevelTestSendsItsFramesBetweenTheTwoSettings)
{
    const char kNetworkService[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
    for (int iCount : {0, 5})
    {
        zwtest::PeerFrameLog log;
        auto* pJob = new HX::ZWJob_TestNode(m_pLoop.get(), "test_node", 2, 1, iCount);
        RunJob(pJob);
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        std::vector<std::string> vectOrder;
        for (const std::string& sLine : log.Lines("H>C 01 "))
        {
            std::vector<uint8_t> b = zwtest::PeerFrameLog::Bytes(sLine);
            if (b.size() > 5 && b[3] == 0x17)
                vectOrder.push_back("level " + std::to_string(b[4]));
            else if (b.size() > 9 && b[3] == 0x13 && b[4] == 2 && b[6] == 0xF0)
                vectOrder.push_back("test " + std::to_string(b[8]));
        }
        std::vector<std::string> vectWanted = {"level 1"};
        for (int i = 0; i < iCount; ++i)
            vectWanted.push_back("test 1");
        vectWanted.push_back("level 0");
        EXPECT_EQ(vectOrder, vectWanted) << iCount;
        EXPECT_EQ(Var(1, kNetworkService, "TestNode"), iCount ? "2,1,5" : "2,0,0");
    }
    // No such node: failed before it runs, and the variable says the test did not run.
    HX::ZWJob_TestNode missing(m_pLoop.get(), "test_node", 99, 1, 5);
    EXPECT_EQ(missing.m_eJobStatus, Status::JOBSTATUS_FAILED);
    EXPECT_EQ(Var(1, kNetworkService, "TestNode"), "99,0x00");
}

// Whole configurations by the engine's own stages against the mock network of
// tests/zwave/configure.cjs (its own ctest entry): node 2, a binary switch with Configuration, Node
// Naming and Association.
class CourseNode : public HX::ZWaveNode
{
public:
    CourseNode(HX::ZWaveJobHandler* pManager, HX::Device_Hubrix* pDevice, uint8_t cNodeID)
        : ZWaveNode(pManager, "D_BinaryLight1.xml", pDevice, cNodeID, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr)
    {
        for (uint8_t c : {0x25, 0x32, 0x70, 0x71, 0x72, 0x77, 0x85, 0x86})
            m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
    }
};

class ZWaveConfigCourseTest : public ZWaveSendDataManagerPeerTest
{
protected:
    void SetUp() override
    {
        ZWaveSendDataManagerPeerTest::SetUp();
        if (Stopped())
            return;
        m_pNode = ReplaceSwitch<CourseNode>();
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        m_pLoop->m_bAutoConfigure = true;
        m_pLoop->m_cNodeID = 1;  // the mock controller's, as the start learns it
        m_pLoop->m_mapZWaveNode_ByDevice[5] = m_pNode;
        m_pLoop->m_mapZWaveNode_ByDevice[6] = m_pGone;
        Device(5)->SetVariable(zwtest::kZWaveDevice, "NodeInfo", "25,32,70,71,72,77,85,86,");
    }
    // ConfigureNode as a user's Reconfigure calls it, run to the job's end.
    HX::ZWJob_ConfigureNode* Configure()
    {
        HX::ZWJob_ConfigureNode* pJob = m_pNode->ConfigureNode(true, true, false, false, true);
        EXPECT_NE(pJob, nullptr);
        if (pJob)
            RunJob(pJob, false);
        return pJob;
    }
    CourseNode* m_pNode = nullptr;  // the manager's
};

TEST_F(ZWaveConfigCourseTest, TheMockSwitchIsInterviewedAndSetUpThroughTheStages)
{
    Device(5)->SetVariable(zwtest::kZWaveDevice, "VariablesSet", "3,1,5,4,2h,012c,7,d,");
    Device(5)->SetVariable(zwtest::kZWaveDevice, "AssociationSet", "1,6");
    Device(5)->SetVariable(kHaDevice, "ConfigActions", "0x25 0x01 0xFF");
    zwtest::PeerFrameLog log;
    HX::ZWJob_ConfigureNode* pJob = Configure();
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL) << pJob->m_sNotes_get();
    EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Node Successfully Configured");
    EXPECT_EQ(Var(5, kHaDevice, "Configured"), "1");
    // The node's own name, its versions, the parameters read back, the name written once.
    EXPECT_EQ(Device(5)->m_sDescription, "Kitchen");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "InitialName"), "Kitchen");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "ConfiguredName"), "Kitchen");
    EXPECT_NE(m_pNode->m_cLibraryType, 0);
    EXPECT_NE(Var(5, zwtest::kZWaveDevice, "VersionInfo"), "(missing)");
    EXPECT_EQ(log.Lines("00 13 02 02 72 04").size(), 1u) << "the maker asked for";
    EXPECT_NE(m_pNode->m_iManufacturer, 0);
    // What the mock's meter (electric, kWh and W) and notifications (types 1 and 7) told.
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "MeterType"), "1");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "MeterScale"), "5");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "AlarmType"), "0x1,0x7,");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "SubscribedAlarms"), ",0x1,0x7,");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "ManufacturerInfo"), "65535,65535,65534");
    EXPECT_EQ(log.Lines("00 13 02 04 71 06 07 FF").size(), 1u);
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "VariablesGet"), "3,5,4,300,7,9,");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "ConfiguredVariable"), "3,1,5,4,2h,012c,7,d,");
    EXPECT_EQ(log.Lines("00 13 02 06 70 04 04 02 01 2C").size(), 1u);
    EXPECT_EQ(log.Lines("00 13 02 03 25 01 FF").size(), 1u) << "the final action";
    EXPECT_EQ(log.Lines("00 13 02 13 77 01 00 4B 69 74 63 68 65 6E 00").size(), 1u) << "the name written";
    // The user's association (device 6 is node 9) and the controller in both groups, read back.
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "AssociationGet"), "1,6,;");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "ConfiguredAssoc"), "1,6");
    const std::string sState = zwtest::PeerControl("{\"cmd\":\"state\",\"node\":2}");
    EXPECT_NE(sState.find("\"assoc_1\":[9,1]"), std::string::npos) << sState;
    EXPECT_NE(sState.find("\"assoc_2\":[1]"), std::string::npos) << sState;

    // Configured again: the associations are written and the notifications subscribed already.
    m_pNode->m_eConfigured_set(0, "test");
    zwtest::PeerFrameLog again;
    pJob = Configure();
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Node Successfully Configured");
    for (const std::string& sLine : again.Lines("H>C"))
    {
        EXPECT_EQ(sLine.find(" 85 0"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find(" 71 06 "), std::string::npos) << "subscribed once: " << sLine;
    }
}

TEST_F(ZWaveConfigCourseTest, ANodeThatDoesNotAnswerFailsAtItsStage)
{
    // The name is known already, so the Version request is the first send: it fails. A failed
    // sub-job would abort the job; with failures hidden the stage itself finds the report missing.
    Device(5)->SetVariable(zwtest::kZWaveDevice, "InitialName", "Kitchen");
    Device(5)->SetVariable(kHaDevice, "IgnoreConfigFails", "1");
    PeerMode(2, "fail");
    HX::ZWJob_ConfigureNode* pJob = Configure();
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_EQ(pJob->m_sNotes_get(), "Failed at: Please wait! Getting the manufacturer");
    EXPECT_EQ(Var(5, kHaDevice, "Configured"), "-3");
}
}  // namespace
