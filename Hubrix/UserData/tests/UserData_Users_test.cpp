// Users and presence, the house mode's hidden scenes, the log of IP requests, discovered UPnP
// devices and peer records, on a real engine and a real document under a temporary root.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/ForeignQueloSlaveDevice.h"
#include "Devices/UPnPDevice.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/ForeignQuelo.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "UserData/tests/EngineOnUserData.h"

namespace
{
const char kFile[] = "/etc/vesk/user_data.json.lzo";
const char kRooms[] = "\"rooms\":[],\"scenes\":[]";
const time_t kNow = hxtest::EngineOnUserDataTest::kNow;

class UsersTest : public hxtest::EngineOnUserDataTest
{
protected:
    void WriteFile(const std::string& sPath, const std::string& sText)
    {
        std::ofstream(m_sDir + sPath) << sText;
    }

    static void WriteDoc(const std::string& sPath, const std::string& sMembers)
    {
        const std::string sDoc = "{" + sMembers + "}";
        EXPECT_TRUE(FileUtils::WriteCompressedBufferIntoFile(sPath, sDoc.data(), unsigned(sDoc.size())));
    }

    // Loads a document of these members in a new engine; the result of Load.
    bool LoadDoc(const std::string& sMembers)
    {
        Stop();
        WriteDoc(kFile, sMembers);
        return Reload();
    }

    bool Reload()
    {
        Stop();
        m_pEngine.reset(new HX::JobHandler_Hubrix(false));
        m_pUserData = m_pEngine->m_pUserData = new HX::UserData(m_pEngine.get());
        return m_pUserData->Load();
    }

    json_object* Root() { return m_pUserData->m_pJson_Root; }
    json_object* Member(const char* sKey) { return json_object_object_get(Root(), sKey); }
    void SetMember(const char* sKey, const char* sJson)
    {
        if (sJson)
            json_object_object_add(Root(), sKey, json_tokener_parse(sJson));
        else
            json_object_object_del(Root(), sKey);
    }
    static std::string Json(json_object* p)
    {
        return p ? json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE) : "null";
    }
    HX::Device_Basic* Device(int iNum) { return m_pUserData->m_hxc_Device_Basic_Find(iNum); }

};

// ---- Users ----

TEST_F(UsersTest, UsersAreRebuiltFromTheFileAndSettingsOfUnknownUsersGo)
{
    WriteFile("/etc/vesk/users.conf", "bob=5|12\ncarol=5\nalice=1|0\ndave=3|7|1\n");
    ASSERT_TRUE(LoadDoc(std::string(kRooms) +
                        ",\"users\":[{\"id\":99,\"Name\":\"gone\"}],"
                        "\"users_settings\":[{\"id\":99},{\"id\":12,\"ishome\":1},{\"name\":\"no id\"},{\"id\":98},"
                        "{\"id\":7}]"));
    // In the reader's key order: alice (id 0), bob, carol (no "|"), dave.
    EXPECT_EQ(Json(Member("users")),
              "[{},{\"id\":12,\"Name\":\"bob\",\"Level\":5,\"IsGuest\":0},{},"
              "{\"id\":7,\"Name\":\"dave\",\"Level\":3,\"IsGuest\":1}]");
    EXPECT_EQ(m_pUserData->m_sUserIds, "12,7");
    EXPECT_EQ(Json(Member("users_settings")), "[{\"id\":12,\"ishome\":1},{\"id\":7}]");
    // One level-2 line per dropped element, in order.
    const std::string sRemoving = "UserData::ParseUsers removing settings for ";
    std::vector<std::string> vectRemoved;
    for (const std::string& sLine : LinesAtLevel(2))
    {
        const size_t iAt = sLine.find(sRemoving);
        if (iAt != std::string::npos)
        {
            const std::string sRest = sLine.substr(iAt + sRemoving.size());
            vectRemoved.push_back(sRest.substr(0, sRest.find_first_not_of("-0123456789")));
        }
    }
    EXPECT_EQ(vectRemoved, (std::vector<std::string>{"99", "-1", "98"}));
}

TEST_F(UsersTest, WithoutUsersFileEverySettingGoes)
{
    ASSERT_TRUE(LoadDoc(std::string(kRooms) + ",\"users_settings\":[{\"id\":1},{\"id\":2}]"));
    EXPECT_EQ(Json(Member("users")), "[]");
    EXPECT_EQ(Json(Member("users_settings")), "[]");
    EXPECT_EQ(m_pUserData->m_sUserIds, "");
}

TEST_F(UsersTest, AllUsersHomeNeedsEveryUserWithPresence)
{
    ASSERT_TRUE(LoadDoc(kRooms));
    struct Case
    {
        const char* sSettings;  // null: no "users_settings"
        bool bAllAway;
        bool bAllHome;
        bool bMissingLine;
    };
    const Case cases[] = {
        {nullptr, false, false, false},
        {"{}", false, false, false},
        {"[]", false, false, false},
        {"[{\"id\":1,\"ishome\":0},{\"id\":2}]", false, false, true},
        {"[{\"id\":1,\"ishome\":0},{\"id\":2,\"ishome\":1}]", false, false, false},
        {"[{\"id\":1,\"ishome\":0},{\"id\":2,\"ishome\":0}]", true, false, false},
        {"[{\"id\":1,\"ishome\":1},{\"id\":2,\"ishome\":1}]", false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sSettings ? c.sSettings : "(none)");
        SetMember("users_settings", c.sSettings);
        const size_t iBefore = LinesWith("UserData::AllUserHome user 2 doesn't have ishome").size();
        EXPECT_EQ(m_pUserData->AllUsersHome(false), c.bAllAway);
        EXPECT_EQ(m_pUserData->AllUsersHome(true), c.bAllHome);
        EXPECT_EQ(LinesWith("UserData::AllUserHome user 2 doesn't have ishome").size() > iBefore, c.bMissingLine);
    }
}

TEST_F(UsersTest, GetUserAddsTheMissingUserOnce)
{
    ASSERT_TRUE(LoadDoc(kRooms));
    SetMember("users_settings", "\"not an array\"");
    json_object* pUser = m_pUserData->GetUser(4);
    ASSERT_NE(pUser, nullptr);
    EXPECT_EQ(Json(pUser), "{\"id\":4}");
    EXPECT_EQ(m_pUserData->GetUser(4), pUser);
    m_pUserData->GetUser(5);
    EXPECT_EQ(Json(Member("users_settings")), "[{\"id\":4},{\"id\":5}]");
}

TEST_F(UsersTest, GetGeoFenceFindsOnlyTheUsersFirstElement)
{
    ASSERT_TRUE(LoadDoc(kRooms));
    struct Case
    {
        const char* sFences;
        int iUser, iTag;
        const char* sLine;    // the level-35 line
        const char* sResult;  // the geotag found, or null
    };
    const Case cases[] = {
        {nullptr, 1, 5, "NO geofence array user 1 geofence 5", nullptr},
        {"{\"iduser\":1}", 1, 5, "NO geofence array user 1 geofence 5", nullptr},
        {"[{\"iduser\":2,\"geotags\":[{\"id\":5}]}]", 1, 5, "NO geotag found in usergeofence array user 1 geofence 5",
         nullptr},
        {"[{\"iduser\":1,\"geotags\":{\"id\":5}}]", 1, 5, "NO geotags array user 1 geofence 5", nullptr},
        {"[{\"iduser\":1,\"geotags\":[{\"id\":4}]}]", 1, 5, "NO geotag found for user 1 geofence 5", nullptr},
        {"[{\"iduser\":1,\"geotags\":[]},{\"iduser\":1,\"geotags\":[{\"id\":5}]}]", 1, 5,
         "NO geotag found for user 1 geofence 5", nullptr},
        {"[{\"iduser\":2},{\"iduser\":1,\"geotags\":[{\"id\":4},{\"id\":5,\"ishome\":1},{\"id\":5}]}]", 1, 5,
         "geotag found user 1 geofence 5", "{\"id\":5,\"ishome\":1}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sFences ? c.sFences : "(none)");
        SetMember("usergeofences", c.sFences);
        const std::string sLine = std::string("UserData::GetGeoFence ") + c.sLine;
        const size_t iBefore = LinesWith(sLine).size();
        json_object* pTag = m_pUserData->GetGeoFence(c.iUser, c.iTag);
        EXPECT_EQ(pTag ? Json(pTag) : "null", c.sResult ? c.sResult : "null");
        const std::vector<std::string> lines = LinesWith(sLine);
        ASSERT_EQ(lines.size(), iBefore + 1);
        EXPECT_EQ(lines.back().rfind("35\t", 0), 0u);
    }
}

// ---- House mode ----

TEST_F(UsersTest, HouseModeAndHealMarkerAreStoredAsTags)
{
    ASSERT_TRUE(LoadDoc(kRooms));
    m_pUserData->m_bDirty = false;
    m_pUserData->m_cHouseMode_set(3);
    EXPECT_EQ(m_pUserData->m_cHouseMode, 3);
    EXPECT_STREQ(m_pUserData->GetTag("Mode"), "3");
    EXPECT_EQ(Json(json_object_object_get(m_pUserData->m_pJson_Short, "mode")), "3");
    EXPECT_TRUE(m_pUserData->m_bDirty);

    m_pUserData->m_bDirty = false;
    m_pUserData->m_iZWave_Heal_set(1234);
    EXPECT_TRUE(m_pUserData->m_bZWave_Heal);
    EXPECT_STREQ(m_pUserData->GetTag("zwave_heal"), "1234");
    EXPECT_EQ(Json(json_object_object_get(m_pUserData->m_pJson_Short, "zwave_heal")), "1234");
    EXPECT_FALSE(m_pUserData->m_bDirty);

    ASSERT_TRUE(m_pUserData->CommitToDatabase(false, true));
    ASSERT_TRUE(Reload());
    EXPECT_EQ(m_pUserData->m_cHouseMode, 3);
    EXPECT_TRUE(m_pUserData->m_bZWave_Heal);
}

TEST_F(UsersTest, HouseModeSceneIsMadeOnceAndFoundAgainAfterAReload)
{
    ASSERT_TRUE(LoadDoc("\"rooms\":[],\"scenes\":[{\"id\":4,\"name\":\"Evening\"}]"));
    m_pUserData->ParseScenes2();
    HX::Scene* pScene = m_pUserData->FindSceneForHouseMode(3);
    ASSERT_NE(pScene, nullptr);
    EXPECT_EQ(m_pUserData->FindSceneForHouseMode(3), pScene);
    EXPECT_EQ(pScene->m_iScene_Num, 5);
    EXPECT_EQ(pScene->m_sName, "house mode 3");
    EXPECT_EQ(pScene->m_iTemplate, 3);
    EXPECT_TRUE(pScene->m_bHidden);
    EXPECT_EQ(json_object_array_length(m_pUserData->m_pJson_Scenes), 2u);
    // The members in this order (the scene parse adds its own stamp after them).
    EXPECT_EQ(Json(json_object_array_get_idx(m_pUserData->m_pJson_Scenes, 1)).rfind(
                  "{\"id\":5,\"name\":\"house mode 3\",\"template\":3,\"autogen\":1,\"invisible\":1,\"groups\":[{"
              "\"actions\":[{\"device\":\"0\",\"service\":\"urn:domovia-com:serviceId:HomeAutomationGateway1\","
              "\"action\":\"SetHouseMode\",\"arguments\":[{\"name\":\"Mode\",\"value\":3}]}]}]", 0),
              0u);
    int iPosition = 0;
    EXPECT_EQ(m_pUserData->m_hxc_Scene_ByTemplate(3, &iPosition), pScene);
    EXPECT_EQ(iPosition, 1);
    iPosition = 2;
    EXPECT_EQ(m_pUserData->m_hxc_Scene_ByTemplate(3, &iPosition), nullptr);

    ASSERT_TRUE(m_pUserData->CommitToDatabase(false, true));
    ASSERT_TRUE(Reload());
    m_pUserData->ParseScenes2();
    HX::Scene* pAgain = m_pUserData->FindSceneForHouseMode(3);
    ASSERT_NE(pAgain, nullptr);
    EXPECT_EQ(pAgain->m_iScene_Num, 5);
    EXPECT_EQ(json_object_array_length(m_pUserData->m_pJson_Scenes), 2u);
    // Another mode gets its own scene with the next number.
    HX::Scene* pOther = m_pUserData->FindSceneForHouseMode(2);
    ASSERT_NE(pOther, nullptr);
    EXPECT_EQ(pOther->m_iScene_Num, 6);
}

// ---- IP requests ----

const char kMac1[] = "AA:BB:CC:00:00:01";
const char kMac3[] = "AA:BB:CC:00:00:03";
const char kMac5[] = "AA:BB:CC:00:00:05";
const char kMac7[] = "AA:BB:CC:00:00:07";
const char kMac9[] = "AA:BB:CC:00:00:09";

class IpRequestTest : public UsersTest
{
protected:
    void SetUp() override
    {
        UsersTest::SetUp();
        ASSERT_TRUE(LoadDoc(std::string(kRooms) +
                            ",\"devices\":[{\"id\":1,\"mac\":\"AA:BB:CC:00:00:01\",\"ip\":\"10.0.0.1\"},"
                            "{\"id\":2,\"ip\":\"10.0.0.9\"},{\"id\":3,\"mac\":\"AA:BB:CC:00:00:03\",\"ip\":\"10.0.0.3\"}]"));
        ASSERT_FALSE(m_pEngine->m_bQuit);
    }

    // The log as "mac ip date" texts.
    std::vector<std::string> Log()
    {
        std::vector<std::string> vect;
        json_object* pLog = Member("ip_requests");
        for (size_t i = 0; pLog && i < json_object_array_length(pLog); ++i)
        {
            json_object* p = json_object_array_get_idx(pLog, i);
            vect.push_back(std::string(json_object_get_string(json_object_object_get(p, "mac"))) + " " +
                           json_object_get_string(json_object_object_get(p, "ip")) + " " +
                           std::to_string(json_object_get_int64(json_object_object_get(p, "date"))));
        }
        return vect;
    }

    std::string EntryText(int iNum, const char* sKey)
    {
        json_object* v = nullptr;
        return json_object_object_get_ex(Device(iNum)->m_pJson_UserData, sKey, &v) ? json_object_get_string(v)
                                                                                  : "(missing)";
    }
};

TEST_F(IpRequestTest, FirstRequestAppendsAndLeavesThePreviousDateAlone)
{
    time_t tPrevious = -7;
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.5", kMac5, &tPrevious), nullptr);
    EXPECT_EQ(tPrevious, -7);
    EXPECT_EQ(Log(), std::vector<std::string>{std::string(kMac5) + " 10.0.0.5 " + std::to_string(kNow)});
    EXPECT_FALSE(m_pEngine->m_bQuit);
}

TEST_F(IpRequestTest, NewAddressOfAKnownMacMovesTheDeviceAndRestarts)
{
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.1", kMac1, nullptr), Device(1));
    EXPECT_FALSE(m_pEngine->m_bQuit);  // same address: nothing to move
    KolderClock::Advance(10000);
    time_t tPrevious = 0;
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.11", kMac1, &tPrevious), Device(1));
    EXPECT_EQ(tPrevious, kNow);
    EXPECT_EQ(Log(), std::vector<std::string>{std::string(kMac1) + " 10.0.0.11 " + std::to_string(kNow + 10)});
    EXPECT_EQ(Device(1)->m_sIP, "10.0.0.11");
    EXPECT_EQ(EntryText(1, "ip"), "10.0.0.11");
    EXPECT_TRUE(m_pEngine->m_bQuit);
    EXPECT_EQ(LinesWith("UserData::LogIpRequest Device 1 was 10.0.0.1 now 10.0.0.11").size(), 1u);
}

TEST_F(IpRequestTest, AddressAnotherMacHeldIsTakenOver)
{
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.3", kMac3, nullptr), Device(3));
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.7", kMac7, nullptr), nullptr);
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.3", kMac5, nullptr), nullptr);
    // The old holder's element is gone, the other one stays, and the new request stays logged
    // although device 3 gave the address up.
    const std::string sDate = " " + std::to_string(kNow);
    EXPECT_EQ(Log(), (std::vector<std::string>{std::string(kMac7) + " 10.0.0.7" + sDate,
                                               std::string(kMac5) + " 10.0.0.3" + sDate}));
    EXPECT_EQ(Device(3)->m_sIP, "");
    EXPECT_EQ(EntryText(3, "ip"), "");
    EXPECT_EQ(Device(3)->m_sMacAddress, kMac3);
    EXPECT_FALSE(m_pEngine->m_bQuit);
}

TEST_F(IpRequestTest, DeviceKnownOnlyByAddressLearnsItsMac)
{
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.9", kMac9, nullptr), nullptr);
    EXPECT_EQ(Device(2)->m_sMacAddress, kMac9);
    EXPECT_EQ(EntryText(2, "mac"), kMac9);
    EXPECT_EQ(LinesWith(std::string("UserData::LogIpRequest Device 2 got mac ") + kMac9).size(), 1u);
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.9", kMac9, nullptr), Device(2));
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_FALSE(m_pEngine->m_bQuit);
}

TEST_F(IpRequestTest, MalformedAddressesAreRefused)
{
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.256", kMac1},   {"10.0.0", kMac1},          {"10.0.0.1 ", kMac1},
        {"10.0.0.1;reboot", kMac1}, {"", kMac1},             {nullptr, kMac1},
        {"10.0.0.2", "AA:BB:CC:00:00"}, {"10.0.0.2", "AA:BB:CC:00:00:0G"}, {"10.0.0.2", "AA:BB-CC:00:00:01"},
        {"10.0.0.2", "AA:BB:CC:00:00:011"}, {"10.0.0.2", ""},  {"10.0.0.2", nullptr},
    };
    for (const auto& [sIp, sMac] : cases)
    {
        SCOPED_TRACE(std::string(sIp ? sIp : "(null)") + " / " + (sMac ? sMac : "(null)"));
        const size_t iBefore = LinesAtLevel(1).size();
        time_t tPrevious = -7;
        EXPECT_EQ(m_pUserData->LogIpRequest(sIp, sMac, &tPrevious), nullptr);
        EXPECT_EQ(LinesAtLevel(1).size(), iBefore + 1);
        EXPECT_EQ(tPrevious, -7);
    }
    EXPECT_EQ(Member("ip_requests"), nullptr);
    EXPECT_EQ(Device(1)->m_sIP, "10.0.0.1");
    EXPECT_EQ(Device(2)->m_sMacAddress, "");
    EXPECT_FALSE(m_pEngine->m_bQuit);
    // Dashes are a MAC's other common form.
    EXPECT_EQ(m_pUserData->LogIpRequest("10.0.0.2", "AA-BB-CC-00-00-02", nullptr), nullptr);
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(IpRequestTest, DeleteIpRequestRemovesOneMatchingElement)
{
    EXPECT_FALSE(m_pUserData->DeleteIpRequest(nullptr, kMac5));  // no log yet
    m_pUserData->LogIpRequest("10.0.0.5", kMac5, nullptr);
    m_pUserData->LogIpRequest("10.0.0.7", kMac7, nullptr);
    EXPECT_FALSE(m_pUserData->DeleteIpRequest(nullptr, nullptr));
    EXPECT_EQ(Log().size(), 2u);
    EXPECT_TRUE(m_pUserData->DeleteIpRequest(nullptr, kMac5));
    EXPECT_EQ(Log(), std::vector<std::string>{std::string(kMac7) + " 10.0.0.7 " + std::to_string(kNow)});
    EXPECT_FALSE(m_pUserData->DeleteIpRequest("10.0.0.5", nullptr));
    EXPECT_TRUE(m_pUserData->DeleteIpRequest("10.0.0.7", nullptr));
    EXPECT_EQ(Log().size(), 0u);
    EXPECT_EQ(LinesWith(std::string("UserData::DeleteIpRequest (null)=10.0.0.5 ") + kMac5 + "=" + kMac5).size(), 1u);
}

// ---- Discovered UPnP devices ----

std::string Element(const std::string& sUdn, time_t tDate)
{
    return "{\"udn\":\"" + sUdn + "\",\"discovery_date\":" + std::to_string(tDate) + "}";
}

std::string ElementList(int iCount)
{
    std::string s = "\"upnp_devices\":[";
    for (int i = 0; i < iCount; ++i)
        s += (i ? "," : "") + Element("uuid:n" + std::to_string(i), kNow);
    return s + "]";
}

class UpnpTest : public UsersTest
{
protected:
    std::vector<std::string> Udns()
    {
        std::vector<std::string> vect;
        json_object* pList = Member("upnp_devices");
        for (size_t i = 0; pList && i < json_object_array_length(pList); ++i)
            vect.push_back(json_object_get_string(json_object_object_get(json_object_array_get_idx(pList, i), "udn")));
        return vect;
    }
    HX::UPnPDevice* Registered(const char* sUdn)
    {
        return static_cast<HX::UPnPDevice*>(m_pEngine->m_hxc_UPnPDevice.GetString(sUdn));
    }
};

TEST_F(UpnpTest, StaleAndIncompleteElementsAreDroppedAtLoad)
{
    ASSERT_TRUE(LoadDoc(std::string(kRooms) + ",\"upnp_devices\":[" +
                        "{\"udn\":\"uuid:a\",\"discovery_date\":" + std::to_string(kNow - 604800) +
                        ",\"device_type\":\"urn:x:device:Lamp:1\",\"ip\":\"10.0.0.20\",\"name\":\"A\","
                        "\"url\":\"http://10.0.0.20/d.xml\",\"device_num\":5,\"device_num_topmost\":4}," +
                        Element("uuid:b", kNow - 604801) + "," + Element("uuid:c", kNow - 900000) + "," +
                        Element("uuid:d", kNow) + ",{\"discovery_date\":" + std::to_string(kNow) +
                        "},{\"udn\":\"uuid:e\"}," + Element("uuid:f", kNow - 1) + "]"));
    EXPECT_EQ(Udns(), (std::vector<std::string>{"uuid:a", "uuid:d", "uuid:f"}));
    HX::UPnPDevice* pA = Registered("uuid:a");
    ASSERT_NE(pA, nullptr);
    EXPECT_EQ(pA->m_sDeviceType, "urn:x:device:Lamp:1");
    EXPECT_EQ(pA->m_sIP, "10.0.0.20");
    EXPECT_EQ(pA->m_sFriendlyName, "A");
    EXPECT_EQ(pA->m_sURL, "http://10.0.0.20/d.xml");
    EXPECT_EQ(pA->m_iDevice_Num, 5);
    EXPECT_EQ(pA->m_iDevice_Num_Topmost, 4);
    EXPECT_EQ(pA->m_pDevice_Basic, nullptr);
    EXPECT_EQ(pA->m_pJson, json_object_array_get_idx(Member("upnp_devices"), 0));
    EXPECT_NE(Registered("uuid:d"), nullptr);
    EXPECT_EQ(Registered("uuid:b"), nullptr);
    EXPECT_EQ(m_pEngine->m_hxc_UPnPDevice.m_iCount, 3);
}

TEST_F(UpnpTest, OverlongListIsEmptiedWithARestart)
{
    ASSERT_TRUE(LoadDoc(std::string(kRooms) + "," + ElementList(500)));
    EXPECT_EQ(Udns().size(), 500u);
    EXPECT_FALSE(m_pEngine->m_bQuit);

    EXPECT_FALSE(LoadDoc(std::string(kRooms) + "," + ElementList(501)));
    EXPECT_TRUE(m_pEngine->m_bQuit);
    EXPECT_EQ(LinesWith("UserData::ParseUpnpDevices upnp_devices is 501 long").size(), 1u);
    ASSERT_TRUE(Reload());  // the document was written with the list emptied
    EXPECT_EQ(Udns().size(), 0u);
    EXPECT_EQ(m_pEngine->m_hxc_UPnPDevice.m_iCount, 0);
}

TEST_F(UpnpTest, AddUpdatesItsElementAndStopsPastFiveHundred)
{
    ASSERT_TRUE(LoadDoc(std::string(kRooms) + "," + ElementList(500)));
    KolderLock lock(&m_pEngine->m_mutexVariable);
    // A device already in the list (not the one the load made) updates its element.
    auto* pKnown = new HX::UPnPDevice(m_pEngine.get(), "uuid:n3", "urn:x:device:Lamp:1", "http://h/d.xml",
                                      "10.0.0.30", "Lamp", nullptr);
    pKnown->m_tDiscoveryDate = kNow + 5;
    ASSERT_TRUE(m_pUserData->AddUPnPDevice(pKnown));
    EXPECT_EQ(Udns().size(), 500u);
    EXPECT_EQ(Json(json_object_array_get_idx(Member("upnp_devices"), 3)),
              "{\"udn\":\"uuid:n3\",\"discovery_date\":" + std::to_string(kNow + 5) +
                  ",\"device_type\":\"urn:x:device:Lamp:1\",\"ip\":\"10.0.0.30\",\"name\":\"Lamp\","
                  "\"url\":\"http://h/d.xml\"}");
    EXPECT_EQ(m_pEngine->m_hxc_UPnPDevice.Exists(pKnown) >= 0, true);

    auto* pNew = new HX::UPnPDevice(m_pEngine.get(), "uuid:new1", nullptr, nullptr, nullptr, nullptr, nullptr);
    pNew->m_iDevice_Num = 12;
    ASSERT_TRUE(m_pUserData->AddUPnPDevice(pNew));
    EXPECT_EQ(Udns().size(), 501u);
    EXPECT_EQ(Json(pNew->m_pJson), "{\"udn\":\"uuid:new1\",\"device_num\":12}");

    auto* pRefused = new HX::UPnPDevice(m_pEngine.get(), "uuid:new2", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_pUserData->AddUPnPDevice(pRefused));
    EXPECT_EQ(pRefused->m_pJson, nullptr);
    EXPECT_EQ(m_pEngine->m_hxc_UPnPDevice.Exists(pRefused), -1);
    delete pRefused;
    EXPECT_EQ(LinesWith("UserData::AddUPnPDevice setting m_bAbortUPnP").size(), 1u);
    lock.Release();

    // The next load finds 501 elements and empties the list.
    ASSERT_TRUE(m_pUserData->CommitToDatabase(false, true));
    EXPECT_FALSE(Reload());
    ASSERT_TRUE(Reload());
    EXPECT_EQ(Udns().size(), 0u);
}

TEST_F(UpnpTest, DeviceEntriesWithUdnAreEnteredAndChildrenBound)
{
    ASSERT_TRUE(LoadDoc(std::string(kRooms) + ",\"upnp_devices\":[" + Element("uuid:top", kNow) +
                        "],\"devices\":[{\"id\":1,\"udn\":\"uuid:top\"},{\"id\":2,\"id_parent\":1,\"altid\":\"uuid:child\"},"
                        "{\"id\":3,\"udn\":\"uuid:fresh\"}]"));
    HX::UPnPDevice* pTop = Registered("uuid:top");
    ASSERT_NE(pTop, nullptr);
    EXPECT_EQ(pTop->m_pDevice_Basic, Device(1));
    EXPECT_EQ(Device(1)->m_pUPnPDevice, pTop);
    HX::UPnPDevice* pChild = Registered("uuid:child");
    ASSERT_NE(pChild, nullptr);
    EXPECT_EQ(pChild->m_pDevice_Basic, Device(2));
    EXPECT_EQ(Device(2)->m_pUPnPDevice, pChild);
    EXPECT_EQ(Registered("uuid:fresh")->m_pDevice_Basic, Device(3));
    EXPECT_EQ(Udns(), (std::vector<std::string>{"uuid:top", "uuid:fresh", "uuid:child"}));
    EXPECT_EQ(m_pEngine->m_hxc_UPnPDevice.m_iCount, 3);
}

TEST_F(UpnpTest, RejectedFileTakesItsUPnPDevicesAlong)
{
    // The file holds no rooms, sections or scenes: it counts as not loaded and ".1" is used.
    WriteDoc(kFile, "\"upnp_devices\":[" + Element("uuid:bad", kNow) +
                        "],\"devices\":[{\"id\":1,\"udn\":\"uuid:bad-dev\"}]");
    WriteDoc(std::string(kFile) + ".1", std::string(kRooms) + ",\"upnp_devices\":[" + Element("uuid:good", kNow) + "]");
    WriteFile("/etc/vesk/users.conf", "bob=5|12\n");
    ASSERT_TRUE(Reload());
    EXPECT_EQ(m_pEngine->m_hxc_UPnPDevice.m_iCount, 1);
    EXPECT_NE(Registered("uuid:good"), nullptr);
    EXPECT_EQ(m_pUserData->m_sUserIds, "12");
}

// ---- Peer records ----

TEST_F(UsersTest, PeerRecordsHoldTheGatewaysDevicesByAltid)
{
    const char kGateway[] = "urn:schemas-domovia-com:device:HomeAutomationGateway:1";
    ASSERT_TRUE(LoadDoc(std::string(kRooms) + ",\"devices\":[{\"id\":10,\"device_type\":\"" + kGateway +
                        "\",\"udn\":\"uuid:peer\"},{\"id\":11,\"id_parent\":10,\"altid\":\"12\"},"
                        "{\"id\":12,\"id_parent\":11,\"altid\":\"40\"},{\"id\":13,\"altid\":\"12\"}]"));
    m_pUserData->CleanupDevices();
    KolderLock lock(&m_pEngine->m_mutexVariable);
    ASSERT_EQ(m_pUserData->m_hxc_ForeignQuelo.m_iCount, 1);
    auto* pPeer = static_cast<HX::ForeignQuelo*>(m_pUserData->m_hxc_ForeignQuelo.GetInt(10));
    ASSERT_NE(pPeer, nullptr);
    EXPECT_STREQ(m_pUserData->m_hxc_ForeignQuelo.m_pszNames[0], "uuid:peer");
    EXPECT_EQ(pPeer->m_pDevice_Basic, Device(10));
    EXPECT_EQ(m_pUserData->m_hxc_ForeignQuelo_getByUdn("uuid:peer"), pPeer);
    EXPECT_EQ(m_pUserData->m_hxc_ForeignQuelo_getByUdn("uuid:other"), nullptr);
    EXPECT_EQ(m_pUserData->m_hxc_ForeignQuelo_getByUdn(nullptr), nullptr);

    auto* p12 = static_cast<HX::ForeignQueloSlaveDevice*>(pPeer->m_hxc_ForeignQueloSlaveDevice.GetInt(12));
    auto* p40 = static_cast<HX::ForeignQueloSlaveDevice*>(pPeer->m_hxc_ForeignQueloSlaveDevice.GetInt(40));
    ASSERT_NE(p12, nullptr);
    ASSERT_NE(p40, nullptr);
    EXPECT_EQ(pPeer->m_hxc_ForeignQueloSlaveDevice.m_iCount, 2);
    EXPECT_EQ(p12->m_pDevice_Basic, Device(11));
    EXPECT_EQ(p40->m_pDevice_Basic, Device(12));
    EXPECT_EQ(p40->m_pForeignQuelo, pPeer);
    EXPECT_EQ(Device(11)->m_pForeignQueloSlaveDevice, p12);
    EXPECT_EQ(Device(13)->m_pForeignQueloSlaveDevice, nullptr);
    EXPECT_EQ(p12->m_iStatus, -1);
    EXPECT_FALSE(p12->m_sTag1.has_value());
}
}  // namespace
