// The fixture of the trigger and timer tests: a real engine and user data loaded from a document
// under a temporary root, with a sensor (device 12) whose static JSON carries the event templates,
// a fixed time zone and the movable clock frozen at a chosen moment.
#ifndef HUBRIX_USERDATA_TESTS_SCENEAUTOMATIONFIXTURE_H
#define HUBRIX_USERDATA_TESTS_SCENEAUTOMATIONFIXTURE_H

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Devices/Device_Variable.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "Hubrix/UserData/tests/ScopedTZ.h"
#include "KolderClock.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/Timer.h"

namespace
{
const char kSensor[] = "urn:x:serviceId:Sensor1";

// 1: "Tripped" is "1"; 2: the same, not repeated; 3: the user's "Level" and the tag "mode" of "Info".
const char kTemplates[] = R"({"eventList2":[
    {"id":1,"serviceId":"urn:x:serviceId:Sensor1","serviceStateTable":{"Tripped":{"value":"1"},"Bad":7}},
    {"id":2,"serviceId":"urn:x:serviceId:Sensor1","norepeat":1,"serviceStateTable":{"Tripped":{"value":"1"}}},
    {"id":3,"serviceId":"urn:x:serviceId:Sensor1","argumentList":[{"id":1,"name":"Level","comparisson":">"},
                                                                  {"id":2,"name":"Info","tag":"mode"},
                                                                  {"id":3,"name":"Tripped"}]},
    {"id":4,"name":"no service","serviceStateTable":{"Tripped":{"value":"1"}}}]})";

// Seconds of a "YYYY-MM-DD hh:mm:ss" time of the current TZ.
inline time_t At(const char* sWhen)
{
    struct tm day = {};
    strptime(sWhen, "%Y-%m-%d %H:%M:%S", &day);
    day.tm_isdst = -1;
    return mktime(&day);
}

class AutomationTest : public DeviceTest
{
public:
    // Loads devices 12 (the sensor) and 13 and the scenes sScenes, and builds the devices; the
    // scenes are not parsed yet. The clock is frozen at tNow first.
    void Load(const std::string& sScenes, time_t tNow)
    {
        KolderClock::Freeze(tNow);
        Put("/etc/vesk-hx/D_Sensor.xml",
            "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
            "<deviceType>urn:x:device:Sensor:1</deviceType><staticJson>J_Sensor.json</staticJson></device></root>");
        Put("/etc/vesk-hx/J_Sensor.json", kTemplates);
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        const std::string sDoc =
            "{\"rooms\":[],\"sections\":[],\"scenes\":" + sScenes +
            ",\"devices\":[{\"id\":12,\"name\":\"Sensor\",\"device_file\":\"D_Sensor.xml\",\"states\":[]},"
            "{\"id\":13,\"name\":\"Lamp\"}]}";
        LoadWithServices(sDoc);
        if (HasFatalFailure())
            return;
        m_pEngine->m_tLastTimeCheck = tNow;
    }

    // Parses every scene (as the start-up does) and marks the devices built.
    void ParseScenes()
    {
        m_pUserData->ParseScenes2();
        m_pEngine->m_bUserDataReady = true;
    }

    HX::Scene* Scene(int iNum) { return m_pUserData->m_hxc_Scene_Find(iNum); }
    HX::Event* Trigger(HX::Scene* pScene, int i) { return static_cast<HX::Event*>(pScene->m_hxc_Event.m_pPointers[i]); }
    HX::Timer* TimerOf(HX::Scene* pScene, int i) { return static_cast<HX::Timer*>(pScene->m_hxc_Timer.m_pPointers[i]); }
    HX::Device_Variable* Variable(const char* sName) { return Device(12)->GetDevice_Variable(kSensor, sName, true); }

    // Due times of the pending alarms of kind 6, in posting order.
    std::vector<long> TimerAlarms()
    {
        std::vector<long> out;
        HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
        KolderLock lock(&pManager->m_AlarmMutex);
        for (const HX::AlarmInfo& info : pManager->m_listAlarmInfo)
            if (info.m_iType == HX::JobHandler_Hubrix::ALARM_SCENE_TIMER)
                out.push_back(long(info.m_tTime));
        return out;
    }

    void Put(const std::string& sFixedPath, const std::string& sContent)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sDir + sFixedPath).parent_path());
        std::ofstream(m_sDir + sFixedPath) << sContent;
    }

    static long Long(json_object* p, const char* sKey)
    {
        json_object* pValue = HX::SceneJson::Member(p, sKey);
        return pValue ? long(json_object_get_int64(pValue)) : -1;
    }

    ScopedTZ m_tz{"UTC0"};
};
}  // namespace

#endif
