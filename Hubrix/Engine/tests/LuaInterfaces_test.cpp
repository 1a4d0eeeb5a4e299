// Scripted devices coming alive: actions routed to their implementations, the Lua states made at
// start-up for devices, plug-ins, extra files and the global scene code, and the devices' Lua start.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <upnp/upnp.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <ixml.h>
#include <lua.hpp>

#include "Devices/Device_Action.h"
#include "Devices/Device_Service.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "Lua/HxImplementation.h"
#include "Lua/ImplAction.h"
#include "Lua/ImplService.h"
#include "Lua/LuaInterface.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"

namespace
{
const char kTestService[] = "urn:x:serviceId:T1";

// Every call that reached an implementation's action: "file:device".
std::vector<std::string> g_calls;

// An action record that only records that it was called.
class RecordingAction : public HX::ImplAction
{
public:
    RecordingAction(HX::ImplService* pService, std::string sFile)
        : HX::ImplAction(pService, nullptr, nullptr), m_sFile(std::move(sFile))
    {
    }
    void HandleActionRequest(HX::Device_Hubrix* pDevice, HX::UPnPActionWrapper*, HX::Scene_Entry*) override
    {
        g_calls.push_back(m_sFile + ":" + std::to_string(pDevice->m_pDevice_Basic->m_iDevice_Num));
    }
    std::string m_sFile;
};

// An action request of the test service with arguments given as XML elements.
class Request : public hxtest::ActionRequest
{
public:
    Request(const char* sAction, const std::string& sArguments)
        : ActionRequest(kTestService, sAction, Document(sAction, "urn:x:service:T:1", sArguments).c_str())
    {
    }
};

// Devices: 1 at the top with child 2; 3 at the top.
const char kFamily[] =
    "[{\"id\":1,\"name\":\"Hub\",\"id_parent\":0},{\"id\":2,\"name\":\"Child\",\"id_parent\":1},"
    "{\"id\":3,\"name\":\"Solo\",\"id_parent\":0}]";

class LuaInterfacesTest : public DeviceTest
{
public:
    using DeviceTest::m_pEngine;
    using DeviceTest::m_pUserData;
    using DeviceTest::Tasks;

    void TearDown() override
    {
        g_calls.clear();
        DeviceTest::TearDown();
    }

    // A companion registered with the engine, as the start-up makes it.
    HX::Device_Hubrix* Companion(int iNum)
    {
        if (HX::Device_Hubrix* p = m_pEngine->m_hxc_Device_Hubrix_Find(iNum))
            return p;
        auto* p = new HX::Device_Hubrix(Device(iNum));
        m_pEngine->m_hxc_Device_Hubrix.Assign(p, iNum, "", false, -1);
        return p;
    }

    // The engine's implementation sFile with a recording action for each name in actions, held by
    // pDevice's list (and its Lua side's, when it has one).
    HX::HxImplementation* Implementation(HX::Device_Hubrix* pDevice, const std::string& sFile,
                                         const std::vector<std::string>& actions)
    {
        HX::HxImplementation* pImpl = m_pEngine->m_hxc_HxImplementation_Find(sFile.c_str(), true);
        auto* pService = static_cast<HX::ImplService*>(pImpl->m_hxc_ImplService.GetString(kTestService));
        if (!pService)
        {
            pService = new HX::ImplService(nullptr, nullptr);
            pImpl->m_hxc_ImplService.Assign(pService, 0, kTestService, false, 0);
        }
        for (const std::string& s : actions)
            pService->m_hxc_ImplAction.Assign(new RecordingAction(pService, sFile), 0, s.c_str(), false, 0);
        pDevice->m_hxc_HxImplementation.Assign(pImpl, -1, sFile.c_str(), true, -1);
        if (pDevice->m_pDevice_Interface)
            pDevice->m_pDevice_Interface->m_hxc_HxImplementation.Assign(pImpl, -1, sFile.c_str(), true, -1);
        return pImpl;
    }

    // A file of the built-in description folder.
    void Builtin(const std::string& sName, const std::string& sContent)
    {
        std::filesystem::create_directories(m_sDir + "/etc/vesk-hx");
        std::ofstream(m_sDir + "/etc/vesk-hx/" + sName) << sContent;
    }

    // The names of the plug-in-wide interfaces, in slot order.
    std::vector<std::string> GlobalInterfaces()
    {
        std::vector<std::string> out;
        HX::hxc& list = m_pEngine->m_hxc_LuaInterface_Global;
        for (int i = 0; i < list.m_iCount; ++i)
            if (list.m_pPointers[i])
                out.push_back(list.m_pszNames[i] ? list.m_pszNames[i] : "");
        return out;
    }

    // The user data's member sKey as JSON text; "(missing)" when absent.
    std::string RootMember(const char* sKey)
    {
        json_object* p = nullptr;
        if (!json_object_object_get_ex(m_pUserData->m_pJson_Root, sKey, &p))
            return "(missing)";
        return json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN);
    }

    // Adds the members of the JSON object sMembers to the user data's top level.
    void AddToRoot(const std::string& sMembers)
    {
        json_object* pExtra = json_tokener_parse(sMembers.c_str());
        ASSERT_NE(pExtra, nullptr) << sMembers;
        json_object_object_foreach(pExtra, sKey, pValue)
            json_object_object_add(m_pUserData->m_pJson_Root, sKey, json_object_get(pValue));
        json_object_put(pExtra);
    }
};

// One action request and what it must lead to.
struct ActionCase
{
    const char* sName;
    int iDevice;
    bool bReady;
    bool bCommFailure;
    bool bHandleChildren;
    const char* sAction;
    std::string sArguments;
    int iErrCode;
    std::string sErrStr;
    std::vector<std::string> calls;
};

TEST_F(LuaInterfacesTest, ActionsReachEveryImplementationThatHasThemOnceTheDeviceIsReady)
{
    Build(kFamily);
    HX::Device_Hubrix* pHub = Companion(1);
    HX::Device_Hubrix* pChild = Companion(2);
    HX::Device_Hubrix* pSolo = Companion(3);
    // The child shares its top-level device's Lua side, as the start-up binds it.
    pChild->m_pDevice_Interface = pHub->m_pDevice_Interface;
    Implementation(pHub, "I_Hub.xml", {"Go"});
    Implementation(pSolo, "I_A.xml", {"Go", "Stop"});
    Implementation(pSolo, "I_B.xml", {"Go"});

    const std::vector<ActionCase> cases = {
        {"not started yet", 3, false, false, false, "Go", "", -911, "Device not ready", {}},
        {"ready, two implementations have it: both run in list order", 3, true, false, false, "Go", "", 0, "",
         {"I_A.xml:3", "I_B.xml:3"}},
        {"only the first implementation has it", 3, true, false, false, "Stop", "", 0, "", {"I_A.xml:3"}},
        {"none has it", 3, true, false, false, "Dance", "", 501, "No implementation", {}},
        {"comm failure with IgnoreFail 1 runs", 3, true, true, false, "Stop", "<IgnoreFail>1</IgnoreFail>", 0, "",
         {"I_A.xml:3"}},
        {"comm failure with IgnoreFail 0 is refused", 3, true, true, false, "Stop", "<IgnoreFail>0</IgnoreFail>", -911,
         "Device communication failure", {}},
        {"comm failure without IgnoreFail is refused", 3, true, true, false, "Stop", "<Other>1</Other>", -911,
         "Device communication failure", {}},
        {"only the first IgnoreFail counts", 3, true, true, false, "Stop",
         "<IgnoreFail></IgnoreFail><IgnoreFail>1</IgnoreFail>", -911, "Device communication failure", {}},
        {"a child of a device that handles its children runs the top-level files on itself", 2, true, false, true,
         "Go", "", 0, "", {"I_Hub.xml:2"}},
        {"without handleChildren the child's own empty list answers", 2, true, false, false, "Go", "", 501,
         "No implementation", {}},
        {"the child waits for the shared Lua side", 2, false, false, true, "Go", "", -911, "Device not ready", {}},
    };
    for (const ActionCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        g_calls.clear();
        HX::Device_Interface* pLuaSide = Companion(c.iDevice)->m_pDevice_Interface;
        pLuaSide->m_bReady = c.bReady;
        pLuaSide->m_bCommFailure = c.bCommFailure;
        pLuaSide->m_bHandleChildren = c.bHandleChildren;
        Request request(c.sAction, c.sArguments);
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        Companion(c.iDevice)->HandleActionRequest(&wrapper, nullptr);
        EXPECT_EQ(UpnpActionRequest_get_ErrCode(request.m_pRequest), c.iErrCode);
        EXPECT_EQ(std::string(UpnpActionRequest_get_ErrStr_cstr(request.m_pRequest)), c.sErrStr);
        EXPECT_EQ(g_calls, c.calls);
    }
}

TEST_F(LuaInterfacesTest, ADeviceWithoutAnyLuaSideIsNotReady)
{
    Build(kFamily);
    Companion(1);
    HX::Device_Hubrix* pChild = Companion(2);  // never bound to its top-level device's Lua side
    ASSERT_EQ(pChild->m_pDevice_Interface, nullptr);
    Request request("Go", "");
    HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
    pChild->HandleActionRequest(&wrapper, nullptr);
    EXPECT_EQ(UpnpActionRequest_get_ErrCode(request.m_pRequest), -911);
    EXPECT_STREQ(UpnpActionRequest_get_ErrStr_cstr(request.m_pRequest), "Device not ready");
}

TEST_F(LuaInterfacesTest, AFileNamedTwiceIsHeldOnceInEachListAndMatchedToTheServices)
{
    Build(kFamily);
    HX::Device_Hubrix* pHub = Companion(1);
    HX::Device_Hubrix* pChild = Companion(2);
    pChild->m_pDevice_Interface = pHub->m_pDevice_Interface;
    // A description naming I_X.xml twice, and impl_file naming it again.
    ASSERT_EQ(ixmlParseBufferEx("<root><device><implementationList><implementationFile>I_X.xml</implementationFile>"
                                "<implementationFile>I_X.xml</implementationFile></implementationList></device></root>",
                                &pHub->m_pDeviceDoc),
              IXML_SUCCESS);
    pHub->m_pDevice_Basic->m_sUpnpImplFilename = "I_X.xml";
    pChild->m_pDevice_Basic->m_sUpnpImplFilename = "I_X.xml";
    ASSERT_TRUE(pHub->CreateImplementations());
    ASSERT_TRUE(pChild->CreateImplementations());
    EXPECT_EQ(pHub->m_hxc_HxImplementation.m_iCount, 1);
    EXPECT_EQ(pChild->m_hxc_HxImplementation.m_iCount, 1);
    EXPECT_EQ(pHub->m_pDevice_Interface->m_hxc_HxImplementation.m_iCount, 1);
    EXPECT_EQ(m_pEngine->m_hxc_HxImplementation.m_iCount, 1);

    // Two implementations cover the same action: the later one's record is the device's.
    HX::HxImplementation* pFirst = Implementation(pHub, "I_X.xml", {"Go"});
    HX::HxImplementation* pSecond = Implementation(pHub, "I_Y.xml", {"Go"});
    pHub->MatchupImplementations();
    HX::Device_Service* pService = pHub->m_pDevice_Basic->GetDevice_Service(kTestService, false);
    ASSERT_NE(pService, nullptr);
    auto* pSecondService = static_cast<HX::ImplService*>(pSecond->m_hxc_ImplService.GetString(kTestService));
    EXPECT_EQ(pService->m_pImplService, pSecondService);
    EXPECT_NE(pService->m_pImplService, pFirst->m_hxc_ImplService.GetString(kTestService));
}

TEST_F(LuaInterfacesTest, DescriptionThatFailedToLoadTakesNoImplementations)
{
    Build(kFamily);
    HX::Device_Hubrix* pSolo = Companion(3);
    pSolo->m_pDevice_Basic->m_sUpnpImplFilename = "I_X.xml";
    pSolo->SetFailedToLoadDeviceInterface(false);
    EXPECT_FALSE(pSolo->CreateImplementations());
    EXPECT_EQ(pSolo->m_hxc_HxImplementation.m_iCount, 0);
}

TEST_F(LuaInterfacesTest, SceneAndTriggerCodeBecomeGlobalFunctions)
{
    Build("[]");
    struct Case
    {
        const char* sName;
        bool bTrigger;
        int iNumber;
        const char* sCode;
        bool bEncoded;
        std::string sExpected;
    };
    const std::vector<Case> cases = {
        {"scene 7", false, 7, "return true", false, "function scene_7()\nreturn true\nend\n"},
        {"encoded scene", false, 12, "cmV0dXJuIHRydWU=", true, "function scene_12()\nreturn true\nend\n"},
        {"trigger", true, 3, "return false", false, "function event_3()\nreturn false\nend\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        m_pEngine->m_sGlobalLua_ScenesEvents = "x=1\n";
        if (c.bTrigger)
        {
            HX::Event event;
            event.m_iEvent_Num = c.iNumber;
            m_pEngine->m_sGlobalLua_ScenesEvents_Append(&event, c.sCode, c.bEncoded);
        }
        else
        {
            HX::Scene scene;
            scene.m_iScene_Num = c.iNumber;
            m_pEngine->m_sGlobalLua_ScenesEvents_Append(&scene, c.sCode, c.bEncoded);
        }
        EXPECT_EQ(m_pEngine->m_sGlobalLua_ScenesEvents, "x=1\n" + c.sExpected);
    }
}

// One start-up of the Lua interfaces: the user data's extra members, the built-in files, the
// scene code collected before, and what must be left.
struct InterfacesCase
{
    const char* sName;
    std::string sRoot;                             // JSON members added to the user data
    std::map<std::string, std::string> mapFiles;   // built-in folder
    std::string sGlobalBefore;                     // scene and trigger code already collected
    std::function<void(LuaInterfacesTest&)> check;
};

TEST_F(LuaInterfacesTest, EdgeCasesOfTheLuaInterfacesAtStartUp)
{
    const std::vector<InterfacesCase> cases = {
        {"a plug-in without title is named after its id",
         R"({"InstalledPlugins2":[{"id":42,"Lua":[{"FileName":"L_A.lua"}]}]})",
         {{"L_A.lua", "a = 1"}},
         "",
         [](LuaInterfacesTest& t) {
             EXPECT_EQ(t.GlobalInterfaces(), std::vector<std::string>{"Plugin 42"});
             EXPECT_TRUE(t.Tasks().empty());
         }},
        {"a missing second file: one task, no interface, both names count as loaded",
         R"({"InstalledPlugins2":[null,{"id":5},{"id":6,"Title":"Beta","Lua":[{"FileName":"L_B1.lua"},null,{"x":1},{"FileName":"L_B2.lua"}]}],
             "ExtraLuaFiles":["L_B2.lua","L_B1.lua",null,7,"L_C.lua"]})",
         {{"L_B1.lua", "b = 1"}, {"L_C.lua", "c = 1"}},
         "",
         [](LuaInterfacesTest& t) {
             EXPECT_EQ(t.GlobalInterfaces(), std::vector<std::string>{"L_C.lua"});
             EXPECT_EQ(t.Tasks(), std::vector<std::string>{"Lua error|2|Beta"});
             EXPECT_EQ(t.RootMember("ExtraLuaFiles"), R"([null,null,null,7,"L_C.lua"])");
         }},
        {"missing InstalledPlugins2 is added empty; a missing extra file is a missing plug-in",
         R"({"ExtraLuaFiles":["L_Gone.lua"]})",
         {},
         "",
         [](LuaInterfacesTest& t) {
             EXPECT_EQ(t.RootMember("InstalledPlugins2"), "[]");
             EXPECT_TRUE(t.GlobalInterfaces().empty());
             EXPECT_EQ(t.Tasks(), std::vector<std::string>{"Missing plugin|2|L_Gone.lua"});
         }},
        {"names with a folder or '..' are never read",
         R"({"InstalledPlugins2":[{"id":8,"Title":"Up","Lua":[{"FileName":"../vesk/L_D.lua"}]}],
             "ExtraLuaFiles":["sub/L_D.lua"]})",
         {{"sub/L_D.lua", "d = 1"}},
         "",
         [](LuaInterfacesTest& t) {
             EXPECT_TRUE(t.GlobalInterfaces().empty());
             EXPECT_EQ(t.Tasks(), (std::vector<std::string>{"Lua error|2|Up", "Missing plugin|2|sub/L_D.lua"}));
         }},
        {"plug-in and extra code that does not compile leave no interface",
         R"({"InstalledPlugins2":[{"id":9,"Title":"Broken","Lua":[{"FileName":"L_E.lua"}]}],"ExtraLuaFiles":["L_F.lua"]})",
         {{"L_E.lua", "function ("}, {"L_F.lua", "end end"}},
         "",
         [](LuaInterfacesTest& t) {
             EXPECT_TRUE(t.GlobalInterfaces().empty());
             EXPECT_EQ(t.Tasks(), (std::vector<std::string>{"Lua error|2|Broken", "Lua error|2|L_F.lua"}));
         }},
        {"an empty start-up code adds nothing; the global interface exists without code",
         R"({"StartupCode":"","encoded_lua":1})",
         {},
         "",
         [](LuaInterfacesTest& t) {
             EXPECT_EQ(t.m_pEngine->m_sGlobalLua_ScenesEvents, "");
             EXPECT_NE(t.m_pEngine->m_pLuaInterface_Global, nullptr);
         }},
        {"start-up code is taken unchanged with encoded_lua 0",
         R"({"StartupCode":"s = 1","encoded_lua":0})",
         {},
         "function scene_7()\nreturn true\nend\n",
         [](LuaInterfacesTest& t) {
             EXPECT_EQ(t.m_pEngine->m_sGlobalLua_ScenesEvents, "function scene_7()\nreturn true\nend\ns = 1");
             EXPECT_TRUE(t.Tasks().empty());
         }},
        {"start-up code is decoded with encoded_lua 1",
         R"({"StartupCode":"cyA9IDE=","encoded_lua":1})",
         {},
         "",
         [](LuaInterfacesTest& t) { EXPECT_EQ(t.m_pEngine->m_sGlobalLua_ScenesEvents, "s = 1"); }},
        {"global code that does not compile is emptied and reported",
         R"({"StartupCode":"this is not lua"})",
         {},
         "function scene_7()\nreturn true\nend\n",
         [](LuaInterfacesTest& t) {
             EXPECT_EQ(t.m_pEngine->m_sGlobalLua_ScenesEvents, "");
             EXPECT_NE(t.m_pEngine->m_pLuaInterface_Global, nullptr);
             EXPECT_EQ(t.Tasks(), std::vector<std::string>{"Error in lua for scenes and events|2|ERROR"});
         }},
    };
    for (const InterfacesCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        for (const auto& [sName, sText] : c.mapFiles)
        {
            std::filesystem::create_directories(std::filesystem::path(m_sDir + "/etc/vesk-hx/" + sName).parent_path());
            std::ofstream(m_sDir + "/etc/vesk-hx/" + sName) << sText;
        }
        DrainAlarms();
        m_pEngine.reset();
        Build("[]");
        AddToRoot(c.sRoot);
        m_pEngine->m_sGlobalLua_ScenesEvents = c.sGlobalBefore;
        EXPECT_TRUE(m_pEngine->CreateLuaInterfaces());
        // Alarm 4 runs the global code 3 s later, once.
        EXPECT_EQ(Pending(HX::JobHandler_Hubrix::ALARM_GLOBAL_LUA), 1);
        c.check(*this);
        for (const auto& [sName, sText] : c.mapFiles)
            std::filesystem::remove(m_sDir + "/etc/vesk-hx/" + sName);
    }
}

// A device whose I/O device is named by its IODevice variable.
TEST_F(LuaInterfacesTest, DevicesLearnTheirIODevice)
{
    Build("[{\"id\":1,\"name\":\"Port\",\"id_parent\":0},{\"id\":2,\"name\":\"Amp\",\"id_parent\":0,"
          "\"states\":[{\"id\":1,\"service\":\"urn:domovia-com:serviceId:HaDevice1\",\"variable\":\"IODevice\",\"value\":\"1\"}]},"
          "{\"id\":3,\"name\":\"Lost\",\"id_parent\":0,"
          "\"states\":[{\"id\":1,\"service\":\"urn:domovia-com:serviceId:HaDevice1\",\"variable\":\"IODevice\",\"value\":\"99\"}]}]");
    for (int i = 1; i <= 3; ++i)
    {
        Companion(i);
        if (Device(i)->m_pJson_States)
            m_pUserData->ParseStateList(Device(i), Device(i)->m_pJson_States);
    }
    m_pEngine->CreateLuaInterfaces();
    EXPECT_EQ(Device(2)->m_pIODevice, Device(1));
    EXPECT_EQ(Device(3)->m_pIODevice, nullptr);
    EXPECT_EQ(Device(1)->m_pIODevice, nullptr);
}

TEST_F(LuaInterfacesTest, DeviceLuaIsCompiledAtOnceAndStartedByAlarm5)
{
    Build("[{\"id\":1,\"name\":\"Quiet\",\"id_parent\":0,\"impl_file\":\"I_Empty.xml\"},"
          "{\"id\":2,\"name\":\"Broken\",\"id_parent\":0,\"impl_file\":\"I_Broken.xml\"},"
          "{\"id\":3,\"name\":\"ZNet\",\"id_parent\":0,\"impl_file\":\"I_Z.xml\","
          "\"device_type\":\"urn:schemas-domovia-com:device:ZWaveNetwork:1\"},"
          "{\"id\":4,\"name\":\"Lamp\",\"id_parent\":0,\"impl_file\":\"I_Z.xml\"},"
          "{\"id\":5,\"name\":\"Falls\",\"id_parent\":0,\"impl_file\":\"I_Fails.xml\"}]");
    Builtin("I_Empty.xml", "<implementation></implementation>");
    Builtin("I_Broken.xml", "<implementation><functions>function (</functions></implementation>");
    Builtin("I_Z.xml", "<implementation><functions>started = (started or 0) + 1</functions></implementation>");
    Builtin("I_Fails.xml", "<implementation><functions>error('no')</functions></implementation>");
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(Companion(i)->CreateImplementations());
    m_pEngine->ParseAllImplementations();
    m_pEngine->CreateLuaInterfaces();

    // No Lua text: no state, still started 5 s later. Text that does not compile: no state and no start.
    EXPECT_EQ(Companion(1)->m_pDevice_Interface->m_pLuaInterface, nullptr);
    EXPECT_EQ(Companion(2)->m_pDevice_Interface->m_pLuaInterface, nullptr);
    EXPECT_NE(Companion(3)->m_pDevice_Interface->m_pLuaInterface, nullptr);
    std::vector<HX::Device_Interface*> started;
    {
        HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
        KolderLock lock(&pManager->m_AlarmMutex);
        for (HX::AlarmInfo& info : pManager->m_listAlarmInfo)
            if (info.m_iType == HX::JobHandler_Hubrix::ALARM_DEVICE_LUA)
                started.push_back(static_cast<HX::Device_Interface*>(info.m_pData));
    }
    EXPECT_EQ(started, (std::vector<HX::Device_Interface*>{Companion(1)->m_pDevice_Interface, Companion(3)->m_pDevice_Interface,
                                                            Companion(4)->m_pDevice_Interface,
                                                            Companion(5)->m_pDevice_Interface}));
    for (HX::Device_Interface* p : started)
        p->StartLua();

    EXPECT_TRUE(Companion(1)->m_pDevice_Interface->m_bReady);
    EXPECT_FALSE(Companion(2)->m_pDevice_Interface->m_bReady);
    EXPECT_TRUE(Companion(3)->m_pDevice_Interface->m_bReady);
    EXPECT_TRUE(Companion(4)->m_pDevice_Interface->m_bReady);
    EXPECT_FALSE(Companion(5)->m_pDevice_Interface->m_bReady);
    // The network device finishes its own line; an ordinary device's is done; the quiet one has none.
    EXPECT_EQ(Tasks(), (std::vector<std::string>{"Lua Engine Failed to Load|2|Broken[2]", "Starting Lua Engine|0|ZNet[3]",
                                                 "OK|4|Lamp[4]", "Lua Engine failed to start|2|Falls[5]"}));
    // The chunk ran once in each state.
    HX::LuaInterface* pLua = Companion(4)->m_pDevice_Interface->m_pLuaInterface;
    KolderLock lock(&pLua->m_mutexLua, __FILE__, __LINE__);
    lua_getglobal(pLua->m_pLuaState, "started");
    EXPECT_EQ(lua_tonumber(pLua->m_pLuaState, -1), 1);
    lua_settop(pLua->m_pLuaState, 0);
}
}  // namespace
