// The server sync on the engine object against two local HTTPS cloud servers (tests/cloud_server.py,
// with a test CA of their own): the alert list and its file, sending alerts with sessions,
// renewal and retries, the pending files, job notifications, the inventory and plug-in uploads
// and the alternative event server. The clock is frozen and moved by hand; the engine's alarms
// stay pending so that a test sees what was posted and delivers it itself.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Engine/IOPort.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "JobNotificationData.h"
#include "KolderClock.h"
#include "Hubrix/UserData/tests/CloudServer.h"
#include "SessionKey.h"
#include "UserData/Alert.h"
#include "UserData/RAServerSync.h"
#include "Web/mongoose.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_RAServerSync_test {

namespace
{
using HX::Alert;
using HX::UserData;

const time_t kNow = 1780316999;  // 2026-06-01 12:29:59 UTC
const char kSession[] = "0123456789abcdef0123456789abcdef012345";
const char kZWave[] = "urn:domovia-com:serviceId:ZWaveDevice1";

// A lamp in the hall (5), a sensor in a room that does not exist (6).
const char kDevices[] = R"([{"id":5,"name":"Lamp \"A\"","room":1,"category_num":3,"subcategory_num":1,)"
                        R"("device_type":"urn:schemas-upnp-org:device:BinaryLight:1"},)"
                        R"({"id":6,"name":"Door","room":9,"category_num":4}])";

class RAServerSyncTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        KolderClock::Freeze(kNow);
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        std::filesystem::create_directories(m_sDir + "/srv");
        hxtest::TestCa ca(m_sDir + "/srv");
        ASSERT_TRUE(ca.ok && ca.MakeServerCert("srv", "IP:127.0.0.1"));
        std::filesystem::copy_file(ca.CaFile(), m_sDir + "/etc/vesk/ca.pem");
        std::ofstream(m_sDir + "/etc/vesk/vesk.conf")
            << "CA_FILE=/etc/vesk/ca.pem\nCURL_MAX_TIME=20\nPluginServer=127.0.0.1:" << 1 << "\n";
        std::ofstream(m_sDir + "/etc/vesk/PK_Account") << "7\n";
        for (int i = 0; i < 2; ++i)
        {
            Table(i, "{}");
            ASSERT_TRUE(hxtest::StartCloudServer(m_aServer[i], m_sDir + "/srv", i));
        }
        // Server 0 is the event server, the primary device server and the plug-in server; server 1
        // is the second event server and the backup device server.
        std::ofstream(m_sDir + "/etc/vesk/servers.conf") << "Server_AuthD=" << Host(0) << "\nServer_Event=" << Host(0)
                                                         << "\nServer_Event_Alt=" << Host(1) << "\n";
        Build(kDevices);
        if (HasFatalFailure())
            return;
        m_pEngine->m_iPK_AccessPoint = 5400;
        m_pEngine->m_iPK_Account = 7;
        m_pEngine->m_sHW_Key = "hw key&1";
        m_pEngine->m_sPluginServer = Host(0);
        m_pSync = m_pEngine->m_pRAServerSync;
        m_pUserData->m_tLoadTime = int32_t(kNow - 100);
    }

    void TearDown() override
    {
        for (auto& server : m_aServer)
            server.Stop();
        SessionKey::ResetState();
        DeviceTest::TearDown();
    }

    std::string Host(int i) const { return "127.0.0.1:" + std::to_string(m_aServer[i].Port()); }

    // Server i answers from this table from now on; its record starts empty.
    void Table(int i, const std::string& sTable)
    {
        const std::string n = std::to_string(i);
        std::ofstream(m_sDir + "/srv/table" + n) << sTable;
        std::ofstream(m_sDir + "/srv/record" + n, std::ios::trunc).close();
    }

    // The requests server i received of a path (without query): the parsed record lines.
    std::vector<json_object*> Requests(int i, const std::string& sPath)
    {
        std::vector<json_object*> vect;
        for (const std::string& s : ReadLines(m_sDir + "/srv/record" + std::to_string(i)))
        {
            json_object* p = json_tokener_parse(s.c_str());
            std::string sFull = Text(p, "path");
            if (sFull.substr(0, sFull.find('?')) == sPath)
            {
                vect.push_back(p);
                m_vectKeep.push_back(p);
            }
            else
                json_object_put(p);
        }
        return vect;
    }

    Alert* NewAlert(int iDevice, const char* sCode)
    {
        return new Alert(m_pEngine.get(), iDevice ? Device(iDevice) : nullptr, 3, 2, 1, 0, sCode, 4, "v", "d", "u",
                         "i.png", false, true);
    }

    std::vector<Alert*> Listed()
    {
        std::vector<Alert*> vect;
        for (int i = 0; i < m_pSync->m_hxc_Alert.m_iCount; ++i)
            vect.push_back(static_cast<Alert*>(m_pSync->m_hxc_Alert.m_pPointers[i]));
        return vect;
    }

    static std::vector<std::string> Keys(json_object* p)
    {
        std::vector<std::string> vect;
        json_object_object_foreach(p, sKey, pValue)
        {
            (void)pValue;
            vect.push_back(sKey);
        }
        return vect;
    }

    std::string FileText(const std::string& sPath)
    {
        std::ifstream in(m_sDir + sPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A request of the engine's request-handler form; the answer text.
    std::string Request(bool bAdd, const std::vector<std::pair<const char*, const char*>>& params,
                        const mg_request_info* pRequest = nullptr)
    {
        HX::hxc list(nullptr, false, 5);
        for (auto& p : params)
            list.Assign(strdup(p.second), 0, p.first, false, 0);
        char* pAnswer = nullptr;
        int iLength = 0;
        std::string sType;
        int iResult = bAdd ? m_pSync->AddAlert("", &list, "", pAnswer, iLength, sType, nullptr, pRequest)
                           : m_pSync->DelAlert("", &list, "", pAnswer, iLength, sType, nullptr, pRequest);
        EXPECT_EQ(iResult, 1);
        std::string s = pAnswer ? pAnswer : "";
        free(pAnswer);
        list.Free(true);
        return s;
    }

    ~RAServerSyncTest() override
    {
        for (json_object* p : m_vectKeep)
            json_object_put(p);
    }

    HX::RAServerSync* m_pSync = nullptr;
    hxtest::LocalHttpServer m_aServer[2];
    std::vector<json_object*> m_vectKeep;
};

TEST_F(RAServerSyncTest, AnAlertIsSentAsAnEventWithItsRecordListedSavedAndShown)
{
    Table(0, R"({"answers": {"/event/event/event": [[200, "{\"PK_Event\": 98765432101}"]]}})");
    Alert* pAlert = NewAlert(5, "Code\"1");
    pAlert->m_sDescription = "a \"quoted\"\tline";
    m_pSync->SendAlert(pAlert);

    std::vector<json_object*> posts = Requests(0, "/event/event/event");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Text(posts[0], "session"), kSession);
    json_object* pRecord = json_tokener_parse(Text(posts[0], "json").c_str());
    ASSERT_NE(pRecord, nullptr) << Text(posts[0], "json");
    m_vectKeep.push_back(pRecord);
    EXPECT_EQ(Keys(pRecord), (std::vector<std::string>{"PK_Device", "PK_Account", "LocalDate", "Severity", "EventType",
                                                       "SourceType", "Argument", "Code", "NewValue", "Description",
                                                       "Users", "Icon", "LocalTimestamp", "DeviceID", "DeviceName",
                                                       "DeviceType", "Room", "Category", "SubCategory", "Expiration",
                                                       "PK_StorageMethod"}));
    EXPECT_EQ(Int(pRecord, "PK_Device"), 5400);
    EXPECT_EQ(Int(pRecord, "PK_Account"), 7);
    EXPECT_EQ(Text(pRecord, "Code"), "Code\"1");
    EXPECT_EQ(Text(pRecord, "Description"), "a \"quoted\"\tline");
    EXPECT_EQ(Text(pRecord, "DeviceName"), "Lamp \"A\"");
    EXPECT_EQ(Text(pRecord, "Room"), "Hall");
    EXPECT_EQ(Int(pRecord, "LocalTimestamp"), int(kNow));

    ASSERT_EQ(Listed().size(), 1u);
    EXPECT_EQ(pAlert->m_iPK_Alert, 98765432101ull);
    EXPECT_TRUE(Due(UserData::ALARM_SEND_ALERT).empty());
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/etc/vesk/persist"));

    // The file and the status answer show the same objects.
    json_object* pFile = json_tokener_parse(FileText("/etc/vesk/alerts.json").c_str());
    ASSERT_NE(pFile, nullptr);
    m_vectKeep.push_back(pFile);
    json_object* pAlerts = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(pFile, "alerts", &pAlerts));
    json_object* pSaved = json_object_array_get_idx(pAlerts, 0);
    EXPECT_EQ(Keys(pSaved), (std::vector<std::string>{"PK_Device", "Room", "DeviceName", "DeviceType", "PK_Alert",
                                                      "LocalDate", "EventType", "SourceType", "Argument", "Filesize",
                                                      "Severity", "LocalTimestamp", "Code", "NewValue", "Description",
                                                      "Users", "Server_Storage", "Key", "Icon", "PK_Store"}));
    EXPECT_EQ(Text(pSaved, "PK_Alert"), "98765432101");

    json_object* pStatus = json_object_new_object();
    m_vectKeep.push_back(pStatus);
    m_pSync->AddAlertsToStatus(pStatus, m_pSync->m_iDataVersion_Alerts);
    EXPECT_TRUE(Keys(pStatus).empty());  // the client has seen it
    m_pSync->AddAlertsToStatus(pStatus, 0);
    EXPECT_STREQ(json_object_to_json_string(pStatus),
                 (std::string("{ \"alerts\": ") + json_object_to_json_string(pAlerts) + " }").c_str());
}

TEST_F(RAServerSyncTest, A401RenewsTheSessionOnceAndFailuresRetryOnAlternatingServers)
{
    Table(0, R"({"answers": {"/event/event/event": [[401, ""]]}})");
    Table(1, R"({"answers": {"/event/event/event": [[401, ""]]}})");
    Alert* pAlert = NewAlert(0, "C");
    pAlert->m_sDescription = "tab\there";
    pAlert->m_sNewValue = "x\ty";
    m_pSync->SendAlert(pAlert);

    // One renewal with a new session, one more post with it.
    std::vector<json_object*> posts = Requests(0, "/event/event/event");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Text(posts[0], "session"), kSession);
    EXPECT_NE(Text(posts[1], "session"), kSession);
    EXPECT_EQ(Requests(0, "/info/session/token").size(), 2u);
    EXPECT_EQ(pAlert->m_iRetries, 1);
    EXPECT_EQ(Due(UserData::ALARM_SEND_ALERT), std::vector<long>{30});

    // The pending file: 14 fields, a tab of the description written as a blank.
    const std::string sFile = "/etc/vesk/persist/a_" + std::to_string(kNow - 100) + "_" + std::to_string(kNow) + "_";
    ASSERT_EQ(pAlert->m_sPendingFile.rfind(sFile, 0), 0u) << pAlert->m_sPendingFile;
    EXPECT_EQ(FileText(pAlert->m_sPendingFile), "1\t" + std::to_string(kNow) + "\t3\t2\t1\t0\t0\tC\t4\tu\ti.png\ttab here\t0\tx\ty");

    // The odd retry goes to the second server and a second 401 renews nothing.
    KolderClock::Advance(30000);
    Fire(UserData::ALARM_SEND_ALERT);
    EXPECT_EQ(Requests(1, "/event/event/event").size(), 1u);
    EXPECT_EQ(Requests(0, "/event/event/event").size(), 2u);
    EXPECT_EQ(pAlert->m_iRetries, 2);

    // The delays grow with the retries.
    struct
    {
        int iRetries;  // before the attempt
        long iDelay;
    } cases[] = {{4, 30}, {5, 600}, {29, 600}, {30, 3600}};
    for (const auto& c : cases)
    {
        pAlert->m_iRetries = c.iRetries;
        Fire(UserData::ALARM_SEND_ALERT);
        EXPECT_EQ(Due(UserData::ALARM_SEND_ALERT), std::vector<long>{c.iDelay}) << c.iRetries;
    }

    // Then the server takes it: the pending file goes.
    Table(0, R"({"answers": {"/event/event/event": [[200, "{\"PK_Event\":12}"]]}})");
    pAlert->m_iRetries = 2;
    const std::string sPending = pAlert->m_sPendingFile;
    Fire(UserData::ALARM_SEND_ALERT);
    EXPECT_EQ(pAlert->m_iPK_Alert, 12u);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + sPending));
    EXPECT_TRUE(pAlert->m_sPendingFile.empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_sDir + "/etc/vesk/persist"));
}

TEST_F(RAServerSyncTest, AnAlertOlderThanSevenDaysIsGivenUpAndAnUnprovisionedControllerSendsNothing)
{
    Table(0, R"({"answers": {"/event/event/event": [[500, ""]]}})");
    Alert* pOld = NewAlert(5, "old");
    pOld->m_tLocalTimestamp = kNow - HX::RAServerSync::kMaxAge;
    m_pSync->PersistAlert(pOld);
    const std::string sPending = pOld->m_sPendingFile;
    ASSERT_TRUE(std::filesystem::exists(m_sDir + sPending));
    m_pSync->SendAlert(pOld);
    EXPECT_EQ(Requests(0, "/event/event/event").size(), 1u);
    EXPECT_TRUE(Due(UserData::ALARM_SEND_ALERT).empty());
    EXPECT_FALSE(std::filesystem::exists(m_sDir + sPending));
    EXPECT_EQ(Listed(), std::vector<Alert*>{pOld});  // it stays in the list, unsent

    m_pEngine->m_iPK_AccessPoint = 1;
    m_pSync->SendAlert(NewAlert(0, "lost"));
    EXPECT_EQ(Requests(0, "/event/event/event").size(), 1u);
    EXPECT_EQ(Listed().size(), 2u);
    EXPECT_TRUE(Due(UserData::ALARM_SEND_ALERT).empty());
}

TEST_F(RAServerSyncTest, TheListKeepsTheNewestTenAndLeavesUnsentAlertsToTheirSender)
{
    Table(0, R"({"answers": {"/event/event/event": [[500, ""]]}})");
    Table(1, R"({"answers": {"/event/event/event": [[200, "{\"PK_Event\":77}"]]}})");
    Alert* pUnsent = NewAlert(0, "unsent");
    m_pSync->SendAlert(pUnsent);  // fails once: listed, waiting for its retry
    ASSERT_EQ(Due(UserData::ALARM_SEND_ALERT).size(), 1u);
    std::vector<Alert*> vectAdded;
    for (int i = 0; i < 11; ++i)
    {
        Alert* p = NewAlert(0, "n");
        if (i == 0)
            p->m_iPK_Alert = 1;  // sent: the list frees it when it leaves
        vectAdded.push_back(p);
        m_pSync->AddAlert(p);
    }
    EXPECT_EQ(Listed(), std::vector<Alert*>(vectAdded.begin() + 1, vectAdded.end()));
    EXPECT_TRUE(pUnsent->m_bDropped);
    // Its sender ends with it and frees it (the sanitizer sees a leak or a second free).
    Fire(UserData::ALARM_SEND_ALERT);
    EXPECT_TRUE(Due(UserData::ALARM_SEND_ALERT).empty());
    EXPECT_EQ(Listed().size(), 10u);
}

TEST_F(RAServerSyncTest, DelAlertRemovesByNumberOrAllAndTheFileGoesWithTheLastAlert)
{
    for (int i = 0; i < 3; ++i)
    {
        Alert* p = NewAlert(0, "n");
        p->m_iPK_Alert = uint64_t(i);  // 0: not sent yet
        m_pSync->AddAlert(p);
    }
    ASSERT_TRUE(std::filesystem::exists(m_sDir + "/etc/vesk/alerts.json"));
    const struct
    {
        const char* sList;
        const char* sAnswer;
        size_t iLeft;
    } cases[] = {
        {"0", R"({"deleted":""})", 3},
        {"x,2", R"({"deleted":"2"})", 2},
        {"9", R"({"deleted":"9"})", 2},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Request(false, {{"pk_alert", c.sList}}), c.sAnswer) << c.sList;
        EXPECT_EQ(Listed().size(), c.iLeft) << c.sList;
    }
    Alert* pUnsent = Listed()[0];
    // The unsent alert has no sender here: it still waits in its alarm.
    m_pEngine->m_pAlarmManager->AddRelativeAlarm(0, m_pUserData, UserData::ALARM_SEND_ALERT, pUnsent, false, false);
    EXPECT_EQ(Request(false, {{"pk_alert", "*"}}), R"({"deleted":"0,1"})");
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(pUnsent->m_bDropped);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/etc/vesk/alerts.json"));
}

TEST_F(RAServerSyncTest, AddAlertBuildsTheAlertFromTheRequestWithItsBody)
{
    char acBody[] = "\xff\xd8picture";
    mg_request_info request{};
    request.post_data = acBody;
    request.post_data_len = 9;
    EXPECT_EQ(Request(true,
                      {{"device", "5"}, {"type", "7"}, {"source", "x"}, {"severity", "2"}, {"code", "PIC"},
                       {"description", "Front \"door\""}, {"format", "1"}},
                      &request),
              "");
    ASSERT_EQ(Due(UserData::ALARM_SEND_ALERT), std::vector<long>{0});
    Alert* pAlert = nullptr;
    m_pEngine->m_pAlarmManager->GetAlarmInfo(
        m_pEngine->m_pAlarmManager->FindAlarmByType(UserData::ALARM_SEND_ALERT, nullptr), nullptr, nullptr,
        reinterpret_cast<void**>(&pAlert));
    ASSERT_NE(pAlert, nullptr);
    EXPECT_EQ(pAlert->m_pDevice, Device(5));
    EXPECT_EQ(pAlert->m_iEventType, 7);
    EXPECT_EQ(pAlert->m_iSourceType, 0);
    EXPECT_EQ(pAlert->m_sDescription, "Front \"door\"");
    ASSERT_NE(pAlert->m_pDataBlock, nullptr);
    EXPECT_EQ(std::string(pAlert->m_pDataBlock->m_pData, 9), std::string(acBody, 9));

    // The file cannot be stored here, so the event says so; it is stored again on the next try.
    Table(0, R"({"answers": {"/event/event/event": [[200, "{\"PK_Event\":5}"]]}})");
    Fire(UserData::ALARM_SEND_ALERT);
    std::vector<json_object*> posts = Requests(0, "/event/event/event");
    ASSERT_EQ(posts.size(), 1u);
    json_object* pRecord = json_tokener_parse(Text(posts[0], "json").c_str());
    m_vectKeep.push_back(pRecord);
    EXPECT_EQ(Int(pRecord, "EventType"), 10);
    EXPECT_EQ(Text(pRecord, "Description"), "Upload failed");
    EXPECT_EQ(Text(pRecord, "Format"), "(missing)");

    json_object* pStatus = json_object_new_object();
    m_vectKeep.push_back(pStatus);
    m_pSync->AddAlertsToStatus(pStatus, 0);
    EXPECT_NE(std::string(json_object_to_json_string(pStatus)).find("\"Format\": \"jpg\""), std::string::npos);
    pAlert->m_iFormat = 7;
    m_pSync->AddAlertsToStatus(pStatus, 0);
    EXPECT_NE(std::string(json_object_to_json_string(pStatus)).find("\"Format\": \"\""), std::string::npos);
}

TEST_F(RAServerSyncTest, ReadAlertsLoadsTheNewestTenDropsThoseOfDeletedDevicesAndResendsUnsentOnes)
{
    std::string sFile = R"({"alerts":[)";
    for (int i = 1; i <= 12; ++i)
        sFile += R"({"PK_Device":5,"PK_Alert":")" + std::to_string(i) + R"(","Filesize":)" + std::to_string(i * 10) +
                 R"(,"LocalTimestamp":1780000000,"Format":"jpg","Code":"c)" + std::to_string(i) + "\"},";
    sFile += R"({"PK_Device":99,"PK_Alert":"50"},{"PK_Alert":"0","Code":"unsent","PK_Store":"18446744073709551615"}]})";
    std::ofstream(m_sDir + "/etc/vesk/alerts.json") << sFile;
    m_pSync->ReadAlerts();

    std::vector<Alert*> vect = Listed();
    ASSERT_EQ(vect.size(), 10u);
    EXPECT_EQ(vect[0]->m_sCode, "c4");
    EXPECT_EQ(vect[0]->m_iFileSize, 40);
    EXPECT_EQ(vect[0]->m_iFormat, 0);
    EXPECT_EQ(vect[0]->m_tLocalTimestamp, 1780000000);
    EXPECT_EQ(vect[8]->m_sCode, "c12");
    EXPECT_EQ(vect[9]->m_sCode, "unsent");
    EXPECT_EQ(vect[9]->m_iPK_Store, 18446744073709551615ull);
    EXPECT_EQ(vect[0]->m_iDataVersion, m_pUserData->m_iDataVersion_UserData);
    EXPECT_EQ(Due(UserData::ALARM_SEND_ALERT), std::vector<long>{0});
}

TEST_F(RAServerSyncTest, PendingFilesAreReadBackAfterARestart)
{
    Alert* pAlert = NewAlert(5, "C");
    pAlert->m_iRetries = 3;
    pAlert->m_sNewValue = "a\tb";
    m_pSync->PersistAlert(pAlert);
    delete pAlert;
    const std::string d = m_sDir + "/etc/vesk/persist/";
    std::ofstream(d + "a_1_2_dead") << "0\t" << kNow << "\t1\t1\t1\t0\t99\tC\t1\t\t\t\t0\tv";  // deleted device
    std::ofstream(d + "a_1_3_old") << "0\t" << kNow - HX::RAServerSync::kMaxAge - 1 << "\t1\t1\t1\t0\t0\tC";
    std::ofstream(d + "j_1_42_short") << "2\t42\t" << kNow - 60;
    std::ofstream(d + "stray") << "x";

    m_pSync->FetchPersistantVariablesNotifications();
    std::vector<std::string> vectLeft;
    for (const auto& e : std::filesystem::directory_iterator(d))
        vectLeft.push_back(e.path().filename());
    std::sort(vectLeft.begin(), vectLeft.end());
    ASSERT_EQ(vectLeft.size(), 2u);
    EXPECT_EQ(vectLeft[1], "j_1_42_short");
    EXPECT_EQ(Due(UserData::ALARM_SEND_ALERT), std::vector<long>{10});
    EXPECT_EQ(Due(UserData::ALARM_JOB_NOTIFICATION), std::vector<long>{10});

    // The alert is sent from its saved retry count: an odd one goes to the second server.
    Table(1, R"({"answers": {"/event/event/event": [[200, "{\"PK_Event\":3}"]]}})");
    KolderClock::Advance(10000);
    Fire(UserData::ALARM_SEND_ALERT);
    std::vector<json_object*> posts = Requests(1, "/event/event/event");
    ASSERT_EQ(posts.size(), 1u);
    json_object* pRecord = json_tokener_parse(Text(posts[0], "json").c_str());
    m_vectKeep.push_back(pRecord);
    EXPECT_EQ(Text(pRecord, "NewValue"), "a\tb");
    EXPECT_EQ(Int(pRecord, "DeviceID"), 5);
    EXPECT_EQ(Int(pRecord, "LocalTimestamp"), int(kNow));
    EXPECT_FALSE(std::filesystem::exists(d + vectLeft[0]));

    // The short notification file gives empty fields; it is sent and then removed.
    Table(0, R"({"answers": {"/log_job.php": [[200, "OK"]]}})");
    Fire(UserData::ALARM_JOB_NOTIFICATION);
    std::vector<json_object*> gets = Requests(0, "/log_job.php");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(Text(gets[0], "path"), "/log_job.php?PK_AccessPoint=5400&HW_Key=hw%20key%261&ID=42&Start=" +
                                         std::to_string(kNow - 60) + "&Finish=0&Status=0&Users=&Comments=");
    EXPECT_TRUE(std::filesystem::is_empty(d));
}

TEST_F(RAServerSyncTest, JobNotificationsRetryAndMoveToTheSecondServerFromRetry16)
{
    Table(0, R"({"answers": {"/log_job.php": [[200, "refused"]]}})");
    Table(1, R"({"answers": {"/log_job.php": [[200, "OK 1234567890123456789 42"]]}})");
    auto* pData = new HX::JobNotificationData;
    pData->m_iCallback = 9;
    pData->m_tCreated = kNow - 10;
    pData->m_tDone = kNow;
    pData->m_iStatus = 4;
    pData->m_sDescription = "Hall & door";
    pData->m_sNotes = "done";
    m_pSync->SendJobNotification(pData);
    EXPECT_EQ(Requests(0, "/log_job.php").size(), 1u);
    EXPECT_EQ(Due(UserData::ALARM_JOB_NOTIFICATION), std::vector<long>{30});
    EXPECT_EQ(FileText(pData->m_sPendingFile), "1\t9\t" + std::to_string(kNow - 10) + "\t" + std::to_string(kNow) +
                                                   "\t4\tHall & door\tdone");
    pData->m_iRetries = 5;
    Fire(UserData::ALARM_JOB_NOTIFICATION);
    EXPECT_EQ(Due(UserData::ALARM_JOB_NOTIFICATION), std::vector<long>{3600});
    pData->m_iRetries = 16;
    const std::string sPending = pData->m_sPendingFile;
    Fire(UserData::ALARM_JOB_NOTIFICATION);  // the second server answers OK: done and freed
    EXPECT_EQ(Requests(1, "/log_job.php").size(), 1u);
    EXPECT_TRUE(Due(UserData::ALARM_JOB_NOTIFICATION).empty());
    EXPECT_FALSE(std::filesystem::exists(m_sDir + sPending));
    // The hardware key never reaches the log.
    std::string sLog = FileText("/tmp/log/vesk/test.log");
    EXPECT_EQ(sLog.find("hw%20key"), std::string::npos);
    EXPECT_NE(sLog.find("HW_Key=***"), std::string::npos);
}

TEST_F(RAServerSyncTest, TheInventoryGoesToTheBackupWhenThePrimaryFailsAndStoresTheSyncTags)
{
    Table(0, R"({"identity": {"Server_Device": ")" + Host(0) + R"(", "Server_Device_Alt": ")" + Host(1) +
                 R"("}, "POST": 500})");
    Table(1, R"({"POST": 200})");
    HX::Device_Basic* pLamp = Device(5);
    pLamp->GetDevice_Variable(kZWave, "Health", true)->m_szValue_silent_set("3");
    pLamp->GetDevice_Variable(kZWave, "PollOk", true)->m_szValue_silent_set("12");
    pLamp->GetDevice_Variable(kZWave, "Neighbors", true)->m_szValue_silent_set("");
    pLamp->GetDevice_Variable(kHaDevice, "ManufacturerInfo", true)->m_szValue_silent_set("1,2,3");
    pLamp->GetDevice_Variable(kHaDevice, "VersionInfo", true)->m_szValue_silent_set("ha");
    pLamp->GetDevice_Variable(kZWave, "VersionInfo", true)->m_szValue_silent_set("zw");
    m_pUserData->m_sSignature_Devices = "devices";
    m_pUserData->m_sSignature_Scenes = "scenes";
    m_pUserData->m_sSignature_Rooms = "rooms";
    m_pSync->SyncDevice(false);

    std::vector<json_object*> primary = Requests(0, "/device/device/device/5400/localdevices");
    std::vector<json_object*> backup = Requests(1, "/device/device/device/5400/localdevices");
    ASSERT_EQ(primary.size(), 1u);
    ASSERT_EQ(backup.size(), 1u);
    EXPECT_EQ(Text(primary[0], "json"), Text(backup[0], "json"));
    json_object* pDoc = json_tokener_parse(Text(backup[0], "json").c_str());
    ASSERT_NE(pDoc, nullptr);
    m_vectKeep.push_back(pDoc);
    EXPECT_EQ(Keys(pDoc), (std::vector<std::string>{"Full", "Devices", "Scenes"}));
    json_object* pDevices = nullptr;
    json_object_object_get_ex(pDoc, "Devices", &pDevices);
    ASSERT_EQ(json_object_array_length(pDevices), 2u);
    json_object* pLampItem = json_object_array_get_idx(pDevices, 0);
    EXPECT_EQ(Keys(pLampItem), (std::vector<std::string>{"DeviceID", "Description", "Type", "Category", "SubCategory",
                                                         "ParentCategory", "Manufacturer", "Model", "AltID",
                                                         "Configured", "Failed", "KitDevice", "Room", "Health",
                                                         "ManufInfo", "VersInfo", "PollOk"}));
    EXPECT_EQ(Int(pLampItem, "Health"), 3);
    EXPECT_EQ(Text(pLampItem, "ManufInfo"), "1,2,3");  // the Z-Wave service has none
    EXPECT_EQ(Text(pLampItem, "VersInfo"), "zw");
    EXPECT_EQ(Text(pLampItem, "Room"), "Hall");
    EXPECT_EQ(Text(json_object_array_get_idx(pDevices, 1), "Room"), "(missing)");  // room 9 does not exist

    EXPECT_STREQ(m_pUserData->GetTag("device_sync"), "devices");
    EXPECT_STREQ(m_pUserData->GetTag("scene_sync"), "scenes");
    EXPECT_STREQ(m_pUserData->GetTag("room_sync"), "rooms");

    // Without a primary device server nothing goes there; the backup still gets it.
    Table(0, R"({"identity": {"Server_Device_Alt": ")" + Host(1) + R"("}})");
    Table(1, R"({"POST": 500})");
    SessionKey::ResetState();
    std::filesystem::remove_all(m_sDir + "/tmp/tokens");
    m_pUserData->SetTag("device_sync", "", false);
    m_pSync->SyncDevice(false);
    EXPECT_TRUE(Requests(0, "/device/device/device/5400/localdevices").empty());
    EXPECT_EQ(Requests(1, "/device/device/device/5400/localdevices").size(), 1u);
    EXPECT_STREQ(m_pUserData->GetTag("device_sync"), "");
}

TEST_F(RAServerSyncTest, PluginUploadsSetTheirTagsOrTryAgainLater)
{
    const std::string sIdentity =
        R"("identity": {"Server_Device": ")" + Host(0) + R"(", "Server_Device_Alt": ")" + Host(1) + R"("})";
    Table(0, "{" + sIdentity + R"(, "POST": 200, "answers": {"/sync_plugins2.php": [[200, "OK"]]}})");
    m_pSync->SyncPluginsBrulo(false);
    std::vector<json_object*> posts = Requests(0, "/device/device/device/5400/plugins");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Text(posts[0], "json"), "{ \"Plugins\": null}");
    EXPECT_STREQ(m_pUserData->GetTag("PluginsSyncedBrulo"), "1");
    m_pSync->SyncPlugins();
    std::vector<json_object*> gets = Requests(0, "/sync_plugins2.php");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(Text(gets[0], "path"), "/sync_plugins2.php?PK_AccessPoint=5400&HW_Key=hw%20key%261&Plugins=");
    EXPECT_STREQ(m_pUserData->GetTag("PluginsSynced"), "1");

    Table(0, "{" + sIdentity + R"(, "POST": 500, "answers": {"/sync_plugins2.php": [[200, "busy"]]}})");
    Table(1, R"({"POST": 500})");
    m_pSync->SyncPluginsBrulo(false);
    m_pSync->SyncPlugins();
    EXPECT_EQ(Due(HX::JobHandler_Hubrix::ALARM_SYNC_PLUGINS_BRULO), std::vector<long>{86400});
    EXPECT_EQ(Due(HX::JobHandler_Hubrix::ALARM_SYNC_PLUGINS), std::vector<long>{1800});
}

TEST_F(RAServerSyncTest, TheAlternativeEventServerMustBeProvisionedAndGetsACopyWithoutSession)
{
    // The tag names a host that provisioning does not know: ignored.
    m_pUserData->SetTag("AltEventServer", "evil.example:443", false);
    m_pSync->SetAltEventServer();
    EXPECT_EQ(m_pSync->m_sAltEventServer, "");

    // services.conf names it (quoted, as provisioning writes it); the tag may name it too.
    m_pEngine->m_ZellConfig_Services.m_mapParameters["Server_AltEvent"] = "\"" + Host(1) + "\"";
    m_pUserData->SetTag("AltEventServer", Host(1).c_str(), false);
    m_pSync->SetAltEventServer();
    EXPECT_EQ(m_pSync->m_sAltEventServer, Host(1));

    Table(0, R"({"answers": {"/event/event/event": [[200, "{\"PK_Event\":1}"]]}})");
    Table(1, R"({"answers": {"/event/event/event": [[200, "{\"PK_Event\":2}"]]}})");
    m_pEngine->m_pAlarmManager->AddRelativeAlarm(0, m_pUserData, UserData::ALARM_SEND_ALERT, NewAlert(5, "C"), false,
                                                 false);
    ASSERT_EQ(Due(UserData::ALARM_SEND_ALERT).size(), 2u);  // the alert and its copy
    Fire(UserData::ALARM_SEND_ALERT);
    std::vector<json_object*> copies = Requests(1, "/event/event/event");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Text(copies[0], "session"), "(null)");
    EXPECT_EQ(Requests(0, "/event/event/event").size(), 1u);
    EXPECT_TRUE(Due(UserData::ALARM_SEND_ALERT).empty());  // copies make no copies
}
}  // namespace

}  // namespace hxt_RAServerSync_test
