// The editing requests "device", "room" and "scene" on a real engine and user data under a
// temporary root: what they change in the document and the short data, what they answer, the
// restart they post (engine alarm 9, held pending here), and the scenes they replace or delete,
// which must stop running at once. The clock is frozen and moved by hand.
#include <json-c/json.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/PendingAlarms.h"
#include "Hubrix/UserData/tests/SceneAutomationFixture.h"
#include "UserData/Scene_Entry.h"
#include "Web/hxvd.h"

namespace
{
using Handler = int (HX::JobHandler_Hubrix::*)(const char*, HX::hxc*, const char*, char*&, int&, std::string&);
using Params = std::vector<std::pair<const char*, const char*>>;

const char kGateway[] = "urn:domovia-com:serviceId:HomeAutomationGateway1";

class EditRequestTest : public AutomationTest
{
public:
    // Rooms 1 "Hall" and 2 "Kitchen"; the sensor 12 in room 1, the lamp 13 in room 2; the scenes
    // sScenes, parsed; the short data built, as at the end of a start.
    void LoadEdit(const std::string& sScenes)
    {
        KolderClock::Freeze(At("2026-12-12 09:00:00"));
        Put("/etc/vesk-hx/D_Sensor.xml",
            "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
            "<deviceType>urn:x:device:Sensor:1</deviceType><staticJson>J_Sensor.json</staticJson></device></root>");
        Put("/etc/vesk-hx/J_Sensor.json", kTemplates);
        LoadWithServices("{\"sections\":[{\"id\":1,\"name\":\"Home\"}],"
                         "\"rooms\":[{\"id\":1,\"name\":\"Hall\",\"section\":1},"
                         "{\"id\":2,\"name\":\"Kitchen\",\"section\":1}],"
                         "\"Scene_Num_Next\":20,\"scenes\":" + sScenes +
                         ",\"devices\":[{\"id\":12,\"name\":\"Sensor\",\"room\":1,\"device_file\":\"D_Sensor.xml\","
                         "\"states\":[]},{\"id\":13,\"name\":\"Lamp\",\"room\":2}]}");
        if (HasFatalFailure())
            return;
        m_pEngine->m_tLastTimeCheck = KolderClock::Now();
        m_pEngine->m_szUDN = "uuid:test-controller";
        ParseScenes();
        m_pUserData->BuildShortData();
        m_pUserData->m_bDirty = false;
    }

    // Calls the handler with the parameters; the answer's text (the content type in *psType).
    std::string Call(Handler pHandler, const Params& params, std::string* psType = nullptr)
    {
        HX::hxc list(nullptr, false, 5);
        for (const auto& p : params)
            list.Assign(const_cast<char*>(p.second), -1, p.first, false, 0);
        char* pAnswer = nullptr;
        int iLength = 0;
        std::string sType = "json";
        EXPECT_EQ(((*m_pEngine).*pHandler)("", &list, "", pAnswer, iLength, sType), 1);
        std::string sAnswer = pAnswer ? std::string(pAnswer, size_t(iLength)) : "(none)";
        free(pAnswer);
        list.Free(false);
        if (psType)
            *psType = sType;
        return sAnswer;
    }
    std::string Device(const Params& p, std::string* psType = nullptr)
    {
        return Call(&HX::JobHandler_Hubrix::REQ_Device, p, psType);
    }
    std::string Room(const Params& p) { return Call(&HX::JobHandler_Hubrix::REQ_Room, p); }
    std::string SceneRequest(const Params& p) { return Call(&HX::JobHandler_Hubrix::REQ_Scene, p); }

    // The reasons of the pending restarts (engine alarm 9), in posting order.
    std::vector<std::string> Restarts()
    {
        std::vector<std::string> out;
        HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
        KolderLock lock(&pManager->m_AlarmMutex);
        for (const HX::AlarmInfo& info : pManager->m_listAlarmInfo)
            if (info.m_iType == HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD)
                out.push_back(info.m_pData ? static_cast<const char*>(info.m_pData) : "(none)");
        return out;
    }

    // The document as the file holds it once the save an edit asks for has run: an edit is saved a
    // moment after its answer (one write for a burst of edits), on the alarm thread; here at once.
    json_object* Written()
    {
        // A deferred write that a step of the edit posted itself (a device's deletion) goes first.
        // Written outside the alarm mutex: the write takes "Variable", which must not nest in it.
        std::vector<HX::UserDataWriteRecord*> vectRecords;
        HX::TakePendingAlarms(m_pEngine->m_pAlarmManager, HX::UserData::ALARM_WRITE, nullptr,
                              [&vectRecords](void* pData) {
                                  vectRecords.push_back(static_cast<HX::UserDataWriteRecord*>(pData));
                              });
        for (HX::UserDataWriteRecord* pRecord : vectRecords)
            m_pUserData->WriteUserData(pRecord);
        int iSoon = 0;
        HX::TakePendingAlarms(m_pEngine->m_pAlarmManager, HX::UserData::ALARM_COMMIT_SOON, nullptr,
                              [&iSoon](void*) { ++iSoon; });
        if (iSoon)
            m_pUserData->AlarmCallback(HX::UserData::ALARM_COMMIT_SOON, nullptr);
        char* sText = m_pUserData->GetUncompressedDataFromFile("/etc/vesk/user_data.json.lzo");
        json_object* p = sText ? json_tokener_parse(sText) : nullptr;
        free(sText);
        m_vectParsed.push_back(p);
        return p;
    }
    std::string Plain(json_object* p) { return p ? json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN) : "null"; }
    std::string Member(json_object* p, const char* sKey) { return Plain(HX::SceneJson::Member(p, sKey)); }
    std::string Document() { return Plain(m_pUserData->m_pJson_Root); }
    std::string Recorded() { return Plain(m_pEngine->m_pJson_RecordedActions); }
    // The element with that "id" of the document's array sArray.
    static json_object* EntryOf(json_object* pDoc, const char* sArray, int iId)
    {
        return HX::JobHandler_Hubrix::GetArrayWithId(HX::SceneJson::Member(pDoc, sArray), iId, nullptr);
    }
    static json_object* RoomOf(json_object* pDoc, int iRoom) { return EntryOf(pDoc, "rooms", iRoom); }

    void TearDown() override
    {
        for (json_object* p : m_vectParsed)
            if (p)
                json_object_put(p);
        AutomationTest::TearDown();
    }

    std::vector<json_object*> m_vectParsed;
};

TEST_F(EditRequestTest, DeviceRenameMovesToANewRoomAndRestarts)
{
    LoadEdit("[]");
    const int32_t tLoad = m_pUserData->m_tLoadTime;
    const int iVersion = m_pUserData->m_iDataVersion_Variables;
    KolderClock::Advance(5000);
    EXPECT_EQ(Device({{"device", "13"}, {"action", "rename"}, {"name", "Desk Lamp"}, {"room", "Study"}}), "OK");
    HX::Device_Basic* pLamp = AutomationTest::Device(13);
    EXPECT_EQ(pLamp->m_sDescription, "Desk Lamp");
    const int iStudy = m_pUserData->FetchOrCreateRoom("Study", nullptr, false);
    EXPECT_EQ(iStudy, 3);
    EXPECT_EQ(pLamp->m_iRoom_Num, 3);
    EXPECT_EQ(Restarts(), (std::vector<std::string>{"Device Change"}));
    EXPECT_EQ(m_pUserData->m_tLoadTime, int32_t(At("2026-12-12 09:00:05")));
    EXPECT_NE(m_pUserData->m_tLoadTime, tLoad);
    EXPECT_GT(m_pUserData->m_iDataVersion_Variables, iVersion);
    // Written at once.
    json_object* pFile = Written();
    EXPECT_EQ(Member(RoomOf(pFile, 3), "name"), "\"Study\"");
    json_object* pEntry = EntryOf(pFile, "devices", 13);
    EXPECT_EQ(Member(pEntry, "name"), "\"Desk Lamp\"");
    EXPECT_EQ(Member(pEntry, "room"), "\"3\"");

    // Nothing to change still restarts.
    EXPECT_EQ(Device({{"device", "13"}, {"action", "rename"}}), "OK");
    EXPECT_EQ(Restarts(), (std::vector<std::string>{"Device Change", "Device Change"}));
}

TEST_F(EditRequestTest, DeviceDescriptionDeleteAndRefusals)
{
    LoadEdit("[]");
    const std::string sBefore = Document();
    const Params refused[] = {
        {},  // no description yet
        {{"device", "99"}, {"action", "rename"}},
        {{"device", "13"}},
        {{"device", "13"}, {"action", "move"}},
        {{"device", "1x"}, {"action", "delete"}},
        {{"device", "-13"}, {"action", "delete"}},
        {{"device", "13"}, {"action", "rename"}, {"name", "X"}, {"section", "one"}},
    };
    for (const Params& c : refused)
        EXPECT_EQ(Device(c), "ERROR") << (c.empty() ? "(none)" : c[0].second);
    EXPECT_EQ(Document(), sBefore);
    EXPECT_TRUE(Restarts().empty());

    char sRoot[] = "<?xml version=\"1.0\"?><root><device/></root>";
    g_pDeviceDescription = sRoot;
    g_iDeviceDescriptionSize = int(strlen(sRoot));
    std::string sType;
    EXPECT_EQ(Device({}, &sType), sRoot);
    EXPECT_EQ(sType, "xml");
    g_pDeviceDescription = nullptr;
    g_iDeviceDescriptionSize = 0;

    EXPECT_EQ(Device({{"device", "13"}, {"action", "delete"}}), "OK");
    EXPECT_EQ(EntryOf(Written(), "devices", 13), nullptr);
    EXPECT_TRUE(AutomationTest::Device(13)->m_bDeleted);
    EXPECT_TRUE(Restarts().empty());
}

TEST_F(EditRequestTest, RoomRequestsAlwaysRestart)
{
    LoadEdit("[]");
    EXPECT_EQ(Room({{"action", "create"}}), "ERROR");
    EXPECT_EQ(Restarts(), (std::vector<std::string>{"Room Change"}));

    EXPECT_EQ(Room({{"action", "create"}, {"name", "Attic"}}), "OK");
    EXPECT_EQ(m_pUserData->FetchOrCreateRoom("Attic", nullptr, false), 3);

    // Only section 0: nothing to do, yet the document is marked.
    m_pUserData->m_bDirty = false;
    EXPECT_EQ(Room({{"action", "rename"}, {"room", "2"}, {"section", "0"}}), "ERROR");
    EXPECT_TRUE(m_pUserData->m_bDirty);

    EXPECT_EQ(Room({{"action", "rename"}, {"room", "2"}, {"name", "Galley"}, {"section", "7"}}), "OK");
    json_object* pShort = RoomOf(m_pUserData->m_pJson_Short, 2);
    EXPECT_EQ(Plain(pShort), R"({"name":"Galley","id":2,"section":7})");
    EXPECT_EQ(Member(RoomOf(Written(), 2), "name"), "\"Galley\"");
    EXPECT_EQ(m_pUserData->FetchOrCreateRoom("Galley", nullptr, false), 2);

    // Delete: the devices of the room move to no room; the room leaves both arrays, no null behind.
    EXPECT_EQ(Room({{"action", "delete"}, {"room", "1"}}), "OK");
    EXPECT_EQ(AutomationTest::Device(12)->m_iRoom_Num, 0);
    EXPECT_EQ(AutomationTest::Device(13)->m_iRoom_Num, 2);
    EXPECT_EQ(m_pUserData->m_hxc_Room.GetInt(1), nullptr);
    json_object* pFile = Written();
    EXPECT_EQ(Member(pFile, "rooms"), R"([{"id":2,"name":"Galley","section":7},{"id":3,"name":"Attic","section":1}])");
    EXPECT_EQ(Member(EntryOf(pFile, "devices", 12), "room"), "\"0\"");
    EXPECT_EQ(Member(m_pUserData->m_pJson_Short, "rooms"),
              R"([{"name":"Galley","id":2,"section":7},{"id":3,"name":"Attic","section":1}])");

    for (const Params& bad : {Params{{"action", "delete"}, {"room", "x"}}, Params{{"action", "delete"}, {"room", "9"}},
                              Params{{"action", "rename"}, {"room", "2"}, {"section", "2b"}}, Params{}})
        EXPECT_EQ(Room(bad), "ERROR");
    EXPECT_EQ(Restarts().size(), 9u);
}

TEST_F(EditRequestTest, NullPlacesOfOlderDocumentsAreDroppedAtLoad)
{
    LoadEdit(R"([null,{"id":4,"name":"Kept"},null])");
    EXPECT_EQ(m_pUserData->m_hxc_Scene_Find(4)->m_sName, "Kept");
    EXPECT_EQ(Member(m_pUserData->m_pJson_Root, "scenes").substr(0, 9), R"([{"id":4,)");
    json_object* pRooms = HX::SceneJson::Member(m_pUserData->m_pJson_Root, "rooms");
    json_object_array_put_idx(pRooms, 0, nullptr);
    json_object_array_add(HX::SceneJson::Member(m_pUserData->m_pJson_Root, "scenes"), nullptr);
    m_pUserData->CommitToDatabase(false, true);
    const std::string sWritten = Member(Written(), "scenes");
    EXPECT_EQ(sWritten.substr(0, 9), R"([{"id":4,)") << sWritten;
    EXPECT_EQ(sWritten.substr(sWritten.size() - 6), ",null]") << sWritten;

    // A fresh start on a file that holds empty places: they are skipped and dropped, so the
    // answers and the next write list none.
    DrainAlarms();
    m_pEngine.reset();
    m_pEngine.reset(new HX::JobHandler_Hubrix(false));
    m_pUserData = m_pEngine->m_pUserData = new HX::UserData(m_pEngine.get());
    ASSERT_TRUE(m_pUserData->Load());
    m_pEngine->m_pAlarmManager->m_bRunning = false;
    EXPECT_EQ(m_pUserData->m_hxc_Room.GetInt(1), nullptr);
    EXPECT_NE(m_pUserData->m_hxc_Room.GetInt(2), nullptr);
    EXPECT_NE(m_pUserData->m_hxc_Scene_Find(4), nullptr);
    EXPECT_EQ(Member(m_pUserData->m_pJson_Root, "scenes").find("null"), std::string::npos);
    EXPECT_EQ(Member(m_pUserData->m_pJson_Root, "rooms"), R"([{"id":2,"name":"Kitchen","section":1}])");
}

TEST_F(EditRequestTest, SceneCreateReplacesInPlaceAndTheOldTimerIsGone)
{
    LoadEdit(R"([{"id":1,"name":"Morning","timers":[{"name":"t","type":1,"interval":"10m"}]},)"
             R"({"id":2,"name":"Other"}])");
    HX::Scene* pOld = Scene(1);
    ASSERT_EQ(pOld->m_hxc_Timer.m_iCount, 1);
    HX::Timer* pOldTimer = TimerOf(pOld, 0);
    ASSERT_EQ(TimerAlarms().size(), 1u);

    // An id that names no scene: a new number from Scene_Num_Next.
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"id":7,"name":"Fresh","room":2})"}}), "OK");
    ASSERT_NE(Scene(20), nullptr);
    EXPECT_EQ(Scene(7), nullptr);
    EXPECT_EQ(Scene(20)->m_sName, "Fresh");
    EXPECT_EQ(Plain(Scene(20)->m_pJson_ShortData).find(R"("id":20,"name":"Fresh","room":2)"), 1u);

    // The id of a scene: replaced where it stood, in both documents, with its number.
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"id":1,"name":"Evening"})"}}), "OK");
    HX::Scene* pNew = Scene(1);
    ASSERT_NE(pNew, nullptr);
    EXPECT_NE(pNew, pOld);
    EXPECT_EQ(Member(json_object_array_get_idx(HX::SceneJson::Member(Written(), "scenes"), 0), "name"), "\"Evening\"");
    json_object* pShortScenes = HX::SceneJson::Member(m_pUserData->m_pJson_Short, "scenes");
    EXPECT_EQ(HX::JobHandler_Hubrix::json_object_array_find(pShortScenes, pNew->m_pJson_ShortData), 0);
    EXPECT_EQ(SceneRequest({{"action", "list"}, {"scene", "1"}}), Plain(pNew->m_pJson));

    // The old timer's alarm is gone; one already on its way when the scene went neither runs
    // the old scene nor comes back.
    EXPECT_TRUE(TimerAlarms().empty());
    KolderClock::Advance(600 * 1000);
    m_pEngine->m_tLastTimeCheck = KolderClock::Now();
    m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_SCENE_TIMER, pOldTimer);
    EXPECT_EQ(pOldTimer->m_tLastRun, 0);
    EXPECT_EQ(pOld->m_tLastRun, 0);
    EXPECT_TRUE(TimerAlarms().empty());
    EXPECT_EQ(LinesWith("skip timer: t of a removed scene").size(), 1u);
}

TEST_F(EditRequestTest, SceneRenameAndDeleteStopItsTrigger)
{
    LoadEdit(R"([{"id":1,"name":"Alarm","triggers":[{"device":12,"template":1,"name":"door"}]}])");
    HX::Scene* pScene = Scene(1);
    ASSERT_EQ(pScene->m_hxc_Event.m_iCount, 1);

    EXPECT_EQ(SceneRequest({{"action", "rename"}, {"scene", "1"}, {"name", "Siren"}, {"room", "Porch"}}), "OK");
    const int iPorch = m_pUserData->FetchOrCreateRoom("Porch", nullptr, false);
    EXPECT_EQ(iPorch, 3);
    json_object* pStored = json_object_array_get_idx(HX::SceneJson::Member(Written(), "scenes"), 0);
    EXPECT_EQ(Member(pStored, "name"), "\"Siren\"");
    EXPECT_EQ(Member(pStored, "room"), "3");
    EXPECT_EQ(Member(pScene->m_pJson_ShortData, "name"), "\"Siren\"");

    // Still armed after a rename: the trigger runs it.
    Variable("Tripped")->m_szValue_set("1", false, false);
    EXPECT_EQ(pScene->m_tLastRun, int32_t(At("2026-12-12 09:00:00")));

    KolderClock::Advance(60 * 1000);
    EXPECT_EQ(SceneRequest({{"action", "delete"}, {"scene", "1"}}), "OK");
    EXPECT_EQ(Scene(1), nullptr);
    EXPECT_EQ(Member(Written(), "scenes"), "[]");
    EXPECT_EQ(Member(m_pUserData->m_pJson_Short, "scenes"), "[]");
    Variable("Tripped")->m_szValue_set("0", false, false);
    Variable("Tripped")->m_szValue_set("1", false, false);
    EXPECT_EQ(pScene->m_tLastRun, int32_t(At("2026-12-12 09:00:00")));
    EXPECT_EQ(SceneRequest({{"action", "delete"}, {"scene", "1"}}), "ERROR");
    EXPECT_EQ(SceneRequest({{"action", "list"}, {"scene", "1"}}), "ERROR");
}

TEST_F(EditRequestTest, RecordingBecomesASceneThatRuns)
{
    LoadEdit("[]");
    HX::Device_Basic* pSensor = AutomationTest::Device(12);
    ASSERT_NE(pSensor->m_pDevice_Hubrix, nullptr);
    auto Run = [&](HX::Device_Basic* pDevice, const char* sService, const char* sAction) {
        HX::hxc arguments(nullptr, false, 1);
        arguments.Assign(const_cast<char*>("1"), -1, "newArmedValue", false, -1);
        m_pEngine->RunActionAndRelease(pDevice, sService, sAction, &arguments);
    };

    EXPECT_EQ(SceneRequest({{"action", "pause"}}), "ERROR");  // not recording
    EXPECT_EQ(SceneRequest({{"action", "record"}}), "OK");
    Run(pSensor, kSensor, "SetArmed");
    EXPECT_EQ(SceneRequest({{"action", "pause"}, {"seconds", "0"}}), "OK");
    Run(nullptr, kGateway, "SetHouseMode");
    EXPECT_EQ(SceneRequest({{"action", "pause"}, {"seconds", "4"}}), "OK");
    EXPECT_EQ(SceneRequest({{"action", "listrecord"}}),
              std::string(R"([{"id":1,"action":{"device":12,"service":")") + kSensor +
                  R"(","action":"SetArmed","arguments":[{"name":"newArmedValue","value":"1"}]}},{"id":2,"delay":1},)"
                  R"({"id":3,"action":{"device":0,"service":")" + kGateway +
                  R"(","action":"SetHouseMode","arguments":[{"name":"newArmedValue","value":"1"}]}},)"
                  R"({"id":4,"delay":4}])");
    // Ids are positions at recording time: 4 is still found after 2 went.
    EXPECT_EQ(SceneRequest({{"action", "deleterecord"}, {"number", "4"}}), "OK");
    EXPECT_EQ(SceneRequest({{"action", "deleterecord"}, {"number", "4"}}), "ERROR");
    EXPECT_EQ(SceneRequest({{"action", "stoprecord"}}), "OK");
    Run(pSensor, kSensor, "SetArmed");  // not recorded any more
    EXPECT_EQ(json_object_array_length(m_pEngine->m_pJson_RecordedActions), 4u);

    EXPECT_EQ(SceneRequest({{"action", "saverecord"}, {"name", "Recorded"}, {"room", "Kitchen"}}), "OK");
    EXPECT_EQ(m_pEngine->m_pJson_RecordedActions, nullptr);
    EXPECT_FALSE(m_pEngine->m_bRecordingScene);
    EXPECT_EQ(SceneRequest({{"action", "saverecord"}}), "ERROR");
    HX::Scene* pSaved = Scene(20);
    ASSERT_NE(pSaved, nullptr);
    EXPECT_EQ(m_pUserData->m_iScene_Num_Next, 21);
    json_object* pStored = EntryOf(Written(), "scenes", 20);
    EXPECT_EQ(Member(pStored, "name"), "\"Recorded\"");
    EXPECT_EQ(Member(pStored, "room"), "2");
    EXPECT_EQ(Member(pStored, "groups"),
              std::string(R"([{"delay":0,"actions":[{"device":12,"service":")") + kSensor +
                  R"(","action":"SetArmed","arguments":[{"name":"newArmedValue","value":"1"}]}]},)"
                  R"({"delay":1,"actions":[{"device":"0","service":")" + kGateway +
                  R"(","action":"SetHouseMode","arguments":[{"name":"newArmedValue","value":"1"}]}]}])");
    EXPECT_EQ(Plain(pSaved->m_pJson_ShortData).find(R"("id":20,"name":"Recorded","room":2)"), 1u);
    ASSERT_EQ(pSaved->m_hxc_Scene_Entry.m_iCount, 2);

    // Run by hand: the sensor's action at once, the controller's a second later; the recorder
    // sees both.
    m_pEngine->m_pJson_RecordedActions = json_object_new_array();
    m_pEngine->m_bRecordingScene = true;
    EXPECT_EQ(pSaved->RunScene(false, nullptr, nullptr, nullptr), 1);
    auto* pLater = static_cast<HX::Scene_Entry*>(pSaved->m_hxc_Scene_Entry.m_pPointers[1]);
    EXPECT_EQ(pLater->m_pDevice_Basic, nullptr);
    KolderClock::Advance(1000);
    m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_SCENE_ENTRY, pLater);
    const std::string sRan = Recorded();
    EXPECT_NE(sRan.find(R"({"id":1,"action":{"device":12,)"), std::string::npos) << sRan;
    const std::string sGatewayRan =
        R"({"id":2,"action":{"device":0,"service":")" + std::string(kGateway) + R"(","action":"SetHouseMode")";
    EXPECT_NE(sRan.find(sGatewayRan), std::string::npos) << sRan;
}

TEST_F(EditRequestTest, BadSceneInputChangesNothing)
{
    LoadEdit(R"([{"id":1,"name":"Only","groups":[]}])");
    EXPECT_EQ(SceneRequest({{"action", "record"}}), "OK");
    const std::string sBefore = Document();
    const std::string sShortBefore = Plain(m_pUserData->m_pJson_Short);
    const Params cases[] = {
        {},
        {{"action", "fly"}},
        {{"action", "list"}, {"scene", "one"}},
        {{"action", "list"}, {"scene", "9"}},
        {{"action", "rename"}, {"scene", "1x"}, {"name", "N"}},
        {{"action", "rename"}, {"scene", "1"}},
        {{"action", "delete"}, {"scene", " 1"}},
        {{"action", "pause"}, {"seconds", "5s"}},
        {{"action", "pause"}, {"seconds", "-1"}},
        {{"action", "deleterecord"}, {"number", "x"}},
        {{"action", "deleterecord"}},
        {{"action", "create"}},
    };
    for (const Params& c : cases)
        EXPECT_EQ(SceneRequest(c), "ERROR") << (c.empty() ? "(none)" : c[0].second);
    // A scene text that is no JSON object is answered with the reason.
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"([{"id":1}])"}}), "ERROR: error: not a JSON object");
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"("text")"}}), "ERROR: error: not a JSON object");
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"id":1,)"}}), "ERROR: error: malformed JSON (incomplete)");
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"name":"\udc00"})"}}),
              "ERROR: error: a text holds a lone surrogate");
    // So is one whose fields the scene's loader would not read back, as a merge refuses them; the
    // scene it names stays as it was.
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"id":1,"name":"New","timers":"x"})"}}),
              "ERROR: error: scene.timers must be an array");
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"name":"New","room":"Den"})"}}),
              "ERROR: error: scene.room must be an integer");
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"name":"New","groups":{}})"}}),
              "ERROR: error: scene.groups must be an array");
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"name":"New","triggers":5})"}}),
              "ERROR: error: scene.triggers must be an array");
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"id":"one","name":"New"})"}}),
              "ERROR: error: scene.id must be an integer");
    EXPECT_EQ(Document(), sBefore);
    EXPECT_EQ(Plain(m_pUserData->m_pJson_Short), sShortBefore);
    EXPECT_EQ(Recorded(), "[]");
    EXPECT_EQ(Scene(1)->m_sName, "Only");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::REQ_Scene create bad json 10 bytes").size(), 1u);
}
}  // namespace

namespace
{
TEST_F(EditRequestTest, EditedScenesLeaveNoSlotsInTheHooksOfTheSwitchTheyWatch)
{
    // As a user interface edits scenes for months: a new scene switching the lamp on is created,
    // and the one before it deleted. Each scene watches the lamp's state while it exists.
    LoadEdit("[]");
    HX::Device_Variable* pStatus =
        m_pUserData->m_hxc_Device_Basic_Find(13)->GetDevice_Variable(kSwitchPower, "Status", true);
    pStatus->m_szValue_set("0", false, false);
    auto SceneJson = [](int i) {
        return "{\"name\":\"Lamp " + std::to_string(i) + "\",\"groups\":[{\"actions\":[{\"device\":13,"
               "\"service\":\"" + std::string(kSwitchPower) + "\",\"action\":\"SetTarget\",\"arguments\":"
               "[{\"name\":\"newTargetValue\",\"value\":\"1\"}]}]}]}";
    };
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(SceneRequest({{"action", "create"}, {"json", SceneJson(i).c_str()}}), "OK");
        if (i > 0)
        {
            const std::string sBefore = std::to_string(20 + i - 1);
            ASSERT_EQ(SceneRequest({{"action", "delete"}, {"scene", sBefore.c_str()}}), "OK");
        }
    }
    EXPECT_EQ(pStatus->m_hxc_Hooks.m_iCount, 1) << "one slot for the one scene left";
    // The scene left still follows the lamp.
    HX::Scene* pLast = Scene(219);
    ASSERT_NE(pLast, nullptr);
    EXPECT_FALSE(pLast->m_bActive);
    pStatus->m_szValue_set("1", false, false);
    EXPECT_TRUE(pLast->m_bActive);
    ASSERT_EQ(SceneRequest({{"action", "delete"}, {"scene", "219"}}), "OK");
    EXPECT_EQ(pStatus->m_hxc_Hooks.m_iCount, 0);
}

// Scenes edited for months: every replaced or deleted scene is freed as soon as no run holds it,
// its timer never fires again, and the lists and documents keep no place for it.
TEST_F(EditRequestTest, RetiredScenesAreFreedOnceNothingHoldsThem)
{
    const std::string sTimer = R"("timers":[{"name":"t","type":1,"interval":"10m"}])";
    LoadEdit(R"([{"id":1,"name":"Timed",)" + sTimer + R"(},{"id":2,"name":"Busy"}])");
    auto PendingOf = [&](int iType) {
        size_t n = 0;
        HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
        KolderLock lock(&pManager->m_AlarmMutex);
        for (const HX::AlarmInfo& info : pManager->m_listAlarmInfo)
            n += info.m_iType == iType ? 1 : 0;
        return n;
    };
    // What the main alarm thread does with the alarm the retirements post.
    auto Free = [&] {
        EXPECT_GT(PendingOf(HX::UserData::ALARM_FREE_RETIRED_SCENES), 0u);
        DrainAlarms();
        m_pUserData->AlarmCallback(HX::UserData::ALARM_FREE_RETIRED_SCENES, nullptr);
        return m_pUserData->RetiredSceneCount();
    };
    ASSERT_EQ(TimerAlarms().size(), 1u);

    // A run of "Busy" is on its way on another thread when a request replaces the scene.
    auto pRun = std::make_unique<HX::Scene::Held>(Scene(2));
    EXPECT_EQ(SceneRequest({{"action", "create"}, {"json", R"({"id":2,"name":"Busy again"})"}}), "OK");
    for (int i = 0; i < 100; ++i)
    {
        // The timed scene replaced, and a new scene with a timer created and deleted.
        const std::string sReplace = R"({"id":1,"name":"Timed )" + std::to_string(i) + R"(",)" + sTimer + "}";
        const std::string sBrief = "{\"name\":\"Brief\"," + sTimer + "}";
        ASSERT_EQ(SceneRequest({{"action", "create"}, {"json", sReplace.c_str()}}), "OK");
        ASSERT_EQ(SceneRequest({{"action", "create"}, {"json", sBrief.c_str()}}), "OK");
        const std::string sNumber = std::to_string(20 + i);
        ASSERT_NE(Scene(20 + i), nullptr);
        ASSERT_EQ(SceneRequest({{"action", "delete"}, {"scene", sNumber.c_str()}}), "OK");
    }
    EXPECT_EQ(TimerAlarms().size(), 1u);  // the current timed scene's alone
    EXPECT_EQ(Free(), 1u);                // only the scene the run still holds
    pRun.reset();                         // the run ends
    EXPECT_EQ(Free(), 0u);

    EXPECT_EQ(m_pUserData->m_hxc_Scene.m_iCount, 2);
    EXPECT_EQ(Scene(1)->m_sName, "Timed 99");
    EXPECT_EQ(Scene(2)->m_sName, "Busy again");
    for (const std::string& sList : {Member(Written(), "scenes"), Member(m_pUserData->m_pJson_Root, "scenes"),
                                     Member(m_pUserData->m_pJson_Short, "scenes")})
    {
        EXPECT_EQ(sList.find("null"), std::string::npos) << sList;
        EXPECT_EQ(sList.find("Brief"), std::string::npos) << sList;
    }
    EXPECT_EQ(json_object_array_length(HX::SceneJson::Member(m_pUserData->m_pJson_Root, "scenes")), 2u);
}
}  // namespace
