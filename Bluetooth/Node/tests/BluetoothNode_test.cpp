// The Bluetooth node's model: its stored service and characteristic lists (round trips and
// damaged texts), its identity setters, a node without a device, and its HaDevice1 actions.
#include <gtest/gtest.h>
#include <upnp/upnp.h>

#include <vector>

#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Bluetooth/tests/BluetoothNodeFixture.h"
#include "Devices/UPnPActionWrapper.h"

namespace
{
const std::string kBattery = "0000180F-0000-1000-8000-00805F9B34FB";
const std::string kAccess = "00001800-0000-1000-8000-00805F9B34FB";
const std::string kName = "00002A00-0000-1000-8000-00805F9B34FB";
const std::string kLevel = "00002A19-0000-1000-8000-00805F9B34FB";

TEST_F(BluetoothNodeTest, StoredListsRoundTrip)
{
    struct Case
    {
        const char* sName;
        std::string sServicesIn, sCharacteristicsIn;
        std::string sServicesOut, sCharacteristicsOut;
    };
    const std::vector<Case> cases = {
        {"lower case in, upper-case UUID and lower-case handles out",
         "0000180f-0000-1000-8000-00805f9b34fb,000C,000F,1,0", "00002a19-0000-1000-8000-00805f9b34fb,000D,12,000E,000F",
         kBattery + ",000c,000f,1,0", kLevel + ",000d,12,000e,000f"},
        {"a flag of 2 reads as not complete", kAccess + ",0001,0007,2,2", "", kAccess + ",0001,0007,0,0", ""},
        {"a characteristic outside every service is skipped",
         kAccess + ",0001,0007,1,0;" + kBattery + ",000c,000f,1,1",
         kName + ",0002,02,0003,0003;" + kLevel + ",0010,12,0011,0000;" + kLevel + ",000d,12,000e,0000",
         kAccess + ",0001,0007,1,0;" + kBattery + ",000c,000f,1,1",
         kName + ",0002,02,0003,0003;" + kLevel + ",000d,12,000e,0000"},
        {"malformed entries are skipped, the rest loads",
         "X,0001;" + kName + ",zz01,0005,1,0;" + kLevel + ",0009,0005,1,0;" + kAccess + ",10000,10001,1,0;;" +
             kBattery + ",000c,000f,1,1",
         kLevel + ",000d;" + kLevel + ",000d,1z,000e,0000;" + kLevel + ",000d,100,000e,0000;" + kLevel +
             ",000d,12,000e,0000",
         kBattery + ",000c,000f,1,1", kLevel + ",000d,12,000e,0000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        SetList("ServiceList", c.sServicesIn);
        SetList("CharacteristicList", c.sCharacteristicsIn);
        HX::BluetoothNode* pNode = Node();
        pNode->SaveServices();
        pNode->SaveCharacteristics();
        EXPECT_EQ(List("ServiceList"), c.sServicesOut);
        EXPECT_EQ(List("CharacteristicList"), c.sCharacteristicsOut);
        m_pNode.reset();
    }

    // The lookups by handle on the last lists.
    HX::BluetoothNode* pNode = Node();
    ASSERT_EQ(pNode->m_mapServices.size(), 1u);
    HX::BluetoothService* pBattery = pNode->m_mapServices[kBattery];
    EXPECT_TRUE(pBattery->m_bCharacteristicsRead);
    EXPECT_TRUE(pBattery->m_bIncludedServicesRead);
    EXPECT_EQ(pNode->FindServiceByHandler(0x000c), pBattery);
    EXPECT_EQ(pNode->FindServiceByHandler(0x000f), pBattery);
    EXPECT_EQ(pNode->FindServiceByHandler(0x0010), nullptr);
    HX::BluetoothCharacteristic* pLevel = pNode->FindCharacteristicByHandler(0x000e);
    ASSERT_NE(pLevel, nullptr);
    EXPECT_EQ(pLevel->m_iValueHandle, 0x000e);
    EXPECT_EQ(pNode->FindCharacteristicByHandler(0x0020), nullptr);
    EXPECT_EQ(LinesWith("BluetoothNode::FindCharacteristicByHandler no service").size(), 1u);

    // An empty list leaves what was loaded and loads no characteristics.
    SetList("ServiceList", "");
    SetList("CharacteristicList", kName + ",0002,02,0003,0003");
    pNode->LoadServices();
    EXPECT_EQ(pNode->m_mapServices.size(), 1u);
    EXPECT_EQ(pNode->m_mapServices[kBattery], pBattery);
    EXPECT_FALSE(LinesWith("BluetoothNode::LoadServices no service variable").empty());
}

TEST_F(BluetoothNodeTest, BindsToItsDeviceAndReadsItsIdentity)
{
    m_pChild->m_sModel = "Tag";
    m_pChild->m_sDescription = "Front door";
    m_pChild->SetVariable(HX::BluetoothNode::s_sServiceId, "SerialNumber", "SN-1");
    m_pChild->SetVariable(HX::BluetoothNode::s_sServiceId, "PrimaryServices", "1");
    HX::BluetoothNode* pNode = Node();
    EXPECT_EQ(pNode->m_sAddress, "C4:7C:8D:6A:0B:01");
    EXPECT_EQ(pNode->m_iDeviceNum_get(), 2);
    EXPECT_EQ(m_pChildHubrix->m_pBluetoothNode, pNode);
    EXPECT_EQ(pNode->m_sModelNumber, "Tag");
    EXPECT_EQ(pNode->m_sSerialNumber, "SN-1");
    EXPECT_EQ(pNode->m_sDeviceName, "Front door");
    EXPECT_TRUE(pNode->m_bPrimaryServicesComplete);

    // The same model text changes nothing; a new one reaches the device.
    m_pChild->m_sModel = "changed elsewhere";
    pNode->m_sModelNumber_set("Tag", false);
    EXPECT_EQ(m_pChild->m_sModel, "changed elsewhere");
    pNode->m_sModelNumber_set("Tag 2", false);
    EXPECT_EQ(m_pChild->m_sModel, "Tag 2");

    // The name goes to the description only when forced or when there is none.
    pNode->m_sDeviceName_set("Sensor", false, false);
    EXPECT_EQ(m_pChild->m_sDescription, "Front door");
    pNode->m_sDeviceName_set("Sensor 2", true, false);
    EXPECT_EQ(m_pChild->m_sDescription, "Sensor 2");

    pNode->m_sFirmwareRevision_set("1.2", true);
    EXPECT_EQ(List("FirmwareRevision"), "1.2");
    pNode->m_bPrimaryServicesComplete_set(false);
    EXPECT_EQ(List("PrimaryServices"), "0");

    // Unbinds from the device when it goes.
    m_pNode.reset();
    EXPECT_EQ(m_pChildHubrix->m_pBluetoothNode, nullptr);
}

TEST_F(BluetoothNodeTest, ANodeWithoutADeviceDropsItsWrites)
{
    HX::BluetoothNode node(m_pBluetooth, "C4:7C:8D:6A:0B:09", false);
    EXPECT_EQ(node.m_iDeviceNum_get(), -1);
    EXPECT_FALSE(LinesWith("BluetoothNode::m_iDeviceNum_get C4:7C:8D:6A:0B:09 no DeviceHubrix").empty());
    node.SetVariable(HX::BluetoothNode::s_sServiceId, "ServiceList", "x", false);
    node.m_sSerialNumber_set("SN", true);
    EXPECT_EQ(node.m_sSerialNumber, "SN");
    EXPECT_STREQ(node.GetVariable(HX::BluetoothNode::s_sServiceId, "ServiceList", true), "");
    EXPECT_EQ(node.GetVariable(HX::BluetoothNode::s_sServiceId, "ServiceList", false), nullptr);
    EXPECT_EQ(node.GetVariable_int(HX::BluetoothNode::s_sServiceId, "PollFreq", 7), 7);
    EXPECT_FALSE(node.LoadFromDevice());
    EXPECT_FALSE(node.ReceivedMessage_Remove(nullptr));
    EXPECT_FALSE(m_pBluetooth->m_pBluetoothJobHandler->IsQuitting());
}

TEST_F(BluetoothNodeTest, HaDeviceActions)
{
    struct Case
    {
        const char* sAction;
        int iError;
        const char* sError;
    };
    const std::vector<Case> cases = {
        {"Poll", 0, ""},           {"Reconfigure", 0, ""},      {"ToggleState", 0, ""},
        {"StressTest", 0, ""},     {"SetPollFrequency", 0, ""}, {"AllowPairing", 0, ""},
        {"Configure", -115, "Unknown Action"},
        {"Remove", 0, ""},  // last: it deletes the device
    };
    HX::BluetoothNode* pNode = Node();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sAction);
        UpnpActionRequest* pRequest = UpnpActionRequest_new();
        UpnpActionRequest_strcpy_ActionName(pRequest, c.sAction);
        UpnpActionRequest_strcpy_ServiceID(pRequest, "urn:domovia-com:serviceId:HaDevice1");
        {
            HX::UPnPActionWrapper action(pRequest, nullptr);
            HX::BluetoothNode::CommandList listCommands;
            std::string sJobName;
            pNode->ReceiveMessage(&action, listCommands, sJobName, nullptr, nullptr);
            EXPECT_TRUE(listCommands.empty());
        }
        EXPECT_EQ(UpnpActionRequest_get_ErrCode(pRequest), c.iError);
        EXPECT_STREQ(UpnpActionRequest_get_ErrStr_cstr(pRequest), c.sError);
        UpnpActionRequest_delete(pRequest);
    }
    EXPECT_EQ(LinesWith("BluetoothNode::InvalidAction 2 (C4:7C:8D:6A:0B:01) unknown action: "
                        "urn:domovia-com:serviceId:HaDevice1 / Configure")
                  .size(),
              1u);
    EXPECT_TRUE(m_pChild->m_bDeleted);
    EXPECT_TRUE(m_pBluetooth->m_pBluetoothJobHandler->IsQuitting());
}
}  // namespace
