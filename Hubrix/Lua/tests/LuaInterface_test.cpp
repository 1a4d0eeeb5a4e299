// The Lua interface on real Lua 5.1 states: its data tables, finding the interface from Lua,
// loading and starting code, modules, the replaced require, Lua timers on the interface's own
// alarm thread, and teardown.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AlarmManager.h"
#include "CommandRunner.h"
#include "Lua/tests/LuaTestFixture.h"

namespace
{
struct DataCase
{
    const char* sName;
    const char* sBuildVersion;  // the BuildVersion tag set before the interface is made; null removes it
    bool bWithDevice;
    const char* sExpression;
    const char* sExpected;
};

const DataCase kDataCases[] = {
    {"version_text", "*1.7.3232*", true, "hubl.version", "1.7.3232"},
    {"version_branch", "*1.7.3232*", true, "hubl.version_branch", "1"},
    {"version_major", "*1.7.3232*", true, "hubl.version_major", "7"},
    {"version_minor", "*1.7.3232*", true, "hubl.version_minor", "3232"},
    {"two_parts_minor_0", "*1.7*", true, "hubl.version_minor", "0"},
    {"two_parts_text", "*1.7*", true, "hubl.version", "1.7"},
    {"no_build_version_no_version", nullptr, true, "hubl.version", "nil"},
    {"no_build_version_no_major", nullptr, true, "hubl.version_major", "nil"},
    {"own_ip", "*1.7.3232*", true, "hubl.devices[3].ip", "10.0.0.9"},
    {"ip_of_nearest_ancestor", "*1.7.3232*", true, "hubl.devices[4].ip", "10.0.0.6"},
    {"ip_of_parent", "*1.7.3232*", true, "hubl.devices[2].ip", "10.0.0.6"},
    {"udn_with_companion", "*1.7.3232*", true, "hubl.devices[12].udn", "uuid:twelve"},
    {"no_udn_without_companion", "*1.7.3232*", true, "hubl.devices[3].udn", "nil"},
    {"device_fields", "*1.7.3232*", true,
     "hubl.devices[4].room_num .. hubl.devices[4].category_num .. hubl.devices[4].device_num_parent .. "
     "hubl.devices[4].id .. hubl.devices[4].description",
     "132L4Lamp"},
    {"device_type", "*1.7.3232*", true, "hubl.devices[1].device_type", "urn:t:Net:1"},
    {"booleans", "*1.7.3232*", true, "tostring(hubl.devices[3].invisible) .. tostring(hubl.devices[3].hidden)",
     "truefalse"},
    {"mac", "*1.7.3232*", true, "hubl.devices[3].mac", "AA:BB"},
    {"rooms", "*1.7.3232*", true, "hubl.rooms[1] .. '/' .. hubl.rooms[2]", "Kitchen/Hall"},
    {"device_in_device_interface", "*1.7.3232*", true, "hubl.device", "12"},
    {"no_device_without_device", "*1.7.3232*", false, "hubl.device", "nil"},
    {"pk_accesspoint", "*1.7.3232*", false, "hubl.pk_accesspoint", "35001234"},
    {"servers", "*1.7.3232*", false,
     "hubl.ra_server .. ' ' .. hubl.ra_server_backup .. ' ' .. hubl.event_server .. ' ' .. hubl.event_server_backup",
     "relay1.example relay2.example event1.example event2.example"},
    {"position", "*1.7.3232*", false, "hubl.longitude .. ' ' .. hubl.latitude", "4.5 52.25"},
    {"city", "*1.7.3232*", false, "hubl.city", "Springfield"},
    {"sub_tables", "*1.7.3232*", false,
     "type(hubl.ir.pronto_to_gc100) .. type(hubl.chdev.sync) .. type(hubl.io.intercept) .. type(hubl.job.setting) "
     ".. type(hubl.xj.xml_node_text) .. type(hubl.inet.wget)",
     "functionfunctionfunctionfunctionfunctionfunction"},
    {"functions", "*1.7.3232*", false,
     "type(hubl.log) .. type(hubl.call_delay) .. type(hubl.register_handler) .. type(hubl.require)",
     "functionfunctionfunctionfunction"},
};

TEST_F(LuaTest, DataTables)
{
    for (const DataCase& c : kDataCases)
    {
        m_pUserData->SetTag("BuildVersion", c.sBuildVersion, false);
        auto pLua = Make(c.bWithDevice);
        EXPECT_EQ(Eval(*pLua, c.sExpression), c.sExpected) << c.sName;
    }
}

TEST_F(LuaTest, ScenesTable)
{
    auto* pScene = new HX::Scene();
    pScene->m_iScene_Num = 7;
    pScene->m_iRoom_Num = 2;
    pScene->m_sName = "Evening";
    pScene->m_bPaused = true;
    pScene->m_iRemote = 3;
    pScene->m_iPage = 1;
    m_pUserData->m_hxc_Scene.Assign(pScene, 7, nullptr, false, 0);
    auto pLua = Make(false);
    EXPECT_EQ(Eval(*pLua,
                   "hubl.scenes[7].room_num .. hubl.scenes[7].description .. tostring(hubl.scenes[7].hidden) .. "
                   "tostring(hubl.scenes[7].paused) .. hubl.scenes[7].remote .. hubl.scenes[7].page"),
              "2Eveningfalsetrue31");
}

TEST_F(LuaTest, SnapshotKeepsADeviceDeletedAfterwards)
{
    auto pLua = Make(true);
    ASSERT_TRUE(m_pUserData->m_hxc_Device_Basic_Find(3)->Delete(false));
    EXPECT_EQ(Eval(*pLua, "hubl.devices[3].description"), "Cam");
}

// probe(arg) runs GetLuaInterface on its first argument (absent when called without) and
// returns the device number found, "none" when the out-device stayed null, or "no interface".
int Probe(lua_State* L)
{
    HX::Device_Hubrix* pDevice = nullptr;
    HX::LuaInterface* pLua = HX::GetLuaInterface(L, &pDevice, 1);
    if (!pLua)
        lua_pushstring(L, "no interface");
    else if (!pDevice)
        lua_pushstring(L, "none");
    else
        lua_pushnumber(L, pDevice->m_pDevice_Basic->m_iDevice_Num);
    return 1;
}

TEST_F(LuaTest, GetLuaInterfaceResolvesDeviceArguments)
{
    auto pLua = Make(true);
    lua_register(pLua->m_pLuaState, "probe", Probe);
    struct
    {
        const char* sCall;
        const char* sExpected;
        bool bLogged;  // "GetLuaInterface can't find device" is written
    } cases[] = {
        {"probe(0)", "none", false},             // 0 means no device, silently
        {"probe(12)", "12", false},
        {"probe('12')", "none", true},           // a numeric text is a UDN
        {"probe('uuid:twelve')", "12", false},
        {"probe(99)", "none", true},
        {"probe()", "12", false},                // the interface's own device
        {"probe(nil)", "12", false},
        {"probe(true)", "12", false},
    };
    for (const auto& c : cases)
    {
        size_t iBefore = LinesWith("GetLuaInterface can't find device").size();
        EXPECT_EQ(Eval(*pLua, c.sCall), c.sExpected) << c.sCall;
        EXPECT_EQ(LinesWith("GetLuaInterface can't find device").size(), iBefore + (c.bLogged ? 1 : 0)) << c.sCall;
    }
    EXPECT_EQ(LinesWith("GetLuaInterface can't find device type: 4/").size(), 1u);

    // Without a device of its own, nothing names one.
    auto pGlobal = Make(false);
    lua_register(pGlobal->m_pLuaState, "probe", Probe);
    EXPECT_EQ(Eval(*pGlobal, "probe()"), "none");

    // A state this class did not make has no way back to an interface.
    lua_State* L = luaL_newstate();
    lua_register(L, "probe", Probe);
    ASSERT_EQ(luaL_dostring(L, "result = probe(12)"), 0);
    lua_getglobal(L, "result");
    EXPECT_STREQ(lua_tostring(L, -1), "no interface");
    lua_close(L);
    EXPECT_EQ(LinesWith("GetLuaInterface can't find 0x").size(), 1u);
}

TEST_F(LuaTest, CompileErrorLogsTheCodeNumberedFromOne)
{
    auto pLua = Make(true);
    const char* sCode = "x = 1\ny = = 2\nz = 3\n";
    EXPECT_FALSE(pLua->LoadCode(sCode));
    EXPECT_EQ(LinesWith("LuaInterface::LoadCode: ").size(), 1u);
    std::string sLog;
    for (const std::string& s : Lines())
        sLog += s + "\n";
    EXPECT_NE(sLog.find("Code:\n1x = 1\n2y = = 2\n3z = 3\n"), std::string::npos) << sLog;

    // The line Lua blames is the one the reference compiler blames.
    std::string sFile = m_sDir + "/bad.lua";
    FileUtils::WriteTextFile("/bad.lua", sCode);
    CommandRunner::Result luac = CommandRunner::RunTool({"luac5.1", "-p", sFile});
    EXPECT_NE(luac.iExitCode, 0);
    EXPECT_NE(luac.sErr.find(":2:"), std::string::npos) << luac.sErr;
    EXPECT_NE(LinesWith("LoadCode: [string \"x = 1...\"]:2:").size(), 0u);
}

TEST_F(LuaTest, StartEngineAndRunCode)
{
    auto pLua = Make(true);
    ASSERT_TRUE(pLua->LoadCode("return false"));
    EXPECT_FALSE(pLua->StartEngine());
    EXPECT_EQ(LinesWith("LuaInterface::StartEngine returned false: 12").size(), 1u);

    ASSERT_TRUE(pLua->LoadCode("error('bad start')"));
    EXPECT_FALSE(pLua->StartEngine());
    EXPECT_EQ(LinesWith("LuaInterface::StartEngine failed run: 12 [string \"error('bad start')\"]:1: bad start").size(),
              1u);

    ASSERT_TRUE(pLua->LoadCode("started = 1"));
    EXPECT_TRUE(pLua->StartEngine());  // a chunk that returns nothing succeeds
    ASSERT_TRUE(pLua->LoadCode("return false, true"));
    EXPECT_TRUE(pLua->StartEngine());  // only the last result counts

    EXPECT_TRUE(pLua->RunCode("ran = started + 4"));
    EXPECT_EQ(Eval(*pLua, "ran"), "5");
    EXPECT_FALSE(pLua->RunCode("ran = = 6"));
    EXPECT_EQ(Eval(*pLua, "ran"), "5");
}

TEST_F(LuaTest, ModuleLoadedMatchesWholeNames)
{
    auto pLua = Make(false);
    EXPECT_FALSE(pLua->ModuleLoaded("mylib"));
    EXPECT_FALSE(pLua->ModuleLoaded("lib"));  // not the tail of "mylib"
    EXPECT_TRUE(pLua->ModuleLoaded("lib"));
    EXPECT_TRUE(pLua->ModuleLoaded("mylib"));
    EXPECT_FALSE(pLua->ModuleLoaded("my"));
    EXPECT_EQ(pLua->m_sModulesLoaded, "mylib\nlib\nmy\n");
}

TEST_F(LuaTest, RequireFallsBackWithoutRaising)
{
    auto pLua = Make(false);
    // Found by the standard search: its value.
    Define(*pLua, "package.preload.answer = function() return 42 end");
    EXPECT_EQ(Eval(*pLua, "require('answer')"), "42");
    // Found nowhere: the second standard attempt's error text, not a Lua error.
    std::string s = Eval(*pLua, "require('no_such_module')");
    EXPECT_NE(s.find("module 'no_such_module' not found"), std::string::npos) << s;
}

// A timer's function records its text and its thread.
std::atomic<int> g_iTimerRuns{0};
pthread_t g_TimerThread;
std::string g_sTimerText;

int Tick(lua_State* L)
{
    g_sTimerText = lua_tostring(L, 1) ? lua_tostring(L, 1) : "(nil)";
    g_TimerThread = pthread_self();
    ++g_iTimerRuns;
    return 0;
}

TEST_F(LuaTest, TimerAlarmRunsOnceOnTheInterfacesOwnThread)
{
    g_iTimerRuns = 0;
    auto pLua = Make(true);
    lua_register(pLua->m_pLuaState, "tick", Tick);
    Define(*pLua, "function on_timer(text) tick(text) end");
    auto* pTimer = new HX::LuaTimer{pLua.get(), "on_timer", "payload"};
    ASSERT_GT(pLua->m_pAlarmManager->AddRelativeAlarm(0, pLua.get(), HX::LuaInterface::ALARM_LUA_TIMER, pTimer, false,
                                                      false),
              0);
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_iTimerRuns == 0 && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(g_iTimerRuns, 1);
    EXPECT_EQ(g_sTimerText, "payload");
    EXPECT_FALSE(pthread_equal(g_TimerThread, pthread_self()));
    pthread_t first = g_TimerThread;

    // Another interface's timer runs on that interface's thread, not this one's.
    auto pOther = Make(false);
    lua_register(pOther->m_pLuaState, "tick", Tick);
    Define(*pOther, "function on_timer(text) tick(text) end");
    pOther->m_pAlarmManager->AddRelativeAlarm(0, pOther.get(), HX::LuaInterface::ALARM_LUA_TIMER,
                                              new HX::LuaTimer{pOther.get(), "on_timer", ""}, false, false);
    while (g_iTimerRuns == 1 && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(g_iTimerRuns, 2);
    EXPECT_EQ(g_sTimerText, "");
    EXPECT_FALSE(pthread_equal(g_TimerThread, first));
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Timer func:on_timer device:12").size(), 1u);

    // Other alarm types are not the interface's business.
    pLua->AlarmCallback(3, nullptr);
    EXPECT_EQ(g_iTimerRuns, 2);
}

TEST_F(LuaTest, PendingTimersAreFreedNotRunWhenTheInterfaceGoes)
{
    g_iTimerRuns = 0;
    auto pLua = Make(true);
    lua_register(pLua->m_pLuaState, "tick", Tick);
    Define(*pLua, "function on_timer(text) tick(text) end");
    pLua->m_pAlarmManager->AddRelativeAlarm(3600, pLua.get(), HX::LuaInterface::ALARM_LUA_TIMER,
                                            new HX::LuaTimer{pLua.get(), "on_timer", "late"}, false, false);
    pLua.reset();  // the leak checker sees the record freed
    KolderClock::Advance(3601 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_iTimerRuns, 0);
}

TEST_F(LuaTest, InterfacesListThemselves)
{
    auto pLua = Make(true);
    int iSlot = HX::LuaInterface::m_hxc_LuaInterface.Exists(pLua.get());
    ASSERT_GE(iSlot, 0);
    EXPECT_EQ(HX::LuaInterface::m_hxc_LuaInterface.m_piKeys[iSlot], 12);
    EXPECT_STREQ(HX::LuaInterface::m_hxc_LuaInterface.m_pszNames[iSlot], "Plugin");
    pLua.reset();
    EXPECT_EQ(HX::LuaInterface::m_hxc_LuaInterface.m_pPointers[iSlot], nullptr);
    EXPECT_GT(HX::LuaInterface::m_hxc_LuaInterface.m_iCount, iSlot);  // the slot stays, empty
}
}  // namespace
