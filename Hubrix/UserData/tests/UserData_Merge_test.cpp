// Merging client updates into the document, renumbering, and the inventory check, on a real
// engine and a real document under a temporary root. Documents are compared by python3's json.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "JobHandler/tests/JobTestUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "UserData/tests/EngineOnUserData.h"
#include "UserData/tests/RunPython.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_UserData_Merge_test {

namespace
{
// A test process is not shutting down: no engine destructor may start the watchdog.
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

const char kHaDevice[] = "urn:domovia-com:serviceId:HaDevice1";

class MergeTest : public hxtest::EngineOnUserDataTest
{
public:
    using TempLogTest::LinesAtLevel;
    using TempLogTest::LinesWith;
    using EngineOnUserDataTest::m_pEngine;
    using EngineOnUserDataTest::m_pUserData;

protected:
    // Loads the document made of sMembers into a new engine whose alarms stay pending.
    void Load(const std::string& sMembers)
    {
        Stop();
        const std::string sDoc = "{" + sMembers + "}";
        ASSERT_TRUE(hxtest::LoadWithAlarmsPending(sDoc, m_pEngine, m_pUserData));
    }

    int Pending(int iType, long* ptWhen = nullptr)
    {
        int iCount = 0;
        int iId = m_pEngine->m_pAlarmManager->FindAlarmByType(iType, &iCount);
        if (ptWhen && iId != -1)
            m_pEngine->m_pAlarmManager->GetAlarmInfo(iId, ptWhen, nullptr, nullptr);
        return iCount;
    }

    std::string DocText()
    {
        KolderLock lock(&m_pEngine->m_mutexVariable);
        return json_object_to_json_string_ext(m_pUserData->m_pJson_Root, JSON_C_TO_STRING_PLAIN);
    }

    // The members of sExpected (a JSON object) that the document holds otherwise, as python3's
    // json sees both; "{}" when all are equal.
    std::string Differences(const std::string& sExpected)
    {
        const std::string sActualFile = m_sDir + "/actual.json", sExpectedFile = m_sDir + "/expected.json";
        std::ofstream(sActualFile) << DocText();
        std::ofstream(sExpectedFile) << sExpected;
        return hxtest::RunPython(
            "import json,sys\n"
            "a = json.load(open(sys.argv[1])); e = json.load(open(sys.argv[2]))\n"
            "print(json.dumps({k: a.get(k, \"(missing)\") for k in e if a.get(k, \"(missing)\") != e[k]}, "
            "sort_keys=True))",
            {sActualFile, sExpectedFile});
    }

public:
    HX::Device_Basic* Device(int iNum) { return m_pUserData->m_hxc_Device_Basic_Find(iNum); }

    std::string Variable(int iDevice, const char* sVariable)
    {
        HX::Device_Basic* p = Device(iDevice);
        const char* s = p ? p->GetVariable(kHaDevice, sVariable, false) : nullptr;
        return s ? s : "(none)";
    }

};

const char kBase[] =
    "\"Mode\":1,\"sections\":[{\"id\":1,\"name\":\"Home\"}],"
    "\"rooms\":[{\"id\":1,\"name\":\"Kitchen\",\"section\":1},{\"id\":3,\"name\":\"Hall\",\"section\":1}],"
    "\"devices\":[{\"id\":7,\"name\":\"Lamp\",\"room\":1,\"password\":\"s3cret\"}],"
    "\"scenes\":[{\"id\":5,\"name\":\"Night\",\"groups\":[]}]";

const char kSerialPortType[] = "urn:domovia-org:device:SerialPort:1";

TEST_F(MergeTest, MergeCases)
{
    const struct
    {
        const char* sName;
        std::string sRequest;
        std::string sExpected;                  // members of the document after the merge
        std::function<void(MergeTest&)> check;  // further checks, may be empty
    } cases[] = {
        {"a renamed device stays configured",
         R"({"devices":{"devices_7":{"name":"Desk","room":3}}})",
         R"({"devices":[{"id":7,"name":"Desk","room":3,"password":"s3cret"}]})",
         [](MergeTest& t) {
             EXPECT_EQ(t.Variable(7, "LastUpdate"), "(none)");
             EXPECT_EQ(t.Variable(7, "Configured"), "(none)");
         }},
        {"a device given a manufacturer is set unconfigured",
         R"({"devices":{"devices_7":{"manufacturer":"Acme"}}})",
         R"({"devices":[{"id":7,"name":"Lamp","room":1,"password":"s3cret","manufacturer":"Acme"}]})",
         [](MergeTest& t) {
             EXPECT_EQ(t.Variable(7, "LastUpdate"), "0");
             EXPECT_EQ(t.Variable(7, "Configured"), "0");
             EXPECT_EQ(t.LinesWith("Device_Basic::m_eConfigured_set device 7 was 0 now 0 merge").size(), 1u);
         }},
        {"a device password sent back masked keeps the stored one",
         R"({"devices":{"devices_7":{"password":"***","name":"Desk"}}})",
         R"({"devices":[{"id":7,"name":"Desk","room":1,"password":"s3cret"}]})", nullptr},
        // Clients read every element: a deleted one leaves no null behind.
        {"a deleted room is taken out of the list",
         R"({"rooms":{"rooms_3":{"json_action":"del"}}})",
         R"({"rooms":[{"id":1,"name":"Kitchen","section":1}]})", nullptr},
        {"a deleted device is taken out of the list, its object stays until the reload",
         R"({"devices":{"devices_7":{"json_action":"del"}}})",
         R"({"devices":[]})",
         [](MergeTest& t) { EXPECT_NE(t.Device(7), nullptr); }},
        {"a deleted scene is taken out of the list",
         R"({"scenes":{"scenes_5":{"json_action":"del"}}})",
         R"({"scenes":[]})", nullptr},
        {"an element keeps its id when the request repeats it",
         R"({"rooms":{"rooms_3":{"id":3,"name":"Porch"}}})",
         R"({"rooms":[{"id":1,"name":"Kitchen","section":1},{"id":3,"name":"Porch","section":1}]})", nullptr},
        {"a scene added keeps its nested objects, only the markers go",
         R"({"scenes":{"scenes_6":{"id":6,"name":"New","json_action":"add","x":{"json_action":"del","a":1}}}})",
         R"({"scenes":[{"id":5,"name":"Night","groups":[]},{"id":6,"name":"New","x":{"a":1}}]})", nullptr},
        {"a scene is replaced whole, stamped, without the objects marked for deletion",
         R"({"scenes":{"scenes_5":{"id":5,"name":"Late","x":{"json_action":"del","a":1},"y":{"b":{"json_action":"del"},"c":2}}}})",
         R"({"scenes":[{"id":5,"name":"Late","y":{"c":2},"Timestamp":1700000000}]})", nullptr},
        {"a text replaces a number",
         R"({"Mode":"2"})",
         R"({"Mode":"2"})", nullptr},
        {"a member the engine does not know keeps the merge's rules",
         R"({"ui_layout":{"json_action":"add","cards":[1,2]},"ui_flag":"x"})",
         R"({"ui_layout":{"cards":[1,2]},"ui_flag":"x"})", nullptr},
        {"a member the document lacks is added, markers stripped",
         R"({"extra":{"json_action":"x","k":{"json_action":"add","v":1}}})",
         R"({"extra":{"k":{"v":1}}})", nullptr},
        {"a serial-port device added is parsed and gets its IO port",
         std::string(R"({"devices":{"devices_20":{"id":20,"name":"Port","id_parent":7,"device_type":")") +
             kSerialPortType + R"(","json_action":"add"}}})",
         "{}",
         [](MergeTest& t) {
             HX::Device_Basic* p = t.Device(20);
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->m_sDescription, "Port");
             EXPECT_EQ(p->m_pDevice_Basic_Parent, t.Device(7));
             EXPECT_EQ(p->GetVariable_int(kHaDevice, "IOPort", 0), 3481);
             // The document's entry is the device's own form and its node.
             json_object* pDevices = t.m_pUserData->m_pJson_Devices;
             ASSERT_EQ(json_object_array_length(pDevices), 2u);
             json_object* pEntry = json_object_array_get_idx(pDevices, 1);
             EXPECT_EQ(p->m_pJson_UserData, pEntry);
             const std::string s = json_object_to_json_string_ext(pEntry, JSON_C_TO_STRING_PLAIN);
             EXPECT_NE(s.find(R"("variable":"IOPort","value":"3481")"), std::string::npos) << s;
             EXPECT_NE(s.find(R"("id_parent":7)"), std::string::npos) << s;
             EXPECT_EQ(s.find("json_action"), std::string::npos) << s;
             EXPECT_NE(t.m_pUserData->m_sSignature_Devices.find("20,Port,0,0"), std::string::npos);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Load(kBase);
        ASSERT_FALSE(HasFatalFailure());
        FileUtils::DelFile("/tmp/log/vesk//bad_scene.log");
        std::filesystem::resize_file(LogPath(), 0);
        EXPECT_TRUE(m_pUserData->MergeUpdates(c.sRequest.c_str(), false));
        EXPECT_EQ(Differences(c.sExpected), "{}");
        EXPECT_EQ(Pending(HX::UserData::ALARM_COMMIT_SOON), 1);  // the save soon
        if (c.check)
            c.check(*this);
    }
}

// What a user interface sends every day: a device's name, room and state values.
TEST_F(MergeTest, ADevicesNameRoomAndStatesMerge)
{
    Load(R"("rooms":[{"id":1,"name":"Kitchen","section":1},{"id":3,"name":"Hall","section":1}],)"
         R"("devices":[{"id":7,"name":"Lamp","room":1,"states":[{"id":1,"service":"S","variable":"V","value":"0"}]}])");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_pUserData->MergeUpdates(
        R"({"devices":{"devices_7":{"name":"Desk","room":"3","states":{"states_1":{"value":"1"}}}}})", false));
    EXPECT_EQ(Differences(R"({"devices":[{"id":7,"name":"Desk","room":"3",)"
                          R"("states":[{"id":1,"service":"S","variable":"V","value":"1"}]}]})"),
              "{}");
}

// A merge that would change the type of a member the engine reads, give an element a field of the
// wrong type or no id, change an id, delete a typed field, or store a text other than the one sent,
// is refused whole: nothing changes, nothing is
// written, and the refusal and the log name the member.
TEST_F(MergeTest, ShapeBreakingMergesAreRefusedWhole)
{
    const struct
    {
        const char* sRequest;
        const char* sRefusal;  // the refusal's text begins so
    } cases[] = {
        {R"({"rooms":"x"})", "error: rooms must be an array"},
        {R"({"sections":"x"})", "error: sections must be an array"},
        {R"({"scenes":5})", "error: scenes must be an array"},
        {R"({"devices":null})", "error: devices must be an array"},
        {R"({"users_settings":{"a":1}})", "error: users_settings must be an array"},
        {R"({"rooms":[]})", "error: rooms is changed element by element, never replaced whole"},
        {R"({"devices":[{"id":7,"name":"Lamp"}]})", "error: devices is changed element by element"},
        {R"({"rooms":{"json_action":"del"}})", "error: rooms cannot be deleted"},
        {R"({"scenes":{"json_action":"add","x":1}})", "error: scenes must be an array"},
        {R"({"Mode":"3","rooms":{"rooms_1":{"name":5}}})", "error: rooms.rooms_1.name must be a text"},
        {R"({"rooms":{"rooms_1":{"section":"one"}}})", "error: rooms.rooms_1.section must be an integer"},
        {R"({"rooms":{"rooms_1":5,"rooms_3":{"name":"Porch"}}})", "error: rooms.rooms_1 must be an object"},
        {R"({"rooms":{"rooms_9":{"name":"New"}}})", "error: rooms.rooms_9 needs an id"},
        {R"({"rooms":{"rooms_1":{"id":{"json_action":"del"}}}})", "error: rooms.rooms_1.id cannot be deleted"},
        // The lists refer to each other by id, and users know their rooms and devices by name.
        {R"({"rooms":{"rooms_1":{"id":7}}})", "error: rooms.rooms_1.id cannot be changed"},
        {R"({"devices":{"devices_7":{"id":"40","name":"Desk"}}})", "error: devices.devices_7.id cannot be changed"},
        {R"({"sections":{"sections_1":{"id":2}}})", "error: sections.sections_1.id cannot be changed"},
        {R"({"scenes":{"scenes_5":{"id":6,"name":"Night"}}})", "error: scenes.scenes_5.id cannot be changed"},
        {R"({"rooms":{"rooms_1":{"name":{"json_action":"del"}}}})", "error: rooms.rooms_1.name cannot be deleted"},
        {R"({"devices":{"devices_7":{"room":{"json_action":"del"}}}})", "error: devices.devices_7.room cannot be deleted"},
        {R"({"sections":{"sections_1":{"name":{"json_action":"del"}}}})",
         "error: sections.sections_1.name cannot be deleted"},
        {R"({"devices":{"devices_7":{"states":[null]}}})", "error: devices.devices_7.states"},
        {R"({"devices":{"devices_7":{"states":"x"}}})", "error: devices.devices_7.states must be an array"},
        {R"({"devices":{"devices_7":{"room":{"a":1}}}})", "error: devices.devices_7.room must be an integer"},
        {R"({"devices":{"devices_9":{"name":"New","json_action":"add"}}})", "error: devices.devices_9 needs an id"},
        {R"({"scenes":{"scenes_5":{"name":"Late"}}})", "error: scenes.scenes_5 needs its id"},
        {R"({"scenes":{"scenes_5":{"id":5,"groups":{}}}})", "error: scenes.scenes_5.groups must be an array"},
        {R"({"Mode":"abc"})", "error: Mode must be an integer"},
        {R"({"Mode":{"json_action":"add"}})", "error: Mode must be an integer"},
        // The house mode keeps the rule it has by every way in.
        {R"({"Mode":0})", "error: Mode must be an integer from 1 to 255"},
        {R"({"Mode":256})", "error: Mode must be an integer from 1 to 255"},
        {R"({"Mode":"0"})", "error: Mode must be an integer from 1 to 255"},
        {R"({"Mode":5.5})", "error: Mode must be an integer from 1 to 255"},
        {R"({"latitude":"north"})", "error: latitude must be a number"},
        {R"({"TemperatureFormat":["F"]})", "error: TemperatureFormat must be a text"},
        // What the parser would take but change (a lone surrogate becomes U+FFFD), or that holds a
        // NUL a reader would stop at.
        {R"({"rooms":{"rooms_1":{"name":"A\ud800B"}}})", HX::UserData::kRefusedSurrogate},
        {R"({"rooms":{"rooms_1":{"name":"\udc00"}}})", HX::UserData::kRefusedSurrogate},
        {R"({"rooms":{"rooms_1":{"name":"A\u0000B"}}})", HX::UserData::kRefusedNul},
        {R"({"Mode":"3"} x)", "error: malformed JSON (text after the value)"},
        {R"({"Mode":)", "error: malformed JSON ("},
        {R"([1])", HX::UserData::kRefusedNotObject},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sRequest);
        Load(kBase);
        ASSERT_FALSE(HasFatalFailure());
        std::filesystem::resize_file(LogPath(), 0);
        const std::string sBefore = DocText();
        HX::UserData::TakeRefusal();
        EXPECT_FALSE(m_pUserData->MergeUpdates(c.sRequest, true));
        const char* sRefusal = HX::UserData::TakeRefusal();
        ASSERT_NE(sRefusal, nullptr);
        EXPECT_EQ(std::string(sRefusal).rfind(c.sRefusal, 0), 0u) << sRefusal;
        EXPECT_EQ(LinesWith("UserData::MergeUpdates refused").size(), 1u);
        EXPECT_EQ(DocText(), sBefore);
        EXPECT_EQ(Pending(HX::UserData::ALARM_WRITE) + Pending(HX::UserData::ALARM_COMMIT_SOON), 0);
    }
}

// A client that retries a request whose answer it lost finds its deletions done already: they are
// skipped, the rest is stored, and the answer names what was skipped. A request of which nothing
// could be stored is answered in the error form and writes nothing, whichever member it is in.
TEST_F(MergeTest, WhatIsNotThereIsSkippedAndTheRestMerged)
{
    const struct
    {
        const char* sName;
        const char* sRequest;
        bool bStored;
        const char* sSkipped;   // what the answer names (the refusal when nothing was stored)
        const char* sExpected;  // members of the document afterwards
    } cases[] = {
        {"a stale deletion beside a rename",
         R"({"rooms":{"rooms_8":{"json_action":"del"},"rooms_1":{"name":"Den"}}})", true,
         "rooms.rooms_8 is not there to delete",
         R"({"rooms":[{"id":1,"name":"Den","section":1},{"id":3,"name":"Hall","section":1}]})"},
        {"stale deletions in two lists beside a member of the client's own",
         R"({"scenes":{"scenes_9":{"json_action":"del"}},"ui":1,"devices":{"devices_7":{"note":{"json_action":"del"}}}})",
         true, "scenes.scenes_9 is not there to delete; devices.devices_7.note is not there to delete",
         R"({"ui":1,"scenes":[{"id":5,"name":"Night","groups":[]}]})"},
        {"only a stale deletion",
         R"({"rooms":{"rooms_8":{"json_action":"del"}}})", false, "error: rooms.rooms_8 is not there to delete",
         R"({"rooms":[{"id":1,"name":"Kitchen","section":1},{"id":3,"name":"Hall","section":1}]})"},
        {"a member the engine does not know counts its nested parts",
         R"({"myarr":{"myarr_1":5,"myarr_9":{"json_action":"del"}}})", false,
         "error: myarr.myarr_1 must be an object; myarr.myarr_9 is not there to delete",
         R"({"myarr":[{"id":1,"v":1}]})"},
        {"and stores the rest of them",
         R"({"myarr":{"myarr_1":{"v":2},"myarr_9":{"json_action":"del"}}})", true,
         "myarr.myarr_9 is not there to delete", R"({"myarr":[{"id":1,"v":2}]})"},
        {"an element of the client's own deleted leaves no null",
         R"({"myarr":{"myarr_1":{"json_action":"del"}}})", true, "", R"({"myarr":[]})"},
        {"a stale top-level deletion", R"({"Mode":{"json_action":"del"},"gone":{"json_action":"del"}})", true,
         "gone is not there to delete", R"x({"Mode":"(missing)"})x"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Load(std::string(kBase) + R"(,"myarr":[{"id":1,"v":1}])");
        ASSERT_FALSE(HasFatalFailure());
        std::filesystem::resize_file(LogPath(), 0);
        const std::string sBefore = DocText();
        HX::UserData::TakeRefusal();
        std::string sSkipped = "(unset)";
        EXPECT_EQ(m_pUserData->MergeUpdates(c.sRequest, true, &sSkipped), c.bStored);
        if (c.bStored)
        {
            EXPECT_EQ(sSkipped, c.sSkipped);
            EXPECT_EQ(Pending(HX::UserData::ALARM_COMMIT_SOON), 1);  // the save soon
        }
        else
        {
            const char* sRefusal = HX::UserData::TakeRefusal();
            EXPECT_EQ(std::string(sRefusal ? sRefusal : "(none)"), c.sSkipped);
            EXPECT_EQ(DocText(), sBefore);
            EXPECT_EQ(Pending(HX::UserData::ALARM_WRITE) + Pending(HX::UserData::ALARM_COMMIT_SOON), 0);
        }
        EXPECT_EQ(Differences(c.sExpected), "{}");
        // Each skipped deletion is logged.
        if (std::string(c.sSkipped).find("not there to delete") != std::string::npos)
        {
            EXPECT_FALSE(LinesWith("UserData::MergeUpdates cannot delete").empty());
        }
        // A device of which nothing was stored stays configured.
        EXPECT_EQ(Variable(7, "LastUpdate"), "(none)");
    }
}

// A scene deleted by a merge leaves service and the short data; one replaced by a merge leaves
// service too (nothing runs again on the object the document let go), and its new definition
// serves at once in its place, as one the scene request replaces: it runs, lists and renames as
// stored, and the short data shows it, reload or not.
TEST_F(MergeTest, ADeletedSceneLeavesServiceAndAReplacedOneServesAtOnce)
{
    const struct
    {
        const char* sRequest;
        const char* sServing;  // the name of the scene that serves number 5 afterwards, "" for none
        const char* sShort;    // the short data's scene list afterwards (its state as parsed)
    } cases[] = {
        {R"({"scenes":{"scenes_5":{"json_action":"del"}}})", "", "[]"},
        {R"({"scenes":{"scenes_5":{"id":5,"name":"Late","groups":[]}}})", "Late", R"([{"id":5,"name":"Late","active":0}])"},
        {R"({"scenes":{"scenes_5":{"id":"5","name":"Late","room":"3","groups":[]}}})", "Late",
         R"([{"id":5,"name":"Late","room":3,"active":0}])"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sRequest);
        Load(kBase);
        ASSERT_FALSE(HasFatalFailure());
        m_pUserData->ParseScenes2();
        m_pUserData->BuildShortData();
        HX::Scene* pScene = m_pUserData->m_hxc_Scene_Find(5);
        ASSERT_NE(pScene, nullptr);
        EXPECT_TRUE(m_pUserData->MergeUpdates(c.sRequest, false));
        KolderLock lock(&m_pEngine->m_mutexVariable);
        EXPECT_TRUE(pScene->m_bRetired);
        EXPECT_EQ(m_pUserData->RetiredSceneCount(), 1u);
        // The retired scene's object stays readable until it is freed.
        EXPECT_STREQ(json_object_get_string(json_object_object_get(pScene->m_pJson, "name")), "Night");
        HX::Scene* pNow = m_pUserData->m_hxc_Scene_Find(5);
        EXPECT_EQ(pNow ? pNow->m_sName : "", c.sServing);
        if (pNow)
        {
            EXPECT_NE(pNow, pScene);
            EXPECT_FALSE(pNow->m_bRetired);
            // It serves the document's own object, whose id is the number.
            EXPECT_EQ(DocText().find(R"("scenes":[{"id":5,"name":"Late")"), DocText().find("\"scenes\":["));
            json_object* pScenes = nullptr;
            json_object_object_get_ex(m_pUserData->m_pJson_Root, "scenes", &pScenes);
            EXPECT_EQ(pNow->m_pJson, json_object_array_get_idx(pScenes, 0));
        }
        json_object* pShortScenes = nullptr;
        json_object_object_get_ex(m_pUserData->m_pJson_Short, "scenes", &pShortScenes);
        EXPECT_STREQ(json_object_to_json_string_ext(pShortScenes, JSON_C_TO_STRING_PLAIN), c.sShort);
    }
}

// A request that changes nothing stores nothing, and so writes nothing.
TEST_F(MergeTest, ARequestThatChangesNothingWritesNothing)
{
    for (const char* sRequest : {"{}", " { } ", R"({"rooms":{}})", R"({"devices":{"devices_7":{"password":"***"}}})"})
    {
        SCOPED_TRACE(sRequest);
        Load(kBase);
        ASSERT_FALSE(HasFatalFailure());
        const std::string sBefore = DocText();
        std::string sSkipped = "(unset)";
        EXPECT_TRUE(m_pUserData->MergeUpdates(sRequest, true, &sSkipped));
        EXPECT_EQ(sSkipped, "");
        EXPECT_EQ(DocText(), sBefore);
        EXPECT_EQ(Pending(HX::UserData::ALARM_WRITE) + Pending(HX::UserData::ALARM_COMMIT_SOON), 0);
    }
}

// The ids of the elements the engine addresses by id are integers in the document whichever way
// they come in (a merge that adds or replaces an element, a device's attribute, a stored document):
// a text of digits names the same element and is stored as the number. Lists of the clients' own
// keep what the clients gave them.
TEST_F(MergeTest, IdsGivenAsTextsAreStoredAsIntegers)
{
    const struct
    {
        const char* sName;
        const char* sRequest;   // a merge; null: the device's id set as an attribute
        const char* sExpected;  // members of the document afterwards
    } cases[] = {
        {"a room added by merge", R"({"rooms":{"rooms_2":{"id":"2","name":"Attic","section":1}}})",
         R"({"rooms":[{"id":1,"name":"Kitchen","section":1},{"id":3,"name":"Hall","section":1},)"
         R"({"id":2,"name":"Attic","section":1}]})"},
        {"a room merged with its id", R"({"rooms":{"rooms_1":{"id":"1","name":"Den"}}})",
         R"({"rooms":[{"id":1,"name":"Den","section":1},{"id":3,"name":"Hall","section":1}]})"},
        {"a scene replaced", R"({"scenes":{"scenes_5":{"id":"5","name":"Late"}}})",
         R"({"scenes":[{"id":5,"name":"Late","Timestamp":1700000000}]})"},
        {"a list of the client's own", R"({"myarr":[{"id":"2"}]})", R"({"myarr":[{"id":"2"}]})"},
        {"a device's id set to its own number", nullptr,
         R"({"devices":[{"id":7,"name":"Lamp","room":1,"password":"s3cret"}]})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Load(kBase);
        ASSERT_FALSE(HasFatalFailure());
        if (c.sRequest)
            EXPECT_TRUE(m_pUserData->MergeUpdates(c.sRequest, true));
        else
            EXPECT_TRUE(m_pUserData->SetDeviceAttributeInDB(Device(7), "id", "7"));
        EXPECT_EQ(Differences(c.sExpected), "{}");
    }

    // A document stored with text ids loads with the numbers, served and written so.
    const char kState[] = R"("states":[{"id":"2","service":"urn:s","variable":"V","value":"1"}])";
    const char kStateRead[] = R"("states":[{"id":2,"service":"urn:s","variable":"V","value":"1"}])";
    Load(std::string(R"("rooms":[{"id":"1","name":"Kitchen","section":1}],)") +
         R"("devices":[{"id":"7","name":"Lamp","room":1,)" + kState + "}]," +
         R"("scenes":[{"id":"5","name":"Night","groups":[{"id":"g"}]}],"myarr":[{"id":"3"}])");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Differences(std::string(R"({"rooms":[{"id":1,"name":"Kitchen","section":1}],)") +
                          R"("devices":[{"id":7,"name":"Lamp","room":1,)" + kStateRead + "}]," +
                          R"("scenes":[{"id":5,"name":"Night","groups":[{"id":"g"}]}],"myarr":[{"id":"3"}]})"),
              "{}");
    EXPECT_NE(Device(7), nullptr);
    EXPECT_NE(m_pUserData->m_hxc_Scene_Find(5), nullptr);
    EXPECT_EQ(LinesWith("UserData::LoadUserData turned 4 ids given as texts into integers").size(), 1u);
}

TEST_F(MergeTest, SurrogatePairsAndEscapedBackslashesAreKept)
{
    // A pair of surrogates is one character, and an escaped backslash before "u" no escape.
    Load(kBase);
    EXPECT_TRUE(m_pUserData->MergeUpdates(R"({"rooms":{"rooms_1":{"name":"\ud83d\ude00 \\ud800"}}})", false));
    EXPECT_NE(DocText().find("\xF0\x9F\x98\x80 \\\\ud800"), std::string::npos) << DocText();
}

TEST_F(MergeTest, TextThatIsNotAnObjectChangesNothing)
{
    Load(kBase);
    const std::string sBefore = DocText();
    for (const char* sText : {"[1,2]", "nonsense", "", "{\"Mode\":", "\"Mode\""})
    {
        SCOPED_TRACE(sText);
        EXPECT_FALSE(m_pUserData->MergeUpdates(sText, true));
        EXPECT_EQ(DocText(), sBefore);
    }
    EXPECT_EQ(Pending(HX::UserData::ALARM_WRITE) + Pending(HX::UserData::ALARM_COMMIT_SOON), 0);
    // The log shows the length and first bytes of a request, never all of it.
    EXPECT_TRUE(m_pUserData->MergeUpdates(R"({"devices":{"devices_7":{"name":"Lamp","password":"hunter2-long-secret"}}})",
                                          false));
    EXPECT_TRUE(LinesWith("hunter2").empty());
    EXPECT_EQ(LinesWith("UserData::MergeUpdates STARTED with 74 bytes").size(), 1u);
}

// The merge renumbers what it added: a room added with a number already taken comes back with
// the next one, and the added device's entry is the one the engine keeps.
TEST_F(MergeTest, MergeWithRenumbering)
{
    Load(kBase);
    EXPECT_TRUE(m_pUserData->MergeUpdates(R"({"rooms":{"rooms_1":{"id":1,"name":"Attic","section":1,"json_action":"add"}},)"
                                          R"("devices":{"devices_7":{"id":7,"name":"Twin","json_action":"add"}}})",
                                          true));
    EXPECT_EQ(Differences(R"({"rooms":[{"id":1,"name":"Kitchen","section":1},{"id":3,"name":"Hall","section":1},)"
                          R"({"id":4,"name":"Attic","section":1}]})"),
              "{}");
    // The taken device number was never given to a second device object.
    ASSERT_NE(Device(8), nullptr);
    EXPECT_EQ(Device(8)->m_sDescription, "Twin");
    EXPECT_EQ(Device(7)->m_sDescription, "Lamp");
}

TEST_F(MergeTest, DocumentWithNullsLoadsExportsAndIsWrittenBack)
{
    Load("\"sections\":[null,{\"id\":1,\"name\":\"Home\"}],"
         "\"rooms\":[{\"id\":1,\"name\":\"Kitchen\",\"section\":1},null],"
         "\"devices\":[null,{\"id\":7,\"name\":\"Lamp\",\"room\":1}],"
         "\"scenes\":[{\"id\":5,\"name\":\"Night\",\"room\":1},null]");
    ASSERT_NE(Device(7), nullptr);
    EXPECT_NE(m_pUserData->m_hxc_Scene_Find(5), nullptr);
    EXPECT_EQ(m_pUserData->m_sSignature_Rooms, "1,Kitchen");
    EXPECT_EQ(m_pUserData->m_sSignature_Devices, "7,Lamp,1,0");
    m_pUserData->ParseScenes2();
    m_pUserData->BuildShortData();
    m_pUserData->FixupPrimaryKeyNumbers();

    char* pText = nullptr;
    int iLength = 0;
    ASSERT_TRUE(m_pUserData->ExportData(&pText, &iLength, 0, false));
    const std::string sExport(pText, size_t(iLength));
    free(pText);
    // No list keeps an empty place: those older documents kept are dropped at load.
    EXPECT_NE(sExport.find("\"rooms\":[{\"id\":1,\"name\":\"Kitchen\",\"section\":1}]"), std::string::npos) << sExport;
    EXPECT_EQ(sExport.find("null"), std::string::npos) << sExport;

    ASSERT_TRUE(m_pUserData->CommitToDatabase(false, true));
    Stop();
    uint32_t iSize = 0;
    char* pRaw = FileUtils::ReadCompressedFileIntoBuffer("/etc/vesk/user_data.json.lzo", iSize);
    ASSERT_NE(pRaw, nullptr);
    const std::string sWritten(pRaw, iSize);
    free(pRaw);
    Load(sWritten.substr(1, sWritten.rfind('}') - 1));
    EXPECT_EQ(Differences(R"({"sections":[{"id":1,"name":"Home"}],)"
                          R"("rooms":[{"id":1,"name":"Kitchen","section":1}]})"),
              "{}");
    const std::string sDoc = DocText();
    EXPECT_EQ(sDoc.find("null"), std::string::npos) << sDoc;
    EXPECT_NE(sDoc.find("\"devices\":[{\"id\":7"), std::string::npos) << sDoc;
    EXPECT_NE(sDoc.find("\"scenes\":[{\"id\":5,\"name\":\"Night\",\"room\":1,\"Timestamp\":1700000000}]"), std::string::npos)
        << sDoc;
}

TEST_F(MergeTest, RenumberingCases)
{
    auto Append = [](MergeTest& t, const char* sArray, const char* sJson) {
        json_object_array_add(json_object_object_get(t.m_pUserData->m_pJson_Root, sArray), json_tokener_parse(sJson));
    };
    const char* kRooms = R"("sections":[{"id":1,"name":"Home"}],"rooms":[{"id":2,"name":"A","section":1},)"
                         R"({"id":3,"name":"B","section":1}])";
    const struct
    {
        const char* sName;
        std::string sDoc;
        std::function<void(MergeTest&)> setup;
        std::string sExpected;
        std::function<void(MergeTest&)> check;
    } cases[] = {
        {"two rooms numbered 4 with next 6",
         R"("sections":[{"id":1,"name":"Home"}],"rooms":[{"id":4,"name":"A","section":1},{"id":4,"name":"B","section":1}],)"
         R"("devices":[{"id":1,"name":"D","room":4}],"scenes":[{"id":1,"name":"S","room":4}])",
         [](MergeTest& t) { t.m_pUserData->m_iPK_Room_Next = 6; },
         R"({"rooms":[{"id":4,"name":"A","section":1},{"id":6,"name":"B","section":1}],)"
         R"("devices":[{"id":1,"name":"D","room":6}],"scenes":[{"id":1,"name":"S","room":6}]})",
         [](MergeTest& t) {
             EXPECT_EQ(t.m_pUserData->m_iPK_Room_Next, 7);
             EXPECT_EQ(t.m_pUserData->m_mapRenumber_Rooms.at(4), 6);
         }},
        // 0 is "none" for a parent or a room: the renumbered 0 must not become everyone's parent.
        {"a device with id 0 gets the next number",
         std::string(kRooms) + R"(,"devices":[{"id":3,"name":"D","id_parent":0,"room":0}])",
         [&](MergeTest& t) { Append(t, "devices", R"({"id":0,"name":"Z"})"); },
         R"({"devices":[{"id":3,"name":"D","id_parent":0,"room":0},{"id":4,"name":"Z"}]})",
         [](MergeTest& t) {
             EXPECT_EQ(t.m_pUserData->m_iDevice_Num_Next, 5);
             EXPECT_EQ(t.m_pUserData->m_mapRenumber_Devices.count(0), 0u);
         }},
        {"a room added with the next number keeps it",
         kRooms,
         [&](MergeTest& t) { Append(t, "rooms", R"({"id":4,"name":"C","section":1})"); },
         R"({"rooms":[{"id":2,"name":"A","section":1},{"id":3,"name":"B","section":1},{"id":4,"name":"C","section":1}]})",
         [](MergeTest& t) {
             t.m_pUserData->BuildShortData();
             EXPECT_EQ(t.m_pUserData->FetchOrCreateRoom("D", nullptr, true), 5);
         }},
        {"an embedded child of a parent whose children keep their rooms",
         std::string(kRooms) + R"(,"devices":[{"id":1,"name":"P","room":2},{"id":2,"name":"C","id_parent":1,"embedded":1,"room":3}])",
         [](MergeTest& t) { t.Device(1)->SetVariable(kHaDevice, "ChildrenSameRoom", "0"); },
         R"({"devices":[{"id":1,"name":"P","room":2},{"id":2,"name":"C","id_parent":1,"embedded":1,"room":3}]})", nullptr},
        {"an embedded child follows its parent's room",
         std::string(kRooms) + R"(,"devices":[{"id":1,"name":"P","room":2},{"id":2,"name":"C","id_parent":1,"embedded":1,"room":3}])",
         nullptr,
         R"({"devices":[{"id":1,"name":"P","room":2},{"id":2,"name":"C","id_parent":1,"embedded":1,"room":2}]})", nullptr},
        {"a scene whose room is gone",
         std::string(kRooms) + R"(,"scenes":[{"id":1,"name":"S","room":9},{"id":2,"name":"T","room":3}])",
         nullptr,
         R"({"scenes":[{"id":1,"name":"S","room":0},{"id":2,"name":"T","room":3}]})",
         [](MergeTest& t) {
             EXPECT_EQ(t.LinesWith("UserData::FixupPrimaryKeyNumbers scene 1 room 9 removed").size(), 1u);
         }},
        {"states are numbered by position",
         std::string(kRooms) + R"(,"devices":[{"id":1,"name":"D","states":[{"id":3,"service":"s","variable":"a","value":"1"},)"
                               R"({"id":7,"service":"s","variable":"b","value":"2"},{"id":12,"service":"s","variable":"c","value":"3"}]}])",
         nullptr,
         R"({"devices":[{"id":1,"name":"D","states":[{"id":0,"service":"s","variable":"a","value":"1"},)"
         R"({"id":1,"service":"s","variable":"b","value":"2"},{"id":2,"service":"s","variable":"c","value":"3"}]}]})",
         nullptr},
        {"nothing on batteries",
         R"("sections":[{"id":1,"name":"Home"}],"rooms":[{"id":4,"name":"A","section":1},{"id":4,"name":"B","section":1}])",
         [](MergeTest&) { g_bRunningOnBatteries = true; },
         R"x({"rooms":[{"id":4,"name":"A","section":1},{"id":4,"name":"B","section":1}],"UnassignedDevices":"(missing)"})x",
         [](MergeTest&) { g_bRunningOnBatteries = false; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Load(c.sDoc);
        ASSERT_FALSE(HasFatalFailure());
        std::filesystem::resize_file(LogPath(), 0);
        if (c.setup)
            c.setup(*this);
        m_pUserData->FixupPrimaryKeyNumbers();
        EXPECT_EQ(Differences(c.sExpected), "{}");
        if (c.check)
            c.check(*this);
        g_bRunningOnBatteries = false;
    }
}

TEST_F(MergeTest, CheckDeviceSyncPostsTheUploadOnlyForAChangedInventory)
{
    const char* kDoc = R"("sections":[{"id":1,"name":"Home"}],"rooms":[{"id":2,"name":"A","section":1}],)"
                       R"("devices":[{"id":1,"name":"D","room":2},{"id":2,"name":"E"}],"scenes":[{"id":1,"name":"S"}])";
    for (const char* sChanged : {"", "device_sync", "room_sync", "scene_sync"})
    {
        SCOPED_TRACE(sChanged);
        Load(kDoc);
        m_pUserData->ParseScenes2();
        EXPECT_EQ(m_pUserData->m_sSignature_Devices, "1,D,2,0,2,E,0,0");
        EXPECT_EQ(m_pUserData->m_sSignature_Rooms, "2,A");
        m_pUserData->SetTag("device_sync", m_pUserData->m_sSignature_Devices.c_str(), false);
        m_pUserData->SetTag("room_sync", m_pUserData->m_sSignature_Rooms.c_str(), false);
        m_pUserData->SetTag("scene_sync", m_pUserData->m_sSignature_Scenes.c_str(), false);
        if (*sChanged)
            m_pUserData->SetTag(sChanged, "old", false);
        // The loader's weekly upload is not this check's.
        m_pEngine->m_pAlarmManager->CancelAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES);
        m_pUserData->CheckDeviceSync();
        long tWhen = 0;
        EXPECT_EQ(Pending(HX::UserData::ALARM_RESYNC_DEVICES, &tWhen), *sChanged ? 1 : 0);
        if (*sChanged)
        {
            EXPECT_EQ(tWhen, kNow + 30);
        }
    }
}

TEST_F(MergeTest, ResyncDevicesEmptiesTheTagAndUploadsLater)
{
    Load(kBase);
    m_pUserData->SetTag("device_sync", "7,Lamp,1,0", false);
    m_pEngine->m_pAlarmManager->CancelAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES);
    m_pUserData->ResyncDevices(5);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable);
        EXPECT_STREQ(m_pUserData->GetTag("device_sync"), "");
        EXPECT_EQ(m_pUserData->GetTag("DeviceSync"), nullptr);
    }
    // The upload is due at 5 s: still waiting at 4 s.
    long tWhen = 0;
    EXPECT_EQ(Pending(HX::UserData::ALARM_RESYNC_DEVICES, &tWhen), 1);
    EXPECT_EQ(tWhen, kNow + 5);
    KolderClock::Advance(4000);
    EXPECT_EQ(Pending(HX::UserData::ALARM_RESYNC_DEVICES, &tWhen), 1);
    EXPECT_EQ(tWhen, kNow + 5);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable);
        EXPECT_EQ(m_pUserData->GetTag("DeviceSync"), nullptr);
    }
    // At 5 s the alarm thread runs the upload, which stamps its time.
    KolderClock::Advance(1000);
    ASSERT_TRUE(m_pEngine->m_pAlarmManager->Start(1, 1));
    std::string sStamp;
    EXPECT_TRUE(jobtest::Eventually([&] {
        KolderLock lock(&m_pEngine->m_mutexVariable);
        const char* s = m_pUserData->GetTag("DeviceSync");
        sStamp = s ? s : "";
        return !sStamp.empty();
    }));
    EXPECT_EQ(sStamp, std::to_string(kNow + 5));
}
}  // namespace

}  // namespace hxt_UserData_Merge_test
