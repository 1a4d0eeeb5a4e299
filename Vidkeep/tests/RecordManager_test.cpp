#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Recorder/Logger.h"
#include "Recorder/RecordManager.h"
#include "Vidkeep/tests/ReadWhole.h"
#include "tests/RecordingServerTest.h"

namespace
{
const char* const kSessionId = "0123456789abcdef0123456789abcdef012345";  // the stand-in's first

// The stand-in as storage, authentication and event server of a controller under the root, and a
// recorder log of the test's own.
class RecordManagerTest : public hxtest::RecordingServerTest
{
protected:
    void SetUp() override
    {
        RecordingServerTest::SetUp();
        m_pOldLogger = quelo::LoggerWrapper::m_pLogger;
        quelo::LoggerWrapper::m_pLogger = new quelo::Logger(5);
    }

    void TearDown() override
    {
        delete quelo::LoggerWrapper::m_pLogger;
        quelo::LoggerWrapper::m_pLogger = m_pOldLogger;
        RecordingServerTest::TearDown();
    }

    // A new stand-in answering by the script; the table, read at every request, names its port.
    void Configure(const std::string& sScript)
    {
        m_server.Stop();
        Start("{}");
        const std::string sHost = "127.0.0.1:" + std::to_string(m_server.Port());
        std::ofstream(m_dir.path + "/table.json")
            << "{\"identity\": {\"Server_Event\": \"" + sHost + "\"}, \"script\": {" + sScript + "}}";
        std::filesystem::create_directories(m_dir.path + "/etc/vesk");
        std::ofstream(m_dir.path + "/etc/vesk/servers.conf") << "Server_AuthD=" << sHost << "\n";
        quelo::StorageConf& conf = m_manager.GetStorageConf();
        conf.PK_AccessPoint = "35007001";
        conf.PK_Account = "7";
        conf.HW_Key = "hw-key-secret";
        conf.StorageServer = sHost;
    }

    std::string Log() const { return vktest::ReadWhole(quelo::LoggerWrapper::GetInstance()->FileName()); }

    quelo::Logger* m_pOldLogger = nullptr;
    quelo::RecordManager m_manager;
};

TEST_F(RecordManagerTest, SessionsComeFromTheCacheUnlessReauthenticating)
{
    Configure("");
    const std::string sHost = m_manager.GetStorageConf().StorageServer;
    quelo::Session first, cached, fresh, event;
    ASSERT_TRUE(m_manager.AcquireSession(sHost, first));
    EXPECT_EQ(first.sessionKey, kSessionId);
    EXPECT_EQ(first.server, sHost);
    ASSERT_TRUE(m_manager.AcquireSession(sHost, cached));
    EXPECT_EQ(cached.sessionKey, kSessionId);
    m_manager.GetStorageConf().reauth = true;
    ASSERT_TRUE(m_manager.AcquireSession(sHost, fresh));
    EXPECT_NE(fresh.sessionKey, kSessionId);
    EXPECT_EQ(fresh.sessionKey.size(), 38u);
    ASSERT_TRUE(m_manager.AcquireSession("__EVENT_ANY__", event));
    EXPECT_EQ(event.server, sHost);

    const std::string sLog = Log();
    EXPECT_NE(sLog.find(": Acquired session key: ***.\n"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find(": Acquired session server: " + sHost + ".\n"), std::string::npos) << sLog;
    for (const std::string& s : {std::string(kSessionId), fresh.sessionKey, std::string("hw-key-secret")})
        EXPECT_EQ(sLog.find(s), std::string::npos) << s;
}

TEST_F(RecordManagerTest, ExternalStorageDataTable)
{
    struct Row
    {
        int status;
        const char* body;
        bool ok;
        int method;
        const char* line;  // a line the log must hold
    } rows[] = {
        {200, R"({\"AccessToken\": \"at-secret\", \"FolderId\": \"f\", \"PK_StorageMethod\": \"5\"})", true, 5,
         "\"AccessToken\": \"***\""},
        {200, R"({\"AccessToken\": \"at-secret\"})", true, 0, "\"AccessToken\": \"***\""},
        {200, "not json", true, 0, "not json"},
        {404, "", false, -1, "Account does not have 3rd party storage data set up"},
        {401, "", false, -1, "Session not valid"},
        {500, "", false, -1, "Failed to get external store data."},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.status);
        Configure("\"GET /storage/external-storage/store/data\": [{\"status\": " + std::to_string(r.status) +
                  ", \"body\": \"" + r.body + "\"}]");
        quelo::Session session;
        session.server = m_manager.GetStorageConf().StorageServer;
        session.sessionKey = "sk";
        int method = -1;
        EXPECT_EQ(m_manager.IsAcmEnabled(method, session), r.ok);
        EXPECT_EQ(method, r.method);
        const std::vector<hxtest::Taken> j = Journal();
        ASSERT_FALSE(j.empty());
        EXPECT_EQ(j.back().sPath, "/storage/external-storage/store/data?PK_Account=7");
        const std::string sLog = Log();
        EXPECT_NE(sLog.find(r.line), std::string::npos) << sLog;
        EXPECT_EQ(sLog.find("at-secret"), std::string::npos);
        if (r.status == 500)
        {
            EXPECT_EQ(sLog.find("Session not valid", sLog.rfind("Failed to get external")), std::string::npos);
        }
    }
}
}  // namespace
