// The fixture of the scene-run and scene-state tests: a real engine and user data loaded from a
// document under a temporary root, described devices whose services the action router knows, the
// router's scene recorder switched on (it shows every action a scene sends, with its device), and
// the movable clock frozen. Alarms are posted on the engine's real alarm manager but its thread is
// stopped: Fire(type, kOnlyDue) delivers the due ones, so that a test moves the clock and sees
// exactly what ran.
#ifndef HUBRIX_USERDATA_TESTS_SCENERUNFIXTURE_H
#define HUBRIX_USERDATA_TESTS_SCENERUNFIXTURE_H

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Devices/Device_Variable.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "KolderClock.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/Scene_Entry.h"

namespace
{
const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
const char kLock[] = "urn:x:serviceId:DoorLock1";
const char kHvac[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";
const char kSensorService[] = "urn:x:serviceId:Sensor1";
const time_t kStart = 1797000000;

// Devices: lamps 21 and 22 (category 3), dimmer 23 (2), lock 24 (7), sensor 25 (4.3), thermostat
// 26 (5). Switches and the dimmer start off.
const char kRunDevices[] = R"([
  {"id":21,"name":"Lamp A","device_file":"D_Lamp.xml","category_num":3,
   "states":[{"id":1,"service":"urn:upnp-org:serviceId:SwitchPower1","variable":"Status","value":"0"}]},
  {"id":22,"name":"Lamp B","device_file":"D_Lamp.xml","category_num":3,
   "states":[{"id":1,"service":"urn:upnp-org:serviceId:SwitchPower1","variable":"Status","value":"0"}]},
  {"id":23,"name":"Dimmer","device_file":"D_Lamp.xml","category_num":2,
   "states":[{"id":1,"service":"urn:upnp-org:serviceId:SwitchPower1","variable":"Status","value":"0"},
             {"id":2,"service":"urn:upnp-org:serviceId:Dimming1","variable":"LoadLevelStatus","value":"0"}]},
  {"id":24,"name":"Lock","device_file":"D_Lock.xml","category_num":7},
  {"id":25,"name":"Sensor","device_file":"D_Lock.xml","category_num":4,"subcategory_num":3},
  {"id":26,"name":"Thermostat","device_file":"D_Thermo.xml","category_num":5}])";

// One action of a group, as the scene JSON writes it.
inline std::string Action(int iDevice, const char* sService, const char* sAction, const char* sArgument,
                          const char* sValue)
{
    std::string s = "{\"device\":" + std::to_string(iDevice) + ",\"service\":\"" + sService + "\",\"action\":\"" +
                    sAction + "\"";
    if (sArgument)
        s += std::string(",\"arguments\":[{\"name\":\"") + sArgument + "\",\"value\":\"" + sValue + "\"}]";
    return s + "}";
}

inline std::string Switch(int iDevice, const char* sValue)
{
    return Action(iDevice, kSwitch, "SetTarget", "newTargetValue", sValue);
}

class SceneRunTest : public DeviceTest
{
public:
    // Loads the devices above and the "scenes" array sScenes, parses the scenes as the start-up
    // does, and starts recording the actions. The clock stands at kStart.
    void Load(const std::string& sScenes, const std::string& sExtra = "")
    {
        KolderClock::Freeze(kStart);
        Service("D_Lamp.xml", {{"SwitchPower", kSwitch}, {"Dimming", kDimming}});
        Service("D_Lock.xml", {{"DoorLock", kLock}, {"Sensor", kSensorService}});
        Service("D_Thermo.xml", {{"HVAC_UserOperatingMode", kHvac}});
        for (const char* sName : {"SwitchPower", "Dimming", "DoorLock", "Sensor", "HVAC_UserOperatingMode"})
            Put(std::string("/etc/vesk-hx/S_") + sName + "1.xml",
                "<?xml version=\"1.0\"?><scpd><serviceStateTable/><actionList><action><name>SetTarget</name>"
                "</action><action><name>SetLoadLevelTarget</name></action></actionList></scpd>");
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        LoadWithServices("{\"rooms\":[],\"sections\":[]" + sExtra + ",\"scenes\":" + sScenes +
                         ",\"devices\":" + kRunDevices + "}");
        if (HasFatalFailure())
            return;
        m_pEngine->m_szUDN = "uuid:test-controller";
        m_pUserData->ParseScenes2();
        m_pEngine->m_bUserDataReady = true;
        m_pEngine->m_bRecordingScene = true;
        m_pEngine->m_pJson_RecordedActions = json_object_new_array();
    }

    // The actions sent since the last call, as "device action value" (value of the first argument).
    std::vector<std::string> Sent()
    {
        std::vector<std::string> out;
        json_object* pList = m_pEngine->m_pJson_RecordedActions;
        for (size_t i = 0; i < json_object_array_length(pList); ++i)
        {
            json_object* pAction = HX::SceneJson::Member(json_object_array_get_idx(pList, i), "action");
            json_object* pArguments = HX::SceneJson::Member(pAction, "arguments");
            json_object* pFirst = pArguments ? json_object_array_get_idx(pArguments, 0) : nullptr;
            out.push_back(std::to_string(Int(pAction, "device")) + " " + Text(pAction, "action") +
                          (pFirst ? " " + Text(pFirst, "value") : ""));
        }
        json_object_put(m_pEngine->m_pJson_RecordedActions);
        m_pEngine->m_pJson_RecordedActions = json_object_new_array();
        return out;
    }

    // Runs one action as a user would (no scene entry); its outcome is not read.
    void Direct(int iDevice, const char* sValue)
    {
        HX::hxc arguments(nullptr, false, 1);
        arguments.Assign(const_cast<char*>(sValue), -1, "newTargetValue", false, -1);
        m_pEngine->RunActionAndRelease(Device(iDevice), kSwitch, "SetTarget", &arguments);
        arguments.Free(false);
    }

    void Advance(int iSeconds) { KolderClock::Advance(int64_t(iSeconds) * 1000); }

    HX::Scene* Scene(int iNum) { return m_pUserData->m_hxc_Scene_Find(iNum); }
    HX::Scene_Entry* Entry(HX::Scene* pScene, int i)
    {
        return static_cast<HX::Scene_Entry*>(pScene->m_hxc_Scene_Entry.m_pPointers[i]);
    }
    HX::Device_Variable* Variable(int iDevice, const char* sService, const char* sName)
    {
        return Device(iDevice)->GetDevice_Variable(sService, sName, true);
    }
    void Set(int iDevice, const char* sService, const char* sName, const char* sValue)
    {
        Variable(iDevice, sService, sName)->m_szValue_set(sValue, false, false);
    }

    void Put(const std::string& sFixedPath, const std::string& sContent)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sDir + sFixedPath).parent_path());
        std::ofstream(m_sDir + sFixedPath) << sContent;
    }

private:
    // A device description with these services (name, service id); each service's SCPD is
    // S_<name>1.xml.
    void Service(const char* sFile, std::vector<std::pair<std::string, std::string>> services)
    {
        std::string s = "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                        "<deviceType>urn:x:device:" +
                        std::string(sFile) + ":1</deviceType><serviceList>";
        for (const auto& service : services)
            s += "<service><serviceType>urn:schemas-upnp-org:service:" + service.first +
                 ":1</serviceType><serviceId>" + service.second + "</serviceId><SCPDURL>S_" + service.first +
                 "1.xml</SCPDURL></service>";
        Put(std::string("/etc/vesk-hx/") + sFile, s + "</serviceList></device></root>");
    }
};
}  // namespace

#endif
