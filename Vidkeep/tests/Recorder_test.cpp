#include <gtest/gtest.h>

#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "KolderRoot.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "LoggerWrapper.h"
#include "Recorder/LibraryLog.h"
#include "Recorder/Logger.h"
#include "Recorder/Property.h"
#include "Recorder/RecordManager.h"
#include "SessionKey.h"
#include "Uploader/CyphreUploader.h"
#include "Uploader/DriveUploader.h"
#include "Vidkeep/tests/ReadWhole.h"

namespace
{
// The names of a JSON object's members, in order.
std::vector<std::string> MemberNames(const std::string& sJson)
{
    std::vector<std::string> names;
    json_object* pObject = json_tokener_parse(sJson.c_str());
    if (!pObject)
        return names;
    json_object_object_foreach(pObject, sName, pValue)
    {
        (void)pValue;
        names.push_back(sName);
    }
    json_object_put(pObject);
    return names;
}

// Both logs of the process (the recorder's and the shared code's, which writes into it) under a
// temporary root.
class RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KolderRoot::Set(m_dir.path);
        m_pOldLogger = quelo::LoggerWrapper::m_pLogger;
        quelo::LoggerWrapper::m_pLogger = new quelo::Logger(5);
        m_pOldLibraryLog = HX::LoggerWrapper::m_pLogger;
        HX::LoggerWrapper::m_pLogger = new quelo::LibraryLog();
    }

    void TearDown() override
    {
        delete HX::LoggerWrapper::m_pLogger;
        HX::LoggerWrapper::m_pLogger = m_pOldLibraryLog;
        delete quelo::LoggerWrapper::m_pLogger;
        quelo::LoggerWrapper::m_pLogger = m_pOldLogger;
        SessionKey::ResetState();
        KolderRoot::Set("");
    }

    std::string Log() const { return vktest::ReadWhole(quelo::LoggerWrapper::GetInstance()->FileName()); }

    hxtest::TempDir m_dir;
    quelo::Logger* m_pOldLogger = nullptr;
    HX::Logger* m_pOldLibraryLog = nullptr;
};

TEST(PropertyTest, ReadsTheRecordManagersOptionsOnly)
{
    struct Row
    {
        std::vector<const char*> args;
        bool ok;
        const char *file, *format, *camera, *record;
    } rows[] = {
        {{"Vidkeep", "rtsp://c/x"}, false, "", "", "", ""},
        {{"Vidkeep", "-d", "rtsp://c/x"}, true, "", "", "", ""},
        {{"Vidkeep", "-R", "9", "-N", "12", "-K", "QuickTime", "-4", "-d", "5", "-F", "/tmp/r.mp4", "rtsp://c/x"},
         true, "/tmp/r.mp4", "QuickTime", "12", "9"},
        // A later option wins; the last argument is never read as an option (but may be a value).
        {{"Vidkeep", "-F", "/tmp/a.mp4", "-F", "/tmp/b.mp4", "-N", "rtsp://c/x"}, true, "/tmp/b.mp4", "", "rtsp://c/x",
         ""},
        {{"Vidkeep", "-F", "/tmp/r.mp4", "-Kx"}, true, "/tmp/r.mp4", "", "", ""},
        // Credentials are the RTSP client's, whatever they look like.
        {{"Vidkeep", "-F", "/tmp/r.mp4", "-u", "-Fred", "-Rx", "rtsp://c/x"}, true, "/tmp/r.mp4", "", "", ""},
        {{"Vidkeep", "-Fx", "/tmp/r.mp4", "-Nope", "3", "rtsp://c/x"}, true, "/tmp/r.mp4", "", "3", ""},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.args.size());
        std::vector<char*> argv;
        for (const char* s : r.args)
            argv.push_back(const_cast<char*>(s));
        quelo::RecordInfo info;
        EXPECT_EQ(quelo::Property::Parse(static_cast<int>(argv.size()), argv.data(), info), r.ok);
        EXPECT_EQ(info.file, r.file);
        EXPECT_EQ(info.format, r.format);
        EXPECT_EQ(info.cameraId, r.camera);
        EXPECT_EQ(info.recordId, r.record);
    }
}

TEST(EventDescriptionTest, MembersInOrderForStoredAndFailedClips)
{
    const std::vector<std::string> stored = {
        "PK_Device", "PK_Account", "DeviceType",  "LocalDate",      "Severity", "EventType",  "SourceType",
        "Argument",  "Code",       "NewValue",    "Description",    "Users",    "LocalTimestamp", "Format",
        "Server_Storage", "PK_Store", "Key",      "Expiration",     "PK_StorageMethod", "DeviceID"};
    std::vector<std::string> failed;
    for (const std::string& s : stored)
        if (s != "Format" && s != "Server_Storage" && s != "PK_Store" && s != "Key")
            failed.push_back(s);

    quelo::RecordManager manager;
    manager.GetStorageConf().PK_AccessPoint = "35007001";
    manager.GetStorageConf().PK_Account = "7";
    manager.GetRecordInfo().cameraId = "12\"}";  // texts are escaped, never pasted
    struct Row
    {
        const char *id, *key;
        bool stored;
        long long pkStore;
    } rows[] = {{"123", "k3y", true, 123}, {"abc", "k3y", true, 0}, {"123", "", false, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.id + std::string("/") + r.key);
        std::string sEvent;
        manager.BuildEventDescription(r.id, r.key, "st.example:443", 5, sEvent);
        EXPECT_EQ(MemberNames(sEvent), r.stored ? stored : failed) << sEvent;
        json_object* pEvent = json_tokener_parse(sEvent.c_str());
        ASSERT_NE(pEvent, nullptr);
        auto member = [&](const char* sName) { return json_object_object_get(pEvent, sName); };
        EXPECT_EQ(json_object_get_int(member("EventType")), r.stored ? 2 : 10);
        EXPECT_STREQ(json_object_get_string(member("Description")), r.stored ? "" : "Upload failed");
        EXPECT_STREQ(json_object_get_string(member("DeviceID")), "12\"}");
        EXPECT_EQ(json_object_get_int(member("PK_StorageMethod")), 5);
        if (r.stored)
        {
            EXPECT_TRUE(json_object_is_type(member("PK_Store"), json_type_int));
            EXPECT_EQ(json_object_get_int64(member("PK_Store")), r.pkStore);
            EXPECT_STREQ(json_object_get_string(member("Server_Storage")), "st.example:443");
        }
        json_object_put(pEvent);
    }
}

TEST_F(RecorderTest, CloudDriveUploadersFailWithoutAStatus)
{
    // No authentication server is configured: every adapter fails at its first session.
    quelo::StorageConf conf;
    conf.PK_AccessPoint = "35007001";
    conf.PK_Account = "7";
    conf.HW_Key = "hw-key-secret";
    conf.StorageServer = "127.0.0.1:1";
    conf.BackupStorageServer = "127.0.0.1:1";
    quelo::Session session{"127.0.0.1:1", "S3SS10N", {}};
    std::unique_ptr<quelo::Uploader> uploaders[] = {std::make_unique<quelo::GoogleDriveUploader>(conf, session),
                                                     std::make_unique<quelo::OneDriveUploader>(conf, session),
                                                     std::make_unique<quelo::CyphreUploader>(conf, session)};
    storage::CXCEData cxce;
    cxce.fileName = "x.mp4";
    for (auto& pUploader : uploaders)
    {
        std::string sResult = "as given";
        int httpCode = 77;
        EXPECT_FALSE(pUploader->upload("/tmp/missing.mp4", sResult, httpCode, {"X-Extra: 1"}, cxce));
        EXPECT_EQ(httpCode, 0);
        EXPECT_EQ(sResult, "as given");
    }
    const std::string sLog = Log();
    EXPECT_EQ(sLog.find("hw-key-secret"), std::string::npos) << sLog;
}
}  // namespace
