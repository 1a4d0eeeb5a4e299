// Pairing: the discovery queue as a table, and the pairing job against the coordinator simulator
// on the movable clock: a light joins and ends configured with its device file, a window without
// a join ends after its time with nothing added, the reload asked after a pairing, a rejoin that
// keeps the device, a device leaving, the eleventh queued device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "UserData/UserData.h"
#include "Zigbee/Jobs/ZBJob_OpenJoin.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/ZigbeeDiscoQueue.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZigbeePairing_test {

namespace
{
using Job = nsJobHandler::Job;
using HX::ZigbeeDiscoQueue;
using HX::ZigbeeDiscoQueueEntry;

ZigbeeDiscoQueueEntry Entry(uint8_t cTag)
{
    ZigbeeDiscoQueueEntry e;
    e.m_iShortAddr = cTag;
    e.m_eui64[0] = cTag;
    return e;
}

TEST(ZigbeeDiscoQueueTest, OneEntryPerDeviceBoundedAndWrapping)
{
    ZigbeeDiscoQueue queue(10);
    for (uint8_t i = 1; i <= 10; i++)
        EXPECT_TRUE(queue.add(Entry(i)));
    EXPECT_TRUE(queue.add(Entry(3)));   // queued already: no change
    EXPECT_EQ(queue.size(), 10);
    EXPECT_FALSE(queue.add(Entry(11)));  // the eleventh
    // Pop nine: the first entry sits at the last slot; the next adds wrap to slot 0.
    for (int i = 0; i < 9; i++)
        EXPECT_TRUE(queue.pop());
    EXPECT_EQ(queue.m_iFirst, 9);
    EXPECT_EQ(queue.peek()->m_iShortAddr, 10);
    EXPECT_TRUE(queue.add(Entry(12)));
    EXPECT_TRUE(queue.add(Entry(13)));
    struct Case
    {
        uint8_t cTag;
        bool bQueued;
    } cases[] = {{10, true}, {12, true}, {13, true}, {1, false}, {9, false}, {11, false}};
    for (const Case& c : cases)
        EXPECT_EQ(queue.exist(Entry(c.cTag).m_eui64), c.bQueued) << int(c.cTag);
    EXPECT_FALSE(queue.exist(nullptr));
    EXPECT_TRUE(queue.pop());
    EXPECT_EQ(queue.peek()->m_iShortAddr, 12);
    EXPECT_TRUE(queue.pop());
    EXPECT_TRUE(queue.pop());
    EXPECT_EQ(queue.peek(), nullptr);
    EXPECT_FALSE(queue.pop());
    ZigbeeDiscoQueue tiny(0);  // at least one slot
    EXPECT_TRUE(tiny.add(Entry(1)));
    EXPECT_FALSE(tiny.add(Entry(2)));
}

// The network has one child already: a light (2) that will rejoin. The simulator has it, a new
// light and a door sensor, none joined.
const char kChildren[] =
    ",{\"id\":2,\"name\":\"Hall light\",\"room\":1,\"id_parent\":1,\"altid\":\"1a2b\",\"mac\":\"0022A30000001111\"}";
const char kSimDevices[] = R"([
 {"eui64": "0022a30000001111", "short": "0x1a2b", "joined": false,
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"], "out": []}]},
 {"eui64": "0022a30000005555", "short": "0x2468", "joined": false,
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"], "out": []}],
  "attributes": {"0x0000": {"0x0004": {"type": "0x42", "value": "Acme"}, "0x0005": {"type": "0x42", "value": "L1"}}}}
])";

class ZigbeePairingTest : public ZigbeeNetworkTest
{
protected:
    void SetUp() override
    {
        ZigbeeNetworkTest::SetUp();
        KolderClock::Freeze(kJune2027);
        Make({{"ComPort", kPort}}, kChildren);
        ASSERT_TRUE(m_pZigbee);
        StartSimulator(kSimDevices);
        StartNetwork(1);
    }
    HX::ZBJob_OpenJoin* Pair(uint8_t cSeconds, bool bReload)
    {
        auto* pJob = new HX::ZBJob_OpenJoin(m_pHandler, "ZigbeeOpenJoin", "", Device(1), cSeconds, 0, false, 0, bReload);
        m_pHandler->AddJob(pJob, false, false);
        return pJob;
    }
    bool Join(const char* sEui)
    {
        return m_sim.Command(std::string(R"({"cmd": "join", "eui64": ")") + sEui + "\"}")["ok"].getBoolean();
    }
    HX::Device_Basic* ByMac(const char* sMac)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        HX::Device_Basic* p = m_pUserData->m_hxc_Device_Basic_FindByMac(sMac);
        return p && !p->m_bDeleted ? p : nullptr;
    }
    // The engine updates the pairing status under its variable lock, from the job's thread.
    HX::PairingStatus PairingNow()
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        return m_pEngine->m_mapPairingStatus[2];
    }
    int Pairing() { return PairingNow().m_iStatus; }
    bool JoiningOpen() { return m_sim.Command(R"({"cmd": "state"})")["joining"].getBoolean(); }
};

TEST_F(ZigbeePairingTest, ALightJoinsIsConfiguredAndTheWindowClosesAfterItsTime)
{
    const int iJob = Pair(60, false)->m_iJobID;
    ASSERT_TRUE(hxtest::WaitFor([&] { return JoiningOpen(); }));
    std::vector<json::JsonObject> permits = m_sim.Entries("permit_join");
    ASSERT_EQ(permits.size(), 1u);
    EXPECT_EQ(permits[0]["seconds"].getInt(), 60);
    // The job marks the pairing under way just after it has asked the radio to open the window.
    EXPECT_TRUE(hxtest::WaitFor([&] { return Pairing() == 2; }));
    EXPECT_EQ(Status(iJob), Job::JOBSTATUS_WAITING);

    ASSERT_TRUE(Join("0022a30000005555"));
    ASSERT_TRUE(hxtest::WaitFor([&] { return ByMac("0022A30000005555") != nullptr; }));
    HX::Device_Basic* pLight = ByMac("0022A30000005555");
    ASSERT_TRUE(hxtest::WaitFor([&] { return pLight->GetVariable_int("urn:domovia-com:serviceId:HaDevice1", "Configured", 0) == 1; }));
    EXPECT_EQ(pLight->m_iDevice_Num_Parent, 1);
    EXPECT_EQ(pLight->m_sID, "2468");
    EXPECT_EQ(pLight->m_sUpnpDevFilename, "D_DimmableLight1.xml");
    EXPECT_EQ(pLight->m_iCategory_Num, 2);
    EXPECT_EQ(pLight->m_sManufacturer, "Acme");
    ASSERT_TRUE(hxtest::WaitFor([&] { return PairingNow().m_iAdded == 1; }));
    EXPECT_EQ(PairingNow().m_mapDevices[pLight->m_iDevice_Num].m_iStatus, 2);
    // The window is still open: the job waits again once it has counted the device.
    EXPECT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_WAITING));

    KolderClock::Advance(60000);
    ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(Pairing(), 4);
    EXPECT_EQ(m_sim.Entries("permit_join").back()["seconds"].getInt(), 0);  // closed
    EXPECT_EQ(LinesWith("pair finished. 1 devices paired").size(), 1u);
    EXPECT_EQ(LinesWith("new zigbee device").size(), 0u);
}

TEST_F(ZigbeePairingTest, NoJoinEndsAfterTheTimeAndAReloadFollowsOnlyAPairing)
{
    const int iEmpty = Pair(60, true)->m_iJobID;
    ASSERT_TRUE(hxtest::WaitFor([&] { return JoiningOpen(); }));
    KolderClock::Advance(59000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Status(iEmpty), Job::JOBSTATUS_WAITING);
    KolderClock::Advance(1000);
    ASSERT_TRUE(WaitStatus(iEmpty, Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(Pairing(), 4);
    EXPECT_EQ(PairingNow().m_iAdded, 0);
    EXPECT_EQ(LinesWith("pair finished. 0 devices paired").size(), 1u);
    EXPECT_EQ(LinesWith("new zigbee device").size(), 0u);

    const int iJob = Pair(60, true)->m_iJobID;
    ASSERT_TRUE(hxtest::WaitFor([&] { return m_sim.Entries("permit_join").size() == 3; }));
    ASSERT_TRUE(Join("0022a30000005555"));
    ASSERT_TRUE(hxtest::WaitFor([&] { return PairingNow().m_iAdded == 1; }));
    KolderClock::Advance(60000);
    ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(LinesWith("ZigbeeJobHandler::QuitAfterThisJob 1/0 new zigbee device").size(), 1u);
}

TEST_F(ZigbeePairingTest, ARejoinKeepsTheDeviceAndALeaveDeletesIt)
{
    HX::Device_Basic* pHall = Device(2);
    const int iJob = Pair(60, false)->m_iJobID;
    ASSERT_TRUE(hxtest::WaitFor([&] { return JoiningOpen(); }));
    ASSERT_TRUE(Join("0022a30000001111"));
    ASSERT_TRUE(hxtest::WaitFor([&] { return PairingNow().m_iAdded == 1; }));
    EXPECT_FALSE(pHall->m_bDeleted);
    EXPECT_EQ(pHall->m_sDescription, "Hall light");
    EXPECT_EQ(pHall->m_iRoom_Num, 1);
    EXPECT_EQ(m_pZigbee->m_pZigbeeDeviceTable->getSize(), 1);  // the same node
    EXPECT_EQ(LinesWith("join request arrived from existing (2), replaced").size(), 1u);
    EXPECT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_WAITING));

    // The same device leaves while the window is open: its device goes.
    HX::ZigbeeFrame left(0x1a2b, m_pZigbee->m_pZigbeeDeviceTable->getByNumId(2)->m_eui64, 0, 2, 3);
    m_pHandler->receiveFrame(&left);
    EXPECT_TRUE(pHall->m_bDeleted);
    EXPECT_EQ(LinesWith("device 2 left the network, removed").size(), 1u);
}

TEST_F(ZigbeePairingTest, TheEleventhQueuedDeviceFailsTheJobAndJoinsOutsideTheWindowAreNotTaken)
{
    uint8_t eui[8] = {0x99, 0, 0, 0, 0, 0, 0, 0};
    HX::ZBJob_OpenJoin* pJob = nullptr;
    {
        // The job runs under the handler's lock: holding it keeps the window shut while the
        // early join arrives, however slowly this thread is scheduled.
        KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);
        pJob = Pair(60, false);
        // Before the window opens a join is not the job's.
        HX::ZigbeeFrame early(0x0999, eui, 0, 0, 0);
        EXPECT_FALSE(pJob->receiveFrame(&early));
    }
    const int iJob = pJob->m_iJobID;
    ASSERT_TRUE(hxtest::WaitFor([&] { return JoiningOpen(); }));
    // Eleven joins at once (fed as the radio delivers them, faster than the job attends them).
    {
        KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);
        for (uint8_t i = 1; i <= 11; i++)
        {
            eui[0] = i;
            HX::ZigbeeFrame join(0x0900 + i, eui, 0, 0, 0);
            EXPECT_TRUE(pJob->receiveFrame(&join)) << int(i);
        }
    }
    ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_FAILED));
    EXPECT_EQ(LinesWith("device NOT added successfully to the QUEUE").size(), 1u);
    EXPECT_EQ(Pairing(), 2);
}
}  // namespace

}  // namespace hxt_ZigbeePairing_test
