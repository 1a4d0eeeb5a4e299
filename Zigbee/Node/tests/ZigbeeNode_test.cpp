// Zigbee nodes on a real engine and user data: the node table made from the network device's
// children, each node's state read back from its device and written back byte for byte, the
// address helpers, the zone, tamper and contact setters, reset and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Jobs/ZBJob_RemoveNode.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"

namespace
{
using HX::ZigbeeNode;

const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
const char kSecurity[] = "urn:domovia-com:serviceId:SecuritySensor1";

// A light (2), an IAS sensor (3) and a device without PollEnabled (4) under the network device.
const char kChildren[] =
    ",{\"id\":2,\"name\":\"Light\",\"id_parent\":1,\"altid\":\"1a2b\",\"mac\":\"0022A30000001111\"}"
    ",{\"id\":3,\"name\":\"Door\",\"id_parent\":1,\"altid\":\"3c4d\",\"mac\":\"0022A30000002222\"}"
    ",{\"id\":4,\"name\":\"Plug\",\"id_parent\":1,\"altid\":\"5e6f\",\"mac\":\"0022A30000003333\"}";

class ZigbeeNodeTest : public ZigbeeNetworkTest
{
protected:
    void SetChild(int iDevice, const char* sVariable, const char* sValue)
    {
        Device(iDevice)->SetVariable(kDev, sVariable, sValue);
    }
    // The fixture's user data, its node variables set, and the table loaded from it.
    void MakeNodes()
    {
        Make({}, kChildren);
        ASSERT_TRUE(m_pZigbee);
        const std::vector<std::pair<const char*, const char*>> light = {
            {"SupportedClusters", "0000,0006,0008"}, {"ReportAttrib", "0006:0000=0;0008:0000=1"},
            {"BindClusters", "0006=1,0008=0"},       {"ConfigClusters", "0006=1"},
            {"ConfiguredClusters", "0006=1,0008=1"}, {"EndpointList", "01,08"},
            {"ManufCode", "110c"},                   {"AppTypeId", "0100"},
            {"HaEndpoint", "01"},                    {"PollEnabled", "1"},
            {"PollFreq", "30"},                      {"ZoneInfo", "0000,0000,00"},
            {"LastConfigStep", "13"},                {"LastConfigAttempt", "1811800000"},
            {"LastPolled", "1811807000"}};
        for (const auto& v : light)
            SetChild(2, v.first, v.second);
        SetChild(3, "ZoneInfo", "0015,0001");
        SetChild(3, "SupportedClusters", "0000,0500");
        SetChild(3, "PollEnabled", "1");
        SetChild(4, "PollFreq", "120");
        ASSERT_TRUE(m_pZigbee->m_pZigbeeDeviceTable->load());
    }
    ZigbeeNode* Node(int iDevice) { return m_pZigbee->m_pZigbeeDeviceTable->getByNumId(iDevice); }
};

TEST_F(ZigbeeNodeTest, NodesReadBackFromTheirDevicesAndWriteTheSameTexts)
{
    MakeNodes();
    HX::ZigbeeDeviceTable* pTable = m_pZigbee->m_pZigbeeDeviceTable;
    ASSERT_EQ(pTable->getSize(), 3);
    ZigbeeNode* pLight = pTable->get(0x1a2b);
    ASSERT_NE(pLight, nullptr);
    EXPECT_EQ(pLight, Node(2));
    EXPECT_EQ(m_vChildren[0]->m_pZigbeeNode, pLight);
    EXPECT_EQ(HX::eui64ToHexString(pLight->m_eui64), "0022a30000001111");
    EXPECT_EQ(pLight->m_setSupportedClusters, (std::set<uint16_t>{0x0000, 0x0006, 0x0008}));
    EXPECT_EQ(pLight->m_mReportAttributes,
              (std::map<uint16_t, std::map<uint16_t, bool>>{{0x0006, {{0x0000, false}}}, {0x0008, {{0x0000, true}}}}));
    EXPECT_EQ(pLight->m_vEndpoints, (std::vector<uint8_t>{0x01, 0x08}));
    EXPECT_TRUE(pLight->IsClusterBind(0x0006));
    EXPECT_FALSE(pLight->IsClusterBind(0x0008));
    EXPECT_FALSE(pLight->IsClusterConfigured(0x0402));
    EXPECT_EQ(pLight->m_mConfiguredClusters.count(0x0402), 0u);  // a query adds no entry
    EXPECT_EQ(pLight->m_iManufCode, 0x110c);
    EXPECT_EQ(pLight->m_iAppTypeId, 0x0100);
    EXPECT_EQ(pLight->m_cHaEndpoint, 1);
    EXPECT_TRUE(pLight->m_bHaEndpointKnown);
    EXPECT_EQ(pLight->m_iPollFreq, 30);
    EXPECT_EQ(pLight->m_eNextConfigState, 13);
    EXPECT_EQ(pLight->m_tLastConfigAttempt, 1811800000);
    EXPECT_EQ(pLight->m_tLastPolled, 1811807000);
    EXPECT_TRUE(pLight->m_bEnablePolling_get());
    EXPECT_TRUE(pLight->loadFromDevice());

    ZigbeeNode* pDoor = pTable->get(0x3c4d);
    ASSERT_NE(pDoor, nullptr);
    EXPECT_EQ(pDoor->m_iZoneType, 0x0015);
    EXPECT_EQ(pDoor->m_iZoneStatus, 1);
    EXPECT_EQ(pDoor->m_iZoneState, 0);
    EXPECT_TRUE(pDoor->m_bEnablePolling);
    EXPECT_FALSE(pDoor->m_bEnablePolling_get());  // an IAS zone is never polled

    ZigbeeNode* pPlug = pTable->get(0x5e6f);
    ASSERT_NE(pPlug, nullptr);
    EXPECT_TRUE(pPlug->m_bEnablePolling);
    EXPECT_EQ(pPlug->m_iPollFreq, 120);
    EXPECT_FALSE(pPlug->loadFromDevice());  // no PollEnabled
    EXPECT_TRUE(pPlug->m_setSupportedClusters.empty());
    EXPECT_EQ(LinesWith("ZigbeeNode::LoadSupportedClusters 0x5e6f (4) no SupportedClusters").size(), 2u);

    // Written back, every list gives the text it was read from.
    pLight->SupportedClustersChange();
    pLight->ReportAttrChange();
    pLight->BindClustersChange();
    pLight->ReportConfiguredClustersChange();
    pLight->ConfiguredClustersChange();
    pLight->SaveEndpointList();
    pLight->CommitZoneInfo();
    EXPECT_EQ(ChildVar(2, kDev, "SupportedClusters"), "0000,0006,0008");
    EXPECT_EQ(ChildVar(2, kDev, "ReportAttrib"), "0006:0000=0;0008:0000=1");
    EXPECT_EQ(ChildVar(2, kDev, "BindClusters"), "0006=1,0008=0");
    EXPECT_EQ(ChildVar(2, kDev, "ConfiguredClusters"), "0006=1,0008=1");
    EXPECT_EQ(ChildVar(2, kDev, "ConfigClusters"), "0006=1");
    EXPECT_EQ(ChildVar(2, kDev, "EndpointList"), "01,08");
    EXPECT_EQ(ChildVar(2, kDev, "ZoneInfo"), "0000,0000,00");
    pDoor->CommitZoneInfo();
    EXPECT_EQ(ChildVar(3, kDev, "ZoneInfo"), "0015,0001,00");

    // Persisting setters.
    pPlug->m_cHaEndpoint_set(0x0a);
    pPlug->m_bEnablePolling_set(false);
    pPlug->m_iPollFreq_set(-1);
    pPlug->m_iManufCode_set(0xbeef);
    pPlug->m_tLastPolled_set(1811808000, false);
    EXPECT_EQ(ChildVar(4, kDev, "HaEndpoint"), "0a");
    EXPECT_EQ(ChildVar(4, kDev, "PollEnabled"), "0");
    EXPECT_EQ(ChildVar(4, kDev, "PollFreq"), "-1");
    EXPECT_EQ(ChildVar(4, kDev, "ManufCode"), "beef");
    EXPECT_EQ(ChildVar(4, kDev, "LastPolled"), "(none)");
    pPlug->SetVariable(kDev, "Quiet", "5", true);
    EXPECT_EQ(ChildVar(4, kDev, "Quiet"), "5");
    pPlug->m_iShortAddr_set(0x7788);
    EXPECT_EQ(Device(4)->m_sID, "7788");
    EXPECT_EQ(pTable->get(0x7788), pPlug);
    unsigned char eui[8] = {0};
    EXPECT_TRUE(pTable->exist(0x7788, eui));
    EXPECT_EQ(HX::eui64ToHexString(eui), "0022a30000003333");
    EXPECT_FALSE(pTable->exist(0x5e6f, eui));
}

TEST_F(ZigbeeNodeTest, MalformedListTextsSkipTheirBadEntriesAndKeepTheRest)
{
    Make({}, kChildren);
    ASSERT_TRUE(m_pZigbee);
    SetChild(2, "SupportedClusters", "0006,zz,,00080,0402");
    SetChild(2, "BindClusters", "0006=1,0008,0009=,=1,000a=x,000b=1");
    SetChild(2, "ReportAttrib", "0006:0000=1,0001;xx:0000=1;0402;;0008:0000=0");
    SetChild(2, "EndpointList", "01,1ff,g1,08");
    SetChild(2, "ConfigClusters", "");
    ASSERT_TRUE(m_pZigbee->m_pZigbeeDeviceTable->load());
    ZigbeeNode* pNode = Node(2);
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(pNode->m_setSupportedClusters, (std::set<uint16_t>{0x0006, 0x0402}));
    EXPECT_EQ(pNode->m_mBindClusters, (std::map<uint16_t, bool>{{0x0006, true}, {0x000b, true}}));
    EXPECT_EQ(pNode->m_mReportAttributes,
              (std::map<uint16_t, std::map<uint16_t, bool>>{
                  {0x0006, {{0x0000, true}}}, {0x0402, {}}, {0x0008, {{0x0000, false}}}}));
    EXPECT_EQ(pNode->m_vEndpoints, (std::vector<uint8_t>{0x01, 0x08}));
    EXPECT_TRUE(pNode->m_mReportConfiguredClusters.empty());
    EXPECT_TRUE(LinesWith("0x1a2b (2) no ConfigClusters").empty());  // empty, but there
    EXPECT_EQ(LinesWith("ZigbeeNode::LoadBindClusters 0x1a2b (2) skipping BindClusters entry").size(), 4u);
    EXPECT_EQ(LinesWith("ZigbeeNode::LoadSupportedClusters 0x1a2b (2) skipping").size(), 2u);
    pNode->ReportAttrChange();
    EXPECT_EQ(ChildVar(2, kDev, "ReportAttrib"), "0006:0000=1;0008:0000=0;0402");
}

TEST_F(ZigbeeNodeTest, AJoiningDeviceFindsItsDeviceByMacOrGetsANewChild)
{
    MakeNodes();
    const unsigned char known[8] = {0x11, 0x11, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00};  // the light's MAC
    ZigbeeNode found(m_pZigbee, 0x9999, known);
    EXPECT_EQ(found.m_iDeviceNum_get(), 2);
    EXPECT_EQ(found.m_setSupportedClusters, (std::set<uint16_t>{0x0000, 0x0006, 0x0008}));
    m_vChildren[0]->m_pZigbeeNode = Node(2);  // the table's node stays the device's

    const unsigned char unknown[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    ZigbeeNode made(m_pZigbee, 0x4455, unknown);
    HX::Device_Basic* pNew = made.DeviceBasic();
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->m_sID, "4455");
    EXPECT_EQ(pNew->m_sMacAddress, "0807060504030201");
    EXPECT_EQ(pNew->m_iDevice_Num_Parent, 1);
    EXPECT_EQ(pNew->m_pDevice_Hubrix->m_pZigbeeNode, &made);
    pNew->m_pDevice_Hubrix->m_pZigbeeNode = nullptr;
}

TEST(ZigbeeNodeText, AddressHelpers)
{
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(HX::eui64ToHexString(bytes), "0807060504030201");
    EXPECT_EQ(HX::eui64ToHexString(nullptr), "");
    struct Case
    {
        std::string sText;
        bool bTextOrder;
        std::vector<unsigned char> out;
    } cases[] = {
        {"0807060504030201", false, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"0807060504030201", true, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"abc", false, {0xbc, 0x0a, 0, 0, 0, 0, 0, 0}},
        {"", false, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ff0807060504030201", false, {1, 2, 3, 4, 5, 6, 7, 8}},  // 18 characters: the last 16
        {std::string(24, 'f') + "0807060504030201", true, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"zz07060504030201", false, {1, 2, 3, 4, 5, 6, 7, 0}},
        {"0807060504030g21", false, {0x21, 0, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases)
    {
        // One byte more than the address, to see that nothing is written past it.
        std::vector<unsigned char> out(9, 0xEE);
        ZigbeeNode::stringToEui64(c.sText, out.data(), c.bTextOrder);
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 8), c.out) << c.sText;
        EXPECT_EQ(out[8], 0xEE) << c.sText;
    }
    EXPECT_EQ(ZigbeeNode::shortIntToHexString(0x1a2b), "1a2b");
    EXPECT_EQ(ZigbeeNode::shortIntToHexString(0x000f), "000f");
    EXPECT_EQ(ZigbeeNode::charToHexString(0x0a), "0a");
}

TEST_F(ZigbeeNodeTest, TamperTripAndContactMarks)
{
    KolderClock::Freeze(kJune2027);
    MakeNodes();
    ZigbeeNode* pDoor = Node(3);
    ASSERT_NE(pDoor, nullptr);
    struct Tamper
    {
        bool bTampered;
        int iFilter;
        long iAdvance;  // seconds moved before the call
        bool bResult;
        const char* sAlarm;
    } tampers[] = {
        {true, 15, 0, true, "1"},    {false, 15, 1, true, "0"}, {true, 15, 5, false, "0"},
        {true, 15, 10, true, "1"},   {true, 15, 1, false, "1"}, {false, 15, 0, true, "0"},
        {false, 15, 0, false, "0"},  {true, 0, 0, true, "1"},
    };
    for (const Tamper& t : tampers)
    {
        KolderClock::Advance(t.iAdvance * 1000);
        EXPECT_EQ(pDoor->SetTampered(t.bTampered, t.iFilter), t.bResult) << t.bTampered << " +" << t.iAdvance;
        EXPECT_EQ(ChildVar(3, kHa, "sl_TamperAlarm"), t.sAlarm);
    }
    EXPECT_TRUE(pDoor->SetTripped(true, 30));
    EXPECT_EQ(ChildVar(3, kSecurity, "Tripped"), "1");
    EXPECT_TRUE(pDoor->SetTripped(false, 30));  // the device model's trip filter decides when it shows

    struct Contact
    {
        bool bBattery, bFailed, bForce;
        int iState;
    } contacts[] = {
        {false, true, false, 1}, {false, false, false, 0}, {true, true, false, 0},
        {true, true, true, 1},   {true, false, false, 0},
    };
    for (const Contact& c : contacts)
    {
        pDoor->m_bBatteryPowered = c.bBattery;
        pDoor->m_bLastContactFailed_set(c.bFailed, "job failed", c.bForce);
        EXPECT_EQ(Device(3)->m_iLastContactFailed, c.iState) << c.bBattery << c.bFailed << c.bForce;
        EXPECT_EQ(pDoor->m_bLastContactFailed_get(), c.iState == 1);
    }
    pDoor->WakeUp();
    EXPECT_EQ(ChildVar(3, kDev, "LastWakeup"), std::to_string(KolderClock::Now()));
}

TEST_F(ZigbeeNodeTest, ResetAndRemoval)
{
    MakeNodes();
    ZigbeeNode* pLight = Node(2);
    ASSERT_NE(pLight, nullptr);
    const size_t iCommits = LinesWith("UserData::CommitToDatabase dirty").size();
    pLight->ResetNode();
    EXPECT_EQ(LinesWith("UserData::CommitToDatabase dirty").size(), iCommits + 1);  // the cleared state is saved
    EXPECT_EQ(LinesWith("ZigbeeNode::ResetNode 0x0000 (2) DONE").size(), 1u);
    EXPECT_TRUE(pLight->m_setSupportedClusters.empty());
    EXPECT_TRUE(pLight->m_vEndpoints.empty());
    EXPECT_EQ(pLight->m_iShortAddr, 0);
    EXPECT_EQ(pLight->m_sManufacturer, "Unknown");
    EXPECT_FALSE(pLight->m_bEnablePolling);
    EXPECT_EQ(Device(2)->m_sMacAddress, "");
    for (const char* sVariable : {"SupportedClusters", "ReportAttrib", "BindClusters", "ConfigClusters",
                                  "ConfiguredClusters", "EndpointList", "ZoneInfo", "ManufCode", "AppTypeId",
                                  "HaEndpoint", "PollEnabled", "PollFreq", "LastConfigStep", "LastConfigAttempt",
                                  "LastPolled"})
    {
        const char* s = Device(2)->GetVariable(kDev, sVariable, false);
        EXPECT_TRUE(!s || !*s) << sVariable;
    }
    // A node without a device (one whose device could not be made) changes nothing, writes no
    // user data and says so.
    ZigbeeNode bare;
    bare.m_iShortAddr = 0x7a7b;
    bare.m_setSupportedClusters = {0x0000, 0x0006};
    bare.m_mBindClusters = {{0x0006, true}};
    bare.m_vEndpoints = {0x01};
    bare.m_sManufacturer = "Maker";
    bare.m_iPollFreq = 30;
    bare.m_bEnablePolling = true;
    bare.m_eNextConfigState = 5;
    const size_t iCommitsBefore = LinesWith("UserData::CommitToDatabase dirty").size();
    bare.ResetNode();
    EXPECT_EQ(LinesWith("ZigbeeNode::ResetNode 0x7a7b (-1) without device basic").size(), 1u);
    EXPECT_TRUE(LinesWith("ZigbeeNode::ResetNode 0x7a7b (-1) DONE").empty());
    EXPECT_EQ(LinesWith("UserData::CommitToDatabase dirty").size(), iCommitsBefore);
    EXPECT_EQ(bare.m_iShortAddr, 0x7a7b);
    EXPECT_EQ(bare.m_setSupportedClusters, (std::set<uint16_t>{0x0000, 0x0006}));
    EXPECT_EQ(bare.m_mBindClusters.size(), 1u);
    EXPECT_EQ(bare.m_vEndpoints, (std::vector<uint8_t>{0x01}));
    EXPECT_EQ(bare.m_sManufacturer, "Maker");
    EXPECT_EQ(bare.m_iPollFreq, 30);
    EXPECT_TRUE(bare.m_bEnablePolling);
    EXPECT_EQ(bare.m_eNextConfigState, 5);
    EXPECT_EQ(bare.GetVariable(kDev, "ZoneInfo", true), std::string(""));
    EXPECT_EQ(bare.GetVariable(kDev, "ZoneInfo", false), nullptr);

    // Removal queues the leave job, even while the handler quits.
    m_pHandler->QuitAfterThisJob(false, false, "test");
    EXPECT_TRUE(Node(3)->RemoveFromNetwork());
    bool bQueued = false;
    {
        KolderLock lock(&m_pHandler->m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : m_pHandler->m_listJob)
            bQueued = bQueued || (pJob->GetType() == "ZBJob_RemoveNode" && pJob->m_sName == "zb_remove_node");
    }
    EXPECT_TRUE(bQueued);
}
}  // namespace
