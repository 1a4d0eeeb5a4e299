// Running scenes on a real engine: the groups now and later (engine alarm 2), the skip of a device
// operated directly after the start, revert entries, door locks, category lists, paused scenes,
// the users' alert and the scene's Lua, the force-success window, house modes and the pending
// records kept across a restart.
#include <lua.hpp>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include "Engine/JobHandler_Hubrix.h"
#include "Hubrix/UserData/tests/SceneRunFixture.h"
#include "Lua/LuaInterface.h"
#include "UserData/Event.h"
#include "UserData/Alert.h"

namespace
{
using HX::JobHandler_Hubrix;
using Strings = std::vector<std::string>;

TEST_F(SceneRunTest, GroupsRunNowAndAtTheirDelayAndSkipDevicesOperatedMeanwhile)
{
    Load("[{\"id\":1,\"name\":\"Evening\",\"groups\":["
         "{\"delay\":0,\"actions\":[" + Switch(21, "1") + "," + Switch(22, "1") + "]},"
         "{\"delay\":30,\"actions\":[" + Switch(21, "0") + "," + Switch(22, "0") + "]},"
         "{\"delay\":20,\"actions\":[{\"device\":23,\"revert\":1}]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    Set(23, kSwitch, "Status", "1");
    Set(23, kDimming, "LoadLevelStatus", "40");
    HX::Scene* pScene = Scene(1);

    // The first group runs on this thread before RunScene returns; each 30-s action is one alarm
    // due at the same moment; the revert remembers the level and waits for its own delay.
    EXPECT_EQ(pScene->RunScene(false, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Sent(), (Strings{"21 SetTarget 1", "22 SetTarget 1"}));
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_SCENE_ENTRY), (std::vector<long>{30, 30, 20}));
    EXPECT_EQ(pScene->m_tLastRun, kStart);
    EXPECT_EQ(DeviceTest::Int(pScene->m_pJson, "last_run"), int(kStart));

    // Lamp A is switched by hand 10 s in; the dimmer is dimmed meanwhile.
    Advance(10);
    Direct(21, "1");
    Sent();
    Advance(9);
    EXPECT_EQ(Fire(JobHandler_Hubrix::ALARM_SCENE_ENTRY, kOnlyDue), 0);
    // A restore asked for before its time does nothing.
    EXPECT_TRUE(pScene->RunSceneEntry(Entry(pScene, 4), true, nullptr, false));
    EXPECT_EQ(Sent(), Strings{});

    Advance(1);
    EXPECT_EQ(Fire(JobHandler_Hubrix::ALARM_SCENE_ENTRY, kOnlyDue), 1);
    EXPECT_EQ(Sent(), (Strings{"23 SetLoadLevelTarget 40"}));
    Advance(10);
    EXPECT_EQ(Fire(JobHandler_Hubrix::ALARM_SCENE_ENTRY, kOnlyDue), 2);
    EXPECT_EQ(Sent(), (Strings{"22 SetTarget 0"}));
    EXPECT_EQ(LinesWith("Scene::RunSceneEntry device 21 action urn:upnp-org:serviceId:SwitchPower1/SetTarget "
                        "skipping because device changed")
                  .size(),
              1u);
}

TEST_F(SceneRunTest, SkipSecureSkipsDoorLocksOfTheFirstGroupOnly)
{
    const std::string sLock = Action(24, kLock, "SetTarget", "newTargetValue", "1");
    Load("[{\"id\":1,\"name\":\"Leave\",\"groups\":[{\"delay\":0,\"actions\":[" + sLock + "," + Switch(21, "0") +
         "]},{\"delay\":5,\"actions\":[" + sLock + "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Scene(1)->RunScene(true, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Sent(), (Strings{"21 SetTarget 0"}));
    EXPECT_EQ(LinesWith("Scene::RunSceneEntry skipping secure device 24").size(), 1u);
    Advance(5);
    EXPECT_EQ(Fire(JobHandler_Hubrix::ALARM_SCENE_ENTRY, kOnlyDue), 1);
    EXPECT_EQ(Sent(), (Strings{"24 SetTarget 1"}));
}

TEST_F(SceneRunTest, CategoryLists)
{
    Load("[{\"id\":1,\"name\":\"Lock\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "," +
         Action(24, kLock, "SetTarget", "newTargetValue", "1") + "]}]},"
         "{\"id\":2,\"name\":\"Sensor\",\"groups\":[{\"actions\":[" +
         Action(25, kSensorService, "SetArmed", "newArmedValue", "1") + "]}]},"
         "{\"id\":3,\"name\":\"Gateway\",\"groups\":[{\"actions\":[{\"device\":\"0\",\"service\":\"s\",\"action\":\"a\"}]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    struct
    {
        const char* sList;
        bool bLockScene, bSensorScene, bGatewayScene;
    } cases[] = {
        {"7", true, false, false},     {"4.3", false, true, false}, {"4.2", false, false, false},
        {"4", false, true, false},     {"2,7", true, false, false}, {"x,7", true, false, false},
        {"abc,0.3", false, false, false}, {"", false, false, false}, {"3.0", true, false, false},
        // Each number is read as the category fan-out reads it: blanks before it and text after it
        // change nothing, so a list with blanks refuses exactly what the same list without does.
        {"7x", true, false, false},    {"1,3", true, false, false}, {"1, 3", true, false, false},
        {" 7 ,1", true, false, false}, {"4. 3", false, true, false}, {"1, 5", false, false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Scene(1)->ContainsCategories(c.sList), c.bLockScene) << c.sList;
        EXPECT_EQ(Scene(2)->ContainsCategories(c.sList), c.bSensorScene) << c.sList;
        EXPECT_EQ(Scene(3)->ContainsCategories(c.sList), c.bGatewayScene) << c.sList;
    }
    EXPECT_FALSE(Scene(1)->ContainsCategories(nullptr));
}

TEST_F(SceneRunTest, APausedSceneRefusesEveryCause)
{
    Load("[{\"id\":1,\"name\":\"Off\",\"paused\":1,\"users\":\"7\",\"groups\":[{\"actions\":[" + Switch(21, "1") +
         "]}],\"geofences\":[{\"idgeofence\":9,\"iduser\":5,\"status\":\"Enter\",\"enabled\":1}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    EXPECT_EQ(pScene->RunScene(false, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pScene->RunScene(0, nullptr, false), 0);
    m_pEngine->AlarmCallback(JobHandler_Hubrix::ALARM_RUN_SCENE, pScene);
    pScene->SetGeofence(5, "Enter", 9);
    EXPECT_EQ(Sent(), Strings{});
    EXPECT_EQ(Pending(HX::UserData::ALARM_SEND_ALERT), 0);
    EXPECT_EQ(pScene->m_tLastRun, 0);
    EXPECT_EQ(LinesWith("Scene::RunScene paused 1 Off").size(), 3u);
}

TEST_F(SceneRunTest, UsersAreToldEvenWhenTheLuaRefuses)
{
    struct
    {
        const char* sLua;
        int iResult;
    } cases[] = {{"return false", 0}, {"error('broken')", 1}, {"return 5", 1}, {"return true", 1}};
    std::string sScenes = "[";
    for (int i = 0; i < 4; ++i)
        sScenes += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i + 1) + ",\"name\":\"S" +
                   std::to_string(i + 1) + "\",\"users\":\"7,8\",\"lua\":\"" + cases[i].sLua +
                   "\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "]}]}";
    Load(sScenes + "]");
    ASSERT_FALSE(HasFatalFailure());

    // Without the global Lua interface a scene with Lua does not run.
    EXPECT_EQ(Scene(4)->RunScene(false, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(LinesWith("Scene::RunScene jobhandler").size(), 1u);
    DrainAlarms();

    // The scenes' code as the engine generated it, in a real Lua 5.1 state.
    m_pEngine->m_pLuaInterface_Global = new HX::LuaInterface(m_pEngine.get(), nullptr, "scenes");
    ASSERT_TRUE(m_pEngine->m_pLuaInterface_Global->RunCode(m_pEngine->m_sGlobalLua_ScenesEvents.c_str()));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Scene(i + 1)->RunScene(false, nullptr, nullptr, nullptr), cases[i].iResult) << cases[i].sLua;
        EXPECT_EQ(Sent().size(), size_t(cases[i].iResult)) << cases[i].sLua;
        EXPECT_EQ(Pending(HX::UserData::ALARM_SEND_ALERT), 1) << cases[i].sLua;
        DrainAlarms();
    }

    // A run caused by a variable reports the variable, the value and the trigger's number.
    HX::Scene* pScene = Scene(2);
    HX::Device_Variable* pVariable = Variable(21, kSwitch, "Status");
    HX::Event trigger;
    trigger.m_iEvent_Num = 77;
    trigger.m_pDevice_Basic = Device(21);
    ASSERT_EQ(pScene->RunScene(false, &trigger, pVariable, "1"), 1);
    HX::Alert* pAlert = nullptr;
    {
        KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
        for (const HX::AlarmInfo& info : m_pEngine->m_pAlarmManager->m_listAlarmInfo)
            if (info.m_iType == HX::UserData::ALARM_SEND_ALERT)
                pAlert = static_cast<HX::Alert*>(info.m_pData);
    }
    ASSERT_NE(pAlert, nullptr);
    EXPECT_EQ(pAlert->m_pDevice, Device(21));
    EXPECT_EQ(pAlert->m_iEventType, 3);
    EXPECT_EQ(pAlert->m_iSourceType, 3);
    EXPECT_EQ(pAlert->m_iArgument, 77);
    EXPECT_EQ(pAlert->m_sCode, "Status");
    EXPECT_EQ(pAlert->m_sNewValue, "1");
    EXPECT_EQ(pAlert->m_sDescription, "S2");
    EXPECT_EQ(pAlert->m_sUsers, "7,8");
    EXPECT_FALSE(pAlert->m_bCopy);
    EXPECT_EQ(pAlert->m_tLocalTimestamp, int64_t(kStart));
}

TEST_F(SceneRunTest, ARunByHandSucceedsForTenSecondsThenTheVersionMovesOnce)
{
    Load("[{\"id\":1,\"name\":\"Hand\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);

    // By hand: the scene's UDN through the action router, as a UPnP client or a scene device would.
    auto byHand = [&](int iNumber) {
        UpnpActionRequest* pRequest = UpnpActionRequest_new();
        UpnpActionRequest_strcpy_ActionName(pRequest, "RunScene");
        UpnpActionRequest_strcpy_DevUDN(pRequest,
                                        ("uuid:" + JobHandler_Hubrix::GenerateUUID(0, iNumber, true)).c_str());
        UpnpActionRequest_strcpy_ServiceID(pRequest, "urn:domovia-com:serviceId:HomeAutomationGateway1");
        m_pEngine->HandleActionRequest(pRequest, nullptr, nullptr, nullptr);
        const int iError = UpnpActionRequest_get_ErrCode(pRequest);
        const std::string sError = UpnpActionRequest_get_ErrStr_cstr(pRequest);
        if (IXML_Document* pResult = UpnpActionRequest_get_ActionResult(pRequest))
            ixmlDocument_free(pResult);
        UpnpActionRequest_delete(pRequest);
        return std::to_string(iError) + " " + sError;
    };
    EXPECT_EQ(byHand(9), "401 Invalid Scene");
    EXPECT_EQ(byHand(1), "0 ");
    EXPECT_EQ(Sent(), (Strings{"21 SetTarget 1"}));

    auto status = [&]() {
        json_object* p = json_object_new_object();
        pScene->AddState(p, 0);
        const int iStatus = Int(p, "status");
        json_object_put(p);
        return iStatus;
    };
    EXPECT_EQ(status(), 4);
    Advance(9);
    EXPECT_EQ(status(), 4);
    Advance(1);
    EXPECT_EQ(status(), -1);
    const int iVersion = m_pUserData->m_iDataVersion_Variables;
    EXPECT_EQ(Fire(JobHandler_Hubrix::ALARM_FORCE_SUCCESS, kOnlyDue), 0);
    Advance(1);
    EXPECT_EQ(Fire(JobHandler_Hubrix::ALARM_FORCE_SUCCESS, kOnlyDue), 1);
    EXPECT_EQ(m_pUserData->m_iDataVersion_Variables, iVersion + 1);
    EXPECT_EQ(int(pScene->m_iDataVersion), iVersion + 1);
}

TEST_F(SceneRunTest, HouseModesHoldForTriggersAndTimersButNotByHand)
{
    Load("[{\"id\":1,\"name\":\"Night\",\"modeStatus\":\"13\",\"groups\":[{\"actions\":[" + Switch(21, "1") +
         "]}]},{\"id\":2,\"name\":\"All\",\"modeStatus\":\"0\"},{\"id\":3,\"name\":\"None\"}]");
    ASSERT_FALSE(HasFatalFailure());
    struct
    {
        int iMode;
        bool b13;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, false}};
    for (const auto& c : cases)
    {
        m_pUserData->m_cHouseMode = uint8_t(c.iMode);
        EXPECT_EQ(Scene(1)->IsHouseModeValid(), c.b13) << c.iMode;
        EXPECT_TRUE(Scene(2)->IsHouseModeValid()) << c.iMode;
        EXPECT_TRUE(Scene(3)->IsHouseModeValid()) << c.iMode;
    }
    m_pUserData->m_cHouseMode = 2;
    EXPECT_EQ(Scene(1)->RunScene(false, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Sent(), (Strings{"21 SetTarget 1"}));
}

TEST_F(SceneRunTest, SceneOffSwitchesTheLightsOfItsUndelayedEntries)
{
    Load("[{\"id\":1,\"name\":\"Lights\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "," + Switch(23, "1") + "," +
         Action(24, kLock, "SetTarget", "newTargetValue", "1") + "]},{\"delay\":9,\"actions\":[" + Switch(22, "1") +
         "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    Scene(1)->SceneOff();
    EXPECT_EQ(Sent(), (Strings{"21 SetTarget 0", "23 SetTarget 0"}));
}

TEST_F(SceneRunTest, PendingRecordsSurviveARestartButRestorePointsDoNot)
{
    Load("[{\"id\":1,\"name\":\"Later\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "]},"
         "{\"delay\":60,\"actions\":[" + Switch(22, "1") + ",{\"device\":23,\"revert\":1}]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    ASSERT_EQ(pScene->m_hxc_Scene_Entry.m_iCount, 3);
    pScene->RunScene(false, nullptr, nullptr, nullptr);
    Sent();
    Advance(20);

    // The stop saves both pending alarms; the next start re-arms the delayed action only.
    m_pEngine->SavePendingSceneCommands();
    auto tag = [&]() {
        const char* s = m_pUserData->GetTag("PendingScenes");
        return std::string(s ? s : "(none)");
    };
    const std::string sDue = std::to_string(kStart + 60);
    EXPECT_EQ(tag(),
              "2,1,0,22,0,0," + sDue + "|2,1,1,23,0,0," + sDue + "|");
    DrainAlarms();
    Entry(pScene, 1)->m_tDue = 0;
    m_pEngine->GetPendingSceneCommands();
    EXPECT_EQ(tag(), "");
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_SCENE_ENTRY), (std::vector<long>{40}));  // kStart + 60
    Advance(40);
    EXPECT_EQ(Fire(JobHandler_Hubrix::ALARM_SCENE_ENTRY, kOnlyDue), 1);
    EXPECT_EQ(Sent(), (Strings{"22 SetTarget 1"}));
}

TEST_F(SceneRunTest, DelayedRecordsOfBothTypesAndMalformedOnes)
{
    Load("[{\"id\":1,\"name\":\"Later\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "]},"
         "{\"delay\":60,\"actions\":[" + Switch(22, "1") + ",{\"device\":23,\"revert\":1}]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    const std::string sDue = std::to_string(kStart + 100);
    struct
    {
        int iType;
        std::string sRecord;
        int iPosition;  // the entry armed, -1 for none
    } cases[] = {
        {2, "2,1,0,22,0,0," + sDue, 1},   {3, "3,1,1,0,0,0," + sDue, 1},   {3, "3,1,2,0,0,0," + sDue, 2},
        {3, "3,1,0,0,0,0," + sDue, -1},   {3, "3,1,3,0,0,0," + sDue, -1},  {2, "2,1,1,23,0,0," + sDue, -1},
        {2, "2,1,0,22,0,0,0", -1},        {2, "2,1,0,22,0,1," + sDue, -1}, {9, "9,1,0,22,0,0," + sDue, -1},
        {2, "2,1,0,22", -1},              {2, "2,1,0,22,0,0,12x", -1},     {2, "2,1,0,2 2,0,0," + sDue, -1},
        {2, "2,1,,22,0,0," + sDue, -1},   {2, "2,1,0,22,0,0," + sDue + ",x", -1},
    };
    for (const auto& c : cases)
    {
        DrainAlarms();
        for (int i = 0; i < pScene->m_hxc_Scene_Entry.m_iCount; ++i)
            Entry(pScene, i)->m_tDue = 0;
        pScene->SetDelayedSceneEntry(c.iType, c.sRecord);
        std::vector<void*> armed;
        {
            KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
            for (const HX::AlarmInfo& info : m_pEngine->m_pAlarmManager->m_listAlarmInfo)
            {
                EXPECT_EQ(info.m_iType, c.iType) << c.sRecord;
                EXPECT_EQ(long(info.m_tTime), kStart + 100) << c.sRecord;
                armed.push_back(info.m_pData);
            }
        }
        if (c.iPosition < 0)
            EXPECT_TRUE(armed.empty()) << c.sRecord;
        else
        {
            EXPECT_EQ(armed, std::vector<void*>{Entry(pScene, c.iPosition)}) << c.sRecord;
            EXPECT_EQ(long(Entry(pScene, c.iPosition)->m_tDue), kStart + 100) << c.sRecord;
        }
    }
    EXPECT_EQ(LinesWith("Scene::SetDelayedSceneEntry scene 1 ignoring record").size(), 5u);

    // Type 3 continues the run after its entry.
    DrainAlarms();
    pScene->SetDelayedSceneEntry(3, "3,1,1,0,0,0," + sDue);
    Advance(100);
    EXPECT_EQ(Fire(JobHandler_Hubrix::ALARM_SCENE_CONTINUE, kOnlyDue), 1);
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_SCENE_ENTRY), (std::vector<long>{60}));  // kStart + 160
    EXPECT_EQ(Sent(), Strings{});
}
}  // namespace
