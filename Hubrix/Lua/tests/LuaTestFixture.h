// The Lua interface tests' fixture: a real engine object under a temporary root with a small user
// data (a network with a lamp below it, a camera, and device 12 that has a companion with a UDN
// and a Lua side), real Lua 5.1 states, and a few host functions that only tests register.
#ifndef HUBRIX_LUA_TESTS_LUATESTFIXTURE_H
#define HUBRIX_LUA_TESTS_LUATESTFIXTURE_H

#include <gtest/gtest.h>

#include <lua.hpp>
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderUtils/tests/TempLog.h"
#include "Lua/LuaInterface.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"

namespace
{
// A test process is not shutting down: it counts as having a watchdog, so that no engine
// destructor starts one.
[[maybe_unused]] const bool g_bNoWatchDog = (g_WatchDogFlag = true);
}  // namespace

// One fixture class for the test programs' several files.
namespace luatest
{
// Devices: 1 network (10.0.0.5) > 2 bridge (10.0.0.6) > 4 lamp (no IP); 3 camera; 12 plug-in.
inline constexpr char kUserData[] =
    "{\"rooms\":[{\"id\":1,\"name\":\"Kitchen\",\"section\":1},{\"id\":2,\"name\":\"Hall\",\"section\":1}],"
    "\"sections\":[{\"id\":1,\"name\":\"Home\"}],\"scenes\":[],"
    "\"longitude\":4.5,\"latitude\":52.25,\"City_description\":\"Springfield\","
    "\"devices\":["
    "{\"id\":1,\"name\":\"Net\",\"id_parent\":0,\"ip\":\"10.0.0.5\",\"device_type\":\"urn:t:Net:1\"},"
    "{\"id\":2,\"name\":\"Bridge\",\"id_parent\":1,\"ip\":\"10.0.0.6\"},"
    "{\"id\":4,\"name\":\"Lamp\",\"id_parent\":2,\"room\":1,\"category_num\":3,\"altid\":\"L4\"},"
    "{\"id\":3,\"name\":\"Cam\",\"id_parent\":0,\"ip\":\"10.0.0.9\",\"mac\":\"AA:BB\",\"invisible\":\"1\"},"
    "{\"id\":12,\"name\":\"Plugin\",\"id_parent\":0,\"room\":2}]}";

class LuaTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        FileUtils::MakeDir("/etc/vesk");
        FileUtils::WriteTextFile("/etc/vesk/PK_AccessPoint", "35001234\n");
        FileUtils::WriteTextFile("/etc/vesk/servers.conf",
                                 "Server_Relay=relay1.example\nServer_Relay_Alt=relay2.example\n"
                                 "Server_Event=event1.example\nServer_Event_Alt=event2.example\n");
        std::string sDoc = kUserData;
        ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", sDoc.data(),
                                                             unsigned(sDoc.size())));
        m_pEngine.reset(new HX::JobHandler_Hubrix(false));
        m_pUserData = m_pEngine->m_pUserData = new HX::UserData(m_pEngine.get());
        ASSERT_TRUE(m_pUserData->Load());
        m_pEngine->m_pAlarmManager->m_bRunning = false;

        m_pDevice12 = new HX::Device_Hubrix(m_pUserData->m_hxc_Device_Basic_Find(12));
        m_pDevice12->m_sUDN = "uuid:twelve";
        // A top-level companion makes its own Lua side.
        m_pInterface12 = m_pDevice12->m_pDevice_Interface;
        ASSERT_NE(m_pInterface12, nullptr);
        m_pEngine->m_hxc_Device_Hubrix.Assign(m_pDevice12, 12, "uuid:twelve", false, 0);
    }

    void TearDown() override
    {
        m_pEngine.reset();
        TempLogTest::TearDown();
    }

    // An interface of device 12 (or without device), made after the user data is complete.
    std::unique_ptr<HX::LuaInterface> Make(bool bWithDevice)
    {
        return std::make_unique<HX::LuaInterface>(m_pEngine.get(), bWithDevice ? m_pDevice12 : nullptr,
                                                  bWithDevice ? "Plugin" : "scenes");
    }

    // tostring() of a Lua expression evaluated in the state; "error: ..." when it fails.
    static std::string Eval(HX::LuaInterface& lua, const std::string& sExpression)
    {
        lua_State* L = lua.m_pLuaState;
        lua_settop(L, 0);
        std::string sChunk = "return tostring(" + sExpression + ")";
        if (luaL_loadstring(L, sChunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        {
            std::string s = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, 0);
            return s;
        }
        std::string s = lua_tostring(L, -1);
        lua_settop(L, 0);
        return s;
    }

    // Runs Lua code straight in the state (definitions for a test).
    static void Define(HX::LuaInterface& lua, const std::string& sCode)
    {
        lua_State* L = lua.m_pLuaState;
        ASSERT_EQ(luaL_dostring(L, sCode.c_str()), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    std::unique_ptr<HX::JobHandler_Hubrix> m_pEngine;
    HX::UserData* m_pUserData = nullptr;
    HX::Device_Hubrix* m_pDevice12 = nullptr;  // owned by the engine's list
    HX::Device_Interface* m_pInterface12 = nullptr;  // owned by device 12's companion
};
}  // namespace luatest

using luatest::LuaTest;

#endif
