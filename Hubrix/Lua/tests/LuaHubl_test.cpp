// The hubl functions as plug-in Lua sees them, on real Lua 5.1 states made by the test over the
// fixture's user data: argument errors, timers, variables and tags, devices, watches, request
// handlers and modules.
#include <json-c/json.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/System_Message.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "Lua/LuaInterface_hubl.h"
#include "Lua/tests/LuaTestFixture.h"
#include "Devices/ProntoCodes.h"

namespace
{
using nsJobHandler::Job;

class HublTest : public LuaTest
{
protected:
    // Eval under the interface's "Lua" lock, for states that an alarm thread may enter meanwhile.
    static std::string EvalLocked(HX::LuaInterface& lua, const std::string& sExpression)
    {
        KolderLock lock(&lua.m_mutexLua, __FILE__, __LINE__);
        return Eval(lua, sExpression);
    }

    // The line a function logs for its own argument errors.
    static std::string ArgsLine(const char* sFunction, HX::LuaInterface* pLua, int iCount)
    {
        char s[160];
        snprintf(s, sizeof(s), "hubl_%s interface %p args %d", sFunction, static_cast<void*>(pLua), iCount);
        return s;
    }

    HX::Device_Basic* Basic12() { return m_pDevice12->m_pDevice_Basic; }

    // Sets a variable through the change path, as a device network would.
    static void Change(HX::Device_Basic* pDevice, const char* sService, const char* sVariable, const char* sValue)
    {
        pDevice->GetDevice_Variable(sService, sVariable, true)->m_szValue_set(sValue, false, false);
    }
};

// ---- Argument errors ----

struct ArgsCase
{
    const char* sCall;
    const char* sLine;  // the function's name in its "hubl_<name> interface %p args %d" line
    int iCount;
};

const ArgsCase kArgsCases[] = {
    {"hubl.log()", "log", 0},
    {"hubl.log('a', 1, 2)", "log", 3},
    {"hubl.task('t', 0, 'm')", "task", 3},
    {"hubl.sleep()", "sleep", 0},
    {"hubl.sleep(1, 2)", "sleep", 2},
    {"hubl.call_delay('f')", "call_delay", 1},
    {"hubl.call_delay('f', 1, 'x', 'y', 'z')", "call_delay", 5},
    {"hubl.call_timer('f', 1)", "call_timer", 2},
    {"hubl.call_timer('f', 1, '10', '', 'x', 'y')", "call_timer", 6},
    {"hubl.call_action('s', 'a', {})", "call_action", 3},
    {"hubl.variable_set('s', 'v')", "variable_set", 2},
    {"hubl.variable_set('s', 'v', '1', 12, false, 6)", "variable_set", 6},
    {"hubl.variable_set('s', 'v', '1', 99)", "variable_set", 4},  // no such device
    {"hubl.variable_get('s', 'v')", "variable_get", 2},
    {"hubl.variable_get('s', 'v', 12, 4)", "variable_get", 4},
    {"hubl.attr_set('a')", "attr_set", 1},
    {"hubl.attr_set('a', 'b', 0, true, 5)", "attr_set", 5},
    {"hubl.attr_get()", "attr_get", 0},
    {"hubl.attr_get('a', 0, 3)", "attr_get", 3},
    {"hubl.ip_set('10.1.1.1')", "ip_set", 1},
    {"hubl.mac_set('AA', 12, 3)", "mac_set", 3},
    {"hubl.set_failure()", "set_failure", 0},
    {"hubl.set_failure(0, 12, 3)", "set_failure", 3},
    {"hubl.is_ready(99)", "is_ready", 1},
    {"hubl.device_supports_service('s')", "device_supports_service", 1},
    {"hubl.devices_by_service()", "devices_by_service", 0},
    {"hubl.devices_by_service('a', 'b')", "devices_by_service", 2},
    {"hubl.devices_by_service({})", "devices_by_service", 1},
    {"hubl.variable_watch('f')", "variable_watch", 1},
    {"hubl.variable_watch('f', 's', 'v', 12, 5)", "variable_watch", 5},
    {"hubl.variable_watch('f', 's', 'v', 0)", "variable_watch", 4},  // 0 names no device here
    {"hubl.job_watch()", "job_watch", 0},
    {"hubl.job_watch('f', 0)", "job_watch", 2},
    {"hubl.register_handler('f')", "register_handler", 1},
    {"hubl.register_handler('f', 'r', 'x')", "register_handler", 3},
    {"hubl.require()", "require", 0},
};

TEST_F(HublTest, ArgumentCountsOutsideTheRangeLogAndReturnNothing)
{
    auto pLua = Make(true);
    for (const ArgsCase& c : kArgsCases)
    {
        const std::string sLine = ArgsLine(c.sLine, pLua.get(), c.iCount);
        const size_t iBefore = LinesWith(sLine).size();
        EXPECT_EQ(Eval(*pLua, std::string("select('#', ") + c.sCall + ")"), "0") << c.sCall;
        EXPECT_EQ(LinesWith(sLine).size(), iBefore + 1) << c.sCall << " should log " << sLine;
    }
    // The three functions that do without an interface have lines of their own.
    EXPECT_EQ(Eval(*pLua, "select('#', hubl.create_device(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17))"),
              "0");
    EXPECT_EQ(LinesWith("hubl_create_device args 17").size(), 1u);
    EXPECT_EQ(Eval(*pLua, "select('#', hubl.device_message(12, 2, 'text', 0))"), "0");
    EXPECT_EQ(LinesWith("hubl_device_message args 4").size(), 1u);
}

TEST_F(HublTest, FunctionsCalledFromAStateWithoutInterfaceLogAndReturnNothing)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_openlib(L, "hubl", HX::g_hubl_Functions, 0);
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "n = select('#', hubl.sunrise()) + select('#', hubl.log('x')) + "
                               "select('#', hubl.variable_get('s', 'v', 12))\n"
                               "night = hubl.is_night()"),
              0)
        << lua_tostring(L, -1);
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    lua_getglobal(L, "night");
    EXPECT_TRUE(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
    lua_close(L);
    EXPECT_EQ(LinesWith("hubl_sunrise interface").size(), 1u);
    EXPECT_EQ(LinesWith("hubl_log interface (nil) args 1").size(), 1u);
}

// ---- Messages, engine facts, start-up tasks ----

TEST_F(HublTest, LogWritesAtLevel50OrTheGivenLevel)
{
    auto pLua = Make(true);
    Define(*pLua, "hubl.log('plain text')\nhubl.log('urgent text', 1)");
    auto atLevel = [&](int iLevel, const std::string& sText) {
        for (const std::string& s : LinesAtLevel(iLevel))
            if (s.find(sText) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(atLevel(50, "hubl_log:12: plain text"));
    EXPECT_TRUE(atLevel(1, "hubl_log:12: urgent text"));
    auto pGlobal = Make(false);
    Define(*pGlobal, "hubl.log('from scenes')");
    EXPECT_TRUE(atLevel(50, "hubl_log:0: from scenes"));
}

TEST_F(HublTest, NightSunriseAndSunsetAreTheEnginesFigures)
{
    m_pEngine->m_bNight = true;
    m_pEngine->m_tSunrise = 1700000100;
    m_pEngine->m_tSunset = 1700040200;
    auto pLua = Make(false);
    EXPECT_EQ(Eval(*pLua, "hubl.is_night()"), "true");
    EXPECT_EQ(Eval(*pLua, "string.format('%d %d', hubl.sunrise(), hubl.sunset())"), "1700000100 1700040200");
    m_pEngine->m_bNight = false;
    EXPECT_EQ(Eval(*pLua, "hubl.is_night('ignored')"), "false");
}

TEST_F(HublTest, SleepWaitsAndReloadAsksTheEngine)
{
    auto pLua = Make(true);
    const auto tStart = std::chrono::steady_clock::now();
    Define(*pLua, "hubl.sleep(30)\nhubl.sleep('5000')");  // a text is no number: no wait
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(5000)) << "waited the text's 5 s";

    // Before the start-up is done a reload only ends the job loop.
    EXPECT_FALSE(m_pEngine->m_bQuit);
    Define(*pLua, "hubl.reload('any', 'thing')");
    EXPECT_TRUE(m_pEngine->m_bQuit);
    EXPECT_NE(LinesWith("hubl.reload").size(), 0u);
}

TEST_F(HublTest, TaskWritesTheDevicesStartupLine)
{
    auto pLua = Make(true);
    HX::hxc& tasks = m_pEngine->m_hxc_StartupTasks;
    // The Lua side has no line yet: -1 appends one.
    const std::string sSlot = Eval(*pLua, "hubl.task('Connecting', 0, 'Plugin', -1)");
    const int iSlot = std::stoi(sSlot);
    ASSERT_GE(iSlot, 0);
    EXPECT_TRUE(pLua->m_bStartupTaskSet);
    EXPECT_STREQ(static_cast<char*>(tasks.m_pPointers[iSlot]), "Connecting");
    EXPECT_EQ(tasks.m_piKeys[iSlot], 0);
    EXPECT_STREQ(tasks.m_pszNames[iSlot], "Plugin");

    // With the Lua side's own line, -1 replaces that line.
    m_pInterface12->m_iStartupTask = iSlot;
    EXPECT_EQ(Eval(*pLua, "hubl.task('Connected', 4, 'Plugin', -1)"), sSlot);
    EXPECT_STREQ(static_cast<char*>(tasks.m_pPointers[iSlot]), "Connected");
    EXPECT_EQ(tasks.m_piKeys[iSlot], 4);
    // A slot the list does not have changes nothing.
    EXPECT_EQ(Eval(*pLua, "select('#', hubl.task('x', 2, 'y', 500))"), "0");
    EXPECT_EQ(LinesWith(ArgsLine("task", pLua.get(), 4)).size(), 1u);
}

// ---- Timers ----

TEST_F(HublTest, CallDelayRunsOnceOnTheMovedClockWithTheThirdArgument)
{
    auto pLua = Make(true);
    Define(*pLua, "hits = 0\nfunction on_delay(s) hits = hits + 1; last = s end");
    EXPECT_EQ(Eval(*pLua, "hubl.call_delay('on_delay', 600, 'third', 'fourth')"), "0");
    EXPECT_EQ(Eval(*pLua, "hubl.call_delay(nil, 5)"), "-1");
    EXPECT_EQ(Eval(*pLua, "hubl.call_delay('', 5)"), "-1");
    EXPECT_EQ(LinesWith("hubl_call_delay can't find parms").size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(EvalLocked(*pLua, "hits"), "0");

    KolderClock::Advance(601 * 1000);
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (EvalLocked(*pLua, "hits") == "0" && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(EvalLocked(*pLua, "hits .. ' ' .. last"), "1 third");
    // It does not repeat.
    KolderClock::Advance(601 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(EvalLocked(*pLua, "hits"), "1");
}

TEST_F(HublTest, CallDelayKeepsItsSpanWhenTheWallClockIsSet)
{
    auto pLua = Make(true);
    Define(*pLua, "hits = 0\nfunction on_delay(s) hits = hits + 1 end");
    // Set as a time server sets it: nobody is woken, and the delay is measured on the monotonic
    // clock, so the call comes 60 s after it was asked for, neither later nor at once.
    const int64_t aSteps[] = {-200000, -3600000, 86400000};
    int iHits = 0;
    for (int64_t iStep : aSteps)
    {
        SCOPED_TRACE(iStep);
        EXPECT_EQ(Eval(*pLua, "hubl.call_delay('on_delay', 60)"), "0");
        KolderClock::StepWall(iStep);
        KolderClock::Advance(59 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(EvalLocked(*pLua, "hits"), std::to_string(iHits));
        KolderClock::Advance(1000);
        ++iHits;
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (EvalLocked(*pLua, "hits") != std::to_string(iHits) && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(EvalLocked(*pLua, "hits"), std::to_string(iHits));
    }
}

TEST_F(HublTest, CallTimerRefusesMissingPartsAndPastTimes)
{
    auto pLua = Make(true);
    struct
    {
        const char* sCall;
        const char* sLine;
    } cases[] = {
        {"hubl.call_timer('f', 0, '10')", "hubl_call_timer can't find parms"},
        {"hubl.call_timer(nil, 1, '10')", "hubl_call_timer can't find parms"},
        {"hubl.call_timer('f', 1, nil)", "hubl_call_timer can't find parms"},
        {"hubl.call_timer('f', 1, '0')", "hubl_call_timer occurs in past"},  // an interval below 1
    };
    for (const auto& c : cases)
    {
        const size_t iBefore = LinesWith(c.sLine).size();
        EXPECT_EQ(Eval(*pLua, c.sCall), "-1") << c.sCall;
        EXPECT_EQ(LinesWith(c.sLine).size(), iBefore + 1) << c.sCall;
    }
}

// ---- Variables ----

TEST_F(HublTest, VariableGetReturnsValueAndTimeOrNothing)
{
    m_pEngine->m_bUserDataReady = true;
    auto pLua = Make(true);
    Basic12()->GetDevice_Variable("urn:a", "Empty", true);  // exists, no value
    EXPECT_EQ(Eval(*pLua, "select('#', hubl.variable_get('urn:a', 'Empty', 12))"), "0");
    EXPECT_EQ(Eval(*pLua, "select('#', hubl.variable_get('urn:a', 'Missing', 12))"), "0");
    EXPECT_EQ(Basic12()->GetDevice_Variable("urn:a", "Missing", false), nullptr);  // not created

    Change(Basic12(), "urn:a", "Level", "40");
    EXPECT_EQ(Eval(*pLua, "hubl.variable_get('urn:a', 'Level', 'uuid:twelve')"), "40");
    const long tChanged = std::stol(Eval(*pLua, "select(2, hubl.variable_get('urn:a', 'Level', 12))"));
    EXPECT_NEAR(double(tChanged), double(KolderClock::Now()), 2.0);
    EXPECT_EQ(Eval(*pLua, "select('#', hubl.variable_get(nil, 'Level', 12))"), "0");
    EXPECT_EQ(LinesWith("no (null)/Level").size(), 1u);
}

TEST_F(HublTest, VariableSetCreatesFindsAnyServiceAndSkipsHooksOnRequest)
{
    m_pEngine->m_bUserDataReady = true;
    auto pLua = Make(true);
    Change(Basic12(), "urn:a", "Level", "1");
    Define(*pLua, "seen = ''\nfunction w(d, s, v, old, new) seen = seen .. d .. s .. v .. old .. '>' .. new .. ';' end\n"
                  "hubl.variable_watch('w', 'urn:a', 'Level', 12)");

    // A new variable is created with its service, on the own device when none is named.
    Define(*pLua, "hubl.variable_set('urn:b', 'Mode', 'Auto')");
    EXPECT_STREQ(Basic12()->GetVariable("urn:b", "Mode", false), "Auto");

    // Without a service id: the first variable of that name anywhere, and none is created.
    Define(*pLua, "hubl.variable_set(nil, 'Level', '2', 12)");
    EXPECT_STREQ(Basic12()->GetVariable("urn:a", "Level", false), "2");
    Define(*pLua, "hubl.variable_set(nil, 'Nowhere', '2', 12)");
    EXPECT_EQ(Basic12()->GetDevice_Variable(nullptr, "Nowhere", false), nullptr);

    // The skip flag stores the value without running the hooks; anything but true runs them.
    Define(*pLua, "hubl.variable_set('urn:a', 'Level', '3', 12, true)");
    EXPECT_STREQ(Basic12()->GetVariable("urn:a", "Level", false), "3");
    Define(*pLua, "hubl.variable_set('urn:a', 'Level', '4', 12, 1)");
    EXPECT_EQ(Eval(*pLua, "seen"), "12urn:aLevel1>2;12urn:aLevel3>4;");

    Define(*pLua, "hubl.variable_set('urn:a', nil, '5', 12)");
    EXPECT_EQ(LinesWith("no (null)/5").size(), 1u);
}

// ---- Attributes and tags ----

TEST_F(HublTest, AttributesOfDevicesAndTagsOfTheUserData)
{
    auto pLua = Make(true);
    auto pGlobal = Make(false);
    struct
    {
        HX::LuaInterface* pLua;
        const char* sExpression;
        const char* sExpected;
    } cases[] = {
        // In a device interface, no device argument means the own device.
        {pLua.get(), "hubl.attr_set('notes_x', 'X1') or hubl.attr_get('notes_x')", "X1"},
        {pLua.get(), "hubl.attr_get('notes_x', 12)", "X1"},
        {pLua.get(), "hubl.attr_get('name', 'uuid:twelve')", "Plugin"},
        {pLua.get(), "hubl.attr_get('missing')", ""},
        // Device 0 reaches the tags, also in a device interface.
        {pLua.get(), "hubl.attr_get('City_description', 0)", "Springfield"},
        {pLua.get(), "select('#', hubl.attr_get('NoSuchTag', 0))", "0"},
        {pLua.get(), "hubl.attr_set('MyTag', 'v', 0) or hubl.attr_get('MyTag', 0)", "v"},
        {pLua.get(), "select('#', hubl.attr_get('notes_x', 0))", "0"},
        // An interface without device reaches the tags without device argument.
        {pGlobal.get(), "hubl.attr_get('City_description')", "Springfield"},
        {pGlobal.get(), "hubl.attr_get('notes_x', 12)", "X1"},
        // A number or UDN that names no device is an error, not a tag.
        {pLua.get(), "select('#', hubl.attr_get('City_description', 99))", "0"},
        {pLua.get(), "select('#', hubl.attr_get('City_description', 'uuid:nobody'))", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(*c.pLua, c.sExpression), c.sExpected) << c.sExpression;
    EXPECT_EQ(LinesWith("hubl_attr_get interface").size(), 2u);
    EXPECT_EQ(LinesWith("args 2 bad device 99").size(), 1u);
    EXPECT_STREQ(m_pUserData->GetDeviceAttributeInDB(Basic12(), "notes_x"), "X1");
}

TEST_F(HublTest, AttrSetMarksTheUserDataChangedOnlyWhenAsked)
{
    auto pLua = Make(true);
    m_pUserData->m_bDirty = false;
    Define(*pLua, "hubl.attr_set('Quiet', '1', 0)");
    EXPECT_STREQ(m_pUserData->GetTag("Quiet"), "1");
    EXPECT_FALSE(m_pUserData->m_bDirty);
    Define(*pLua, "hubl.attr_set('Quiet', '2', 0, 1)");  // only the boolean true marks
    EXPECT_FALSE(m_pUserData->m_bDirty);
    Define(*pLua, "hubl.attr_set('Loud', '1', 0, true)");
    EXPECT_STREQ(m_pUserData->GetTag("Loud"), "1");
    EXPECT_TRUE(m_pUserData->m_bDirty);
}

TEST_F(HublTest, AttrSetNeverReplacesTheUserDatasStructures)
{
    auto pLua = Make(true);
    json_object* pDevices = m_pUserData->m_pJson_Devices;
    Define(*pLua, "hubl.attr_set('devices', 'gone', 0)\nhubl.attr_set('rooms', 'gone', 0, true)");
    EXPECT_EQ(LinesWith("not a tag devices").size(), 1u);
    EXPECT_EQ(LinesWith("not a tag rooms").size(), 1u);
    json_object* pNow = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(m_pUserData->m_pJson_Root, "devices", &pNow));
    EXPECT_EQ(pNow, pDevices);
    EXPECT_EQ(json_object_get_type(pNow), json_type_array);
    // A text tag is still replaced.
    Define(*pLua, "hubl.attr_set('City_description', 'Shelbyville', 0)");
    EXPECT_STREQ(m_pUserData->GetTag("City_description"), "Shelbyville");
}

// A setter that stores nothing tells the script so, as Lua functions that can fail do: nil and the
// reason; a stored value returns nothing.
TEST_F(HublTest, SettersThatStoreNothingReturnNilAndTheReason)
{
    auto pLua = Make(true);
    const struct
    {
        const char* sCall;
        const char* sResult;
    } cases[] = {
        {"hubl.attr_set('rooms', 'gone', 0)", "nil|error: not a tag"},
        {"hubl.attr_set('Mode', 'abc', 0)", "nil|error: Mode must be an integer from 1 to 255"},
        {"hubl.attr_set('Mode', '0', 0)", "nil|error: Mode must be an integer from 1 to 255"},
        {"hubl.attr_set('Note', 'a\\0b', 0)", "nil|error: a text holds a NUL byte"},
        {"hubl.attr_set('room', 'Den', 12)", "nil|error: devices.room must be an integer"},
        {"hubl.variable_set('urn:s', 'V', 'a\\0b', 12)", "nil|error: a text holds a NUL byte"},
        {"hubl.ip_set('10.0.0.1\\0x', 12)", "nil|error: a text holds a NUL byte"},
        {"hubl.attr_set('Note', 'fine', 0)", "nil|nil"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sCall);
        Define(*pLua, std::string("local ok, why = ") + c.sCall + "\nResult = tostring(ok) .. '|' .. tostring(why)");
        EXPECT_EQ(Eval(*pLua, "Result"), c.sResult);
    }
    EXPECT_EQ(LinesWith("hubl_attr_set refused: error: Mode must be an integer").size(), 2u);
    EXPECT_STREQ(m_pUserData->GetTag("Note"), "fine");
}

TEST_F(HublTest, IpAndMacSetWriteTheDevice)
{
    auto pLua = Make(true);
    Define(*pLua, "hubl.ip_set('10.1.1.7', 12)\nhubl.mac_set('aa:bb:cc', 'uuid:twelve')");
    EXPECT_EQ(Basic12()->m_sIP, "10.1.1.7");
    EXPECT_EQ(Basic12()->m_sMacAddress, "AA:BB:CC");
    EXPECT_STREQ(m_pUserData->GetDeviceAttributeInDB(Basic12(), "ip"), "10.1.1.7");
    Define(*pLua, "hubl.ip_set(nil, 12)");
    EXPECT_EQ(Basic12()->m_sIP, "");
}

// ---- Devices ----

TEST_F(HublTest, DeviceMessageNeedsTextTagAndDevice)
{
    auto pLua = Make(false);
    Define(*pLua, "hubl.device_message(12, 2, 'Lost contact', 0, '')\n"
                  "hubl.device_message(12, 2, '', 0, 'Link')\n"
                  "hubl.device_message(99, 2, 'Lost contact', 0, 'Link')");
    EXPECT_EQ(LinesWith("hubl_device_message missing args").size(), 2u);
    EXPECT_EQ(LinesWith("hubl_device_message invalid device 99").size(), 1u);
    EXPECT_EQ(Basic12()->m_hxc_System_Message.m_iCount, 0);

    // The tag outlives the Lua text it came from.
    Define(*pLua, "local tag = 'Li' .. 'nk'\nhubl.device_message(12, 2, 'Lost contact', 30, tag)\n"
                  "tag = nil\ncollectgarbage()");
    KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
    ASSERT_EQ(Basic12()->m_hxc_System_Message.m_iCount, 1);
    auto* pMessage = static_cast<HX::System_Message*>(Basic12()->m_hxc_System_Message.m_pPointers[0]);
    EXPECT_STREQ(pMessage->m_szText, "Lost contact");
    EXPECT_STREQ(pMessage->m_szTag, "Link");
    EXPECT_EQ(pMessage->m_iJobStatus, 2);
    EXPECT_NEAR(double(pMessage->m_tExpiry), double(KolderClock::Now() + 30), 2.0);
}

TEST_F(HublTest, DeviceQueries)
{
    auto pLua = Make(true);
    Basic12()->GetDevice_Service("urn:a", true);
    struct
    {
        const char* sExpression;
        const char* sExpected;
    } cases[] = {
        {"hubl.device_supports_service('urn:a', 12)", "true"},
        {"hubl.device_supports_service('urn:none', 12)", "false"},
        {"hubl.device_supports_service('urn:a', nil)", "true"},
        {"type(hubl.devices_by_service('urn:a'))", "table"},
        {"next(hubl.devices_by_service('urn:a')) == nil", "true"},
        {"hubl.is_ready()", "false"},
        {"select('#', hubl.create_device('urn:t', 'id', 'New', 'D.xml', 'I.xml', '', '', false, false, 0, 0, 0, "
         "nil, 0, '', '', false, false))",
         "1"},  // the new device's number
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(*pLua, c.sExpression), c.sExpected) << c.sExpression;
    m_pInterface12->m_bReady = true;
    EXPECT_EQ(Eval(*pLua, "hubl.is_ready(12)"), "true");
    EXPECT_NE(LinesWith("hubl_create_device szDataString =null").size(), 0u);
}

TEST_F(HublTest, ProntoToGc100ConvertsRawAndShortForms)
{
    ResetProntoEncoderForTest();
    auto pLua = Make(true);
    EXPECT_EQ(Eval(*pLua, "hubl.ir.pronto_to_gc100('0000 006D 0002 0000 0157 00AC 0015 0689')"),
              "38000,2,5,343,172,21,1673");
    // The RC5 form goes through its raw code (system 0, command 1, first conversion: toggle 1).
    EXPECT_EQ(Eval(*pLua, "hubl.ir.pronto_to_gc100('5000 0073 0000 0001 0000 0001')"),
              "36000,2,27,32,32,32,32,64,32,32,32,32,32,32,32,32,32,32,32,32,32,32,32,32,32,32,64,32,2487");
    EXPECT_EQ(Eval(*pLua, "select('#', hubl.ir.pronto_to_gc100('0001 006D 0002 0000 0157 00AC 0015 0689'))"), "0");
    EXPECT_EQ(LinesWith("hubl_ir_pronto_to_gc100 can't convert 0001 006D").size(), 1u);
    ResetProntoEncoderForTest();
}

TEST_F(HublTest, SetFailureLeavesTheLuaSidesFlag)
{
    auto pLua = Make(true);
    Define(*pLua, "hubl.set_failure(1)");
    EXPECT_EQ(LinesWith("hubl_set_failure 12 now 1").size(), 1u);
    EXPECT_FALSE(m_pInterface12->m_bCommFailure);
}

// ---- Variable watches ----

struct WatchCase
{
    const char* sName;
    const char* sWatch;     // the hubl.variable_watch call
    const char* sExpected;  // what the watch function saw of the fixed changes below
};

class VariableWatchTest : public HublTest, public ::testing::WithParamInterface<WatchCase>
{
};

// Devices 12 and 3 have companions; 12 has urn:a Level and Other, 3 has urn:a Level and urn:b B.
// After the watch is set: Level and Other of 12, Level of 3 and B of 3 change, then the new
// variables Late of 12 and of 3 get values.
TEST_P(VariableWatchTest, SeesWhatExistedWhenItWasSet)
{
    m_pEngine->m_bUserDataReady = true;
    HX::Device_Basic* pBasic3 = m_pUserData->m_hxc_Device_Basic_Find(3);
    auto* pDevice3 = new HX::Device_Hubrix(pBasic3);
    pDevice3->m_sUDN = "uuid:three";
    m_pEngine->m_hxc_Device_Hubrix.Assign(pDevice3, 3, "uuid:three", false, 0);
    Change(Basic12(), "urn:a", "Level", "1");
    Change(Basic12(), "urn:a", "Other", "x");
    Change(pBasic3, "urn:a", "Level", "1");
    Change(pBasic3, "urn:b", "B", "b");

    auto pLua = Make(true);
    Define(*pLua, "seen = ''\nfunction w(d, s, v, old, new) seen = seen .. d .. ' ' .. s .. ' ' .. v .. ' ' .. "
                  "tostring(old) .. '>' .. new .. ';' end");
    Define(*pLua, GetParam().sWatch);
    Change(Basic12(), "urn:a", "Level", "2");
    Change(Basic12(), "urn:a", "Other", "y");
    Change(pBasic3, "urn:a", "Level", "2");
    Change(pBasic3, "urn:b", "B", "c");
    Change(Basic12(), "urn:a", "Late", "L");
    Change(pBasic3, "urn:a", "Late", "L");
    EXPECT_EQ(Eval(*pLua, "seen"), GetParam().sExpected);
    EXPECT_EQ(Basic12()->GetDevice_Service("urn:c", false), nullptr);
    EXPECT_EQ(pBasic3->GetDevice_Service("urn:c", false), nullptr);
}

const WatchCase kWatchCases[] = {
    {"device_and_variable", "hubl.variable_watch('w', 'urn:a', 'Level', 12)", "12 urn:a Level 1>2;"},
    {"device_and_udn", "hubl.variable_watch('w', 'urn:a', 'Level', 'uuid:three')", "3 urn:a Level 1>2;"},
    {"device_only", "hubl.variable_watch('w', 'urn:a', nil, 12)", "12 urn:a Level 1>2;12 urn:a Other x>y;"},
    {"variable_only", "hubl.variable_watch('w', 'urn:a', 'Level')", "12 urn:a Level 1>2;3 urn:a Level 1>2;"},
    {"neither", "hubl.variable_watch('w', 'urn:a')",
     "12 urn:a Level 1>2;12 urn:a Other x>y;3 urn:a Level 1>2;"},
    {"neither_nil_device", "hubl.variable_watch('w', 'urn:b', nil, nil)", "3 urn:b B b>c;"},
    // A watch on a device's missing variable creates it and sees its first value.
    {"created_for_the_device", "hubl.variable_watch('w', 'urn:a', 'Late', 12)", "12 urn:a Late nil>L;"},
    // Without device only devices that have the service take part; none is given it.
    {"no_device_has_the_service", "hubl.variable_watch('w', 'urn:c', 'Level')", ""},
    {"set_twice_called_twice",
     "hubl.variable_watch('w', 'urn:b', 'B', 3)\nhubl.variable_watch('w', 'urn:b', 'B', 3)",
     "3 urn:b B b>c;3 urn:b B b>c;"},
};

INSTANTIATE_TEST_SUITE_P(Forms, VariableWatchTest, ::testing::ValuesIn(kWatchCases),
                         [](const ::testing::TestParamInfo<WatchCase>& info) { return info.param.sName; });

TEST_F(HublTest, VariableWatchLogsEachHookAndNeedsTexts)
{
    auto pLua = Make(true);
    Basic12()->GetDevice_Variable("urn:a", "Level", true);
    Define(*pLua, "hubl.variable_watch('w', 'urn:a', 'Level', 12)\nhubl.variable_watch(nil, 'urn:a', 'Level', 12)");
    char sLine[200];
    snprintf(sLine, sizeof(sLine), "hubl_variable_watch added hook to device 12 on urn:a:Level to call %p:w",
             static_cast<void*>(pLua.get()));
    EXPECT_EQ(LinesWith(sLine).size(), 1u);
    EXPECT_EQ(LinesWith("no Level/urn:a").size(), 1u);
}

// ---- Job watches ----

TEST_F(HublTest, JobWatchSeesAddedChangedAndDoneAsOneTable)
{
    auto pLua = Make(true);
    Define(*pLua, "events = ''\n"
                  "function all(job) events = events .. 'all:' .. job.device_num .. ':' .. job.status .. ':' .. "
                  "job.name .. ';' end\n"
                  "function mine(job) events = events .. 'mine:' .. job.status .. ';' end\n"
                  "hubl.job_watch('all')\nhubl.job_watch('mine', 12)\nhubl.job_watch('')");
    EXPECT_EQ(LinesWith("hubl_job_watch interface").size(), 1u);
    EXPECT_EQ(LinesWith(" args 1 bad func ").size(), 1u);

    // A job of device 12, and one of the camera (device 3), which has no companion.
    for (HX::Device_Basic* pDevice : {Basic12(), m_pUserData->m_hxc_Device_Basic_Find(3)})
    {
        auto* pJob = new Job(m_pEngine.get(), "probe", "", pDevice);
        pJob->m_bAutoDelete_set(false);
        m_pEngine->AddJob(pJob);
        pJob->m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
        pJob->m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
        m_pEngine->RemoveJobFromList(pJob);
        delete pJob;
    }
    EXPECT_EQ(Eval(*pLua, "events"),
              "all:12:0:probe;mine:0;all:12:1:probe;mine:1;all:12:4:probe;mine:4;"
              "all:3:0:probe;all:3:1:probe;all:3:4:probe;");
}

// ---- Request handlers ----

TEST_F(HublTest, RegisteredHandlerAnswersItsRequestFirstRegistrationWins)
{
    auto pLua = Make(false);
    Define(*pLua, "function first(name, params, format) return name .. ':' .. (params.x or '') .. ':' .. format, "
                  "'application/json' end\n"
                  "function second() return 'second' end\n"
                  "hubl.register_handler('first', 'thing')\nhubl.register_handler('second', 'thing')\n"
                  "hubl.register_handler({}, 'other')");
    EXPECT_EQ(m_pEngine->m_hxc_RequestHandler.m_iCount, 2);

    HX::hxc params(nullptr, false, 5);
    params.Assign(const_cast<char*>("7"), -1, "x", false, 0);
    std::string sId = "hr_thing";
    char* pAnswer = nullptr;
    int iLength = 0;
    std::string sType = "xml";
    EXPECT_EQ(m_pEngine->HandleRequest(sId, "", &params, "", pAnswer, iLength, sType, nullptr, nullptr), 1);
    ASSERT_NE(pAnswer, nullptr);
    EXPECT_EQ(std::string(pAnswer, size_t(iLength)), "thing:7:xml");
    EXPECT_EQ(sType, "application/json");
    free(pAnswer);
    params.Free(false);

    // Not registered: the dispatcher's own answer.
    sId = "hr_other";
    pAnswer = nullptr;
    EXPECT_EQ(m_pEngine->HandleRequest(sId, "", nullptr, "", pAnswer, iLength, sType, nullptr, nullptr), 1);
    ASSERT_NE(pAnswer, nullptr);
    EXPECT_EQ(std::string(pAnswer, size_t(iLength)), "No handler");
    free(pAnswer);
}

// ---- Modules ----

TEST_F(HublTest, RequireReadsBareNamesFromTheTwoFoldersOnce)
{
    FileUtils::MakeDir("/etc/vesk-hx");
    FileUtils::MakeDir("/etc/vesk-hxdl");
    FileUtils::WriteTextFile("/etc/vesk-hx/plain.lua", "plain = {v = 'hx'}\npackage.loaded.plain = plain\n");
    // The download folder comes first, and the bare name before name.lua.
    FileUtils::WriteTextFile("/etc/vesk-hxdl/pref", "pref = 'hxdl bare'\npackage.loaded.pref = pref\n");
    FileUtils::WriteTextFile("/etc/vesk-hx/pref.lua", "pref = 'hx lua'\npackage.loaded.pref = pref\n");
    const std::string sPacked = "packed = 'from lzo'\npackage.loaded.packed = packed\n";
    ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/vesk-hx/packed.lua.lzo", sPacked.data(),
                                                         unsigned(sPacked.size())));
    FileUtils::WriteTextFile("/etc/vesk-hx/std.lua", "touched = true\n");
    FileUtils::WriteTextFile("/etc/vesk-hx/broken.lua", "x = = 1\n");
    FileUtils::WriteTextFile("/etc/vesk-hx/boom.lua", "error('boom')\n");
    FileUtils::WriteTextFile("/etc/evil.lua", "evil = true\n");

    auto pLua = Make(true);
    Define(*pLua, "package.preload.std = function() return 'standard' end");
    struct
    {
        const char* sExpression;
        const char* sExpected;
    } cases[] = {
        {"require('plain').v", "hx"},
        {"require('pref')", "hxdl bare"},
        {"require('packed')", "from lzo"},
        {"require('std')", "standard"},
        {"touched", "nil"},  // found by the standard search: the folders are not read
        {"select('#', hubl.require('../evil'))", "0"},
        {"select('#', hubl.require('vesk-hx/plain'))", "0"},
        {"evil", "nil"},
        {"select('#', hubl.require('absent'))", "0"},
        {"select('#', hubl.require('absent'))", "0"},
        {"select('#', hubl.require('plain'))", "0"},
        {"select('#', hubl.require('broken'))", "0"},
        {"select('#', hubl.require('boom'))", "0"},
        {"select('#', hubl.require(''))", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(*pLua, c.sExpression), c.sExpected) << c.sExpression;

    struct
    {
        const char* sLine;
        size_t iCount;
    } lines[] = {
        {"hubl_require can't find ../evil", 1},
        {"hubl_require can't find vesk-hx/plain", 1},
        {"hubl_require can't find absent", 1},
        {"hubl_require duplicate absent", 1},  // also when the first found no file
        {"hubl_require duplicate plain", 1},
        {"hubl_require broken:1:", 1},
        {"hubl_require require boom failed boom:1: boom", 1},
        {"hubl_require duplicate std", 0},
        {"hubl_require can't find std", 0},
    };
    for (const auto& l : lines)
        EXPECT_EQ(LinesWith(l.sLine).size(), l.iCount) << l.sLine;
}

// ---- call_action without a router: only what the hubl side decides ----

TEST_F(HublTest, CallActionNeedsServiceAndAction)
{
    auto pLua = Make(true);
    EXPECT_EQ(Eval(*pLua, "hubl.call_action(nil, 'SetTarget', {}, 12)"), "-1");
    EXPECT_EQ(Eval(*pLua, "hubl.call_action('urn:s', {}, {}, 12)"), "-1");
    EXPECT_EQ(LinesWith("hubl_call_action can't find service/action").size(), 2u);
}
}  // namespace
