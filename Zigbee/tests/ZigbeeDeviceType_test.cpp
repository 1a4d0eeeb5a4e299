// What kind of device a Zigbee node becomes, on a real engine and user data: the built-in table of
// HA device ids and zone types, the kit-device table read from fixture kit files (which rows load,
// which row a node matches, the default variables), a row applied to a device, and the whole path
// through the coordinator simulator: a light's Simple Descriptor and Basic answers choose its file,
// category, name and variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Devices/Device_Basic.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "Zigbee/Jobs/ZBJob_SendCommand.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeCustomDeviceType.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Messages/ZigbeeZDOHandler.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"
#include "tests/zbsim/ZbSim.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZigbeeDeviceType_test {

namespace
{
using HX::ZigbeeCustomDeviceType;
using HX::ZigbeeNode;

const char kChildren[] =
    ",{\"id\":2,\"name\":\"Light\",\"id_parent\":1,\"altid\":\"1a2b\",\"mac\":\"0022A30000001111\"}"
    ",{\"id\":3,\"name\":\"Other\",\"id_parent\":1,\"altid\":\"3c4d\",\"mac\":\"0022A30000002222\"}";

// Rows in file order: some not loaded (protocol 5, key 0, a model without maker or category), a
// row with a path for a file, a row for every node of maker code 0x1234, the Acme lamp, two Bolt
// rows, and a second row of kit number 13.
const char kKit[] = R"({"KitDevice":[
 {"PK_KitDevice": 10, "Protocol": 5, "Manufacturer": "Zed", "ModelNumber": "Z1"},
 {"PK_KitDevice": 0, "Protocol": 2, "Manufacturer": "Zed", "ModelNumber": "Z2"},
 {"PK_KitDevice": 11, "Protocol": 2, "Manufacturer": "", "ModelNumber": "X1", "Category": 0},
 {"PK_KitDevice": 16, "Protocol": 2, "Manufacturer": "Ctrl", "Category": 9, "DeviceFile": "../x.xml", "JsonFile": "a/b.json"},
 {"PK_KitDevice": 12, "Protocol": 2, "MfrId": 4660},
 {"PK_KitDevice": 13, "Protocol": 2, "MfrId": 4660, "Manufacturer": "Acme", "ModelNumber": "L1", "Category": 2,
  "Name": {"lang_tag": "acme_lamp", "text": "Acme Lamp"}, "DeviceFile": "D_AcmeLamp1.xml", "JsonFile": "D_AcmeLamp1.json",
  "Plugin": 77, "Invisible": 0},
 {"PK_KitDevice": 14, "Protocol": 2, "Manufacturer": "Bolt", "ModelNumber": "B1", "Category": 4},
 {"PK_KitDevice": 15, "Protocol": 2, "Manufacturer": "Bolt", "ModelNumber": "B2", "Category": 4},
 {"PK_KitDevice": 13, "Protocol": 2, "Manufacturer": "Dup", "ModelNumber": "D1", "Category": 7}
]})";
const char kKitVariables[] = R"({"KitDevice_Variable":[
 {"PK_KitDevice": 13, "Service": "S1", "Variable": "V1", "Value": "1"},
 {"PK_KitDevice": 99, "Service": "S9", "Variable": "V9", "Value": "9"},
 {"PK_KitDevice": 10, "Service": "S0", "Variable": "V0", "Value": "0"},
 {"PK_KitDevice": 13, "Service": "S2", "Variable": "V2", "Value": "x"},
 {"PK_KitDevice": 14, "Service": "S3", "Variable": "V3", "Value": "a\tb"}
]})";

class ZigbeeDeviceTypeTest : public ZigbeeNetworkTest
{
protected:
    void WriteKit(const std::string& sKit, const std::string& sVariables)
    {
        std::filesystem::create_directories(m_sDir + "/www/vesk/kit");
        std::ofstream(m_sDir + "/www/vesk/kit/KitDevice.json") << sKit;
        std::ofstream(m_sDir + "/www/vesk/kit/KitDevice_Variable.json") << sVariables;
    }
    void MakeNodes()
    {
        Make({}, kChildren);
        ASSERT_TRUE(m_pZigbee);
        ASSERT_TRUE(m_pZigbee->m_pZigbeeDeviceTable->load());
    }
    ZigbeeNode* Node(int iDevice) { return m_pZigbee->m_pZigbeeDeviceTable->getByNumId(iDevice); }
    // Attribute writes of a device so far.
    size_t Writes(int iDevice)
    {
        return LinesWith("SetDeviceAttributeInDB   device " + std::to_string(iDevice) + " attr").size();
    }
    int Found(unsigned short iCode, const char* sManuf, const char* sModel, int iCategory,
              std::string* pManufOfRow = nullptr)
    {
        ZigbeeCustomDeviceType* p = m_pHandler->FindCustomDeviceType(iCode, sManuf, sModel, iCategory, 0);
        if (p && pManufOfRow)
            *pManufOfRow = p->m_sManufacturer;
        return p ? p->m_iPK_KitDevice : 0;
    }
};

TEST_F(ZigbeeDeviceTypeTest, BuiltInTableByDeviceIdAndZoneType)
{
    MakeNodes();
    ZigbeeNode* pNode = Node(2);
    ASSERT_NE(pNode, nullptr);
    HX::Device_Basic* pDevice = Device(2);
    const int kKept = -100;  // the device's value before, left as it was
    struct Case
    {
        unsigned short iApp;
        int iZone;  // -1: none set
        const char* sFile;
        const char* sType;
        int iCategory, iSubCategory, iNodeSubCategory;
    } cases[] = {
        {0x0101, -1, "D_DimmableLight1.xml", "urn:schemas-upnp-org:device:DimmableLight:1", 2, kKept, kKept},
        {0x0001, -1, "D_DimmableLight1.xml", "urn:schemas-upnp-org:device:DimmableLight:1", 2, kKept, kKept},
        {0x0100, -1, "D_BinaryLight1.xml", "urn:schemas-upnp-org:device:BinaryLight:1", 3, 1, 1},
        {0x0102, -1, "", "", 2, kKept, kKept},
        {0x000C, -1, "D_GenericSensor1.xml", "urn:schemas-domovia-com:device:GenericSensor:1", 12, kKept, kKept},
        {0x0301, -1, "D_HVAC_ZoneThermostat1.xml", "urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1", 5, 1, 1},
        {0x0302, -1, "D_TemperatureSensor1.xml", "urn:schemas-domovia-com:device:TemperatureSensor:1", 17, kKept,
         kKept},
        {0x9999, -1, "", "", kKept, kKept, kKept},
        {0x0402, 0x0015, "D_DoorSensor1.xml", "urn:schemas-domovia-com:device:DoorSensor:1", 4, 1, 1},
        {0x0402, 0x000D, "D_MotionSensor1.xml", "urn:schemas-domovia-com:device:MotionSensor:1", 4, 3, 3},
        {0x0402, 0x002A, "D_GenericSensor1.xml", "urn:schemas-domovia-com:device:GenericSensor:1", 4, kKept, 0},
        {0x0402, 0x0028, "D_GenericSensor1.xml", "urn:schemas-domovia-com:device:GenericSensor:1", 4, kKept, 0},
        {0x0402, 0x7777, "D_GenericSensor1.xml", "urn:schemas-domovia-com:device:GenericSensor:1", 4, kKept, 0},
        // A zone type on a node that is no IAS zone: the node's subcategory is 0 whatever the type.
        {0x0101, 0x0015, "D_DimmableLight1.xml", "urn:schemas-upnp-org:device:DimmableLight:1", 2, kKept, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.iApp) + "/" + std::to_string(c.iZone));
        pDevice->m_sUpnpDevFilename_set("D_Old1.xml", true);
        pDevice->m_sDeviceType_set("urn:old", true);
        pDevice->m_iCategory_Num_set(9, true);
        pDevice->m_iSubCategory_Num_set(7, true);
        pNode->m_iCategory = 9;
        pNode->m_iSubCategory = 7;
        if (c.iZone < 0)
            pNode->m_iAppTypeId_set(c.iApp);
        else
        {
            pNode->m_iAppTypeId = c.iApp;
            pNode->m_iZoneType_set((unsigned short)c.iZone, false);
        }
        EXPECT_EQ(pDevice->m_sUpnpDevFilename, c.sFile);
        EXPECT_EQ(pDevice->m_sDeviceType, c.sType);
        EXPECT_EQ(pDevice->m_iCategory_Num, c.iCategory == kKept ? 9 : c.iCategory);
        EXPECT_EQ(pDevice->m_iSubCategory_Num, c.iSubCategory == kKept ? 7 : c.iSubCategory);
        EXPECT_EQ(pNode->m_iSubCategory, c.iNodeSubCategory == kKept ? 7 : c.iNodeSubCategory);
    }
    // A device that already has what the table gives is not written again, but its device_json
    // is still reset and the user data still written.
    pNode->m_iAppTypeId_set(0x0101);
    EXPECT_EQ(ChildVar(2, kDev, "AppTypeId"), "0101");
    const size_t iBefore = Writes(2);
    const size_t iResets = LinesWith("reseted device_json").size();
    pNode->m_iAppTypeId_set(0x0101);
    EXPECT_EQ(Writes(2), iBefore + 1);  // device_json only
    EXPECT_EQ(LinesWith("attr device_json value NULL").size(), iResets + 1);
    EXPECT_EQ(LinesWith("reseted device_json").size(), iResets + 1);
}

TEST_F(ZigbeeDeviceTypeTest, KitRowsLoadedMatchedAndGivenTheirVariables)
{
    WriteKit(kKit, kKitVariables);
    MakeNodes();
    m_pHandler->ParseCustomDeviceType();
    EXPECT_EQ(m_pHandler->m_hxc_CustomDeviceType.m_iCount, 6);
    EXPECT_EQ(LinesWith("16 DeviceFile is not a bare name, ignored").size(), 1u);
    EXPECT_EQ(LinesWith("16 JsonFile is not a bare name, ignored").size(), 1u);
    EXPECT_EQ(LinesWith("holds a TAB or line feed, skipped").size(), 1u);

    std::string sManuf;
    struct Case
    {
        unsigned short iCode;
        const char* sManuf;
        const char* sModel;
        int iCategory;
        int iPK;
    } cases[] = {
        {0x1234, "Acme", "L1", 2, 13},
        {0x1234, "Acme", "L9", 2, 12},            // the all-empty row of its maker code
        {0x1234, "Nobody", "N1", 3, 12},
        {0x9999, "Acme", "L1", 2, 0},             // another maker code
        {0x1234, "Unknown", "Unknown", 2, 13},    // code and category alone
        {0x9999, "Unknown", "Unknown", 4, 15},
        {0x1234, "Bolt", "B1", 4, 14},
        {0x5555, "Bolt", "Unknown", 4, 15},       // two rows match: the later one
        {0x5555, "Bolt", "B1", 3, 0},             // category differs
        {0x5555, "Bolt", "B1", 0, 14},            // a node without a category
        {0x5555, "Zed", "Z1", 0, 0},              // protocol 5 row not loaded
        {0x5555, "Zed", "Z2", 0, 0},              // key 0 row not loaded
        {0x5555, "Other", "X1", 0, 0},            // row without maker and category dropped
        {0x5555, "Ctrl", "C1", 9, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Found(c.iCode, c.sManuf, c.sModel, c.iCategory), c.iPK)
            << c.iCode << " " << c.sManuf << " " << c.sModel << " " << c.iCategory;
    // The second row of kit number 13 matches; the first row of that number answers.
    EXPECT_EQ(Found(0x5555, "Dup", "D1", 7, &sManuf), 13);
    EXPECT_EQ(sManuf, "Acme");

    ZigbeeCustomDeviceType* pLamp = m_pHandler->FindCustomDeviceType(0x1234, "Acme", "L1", 2, 0);
    ASSERT_NE(pLamp, nullptr);
    EXPECT_EQ(pLamp->m_sVariables, "S1,V1=1\tS2,V2=x\t");
    EXPECT_EQ(pLamp->m_sName, "Acme Lamp");
    ZigbeeCustomDeviceType* pCtrl = m_pHandler->FindCustomDeviceType(0x5555, "Ctrl", "C1", 9, 0);
    ASSERT_NE(pCtrl, nullptr);
    EXPECT_EQ(pCtrl->m_sDeviceFile, "");
    EXPECT_EQ(pCtrl->m_sJsonFile, "");
    EXPECT_EQ(m_pHandler->FindCustomDeviceType(0x1234, "Bolt", "B1", 4, 0)->m_sVariables, "");

    // Loading again replaces the table; a kit file that is not JSON leaves it empty.
    m_pHandler->ParseCustomDeviceType();
    EXPECT_EQ(m_pHandler->m_hxc_CustomDeviceType.m_iCount, 6);
    WriteKit("{\"KitDevice\":[", kKitVariables);
    m_pHandler->ParseCustomDeviceType();
    EXPECT_EQ(m_pHandler->m_hxc_CustomDeviceType.m_iCount, 0);
    EXPECT_EQ(LinesWith("ZigbeeJobHandler::ParseCustomDeviceType invalid json").size(), 1u);
    EXPECT_EQ(Found(0x1234, "Acme", "L1", 2), 0);
}

TEST_F(ZigbeeDeviceTypeTest, AMatchedRowNamesTheDeviceAndPresetsItsVariables)
{
    WriteKit(kKit, kKitVariables);
    MakeNodes();
    m_pHandler->ParseCustomDeviceType();
    ZigbeeNode* pNode = Node(2);
    HX::Device_Basic* pDevice = Device(2);
    pNode->m_iManufCode_set(0x1234);
    EXPECT_EQ(pDevice->m_iPnpID, 12);  // the maker's all-empty row, while maker and model are unknown
    pNode->m_sManufacturer_set("Acme");
    EXPECT_EQ(pNode->m_sModelNumber_set("L1"), 13);
    EXPECT_EQ(pDevice->m_iPnpID, 13);
    EXPECT_EQ(pDevice->m_sDescription, "Acme Lamp");
    EXPECT_EQ(pDevice->m_sUpnpDevFilename, "D_AcmeLamp1.xml");
    EXPECT_EQ(pDevice->m_iPlugin_Num, 77);
    EXPECT_EQ(pDevice->m_iCategory_Num, 2);
    EXPECT_EQ(ChildVar(2, "S1", "V1"), "1");
    EXPECT_EQ(ChildVar(2, "S2", "V2"), "x");
    EXPECT_EQ(pDevice->m_sDevJsonFilename, "D_AcmeLamp1.json");

    // The HA device id: the built-in file first (device_json reset), then the row's again.
    EXPECT_EQ(pNode->m_iAppTypeId_set(0x0101), 13);
    EXPECT_EQ(pDevice->m_sUpnpDevFilename, "D_AcmeLamp1.xml");
    EXPECT_EQ(pDevice->m_sDevJsonFilename, "D_AcmeLamp1.json");

    // Applied again to a device that has it all: nothing is stored, the static data still marked.
    const size_t iBefore = Writes(2);
    const size_t iMarks = LinesWith("UserData::DataVersion_Static_Changed").size();
    m_pHandler->FindCustomDeviceType(0x1234, "Acme", "L1", 2, 0)->SetupNewDevice(m_pHandler, pNode);
    EXPECT_EQ(Writes(2), iBefore);
    EXPECT_EQ(LinesWith("UserData::DataVersion_Static_Changed").size(), iMarks + 1);

    // No row for the other device: PnP id 0, and only the static data marked.
    ZigbeeNode* pOther = Node(3);
    pOther->m_iManufCode_set(0x9999);
    EXPECT_EQ(pOther->m_sModelNumber_set("Q"), 0);
    EXPECT_EQ(Device(3)->m_iPnpID, 0);
    EXPECT_EQ(Device(3)->m_sDescription, "Other");
    // A node without a device only computes: category 2 from its device id, maker and model still
    // unknown.
    ZigbeeNode loose;
    loose.m_pZigbeeJobHandler = m_pHandler;
    loose.m_iManufCode = 0x1234;
    EXPECT_EQ(loose.m_iAppTypeId_set(0x0101), 13);
    EXPECT_EQ(loose.m_iCategory, 2);
}

// Through the radio: the light's Simple Descriptor gives its device id (the built-in file and
// category), its Basic answer gives maker and model (the kit row's name, file and variables).
TEST_F(ZigbeeDeviceTypeTest, ALightsAnswersOverTheRadioChooseItsTypeAndKitRow)
{
    WriteKit(kKit, kKitVariables);
    KolderClock::Freeze(kJune2027);
    Make({{"ComPort", kPort}}, kChildren);
    ASSERT_TRUE(m_pZigbee);
    StartSimulator(R"([
 {"eui64": "0022a30000001111", "short": "0x1a2b", "node": {"manufacturer_code": "0x1234"},
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"], "out": []}],
  "attributes": {"0x0000": {"0x0004": {"type": "0x42", "value": "Acme"}, "0x0005": {"type": "0x42", "value": "L1"}}}}
])");
    StartNetwork(2);
    ZigbeeNode* pNode = Node(2);
    auto Send = [&](HX::ZigbeeCommand* pCommand) {
        auto* pJob = new HX::ZBJob_SendCommand(m_pHandler, "zb_test", "", Device(2), pCommand, 10, 0);
        const int iJob = pJob->m_iJobID;
        m_pHandler->AddJob(pJob, false, false);
        return WaitStatus(iJob, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    };
    ASSERT_TRUE(Send(HX::ZigbeeZDOHandler::SendSimpleDescriptorRequest(pNode, 1)));
    EXPECT_EQ(ChildVar(2, kDev, "AppTypeId"), "0101");
    EXPECT_EQ(Device(2)->m_sUpnpDevFilename, "D_DimmableLight1.xml");
    EXPECT_EQ(Device(2)->m_iCategory_Num, 2);
    uint8_t attrs[] = {0x04, 0x00, 0x05, 0x00};
    ASSERT_TRUE(Send(new HX::ZigbeeCommand(pNode, 0x0000, 0x10, 0x00, attrs, sizeof(attrs))));
    EXPECT_EQ(Device(2)->m_sManufacturer, "Acme");
    EXPECT_EQ(Device(2)->m_iPnpID, 13);
    EXPECT_EQ(Device(2)->m_sDescription, "Acme Lamp");
    EXPECT_EQ(Device(2)->m_sUpnpDevFilename, "D_AcmeLamp1.xml");
    EXPECT_EQ(ChildVar(2, "S1", "V1"), "1");
}
}  // namespace

}  // namespace hxt_ZigbeeDeviceType_test
