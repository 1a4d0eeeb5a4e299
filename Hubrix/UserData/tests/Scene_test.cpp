// Scenes on a real engine: the user data loaded from a document under a temporary root, devices
// described by files there (their static JSON carries the event templates and scene lists), and
// the scene parse, the scene list, the remote pages and the conversion of the older form run
// through the engine's own start-up steps.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <json-c/linkhash.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "KolderClock.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/Scene_Entry.h"

namespace
{
const char kSceneController[] = "urn:domovia-com:serviceId:SceneController1";
const char kGateway[] = "urn:domovia-com:serviceId:HomeAutomationGateway1";

// Device 12 is a scene controller whose static JSON has event templates and a scene list;
// device 13 is a plain device.
const char kDevices[] =
    R"([{"id":12,"name":"Remote","device_file":"D_Ctl.xml","states":[]},{"id":13,"name":"Lamp"}])";
const char kStatic[] =
    R"({"eventList2":[{"id":1},{"id":2},{"id":4}],
        "sceneList":{"group_1":{"cmd_1":{"serviceId":"urn:upnp-org:serviceId:SwitchPower1","action":"SetTarget",
                                          "arguments":{"newTargetValue":"1"}},
                                "cmd_2":{"serviceId":"urn:upnp-org:serviceId:SwitchPower1","action":"SetTarget",
                                          "arguments":{"newTargetValue":"0"}},
                                "cmd_3":{"serviceId":"urn:upnp-org:serviceId:Dimming1","action":"SetLoadLevelTarget",
                                          "argumentList":{"1":{"name":"newLoadlevelTarget"},"2":{}}},
                                "cmd_4":{"action":"NoService"}}}})";

std::string Plain(json_object* p)
{
    return p ? json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN) : "(null)";
}

class SceneTest : public DeviceTest
{
public:
    using DeviceTest::Device;
    using DeviceTest::Int;
    using DeviceTest::m_pEngine;
    using DeviceTest::m_pUserData;
    using TempLogTest::LinesWith;

    // Loads a document with the devices above (device 12's "states" replaced by sStates) and the
    // "scenes" array sScenes, and runs the start-up steps up to parsed services; scenes are not
    // parsed yet.
    void Load(const std::string& sScenes, const std::string& sStates = "[]")
    {
        Put("/etc/vesk-hx/D_Ctl.xml",
            "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
            "<deviceType>urn:x:device:Ctl:1</deviceType><staticJson>J_Ctl.json</staticJson></device></root>");
        Put("/etc/vesk-hx/J_Ctl.json", kStatic);
        std::string sDevices = kDevices;
        sDevices.replace(sDevices.find("\"states\":[]"), 11, "\"states\":" + sStates);
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        const std::string sDoc = "{\"rooms\":[],\"sections\":[],\"scenes\":" + sScenes + ",\"devices\":" + sDevices + "}";
        LoadWithServices(sDoc);
    }

    // Loads one scene (id 1 unless the text has its own) and parses it.
    HX::Scene* Parse(const std::string& sScene)
    {
        Load("[" + sScene + "]");
        HX::Scene* pScene = m_pUserData->m_hxc_Scene_Find(1);
        if (pScene)
            pScene->ParseScene(nullptr);
        return pScene;
    }

    void Put(const std::string& sFixedPath, const std::string& sContent)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sDir + sFixedPath).parent_path());
        std::ofstream(m_sDir + sFixedPath) << sContent;
    }

    std::string File(const std::string& sFixedPath)
    {
        std::ifstream in(m_sDir + sFixedPath);
        std::stringstream s;
        s << in.rdbuf();
        return in ? s.str() : "(missing)";
    }

    static HX::Scene_Entry* Entry(HX::Scene* pScene, int i)
    {
        return static_cast<HX::Scene_Entry*>(pScene->m_hxc_Scene_Entry.m_pPointers[i]);
    }
    static json_object* Member(json_object* p, const char* sKey) { return HX::SceneJson::Member(p, sKey); }
    json_object* Scenes() { return m_pUserData->m_pJson_Scenes; }
};

// --- The scene parse ---

struct ParseCase
{
    const char* sName;
    std::string sScene;
    std::function<void(SceneTest&, HX::Scene&)> check;
};

const char kSetTarget[] =
    R"("service":"urn:upnp-org:serviceId:SwitchPower1","action":"SetTarget",)"
    R"("arguments":[{"name":"newTargetValue","value":"1"},{"name":"ignored"}])";

TEST_F(SceneTest, ParseTable)
{
    const std::string sAction = std::string("{\"device\":12,") + kSetTarget + "}";
    const std::vector<ParseCase> cases = {
        {"a group with a delay gives one entry with the group's delay in slot 0",
         R"({"id":1,"name":"Eve","room":3,"groups":[{"delay":30,"actions":[{"device":12,)" +
             std::string(kSetTarget) + "}]}]}",
         [](SceneTest& t, HX::Scene& s) {
             ASSERT_EQ(s.m_hxc_Scene_Entry.m_iCount, 1);
             HX::Scene_Entry* e = SceneTest::Entry(&s, 0);
             EXPECT_EQ(e->m_iDelay, 30);
             EXPECT_EQ(e->m_iRevertDelay, 0);
             EXPECT_EQ(e->m_iSlot, 0);
             EXPECT_EQ(e->m_pDevice_Basic, t.Device(12));
             EXPECT_STREQ(e->m_sAction, "SetTarget");
             ASSERT_EQ(e->m_hxc_Arguments.m_iCount, 1);
             EXPECT_STREQ(e->m_hxc_Arguments.m_pszNames[0], "newTargetValue");
             EXPECT_STREQ(static_cast<char*>(e->m_hxc_Arguments.m_pPointers[0]), "1");
             EXPECT_EQ(e->ToString(), "1,0,12,0,0,0");
             EXPECT_EQ(s.m_sInventory, "1,Eve,12,");
             EXPECT_EQ(s.m_iRoom_Num, 3);
         }},
        {"an action on a missing device is removed and the next one read in its place",
         R"({"id":1,"groups":[{"actions":[{"device":99,)" + std::string(kSetTarget) + "}," + sAction + "]}]}",
         [](SceneTest& t, HX::Scene& s) {
             ASSERT_EQ(s.m_hxc_Scene_Entry.m_iCount, 1);
             EXPECT_EQ(SceneTest::Entry(&s, 0)->m_iSlot, 0);
             EXPECT_EQ(SceneTest::Entry(&s, 0)->m_pDevice_Basic, t.Device(12));
             json_object* pActions = SceneTest::Member(json_object_array_get_idx(SceneTest::Member(s.m_pJson, "groups"), 0), "actions");
             EXPECT_EQ(json_object_array_length(pActions), 1u);
             EXPECT_EQ(t.LinesWith("Scene::ParseGroup removing invalid entry scene 1 slot 0").size(), 1u);
         }},
        {"a gateway action with device \"0\" is valid, has no device and adds nothing to the record",
         R"({"id":1,"name":"Away","groups":[{"actions":[{"device":"0","service":")" + std::string(kGateway) +
             R"(","action":"SetHouseMode","arguments":[{"name":"Mode","value":"2"}]}]}]})",
         [](SceneTest&, HX::Scene& s) {
             ASSERT_EQ(s.m_hxc_Scene_Entry.m_iCount, 1);
             EXPECT_EQ(SceneTest::Entry(&s, 0)->m_pDevice_Basic, nullptr);
             EXPECT_EQ(SceneTest::Entry(&s, 0)->ToString(), "1,0,0,0,0,0");
             EXPECT_EQ(s.m_sInventory, "1,Away,");
         }},
        {"a device number 0 as an integer is not the gateway",
         R"({"id":1,"groups":[{"actions":[{"device":0,"service":"s","action":"a"}]}]})",
         [](SceneTest&, HX::Scene& s) { EXPECT_EQ(s.m_hxc_Scene_Entry.m_iCount, 0); }},
        {"a revert in a group without delay is an entry with no action and no delays",
         R"({"id":1,"groups":[{"delay":0,"actions":[{"device":12,"service":"urn:upnp-org:serviceId:SwitchPower1","revert":1}]}]})",
         [](SceneTest&, HX::Scene& s) {
             ASSERT_EQ(s.m_hxc_Scene_Entry.m_iCount, 1);
             HX::Scene_Entry* e = SceneTest::Entry(&s, 0);
             EXPECT_EQ(e->m_sAction, nullptr);
             EXPECT_STREQ(e->m_sServiceId, "urn:upnp-org:serviceId:SwitchPower1");
             EXPECT_EQ(e->m_iDelay, 0);
             EXPECT_EQ(e->m_iRevertDelay, 0);
         }},
        {"a revert in a delayed group keeps the delay as its revert delay",
         R"({"id":1,"groups":[{"delay":20,"actions":[{"device":12,"revert":1}]}]})",
         [](SceneTest&, HX::Scene& s) {
             ASSERT_EQ(s.m_hxc_Scene_Entry.m_iCount, 1);
             EXPECT_EQ(SceneTest::Entry(&s, 0)->m_sServiceId, nullptr);
             EXPECT_EQ(SceneTest::Entry(&s, 0)->m_iDelay, 0);
             EXPECT_EQ(SceneTest::Entry(&s, 0)->m_iRevertDelay, 20);
         }},
        {"a valid action with revert 0 and no action makes no entry and stays",
         R"({"id":1,"groups":[{"actions":[{"device":12,"service":"s","revert":0}]}]})",
         [](SceneTest&, HX::Scene& s) {
             EXPECT_EQ(s.m_hxc_Scene_Entry.m_iCount, 0);
             EXPECT_EQ(s.m_sInventory, "1,,12,");
         }},
        {"hidden 2 does not hide", R"({"id":1,"hidden":2})",
         [](SceneTest&, HX::Scene& s) { EXPECT_FALSE(s.m_bHidden); }},
        {"notification_only 2 hides", R"({"id":1,"notification_only":2})",
         [](SceneTest&, HX::Scene& s) { EXPECT_TRUE(s.m_bHidden); }},
        {"invisible 1 hides and paused sets paused", R"({"id":1,"invisible":1,"paused":5})",
         [](SceneTest&, HX::Scene& s) {
             EXPECT_TRUE(s.m_bHidden);
             EXPECT_TRUE(s.m_bPaused);
         }},
        {"\"and\" gives OR", R"({"id":1,"triggers_operator":"and"})",
         [](SceneTest&, HX::Scene& s) { EXPECT_FALSE(s.m_bAndOperator); }},
        {"\"AND\" gives AND", R"({"id":1,"triggers_operator":"AND"})",
         [](SceneTest&, HX::Scene& s) { EXPECT_TRUE(s.m_bAndOperator); }},
        {"wrong types are ignored, non-array groups and actions skipped",
         R"({"id":1,"name":7,"users":[],"modeStatus":"12","room":"3","hidden":"1","paused":"1","Timestamp":"5",)"
         R"("groups":{"actions":[]}})",
         [](SceneTest&, HX::Scene& s) {
             EXPECT_EQ(s.m_iRoom_Num, 0);
             EXPECT_FALSE(s.m_bHidden);
             EXPECT_FALSE(s.m_bPaused);
             EXPECT_NE(s.m_tTimestamp, 5);
             EXPECT_EQ(s.m_sName, "");
             EXPECT_EQ(s.m_sUsers, "");
             EXPECT_EQ(s.m_sModes, "12");
             EXPECT_EQ(s.m_hxc_Scene_Entry.m_iCount, 0);
         }},
        {"without entries the scene is inactive", R"({"id":1,"active_on_any":1})",
         [](SceneTest&, HX::Scene& s) {
             EXPECT_TRUE(s.m_bActiveOnAny);
             EXPECT_EQ(SceneTest::Int(s.m_pJson_ShortData, "active"), 0);
         }},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        HX::Scene* pScene = Parse(c.sScene);
        ASSERT_NE(pScene, nullptr);
        c.check(*this, *pScene);
        DrainAlarms();
        m_pEngine.reset();
    }
}

TEST_F(SceneTest, TimestampIsWrittenAtTheFirstParseAndKept)
{
    KolderClock::Freeze(1700000000);
    HX::Scene* pScene = Parse(R"({"id":1})");
    ASSERT_NE(pScene, nullptr);
    EXPECT_EQ(Int(pScene->m_pJson, "Timestamp"), 1700000000);
    KolderClock::Freeze(1700000500);
    HX::Scene again(m_pEngine.get(), 1, pScene->m_pJson);
    again.ParseScene(nullptr);
    EXPECT_EQ(again.m_tTimestamp, 1700000000);
    EXPECT_EQ(Int(pScene->m_pJson, "Timestamp"), 1700000000);
}

// --- The scene list ---

TEST_F(SceneTest, SceneListNumbersAndDropsElementsWithoutId)
{
    Load(R"([{"id":2,"name":"A"},{"name":"no id"},{"id":9,"name":"B","hidden":1}])");
    EXPECT_EQ(m_pUserData->m_iScene_Num_Next, 10);
    EXPECT_EQ(json_object_array_length(Scenes()), 2u);
    ASSERT_NE(m_pUserData->m_hxc_Scene_Find(2), nullptr);
    ASSERT_NE(m_pUserData->m_hxc_Scene_Find(9), nullptr);
    EXPECT_EQ(m_pUserData->m_hxc_Scene_Find(3), nullptr);
    EXPECT_EQ(LinesWith("UserData::ParseScenes deleting dummy scene 1").size(), 1u);

    m_pUserData->ParseScenes2();
    m_pUserData->BuildShortData();
    EXPECT_EQ(m_pUserData->m_sSignature_Scenes, "2,A,;9,B,;");
    // Only the visible scene is listed, with its name, number and room.
    EXPECT_EQ(Plain(Member(m_pUserData->m_pJson_Short, "scenes")), R"([{"active":0,"name":"A","id":2,"room":0}])");
}

TEST_F(SceneTest, ShortcutsMakeGeneratedTriggers)
{
    const std::string sStates =
        std::string("[{\"service\":\"") + kSceneController + R"(","variable":"SceneShortcuts","value":"1=12|1=13"}])";
    Load(R"([{"id":12,"name":"On"},{"id":13,"name":"Off"}])", sStates);
    m_pUserData->ParseScenes2();
    const char kOn[] =
        R"([{"device":12,"template":1,"name":"AUTO_GENERATED","arguments":[{"id":1,"value":1}],"autogen":1,"enabled":"1"}])";
    const char kOff[] =
        R"([{"device":12,"template":2,"name":"AUTO_GENERATED","arguments":[{"id":1,"value":1}],"autogen":1,"enabled":"1"}])";
    EXPECT_EQ(Plain(Member(m_pUserData->m_hxc_Scene_Find(12)->m_pJson, "triggers")), kOn);
    EXPECT_EQ(Plain(Member(m_pUserData->m_hxc_Scene_Find(13)->m_pJson, "triggers")), kOff);
}

TEST_F(SceneTest, ShortcutOnAMissingSceneMakesNothing)
{
    const std::string sStates =
        std::string("[{\"service\":\"") + kSceneController + R"(","variable":"SceneShortcuts","value":"2=40"}])";
    Load(R"([{"id":12}])", sStates);
    m_pUserData->ParseScenes2();
    EXPECT_EQ(Member(m_pUserData->m_hxc_Scene_Find(12)->m_pJson, "triggers"), nullptr);
    EXPECT_EQ(LinesWith("UserData::ParseScenes2 invalid scene 40 button 2 device 12 or is upnp").size(), 1u);
}

// --- Remote pages ---

std::string RemoteScene(const std::string& sPlatform, const std::string& sPK_Remote, const std::string& sCoords)
{
    return R"({"id":1,"Remote":{"PK_Remote":)" + sPK_Remote + R"(,"Platform":")" + sPlatform +
           R"(","Description":"d","StartPage":2,"Page":{"Page_1":{"PK_Page":2,"Pos":0,"Extension":"png","Width":320,
           "Zone":{"Zone_1":{"PK_Zone":5,"Coords":")" + sCoords + R"(","Command":"command",
                            "Service_Description":"urn:upnp-org:serviceId:SwitchPower1","Action_Description":"SetTarget"},
                   "Zone_2":{"PK_Zone":6,"Coords":"1,1,2,2","Command":"exit"},
                   "Zone_3":{"PK_Zone":7,"Coords":"3,3,4,4","Command":"go","FK_Page_New":"3"},
                   "Zone_4":{"PK_Zone":8,"Coords":"5,5,6,6","Command":"go"},
                   "Zone_5":{"PK_Zone":9,"Coords":"7,7,8,8","Command":"command",
                            "Service_Description":"s","Action_Description":"a"},
                   "Zone_6":{"PK_Zone":5,"Coords":"9,9","Command":"scene"}}},
           "Page_2":{"PK_Page":4}}},
           "RemoteParams":{"Zone_5":"13","Zone_x":"1","Edited":1}})";
}

TEST_F(SceneTest, RemotePageOfOtherPlatformsIsByteForByte)
{
    HX::Scene* pScene = Parse(RemoteScene("Android", "7", "10,20,30,40"));
    ASSERT_NE(pScene, nullptr);
    const std::string sExpected =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" >\n"
        "<head>\n<title>Remote Control</title>\n</head>\n<body>\n<map id=\"remote\" name=\"remote\">\n"
        "<area shape=\"rect\" title=\"SetTarget\" coords=\"10,20,30,40\" "
        "href=\"../data_request?id=action&output_format=text&DeviceNum=13&serviceId=urn:upnp-org:serviceId:SwitchPower1"
        "&action=SetTarget\" target=\"myiframe\" />\n"
        "<area shape=\"rect\" title=\"exit\" coords=\"1,1,2,2\" href=\"../data_request?id=hr_sPhone\"/>\n"
        "<area shape=\"rect\" alt=\"altchup\" title=\"chup\" coords=\"3,3,4,4\" href=\"../hxvd/PK_Remote_7_3.html\" />\n"
        "</map>\n<IMG SRC=\"https://upload.example.invalid/upload/7_2.png\" ALT=\"Site map\" USEMAP=\"#remote\">\n<br>\n"
        "<iframe name=\"myiframe\"  height=\"40\"></iframe>\n</body>\n</html>\n";
    EXPECT_EQ(File("/etc/vesk-hxdl/PK_Remote_7_2.html"), sExpected);
    EXPECT_EQ(LinesWith("UserData::GenerateRemote scene 1 missing page Page_2").size(), 1u);
    EXPECT_EQ(pScene->m_iRemote, 7);
    EXPECT_EQ(pScene->m_iPage, 2);
    EXPECT_EQ(m_pUserData->m_hxc_Remote.GetInt(7), pScene);
    json_object* pRemote = Member(pScene->m_pJson, "Remote");
    EXPECT_EQ(Int(pRemote, "Setup"), 1);
    EXPECT_EQ(Member(pRemote, "Edited"), nullptr);
    EXPECT_EQ(Member(Member(pScene->m_pJson, "RemoteParams"), "Edited"), nullptr);
    EXPECT_EQ(m_pEngine->m_sMissingFile, "new remote");
}

TEST_F(SceneTest, RemotePageForThePhone)
{
    ASSERT_NE(Parse(RemoteScene("iPhone", "\"7\"", "1,2")), nullptr);
    const std::string sPage = File("/etc/vesk-hxdl/PK_Remote_7_2.html");
    EXPECT_NE(sPage.find("<meta name=\"viewport\" content=\"width=320; initial-scale=1.0; maximum-scale=1.0;\"/>\n"),
              std::string::npos);
    EXPECT_NE(sPage.find("<iframe name=\"myiframe\"  height=\"40\" style=\"display:none;\"></iframe>\n</body>\n</html>\n"),
              std::string::npos);
}

TEST_F(SceneTest, RemoteNumberThatIsNoNumberWritesNothingAnywhere)
{
    ASSERT_NE(Parse(RemoteScene("Android", "\"../x\"", "1,2")), nullptr);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_sDir))
        EXPECT_EQ(entry.path().filename().string().find("PK_Remote"), std::string::npos) << entry.path();
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/etc/vesk-hxdl"));
    EXPECT_EQ(LinesWith("UserData::GenerateRemote scene 1 missing parms").size(), 1u);
    EXPECT_EQ(m_pUserData->m_hxc_Scene_Find(1)->m_iRemote, 0);
}

TEST_F(SceneTest, RemoteTextsAreEscaped)
{
    ASSERT_NE(Parse(RemoteScene("Android", "7", "1,\\\"2<")), nullptr);
    EXPECT_NE(File("/etc/vesk-hxdl/PK_Remote_7_2.html").find("coords=\"1,&quot;2&lt;\""), std::string::npos);
}

TEST_F(SceneTest, RemoteAlreadySetUpIsNotWrittenAgain)
{
    ASSERT_NE(Parse(R"({"id":1,"Remote":{"PK_Remote":7,"Setup":1,"Platform":"x","Description":"d","Page":{}},
                        "RemoteParams":{}})"),
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/etc/vesk-hxdl"));
    EXPECT_EQ(m_pUserData->m_hxc_Remote.GetInt(7), m_pUserData->m_hxc_Scene_Find(1));
}

// --- The older scene form ---

struct ConvertCase
{
    const char* sName;
    const char* sMembers;    // the older members of scene 1
    const char* sExpected;   // "groups", "triggers" and "timers" of the converted scene, plain
};

TEST_F(SceneTest, ConversionTable)
{
    const std::vector<ConvertCase> cases = {
        {"advanced delays add up: A at 5 s, B and C at 15 s",
         R"("advanced":[{"delay":5,"action":{"n":"A"}},{"delay":10,"action":{"n":"B"}},{"action":{"n":"C"}}])",
         R"([{"delay":5,"actions":[{"n":"A"}]},{"delay":15,"actions":[{"n":"B"},{"n":"C"}]}] [] [])"},
        {"a command with a bare delay gives the action and a revert after the delay",
         R"("Device_Num_12":{"group_1":{"cmd_1":{},"Delay":30}})",
         R"([{"delay":0,"actions":[{"device":"12","service":"urn:upnp-org:serviceId:SwitchPower1","action":"SetTarget",)"
         R"("arguments":[{"name":"newTargetValue","value":"1"}]}]},)"
         R"({"delay":30,"actions":[{"device":"12","service":"urn:upnp-org:serviceId:SwitchPower1","revert":1}]}] [] [])"},
        {"a delayed command takes its template from the same group",
         R"("Device_Num_12":{"group_1":{"cmd_1":{},"delay_cmd_2":{},"Delay":30}})",
         R"([{"delay":0,"actions":[{"device":"12","service":"urn:upnp-org:serviceId:SwitchPower1","action":"SetTarget",)"
         R"("arguments":[{"name":"newTargetValue","value":"1"}]}]},)"
         R"({"delay":30,"actions":[{"device":"12","service":"urn:upnp-org:serviceId:SwitchPower1","action":"SetTarget",)"
         R"("arguments":[{"name":"newTargetValue","value":"0"}]}]}] [] [])"},
        {"values are named by the template's argument list; a group or template without action makes nothing",
         R"("Device_Num_12":{"group_1":{"cmd_3":{"1":"55","2":"x","9":"y"}},"group_5":{"cmd_1":{}}},)"
         R"("Device_Num_13":{"group_1":{"cmd_4":{}}})",
         R"([{"delay":0,"actions":[{"device":"12","service":"urn:upnp-org:serviceId:Dimming1",)"
         R"("action":"SetLoadLevelTarget","arguments":[{"name":"newLoadlevelTarget","value":"55"}]}]}] [] [])"},
        {"an event entry becomes a trigger; generated and unmatched ones are dropped",
         R"("Device_Num_12":{"event_4_1":{"argument_1":"3","Enabled":"1","Users":"2","name":"T","x":5,"o":{}},)"
         R"("event_2_1":{"AutoGen":1},"event_0_1":{},"event_4":{}})",
         R"([] [{"device":12,"template":4,"arguments":[{"id":1,"value":"3"}],"enabled":1,"users":2,"name":"T","x":5}] [])"},
        {"timers take the current names as texts",
         R"("Timer":{"PK_Timer_3":{"Type":2,"Time":"10:00","DaysOfWeek":"1,2","Other":1},"Bad":{}},"Timer_ids":"3")",
         R"([] [] [{"id":3,"type":"2","days_of_week":"1,2","time":"10:00"}])"},
        {"a device member that cannot be converted is dropped",
         R"("Device_Num_99":{"group_1":{}},"Device_Num_12":{},"Device_Num_x":{"group_1":{}})", "[] [] []"},
    };
    for (const ConvertCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        HX::Scene* pScene = Parse(std::string("{\"id\":1,\"name\":\"Old\",") + c.sMembers + ",\"after\":1}");
        ASSERT_NE(pScene, nullptr);
        json_object* p = pScene->m_pJson;
        EXPECT_EQ(Plain(Member(p, "groups")) + " " + Plain(Member(p, "triggers")) + " " + Plain(Member(p, "timers")),
                  c.sExpected);
        json_object_object_foreach(p, sKey, pValue)
        {
            (void)pValue;
            EXPECT_TRUE(strncmp(sKey, "Device_Num_", 11) != 0 && strncmp(sKey, "Timer", 5) != 0 &&
                        strcmp(sKey, "advanced") != 0)
                << sKey;
        }
        // The parse stopped at the older member and asked for the reload that writes the result.
        EXPECT_EQ(Member(p, "Timestamp"), nullptr);
        EXPECT_TRUE(m_pUserData->m_bDirty);
        EXPECT_TRUE(m_pEngine->m_bQuit);
        DrainAlarms();
        m_pEngine.reset();
    }
}

TEST_F(SceneTest, PluginToCodeset)
{
    const std::vector<std::pair<int, int>> cases = {{27, 913}, {41, 927}, {47, 928}, {61, 901},  {50, 912},
                                                    {198, 1012}, {208, 1013}, {1228, 1112}, {42, 0}, {199, 0},
                                                    {1229, 0}, {26, 0}, {-5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(HX::Scene::ConvertPluginToCodeset(c.first), c.second) << c.first;
    int iCount = 0;
    for (int i = 27; i <= 1228; ++i)
        iCount += HX::Scene::ConvertPluginToCodeset(i) != 0;
    EXPECT_EQ(iCount, 212);
}

TEST(SceneJsonTest, DetachLeavesTheValueToTheCaller)
{
    json_object* pObject = json_tokener_parse(R"({"a":1,"b":{"c":2},"d":3})");
    json_object* pB = HX::SceneJson::Member(pObject, "b");
    EXPECT_EQ(HX::json_object_object_detach(pObject, "b"), 0);
    EXPECT_EQ(json_object_object_length(pObject), 2);
    EXPECT_EQ(Plain(pObject), R"({"a":1,"d":3})");
    EXPECT_EQ(Plain(pB), R"({"c":2})");
    EXPECT_EQ(HX::json_object_object_detach(pObject, "b"), -1);
    lh_table* pTable = json_object_get_object(pObject);
    lh_entry outside{};
    EXPECT_EQ(HX::lh_table_detach_entry(pTable, &outside), -2);
    EXPECT_EQ(HX::lh_table_detach(pTable, "zz"), -1);
    json_object_put(pB);
    json_object_put(pObject);
}

TEST(SceneJsonTest, NumbersForNames)
{
    int i = -1;
    EXPECT_TRUE(HX::SceneJson::NumberAfter("Zone_12", "Zone_", i));
    EXPECT_EQ(i, 12);
    for (const char* s : {"Zone_", "Zone_1x", "Zone_-1", "Zone_1234567890", "Zon_1"})
        EXPECT_FALSE(HX::SceneJson::NumberAfter(s, "Zone_", i)) << s;
    json_object* p = json_tokener_parse(R"([7,"8","../x",-1,1.5,"",null])");
    const bool abExpected[] = {true, true, false, false, false, false, false};
    for (size_t k = 0; k < json_object_array_length(p); ++k)
        EXPECT_EQ(HX::SceneJson::Number(json_object_array_get_idx(p, k), i), abExpected[k]) << k;
    json_object_put(p);
}
}  // namespace
