// Multi-channel endpoints and node children: what the endpoint reports record, which child records
// a node describes to the device model, and which node shows a sensor type.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/Child_Device.h"
#include "Devices/Child_Devices.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_Endpoints_test {

namespace
{
using zwtest::kZWaveDevice;

// The network device 1, a node's device 5 with an endpoint device 6 below it.
const char kDevices[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":5,\"name\":\"Node\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\"},"
    "{\"id\":6,\"name\":\"Endpoint\",\"id_parent\":5,\"altid\":\"e1\",\"device_file\":\"D_GenericIO1.xml\"}]";

class ZWaveNodeEndpointsTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kDevices);
    }

    // The node of device 5 (a binary switch), with class 0x60 of version cVersion when not 0.
    std::unique_ptr<HX::ZWaveNode> Root(uint8_t cVersion)
    {
        auto p = Node(5, 5, 0x10, 0x01);
        if (cVersion)
            p->m_mapCommandClasses_Add(0x60, HX::CommandClass_Plain, nullptr)->m_cVersion = cVersion;
        return p;
    }

    std::unique_ptr<HX::ZW_ApplicationCommandHandler> Cmd(const std::vector<uint8_t>& vectCommand, HX::ZWaveNode* pNode)
    {
        std::vector<uint8_t> vect = {0x00, 5, uint8_t(vectCommand.size())};
        vect.insert(vect.end(), vectCommand.begin(), vectCommand.end());
        auto p = std::make_unique<HX::ZW_ApplicationCommandHandler>(m_pManager.get(), "test", 0, 0x04, vect.data(),
                                                                    unsigned(vect.size()));
        p->m_pZWaveNode = pNode;
        return p;
    }

    bool Report(HX::ZWaveNode* pNode, const std::vector<uint8_t>& v)
    {
        auto pCmd = Cmd(v, pNode);
        switch (v[0] << 8 | v[1])
        {
        case 0x6008: return pNode->HandlePollUpdate_Multi_Channel_Endpoint_Report(pCmd.get());
        case 0x600A: return pNode->HandlePollUpdate_Multi_Channel_Capability_Report(pCmd.get());
        case 0x6005: return pNode->HandlePollUpdate_Multi_Instance_Report(pCmd.get());
        default:
        {
            // A supported-sensor report as it comes out of its wrapper: v[2] is the endpoint.
            std::vector<uint8_t> vectInner = {v[0], v[1]};
            vectInner.insert(vectInner.end(), v.begin() + 3, v.end());
            return pNode->HandlePollUpdate_Multi_Channel_SensorSupported(Cmd(vectInner, pNode).get(), v[2]);
        }
        }
    }

    // The collected records as "parent>id desc file pnp embedded" lines, then their variables.
    static std::vector<std::string> Records(HX::Child_Devices& children)
    {
        std::vector<std::string> vect;
        for (int i = 0; i < children.m_hxc_Child_Device.m_iCount; ++i)
        {
            auto* p = static_cast<HX::Child_Device*>(children.m_hxc_Child_Device.m_pPointers[i]);
            if (!p)
                continue;
            std::string s = p->m_sParentID + ">" + p->m_sID + " '" + p->m_sDescription + "' " + p->m_sDeviceFile + " " +
                            p->m_sJsonFile + " " + (p->m_bEmbedded ? "E" : "-");
            for (const auto& v : p->m_vectChild_Variable)
                s += " " + v.m_sVariable + "=" + v.m_sValue;
            vect.push_back(s);
        }
        return vect;
    }
};

TEST_F(ZWaveNodeEndpointsTest, ReportsRecordEndpointsCapabilitiesAndSensorTypes)
{
    auto pNode = Root(2);
    HX::ZWaveNode* pEndpoint = pNode->m_mapChildren.at("e1");
    ASSERT_NE(pEndpoint, nullptr);

    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x08, 0xC3, 0x02}));
    EXPECT_EQ(Get(5, "MultiChEndpoint"), "2,1,1");
    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x08, 0x00, 0x03}));
    EXPECT_EQ(Get(5, "MultiChEndpoint"), "3,0,0");

    for (int i = 0; i < 3; ++i)  // repeated: one line
        EXPECT_TRUE(Report(pNode.get(), {0x60, 0x0A, 0x01, 0x10, 0x01, 0x25, 0x27}));
    EXPECT_EQ(Get(5, "MultiChCapabilities"), "1,16,1,37,39,\n");
    EXPECT_EQ(pEndpoint->m_cGeneric, 0x10);
    EXPECT_EQ(pEndpoint->m_mapCommandClasses_Supported(0x25), 1);
    EXPECT_EQ(pEndpoint->m_mapCommandClasses_Supported(0x27), 1);
    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x0A, 0x02, 0x21, 0x01, 0x31}));
    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x0A, 0x01, 0x10, 0x01, 0x25}));
    EXPECT_EQ(Get(5, "MultiChCapabilities"), "1,16,1,37,\n2,33,1,49,\n");
    Set(5, "MultiChMaxEndpoints", "2");
    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x0A, 0x03, 0x10, 0x01, 0x25}));
    EXPECT_EQ(Get(5, "MultiChCapabilities"), "1,16,1,37,\n2,33,1,49,\n");
    EXPECT_EQ(LinesWith("reporting endpoint 3 greater than max 2").size(), 1u);

    // Multi Instance: one line per class, the highest count; the bound applies to the count.
    Set(5, "MultiChMaxEndpoints", "0");
    Set(5, "MultiChCapabilities", "");
    Set(5, "MultiChEndpoint", "");
    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x05, 0x25, 0x02}));
    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x05, 0x25, 0x03}));
    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x05, 0x31, 0x01}));
    EXPECT_EQ(Get(5, "MultiChCapabilities"), "37,3\n49,1\n");
    EXPECT_EQ(Get(5, "MultiChEndpoint"), "3");
    Set(5, "MultiChMaxEndpoints", "3");
    EXPECT_TRUE(Report(pNode.get(), {0x60, 0x05, 0x25, 0x04}));
    EXPECT_EQ(Get(5, "MultiChEndpoint"), "3");

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(Report(pNode.get(), {0x31, 0x02, 0x01, 0x11}));
        EXPECT_TRUE(Report(pNode.get(), {0x30, 0x04, 0x02, 0x40}));
    }
    EXPECT_EQ(Get(5, "MultiChSensType"), "m1=1,m1=5,b2=6");
}

// Every prefix of every report under the sanitizers: a short one changes nothing.
TEST_F(ZWaveNodeEndpointsTest, EveryPrefixOfAReportIsSafe)
{
    const std::vector<std::vector<uint8_t>> reports = {
        {0x60, 0x08, 0xC3, 0x02}, {0x60, 0x0A, 0x01, 0x10, 0x01, 0x25}, {0x60, 0x05, 0x25, 0x02}};
    for (const auto& report : reports)
        for (size_t n = 2; n < report.size(); ++n)
        {
            const size_t iMinimum = report[1] == 0x0A ? 5 : 4;
            auto pNode = Root(2);
            Set(5, "MultiChEndpoint", "x");
            Set(5, "MultiChCapabilities", "x");
            const std::vector<uint8_t> prefix(report.begin(), report.begin() + n);
            EXPECT_EQ(Report(pNode.get(), prefix), n >= iMinimum) << n;
            if (n < iMinimum)
            {
                EXPECT_EQ(Get(5, "MultiChEndpoint"), "x");
                EXPECT_EQ(Get(5, "MultiChCapabilities"), "x");
            }
        }
}

TEST_F(ZWaveNodeEndpointsTest, WrappedCommandsReachOneEndpoint)
{
    const uint8_t acData[2] = {0xAA, 0xBB};
    HX::ZWaveCommand inner(0x25, 0x01, "inner", acData, 2, HX::ZWaveCommand::ppc_SameCommand, false);
    HX::ZWaveCommand channel(&inner, 3, true);
    EXPECT_EQ(channel.m_cCommandClass, 0x60);
    EXPECT_EQ(channel.m_cCommand, 0x0D);
    EXPECT_EQ(std::vector<uint8_t>(channel.m_cData, channel.m_cData + channel.m_cLength),
              (std::vector<uint8_t>{0x00, 0x03, 0x25, 0x01, 0xAA, 0xBB}));
    HX::ZWaveCommand instance(&inner, 3, false);
    EXPECT_EQ(instance.m_cCommand, 0x06);
    EXPECT_EQ(std::vector<uint8_t>(instance.m_cData, instance.m_cData + instance.m_cLength),
              (std::vector<uint8_t>{0x03, 0x25, 0x01, 0xAA, 0xBB}));
    const std::vector<uint8_t> big(62, 0x11);
    HX::ZWaveCommand large(0x70, 0x04, "big", big.data(), 62, HX::ZWaveCommand::ppc_None, false);
    HX::ZWaveCommand tooLong(&large, 3, true);
    EXPECT_TRUE(tooLong.m_bTooLong);
    HX::ZWaveCommand fits(&large, 3, false);
    EXPECT_FALSE(fits.m_bTooLong);
}

TEST_F(ZWaveNodeEndpointsTest, ChildRecordsOfEndpointsAndInstances)
{
    // Multi Channel: the endpoints without node get one record each, once.
    {
        auto pNode = Root(2);
        Set(5, "MultiChCapabilities", "1,16,1,37,\n2,32,1,48,\n3,33,1,49,\n");
        Set(5, "MultiChSensType", "b2=12,m3=5");
        pNode->m_mapCommandClasses_Add(0x84, HX::CommandClass_Plain, nullptr);
        HX::Child_Devices children(m_pEngine.get(), Device(1));
        pNode->ReportChildDevices(&children);
        const std::vector<std::string> vect = Records(children);
        ASSERT_EQ(vect.size(), 4u);
        EXPECT_EQ(vect[0].substr(0, vect[0].find(' ')), ">5");
        EXPECT_NE(vect[0].find(" WakeupInterval=1800"), std::string::npos) << vect[0];
        EXPECT_NE(vect[0].find(" Capabilities="), std::string::npos) << vect[0];
        EXPECT_EQ(vect[1], "5>e1 '' D_GenericIO1.xml  E") << "the endpoint node's own record";
        EXPECT_EQ(vect[2], "5>e2 '' " + HX::ZWaveNode::GetDeviceFile(0x20, 0x01, 12) + "  E");
        EXPECT_EQ(vect[3], "5>e3 '' " + HX::ZWaveNode::GetDeviceFile(0x21, 0x01, 5) + "  E");

        HX::Child_Devices again(m_pEngine.get(), Device(1));
        pNode->ReportChildDevices(&again);
        EXPECT_EQ(Records(again).size(), 2u);
        EXPECT_EQ(LinesWith("ZWaveNode::ReportChildDevices null in embedded for node 5 id e2").size(), 1u);
    }
    // Multi Instance: K instances described 1..K, none above 20; an existing empty WakeupInterval
    // gets no default.
    for (const char* sCount : {"3", "21"})
    {
        BuildNodes(kDevices);
        auto pNode = Root(1);
        pNode->DeleteChildren();
        Set(5, "MultiChCapabilities", "37,3\n");
        Set(5, "MultiChEndpoint", sCount);
        Set(5, "WakeupInterval", "");
        pNode->m_mapCommandClasses_Add(0x84, HX::CommandClass_Plain, nullptr);
        HX::Child_Devices children(m_pEngine.get(), Device(1));
        pNode->ReportChildDevices(&children);
        const std::vector<std::string> vect = Records(children);
        EXPECT_EQ(vect[0].find("WakeupInterval"), std::string::npos);
        if (std::string(sCount) == "3")
        {
            ASSERT_EQ(vect.size(), 4u);
            const std::string sFile = HX::ZWaveNode::GetDeviceFile(0x10, 0x10, 0);
            EXPECT_EQ(vect[1], "5>e1 '1' " + sFile + "  E");
            EXPECT_EQ(vect[3], "5>e3 '3' " + sFile + "  E");
        }
        else
            EXPECT_EQ(vect.size(), 1u);
    }
}

TEST_F(ZWaveNodeEndpointsTest, AGenericEndpointShowsItsAlarmType)
{
    struct Row
    {
        const char* sAlarm;
        const char* sExpected;
    } rows[] = {{"0x0A", "5>e1 '' D_GenericIO1.xml  E"},
                {"0x05", "5>e1 '_Flood Sensor' D_FloodSensor1.xml D_LeakSensor1.json E"}};
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        auto pNode = Root(2);
        Set(6, "AlarmType", row.sAlarm);
        HX::ZWaveNode* pEndpoint = pNode->m_mapChildren.at("e1");
        ASSERT_NE(pEndpoint, nullptr);
        HX::Child_Devices children(m_pEngine.get(), Device(1));
        pEndpoint->ReportChildDevices(&children);
        const std::vector<std::string> vect = Records(children);
        ASSERT_EQ(vect.size(), 1u);
        EXPECT_EQ(vect[0], row.sExpected);
    }
}

TEST_F(ZWaveNodeEndpointsTest, TheNodeThatShowsASensorType)
{
    // A thermostat's own device shows the temperature.
    Device(5)->m_iCategory_Num = 5;
    auto pNode = Root(0);
    EXPECT_EQ(pNode->FindChildSensor(1, false, false), pNode.get());

    Device(5)->m_iCategory_Num = 3;
    const int iDevices = m_pUserData->m_hxc_Device_Basic.m_iCount;
    EXPECT_EQ(pNode->FindChildSensor(3, false, false), nullptr);
    EXPECT_EQ(m_pUserData->m_hxc_Device_Basic.m_iCount, iDevices);

    HX::ZWaveNode* pChild = pNode->FindChildSensor(3, false, true);
    ASSERT_NE(pChild, nullptr);
    EXPECT_EQ(pNode->m_mapChildren.at("m3"), pChild);
    EXPECT_EQ(pChild->m_cNodeID, 5);
    EXPECT_EQ(pChild->m_cEndpoint, 3);
    ASSERT_NE(pChild->m_pDevice_Hubrix, nullptr);
    HX::Device_Basic* pDevice = pChild->m_pDevice_Hubrix->m_pDevice_Basic;
    EXPECT_EQ(pDevice->m_sID, "m3");
    EXPECT_TRUE(pDevice->m_bEmbedded);
    EXPECT_EQ(pDevice->m_pDevice_Basic_Parent, Device(5));
    EXPECT_EQ(pChild->GetVariable(kZWaveDevice, "SensorMlType", true), std::string("3"));
    EXPECT_EQ(pNode->FindChildSensor(3, false, true), pChild);
    EXPECT_EQ(pNode->FindChildSensor(3, false, false), pChild);

    // An invisible child of the type gives way to a visible one.
    pDevice->m_bInvisible = true;
    HX::ZWaveNode* pNew = pNode->FindChildSensor(3, false, false);
    ASSERT_NE(pNew, nullptr);
    EXPECT_NE(pNew->m_pDevice_Hubrix->m_pDevice_Basic, pDevice);

    Set(5, "SupportedMRTypes", "31-1,5");
    EXPECT_EQ(pNode->FindChildSensor(4, false, true), nullptr);
    EXPECT_EQ(pNode->m_mapChildren.count("m4"), 0u);
    Set(5, "SupportedMRTypes", "");
    Set(5, "NoChildren", "1");
    EXPECT_EQ(pNode->FindChildSensor(4, false, true), nullptr);
    EXPECT_EQ(pNode->m_mapChildren.count("m4"), 0u);
}
}  // namespace

namespace
{
// The poll list of a node as "endpoint:bytes" items, the commands freed.
std::string PollList(HX::NodeCommandList& list)
{
    std::string s;
    for (auto& pair : list)
    {
        char ac[4];
        std::string sBytes;
        std::vector<uint8_t> vect = {pair.second->m_cCommandClass, pair.second->m_cCommand};
        vect.insert(vect.end(), pair.second->m_cData, pair.second->m_cData + pair.second->m_cLength);
        for (uint8_t c : vect)
        {
            snprintf(ac, sizeof(ac), "%02X", c);
            sBytes += (sBytes.empty() ? "" : " ") + std::string(ac);
        }
        EXPECT_EQ(pair.second->m_sName, "");
        EXPECT_EQ(pair.second->m_ePurgePriorCommand, HX::ZWaveCommand::ppc_SameCommand);
        s += (s.empty() ? "" : " | ") + std::to_string(int(pair.first->m_cEndpoint)) + ":" + sBytes;
        delete pair.second;
    }
    list.clear();
    return s;
}

TEST_F(ZWaveNodeEndpointsTest, PollListsFollowTheClassesInOrder)
{
    struct Row
    {
        const char* sCase;
        std::vector<std::pair<uint8_t, uint8_t>> vectClasses;  // class, version
        std::vector<std::pair<std::string, std::string>> vectVariables;
        int iCategory;
        time_t tBatteryAge;  // seconds since the last Battery report; 0: none since start
        const char* sJson;   // added to the device's node; null: nothing
        const char* sExpected;
    } rows[] = {
        {"dimmer", {{0x26, 1}, {0x25, 1}, {0x20, 1}}, {}, 2, 0, nullptr, "0:26 02"},
        {"basic only", {{0x20, 1}}, {}, 2, 0, nullptr, "0:20 02"},
        {"switch without classes", {}, {}, 3, 0, nullptr, "0:20 02"},
        {"barrier", {{0x66, 1}, {0x20, 1}}, {}, 0, 0, nullptr, "0:66 02"},
        {"basic fallback after others", {{0x20, 1}, {0x40, 1}}, {}, 0, 0, nullptr, "0:40 02"},
        {"multilevel v4", {{0x31, 4}}, {{"SensorMlType", "1,5"}}, 0, 0, nullptr, "0:31 04"},
        {"multilevel unreported", {{0x31, 255}}, {{"SensorMlType", "1"}}, 0, 0, nullptr, "0:31 04"},
        {"binary v1", {{0x30, 1}}, {{"SensorBiType", "6"}}, 0, 0, nullptr, "0:30 02"},
        {"setpoints H1 AC", {{0x43, 2}}, {{"SetPointInfo", "H1,AC"}}, 0, 0, nullptr, "0:43 02 01 | 0:43 02 0A"},
        {"setpoints all", {{0x43, 2}}, {}, 0, 0, nullptr, "0:43 02 01 | 0:43 02 02 | 0:43 02 0A"},
        {"thermostat", {{0x40, 1}, {0x42, 1}, {0x44, 1}, {0x46, 1}, {0x62, 1}, {0x35, 1}, {0x3D, 1}}, {}, 0, 0, nullptr,
         "0:40 02 | 0:42 02 | 0:44 02 | 0:46 07 | 0:62 02 | 0:35 04 | 0:3D 0C FF FF FF"},
        {"alarm none", {{0x9C, 1}}, {}, 0, 0, nullptr, ""},
        {"alarm", {{0x9C, 1}}, {{"LastTripType", "259"}}, 0, 0, nullptr, "0:9C 01 03"},
        {"electric 5", {{0x32, 3}}, {{"MeterType", "1"}, {"MeterScale", "5"}}, 0, 0, nullptr, "0:32 01 00 | 0:32 01 10"},
        {"gas 12", {{0x32, 3}}, {{"MeterType", "2"}, {"MeterScale", "12"}}, 0, 0, nullptr, "0:32 01 18"},
        {"meter v1", {{0x32, 1}}, {{"MeterType", "1"}, {"MeterScale", "5"}}, 0, 0, nullptr, "0:32 01"},
        {"meter scale 0", {{0x32, 3}}, {{"MeterType", "1"}}, 0, 0, nullptr, "0:32 01"},
        {"battery fresh", {{0x80, 1}}, {}, 0, 10799, nullptr, ""},
        {"battery due", {{0x80, 1}}, {}, 0, 10801, nullptr, "0:80 02"},
        {"battery never", {{0x80, 1}}, {}, 0, 0, nullptr, "0:80 02"},
        {"colours", {{0x33, 1}}, {{"SupportedColors", "R,G,B,x"}}, 0, 0, nullptr,
         "0:33 03 02 | 0:33 03 03 | 0:33 03 04 | 0:33 03 FF"},
        {"irrigation", {{0x6B, 1}}, {}, 0, 0,
         "{\"system_info\":{\"master_valve\":true,\"number_of_valves\":3,\"number_of_valve_tables\":0}}",
         "0:6B 06 | 0:6B 03 | 0:6B 08 01 01 | 0:6B 0B 01 01"},
        {"irrigation tables", {{0x6B, 1}}, {}, 0, 0,
         "{\"system_info\":{\"master_valve\":false,\"number_of_valves\":2,\"number_of_valve_tables\":1}}",
         "0:6B 06 | 0:6B 03 | 0:6B 08 00 01 | 0:6B 0B 00 01 | 0:6B 08 00 02 | 0:6B 0B 00 02 | 0:6B 0F 01"},
        {"irrigation absurd", {{0x6B, 1}}, {}, 0, 0,
         "{\"system_info\":{\"number_of_valves\":100000,\"number_of_valve_tables\":2}}", "0:6B 06 | 0:6B 03"},
        {"schedules", {{0x53, 1}}, {}, 0, 0,
         "{\"schedule_supported\":{\"number_of_schedule_ids\":2,\"number_of_supported_schedule_blocks\":1}}",
         "0:53 04 01 01 | 0:53 04 02 01 | 0:53 08 01"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        Device(5)->m_iCategory_Num = row.iCategory;
        for (const auto& v : row.vectVariables)
            Set(5, v.first.c_str(), v.second.c_str(),
                v.first == "LastTripType"      ? "urn:domovia-com:serviceId:SecuritySensor1"
                : v.first == "SupportedColors" ? "urn:domovia-com:serviceId:Color1"
                                               : kZWaveDevice);
        if (row.sJson)
            json_object_object_add(Device(5)->m_pJson_UserData, row.vectClasses[0].first == 0x6B ? "irrigation" : "schedule",
                                   json_tokener_parse(row.sJson));
        auto pNode = Root(0);
        pNode->DeleteChildren();
        for (const auto& c : row.vectClasses)
            pNode->m_mapCommandClasses_Add(c.first, HX::CommandClass_Plain, nullptr)->m_cVersion = c.second;
        pNode->m_tLastBatteryReport = row.tBatteryAge ? kNow - row.tBatteryAge : 0;
        HX::NodeCommandList list;
        EXPECT_TRUE(pNode->AddPollingCommand(list));
        EXPECT_EQ(PollList(list), row.sExpected) << row.sCase;
    }
    EXPECT_FALSE(LinesWith("light/switch node 5 doesn't support any COMMAND_CLASS_BASIC").empty());
}

TEST_F(ZWaveNodeEndpointsTest, PollListsTakeEndpointsFirstAndSensorsByChild)
{
    Device(5)->m_iCategory_Num = 3;
    auto pNode = Root(2);
    HX::ZWaveNode* pEndpoint = pNode->m_mapChildren.at("e1");
    pEndpoint->m_mapCommandClasses_Add(0x25, HX::CommandClass_Plain, nullptr);
    pEndpoint->m_mapCommandClasses_Add(0x80, HX::CommandClass_Plain, nullptr);  // never for an endpoint
    HX::ZWaveNode* pTemperature = pNode->FindChildSensor(1, false, true);
    ASSERT_NE(pTemperature, nullptr);
    pTemperature->SetVariable(kZWaveDevice, "SensorMlScale", "0");
    ASSERT_NE(pNode->FindChildSensor(5, false, true), nullptr);
    pNode->m_mapCommandClasses_Add(0x25, HX::CommandClass_Plain, nullptr);
    pNode->m_mapCommandClasses_Add(0x31, HX::CommandClass_Plain, nullptr)->m_cVersion = 5;
    Set(5, "SensorMlType", "1,2,5");
    HX::NodeCommandList list;
    pNode->AddPollingCommand(list);
    EXPECT_EQ(PollList(list), "1:25 02 | 0:25 02 | 0:31 04 01 00");
    EXPECT_EQ(LinesWith("ZWaveNode::AddPollingCommand cannot find child sensor 5 for node 5").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveNode::AddPollingCommand cannot find child sensor 2").size(), 0u);
    EXPECT_EQ(LinesWith("ZWaveNode::AddPollingCommand node 5 device 5 added 5/6=0x25,5/5=0x25,5/5=0x31,").size(), 1u);
}
}  // namespace

namespace
{
// The stage's requests as "name: bytes (expects cc cc)"; the manager records and frees them.
class StageRecorder : public zwtest::RecordingManager
{
public:
    bool AddJob(nsJobHandler::Job* pJob, bool bFirst = false, bool bForceEvenIfQuiting = false) override
    {
        auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(pJob);
        if (pSend)
        {
            EXPECT_FALSE(bFirst);
            EXPECT_TRUE(bForceEvenIfQuiting);
            EXPECT_EQ(pSend->m_iMaxRetries, 2);
            std::string s = pSend->m_sName.substr(0, pSend->m_sName.find(" N:")) + ":";
            char ac[4];
            const HX::ZWaveCommand* p = pSend->m_pZWaveCommand;
            std::vector<uint8_t> vect = {p->m_cCommandClass, p->m_cCommand};
            vect.insert(vect.end(), p->m_cData, p->m_cData + p->m_cLength);
            for (uint8_t c : vect)
            {
                snprintf(ac, sizeof(ac), " %02X", c);
                s += ac;
            }
            m_vectRequests.push_back(s);
        }
        return zwtest::RecordingManager::AddJob(pJob, bFirst, bForceEvenIfQuiting);
    }
    std::string Take()
    {
        std::string s;
        for (const std::string& r : m_vectRequests)
            s += (s.empty() ? "" : " | ") + r;
        m_vectRequests.clear();
        return s;
    }
    std::vector<std::string> m_vectRequests;
};

TEST_F(ZWaveNodeEndpointsTest, TheMultiChannelStageAsksStepByStep)
{
    auto pRecorder = std::make_unique<StageRecorder>();
    StageRecorder* pManager = pRecorder.get();
    m_pManager = std::move(pRecorder);
    std::list<nsJobHandler::Job*> listJobs;  // the pipeline's pending list; only counted here

    // Version unknown: the version is asked for, and a second unanswered call fails.
    auto pNode = Root(255);
    int iStep = 1;
    EXPECT_EQ(pNode->config_GetMultiChannel(nullptr, listJobs, iStep, false), 2);
    EXPECT_EQ(pManager->Take(), "multi ch ver node 5: 86 13 60");
    EXPECT_EQ(pNode->config_GetMultiChannel(nullptr, listJobs, iStep, false), 0);
    EXPECT_EQ(pManager->Take(), "");

    // Filled variables: done without traffic.
    pNode = Root(2);
    Set(5, "MultiChEndpoint", "2,0,0");
    Set(5, "MultiChCapabilities", "1,16,1,37,\n");
    iStep = 1;
    EXPECT_EQ(pNode->config_GetMultiChannel(nullptr, listJobs, iStep, false), 1);
    EXPECT_EQ(pManager->Take(), "");

    // Version 1 belongs to the Multi Instance branch.
    pNode = Root(1);
    Set(5, "MultiChEndpoint", "");
    iStep = 1;
    pNode->config_GetMultiChannel(nullptr, listJobs, iStep, false);
    EXPECT_EQ(pManager->Take().find("multi ch"), std::string::npos);

    struct Row
    {
        int iManufacturer;
        const char* sCapabilities;
        const char* sSupportedGets;
    } rows[] = {
        {0, "2,7,1,48,49,113,\n", "sensBI mc supp node 5: 60 0D 00 02 30 01 | notif mc supp node 5: 60 0D 00 02 71 07"},
        {0x0159, "2,7,1,48,49,113,\n", "notif mc supp node 5: 60 0D 00 02 71 07"},
        {0, "1,33,1,49,\n", "sensml mc supp node 5: 60 0D 00 01 31 01"},
        {0, "1,16,1,37,\n", ""},
    };
    for (const Row& row : rows)
    {
        pNode.reset();
        BuildNodes(kDevices);
        pNode = Root(2);
        pNode->m_iManufacturer = row.iManufacturer;
        iStep = 1;
        EXPECT_EQ(pNode->config_GetMultiChannel(nullptr, listJobs, iStep, false), 2);
        EXPECT_EQ(pManager->Take(), "multi ch node 5: 60 07");
        EXPECT_EQ(iStep, 3);
        // No End Point Report: no endpoints, the stage fails.
        int iNoReport = iStep;
        EXPECT_EQ(pNode->config_GetMultiChannel(nullptr, listJobs, iNoReport, false), 0);
        Set(5, "MultiChEndpoint", "2,0,0");
        EXPECT_EQ(pNode->config_GetMultiChannel(nullptr, listJobs, iStep, false), 2);
        EXPECT_EQ(pManager->Take(), "multi ch cap node 5.0: 60 09 01 | multi ch cap node 5.1: 60 09 02");
        Set(5, "MultiChCapabilities", row.sCapabilities);
        const int iResult = pNode->config_GetMultiChannel(nullptr, listJobs, iStep, false);
        EXPECT_EQ(pManager->Take(), row.sSupportedGets) << row.sCapabilities;
        EXPECT_EQ(iStep, 5);
        if (*row.sSupportedGets)
        {
            EXPECT_EQ(iResult, 2);
            int iFailedStep = iStep;
            EXPECT_EQ(pNode->config_GetMultiChannel(nullptr, listJobs, iFailedStep, true), 0);
            EXPECT_EQ(pNode->config_GetMultiChannel(nullptr, listJobs, iStep, false), 1);
        }
        else
            EXPECT_EQ(iResult, 1);
    }
}
}  // namespace

}  // namespace hxt_ZWaveNode_Endpoints_test
