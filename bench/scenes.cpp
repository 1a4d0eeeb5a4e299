// bench_scenes: the scene automation's two costs on a real engine object.
//
// 1. The start-up parse of 150 scenes with 3 triggers and 2 timers each (json-c parse of the text,
//    then every scene's parse: triggers hooked to their variables, timers computed and armed),
//    against json-c parsing the same text alone.
// 2. A variable change (m_szValue_set) on a variable watched by 20 triggers whose criteria are
//    false, against the same change on a variable with no hook.
// The sides run in turn, round by round; figures are printed as min/median/max with the ratio of
// the medians. The log takes levels 0 to 5 only, as on a board with the default levels. Build
// without sanitizers for figures worth comparing.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "bench_root.h"

namespace
{
const char kUsage[] =
    "usage: bench_scenes [rounds] [parses per round] [changes per round]\n"
    "  Times the parse of 150 scenes with 3 triggers and 2 timers each against json-c parsing the\n"
    "  same text, and a variable change watched by 20 false triggers against one with no hook, in\n"
    "  turn, round by round. Prints min/median/max and the ratio of the medians.\n"
    "  Defaults: 7 rounds, 20 parses, 100000 changes.\n";

const char kSensor[] = "urn:x:serviceId:Sensor1";
const int kScenes = 150;

const char kTemplates[] = R"([
    {"id":1,"serviceId":"urn:x:serviceId:Sensor1","serviceStateTable":{"Tripped":{"value":"1"}}},
    {"id":2,"serviceId":"urn:x:serviceId:Sensor1","argumentList":[{"id":1,"name":"Level","comparisson":">"}]},
    {"id":3,"serviceId":"urn:x:serviceId:Sensor1","norepeat":1,"serviceStateTable":{"Armed":{"value":"1"}}}])";

std::string ScenesText()
{
    std::string s = "[";
    for (int i = 1; i <= kScenes; ++i)
    {
        if (i > 1)
            s += ",";
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"Scene " + std::to_string(i) +
             "\",\"Timestamp\":1700000000,\"triggers\":["
             "{\"device\":1,\"template\":1,\"name\":\"tripped\"},"
             "{\"device\":1,\"template\":2,\"name\":\"level\",\"arguments\":[{\"id\":1,\"value\":\"" +
             std::to_string(i) + "\"}]},"
             "{\"device\":1,\"template\":3,\"name\":\"armed\",\"days_of_week\":\"12345\",\"start_time\":\"8:00\","
             "\"stop_time\":\"17:00\"}],"
             "\"timers\":[{\"name\":\"every\",\"type\":1,\"interval\":\"" + std::to_string(i) + "m\"},"
             "{\"name\":\"morning\",\"type\":2,\"time\":\"7:" + std::to_string(i % 60) +
             ":00\",\"days_of_week\":\"1234567\"}]}";
    }
    return s + "]";
}

template <typename F>
double PerSecond(int n, F fn)
{
    return n / bench::SecondsFor(n, fn);
}

// Takes every trigger hook off the device's variables and empties the alarm list (the parse's
// timers are deleted with their scenes and never delivered: the manager is stopped).
void Unhook(HX::JobHandler_Hubrix& engine, HX::Device_Basic* pDevice)
{
    for (const char* sName : {"Tripped", "Level", "Armed"})
    {
        HX::Device_Variable* pVariable = pDevice->GetDevice_Variable(kSensor, sName, false);
        if (!pVariable)
            continue;
        for (int i = 0; i < pVariable->m_hxc_Hooks.m_iCount; ++i)
            if (pVariable->m_hxc_Hooks.m_piKeys[i] == HX::VVTYPE_EVENT)
                pVariable->m_hxc_Hooks.RemoveSlot(i);
    }
    KolderLock lock(&engine.m_pAlarmManager->m_AlarmMutex);
    engine.m_pAlarmManager->m_listAlarmInfo.clear();
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    int parses = 20;
    int changes = 100000;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&parses, 1).Number(&changes, 1).Read();
        rc >= 0)
        return rc;
    bench::Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>(6, 1));  // levels 0 to 5
    if (sDir.empty())
        return 1;

    const std::string sScenes = ScenesText();
    bench::Samples parse, jsonParse, watched, plain;
    {
        HX::JobHandler_Hubrix engine(false);
        engine.m_pAlarmManager->m_bRunning = false;
        engine.m_pUserData = new HX::UserData(&engine);
        HX::UserData* pUserData = engine.m_pUserData;
        auto* pDevice = new HX::Device_Basic(&engine, 1, nullptr);
        pUserData->m_hxc_Device_Basic.Assign(pDevice, 1, nullptr, false, 0);
        json_object* pTemplates = json_tokener_parse(kTemplates);
        HX::Device_Basic::HoldJson(pDevice->m_pJson_EventList, pTemplates);
        json_object_put(pTemplates);

        auto ParseAll = [&](int) {
            json_object* pArray = json_tokener_parse(sScenes.c_str());
            std::vector<HX::Scene*> scenes;
            {
                KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
                for (size_t i = 0; i < json_object_array_length(pArray); ++i)
                {
                    auto* pScene = new HX::Scene(&engine, int(i) + 1, json_object_array_get_idx(pArray, i));
                    pScene->ParseScene(nullptr);
                    scenes.push_back(pScene);
                }
            }
            for (HX::Scene* pScene : scenes)
                delete pScene;
            HX::Event::DeleteAll(pUserData->m_hxc_Event);
            Unhook(engine, pDevice);
            json_object_put(pArray);
        };
        auto JsonAlone = [&](int) { json_object_put(json_tokener_parse(sScenes.c_str())); };
        bench::Interleave(
            rounds, parse, [&] { return PerSecond(parses, ParseAll); }, jsonParse,
            [&] { return PerSecond(parses, JsonAlone); });

        // Twenty triggers on one variable, none of whose criteria ever holds.
        engine.m_bUserDataReady = true;
        HX::Scene scene(&engine, 900, nullptr);
        scene.m_sName = "watching";
        std::vector<HX::Event*> triggers;
        for (int i = 0; i < 20; ++i)
        {
            auto* pEvent = new HX::Event(&scene, pDevice, nullptr);
            pEvent->m_sServiceId = kSensor;
            pEvent->m_sName = "never " + std::to_string(i);
            pEvent->AddCriteria("Watched", "never", "=", nullptr, 0);
            triggers.push_back(pEvent);
        }
        HX::Device_Variable* pWatched = pDevice->GetDevice_Variable(kSensor, "Watched", false);
        HX::Device_Variable* pPlain = pDevice->GetDevice_Variable(kSensor, "Plain", true);
        const char* asValues[2] = {"0", "1"};
        bench::Interleave(
            rounds, watched,
            [&] { return PerSecond(changes, [&](int i) { pWatched->m_szValue_set(asValues[i & 1], false, false); }); },
            plain,
            [&] { return PerSecond(changes, [&](int i) { pPlain->m_szValue_set(asValues[i & 1], false, false); }); });
        for (int i = 0; i < pWatched->m_hxc_Hooks.m_iCount; ++i)
            pWatched->m_hxc_Hooks.RemoveSlot(i);
        for (HX::Event* pEvent : triggers)
            delete pEvent;
    }

    printf("%d rounds; %d parses of %d scenes (3 triggers, 2 timers each) and %d changes per round\n", rounds, parses,
           kScenes, changes);
    printf("start-up parse of the scenes (higher is better):\n");
    bench::PrintPair("json-c parse and scene parse", parse, "json-c parse alone", jsonParse, "parses/s");
    printf("a variable change (higher is better):\n");
    bench::PrintPair("m_szValue_set, 20 false triggers", watched, "m_szValue_set, no hook", plain, "calls/s");
    bench::EndTempRoot(sDir);
    return 0;
}
