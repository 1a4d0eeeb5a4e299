// The start of the device networks on fixture roots (which network device starts, the Zigbee port
// rules by controller number, the devices removed or created), the serial-port lookup, the port
// reset and the pairing progress as the status request reports it.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "USB_UIRT/USB_UIRT.h"
#include "ZWave/ZWave.h"

namespace
{
const char kZWaveType[] = "urn:schemas-domovia-com:device:ZWaveNetwork:1";
const char kZigbeeType[] = "urn:schemas-domovia-com:device:ZigbeeNetwork:1";
const char kBluetoothType[] = "urn:schemas-domovia-com:device:BluetoothNetwork:1";
const char kSerialType[] = "urn:domovia-org:device:SerialPort:1";
const char kZWaveId[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
const char kZigbeeId[] = "urn:domovia-com:serviceId:ZigbeeNetwork1";
const char kSerialId[] = "urn:domovia-org:serviceId:SerialPort1";
const char kUsbUirtId[] = "urn:domovia-com:serviceId:USBUIRT1";

// A device entry of the user data; with a device file, so that the start-up gives it a companion.
std::string Entry(int iId, const char* sType, int iParent = 0, const std::string& sStates = "", int iCategory = 0)
{
    return "{\"id\":" + std::to_string(iId) + ",\"name\":\"D" + std::to_string(iId) + "\",\"id_parent\":" +
           std::to_string(iParent) + ",\"category_num\":" + std::to_string(iCategory) + ",\"device_type\":\"" +
           sType + "\",\"device_file\":\"D_Fixture" + std::to_string(iId) + ".xml\",\"states\":[" + sStates + "]}";
}

std::string State(int iId, const char* sService, const char* sVariable, const char* sValue)
{
    return "{\"id\":" + std::to_string(iId) + ",\"service\":\"" + sService + "\",\"variable\":\"" + sVariable +
           "\",\"value\":\"" + sValue + "\"}";
}

std::string List(const std::vector<std::string>& entries)
{
    std::string s = "[";
    for (const std::string& e : entries)
        s += (s.size() > 1 ? "," : "") + e;
    return s + "]";
}

class StartPluginsTest : public DeviceTest
{
protected:
    // The user data with these devices, the companions the start-up makes, and the controller
    // number; then StartPlugins.
    bool Start(const std::string& sDevices, int iPK_AccessPoint)
    {
        Build(sDevices);
        m_pEngine->m_iPK_AccessPoint = iPK_AccessPoint;
        Companions();
        return m_pEngine->StartPlugins();
    }

    // The start-up's steps before the networks: companions, services, the saved states.
    void Companions()
    {
        m_pEngine->CreateDevice_Hubrix();
        m_pEngine->CreateAllServices();
        m_pEngine->ParseAllServices();
    }

    // The network's line of the start-up tasks, remembered in its device's Lua side: "Starting"
    // (status 0) or "Failed To Start" (status 2), tagged with the network's name.
    void ExpectStartRecorded(int iDevice, const char* sTag)
    {
        HX::Device_Hubrix* pCompanion = m_pEngine->m_hxc_Device_Hubrix_Find(iDevice);
        ASSERT_NE(pCompanion, nullptr);
        const int iSlot = pCompanion->m_pDevice_Interface->m_iStartupTask;
        ASSERT_GE(iSlot, 0) << sTag;
        const HX::hxc& tasks = m_pEngine->m_hxc_StartupTasks;
        const std::string sTask = static_cast<const char*>(tasks.m_pPointers[iSlot]);
        EXPECT_STREQ(tasks.m_pszNames[iSlot], sTag);
        // A Z-Wave network without a module shows its status on its task.
        EXPECT_TRUE((sTask == "Starting" && tasks.m_piKeys[iSlot] == 0) ||
                    (sTask == "Failed To Start" && tasks.m_piKeys[iSlot] == 2) ||
                    (std::string(sTag) == "ZWave" &&
                     sTask == "This device does not appear to offer Z-Wave communications."))
            << sTag << " " << sTask;
    }

    std::string Variable(int iDevice, const char* sService, const char* sVariable)
    {
        const char* s = Device(iDevice)->GetVariable(sService, sVariable, false);
        return s ? s : "(missing)";
    }
};

struct ZigbeePortCase
{
    const char* sName;
    int iPK_AccessPoint;
    const char* sPort;  // null: no "ComPort" state
    const char* sExpectedPort;
    const char* sExpectedLock;
};

TEST_F(StartPluginsTest, ZigbeePortFollowsTheControllerNumber)
{
    const ZigbeePortCase cases[] = {
        {"usb bridge replaces a board port", 55100000, "/dev/ttyS0", "/dev/ttyXRUSB1", "1"},
        {"older board keeps its port", 40000000, "/dev/ttyS0", "/dev/ttyS0", "(missing)"},
        {"older board fills an empty port", 40000000, "", "/dev/ttyS2", "1"},
        {"missing port on a zigbee-only unit", 12314500, nullptr, "/dev/ttyS0", "1"},
        {"newer board takes the second uart", 60000000, "/dev/ttyS0", "/dev/ttyS2", "1"},
        {"any other port stays", 60000000, "/dev/ttyUSB3", "/dev/ttyUSB3", "(missing)"},
    };
    for (const ZigbeePortCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        const std::string sStates = c.sPort ? State(1, kZigbeeId, "ComPort", c.sPort) : "";
        EXPECT_TRUE(Start(List({Entry(1, kZigbeeType, 0, sStates), Entry(2, kBluetoothType)}), c.iPK_AccessPoint));
        EXPECT_EQ(Variable(1, kZigbeeId, "ComPort"), c.sExpectedPort);
        EXPECT_EQ(Variable(1, kZigbeeId, "LockComPort"), c.sExpectedLock);
        DrainAlarms();
        m_pEngine.reset();
    }
}

TEST_F(StartPluginsTest, ZWaveDeviceOfAZigbeeOnlyUnitIsDeletedAndTheEngineReloads)
{
    EXPECT_FALSE(Start(List({Entry(1, kZWaveType), Entry(2, kZigbeeType), Entry(3, kBluetoothType)}), 12314500));
    EXPECT_TRUE(Device(1)->m_bDeleted);
    EXPECT_EQ(LinesWith("ZigBee only unit, deleting ZWave device 1").size(), 1u);
    // Nothing else was started.
    EXPECT_TRUE(Tasks().empty());
    EXPECT_EQ(m_pEngine->m_pZWave, nullptr);
    EXPECT_EQ(m_pEngine->m_pGeneric_IP_Camera_Manager, nullptr);
}

TEST_F(StartPluginsTest, ZigbeeMarkerOfTheEngineUserDeletesTheZWaveDevice)
{
    std::filesystem::create_directories(m_sDir + "/tmp");
    std::ofstream(m_sDir + "/tmp/amzigbee") << "";
    EXPECT_FALSE(Start(List({Entry(1, kZWaveType), Entry(2, kZigbeeType), Entry(3, kBluetoothType)}), 35007001));
    EXPECT_TRUE(Device(1)->m_bDeleted);
}

TEST_F(StartPluginsTest, OnlyTheFirstTopLevelZWaveDeviceIsStarted)
{
    // 2 is a Z-Wave device below 1; 3 and 4 are both top-level.
    ASSERT_TRUE(Start(List({Entry(1, "urn:x:device:Hub:1"), Entry(2, kZWaveType, 1), Entry(3, kZWaveType),
                            Entry(4, kZWaveType), Entry(5, kZigbeeType), Entry(6, kBluetoothType)}),
                      35007001));
    ASSERT_NE(m_pEngine->m_pZWave, nullptr);
    EXPECT_EQ(m_pEngine->m_pZWave->m_pDevice_Hubrix, m_pEngine->m_hxc_Device_Hubrix_Find(3));
    ExpectStartRecorded(3, "ZWave");
    EXPECT_EQ(m_pEngine->m_hxc_Device_Hubrix_Find(4)->m_pDevice_Interface->m_iStartupTask, -1);
    // One line per network, in the start's order.
    std::vector<std::string> tags;
    for (const std::string& s : Tasks())
        tags.push_back(s.substr(s.rfind('|') + 1));
    EXPECT_EQ(tags, (std::vector<std::string>{"ZWave", "Zigbee", "Bluetooth"}));
}

TEST_F(StartPluginsTest, ANetworkThatDoesNotStartFailsItsTaskAndTheStartGoesOn)
{
    // No radio answers on this port under a test root.
    const std::string sPort = State(1, kZigbeeId, "ComPort", "/dev/ttyS2");
    ASSERT_TRUE(Start(List({Entry(1, kZigbeeType, 0, sPort), Entry(2, kBluetoothType),
                            Entry(3, "urn:x:device:IrTx:1", 0, "", 10), Entry(4, "urn:x:device:IrTx:1", 0, "", 10),
                            Entry(5, "urn:schemas-domovia-com:device:USBUIRT:1", 0, "", 10)}),
                      35007001));
    ExpectStartRecorded(1, "Zigbee");
    EXPECT_EQ(Tasks().front(), "Failed To Start|2|Zigbee");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::StartPlugins Zigbee failed to start").size(), 1u);
    // The later steps still ran.
    ExpectStartRecorded(2, "Bluetooth");
    EXPECT_NE(m_pEngine->m_pGeneric_IP_Camera_Manager, nullptr);
    EXPECT_EQ(Int(m_pUserData->m_pJson_Short, "ir"), 0);
    EXPECT_EQ(Int(m_pUserData->m_pJson_Root, "ir"), 0);
    // The transceiver's device (no transceiver behind it) is no transmitter of the list.
    EXPECT_EQ(Text(m_pUserData->m_pJson_Short, "irtx"), "3,4,");
}

struct UnprovisionedCase
{
    int iPK_AccessPoint;
    bool bCreated;  // the missing Zigbee device is made, and the engine reloads to start it
};

TEST_F(StartPluginsTest, ZigbeeDeviceIsMadeOnlyForAProvisionedController)
{
    const UnprovisionedCase cases[] = {{0, false}, {1, false}, {2, true}};
    for (const UnprovisionedCase& c : cases)
    {
        SCOPED_TRACE(c.iPK_AccessPoint);
        const size_t iBefore = LinesWith("Adding ZigBee device").size();
        EXPECT_EQ(Start(List({Entry(1, kBluetoothType)}), c.iPK_AccessPoint), !c.bCreated);
        const std::vector<std::string> added = LinesWith("Adding ZigBee device");
        ASSERT_EQ(added.size() - iBefore, c.bCreated ? 1u : 0u);
        EXPECT_TRUE(LinesWith("cannot create the ZigBee device").empty());
        EXPECT_EQ(m_pEngine->m_pZigbee, nullptr);
        if (c.bCreated)
        {
            // A controller of this number takes the radio on the first board port; nothing else
            // starts before the reload.
            EXPECT_NE(added.back().find(" in /dev/ttyS0"), std::string::npos) << added.back();
            EXPECT_TRUE(Tasks().empty());
        }
        else
            ExpectStartRecorded(1, "Bluetooth");
        DrainAlarms();
        m_pEngine.reset();
    }
}

TEST_F(StartPluginsTest, SerialPortInUseNamesTheDeviceThatHoldsThePort)
{
    Build(List({Entry(1, kZWaveType, 0, State(1, kZWaveId, "ComPort", "/dev/ttyS1")),
                Entry(2, kSerialType, 0, State(1, kSerialId, "path", "/dev/ttyUSB0")),
                Entry(3, kSerialType, 0, State(1, kSerialId, "path", "/dev/ttyUSB1")),
                Entry(4, "urn:x:device:Receiver:1", 0, State(1, kHaDevice, "IODevice", "3")),
                Entry(5, "urn:x:device:Lamp:1", 0, State(1, kHaDevice, "IODevice", "9"))}));
    Companions();
    EXPECT_EQ(m_pEngine->SerialPortInUse("/dev/ttyS1"), Device(1));
    EXPECT_EQ(m_pEngine->SerialPortInUse("/dev/ttyUSB0"), nullptr);  // a serial device nobody uses
    EXPECT_EQ(m_pEngine->SerialPortInUse("/dev/ttyUSB1"), Device(4));
    EXPECT_EQ(m_pEngine->SerialPortInUse("/dev/ttyUSB7"), nullptr);
    EXPECT_EQ(m_pEngine->SerialPortInUse(nullptr), nullptr);
    EXPECT_EQ(LinesWith("SerialPortInUse checking serial port null against ZWave /dev/ttyS1").size(), 1u);
}

TEST_F(StartPluginsTest, ResetAllPortsForgetsTheInfraredPortButNotTheZigbeePort)
{
    Build(List({Entry(1, "urn:schemas-domovia-com:device:USBUIRT:1", 0,
                      State(1, kUsbUirtId, "ComPort", "/dev/ttyUSB0")),
                Entry(2, kZigbeeType, 0, State(1, kZigbeeId, "ComPort", "/dev/ttyS2"))}));
    Companions();
    m_pEngine->m_pUSB_UIRT = new HX::USB_UIRT(m_pEngine.get());
    m_pEngine->m_pUSB_UIRT->m_pDevice_Hubrix = m_pEngine->m_hxc_Device_Hubrix_Find(1);
    m_pEngine->ResetAllPorts();
    EXPECT_EQ(Variable(1, kUsbUirtId, "ComPort"), "");
    EXPECT_EQ(Variable(2, kZigbeeId, "ComPort"), "/dev/ttyS2");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::ResetAllPorts").size(), 1u);
}

TEST_F(StartPluginsTest, PairingProgressAsTheStatusRequestReportsIt)
{
    Build(List({Entry(1, "urn:x:device:Lamp:1")}));
    auto pairing = [this]() {
        HX::hxc parameters(nullptr, false, 5);
        char* pAnswer = nullptr;
        int iLength = 0;
        std::string sType = "json";
        EXPECT_EQ(m_pEngine->REQ_Status("", &parameters, "", pAnswer, iLength, sType), 1);
        json_object* pRoot = json_tokener_parse(std::string(pAnswer, size_t(iLength)).c_str());
        free(pAnswer);
        json_object* pPairing = nullptr;
        std::string s = json_object_object_get_ex(pRoot, "Pairing", &pPairing)
                            ? json_object_to_json_string_ext(pPairing, JSON_C_TO_STRING_PLAIN)
                            : "(missing)";
        json_object_put(pRoot);
        return s;
    };
    EXPECT_EQ(pairing(), "(missing)");
    const int iVersion = m_pUserData->m_iDataVersion_Variables;

    // Protocol 2 (Zigbee), job 7 adds two devices; protocol 1 (Z-Wave) reports as well.
    m_pEngine->UpdatePairingStatus(2, true, 7, 1, 30, 3, 0, 1, 0);
    m_pEngine->UpdatePairingStatus(2, true, 7, 2, 31, 4, 550, 2, 0);
    m_pEngine->UpdatePairingStatus(1, false, 3, 5, 0, 0, 0, 0, 1);
    EXPECT_GT(m_pUserData->m_iDataVersion_Variables, iVersion);
    std::string s = pairing();
    EXPECT_NE(s.find("{\"Protocol\":1,\"Add\":0,\"Job\":3,\"Status\":5,\"Added\":0,\"Removed\":1,\"Time\":"),
              std::string::npos) << s;
    EXPECT_LT(s.find("\"Protocol\":1"), s.find("\"Protocol\":2"));
    EXPECT_NE(s.find("\"Devices\":[{\"DeviceID\":30,\"Status\":3,\"PK_KitDevice\":0},"
                     "{\"DeviceID\":31,\"Status\":4,\"PK_KitDevice\":550}]"),
              std::string::npos) << s;

    // A new job clears the devices; a device status of 0 keeps the one before, the add flag
    // stays the new job's.
    m_pEngine->UpdatePairingStatus(2, false, 8, 3, 31, 6, 0, 0, 0);
    m_pEngine->UpdatePairingStatus(2, true, 8, 4, 31, 0, 551, 0, 1);
    s = pairing();
    EXPECT_NE(s.find("{\"Protocol\":2,\"Add\":0,\"Job\":8,\"Status\":4,\"Added\":0,\"Removed\":1,\"Time\":"),
              std::string::npos) << s;
    EXPECT_NE(s.find("\"Devices\":[{\"DeviceID\":31,\"Status\":6,\"PK_KitDevice\":551}]"), std::string::npos) << s;
}
}  // namespace
