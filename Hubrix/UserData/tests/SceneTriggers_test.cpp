// Scene triggers: the parse against the device's event templates, the comparison operators, the
// time window, and the evaluation the device model starts when a watched variable is set.
#include <lua.hpp>

#include "Hubrix/UserData/tests/SceneAutomationFixture.h"
#include "Lua/LuaInterface.h"
#include "UserData/Event_Entry.h"

namespace
{
class TriggerTest : public AutomationTest
{
public:
    // One scene (id 1) with the triggers sTriggers, parsed on Saturday 2026-12-12 at 09:00 UTC.
    HX::Scene* ParseTriggers(const std::string& sTriggers, const std::string& sExtra = "")
    {
        Load("[{\"id\":1,\"name\":\"Alarm\"" + sExtra + ",\"triggers\":" + sTriggers + "}]", At("2026-12-12 09:00:00"));
        ParseScenes();
        return Scene(1);
    }

    // Sets the sensor's variable through the device model's change path.
    void Set(const char* sName, const char* sValue) { Variable(sName)->m_szValue_set(sValue, false, false); }

    // A trigger that lives only in a test leaves the variable's hooks before it goes.
    static void Unhook(HX::Device_Variable* pVariable, HX::Event* pEvent)
    {
        for (int i = 0; i < pVariable->m_hxc_Hooks.m_iCount; ++i)
            if (pVariable->m_hxc_Hooks.m_pPointers[i] == pEvent)
                pVariable->m_hxc_Hooks.RemoveSlot(i);
    }

    int Hooks(HX::Device_Variable* pVariable, HX::Event* pEvent)
    {
        int n = 0;
        for (int i = 0; i < pVariable->m_hxc_Hooks.m_iCount; ++i)
            n += pVariable->m_hxc_Hooks.m_pPointers[i] == pEvent && pVariable->m_hxc_Hooks.m_piKeys[i] == HX::VVTYPE_EVENT;
        return n;
    }
};

TEST_F(TriggerTest, Operators)
{
    Load("[]", At("2026-12-12 09:00:00"));
    struct
    {
        const char* sComparison;
        const char* sValue;
        const char* sTag;
        const char* sCurrent;
        bool bExpected;
    } cases[] = {
        {"=", "5", nullptr, "5", true},        {"=", "5", nullptr, "6", false},
        {"=", "*", nullptr, "whatever", true}, {"~", "5", nullptr, "6", true},
        {"~", "5", nullptr, "5", false},       {">", "20", nullptr, "21", true},
        {">", "20", nullptr, "20", false},     {"<", "20", nullptr, "19", true},
        {"<", "20", nullptr, "20", false},     {"&g", "20", nullptr, "21", true},
        {"&g", "20", nullptr, "20", false},    {"&G", "20", nullptr, "21", true},
        {"&l", "20", nullptr, "19", true},     {"&l", "20", nullptr, "21", false},
        {"&", "20", nullptr, "19", true},      {"@", "10|20.5", nullptr, "20.5", true},
        {"@", "10|20.5", nullptr, "10", true}, {"@", "10|20.5", nullptr, "9.9", false},
        {"@", "10", nullptr, "10", false},     {"", "x", nullptr, "y", true},
        {"?", "x", nullptr, "y", true},        {"=", "away", "mode", "mode=\"away\" x=\"1\"", true},
        {"=", "away", "mode", "mode=\"home\"", false}, {"=", "*", "mode", "x=\"1\"", false},
    };
    for (const auto& c : cases)
    {
        HX::Event event(nullptr, Device(12), nullptr);
        event.m_sServiceId = kSensor;
        ASSERT_TRUE(event.AddCriteria("Level", c.sValue, c.sComparison, c.sTag, 0));
        auto* pEntry = static_cast<HX::Event_Entry*>(event.m_hxc_Event_Entry.m_pPointers[0]);
        EXPECT_EQ(event.IsEqual(pEntry, pEntry->m_pDevice_Variable, c.sCurrent), c.bExpected)
            << "'" << c.sComparison << "' " << c.sValue << " on " << c.sCurrent;
        Unhook(pEntry->m_pDevice_Variable, &event);
    }
}

TEST_F(TriggerTest, OtherVariablesAreReadAndUnsetOnesAreFalse)
{
    Load("[]", At("2026-12-12 09:00:00"));
    HX::Event event(nullptr, Device(12), nullptr);
    event.m_sServiceId = kSensor;
    event.m_sName = "t";
    ASSERT_TRUE(event.AddCriteria("Armed", "1", "=", nullptr, 0));
    auto* pEntry = static_cast<HX::Event_Entry*>(event.m_hxc_Event_Entry.m_pPointers[0]);
    HX::Device_Variable* pOther = Variable("Tripped");
    EXPECT_FALSE(event.IsEqual(pEntry, pOther, "1"));
    EXPECT_EQ(LinesWith("Event::IsEqual Event t Variable Armed is unassigned").size(), 1u);
    pEntry->m_pDevice_Variable->m_szValue_silent_set("1");
    EXPECT_TRUE(event.IsEqual(pEntry, pOther, "0"));
    Unhook(Variable("Armed"), &event);
}

TEST_F(TriggerTest, TimeWindow)
{
    Load("[]", At("2026-12-12 09:00:00"));
    struct
    {
        const char* sDays;  // null: none
        int iStart, iStop;
        const char* sNow;
        bool bExpected;
    } cases[] = {
        {"67", 22 * 60, 6 * 60, "2026-12-12 23:00:00", true},   // Saturday night
        {"67", 22 * 60, 6 * 60, "2026-12-14 05:00:00", true},   // Monday morning: Sunday is listed
        {"67", 22 * 60, 6 * 60, "2026-12-14 23:00:00", false},  // Monday night
        {"67", 22 * 60, 6 * 60, "2026-12-13 12:00:00", false},  // Sunday noon
        {"12345", 0, 0, "2026-12-14 00:00:00", true},
        {"12345", 0, 0, "2026-12-18 23:59:59", true},           // Friday
        {"12345", 0, 0, "2026-12-12 12:00:00", false},          // Saturday
        {"1", 8 * 60, 17 * 60, "2026-12-14 12:00:00", true},
        {"1", 8 * 60, 17 * 60, "2026-12-14 17:00:01", false},
        {nullptr, 8 * 60, 17 * 60, "2026-12-14 20:00:00", true},
    };
    for (const auto& c : cases)
    {
        HX::Event event;
        if (c.sDays)
            event.m_sDays = c.sDays;
        event.m_iStartTime = c.iStart;
        event.m_iStopTime = c.iStop;
        KolderClock::Freeze(At(c.sNow));
        EXPECT_EQ(event.IsTimeFrameValid(), c.bExpected) << (c.sDays ? c.sDays : "-") << " at " << c.sNow;
    }
}

TEST_F(TriggerTest, TrippedFiresAndResetDoesNot)
{
    HX::Scene* pScene = ParseTriggers(R"([{"device":12,"template":1,"name":"door"}])");
    ASSERT_EQ(pScene->m_hxc_Event.m_iCount, 1);
    HX::Event* pEvent = Trigger(pScene, 0);
    EXPECT_EQ(pEvent->m_cLastEval, -1);
    EXPECT_EQ(Hooks(Variable("Tripped"), pEvent), 1);
    Set("Tripped", "0");
    EXPECT_EQ(Long(pEvent->m_pJson, "last_eval"), 0);
    EXPECT_EQ(Long(pEvent->m_pJson, "last_run"), -1);
    KolderClock::Advance(5000);
    Set("Tripped", "1");
    EXPECT_EQ(Long(pEvent->m_pJson, "last_eval"), 1);
    EXPECT_EQ(Long(pEvent->m_pJson, "last_run"), long(At("2026-12-12 09:00:05")));
    EXPECT_TRUE(m_pUserData->m_bDirty);
}

TEST_F(TriggerTest, NoRepeatFiresOncePerChange)
{
    HX::Scene* pScene = ParseTriggers(R"([{"device":12,"template":2,"name":"door"}])");
    ASSERT_EQ(pScene->m_hxc_Event.m_iCount, 1);
    HX::Event* pEvent = Trigger(pScene, 0);
    HX::Device_Variable* pTripped = Variable("Tripped");
    const struct
    {
        const char* sValue;
        bool bRuns;
    } steps[] = {{"1", true}, {"1", false}, {"1", false}, {"0", false}, {"1", true}};
    for (const auto& s : steps)
        EXPECT_EQ(pEvent->Evaluate(pTripped, s.sValue), s.bRuns) << s.sValue;
    EXPECT_EQ(LinesWith("scene Alarm skipping repeat").size(), 2u);
}

TEST_F(TriggerTest, CriteriaFromArgumentsAndOneHookPerVariable)
{
    HX::Scene* pScene = ParseTriggers(R"([{"device":12,"template":3,"name":"level","house_mode":2,
        "arguments":[{"id":1,"value":"20"},{"id":2,"value":"away","comparisson":"~"},{"id":3,"value":"1"},
                     {"id":3,"value":"*"},{"id":9,"value":"1"},{"id":1}]}])");
    ASSERT_EQ(pScene->m_hxc_Event.m_iCount, 1);
    HX::Event* pEvent = Trigger(pScene, 0);
    ASSERT_EQ(pEvent->m_hxc_Event_Entry.m_iCount, 4);  // id 9 matches nothing; an argument without value is skipped
    auto entry = [&](int i) { return static_cast<HX::Event_Entry*>(pEvent->m_hxc_Event_Entry.m_pPointers[i]); };
    EXPECT_EQ(entry(0)->m_cOperator, '>');
    EXPECT_EQ(entry(1)->m_cOperator, '~');
    EXPECT_EQ(*entry(1)->m_sTag, "mode");
    EXPECT_EQ(entry(2)->m_cOperator, '=');
    EXPECT_EQ(entry(3)->m_iHouseMode, 2);
    EXPECT_EQ(Hooks(Variable("Tripped"), pEvent), 1);
    EXPECT_EQ(Hooks(Variable("Level"), pEvent), 1);

    // Every criterion must hold: the level, the tag and the tripped state.
    Variable("Info")->m_szValue_silent_set("mode=\"home\"");
    Variable("Tripped")->m_szValue_silent_set("1");
    EXPECT_FALSE(pEvent->Evaluate(Variable("Level"), "20"));
    EXPECT_TRUE(pEvent->Evaluate(Variable("Level"), "21"));
    Variable("Info")->m_szValue_silent_set("mode=\"away\"");
    EXPECT_FALSE(pEvent->Evaluate(Variable("Level"), "22"));
}

TEST_F(TriggerTest, ParseKeepsWhatItCanUse)
{
    // Device 99 does not exist: its trigger goes. Disabled and unknown-template triggers stay but do
    // nothing; a template without "serviceId" is refused; a generated trigger goes and is made again.
    HX::Scene* pScene = ParseTriggers(R"([{"device":99,"template":1,"name":"gone"},
        {"device":12,"template":1,"name":"off","enabled":0},
        {"device":12,"template":7,"name":"unknown"},
        {"device":12,"template":4,"name":"no service"},
        {"device":12,"template":1,"name":"AUTO_GENERATED","autogen":1,"Timestamp":1700000000,
         "arguments":[{"id":1,"value":3}]},
        {"device":12,"template":1,"name":"kept","last_eval":1}])");
    ASSERT_EQ(pScene->m_hxc_Event.m_iCount, 1);
    EXPECT_EQ(Trigger(pScene, 0)->m_sName, "kept");
    EXPECT_EQ(Trigger(pScene, 0)->m_cLastEval, 1);
    json_object* pTriggers = HX::SceneJson::Member(pScene->m_pJson, "triggers");
    std::vector<std::string> names;
    for (size_t i = 0; i < json_object_array_length(pTriggers); ++i)
        names.push_back(Text(json_object_array_get_idx(pTriggers, i), "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"off", "unknown", "no service", "kept"}));
    EXPECT_EQ(LinesWith("Scene::ParseTrigger sc1 dev12 missing ").size(), 1u);
    EXPECT_EQ(m_pUserData->m_hxc_Event.m_iCount, 1);
}

TEST_F(TriggerTest, TimestampsOfGeneratedTriggersAreCollected)
{
    Load(R"([{"id":1,"name":"s","triggers":[
        {"device":12,"template":1,"autogen":1,"Timestamp":1700000000,"arguments":[{"id":1,"value":3}]},
        {"device":12,"template":1,"autogen":1,"Timestamp":0,"arguments":[{"id":1,"value":4}]},
        {"device":12,"template":1,"autogen":1,"Timestamp":1700000005}]}])",
         At("2026-12-12 09:00:00"));
    HX::hxc stamps(nullptr, false, 5);
    Scene(1)->ParseScene(&stamps);
    ASSERT_EQ(stamps.m_iCount, 1);
    EXPECT_STREQ(stamps.m_pszNames[0], "1,12,3");
    EXPECT_EQ(reinterpret_cast<intptr_t>(stamps.m_pPointers[0]), 1700000000);
    EXPECT_EQ(json_object_array_length(HX::SceneJson::Member(Scene(1)->m_pJson, "triggers")), 0u);
    stamps.Free(false);
}

TEST_F(TriggerTest, AndSceneWithTimersLeavesTheRunToTheTimers)
{
    HX::Scene* pScene = ParseTriggers(R"([{"device":12,"template":1,"name":"door"}])",
                                      R"(,"triggers_operator":"AND","timers":[{"type":1,"interval":"1h"}])");
    ASSERT_EQ(pScene->m_hxc_Event.m_iCount, 1);
    HX::Event* pEvent = Trigger(pScene, 0);
    EXPECT_FALSE(pEvent->Evaluate(Variable("Tripped"), "1"));
    EXPECT_EQ(pEvent->m_cLastEval, 1);  // the condition holds for the timer
    EXPECT_EQ(Long(pEvent->m_pJson, "last_run"), -1);
    EXPECT_EQ(LinesWith("scene Alarm is AND with a timer").size(), 1u);
}

TEST_F(TriggerTest, LuaConditionDecides)
{
    HX::Scene* pScene = ParseTriggers(R"([{"device":12,"template":1,"name":"door","lua":"return false"}])");
    ASSERT_EQ(pScene->m_hxc_Event.m_iCount, 1);
    HX::Event* pEvent = Trigger(pScene, 0);
    EXPECT_TRUE(pEvent->m_bContainsLua);
    // The global interface holds the trigger's condition as "event_<number>" (real Lua 5.1).
    m_pEngine->m_pLuaInterface_Global = new HX::LuaInterface(m_pEngine.get(), nullptr, "scenes");
    lua_State* L = m_pEngine->m_pLuaInterface_Global->m_pLuaState;
    const std::string sNum = std::to_string(pEvent->m_iEvent_Num);
    ASSERT_EQ(luaL_dostring(L, ("function event_" + sNum + "(v) return v == 'yes' end").c_str()), 0);
    EXPECT_FALSE(pEvent->Evaluate(Variable("Tripped"), "1"));
    EXPECT_EQ(pEvent->m_cLastEval, 0);
    EXPECT_EQ(LinesWith("scene Alarm lua returned false").size(), 1u);
    ASSERT_EQ(luaL_dostring(L, ("function event_" + sNum + "(v) return v == '1' end").c_str()), 0);
    EXPECT_TRUE(pEvent->Evaluate(Variable("Tripped"), "1"));
    EXPECT_EQ(pEvent->m_cLastEval, 1);
}

TEST_F(TriggerTest, OutOfTimeFrameIsFalse)
{
    // Saturday 09:00 is outside a weekday window.
    HX::Scene* pScene = ParseTriggers(
        R"([{"device":12,"template":1,"name":"door","days_of_week":"12345","start_time":"8:00","stop_time":"17:30"}])");
    HX::Event* pEvent = Trigger(pScene, 0);
    EXPECT_EQ(pEvent->m_iStartTime, 480);
    EXPECT_EQ(pEvent->m_iStopTime, 1050);
    EXPECT_FALSE(pEvent->Evaluate(Variable("Tripped"), "1"));
    KolderClock::Freeze(At("2026-12-14 09:00:00"));
    EXPECT_TRUE(pEvent->Evaluate(Variable("Tripped"), "1"));
}
}  // namespace

namespace
{
TEST_F(TriggerTest, UsersOfOlderBuildsMoveToTheScene)
{
    struct
    {
        bool bBuildChanged;
        const char* sSceneUsers;  // "" for none
        const char* sExpected;
        bool bKeptOnTrigger;
    } cases[] = {
        {true, "", "7,8", false},
        {true, ",\"users\":\"9\"", "9", false},
        {false, "", "", true},
    };
    for (const auto& c : cases)
    {
        Load(std::string("[{\"id\":1,\"name\":\"s\"") + c.sSceneUsers +
                 ",\"triggers\":[{\"device\":12,\"template\":1,\"name\":\"t\",\"users\":\"7,8\"}]}]",
             At("2026-12-12 09:00:00"));
        m_pUserData->m_bBuildChanged = c.bBuildChanged;
        ParseScenes();
        HX::Scene* pScene = Scene(1);
        EXPECT_EQ(pScene->m_sUsers, c.sExpected);
        if (*c.sExpected)
        {
            EXPECT_EQ(Text(pScene->m_pJson, "users"), c.sExpected);
        }
        json_object* pTrigger = json_object_array_get_idx(HX::SceneJson::Member(pScene->m_pJson, "triggers"), 0);
        EXPECT_EQ(HX::SceneJson::Member(pTrigger, "users") != nullptr, c.bKeptOnTrigger);
        DrainAlarms();
        m_pEngine.reset();
    }
}
}  // namespace
