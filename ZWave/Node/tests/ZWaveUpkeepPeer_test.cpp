// A node's network upkeep against the controller peer (run under tests/zwave/run.sh; skipped
// otherwise): the neighbour update and the return-route assignment on the line, the removal of a
// failed node, a node's own reset notification queuing its removal, the reset of the whole
// network, the nodes' clocks and the network stress test.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "Engine/EngineGlobals.h"
#include "KolderClock.h"
#include "KolderUtils/tests/WaitFor.h"
#include "KolderLock.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveRouteList.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace
{
using namespace zwtest;
using nsJobHandler::Job;
const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";

// A node whose report dispatch knows only Device Reset Locally, as the full dispatcher sends it.
class ResetNode : public HX::ZWaveNode
{
public:
    using HX::ZWaveNode::ZWaveNode;
    bool HandlePollUpdate(HX::ZW_ApplicationCommandHandler* pCommand, bool* pbHandled) override
    {
        if (pCommand->m_cCommandClass == 0x5A && pCommand->m_cCommand == 0x01)
            return HandlePollUpdate_Device_Reset_Locally(pCommand);
        return false;
    }
};

class ZWaveUpkeepPeerTest : public ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        if (!LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
        // The link waits on the clock: let it run.
        KolderClock::Reset();
        // The peer's nodes 2 and 3 with their devices 102 and 103, and a manager connected to it.
        const std::string sOthers = PeerNodeDevices();
        std::vector<std::string> states = {State(kNetwork, "ComPort", "/dev/ttyS0")};
        if (m_bExplicitRoutes)
        {
            states.push_back(State(kNetwork, "Use45", "1"));
            states.push_back(State(kNetwork, "UseMR", "1"));
            states.push_back(State(kNetwork, "LimitNeighbors", "1"));
        }
        Make(states, 12, sOthers);
        ASSERT_FALSE(HasFatalFailure());
        m_pManagerRun = Manage();
        ASSERT_TRUE(m_pManagerRun->StartThread());
        ASSERT_TRUE(WaitFor([&] { return m_pManagerRun->m_bConnected; }));
    }
    void TearDown() override
    {
        // A test may end as soon as its frame is on the line. The sends still in flight end there
        // before the manager goes: the mock controller answers a new send while one still awaits
        // its callback with nothing, and stays busy for every test after this one.
        if (m_pManagerRun)
            WaitFor([&] {
                KolderLock lock(&m_pManagerRun->m_ThreadMutex, __FILE__, __LINE__);
                const std::list<Job*>& jobs = m_pManagerRun->m_listJob;
                return std::none_of(jobs.begin(), jobs.end(), [](Job* p) {
                    return p->m_eJobStatus == Job::JOBSTATUS_RUNNING || p->m_eJobStatus == Job::JOBSTATUS_WAITING ||
                           p->m_eJobStatus == Job::JOBSTATUS_PENDINGDATA;
                });
            }, 30000);
        ZWaveManagerTest::TearDown();
    }

    // Waits for pred, meanwhile handing the frames the manager received (transmit callbacks, node
    // reports) to their jobs and nodes, as the alarm thread does: only when due, since a frame that
    // meets a job awaiting its callback is posted again a second later, and delivering that at once
    // would spin here for as long as the job waits.
    template <typename F>
    bool WaitFor(F pred, int iMs = hxtest::kWaitForMs)
    {
        return hxtest::WaitFor(pred, iMs, [&] {
            while (Fire(52, kOnlyDue) > 0)
            {
            }
        });
    }

    // Waits (up to iMs) for job iJobID to end, as WaitFor does; and while that job is the only one
    // of the manager, waits for a time of its own and nothing is under way (no frame held back, the
    // peer idle, 200 ms without a change) moves the clock to that time instead of waiting it out.
    bool WaitForJobEnd(int iJobID, Job::JobStatus& eStatus, int iMs)
    {
        int iQuietMs = 0;
        return WaitFor([&] {
            if (m_pManagerRun->JobStatusByID(iJobID, &eStatus) && Job::IsDone(eStatus))
                return true;
            time_t tNext = 0;
            {
                KolderLock lock(&m_pManagerRun->m_ThreadMutex, __FILE__, __LINE__);
                const std::list<Job*>& jobs = m_pManagerRun->m_listJob;
                if (jobs.size() == 1 && jobs.front()->m_iJobID == iJobID &&
                    jobs.front()->m_eJobStatus == Job::JOBSTATUS_WAITING)
                    tNext = jobs.front()->m_tNextRunAttempt;
            }
            if (tNext <= KolderClock::Now() || FramePending() || zwtest::PeerBusy() != 0)
            {
                iQuietMs = 0;
                return false;
            }
            if ((iQuietMs += 10) >= 200)
            {
                iQuietMs = 0;
                KolderClock::Advance(int64_t(tNext - KolderClock::Now()) * 1000);
            }
            return false;
        }, iMs);
    }
    bool FramePending()
    {
        return zwtest::FrameHeldBack(m_pEngine->m_pAlarmManager);
    }

    // A node of the manager (which owns it from now on).
    template <typename NodeClass = HX::ZWaveNode>
    HX::ZWaveNode* AddNode(int iNode, uint8_t cCapability = 0xD3, uint8_t cSecurity = 0x1C)
    {
        HX::ZWaveNode* pNode = new NodeClass(m_pManagerRun, "D_BinaryLight1.xml",
                                             m_pEngine->m_hxc_Device_Hubrix_Find(100 + iNode), uint8_t(iNode),
                                             cCapability, cSecurity, 0, 4, 0x10, 0x01, nullptr, nullptr);
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pManagerRun->m_mapZWaveNode_ByID[uint8_t(iNode)] = pNode;
        return pNode;
    }

    // The frames sent to the controller since log was made, each as "<function> <first byte>",
    // in order.
    static std::vector<std::string> HostRequests(const PeerFrameLog& log)
    {
        std::vector<std::string> out;
        for (const std::string& sLine : log.Lines("H>C 01 "))
        {
            std::vector<uint8_t> bytes = PeerFrameLog::Bytes(sLine);
            if (bytes.size() >= 6 && bytes[2] == 0x00 && bytes[3] != 0x04)
                out.push_back(HexByte(bytes[3]) + " " + HexByte(bytes[4]));
        }
        return out;
    }
    static std::string HexByte(uint8_t c)
    {
        char s[3];
        snprintf(s, sizeof(s), "%02X", c);
        return s;
    }
    static bool Has(const std::vector<std::string>& vect, const std::string& s)
    {
        return std::find(vect.begin(), vect.end(), s) != vect.end();
    }

    HX::ZWaveJobHandler* m_pManagerRun = nullptr;
    bool m_bExplicitRoutes = false;
};

// The same with explicit routes on: Send Data goes out with the node's current route.
class ZWaveRoutePeerTest : public ZWaveUpkeepPeerTest
{
protected:
    void SetUp() override
    {
        m_bExplicitRoutes = true;
        ZWaveUpkeepPeerTest::SetUp();
    }
};

TEST_F(ZWaveUpkeepPeerTest, TheNeighbourUpdateAndThenTheReturnRouteGoOutForTheNode)
{
    HX::ZWaveNode* pNode = AddNode(2);
    PeerFrameLog log;
    ASSERT_TRUE(pNode->CheckARR_NNU(0));
    // The second is queued once the first has run: the neighbour update ends with its "done".
    ASSERT_TRUE(WaitFor([&] { return Has(HostRequests(log), "48 02"); }));
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& sLine : log.Lines("C>H 01 05 00 48 "))
            if (PeerFrameLog::Bytes(sLine)[5] == 0x22)
                return true;
        return false;
    }));
    ASSERT_TRUE(pNode->CheckARR_NNU(0));
    ASSERT_TRUE(WaitFor([&] { return Has(HostRequests(log), "46 02"); }));
    const std::vector<std::string> requests = HostRequests(log);
    EXPECT_LT(std::find(requests.begin(), requests.end(), "48 02"), std::find(requests.begin(), requests.end(), "46 02"));
    // The return route leads to the controller (node 1).
    const std::vector<std::string> arr = log.Lines("H>C 01 06 00 46 02 01");
    EXPECT_EQ(arr.size(), 1u);
    // Each made once, now.
    for (const char* sVariable : {"LastNnu", "LastArr"})
    {
        const std::string s = Device(102)->GetVariable(kZWaveDevice, sVariable, true);
        EXPECT_EQ(s.substr(s.find(',')), ",1") << sVariable;
        EXPECT_NEAR(double(atoll(s.c_str())), double(KolderClock::Now()), 30) << sVariable;
    }
    EXPECT_FALSE(pNode->CheckARR_NNU(0)) << "nothing more due within the hour";
}

TEST_F(ZWaveUpkeepPeerTest, RemoveProbesTheNodeThenRemovesItAndTheEngineReloads)
{
    HX::ZWaveNode* pNode = AddNode(3);
    PeerFrameLog log;
    HX::UPnPActionWrapper action(nullptr, m_pEngine.get());
    ASSERT_TRUE(pNode->ReceivedMessage_Remove(&action));
    ASSERT_NE(action.m_iJobID, 0);
    Job::JobStatus eStatus = Job::JOBSTATUS_QUEUED;
    ASSERT_TRUE(WaitFor([&] {
        return m_pManagerRun->JobStatusByID(action.m_iJobID, &eStatus) && Job::IsDone(eStatus);
    }));
    EXPECT_EQ(eStatus, Job::JOBSTATUS_SUCCESSFUL);
    // The probe (Send Data of F0 01 FF to node 3) first, then the removal of node 3.
    const std::vector<std::string> requests = HostRequests(log);
    auto itProbe = std::find(requests.begin(), requests.end(), "13 03");
    auto itRemove = std::find(requests.begin(), requests.end(), "61 03");
    ASSERT_NE(itProbe, requests.end());
    ASSERT_NE(itRemove, requests.end());
    EXPECT_LT(itProbe, itRemove);
    bool bProbe = false;
    for (const std::string& sLine : log.Lines(" 00 13 03 "))
        bProbe = bProbe || sLine.find(" F0 01 FF ") != std::string::npos;
    EXPECT_TRUE(bProbe);
    EXPECT_TRUE(WaitFor([&] { return g_bDidAReload.load(); })) << "the engine reloads after the removal";
}

TEST_F(ZWaveUpkeepPeerTest, ANodesResetNotificationQueuesItsRemoval)
{
    AddNode<ResetNode>(3);
    PeerFrameLog log;
    ASSERT_NE(PeerControl("{\"cmd\":\"send\",\"node\":3,\"command\":[90,1]}").find("\"ok\":true"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return Has(HostRequests(log), "61 03"); }));
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_Device_Reset_Locally node 3 device 103 send").size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return g_bDidAReload.load(); }));
}

TEST_F(ZWaveRoutePeerTest, AFailedSendMovesTheNodeToItsNextRouteInTheNextSendData)
{
    ASSERT_TRUE(m_pManagerRun->m_bUseMR);
    HX::ZWaveNode* pNode = AddNode(2);
    AddNode(3);
    // The heal's lists: node 2 reaches the controller through 3 (5 + 1) or directly (10).
    auto** ppLists = new HX::ZWaveRouteList*[2];
    ppLists[0] = new HX::ZWaveRouteList(pNode);
    ppLists[0]->AddLink(nullptr, 10);
    ppLists[0]->AddLink(m_pManagerRun->m_mapZWaveNode_ByID_Find(3), 5);
    ppLists[1] = new HX::ZWaveRouteList(m_pManagerRun->m_mapZWaveNode_ByID_Find(3));
    ppLists[1]->AddLink(nullptr, 1);
    m_pManagerRun->m_pZWaveRouteList_set(ppLists, 2);
    m_pManagerRun->SerializeRouteData();
    m_pManagerRun->RecalculateAllRoutes();
    EXPECT_EQ(std::string(Device(102)->GetVariable(kZWaveDevice, "AutoRoute", true)), "3-6,0-10");

    // Node 2 does not answer: each attempt fails, and the next goes out over the next route.
    ASSERT_NE(PeerControl("{\"cmd\":\"senddata\",\"node\":2,\"mode\":\"fail\"}").find("\"ok\":true"),
              std::string::npos);
    PeerFrameLog log;
    const uint8_t cOn = 0xFF;
    auto* pJob = new HX::ZWJob_SendData(pNode, new HX::ZWaveCommand(0x20, 0x01, "on", &cOn, 1,
                                                                    HX::ZWaveCommand::ppc_None, false),
                                        m_pManagerRun, "basic on", "", HX::ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    pJob->m_iMaxRetries = 1;
    const int iJobID = pJob->m_iJobID;
    ASSERT_TRUE(m_pManagerRun->AddJob(pJob));
    Job::JobStatus eStatus = Job::JOBSTATUS_QUEUED;
    ASSERT_TRUE(WaitFor([&] { return m_pManagerRun->JobStatusByID(iJobID, &eStatus) && Job::IsDone(eStatus); }, 30000));
    PeerControl("{\"cmd\":\"senddata\",\"node\":2,\"mode\":\"normal\"}");
    EXPECT_NE(eStatus, Job::JOBSTATUS_SUCCESSFUL);

    // Each Send Data over a route: node, length, 20 01 FF, options, the four route bytes, id.
    std::vector<std::string> vectRoutes;
    for (const std::string& sLine : log.Lines("H>C 01 0E 00 19 02 03 20 01 FF "))
    {
        const std::vector<uint8_t> bytes = PeerFrameLog::Bytes(sLine);
        vectRoutes.push_back(HexByte(bytes[9]) + " " + HexByte(bytes[10]) + HexByte(bytes[11]) +
                             HexByte(bytes[12]) + HexByte(bytes[13]));
    }
    // Through 3 (automatic routing off), then direct (option 0x10).
    EXPECT_EQ(vectRoutes, (std::vector<std::string>{"01 03000000", "11 00000000"}));
    EXPECT_EQ(std::string(Device(102)->GetVariable(kZWaveDevice, "AutoRoute", true)), "3-6x,0-10x");
    EXPECT_EQ(std::string(Device(102)->GetVariable(kZWaveDevice, "AllRoutesFailed", true)), "1");
    EXPECT_EQ(pNode->m_cManualRoute[0], 0) << "no route left: the module routes by itself";
    EXPECT_EQ(ReadRootFile("/etc/vesk/route.data"), std::string("\x02\x02\x02\x03\x05\x00\x0a\x03\x01\x00\x01", 11));
}

// A whole-network heal of the three mock nodes walks its stages on the manager's thread: network
// update, neighbour updates, routing information, the route search over explicit routes, the
// battery wait and the stress test (none asked for).
TEST_F(ZWaveRoutePeerTest, AHealWalksItsStagesAgainstThePeer)
{
    for (int iNode : {2, 3})
        AddNode(iNode);
    AddNode(4, 0x53, 0x20);  // the door lock listens frequently
    m_pManagerRun->m_cSUCNodeID = 3;  // a SUC to ask for the network update
    PeerFrameLog log;
    auto* pHeal = new HX::ZWJob_HealNetwork(m_pManagerRun, nullptr, "heal network", 0, 0, false, false, 0, 0, 0);
    pHeal->m_cPriority_set(71);
    const int iJobID = pHeal->m_iJobID;
    EXPECT_EQ(ReadRootFile("/etc/vesk/heal.in.progress"), "0 0 0 0 0 0 0 0");
    ASSERT_TRUE(m_pManagerRun->AddJob(pHeal));
    Job::JobStatus eStatus = Job::JOBSTATUS_QUEUED;
    ASSERT_TRUE(WaitForJobEnd(iJobID, eStatus, 120000));
    EXPECT_EQ(eStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(ReadRootFile("/etc/vesk/heal.in.progress"), "(none)");

    const std::vector<std::string> requests = HostRequests(log);
    for (const char* s : {"53", "48 02", "48 03", "48 04", "80 02", "80 03", "80 04", "19 02", "19 03", "19 04"})
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                                [&](const std::string& r) { return r.compare(0, strlen(s), s) == 0; }))
            << s;
    // The neighbours the controller reported, and the routes the search found.
    EXPECT_EQ(std::string(Device(102)->GetVariable(kZWaveDevice, "Neighbors", true)), "3,4,");
    EXPECT_NE(std::string(Device(102)->GetVariable(kZWaveDevice, "AutoRoute", true)), "");
    EXPECT_NE(ReadRootFile("/etc/vesk/route.data"), "(none)");
}

// The reset of the whole network: the notifications, the wiped memory, the factory reset, the new
// home id and the SUC set-up on the line, then the engine's reload.
class ZWaveResetPeerTest : public ZWaveUpkeepPeerTest
{
protected:
    // Runs ResetNetwork with the argument elements sArguments and waits for the reload it ends with.
    void Reset(const std::string& sArguments)
    {
        hxtest::ActionRequest request(
            kNetwork, "ResetNetwork",
            hxtest::ActionRequest::Document("ResetNetwork", "urn:schemas-domovia-com:service:ZWaveNetwork:1",
                                            sArguments)
                .c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        m_pZWave->HandleActionRequest_ResetNetwork(&wrapper);
        EXPECT_EQ(wrapper.m_iJobID, 0);
        ASSERT_TRUE(WaitFor([&] { return g_bDidAReload.load(); }, 120000)) << "the engine reloads";
    }
    // The peer's memory from iAddress on, as "[b,b,...]".
    static std::string Memory(int iAddress, int iLength)
    {
        const std::string s = PeerControl("{\"cmd\":\"memory\",\"address\":" + std::to_string(iAddress) +
                                          ",\"length\":" + std::to_string(iLength) + "}");
        const size_t i = s.find('[');
        return i == std::string::npos ? s : s.substr(i, s.find(']') - i + 1);
    }
    static size_t Count(const std::vector<std::string>& requests, const std::string& sPrefix)
    {
        return size_t(std::count_if(requests.begin(), requests.end(),
                                    [&](const std::string& r) { return r.compare(0, sPrefix.size(), sPrefix) == 0; }));
    }
    // The home id as the peer keeps it in memory (address 0x1905).
    static constexpr int kHomeAt = 0x1905;
    const std::string kPeerHome = "[192,255,238,1]";
};

TEST_F(ZWaveResetPeerTest, TheControllersTargetsHearOfTheResetBeforeTheModuleGetsItsNewID)
{
    AddNode(3);
    Device(1)->SetVariable(kZWaveDevice, "AssociationSet", "7,3");
    ASSERT_EQ(Memory(kHomeAt, 4), kPeerHome);
    PeerFrameLog log;
    Reset("<HomeID>C0FFEE2A</HomeID>");
    const std::vector<std::string> requests = HostRequests(log);
    // One notification, to node 3 (node 7 is no node of the network), then the factory reset, the
    // new id and the SIS set-up.
    EXPECT_EQ(log.Lines(" 00 13 03 02 5A 01 ").size(), 1u);
    EXPECT_EQ(Count(requests, "13 07"), 0u);
    auto itNotify = std::find(requests.begin(), requests.end(), "13 03");
    auto itReset = std::find_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("42", 0) == 0; });
    auto itSUC = std::find_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("52 01", 0) == 0; });
    ASSERT_NE(itNotify, requests.end());
    ASSERT_NE(itReset, requests.end());
    ASSERT_NE(itSUC, requests.end());
    EXPECT_LT(itNotify, itReset);
    EXPECT_LT(itReset, itSUC);
    EXPECT_EQ(Count(requests, "54 01"), 1u);
    EXPECT_EQ(Memory(kHomeAt, 4), "[192,255,238,42]");
    EXPECT_EQ(int(m_pManagerRun->m_cQuitAfterThisJob), 3) << "a critical reload";
}

TEST_F(ZWaveResetPeerTest, ZeroMemoryWipesTheModuleInBlocksBeforeTheReset)
{
    ASSERT_TRUE(m_pManagerRun->PutByte(0x0100, 0x55));
    ASSERT_TRUE(m_pManagerRun->PutByte(0x3FFF, 0x66));
    m_pManagerRun->m_bUse45 = true;
    PeerFrameLog log;
    Reset("<ZeroMemory>1</ZeroMemory><ResetMode>SUC</ResetMode>");
    std::vector<int> vectOffsets;
    for (const std::string& sLine : log.Lines("H>C 01 44 00 24 "))
    {
        const std::vector<uint8_t> bytes = PeerFrameLog::Bytes(sLine);
        ASSERT_EQ(bytes.size(), 70u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.begin() + 8), (std::vector<uint8_t>{0, 60}));
        EXPECT_EQ(std::count(bytes.begin() + 8, bytes.begin() + 68, 0), 60);
        vectOffsets.push_back(bytes[4] * 256 + bytes[5]);
    }
    ASSERT_EQ(vectOffsets.size(), 274u);
    for (size_t i = 0; i < vectOffsets.size(); ++i)
        EXPECT_EQ(vectOffsets[i], int(i) * 60);
    EXPECT_EQ(Memory(0x0100, 1), "[0]");
    EXPECT_EQ(Memory(0x3FFF, 1), "[0]");
    EXPECT_EQ(Memory(kHomeAt, 4), kPeerHome) << "the factory reset puts the module's own id back";
    // In 4.5 mode no SUC frames follow, and there is no job to send them.
    const std::vector<std::string> requests = HostRequests(log);
    EXPECT_EQ(Count(requests, "52"), 0u);
    EXPECT_EQ(Count(requests, "54"), 0u);
    EXPECT_EQ(Count(requests, "42"), 1u);
    EXPECT_TRUE(LinesWith("ZWave::CMD_Reset (QuitAfterThisJob)").empty());
}

TEST_F(ZWaveResetPeerTest, AnInvalidHomeIDIsRefusedAndTheResetStillRuns)
{
    for (const char* sHomeID : {"zz", "0", "FFFFFFFF", "123456789"})
    {
        SCOPED_TRACE(sHomeID);
        g_bDidAReload = false;
        m_pManagerRun = Manage();
        ASSERT_TRUE(m_pManagerRun->StartThread());
        ASSERT_TRUE(WaitFor([&] { return m_pManagerRun->m_bConnected; }));
        PeerFrameLog log;
        Reset(std::string("<ResetMode>none</ResetMode><HomeID>") + sHomeID + "</HomeID>");
        const std::vector<std::string> requests = HostRequests(log);
        EXPECT_EQ(Count(requests, "42"), 1u);
        EXPECT_EQ(Count(requests, "22"), 0u) << "nothing written";
        EXPECT_EQ(Count(requests, "52"), 0u) << "no SUC set-up in mode none";
        EXPECT_EQ(Memory(kHomeAt, 4), kPeerHome);
    }
    EXPECT_EQ(LinesWith("ZWave::DoResetNetwork ignoring the invalid home id").size(), 4u);
}

TEST_F(ZWaveUpkeepPeerTest, ClockNodesGetTheirTimeOnTheLine)
{
    HX::ZWaveNode* pNode = AddNode(2);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        pNode->m_mapCommandClasses_Add(0x81, HX::CommandClass_Plain, nullptr);
        pNode->m_mapCommandClasses_Add(0x4E, HX::CommandClass_Plain, nullptr);
    }
    Device(102)->m_eConfigured = HX::Device_Basic::CONFIGURED_YES;
    m_pUserData->m_tLoadTime = int32_t(KolderClock::Now());
    PeerFrameLog log;
    m_pManagerRun->UpdateDeviceTimes();
    // The clock, then the lock's offset (each tried once); the mock switch takes neither class, so
    // the node's time stays unrecorded.
    ASSERT_TRUE(WaitFor([&] { return !log.Lines(" 00 13 02 05 4E 0D ").empty(); }));
    EXPECT_EQ(log.Lines(" 00 13 02 04 81 04 ").size(), 1u);
    const std::vector<std::string> requests = HostRequests(log);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "13 02");
    EXPECT_EQ(Pending(65), 1) << "the next run in 4 hours";
}

TEST_F(ZWaveUpkeepPeerTest, TheStressTestDrivesTheNodesInTurn)
{
    for (int iNode : {2, 3})
        AddNode(iNode);
    PeerFrameLog log;
    hxtest::ActionRequest request(
        kNetwork, "SendData",
        hxtest::ActionRequest::Document("SendData", "urn:schemas-domovia-com:service:ZWaveNetwork:1",
                                        "<Stress>1</Stress>")
            .c_str());
    HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
    m_pZWave->HandleActionRequest_SendData(&wrapper);
    // Each pass waits for its poll; the alarm thread's part is played here.
    for (const char* sTarget : {" 00 13 02 03 20 01 FF ", " 00 13 03 03 20 01 FF "})
    {
        ASSERT_TRUE(WaitFor([&] {
            Fire(58);
            return !log.Lines(sTarget).empty();
        }, 30000)) << sTarget;
    }
    const std::vector<std::string> requests = HostRequests(log);
    EXPECT_LT(std::find(requests.begin(), requests.end(), "13 02"), std::find(requests.begin(), requests.end(), "13 03"));
}
}  // namespace

namespace
{
// A stress test of two cycles over the two listening mock switches: each answers every step at
// once, so both score 5, and the report is written.
TEST_F(ZWaveUpkeepPeerTest, AStressTestScoresBothMockSwitchesAndWritesTheReport)
{
    for (int iNode : {2, 3})
        AddNode(iNode);
    PeerFrameLog log;
    auto* pHeal = new HX::ZWJob_HealNetwork(m_pManagerRun, nullptr, "heal network", 0, 2, false, false, 0, 7, 7);
    pHeal->m_iStage = 7;  // the stress test alone
    pHeal->m_cPriority_set(71);
    const int iJobID = pHeal->m_iJobID;
    ASSERT_TRUE(m_pManagerRun->AddJob(pHeal));
    Job::JobStatus eStatus = Job::JOBSTATUS_QUEUED;
    ASSERT_TRUE(WaitForJobEnd(iJobID, eStatus, 120000));
    EXPECT_EQ(eStatus, Job::JOBSTATUS_SUCCESSFUL);
    // Per node and cycle: a no-operation frame, a Basic Get and a node information request (the
    // probe sends no return routes).
    const std::vector<std::string> requests = HostRequests(log);
    for (const char* s : {"13 02", "13 03", "60 02", "60 03"})
        EXPECT_EQ(std::count(requests.begin(), requests.end(), s), s[0] == '1' ? 4 : 2) << s;
    for (const char* s : {"46 02", "47 02", "46 03", "47 03"})
        EXPECT_FALSE(Has(requests, s)) << s;
    // The report, with both nodes' stress-test results.
    std::string sReport;
    for (const auto& entry : std::filesystem::directory_iterator(m_sDir + "/tmp"))
        if (entry.path().filename().string().rfind("RepairReport_", 0) == 0)
            sReport = ReadRootFile("/tmp/" + entry.path().filename().string());
    EXPECT_NE(sReport.find("=======STRESS TEST RESULT=======\nNode 2 Device 102 N2\n"), std::string::npos) << sReport;
    for (int iDevice : {102, 103})
    {
        EXPECT_EQ(std::string(Device(iDevice)->GetVariable(kZWaveDevice, "Health", true)), "5") << sReport;
        EXPECT_NE(std::string(Device(iDevice)->GetVariable(kZWaveDevice, "HealthDate", true)), "");
    }
}

TEST_F(ZWaveUpkeepPeerTest, AShortPressOfTheAddButtonStartsAnInclusionOnTheLine)
{
    PeerFrameLog log;
    m_pZWave->ZWaveButtonPressed(true, 1);
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> requests = HostRequests(log);
        return std::any_of(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("4A", 0) == 0; });
    }));
    {
        KolderLock lock(&m_pManagerRun->m_ThreadMutex, __FILE__, __LINE__);
        EXPECT_TRUE(m_pManagerRun->ContainsJobName("addn"));
    }
    // Nobody joins: the add mode ends at its deadline, to which the clock is moved rather than
    // waited for, and the mode's stop goes out on the line.
    const size_t iBefore = HostRequests(log).size();
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::string> requests = HostRequests(log);
        if (std::any_of(requests.begin() + std::min(iBefore, requests.size()), requests.end(),
                        [](const std::string& r) { return r == "4A 05"; }))
            return true;
        int64_t iMs = 0;
        {
            KolderLock lock(&m_pManagerRun->m_ThreadMutex, __FILE__, __LINE__);
            for (Job* p : m_pManagerRun->m_listJob)
                if (p->m_sName == "addn" && p->m_eJobStatus == Job::JOBSTATUS_WAITING &&
                    p->m_tNextRunAttempt > KolderClock::Now())
                    iMs = int64_t(p->m_tNextRunAttempt - KolderClock::Now()) * 1000;
        }
        if (iMs > 0)
            KolderClock::Advance(iMs);
        return false;
    }));
}
}  // namespace
