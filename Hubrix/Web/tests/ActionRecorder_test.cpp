// The scene recorder's side of the action router: while recording, every action the router sees is
// appended to the list, device actions with their device number and gateway actions with 0.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <upnp/upnp.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Device_Hubrix.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"

namespace
{
const char kSwitchId[] = "urn:upnp-org:serviceId:SwitchPower1";

class ActionRecorderTest : public DeviceTest
{
protected:
    void Builtin(const std::string& sName, const std::string& sContent)
    {
        std::filesystem::create_directories(m_sDir + "/etc/vesk-hx");
        std::ofstream(m_sDir + "/etc/vesk-hx/" + sName) << sContent;
    }

    // Runs one action; its result document is released.
    int Run(HX::Device_Basic* pDevice, const char* sService, const char* sAction, const char* sName,
            const char* sValue)
    {
        HX::hxc arguments(nullptr, false, 1);
        if (sName)
            arguments.Assign(const_cast<char*>(sValue), -1, sName, false, -1);
        return m_pEngine->RunActionAndRelease(pDevice, sService, sAction, &arguments);
    }

    std::string Recorded()
    {
        return json_object_to_json_string_ext(m_pEngine->m_pJson_RecordedActions, JSON_C_TO_STRING_PLAIN);
    }
};

TEST_F(ActionRecorderTest, RecordsDeviceAndGatewayActionsOnlyWhileSwitchedOn)
{
    Build(R"([{"id":12,"name":"Lamp","device_file":"D_Lamp.xml"}])");
    Builtin("D_Lamp.xml",
            "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
            "<deviceType>urn:x:device:Lamp:1</deviceType><serviceList><service>"
            "<serviceType>urn:schemas-upnp-org:service:SwitchPower:1</serviceType>"
            "<serviceId>urn:upnp-org:serviceId:SwitchPower1</serviceId><SCPDURL>S_SwitchPower1.xml</SCPDURL>"
            "</service></serviceList></device></root>");
    Builtin("S_SwitchPower1.xml", "<?xml version=\"1.0\"?><scpd><serviceStateTable/><actionList><action><name>"
                                  "SetTarget</name></action></actionList></scpd>");
    m_pEngine->CreateDevice_Hubrix();
    m_pEngine->CreateAllServices();
    m_pEngine->ParseAllServices();
    m_pEngine->m_szUDN = "uuid:test-controller";
    HX::Device_Basic* pLamp = Device(12);
    ASSERT_NE(pLamp, nullptr);
    ASSERT_NE(pLamp->m_pDevice_Hubrix, nullptr);

    // Off: nothing is recorded, even with a list.
    m_pEngine->m_pJson_RecordedActions = json_object_new_array();
    Run(pLamp, kSwitchId, "SetTarget", "newTargetValue", "1");
    EXPECT_EQ(Recorded(), "[]");

    // On: recorded whatever the outcome (the lamp's Lua never started here).
    m_pEngine->m_bRecordingScene = true;
    Run(pLamp, kSwitchId, "SetTarget", "newTargetValue", "1");
    Run(nullptr, "urn:domovia-com:serviceId:HomeAutomationGateway1", "SetHouseMode", nullptr, nullptr);
    EXPECT_EQ(Recorded(),
              "[{\"id\":1,\"action\":{\"device\":12,\"service\":\"urn:upnp-org:serviceId:SwitchPower1\","
              "\"action\":\"SetTarget\",\"arguments\":[{\"name\":\"newTargetValue\",\"value\":\"1\"}]}},"
              "{\"id\":2,\"action\":{\"device\":0,\"service\":\"urn:domovia-com:serviceId:HomeAutomationGateway1\","
              "\"action\":\"SetHouseMode\"}}]");
}
}  // namespace
