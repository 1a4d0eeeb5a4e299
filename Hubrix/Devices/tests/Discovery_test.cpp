// The first stage of UPnP discovery driven with made-up advertisements and a moved clock: the
// engine's own UDN, the discovery interval, the "upnp_devices" record, the link to a model device
// by the MAC of the sender's address, and a user data that refuses more devices.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <json-c/json.h>
#include <upnp.h>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPDevice.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/UserData.h"
#include "UserData/tests/EngineOnUserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Discovery_test {

namespace
{
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

using HX::JobHandler_Hubrix;

// An advertisement as the control point hands it over. The location is no http URL, so the
// second stage stops before any fetch.
struct Advertisement
{
    Advertisement(const char* sUDN, const char* sIP, const char* sLocation = "file:///d.xml")
        : m_p(UpnpDiscovery_new())
    {
        UpnpDiscovery_strcpy_DeviceID(m_p, sUDN);
        UpnpDiscovery_strcpy_DeviceType(m_p, "urn:schemas-upnp-org:device:Basic:1");
        UpnpDiscovery_strcpy_Location(m_p, sLocation);
        sockaddr_storage address{};
        auto* pIn = reinterpret_cast<sockaddr_in*>(&address);
        pIn->sin_family = AF_INET;
        inet_pton(AF_INET, sIP, &pIn->sin_addr);
        UpnpDiscovery_set_DestAddr(m_p, &address);
    }
    ~Advertisement() { UpnpDiscovery_delete(m_p); }
    UpnpDiscovery* m_p;
};

// The engine's alarms stay pending: discovery runs its stages in the caller's thread.
class DiscoveryTest : public hxtest::EngineOnUserDataTest
{
protected:
    void SetUp() override
    {
        EngineOnUserDataTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/proc/net");
        std::ofstream(m_sDir + "/proc/net/arp")
            << "IP address       HW type     Flags       HW address            Mask     Device\n"
               "10.99.0.7        0x1         0x2         aa:bb:cc:00:00:07     *        veth0\n"
               "10.99.0.8        0x1         0x2         aa:bb:cc:00:00:07     *        veth0\n";
    }

    // Loads a user data with a camera (3) and sUpnpDevices as its "upnp_devices" into m_pEngine,
    // scanning switched on.
    void Load(const std::string& sUpnpDevices = "[]")
    {
        const std::string sDoc =
            "{\"devices\":[{\"id\":3,\"name\":\"Camera\",\"mac\":\"AA:BB:CC:00:00:07\",\"ip\":\"10.99.0.1\"}],"
            "\"scenes\":[],\"rooms\":[],\"sections\":[],\"upnp_devices\":" + sUpnpDevices + "}";
        ASSERT_TRUE(hxtest::LoadWithAlarmsPending(sDoc, m_pEngine, m_pUserData));
        m_pEngine->m_bUpnpScanning = true;
    }

    static HX::UPnPDevice* Find(JobHandler_Hubrix& engine, const char* sUDN)
    {
        return static_cast<HX::UPnPDevice*>(engine.m_hxc_UPnPDevice.GetString(sUDN));
    }

    static std::string Member(HX::UPnPDevice* p, const char* sKey)
    {
        json_object* pValue = nullptr;
        return p && p->m_pJson && json_object_object_get_ex(p->m_pJson, sKey, &pValue)
                   ? json_object_get_string(pValue)
                   : "";
    }
};

TEST_F(DiscoveryTest, OwnUdnAndScanningOffAreIgnored)
{
    Load();
    ASSERT_FALSE(HasFatalFailure());
    JobHandler_Hubrix& engine = *m_pEngine;
    engine.HandleUPnPDiscovery1(Advertisement(engine.m_szUDN.c_str(), "10.99.0.1").m_p);
    engine.m_bUpnpScanning = false;
    engine.HandleUPnPDiscovery1(Advertisement("uuid:other", "10.99.0.5").m_p);
    EXPECT_EQ(engine.m_hxc_UPnPDevice.m_iCount, 0);
    EXPECT_TRUE(LinesWith("HandleUPnPDiscovery1 start").empty());
}

TEST_F(DiscoveryTest, NewDeviceIsRecordedThenThrottledUntilTheIntervalPassed)
{
    Load();
    ASSERT_FALSE(HasFatalFailure());
    JobHandler_Hubrix& engine = *m_pEngine;
    engine.HandleUPnPDiscovery1(Advertisement("uuid:lamp", "10.99.0.5").m_p);
    HX::UPnPDevice* pDevice = Find(engine, "uuid:lamp");
    ASSERT_NE(pDevice, nullptr);
    EXPECT_EQ(Member(pDevice, "udn"), "uuid:lamp");
    EXPECT_EQ(Member(pDevice, "ip"), "10.99.0.5");
    EXPECT_EQ(Member(pDevice, "url"), "file:///d.xml");
    EXPECT_EQ(Member(pDevice, "device_type"), "urn:schemas-upnp-org:device:Basic:1");
    EXPECT_EQ(Member(pDevice, "discovery_date"), "1700000000");
    // The location is no http URL: nothing is fetched.
    EXPECT_EQ(LinesWith("HandleUPnPDiscovery2 uuid:lamp can't get doc from file:///d.xml").size(), 1u);

    KolderClock::Advance(599 * 1000);
    engine.HandleUPnPDiscovery1(Advertisement("uuid:lamp", "10.99.0.6").m_p);
    EXPECT_EQ(LinesWith("recently processed 599 seconds ago").size(), 1u);
    EXPECT_EQ(pDevice->m_sIP, "10.99.0.5");

    KolderClock::Advance(1000);
    engine.HandleUPnPDiscovery1(Advertisement("uuid:lamp", "10.99.0.6").m_p);
    EXPECT_EQ(Member(pDevice, "ip"), "10.99.0.6");
    EXPECT_EQ(Member(pDevice, "discovery_date"), "1700000600");
    EXPECT_EQ(LinesWith("can't get doc from").size(), 2u);
}

TEST_F(DiscoveryTest, MacOfTheSenderLinksTheModelDeviceAndKeepsItsAddress)
{
    Load();
    ASSERT_FALSE(HasFatalFailure());
    JobHandler_Hubrix& engine = *m_pEngine;
    engine.HandleUPnPDiscovery1(Advertisement("uuid:cam", "10.99.0.7").m_p);
    HX::UPnPDevice* pDevice = Find(engine, "uuid:cam");
    ASSERT_NE(pDevice, nullptr);
    HX::Device_Basic* pCamera = engine.m_pUserData->m_hxc_Device_Basic_Find(3);
    ASSERT_NE(pCamera, nullptr);
    EXPECT_EQ(pDevice->m_pDevice_Basic, pCamera);
    EXPECT_EQ(pCamera->m_pUPnPDevice, pDevice);
    EXPECT_EQ(pDevice->m_sMAC, "aa:bb:cc:00:00:07");
    EXPECT_EQ(pDevice->m_iDevice_Num, 3);

    // It moved: the next advertisement after the interval gives the camera its new address.
    KolderClock::Advance(600 * 1000);
    engine.HandleUPnPDiscovery1(Advertisement("uuid:cam", "10.99.0.8").m_p);
    EXPECT_EQ(pCamera->m_sIP, "10.99.0.8");
    EXPECT_EQ(pDevice->m_szIp_get(), std::string("10.99.0.8"));
    EXPECT_FALSE(pDevice->m_bPnpTried);
}

TEST_F(DiscoveryTest, FullUserDataStopsDiscovery)
{
    std::string sList = "[";
    for (int i = 0; i < 501; ++i)
        sList += std::string(i ? "," : "") + "{\"udn\":\"uuid:old" + std::to_string(i) +
                 "\",\"discovery_date\":1700000000}";
    sList += "]";
    // The loader empties a list that long; refill it as a run of discovery would have.
    Load("[]");
    ASSERT_FALSE(HasFatalFailure());
    JobHandler_Hubrix& engine = *m_pEngine;
    json_object* pList = json_tokener_parse(sList.c_str());
    json_object_object_add(engine.m_pUserData->m_pJson_Root, "upnp_devices", pList);

    engine.HandleUPnPDiscovery1(Advertisement("uuid:new", "10.99.0.5").m_p);
    EXPECT_TRUE(engine.m_bAbortUPnP);
    EXPECT_EQ(Find(engine, "uuid:new"), nullptr);
    EXPECT_EQ(LinesWith("HandleUPnPDiscovery1-end abortdevice").size(), 1u);
    engine.HandleUPnPDiscovery1(Advertisement("uuid:later", "10.99.0.6").m_p);
    EXPECT_EQ(LinesWith("HandleUPnPDiscovery1 start").size(), 1u);
}

TEST_F(DiscoveryTest, UrlBaseAndAddressAreInheritedFromTheEmbeddingDevice)
{
    HX::UPnPDevice top(nullptr, "uuid:top", nullptr, nullptr, "10.99.0.9", nullptr, nullptr);
    HX::UPnPDevice child(nullptr, "uuid:child", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(child.m_szUrlBase_get(), nullptr);
    EXPECT_EQ(child.m_szIp_get(), nullptr);
    child.m_pUPnPDevice_Parent = &top;
    top.m_sUrlBase = "http://10.99.0.9:80/base/";
    EXPECT_STREQ(child.m_szUrlBase_get(), "http://10.99.0.9:80/base/");
    EXPECT_STREQ(child.m_szIp_get(), "10.99.0.9");
}
}  // namespace

namespace
{
TEST_F(DiscoveryTest, FileUrlsResolveLikeDescriptionUrlsAndPeersServeTheirVirtualFolder)
{
    JobHandler_Hubrix engine(false);
    const std::string sLong(1100, 'a');
    struct Case
    {
        const char* sType;
        const char* sUrlBase;
        const char* sLocation;
        std::string sFile;
        std::string sUrl;
    } cases[] = {
        {"", "", "http://10.0.0.5:8080/desc/root.xml", "S_A1.xml", "http://10.0.0.5:8080/desc/S_A1.xml"},
        {"", "", "http://10.0.0.5:8080/desc/root.xml", "/S_A1.xml", "http://10.0.0.5:8080/S_A1.xml"},
        {"", "", "http://10.0.0.5:8080/desc/root.xml", "sub/./../x/S_A1.xml", "http://10.0.0.5:8080/desc/x/S_A1.xml"},
        {"", "", "http://10.0.0.5:8080/a/b/root.xml?x=1", "../S_A1.xml", "http://10.0.0.5:8080/a/S_A1.xml"},
        {"", "", "http://10.0.0.5:8080", "S_A1.xml", "http://10.0.0.5:8080/S_A1.xml"},
        {"", "http://10.0.0.5:81/base/", "http://10.0.0.5:8080/desc/root.xml", "S_A1.xml",
         "http://10.0.0.5:81/base/S_A1.xml"},
        {"", "", "http://10.0.0.5/d.xml", "http://10.0.0.6/S_A1.xml", "http://10.0.0.6/S_A1.xml"},
        // A peer controller serves both its folders under "/hxvd/" on port 3480.
        {"urn:schemas-domovia-com:device:HomeAutomationGateway:1", "http://10.0.0.5:81/", "http://10.0.0.5:49451/d.xml",
         "S_A1.xml", "http://10.0.0.5:3480/hxvd/S_A1.xml"},
        {"", "", "http://10.0.0.5:49451/d.xml", "/hxvd/S_A1.xml", "http://10.0.0.5:3480/hxvd/S_A1.xml"},
        // Refused: no location, a location or reference that is no http(s), an overlong URL.
        {"", "", "", "S_A1.xml", ""},
        {"", "", "file:///etc/d.xml", "S_A1.xml", ""},
        {"", "", "http://10.0.0.5/d.xml", "ftp://10.0.0.5/S_A1.xml", ""},
        {"", "", "http://10.0.0.5/d.xml", sLong + "/S_A1.xml", ""},
    };
    for (const Case& c : cases)
    {
        HX::UPnPDevice device(&engine, "uuid:x", c.sType, c.sLocation, "10.0.0.5", nullptr, nullptr);
        device.m_sUrlBase = c.sUrlBase;
        EXPECT_EQ(engine.UpnpFileUrl(&device, c.sFile.c_str()), c.sUrl) << c.sLocation << " " << c.sFile;
    }
}

TEST_F(DiscoveryTest, OnlyDescriptionFilesAreStoredAndKnownFilesAreNotFetched)
{
    JobHandler_Hubrix engine(false);
    std::filesystem::create_directories(m_sDir + "/etc/vesk-hx");
    std::ofstream(m_sDir + "/etc/vesk-hx/S_Known1.xml") << "<scpd/>";
    // Nothing listens on port 1: a name that passed the checks would be fetched and fail (0 with
    // "can't retrieve"); the refused ones never get that far.
    HX::UPnPDevice device(&engine, "uuid:x", nullptr, "http://127.0.0.1:1/d.xml", "127.0.0.1", nullptr, nullptr);
    const struct
    {
        const char* sFile;
        int iResult;
    } cases[] = {{"S_Known1.xml", -1}, {"/files/S_Known1.xml", -1}, {"tovan.xml", -1},
                 {"I_Evil.xml", 0},    {"../x", 0},                  {"L_Code.lua", 0},
                 {"D_Ok1.xml", 0},     {"S_Ok1.json.lzo", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(engine.ConfirmUpnpFile(&device, c.sFile), c.iResult) << c.sFile;
    EXPECT_EQ(LinesWith("ConfirmUpnpFile refused").size(), 3u);
    EXPECT_EQ(LinesWith("ConfirmUpnpFile can't retrieve").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/etc/vesk-hxdl"));
}
}  // namespace

}  // namespace hxt_Discovery_test
