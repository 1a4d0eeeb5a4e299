// Kit slots: templates copied from the kit-device table, assignments kept across fetches, and the
// slots filled with matching devices of the model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "UserData/UserData.h"
#include "UserData/tests/EngineOnUserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Kits_test {

namespace
{
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

class KitsTest : public hxtest::EngineOnUserDataTest
{
protected:
    // Loads these devices and kits into a new engine, m_pEngine.
    void Load(const std::string& sDevices, const std::string& sKits)
    {
        const std::string sDoc = "{\"devices\":" + sDevices + ",\"scenes\":[],\"rooms\":[],\"sections\":[],\"Kits\":" +
                                 sKits + "}";
        ASSERT_TRUE(hxtest::LoadWithAlarmsPending(sDoc, m_pEngine, m_pUserData));
    }

    static std::string Kits(HX::JobHandler_Hubrix& engine)
    {
        json_object* p = nullptr;
        json_object_object_get_ex(engine.m_pUserData->m_pJson_Root, "Kits", &p);
        return json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN);
    }
};

TEST_F(KitsTest, SlotKeepsItsDevicesDropsUnknownOnesAndTakesOneMoreMatch)
{
    ASSERT_NO_FATAL_FAILURE(Load(
         "[{\"id\":7,\"name\":\"A\",\"device_type\":\"urn:t\",\"PK_KitDevice\":\"30\"},"
         "{\"id\":8,\"name\":\"B\",\"device_type\":\"urn:other\"},"
         "{\"id\":9,\"name\":\"C\",\"device_type\":\"urn:t\",\"pnp\":30},"
         "{\"id\":10,\"name\":\"D\",\"device_type\":\"urn:t\",\"pnp\":30}]",
         "[{\"PK_Kit\":1,\"Devices\":[{\"PK_KitDevice\":30,\"Qty\":2,\"DeviceID\":[7,99],\"DeviceType\":\"urn:t\"},"
         "{\"PK_KitDevice\":31,\"DeviceType\":\"urn:none\"}]}]"));
    HX::JobHandler_Hubrix& engine = *m_pEngine;
    engine.CheckKits();
    EXPECT_EQ(Kits(engine), "[{\"PK_Kit\":1,\"Devices\":[{\"PK_KitDevice\":30,\"Qty\":2,\"DeviceID\":[7,9],"
                            "\"DeviceType\":\"urn:t\"},{\"PK_KitDevice\":31,\"DeviceType\":\"urn:none\",\"DeviceID\":[]}]}]");
    HX::Device_Basic* p9 = engine.m_pUserData->m_hxc_Device_Basic_Find(9);
    ASSERT_NE(p9, nullptr);
    EXPECT_STREQ(engine.m_pUserData->GetDeviceAttributeInDB(p9, "PK_KitDevice"), "30");
    // Assigned now: a second run adds nothing.
    engine.CheckKits();
    EXPECT_NE(Kits(engine).find("\"DeviceID\":[7,9]"), std::string::npos);
}

TEST_F(KitsTest, TemplatesAreCopiedAndAssignmentsKeptAcrossAFetch)
{
    std::filesystem::create_directories(m_sDir + "/www/vesk/kit");
    std::ofstream(m_sDir + "/www/vesk/kit/KitDevice.json")
        << "{\"KitDevice\":[{\"PK_KitDevice\":30,\"Protocol\":0,\"DeviceType\":\"urn:t\",\"Category\":3,"
           "\"Name\":{\"text\":\"Lamp\"},\"Extra\":[1]}]}";
    ASSERT_NO_FATAL_FAILURE(Load("[]", "[{\"PK_Kit\":1,\"Devices\":[{\"PK_KitDevice\":30,\"DeviceID\":[7]}]}]"));
    HX::JobHandler_Hubrix& engine = *m_pEngine;
    std::map<int, json_object*> mapEntries;
    json_object* pTable = engine.FetchKitDevices(mapEntries);
    ASSERT_NE(pTable, nullptr);
    json_object* pNew = json_tokener_parse("[{\"PK_Kit\":1,\"Devices\":[{\"PK_KitDevice\":30,\"Qty\":1}]},"
                                           "{\"PK_Kit\":2,\"Devices\":[{\"PK_KitDevice\":30}]}]");
    for (size_t i = 0; i < json_object_array_length(pNew); ++i)
    {
        json_object* pDevices = nullptr;
        json_object_object_get_ex(json_object_array_get_idx(pNew, i), "Devices", &pDevices);
        EXPECT_TRUE(engine.MatchKitDeviceTemplates(pDevices, mapEntries));
    }
    engine.DoFetchKits(pNew);
    json_object_put(pTable);
    EXPECT_EQ(Kits(engine),
              "[{\"PK_Kit\":1,\"Devices\":[{\"PK_KitDevice\":30,\"Qty\":1,\"Protocol\":0,\"DeviceType\":\"urn:t\","
              "\"Category\":3,\"Name\":\"Lamp\",\"DeviceID\":[7]}]},{\"PK_Kit\":2,\"Devices\":[{\"PK_KitDevice\":30,"
              "\"Protocol\":0,\"DeviceType\":\"urn:t\",\"Category\":3,\"Name\":\"Lamp\"}]}]");

    json_object* pUnknown = json_tokener_parse("[{\"PK_KitDevice\":31},{\"PK_KitDevice\":30}]");
    EXPECT_FALSE(engine.MatchKitDeviceTemplates(pUnknown, mapEntries));
    EXPECT_EQ(LinesWith("MatchKitDeviceTemplates find kitdevice 31").size(), 1u);
    json_object_put(pUnknown);
}

TEST_F(KitsTest, MacAddressTemplateLooksOnlyAtTheMac)
{
    ASSERT_NO_FATAL_FAILURE(
        Load("[{\"id\":7,\"name\":\"A\",\"device_type\":\"urn:t\",\"mac\":\"AA:BB:CC:00:00:01\"}]", "[]"));
    HX::JobHandler_Hubrix& engine = *m_pEngine;
    HX::Device_Basic* p = engine.m_pUserData->m_hxc_Device_Basic_Find(7);
    ASSERT_NE(p, nullptr);
    const struct
    {
        const char* sTemplate;
        bool bMatch;
    } cases[] = {
        {"{\"MacAddress\":[\"aa:bb:cc:00:00:01\"],\"DeviceType\":\"urn:t\"}", false},  // exact text only
        {"{\"MacAddress\":[\"X\",\"AA:BB:CC:00:00:01\"],\"DeviceType\":\"urn:other\"}", true},
        {"{\"DeviceType\":\"urn:t\",\"PK_KitDevice\":5}", false},  // already assigned by the case before
    };
    for (const auto& c : cases)
    {
        json_object* pTemplate = json_tokener_parse(c.sTemplate);
        EXPECT_EQ(p->MatchKit(pTemplate), c.bMatch) << c.sTemplate;
        json_object_put(pTemplate);
    }
    EXPECT_STREQ(engine.m_pUserData->GetDeviceAttributeInDB(p, "PK_KitDevice"), "-1");
}
}  // namespace

}  // namespace hxt_Kits_test
