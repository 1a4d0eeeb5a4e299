// The Z-Wave node object: the factory, endpoint nodes, the command-class map, and the node's
// state restored from, saved to and cleared in its device's variables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/System_Message.h"
#include "KolderClock.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

namespace
{
using HX::ZWaveNode;
using zwtest::kZWaveDevice;

// The network device 1 with the node device 5 (altid "5") below it.
const char kOneNode[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":5,\"name\":\"Node\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\"}]";

// A node information frame of node 5 (status 0x84) with the device classes and classes given.
std::unique_ptr<HX::ZW_ApplicationUpdate> Nif(uint8_t cBasic, uint8_t cGeneric, uint8_t cSpecific,
                                              const std::vector<uint8_t>& vectClasses)
{
    std::vector<uint8_t> vect = {0x84, 5, uint8_t(3 + vectClasses.size()), cBasic, cGeneric, cSpecific};
    vect.insert(vect.end(), vectClasses.begin(), vectClasses.end());
    return std::make_unique<HX::ZW_ApplicationUpdate>(nullptr, "nif", 0, vect.data(), unsigned(vect.size()));
}

class ZWaveNodeFactoryTest : public zwtest::ZWaveNodeTest
{
};

TEST_F(ZWaveNodeFactoryTest, TheClassFollowsTheGenericClassOrMultiChEndpoint)
{
    BuildNodes(kOneNode);
    struct Row
    {
        uint8_t cGeneric, cSpecific;
        const char* sMultiChEndpoint;  // null: absent
        const char* sClass;
    };
    const Row rows[] = {
        {0x11, 0x05, nullptr, "ZWaveWindowCovering"},   {0x11, 0x01, nullptr, "ZWaveDimmableLight"},
        {0xA1, 0x07, nullptr, "ZWaveBinarySensor"},     {0x20, 0x01, nullptr, "ZWaveBinarySensor"},
        {0x08, 0x06, "2", "ZWaveMultiEmbedded"},        {0x08, 0x06, "0", "ZWaveThermostat"},
        {0x10, 0x01, nullptr, "ZWaveNonDimmableLight"}, {0x09, 0x01, nullptr, "ZWaveWindowCovering"},
        {0x21, 0x01, nullptr, "ZWaveMultiLevelSensor"}, {0x40, 0x03, nullptr, "ZWaveDoorlock"},
        {0x03, 0x01, nullptr, "ZWaveAvControlPoint"},   {0x02, 0x01, nullptr, "ZWaveController"},
        {0x12, 0x01, nullptr, "ZWaveController"},       {0x77, 0x01, nullptr, "ZWaveNode"},
    };
    for (const Row& row : rows)
    {
        Set(5, "MultiChEndpoint", row.sMultiChEndpoint);
        auto pNode = Node(5, 5, row.cGeneric, row.cSpecific);
        EXPECT_STREQ(pNode->GetClassName(), row.sClass) << int(row.cGeneric) << "/" << int(row.cSpecific);
        EXPECT_EQ(pNode->m_sDeviceFile, "D_BinaryLight1.xml");
        EXPECT_EQ(pNode->m_pCustomDeviceType, nullptr);
        EXPECT_EQ(Wrapper(5)->m_pZWaveNode, pNode.get());
    }
    EXPECT_EQ(LinesWith("ZWaveNode::GetZWaveNode node 5 unknown generic 119 basic 4 specific 1 template "
                        "D_BinaryLight1.xml")
                  .size(),
              1u);
    // Gone nodes leave no pointer behind.
    EXPECT_EQ(Wrapper(5)->m_pZWaveNode, nullptr);
    EXPECT_TRUE(m_pManager->m_mapZWaveNode_ByDevice.empty());
}

TEST_F(ZWaveNodeFactoryTest, AKitEntryNamesTheClassWhenTheStoredProtocolInformationIsTheNodes)
{
    BuildNodes(kOneNode);
    // 211,28,0,4,16,1: the bytes the fixture's nodes are built with.
    Set(5, "ManufacturerInfo", "134,3,4");
    Set(5, "Capabilities", "211,28,0,4,16,1,L,R,B,RS,|37,");
    HX::CustomDeviceType* pKit = m_pManager->AddKit(7, 134, "ZWaveDimmableLight", "D_DimmableLight1.xml");
    pKit->m_sManufacturer = "Maker";
    pKit->m_iBasicClass = 0x26;

    auto pNode = Node(5, 5, 0x10, 0x01);
    EXPECT_STREQ(pNode->GetClassName(), "ZWaveDimmableLight");
    EXPECT_EQ(pNode->m_sDeviceFile, "D_DimmableLight1.xml");
    EXPECT_EQ(pNode->m_pCustomDeviceType, pKit);
    EXPECT_EQ(pNode->m_cBasicClass, 0x26);
    EXPECT_EQ(Device(5)->m_sManufacturer, "Maker");
    pNode.reset();

    // A class the factory does not know: built by the generic class, the kit entry kept.
    pKit->m_sZWaveClass = "ZWaveNode";
    pNode = Node(5, 5, 0x10, 0x01);
    EXPECT_STREQ(pNode->GetClassName(), "ZWaveNonDimmableLight");
    EXPECT_EQ(pNode->m_pCustomDeviceType, pKit);
    EXPECT_EQ(LinesWith("ZWaveNode::GetCustomZWaveNode bad node 5 class ZWaveNode").size(), 1u);
    pNode.reset();

    // One byte of the stored protocol information differs: the stored ids are another device's.
    pKit->m_sZWaveClass = "ZWaveDimmableLight";
    Set(5, "Capabilities", "211,28,0,4,16,2|37,");
    pNode = Node(5, 5, 0x10, 0x01);
    EXPECT_STREQ(pNode->GetClassName(), "ZWaveNonDimmableLight");
    EXPECT_EQ(pNode->m_pCustomDeviceType, nullptr);
    EXPECT_EQ(pNode->m_cBasicClass, 0x20);
}

TEST_F(ZWaveNodeFactoryTest, ANodeWithoutDevice)
{
    BuildNodes(kOneNode);
    auto pNode = Node(0, 9, 0x11, 0x06, 0xD3);
    EXPECT_STREQ(pNode->GetClassName(), "ZWaveWindowCovering");
    EXPECT_EQ(pNode->m_sDeviceFile, "D_WindowCovering1.xml");
    EXPECT_EQ(pNode->m_iDevice_Num_get(), 0);
    EXPECT_EQ(pNode->m_eConfigured_get(), 0);
    EXPECT_TRUE(pNode->m_mapChildren.empty());
    EXPECT_EQ(pNode->ToString(), "Node 9");
    EXPECT_FALSE(pNode->m_bNotListening);
    EXPECT_EQ(Node(5, 5, 0x10, 0x01)->ToString(), "Node 5 Device 5");
    EXPECT_TRUE(Node(0, 9, 0x10, 0x01, 0x13, 0x00)->m_bNotListening);
}

TEST_F(ZWaveNodeFactoryTest, RemoteControlsAndTheMakerOfAnEndpoint)
{
    BuildNodes(kOneNode);
    auto pRoot = Node(0, 9, 0x01, 0x01);
    pRoot->m_sDeviceFile = "D_RemoteControl1.xml";
    EXPECT_TRUE(pRoot->IsRemoteControl());
    pRoot->m_mapCommandClasses_Add(0x20, HX::CommandClass_Plain, nullptr);
    EXPECT_FALSE(pRoot->IsRemoteControl());
    pRoot->m_mapCommandClasses_Add(0x80, HX::CommandClass_Plain, nullptr);
    EXPECT_TRUE(pRoot->IsRemoteControl());

    pRoot->m_iManufacturer = 134;
    pRoot->m_iProduct = 7;
    HX::ZWaveNode endpoint(m_pManager.get(), "", nullptr, 9, 0, 0, 0, 0, 0x10, 1, nullptr, pRoot.get());
    EXPECT_EQ(endpoint.m_iManufacturer_get(), 134);
    EXPECT_EQ(endpoint.m_iProduct_get(), 7);
    EXPECT_EQ(endpoint.m_iProductType_get(), 0);
    EXPECT_EQ(endpoint.m_iManufacturer, 0);
}

class ZWaveNodeEndpointTest : public zwtest::ZWaveNodeTest
{
protected:
    // The node device 5 with one endpoint device per altid (numbers 6, 7, ...).
    void BuildWithChildren(const std::vector<std::string>& vectAltids)
    {
        std::string s =
            "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0},"
            "{\"id\":5,\"name\":\"Node\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_Multi.xml\"}";
        int iNum = 6;
        for (const std::string& sAltid : vectAltids)
            s += ",{\"id\":" + std::to_string(iNum++) + ",\"name\":\"Ep " + sAltid + "\",\"id_parent\":5,\"altid\":\"" +
                 sAltid + "\",\"device_file\":\"D_BinaryLight1.xml\"}";
        BuildNodes(s + "]");
    }
};

TEST_F(ZWaveNodeEndpointTest, AnAltidGivesItsEndpointNumber)
{
    const struct
    {
        const char* sAltid;
        int iEndpoint;  // 0: no endpoint node
    } rows[] = {{"e3", 3}, {"m3", 3}, {"3", 3}, {"b12", 12}, {"e0", 0}, {"x", 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.sAltid);
        BuildWithChildren({row.sAltid});
        auto pRoot = Node(5, 5, 0x10, 0x01);
        if (!row.iEndpoint)
        {
            EXPECT_TRUE(pRoot->m_mapChildren.empty());
            continue;
        }
        ASSERT_EQ(pRoot->m_mapChildren.size(), 1u);
        ZWaveNode* pEndpoint = pRoot->m_mapChildren[row.sAltid];
        ASSERT_NE(pEndpoint, nullptr);
        EXPECT_EQ(pEndpoint->m_cEndpoint, row.iEndpoint);
        EXPECT_EQ(pEndpoint->m_pZWaveNode_Parent, pRoot.get());
        EXPECT_EQ(pEndpoint->m_cNodeID, 5);
        EXPECT_FALSE(pEndpoint->m_bMultiChannel);
        EXPECT_EQ(m_pManager->m_mapZWaveNode_ByDevice[6], pEndpoint);
        pRoot.reset();
        // The root took its endpoint with it; no map names it any more.
        EXPECT_TRUE(m_pManager->m_mapZWaveNode_ByDevice.empty());
        Restart();
    }
}

TEST_F(ZWaveNodeEndpointTest, MultiChannelCapabilitiesGiveEachEndpointItsClassesAndDeviceClasses)
{
    BuildWithChildren({"e2", "e3"});
    // Multi Channel version 2: lines "endpoint,generic,specific,classes".
    Set(5, "Capabilities", "211,28,0,4,16,1|96:2,");
    Set(5, "MultiChCapabilities", "2,16,1,37,39\nbroken\n3,17,1,38");
    auto pRoot = Node(5, 5, 0x10, 0x01);
    ASSERT_EQ(pRoot->m_mapChildren.size(), 2u);
    ZWaveNode* pTwo = pRoot->m_mapChildren["e2"];
    EXPECT_STREQ(pTwo->GetClassName(), "ZWaveNonDimmableLight");
    EXPECT_EQ(pTwo->m_cGeneric, 0x10);
    EXPECT_EQ(pTwo->m_cSpecific, 0x01);
    EXPECT_EQ(Map(pTwo), "37:1:255 39:1:255 ");
    EXPECT_TRUE(pTwo->m_bMultiChannel);
    EXPECT_STREQ(pRoot->m_mapChildren["e3"]->GetClassName(), "ZWaveDimmableLight");
    EXPECT_EQ(Map(pRoot->m_mapChildren["e3"]), "38:1:255 ");
    EXPECT_EQ(LinesWith("ZWaveNode::ZWaveNode node 5 malformed sMultiChannelCapability").size(), 1u);
}

TEST_F(ZWaveNodeEndpointTest, AnUnreportedMultiChannelVersionBuildsMultiInstanceEndpoints)
{
    BuildWithChildren({"e1", "e2"});
    // Version 255: lines "class,instances"; each endpoint gets the classes with enough instances.
    Set(5, "Capabilities", "211,28,0,4,16,1|96,37,");
    Set(5, "MultiChCapabilities", "37,2\n49,1");
    auto pRoot = Node(5, 5, 0x10, 0x01);
    ASSERT_EQ(pRoot->m_mapChildren.size(), 2u);
    ZWaveNode* pOne = pRoot->m_mapChildren["e1"];
    ZWaveNode* pTwo = pRoot->m_mapChildren["e2"];
    EXPECT_EQ(Map(pOne), "37:1:255 49:1:255 ");
    EXPECT_EQ(Map(pTwo), "37:1:255 ");
    EXPECT_EQ(pTwo->m_cGeneric, 0x10);
    EXPECT_FALSE(pTwo->m_bMultiChannel);
    EXPECT_EQ(pTwo->m_cEndpoint, 2);
}

class ZWaveNodeMapTest : public zwtest::ZWaveNodeTest
{
};

TEST_F(ZWaveNodeMapTest, SupportMerges)
{
    BuildNodes(kOneNode);
    auto pNode = Node(5, 5, 0x10, 0x01);
    const struct
    {
        HX::enumCommandClass_Support eFirst, eSecond, eResult;
        bool bChanged;
    } rows[] = {
        {HX::CommandClass_Plain, HX::CommandClass_SecureOnly, HX::CommandClass_Both, true},
        {HX::CommandClass_SecureOnly, HX::CommandClass_Plain, HX::CommandClass_Both, true},
        {HX::CommandClass_Plain, HX::CommandClass_Plain, HX::CommandClass_Plain, false},
        {HX::CommandClass_SecureOnly, HX::CommandClass_SecureOnly, HX::CommandClass_SecureOnly, false},
        {HX::CommandClass_Both, HX::CommandClass_Plain, HX::CommandClass_Both, false},
    };
    for (const auto& row : rows)
    {
        pNode->m_mapCommandClasses_clear();
        bool bChanged = false;
        HX::CommandClassInfo* pInfo = pNode->m_mapCommandClasses_Add(0x25, row.eFirst, &bChanged);
        EXPECT_TRUE(bChanged);
        EXPECT_EQ(pInfo->m_cVersion, 255);
        pInfo->m_cVersion = 2;
        bChanged = false;
        EXPECT_EQ(pNode->m_mapCommandClasses_Add(0x25, row.eSecond, &bChanged), pInfo);
        EXPECT_EQ(pInfo->m_eSupport, row.eResult);
        EXPECT_EQ(bChanged, row.bChanged);
        EXPECT_EQ(pInfo->m_cVersion, 2);
        EXPECT_EQ(pNode->m_mapCommandClasses_Supported(0x25), int(row.eResult));
    }
    EXPECT_EQ(pNode->m_mapCommandClasses_Supported(0x26), 0);
}

TEST_F(ZWaveNodeMapTest, SecurityIsNeverAcceptedWithoutKeys)
{
    BuildNodes(kOneNode);
    auto pNode = Node(5, 5, 0x10, 0x01);
    for (const char* sSecurityFailed : {"1", "0"})
    {
        // "1": the set-up failed; "0": the manager has no link whose keys could load.
        Set(5, "SecurityFailed", sSecurityFailed);
        bool bChanged = false;
        EXPECT_EQ(pNode->m_mapCommandClasses_Add(0x98, HX::CommandClass_SecureOnly, &bChanged), nullptr);
        EXPECT_TRUE(bChanged);
        EXPECT_EQ(pNode->m_mapCommandClasses_Supported(0x98), 0);
        EXPECT_FALSE(pNode->m_bIsSecure);
    }
    HX::hxc& messages = Device(5)->m_hxc_System_Message;
    ASSERT_EQ(messages.m_iCount, 2);
    auto* pMessage = static_cast<HX::System_Message*>(messages.m_pPointers[0]);
    EXPECT_STREQ(pMessage->m_szText,
                 "Z-Wave device 5 ERROR: Failed to setup security. Please exclude this device "
                 "from your system, and then include again.");
    EXPECT_STREQ(pMessage->m_szTag, "System Failure");
    EXPECT_EQ(pMessage->m_iJobStatus, 2);
    EXPECT_EQ(pMessage->m_tExpiry, kNow + 86400);
    EXPECT_EQ(LinesWith("ZWaveNode::m_mapCommandClasses_Add skipping security for node 5").size(), 2u);
}

TEST_F(ZWaveNodeMapTest, ANodeInformationFrameFillsTheMapAndNodeInfo)
{
    BuildNodes(kOneNode);
    auto pNode = Node(5, 5, 0x10, 0x01);
    pNode->m_mapCommandClasses_Add(0x86, HX::CommandClass_SecureOnly, nullptr);
    EXPECT_TRUE(pNode->HandleApplicationUpdate(Nif(4, 0x10, 0x01, {0x20, 0x25, 0xEF, 0x26}).get(), true));
    EXPECT_EQ(Map(pNode.get()), "32:1:255 37:1:255 134:2:255 ");
    EXPECT_EQ(Get(5, "NodeInfo"), "20,25,86S,");
    EXPECT_EQ(pNode->m_cLastNodeInfoStatus, 0x84);
    // The map changed, so the node saved itself.
    EXPECT_EQ(Get(5, "Capabilities"), "211,28,0,4,16,1,L,R,B,RS,|32,37,134S,");
    EXPECT_TRUE(m_pManager->m_vectQueued.empty());

    // A frame with other device classes: the old data go, the new classes come.
    Set(5, "VersionInfo", "3,4,5,1,0");
    pNode->HandleApplicationUpdate(Nif(4, 0x11, 0x01, {0x26}).get(), true);
    EXPECT_EQ(Map(pNode.get()), "38:1:255 ");
    EXPECT_EQ(Get(5, "VersionInfo"), "");
    EXPECT_EQ(LinesWith("HandleApplicationUpdate node 5 generic 16 basic 4 specific 1, but update said 17/4/1").size(),
              1u);
}

TEST_F(ZWaveNodeMapTest, AnUnaskedFrameOfADimmerQueuesTwoPolls)
{
    BuildNodes(kOneNode);
    auto pNode = Node(5, 5, 0x11, 0x01);
    ASSERT_STREQ(pNode->GetClassName(), "ZWaveDimmableLight");
    pNode->m_tLastConfigAttempt = kNow;
    pNode->HandleApplicationUpdate(Nif(4, 0x11, 0x01, {0x26}).get(), false);
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 2u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "pollnode_hau #5");
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_iPriority, 32);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_tNextRun, 0);
    EXPECT_EQ(m_pManager->m_vectQueued[1].m_sName, "pollnode_hau_del #5");
    EXPECT_EQ(m_pManager->m_vectQueued[1].m_iPriority, 32);
    EXPECT_EQ(m_pManager->m_vectQueued[1].m_tNextRun, kNow + 5);
    EXPECT_EQ(Map(pNode.get()), "38:1:255 ");

    // A hailing node is not polled for it.
    m_pManager->m_vectQueued.clear();
    pNode->m_bHail = true;
    pNode->HandleApplicationUpdate(Nif(4, 0x11, 0x01, {0x26}).get(), false);
    EXPECT_TRUE(m_pManager->m_vectQueued.empty());
}

TEST_F(ZWaveNodeMapTest, AnUnaskedFrameFromADeviceNewerThanTheUserDataChangesNothing)
{
    BuildNodes(kOneNode);
    auto pNode = Node(5, 5, 0x11, 0x01);
    m_pUserData->m_iDevice_Num_Max = 4;
    pNode->HandleApplicationUpdate(Nif(9, 0x11, 0x01, {0x26}).get(), false);
    EXPECT_TRUE(pNode->m_mapCommandClasses.empty());
    EXPECT_EQ(pNode->m_cLastNodeInfoStatus, 0);
    EXPECT_EQ(Get(5, "NodeInfo"), "(missing)");
    EXPECT_TRUE(m_pManager->m_vectQueued.empty());
}

TEST_F(ZWaveNodeMapTest, TheStoredCapabilitiesText)
{
    BuildNodes(kOneNode);
    Set(5, "Capabilities", "211,28,0,4,16,1|37,38S:3,0,134B,x,300,");
    auto pNode = Node(5, 5, 0x10, 0x01);
    EXPECT_EQ(Map(pNode.get()), "37:1:255 38:2:3 134:3:255 ");

    // An empty part changes nothing; other device classes clear the node.
    EXPECT_TRUE(pNode->UpdateCommandClasses("211,28,0,4,16,1|"));
    EXPECT_TRUE(pNode->UpdateCommandClasses("|37,"));
    EXPECT_TRUE(pNode->UpdateCommandClasses(nullptr));
    EXPECT_EQ(Map(pNode.get()), "37:1:255 38:2:3 134:3:255 ");
    EXPECT_FALSE(pNode->UpdateCommandClasses("211,28,0,4,17,1|37,"));
    EXPECT_TRUE(pNode->m_mapCommandClasses.empty());
    EXPECT_EQ(Get(5, "ConfiguredAssoc"), "*RECONFIG*");
}

TEST_F(ZWaveNodeMapTest, IgnoredCommandsAndSupportedSensorTypes)
{
    BuildNodes(kOneNode);
    auto pNode = Node(5, 5, 0x10, 0x01);
    Set(5, "IgnoreCommandClass", "20-*;25-3;26-3,4;31-5-30-2");
    const struct
    {
        uint8_t cClass, cCommand;
        bool bIgnored;
    } ignore[] = {{0x20, 0x01, true},  {0x20, 0x03, true}, {0x25, 0x03, true},  {0x25, 0x01, false},
                  {0x26, 0x03, true},  {0x26, 0x04, true}, {0x26, 0x05, false}, {0x31, 0x05, true},
                  {0x30, 0x02, false}, {0x70, 0x06, false}};
    for (const auto& row : ignore)
        EXPECT_EQ(pNode->CheckIgnoreCommandClasses(row.cClass, row.cCommand), row.bIgnored)
            << std::hex << int(row.cClass) << " " << int(row.cCommand);
    Set(5, "IgnoreCommandClass", "");
    EXPECT_FALSE(pNode->CheckIgnoreCommandClasses(0x20, 0x01));

    const struct
    {
        const char* sList;
        int iType;
        uint8_t cClass;
        bool bValid;
    } types[] = {{"31-1,3;32-1", 3, 0x31, true},  {"31-1,3;32-1", 1, 0x32, true}, {"31-1,3;32-1", 2, 0x32, false},
                 {"31-1,3;32-1", 2, 0x31, false}, {"31-1a", 0x1a, 0x31, true},    {"", 9, 0x31, true},
                 {nullptr, 9, 0x31, true},        {"31", 1, 0x31, false}};
    for (const auto& row : types)
        EXPECT_EQ(ZWaveNode::IsValidSensorType(row.sList, row.iType, row.cClass), row.bValid)
            << (row.sList ? row.sList : "null") << " " << row.iType;
    EXPECT_EQ(
        LinesWith("ZWaveNode::IsValidSensorType type 2 in cc 0032 not supported, only supporting: 31-1,3;32-1").size(),
        1u);
}

class ZWaveNodeStateTest : public zwtest::ZWaveNodeTest
{
};

TEST_F(ZWaveNodeStateTest, TheTextFormsAndTables)
{
    BuildNodes(kOneNode);
    auto pNode = Node(0, 5, 0x10, 0x01, 0xD3, 0x1C);
    pNode->m_mapCommandClasses_Add(0x20, HX::CommandClass_Plain, nullptr)->m_cVersion = 1;
    pNode->m_mapCommandClasses_Add(0x25, HX::CommandClass_Plain, nullptr);
    pNode->m_mapCommandClasses_Add(0x62, HX::CommandClass_SecureOnly, nullptr)->m_cVersion = 2;
    pNode->m_mapCommandClasses_Add(0x86, HX::CommandClass_Both, nullptr);
    EXPECT_EQ(pNode->GetCapabilitiesAsString(), "211,28,0,4,16,1,L,R,B,RS,|32:1,37,98S:2,134B,");
    EXPECT_EQ(pNode->GetNodeInfoAsString(), "20,25,62S,86B,");
    pNode->m_cSecurity = 0x61;
    pNode->m_cCapability = 0;
    EXPECT_EQ(pNode->GetCapabilitiesAsString().substr(0, 19), "0,97,0,4,16,1,S,W1,");
    EXPECT_EQ(pNode->GetCapabilitiesAsString().substr(19, 3), "W2|");

    EXPECT_TRUE(ZWaveNode::ContainsVersion("1.5,2.10", 2, 10));
    EXPECT_FALSE(ZWaveNode::ContainsVersion("1.5,2.10", 1, 50));
    EXPECT_FALSE(ZWaveNode::ContainsVersion("1.5,2.10", 2, 1));
    EXPECT_FALSE(ZWaveNode::ContainsVersion("", 0, 0));

    const struct
    {
        uint8_t cGeneric, cSpecific;
        int iSensor;
        const char* sFile;
    } files[] = {{0x11, 0x06, 0, "D_WindowCovering1.xml"}, {0x20, 0, 7, "D_MotionSensor1.xml"},
                 {0x20, 0, 10, "D_DoorSensor1.xml"},       {0x21, 0, 2, "D_GenericSensor1.xml"},
                 {0x21, 0, 16, "D_PowerMeter1.xml"},       {0xA1, 0x0A, 0, "D_SmokeSensor1.xml"},
                 {0xA1, 0x0B, 0, "D_MotionSensor1.xml"},   {0x10, 0x07, 0, "D_Irrigation1.xml"},
                 {0x00, 0x00, 0, "D_GenericIO1.xml"},      {0x12, 0x01, 0, "D_SceneController1.xml"}};
    for (const auto& row : files)
        EXPECT_EQ(ZWaveNode::GetDeviceFile(row.cGeneric, row.cSpecific, row.iSensor), row.sFile);

    const struct
    {
        int iType;
        bool bBinary;
        int iCategory, iSubCategory;
    } categories[] = {{3, false, 18, 0}, {3, true, 4, 5}, {4, true, 0, 0}, {27, false, 28, 0}, {13, true, 4, 6}};
    for (const auto& row : categories)
    {
        int iCategory = -1, iSubCategory = -1;
        ZWaveNode::GetCategoryForSensorType(row.iType, row.bBinary, iCategory, iSubCategory);
        EXPECT_EQ(iCategory, row.iCategory) << row.iType << row.bBinary;
        EXPECT_EQ(iSubCategory, row.iSubCategory) << row.iType << row.bBinary;
    }
}

TEST_F(ZWaveNodeStateTest, VersionAndManufacturerTexts)
{
    BuildNodes(kOneNode);
    auto pNode = Node(0, 5, 0x10, 0x01);
    EXPECT_FALSE(pNode->UpdateVersion("0,4,5,1,2"));
    EXPECT_FALSE(pNode->UpdateVersion("3"));
    EXPECT_EQ(pNode->GetVersionAsString(), "0,0,0,0,0");
    EXPECT_TRUE(pNode->UpdateVersion("3,260,5"));
    EXPECT_EQ(pNode->GetVersionAsString(), "3,4,5,0,0");
    EXPECT_FALSE(pNode->UpdateManufacturer("0,3,4"));
    EXPECT_EQ(pNode->GetModelAsString(), "0,0,0");
    EXPECT_TRUE(pNode->UpdateManufacturer("134,3,4"));
    EXPECT_EQ(pNode->GetModelAsString(), "134,3,4");
}

TEST_F(ZWaveNodeStateTest, PollIntervals)
{
    BuildNodes(kOneNode);
    const struct
    {
        uint8_t cSecurity;
        const char* sClasses;
        const char* sPollingEnabled;
        const char* sPollCommands;
        const char* sPollSettings;
        int iPollFrequency;
    } rows[] = {
        {0x00, "37,132,", nullptr, nullptr, nullptr, 10800},  // Wake Up
        {0x00, "37,", nullptr, nullptr, nullptr, 60},
        {0x20, "37,", nullptr, nullptr, nullptr, 10800},  // frequently listening
        {0x00, "37,", "0", nullptr, nullptr, 0},
        {0x00, "37,", "1", "X37", "300", 0},
        {0x00, "37,", "1", nullptr, "0", 0},
        {0x00, "37,", nullptr, nullptr, "300", 300},
    };
    for (const auto& row : rows)
    {
        Set(5, "Capabilities", ("211," + std::to_string(row.cSecurity) + ",0,4,16,1|" + row.sClasses).c_str());
        Set(5, "PollingEnabled", row.sPollingEnabled, kHaDevice);
        Set(5, "PollCommands", row.sPollCommands);
        Set(5, "PollSettings", row.sPollSettings);
        EXPECT_EQ(Node(5, 5, 0x10, 0x01, 0xD3, row.cSecurity)->m_iPollFrequency, row.iPollFrequency)
            << row.sClasses << " " << int(row.cSecurity);
    }
}

TEST_F(ZWaveNodeStateTest, PerMakerSettings)
{
    BuildNodes(kOneNode);
    Set(5, "ManufacturerInfo", "26,22349,1");
    auto pNode = Node(5, 5, 0x10, 0x01);
    EXPECT_EQ(pNode->m_cAssociationGroupings, 5);
    EXPECT_EQ(pNode->m_cAssociationDelay, 4);

    for (const char* sMaker : {"64,1,1", "122,1,1"})
    {
        Set(5, "ManufacturerInfo", sMaker);
        EXPECT_EQ(Node(5, 5, 0x10, 0x01)->m_cAssociationDelay, 4) << sMaker;
    }

    // Maker 29 without PollSettings: stored "0", the network default for now, never after a restart.
    Set(5, "ManufacturerInfo", "29,1,1");
    EXPECT_EQ(Node(5, 5, 0x10, 0x01)->m_iPollFrequency, -1);
    EXPECT_EQ(Get(5, "PollSettings"), "0");
    EXPECT_EQ(Node(5, 5, 0x10, 0x01)->m_iPollFrequency, 0);

    // The lock maker with the wrong id: saved as 297, and the engine restarts 2 s later.
    Set(5, "ManufacturerInfo", "265,3,1");
    EXPECT_EQ(Node(5, 5, 0x10, 0x01)->m_iManufacturer, 297);
    EXPECT_EQ(Get(5, "ManufacturerInfo"), "297,3,1");
    EXPECT_EQ(Due(HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD), std::vector<long>{2});
    EXPECT_EQ(LinesWith("ZWaveNode::SetCustomSettings node 5 had wrong Assa mfr type").size(), 1u);
}

TEST_F(ZWaveNodeStateTest, TheConfiguredStateAtStart)
{
    BuildNodes(kOneNode);
    const struct
    {
        const char* sClasses;
        const char* sLastUpdate;
        const char* sVariable;  // "service-less name=value" set for the row, or null
        const char* sValue;
        int iStart, iEnd;
        const char* sReason;
    } rows[] = {
        {"37,", nullptr, nullptr, nullptr, 1, 0, "date empty"},
        {"37,", "0", nullptr, nullptr, 1, 0, "date empty"},
        {"119,", "1700000000", "ConfiguredName", "Old", 1, 0, "name changed Node!=Old"},
        {"112,", "1700000000", "VariablesSet", "1,1,5", 1, 0, "variable changed 1,1,5!="},
        {"122,", "1700000000", nullptr, nullptr, 1, 0, "need firmware"},
        {"133,", "1700000000", "AssociationSet", "1,1", 1, 0, "variable changed 1,1!=x"},
        {"133,", "1700000000", "AssociationSet", "x", 0, 1, "already Configured 1700000000"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.sReason);
        Set(5, "Capabilities", (std::string("211,28,0,4,16,1|") + row.sClasses).c_str());
        Set(5, "NodeInfo", "25,");
        Set(5, "LastUpdate", row.sLastUpdate, kHaDevice);
        Set(5, "ConfiguredAssoc", "x");
        for (const char* s : {"ConfiguredName", "VariablesSet", "AssociationSet"})
            Set(5, s, nullptr);
        if (row.sVariable)
            Set(5, row.sVariable, row.sValue);
        Device(5)->m_eConfigured_set(HX::Device_Basic::enumConfigured(row.iStart), "test", true);
        const std::string sLine = std::string("SetInitialValues node 5 device 5 ") + row.sReason;
        const size_t iBefore = LinesWith(sLine).size();
        auto pNode = Node(5, 5, 0x10, 0x01);
        EXPECT_EQ(pNode->m_eConfigured_get(), row.iEnd);
        EXPECT_EQ(LinesWith(sLine).size(), iBefore + 1);
        pNode.reset();
        Restart();
        BuildNodes(kOneNode);
    }
}

TEST_F(ZWaveNodeStateTest, ASaveThenANodeBuiltAgainGiveTheSameNode)
{
    BuildNodes(kOneNode);
    {
        auto pNode = Node(5, 5, 0x10, 0x01);
        pNode->HandleApplicationUpdate(Nif(4, 0x10, 0x01, {0x20, 0x25, 0x86}).get(), true);
        pNode->m_mapCommandClasses_Find(0x86)->m_cVersion = 2;
        pNode->UpdateVersion("3,4,5,1,2");
        pNode->UpdateManufacturer("134,3,4");
        pNode->m_iPollFrequency = 300;
        pNode->m_cAssociationGroupings = 3;
        pNode->m_tLastReset = 1690000000;
        pNode->SaveDataInDatabase(0, true);
    }
    // The commit asked for is written by the alarm thread.
    EXPECT_EQ(Fire(HX::UserData::ALARM_WRITE), 1);
    EXPECT_EQ(Get(5, "VersionInfo"), "3,4,5,1,2");
    EXPECT_EQ(Get(5, "ManufacturerInfo"), "134,3,4");
    EXPECT_EQ(Get(5, "AssociationNum"), "3");
    EXPECT_EQ(Get(5, "Neighbors"), "");

    // A restart: the user data written and loaded again, the manager made anew.
    RestartFromFile();
    auto pNode = Node(5, 5, 0x10, 0x01);
    EXPECT_EQ(Map(pNode.get()), "32:1:255 37:1:255 134:1:2 ");
    EXPECT_EQ(pNode->GetVersionAsString(), "3,4,5,1,2");
    EXPECT_EQ(pNode->GetModelAsString(), "134,3,4");
    EXPECT_EQ(pNode->m_iPollFrequency, 300);
    EXPECT_EQ(pNode->m_cAssociationGroupings, 3);
    EXPECT_EQ(pNode->m_tLastReset, 1690000000);
    EXPECT_EQ(m_pManager->m_mapZWaveNode_ByDevice[5], pNode.get());
}

TEST_F(ZWaveNodeStateTest, StoredDataOfOtherDeviceClassesAreClearedNotUsed)
{
    BuildNodes(kOneNode);
    Set(5, "Capabilities", "211,28,0,4,17,1|37,38,");
    Set(5, "ManufacturerInfo", "134,3,4");
    Set(5, "VersionInfo", "3,4,5,1,2");
    auto pNode = Node(5, 5, 0x10, 0x01);
    EXPECT_TRUE(pNode->m_mapCommandClasses.empty());
    EXPECT_EQ(pNode->m_iManufacturer, 0);
    EXPECT_EQ(pNode->m_cLibraryType, 0);
    EXPECT_EQ(pNode->m_iPollFrequency, -1);
    EXPECT_EQ(Get(5, "ManufacturerInfo"), "");
    EXPECT_EQ(LinesWith("ZWaveNode::SetInitialValues node 5 device 5 template was D_BinaryLight1.xml now "
                        "D_BinaryLight1.xml UpdateCommandClasses failed: 211,28,0,4,17,1|37,38,")
                  .size(),
              1u);
}

TEST_F(ZWaveNodeStateTest, ClearingForgetsTheInterview)
{
    BuildNodes(kOneNode);
    Set(5, "Capabilities", "211,28,0,4,16,1|37,");
    Set(5, "ManufacturerInfo", "134,3,4");
    Set(5, "LastWakeup", "1690000000");
    Set(5, "MeterType", "1");
    Device(5)->m_sModel_set("Model", true);
    auto pNode = Node(5, 5, 0x10, 0x01);
    pNode->ClearNodeSpecificData();
    EXPECT_TRUE(pNode->m_mapCommandClasses.empty());
    EXPECT_EQ(pNode->m_iManufacturer, 0);
    EXPECT_EQ(Get(5, "LastWakeup"), "");
    EXPECT_EQ(Get(5, "LastUpdate", kHaDevice), "");
    for (const char* s : {"ConfiguredWakeupInterval",
                          "Capabilities",
                          "VersionInfo",
                          "FirmwareInfo",
                          "ManufacturerInfo",
                          "Neighbors",
                          "LastReset",
                          "MultiChEndpoint",
                          "MultiChCapabilities",
                          "AssociationNum",
                          "ConfiguredName",
                          "ConfiguredVariable",
                          "NodeInfo",
                          "MeterType",
                          "MeterScale",
                          "SetPointInfo",
                          "SensorMlType",
                          "SensorBiType",
                          "SensorMlScale",
                          "SubscribedAlarms"})
        EXPECT_EQ(Get(5, s), "") << s;
    EXPECT_EQ(Get(5, "ConfiguredAssoc"), "*RECONFIG*");
    EXPECT_EQ(Device(5)->m_sModel, "");
    EXPECT_EQ(pNode->m_eConfigured_get(), 0);
}

TEST_F(ZWaveNodeStateTest, ASleepingNodesFailureCountsOnlyWhenForced)
{
    BuildNodes(kOneNode);
    auto pNode = Node(5, 5, 0x10, 0x01, 0x53, 0x00);
    ASSERT_TRUE(pNode->m_bNotListening);
    Set(5, "Watts", "12", "urn:domovia-com:serviceId:EnergyMetering1");
    pNode->m_bLastContactFailed_set(true, "test", false);
    EXPECT_EQ(LinesWith("ZWaveNode::m_bLastContactFailed_set device 5 skipping").size(), 1u);
    EXPECT_EQ(Device(5)->m_iLastContactFailed, 0);
    EXPECT_EQ(Get(5, "Watts", "urn:domovia-com:serviceId:EnergyMetering1"), "12");
    pNode->m_bLastContactFailed_set(true, "test", true);
    EXPECT_EQ(Device(5)->m_iLastContactFailed, 1);
    EXPECT_EQ(Get(5, "Watts", "urn:domovia-com:serviceId:EnergyMetering1"), "");
    pNode->m_bLastContactFailed_set(false, "test", false);
    EXPECT_EQ(Device(5)->m_iLastContactFailed, 0);
}
}  // namespace
