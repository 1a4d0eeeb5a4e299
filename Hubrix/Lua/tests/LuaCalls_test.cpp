// The calls from the engine into Lua on real Lua 5.1 states: what each passes, how each reads the
// results, re-entry on the same thread, the port lock intercepted for a call, and slow calls.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Devices/System_Message.h"
#include "Engine/IOPort.h"
#include "Job.h"
#include "KolderClock.h"
#include "Lua/tests/LuaTestFixture.h"
#include "UserData/Event.h"

namespace
{
using nsJobHandler::Job;

struct JobCase
{
    const char* sName;
    const char* sBody;  // body of function f(dev, settings, job, data)
    bool bJob;
    bool bData;
    int iExpected;     // kAnyError: a Lua error status (neither 0, 1 nor -1)
    int iStatus;       // the job's status afterwards (Queued unless the case changes it)
    const char* sOut;  // the out text afterwards ("unchanged" is its start value)
    long iNextRunIn;   // seconds from now of the job's next run, -1 when it stays 0
};

const int kAnyError = 1000;

const JobCase kJobCases[] = {
    {"run_false_and_text", "return false, 'x'", false, false, -1, 0, "x", -1},
    {"run_nothing", "return", false, false, 0, 0, "unchanged", -1},
    {"run_error", "error('boom')", false, false, kAnyError, 0, "unchanged", -1},
    {"run_true_and_text", "return true, 'fine'", false, false, 0, 0, "fine", -1},
    {"run_false_and_number", "return false, 7", false, false, -1, 0, "7", -1},
    {"run_non_boolean", "return 'odd'", false, false, 0, 0, "unchanged", -1},
    {"job_nothing_succeeds", "return", true, false, 0, Job::JOBSTATUS_SUCCESSFUL, "unchanged", -1},
    {"job_waiting_30", "return 5, 30", true, false, 0, Job::JOBSTATUS_WAITING, "unchanged", 30},
    {"job_queued_again", "return 0, 12", true, false, 0, Job::JOBSTATUS_QUEUED, "unchanged", 12},
    {"job_pendingdata_ignored", "return 7", true, false, 0, Job::JOBSTATUS_QUEUED, "unchanged", -1},
    {"job_minus_one_stored", "return -1", true, false, 0, -1, "unchanged", -1},
    {"job_error_keeps_status", "error('late')", true, false, kAnyError, Job::JOBSTATUS_QUEUED, "unchanged", -1},
    {"job_non_number", "return 'x'", true, false, 0, Job::JOBSTATUS_QUEUED, "unchanged", -1},
    {"incoming_consumed", "return 4, nil, true", true, true, 1, Job::JOBSTATUS_SUCCESSFUL, "unchanged", -1},
    {"incoming_not_consumed", "return 4", true, true, 0, Job::JOBSTATUS_SUCCESSFUL, "unchanged", -1},
    {"incoming_refused", "return 1, nil, false", true, true, 0, Job::JOBSTATUS_RUNNING, "unchanged", -1},
    {"consumed_without_data", "return 4, nil, true", true, false, 0, Job::JOBSTATUS_SUCCESSFUL, "unchanged", -1},
};

TEST_F(LuaTest, CallFunctionJobResults)
{
    KolderClock::Freeze(1800000000);
    auto pLua = Make(true);
    for (const JobCase& c : kJobCases)
    {
        Define(*pLua, std::string("function f(dev, settings, job, data) ") + c.sBody + " end");
        Job job(nullptr, "test", "", nullptr);
        std::string sOut = "unchanged";
        int iResult = pLua->CallFunction_Job("f", c.bJob ? &job : nullptr, m_pDevice12, nullptr,
                                             c.bData ? "abc" : nullptr, c.bData ? 3 : 0, &sOut);
        if (c.iExpected == kAnyError)
        {
            EXPECT_TRUE(iResult != 0 && iResult != 1 && iResult != -1) << c.sName << " " << iResult;
        }
        else
        {
            EXPECT_EQ(iResult, c.iExpected) << c.sName;
        }
        EXPECT_EQ(int(job.m_eJobStatus.load()), c.iStatus) << c.sName;
        EXPECT_EQ(sOut, c.sOut) << c.sName;
        EXPECT_EQ(long(job.m_tNextRunAttempt), c.iNextRunIn < 0 ? 0 : 1800000000 + c.iNextRunIn) << c.sName;
    }
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Job device 12 function f failed ").size(), 2u);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Job2 device 12 function f failed x with return false").size(), 1u);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Job device 12 job ").size(), 9u);
}

TEST_F(LuaTest, CallFunctionJobArguments)
{
    auto pLua = Make(true);
    Define(*pLua,
           "function f(...) seen = select('#', ...) .. ':' "
           "for i = 1, select('#', ...) do local v = select(i, ...) "
           "if type(v) == 'table' then seen = seen .. ' t' .. tostring(v.mode) .. tostring(v.level) "
           "else seen = seen .. ' ' .. type(v) end end end");
    HX::hxc settings(nullptr, false, 5);
    char sA[] = "first", sB[] = "second", sC[] = "9";
    settings.Assign(sA, 0, "mode", false, 0);
    settings.Assign(sC, 0, "level", false, 0);
    settings.Assign(sB, 0, "mode", false, 0);  // a later equal name wins
    Job job(nullptr, "test", "", nullptr);

    pLua->CallFunction_Job("f", nullptr, nullptr, &settings, nullptr, 0, nullptr);
    EXPECT_EQ(Eval(*pLua, "seen"), "0:");  // no device: no arguments at all
    pLua->CallFunction_Job("f", nullptr, m_pDevice12, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Eval(*pLua, "seen"), "1: number");
    pLua->CallFunction_Job("f", nullptr, m_pDevice12, &settings, nullptr, 0, nullptr);
    EXPECT_EQ(Eval(*pLua, "seen"), "2: number tsecond9");  // run(device, settings)
    pLua->CallFunction_Job("f", &job, m_pDevice12, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Eval(*pLua, "seen"), "3: number tnilnil userdata");  // _job
    std::string sBinary("a\0b", 3);
    Define(*pLua, "function g(dev, s, job, data) seen = #data .. tostring(dev) end");
    pLua->CallFunction_Job("g", &job, m_pDevice12, nullptr, sBinary.data(), 3, nullptr);
    EXPECT_EQ(Eval(*pLua, "seen"), "312");  // _incoming, bytes kept whole
}

TEST_F(LuaTest, CallFunctionJobEvent)
{
    auto pLua = Make(false);
    Define(*pLua,
           "function watch(t) seen = t.device_num .. '/' .. t.status .. '/' .. t.type .. '/' .. t.name .. "
           "'/' .. t.notes end");
    Job job(nullptr, "Lamp on", "", m_pUserData->m_hxc_Device_Basic_Find(4));
    job.m_sNotes_set("half way");
    pLua->CallFunction_JobEvent("watch", 2, &job);
    EXPECT_EQ(Eval(*pLua, "seen"), "4/0//Lamp on/half way");
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_JobEvent job ").size(), 1u);
    pLua->CallFunction_JobEvent("missing", 2, &job);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_JobEvent function missing failed ").size(), 1u);
}

TEST_F(LuaTest, CallFunctionStartupForms)
{
    auto pLua = Make(true);
    HX::Device_Basic* pDevice = m_pDevice12->m_pDevice_Basic;
    int iSlot = m_pEngine->m_hxc_StartupTasks.Assign(strdup("Running Lua Startup"), 0, "Plugin", false, 0);
    ASSERT_GE(iSlot, 0);
    auto TaskLine = [&] {
        return std::string(static_cast<char*>(m_pEngine->m_hxc_StartupTasks.m_pPointers[iSlot])) + "|" +
               std::to_string(m_pEngine->m_hxc_StartupTasks.m_piKeys[iSlot]) + "|" +
               m_pEngine->m_hxc_StartupTasks.m_pszNames[iSlot];
    };
    auto LastMessage = [&] {
        std::string s;
        for (int i = 0; i < pDevice->m_hxc_System_Message.m_iCount; ++i)
        {
            if (auto* p = static_cast<HX::System_Message*>(pDevice->m_hxc_System_Message.m_pPointers[i]))
                s = std::string(p->m_szText ? p->m_szText : "") + "|" + p->m_szTag + "|" +
                    std::to_string(p->m_iJobStatus);
        }
        return s;
    };

    // Success that reports its own line.
    Define(*pLua, "function startup(dev) return true, 'Ready ' .. dev, 'Plugin OK' end");
    EXPECT_EQ(pLua->CallFunction_Startup("startup", m_pDevice12, iSlot), 0);
    EXPECT_EQ(TaskLine(), "Ready 12|4|Plugin OK");
    EXPECT_TRUE(pLua->m_bStartupTaskSet);
    EXPECT_FALSE(m_pInterface12->m_bCommFailure);

    // Failure with a message and a name: the line, the failure state and a message named so.
    Define(*pLua, "function startup(dev) return false, 'Bad config', 'Config' end");
    EXPECT_EQ(pLua->CallFunction_Startup("startup", m_pDevice12, iSlot), -1);
    EXPECT_EQ(TaskLine(), "Bad config|2|Config");
    EXPECT_TRUE(m_pInterface12->m_bCommFailure);
    EXPECT_EQ(LastMessage(), "Config|System Failure|2");
    EXPECT_EQ(LinesWith("CallFunction_Startup-2 device 12 function startup failed Config with return false").size(),
              1u);

    // Failure alone: the line stays, the message is the default one.
    Define(*pLua, "function startup(dev) return false end");
    EXPECT_EQ(pLua->CallFunction_Startup("startup", m_pDevice12, iSlot), -1);
    EXPECT_EQ(TaskLine(), "Bad config|2|Config");
    EXPECT_EQ(LastMessage(), "Lua Startup Failure|System Failure|2");

    // Three results with a missing text: logged, the empty text used.
    Define(*pLua, "function startup(dev) return true, nil, 'Named' end");
    EXPECT_EQ(pLua->CallFunction_Startup("startup", m_pDevice12, iSlot), 0);
    EXPECT_EQ(TaskLine(), "|4|Named");
    EXPECT_EQ(LinesWith("can't update info panel with NULL messages (null)/Named").size(), 1u);

    // Nothing, a non-boolean, an error.
    Define(*pLua, "function startup(dev) end");
    EXPECT_EQ(pLua->CallFunction_Startup("startup", m_pDevice12, iSlot), 0);
    Define(*pLua, "function startup(dev) return 'yes' end");
    EXPECT_EQ(pLua->CallFunction_Startup("startup", m_pDevice12, iSlot), 0);
    Define(*pLua, "function startup(dev) error('no') end");
    int iError = pLua->CallFunction_Startup("startup", m_pDevice12, iSlot);
    EXPECT_TRUE(iError != 0 && iError != -1);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Startup-1 device 12 function startup failed ").size(), 1u);
}

TEST_F(LuaTest, CallFunctionIncoming)
{
    auto pLua = Make(true);
    Define(*pLua, "function hx_incoming(dev, data) seen = dev .. ':' .. data end");
    EXPECT_EQ(pLua->CallFunction(m_pDevice12, "OK\r", 3), 0);
    EXPECT_EQ(Eval(*pLua, "seen"), "12:OK\r");
    Define(*pLua, "function hx_incoming(dev, data) error('garbled') end");
    EXPECT_NE(pLua->CallFunction(m_pDevice12, "x", 1), 0);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction-2 hx_incoming failed ").size(), 1u);
}

TEST_F(LuaTest, CallFunctionRequest)
{
    auto pLua = Make(true);
    HX::hxc params(nullptr, false, 5);
    char sOn[] = "1";
    params.Assign(sOn, 0, "on", false, 0);
    struct
    {
        const char* sBody;
        bool bResult;
        const char* sAnswer;  // null: no answer allocated
        const char* sType;
    } cases[] = {
        {"return ''", true, nullptr, "json"},
        {"return name .. p.on .. fmt", true, "status1json", "json"},
        {"return '<b/>', 'text/html'", true, "<b/>", "text/html"},
        {"return 42", true, "42", "json"},
        {"return 'x', 5", true, "x", "json"},  // only a text replaces the type
        {"return", false, nullptr, "json"},
        {"return {}", false, nullptr, "json"},
        {"error('broken')", false, nullptr, "json"},
    };
    for (const auto& c : cases)
    {
        Define(*pLua, std::string("function handler(name, p, fmt) ") + c.sBody + " end");
        std::string sType = "json";
        char* pAnswer = nullptr;
        int iLength = -1;
        EXPECT_EQ(pLua->CallFunction_Request("handler", "status", sType, &params, pAnswer, iLength), c.bResult)
            << c.sBody;
        if (c.sAnswer)
        {
            ASSERT_NE(pAnswer, nullptr) << c.sBody;
            EXPECT_EQ(std::string(pAnswer, size_t(iLength)), c.sAnswer) << c.sBody;
        }
        else
        {
            EXPECT_EQ(pAnswer, nullptr) << c.sBody;
        }
        if (c.bResult && !c.sAnswer)
        {
            EXPECT_EQ(iLength, 0) << c.sBody;
        }
        EXPECT_EQ(sType, c.sType) << c.sBody;
        free(pAnswer);
    }
    EXPECT_EQ(
        LinesWith("LuaInterface::CallFunction_Request function handler name status didn't return anything").size(), 2u);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Request function handler name status failed ").size(), 1u);
}

TEST_F(LuaTest, CallFunctionTimerAndVariable)
{
    auto pLua = Make(true);
    Define(*pLua, "function later(text) seen = '[' .. text .. ']' end");
    EXPECT_TRUE(pLua->CallFunction_Timer("later", nullptr));
    EXPECT_EQ(Eval(*pLua, "seen"), "[]");
    EXPECT_FALSE(pLua->CallFunction_Timer("misspelled", "x"));
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Timer-5 function misspelled failed ").size(), 1u);

    Define(*pLua,
           "function watch(dev, service, var, old, new) seen = dev .. service .. var .. tostring(old) .. new end");
    HX::Device_Basic* pLamp = m_pUserData->m_hxc_Device_Basic_Find(4);
    HX::Device_Variable* pVariable = pLamp->GetDevice_Variable("urn:s:Power1", "Status", true);
    ASSERT_NE(pVariable, nullptr);
    EXPECT_EQ(pLua->CallFunction_Variable(pVariable, "watch", 4, nullptr, "1"), 1);
    EXPECT_EQ(Eval(*pLua, "seen"), "4urn:s:Power1Statusnil1");
    EXPECT_EQ(pLua->CallFunction_Variable(pVariable, "nowatch", 4, "0", "1"), 1);
    EXPECT_EQ(
        LinesWith("LuaInterface::CallFunction_Variable func: nowatch Device_Variable 4 urn:s:Power1:Status failed ")
            .size(),
        1u);
}

TEST_F(LuaTest, CallFunctionPnp)
{
    auto pLua = Make(false);
    const char* texts[9] = {"10.0.0.7", "AA:BB", "Maker", "Cam1", "C-1", "urn:t:Cam:1", "Front", "admin", nullptr};
    struct
    {
        const char* sBody;
        bool bResult;
    } cases[] = {
        {"return n == 21 and ip == '10.0.0.7' and model == 'Cam1' and pass == nil and select('#', ...) == 0", true},
        {"return false", false},
        {"return 1, true", true},  // the last result decides
        {"return true, 1", false},
        {"return", false},
        {"error('probe')", false},
    };
    for (const auto& c : cases)
    {
        Define(*pLua, std::string("function probe(n, ip, mac, mfr, model, number, dtype, name, user, pass, ...) ") +
                          c.sBody + " end");
        EXPECT_EQ(pLua->CallFunction_Pnp(21, "probe", texts), c.bResult) << c.sBody;
    }
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Pnp func: probe returned nothing 2/3").size(), 1u);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Pnp func: probe returned nothing 0/-1").size(), 1u);
}

TEST_F(LuaTest, EventAndSceneVerdicts)
{
    auto pLua = Make(false);
    HX::Event event;
    event.m_iEvent_Num = 5;
    HX::Scene scene;
    scene.m_iScene_Num = 3;
    struct
    {
        const char* sBody;
        bool bResult;
    } cases[] = {
        {"return false", false},       {"return true", true},   {"return", true}, {"return 'no'", true},
        {"return true, false", false}, {"error('oops')", true},  // an error does not stop the trigger or the scene
    };
    for (const auto& c : cases)
    {
        Define(*pLua, std::string("function event_5(value) seen = value ") + c.sBody + " end");
        Define(*pLua, std::string("function scene_3(...) seen = select('#', ...) ") + c.sBody + " end");
        EXPECT_EQ(pLua->CallFunction_Event(&event, "on"), c.bResult) << "event " << c.sBody;
        EXPECT_EQ(pLua->CallFunction_Scene(&scene), c.bResult) << "scene " << c.sBody;
        EXPECT_EQ(Eval(*pLua, "seen"), "0");
    }
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Event Event  5 failed ").size(), 1u);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Scene Scene  3 failed ").size(), 1u);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Event Event 5 returned 0").size(), 2u);
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Scene Scene 3 didn't return anything").size(), 2u);
    EXPECT_FALSE(pLua->CallFunction_Scene(nullptr));
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Scene lua state ").size(), 1u);
}

// reenter() calls the interface's "inner" run function from inside a Lua call, on the same
// thread, as an action on the plug-in's own device does; it returns the result and out text.
int Reenter(lua_State* L)
{
    HX::LuaInterface* pLua = HX::GetLuaInterface(L, nullptr, -1);
    std::string sOut;
    int iResult = pLua->CallFunction_Job("inner", nullptr, pLua->m_pDevice_Hubrix, nullptr, nullptr, 0, &sOut);
    lua_pushnumber(L, iResult);
    lua_pushstring(L, sOut.c_str());
    return 2;
}

TEST_F(LuaTest, CallBackIntoTheSameInterfaceOnTheSameThread)
{
    auto pLua = Make(true);
    lua_register(pLua->m_pLuaState, "reenter", Reenter);
    Define(*pLua,
           "function inner(dev) return false, 'inner' .. dev end "
           "function outer(dev) local r, o = reenter() return false, 'outer ' .. r .. ' ' .. o end");
    std::string sOut;
    EXPECT_EQ(pLua->CallFunction_Job("outer", nullptr, m_pDevice12, nullptr, nullptr, 0, &sOut), -1);
    EXPECT_EQ(sOut, "outer -1 inner12");
    // Another thread waits for the outer call and then gets its own results.
    std::string sOther;
    std::thread t([&] {
        pLua->CallFunction_Job("inner", nullptr, m_pDevice12, nullptr, nullptr, 0, &sOther);
    });
    t.join();
    EXPECT_EQ(sOther, "inner12");
}

// advance(ms) moves the engine's clock from inside a Lua call.
int Advance(lua_State* L)
{
    KolderClock::Advance(int64_t(lua_tonumber(L, 1)));
    return 0;
}

TEST_F(LuaTest, SlowCallsAreLoggedFromFiveSeconds)
{
    KolderClock::Freeze(1800000000);
    auto pLua = Make(false);
    lua_register(pLua->m_pLuaState, "advance", Advance);
    Define(*pLua, "function wait(ms) advance(tonumber(ms)) end");
    EXPECT_TRUE(pLua->CallFunction_Timer("wait", "4000"));
    EXPECT_TRUE(LinesWith("LuaInterface::CallFunction_Timer device 0 wait took").empty());
    EXPECT_TRUE(pLua->CallFunction_Timer("wait", "5000"));
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Timer device 0 wait took 5 seconds").size(), 1u);
    Define(*pLua, "function scene_9() advance(6000) return true end");
    HX::Scene scene;
    scene.m_iScene_Num = 9;
    EXPECT_TRUE(pLua->CallFunction_Scene(&scene));
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Scene device 0 9 took 6 seconds").size(), 1u);
}

// intercept() asks for the port of device 12 as hubl.io.intercept does; held() tells whether
// another thread finds the port's lock taken.
int Intercept(lua_State* L)
{
    HX::Device_Hubrix* pDevice = nullptr;
    HX::LuaInterface* pLua = HX::GetLuaInterface(L, &pDevice, 1);
    return pLua->hx_iop_intercept_incoming(pDevice);
}

HX::IOPort* g_pPort = nullptr;

bool HeldElsewhere()
{
    bool bHeld = false;
    std::thread t([&] {
        if (pthread_mutex_trylock(&g_pPort->m_ThreadMutex.m_mutex) == 0)
            pthread_mutex_unlock(&g_pPort->m_ThreadMutex.m_mutex);
        else
            bHeld = true;
    });
    t.join();
    return bHeld;
}

int Held(lua_State* L)
{
    lua_pushboolean(L, HeldElsewhere());
    return 1;
}

TEST_F(LuaTest, InterceptedPortLockIsReleasedAfterTheOutermostCall)
{
    // A port without receive thread: the test plays its connection.
    HX::IOPort port(nullptr, 12, "127.0.0.1", 1);
    g_pPort = &port;
    m_pDevice12->m_pIOPort = &port;
    auto pLua = Make(true);
    lua_register(pLua->m_pLuaState, "intercept", Intercept);
    lua_register(pLua->m_pLuaState, "held", Held);
    lua_register(pLua->m_pLuaState, "reenter", Reenter);

    // Not connected: refused, nothing held.
    Define(*pLua, "function f(dev) local ok = intercept() return false, tostring(ok) .. tostring(held()) end");
    std::string sOut;
    pLua->CallFunction_Job("f", nullptr, m_pDevice12, nullptr, nullptr, 0, &sOut);
    EXPECT_EQ(sOut, "falsefalse");
    EXPECT_EQ(LinesWith("LuaInterface::hx_iop_intercept_incoming NULL port").size(), 1u);

    // Connected: held for the call, released after it even when the function fails.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    port.m_socket_handle = sv[0];  // closed by the port
    port.m_ucConnectState = HX::IOPort::kConnected;
    pLua->CallFunction_Job("f", nullptr, m_pDevice12, nullptr, nullptr, 0, &sOut);
    EXPECT_EQ(sOut, "truetrue");
    EXPECT_FALSE(HeldElsewhere());
    Define(*pLua, "function f(dev) intercept() error('after intercept') end");
    EXPECT_NE(pLua->CallFunction_Job("f", nullptr, m_pDevice12, nullptr, nullptr, 0, &sOut), 0);
    EXPECT_FALSE(HeldElsewhere());
    EXPECT_EQ(LinesWith("LuaInterface::CallFunction_Job 0x").size(), 2u);  // the "mutex_unlock" lines

    // Taken in a nested call: still held back in the outer function, released after it; a
    // second intercept within the same call is refused.
    Define(*pLua,
           "function inner(dev) local ok = intercept() return false, tostring(ok) .. tostring(intercept()) end "
           "function outer(dev) local r, o = reenter() return false, o .. tostring(held()) end");
    pLua->CallFunction_Job("outer", nullptr, m_pDevice12, nullptr, nullptr, 0, &sOut);
    EXPECT_EQ(sOut, "truefalsetrue");
    EXPECT_FALSE(HeldElsewhere());

    // Held by someone else for longer than 5 s: refused.
    KolderClock::Freeze(1800000000);
    std::atomic<bool> bStop{false};
    std::atomic<bool> bTaken{false};
    std::thread holder([&] {
        pthread_mutex_lock(&port.m_ThreadMutex.m_mutex);
        bTaken = true;
        while (!bStop)
        {
            KolderClock::Advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pthread_mutex_unlock(&port.m_ThreadMutex.m_mutex);
    });
    while (!bTaken)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Define(*pLua, "function f(dev) return false, tostring(intercept()) end");
    pLua->CallFunction_Job("f", nullptr, m_pDevice12, nullptr, nullptr, 0, &sOut);
    bStop = true;
    holder.join();
    EXPECT_EQ(sOut, "false");
    EXPECT_EQ(LinesWith("couldn't get lock").size(), 1u);
    m_pDevice12->m_pIOPort = nullptr;
    close(sv[1]);
}
}  // namespace
