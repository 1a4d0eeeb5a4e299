// Sensor, meter and thermostat reports of a node: what each writes on which device, and that no
// cut-short report is read past its end.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "KolderClock.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

namespace
{
using zwtest::kZWaveDevice;

const char kEnergy[] = "urn:domovia-com:serviceId:EnergyMetering1";
const char kTemperature[] = "urn:upnp-org:serviceId:TemperatureSensor1";
const char kHumidity[] = "urn:domovia-com:serviceId:HumiditySensor1";
const char kGeneric[] = "urn:domovia-com:serviceId:GenericSensor1";
const char kTripped[] = "urn:domovia-com:serviceId:SecuritySensor1";
const char kMode[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";

// The network device 1, the sensor node's device 5 and a child sensor device 6 below it.
const char kSensorNode[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":5,\"name\":\"Sensor\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_TemperatureSensor1.xml\"},"
    "{\"id\":6,\"name\":\"Child\",\"id_parent\":5,\"altid\":\"e5_1\",\"device_file\":\"D_HumiditySensor1.xml\"}]";

// A node whose child lookup is a table (type -> node; absent: none) and whose set-point changes
// are recorded, so the handlers are seen apart from the code that makes children and stores set
// points.
class SensorNode : public HX::ZWaveNode
{
public:
    using HX::ZWaveNode::ZWaveNode;
    HX::ZWaveNode* FindChildSensor(uint8_t cType, bool bBinary, bool bCreate) override
    {
        auto it = m_mapFound.find(cType);
        return it == m_mapFound.end() ? nullptr : it->second;
    }
    void ThermostatSPChange(int iType, double dValue, int iPrecision) override
    {
        m_vectSetPoints.push_back(std::to_string(iType) + "=" + StringUtils::ftos(dValue, iPrecision));
    }
    // The merged channels as "id=value" items; no command is built.
    bool SendColorCommands(const std::map<uint8_t, uint8_t>& mapChannels, HX::NodeCommandList&, std::string&,
                           HX::ZWaveCommand**, HX::ZWaveNode_JobCallBack**) override
    {
        m_sChannels.clear();
        for (const auto& entry : mapChannels)
            m_sChannels += (m_sChannels.empty() ? "" : ",") + std::to_string(entry.first) + "=" +
                           std::to_string(entry.second);
        return true;
    }
    std::map<uint8_t, HX::ZWaveNode*> m_mapFound;
    std::string m_sChannels = "(none)";
    std::vector<std::string> m_vectSetPoints;
};

class ZWaveNodeSensorsTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kSensorNode);
    }

    // The node of device 5, with the classes given; the installation's unit as asked.
    std::unique_ptr<SensorNode> MakeNode(bool bFahrenheit, const std::vector<uint8_t>& vectClasses = {0x30, 0x31, 0x32})
    {
        m_pEngine->m_pUserData->m_bFahrenheit = bFahrenheit;
        auto pNode = std::make_unique<SensorNode>(m_pManager.get(), "", Wrapper(5), 5, 0xD3, 0x1C, 0, 4, 0x21, 1,
                                                  nullptr, nullptr);
        for (uint8_t c : vectClasses)
            pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        return pNode;
    }

    // The node of the child device 6, which the node made as its endpoint when it was built.
    HX::ZWaveNode* Child(HX::ZWaveNode* pNode)
    {
        auto it = pNode->m_mapChildren.find("e5_1");
        return it == pNode->m_mapChildren.end() ? nullptr : it->second;
    }

    // The command as the link hands it over: class, command, then the parameter bytes.
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> Cmd(const std::vector<uint8_t>& vectCommand, HX::ZWaveNode* pNode)
    {
        std::vector<uint8_t> vect = {0x00, 5, uint8_t(vectCommand.size())};
        vect.insert(vect.end(), vectCommand.begin(), vectCommand.end());
        auto p = std::make_unique<HX::ZW_ApplicationCommandHandler>(m_pManager.get(), "test", 0, 0x04, vect.data(),
                                                                    unsigned(vect.size()));
        p->m_pZWaveNode = pNode;
        return p;
    }
};

TEST_F(ZWaveNodeSensorsTest, SupportedSensorListsOnlyTypesThatGotANode)
{
    struct Row
    {
        std::vector<uint8_t> vectCommand;
        std::vector<uint8_t> vectRefused;  // types FindChildSensor has no node for
        const char* sVariable;
        const char* sExpected;
    } rows[] = {
        {{0x30, 0x04, 0x44}, {}, "SensorBiType", "2,6"},
        {{0x30, 0x04, 0x01}, {}, "SensorBiType", ""},           // type 0 is wrong
        {{0x30, 0x04, 0x00, 0x03}, {}, "SensorBiType", "9"},    // type 8 never listed
        {{0x30, 0x04, 0x2A}, {3}, "SensorBiType", "1,5"},       // no separator for a refused type
        {{0x30, 0x04, 0x00, 0x00, 0x01}, {}, "SensorBiType", ""},  // 16 is above 13
        {{0x31, 0x02, 0x01}, {}, "SensorMlType", "1"},
        {{0x31, 0x02, 0x00, 0x01}, {}, "SensorMlType", "9"},
        {{0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C}, {}, "SensorMlType", "51"},  // 52 unsupported
    };
    for (const Row& row : rows)
    {
        auto pNode = MakeNode(false);
        for (int i = 0; i < 64; ++i)
            pNode->m_mapFound[uint8_t(i)] = pNode.get();
        for (uint8_t c : row.vectRefused)
            pNode->m_mapFound.erase(c);
        auto pCmd = Cmd(row.vectCommand, pNode.get());
        const bool bHandled = row.vectCommand[0] == 0x30 ? pNode->HandlePollUpdate_SensorBinary_SupportedSensor(pCmd.get())
                                                         : pNode->HandlePollUpdate_SensorMultiLevel_SupportedSensor(pCmd.get());
        EXPECT_TRUE(bHandled);
        EXPECT_EQ(Get(5, row.sVariable), row.sExpected) << row.sExpected;
    }
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_SensorBinary_SupportedSensor node 5 device 5 wrong sensortype: 0 reported").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_SensorBinary_SupportedSensor node 5 device 5 wrong sensortype: 8").size(), 0u);
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_SensorMultiLevel_SupportedSensor node 5 device 5 sensortype: 52 unsupported").size(), 1u);
}

TEST_F(ZWaveNodeSensorsTest, SupportedScaleGoesOnTheTypesNode)
{
    auto pNode = MakeNode(false);
    HX::ZWaveNode* pChild = Child(pNode.get());
    pNode->m_mapFound[5] = pChild;
    EXPECT_TRUE(pNode->HandlePollUpdate_SensorMultiLevel_SupportedScale(Cmd({0x31, 0x06, 5, 3}, pNode.get()).get()));
    EXPECT_EQ(Get(6, "SensorMlScale"), "3");
    EXPECT_EQ(Get(5, "SensorMlScale"), "(missing)");
}

TEST_F(ZWaveNodeSensorsTest, BinaryReportTripsOnlyOutsidePolls)
{
    struct Row
    {
        const char* sUsingClass;
        bool bPollReply;
        time_t tLastPolled;  // seconds before now
        bool bResult;
        const char* sTripped;
    } rows[] = {
        {"", false, 100, true, "1"},           {"48", false, 100, true, "1"},    {"0", false, 100, true, "1"},
        {"32", false, 100, false, "(missing)"}, {"", true, 100, true, "(missing)"}, {"", false, 4, true, "(missing)"},
        {"", false, 5, true, "1"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kSensorNode);
        auto pNode = MakeNode(false);
        Set(5, "UsingClass", row.sUsingClass, "urn:domovia-com:serviceId:HaDevice1");
        pNode->m_tLastPolled = kNow - row.tLastPolled;
        auto pCmd = Cmd({0x30, 0x03, 0xFF}, pNode.get());
        pCmd->m_bPollReply = row.bPollReply;
        EXPECT_EQ(pNode->HandlePollUpdate_Sensor_Binary_Report(pCmd.get()), row.bResult) << row.sUsingClass;
        EXPECT_EQ(Get(5, "Tripped", kTripped), row.sTripped) << row.sUsingClass << " " << row.tLastPolled;
    }
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_Sensor_Binary_Report node 5 device 5 not class 32").size(), 1u);
}

TEST_F(ZWaveNodeSensorsTest, BinaryReportWithATypeGoesToTheChild)
{
    auto pNode = MakeNode(false);
    HX::ZWaveNode* pChild = Child(pNode.get());
    pNode->m_mapFound[6] = pChild;
    // One byte: no type, so the node keeps it although it has children.
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Binary_Report(Cmd({0x30, 0x03, 0xFF}, pNode.get()).get()));
    EXPECT_EQ(Get(5, "Tripped", kTripped), "1");
    EXPECT_EQ(Get(6, "Tripped", kTripped), "(missing)");
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Binary_Report(Cmd({0x30, 0x03, 0xFF, 6}, pNode.get()).get()));
    EXPECT_EQ(Get(6, "Tripped", kTripped), "1");
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_Sensor_Binary_Report node 5 device 5 passing type 6 to child 6").size(), 1u);
}

TEST_F(ZWaveNodeSensorsTest, MultilevelAndMeterReportsWriteTheTablesVariables)
{
    struct Row
    {
        bool bFahrenheit;
        std::vector<uint8_t> vectCommand;
        int iMeterVersion;  // 0: never learned
        int iManufacturer;
        const char* sService;
        const char* sVariable;
        const char* sExpected;
    } rows[] = {
        // 72.5 °F: type 1, precision 1, scale 1, size 2, 725.
        {false, {0x31, 0x05, 0x01, 0x2A, 0x02, 0xD5}, 0, 0, kTemperature, "CurrentTemperature", "22.50"},
        {true, {0x31, 0x05, 0x01, 0x2A, 0x02, 0xD5}, 0, 0, kTemperature, "CurrentTemperature", "72.50"},
        // 21.456 °C: precision 3, scale 0, size 2, 21456.
        {true, {0x31, 0x05, 0x01, 0x62, 0x53, 0xD0}, 0, 0, kTemperature, "CurrentTemperature", "70.62"},
        // Sizes: three bytes unsigned, two signed.
        {false, {0x31, 0x05, 0x30, 0x03, 0xFF, 0xFF, 0xFF}, 0, 0, kGeneric, "CurrentLevel", "16777215"},
        {false, {0x31, 0x05, 0x30, 0x02, 0xFF, 0xFE}, 0, 0, kGeneric, "CurrentLevel", "-2"},
        // Power in watts, in another scale, and type 2 of maker 0x0077 or another.
        {false, {0x31, 0x05, 0x04, 0x01, 0x2A}, 0, 0, kEnergy, "Watts", "42"},
        {false, {0x31, 0x05, 0x04, 0x09, 0x2A}, 0, 0, kEnergy, "Watts", "(missing)"},
        {false, {0x31, 0x05, 0x02, 0x01, 0x2A}, 0, 0x0077, kEnergy, "Watts", "42"},
        {false, {0x31, 0x05, 0x02, 0x01, 0x2A}, 0, 0x0086, kGeneric, "CurrentLevel", "42"},
        {false, {0x31, 0x05, 0x05, 0x22, 0x01, 0xF4}, 0, 0, kHumidity, "CurrentLevel", "50.0"},
        // kWh 1234 precision 2; 300000 kWh is past what 32 bits round.
        {false, {0x32, 0x02, 0x01, 0x44, 0x00, 0x00, 0x04, 0xD2}, 0, 0, kEnergy, "KWH", "12.3400"},
        {false, {0x32, 0x02, 0x01, 0x04, 0x00, 0x04, 0x93, 0xE0}, 0, 0, kEnergy, "KWH", "300000.0000"},
        // Scale bit 2 counts from Meter version 3 on: Amps; on version 2 or unknown scale 1 writes nothing.
        {false, {0x32, 0x02, 0x81, 0x09, 0x07}, 3, 0, kEnergy, "Amps", "7"},
        {false, {0x32, 0x02, 0x81, 0x09, 0x07}, 2, 0, kEnergy, "Amps", "(missing)"},
        {false, {0x32, 0x02, 0x81, 0x09, 0x07}, 0, 0, kEnergy, "Amps", "(missing)"},
        {false, {0x32, 0x02, 0x01, 0x11, 0x07, 0x00, 0x3C, 0x06}, 0, 0, kEnergy, "Watts", "7"},
        {false, {0x32, 0x02, 0x02, 0x01, 0x07}, 0, 0, kGeneric, "CurrentLevel", "7"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kSensorNode);
        auto pNode = MakeNode(row.bFahrenheit);
        pNode->m_iManufacturer = row.iManufacturer;
        if (row.iMeterVersion)
            pNode->m_mapCommandClasses_Find(0x32)->m_cVersion = uint8_t(row.iMeterVersion);
        EXPECT_TRUE(pNode->HandlePollUpdate_SensorMultiLevel_MeterReport(Cmd(row.vectCommand, pNode.get()).get()));
        EXPECT_EQ(Get(5, row.sVariable, row.sService), row.sExpected) << row.sExpected << " " << row.sVariable;
    }
    EXPECT_EQ(Get(5, "KWHReading", kEnergy), "(missing)");  // the last row is not electric
}

TEST_F(ZWaveNodeSensorsTest, KwhReadingIsStampedAndHumidityGoesToTheChild)
{
    auto pNode = MakeNode(false);
    pNode->HandlePollUpdate_SensorMultiLevel_MeterReport(
        Cmd({0x32, 0x02, 0x01, 0x44, 0x00, 0x00, 0x04, 0xD2}, pNode.get()).get());
    EXPECT_EQ(Get(5, "KWHReading", kEnergy), std::to_string(kNow));
    EXPECT_EQ(LinesWith("delta -1 previous -1.000000 len 6").size(), 1u);

    pNode->m_mapFound[5] = Child(pNode.get());
    pNode->HandlePollUpdate_SensorMultiLevel_MeterReport(Cmd({0x31, 0x05, 0x05, 0x01, 40}, pNode.get()).get());
    EXPECT_EQ(Get(6, "CurrentLevel", kHumidity), "40");
    EXPECT_EQ(Get(5, "CurrentLevel", kHumidity), "(missing)");
}

TEST_F(ZWaveNodeSensorsTest, ThermostatModes)
{
    struct Row
    {
        std::vector<uint8_t> vectMask;
        const char* sSetPointInfo;
        const char* sModes;
        const char* sAutoMode;
    } rows[] = {
        {{0x0F, 0x04}, "", "OF,H1,C1,AU,AC", "2"},
        {{0x07, 0x04}, "", "OF,H1,C1,AC", "2"},
        {{0x07, 0x04}, "H1,C1,AC,", "OF,H1,C1,AC", "(missing)"},
        {{0x03, 0xC0}, "", "OF,H1", "(missing)"},  // modes 14 and 15 ignored
    };
    for (const Row& row : rows)
    {
        BuildNodes(kSensorNode);
        auto pNode = MakeNode(false);
        Set(5, "SetPointInfo", row.sSetPointInfo);
        std::vector<uint8_t> vect = {0x40, 0x05};
        vect.insert(vect.end(), row.vectMask.begin(), row.vectMask.end());
        EXPECT_TRUE(pNode->HandlePollUpdate_ThermostatSupportedReport(Cmd(vect, pNode.get()).get()));
        EXPECT_EQ(Get(5, "SupportedType", kMode), row.sModes);
        EXPECT_EQ(Get(5, "AutoMode", kMode), row.sAutoMode) << row.sModes << " " << row.sSetPointInfo;
    }
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_ThermostatSupportedReport node 5 device 5, Auto and AutoChangeOver "
                        "Supported, wrong by Specs").size(), 1u);
}

TEST_F(ZWaveNodeSensorsTest, ThermostatSetPoints)
{
    struct Row
    {
        int iPnp;
        std::vector<uint8_t> vectCommand;
        const char* sModeStatus;
        const char* sSetPoints;
        const char* sScale;
    } rows[] = {
        {0, {0x43, 0x03, 0x01, 0x09, 68}, "", "1=20.00", "0,1,1"},
        {0, {0x43, 0x03, 0x02, 0x22, 0x00, 0xD7}, "", "2=21.50", "1,0,2"},
        {4711, {0x43, 0x03, 0x01, 0x22, 0x7F, 0xFF}, "", "", "(missing)"},
        {12, {0x43, 0x03, 0x01, 0x22, 0x7F, 0xFF}, "", "1=3276.70", "1,0,2"},
        {0, {0x43, 0x03, 0x0A, 0x01, 20}, "AutoChangeOver", "3=20.00", "0,0,1"},  // type 10: only the auto point
        {0, {0x43, 0x03, 0x0B, 0x01, 20}, "", "", "0,0,1"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kSensorNode);
        Device(5)->m_iPnpID = row.iPnp;
        auto pNode = MakeNode(false);
        Set(5, "ReportMode", "SomeMode", "urn:upnp-org:serviceId:TemperatureSetpoint1");
        Set(5, "ModeStatus", row.sModeStatus, kMode);
        EXPECT_TRUE(pNode->HandlePollUpdate_ThermostatSetpointReport(Cmd(row.vectCommand, pNode.get()).get()));
        std::string sSetPoints;
        for (const std::string& s : pNode->m_vectSetPoints)
            sSetPoints += (sSetPoints.empty() ? "" : " ") + s;
        EXPECT_EQ(sSetPoints, row.sSetPoints) << row.iPnp;
        EXPECT_EQ(Get(5, "TemperatureScale"), row.sScale) << row.iPnp;
    }
}

// The colour actions' argument forms and the merge: the channels handed to the command builder.
TEST_F(ZWaveNodeSensorsTest, ColorActionsMergeTheChannels)
{
    const char kColor[] = "urn:domovia-com:serviceId:Color1";
    struct Row
    {
        const char* sAction;
        const char* sArgument;
        const char* sValue;
        const char* sPriorities;
        bool bResult;
        const char* sChannels;
    } rows[] = {
        {"SetColorRGB", "newColorRGBTarget", "FF8000", "0,1>2,3,4", true, "0=0,1=0,2=255,3=128,4=0"},
        {"SetColorRGB", "newColorRGBTarget", "255,128,0", "0,1>2,3,4", true, "0=0,1=0,2=255,3=128,4=0"},
        {"SetColorRGB", "newColorRGBTarget", "FF80", "", false, "(none)"},
        {"SetColorRGB", "newColorRGBTarget", "GG8000", "", false, "(none)"},
        {"SetColorRGB", "newColorRGBTarget", "", "", false, "(none)"},
        {"SetColorTemp", "newColorTempTarget", "FF00", "", true, "0=255,1=0,2=9,3=8,4=7"},
        {"SetColorTemp", "newColorTempTarget", "255,0", "", true, "0=0,1=255,2=9,3=8,4=7"},
        {"SetColorTemp", "newColorTempTarget", "FF0", "", false, "(none)"},
        {"SetColor", "newColorTarget", "R300", "", true, "0=1,1=2,2=255,3=8,4=7"},
        {"SetColor", "newColorTarget", "Rx1F", "", true, "0=1,1=2,2=31,3=8,4=7"},
        {"SetColor", "newColorTarget", "W10,W20", "", true, "0=20,1=2,2=9,3=8,4=7"},
        {"SetColor", "newColorTarget", "R12abc,Q5", "", true, "0=1,1=2,2=255,3=8,4=7"},
        {"SetColor", "newColorTarget", "W255,R255", "0,1>2,3,4", true, "0=255,1=2,2=255,3=8,4=7"},
        {"SetColor", "newColorTarget", "R0", "0,1>2,3,4", true, "0=1,1=2,2=0,3=8,4=7"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kSensorNode);
        auto pNode = MakeNode(false);
        Set(5, "SupportedColors", "W,D,R,G,B", kColor);
        Set(5, "CurrentColor", "0=1,1=2,2=9,3=8,4=7,7=5", kColor);
        Set(5, "ColorChannelPriorities", row.sPriorities, kColor);
        const std::string sArgument = std::string("<") + row.sArgument + ">" + row.sValue + "</" + row.sArgument + ">";
        hxtest::ActionRequest request(kColor, row.sAction,
                                      hxtest::ActionRequest::Document(row.sAction, kColor, sArgument).c_str());
        HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        const std::string sAction = row.sAction;
        const bool bResult = sAction == "SetColor"      ? pNode->ReceivedMessage_SetTarget_Color(&action, list)
                             : sAction == "SetColorRGB" ? pNode->ReceivedMessage_SetTarget_ColorRGB(&action, list)
                                                        : pNode->ReceivedMessage_SetTarget_ColorTemperature(&action, list);
        if (!row.bResult)
        {
            EXPECT_FALSE(bResult) << row.sValue;
        }
        EXPECT_EQ(pNode->m_sChannels, row.sChannels) << row.sAction << " " << row.sValue;
    }
    EXPECT_EQ(LinesWith("ZWaveNode::ReceivedMessage_SetTarget_ColorRGB node 5 dev 5 Hex value size wrong").size(), 2u);
    EXPECT_EQ(LinesWith("ZWaveNode::GetColorValues node 5 dev 5 The value in channel 2 will be overriden by channel 0").size(), 1u);
    EXPECT_FALSE(LinesWith("ZWaveNode::GetColorValues node 5 dev 5 Actual Values. Channel 7 is not supported").empty());
    EXPECT_FALSE(LinesWith("ZWaveNode::GetColorValues node 5 dev 5 New Values. Channel 255 not supported").empty());
}

// Every prefix of every report reaches its handler; a prefix that ends before the value changes
// nothing, and under the sanitizers no byte past the report is read.
TEST_F(ZWaveNodeSensorsTest, EveryPrefixOfAReportIsSafe)
{
    const std::vector<std::vector<uint8_t>> reports = {
        {0x31, 0x05, 0x01, 0x2A, 0x02, 0xD5},
        {0x31, 0x05, 0x01, 0x07, 0x02},  // size 7 reads one byte
        {0x32, 0x02, 0x21, 0x64, 0x00, 0x00, 0x04, 0xD2, 0x00, 0x3C, 0x00, 0x00, 0x04, 0x00},
        {0x32, 0x02, 0x01, 0x00, 0x05, 0x00, 0x3C, 0x06},  // size 0
        {0x30, 0x03, 0xFF, 0x06},
        {0x30, 0x04, 0xFF, 0xFF},
        {0x31, 0x02, 0xFF, 0xFF},
        {0x31, 0x06, 0x05, 0x03},
        {0x40, 0x05, 0xFF, 0xFF},
        {0x43, 0x03, 0x01, 0x44, 0x00, 0x00, 0x04, 0xD2},
    };
    for (const auto& report : reports)
        for (size_t n = 2; n <= report.size(); ++n)
        {
            auto pNode = MakeNode(false);
            pNode->m_mapFound[5] = Child(pNode.get());
            const std::vector<uint8_t> prefix(report.begin(), report.begin() + n);
            auto pCmd = Cmd(prefix, pNode.get());
            const uint8_t cSize = n > 3 ? (prefix[3] & 7) : 0;
            const size_t iNeeded = 4 + ((cSize >= 1 && cSize <= 4) ? cSize : 1);
            switch (report[0] << 8 | report[1])
            {
            case 0x3105:
            case 0x3202:
            {
                Set(5, "CurrentTemperature", "none", kTemperature);
                Set(5, "KWH", "none", kEnergy);
                pNode->HandlePollUpdate_SensorMultiLevel_MeterReport(pCmd.get());
                if (n < iNeeded)
                {
                    EXPECT_EQ(Get(5, "CurrentTemperature", kTemperature), "none") << n;
                    EXPECT_EQ(Get(5, "KWH", kEnergy), "none") << n;
                }
                break;
            }
            case 0x3003: pNode->HandlePollUpdate_Sensor_Binary_Report(pCmd.get()); break;
            case 0x3004: pNode->HandlePollUpdate_SensorBinary_SupportedSensor(pCmd.get()); break;
            case 0x3102: pNode->HandlePollUpdate_SensorMultiLevel_SupportedSensor(pCmd.get()); break;
            case 0x3106: pNode->HandlePollUpdate_SensorMultiLevel_SupportedScale(pCmd.get()); break;
            case 0x4005: pNode->HandlePollUpdate_ThermostatSupportedReport(pCmd.get()); break;
            case 0x4303:
                Set(5, "TemperatureScale", "none");
                pNode->HandlePollUpdate_ThermostatSetpointReport(pCmd.get());
                if (n < iNeeded)
                {
                    EXPECT_EQ(Get(5, "TemperatureScale"), "none") << n;
                }
                break;
            }
        }
}
}  // namespace
