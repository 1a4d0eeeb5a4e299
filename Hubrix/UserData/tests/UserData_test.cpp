// The user-data document: load fall-backs, writes and rotation, kill safety, tags, exports.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "KolderUtils/tests/WaitFor.h"
#include "LZO.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "UserData/tests/RunPython.h"
#include "ZellConfig.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_UserData_test {

namespace
{
// The engine's destructor starts the shutdown watchdog, which kills the process 7.1 s later,
// unless one already runs. A test process is not shutting down: it counts as having one.
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

const std::string kFile = "/etc/vesk/user_data.json.lzo";

std::string Doc(const std::string& sMark, const std::string& sExtra = "")
{
    return "{\"mark\":\"" + sMark + "\"" + sExtra +
           ",\"sections\":[{\"id\":1,\"name\":\"Home\"}],\"rooms\":[{\"id\":1,\"name\":\"Kitchen\",\"section\":1},"
           "{\"id\":2,\"name\":\"Hall\",\"section\":1}],"
           "\"devices\":[{\"id\":1,\"name\":\"Net\",\"id_parent\":0},{\"id\":5,\"name\":\"Lamp\",\"id_parent\":1,"
           "\"password\":\"s3cret\",\"category_num\":3}],"
           "\"scenes\":[{\"id\":1,\"name\":\"All off\",\"groups\":[]}]}";
}

// The "mark" member of a container file, decoded by python3-lzo (not by our own reader).
const char* kMarkScript =
    "import sys, lzo, json, struct\n"
    "d = open(sys.argv[1], \"rb\").read()\n"
    "n = struct.unpack(\"<I\", d[:4])[0]\n"
    "t = lzo.decompress(b\"\\xf0\" + struct.pack(\">I\", n) + d[4:])\n"
    "print(json.loads(t).get(\"generation\", json.loads(t).get(\"mark\")))\n";

// A real engine under the test's root (alarm threads running, nothing else started) that owns one
// user data, as the start-up makes it; the engine's teardown writes a dirty document at once.
struct EngineWithUserData
{
    HX::JobHandler_Hubrix engine{false};
    HX::UserData* const pUserData = engine.m_pUserData = new HX::UserData(&engine);
};

class UserDataTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/userdata_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_sRoot = tmpl;
        KolderRoot::Set(m_sRoot);
        FileUtils::MakeDir("/etc/vesk");
        FileUtils::MakeDir("/tmp");
    }
    void TearDown() override
    {
        KolderRoot::Set("");
        FileUtils::DelDir(m_sRoot);
    }
    void Put(const std::string& sPath, const std::string& sJson)
    {
        ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile(sPath, sJson.data(), unsigned(sJson.size())));
    }
    std::string Mark(const std::string& sPath) { return hxtest::RunPython(kMarkScript, {KolderRoot::Path(sPath)}); }
    std::string Raw(const std::string& sPath)
    {
        uint32_t n = 0;
        char* p = FileUtils::ReadFileIntoBuffer(sPath, n);
        std::string s = p ? std::string(p, n) : "";
        free(p);
        return s;
    }
    std::string m_sRoot;
};

TEST_F(UserDataTest, FixtureContainerDecodesWithPythonLzo)
{
    Put(kFile, Doc("zero"));
    EXPECT_EQ(Mark(kFile), "zero");
}

// Each broken form of the file passes to ".1"; the marker of a crashed decompression is removed.
TEST_F(UserDataTest, LoadFallsBackToTheBackup)
{
    struct Case
    {
        const char* sName;
        std::function<void(UserDataTest*)> setup;
    };
    const Case cases[] = {
        {"missing", [](UserDataTest*) {}},
        {"short", [](UserDataTest*) { FileUtils::WriteBufferIntoFile(kFile, "\x03\0\0", 3); }},
        {"bad prefix",
         [](UserDataTest* t) {
             t->Put(kFile, Doc("file"));
             std::string s = t->Raw(kFile);
             s[3] = '\x7f';  // announces far more than a reader accepts
             FileUtils::WriteBufferIntoFile(kFile, s.data(), unsigned(s.size()));
         }},
        {"bad json", [](UserDataTest* t) { t->Put(kFile, "{\"rooms\":[1,2"); }},
        {"not an object", [](UserDataTest* t) { t->Put(kFile, "[1,2]"); }},
        {"no rooms, sections or scenes", [](UserDataTest* t) { t->Put(kFile, "{\"devices\":[]}"); }},
        // A list of the house of the wrong type would load as empty and be written so.
        {"rooms a text",
         [](UserDataTest* t) { t->Put(kFile, R"({"mark":"file","rooms":"x","sections":[],"scenes":[]})"); }},
        {"devices an object",
         [](UserDataTest* t) { t->Put(kFile, R"({"mark":"file","rooms":[],"devices":{"devices_1":{}}})"); }},
        {"marker names a bad file",
         [](UserDataTest* t) {
             t->Put(kFile, "{");
             FileUtils::WriteTextFile("/tmp/loading", kFile);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        FileUtils::DelFile(kFile);
        Put(kFile + ".1", Doc("one"));
        c.setup(this);
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        ASSERT_TRUE(userData.Load());
        EXPECT_STREQ(userData.GetTag("mark"), "one");
        EXPECT_FALSE(FileUtils::FileExists("/tmp/loading"));
    }
}

// When no file has the lists of the house whole, the newest is read as it is: the engine starts.
TEST_F(UserDataTest, LoadTakesTheNewestFileWhenNoneHasTheListsWhole)
{
    Put(kFile, R"({"mark":"zero","rooms":"x","sections":[{"id":1,"name":"Home"}],"scenes":[]})");
    Put(kFile + ".1", R"({"mark":"one","scenes":5,"rooms":[]})");
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    EXPECT_STREQ(userData.GetTag("mark"), "zero");
    // The list that read as empty is an empty list again, so rooms can be made anew.
    EXPECT_EQ(userData.MergeUpdates(R"({"rooms":{"rooms_4":{"id":4,"name":"Den","section":1,"json_action":"add"}}})",
                                    false),
              true);
    EXPECT_NE(std::string(json_object_to_json_string(userData.m_pJson_Root)).find(R"("rooms": [ { "id": 4)"),
              std::string::npos)
        << json_object_to_json_string(userData.m_pJson_Root);
}

// The marker only says a start stopped while the file was being read: an intact file it names
// is read again and loaded, so a later save cannot write the older backup over it.
TEST_F(UserDataTest, LoadRetriesTheFileTheMarkerNames)
{
    Put(kFile, Doc("file"));
    Put(kFile + ".1", Doc("one"));
    FileUtils::WriteTextFile("/tmp/loading", kFile);
    EngineWithUserData engine;
    ASSERT_TRUE(engine.pUserData->Load());
    EXPECT_STREQ(engine.pUserData->GetTag("mark"), "file");
    EXPECT_FALSE(FileUtils::FileExists("/tmp/loading"));
}

// A file that parses but counts as not loaded takes the objects built from it along: the devices
// of ".1" are there once each, and each points into the document that was kept.
TEST_F(UserDataTest, FallBackStartsFromACleanSlate)
{
    Put(kFile, "{\"mark\":\"devices only\",\"devices\":[{\"id\":1,\"name\":\"Net\",\"id_parent\":0},"
               "{\"id\":5,\"name\":\"Lamp\",\"id_parent\":1},{\"id\":9,\"name\":\"Extra\",\"id_parent\":0}],"
               "\"TemperatureFormat\":\"C\"}");
    Put(kFile + ".1", Doc("one"));
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    EXPECT_STREQ(userData.GetTag("mark"), "one");
    std::vector<int> vectNumbers;
    for (int i = 0; i < userData.m_hxc_Device_Basic.m_iCount; ++i)
    {
        auto* pDevice = static_cast<HX::Device_Basic*>(userData.m_hxc_Device_Basic.m_pPointers[i]);
        if (!pDevice)
            continue;
        vectNumbers.push_back(pDevice->m_iDevice_Num);
        bool bInDocument = false;
        for (size_t j = 0; j < json_object_array_length(userData.m_pJson_Devices); ++j)
            bInDocument |= json_object_array_get_idx(userData.m_pJson_Devices, j) == pDevice->m_pJson_UserData;
        EXPECT_TRUE(bInDocument) << pDevice->m_iDevice_Num;
    }
    EXPECT_EQ(vectNumbers, (std::vector<int>{1, 5}));
    EXPECT_EQ(userData.m_iDevice_Num_Next, 6);
    EXPECT_EQ(userData.m_hxc_Room.m_iCount, 2);
    EXPECT_TRUE(userData.m_bFahrenheit);  // the rejected file said "C"
    int iResync = 0;
    userData.GetAlarmManager()->FindAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES, &iResync);
    EXPECT_EQ(iResync, 1);
}

// No text setter replaces or deletes a member that holds an object or an array: the model points
// into them. Refused changes leave the document as it was.
TEST_F(UserDataTest, TextSettersLeaveStructuresAlone)
{
    Put(kFile, Doc("0"));
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    HX::Device_Basic* pLamp = userData.m_hxc_Device_Basic_Find(5);
    ASSERT_NE(pLamp, nullptr);
    userData.UpdateStateList(5, "urn:s", "Status", "1", false, false);
    userData.UpdateStateList(5, "urn:s", "Level", "7", false, false);
    ASSERT_NE(pLamp->m_pJson_States, nullptr);
    const std::string sBefore = json_object_to_json_string(userData.m_pJson_Root);

    for (const char* sKey : {"devices", "rooms", "sections", "scenes"})
    {
        EXPECT_FALSE(userData.SetTag(sKey, "x", true)) << sKey;
        EXPECT_FALSE(userData.SetTag(sKey, nullptr, true)) << sKey;
    }
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "states", "x"));
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "states", nullptr));
    userData.SetDeviceAttributeInDB_int(pLamp, "states", 3);
    EXPECT_EQ(json_object_to_json_string(userData.m_pJson_Root), sBefore);

    // The state list the device points at is still the document's, and still works.
    userData.RemoveState(pLamp, "urn:s", "Status");
    json_object* pStates = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(pLamp->m_pJson_UserData, "states", &pStates));
    EXPECT_EQ(pStates, pLamp->m_pJson_States);
    EXPECT_EQ(json_object_array_length(pStates), 1u);

    // Text attributes and tags are still set as before.
    EXPECT_TRUE(userData.SetDeviceAttributeInDB(pLamp, "note", "hello"));
    EXPECT_STREQ(userData.GetDeviceAttributeInDB(pLamp, "note"), "hello");
    EXPECT_TRUE(userData.SetTag("note", "x", false));

    // A tag the engine reads back with a type keeps it; a list of the house is never a tag, not
    // even where the document has none yet.
    HX::UserData::TakeRefusal();
    EXPECT_FALSE(userData.SetTag("Mode", "abc", false));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string("error: Mode must be an integer from 1 to 255"));
    // The house mode: any from 1 to 255, as it is by every way in.
    for (const char* sMode : {"0", "256", "-1", "", "5 "})
    {
        EXPECT_FALSE(userData.SetTag("Mode", sMode, false)) << sMode;
        EXPECT_EQ(HX::UserData::TakeRefusal(), std::string("error: Mode must be an integer from 1 to 255"));
    }
    EXPECT_TRUE(userData.SetTag("Mode", "255", false));
    EXPECT_FALSE(userData.SetTag("users_settings", "x", false));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string("error: users_settings must be an array"));
    EXPECT_TRUE(userData.SetTag("Mode", "3", false));
    EXPECT_TRUE(userData.SetTag("latitude", "-48.5", false));
    // So does a device's field: a device whose id were a word would be lost at the next load.
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "id", "abc"));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string("error: devices.id must be an integer"));
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "id", nullptr));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string("error: devices.id cannot be deleted"));
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "room", "Kitchen"));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string("error: devices.room must be an integer"));
    EXPECT_TRUE(userData.SetDeviceAttributeInDB(pLamp, "room", "2"));
    // Nor does a device lose its number or name through the attribute setter, as through a merge.
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "id", std::to_string(pLamp->m_iDevice_Num + 33).c_str()));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string("error: devices.id cannot be changed"));
    EXPECT_TRUE(userData.SetDeviceAttributeInDB(pLamp, "id", std::to_string(pLamp->m_iDevice_Num).c_str()));
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "name", nullptr));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string("error: devices.name cannot be deleted"));
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "room", nullptr));

    // Every setter refuses a text that is not UTF-8 and changes nothing: the document stays JSON
    // that any reader takes.
    const std::string sKept = json_object_to_json_string(userData.m_pJson_Root);
    const char* sBad = "\xff\xfe\xc3";
    EXPECT_FALSE(userData.SetTag("note", sBad, true));
    EXPECT_FALSE(userData.SetTag(sBad, "x", true));
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "note", sBad));
    EXPECT_FALSE(userData.MergeUpdates((std::string("{\"note\":\"") + sBad + "\"}").c_str(), false));
    EXPECT_EQ(pLamp->GetDevice_Variable("urn:s", sBad, true), nullptr);
    pLamp->SetVariable("urn:s", "Fresh", sBad);
    EXPECT_EQ(pLamp->GetVariable("urn:s", "Fresh", false), nullptr);
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string(HX::UserData::kRefusedUtf8));
    EXPECT_EQ(json_object_to_json_string(userData.m_pJson_Root), sKept);
    EXPECT_TRUE(userData.SetTag("note", "caf\xc3\xa9", true));
    EXPECT_EQ(HX::UserData::TakeRefusal(), nullptr);
}

// A document that the loader would refuse is never written; the files on flash stay as they were.
TEST_F(UserDataTest, DocumentTooBigToLoadIsNeverWritten)
{
    Put(kFile, Doc("0"));
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    const std::string sBig(LZO::kMaxDecodedLength, 'a');
    EXPECT_TRUE(userData.RoomForText("small", "x"));
    EXPECT_FALSE(userData.RoomForText("big", sBig.c_str()));
    // Values set one after the other count together; one only admitted, never set, does not.
    const std::string sThird(LZO::kMaxDecodedLength / 3, 'c');
    EXPECT_TRUE(userData.RoomForText("unused", sThird.c_str()));
    for (const char* sKey : {"t1", "t2"})
    {
        ASSERT_TRUE(userData.RoomForText(sKey, sThird.c_str())) << sKey;
        userData.SetTag(sKey, sThird.c_str(), false);
    }
    EXPECT_FALSE(userData.RoomForText("t3", sThird.c_str()));
    userData.SetTag("t1", nullptr, false);
    userData.SetTag("t2", nullptr, false);
    // Escaping counts: a value that is short raw but long once written.
    EXPECT_FALSE(userData.RoomForText("big", std::string(LZO::kMaxDecodedLength / 3, '\x01').c_str()));

    userData.SetTag("mark", "1", true);
    ASSERT_TRUE(userData.CommitToDatabase(true, true));
    // The setters refuse such a value and change nothing; the document can still outgrow the
    // limit by a way in that no setter guards (here: directly), and then says so.
    EXPECT_FALSE(userData.SetTag("big", sBig.c_str(), true));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string(HX::UserData::kRefusedTooBig));
    EXPECT_EQ(userData.GetTag("big"), nullptr);
    auto TooBigMessages = [&]() {
        KolderLock lock(&engine.engine.m_mutexVariable);
        int iCount = 0;
        for (int i = 0; i < engine.engine.m_hxc_System_Message.m_iCount; ++i)
        {
            auto* pMessage = static_cast<HX::System_Message*>(engine.engine.m_hxc_System_Message.m_pPointers[i]);
            iCount += pMessage && pMessage->m_szText && std::string(pMessage->m_szText) == "User data too big";
        }
        return iCount;
    };
    {
        KolderLock lock(&engine.engine.m_mutexVariable);
        json_object_object_add(userData.m_pJson_Root, "big", json_object_new_string(sBig.c_str()));
    }
    userData.DataIsDirty("test", true);
    EXPECT_FALSE(userData.CommitToDatabase(true, true));
    EXPECT_FALSE(userData.CommitToDatabase(true, true));
    EXPECT_EQ(Mark(kFile), "1");
    EXPECT_FALSE(FileUtils::FileExists(kFile + ".2"));
    EXPECT_EQ(TooBigMessages(), 1);
    // A change that only grows it is refused; one that shrinks it is taken and written at once
    // (by the alarm thread, without waiting for the periodic commit), with the changes waiting.
    EXPECT_FALSE(userData.SetTag("mark", "2, longer", false));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string(HX::UserData::kRefusedTooBig));
    userData.SetTag("mark", "2", false);
    EXPECT_TRUE(userData.SetTag("big", "shrunk", true));
    EXPECT_TRUE(hxtest::WaitFor([&] { return Mark(kFile) == "2"; }));
    EXPECT_EQ(TooBigMessages(), 0);
}

namespace
{
// Keeps every line logged while it is installed (the lines say where a fault is).
class CapturingLogger : public HX::Logger
{
public:
    CapturingLogger() : HX::Logger("/dev/null") { m_pWas = HX::LoggerWrapper::m_pLogger; HX::LoggerWrapper::m_pLogger = this; }
    ~CapturingLogger() override { HX::LoggerWrapper::m_pLogger = m_pWas; }
    void Write(int iLevel, const char* sFormat, ...) override
    {
        char acLine[2048];
        va_list ap;
        va_start(ap, sFormat);
        vsnprintf(acLine, sizeof acLine, sFormat, ap);
        va_end(ap);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sText += std::string(acLine) + "\n";
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_sText;
    }

private:
    HX::Logger* m_pWas;
    std::mutex m_mutex;
    std::string m_sText;
};

int MessagesOf(HX::JobHandler_Hubrix& engine, const std::string& sText)
{
    KolderLock lock(&engine.m_mutexVariable);
    int iCount = 0;
    for (int i = 0; i < engine.m_hxc_System_Message.m_iCount; ++i)
    {
        auto* pMessage = static_cast<HX::System_Message*>(engine.m_hxc_System_Message.m_pPointers[i]);
        iCount += pMessage && pMessage->m_szText && sText == pMessage->m_szText;
    }
    return iCount;
}
}  // namespace

// The last guard at the write: a document made invalid behind the setters' back is not written,
// the last good file stays loadable, the user sees a system message and the log names the place.
TEST_F(UserDataTest, DocumentThatWouldNotParseBackIsNeverWritten)
{
    CapturingLogger log;
    Put(kFile, Doc("0"));
    {
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        ASSERT_TRUE(userData.Load());
        userData.SetTag("mark", "1", true);
        ASSERT_TRUE(userData.CommitToDatabase(true, true));
        {
            KolderLock lock(&engine.engine.m_mutexVariable);
            json_object* pRooms = nullptr;
            ASSERT_TRUE(json_object_object_get_ex(userData.m_pJson_Root, "rooms", &pRooms));
            json_object_object_add(json_object_array_get_idx(pRooms, 1), "name", json_object_new_string("Hall\xff"));
        }
        EXPECT_TRUE(userData.SetTag("mark", "2", true));
        EXPECT_FALSE(userData.CommitToDatabase(true, true));
        EXPECT_FALSE(userData.CommitToDatabase(false, true));
        EXPECT_EQ(Mark(kFile), "1");
        EXPECT_FALSE(FileUtils::FileExists(kFile + ".2"));
        EXPECT_EQ(MessagesOf(engine.engine, "User data invalid"), 1);
        EXPECT_NE(log.Text().find("user data invalid, not written (the last good file stays): not UTF-8 at rooms[1].name"),
                  std::string::npos)
            << log.Text();
        // Mended (here as it was spoiled), the document is written again with the changes that
        // waited, and the message goes.
        {
            KolderLock lock(&engine.engine.m_mutexVariable);
            json_object* pRooms = nullptr;
            json_object_object_get_ex(userData.m_pJson_Root, "rooms", &pRooms);
            json_object_object_add(json_object_array_get_idx(pRooms, 1), "name", json_object_new_string("Hall"));
        }
        EXPECT_TRUE(userData.CommitToDatabase(true, true));
        EXPECT_EQ(Mark(kFile), "2");
        EXPECT_EQ(MessagesOf(engine.engine, "User data invalid"), 0);
        // Spoiled again: the engine's stop does not write it either.
        {
            KolderLock lock(&engine.engine.m_mutexVariable);
            json_object_object_add(userData.m_pJson_Root, "mark", json_object_new_string("3\xc3"));
        }
        userData.DataIsDirty("test", true);
    }
    EXPECT_EQ(Mark(kFile), "2");
    EngineWithUserData again;
    EXPECT_TRUE(again.pUserData->Load());
}

// Names of rooms, sections, scenes and devices are at most 255 bytes, whichever way they come.
TEST_F(UserDataTest, NamesLongerThan255BytesAreRefused)
{
    Put(kFile, Doc("0"));
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    HX::Device_Basic* pLamp = userData.m_hxc_Device_Basic_Find(5);
    ASSERT_NE(pLamp, nullptr);
    const std::string sMax(255, 'n'), sLong(256, 'n');
    EXPECT_EQ(userData.AdmitName("test", sMax.c_str()), nullptr);
    EXPECT_EQ(userData.AdmitName("test", sLong.c_str()), std::string(HX::UserData::kRefusedNameTooLong));
    EXPECT_EQ(userData.AdmitName("test", "\xff"), std::string(HX::UserData::kRefusedUtf8));
    const std::string sBefore = json_object_to_json_string(userData.m_pJson_Root);
    EXPECT_EQ(userData.FetchOrCreateRoom(sLong.c_str(), nullptr, true), 0);
    EXPECT_FALSE(userData.SetDeviceAttributeInDB(pLamp, "name", sLong.c_str()));
    pLamp->m_sDescription_set(sLong, true);
    EXPECT_EQ(pLamp->m_sDescription, "Lamp");
    EXPECT_EQ(userData.CreateDevice("urn:x:device:X:1", nullptr, sLong.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0, 0, 0, nullptr, 0),
              nullptr);
    EXPECT_FALSE(userData.MergeUpdates(("{\"sections\":{\"sections_3\":{\"id\":3,\"name\":\"" + sLong +
                                        "\",\"json_action\":\"add\"}}}").c_str(),
                                       false));
    EXPECT_EQ(HX::UserData::TakeRefusal(), std::string(HX::UserData::kRefusedNameTooLong));
    EXPECT_EQ(json_object_to_json_string(userData.m_pJson_Root), sBefore);
    EXPECT_TRUE(userData.SetDeviceAttributeInDB(pLamp, "name", sMax.c_str()));
}

TEST_F(UserDataTest, LoadFailsWhenNoFileLoads)
{
    Put(kFile, "{");
    EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
    EXPECT_FALSE(userData.Load());
}

TEST_F(UserDataTest, SixCommitsRotateFiveBackupsInOrder)
{
    Put(kFile, Doc("0"));
    {
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        ASSERT_TRUE(userData.Load());
        EXPECT_NE(userData.GetAlarmManager()->FindAlarmByType(HX::UserData::ALARM_COMMIT, nullptr), -1);
        // The backups move at most once in five minutes: these commits are that far apart (the
        // alarms stopped, so that the periodic commit due meanwhile does not write them first).
        userData.GetAlarmManager()->Stop();
        for (int i = 1; i <= 6; ++i)
        {
            userData.SetTag("generation", std::to_string(i).c_str(), true);
            ASSERT_TRUE(userData.CommitToDatabase(true, true));
            KolderClock::Advance(300 * 1000);
        }
    }
    KolderClock::Reset();
    EXPECT_EQ(Mark(kFile), "6");
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(Mark(kFile + "." + std::to_string(i)), std::to_string(6 - i)) << i;
    EXPECT_FALSE(FileUtils::FileExists(kFile + ".6"));
    EXPECT_FALSE(FileUtils::FileExists(kFile + ".tmp"));
    EXPECT_FALSE(FileUtils::FileExists(kFile + ".new"));
}

// A burst of writes replaces the file alone: the backups keep the house from before the burst,
// the newest of them the file the burst began on; they move again five minutes after they last did.
TEST_F(UserDataTest, ABurstOfCommitsKeepsTheBackupsFromBeforeIt)
{
    Put(kFile, Doc("0"));
    KolderClock::Freeze(1700000000);
    {
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        ASSERT_TRUE(userData.Load());
        userData.GetAlarmManager()->Stop();  // no periodic commit as the clock moves
        auto Commit = [&userData](int i) {
            userData.SetTag("generation", std::to_string(i).c_str(), true);
            ASSERT_TRUE(userData.CommitToDatabase(true, true));
        };
        for (int i = 1; i <= 5; ++i)
        {
            Commit(i);
            KolderClock::Advance(300 * 1000);
        }
        for (int i = 6; i <= 25; ++i)
            Commit(i);
        EXPECT_EQ(Mark(kFile), "25");
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(Mark(kFile + "." + std::to_string(i)), std::to_string(6 - i)) << i;
        EXPECT_FALSE(FileUtils::FileExists(kFile + ".tmp"));

        KolderClock::Advance(299 * 1000);
        Commit(26);
        EXPECT_EQ(Mark(kFile + ".1"), "5");
        KolderClock::Advance(1000);
        Commit(27);
        EXPECT_EQ(Mark(kFile + ".1"), "26");
        EXPECT_EQ(Mark(kFile + ".2"), "5");
    }
    KolderClock::Reset();
}

TEST_F(UserDataTest, CommitOfACleanDocumentWritesNothing)
{
    Put(kFile, Doc("0"));
    const std::string sBefore = Raw(kFile);
    EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    EXPECT_FALSE(userData.CommitToDatabase(true, true));
    EXPECT_EQ(Raw(kFile), sBefore);
    EXPECT_FALSE(FileUtils::FileExists(kFile + ".1"));
}

// A deferred commit goes to the alarm thread as alarm 152 with its own copy of the data: the
// caller returns at once and the engine's alarm thread writes and rotates the file.
TEST_F(UserDataTest, DeferredCommitIsWrittenByTheAlarmThread)
{
    Put(kFile, Doc("0"));
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    userData.SetTag("generation", "1", true);
    ASSERT_TRUE(userData.CommitToDatabase(true, false));
    EXPECT_FALSE(userData.m_bDirty);
    EXPECT_TRUE(hxtest::WaitFor([&] { return FileUtils::FileExists(kFile + ".1"); })) << "the alarm thread's rotation";
    EXPECT_EQ(Mark(kFile), "1");
    EXPECT_EQ(Mark(kFile + ".1"), "0");
    EXPECT_EQ(userData.GetAlarmManager()->FindAlarmByType(HX::UserData::ALARM_WRITE, nullptr), -1);
}

// A deferred write still waiting when a newer copy is written at once must not bring the older
// document back afterwards.
TEST_F(UserDataTest, DeferredWriteOlderThanTheLastWriteIsDropped)
{
    Put(kFile, Doc("0"));
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    HX::AlarmManager* pManager = userData.GetAlarmManager();
    pManager->m_bRunning = false;  // the deferred write stays pending until the test runs it
    userData.SetTag("generation", "1", true);
    ASSERT_TRUE(userData.CommitToDatabase(true, false));
    userData.SetTag("generation", "2", true);
    ASSERT_TRUE(userData.CommitToDatabase(true, true));

    HX::UserDataWriteRecord* pOlder = nullptr;
    {
        KolderLock lock(&pManager->m_AlarmMutex);
        for (auto it = pManager->m_listAlarmInfo.begin(); it != pManager->m_listAlarmInfo.end(); ++it)
        {
            if (it->m_iType == HX::UserData::ALARM_WRITE)
            {
                pOlder = static_cast<HX::UserDataWriteRecord*>(it->m_pData);
                pManager->m_listAlarmInfo.erase(it);
                break;
            }
        }
    }
    ASSERT_NE(pOlder, nullptr);
    EXPECT_TRUE(userData.WriteUserData(pOlder));
    EXPECT_EQ(Mark(kFile), "2");
}

// Fails for root too: the fresh copy's name is taken by a folder that cannot be replaced.
TEST_F(UserDataTest, FailedWriteKeepsTheFileAndTheDocumentDirty)
{
    Put(kFile, Doc("0"));
    const std::string sBefore = Raw(kFile);
    FileUtils::MakeDir(kFile + ".new/blocker");
    EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    userData.SetTag("generation", "1", true);
    EXPECT_FALSE(userData.CommitToDatabase(true, true));
    EXPECT_TRUE(userData.m_bDirty);
    EXPECT_EQ(Raw(kFile), sBefore);
    EXPECT_FALSE(FileUtils::FileExists(kFile + ".1"));
    // The user is told why until a save works, and a request's save answers the reason.
    const std::string sMessage = "Changes are not being saved: " + std::string(strerror(EISDIR));
    EXPECT_TRUE(userData.SaveFailing());
    EXPECT_EQ(MessagesOf(engine.engine, sMessage), 1);
    std::string sError;
    EXPECT_FALSE(userData.SaveNow(sError));
    EXPECT_EQ(sError, "cannot save the user data: " + std::string(strerror(EISDIR)));
    EXPECT_EQ(MessagesOf(engine.engine, sMessage), 1);

    // Nobody commits again: the save is tried again by itself and goes through once it can.
    FileUtils::DelDir(kFile + ".new");
    EXPECT_TRUE(hxtest::WaitFor([&] { return !userData.SaveFailing(); }));
    EXPECT_FALSE(userData.m_bDirty);
    EXPECT_EQ(Mark(kFile), "1");
    EXPECT_EQ(Mark(kFile + ".1"), "0");
    EXPECT_EQ(MessagesOf(engine.engine, sMessage), 0);
    EXPECT_EQ(userData.SaveError(), "");
}

// While the saves fail an edit of the house is refused with the reason; the refusal asks for a
// save try at once, so an edit is taken again as soon as the flash has room, not at the back-off's
// next try (which the frozen clock here never reaches).
TEST_F(UserDataTest, ARefusedEditAsksForASaveTryAtOnce)
{
    Put(kFile, Doc("0"));
    FileUtils::MakeDir(kFile + ".new/blocker");
    KolderClock::Freeze(1700000000);
    {
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        ASSERT_TRUE(userData.Load());
        EXPECT_EQ(userData.EditRefusal(), "");
        userData.SetTag("generation", "1", true);
        EXPECT_FALSE(userData.CommitToDatabase(true, true));
        EXPECT_TRUE(userData.SaveFailing());

        FileUtils::DelDir(kFile + ".new");
        EXPECT_EQ(userData.EditRefusal(), "cannot save the user data: " + std::string(strerror(EISDIR)));
        EXPECT_TRUE(hxtest::WaitFor([&] { return !userData.SaveFailing(); }));
        EXPECT_EQ(userData.EditRefusal(), "");
        EXPECT_EQ(Mark(kFile), "1");
    }
    KolderClock::Reset();
}

// A save that works logs its sizes, not the folder's listing nor the system's diagnostics: those
// are for the writes that fail.
TEST_F(UserDataTest, ASaveThatWorksLogsNoFolderListing)
{
    Put(kFile, Doc("0"));
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    CapturingLogger log;
    userData.SetTag("generation", "1", true);
    ASSERT_TRUE(userData.CommitToDatabase(true, true));
    EXPECT_NE(log.Text().find("UserData::WriteUserData saved--before move File Size: "), std::string::npos);
    EXPECT_EQ(log.Text().find("TempLogFileSystemFailure"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("/etc/vesk/"), std::string::npos) << log.Text();
}

// A previous copy left by an interrupted write is rotated, never put in place of the good file.
TEST_F(UserDataTest, StaleTmpNeverReplacesTheCurrentFile)
{
    Put(kFile, Doc("current"));
    Put(kFile + ".tmp", Doc("stale"));
    EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    userData.SetTag("generation", "new", true);
    ASSERT_TRUE(userData.CommitToDatabase(true, true));
    EXPECT_EQ(Mark(kFile), "new");
    EXPECT_EQ(Mark(kFile + ".1"), "current");
    EXPECT_EQ(Mark(kFile + ".2"), "stale");
}

// A write that never got to its rename (its flash held it in the kernel until the process was
// killed, then took it) leaves a whole copy under F.new: the next load puts it in place and keeps
// the file it replaces as the newest backup. A copy cut short is left, the file loads, and the next
// write replaces the copy.
TEST_F(UserDataTest, AWholeCopyThatAWriteLeftBeforeItsRenameIsPutInPlaceAtTheLoad)
{
    for (const bool bWhole : {true, false})
    {
        SCOPED_TRACE(bWhole ? "whole" : "cut short");
        for (const char* sSuffix : {"", ".1", ".2", ".tmp", ".new"})
            FileUtils::DelFile(kFile + sSuffix);
        Put(kFile, Doc("current"));
        Put(kFile + ".1", Doc("older"));
        Put(kFile + ".new", Doc("newer"));
        if (!bWhole)
        {
            const std::string s = Raw(kFile + ".new");
            FileUtils::WriteBufferIntoFile(kFile + ".new", s.data(), unsigned(s.size() / 2));
        }
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        ASSERT_TRUE(userData.Load());
        EXPECT_STREQ(userData.GetTag("mark"), bWhole ? "newer" : "current");
        EXPECT_EQ(Mark(kFile), bWhole ? "newer" : "current");
        EXPECT_EQ(Mark(kFile + ".1"), bWhole ? "current" : "older");
        if (bWhole)
        {
            EXPECT_EQ(Mark(kFile + ".2"), "older");
        }
        EXPECT_EQ(FileUtils::FileExists(kFile + ".new"), !bWhole);
        EXPECT_FALSE(FileUtils::FileExists(kFile + ".tmp"));
        userData.SetTag("generation", "next", true);
        ASSERT_TRUE(userData.CommitToDatabase(true, true));
        EXPECT_EQ(Mark(kFile), "next");
        EXPECT_FALSE(FileUtils::FileExists(kFile + ".new"));
    }
}

TEST_F(UserDataTest, KilledWriterAlwaysLeavesAWholeDocument)
{
    Put(kFile, Doc("0"));
    std::mt19937 rng(12345);
    for (int round = 0; round < 25; ++round)
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            execl(HX_USERDATA_WRITER, HX_USERDATA_WRITER, m_sRoot.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Bounded wait until the writer has loaded, so that this kill lands in the writes (kills
        // during the start and the load are the next test's).
        for (int i = 0; i < 1000 && !FileUtils::FileExists("/tmp/writer_ready"); ++i)
            usleep(10000);
        const bool bReady = FileUtils::DelFile("/tmp/writer_ready");
        if (bReady)
            usleep(20000 + rng() % 100000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(bReady) << "writer never loaded, round " << round;
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << status;

        // The file itself, read by our own loader, is a whole document: no fall-back needed.
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        char* pText = userData.GetUncompressedDataFromFile(kFile);
        ASSERT_NE(pText, nullptr) << "round " << round;
        json_object* pRoot = json_tokener_parse(pText);
        free(pText);
        ASSERT_NE(pRoot, nullptr) << "round " << round;
        EXPECT_TRUE(json_object_object_get_ex(pRoot, "rooms", nullptr));
        json_object_put(pRoot);
    }
}

// The "generation" of the newest file (of F, its backups and a whole copy a killed write left
// before its rename) that decodes and parses; -1 if none.
int NewestIntactGeneration()
{
    int iNewest = -1;
    for (int i = -1; i <= 5; ++i)
    {
        const std::string sPath = kFile + (i < 0 ? std::string(".new") : i ? "." + std::to_string(i) : std::string());
        uint32_t iRaw = 0;
        char* pRaw = FileUtils::ReadFileIntoBuffer(sPath, iRaw, false);
        unsigned long iText = 0;
        unsigned char* pText =
            pRaw && iRaw > 4 ? LZO::Decompress(reinterpret_cast<unsigned char*>(pRaw), iRaw, &iText) : nullptr;
        free(pRaw);
        json_object* pRoot = pText ? json_tokener_parse(reinterpret_cast<char*>(pText)) : nullptr;
        free(pText);
        json_object* pGeneration = nullptr;
        if (pRoot && json_object_object_get_ex(pRoot, "rooms", nullptr))
            iNewest = std::max(iNewest, json_object_object_get_ex(pRoot, "generation", &pGeneration)
                                            ? atoi(json_object_get_string(pGeneration))
                                            : 0);
        json_object_put(pRoot);
    }
    return iNewest;
}

// Kills at any moment of a start: while the writer starts up, while it loads (the loading marker
// is left behind) and while it writes. Every following start loads the newest intact file; none
// falls back past it. HX_KILL_ROUNDS sets the number of kills (a few hundred by hand).
TEST_F(UserDataTest, KillsDuringStartLoadOrWriteNeverRollBack)
{
    // A larger document makes the decompression, and so the window of the marker, longer.
    std::mt19937 rng(4242);
    std::string sPadding(300000, 'a');
    for (char& c : sPadding)
        c = char('a' + rng() % 26);
    Put(kFile, Doc("0", ",\"padding\":\"" + sPadding + "\""));
    const char* sRounds = getenv("HX_KILL_ROUNDS");
    const int iRounds = sRounds ? atoi(sRounds) : 60;
    int iMarkerLeft = 0;
    for (int round = 0; round < iRounds; ++round)
    {
        FileUtils::DelFile("/tmp/writer_ready");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            execl(HX_USERDATA_WRITER, HX_USERDATA_WRITER, m_sRoot.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (round % 3 == 0)
        {
            // Every third kill aims at the load itself: as soon as the marker names the file.
            const std::string sMarker = KolderRoot::Path("/tmp/loading");
            struct stat st;
            const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (stat(sMarker.c_str(), &st) != 0 && std::chrono::steady_clock::now() < tEnd)
                ;
        }
        else
            usleep(rng() % 150000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << status << ", round " << round;
        iMarkerLeft += FileUtils::FileExists("/tmp/loading") ? 1 : 0;

        const int iNewest = NewestIntactGeneration();
        ASSERT_GE(iNewest, 0) << "round " << round;
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        ASSERT_TRUE(userData.Load()) << "round " << round;
        const char* sGeneration = userData.GetTag("generation");
        ASSERT_EQ(sGeneration ? atoi(sGeneration) : 0, iNewest) << "round " << round;
    }
    printf("%d of %d kills left the loading marker\n", iMarkerLeft, iRounds);
}

TEST_F(UserDataTest, EnableSslReachesTheConfigurationOnlyAsZeroOrOne)
{
    const std::pair<std::string, std::string> cases[] = {
        {",\"EnableSSL\":\"1\"", "1"},
        {",\"EnableSSL\":1", "1"},
        {",\"EnableSSL\":\"0\"", "0"},
        {",\"EnableSSL\":\"1\\nSecureUnit=1\"", "0"},
        {"", "0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        FileUtils::WriteTextFile("/etc/vesk/vesk.conf", "EnableSSL=x\n");
        Put(kFile, Doc("0", c.first));
        EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
        ASSERT_TRUE(userData.Load());
        ZellConfig conf("/etc/vesk/vesk.conf");
        EXPECT_EQ(conf.ReadString("EnableSSL", "?"), c.second);
        EXPECT_FALSE(conf.m_mapParameters_Exists("SecureUnit"));
        EXPECT_FALSE(userData.m_bSecureUnit);
    }
}

TEST_F(UserDataTest, TagsAndVersions)
{
    Put(kFile, Doc("0", ",\"i\":42,\"b\":true,\"d\":1.5"));
    EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    EXPECT_STREQ(userData.GetTag("i"), "42");
    EXPECT_EQ(userData.GetTag("b"), nullptr);
    EXPECT_EQ(userData.GetTag("d"), nullptr);
    EXPECT_STREQ(userData.GetTag("TemperatureFormat"), "F");

    userData.m_bDirty = false;
    userData.SetTag("absent", nullptr, false);
    EXPECT_FALSE(userData.m_bDirty);

    const int iUser = userData.m_iDataVersion_UserData, iVar = userData.m_iDataVersion_Variables;
    userData.DataIsDirty("test", true);  // engine not ready yet
    EXPECT_TRUE(userData.m_bDirty);
    EXPECT_EQ(userData.m_iDataVersion_UserData, iUser);
    EXPECT_EQ(userData.m_iDataVersion_Variables, iVar);
    engine.engine.m_bUserDataReady = true;
    userData.DataIsDirty("test", true);
    EXPECT_EQ(userData.m_iDataVersion_UserData, iUser + 1);
    EXPECT_EQ(userData.m_iDataVersion_Variables, iVar + 1);

    userData.m_iModel = 12;
    EXPECT_EQ(userData.GetBuildType(), 3);
    userData.m_iModel = 38;
    EXPECT_EQ(userData.GetBuildType(), 4);
}

const char* kExportScript =
    "import sys, json\n"
    "d = json.loads(open(sys.argv[1]).read())\n"
    "print(list(d.keys())[-1], d[\"static_data\"], d[\"devices\"][1][\"password\"], d[\"extra\"])\n";

TEST_F(UserDataTest, ExportAnswersNoChangesOrTheDocumentWithStaticData)
{
    Put(kFile, Doc("0"));
    FileUtils::WriteTextFile("/etc/vesk-hx/ExtraStaticData.json", ",\"extra\":[1]");
    EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    userData.CreateStaticData();

    char* pText = nullptr;
    int iLen = 0;
    EXPECT_FALSE(userData.ExportData(&pText, &iLen, userData.m_iDataVersion_UserData, true));
    EXPECT_EQ(std::string(pText, size_t(iLen)), "NO_CHANGES");
    free(pText);

    ASSERT_TRUE(userData.ExportData(&pText, &iLen, 0, true));
    ASSERT_EQ(int(strlen(pText)), iLen);
    FileUtils::WriteBufferIntoFile("/tmp/export.json", pText, unsigned(iLen));
    free(pText);
    EXPECT_EQ(hxtest::RunPython(kExportScript, {KolderRoot::Path("/tmp/export.json")}), "extra [] *** [1]");

    // The stored password is untouched.
    json_object* pDevices = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(userData.m_pJson_Root, "devices", &pDevices));
    json_object* pPassword = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(json_object_array_get_idx(pDevices, 1), "password", &pPassword));
    EXPECT_STREQ(json_object_get_string(pPassword), "s3cret");
}

// The held export handed out as it stands: the very text ExportData copies, the same one while
// the document stays as it is, a new one after a change, and a text already handed out never
// changes under its holder.
TEST_F(UserDataTest, SharedExportIsTheHeldTextUntilTheDocumentChanges)
{
    Put(kFile, Doc("0"));
    EngineWithUserData engine;
    HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    userData.CreateStaticData();

    for (bool bWithStatic : {true, false})
    {
        SCOPED_TRACE(bWithStatic);
        std::shared_ptr<const std::string> pFirst = userData.SharedExport(bWithStatic);
        ASSERT_TRUE(pFirst);
        char* pText = nullptr;
        int iLen = 0;
        ASSERT_TRUE(userData.ExportData(&pText, &iLen, 0, bWithStatic));
        EXPECT_EQ(std::string(pText, size_t(iLen)), *pFirst);
        free(pText);
        EXPECT_EQ(userData.SharedExport(bWithStatic), pFirst);
        EXPECT_EQ(pFirst->find("s3cret"), std::string::npos);

        const std::string sBefore = *pFirst;
        userData.SetTag("SharedExportMark", bWithStatic ? "with" : "without", true);
        std::shared_ptr<const std::string> pAfter = userData.SharedExport(bWithStatic);
        ASSERT_TRUE(pAfter);
        EXPECT_NE(pAfter, pFirst);
        EXPECT_NE(pAfter->find(bWithStatic ? "\"with\"" : "\"without\""), std::string::npos);
        EXPECT_EQ(*pFirst, sBefore);
    }
}

TEST_F(UserDataTest, ShortDataListsTheCategoriesInUse)
{
    Put(kFile, Doc("0"));
    EngineWithUserData engine;
        HX::UserData& userData = *engine.pUserData;
    ASSERT_TRUE(userData.Load());
    const int aiCategories[] = {3, 5, 3, 0, 31};
    for (int i = 0; i < 5; ++i)
    {
        auto* pDevice = new HX::Device_Basic(nullptr, 10 + i, nullptr);
        pDevice->m_iCategory_Num = aiCategories[i];
        pDevice->m_pJson_ShortData = json_object_new_object();
        userData.m_hxc_Device_Basic.Assign(pDevice, pDevice->m_iDevice_Num, nullptr, false, 0);
    }
    userData.BuildShortData();
    json_object* pCategories = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(userData.m_pJson_Short, "categories", &pCategories));
    std::string sIds;
    for (size_t i = 0; i < json_object_array_length(pCategories); ++i)
    {
        json_object* pId = nullptr;
        json_object_object_get_ex(json_object_array_get_idx(pCategories, i), "id", &pId);
        sIds += std::to_string(json_object_get_int(pId)) + " ";
    }
    EXPECT_EQ(sIds, "3 5 ");
    json_object* pDevices = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(userData.m_pJson_Short, "devices", &pDevices));
    // The five above and the fixture's two devices, whose entries BuildShortData had them make.
    EXPECT_EQ(json_object_array_length(pDevices), 7u);
}
}  // namespace

}  // namespace hxt_UserData_test
