// FileUtils::ReadURL against our own HTTP and HTTPS servers on 127.0.0.1, with a CA made for the
// run and named through the settings file as on the board.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FileUtils.h"
#include "KolderTls.h"
#include "LocalHttpServer.h"
#include "TempLog.h"

namespace
{
// The buffer of a fetch as a text, released.
struct Fetched
{
    char* p = nullptr;
    unsigned int size = 12345;
    int code = -1;
    ~Fetched() { free(p); }
    std::string Text() const { return p ? std::string(p, size) : std::string(); }
};

class ReadUrlTest : public TempLogTest
{
protected:
    static void SetUpTestSuite()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_pDir = new hxtest::TempDir();
        s_pCa = new hxtest::TestCa(s_pDir->path);
        s_pHttp = new hxtest::LocalHttpServer();
        s_pHttps = new hxtest::LocalHttpServer();
        const std::string& d = s_pDir->path;
        s_bReady = s_pCa->ok && s_pCa->MakeServerCert("server", "IP:127.0.0.1") && s_pHttp->Start(d + "/http.log") &&
                   s_pHttps->Start(d + "/https.log", d + "/server.pem", d + "/server.key");
    }
    static void TearDownTestSuite()
    {
        delete s_pHttps;
        delete s_pHttp;
        delete s_pCa;
        delete s_pDir;
        KolderTls::SetExtraCaFile("");
        curl_global_cleanup();
    }
    void SetUp() override
    {
        TempLogTest::SetUp();
        ASSERT_TRUE(s_bReady) << "test servers or certificates could not be made";
        KolderTls::SetExtraCaFile("");
    }
    void TearDown() override
    {
        KolderTls::SetExtraCaFile("");
        TempLogTest::TearDown();
    }

    static std::string Http(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_pHttp->Port()) + path;
    }
    static std::string Https(const std::string& path)
    {
        return "https://127.0.0.1:" + std::to_string(s_pHttps->Port()) + path;
    }
    // Every log line so far, as one text.
    std::string Log()
    {
        std::string s;
        for (const std::string& l : Lines())
            s += l + "\n";
        return s;
    }

    static hxtest::TempDir* s_pDir;
    static hxtest::TestCa* s_pCa;
    static hxtest::LocalHttpServer* s_pHttp;
    static hxtest::LocalHttpServer* s_pHttps;
    static bool s_bReady;
};
hxtest::TempDir* ReadUrlTest::s_pDir = nullptr;
hxtest::TestCa* ReadUrlTest::s_pCa = nullptr;
hxtest::LocalHttpServer* ReadUrlTest::s_pHttp = nullptr;
hxtest::LocalHttpServer* ReadUrlTest::s_pHttps = nullptr;
bool ReadUrlTest::s_bReady = false;

TEST_F(ReadUrlTest, AnswersByStatus)
{
    struct Case
    {
        const char* path;
        bool bBuffer;        // a buffer comes back
        std::string sBody;   // its bytes
        int iCode;           // the result code
        bool bLevel1;        // a failure line is written
    } cases[] = {
        {"/hello", true, std::string("hello\0world", 11), 200, false},
        {"/empty", true, "", 200, false},        // an empty answer is a success, not a failure
        {"/redirect", false, "", 302, true},     // not followed, and not taken for the page
        {"/missing", false, "", 404, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Fetched f;
        f.p = FileUtils::ReadURL(Http(c.path), f.size, true, "", "", 10, 0, &f.code);
        EXPECT_EQ(f.p != nullptr, c.bBuffer);
        EXPECT_EQ(f.Text(), c.sBody);
        EXPECT_EQ(f.size, c.sBody.size());
        EXPECT_EQ(f.code, c.iCode);
        if (f.p)
        {
            EXPECT_EQ(f.p[f.size], 0) << "the body is followed by a zero byte";
        }
        bool bFailureLine = !LinesWith(std::string("resp:") + std::to_string(c.iCode) + " user:").empty();
        EXPECT_EQ(bFailureLine, c.bLevel1);
    }
    // The failing answer's body is shown by its first bytes.
    EXPECT_EQ(LinesWith("size 9 " + Http("/missing") + " response: not found").size(), 1u) << Log();
}

TEST_F(ReadUrlTest, OnlyHttpAndHttpsAreFetched)
{
    Fetched f;
    f.p = FileUtils::ReadURL("file:///etc/hostname", f.size, true, "", "", 10, 0, &f.code);
    EXPECT_EQ(f.p, nullptr);
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(f.code, CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(ReadUrlTest, PlaceholderServersAreNotAskedAndSaidOnceAtLevel2)
{
    const struct
    {
        const char* sUrl;
        bool bPlaceholder;
    } cases[] = {
        {"https://plugins.example.invalid/sync_plugins2.php?PK_AccessPoint=1", true},
        {"http://user:pw@Upload.Example.INVALID.:8443/x", true},
        {"codesets.example.invalid", true},
        {"https://invalid/", true},
        {"https://invalid.example.com/", false},
        {"https://example.invalidated.net/", false},
        {"http://127.0.0.1:1/x?next=a.invalid", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUtils::IsPlaceholderUrl(c.sUrl), c.bPlaceholder) << c.sUrl;
    // Asked twice: no request, the lookup's own error, and one line at level 2, none at level 1.
    for (int i = 0; i < 2; ++i)
    {
        Fetched f;
        f.p = FileUtils::ReadURL("https://plugins.example.invalid/get?HW_Key=s3cret", f.size, true, "", "", 10, 0,
                                 &f.code);
        EXPECT_EQ(f.p, nullptr);
        EXPECT_EQ(f.size, 0u);
        EXPECT_EQ(f.code, CURLE_COULDNT_RESOLVE_HOST);
    }
    const auto said = LinesWith("no server is set up for plugins.example.invalid");
    ASSERT_EQ(said.size(), 1u) << Log();
    EXPECT_EQ(said[0].rfind("02\t", 0), 0u) << said[0];
    EXPECT_TRUE(LinesWith("resp:").empty()) << Log();
    EXPECT_TRUE(LinesWith("s3cret").empty()) << Log();
}

TEST_F(ReadUrlTest, SessionAddsBothHeadersAndMethodReplacesGet)
{
    Fetched with, without;
    with.p = FileUtils::ReadURL(Http("/echo"), with.size, true, "", "", 10, 0, &with.code, nullptr, 0,
                                "S3ss10n-id", "PUT");
    without.p = FileUtils::ReadURL(Http("/echo"), without.size, true, "", "", 10, 0, &without.code);
    ASSERT_NE(with.p, nullptr);
    ASSERT_NE(without.p, nullptr);
    EXPECT_NE(with.Text().find("\"method\": \"PUT\""), std::string::npos) << with.Text();
    EXPECT_NE(with.Text().find("\"BruloSession\": \"S3ss10n-id\""), std::string::npos) << with.Text();
    EXPECT_NE(without.Text().find("\"method\": \"GET\""), std::string::npos) << without.Text();
    EXPECT_EQ(without.Text().find("BruloSession"), std::string::npos) << without.Text();
    EXPECT_EQ(Log().find("S3ss10n-id"), std::string::npos) << "the session id reached the log";
}

TEST_F(ReadUrlTest, EmptyExpectKeepsALargeSessionPostFromWaiting)
{
    std::string sBig(1500000, 'x');  // above the size at which libcurl would ask first
    FileUtils::structPostVariables part;
    part.m_pName = "json";
    part.m_pValue = sBig.c_str();
    Fetched f;
    f.p = FileUtils::ReadURL(Http("/echo"), f.size, true, "", "", 10, 0, &f.code, &part, 1, "abc", "POST");
    ASSERT_NE(f.p, nullptr);
    EXPECT_EQ(f.Text().find("Expect"), std::string::npos) << f.Text();
    EXPECT_NE(f.Text().find("multipart/form-data"), std::string::npos) << f.Text();
}

TEST_F(ReadUrlTest, FormPartsCarryTypeAndFileNameAndSkipIncompleteOnes)
{
    const char binary[] = {'J', 'P', 0, 'G', 1};
    FileUtils::structPostVariables parts[4];
    parts[0].m_pName = "json";
    parts[0].m_pValue = "{\"a\":1}";  // length 0: taken up to the zero byte, written back
    parts[1].m_pValue = "no name";    // skipped
    parts[2].m_pName = "no value";    // skipped
    parts[3].m_pName = "snap";
    parts[3].m_pValue = binary;
    parts[3].m_dwLength = sizeof binary;
    parts[3].m_pContentType = "image/jpeg";
    parts[3].m_pFileName = "snap.jpg";
    Fetched f;
    f.p = FileUtils::ReadURL(Http("/form"), f.size, true, "", "", 10, 0, &f.code, parts, 4);
    ASSERT_NE(f.p, nullptr) << f.code;
    EXPECT_EQ(parts[0].m_dwLength, 7u);
    EXPECT_EQ(f.Text(),
              "[{\"name\": \"json\", \"filename\": null, \"content_type\": null, \"size\": 7, \"hex\": \"" +
                  std::string("7b2261223a317d") +
                  "\"}, {\"name\": \"snap\", \"filename\": \"snap.jpg\", \"content_type\": \"image/jpeg\", "
                  "\"size\": 5, \"hex\": \"4a50004701\"}]");
}

TEST_F(ReadUrlTest, BasicAndDigestCredentialsNeverReachTheLog)
{
    struct Case
    {
        const char* path;
        const char* pass;
        const char* body;  // null: refused
    } cases[] = {
        {"/auth", "secret", "auth ok"},
        {"/digest", "secret", "digest ok"},
        {"/auth", "wrongpw", nullptr},
        {"/digest", "wrongpw", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + c.pass);
        Fetched f;
        f.p = FileUtils::ReadURL(Http(c.path), f.size, true, "user", c.pass, 10, 0, &f.code);
        EXPECT_EQ(f.Text(), c.body ? c.body : "");
        EXPECT_EQ(f.code, c.body ? 200 : 401);
    }
    std::string log = Log();
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("wrongpw"), std::string::npos) << log;
    EXPECT_NE(log.find("user:*** pass:***"), std::string::npos) << log;
}

TEST_F(ReadUrlTest, AStoredItemsKeyIsMaskedInTheLoggedUrl)
{
    Fetched f;
    f.p = FileUtils::ReadURL(Http("/hello?PK_Store=81&Key=900081&Format=mp4"), f.size, true, "", "", 10, 0, &f.code);
    const std::string log = Log();
    EXPECT_EQ(log.find("900081"), std::string::npos) << log;
    EXPECT_NE(log.find("PK_Store=81&Key=***&Format=mp4"), std::string::npos) << log;
}

TEST_F(ReadUrlTest, FallbackUrlAfterARefusedConnection)
{
    std::string sRefused = "http://127.0.0.1:" + std::to_string(hxtest::FreePort()) + "/hello";
    Fetched f;
    f.p = FileUtils::ReadURL(sRefused, Http("/hello"), f.size, false, "", "", 10, 0, &f.code);
    ASSERT_NE(f.p, nullptr);
    EXPECT_EQ(f.size, 11u);
    EXPECT_EQ(f.code, 200);
    EXPECT_EQ(LinesWith("resp:0").size(), 1u) << Log();
    EXPECT_EQ(LinesWith("FileUtils::ReadURL " + sRefused + " failed retrying").size(), 1u) << Log();

    Fetched g;  // both fail: the second attempt's reason stands
    g.p = FileUtils::ReadURL(sRefused, Http("/missing"), g.size, false, "", "", 10, 0, &g.code);
    EXPECT_EQ(g.p, nullptr);
    EXPECT_EQ(g.size, 0u);
    EXPECT_EQ(g.code, 404);
}

TEST_F(ReadUrlTest, ServerThatNeverAnswersEndsAtTheTimeOut)
{
    Fetched f;
    f.p = FileUtils::ReadURL(Http("/silent"), f.size, true, "", "", 1, 0, &f.code);
    EXPECT_EQ(f.p, nullptr);
    EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT);
}

TEST_F(ReadUrlTest, TlsPeerIsVerifiedAgainstTheCaNamedInTheSettings)
{
    Fetched refused;
    refused.p = FileUtils::ReadURL(Https("/hello"), refused.size, true, "", "", 10, 0, &refused.code);
    EXPECT_EQ(refused.p, nullptr);
    EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION);

    // The settings file names the CA by its path on the board; the root is put in front.
    auto writeSettings = [&](const std::string& sRoot) {
        std::filesystem::create_directories(sRoot + "/etc/vesk");
        std::filesystem::create_directories(sRoot + "/tmp/log/vesk");
        std::filesystem::copy_file(s_pCa->CaFile(), sRoot + "/etc/vesk/test-ca.pem");
        std::ofstream(sRoot + "/etc/vesk/vesk.conf") << "# local test CA\nCA_FILE=/etc/vesk/test-ca.pem\n";
    };
    writeSettings(m_sDir);
    KolderRoot::Set(m_sDir + "/");  // the same root again: its settings were read already
    Fetched stillRefused;
    stillRefused.p = FileUtils::ReadURL(Https("/hello"), stillRefused.size, true, "", "", 10, 0, &stillRefused.code);
    EXPECT_EQ(stillRefused.code, CURLE_PEER_FAILED_VERIFICATION) << "the settings are read once per root";

    std::string sOther = m_sDir + "/other";
    writeSettings(sOther);
    KolderRoot::Set(sOther);  // a new root: its settings are read at the next handle
    Fetched accepted;
    accepted.p = FileUtils::ReadURL(Https("/hello"), accepted.size, true, "", "", 10, 0, &accepted.code);
    EXPECT_EQ(accepted.code, 200);
    EXPECT_EQ(accepted.size, 11u);
    EXPECT_EQ(KolderTls::ExtraCaFile(), sOther + "/etc/vesk/test-ca.pem");
    KolderRoot::Set(m_sDir);
}
}  // namespace
