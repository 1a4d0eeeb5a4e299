// The configuration job against the coordinator simulator's device table on the movable clock:
// the state walk of each model on the wire (a light, an IAS door sensor with its enrolment, one
// whose CIE address already names this coordinator, a battery sensor), resuming from a stored
// step, and the faults: a silent or failing answer, a zone that refuses its CIE address for ever
// (the job ends within its bound and the queue goes on), a configured node left alone, the reload
// asked only after a success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "Zigbee/Jobs/ZBJob_ConfigNode.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZigbeeConfigJob_test {

namespace
{
using Job = nsJobHandler::Job;
using HX::ZigbeeNode;

const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";

// The network's children: a light (2), a door sensor (3), a door sensor already enrolled with
// this coordinator (4) and a battery temperature sensor (5).
const char kChildren[] =
    ",{\"id\":2,\"name\":\"Light\",\"id_parent\":1,\"altid\":\"1a2b\",\"mac\":\"0022A30000001111\"}"
    ",{\"id\":3,\"name\":\"Door\",\"id_parent\":1,\"altid\":\"3c4d\",\"mac\":\"0022A30000002222\"}"
    ",{\"id\":4,\"name\":\"Door 2\",\"id_parent\":1,\"altid\":\"5e6f\",\"mac\":\"0022A30000003333\"}"
    ",{\"id\":5,\"name\":\"Temp\",\"id_parent\":1,\"altid\":\"7a8b\",\"mac\":\"0022A30000004444\"}";
// The coordinator's EUI-64 is the simulator's own (its state file is new in every test).
std::string SimDevices(const std::string& sCoordinator)
{
    return R"([
 {"eui64": "0022a30000001111", "short": "0x1a2b",
  "endpoints": [{"id": 8, "profile": "0xc05e", "device": "0x0100", "in": [], "out": []},
                {"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"], "out": []}],
  "attributes": {"0x0000": {"0x0004": {"type": "0x42", "value": "Acme"}, "0x0005": {"type": "0x42", "value": "L1"},
                            "0x0007": {"type": "0x30", "value": 1}}}},
 {"eui64": "0022a30000002222", "short": "0x3c4d", "node": {"manufacturer_code": "0x4321"},
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0402", "in": ["0x0000", "0x0500"], "out": []}],
  "attributes": {"0x0500": {"0x0000": {"type": "0x30", "value": 0}, "0x0001": {"type": "0x31", "value": 21},
                            "0x0002": {"type": "0x19", "value": 0}, "0x0010": {"type": "0xf0", "value": "0000000000000000"}}}},
 {"eui64": "0022a30000003333", "short": "0x5e6f",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0402", "in": ["0x0000", "0x0500"], "out": []}],
  "attributes": {"0x0500": {"0x0000": {"type": "0x30", "value": 1}, "0x0001": {"type": "0x31", "value": 21},
                            "0x0002": {"type": "0x19", "value": 0}, "0x0010": {"type": "0xf0", "value": ")" +
           sCoordinator + R"("}}}},
 {"eui64": "0022a30000004444", "short": "0x7a8b", "power": {"mode": 0, "sources": 4, "source": 4, "level": 8},
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0302", "in": ["0x0000", "0x0001", "0x0402"], "out": []}],
  "attributes": {"0x0001": {"0x0020": {"type": "0x20", "value": 29}, "0x0034": {"type": "0x20", "value": 30}}}}
])";
}

class ZigbeeConfigJobTest : public ZigbeeNetworkTest
{
protected:
    void SetUp() override
    {
        ZigbeeNetworkTest::SetUp();
        KolderClock::Freeze(kJune2027);
        // The jobs here are the tests' own: the network's configuration round would start one
        // of its own for any node not configured, ten seconds after the start.
        Make({{"ComPort", kPort}, {"ConfigInitialDelay", "100000"}}, kChildren);
        ASSERT_TRUE(m_pZigbee);
        // The simulator makes its coordinator's EUI-64 at its first start: start it once to learn
        // it, then again with the table that names it.
        StartSimulator("[]");
        m_sCoordinator = m_sim.Command(R"({"cmd": "state"})")["eui64"].getString();
        m_sim.Stop();
        StartSimulator(SimDevices(m_sCoordinator));
        StartNetwork(4);
    }
    ZigbeeNode* Node(int iDevice) { return m_pZigbee->m_pZigbeeDeviceTable->getByNumId(iDevice); }
    int Configure(int iDevice, bool bForced, bool bQuit = false, const char* sName = "zb_test_config")
    {
        auto* pJob = new HX::ZBJob_ConfigNode(m_pHandler, sName, "", Node(iDevice), bQuit, bForced);
        const int iJob = pJob->m_iJobID;
        m_pHandler->AddJob(pJob, false, false);
        return iJob;
    }
    // The requests the simulator received for a device, as "zdo:0x0005" or "zcl:0x0006:0x00"
    // ("zcl*" for a cluster-specific command).
    std::vector<std::string> Requests(uint16_t iShort)
    {
        std::vector<std::string> v;
        for (const json::JsonObject& e : m_sim.Entries("send"))
        {
            if (e["dest"].getInt() != iShort)
                continue;
            char s[32];
            if (e["profile"].getInt() == 0)
                snprintf(s, sizeof(s), "zdo:0x%04x", e["cluster"].getInt());
            else
                snprintf(s, sizeof(s), "zcl%s:0x%04x:0x%02x", e["decoded"]["cluster_specific"].getBoolean() ? "*" : "",
                         e["cluster"].getInt(), e["decoded"]["command"].getInt());
            v.push_back(s);
        }
        return v;
    }
    size_t Count(uint16_t iShort, const std::string& sRequest)
    {
        size_t n = 0;
        for (const std::string& s : Requests(iShort))
            n += s == sRequest;
        return n;
    }
    std::string m_sCoordinator;
};

using Walk = std::vector<std::string>;

TEST_F(ZigbeeConfigJobTest, EachModelWalksItsStatesOnTheWire)
{
    struct Case
    {
        int iDevice;
        uint16_t iShort;
        Walk walk;
        const char* sFile;
        int iCategory;
    } cases[] = {
        // 0, 1 (the first endpoint has another profile: the second is asked), 2, 3, 9, 10, 11.
        {2, 0x1a2b,
         {"zdo:0x0005", "zdo:0x0004", "zdo:0x0004", "zdo:0x0003", "zcl:0x0000:0x00", "zcl:0x0006:0x00",
          "zcl:0x0008:0x00", "zdo:0x0021", "zdo:0x0021", "zdo:0x0021", "zcl:0x0006:0x06", "zcl:0x0008:0x06"},
         "D_DimmableLight1.xml", 2},
        // 0, 1, 2, 3, 6, 7 (the CIE address, then the zone's enrol request), 8, 9, 10, 11.
        {3, 0x3c4d,
         {"zdo:0x0005", "zdo:0x0004", "zdo:0x0003", "zcl:0x0000:0x00", "zcl:0x0500:0x00", "zcl:0x0500:0x02",
          "zcl*:0x0500:0x00", "zdo:0x0021", "zdo:0x0021", "zcl:0x0500:0x06"},
         "D_DoorSensor1.xml", 4},
        // The zone names this coordinator already: 6 goes to 9 (its zone type from the IAS read).
        {4, 0x5e6f,
         {"zdo:0x0005", "zdo:0x0004", "zdo:0x0003", "zcl:0x0000:0x00", "zcl:0x0500:0x00", "zdo:0x0021",
          "zdo:0x0021", "zcl:0x0500:0x06"},
         "D_DoorSensor1.xml", 4},
        // A battery sensor: 4 and 5 read its batteries and set its alarm (the temperature cluster has
        // no configuration read).
        {5, 0x7a8b,
         {"zdo:0x0005", "zdo:0x0004", "zdo:0x0003", "zcl:0x0000:0x00", "zcl:0x0001:0x00", "zcl:0x0001:0x02",
          "zcl:0x0001:0x00", "zdo:0x0021", "zdo:0x0021", "zdo:0x0021", "zcl:0x0001:0x06",
          "zcl:0x0402:0x06"},
         "D_TemperatureSensor1.xml", 17},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iDevice);
        const int iJob = Configure(c.iDevice, true);
        ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_SUCCESSFUL));
        EXPECT_EQ(Requests(c.iShort), c.walk);
        EXPECT_EQ(ChildVar(c.iDevice, kDev, "LastConfigStep"), "13");
        EXPECT_EQ(ChildVar(c.iDevice, kDev, "LastConfigAttempt"), std::to_string(KolderClock::Now()));
        EXPECT_EQ(ChildVar(c.iDevice, kHa, "Configured"), "1");
        EXPECT_EQ(Device(c.iDevice)->m_sUpnpDevFilename, c.sFile);
        EXPECT_EQ(Device(c.iDevice)->m_iCategory_Num, c.iCategory);
        EXPECT_EQ(Node(c.iDevice)->m_pZBJob_ConfigNode, nullptr);
    }
    EXPECT_EQ(Device(2)->m_sManufacturer, "Acme");
    EXPECT_EQ(ChildVar(2, kDev, "HaEndpoint"), "01");
    // The door sensor: its zone type from the enrol request, enrolled with zone id 10.
    EXPECT_EQ(Device(3)->m_iSubCategory_Num, 1);
    EXPECT_EQ(Node(3)->m_iZoneStatus, 1);
    EXPECT_EQ(ChildVar(3, kDev, "ZoneInfo").substr(0, 9), "0015,0001");
    EXPECT_EQ(m_sim.Command(R"({"cmd": "state"})")["enrolled"]["0022a30000002222"].getInt(), 10);
    EXPECT_EQ(LinesWith("does not need to send the CIEAddr").size(), 1u);
    EXPECT_TRUE(Node(5)->m_bBatteryPowered);
    EXPECT_EQ(LinesWith("Power Info low level alarm enabled").size(), 1u);
}

TEST_F(ZigbeeConfigJobTest, AJobResumesFromTheStoredStep)
{
    // Step 1 starts again at the endpoints, 7 at the IAS read; 13 only marks the node configured.
    struct Case
    {
        int iDevice;
        uint16_t iShort;
        const char* sStep;
        const char* sFirst;
        size_t iRequests;
    } cases[] = {
        {2, 0x1a2b, "1", "zdo:0x0005", 12},
        {3, 0x3c4d, "7", "zcl:0x0500:0x00", 6},
        {4, 0x5e6f, "13", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sStep);
        ZigbeeNode* pNode = Node(c.iDevice);
        pNode->m_eNextConfigState = atoi(c.sStep);
        // The node's endpoint and clusters as an earlier interview left them.
        pNode->m_cHaEndpoint = 1;
        SetChild(c.iDevice, kDev, "SupportedClusters", c.iDevice == 2 ? "0000,0006,0008" : "0000,0500");
        pNode->LoadSupportedClusters();
        const int iJob = Configure(c.iDevice, false);
        ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_SUCCESSFUL));
        std::vector<std::string> requests = Requests(c.iShort);
        EXPECT_EQ(requests.size(), c.iRequests);
        if (!requests.empty())
        {
            EXPECT_EQ(requests.front(), c.sFirst);
        }
        EXPECT_EQ(ChildVar(c.iDevice, kHa, "Configured"), "1");
    }
}

TEST_F(ZigbeeConfigJobTest, ASilentOrFailingAnswerIsAskedAgainThenTheJobTimesOut)
{
    // A refusal reaches the job on the radio's thread, some time after the request went out. The
    // clock moves on only once the job has taken it: a refusal still on its way when the job
    // ends is a frame from a node that is not configured and not being configured, and starts a
    // configuration of its own ("zb_config_wakeup"), which marks the node in progress again.
    const char kRefused[] = "State 2 answered, errors 1";
    struct Case
    {
        const char* sReply;
        size_t iAnswers;  // taken by the job for each request
    } cases[] = {{R"({"mode": "silent"})", 0}, {R"({"mode": "zdo_status", "status": "0x80"})", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sReply);
        m_sim.Command(std::string(R"({"cmd": "set_reply", "eui64": "0022a30000001111", "request": "zdo:0x0003", "reply": )") +
                      c.sReply + "}");
        const size_t iBefore = Count(0x1a2b, "zdo:0x0003");
        const size_t iRefusedBefore = LinesWith(kRefused).size();
        const int iJob = Configure(2, true);
        ASSERT_TRUE(hxtest::WaitFor([&] { return Count(0x1a2b, "zdo:0x0003") == iBefore + 1; }));
        ASSERT_TRUE(hxtest::WaitFor([&] { return LinesWith(kRefused).size() == iRefusedBefore + c.iAnswers; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Count(0x1a2b, "zdo:0x0003"), iBefore + 1);
        {
            KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);  // see below
        }
        KolderClock::Advance(10000);
        ASSERT_TRUE(hxtest::WaitFor([&] { return Count(0x1a2b, "zdo:0x0003") == iBefore + 2; }));
        ASSERT_TRUE(hxtest::WaitFor([&] { return LinesWith(kRefused).size() == iRefusedBefore + 2 * c.iAnswers; }));
        EXPECT_EQ(ChildVar(2, kDev, "LastConfigStep"), "2");
        {
            // The run that sent the request again starts its wait on the clock it sent by: the
            // job runs under the handler's lock, so taking it waits for that run's end.
            KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);
        }
        KolderClock::Advance(10000);
        ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_FAILED));
        EXPECT_EQ(Node(2)->m_eConfigured, -1);
        EXPECT_EQ(ChildVar(2, kHa, "Configured"), "-1");
        EXPECT_EQ(Count(0x1a2b, "zcl:0x0000:0x00"), 0u);  // never past state 2
    }
    EXPECT_EQ(LinesWith("TIMEOUT!. State 2").size(), 2u);
    EXPECT_TRUE(LinesWith("try to configure it now").empty());
}

TEST_F(ZigbeeConfigJobTest, AZoneRefusingItsCieAddressEndsWithinTheBoundAndTheQueueGoesOn)
{
    // The zone answers the IAS read, refuses the write and never asks to be enrolled: each pass
    // ends in the write step's time-out and goes back to the read.
    m_sim.Command(R"({"cmd": "set_reply", "eui64": "0022a30000002222", "request": "zcl:0x0500:0x02", "reply": {"mode": "zcl_status", "status": "0x88"}})");
    const time_t tStart = KolderClock::Now();
    const int iJob = Configure(3, true);
    const int iAfter = Configure(2, true);
    ASSERT_TRUE(hxtest::WaitFor([&] { return Count(0x3c4d, "zcl:0x0500:0x02") == 1; }));
    for (int i = 0; i < 30 && Status(iJob) != Job::JOBSTATUS_FAILED; i++)
    {
        EXPECT_EQ(Requests(0x1a2b).size(), 0u);  // the light waits behind it
        KolderClock::Advance(10000);
        // Let the job act on the new time and the zone answer (or nothing happen) before the
        // clock moves again.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_FAILED));
    EXPECT_LE(KolderClock::Now() - tStart, 300);
    EXPECT_EQ(Count(0x3c4d, "zcl:0x0500:0x02"), 2u);  // the second time-out in the write step ends it
    EXPECT_EQ(Count(0x3c4d, "zcl:0x0500:0x00"), 2u);  // the IAS read before each write

    EXPECT_EQ(Node(3)->m_eConfigured, -1);
    EXPECT_EQ(m_sim.Command(R"({"cmd": "state"})")["enrolled"]["0022a30000002222"].getString(), "null");
    ASSERT_TRUE(WaitStatus(iAfter, Job::JOBSTATUS_SUCCESSFUL));
}

TEST_F(ZigbeeConfigJobTest, AConfiguredNodeIsLeftAloneAndOnlyASuccessAsksForTheReload)
{
    const char kReload[] = "ZigbeeJobHandler::QuitAfterThisJob 1/0 zbconfig done";
    // A failure asks for nothing.
    m_sim.Command(R"({"cmd": "set_reply", "eui64": "0022a30000004444", "request": "zdo:0x0005", "reply": {"mode": "silent"}})");
    const int iFailed = Configure(5, true, true);
    // Each run that sends the request starts its wait on the clock it sent by; the job runs
    // under the handler's lock, so taking it waits for that run's end before the clock moves.
    ASSERT_TRUE(hxtest::WaitFor([&] { return Count(0x7a8b, "zdo:0x0005") == 1; }));
    {
        KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);
    }
    KolderClock::Advance(10000);
    ASSERT_TRUE(hxtest::WaitFor([&] { return Count(0x7a8b, "zdo:0x0005") == 2; }));
    {
        KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);
    }
    KolderClock::Advance(10000);
    ASSERT_TRUE(WaitStatus(iFailed, Job::JOBSTATUS_FAILED));
    EXPECT_EQ(LinesWith(kReload).size(), 0u);

    // A configured node: nothing sent, a success, and the reload asked.
    Node(2)->m_eConfigured_set(1, "test");
    const int iLeft = Configure(2, false, true);
    ASSERT_TRUE(WaitStatus(iLeft, Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(Requests(0x1a2b).size(), 0u);
    EXPECT_EQ(LinesWith("already configured").size(), 1u);
    EXPECT_EQ(LinesWith(kReload).size(), 1u);
}

// Stored steps outside the states, and a node that goes while its job is queued.
TEST_F(ZigbeeConfigJobTest, UnknownStoredStepsFailAndAGoneNodeDetachesItsJob)
{
    for (int iStep : {14, -3, 1000})
    {
        Node(2)->m_eNextConfigState = iStep;
        const int iJob = Configure(2, false);
        ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_FAILED)) << iStep;
        EXPECT_EQ(Node(2)->m_eConfigured, -3);
    }
    EXPECT_EQ(LinesWith("UNKNOWN State").size(), 3u);
    auto* pLoose = new ZigbeeNode();
    auto* pJob = new HX::ZBJob_ConfigNode(m_pHandler, "zb_test_config", "", pLoose, false, true);
    EXPECT_EQ(pLoose->m_pZBJob_ConfigNode, pJob);
    delete pLoose;
    EXPECT_EQ(pJob->m_pZigbeeNode, nullptr);
    const int iJob = pJob->m_iJobID;
    m_pHandler->AddJob(pJob, false, false);
    ASSERT_TRUE(WaitStatus(iJob, Job::JOBSTATUS_FAILED));
}
}  // namespace

}  // namespace hxt_ZigbeeConfigJob_test
