// The network manager against the zwave-js mock controller (run under tests/zwave/run.sh; skipped
// otherwise): connecting to its port, a job on the manager's thread, the soft reset and Send Data
// Abort on the line, reports of a mock node, plain and CRC-16 wrapped, reaching their node, and the
// node table made from the mock nodes' protocol information.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KolderClock.h"
#include "KolderUtils/tests/WaitFor.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Jobs/ZWJob_GetNodes.h"
#include "ZWave/Jobs/ZWJob_Initialize.h"
#include "ZWave/Jobs/ZWJob_Base.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace
{
using namespace zwtest;
using nsJobHandler::Job;

// A job that kicks the module's watchdog through the manager's link, on the manager's thread.
class WatchdogJob : public HX::ZWJob_Base
{
public:
    explicit WatchdogJob(HX::ZWaveJobHandler* pManager) : HX::ZWJob_Base(pManager, "watchdog", "", nullptr) {}
    void Run() override
    {
        m_eJobStatus_set(JOBSTATUS_RUNNING);
        HX::ZW_WatchDogEnable enable(m_pZWaveJobHandler, "wde");
        HX::ZW_WatchDogKick kick(m_pZWaveJobHandler, "wdk");
        HX::ZWaveSerial* pLink = m_pZWaveJobHandler->m_pZWaveSerial;
        const bool bSent = pLink && pLink->Send(&enable) == 1 && pLink->Send(&kick) == 1;
        m_eJobStatus_set(bSent ? JOBSTATUS_SUCCESSFUL : JOBSTATUS_FAILED);
    }
};

class ZWaveManagerPeerTest : public ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        if (!LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
        // The link waits on the clock: let it run.
        KolderClock::Reset();
    }
    void TearDown() override
    {
        m_pNode.reset();
        StopManager();
        ZWaveManagerTest::TearDown();
    }

    // Delivers the received frames that the manager posted (and what unwrapping posts again).
    void DeliverFrames()
    {
        ASSERT_TRUE(hxtest::WaitFor([&] { return Pending(52) > 0; }));
        while (Fire(52) > 0)
        {
        }
    }

    std::vector<std::string> m_seen;
    std::unique_ptr<RecordingNode> m_pNode;
};

TEST_F(ZWaveManagerPeerTest, TheManagerConnectsToThePeerRunsJobsAndHearsItsNodes)
{
    Make({State(kNetwork, "ComPort", "/dev/ttyS0")});
    HX::ZWaveJobHandler* pManager = Manage();
    ASSERT_TRUE(pManager->StartThread());
    ASSERT_TRUE(hxtest::WaitFor([&] { return pManager->m_bConnected; }));
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Run connected to /dev/ttyS0=1 i=0").size(), 1u);
    EXPECT_EQ(ReadRootFile("/etc/vesk/zwave_house_id"), "C0FFEE01") << "the peer's home id";
    EXPECT_EQ(pManager->m_cNodeID, 1);
    EXPECT_EQ(Var("NetStatusText"), "Starting the Z-Wave network");
    EXPECT_EQ(Var("PollingEnabled"), "1");
    ASSERT_EQ(Due(51).size(), 1u);
    EXPECT_NEAR(Due(51)[0], 20, 1) << "the first poll after the default initial delay";

    // A job runs on the manager's thread and its frames reach the module.
    const size_t iKicks = PeerLines("H>C 01 03 00 B8").size();
    auto* pJob = new WatchdogJob(pManager);
    const int iJobID = pJob->m_iJobID;
    ASSERT_TRUE(pManager->AddJob(pJob));
    Job::JobStatus eStatus = Job::JOBSTATUS_QUEUED;
    ASSERT_TRUE(hxtest::WaitFor([&] { return pManager->JobStatusByID(iJobID, &eStatus) && Job::IsDone(eStatus); }));
    EXPECT_EQ(eStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_TRUE(PeerLogsMore("H>C 01 03 00 B8", iKicks));
    EXPECT_FALSE(PeerLines("H>C 01 03 00 B6").empty());

    // The soft reset and Send Data Abort go out on the line.
    const size_t iResets = PeerLines("H>C 01 03 00 08").size();
    EXPECT_TRUE(pManager->SendSoftReset());
    EXPECT_TRUE(PeerLogsMore("H>C 01 03 00 08", iResets));
    const size_t iAborts = PeerLines("H>C 01 03 00 16").size();
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<HX::ZWaveFrame> pCallback(pManager->SendDataAbort());
    EXPECT_EQ(pCallback, nullptr) << "nothing was being sent";
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
    EXPECT_TRUE(PeerLogsMore("H>C 01 03 00 16", iAborts));

    // A report of mock node 2 reaches node 2 on the alarm thread, also CRC-16 wrapped.
    m_pNode = std::make_unique<RecordingNode>(pManager, 2, &m_seen);
    pManager->m_mapZWaveNode_ByID[2] = m_pNode.get();
    while (Fire(52) > 0)
    {
    }
    m_seen.clear();
    ASSERT_NE(PeerControl("{\"cmd\":\"send\",\"node\":2,\"command\":[37,3,255]}").find("\"ok\":true"),
              std::string::npos);
    DeliverFrames();
    EXPECT_EQ(m_seen, std::vector<std::string>{"e0 2503FF r0"});

    m_seen.clear();
    const std::vector<uint8_t> crc = {0x56, 0x01, 0x25, 0x03, 0x00};
    uint16_t iCrc = HX::ZW_CheckCrc16(0x1D0F, crc.data(), unsigned(crc.size()));
    std::string sCommand = "[86,1,37,3,0," + std::to_string(iCrc >> 8) + "," + std::to_string(iCrc & 0xFF) + "]";
    ASSERT_NE(PeerControl("{\"cmd\":\"send\",\"node\":2,\"command\":" + sCommand + "}").find("\"ok\":true"),
              std::string::npos);
    DeliverFrames();
    EXPECT_EQ(m_seen, std::vector<std::string>{"e0 250300 r1"});
    pManager->m_mapZWaveNode_ByID.erase(2);
}

// The start-up and enumeration jobs, queued on the manager as the network's start queues them, read
// the mock network's node list and each node's protocol information and make the node table.
TEST_F(ZWaveManagerPeerTest, ThePeersNodesProtocolInformationMakesTheNodeTable)
{
    auto Child = [](int iId, int iNode) {
        return ",{\"id\":" + std::to_string(iId) + ",\"name\":\"N" + std::to_string(iNode) +
               "\",\"id_parent\":1,\"altid\":\"" + std::to_string(iNode) + "\",\"device_file\":\"D_GenericIO1.xml\"}";
    };
    Make({State(kNetwork, "ComPort", "/dev/ttyS0")}, 12, Child(2, 1) + Child(3, 2) + Child(4, 3) + Child(5, 4));
    HX::ZWaveJobHandler* pManager = Manage();
    ASSERT_TRUE(pManager->StartThread());
    ASSERT_TRUE(hxtest::WaitFor([&] { return pManager->m_bConnected; }));
    const size_t iAsked = PeerLines("H>C 01 04 00 41").size();

    // The start-up job stays in the queue (pinned) so that its node list can be taken over.
    auto* pInit = new HX::ZWJob_Initialize(pManager, "init");
    const int iInitID = pInit->m_iJobID;
    {
        KolderLock lock(&pManager->m_ThreadMutex, __FILE__, __LINE__);
        pManager->PinJob(pInit);
    }
    ASSERT_TRUE(pManager->AddJob(pInit));
    Job::JobStatus eStatus = Job::JOBSTATUS_QUEUED;
    ASSERT_TRUE(hxtest::WaitFor([&] { return pManager->JobStatusByID(iInitID, &eStatus) && Job::IsDone(eStatus); }));
    EXPECT_EQ(eStatus, Job::JOBSTATUS_SUCCESSFUL);
    // The start-up job is the network device's: listed among its jobs, as a client is shown them.
    EXPECT_EQ(ListedJobIDs(Device(1)), std::vector<std::string>{std::to_string(iInitID)});
    HX::ZWJob_GetNodes* pGetNodes;
    std::vector<int> vectPresent;
    {
        KolderLock lock(&pManager->m_ThreadMutex, __FILE__, __LINE__);
        auto* pInitData = dynamic_cast<HX::ZW_Get_Init_Data*>(pInit->m_pGetInitData->m_pRes);
        ASSERT_NE(pInitData, nullptr) << "no node list came through the link";
        for (int i = 0; i < 232; ++i)
            if (pInitData->m_abNodePresent[i])
                vectPresent.push_back(i + 1);
        pGetNodes = new HX::ZWJob_GetNodes(pManager, pInitData, "getnodes");
        pManager->UnpinJob(pInit);
    }
    const int iGetNodesID = pGetNodes->m_iJobID;
    ASSERT_TRUE(pManager->AddJob(pGetNodes));
    ASSERT_TRUE(hxtest::WaitFor([&] { return pManager->JobStatusByID(iGetNodesID, &eStatus) && Job::IsDone(eStatus); }));
    EXPECT_EQ(eStatus, Job::JOBSTATUS_SUCCESSFUL);
    pManager->StopThread(-1);
    EXPECT_EQ(vectPresent, (std::vector<int>{1, 2, 3, 4})) << "the controller and the three mock nodes";
    // One protocol-information request per node, in ascending order.
    std::vector<std::string> vectAsked = PeerLines("H>C 01 04 00 41");
    ASSERT_EQ(vectAsked.size(), iAsked + 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(vectAsked[iAsked + i].find("H>C 01 04 00 41 0" + std::to_string(i + 1)), std::string::npos);
    KolderClock::Freeze(kNow);

    // Each node has the class its generic and specific device classes give, and its device (the mock
    // controller calls itself a portable controller).
    const struct
    {
        int iNode, iDevice;
        uint8_t cGeneric, cSpecific;
        const char* sClass;
    } kNodes[] = {{1, 2, 0x01, 0x00, "ZWaveController"},
                  {2, 3, 0x10, 0x01, "ZWaveNonDimmableLight"},
                  {3, 4, 0x11, 0x01, "ZWaveDimmableLight"},
                  {4, 5, 0x40, 0x03, "ZWaveDoorlock"}};
    ASSERT_EQ(pManager->m_mapZWaveNode_ByID.size(), 4u);
    for (const auto& row : kNodes)
    {
        SCOPED_TRACE(row.iNode);
        HX::ZWaveNode* pNode = pManager->m_mapZWaveNode_ByID[uint8_t(row.iNode)];
        ASSERT_NE(pNode, nullptr);
        EXPECT_EQ(pNode->m_cGeneric, row.cGeneric);
        EXPECT_EQ(pNode->m_cSpecific, row.cSpecific);
        EXPECT_STREQ(pNode->GetClassName(), row.sClass);
        EXPECT_EQ(pNode->m_iDevice_Num_get(), row.iDevice);
    }
    // The mock door lock sleeps (frequently listening), the switches listen.
    EXPECT_TRUE(pManager->m_mapZWaveNode_ByID[2]->m_cCapability & 0x80);
    EXPECT_FALSE(pManager->m_mapZWaveNode_ByID[4]->m_cCapability & 0x80);

    // The controller's own device is hidden and kept out of the rooms.
    HX::Device_Basic* pController = Device(2);
    ASSERT_NE(pController, nullptr);
    EXPECT_TRUE(pController->m_bInvisible);
    EXPECT_EQ(std::string(m_pUserData->GetDeviceAttributeInDB(pController, "invisible")), "1");
    EXPECT_EQ(std::string(pController->GetVariable(kHaDevice1, "IgnoreRoom", false)), "1");
    EXPECT_FALSE(Device(3)->m_bInvisible);
}
}  // namespace
