// Frames reaching Zigbee nodes on a real engine and user data: the node's dispatch, its ZDO
// answers, the general Write Attributes and Configure Reporting answers, the IAS enrol request,
// the end-of-job actions, the cluster factory and the clusters of the basic family. Every frame is
// built by the coordinator simulator's codec (zigpy), an implementation independent of ours.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "Zigbee/Jobs/ZBJob_ConfigNode.h"
#include "Zigbee/Jobs/ZBJob_SendCommand.h"
#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Node/ZigbeeNode_JobCallBack.h"
#include "Zigbee/Messages/ZigbeeZDOHandler.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZigbeeNodeMessages_test {

namespace
{
using Bytes = std::vector<uint8_t>;
using HX::ZigbeeFrame;
using HX::ZigbeeNode;
using HX::ZigbeeNode_JobCallBack;

const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kDim[] = "urn:upnp-org:serviceId:Dimming1";
const char kEnergy[] = "urn:domovia-com:serviceId:EnergyMetering1";

// A light (2), a meter (3) and a door sensor (4) under the network device.
const char kChildren[] =
    ",{\"id\":2,\"name\":\"Light\",\"id_parent\":1,\"altid\":\"1a2b\",\"mac\":\"0022A30000001111\"}"
    ",{\"id\":3,\"name\":\"Meter\",\"id_parent\":1,\"altid\":\"5e6f\",\"mac\":\"0022A30000003333\"}"
    ",{\"id\":4,\"name\":\"Door\",\"id_parent\":1,\"altid\":\"3c4d\",\"mac\":\"0022A30000002222\"}";
const uint16_t kLight = 0x1a2b, kMeter = 0x5e6f, kDoor = 0x3c4d;

// The same devices as the simulator knows them (its codec answers for them).
const char kSimDevices[] = R"([
 {"eui64": "0022a30000001111", "short": "0x1a2b",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0003", "0x0006", "0x0008"], "out": ["0x0019"]},
                {"id": 2, "profile": "0xc05e", "device": "0x0200", "in": ["0x1000"], "out": []}],
  "node": {"manufacturer_code": "0x1234"}},
 {"eui64": "0022a30000003333", "short": "0x5e6f",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0051", "in": ["0x0000", "0x0b04"], "out": []}]},
 {"eui64": "0022a30000002222", "short": "0x3c4d", "power": {"mode": 0, "sources": 4, "source": 4, "level": 12},
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0402", "in": ["0x0000", "0x0500"], "out": []}]}
])";

// A message as the radio delivers it: the frame points into its own copy of the bytes.
struct Message
{
    Message(uint16_t iSender, uint16_t iProfile, uint16_t iCluster, const Bytes& payload)
        : bytes(payload),
          frame(new ZigbeeFrame(HX::ZIGBEE_FRAME_MESSAGE, iSender, iProfile, iCluster, 1, 1, 0, 0, 7, 0, 0,
                                (uint16_t)bytes.size(), bytes.empty() ? nullptr : bytes.data()))
    {
    }
    Bytes bytes;
    std::unique_ptr<ZigbeeFrame> frame;
};

class ZigbeeNodeMessagesTest : public ZigbeeNetworkTest
{
protected:
    void SetUp() override
    {
        ZigbeeNetworkTest::SetUp();
        KolderClock::Freeze(kJune2027);
        Make({}, kChildren);
        ASSERT_TRUE(m_pZigbee);
        SetChild(2, kDev, "SupportedClusters", "0000,0006,0008");
        SetChild(2, kDev, "ReportAttrib", "0006:0000=1");
        SetChild(2, kDev, "ConfigClusters", "0006=0");
        SetChild(2, kDev, "HaEndpoint", "01");
        SetChild(2, kDev, "PollEnabled", "1");
        SetChild(2, kSwitch, "Status", "0");
        SetChild(3, kDev, "SupportedClusters", "0000,000f,0b04");
        SetChild(4, kDev, "SupportedClusters", "0000,0500");
        SetChild(4, kDev, "ZoneInfo", "0000,0000,00");
        ASSERT_TRUE(m_pZigbee->m_pZigbeeDeviceTable->load());
        std::filesystem::create_directories(m_sDir + "/dev");
        ASSERT_TRUE(m_sim.Start(m_sDir, KolderRoot::Path(kPort), kSimDevices));
    }

    ZigbeeNode* Node(uint16_t iShort) { return m_pZigbee->m_pZigbeeDeviceTable->get(iShort); }

    // A message built by the simulator's codec: sJson holds the request's fields after "cmd".
    Bytes Encode(const std::string& sJson)
    {
        json::JsonObject answer = m_sim.Command("{\"cmd\": \"encode\", " + sJson + "}");
        EXPECT_TRUE(answer["ok"].getBoolean()) << sJson << ": " << answer.toString();
        const std::string sHex = answer["hex"].getString();
        Bytes b;
        for (size_t i = 0; i + 1 < sHex.size(); i += 2)
            b.push_back((uint8_t)std::stoul(sHex.substr(i, 2), nullptr, 16));
        return b;
    }
    // A Report Attributes of one attribute.
    Bytes Report(uint16_t iAttr, int iType, const std::string& sValue)
    {
        char s[160];
        snprintf(s, sizeof(s), R"("what": "report", "attributes": {"%d": {"type": %d, "value": %s}})", iAttr, iType,
                 sValue.c_str());
        return Encode(s);
    }
    bool Handle(uint16_t iShort, uint16_t iProfile, uint16_t iCluster, const Bytes& payload,
                HX::ZigbeeCommand* pCommand = nullptr, std::map<uint16_t, bool>* pResults = nullptr)
    {
        Message m(iShort, iProfile, iCluster, payload);
        // A sender that no node has is offered to the light.
        ZigbeeNode* pNode = Node(iShort) ? Node(iShort) : Node(kLight);
        return pNode->HandleMessage(m.frame.get(), pCommand, nullptr, pResults);
    }
    // Log lines containing the text written since the last call with the same text.
    size_t NewLines(const std::string& sText)
    {
        size_t iNow = LinesWith(sText).size(), iBefore = m_seen[sText];
        m_seen[sText] = iNow;
        return iNow - iBefore;
    }
    std::map<std::string, size_t> m_seen;
};

TEST_F(ZigbeeNodeMessagesTest, HandleMessageRoutesByProfileFrameTypeAndCluster)
{
    const Bytes on = Report(0x0000, 0x10, "1"), off = Report(0x0000, 0x10, "0");
    Bytes type2 = on, type3 = on, specific = on, defaultResponse = off;
    type2[0] = (type2[0] & ~3) | 2;
    type3[0] = (type3[0] & ~3) | 3;
    specific[0] = (specific[0] & ~3) | 1;
    defaultResponse[2] = 0x0B;
    const Bytes readOff = Encode(R"("what": "read_rsp", "records": [{"id": 0, "type": 16, "value": 0}])");
    const Bytes annce = Encode(R"("what": "annce", "eui64": "0022a30000001111")");
    const Bytes power = Encode(R"("what": "zdo", "eui64": "0022a30000001111", "cluster": 3)");
    struct Row
    {
        const char* sName;
        uint16_t iSender, iProfile, iCluster;
        Bytes payload;
        bool bResult;
        const char* sLine;     // a line the dispatch writes ("" for none expected)
        const char* sStatus;   // SwitchPower1 Status afterwards
    };
    const Row rows[] = {
        {"another sender", 0x9999, 0x0104, 0x0006, on, false, "", "0"},
        {"report, known cluster", kLight, 0x0104, 0x0006, on, true, "General message received", "1"},
        {"read response, known cluster", kLight, 0x0104, 0x0006, readOff, true, "Handling command: 0x01", "0"},
        {"report, cluster without object", kLight, 0x0104, 0x0003, on, false, "Cluster 0x0003 NOT recognized", "0"},
        {"frame type 2", kLight, 0x0104, 0x0006, type2, false, "FrameType incorrect, FrameControl: 0x1a", "0"},
        {"frame type 3", kLight, 0x0104, 0x0006, type3, false, "FrameType incorrect, FrameControl: 0x1b", "0"},
        {"cluster specific, object without handler", kLight, 0x0104, 0x0006, specific, false,
         "Message Cluster Specific received", "0"},
        {"cluster specific, no object", kLight, 0x0104, 0x0300, specific, false, "Cluster 0x0300 NOT recognized", "0"},
        {"general, other command", kLight, 0x0104, 0x0006, defaultResponse, false, "", "0"},
        {"ZDO with handler", kLight, 0x0000, 0x0013, annce, true, "doing nothing, capabilities 0x8e", "0"},
        {"ZDO power descriptor", kLight, 0x0000, 0x8003, power, true, "Main powered", "0"},
        {"ZDO without handler", kLight, 0x0000, 0x8006, power, false, "Unhandled ZDO, Profile: 0x0000", "0"},
        {"another profile", kLight, 0xc05e, 0x0006, on, false, "Profile NOT HA or ZDO, Profile: 0xc05e", "0"},
    };
    Device(2)->m_iLastContactFailed_set(1, "test", true);
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sName);
        NewLines("ZigbeeNode::HandleMessage");
        if (*r.sLine)
            NewLines(r.sLine);
        EXPECT_EQ(Handle(r.iSender, r.iProfile, r.iCluster, r.payload), r.bResult);
        if (*r.sLine)
        {
            EXPECT_EQ(NewLines(r.sLine), 1u);
        }
        EXPECT_EQ(ChildVar(2, kSwitch, "Status"), r.sStatus);
        // Every frame from the node counts as contact; one from another sender is not even logged.
        EXPECT_EQ(Device(2)->m_iLastContactFailed, r.iSender == kLight ? 0 : 1);
        if (r.iSender != kLight)
        {
            EXPECT_EQ(NewLines("ZigbeeNode::HandleMessage"), 0u);
        }
    }
    EXPECT_EQ(LinesWith("Cluster 0x0006 NOT recognized").size(), 0u);
    // A report is a wake-up of the device.
    EXPECT_EQ(LinesWith("Device_Basic::AddWakeup 2 starting time").size(), 2u);  // the two reports
}

TEST_F(ZigbeeNodeMessagesTest, HoldOffDropsUnsolicitedReportsButNeverAnAwaitedAnswer)
{
    ZigbeeNode* pLight = Node(kLight);
    // The chain a dimming command carries: the switch status, then the level with a 2 s hold-off.
    auto* pChain = new ZigbeeNode_JobCallBack(ZigbeeNode_JobCallBack::cbt_UpdateVariableState, 0, 0, kSwitch,
                                              "Status", "1");
    pChain->m_pNext = new ZigbeeNode_JobCallBack(ZigbeeNode_JobCallBack::cbt_UpdateVariableState, 2, 0, kDim,
                                                 "LoadLevelStatus", "40");
    std::unique_ptr<ZigbeeNode_JobCallBack> chain(pChain);
    EXPECT_TRUE(pLight->JobCallBack(nullptr, false, pChain));  // a failed job sets nothing
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "0");
    EXPECT_TRUE(pLight->JobCallBack(nullptr, true, pChain));
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
    EXPECT_EQ(ChildVar(2, kDim, "LoadLevelStatus"), "40");
    const std::vector<std::string> steps = LinesWith("cbt_UpdateVariableState. service");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NE(steps[0].find("Status = 1"), std::string::npos);
    EXPECT_NE(steps[1].find("LoadLevelStatus = 40"), std::string::npos);
    EXPECT_EQ(pLight->m_tIgnoreMessagesUntil, kJune2027 + 2);

    // An unsolicited report within the hold-off is dropped, but the contact is recorded.
    Device(2)->m_iLastContactFailed_set(1, "test", true);
    EXPECT_FALSE(Handle(kLight, 0x0104, 0x0006, Report(0x0000, 0x10, "0")));
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
    EXPECT_EQ(Device(2)->m_iLastContactFailed, 0);
    EXPECT_EQ(LinesWith("Ignoring message node: 0x1a2b").size(), 1u);

    // The answer to a waiting Read goes to its command and to the node, hold-off or not.
    uint8_t attrs[] = {0x00, 0x00};
    HX::ZigbeeCommand read(pLight, 0x0006, 0x10, 0x00, attrs, sizeof(attrs));
    Message answer(kLight, 0x0104, 0x0006,
                   Encode(R"("what": "read_rsp", "records": [{"id": 0, "type": 16, "value": 0}])"));
    EXPECT_EQ(read.HandleResponse(answer.frame.get()), 1);
    EXPECT_EQ(read.m_eMsgStatus, 0);
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "0");
    // The command keeps no pointer to a frame that is gone once the receive call returns.
    EXPECT_EQ(read.m_pMsgFrame, nullptr);
    EXPECT_EQ(read.m_pAckFrame, nullptr);

    KolderClock::Advance(2000);
    EXPECT_TRUE(Handle(kLight, 0x0104, 0x0006, Report(0x0000, 0x10, "1")));
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
}

TEST_F(ZigbeeNodeMessagesTest, TimeChecksAndPollsInTheEndOfJobChain)
{
    ZigbeeNode* pLight = Node(kLight);
    auto Chain = [](std::initializer_list<ZigbeeNode_JobCallBack*> steps) {
        ZigbeeNode_JobCallBack* pHead = nullptr;
        ZigbeeNode_JobCallBack** ppNext = &pHead;
        for (ZigbeeNode_JobCallBack* p : steps)
        {
            *ppNext = p;
            ppNext = &p->m_pNext;
        }
        return std::unique_ptr<ZigbeeNode_JobCallBack>(pHead);
    };
    auto Time = [](int iJob, int iOffset) {
        return new ZigbeeNode_JobCallBack(ZigbeeNode_JobCallBack::cbt_TimeParm, iJob, iOffset, "", "", "");
    };
    auto Set = [](const char* sValue) {
        return new ZigbeeNode_JobCallBack(ZigbeeNode_JobCallBack::cbt_UpdateVariableState, 0, 0, kSwitch, "Status",
                                          sValue);
    };
    const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
    // A failed job, or a job to wait for that is not done, stops the chain at the time check.
    EXPECT_FALSE(pLight->JobCallBack(nullptr, false, Chain({Time(0, 5), Set("1")}).get()));
    EXPECT_FALSE(pLight->JobCallBack(nullptr, true, Chain({Time(999999, 5), Set("1")}).get()));
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "0");
    EXPECT_EQ(ChildVar(2, kHa, "LastTimeOffset"), "(none)");
    // Later in the chain a refused check still ends the chain, and the head's result stands.
    EXPECT_TRUE(pLight->JobCallBack(nullptr, true, Chain({Set("1"), Time(999999, 5), Set("0")}).get()));
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
    EXPECT_TRUE(pLight->JobCallBack(nullptr, true, Chain({Time(0, -3600)}).get()));
    EXPECT_EQ(ChildVar(2, kHa, "LastTimeOffset"), "-3600");
    EXPECT_EQ(ChildVar(2, kHa, "LastTimeCheck"), std::to_string(kJune2027));
    // A poll asked for by the chain is queued even for a failed job, with priority 20.
    EXPECT_TRUE(pLight->JobCallBack(
        nullptr, false,
        Chain({new ZigbeeNode_JobCallBack(ZigbeeNode_JobCallBack::cbt_PollNode, 30, 0, "", "", "")}).get()));
    nsJobHandler::Job* pPoll = m_pHandler->FindJob(std::string("pollnode_callb"));
    ASSERT_NE(pPoll, nullptr);
    EXPECT_EQ(pPoll->m_cPriority, 20);
    EXPECT_EQ(pPoll->m_tNextRunAttempt, kJune2027 + 30);
}

TEST_F(ZigbeeNodeMessagesTest, ZdoAnswersFillTheNode)
{
    ZigbeeNode* pLight = Node(kLight);
    ZigbeeNode* pDoor = Node(kDoor);
    auto Zdo = [&](const char* sEui, int iRequest, const std::string& sMore = "") {
        return Encode(std::string(R"("what": "zdo", "eui64": ")") + sEui + "\", \"cluster\": " +
                      std::to_string(iRequest) + sMore);
    };
    const char* kLightEui = "0022a30000001111";

    // Device_annce: only contact and, for a battery node, the wake-up.
    pDoor->m_bBatteryPowered = true;
    EXPECT_TRUE(Handle(kDoor, 0, 0x0013, Encode(R"("what": "annce", "eui64": "0022a30000002222")")));
    EXPECT_EQ(ChildVar(4, kDev, "LastWakeup"), std::to_string(kJune2027));
    pDoor->m_bBatteryPowered = false;

    // Power descriptor: an error status changes nothing; mains and battery set polling and the flag.
    pLight->m_bEnablePolling = false;
    EXPECT_TRUE(Handle(kLight, 0, 0x8003, Zdo(kLightEui, 3, R"(, "status": 128)")));
    EXPECT_FALSE(pLight->m_bEnablePolling);
    EXPECT_TRUE(Handle(kLight, 0, 0x8003, Zdo(kLightEui, 3)));
    EXPECT_TRUE(pLight->m_bEnablePolling);
    EXPECT_FALSE(pLight->m_bBatteryPowered);
    EXPECT_TRUE(Handle(kDoor, 0, 0x8003, Zdo("0022a30000002222", 3)));
    EXPECT_TRUE(pDoor->m_bBatteryPowered);
    EXPECT_EQ(ChildVar(4, kDev, "PollEnabled"), "0");

    // IEEE address: the device's MAC, whatever the node's own EUI-64.
    Device(2)->m_sMacAddress_set("", false);
    EXPECT_TRUE(Handle(kLight, 0, 0x8001, Zdo(kLightEui, 1)));
    EXPECT_EQ(Device(2)->m_sMacAddress, "0022A30000001111");

    // Node descriptor: the manufacturer code.
    EXPECT_TRUE(Handle(kLight, 0, 0x8002, Zdo(kLightEui, 2)));
    EXPECT_EQ(pLight->m_iManufCode, 0x1234);
    EXPECT_EQ(ChildVar(2, kDev, "ManufCode"), "1234");

    // Active endpoints, in the answer's order.
    EXPECT_TRUE(Handle(kLight, 0, 0x8005, Zdo(kLightEui, 5)));
    EXPECT_EQ(ChildVar(2, kDev, "EndpointList"), "01,02");

    // Simple descriptors: a non-HA endpoint changes nothing; an error status with an HA
    // descriptor sets endpoint and device id but keeps the clusters; a good one replaces them.
    EXPECT_TRUE(Handle(kLight, 0, 0x8004, Zdo(kLightEui, 4, R"(, "endpoint": 2)")));
    EXPECT_EQ(ChildVar(2, kDev, "HaEndpoint"), "01");
    EXPECT_EQ(ChildVar(2, kDev, "AppTypeId"), "(none)");
    EXPECT_TRUE(Handle(kLight, 0, 0x8004, Zdo(kLightEui, 4, R"(, "status": 131)")));
    EXPECT_EQ(ChildVar(2, kDev, "AppTypeId"), "0101");
    EXPECT_EQ(ChildVar(2, kDev, "SupportedClusters"), "0000,0006,0008");
    pLight->m_setSupportedClusters = {0x0402};
    pLight->ClearZigbeeClusters();
    EXPECT_TRUE(Handle(kLight, 0, 0x8004, Zdo(kLightEui, 4)));
    EXPECT_EQ(ChildVar(2, kDev, "SupportedClusters"), "0000,0003,0006,0008");
    EXPECT_EQ(pLight->m_mZigbeeClusters.size(), 3u);  // Identify has no object
    EXPECT_EQ(pLight->GetKnownCluster(0x0003), nullptr);
    ASSERT_NE(pLight->GetKnownCluster(0x0008), nullptr);
    EXPECT_EQ(pLight->GetKnownCluster(0x0008)->GetClusterId(), 0x0008);

    // Bind answers: the cluster from the Bind request answered, or from the awaited bind.
    std::unique_ptr<HX::ZigbeeCommand> bind(HX::ZigbeeZDOHandler::SendBindRequest(pLight, m_pZigbee, 0x0008));
    ASSERT_TRUE(bind);
    const Bytes bound = Zdo(kLightEui, 0x21), refused = Zdo(kLightEui, 0x21, R"(, "status": 132)");
    EXPECT_TRUE(Handle(kLight, 0, 0x8021, bound, bind.get()));
    EXPECT_EQ(ChildVar(2, kDev, "BindClusters"), "0008=1");
    uint8_t shortBind[11] = {0};
    HX::ZigbeeCommand truncated(pLight, 0x0021, shortBind, 10);  // 11 bytes with its sequence
    EXPECT_TRUE(Handle(kLight, 0, 0x8021, bound, &truncated));
    EXPECT_EQ(LinesWith("without waiting for binding cluster").size(), 1u);
    pLight->SetWaitingBindResponse(0x0006);
    EXPECT_TRUE(Handle(kLight, 0, 0x8021, refused));
    EXPECT_EQ(ChildVar(2, kDev, "BindClusters"), "0006=0,0008=1");
    EXPECT_FALSE(pLight->m_bWaitingBindResponse);

    EXPECT_TRUE(Handle(kLight, 0, 0x8034, Zdo(kLightEui, 0x34)));
    // A handler given another handler's answer refuses it.
    Message other(kLight, 0, 0x8003, Zdo(kLightEui, 3));
    EXPECT_FALSE(pLight->HandleMessage_ZDO_BindResponse(other.frame.get(), nullptr));
    Message stranger(0x9999, 0, 0x8021, bound);
    EXPECT_FALSE(pLight->HandleMessage_ZDO_BindResponse(stranger.frame.get(), nullptr));
    EXPECT_EQ(LinesWith("HandleMessage_ZDO_BindResponse  0x1a2b (2) not for this node. sender: 0x9999").size(), 1u);
}

TEST_F(ZigbeeNodeMessagesTest, WriteAndConfigureReportingAnswers)
{
    ZigbeeNode* pLight = Node(kLight);
    // Write Attributes of 0x0010 (uint8), 0x0011 (string "ab") and 0x0012 (uint16).
    uint8_t records[] = {0x10, 0x00, 0x20, 0x05, 0x11, 0x00, 0x42, 0x02, 'a', 'b', 0x12, 0x00, 0x21, 0x34, 0x12};
    HX::ZigbeeCommand write(pLight, 0x0008, 0x10, 0x02, records, sizeof(records));
    const Bytes allWritten = Encode(R"("what": "write_rsp", "records": [])");
    const Bytes oneRefused = Encode(R"("what": "write_rsp", "records": [{"status": 134, "id": 16}])");
    ASSERT_EQ(allWritten.size(), 4u);
    std::map<uint16_t, bool> results;
    EXPECT_TRUE(Handle(kLight, 0x0104, 0x0008, allWritten, &write, &results));
    EXPECT_EQ(results, (std::map<uint16_t, bool>{{0x10, true}, {0x11, true}, {0x12, true}}));
    EXPECT_TRUE(Handle(kLight, 0x0104, 0x0008, oneRefused, &write, &results));
    EXPECT_EQ(results, (std::map<uint16_t, bool>{{0x10, false}, {0x11, true}, {0x12, true}}));
    // Only whole records of the request count: one cut in its value is not marked.
    HX::ZigbeeCommand cut(pLight, 0x0008, 0x10, 0x02, records, sizeof(records) - 1);
    results.clear();
    EXPECT_TRUE(Handle(kLight, 0x0104, 0x0008, allWritten, &cut, &results));
    EXPECT_EQ(results, (std::map<uint16_t, bool>{{0x10, true}, {0x11, true}}));
    // No request to match, or no map: handled; a request of another kind: refused.
    EXPECT_TRUE(Handle(kLight, 0x0104, 0x0008, oneRefused));
    HX::ZigbeeCommand read(pLight, 0x0008, 0x10, 0x00, records, 2);
    EXPECT_FALSE(Handle(kLight, 0x0104, 0x0008, oneRefused, &read, &results));
    EXPECT_EQ(LinesWith("HandleMessage_WriteAttrRespons 0x1a2b (2) ZigbeeCommand different").size(), 1u);

    // Configure Reporting: a cluster seen before keeps its report-configured mark.
    EXPECT_TRUE(Handle(kLight, 0x0104, 0x0006,
                       Encode(R"("what": "config_rsp", "records": [{"status": 140, "direction": 0, "id": 0}])"), nullptr,
                       &results));
    EXPECT_EQ(results, (std::map<uint16_t, bool>{{0x0000, false}}));
    EXPECT_EQ(ChildVar(2, kDev, "ReportAttrib"), "0006:0000=0");
    EXPECT_EQ(ChildVar(2, kDev, "ConfigClusters"), "0006=0");
    // A new cluster answered in the short form is marked configured, with no attributes yet.
    EXPECT_TRUE(Handle(kLight, 0x0104, 0x0008, Encode(R"("what": "config_rsp", "records": [])")));
    EXPECT_EQ(ChildVar(2, kDev, "ReportAttrib"), "0006:0000=0;0008");
    EXPECT_EQ(ChildVar(2, kDev, "ConfigClusters"), "0006=0,0008=1");
}

TEST_F(ZigbeeNodeMessagesTest, BasicFamilyAttributeTables)
{
    ZigbeeNode* pLight = Node(kLight);
    ZigbeeNode* pMeter = Node(kMeter);
    struct Row
    {
        const char* sName;
        uint16_t iNode, iCluster;
        std::vector<std::pair<const char*, const char*>> before;  // (variable, value) set first
        uint16_t iAttr;
        int iType;
        const char* sValue;                                       // JSON
        const char* sService;
        const char* sVariable;
        const char* sExpected;
        const char* sLine;                                        // a line the cluster must write
    };
    const Row rows[] = {
        {"OnOff 2 is unknown", kLight, 0x0006, {{"Status", "1"}}, 0x0000, 0x10, "2", kSwitch, "Status", "1",
         "UNKNOWN on/off value 0x02"},
        {"CurrentLevel 255, on", kLight, 0x0008, {{"Status", "1"}}, 0x0000, 0x20, "255", kDim, "LoadLevelStatus",
         "100", "level 254, percent level 100"},
        {"CurrentLevel 200, off", kLight, 0x0008, {{"Status", "0"}}, 0x0000, 0x20, "200", kDim, "LoadLevelStatus", "0",
         ""},
        {"CurrentLevel 3, on", kLight, 0x0008, {{"Status", "1"}}, 0x0000, 0x20, "3", kDim, "LoadLevelStatus", "1", ""},
        {"CurrentLevel 127, on", kLight, 0x0008, {{"Status", "1"}}, 0x0000, 0x20, "127", kDim, "LoadLevelStatus",
         "50", ""},
        {"PresentValue 1", kMeter, 0x000F, {{"Status", "0"}}, 0x0055, 0x10, "1", kSwitch, "Status", "1",
         "PresentValue attr: 0x0055=true"},
        {"StatusFlags 15", kMeter, 0x000F, {}, 0x006F, 0x18, "15", kSwitch, "Status", "1",
         "StatusFlags attr: 0x006f= 0x0f Unknown"},
        {"ActivePower -10 / 10", kMeter, 0x0B04, {{"ActivePowerMultiplier", "1"}, {"ActivePowerDivisor", "10"}},
         0x050B, 0x29, "-10", kEnergy, "Watts", "-1.00", "active power -1.000000"},
        {"TotalActivePower 123 / 10", kMeter, 0x0B04, {{"ACPowerMultiplier", "1"}, {"ACPowerDivisor", "10"}}, 0x0304,
         0x2B, "123", kEnergy, "Watts", "12.30", ""},
        {"DCPowerDivisor 0 counts as 1", kMeter, 0x0B04, {{"DCPowerMultiplier", "3"}, {"DCPowerDivisor", "0"}},
         0x0106, 0x29, "7", kDev, "DCPower", "21.00", ""},
        {"DCPower 0x8000 is no reading", kMeter, 0x0B04, {}, 0x0106, 0x29, "-32768", kDev, "DCPower", "21.00",
         "Attr 0x0106 Invalid. status 0x00 valid 0"},
        {"MeasurementType", kMeter, 0x0B04, {}, 0x0000, 0x1B, "8", kDev, "MeasureType", "00000008", ""},
        {"PowerDivisor", kMeter, 0x0B04, {}, 0x0403, 0x23, "1000", kDev, "ACPowerDivisor", "1000", "ac divisor = 1000"},
        {"PowerSource 0x81", kLight, 0x0000, {}, 0x0007, 0x30, "129", kDev, "BatteryPower", "81",
         "read attr resp Battery power 0x81 UNKNOWN"},
        {"ManufacturerName empty", kLight, 0x0000, {}, 0x0004, 0x42, "\"\"", kDev, "BatteryPower", "81",
         "Manufacturer "},
        {"ManufacturerName as octet string", kLight, 0x0000, {}, 0x0004, 0x41, "\"Acme\"", kDev, "BatteryPower", "81",
         "datatype invalid: 0x41 for cluster: 0x0000, Attr 0x0004"},
        {"ModelIdentifier", kLight, 0x0000, {}, 0x0005, 0x42, "\"Lamp 2\"", kDev, "BatteryPower", "81",
         "ModelNumber Lamp 2"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sName);
        const int iDevice = r.iNode == kLight ? 2 : 3;
        for (const auto& v : r.before)
            SetChild(iDevice, std::string(v.first) == "Status" ? kSwitch : kDev, v.first, v.second);
        if (*r.sLine)
            NewLines(r.sLine);
        EXPECT_TRUE(Handle(r.iNode, 0x0104, r.iCluster, Report(r.iAttr, r.iType, r.sValue)));
        EXPECT_EQ(ChildVar(iDevice, r.sService, r.sVariable), r.sExpected);
        if (*r.sLine)
        {
            EXPECT_EQ(NewLines(r.sLine), 1u);
        }
    }
    EXPECT_EQ(Device(2)->m_sManufacturer, "");
    EXPECT_EQ(pLight->m_sModelNumber, "Lamp 2");
    // PowerSource 0x81 left polling as it was; 0x03 is a battery device that is not polled.
    EXPECT_TRUE(pLight->m_bEnablePolling);
    EXPECT_TRUE(Handle(kLight, 0x0104, 0x0000, Report(0x0007, 0x30, "3")));
    EXPECT_EQ(ChildVar(2, kDev, "BatteryPower"), "03");
    EXPECT_FALSE(pLight->m_bEnablePolling);
    EXPECT_TRUE(pLight->m_bBatteryPowered);
    // A level on a device without any switch status is applied and shows nothing.
    std::unique_ptr<HX::ZigbeeCluster> level(HX::ZigbeeKnownClusters::GetKnownCluster(0x0008, Node(kDoor)));
    Message m(kDoor, 0x0104, 0x0008, Report(0x0000, 0x20, "100"));
    std::map<uint16_t, bool> results;
    EXPECT_TRUE(level->HandleMessage_ReadOrReportAttr(m.frame.get(), &results));
    EXPECT_EQ(results, (std::map<uint16_t, bool>{{0x0000, true}}));
    EXPECT_EQ(ChildVar(4, kDim, "LoadLevelStatus"), "(none)");
    (void)pMeter;
}

TEST_F(ZigbeeNodeMessagesTest, ClusterFactoryCommandsAndResultMaps)
{
    ZigbeeNode* pLight = Node(kLight);
    EXPECT_EQ(HX::ZigbeeKnownClusters::GetKnownCluster(0x0003, pLight), nullptr);
    EXPECT_EQ(HX::ZigbeeKnownClusters::GetKnownCluster(0x0006, nullptr), nullptr);
    // Every known id: its class, and a poll list that is the configuration's (one read at most).
    struct Row
    {
        uint16_t iCluster;
        std::vector<uint16_t> reads;  // attributes read by configuration and poll
    };
    const Row rows[] = {{0x0000, {}},       {0x0006, {0x0000}}, {0x0008, {0x0000}}, {0x000F, {0x0055}},
                        {0x0B04, {0x0000, 0x0106, 0x0205, 0x0204, 0x0304, 0x0403, 0x0402, 0x050B, 0x0604, 0x0605}}};
    for (uint16_t iCluster : {0x0000, 0x0001, 0x0006, 0x0008, 0x000F, 0x0201, 0x0202, 0x0402, 0x0405, 0x0500, 0x0702,
                              0x0B04})
    {
        std::unique_ptr<HX::ZigbeeCluster> p(HX::ZigbeeKnownClusters::GetKnownCluster(iCluster, pLight));
        ASSERT_TRUE(p) << iCluster;
        EXPECT_EQ(p->GetClusterId(), iCluster);
        EXPECT_EQ(p->m_iShortAddr, kLight);
        EXPECT_EQ(p->m_iDeviceNum_get(), 2);
    }
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.iCluster);
        std::unique_ptr<HX::ZigbeeCluster> p(HX::ZigbeeKnownClusters::GetKnownCluster(r.iCluster, pLight));
        std::unique_ptr<HX::ZigbeeCommand> poll(p->GetPollCommand(0)), config(p->GetConfigCommand(0)),
            next(p->GetPollCommand(1));
        EXPECT_EQ(next, nullptr);
        if (r.reads.empty())
        {
            EXPECT_EQ(poll, nullptr);
            EXPECT_EQ(p->GetReportConfigCommand(), nullptr);
            continue;
        }
        ASSERT_TRUE(poll && config);
        Bytes expected = {0x10, 0x00, 0x00};
        for (uint16_t a : r.reads)
        {
            expected.push_back(a & 0xFF);
            expected.push_back(a >> 8);
        }
        EXPECT_EQ(Bytes(poll->m_pData, poll->m_pData + poll->m_iDataLength), expected);
        EXPECT_EQ(Bytes(config->m_pData, config->m_pData + config->m_iDataLength), expected);
        EXPECT_EQ(poll->m_iProfileId, 0x0104);
        EXPECT_EQ(poll->m_cDstEndpoint, 1);
        EXPECT_EQ(poll->m_iDestAddr, kLight);
        std::unique_ptr<HX::ZigbeeCommand> report(p->GetReportConfigCommand());
        ASSERT_TRUE(report);
        EXPECT_GE(Decode(report.get())["records"].arrayLength(), 1) << Decode(report.get()).toString();
    }
    // The electrical Configure Reporting: four records of 8, 10, 12 and 10 bytes, as zigpy reads them.
    std::unique_ptr<HX::ZigbeeCluster> meter(HX::ZigbeeKnownClusters::GetKnownCluster(0x0B04, pLight));
    std::unique_ptr<HX::ZigbeeCommand> report(meter->GetReportConfigCommand());
    EXPECT_EQ(report->m_iDataLength, 3 + 40);
    json::JsonObject decoded = Decode(report.get())["records"];
    ASSERT_EQ(decoded.arrayLength(), 4) << decoded.toString();
    const int attributes[] = {0x0000, 0x0106, 0x0304, 0x050B}, types[] = {0x1B, 0x29, 0x2B, 0x29};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(decoded[i]["attrid"].getInt(), attributes[i]);
        EXPECT_EQ(decoded[i]["datatype"].getInt(), types[i]);
        EXPECT_EQ(decoded[i]["min_interval"].getInt(), 0);
        EXPECT_EQ(decoded[i]["max_interval"].getInt(), 0xFFFF);
        EXPECT_EQ(decoded[i]["reportable_change"].getInt(), i == 0 ? 0 : 1);  // none for the bitmap
    }
    std::unique_ptr<HX::ZigbeeCluster> level(HX::ZigbeeKnownClusters::GetKnownCluster(0x0008, pLight));
    std::unique_ptr<HX::ZigbeeCommand> levelReport(level->GetReportConfigCommand());
    EXPECT_EQ(Bytes(levelReport->m_pData + 3, levelReport->m_pData + levelReport->m_iDataLength),
              (Bytes{0x00, 0x00, 0x00, 0x20, 0x0A, 0x00, 0x4C, 0x00, 0x01}));

    // A supported list of 0000, 0003 and 0006 gives two objects and keeps 0003 supported.
    SetChild(2, kDev, "SupportedClusters", "0000,0003,0006");
    pLight->LoadSupportedClusters();
    EXPECT_EQ(pLight->m_mZigbeeClusters.size(), 2u);
    EXPECT_TRUE(pLight->IsClusterSupported(0x0003));

    // The result map: a record with a status gets no entry, an unlisted attribute is false.
    std::map<uint16_t, bool> results = {{0x7777, true}};
    Message read(kLight, 0x0104, 0x0006,
                 Encode(R"("what": "read_rsp", "records": [{"id": 0, "status": 134}, )"
                        R"({"id": 0, "type": 16, "value": 1}, {"id": 16384, "type": 16, "value": 1}])"));
    EXPECT_TRUE(pLight->GetKnownCluster(0x0006)->HandleMessage_ReadOrReportAttr(read.frame.get(), &results));
    EXPECT_EQ(results, (std::map<uint16_t, bool>{{0x0000, true}, {0x4000, false}}));
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
    // A frame that did not parse applies nothing.
    Bytes torn = Encode(R"("what": "report", "attributes": {"0": {"type": 16, "value": 0}})");
    torn.pop_back();
    Message tornReport(kLight, 0x0104, 0x0006, torn);
    EXPECT_FALSE(pLight->GetKnownCluster(0x0006)->HandleMessage_ReadOrReportAttr(tornReport.frame.get(), &results));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
}

TEST_F(ZigbeeNodeMessagesTest, ZoneEnrollRequestNeedsItsFieldsAndReloadsOnlyWhileEnrolling)
{
    ZigbeeNode* pDoor = Node(kDoor);
    const Bytes request = Encode(R"("what": "enroll", "zone_type": 21, "manuf": 4660)");
    ASSERT_EQ(request.size(), 7u);
    auto Enroll = [&](size_t iLength, bool bSend) {
        Message m(kDoor, 0x0104, 0x0500, Bytes(request.begin(), request.begin() + iLength));
        return pDoor->HandleMessage_IAS_ZoneEnrollRequest(m.frame.get(), bSend);
    };
    auto EnrollJobs = [&]() {
        std::vector<HX::ZBJob_SendCommand*> v;
        for (nsJobHandler::Job* p : m_pHandler->m_listJob_get())
            if (p->m_sName == "zb_send_zone_enroll")
                v.push_back(static_cast<HX::ZBJob_SendCommand*>(p));
        return v;
    };
    EXPECT_FALSE(Enroll(5, true));
    EXPECT_FALSE(Enroll(6, true));
    EXPECT_EQ(pDoor->m_iZoneType, 0);
    EXPECT_TRUE(EnrollJobs().empty());
    // Without sending: the zone type and manufacturer code only.
    EXPECT_TRUE(Enroll(7, false));
    EXPECT_EQ(pDoor->m_iZoneType, 0x0015);
    EXPECT_EQ(ChildVar(4, kDev, "ZoneInfo"), "0015,0000,00");
    EXPECT_EQ(ChildVar(4, kDev, "ManufCode"), "1234");
    EXPECT_TRUE(EnrollJobs().empty());
    // Sending: the enrol response (success, zone id 10) queued; a repeated request outside a
    // configuration job asks for no reload.
    EXPECT_TRUE(Enroll(7, true));
    EXPECT_TRUE(Enroll(7, true));
    std::vector<HX::ZBJob_SendCommand*> jobs = EnrollJobs();
    ASSERT_EQ(jobs.size(), 2u);
    HX::ZigbeeCommand* pResponse = jobs[0]->m_pZigbeeCommand;
    EXPECT_EQ(Bytes(pResponse->m_pData, pResponse->m_pData + pResponse->m_iDataLength),
              (Bytes{0x11, 0x00, 0x00, 0x00, 0x0A}));
    EXPECT_EQ(pResponse->m_iClusterId, 0x0500);
    EXPECT_EQ(jobs[0]->m_iTimeout, 10);
    EXPECT_EQ(jobs[0]->m_iMaxRetries, 5u);
    EXPECT_FALSE(m_pHandler->IsQuitting());
    // While the configuration job enrols a zone not enrolled yet, the engine is reloaded.
    HX::ZBJob_ConfigNode config(m_pHandler, "zb_config", "", pDoor, false, false);
    pDoor->m_eConfigured = -2;
    pDoor->m_pZBJob_ConfigNode = &config;
    EXPECT_TRUE(Enroll(7, true));
    EXPECT_TRUE(m_pHandler->IsQuitting());
    pDoor->m_pZBJob_ConfigNode = nullptr;
    // Other frames are not enrol requests.
    Message report(kDoor, 0x0104, 0x0500, Report(0x0000, 0x30, "1"));
    EXPECT_FALSE(pDoor->HandleMessage_IAS_ZoneEnrollRequest(report.frame.get(), true));
}

TEST_F(ZigbeeNodeMessagesTest, NoHandlerReadsPastItsPayload)
{
    // Every prefix of every kind of answer, each in a buffer of exactly its size (the sanitizers
    // see any read past it), through the dispatch with a command and a result map.
    const char* kLightEui = "0022a30000001111";
    auto Zdo = [&](int iRequest) {
        return Encode(std::string(R"("what": "zdo", "eui64": ")") + kLightEui + "\", \"cluster\": " +
                      std::to_string(iRequest));
    };
    struct Kind
    {
        uint16_t iProfile, iCluster;
        Bytes payload;
    };
    const std::vector<Kind> kinds = {
        {0, 0x8001, Zdo(1)},
        {0, 0x8002, Zdo(2)},
        {0, 0x8003, Zdo(3)},
        {0, 0x8004, Zdo(4)},
        {0, 0x8005, Zdo(5)},
        {0, 0x8021, Zdo(0x21)},
        {0, 0x8034, Zdo(0x34)},
        {0, 0x0013, Encode(R"("what": "annce", "eui64": "0022a30000001111")")},
        {0x0104, 0x0000, Report(0x0004, 0x42, "\"Acme Lighting\"")},
        {0x0104, 0x0B04, Encode(R"("what": "read_rsp", "records": [{"id": 1291, "type": 41, "value": 5}, )"
                                R"({"id": 772, "type": 43, "value": 70000}, {"id": 0, "type": 27, "value": 8}])")},
        {0x0104, 0x0008, Encode(R"("what": "write_rsp", "records": [{"status": 134, "id": 16}, {"status": 135, "id": 17}])")},
        {0x0104, 0x0006, Encode(R"("what": "config_rsp", "records": [{"status": 140, "id": 0}, {"status": 134, "id": 1}])")},
        {0x0104, 0x0500, Encode(R"("what": "enroll", "zone_type": 21, "manuf": 4660)")},
    };
    ZigbeeNode* pLight = Node(kLight);
    SetChild(2, kDev, "SupportedClusters", "0000,0006,0008,0b04,0500");
    pLight->LoadSupportedClusters();
    uint8_t records[] = {0x10, 0x00, 0x20, 0x05, 0x11, 0x00, 0x42, 0x02, 'a', 'b'};
    HX::ZigbeeCommand write(pLight, 0x0008, 0x10, 0x02, records, sizeof(records));
    std::unique_ptr<HX::ZigbeeCommand> bind(HX::ZigbeeZDOHandler::SendBindRequest(pLight, m_pZigbee, 0x0006));
    int iHandled = 0;
    for (const Kind& k : kinds)
        for (size_t n = 0; n <= k.payload.size(); n++)
        {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
            std::copy(k.payload.begin(), k.payload.begin() + n, exact.get());
            ZigbeeFrame frame(HX::ZIGBEE_FRAME_MESSAGE, kLight, k.iProfile, k.iCluster, 1, 1, 0, 0, 1, 0, 0, (uint16_t)n,
                              n ? exact.get() : nullptr);
            std::map<uint16_t, bool> results;
            HX::ZigbeeCommand* pCommand = k.iCluster == 0x8021 ? bind.get() : &write;
            iHandled += pLight->HandleMessage(&frame, pCommand, nullptr, &results);
            pLight->HandleMessage_IAS_ZoneEnrollRequest(&frame, false);
        }
    EXPECT_GT(iHandled, (int)kinds.size() / 2);  // the full ones at least
}
}  // namespace

namespace
{
TEST_F(ZigbeeNodeMessagesTest, FramesNoJobTookGoToTheirNodeOrTheUnknownNodeHandling)
{
    ZigbeeNode* pLight = Node(kLight);
    ZigbeeNode* pDoor = Node(kDoor);
    pLight->m_eConfigured = 1;
    auto ConfigJobs = [&]() {
        int n = 0;
        for (nsJobHandler::Job* p : m_pHandler->m_listJob_get())
            n += p->m_sName == "zb_config_wakeup";
        return n;
    };
    // An ack nobody waited for is consumed.
    uint8_t ackBytes[] = {0x11, 0x01, 0x01};
    ZigbeeFrame ack(HX::ZIGBEE_FRAME_ACK, kLight, 0x0104, 6, 1, 1, 0, 0, 1, 0, 0, 3, ackBytes);
    EXPECT_TRUE(m_pZigbee->handleGenericMessage(&ack));

    // A report from a known, configured node is handled by it.
    Message on(kLight, 0x0104, 0x0006, Report(0x0000, 0x10, "1"));
    EXPECT_TRUE(m_pZigbee->handleGenericMessage(on.frame.get()));
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");
    EXPECT_EQ(ConfigJobs(), 0);
    // One from a node that is not configured also asks for its configuration.
    Message meter(kMeter, 0x0104, 0x0B04, Report(0x050B, 0x29, "5"));
    EXPECT_TRUE(m_pZigbee->handleGenericMessage(meter.frame.get()));
    EXPECT_EQ(ConfigJobs(), 1);
    // Manufacturer-specific, foreign-profile and unknown senders' messages reach no node.
    Bytes specific = Report(0x0000, 0x10, "0");
    specific[0] |= 0x04;
    Message manufacturer(kLight, 0x0104, 0x0006, specific);
    EXPECT_FALSE(m_pZigbee->handleGenericMessage(manufacturer.frame.get()));
    EXPECT_EQ(LinesWith("Manufacturer SPECIFIC on profile 0x0104, cluster 0x0006").size(), 1u);
    Message foreign(kLight, 0xc05e, 0x0006, Report(0x0000, 0x10, "0"));
    EXPECT_FALSE(m_pZigbee->handleGenericMessage(foreign.frame.get()));
    Message stranger(0x7777, 0x0104, 0x0006, Report(0x0000, 0x10, "0"));
    EXPECT_FALSE(m_pZigbee->handleGenericMessage(stranger.frame.get()));
    EXPECT_EQ(ChildVar(2, kSwitch, "Status"), "1");

    // Joins: a leave marks the known device as not responding; its rejoin clears that and, for a
    // battery node, records the wake-up.
    const unsigned char doorEui[8] = {0x22, 0x22, 0x00, 0x00, 0x00, 0xA3, 0x22, 0x00};
    ZigbeeFrame leave(kDoor, doorEui, 0, 2, 3);
    EXPECT_TRUE(m_pZigbee->handleGenericMessage(&leave));
    EXPECT_EQ(Device(4)->m_iLastContactFailed, 1);
    pDoor->m_bBatteryPowered = true;
    KolderClock::Advance(5000);
    ZigbeeFrame rejoin(kDoor, doorEui, 0, 1, 0);
    EXPECT_TRUE(m_pZigbee->handleGenericMessage(&rejoin));
    EXPECT_EQ(Device(4)->m_iLastContactFailed, 0);
    EXPECT_EQ(ChildVar(4, kDev, "LastWakeup"), std::to_string(kJune2027 + 5));
    // An EUI-64 no device has is not consumed.
    const unsigned char strangerEui[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ZigbeeFrame joinStranger(0x7777, strangerEui, 0, 0, 0);
    EXPECT_FALSE(m_pZigbee->handleGenericMessage(&joinStranger));
    EXPECT_EQ(LinesWith("NO Device found with Mac address: 0807060504030201").size(), 1u);
}
}  // namespace

namespace
{
const char kTemp[] = "urn:upnp-org:serviceId:TemperatureSensor1";
const char kHumidity[] = "urn:domovia-com:serviceId:HumiditySensor1";
const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
const char kSecurity[] = "urn:domovia-com:serviceId:SecuritySensor1";
const char kOpState[] = "urn:domovia-com:serviceId:HVAC_OperatingState1";
const char kSetpoint[] = "urn:upnp-org:serviceId:TemperatureSetpoint1";
const char kHeat[] = "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat";
const char kUserMode[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";
const char kFan[] = "urn:upnp-org:serviceId:HVAC_FanOperatingMode1";

struct VarValue
{
    const char* sService;
    const char* sVariable;
    const char* sValue;
};

// One report to one cluster of the meter (device 3): the variables set before, the report's
// attributes (the simulator's JSON, in frame order), the variables expected after and a line the
// cluster must write.
struct ClusterRow
{
    const char* sName;
    uint16_t iCluster;
    bool bFahrenheit;
    std::vector<VarValue> before;
    const char* sAttributes;
    std::vector<VarValue> after;
    const char* sLine;
};

class ZigbeeClusterTablesTest : public ZigbeeNodeMessagesTest
{
protected:
    void Run(const std::vector<ClusterRow>& rows)
    {
        SetChild(3, kDev, "SupportedClusters", "0000,0001,000f,0201,0202,0402,0405,0702,0b04");
        Node(kMeter)->LoadSupportedClusters();
        for (const ClusterRow& r : rows)
        {
            SCOPED_TRACE(r.sName);
            m_pUserData->m_bFahrenheit = r.bFahrenheit;
            for (const VarValue& v : r.before)
                SetChild(3, v.sService, v.sVariable, v.sValue);
            if (*r.sLine)
                NewLines(r.sLine);
            EXPECT_TRUE(Handle(kMeter, 0x0104, r.iCluster,
                               Encode(std::string(R"("what": "report", "attributes": )") + r.sAttributes)));
            for (const VarValue& v : r.after)
                EXPECT_EQ(ChildVar(3, v.sService, v.sVariable), v.sValue) << v.sVariable;
            if (*r.sLine)
            {
                EXPECT_EQ(NewLines(r.sLine), 1u) << r.sLine;
            }
        }
    }
};

TEST_F(ZigbeeClusterTablesTest, ThermostatAndFan)
{
    const char* kAuto = "20,24,22";
    Run({
        {"temperature 0x0834, Celsius", 0x0201, false, {}, R"({"0": {"type": 41, "value": 2100}})",
         {{kTemp, "CurrentTemperature", "21.00"}}, ""},
        {"temperature 0x0834, Fahrenheit", 0x0201, true, {}, R"({"0": {"type": 41, "value": 2100}})",
         {{kTemp, "CurrentTemperature", "69.80"}}, ""},
        {"temperature 0x8000 is no reading", 0x0201, false, {}, R"({"0": {"type": 41, "value": -32768}})",
         {{kTemp, "CurrentTemperature", "69.80"}}, "Attr 0x0000 Invalid"},
        {"heat setpoint 2000 while heating", 0x0201, false,
         {{kUserMode, "ModeStatus", "HeatOn"}, {kSetpoint, "CurrentSetpoint", "5"}, {kSetpoint, "AllSetpoints", "0,0,0"}},
         R"({"18": {"type": 41, "value": 2000}})",
         {{kSetpoint, "CurrentSetpoint", "20.00"}, {kHeat, "CurrentSetpoint", "20.00"},
          {kSetpoint, "AllSetpoints", "20.000000,0.000000,0.000000"}, {kOpState, "ModeState", "Idle"}},
         ""},
        {"heat setpoint 2000 while cooling", 0x0201, false,
         {{kUserMode, "ModeStatus", "CoolOn"}, {kSetpoint, "CurrentSetpoint", "5"}, {kSetpoint, "AllSetpoints", "0,1,2"},
          {kHeat, "CurrentSetpoint", "9"}},
         R"({"18": {"type": 41, "value": 2000}})",
         {{kSetpoint, "CurrentSetpoint", "5"}, {kHeat, "CurrentSetpoint", "20.00"},
          {kSetpoint, "AllSetpoints", "20.000000,1.000000,2.000000"}},
         ""},
        {"system mode 7 is cooling", 0x0201, false, {{kUserMode, "ModeStatus", "Off"}, {kSetpoint, "AllSetpoints", kAuto}},
         R"({"28": {"type": 48, "value": 7}})",
         {{kUserMode, "ModeStatus", "CoolOn"}, {kSetpoint, "CurrentSetpoint", "24.000000"}}, ""},
        {"system mode 2 is unknown", 0x0201, false, {{kUserMode, "ModeStatus", "Off"}},
         R"({"28": {"type": 48, "value": 2}})", {{kUserMode, "ModeStatus", "Off"}}, "system mode 0x02 unknown"},
        {"system mode 8 is unknown", 0x0201, false, {}, R"({"28": {"type": 48, "value": 8}})",
         {{kUserMode, "ModeStatus", "Off"}}, "system mode 0x08 unknown"},
        {"auto change-over at 19.5", 0x0201, false,
         {{kUserMode, "ModeStatus", "AutoChangeOver"}, {kSetpoint, "AllSetpoints", kAuto}, {kOpState, "ModeState", "x"}},
         R"({"0": {"type": 41, "value": 1950}})", {{kOpState, "ModeState", "Heating"}}, ""},
        {"auto change-over at 24.5", 0x0201, false, {}, R"({"0": {"type": 41, "value": 2450}})",
         {{kOpState, "ModeState", "Cooling"}}, ""},
        {"auto change-over at 22", 0x0201, false, {}, R"({"0": {"type": 41, "value": 2200}})",
         {{kOpState, "ModeState", "Idle"}}, ""},
        {"auto change-over exactly at the heat setpoint", 0x0201, false, {{kOpState, "ModeState", "x"}},
         R"({"0": {"type": 41, "value": 2000}})", {{kOpState, "ModeState", "x"}}, ""},
        {"economy mode of another thermostat is passed over", 0x0201, false, {},
         R"({"16412": {"type": 48, "value": 5}})", {{kUserMode, "EnergyModeStatus", "(none)"}}, ""},
        {"heating demand 50", 0x0201, false, {}, R"({"8": {"type": 32, "value": 50}})",
         {{kOpState, "PiHeatingDemand", "50"}}, ""},
        {"heating demand 101 ignored", 0x0201, false, {}, R"({"8": {"type": 32, "value": 101}})",
         {{kOpState, "PiHeatingDemand", "50"}}, ""},
        {"fan mode 3", 0x0202, false, {}, R"({"0": {"type": 48, "value": 3}})", {{kFan, "Mode", "ContinuousOn"}}, ""},
        {"fan mode 6 leaves Mode", 0x0202, false, {}, R"({"0": {"type": 48, "value": 6}})",
         {{kFan, "Mode", "ContinuousOn"}}, "fan mode 0x06"},
    });
    // The economy thermostat sets its energy mode and turns heating into economy heating.
    Device(3)->m_sManufacturer = "Stelpro";
    Device(3)->m_sModel = "3157100";
    Run({{"economy mode 5", 0x0201, false, {{kUserMode, "ModeStatus", "HeatOn"}},
          R"({"16412": {"type": 48, "value": 5}})",
          {{kUserMode, "EnergyModeStatus", "EnergySavingsMode"}, {kUserMode, "ModeStatus", "EconomyHeatOn"}}, ""},
         {"heat mode while saving energy", 0x0201, false, {}, R"({"28": {"type": 48, "value": 4}})",
          {{kUserMode, "ModeStatus", "EconomyHeatOn"}}, ""},
         {"economy mode 0", 0x0201, false, {}, R"({"16412": {"type": 48, "value": 0}})",
          {{kUserMode, "EnergyModeStatus", "Normal"}, {kUserMode, "ModeStatus", "HeatOn"}}, ""}});
}

TEST_F(ZigbeeClusterTablesTest, MeasurementsAndBatteries)
{
    const std::string sNow = std::to_string(kJune2027);
    const char* kLevel = "BatteryLevel";
    Run({
        {"temperature 2150, Celsius", 0x0402, false, {}, R"({"0": {"type": 41, "value": 2150}})",
         {{kTemp, "CurrentTemperature", "21.50"}}, "measuredValue cluster attribute 0, value 0x866"},
        {"temperature 2150, Fahrenheit", 0x0402, true, {}, R"({"0": {"type": 41, "value": 2150}})",
         {{kTemp, "CurrentTemperature", "70.70"}}, ""},
        {"temperature -500, Celsius", 0x0402, false, {}, R"({"0": {"type": 41, "value": -500}})",
         {{kTemp, "CurrentTemperature", "-5.00"}}, ""},
        {"temperature -500, Fahrenheit", 0x0402, true, {}, R"({"0": {"type": 41, "value": -500}})",
         {{kTemp, "CurrentTemperature", "23.00"}}, ""},
        {"humidity 4512", 0x0405, false, {}, R"({"0": {"type": 33, "value": 4512}})",
         {{kHumidity, "CurrentLevel", "45.12"}}, ""},
        {"humidity 0x8000", 0x0405, false, {}, R"({"0": {"type": 33, "value": 32768}})",
         {{kHumidity, "CurrentLevel", "327.68"}}, ""},
        {"humidity 0xFFFF is not singled out", 0x0405, false, {}, R"({"0": {"type": 33, "value": 65535}})",
         {{kHumidity, "CurrentLevel", "655.35"}}, ""},
        {"humidity of another 2-byte type", 0x0405, false, {}, R"({"0": {"type": 25, "value": 1234}})",
         {{kHumidity, "CurrentLevel", "12.34"}}, ""},
        {"voltage 28 and rate 30 in one frame, no rate before", 0x0001, false, {},
         R"({"32": {"type": 32, "value": 28}, "52": {"type": 32, "value": 30}})",
         {{kDev, "VoltageLevel", "28"}, {kDev, "VoltageRate", "30"}, {kHa, kLevel, "93"}, {kHa, "BatteryDate", sNow.c_str()}},
         ""},
        {"29/30 clears an alarm of 25", 0x0001, false, {{kHa, "sl_BatteryAlarm", "25"}},
         R"({"32": {"type": 32, "value": 29}})", {{kHa, kLevel, "96"}, {kHa, "sl_BatteryAlarm", "0"}}, ""},
        {"33/30 clamps", 0x0001, false, {}, R"({"32": {"type": 32, "value": 33}})", {{kHa, kLevel, "100"}}, ""},
        {"3/30 is very low", 0x0001, false, {}, R"({"32": {"type": 32, "value": 3}})",
         {{kHa, kLevel, "10"}, {kHa, "sl_BatteryAlarm", "10"}}, ""},
        {"7/30 keeps very low", 0x0001, false, {}, R"({"32": {"type": 32, "value": 7}})",
         {{kHa, kLevel, "23"}, {kHa, "sl_BatteryAlarm", "10"}}, ""},
        {"7/30 raises no alarm to low", 0x0001, false, {{kHa, "sl_BatteryAlarm", "0"}},
         R"({"32": {"type": 32, "value": 7}})", {{kHa, "sl_BatteryAlarm", "25"}}, ""},
        {"11/30 changes no alarm", 0x0001, false, {}, R"({"32": {"type": 32, "value": 11}})",
         {{kHa, kLevel, "36"}, {kHa, "sl_BatteryAlarm", "25"}}, ""},
        {"voltage 0xFF is unknown", 0x0001, false, {}, R"({"32": {"type": 24, "value": 255}})",
         {{kDev, "VoltageLevel", "255"}, {kHa, kLevel, "36"}}, "Unknown Voltage"},
        {"then a rate of 30 clamps 850 %", 0x0001, false, {}, R"({"52": {"type": 32, "value": 30}})",
         {{kHa, kLevel, "100"}, {kHa, "sl_BatteryAlarm", "0"}}, ""},
        {"rate 0 is unknown", 0x0001, false, {{kHa, kLevel, "7"}}, R"({"52": {"type": 32, "value": 0}})",
         {{kDev, "VoltageRate", "0"}, {kHa, kLevel, "7"}}, "Unknown Voltage"},
    });
}

TEST_F(ZigbeeClusterTablesTest, MeteringKeepsLargeSummationsAndSignedDemand)
{
    const std::vector<VarValue> scale = {{kDev, "Multiplier", "1"}, {kDev, "Divisor", "1000"}};
    Run({
        {"the read answer: unit, scale and formatting before the summation", 0x0702, false, {},
         R"({"768": {"type": 48, "value": 0}, "769": {"type": 34, "value": 2}, "770": {"type": 34, "value": 5},)"
         R"( "771": {"type": 24, "value": 3}, "772": {"type": 24, "value": 4}, "773": {"type": 24, "value": 5},)"
         R"( "0": {"type": 37, "value": 10}})",
         {{kDev, "UnitOfMeasure", "KWh"}, {kDev, "Multiplier", "2"}, {kDev, "Divisor", "5"}, {kDev, "SummationFmt", "3"},
          {kDev, "DemandFmt", "4"}, {kDev, "HistoricalConsumptionFmt", "5"}, {kEnergy, "KWH", "4.000"}},
         ""},
        {"summation 123456 / 1000", 0x0702, false, scale, R"({"0": {"type": 37, "value": 123456}})",
         {{kEnergy, "KWH", "123.456"}}, ""},
        {"divisor 0 sets nothing", 0x0702, false, {{kDev, "Divisor", "0"}}, R"({"0": {"type": 37, "value": 5000}})",
         {{kEnergy, "KWH", "123.456"}}, "summation 5000 dropped"},
        {"bit 31 set is positive", 0x0702, false, scale, R"({"0": {"type": 37, "value": 2147483648}})",
         {{kEnergy, "KWH", "2147483.648"}}, ""},
        {"123456789012 keeps every digit", 0x0702, false, scale, R"({"0": {"type": 37, "value": 123456789012}})",
         {{kEnergy, "KWH", "123456789.012"}}, ""},
        {"demand 1500, another maker", 0x0702, false, {{kDev, "Divisor", "1"}}, R"({"1024": {"type": 42, "value": 1500}})",
         {{kEnergy, "Watts", "1.500"}}, "measuredValue cluster attribute 0, value 1500"},
        {"demand fed back is negative", 0x0702, false, {}, R"({"1024": {"type": 42, "value": -1500}})",
         {{kEnergy, "Watts", "-1.500"}}, "measuredValue cluster attribute 0, value -1500"},
        {"demand with another unit sets nothing", 0x0702, false, {{kDev, "UnitOfMeasure", "m3"}},
         R"({"1024": {"type": 42, "value": 7}})", {{kEnergy, "Watts", "-1.500"}}, ""},
    });
    Device(3)->m_sManufacturer = "Jasco Products";
    Run({{"demand 1500, the maker counting in watts", 0x0702, false, {{kDev, "UnitOfMeasure", "KWh"}},
          R"({"1024": {"type": 42, "value": 1500}})", {{kEnergy, "Watts", "1500000.000"}}, ""}});
    // Watts come from the electrical measurement once its reporting is configured.
    Node(kMeter)->m_mReportConfiguredClusters[0x0B04] = true;
    Run({{"demand while 0x0B04 reports", 0x0702, false, {}, R"({"1024": {"type": 42, "value": 3}})",
          {{kEnergy, "Watts", "1500000.000"}}, ""}});
}

TEST_F(ZigbeeClusterTablesTest, ReportConfigurationsAsTheCodecReadsThem)
{
    SetChild(3, kDev, "SupportedClusters", "0001,0201,0202,0402,0405,0702");
    Node(kMeter)->LoadSupportedClusters();
    SetChild(4, kDev, "SupportedClusters", "0000,0500");
    struct Row
    {
        uint16_t iNode, iCluster;
        int iBytes;
        std::vector<std::pair<int, int>> records;  // (attribute, maximum interval) as decoded
        bool bRead;                                // a read at index 0
    };
    const Row rows[] = {
        {kMeter, 0x0201, 38, {{0x0000, 76}, {0x0011, 76}, {0x0012, 76}, {0x001C, 76}}, true},
        {kMeter, 0x0202, 8, {{0x0000, 76}}, true},
        {kMeter, 0x0402, 10, {{0x0000, 16}}, false},
        {kMeter, 0x0405, 10, {{0x0000, 16}}, false},
        {kMeter, 0x0001, 9, {{0x0020, 76}}, true},
        {kMeter, 0x0702, 11, {{0x0400, 60}}, true},
        {kDoor, 0x0500, 32, {{0x0000, 0xFFFF}, {0x0001, 0xFFFF}, {0x0002, 3600}, {0x0010, 0xFFFF}}, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.iCluster);
        HX::ZigbeeCluster* pCluster = Node(r.iNode)->GetKnownCluster(r.iCluster);
        ASSERT_NE(pCluster, nullptr);
        std::unique_ptr<HX::ZigbeeCommand> report(pCluster->GetReportConfigCommand());
        ASSERT_TRUE(report);
        EXPECT_EQ(report->m_iDataLength, 3 + r.iBytes);
        json::JsonObject decoded = Decode(report.get());
        EXPECT_EQ(decoded["command"].getInt(), 6) << decoded.toString();
        json::JsonObject records = decoded["records"];
        ASSERT_EQ((size_t)records.arrayLength(), r.records.size()) << decoded.toString();
        for (size_t i = 0; i < r.records.size(); i++)
        {
            EXPECT_EQ(records[(int)i]["attrid"].getInt(), r.records[i].first);
            EXPECT_EQ(records[(int)i]["max_interval"].getInt(), r.records[i].second);
        }
        std::unique_ptr<HX::ZigbeeCommand> read(pCluster->GetPollCommand(0)), second(pCluster->GetPollCommand(1));
        EXPECT_EQ(bool(read), r.bRead);
        EXPECT_FALSE(second);
    }
    // The economy thermostat reports two more records: 55 bytes.
    Device(3)->m_sManufacturer = "Stelpro";
    Device(3)->m_sModel = "3157100";
    std::unique_ptr<HX::ZigbeeCommand> economy(Node(kMeter)->GetKnownCluster(0x0201)->GetReportConfigCommand());
    EXPECT_EQ(economy->m_iDataLength, 3 + 55);
    EXPECT_EQ(Decode(economy.get())["records"].arrayLength(), 6);
}

TEST_F(ZigbeeClusterTablesTest, ZoneStatusTypesAndTheZoneCommands)
{
    const char kInfo[] = "ZoneInfo";
    auto Zone = [&](int iStatus) { return Encode("\"what\": \"zone\", \"status\": " + std::to_string(iStatus)); };
    const Bytes notify4 = Zone(0x0004);
    Bytes clientToServer = Zone(0x0001);
    clientToServer[0] = 0x01;
    Bytes enroll = Encode(R"("what": "enroll", "zone_type": 13, "manuf": 4660)");
    enroll[0] = 0x09;  // server to client, cluster-specific, default response wanted
    struct Row
    {
        const char* sName;
        std::vector<VarValue> before;
        Bytes payload;
        bool bResult;
        std::vector<VarValue> after;
        const char* sLine;
    };
    const std::vector<Row> rows = {
        {"report ZoneStatus 0x0001", {{kHa, "sl_BatteryAlarm", "25"}, {kHa, "sl_TamperAlarm", "1"}},
         Report(0x0002, 0x19, "1"), true,
         {{kSecurity, "Tripped", "1"}, {kHa, "sl_TamperAlarm", "0"}, {kHa, "sl_BatteryAlarm", "0"},
          {kDev, kInfo, "0000,0001,00"}},
         "iZoneStatus attr: 0x0002= 0x01"},
        {"notification 0x0004: tamper", {}, notify4, true,
         {{kSecurity, "Tripped", "0"}, {kHa, "sl_TamperAlarm", "1"}, {kSecurity, "LastTamper", "1811808000"}},
         "Zone Status Change 04"},
        {"0x0009 with a low alarm", {{kHa, "sl_BatteryAlarm", "25"}}, Zone(0x0009), true,
         {{kSecurity, "Tripped", "1"}, {kHa, "sl_BatteryAlarm", "10"}, {kHa, "sl_TamperAlarm", "0"}}, ""},
        {"0x0009 again", {}, Zone(0x0009), true, {{kHa, "sl_BatteryAlarm", "10"}}, ""},
        {"zone type 0x0015", {}, Report(0x0001, 0x31, "21"), true, {{kDev, kInfo, "0015,0001,00"}}, ""},
        {"zone type 0x000D", {}, Report(0x0001, 0x31, "13"), true, {{kDev, kInfo, "000d,0001,00"}}, ""},
        {"zone type 0x0226", {}, Report(0x0001, 0x31, "550"), true, {{kDev, kInfo, "000d,0001,00"}},
         "ZoneType attr: 0x0001= 0x226 Unknown"},
        {"zone type 0x8001", {}, Report(0x0001, 0x31, "32769"), true, {{kDev, kInfo, "8001,0001,00"}}, ""},
        {"zone type 0xFFFF", {}, Report(0x0001, 0x31, "65535"), true, {{kDev, kInfo, "8001,0001,00"}}, ""},
        {"zone state 2", {{kDev, kInfo, "8001,0001,00"}}, Report(0x0000, 0x30, "2"), true,
         {{kDev, kInfo, "8001,0001,00"}}, "ZoneState attr: 0x0000= 0x02 Unknown"},
        {"zone state 1", {}, Report(0x0000, 0x30, "1"), true, {{kDev, kInfo, "8001,0001,01"}}, ""},
        {"status 0x0120 is out of range and no alarm", {}, Report(0x0002, 0x19, "288"), true,
         {{kDev, kInfo, "8001,0120,01"}, {kSecurity, "Tripped", "0"}}, "iZoneStatus attr: 0x0002= 0x120 OutOfRange"},
        {"a 3-byte notification", {}, Bytes(notify4.begin(), notify4.begin() + 3), false, {{kSecurity, "Tripped", "0"}},
         "ERR: IAS too short"},
        {"client to server", {}, clientToServer, false, {{kSecurity, "Tripped", "0"}}, "not handling this message"},
        {"an enrol request goes to the node", {}, enroll, true, {{kDev, kInfo, "000d,0120,01"}}, ""},
    };
    SetChild(4, kSecurity, "IgnoreTripTime", "0");  // the engine's own bounce filter is not under test
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sName);
        for (const VarValue& v : r.before)
            SetChild(4, v.sService, v.sVariable, v.sValue);
        if (*r.sLine)
            NewLines(r.sLine);
        EXPECT_EQ(Handle(kDoor, 0x0104, 0x0500, r.payload), r.bResult);
        for (const VarValue& v : r.after)
            EXPECT_EQ(ChildVar(4, v.sService, v.sVariable), v.sValue) << v.sVariable;
        if (*r.sLine)
        {
            EXPECT_EQ(NewLines(r.sLine), 1u) << r.sLine;
        }
    }
    int iEnrolls = 0;
    for (nsJobHandler::Job* p : m_pHandler->m_listJob_get())
        iEnrolls += p->m_sName == "zb_send_zone_enroll";
    EXPECT_EQ(iEnrolls, 1);
    // A second tamper within 15 s of the last is filtered.
    KolderClock::Advance(5000);
    Handle(kDoor, 0x0104, 0x0500, Zone(0));
    Handle(kDoor, 0x0104, 0x0500, Zone(4));
    EXPECT_EQ(ChildVar(4, kHa, "sl_TamperAlarm"), "0");

    // Every prefix of the new clusters' frames, each in a buffer of exactly its size.
    SetChild(3, kDev, "SupportedClusters", "0001,0201,0202,0402,0405,0702");
    Node(kMeter)->LoadSupportedClusters();
    const std::vector<std::pair<uint16_t, Bytes>> frames = {
        {0x0500, Zone(0x000F)},
        {0x0500, Encode(R"("what": "report", "attributes": {"2": {"type": 25, "value": 1}, "16": {"type": 240, "value": [1, 2, 3, 4, 5, 6, 7, 8]}})")},
        {0x0201, Encode(R"("what": "report", "attributes": {"0": {"type": 41, "value": 2100}, "28": {"type": 48, "value": 4}})")},
        {0x0702, Encode(R"("what": "report", "attributes": {"0": {"type": 37, "value": 99999}, "1024": {"type": 42, "value": -3}})")},
        {0x0001, Encode(R"("what": "report", "attributes": {"32": {"type": 32, "value": 29}, "52": {"type": 32, "value": 30}})")},
    };
    for (const auto& k : frames)
        for (size_t n = 0; n <= k.second.size(); n++)
        {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
            std::copy(k.second.begin(), k.second.begin() + n, exact.get());
            const uint16_t iSender = k.first == 0x0500 ? kDoor : kMeter;
            ZigbeeFrame frame(HX::ZIGBEE_FRAME_MESSAGE, iSender, 0x0104, k.first, 1, 1, 0, 0, 1, 0, 0, (uint16_t)n,
                              n ? exact.get() : nullptr);
            std::map<uint16_t, bool> results;
            Node(iSender)->HandleMessage(&frame, nullptr, nullptr, &results);
        }
}
}  // namespace

}  // namespace hxt_ZigbeeNodeMessages_test
