// The report dispatcher and the action dispatcher of a node: which handler each command reaches,
// what the interview replies store, what switches and dimmers send and show, the end-of-job
// records, and that no cut-short or forged report is read past its end.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "KolderClock.h"
#include "ZWave/Jobs/ZWJob_Base.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_Dispatch_test {

namespace
{
using zwtest::kZWaveDevice;
using Record = HX::ZWaveNode_JobCallBack;

const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
const char kSecurity[] = "urn:domovia-com:serviceId:SecuritySensor1";
const char kScene[] = "urn:domovia-com:serviceId:SceneController1";

// The network device 1, the node's device 5 with a child device 9, and the devices 6 and 7 of
// nodes 2 and 4.
const char kDevices[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":5,\"name\":\"Load\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\"},"
    "{\"id\":6,\"name\":\"Two\",\"id_parent\":1,\"altid\":\"2\",\"device_file\":\"D_BinaryLight1.xml\"},"
    "{\"id\":7,\"name\":\"Four\",\"id_parent\":1,\"altid\":\"4\",\"device_file\":\"D_BinaryLight1.xml\"},"
    "{\"id\":9,\"name\":\"Child\",\"id_parent\":5,\"altid\":\"e2\",\"device_file\":\"D_BinaryLight1.xml\"}]";

// A node whose handlers (those the table below names) record that they were reached.
class ProbeNode : public HX::ZWaveNode
{
public:
    using HX::ZWaveNode::ZWaveNode;
#define PROBE(name)                                                   \
    bool name(HX::ZW_ApplicationCommandHandler*) override             \
    {                                                                 \
        m_sReached = #name;                                           \
        return true;                                                  \
    }
    PROBE(HandlePollUpdate_Basic_Get)
    PROBE(HandlePollUpdate_Basic_Set)
    PROBE(HandlePollUpdate_Basic_Report)
    PROBE(HandlePollUpdate_SwitchMlSupportedReport)
    PROBE(HandlePollUpdate_Plus_Report)
    PROBE(HandlePollUpdate_Assocation_Group_Name_Get)
    PROBE(HandlePollUpdate_Device_Reset_Locally)
    PROBE(HandlePollUpdate_EntryControlNotification)
    PROBE(HandlePollUpdate_PowerLevel_Get)
    PROBE(HandlePollUpdate_SensorMultiLevel_MeterReport)
    PROBE(HandlePollUpdate_LockReport)
    PROBE(HandlePollUpdate_Association)
    PROBE(HandlePollUpdate_MCAssociation)
    PROBE(HandlePollUpdate_Configuration)
    PROBE(HandlePollUpdate_Version_Report)
    PROBE(HandlePollUpdate_Manufacturer_Specific_Report)
    PROBE(HandlePollUpdate_Application_Status)
    PROBE(HandlePollUpdate_SceneActuatorConfReport)
    PROBE(HandlePollUpdate_Alarm)
    PROBE(HandlePollUpdate_Security_Nonce_Get)
    PROBE(HandlePollUpdate_Sensor_Binary_Report)
#undef PROBE
    bool ReceivedMessage_SetTarget_BarrierOperator(HX::UPnPActionWrapper*, HX::NodeCommandList&) override
    {
        m_sReached = "Barrier";
        return true;
    }
    void Wakeup() override { m_sReached = "Wakeup"; }
    std::string m_sReached;
};

class ZWaveNodeDispatchTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kDevices);
    }

    // A node of device 5 (node id 5) with the classes given, plain.
    template <typename T = HX::ZWaveNode>
    std::unique_ptr<T> MakeNode(uint8_t cGeneric, const std::vector<uint8_t>& vectClasses = {},
                                uint8_t cNodeID = 5, int iDevice = 5)
    {
        auto p = std::make_unique<T>(m_pManager.get(), "", iDevice ? Wrapper(iDevice) : nullptr, cNodeID, 0xD3, 0x1C,
                                     0, 4, cGeneric, 1, nullptr, nullptr);
        for (uint8_t c : vectClasses)
            p->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        return p;
    }

    // The command as the link hands it over: class, command, then the parameter bytes.
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> Cmd(const std::vector<uint8_t>& vectCommand, HX::ZWaveNode* pNode)
    {
        std::vector<uint8_t> vect = {0x00, pNode->m_cNodeID, uint8_t(vectCommand.size())};
        vect.insert(vect.end(), vectCommand.begin(), vectCommand.end());
        auto p = std::make_unique<HX::ZW_ApplicationCommandHandler>(m_pManager.get(), "test", 0, 0x04, vect.data(),
                                                                    unsigned(vect.size()));
        p->m_pZWaveNode = pNode;
        return p;
    }

    bool Dispatch(HX::ZWaveNode* pNode, const std::vector<uint8_t>& vectCommand, bool bSecure = false,
                  bool bPollReply = false)
    {
        auto p = Cmd(vectCommand, pNode);
        p->m_bSecure = bSecure;
        p->m_bPollReply = bPollReply;
        return pNode->HandlePollUpdate(p.get(), nullptr);
    }

    // The bytes of each command in the list as "CC CC DD ..." (hexadecimal), with the job text.
    static std::vector<std::string> Commands(const HX::NodeCommandList& list)
    {
        std::vector<std::string> vect;
        for (const auto& pair : list)
        {
            std::string s = StringUtils::Format("%02X %02X", pair.second->m_cCommandClass, pair.second->m_cCommand);
            for (int i = 0; i < pair.second->m_cLength; ++i)
                s += StringUtils::Format(" %02X", pair.second->m_cData[i]);
            vect.push_back(s);
        }
        return vect;
    }
    static void Free(HX::NodeCommandList& list)
    {
        for (auto& pair : list)
            delete pair.second;
        list.clear();
    }

    // Runs the action sAction of sService with the argument elements sArguments on pNode.
    struct ActionResult
    {
        bool bHandled;
        std::vector<std::string> vectCommands;
        std::string sJobName;
        int iErrCode;
        std::string sErrStr;
    };
    ActionResult Act(HX::ZWaveNode* pNode, const char* sService, const char* sAction, const std::string& sArguments,
                     HX::NodeCommandList* pKeep = nullptr)
    {
        hxtest::ActionRequest request(
            sService, sAction, hxtest::ActionRequest::Document(sAction, "urn:schemas-x:service:X:1", sArguments).c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        std::string sJobName;
        ActionResult result;
        result.bHandled = pNode->ReceivedMessage(&wrapper, list, sJobName, nullptr, nullptr);
        result.vectCommands = Commands(list);
        result.sJobName = sJobName;
        result.iErrCode = request.ErrCode();
        result.sErrStr = request.ErrStr();
        if (pKeep)
            pKeep->splice(pKeep->end(), list);
        Free(list);
        return result;
    }
};

TEST_F(ZWaveNodeDispatchTest, EachCommandReachesTheHandlerOfItsRow)
{
    struct Row
    {
        std::vector<uint8_t> vectCommand;
        std::vector<uint8_t> vectMap;
        const char* sHandler;  // "" unhandled
        bool bResult;
    };
    const Row kRows[] = {
        {{0x20, 0x01, 0xFF, 0x00}, {}, "HandlePollUpdate_Basic_Set", true},
        {{0x25, 0x01, 0xFF}, {}, "HandlePollUpdate_Basic_Set", true},
        {{0x26, 0x01, 0x20}, {}, "HandlePollUpdate_Basic_Set", true},
        {{0x26, 0x03, 0x20}, {}, "HandlePollUpdate_Basic_Report", true},
        {{0x26, 0x03}, {}, "", false},
        {{0x26, 0x02}, {}, "", false},
        {{0x20, 0x02}, {}, "HandlePollUpdate_Basic_Get", true},
        {{0x26, 0x07, 0x02, 0x00}, {}, "HandlePollUpdate_SwitchMlSupportedReport", true},
        {{0x5E, 0x02, 1, 2, 3, 4, 5, 6}, {}, "", false},
        {{0x5E, 0x02, 1, 2, 3, 4, 5, 6, 7}, {}, "HandlePollUpdate_Plus_Report", true},
        {{0x59, 0x01, 1, 2}, {}, "", false},
        {{0x59, 0x01, 1}, {}, "HandlePollUpdate_Assocation_Group_Name_Get", true},
        {{0x5A, 0x03}, {}, "", false},
        {{0x5A, 0x01}, {}, "HandlePollUpdate_Device_Reset_Locally", true},
        {{0x6F, 0x02, 1, 2, 3, 4}, {}, "", false},
        {{0x6F, 0x01, 1, 2, 3, 4}, {}, "HandlePollUpdate_EntryControlNotification", true},
        {{0x73, 0x03, 0, 0}, {}, "", false},
        {{0x73, 0x02}, {}, "HandlePollUpdate_PowerLevel_Get", true},
        {{0x66, 0x03, 0xFF}, {}, "HandlePollUpdate_Basic_Report", true},
        {{0x66, 0x03, 0xFF, 0x00}, {}, "", false},
        {{0x31, 0x05, 1, 0x22, 0x00, 0xC8}, {}, "", false},
        {{0x31, 0x05, 1, 0x22, 0x00, 0xC8}, {0x31}, "HandlePollUpdate_SensorMultiLevel_MeterReport", true},
        {{0x30, 0x03, 0xFF}, {}, "", false},
        {{0x30, 0x03, 0xFF}, {0x30}, "HandlePollUpdate_Sensor_Binary_Report", true},
        {{0x85, 0x03}, {}, "HandlePollUpdate_Association", true},
        {{0x8E, 0x03}, {}, "HandlePollUpdate_MCAssociation", true},
        {{0x70, 0x06}, {}, "HandlePollUpdate_Configuration", true},
        {{0x86, 0x12, 3, 4, 5, 1, 2}, {}, "HandlePollUpdate_Version_Report", true},
        {{0x86, 0x12, 3, 4, 5, 1}, {}, "", false},
        {{0x72, 0x05, 0, 0x86, 0, 1, 0, 2}, {}, "HandlePollUpdate_Manufacturer_Specific_Report", true},
        {{0x72, 0x05, 0, 0x86, 0, 1, 0, 2, 9}, {}, "", false},
        {{0x22, 0x07}, {}, "HandlePollUpdate_Application_Status", true},
        {{0x2C, 0x03, 1, 0, 0}, {}, "HandlePollUpdate_SceneActuatorConfReport", true},
        {{0x71, 0x42}, {}, "HandlePollUpdate_Alarm", true},
        {{0x98, 0x40}, {}, "HandlePollUpdate_Security_Nonce_Get", true},
        {{0x84, 0x07}, {}, "Wakeup", true},
        {{0x99, 0x01}, {}, "", false},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(StringUtils::Format("%02x %02x len %d", row.vectCommand[0], row.vectCommand[1],
                                         int(row.vectCommand.size()) - 2));
        auto pNode = MakeNode<ProbeNode>(0x10, row.vectMap);
        EXPECT_EQ(Dispatch(pNode.get(), row.vectCommand), row.bResult);
        EXPECT_EQ(pNode->m_sReached, row.sHandler);
    }
    EXPECT_FALSE(LinesWith("skipping bogus class 0x31").empty());
}

TEST_F(ZWaveNodeDispatchTest, SecureOnlyClassesTakeOnlyEncryptedCommands)
{
    struct Row
    {
        HX::enumCommandClass_Support eSupport;  // of 0x62 in the root's map; NotSupported: absent
        bool bSecure;
        bool bReached;
    };
    const Row kRows[] = {
        {HX::CommandClass_SecureOnly, false, false}, {HX::CommandClass_SecureOnly, true, true},
        {HX::CommandClass_Both, false, true},        {HX::CommandClass_Plain, true, true},
        {HX::CommandClass_NotSupported, false, true},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(std::to_string(int(row.eSupport)) + (row.bSecure ? " secure" : " plain"));
        auto pNode = MakeNode<ProbeNode>(0x40);
        // The lock class sits in the root's map even when the command reaches an endpoint.
        if (row.eSupport != HX::CommandClass_NotSupported)
            pNode->m_mapCommandClasses[0x62] = new HX::CommandClassInfo(0x62, row.eSupport);
        auto* pEndpoint = new ProbeNode(m_pManager.get(), "", nullptr, 5, 0xD3, 0x1C, 0, 4, 0x40, 1, nullptr,
                                        pNode.get());
        pEndpoint->m_cEndpoint = 1;
        pNode->m_mapChildren["e1"] = pEndpoint;
        EXPECT_TRUE(Dispatch(pEndpoint, {0x62, 0x03, 0xFF}, row.bSecure));
        EXPECT_EQ(pEndpoint->m_sReached, row.bReached ? "HandlePollUpdate_LockReport" : "");
    }
    EXPECT_EQ(LinesWith("unsecure command for secure class 0x62").size(), 1u);
    EXPECT_EQ(LinesWith("secure command for unsecure class 0x62").size(), 1u);
}

TEST_F(ZWaveNodeDispatchTest, InvalidIgnoredAndHailCommandsAreHandledInPlace)
{
    auto pNode = MakeNode<ProbeNode>(0x10);
    auto pInvalid = Cmd({0x25, 0x03, 0xFF}, pNode.get());
    pInvalid->m_bValid = false;
    EXPECT_TRUE(pNode->HandlePollUpdate(pInvalid.get(), nullptr));
    EXPECT_EQ(pNode->m_sReached, "");

    Set(5, "IgnoreCommandClass", "26-03,04;25-*");
    EXPECT_TRUE(Dispatch(pNode.get(), {0x25, 0x03, 0xFF}));
    EXPECT_TRUE(Dispatch(pNode.get(), {0x26, 0x03, 0xFF}));
    EXPECT_EQ(pNode->m_sReached, "");
    EXPECT_TRUE(Dispatch(pNode.get(), {0x26, 0x01, 0xFF}));
    EXPECT_EQ(pNode->m_sReached, "HandlePollUpdate_Basic_Set");

    EXPECT_TRUE(Dispatch(pNode.get(), {0x82, 0x01}));
    EXPECT_EQ(Get(5, "sl_Hail", kHaDevice), "1");
    EXPECT_TRUE(pNode->m_bHail);
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "pollnode_hail#5");
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_iPriority, 32);
}

// Every prefix of each report, and each with a byte more, reaches the real handlers without a
// read past its end (the sanitizers watch) and without a crash.
TEST_F(ZWaveNodeDispatchTest, EveryPrefixOfAReportIsDroppedOrTakenSafely)
{
    const std::vector<std::vector<uint8_t>> kReports = {
        {0x20, 0x01, 0xFF},
        {0x25, 0x03, 0x63},
        {0x26, 0x03, 0x63},
        {0x26, 0x07, 0x02, 0x00},
        {0x66, 0x03, 0xFF},
        {0x22, 0x01, 0x01, 0x05},
        {0x2C, 0x03, 0x01, 0x00, 0x00},
        {0x59, 0x04, 0x01, 0x01, 0x00},
        {0x59, 0x06, 0x01, 0x02, 0x20, 0x01},
        {0x5E, 0x02, 1, 2, 3, 4, 5, 6, 7},
        {0x70, 0x06, 0x03, 0x04, 0x00, 0x00, 0xFF, 0xFE},
        {0x72, 0x05, 0x01, 0x09, 0x00, 0x03, 0x00, 0x01},
        {0x7A, 0x02, 0x00, 0x86, 0x00, 0x01, 0x12, 0x34},
        {0x85, 0x03, 0x01, 0x05, 0x00, 0x02, 0x04},
        {0x85, 0x06, 0x03},
        {0x86, 0x12, 3, 4, 5, 1, 2},
        {0x86, 0x14, 0x25, 0x02},
        {0x8E, 0x03, 0x01, 0x05, 0x00, 0x04, 0x00, 0x05, 0x02},
        {0x63, 0x03, 0x01, 0x01, '1', '2', '3', '4'},
        {0x8F, 0x01, 0x01, 0x03, 0x25, 0x03, 0xFF},
    };
    auto pOther = MakeNode(0x10, {}, 2, 6);
    m_pManager->m_mapZWaveNode_ByID[2] = pOther.get();
    for (const auto& report : kReports)
        for (size_t iLength = 2; iLength <= report.size() + 1; ++iLength)
        {
            std::vector<uint8_t> vect(report.begin(), report.begin() + std::min(iLength, report.size()));
            if (iLength > report.size())
                vect.push_back(0x07);
            for (uint8_t cGeneric : {uint8_t(0x11), uint8_t(0x20), uint8_t(0x01)})
            {
                auto pNode = MakeNode(cGeneric, {0x25, 0x26, 0x31, 0x60});
                Dispatch(pNode.get(), vect);
            }
        }
    m_pManager->m_mapZWaveNode_ByID.erase(2);
    // The code's digits, or its bytes as a frame dump shows them, in no line. The lines are those
    // of the secret scan (times, durations and addresses blanked), and a line's frame id is a number
    // of its own (the ids run on over the whole program, so one may well be 1234).
    for (std::string s : SecretScanLines())
    {
        s = std::regex_replace(s, std::regex("m_iFrameID [0-9]+"), "");
        EXPECT_EQ(s.find("1234"), std::string::npos) << "a user code in a log line: " << s;
        EXPECT_EQ(s.find("31 32 33 34"), std::string::npos) << "a user code in a log line: " << s;
    }
}

TEST_F(ZWaveNodeDispatchTest, InterviewRepliesFillTheNode)
{
    auto pTwo = MakeNode(0x10, {}, 2, 6);
    auto pFour = MakeNode(0x10, {}, 4, 7);
    auto pSeven = MakeNode(0x10, {}, 7, 0);
    m_pManager->m_mapZWaveNode_ByID[2] = pTwo.get();
    m_pManager->m_mapZWaveNode_ByID[4] = pFour.get();
    m_pManager->m_mapZWaveNode_ByID[7] = pSeven.get();
    auto pNode = MakeNode(0x10, {0x25, 0x86});
    m_pManager->m_mapZWaveNode_ByID[5] = pNode.get();
    using Group = std::list<std::pair<int32_t, int32_t>>;

    EXPECT_TRUE(Dispatch(pNode.get(), {0x86, 0x12, 3, 4, 5, 1, 2}));
    EXPECT_EQ(pNode->m_cLibraryType, 3);
    EXPECT_EQ(pNode->m_cProtocolVersion, 4);
    EXPECT_EQ(pNode->m_cApplicationSubVersion, 2);
    EXPECT_TRUE(Dispatch(pNode.get(), {0x86, 0x14, 0x25, 0x02}));
    EXPECT_TRUE(Dispatch(pNode.get(), {0x86, 0x14, 0x31, 0x05}));
    EXPECT_EQ(pNode->m_mapCommandClasses[0x25]->m_cVersion, 2);
    EXPECT_EQ(pNode->m_mapCommandClasses.count(0x31), 0u) << "a version never creates a map entry";

    // The maker of 0x0109 with a product type below 5 is 0x0129.
    EXPECT_TRUE(Dispatch(pNode.get(), {0x72, 0x05, 0x01, 0x09, 0x00, 0x03, 0x00, 0x01}));
    EXPECT_EQ(pNode->m_iManufacturer, 0x0129);
    EXPECT_EQ(pNode->m_iProductType, 3);
    EXPECT_EQ(pNode->m_iProduct, 1);
    EXPECT_TRUE(Dispatch(pNode.get(), {0x72, 0x05, 0x01, 0x09, 0x00, 0x05, 0x00, 0x01}));
    EXPECT_EQ(pNode->m_iManufacturer, 0x0109);

    // Group 1, maximum 5, nodes 2 and 7 (7 has no device); then maximum 0.
    EXPECT_TRUE(Dispatch(pNode.get(), {0x85, 0x03, 0x01, 0x05, 0x00, 0x02, 0x07}));
    EXPECT_EQ(pNode->m_mapAssociation[1], (Group{{6, 0}}));
    EXPECT_TRUE(Dispatch(pNode.get(), {0x85, 0x03, 0x02, 0x00, 0x00}));
    EXPECT_EQ(pNode->m_mapAssociation[2], (Group{{-1, 0}}));
    // Multi channel: node 4, the marker, node 5 endpoint 2; a node after the marker without its
    // endpoint ends the walk.
    EXPECT_TRUE(Dispatch(pNode.get(), {0x8E, 0x03, 0x03, 0x05, 0x00, 0x04, 0x00, 0x05, 0x02}));
    EXPECT_EQ(pNode->m_mapAssociation[3], (Group{{7, 0}, {5, 2}}));
    EXPECT_TRUE(Dispatch(pNode.get(), {0x8E, 0x03, 0x03, 0x05, 0x00, 0x00, 0x02, 0x02, 0x04}));
    EXPECT_EQ(pNode->m_mapAssociation[3], (Group{{6, 2}}));
    // Short reports change nothing.
    EXPECT_TRUE(Dispatch(pNode.get(), {0x85, 0x03, 0x01, 0x05}));
    EXPECT_EQ(pNode->m_mapAssociation[1], (Group{{6, 0}}));
    EXPECT_TRUE(Dispatch(pNode.get(), {0x85, 0x06, 0x04}));
    EXPECT_EQ(pNode->m_cAssociationGroupings, 4);

    // Configuration: parameter 3, size 2, FF FE; size 4 with three value bytes is dropped; an odd
    // size reads one byte.
    EXPECT_TRUE(Dispatch(pNode.get(), {0x70, 0x06, 0x03, 0x02, 0xFF, 0xFE}));
    EXPECT_EQ(pNode->m_mapConfiguration[3], 65534);
    EXPECT_TRUE(Dispatch(pNode.get(), {0x70, 0x06, 0x03, 0x04, 0x00, 0x00, 0x01}));
    EXPECT_EQ(pNode->m_mapConfiguration[3], 65534);
    EXPECT_TRUE(Dispatch(pNode.get(), {0x70, 0x06, 0x09, 0x81, 0x07}));
    EXPECT_EQ(pNode->m_mapConfiguration[9], 7);

    EXPECT_TRUE(Dispatch(pNode.get(), {0x5E, 0x02, 1, 5, 0, 0x0C, 0x07, 0x0C, 0xFF}));
    EXPECT_EQ(Get(5, "PlusInfo"), "1,5,0,12,7,12,255");
    EXPECT_TRUE(Dispatch(pNode.get(), {0x7A, 0x02, 0x00, 0x86, 0x00, 0x01, 0x12, 0x34}));
    EXPECT_EQ(Get(5, "FirmwareInfo"), "134,1,4660");
    EXPECT_TRUE(Dispatch(pNode.get(), {0x59, 0x04, 0x01, 0x01}));
    EXPECT_TRUE(Dispatch(pNode.get(), {0x59, 0x06, 0x01, 0x00}));
    EXPECT_EQ(Get(5, "AgiInfo"), "X");
    EXPECT_EQ(Get(5, "AgiList"), "X");

    // A scene actuator's level 0 switches the device off as a Basic Report would.
    Set(5, "Status", "1", kSwitchPower);
    EXPECT_TRUE(Dispatch(pNode.get(), {0x2C, 0x03, 0x04, 0x00, 0x00}));
    EXPECT_EQ(Get(5, "Status", kSwitchPower), "0");
    m_pManager->m_mapZWaveNode_ByID.clear();
}

TEST_F(ZWaveNodeDispatchTest, ApplicationBusyWarnsAndHoldsBackTheDevicesJobs)
{
    auto pNode = MakeNode(0x10);
    auto* pMine = new HX::ZWJob_Base(m_pManager.get(), "mine", "", Device(5));
    auto* pLater = new HX::ZWJob_Base(m_pManager.get(), "later", "", Device(5));
    auto* pOther = new HX::ZWJob_Base(m_pManager.get(), "other", "", Device(6));
    pLater->m_tNextRunAttempt_set(kNow + 100);
    m_pManager->m_listJob = {pMine, pLater, pOther};

    EXPECT_FALSE(Dispatch(pNode.get(), {0x22, 0x02, 0x00}));
    EXPECT_FALSE(Dispatch(pNode.get(), {0x22, 0x01, 0x00}));
    EXPECT_TRUE(Dispatch(pNode.get(), {0x22, 0x01, 0x00, 0x00}));
    EXPECT_EQ(pMine->m_tNextRunAttempt.load(), kNow + 1);
    EXPECT_EQ(pLater->m_tNextRunAttempt.load(), kNow + 100);
    EXPECT_EQ(pOther->m_tNextRunAttempt.load(), 0);
    ASSERT_EQ(Device(5)->m_hxc_System_Message.m_iCount, 1);
    auto* pMessage = static_cast<HX::System_Message*>(Device(5)->m_hxc_System_Message.m_pPointers[0]);
    ASSERT_NE(pMessage, nullptr);
    EXPECT_STREQ(pMessage->m_szText, "Sorry, the node reports it's busy. Please try again later.");
    EXPECT_EQ(pMessage->m_tExpiry, 0) << "a wait of 0 never expires";
    m_pManager->m_listJob.clear();
    delete pMine;
    delete pLater;
    delete pOther;
}

TEST_F(ZWaveNodeDispatchTest, ReportsAndBasicSetsSetTheLoadsState)
{
    struct Row
    {
        uint8_t cGeneric;
        bool bReverse;
        uint8_t cValue;
        const char* sStatus;
        const char* sLevel;
    };
    const Row kRows[] = {
        {0x11, false, 99, "1", "100"}, {0x11, false, 0xFF, "1", "100"}, {0x11, false, 40, "1", "40"},
        {0x11, false, 0, "0", "0"},    {0x10, false, 0xFF, "1", ""},
        {0x11, true, 0xFF, "0", "0"},  {0x11, true, 0, "1", "100"},     {0x11, true, 30, "1", "30"},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(StringUtils::Format("generic %x reverse %d value %d", row.cGeneric, row.bReverse, row.cValue));
        Device(5)->SetVariable(kDimming, "LoadLevelStatus", nullptr);
        Set(5, "Status", "", kSwitchPower);
        auto pNode = MakeNode(row.cGeneric);
        pNode->m_bReverseOnOff = row.bReverse;
        EXPECT_TRUE(Dispatch(pNode.get(), {0x26, 0x03, row.cValue}));
        EXPECT_EQ(Get(5, "Status", kSwitchPower), row.sStatus);
        EXPECT_EQ(Get(5, "LoadLevelStatus", kDimming), row.sLevel);
    }

    // The per-device action list: FF=O2,00=F2 switches the child under "2".
    auto pNode = MakeNode(0x10);
    auto* pChild = new HX::ZWaveNode(m_pManager.get(), "", Wrapper(9), 5, 0xD3, 0x1C, 0, 4, 0x11, 1, nullptr,
                                     pNode.get());
    pNode->m_mapChildren["2"] = pChild;
    Set(5, "BasicSetCapabilities", "FF=O2,00=F2");
    EXPECT_TRUE(Dispatch(pNode.get(), {0x20, 0x01, 0xFF}));
    EXPECT_EQ(Get(9, "Status", kSwitchPower), "1");
    EXPECT_TRUE(Dispatch(pNode.get(), {0x20, 0x01, 0x00}));
    EXPECT_EQ(Get(9, "Status", kSwitchPower), "0");
    EXPECT_FALSE(Dispatch(pNode.get(), {0x20, 0x01, 0x30})) << "left to the normal rules: a switch has none";
    Set(5, "BasicSetCapabilities", "XX=I");
    EXPECT_TRUE(Dispatch(pNode.get(), {0x20, 0x01, 0x30}));
    Set(5, "BasicSetCapabilities", "FF=O");
    EXPECT_FALSE(Dispatch(pNode.get(), {0x20, 0x01, 0xFF}));
    Set(5, "BasicSetCapabilities", "FF=O7");
    EXPECT_FALSE(Dispatch(pNode.get(), {0x20, 0x01, 0xFF}));
    Set(5, "BasicSetCapabilities", "FF,=,XX=D2");
    Set(9, "LoadLevelStatus", "50", kDimming);
    EXPECT_TRUE(Dispatch(pNode.get(), {0x20, 0x01, 0xFF}));
    EXPECT_EQ(Get(9, "Status", kSwitchPower), "0") << "XX=D treats the value as 0";
    EXPECT_EQ(Get(9, "LoadLevelStatus", kDimming), "0");
    Set(5, "BasicSetCapabilities", "");
    EXPECT_FALSE(Dispatch(pNode.get(), {0x20, 0x01})) << "a Set without its value";

    // A sensor trips, but not from a poll's answer; another UsingClass refuses.
    auto pSensor = MakeNode(0x20);
    EXPECT_TRUE(Dispatch(pSensor.get(), {0x20, 0x01, 0xFF}, false, true));
    EXPECT_EQ(Get(5, "Tripped", kSecurity), "(missing)");
    EXPECT_TRUE(Dispatch(pSensor.get(), {0x20, 0x01, 0xFF}));
    EXPECT_EQ(Get(5, "Tripped", kSecurity), "1");
    Set(5, "UsingClass", "48", kHaDevice);
    EXPECT_FALSE(Dispatch(pSensor.get(), {0x20, 0x01, 0x00}));
    Set(5, "UsingClass", "", kHaDevice);
    Set(5, "BasicSetCapabilities", "XX=U0");
    EXPECT_TRUE(Dispatch(pNode.get(), {0x20, 0x01, 0xFF}));
    EXPECT_EQ(LinesWith("endpoint device: 5, UnTripping").size(), 1u);
    Set(5, "BasicSetCapabilities", "");

    // Scene buttons: the same button 2 s later is a repeat, 3 s later it activates again.
    const time_t t = kNow + 100;
    KolderClock::Freeze(t);
    auto pRemote = MakeNode(0x01);
    EXPECT_TRUE(Dispatch(pRemote.get(), {0x20, 0x01, 0x03}));
    EXPECT_EQ(Get(5, "sl_SceneActivated", kScene), "3");
    EXPECT_EQ(Get(5, "LastSceneTime", kScene), std::to_string(t));
    KolderClock::Freeze(t + 2);
    EXPECT_TRUE(Dispatch(pRemote.get(), {0x20, 0x01, 0x03}));
    EXPECT_EQ(Get(5, "LastSceneTime", kScene), std::to_string(t));
    KolderClock::Freeze(t + 5);
    EXPECT_TRUE(Dispatch(pRemote.get(), {0x20, 0x01, 0x03}));
    EXPECT_EQ(Get(5, "LastSceneTime", kScene), std::to_string(t + 5));

    // Maker 0x001A's switches are polled after their Basic Set.
    auto pCooper = MakeNode(0x10);
    pCooper->m_iManufacturer = 0x001A;
    EXPECT_TRUE(Dispatch(pCooper.get(), {0x20, 0x01, 0xFF}));
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "pollnode5");
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_iPriority, 32);

    auto pDimmer = MakeNode(0x11);
    EXPECT_FALSE(Dispatch(pDimmer.get(), {0x26, 0x07, 0x02, 0x00})) << "without the class";
    pDimmer->m_mapCommandClasses_Add(0x26, HX::CommandClass_Plain, nullptr);
    EXPECT_TRUE(Dispatch(pDimmer.get(), {0x26, 0x07, 0x82, 0x03}));
    EXPECT_EQ(Get(5, "SwitchMlSettings"), "130,3");
}

TEST_F(ZWaveNodeDispatchTest, SetTargetChoosesTheClassAndTheBytes)
{
    struct Row
    {
        std::vector<uint8_t> vectMap;
        const char* sForced;  // SetTargetCommandClass; null: none
        bool bReverse;
        int iManufacturer;
        const char* sValue;
        const char* sCommand;
    };
    const Row kRows[] = {
        {{0x25, 0x26}, nullptr, false, 0, "1", "26 01 63"},
        {{0x25, 0x26}, nullptr, false, 0, "0", "26 01 00"},
        {{0x25, 0x26}, nullptr, false, 0, "true", "26 01 00"},
        {{0x25, 0x26}, nullptr, true, 0, "1", "26 01 00"},
        {{0x25, 0x26}, "37", false, 0, "1", "25 01 63"},
        {{0x25, 0x26}, "32", false, 0, "1", "26 01 63"},
        {{0x25, 0x26, 0x20}, "32", false, 0, "1", "20 01 FF"},
        {{0x25}, "38", false, 0, "1", "25 01 63"},
        {{0x25}, nullptr, false, 0x0097, "1", "25 01 FF"},
        {{0x25}, nullptr, false, 0x0097, "0", "25 01 00"},
        {{}, nullptr, false, 0, "1", "20 01 FF"},
        {{}, nullptr, true, 0, "1", "20 01 00"},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(std::string(row.sCommand) + " for " + row.sValue);
        Set(5, "SetTargetCommandClass", row.sForced ? row.sForced : "");
        if (!row.sForced)
            Device(5)->SetVariable(kZWaveDevice, "SetTargetCommandClass", nullptr);
        auto pNode = MakeNode(0x10, row.vectMap);
        pNode->m_bReverseOnOff = row.bReverse;
        pNode->m_iManufacturer = row.iManufacturer;
        const ActionResult result = Act(pNode.get(), kSwitchPower, "SetTarget",
                                        std::string("<newTargetValue>") + row.sValue + "</newTargetValue>");
        EXPECT_TRUE(result.bHandled);
        EXPECT_EQ(result.vectCommands, std::vector<std::string>{row.sCommand});
        EXPECT_EQ(result.sJobName, strcmp(row.sValue, "1") == 0 ? "ON" : "OFF");
        EXPECT_EQ(Get(5, "Target", kSwitchPower), strcmp(row.sValue, "1") == 0 ? "1" : "0");
    }

    // A thermostat of maker 0x0002 is switched through its schedule override.
    Device(5)->m_iCategory_Num = 5;
    auto pThermostat = MakeNode(0x08, {0x46});
    pThermostat->m_iManufacturer = 0x0002;
    EXPECT_EQ(Act(pThermostat.get(), kSwitchPower, "SetTarget", "<newTargetValue>0</newTargetValue>").vectCommands,
              std::vector<std::string>{"46 06 01 7A"});
    Device(5)->m_iCategory_Num = 0;
}

TEST_F(ZWaveNodeDispatchTest, SetLoadLevelTargetSendsTheLevel)
{
    struct Row
    {
        const char* sArguments;
        const char* sDefault;  // DefaultLoadLevel; null none
        const char* sCommand;  // "" refused
        const char* sJobName;
        const char* sTarget;
    };
    const Row kRows[] = {
        {"<newLoadlevelTarget>100</newLoadlevelTarget>", nullptr, "26 01 63", "Level 99", "100"},
        {"<newLoadlevelTarget>40</newLoadlevelTarget>", nullptr, "26 01 28", "Level 40", "40"},
        {"<newLoadlevelTarget>255</newLoadlevelTarget>", nullptr, "26 01 FF", "Level 255", "255"},
        {"<newLoadlevelTarget>101</newLoadlevelTarget>", nullptr, "", "", ""},
        {"<newLoadlevelTarget>-1</newLoadlevelTarget>", nullptr, "", "", ""},
        {"<newTargetValue>1</newTargetValue>", nullptr, "26 01 63", "Level 99", "100"},
        {"<newTargetValue>1</newTargetValue>", "30", "26 01 1E", "Level 30", "30"},
        {"<newTargetValue>0</newTargetValue>", "30", "26 01 00", "Level 0", "0"},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.sArguments);
        Device(5)->SetVariable(kDimming, "LoadLevelTarget", nullptr);
        Device(5)->SetVariable(kDimming, "DefaultLoadLevel", row.sDefault);
        auto pNode = MakeNode(0x11, {0x26});
        const ActionResult result = Act(pNode.get(), kDimming, "SetLoadLevelTarget", row.sArguments);
        EXPECT_EQ(result.bHandled, *row.sCommand != 0);
        EXPECT_EQ(result.vectCommands.empty() ? "" : result.vectCommands[0], row.sCommand);
        EXPECT_EQ(result.sJobName, row.sJobName);
        EXPECT_EQ(Get(5, "LoadLevelTarget", kDimming), row.sTarget);
        if (!*row.sCommand)
        {
            EXPECT_EQ(result.iErrCode, -911);
            EXPECT_EQ(result.sErrStr, "ERROR: Level is out of range");
        }
    }
}

TEST_F(ZWaveNodeDispatchTest, ActionsAreDispatchedByServiceAndAction)
{
    // A barrier operator's SetTarget; a dimmable light's SetTarget dims.
    auto pBarrier = MakeNode<ProbeNode>(0x40, {0x66});
    EXPECT_TRUE(Act(pBarrier.get(), kSwitchPower, "SetTarget", "<newTargetValue>1</newTargetValue>").bHandled);
    EXPECT_EQ(pBarrier->m_sReached, "Barrier");
    auto pDimmable = std::unique_ptr<HX::ZWaveNode>(HX::ZWaveNode::GetZWaveNode(
        m_pManager.get(), Wrapper(5), 5, 0xD3, 0x1C, 0, 4, 0x11, 0x01, nullptr));
    ASSERT_STREQ(pDimmable->GetClassName(), "ZWaveDimmableLight");
    EXPECT_EQ(Act(pDimmable.get(), kSwitchPower, "SetTarget", "<newTargetValue>1</newTargetValue>").vectCommands,
              std::vector<std::string>{"26 01 63"});

    // Unknown actions and services.
    for (const auto& pair : std::vector<std::pair<const char*, const char*>>{
             {kSwitchPower, "GetTarget"}, {"urn:x:serviceId:Nothing1", "SetTarget"}, {kDimming, "SetTarget"}})
    {
        const ActionResult result = Act(pBarrier.get(), pair.first, pair.second, "");
        EXPECT_FALSE(result.bHandled);
        EXPECT_EQ(result.iErrCode, -115);
        EXPECT_EQ(result.sErrStr, "Device does not handle service/action");
        EXPECT_TRUE(result.vectCommands.empty());
    }
    // An operation's own refusal stays.
    auto pNode = MakeNode(0x11, {0x26});
    const ActionResult refused = Act(pNode.get(), kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>500</newLoadlevelTarget>");
    EXPECT_EQ(refused.iErrCode, -911);

    // ToggleState: a sensor's Armed flips; a switch is switched the other way.
    Device(5)->m_iCategory_Num = 4;
    EXPECT_TRUE(Act(pNode.get(), kHaDevice, "ToggleState", "").bHandled);
    EXPECT_EQ(Get(5, "Armed", kSecurity), "1");
    EXPECT_TRUE(Act(pNode.get(), kHaDevice, "ToggleState", "").bHandled);
    EXPECT_EQ(Get(5, "Armed", kSecurity), "0");
    Device(5)->m_iCategory_Num = 3;
    auto pSwitch = MakeNode(0x10, {0x25});
    Set(5, "Status", "0", kSwitchPower);
    ActionResult toggled = Act(pSwitch.get(), kHaDevice, "ToggleState", "");
    EXPECT_EQ(toggled.vectCommands, std::vector<std::string>{"25 01 63"});
    EXPECT_EQ(toggled.sJobName, "ON");
    Set(5, "Status", "1", kSwitchPower);
    toggled = Act(pSwitch.get(), kHaDevice, "ToggleState", "");
    EXPECT_EQ(toggled.vectCommands, std::vector<std::string>{"25 01 00"});
    auto pNoDevice = MakeNode(0x10, {0x25}, 8, 0);
    toggled = Act(pNoDevice.get(), kHaDevice, "ToggleState", "");
    EXPECT_FALSE(toggled.bHandled);
    EXPECT_EQ(toggled.sErrStr, "Device cannot be toggled");
}

TEST_F(ZWaveNodeDispatchTest, TheImmediateStateOptionShowsTheWishedStateAtOnce)
{
    for (bool bSetState : {false, true})
    {
        SCOPED_TRACE(bSetState);
        m_pManager->m_bSetState = bSetState;
        Set(5, "Status", "0", kSwitchPower);
        Set(5, "LoadLevelStatus", "0", kDimming);
        auto pNode = MakeNode(0x11, {0x26});
        HX::NodeCommandList list;
        Act(pNode.get(), kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>40</newLoadlevelTarget>", &list);
        EXPECT_EQ(Get(5, "LoadLevelStatus", kDimming), bSetState ? "40" : "0");
        EXPECT_EQ(Get(5, "Status", kSwitchPower), bSetState ? "1" : "0");
        ASSERT_EQ(list.size(), 1u);
        // The records still run when the job ends, and only on success.
        Set(5, "Status", "0", kSwitchPower);
        Set(5, "LoadLevelStatus", "0", kDimming);
        HX::ZWJob_Base job(m_pManager.get(), "j", "", nullptr);
        EXPECT_FALSE(pNode->JobCallBack(&job, false, list.front().second->m_pZWaveNode_JobCallBack));
        EXPECT_EQ(Get(5, "LoadLevelStatus", kDimming), "0");
        EXPECT_EQ(Get(5, "Status", kSwitchPower), "0");
        EXPECT_FALSE(pNode->JobCallBack(&job, true, list.front().second->m_pZWaveNode_JobCallBack));
        EXPECT_EQ(Get(5, "LoadLevelStatus", kDimming), "40");
        EXPECT_EQ(Get(5, "Status", kSwitchPower), "1");
        Free(list);
    }
    m_pManager->m_bSetState = false;
}

TEST_F(ZWaveNodeDispatchTest, EndOfJobRecordsReactByType)
{
    auto pNode = MakeNode(0x10);
    HX::ZWJob_Base job(m_pManager.get(), "j", "", nullptr);

    // Type 7 polls 10 s later, also after a failure, and the chain goes on.
    Record poll(Record::cbt_PollAfterwards, 10, 0, "", "", "");
    poll.m_pNext = new Record(Record::cbt_UpdateVariableState, 0, 0, kHaDevice, "Marker", "x");
    EXPECT_FALSE(pNode->JobCallBack(&job, false, &poll));
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "pollnode_callb #5");
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_iPriority, 20);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_tNextRun, kNow + 10);
    EXPECT_EQ(Get(5, "Marker", kHaDevice), "(missing)") << "an update only on success";

    // Time parameters: only after the named job succeeded.
    auto* pFailed = new HX::ZWJob_Base(m_pManager.get(), "failed", "", nullptr);
    pFailed->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_FAILED);
    auto* pDone = new HX::ZWJob_Base(m_pManager.get(), "done", "", nullptr);
    pDone->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    m_pManager->m_listJob = {pFailed, pDone};
    Record time(Record::cbt_TimeParm, pFailed->m_iJobID, 120, "", "", "");
    time.m_pNext = new Record(Record::cbt_UpdateVariableState, 0, 0, kHaDevice, "Marker", "chain");
    EXPECT_FALSE(pNode->JobCallBack(&job, true, &time));
    EXPECT_EQ(Get(5, "LastTimeCheck", kHaDevice), "(missing)");
    EXPECT_EQ(Get(5, "Marker", kHaDevice), "(missing)") << "the chain is not run";
    EXPECT_FALSE(pNode->JobCallBack(&job, false, &time));
    EXPECT_EQ(Get(5, "LastTimeCheck", kHaDevice), "(missing)");
    time.m_iValue1 = pDone->m_iJobID;
    EXPECT_FALSE(pNode->JobCallBack(&job, true, &time));
    EXPECT_EQ(Get(5, "LastTimeCheck", kHaDevice), std::to_string(kNow));
    EXPECT_EQ(Get(5, "LastTimeOffset", kHaDevice), "120");
    EXPECT_EQ(Get(5, "Marker", kHaDevice), "chain");
    m_pManager->m_listJob.clear();
    delete pFailed;
    delete pDone;

    // A meter reset keeps its job waiting for alarm 67.
    Record reset(Record::cbt_ResetKwh, 0, 0, "", "", "");
    EXPECT_FALSE(pNode->JobCallBack(&job, false, &reset));
    EXPECT_EQ(Pending(67), 0);
    EXPECT_TRUE(pNode->JobCallBack(&job, true, &reset));
    EXPECT_EQ(job.m_eJobStatus.load(), nsJobHandler::Job::JOBSTATUS_WAITING);
    EXPECT_EQ(job.m_sNotes_get(), "Waiting for meter to reset");
    EXPECT_EQ(job.m_tNextRunAttempt.load(), kNow + 20);
}

TEST_F(ZWaveNodeDispatchTest, ReconfigurePurgesTheChildren)
{
    auto pNode = MakeNode(0x10);
    ASSERT_EQ(pNode->m_mapChildren.count("e2"), 1u) << "the child device's endpoint node";
    Set(5, "VersionInfo", "3,4,5,1,2");
    // A configuration of the node already queued: Reconfigure restarts it and answers its id.
    auto pJob = std::make_unique<HX::ZWJob_ConfigureNode>(m_pManager.get(), pNode.get(), false, false, "conf_jh#5", false);
    pJob->m_iConfigStage = 7;
    m_pManager->m_listJob = {pJob.get()};
    hxtest::ActionRequest request(kHaDevice, "Reconfigure", nullptr);
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    HX::NodeCommandList list;
    std::string sJobName;
    EXPECT_TRUE(pNode->ReceivedMessage(&wrapper, list, sJobName, nullptr, nullptr));
    EXPECT_EQ(wrapper.m_iJobID, pJob->m_iJobID);
    EXPECT_EQ(pJob->m_iConfigStage, 1);
    m_pManager->m_listJob.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(pNode->m_bReconfigure);
    EXPECT_TRUE(pNode->m_mapChildren.empty());
    EXPECT_TRUE(Device(9)->m_bDeleted) << "the child device is gone";
    EXPECT_EQ(Get(5, "VersionInfo"), "");
}
}  // namespace

}  // namespace hxt_ZWaveNode_Dispatch_test
#undef PROBE
