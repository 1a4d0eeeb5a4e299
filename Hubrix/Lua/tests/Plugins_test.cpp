// Plug-ins on the engine object: the version check, the built-in list, the maintenance job's
// updates and layouts, deletion, the start-up scan and the gateway actions, against the local
// HTTPS plug-in server of tests/ (its own test CA). The engine's alarms stay pending, so a test
// sees what was armed; a reload before the end of the start-up only sets the quit flag.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "KolderUtils/tests/TempLog.h"
#include "Lua/tests/PluginServer.h"
#include "UserData/UserData.h"
#include "UserData/tests/EngineOnUserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Plugins_test {

namespace
{
[[maybe_unused]] const bool g_bNoWatchDog = (g_WatchDogFlag = true);

class PluginTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        ASSERT_TRUE(hxtest::PreparePluginServer(m_sDir));
        StartServer();
        // A dead primary host: every request also goes to the alternate one.
        std::ofstream(m_sDir + "/etc/vesk/vesk.conf") << "CA_FILE=/etc/vesk/ca.pem\nPluginServer=127.0.0.1:1\n"
                                                      << "PluginServer2=127.0.0.1:" << m_iPort << "\n";
        std::ofstream(m_sDir + "/etc/vesk/PK_AccessPoint") << "35007001\n";
    }

    void TearDown() override
    {
        DrainAlarms();
        m_pEngine.reset();
        m_server.Stop();
        TempLogTest::TearDown();
    }

    void StartServer()
    {
        ASSERT_TRUE(hxtest::StartPluginServer(m_server, m_sDir));
        m_iPort = m_server.Port();
    }

    void SetTable(const std::string& sJson) { std::ofstream(m_sDir + "/srv/table.json") << sJson; }

    // The paths the server was asked for that begin with sPrefix.
    std::vector<std::string> Requests(const std::string& sPrefix)
    {
        return hxtest::RecordedPaths(m_sDir + "/srv/record.jsonl", sPrefix);
    }

    // Loads the document (its members besides empty rooms, scenes and devices) into a new engine.
    void Load(const std::string& sMembers)
    {
        std::string sDoc = "{\"rooms\":[],\"sections\":[]," + sMembers + "}";
        ASSERT_TRUE(hxtest::LoadWithAlarmsPending(sDoc, m_pEngine, m_pUserData));
    }

    void DrainAlarms()
    {
        if (!m_pEngine)
            return;
        hxtest::DropPendingAlarms(m_pEngine->m_pAlarmManager);
    }

    // The delay of the first pending alarm of that type, -1 when none.
    long PendingDelay(int iType) { return hxtest::PendingAlarmDelay(m_pEngine->m_pAlarmManager, iType); }

    json_object* Records()
    {
        json_object* p = nullptr;
        json_object_object_get_ex(m_pUserData->m_pJson_Root, "InstalledPlugins2", &p);
        return p;
    }
    json_object* Record(int iPlugin) { return HX::JobHandler_Hubrix::GetArrayWithId(Records(), iPlugin, nullptr); }
    static std::string Text(json_object* p, const char* sKey)
    {
        json_object* v = nullptr;
        return json_object_object_get_ex(p, sKey, &v) && v ? json_object_get_string(v) : "(missing)";
    }
    int DevicesOfPlugin(int iPlugin)
    {
        int n = 0;
        for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
        {
            auto* p = static_cast<HX::Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i]);
            n += p && !p->m_bDeleted && p->m_iPlugin_Num == iPlugin;
        }
        return n;
    }

    std::unique_ptr<HX::JobHandler_Hubrix> m_pEngine;
    HX::UserData* m_pUserData = nullptr;
    hxtest::LocalHttpServer m_server;
    int m_iPort = 0;
};

TEST_F(PluginTest, CheckIfPluginExistComparesVersions)
{
    Load("\"scenes\":[],\"devices\":[],\"InstalledPlugins2\":[null,{\"id\":1,\"Version\":15},{\"id\":2,\"Version\":9},"
         "{\"id\":3,\"Version\":\"12\"},{\"id\":4,\"Version\":\"012\"},{\"id\":5,\"Version\":7,\"TargetVersion\":\"7\"}]");
    struct Case
    {
        int iPlugin;
        const char* sVersion;
        bool bExpected;
    } cases[] = {
        {1, "12", true},    // newer than required
        {2, "12", false},   // older
        {3, "12", true},    // the same text
        {4, "12", true},    // the same number
        {4, "13", false},
        {6, "12", false},   // not installed
        {6, nullptr, false},
        {2, "", true},      // an empty version is none
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_pEngine->CheckIfPluginExist(c.iPlugin, c.sVersion), c.bExpected) << c.iPlugin << " " << c.sVersion;
    EXPECT_TRUE(m_pEngine->CheckIfPluginExist(5, "7"));
    EXPECT_EQ(Text(Record(5), "TargetVersion"), "7");  // a version keeps the pin
    EXPECT_TRUE(m_pEngine->CheckIfPluginExist(5, nullptr));
    EXPECT_EQ(Text(Record(5), "TargetVersion"), "(missing)");
    EXPECT_EQ(LinesWith("removing target version: 7, actual: 7").size(), 1u);
}

const char kRecords[] =
    "{\"/get_plugin_json2.php:6196\":{\"Title\":\"Six\",\"Version\":34061,"
    "\"Devices\":[{\"DeviceFileName\":\"D_Six.xml\",\"DeviceType\":\"urn:t:device:Six:1\",\"Invisible\":1}]},"
    "\"/get_plugin_json2.php:8840\":{\"Title\":\"Eight\",\"Version\":50,"
    "\"Devices\":[{\"DeviceFileName\":\"D_Eight.xml\",\"DeviceType\":\"urn:t:device:Eight:1\"},"
    "{\"DeviceType\":\"urn:t:device:NoFile:1\"}]}}";

TEST_F(PluginTest, AutoInstallPinsTheFirstAndInstallsTheCurrentSecond)
{
    SetTable(kRecords);
    Load("\"scenes\":[],\"devices\":[]");
    m_pEngine->m_sHW_Key = "hw secret+1";  // read by the start-up from "/etc/vesk/HW_Key"
    m_pEngine->AutoInstallPlugins();
    // The key goes in the query, encoded, and never into the log.
    EXPECT_EQ(Requests("/get_plugin_json2.php?plugin=8840&ap=35007001&HW_Key=hw%20secret%2B1").size(), 1u);
    EXPECT_TRUE(LinesWith("secret").empty());
    EXPECT_FALSE(LinesWith("HW_Key=***").empty());
    EXPECT_EQ(Requests("/get_plugin_json2.php?plugin=6196&version=34061&ap=35007001&HW_Key=").size(), 1u);
    EXPECT_EQ(Requests("/get_plugin_json2.php?plugin=8840&ap=35007001&HW_Key=").size(), 1u);
    EXPECT_EQ(Text(Record(6196), "TargetVersion"), "34061");
    EXPECT_EQ(Text(Record(8840), "TargetVersion"), "(missing)");
    EXPECT_EQ(DevicesOfPlugin(6196), 1);
    EXPECT_EQ(DevicesOfPlugin(8840), 1);  // the entry without a device file is skipped
    for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
    {
        auto* p = static_cast<HX::Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i]);
        if (p)
        {
            EXPECT_EQ(p->m_bInvisible, p->m_iPlugin_Num == 6196);
        }
    }
    EXPECT_NE(m_pEngine->m_hxc_Plugins.GetInt(8840), nullptr);
    EXPECT_TRUE(m_pEngine->m_bQuit);  // "New Plugins"
    EXPECT_EQ(LinesWith("Reload: New Plugins").size(), 1u);
}

TEST_F(PluginTest, AutoInstallWithBothPresentOnlyUnpins)
{
    SetTable(kRecords);
    Load("\"scenes\":[],\"devices\":[],\"InstalledPlugins2\":[{\"id\":6196,\"Version\":34061,\"TargetVersion\":"
         "\"34061\"},{\"id\":8840,\"Version\":40,\"TargetVersion\":\"40\"}]");
    m_pEngine->AutoInstallPlugins();
    EXPECT_TRUE(Requests("/").empty());
    EXPECT_EQ(Text(Record(8840), "TargetVersion"), "(missing)");
    EXPECT_EQ(Text(Record(6196), "TargetVersion"), "34061");
    EXPECT_FALSE(m_pEngine->m_bQuit);
    EXPECT_TRUE(LinesWith("JobHandler_Hubrix::Reload").empty());
}

// Installed plug-ins and what the job does with each, with and without the re-provision flag.
TEST_F(PluginTest, UpdatesFollowTheServerUnlessPinnedOrExcluded)
{
    const char* sInstalled =
        "\"scenes\":[],\"devices\":[],\"PluginSettings\":[{\"plugin_id\":303,\"AutoUpdate\":0}],"
        "\"InstalledPlugins2\":[{\"id\":300,\"Version\":5},{\"id\":301,\"Version\":2,\"TargetVersion\":\"2\"},"
        "{\"id\":302,\"Version\":5,\"AutoUpdate\":0},{\"id\":303,\"Version\":5},{\"id\":304,\"Version\":5}]";
    std::string sTable = "{";
    for (int i = 300; i <= 304; ++i)
        sTable += "\"/get_plugin_version2.php:" + std::to_string(i) + "\":{\"FK_Version_Release\":" +
                  (i == 304 ? "6" : "5") + "},\"/get_plugin_json2.php:" + std::to_string(i) +
                  "\":{\"Title\":\"P\",\"Version\":6},";
    sTable.back() = '}';
    SetTable(sTable);
    for (bool bReprovision : {false, true})
    {
        SCOPED_TRACE(bReprovision);
        std::filesystem::remove(m_sDir + "/srv/record.jsonl");
        Load(sInstalled);
        m_pEngine->FetchMissingFiles();
        m_pEngine->m_bReprovision = bReprovision;
        m_pEngine->m_sSyncProvision = "prov-2";
        m_pEngine->DownloadFiles();
        std::vector<std::string> vectRecords = Requests("/get_plugin_json2.php");
        std::vector<std::string> vectVersions = Requests("/get_plugin_version2.php");
        std::vector<std::string> vectExpected = {"/get_plugin_json2.php?plugin=304&"};
        if (bReprovision)
            vectExpected.insert(vectExpected.begin(), "/get_plugin_json2.php?plugin=300&");
        ASSERT_EQ(vectRecords.size(), vectExpected.size());
        for (size_t i = 0; i < vectExpected.size(); ++i)
            EXPECT_EQ(vectRecords[i].rfind(vectExpected[i], 0), 0u) << vectRecords[i];
        // Pinned, not auto-updated and excluded plug-ins are never even asked about.
        ASSERT_EQ(vectVersions.size(), 2u);
        EXPECT_EQ(vectVersions[0].rfind("/get_plugin_version2.php?plugin=300&accesspoint=35007001&platform=&firmware=",
                                        0),
                  0u);
        EXPECT_NE(vectVersions[1].find("plugin=304&"), std::string::npos);
        EXPECT_EQ(Text(Record(304), "OldVersion"), "5");
        EXPECT_EQ(std::string(m_pUserData->GetTag("sync_provision") ? m_pUserData->GetTag("sync_provision") : ""),
                  bReprovision ? "prov-2" : "");
        EXPECT_TRUE(m_pEngine->m_bQuit);  // "Downloaded Plugin"
        DrainAlarms();
        m_pEngine.reset();
    }
}

TEST_F(PluginTest, RemoteLayoutsAreFetchedOnlyWhenTheirVersionChanged)
{
    SetTable("{\"/get_remote_version.php:77\":\"4\",\"/get_remote_version.php:78\":\"2\","
             "\"/get_remote_json.php:77\":{\"x\":1},\"/get_remote_json.php:78\":{\"PK_Remote\":78,\"Pages\":[]}}");
    Load("\"devices\":[],\"scenes\":[{\"id\":1,\"name\":\"A\",\"Remote\":{\"PK_Remote\":77,\"Version\":\"4\"}},"
         "{\"id\":2,\"name\":\"B\",\"Remote\":{\"PK_Remote\":78,\"Version\":1}}]");
    m_pEngine->DownloadFiles();
    EXPECT_TRUE(Requests("/get_remote_json.php?PK_Remote=77").empty());
    EXPECT_EQ(Requests("/get_remote_json.php?PK_Remote=78").size(), 1u);
    json_object* pScenes = nullptr;
    json_object_object_get_ex(m_pUserData->m_pJson_Root, "scenes", &pScenes);
    json_object* pRemote = nullptr;
    json_object_object_get_ex(json_object_array_get_idx(pScenes, 1), "Remote", &pRemote);
    EXPECT_STREQ(json_object_to_json_string_ext(pRemote, JSON_C_TO_STRING_PLAIN),
                 "{\"PK_Remote\":78,\"Pages\":[],\"Version\":2,\"Edited\":2}");
    EXPECT_TRUE(m_pEngine->m_bQuit);  // "Downloaded Files"
    EXPECT_EQ(LinesWith("Reload: Downloaded Files").size(), 1u);
}

TEST_F(PluginTest, ScanRegistersFilesAndANothingToDoRunLeavesTheTaskOk)
{
    std::filesystem::create_directories(m_sDir + "/etc/vesk-hx");
    std::ofstream(m_sDir + "/etc/vesk-hx/I_Builtin.xml.lzo") << "x";  // present only as the built-in twin
    Load("\"scenes\":[],\"devices\":[{\"id\":9,\"name\":\"Dev\",\"id_parent\":0,\"plugin\":5}],"
         "\"InstalledPlugins2\":[null,{\"id\":5,\"Version\":3,\"Title\":\"Five\",\"Files\":["
         "{\"SourceName\":\"I_Builtin.xml\",\"Role\":\"I\"},{\"SourceName\":\"D_New.xml\",\"Role\":\"D\"},"
         "{\"SourceName\":\"x.txt\",\"DestPath\":\"/etc/vesk\"}]},{\"id\":5,\"Title\":\"Again\"}]");
    m_pEngine->FetchMissingFiles();
    // The null an older build left is dropped at load; the duplicate's place is emptied.
    ASSERT_EQ(json_object_array_length(Records()), 2u);
    EXPECT_NE(json_object_array_get_idx(Records(), 0), nullptr);
    EXPECT_EQ(json_object_array_get_idx(Records(), 1), nullptr);  // the duplicate
    EXPECT_EQ(LinesWith("Plugin 5 existed twice").size(), 1u);
    EXPECT_EQ(m_pEngine->m_hxc_Files.m_iCount, 3);
    HX::Device_Basic* pDevice = m_pUserData->m_hxc_Device_Basic_Find(9);
    EXPECT_EQ(pDevice->m_sUpnpImplFilename, "I_Builtin.xml");
    EXPECT_EQ(pDevice->m_sUpnpDevFilename, "D_New.xml");
    EXPECT_EQ(m_pEngine->m_sMissingFile, "/etc/vesk/x.txt");  // the refused path counts as missing
    EXPECT_EQ(m_pEngine->m_setFilesToDownload, (std::set<std::string>{"D_New.xml", "/etc/vesk/x.txt"}));
    ASSERT_GE(m_pEngine->m_iStartupTask_Download, 0);
    EXPECT_EQ(LinesWith("refuses the path /etc/vesk/x.txt").size(), 1u);

    // The server lacks D_New.xml and the refused file is never asked for: failures, retry later.
    m_pEngine->DownloadFiles();
    EXPECT_EQ(Requests("/plugins/"), (std::vector<std::string>{"/plugins/5/3/D_New.xml.lzo"}));
    const int iSlot = m_pEngine->m_iStartupTask_Download;
    EXPECT_STREQ(static_cast<char*>(m_pEngine->m_hxc_StartupTasks.m_pPointers[iSlot]),
                 "Failed to download all plugins.  Will retry in 10 minutes.");
    EXPECT_EQ(m_pEngine->m_hxc_StartupTasks.m_piKeys[iSlot], 2);
    EXPECT_NEAR(PendingDelay(10), 600, 2);
    EXPECT_FALSE(m_pEngine->m_bQuit);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/etc/vesk/x.txt"));

    // With the files there (and the refused entry gone) a run finds nothing: "OK", again tomorrow.
    DrainAlarms();
    std::filesystem::create_directories(m_sDir + "/etc/vesk-hxdl");
    std::ofstream(m_sDir + "/etc/vesk-hxdl/D_New.xml") << "x";
    json_object_put(static_cast<json_object*>(m_pEngine->m_hxc_Files.RemoveSlot(2)));
    m_pEngine->DownloadFiles();
    EXPECT_STREQ(static_cast<char*>(m_pEngine->m_hxc_StartupTasks.m_pPointers[iSlot]), "OK");
    EXPECT_EQ(m_pEngine->m_hxc_StartupTasks.m_piKeys[iSlot], 4);
    EXPECT_NEAR(PendingDelay(10), 86400, 2);
    EXPECT_FALSE(m_pEngine->m_bQuit);
}

TEST_F(PluginTest, DeletePluginDeletesItsDevicesAndLeavesANull)
{
    Load("\"scenes\":[],\"devices\":[{\"id\":9,\"name\":\"Dev\",\"id_parent\":0,\"plugin\":5},"
         "{\"id\":10,\"name\":\"Other\",\"id_parent\":0,\"plugin\":6}],"
         "\"InstalledPlugins2\":[{\"id\":5,\"Version\":3},{\"id\":6,\"Version\":1}]");
    m_pEngine->FetchMissingFiles();
    EXPECT_FALSE(m_pEngine->DeletePlugin(0));
    EXPECT_FALSE(m_pEngine->DeletePlugin(7));
    EXPECT_STREQ(m_pUserData->GetTag("PluginsSynced"), "0");
    EXPECT_TRUE(m_pEngine->DeletePlugin(5));
    EXPECT_TRUE(m_pUserData->m_hxc_Device_Basic_Find(9)->m_bDeleted);
    EXPECT_FALSE(m_pUserData->m_hxc_Device_Basic_Find(10)->m_bDeleted);
    EXPECT_EQ(json_object_array_length(Records()), 2u);
    EXPECT_EQ(json_object_array_get_idx(Records(), 0), nullptr);
    EXPECT_EQ(m_pEngine->m_hxc_Plugins.GetInt(5), nullptr);
    EXPECT_NE(m_pEngine->m_hxc_Plugins.GetInt(6), nullptr);
    EXPECT_EQ(LinesWith("Reload: Removed Plugin").size(), 1u);
    EXPECT_FALSE(m_pEngine->DeletePlugin(5));
}

// A gateway action request with these arguments.
class Action : public hxtest::ActionRequest
{
public:
    Action(const char* sAction, const std::string& sArguments)
        : ActionRequest("urn:domovia-com:serviceId:HomeAutomationGateway1", sAction,
                        Document(sAction, "urn:x:service:G:1", sArguments).c_str()),
          m_pWrapper(new HX::UPnPActionWrapper(m_pRequest, nullptr))
    {
    }
    std::string Error() { return std::to_string(ErrCode()) + " " + ErrStr(); }
    std::unique_ptr<HX::UPnPActionWrapper> m_pWrapper;
};

TEST_F(PluginTest, GatewayActions)
{
    SetTable(kRecords);
    Load("\"scenes\":[],\"devices\":[]");
    for (const char* sArgs : {"", "<PluginNum>abc</PluginNum>", "<PluginNum>0</PluginNum>", "<PluginNum>700</PluginNum>"})
    {
        Action create("CreatePlugin", sArgs);
        m_pEngine->CreatePlugin(create.m_pWrapper.get());
        EXPECT_EQ(create.Error(), "401 Failed to retrieve plugins") << sArgs;
        Action del("DeletePlugin", sArgs);
        m_pEngine->DeletePlugin(del.m_pWrapper.get());
        EXPECT_EQ(del.Error(), "401 Invalid plugin") << sArgs;
    }
    {
        Action device("CreatePluginDevice", "");
        m_pEngine->CreatePluginDevice(device.m_pWrapper.get());
        EXPECT_EQ(device.Error(), "401 Invalid plugin");
    }
    EXPECT_FALSE(m_pEngine->m_bQuit);

    Action create("CreatePlugin", "<PluginNum>8840</PluginNum><Version></Version>"
                                  "<StateVariables>urn:s:serviceId:X1,Y=7</StateVariables>");
    m_pEngine->CreatePlugin(create.m_pWrapper.get());
    EXPECT_EQ(create.Error(), "0 ");
    EXPECT_EQ(Text(Record(8840), "TargetVersion"), "(missing)");
    EXPECT_EQ(DevicesOfPlugin(8840), 1);
    EXPECT_EQ(LinesWith("Reload: New Plugin ").size(), 1u);
    EXPECT_STREQ(m_pUserData->GetTag("PluginsSynced"), "0");
    EXPECT_STREQ(m_pUserData->GetTag("PluginsSyncedBrulo"), "0");
    for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
    {
        auto* p = static_cast<HX::Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i]);
        if (p && p->m_iPlugin_Num == 8840)
        {
            EXPECT_STREQ(p->GetVariable("urn:s:serviceId:X1", "Y", true), "7");
        }
    }

    // Installing it again keeps its devices; a device for it is added on request.
    Action again("CreatePlugin", "<PluginNum>8840</PluginNum>");
    m_pEngine->CreatePlugin(again.m_pWrapper.get());
    EXPECT_EQ(DevicesOfPlugin(8840), 1);
    Action device("CreatePluginDevice", "<PluginNum>8840</PluginNum>");
    m_pEngine->CreatePluginDevice(device.m_pWrapper.get());
    EXPECT_EQ(DevicesOfPlugin(8840), 2);

    // A number that maps to an infrared codeset (and that the server lacks) makes an IR device.
    Action ir("CreatePlugin", "<PluginNum>27</PluginNum>");
    m_pEngine->CreatePlugin(ir.m_pWrapper.get());
    EXPECT_EQ(ir.Error(), "0 ");
    HX::Device_Basic* pIr = m_pUserData->m_hxc_Device_Basic_FindByType("urn:schemas-domovia-com:device:IrDevice:1");
    ASSERT_NE(pIr, nullptr);
    EXPECT_EQ(pIr->m_sUpnpDevFilename, "D_IrDevice1.xml");
    EXPECT_STREQ(pIr->GetVariable("urn:domovia-com:serviceId:IrDevice1", "Codeset", true), "913");
    EXPECT_EQ(LinesWith("Reload: New IR Plugin").size(), 1u);

    Action del("DeletePlugin", "<PluginNum>8840</PluginNum>");
    m_pEngine->DeletePlugin(del.m_pWrapper.get());
    EXPECT_EQ(del.Error(), "0 ");
    EXPECT_EQ(DevicesOfPlugin(8840), 0);
}
// A device created for a plug-in not installed yet lists the plug-in; deleting the plug-in then
// releases the record once (the list holds a reference of its own).
TEST_F(PluginTest, DeviceForANewPluginListsItAndDeletesCleanly)
{
    SetTable(kRecords);
    Load("\"scenes\":[],\"devices\":[]");
    HX::Device_Basic* pDevice =
        m_pEngine->CreateDevice("urn:schemas-upnp-org:device:BinaryLight:1", nullptr, "Made", "D_Other.xml", nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 8840, nullptr, 0, nullptr, nullptr,
                                false, false);
    ASSERT_NE(pDevice, nullptr);
    EXPECT_NE(m_pEngine->m_hxc_Plugins.GetInt(8840), nullptr);
    EXPECT_EQ(DevicesOfPlugin(8840), 2);  // the plug-in's own device besides the one made here

    Action del("DeletePlugin", "<PluginNum>8840</PluginNum>");
    m_pEngine->DeletePlugin(del.m_pWrapper.get());
    EXPECT_EQ(del.Error(), "0 ");
    EXPECT_EQ(m_pEngine->m_hxc_Plugins.GetInt(8840), nullptr);
    EXPECT_EQ(DevicesOfPlugin(8840), 0);
}

TEST_F(PluginTest, ConvertLumo4PluginsMakesIrDevicesAndFetchesTheRest)
{
    SetTable(kRecords);
    Load("\"scenes\":[],\"devices\":[{\"id\":9,\"name\":\"TV\",\"id_parent\":0,\"plugin\":27,"
         "\"device_file\":\"D_Old.xml\",\"impl_file\":\"I_Old.xml\"}],"
         "\"InstalledPlugins\":[{\"id\":27},{\"id\":8840},{\"id\":0}]");
    m_pEngine->ConvertLumo4Plugins();
    HX::Device_Basic* pDevice = m_pUserData->m_hxc_Device_Basic_Find(9);
    EXPECT_EQ(pDevice->m_iPlugin_Num, 0);
    EXPECT_EQ(pDevice->m_sUpnpDevFilename, "D_IrDevice1.xml");
    EXPECT_EQ(pDevice->m_sUpnpImplFilename, "");
    EXPECT_STREQ(pDevice->GetVariable("urn:domovia-com:serviceId:IrDevice1", "Codeset", true), "913");
    EXPECT_STREQ(pDevice->GetVariable("urn:domovia-com:serviceId:IrDevice1", "Remote", true), "1");
    EXPECT_EQ(Requests("/get_plugin_json2.php").size(), 1u);
    EXPECT_NE(Record(8840), nullptr);
    json_object* pOld = nullptr;
    EXPECT_FALSE(json_object_object_get_ex(m_pUserData->m_pJson_Root, "InstalledPlugins", &pOld));
}
}  // namespace

}  // namespace hxt_Plugins_test
