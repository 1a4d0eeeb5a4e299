// The poll job against the coordinator simulator on the movable clock: a light's reads one after
// the other, a node with nothing to poll, a read that is never answered (the rest still sent, the
// failure counted and cleared by the next good poll), an answer after its 10 s, and which nodes
// the poll loop picks.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "Zigbee/Jobs/ZBJob_PollNode.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZigbeePollJob_test {

namespace
{
using Job = nsJobHandler::Job;

const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kDim[] = "urn:upnp-org:serviceId:Dimming1";

// A dimmable light with a power meter (2; its Basic cluster has nothing to poll), a device whose
// only cluster the engine does not know (3), a plug (4) and a battery sensor (5).
const char kChildren[] =
    ",{\"id\":2,\"name\":\"Light\",\"id_parent\":1,\"altid\":\"1a2b\",\"mac\":\"0022A30000001111\"}"
    ",{\"id\":3,\"name\":\"Odd\",\"id_parent\":1,\"altid\":\"3c4d\",\"mac\":\"0022A30000002222\"}"
    ",{\"id\":4,\"name\":\"Plug\",\"id_parent\":1,\"altid\":\"5e6f\",\"mac\":\"0022A30000003333\"}"
    ",{\"id\":5,\"name\":\"Sensor\",\"id_parent\":1,\"altid\":\"7a8b\",\"mac\":\"0022A30000004444\"}";
const char kSimDevices[] = R"([
 {"eui64": "0022a30000001111", "short": "0x1a2b",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008", "0x0b04"], "out": []}],
  "attributes": {"0x0000": {"0x0004": {"type": "0x42", "value": "Acme"}, "0x0005": {"type": "0x42", "value": "L1"},
                            "0x0007": {"type": "0x30", "value": 1}},
                 "0x0006": {"0x0000": {"type": "0x10", "value": 1}},
                 "0x0008": {"0x0000": {"type": "0x20", "value": 127}},
                 "0x0b04": {"0x050b": {"type": "0x29", "value": 60}}}},
 {"eui64": "0022a30000002222", "short": "0x3c4d",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0007", "in": ["0xfc00"], "out": []}]},
 {"eui64": "0022a30000003333", "short": "0x5e6f",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0009", "in": ["0x0006"], "out": []}],
  "attributes": {"0x0006": {"0x0000": {"type": "0x10", "value": 1}}}}
])";

class ZigbeePollJobTest : public ZigbeeNetworkTest
{
protected:
    void SetUp() override
    {
        ZigbeeNetworkTest::SetUp();
        KolderClock::Freeze(kJune2027);
        Make({{"ComPort", kPort}}, kChildren);
        ASSERT_TRUE(m_pZigbee);
        const std::pair<int, const char*> clusters[] = {{2, "0000,0006,0008,0b04"}, {3, "fc00"}, {4, "0006"}, {5, "0006"}};
        for (const auto& c : clusters)
        {
            SetChild(c.first, kDev, "SupportedClusters", c.second);
            SetChild(c.first, kDev, "HaEndpoint", "01");
        }
        StartSimulator(kSimDevices);
    }
    HX::ZigbeeNode* Node(int iDevice) { return m_pZigbee->m_pZigbeeDeviceTable->getByNumId(iDevice); }
    int Poll(int iDevice)
    {
        auto* pJob = new HX::ZBJob_PollNode(m_pHandler, "poll device", "", Node(iDevice));
        const int iJob = pJob->m_iJobID;
        m_pHandler->AddJob(pJob, false, false);
        return iJob;
    }
    // The device's poll record.
    std::vector<std::string> PollRecord(int iDevice)
    {
        std::vector<std::string> v;
        json_object* pPolls = nullptr;
        if (json_object_object_get_ex(Device(iDevice)->m_pJson_UserData, "poll", &pPolls))
            for (size_t i = 0; i < json_object_array_length(pPolls); i++)
                v.push_back(json_object_get_string(json_object_array_get_idx(pPolls, i)));
        return v;
    }
    // The clusters of the simulator's received sendings to a device, in order.
    std::vector<int> SentClusters(uint16_t iShort)
    {
        std::vector<int> v;
        for (const json::JsonObject& e : m_sim.Entries("send"))
            if (e["dest"].getInt() == iShort)
                v.push_back(e["cluster"].getInt());
        return v;
    }
    std::string Now() { return std::to_string(KolderClock::Now()); }
};

TEST_F(ZigbeePollJobTest, ALightIsReadClusterByClusterAndANodeWithoutPollCommandsEndsAtOnce)
{
    StartNetwork(4);
    const int iJob = Poll(2);
    ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(SentClusters(0x1a2b), (std::vector<int>{0x0006, 0x0008, 0x0b04}));
    for (const json::JsonObject& e : m_sim.Entries("send"))
        EXPECT_EQ(e["decoded"]["command"].getInt(), 0x00);  // Read Attributes
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
    EXPECT_EQ(ChildVar(2, kDim, "LoadLevelStatus"), "50");
    EXPECT_EQ(ChildVar(2, kDev, "LastPolled"), Now());
    EXPECT_EQ(ChildVar(2, kNet, "ConsecutivePollFails"), "0");
    EXPECT_EQ(ChildVar(2, kNet, "LastPollSuccess"), Now());
    EXPECT_EQ(PollRecord(2), std::vector<std::string>{Now() + "-1"});
    EXPECT_EQ(Node(2)->m_pZBJob_PollNode, nullptr);
    EXPECT_EQ(m_pHandler->m_pZBJob_PollNode, nullptr);

    const int iOdd = Poll(3);
    ASSERT_TRUE(WaitStatus(iOdd, Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(Sends(0x3c4d), 0u);
    EXPECT_EQ(ChildVar(3, kDev, "LastPolled"), Now());
}

TEST_F(ZigbeePollJobTest, ASilentReadFailsThePollAfterTheOthersAndTheNextGoodPollClearsTheCount)
{
    StartNetwork(4);
    m_sim.Command(R"({"cmd": "set_reply", "eui64": "0022a30000001111", "request": "zcl:0x0008:0x00", "reply": {"mode": "silent"}})");
    const std::string sBefore = ChildVar(2, kDev, "LastPolled");
    const int iJob = Poll(2);
    ASSERT_TRUE(hxtest::WaitFor([&] { return Sends(0x1a2b) == 2; }));
    // Nothing more before the level read's 10 s have passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Sends(0x1a2b), 2u);
    EXPECT_EQ(Status(iJob), Job::JOBSTATUS_WAITING);
    KolderClock::Advance(10000);
    ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_FAILED));
    EXPECT_EQ(SentClusters(0x1a2b), (std::vector<int>{0x0006, 0x0008, 0x0b04}));  // the third still sent
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
    EXPECT_EQ(ChildVar(2, kDim, "LoadLevelStatus"), "(none)");
    EXPECT_EQ(ChildVar(2, kNet, "ConsecutivePollFails"), "1");
    EXPECT_EQ(ChildVar(2, kDev, "LastPolled"), sBefore);
    EXPECT_EQ(PollRecord(2), std::vector<std::string>{Now() + "-0"});
    EXPECT_EQ(LinesWith("Response Timeout").size(), 1u);
    EXPECT_EQ(LinesWith("Job finished with errors").size(), 1u);
    EXPECT_EQ(Device(2)->m_iLastContactFailed, 0);  // a failed poll is no contact failure

    const int iSecond = Poll(2);
    ASSERT_TRUE(hxtest::WaitFor([&] { return Sends(0x1a2b) == 5; }));
    KolderClock::Advance(10000);
    ASSERT_TRUE(WaitStatus(iSecond, Job::JOBSTATUS_FAILED));
    EXPECT_EQ(ChildVar(2, kNet, "ConsecutivePollFails"), "2");

    m_sim.Command(R"({"cmd": "set_reply", "eui64": "0022a30000001111", "request": "zcl:0x0008:0x00", "reply": {"mode": "answer"}})");
    const int iGood = Poll(2);
    ASSERT_TRUE(WaitStatus(iGood, Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(ChildVar(2, kNet, "ConsecutivePollFails"), "0");
    EXPECT_EQ(ChildVar(2, kDev, "LastPolled"), Now());
    EXPECT_EQ(PollRecord(2).back(), Now() + "-1");
}

// The plug's read is answered 10.5 s after it was sent: the value is taken, the poll counts as
// timed out. The job is driven by hand (the handler's thread is not started).
TEST_F(ZigbeePollJobTest, AnAnswerAfterTenSecondsIsAppliedButThePollFails)
{
    ASSERT_TRUE(m_pZigbee->m_pZigbeeDeviceTable->load());
    m_pHandler->m_eZigbeeStatus = HX::ZigbeeStatus_OK;
    HX::ZigbeeNode* pPlug = Node(4);
    for (int iLateMs : {9500, 10500})
    {
        SCOPED_TRACE(iLateMs);
        SetChild(4, kSwitch, "Status", "0");
        HX::ZBJob_PollNode job(m_pHandler, "poll device", "", pPlug);
        ASSERT_EQ(job.m_listCommand.size(), 1u);
        job.Run();  // sends the read (the radio is not up: the sending is refused, as if lost)
        ASSERT_TRUE(job.m_bInFlight);
        HX::ZigbeeCommand* pRead = job.m_pZigbeeCommand;
        pRead->m_bSent = pRead->m_bAckRcv = true;
        pRead->m_eAckStatus = 0;
        KolderClock::Advance(iLateMs);
        uint8_t answer[] = {0x18, pRead->m_pData[1], 0x01, 0x00, 0x00, 0x00, 0x10, 0x01};
        HX::ZigbeeFrame frame(HX::ZIGBEE_FRAME_MESSAGE, 0x5e6f, 0x0104, 0x0006, 1, 1, 0, 0, 1, 0, 0,
                              (uint16_t)sizeof(answer), answer);
        EXPECT_TRUE(job.receiveFrame(&frame));
        EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_QUEUED);
        EXPECT_EQ(ChildVar(4, kSwitch, "Status"), "1");
        job.Run();
        if (iLateMs < 10000)
        {
            job.Run();  // the list's end
            EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
        }
        else
            EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_FAILED);
    }
    EXPECT_EQ(ChildVar(4, kNet, "ConsecutivePollFails"), "1");
    EXPECT_EQ(pPlug->m_pZBJob_PollNode, nullptr);
}

// Alarm 301 polls mains nodes with polling on whose interval has passed.
TEST_F(ZigbeePollJobTest, ThePollLoopPicksMainsNodesPastTheirInterval)
{
    SetChild(3, kDev, "PollEnabled", "0");
    SetChild(4, kDev, "PollFreq", "120");
    SetChild(4, kDev, "LastPolled", std::to_string(KolderClock::Now() - 100).c_str());
    SetChild(2, kDev, "LastPolled", std::to_string(KolderClock::Now() - 61).c_str());
    ASSERT_TRUE(m_pZigbee->m_pZigbeeDeviceTable->load());
    Node(5)->m_bBatteryPowered = true;
    m_pHandler->ServicePollLoop();
    std::vector<int> polled;
    for (nsJobHandler::Job* p : m_pHandler->m_listJob_get())
        if (p->GetType() == "ZBJob_PollNode")
        {
            EXPECT_EQ(p->m_sName, "zb_polling");
            EXPECT_EQ((int)p->m_cPriority, 100);
            polled.push_back(p->m_pDevice_Basic ? p->m_pDevice_Basic->m_iDevice_Num : 0);
        }
    EXPECT_EQ(polled, std::vector<int>{2});
    EXPECT_EQ(Node(2)->m_pZBJob_PollNode != nullptr, true);
    m_pHandler->AbortAllJobs();
}
}  // namespace

}  // namespace hxt_ZigbeePollJob_test
