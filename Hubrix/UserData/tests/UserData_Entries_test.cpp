// Device entries, state lists, rooms and sections of the user data, on a real engine and a real
// document under a temporary root.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <string.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/UPnPDevice.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/UserData.h"
#include "UserData/tests/EngineOnUserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_UserData_Entries_test {

namespace
{
const char kHaDevice[] = "urn:domovia-com:serviceId:HaDevice1";
const char kSceneController[] = "urn:domovia-com:serviceId:SceneController1";
const char kSwitchPower[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kSerialPort[] = "urn:domovia-org:device:SerialPort:1";
const char kFile[] = "/etc/vesk/user_data.json.lzo";

using Record = std::array<int, 4>;  // scene, button, device, house mode

class EntriesTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
    }

    void TearDown() override
    {
        Stop();
        TempLogTest::TearDown();
    }

    // Ends the engine. Deferred writes still waiting on the alarm thread are dropped (the engine's
    // teardown writes a dirty document at once).
    void Stop()
    {
        hxtest::EndEngine(m_pEngine);
    }

    // Writes the document whose members are sMembers and loads it in a new engine; the result of
    // Load (false when the loader asked for a restart).
    bool LoadDoc(const std::string& sMembers)
    {
        // The engine before writes its dirty document when it goes: it must go first.
        Stop();
        std::string sDoc = "{" + sMembers + "}";
        EXPECT_TRUE(FileUtils::WriteCompressedBufferIntoFile(kFile, sDoc.data(), unsigned(sDoc.size())));
        return Reload();
    }

    // A new engine loading the file as it is now.
    bool Reload()
    {
        Stop();
        m_pEngine.reset(new HX::JobHandler_Hubrix(false));
        m_pUserData = m_pEngine->m_pUserData = new HX::UserData(m_pEngine.get());
        return m_pUserData->Load();
    }

    // Writes the document at once, as the periodic commit does.
    void Write() { ASSERT_TRUE(m_pUserData->CommitToDatabase(false, true)); }

    HX::Device_Basic* Device(int iNum) { return m_pUserData->m_hxc_Device_Basic_Find(iNum); }

    // The device entry of that number in the document, or null.
    json_object* Entry(int iNum)
    {
        json_object* pDevices = m_pUserData->m_pJson_Devices;
        for (size_t i = 0; pDevices && i < json_object_array_length(pDevices); ++i)
        {
            json_object* p = json_object_array_get_idx(pDevices, i);
            if (Int(p, "id") == iNum)
                return p;
        }
        return nullptr;
    }

    static bool Has(json_object* p, const char* sKey)
    {
        json_object* v = nullptr;
        return json_object_object_get_ex(p, sKey, &v);
    }
    static int Int(json_object* p, const char* sKey)
    {
        json_object* v = nullptr;
        return json_object_object_get_ex(p, sKey, &v) ? json_object_get_int(v) : -12345;
    }
    static std::string Text(json_object* p, const char* sKey)
    {
        json_object* v = nullptr;
        return json_object_object_get_ex(p, sKey, &v) && v ? json_object_get_string(v) : "(missing)";
    }

    // The records of the generated-scene buffer, up to the one that ends the list.
    std::vector<Record> Records()
    {
        std::vector<Record> vect;
        for (int i = 0; i <= HX::kMaxGeneratedSceneRecords; ++i)
        {
            HX::GeneratedSceneRecord r;
            memcpy(&r, m_pUserData->m_acGeneratedScenes + i * sizeof(r), sizeof(r));
            if (r.m_iButton == 0)
                break;
            vect.push_back({r.m_iScene, r.m_iButton, r.m_iDevice_Num, r.m_iHouseMode});
        }
        return vect;
    }

    // The state entries of a device entry as (id, variable, value) texts.
    static std::vector<std::string> States(json_object* pEntry)
    {
        std::vector<std::string> vect;
        json_object* pStates = nullptr;
        if (!json_object_object_get_ex(pEntry, "states", &pStates) || !json_object_is_type(pStates, json_type_array))
            return vect;
        for (size_t i = 0; i < json_object_array_length(pStates); ++i)
        {
            json_object* p = json_object_array_get_idx(pStates, i);
            vect.push_back(std::to_string(Int(p, "id")) + " " + Text(p, "variable") + "=" + Text(p, "value") +
                           (Has(p, "pnp") ? " pnp" : ""));
        }
        return vect;
    }

    std::unique_ptr<HX::JobHandler_Hubrix> m_pEngine;
    HX::UserData* m_pUserData = nullptr;
};

const char kRoomsAndSections[] =
    "\"sections\":[{\"id\":1,\"name\":\"Home\"}],"
    "\"rooms\":[{\"id\":2,\"name\":\"Kitchen\",\"section\":1},{\"id\":3,\"name\":\"Hall\"}],"
    "\"scenes\":[]";

TEST_F(EntriesTest, OlderPluginKeyIsConvertedOnceWithOneRestart)
{
    ASSERT_FALSE(LoadDoc(std::string(kRoomsAndSections) +
                         ",\"devices\":[{\"id\":4,\"name\":\"Relay\",\"PK_Plugin\":7,\"room\":\"2\"}]"));
    EXPECT_TRUE(m_pEngine->m_bQuit);  // the restart asked for

    // The written document holds the new key only; the next start loads it without a restart.
    ASSERT_TRUE(Reload());
    EXPECT_FALSE(m_pEngine->m_bQuit);
    json_object* pEntry = Entry(4);
    ASSERT_NE(pEntry, nullptr);
    EXPECT_FALSE(Has(pEntry, "PK_Plugin"));
    EXPECT_EQ(Text(pEntry, "plugin"), "7");
    ASSERT_NE(Device(4), nullptr);
    EXPECT_EQ(Device(4)->m_iPlugin_Num, 7);
    EXPECT_EQ(Device(4)->m_iRoom_Num, 2);
}

TEST_F(EntriesTest, EntriesWithoutNumberAreRemovedAndTheNextIsStillRead)
{
    ASSERT_TRUE(LoadDoc(std::string(kRoomsAndSections) +
                        ",\"devices\":[{\"id\":0,\"name\":\"a\"},{\"name\":\"b\"},7,{\"id\":\"12\",\"name\":\"c\","
                        "\"room\":3,\"mac\":\"aa:bb\",\"ip\":\"10.0.0.5\",\"device_type\":"
                        "\"urn:schemas-upnp-org:device:Heater:1\",\"category_num\":0,\"udn\":\"uuid:x-1\"}]"));
    ASSERT_EQ(json_object_array_length(m_pUserData->m_pJson_Devices), 1u);
    HX::Device_Basic* pDevice = Device(12);
    ASSERT_NE(pDevice, nullptr);
    EXPECT_EQ(m_pUserData->m_iDevice_Num_Next, 13);
    EXPECT_EQ(pDevice->m_iRoom_Num, 3);
    // A heater without category: 5/2, stored as integers.
    EXPECT_EQ(pDevice->m_iCategory_Num, 5);
    EXPECT_EQ(pDevice->m_iSubCategory_Num, 2);
    EXPECT_TRUE(json_object_is_type(json_object_object_get(Entry(12), "category_num"), json_type_int));
    EXPECT_EQ(Int(Entry(12), "subcategory_num"), 2);

    KolderLock lock(&m_pEngine->m_mutexVariable);
    EXPECT_EQ(m_pUserData->m_hxc_Device_Basic_FindByMac("aa:bb"), pDevice);
    EXPECT_EQ(m_pUserData->m_hxc_Device_Basic_FindByMac(""), nullptr);
    EXPECT_EQ(m_pUserData->m_hxc_Device_Basic_FindByIp("10.0.0.5"), pDevice);
    EXPECT_EQ(m_pUserData->m_hxc_Device_Basic_FindByType("urn:schemas-upnp-org:device:Heater:1"), pDevice);
    EXPECT_EQ(m_pUserData->m_hxc_Device_Basic_FindByUdn("uuid:x-1"), pDevice);
    EXPECT_EQ(m_pUserData->m_hxc_Device_Basic_FindByUdn("uuid:x-2"), nullptr);
}

TEST_F(EntriesTest, RoomThatExistsIsKeptAndAMissingOneBecomesZero)
{
    ASSERT_TRUE(LoadDoc(std::string(kRoomsAndSections) +
                        ",\"devices\":[{\"id\":1,\"name\":\"In kitchen\",\"room\":\"2\"},"
                        "{\"id\":2,\"name\":\"In hall\",\"room\":3},{\"id\":3,\"name\":\"Lost\",\"room\":9}]"));
    for (int iPass = 0; iPass < 2; ++iPass)
    {
        SCOPED_TRACE(iPass == 0 ? "after load" : "after a write and a new load");
        EXPECT_EQ(Device(1)->m_iRoom_Num, 2);
        EXPECT_EQ(Device(2)->m_iRoom_Num, 3);
        EXPECT_EQ(Device(3)->m_iRoom_Num, 0);
        EXPECT_EQ(Text(Entry(1), "room"), "2");
        EXPECT_EQ(Text(Entry(3), "room"), "0");
        Write();
        ASSERT_TRUE(Reload());
    }
    // The room stored without section got section 1 in the document.
    json_object* pRooms = json_object_object_get(m_pUserData->m_pJson_Root, "rooms");
    EXPECT_EQ(Int(json_object_array_get_idx(pRooms, 1), "section"), 1);
}

TEST_F(EntriesTest, NewSerialPortsTakeTheNextFreeIOPort)
{
    ASSERT_TRUE(LoadDoc(std::string(kRoomsAndSections) + ",\"devices\":[{\"id\":1,\"name\":\"Net\"}]"));
    auto create = [this](const char* sName) {
        return m_pUserData->CreateDevice(kSerialPort, nullptr, sName, "D_SerialPort1.xml", nullptr, nullptr, nullptr,
                                         nullptr, 1, 2, 0, nullptr, 0);
    };
    HX::Device_Basic* pFirst = create("Port A");
    HX::Device_Basic* pSecond = create("Port B");
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pFirst->m_iDevice_Num, 2);
    EXPECT_EQ(pSecond->m_iDevice_Num, 3);
    EXPECT_EQ(pFirst->GetVariable_int(kHaDevice, "IOPort", 0), 3481);
    EXPECT_EQ(pSecond->GetVariable_int(kHaDevice, "IOPort", 0), 3482);
    EXPECT_EQ(pSecond->m_iCategory_Num, 13);
    EXPECT_EQ(pSecond->m_pDevice_Basic_Parent, Device(1));
    // The entry carries the port as its first state, numbered by its position by the renumbering.
    EXPECT_EQ(States(Entry(3)), std::vector<std::string>{"0 IOPort=3482"});
    EXPECT_EQ(Int(Entry(3), "id_parent"), 1);
    EXPECT_EQ(Text(Entry(3), "room"), "2");

    pFirst->Delete(false);
    HX::Device_Basic* pThird = create("Port C");
    ASSERT_NE(pThird, nullptr);
    EXPECT_EQ(pThird->GetVariable_int(kHaDevice, "IOPort", 0), 3481);

    // Without type, the type comes from the description file.
    HX::Device_Basic* pRelay = m_pUserData->CreateDevice("", nullptr, "Relay", "D_Relay1.xml", nullptr, nullptr,
                                                         nullptr, nullptr, 0, 0, 0, nullptr, 0);
    ASSERT_NE(pRelay, nullptr);
    EXPECT_EQ(pRelay->m_sDeviceType, "urn:schemas-domovia-com:device:Relay:1");
    EXPECT_EQ(pRelay->m_iCategory_Num, 11);
}

TEST_F(EntriesTest, CleanupMovesEmbeddedChildrenAndSetsPortPaths)
{
    ASSERT_TRUE(LoadDoc(std::string(kRoomsAndSections) +
                        ",\"devices\":[{\"id\":1,\"room\":2},{\"id\":2,\"id_parent\":1,\"embedded\":1,\"room\":3},"
                        "{\"id\":3,\"room\":2},{\"id\":4,\"id_parent\":3,\"embedded\":\"1\",\"room\":3},"
                        "{\"id\":5},{\"id\":6,\"id_parent\":7},{\"id\":7,\"altid\":\"0\"},{\"id\":8}]"));
    Device(3)->SetVariable(kHaDevice, "ChildrenSameRoom", "0");
    Device(5)->SetVariable(kHaDevice, "IODevice", "6");
    Device(6)->SetVariable("urn:domovia-org:serviceId:SerialPort1", "path", "/dev/ttyS0");
    Device(8)->SetVariable(kHaDevice, "IOPortPath", "/dev/old");
    m_pUserData->CleanupDevices();

    EXPECT_EQ(Device(2)->m_iRoom_Num, 2);
    EXPECT_EQ(Text(Entry(2), "room"), "2");
    EXPECT_STREQ(Device(1)->GetVariable(kHaDevice, "ChildrenSameRoom", false), "1");
    EXPECT_EQ(Device(4)->m_iRoom_Num, 3);
    EXPECT_STREQ(Device(5)->GetVariable(kHaDevice, "IODeviceXRef", false), "6");
    EXPECT_STREQ(Device(5)->GetVariable(kHaDevice, "IOPortPath", false), "/dev/ttyS0");
    EXPECT_STREQ(Device(8)->GetVariable(kHaDevice, "IOPortPath", false), "");
}

TEST_F(EntriesTest, ControlURLsKeepThePeersURLsAndAttributesClear)
{
    ASSERT_TRUE(LoadDoc(std::string(kRoomsAndSections) +
                        ",\"devices\":[{\"id\":1,\"ip\":\"10.0.0.9\",\"ControlURLs\":{\"service_3\":{\"service\":"
                        "\"urn:x:serviceId:A1\",\"serviceType\":\"peer:A:1\",\"Foreign_ControlURL\":\"/peer/c\"},"
                        "\"service_4\":{\"service\":\"urn:x:serviceId:B1\"}}}]"));
    m_pUserData->SetControlURLs(Device(1), 9, "urn:x:serviceId:A1", "urn:x:service:A:1", "/upnp/control/dev_9",
                                "/upnp/event/dev_9");
    json_object* pURLs = json_object_object_get(Entry(1), "ControlURLs");
    EXPECT_EQ(Device(1)->m_pJson_ControlURLs, pURLs);
    EXPECT_FALSE(Has(pURLs, "service_3"));
    EXPECT_TRUE(Has(pURLs, "service_4"));
    json_object* pRecord = json_object_object_get(pURLs, "service_9");
    EXPECT_EQ(Text(pRecord, "ControlURL"), "/upnp/control/dev_9");
    EXPECT_EQ(Text(pRecord, "Foreign_ControlURL"), "/peer/c");
    EXPECT_EQ(Text(pRecord, "serviceType"), "peer:A:1");

    m_pUserData->SetDeviceAttributeInDB(Device(1), "ip", nullptr);
    EXPECT_EQ(Device(1)->m_sIP, "");
    EXPECT_FALSE(Has(Entry(1), "ip"));
}

TEST_F(EntriesTest, SceneShortcutsBecomeRecords)
{
    struct Case
    {
        const char* sText;
        std::vector<Record> expected;  // device number 1
    };
    const Case cases[] = {
        {"1=12,2=13-2|1=14", {{12, 1, 1, 0}, {13, 2, 1, 2}, {-14, 1, 1, 0}}},
        {"3=0-4", {{0, 3, 1, 4}}},
        {"|3=0-4", {{0, 3, 1, 4}}},
        {"0=5", {}},
        {"4=0", {}},
        // Malformed texts: nothing is read past the end, entries without "=" are skipped.
        {"", {}},
        {"1", {}},
        {"1=", {}},
        {"=5", {}},
        {"|", {}},
        {"||1=3", {{-3, 1, 1, 0}}},
        {"1=5-", {{5, 1, 1, 0}}},
        {"abc", {}},
        {"1|2=7", {{-7, 2, 1, 0}}},
        {"5=6|7", {{6, 5, 1, 0}}},
        {"99999999999999=1", {{1, 2147483647, 1, 0}}},
        {"1=2-3-4,5=6", {{2, 1, 1, 3}, {6, 5, 1, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sText);
        std::string sStates = std::string("[{\"id\":1,\"service\":\"") + kSceneController +
                              "\",\"variable\":\"SceneShortcuts\",\"value\":\"" + c.sText + "\"}]";
        ASSERT_TRUE(LoadDoc(std::string(kRoomsAndSections) + ",\"devices\":[{\"id\":1,\"states\":" + sStates + "}]"));
        m_pUserData->ParseStateList(Device(1), Device(1)->m_pJson_States);
        EXPECT_EQ(Records(), c.expected);
    }
}

TEST_F(EntriesTest, MoreShortcutsThanTheBufferHoldsAreDropped)
{
    std::string sText;
    for (int i = 1; i <= 400; ++i)
        sText += (i > 1 ? "," : "") + std::to_string(i) + "=" + std::to_string(i);
    std::string sStates = std::string("[{\"service\":\"") + kSceneController +
                          "\",\"variable\":\"SceneShortcuts\",\"value\":\"" + sText + "\"}]";
    ASSERT_TRUE(LoadDoc(std::string(kRoomsAndSections) + ",\"devices\":[{\"id\":1,\"states\":" + sStates + "}]"));
    m_pUserData->ParseStateList(Device(1), Device(1)->m_pJson_States);
    std::vector<Record> vect = Records();
    ASSERT_EQ(int(vect.size()), HX::kMaxGeneratedSceneRecords);
    EXPECT_EQ(vect.back(), (Record{HX::kMaxGeneratedSceneRecords, HX::kMaxGeneratedSceneRecords, 1, 0}));
}

TEST_F(EntriesTest, StateListLoadsValuesDropsDuplicatesAndNumbersNewEntries)
{
    std::string sStates = std::string("[{\"id\":300,\"service\":\"") + kSwitchPower +
                          "\",\"variable\":\"Status\",\"value\":\"1\"},"
                          "{\"id\":5,\"service\":\"" + kSwitchPower + "\",\"variable\":\"Status\",\"value\":\"0\"},"
                          "{\"id\":6,\"service\":\"" + kHaDevice + "\",\"variable\":\"Mine\",\"value\":\"user\"},"
                          "{\"id\":7,\"service\":\"" + kHaDevice + "\",\"variable\":\"Def\",\"value\":\"a\",\"pnp\":\"x\"}]";
    ASSERT_TRUE(LoadDoc(std::string(kRoomsAndSections) + ",\"devices\":[{\"id\":1,\"states\":" + sStates +
                        "},{\"id\":2,\"name\":\"Empty\"}]"));
    HX::Device_Basic* pDevice = Device(1);
    m_pUserData->ParseStateList(pDevice, pDevice->m_pJson_States);
    EXPECT_STREQ(pDevice->GetVariable(kSwitchPower, "Status", false), "1");
    EXPECT_EQ(States(Entry(1)), (std::vector<std::string>{"300 Status=1", "6 Mine=user", "7 Def=a pnp"}));

    m_pUserData->UpdateStateList(1, kHaDevice, "New", "n", false, false);
    // A plug-and-play update leaves the user's value and replaces its own.
    m_pUserData->UpdateStateList(1, kHaDevice, "Mine", "pnp", true, true);
    m_pUserData->UpdateStateList(1, kHaDevice, "Def", "b", true, true);
    m_pUserData->UpdateStateList(1, kSwitchPower, "Status", nullptr, false, false);
    m_pUserData->m_bDirty = false;
    m_pUserData->UpdateStateList(1, kSwitchPower, "Nothing", nullptr, false, false);
    EXPECT_TRUE(m_pUserData->m_bDirty);
    EXPECT_EQ(States(Entry(1)), (std::vector<std::string>{"6 Mine=user", "7 Def=b pnp", "301 New=n"}));

    // The first entry of a device without list gets 1.
    m_pUserData->UpdateStateList(2, kHaDevice, "First", "f", false, false);
    EXPECT_EQ(States(Entry(2)), std::vector<std::string>{"1 First=f"});
    m_pUserData->RemoveState(Device(2), kHaDevice, "First");
    EXPECT_TRUE(States(Entry(2)).empty());

    // A device that does not exist changes nothing.
    m_pUserData->UpdateStateList(99, kHaDevice, "X", "1", false, false);
}

TEST_F(EntriesTest, MalformedStateListsFailCleanly)
{
    const std::string cases[] = {
        "5",
        "\"text\"",
        "null",
        "[null,1,\"a\",[],{},{\"service\":\"\",\"variable\":\"v\"},{\"service\":\"s\"},{\"variable\":\"v\"},"
        "{\"service\":7,\"variable\":8,\"value\":9,\"id\":\"x\"}]",
        "{\"a\":{\"service\":\"s\",\"variable\":\"v\",\"value\":\"1\"},\"b\":{\"variable\":\"w\"},"
        "\"c\":{\"service\":\"s\",\"variable\":\"late\"}}",
        "{\"a\":5}",
    };
    for (const std::string& sStates : cases)
    {
        SCOPED_TRACE(sStates);
        ASSERT_TRUE(
            LoadDoc(std::string(kRoomsAndSections) + ",\"devices\":[{\"id\":1,\"name\":\"D\",\"states\":" + sStates + "}]"));
        HX::Device_Basic* pDevice = Device(1);
        m_pUserData->ParseStateList(pDevice, pDevice->m_pJson_States);
        m_pUserData->UpdateStateList(1, "s", "v", "2", false, false);
        m_pUserData->RemoveState(pDevice, "s", "nothing");
        std::vector<std::string> vect = States(Entry(1));
        ASSERT_FALSE(vect.empty());
        EXPECT_NE(vect.back().find("v=2"), std::string::npos);
        // The older form is read up to the first member without service.
        if (sStates.find("late") != std::string::npos)
        {
            EXPECT_STREQ(pDevice->GetVariable("s", "v", false), "1");
            EXPECT_EQ(pDevice->GetDevice_Variable("s", "late", false), nullptr);
        }
    }
}

TEST_F(EntriesTest, FetchOrCreateRoom)
{
    ASSERT_TRUE(LoadDoc("\"sections\":[{\"id\":4,\"name\":\"Zeta\"},{\"id\":2,\"name\":\"Alpha\"}],"
                        "\"rooms\":[{\"id\":3,\"name\":\"Kitchen\",\"section\":2},{\"id\":7,\"name\":\"Den\","
                        "\"section\":4}],\"scenes\":[],\"devices\":[]"));
    // Without the short data's rooms nothing can be created.
    EXPECT_EQ(m_pUserData->FetchOrCreateRoom("Attic", nullptr, true), 0);
    m_pUserData->BuildShortData();  // sorts the sections: Alpha (2) comes first

    struct Case
    {
        const char* sRoom;
        const char* sSection;
        bool bCreate;
        int iExpected;
        int iSection;  // of the room afterwards
    };
    const Case cases[] = {
        {nullptr, nullptr, true, 0, -1},
        {"0", nullptr, true, 0, -1},
        {"7", nullptr, true, 7, 4},
        {"Kitchen", nullptr, true, 3, 2},
        {"Kitchen", nullptr, false, 3, 2},
        {"Attic", nullptr, false, 0, -1},
        {"07", nullptr, true, 8, 2},         // not a number: a room named "07"
        {"07", nullptr, true, 8, 2},         // found by name now
        {"kitchen", "4", true, 9, 4},        // names are case-sensitive
        {"12", "99", true, 10, 2},           // a number naming no room: created, first section
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sRoom ? c.sRoom : "null");
        EXPECT_EQ(m_pUserData->FetchOrCreateRoom(c.sRoom, c.sSection, c.bCreate), c.iExpected);
        if (c.iSection >= 0)
        {
            int iExtra = -1;
            m_pUserData->m_hxc_Room.GetInt(c.iExpected, nullptr, &iExtra);
            EXPECT_EQ(iExtra, c.iSection);
        }
    }
    json_object* pRooms = json_object_object_get(m_pUserData->m_pJson_Root, "rooms");
    json_object* pShortRooms = json_object_object_get(m_pUserData->m_pJson_Short, "rooms");
    ASSERT_EQ(json_object_array_length(pRooms), 5u);
    ASSERT_EQ(json_object_array_length(pShortRooms), 5u);
    EXPECT_EQ(Text(json_object_array_get_idx(pRooms, 4), "name"), "12");
    EXPECT_EQ(Int(json_object_array_get_idx(pRooms, 4), "id"), 10);
}

TEST_F(EntriesTest, SortOrdersSectionsRoomsAndDevicesByName)
{
    ASSERT_TRUE(LoadDoc("\"sections\":[{\"id\":1,\"name\":\"b\"},{\"id\":2,\"name\":\"B\"},{\"id\":3,\"name\":\"a\"}],"
                        "\"rooms\":[{\"id\":1,\"name\":\"Up\",\"section\":1},{\"id\":2,\"name\":\"Down\"}],"
                        "\"scenes\":[],\"devices\":[{\"id\":1,\"name\":\"Zoo\"},{\"id\":2,\"name\":\"_zone\"},"
                        "{\"id\":3,\"name\":\"Alarm\"},{\"id\":4,\"name\":\"alarm 2\"}]"));
    KolderLock lock(&m_pEngine->m_mutexVariable);
    m_pUserData->SortSectionsRoomsDevices();
    auto keys = [](HX::hxc& list) {
        std::vector<int> v;
        for (int i = 0; i < list.m_iCount; ++i)
            v.push_back(list.m_piKeys[i]);
        return v;
    };
    EXPECT_EQ(keys(m_pUserData->m_hxc_Section), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(keys(m_pUserData->m_hxc_Room), (std::vector<int>{2, 1}));
    EXPECT_EQ(keys(m_pUserData->m_hxc_Device_Basic), (std::vector<int>{3, 4, 2, 1}));
    EXPECT_EQ(m_pUserData->m_hxc_Room.m_piExtras[0], 1);
}

TEST_F(EntriesTest, ParentChainThatLoopsIsDroppedAsOrphans)
{
    // 1 -> 2 -> 3 -> 1 loop, 4 hangs below the loop, 5 is a top device with a child 6.
    ASSERT_FALSE(LoadDoc(std::string(kRoomsAndSections) +
                         ",\"devices\":[{\"id\":1,\"id_parent\":2},{\"id\":2,\"id_parent\":3},{\"id\":3,\"id_parent\":1},"
                         "{\"id\":4,\"id_parent\":1},{\"id\":5},{\"id\":6,\"id_parent\":5},{\"id\":7,\"id_parent\":7}]"));
    ASSERT_TRUE(Reload());
    std::vector<int> vectLeft;
    for (size_t i = 0; i < json_object_array_length(m_pUserData->m_pJson_Devices); ++i)
        vectLeft.push_back(Int(json_object_array_get_idx(m_pUserData->m_pJson_Devices, i), "id"));
    EXPECT_EQ(vectLeft, (std::vector<int>{5, 6}));
    EXPECT_EQ(Device(6)->m_pDevice_Basic_Parent, Device(5));
}
}  // namespace

}  // namespace hxt_UserData_Entries_test
