// The fixture of the trip, house-mode setting and house-mode tests: a user data with devices that
// the action router can address, the scene recorder switched on (so every action the router sees is
// listed), the clock frozen, and the engine's alarms held pending so that a test fires them.
#ifndef HUBRIX_DEVICES_TESTS_HOUSEMODEFIXTURE_H
#define HUBRIX_DEVICES_TESTS_HOUSEMODEFIXTURE_H

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "Devices/Device_Variable.h"
#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "KolderClock.h"

namespace
{
const char kSensor[] = "urn:domovia-com:serviceId:SecuritySensor1";
const time_t kNow = 1700000000;

class HouseModeTest : public DeviceTest
{
protected:
    // sDevices: the "devices" array; every device gets a description without services, which
    // makes it addressable by the router (its actions are recorded, then refused).
    void Start(const std::string& sDevices)
    {
        KolderClock::Freeze(kNow);
        Build(sDevices);
        if (HasFatalFailure())
            return;
        std::filesystem::create_directories(m_sDir + "/etc/vesk-hx");
        std::ofstream(m_sDir + "/etc/vesk-hx/D_Test.xml")
            << "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
               "<deviceType>urn:x:device:Test:1</deviceType><serviceList/></device></root>";
        for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
            static_cast<HX::Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i])->m_sUpnpDevFilename =
                "D_Test.xml";
        m_pEngine->m_szUDN = "uuid:test-controller";
        m_pEngine->CreateDevice_Hubrix();
        m_pEngine->m_pJson_RecordedActions = json_object_new_array();
        m_pEngine->m_bRecordingScene = true;
    }

    // Sets a variable without the change path (created when missing).
    void Preset(int iDevice, const char* sService, const char* sName, const char* sValue)
    {
        Device(iDevice)->GetDevice_Variable(sService, sName, true)->m_szValue_silent_set(sValue);
    }
    std::string Var(int iDevice, const char* sService, const char* sName)
    {
        const char* s = Device(iDevice)->GetVariable(sService, sName, false);
        return s ? s : "(none)";
    }
    std::string Tag(const char* sName)
    {
        const char* s = m_pUserData->GetTag(sName);
        return s ? s : "(none)";
    }

    // The actions the router saw since the last call, one text each: "<device> <action> name=value ...".
    std::vector<std::string> Actions()
    {
        std::vector<std::string> vect;
        json_object* pList = m_pEngine->m_pJson_RecordedActions;
        for (size_t i = 0; i < json_object_array_length(pList); ++i)
        {
            json_object* pAction = json_object_object_get(json_object_array_get_idx(pList, i), "action");
            std::string s = std::to_string(Int(pAction, "device")) + " " + Text(pAction, "action");
            json_object* pArguments = json_object_object_get(pAction, "arguments");
            for (size_t j = 0; pArguments && j < json_object_array_length(pArguments); ++j)
            {
                json_object* pArgument = json_object_array_get_idx(pArguments, j);
                s += " " + Text(pArgument, "name") + "=" + Text(pArgument, "value");
            }
            vect.push_back(s);
        }
        json_object_put(pList);
        m_pEngine->m_pJson_RecordedActions = json_object_new_array();
        return vect;
    }

    // The data of the pending alarms of a type, in posting order.
    std::vector<void*> Data(int iType)
    {
        std::vector<void*> vect;
        KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
        for (const HX::AlarmInfo& info : m_pEngine->m_pAlarmManager->m_listAlarmInfo)
            if (info.m_iType == iType)
                vect.push_back(info.m_pData);
        return vect;
    }

    // The gateway's "SetHouseMode" as its handler hands it over: sArguments are the argument
    // elements ("<Mode>2</Mode>"). The action's error text, "" when it succeeded.
    std::string SetHouseMode(const std::string& sArguments)
    {
        const std::string sDoc = hxtest::ActionRequest::Document("SetHouseMode", "urn:x:service:Gateway:1", sArguments);
        hxtest::ActionRequest request("urn:domovia-com:serviceId:HomeAutomationGateway1", "SetHouseMode", sDoc.c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        m_pEngine->SetHouseMode_Breach(&wrapper, 0);
        const char* sError = UpnpActionRequest_get_ErrStr_cstr(request.m_pRequest);
        return sError ? sError : "";
    }
};
}  // namespace

#endif
