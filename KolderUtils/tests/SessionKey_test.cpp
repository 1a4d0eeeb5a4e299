// The cloud session client against two local HTTPS servers standing in for the authentication and
// session servers; they answer as a behaviour file says and record every request.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "KolderClock.h"
#include "KolderRoot.h"
#include "KolderTls.h"
#include "LocalHttpServer.h"
#include "SessionKey.h"
#include "StringUtils.h"

namespace
{
const std::string kSid = "0123456789abcdef0123456789abcdef012345";  // 38 characters
const std::string kHwKey = "k+y/with=odd&chars";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Lines(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

std::string B64(const std::string& s)
{
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < s.size(); i += 3)
    {
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == s.size())
    {
        unsigned v = (unsigned char)s[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    }
    else if (i + 2 == s.size())
    {
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

class SessionKeyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_pDir = new hxtest::TempDir();
        s_pCa = new hxtest::TestCa(s_pDir->path);
        const std::string& d = s_pDir->path;
        s_bReady = s_pCa->ok && s_pCa->MakeServerCert("server", "IP:127.0.0.1");
        for (int i = 0; i < 2 && s_bReady; ++i)
        {
            std::string n = std::to_string(i);
            s_pServer[i] = new hxtest::LocalHttpServer();
            s_bReady = s_pServer[i]->Start(d + "/log" + n, d + "/server.pem", d + "/server.key",
                                           {"--behaviour", d + "/behaviour" + n, "--record", d + "/record" + n});
        }
    }
    static void TearDownTestSuite()
    {
        delete s_pServer[0];
        delete s_pServer[1];
        delete s_pCa;
        delete s_pDir;
        KolderTls::SetExtraCaFile("");
        curl_global_cleanup();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_bReady) << "test servers or certificates could not be made";
        m_sRoot = m_dir.path;
        KolderRoot::Set(m_sRoot);
        SessionKey::ResetState();
        std::filesystem::create_directories(m_sRoot + "/etc/vesk");
        std::filesystem::copy_file(s_pCa->CaFile(), m_sRoot + "/etc/vesk/ca.pem");
        Write("/etc/vesk/vesk.conf", "CA_FILE=/etc/vesk/ca.pem\nCURL_MAX_TIME=10\nCURL_CONNECT_TIMEOUT=5\n");
        Write("/etc/vesk/servers.conf", "Server_AuthD=" + Host(0) + "\n");
        Write("/etc/vesk/PK_AccessPoint", "12345\n");
        Write("/etc/vesk/PK_Account", "777\n");
        for (int i = 0; i < 2; ++i)
        {
            Behave(i, 200, Reply(Identity()), 200, kSid);
            std::ofstream(s_pDir->path + "/record" + std::to_string(i), std::ios::trunc);
        }
        KolderClock::Freeze(1700000000);
    }
    void TearDown() override
    {
        KolderClock::Reset();
        KolderRoot::Set("");
        KolderTls::SetExtraCaFile("");
    }

    static std::string Host(int i) { return "127.0.0.1:" + std::to_string(s_pServer[i]->Port()); }
    void Write(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sRoot + path).parent_path());
        std::ofstream(m_sRoot + path) << text;
    }
    static void Behave(int i, int authStatus, const std::string& authBody, int sessionStatus,
                       const std::string& sessionBody)
    {
        std::ofstream(s_pDir->path + "/behaviour" + std::to_string(i))
            << "{\"auth\": [" << authStatus << ", \"" << StringUtils::Replace(authBody, "\"", "\\\"")
            << "\"], \"session\": [" << sessionStatus << ", \"" << sessionBody << "\"]}";
    }
    static std::string Record(int i) { return ReadAll(s_pDir->path + "/record" + std::to_string(i)); }
    static std::string Identity(const std::string& extra = "")
    {
        return B64("{\"PK_Device\": 12345, \"PK_Account\": 777, \"Expires\": 1700003600, \"Server_Device\": \"" +
                   Host(0) + "\", \"Server_Device_Alt\": \"" + Host(1) +
                   "\", \"Permissions\": [{\"PK_Permission\": 3}, 7, {\"PK_Permission\": 9}]" + extra + "}");
    }
    static std::string Reply(const std::string& identity)
    {
        return "{\"Identity\": \"" + identity + "\", \"IdentitySignature\": \"SiG\"}";
    }
    std::string Call(GSKerr& err, const std::string& server, bool force = false)
    {
        m_sId.clear();
        m_sServer.clear();
        m_perms.clear();
        return SessionKey::GetSessionKey(err, server.c_str(), 1, "12345", kHwKey.c_str(), m_sId, m_sServer, m_perms,
                                         force);
    }

    hxtest::TempDir m_dir;
    std::string m_sRoot;
    std::string m_sId, m_sServer;
    std::list<int> m_perms;

    static hxtest::TempDir* s_pDir;
    static hxtest::TestCa* s_pCa;
    static hxtest::LocalHttpServer* s_pServer[2];
    static bool s_bReady;
};
hxtest::TempDir* SessionKeyTest::s_pDir = nullptr;
hxtest::TestCa* SessionKeyTest::s_pCa = nullptr;
hxtest::LocalHttpServer* SessionKeyTest::s_pServer[2] = {nullptr, nullptr};
bool SessionKeyTest::s_bReady = false;

TEST_F(SessionKeyTest, FirstCallLogsInSecondUsesTheCacheForceLogsInAnew)
{
    GSKerr err = -1;
    testing::internal::CaptureStderr();
    std::string r = Call(err, Host(0));
    std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r, kSid + "\t" + Host(0));
    EXPECT_EQ(m_sId, kSid);
    EXPECT_EQ(m_sServer, Host(0));
    EXPECT_EQ(m_perms, (std::list<int>{3, 9}));

    std::string rec = Record(0);
    EXPECT_EQ(Lines(rec), 2) << rec;
    // The hardware key stays in the query, URL-encoded.
    EXPECT_NE(rec.find("\"/authd/auth/device/12345?HWKey=k%2By/with%3Dodd%26chars\""), std::string::npos) << rec;
    EXPECT_NE(rec.find("\"BruloAuth\": \"" + Identity() + "\""), std::string::npos) << rec;
    EXPECT_NE(rec.find("\"BruloAuthSig\": \"SiG\""), std::string::npos) << rec;
    EXPECT_EQ(stderrText.find(kHwKey), std::string::npos);

    // The cache: a private folder of private files.
    std::string dir = m_sRoot + "/tmp/tokens/";
    EXPECT_EQ(ReadAll(dir + "d12345"), "1700003600\n" + Identity() + "\nSiG");
    EXPECT_EQ(ReadAll(dir + "servers_d12345"), "Server_Account=\nServer_Account_Alt=\nServer_Event=\n"
                                               "Server_Event_Alt=\nServer_Device=" +
                                                   Host(0) + "\nServer_Device_Alt=" + Host(1) + "\n");
    EXPECT_EQ(ReadAll(dir + "ds12345_" + Host(0)), "1700003600\n" + kSid);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char* f : {"d12345", "servers_d12345"})
    {
        ASSERT_EQ(stat((dir + f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }

    err = -1;
    EXPECT_EQ(Call(err, Host(0)), kSid + "\t" + Host(0));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Lines(Record(0)), 2) << "the cached session was used";
    EXPECT_EQ(Call(err, "__DEVICE_PRIMARY__"), kSid + "\t" + Host(0));
    EXPECT_EQ(Lines(Record(0)), 2) << "a selector finds the same cached session";

    EXPECT_EQ(Call(err, Host(0), true), kSid + "\t" + Host(0));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Lines(Record(0)), 4) << "force logs in and asks for a session anew";

    // Once the token has expired, the next call logs in again.
    KolderClock::Advance(3600 * 1000LL);
    EXPECT_EQ(Call(err, Host(0)), kSid + "\t" + Host(0));
    EXPECT_EQ(Lines(Record(0)), 6);
}

TEST_F(SessionKeyTest, ErrorCodesFromTheAnswers)
{
    const std::string noServers = B64("{\"PK_Device\": 12345, \"PK_Account\": 777, \"Expires\": 1700003600}");
    struct Case
    {
        const char* what;
        std::string server;  // "" means Host(0)
        int authStatus;
        std::string authBody;
        int sessionStatus;
        std::string sessionBody;
        GSKerr expected;
    } cases[] = {
        {"auth 400", "", 400, "bad", 200, kSid, 6},
        {"auth 404", "", 404, "none", 200, kSid, 7},
        {"auth 500, one server", "", 500, "oops", 200, kSid, 8},
        {"auth reply not json", "", 200, "not json", 200, kSid, 9},
        {"auth reply without signature", "", 200, "{\"Identity\": \"" + Identity() + "\"}", 200, kSid, 9},
        {"token without name", "", 200, Reply(B64("{\"Expires\": 5}")), 200, kSid, 9},
        {"backup asked, token has none", "__EVENT_BACKUP__", 200, Reply(Identity()), 200, kSid, 9},
        {"no device server anywhere", "__DEVICE_PRIMARY__", 200, Reply(noServers), 200, kSid, 10},
        {"session 401", "", 200, Reply(Identity()), 401, "no", 11},
        {"session id of 37", "", 200, Reply(Identity()), 200, kSid.substr(1), 12},
        {"session id of 39", "", 200, Reply(Identity()), 200, kSid + "x", 12},
        {"session 503", "", 200, Reply(Identity()), 503, kSid, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Behave(0, c.authStatus, c.authBody, c.sessionStatus, c.sessionBody);
        GSKerr err = 0;
        m_sId = "old";
        testing::internal::CaptureStderr();
        std::string r = SessionKey::GetSessionKey(err, (c.server.empty() ? Host(0) : c.server).c_str(), 1, "12345",
                                                  kHwKey.c_str(), m_sId, m_sServer, m_perms, true);
        std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, "");
        EXPECT_EQ(err, c.expected);
        EXPECT_EQ(m_sId, "old") << "a failure leaves the out-texts alone";
        EXPECT_EQ(stderrText.find(kHwKey), std::string::npos);
        EXPECT_EQ(stderrText.find("SiG"), std::string::npos);
        if (c.expected == 8)
        {
            EXPECT_NE(stderrText.find(", is backup: 0"), std::string::npos) << stderrText;
        }
    }

    // No authentication server configured at all.
    std::filesystem::remove(m_sRoot + "/etc/vesk/servers.conf");
    SessionKey::ResetState();
    GSKerr err = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(err, Host(0)), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: no AuthD servers in servers.conf or ROM servers.conf files\n");
    EXPECT_EQ(err, 4);
    // Asked again while there are still none: the same failure, without a second line.
    err = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(err, Host(0)), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(err, 4);
}

TEST_F(SessionKeyTest, HasAuthServerReadsTheFilesOnly)
{
    const struct
    {
        const char* sConf;  // servers.conf, or null for none
        bool bDevice, bUser;
    } cases[] = {
        {nullptr, false, false},
        {"Server_AuthD=a.test\n", true, false},
        {"Server_AuthA_Alt= b.test \n", false, true},
        {"Server_AuthD=  \nServer_AuthA=\n", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sConf ? c.sConf : "no servers.conf");
        std::filesystem::remove(m_sRoot + "/etc/vesk/servers.conf");
        if (c.sConf)
            Write("/etc/vesk/servers.conf", c.sConf);
        testing::internal::CaptureStderr();
        EXPECT_EQ(SessionKey::HasAuthServer(true), c.bDevice);
        EXPECT_EQ(SessionKey::HasAuthServer(false), c.bUser);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a question, not a login";
    }
}

TEST_F(SessionKeyTest, AnySelectorFallsBackToTheBackupServer)
{
    Behave(0, 200, Reply(Identity()), 503, "down");
    GSKerr err = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(err, "__DEVICE_ANY__"), kSid + "\t" + Host(1));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(m_sServer, Host(1));
    EXPECT_EQ(ReadAll(m_sRoot + "/tmp/tokens/ds12345_" + Host(1)), "1700003600\n" + kSid);
    EXPECT_FALSE(std::filesystem::exists(m_sRoot + "/tmp/tokens/ds12345_" + Host(0)));
    EXPECT_EQ(Lines(Record(1)), 1);
}

TEST_F(SessionKeyTest, SecondAuthServerAfterARefusedConnection)
{
    Write("/etc/vesk/servers.conf", "Server_AuthD=127.0.0.1:1\nServer_AuthD_Alt=" + Host(1) +
                                        "\nUse_Server_AuthD_Alt=0\n");  // odd serial, flag 0: primary first
    GSKerr err = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(err, Host(0)), kSid + "\t" + Host(0));
    std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, 0);
    EXPECT_NE(stderrText.find("ERROR: failed to get auth token from: 127.0.0.1:1, curl/http: 7/0, is backup: 0"),
              std::string::npos)
        << stderrText;
    EXPECT_EQ(Lines(Record(1)), 1);
}

TEST_F(SessionKeyTest, AccountMismatchRunsTheSyncScriptWithTheNumberOnly)
{
    std::string log = m_sRoot + "/sync.log";
    Write("/usr/bin/quelo-service-sync_account.sh", "#!/bin/sh\necho \"$#:$1\" >> " + log + "\n");
    std::filesystem::permissions(m_sRoot + "/usr/bin/quelo-service-sync_account.sh",
                                 std::filesystem::perms::owner_all);
    GSKerr err = -1;
    Call(err, Host(0));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ReadAll(log), "") << "the stored account matches the token's";

    Write("/etc/vesk/PK_Account", "555\n");
    Call(err, Host(0));  // a cached session: the account is not looked at
    EXPECT_EQ(ReadAll(log), "");
    Call(err, "__DEVICE_PRIMARY__");  // gets past the early lookup
    EXPECT_EQ(ReadAll(log), "1:777\n");

    // An account that is not a number never reaches the script.
    Behave(0, 200, Reply(Identity(", \"PK_Account\": \"7;touch x\"")), 200, kSid);
    testing::internal::CaptureStderr();
    Call(err, Host(0), true);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ReadAll(log), "1:777\n");
}

TEST_F(SessionKeyTest, UnsafeNamesAreNotCached)
{
    Behave(0, 200, Reply(B64("{\"PK_Device\": \"../x\", \"Expires\": 1700003600}")), 200, kSid);
    GSKerr err = -1;
    EXPECT_EQ(Call(err, Host(0)), kSid + "\t" + Host(0));
    EXPECT_FALSE(std::filesystem::exists(m_sRoot + "/tmp/x"));
    EXPECT_FALSE(std::filesystem::exists(m_sRoot + "/tmp/tokens/ds../x_" + Host(0)));
}

TEST(SessionKeyParseFile, KeysAndValuesAsWritten)
{
    hxtest::TempDir dir;
    KolderRoot::Set(dir.path);
    std::ofstream(dir.path + "/a.conf") << "# c\n/x=1\nnoequals\n k = v \nurl=https://host\nk2=a//b\nk2=c\n";
    std::map<std::string, std::string> v;
    EXPECT_TRUE(SessionKey::ParseFile("/a.conf", v));
    EXPECT_EQ(v, (std::map<std::string, std::string>{{" k ", " v "}, {"url", "https:"}, {"k2", "c"}}));
    EXPECT_FALSE(SessionKey::ParseFile("/missing.conf", v));
    EXPECT_TRUE(v.empty());
    KolderRoot::Set("");
    std::string blanks = " \t\r\n";
    EXPECT_EQ(SessionKey::TrimSpaces(blanks), "");
    EXPECT_EQ(SessionKey::GetSetting("OTHER"), "");
    EXPECT_NE(SessionKey::GetSetting("SERVER_ENERGY_PRIMARY"), "");
}

TEST(SessionKeyGetSetting, ServersConfNamesTheEnergyServers)
{
    hxtest::TempDir dir;
    KolderRoot::Set(dir.path);
    std::filesystem::create_directories(dir.path + "/etc/vesk");
    const std::string sBuiltIn = SessionKey::GetSetting("SERVER_ENERGY_PRIMARY");
    EXPECT_EQ(SessionKey::GetSetting("SERVER_ENERGY_ALT"), "");
    std::ofstream(dir.path + "/etc/vesk/servers.conf") << "SERVER_ENERGY_ALT= alt.test:8443 \nOTHER=x\n";
    EXPECT_EQ(SessionKey::GetSetting("SERVER_ENERGY_PRIMARY"), sBuiltIn);  // absent: built in
    EXPECT_EQ(SessionKey::GetSetting("SERVER_ENERGY_ALT"), "alt.test:8443");
    EXPECT_EQ(SessionKey::GetSetting("OTHER"), "");                         // only the energy keys
    std::ofstream(dir.path + "/etc/vesk/servers.conf") << "SERVER_ENERGY_PRIMARY=\n";
    EXPECT_EQ(SessionKey::GetSetting("SERVER_ENERGY_PRIMARY"), "");          // there, and empty
    KolderRoot::Set("");
}
}  // namespace
