// Strangers and removals: the unknown and pending-remove lists read and written back byte for
// byte, the rediscovery asked for unknown senders (once per burst, the list bounded), removing a
// device from the network against the coordinator simulator (confirmed, or silent and asked again
// later), and rediscovering a device the controller lost (only from that device's own answer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "UserData/UserData.h"
#include "Zigbee/Jobs/ZBJob_RediscoverDevice.h"
#include "Zigbee/Jobs/ZBJob_RemoveNode.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZigbeeUnknownNodes_test {

namespace
{
using Job = nsJobHandler::Job;
using HX::ZigbeeJobHandler;

TEST_F(ZigbeeNetworkTest, UnknownAndPendingRemoveListsReadAndWrittenBack)
{
    Make();
    ASSERT_TRUE(m_pZigbee);
    struct Case
    {
        const char* sVariable;
        std::string sStored, sWritten;
    } cases[] = {
        {"UnknownDevices", "0c01-1811800000-0,1a2b-1811808000-2", "0c01-1811800000-0,1a2b-1811808000-2"},
        {"UnknownDevices", "1a2b-5-1,0c01-7-3,1a2b-9-4", "0c01-7-3,1a2b-9-4"},  // sorted; the later 1a2b wins
        {"UnknownDevices", "zz12-5-1,1a2b-5,12345-5-1,0c01-x-1,,0c02-5-1-9,0abc-6-0", "0abc-6-0"},
        {"UnknownDevices", "", ""},
        {"PendingRemoveDevices", "00124b0001020304-1a2b,0022a30000001111-0c01", "00124b0001020304-1a2b,0022a30000001111-0c01"},
        {"PendingRemoveDevices", "00124b000102030405-1a2b,00124b0001020304-zz,-1a2b,00124b0001020304-0c01",
         "00124b0001020304-0c01"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sStored);
        SetVar(kDev, c.sVariable, c.sStored);
        m_pZigbee->LoadUnknownNodes();
        m_pZigbee->LoadPendingForRemoveNodes();
        SetVar(kDev, c.sVariable, "changed");
        m_pZigbee->SaveUnknownNodes();
        m_pZigbee->SavePendingForRemoveNodes();
        EXPECT_EQ(Var(kDev, c.sVariable), c.sWritten);
    }
    EXPECT_EQ(LinesWith("Zigbee::LoadUnknownNodes skipping entry").size(), 5u);
    EXPECT_EQ(LinesWith("Zigbee::LoadPendingForRemoveNodes skipping entry").size(), 3u);
    // The operations on the unknown list.
    SetVar(kDev, "UnknownDevices", "0c01-100-3");
    m_pZigbee->LoadUnknownNodes();
    HX::UnknownNodeStruct entry;
    ASSERT_TRUE(m_pZigbee->IsUnknownNode(0x0c01, entry));
    EXPECT_EQ(entry.m_tTime, 100);
    EXPECT_EQ(entry.m_iFailCount, 3);
    EXPECT_FALSE(entry.m_bProcessing);
    EXPECT_FALSE(m_pZigbee->AddUnknownNode(0x0c01, 200, false));
    EXPECT_EQ(m_pZigbee->IncrementUnknownNodeFail(0x0c01, true), 4);
    EXPECT_EQ(Var(kDev, "UnknownDevices"), "0c01-200-4");
    EXPECT_EQ(m_pZigbee->IncrementUnknownNodeFail(0x0c02, true), -1);
    EXPECT_FALSE(m_pZigbee->EditUnknownNode(0x0c02, true));
    m_pZigbee->ClearUnkownNodes();
    EXPECT_EQ(Var(kDev, "UnknownDevices"), "");
    EXPECT_FALSE(m_pZigbee->IsUnknownNode(0x0c01, entry));
    // Two pending entries with one short address: the first in text order.
    m_pZigbee->AddNodeWaitingForRemove(0x1a2b, "00aa000000000002", false);
    m_pZigbee->AddNodeWaitingForRemove(0x1a2b, "00aa000000000001", false);
    std::string sEui;
    EXPECT_TRUE(m_pZigbee->IsWaitingForRemove(0x1a2b, sEui));
    EXPECT_EQ(sEui, "00aa000000000001");
    m_pZigbee->ClearPendingForRemoveNodes();
    EXPECT_EQ(Var(kDev, "PendingRemoveDevices"), "");
}

TEST_F(ZigbeeNetworkTest, UnknownSendersAskForOneRediscoveryAndStayBounded)
{
    KolderClock::Freeze(kJune2027);
    Make();
    ASSERT_TRUE(m_pZigbee);
    const int iBefore = Pending(ZigbeeJobHandler::ALARM_UNKNOWN_NODE);
    for (int i = 0; i < 50; i++)
        m_pZigbee->ProcessUnknownNode(0x0c01, nullptr);
    EXPECT_EQ(Pending(ZigbeeJobHandler::ALARM_UNKNOWN_NODE), iBefore + 1);
    EXPECT_EQ(Var(kDev, "UnknownDevices"), "0c01-" + std::to_string(kJune2027) + "-0");
    // After the rediscovery interval a sender still unknown is asked again.
    KolderClock::Advance(120000);
    m_pZigbee->ProcessUnknownNode(0x0c01, nullptr);
    EXPECT_EQ(Pending(ZigbeeJobHandler::ALARM_UNKNOWN_NODE), iBefore + 2);
    for (int i = 0; i < 200; i++)
    {
        KolderClock::Advance(1000);
        m_pZigbee->ProcessUnknownNode(uint16_t(0x2000 + i), nullptr);
    }
    EXPECT_EQ(m_pZigbee->m_mUnknownShortAddressMap_get().size(), HX::Zigbee::kMaxUnknownNodes);
    EXPECT_EQ(m_pZigbee->m_mUnknownShortAddressMap_get().count(0x2000 + 199), 1u);  // the newest kept
    EXPECT_EQ(m_pZigbee->m_mUnknownShortAddressMap_get().count(0x0c01), 0u);        // the oldest dropped
    // A sender pending removal is asked to leave again instead.
    const int iRemovals = Pending(ZigbeeJobHandler::ALARM_REMOVE_NODE);
    m_pZigbee->AddNodeWaitingForRemove(0x0c01, "00124b0001020304", true);
    const unsigned char eui[8] = {0x04, 0x03, 0x02, 0x01, 0x00, 0x4b, 0x12, 0x00};
    m_pZigbee->ProcessUnknownNode(0x7777, eui);
    EXPECT_EQ(Pending(ZigbeeJobHandler::ALARM_REMOVE_NODE), iRemovals + 1);
}

// The light (2) and plug (3) of the network; the simulator also has a device the controller lost.
const char kChildren[] =
    ",{\"id\":2,\"name\":\"Light\",\"id_parent\":1,\"altid\":\"1a2b\",\"mac\":\"0022A30000001111\"}"
    ",{\"id\":3,\"name\":\"Plug\",\"id_parent\":1,\"altid\":\"5e6f\",\"mac\":\"0022A30000003333\"}";
const char kSimDevices[] = R"([
 {"eui64": "0022a30000001111", "short": "0x1a2b",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"], "out": []}]},
 {"eui64": "0022a30000003333", "short": "0x5e6f", "replies": {"zdo:0x0034": {"mode": "silent"}},
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0009", "in": ["0x0000", "0x0006"], "out": []}]},
 {"eui64": "0022a30000009999", "short": "0x0c01",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0100", "in": ["0x0000", "0x0006"], "out": []}],
  "attributes": {"0x0006": {"0x0000": {"type": "0x10", "value": 1}}}}
])";

class ZigbeeStrangersTest : public ZigbeeNetworkTest
{
protected:
    void SetUp() override
    {
        ZigbeeNetworkTest::SetUp();
        KolderClock::Freeze(kJune2027);
        Make({{"ComPort", kPort}}, kChildren);
        ASSERT_TRUE(m_pZigbee);
        StartSimulator(kSimDevices);
        StartNetwork(2);
    }
    HX::ZigbeeNode* Node(int iDevice) { return m_pZigbee->m_pZigbeeDeviceTable->getByNumId(iDevice); }
    std::vector<json::JsonObject> Leaves(uint16_t iShort)
    {
        std::vector<json::JsonObject> v;
        for (const json::JsonObject& e : m_sim.Entries("send"))
            if (e["dest"].getInt() == iShort && e["cluster"].getInt() == 0x0034)
                v.push_back(e);
        return v;
    }
    // The removal's last step, after the pending list and the device's deletion: waiting for it
    // waits for them all.
    const char* kReload = "ZigbeeJobHandler::QuitAfterThisJob 1/0 zigbee remove";
};

TEST_F(ZigbeeStrangersTest, ARemovedDeviceLeavesIsDeletedAndTheEngineReloads)
{
    ASSERT_TRUE(Node(2)->RemoveFromNetwork());
    ASSERT_TRUE(hxtest::WaitFor([&] { return !LinesWith(kReload).empty(); }));
    EXPECT_TRUE(Device(2)->m_bDeleted);
    std::vector<json::JsonObject> leaves = Leaves(0x1a2b);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]["hex"].getString().substr(2), "1111000000a3220040");  // its EUI-64, then option 0x40
    EXPECT_EQ(LinesWith(kReload).size(), 1u);
    EXPECT_EQ(Var(kDev, "PendingRemoveDevices"), "(none)");
}

TEST_F(ZigbeeStrangersTest, ASilentDeviceIsDeletedListedAndAskedAgainWhenItSpeaks)
{
    ASSERT_TRUE(Node(3)->RemoveFromNetwork());
    ASSERT_TRUE(hxtest::WaitFor([&] { return Leaves(0x5e6f).size() == 1; }));
    // A Mgmt_Leave_rsp from another node does not complete the job.
    uint8_t rsp[] = {0x01, 0x00};
    HX::ZigbeeFrame other(HX::ZIGBEE_FRAME_MESSAGE, 0x1a2b, 0x0000, 0x8034, 0, 0, 0, 0, 1, 0, 0, sizeof(rsp), rsp);
    m_pHandler->receiveFrame(&other);
    // A while for the job's thread to act on it: that it does not has no event to wait for, and on
    // a slow machine this can only pass falsely, never fail falsely.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Device(3)->m_bDeleted);
    EXPECT_EQ(LinesWith("not ours").size(), 1u);
    KolderClock::Advance(15000);
    ASSERT_TRUE(hxtest::WaitFor([&] { return !LinesWith(kReload).empty(); }));
    EXPECT_TRUE(Device(3)->m_bDeleted);
    EXPECT_EQ(Var(kDev, "PendingRemoveDevices"), "0022a30000003333-5e6f");
    EXPECT_EQ(LinesWith(kReload).size(), 1u);
    // When it speaks again it is asked to leave again (alarm 305); its leave report clears it.
    const unsigned char eui[8] = {0x33, 0x33, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00};
    const int iRemovals = Pending(ZigbeeJobHandler::ALARM_REMOVE_NODE);
    HX::ZigbeeFrame rejoin(0x6001, eui, 0, 3, 0);
    m_pZigbee->handleGenericMessage(&rejoin);
    EXPECT_EQ(Pending(ZigbeeJobHandler::ALARM_REMOVE_NODE), iRemovals + 1);
    HX::ZigbeeFrame left(0x6001, eui, 0, 2, 3);
    m_pZigbee->handleGenericMessage(&left);
    EXPECT_EQ(Var(kDev, "PendingRemoveDevices"), "");
}

TEST_F(ZigbeeStrangersTest, ALostDeviceIsFoundAgainOnlyFromItsOwnAnswer)
{
    // A forged answer: the lost device is silent, another sender answers for it.
    m_sim.Command(R"({"cmd": "set_reply", "eui64": "0022a30000009999", "request": "zdo:0x0001", "reply": {"mode": "silent"}})");
    m_pZigbee->AddUnknownNode(0x0c01, KolderClock::Now(), true);
    auto* pForgedJob = new HX::ZBJob_RediscoverDevice(m_pHandler, "zb_rediscover", "", 0x0c01, 10);
    const int iForged = pForgedJob->m_iJobID;
    m_pHandler->AddJob(pForgedJob, false, false);
    ASSERT_TRUE(hxtest::WaitFor([&] { return m_sim.Entries("send").size() == 1; }));
    uint8_t forged[] = {0x01, 0x00, 0x99, 0x99, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00, 0x01, 0x0c};
    HX::ZigbeeFrame frame(HX::ZIGBEE_FRAME_MESSAGE, 0x4444, 0x0000, 0x8001, 0, 0, 0, 0, 1, 0, 0, sizeof(forged), forged);
    m_pHandler->receiveFrame(&frame);
    EXPECT_EQ(LinesWith("IEEE address answer from 0x4444, asked 0x0c01: ignored").size(), 1u);
    KolderClock::Advance(10000);
    ASSERT_TRUE(WaitStatus(iForged, Job::JOBSTATUS_FAILED));
    EXPECT_EQ(m_pZigbee->m_pZigbeeDeviceTable->getSize(), 2);
    HX::UnknownNodeStruct entry;
    ASSERT_TRUE(m_pZigbee->IsUnknownNode(0x0c01, entry));
    EXPECT_EQ(entry.m_iFailCount, 1);
    EXPECT_FALSE(entry.m_bProcessing);

    // Its own answer: the node and device are made and configured, the engine reloads.
    m_sim.Command(R"({"cmd": "set_reply", "eui64": "0022a30000009999", "request": "zdo:0x0001", "reply": {"mode": "answer"}})");
    auto* pJob = new HX::ZBJob_RediscoverDevice(m_pHandler, "zb_rediscover", "", 0x0c01, 10);
    const int iJob = pJob->m_iJobID;
    m_pHandler->AddJob(pJob, false, false);
    ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_SUCCESSFUL));
    ASSERT_TRUE(hxtest::WaitFor([&] { return LinesWith("QuitAfterThisJob 1/0 zbconfig done").size() == 1; }));
    HX::ZigbeeNode* pFound = m_pZigbee->m_pZigbeeDeviceTable->get(0x0c01);
    ASSERT_NE(pFound, nullptr);
    ASSERT_NE(pFound->DeviceBasic(), nullptr);
    EXPECT_EQ(pFound->DeviceBasic()->m_sMacAddress, "0022A30000009999");
    EXPECT_EQ(pFound->DeviceBasic()->m_sUpnpDevFilename, "D_BinaryLight1.xml");
    EXPECT_EQ(pFound->m_eConfigured, 1);
    EXPECT_FALSE(m_pZigbee->IsUnknownNode(0x0c01, entry));
}

// Failures are counted; an address is forgotten after 10 of them once it has been silent 12 h.
TEST_F(ZigbeeNetworkTest, ARediscoveryFailingTenTimesForgetsALongSilentAddress)
{
    KolderClock::Freeze(kJune2027);
    Make();
    ASSERT_TRUE(m_pZigbee);
    for (int iHours : {11, 13})
    {
        SCOPED_TRACE(iHours);
        m_pZigbee->ClearUnkownNodes();
        m_pZigbee->AddUnknownNode(0x0c01, KolderClock::Now() - iHours * 3600, false);
        for (int i = 0; i < 9; i++)
            m_pZigbee->IncrementUnknownNodeFail(0x0c01, false);
        HX::ZBJob_RediscoverDevice job(m_pHandler, "zb_rediscover", "", 0x0c01, 10);
        job.JobFailed();
        HX::UnknownNodeStruct entry;
        EXPECT_EQ(m_pZigbee->IsUnknownNode(0x0c01, entry), iHours < 12);
    }
}
}  // namespace

}  // namespace hxt_ZigbeeUnknownNodes_test
