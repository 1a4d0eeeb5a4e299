// The HTTP client wrappers against real servers: a plain and two TLS servers of our own on
// 127.0.0.1, with a CA made for the run. Every request is bounded by a 10 s time-out.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "Curl.h"
#include "CurlHttpPost.h"
#include "CurlSlist.h"
#include "JsonObject.h"
#include "KolderTls.h"
#include "LocalHttpServer.h"

using namespace curl;

namespace
{
class CurlServers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_pDir = new hxtest::TempDir();
        s_pCa = new hxtest::TestCa(s_pDir->path);
        s_pHttp = new hxtest::LocalHttpServer();
        s_pHttps = new hxtest::LocalHttpServer();
        s_pWrongName = new hxtest::LocalHttpServer();
        const std::string& d = s_pDir->path;
        s_bReady = s_pCa->ok && s_pCa->MakeServerCert("server", "IP:127.0.0.1") &&
                   s_pCa->MakeServerCert("other", "DNS:other.example") &&
                   s_pHttp->Start(d + "/http.log") &&
                   s_pHttps->Start(d + "/https.log", d + "/server.pem", d + "/server.key") &&
                   s_pWrongName->Start(d + "/other.log", d + "/other.pem", d + "/other.key");
    }

    static void TearDownTestSuite()
    {
        delete s_pWrongName;
        delete s_pHttps;
        delete s_pHttp;
        delete s_pCa;
        delete s_pDir;
        KolderTls::SetExtraCaFile("");
        curl_global_cleanup();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_bReady) << "test servers or certificates could not be made";
        KolderTls::SetExtraCaFile("");
    }
    void TearDown() override { KolderTls::SetExtraCaFile(""); }

    static std::string HttpUrl(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_pHttp->Port()) + path;
    }
    static std::string HttpsUrl(const std::string& path)
    {
        return "https://127.0.0.1:" + std::to_string(s_pHttps->Port()) + path;
    }

    // A handle set up as the uploads set theirs up, for a GET of the URL.
    static void Prepare(Curl& c, const std::string& url, std::string& body, std::string& headers)
    {
        ASSERT_TRUE(c.isValid());
        EXPECT_EQ(c.setUrl(url), CurlCodeOK);
        EXPECT_EQ(c.setResultString(body), CurlCodeOK);
        EXPECT_EQ(c.setResultHeaderString(headers), CurlCodeOK);
        EXPECT_EQ(c.setNoSignal(true), CurlCodeOK);
        EXPECT_EQ(c.setTimeout(10), CurlCodeOK);
    }

    static hxtest::TempDir* s_pDir;
    static hxtest::TestCa* s_pCa;
    static hxtest::LocalHttpServer* s_pHttp;
    static hxtest::LocalHttpServer* s_pHttps;
    static hxtest::LocalHttpServer* s_pWrongName;
    static bool s_bReady;
};

hxtest::TempDir* CurlServers::s_pDir = nullptr;
hxtest::TestCa* CurlServers::s_pCa = nullptr;
hxtest::LocalHttpServer* CurlServers::s_pHttp = nullptr;
hxtest::LocalHttpServer* CurlServers::s_pHttps = nullptr;
hxtest::LocalHttpServer* CurlServers::s_pWrongName = nullptr;
bool CurlServers::s_bReady = false;

TEST_F(CurlServers, GetCollectsBodyWithZeroBytesAndHeaders)
{
    Curl c;
    std::string body = "stale", headers = "stale";
    Prepare(c, HttpUrl("/hello"), body, headers);
    ASSERT_EQ(c.perform(), CurlCodeOK);
    EXPECT_EQ(body, std::string("hello\0world", 11));
    EXPECT_NE(headers.find(" 200 "), std::string::npos) << headers;
    EXPECT_NE(headers.find("Content-Length: 11"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("hello"), std::string::npos) << "the body went into the header text";
    EXPECT_EQ(c.getResponseCode(), HttpCodeOK);
    EXPECT_EQ(Curl::httpCodeToString(c.getResponseCode()), "HttpCodeOK (200)");
}

TEST_F(CurlServers, FetchBodyFalseAsksForNoBody)
{
    Curl c;
    std::string body, headers;
    Prepare(c, HttpUrl("/hello"), body, headers);
    EXPECT_EQ(c.setFetchBody(false), CurlCodeOK);
    ASSERT_EQ(c.perform(), CurlCodeOK);
    EXPECT_TRUE(body.empty());
    EXPECT_NE(headers.find("Content-Length: 11"), std::string::npos) << headers;
}

TEST_F(CurlServers, ResponseCodeIsZeroBeforeAnyRequestAndNamesA404)
{
    Curl c;
    EXPECT_EQ(static_cast<int>(c.getResponseCode()), 0);
    std::string body, headers;
    Prepare(c, HttpUrl("/nothing-here"), body, headers);
    ASSERT_EQ(c.perform(), CurlCodeOK);  // only the status tells the failure
    EXPECT_EQ(Curl::httpCodeToString(c.getResponseCode()), "HttpCodeNotFound (404)");
}

TEST_F(CurlServers, HeaderListReachesTheServer)
{
    CurlSlist list;
    list.append("X-Hubrix-One: first").append("X-Hubrix-Two: second value");
    Curl c;
    std::string body, headers;
    Prepare(c, HttpUrl("/headers"), body, headers);
    EXPECT_EQ(c.setHttpHeader(list), CurlCodeOK);
    ASSERT_EQ(c.perform(), CurlCodeOK);
    EXPECT_NE(body.find("X-Hubrix-One: first\n"), std::string::npos) << body;
    EXPECT_NE(body.find("X-Hubrix-Two: second value\n"), std::string::npos) << body;
}

TEST_F(CurlServers, MultipartPostCarriesNamedPartsWithBinaryContents)
{
    const std::string json = "{\"camera\":3}";
    const std::string data("\x00\x01\xff\x00payload", 11);
    CurlHttpPost form;
    EXPECT_EQ(form.add(CurlFormOptCopyName, "json", CurlFormOptCopyContents, json.c_str(),
                       CurlFormOptContentsLength, static_cast<unsigned>(json.size())),
              CurlFormCodeOK);
    EXPECT_EQ(form.add(CurlFormOptCopyName, "Data", CurlFormOptCopyContents, data.data(),
                       CurlFormOptContentsLength, static_cast<unsigned>(data.size())),
              CurlFormCodeOK);
    // A length given as a text never reaches past its contents.
    EXPECT_EQ(form.add(CurlFormOptCopyName, "capped", CurlFormOptCopyContents, "abc",
                       CurlFormOptContentsLength, "999"),
              CurlFormCodeOK);
    // An option outside the three ends the arguments: the name after it is not seen.
    EXPECT_EQ(form.add(CurlFormOptCopyName, "cut", CurlFormOptCopyContents, "kept",
                       static_cast<CurlFormOpt>(7), "ignored", CurlFormOptCopyName, "second name"),
              CurlFormCodeOK);

    Curl c;
    std::string body, headers;
    Prepare(c, HttpUrl("/form"), body, headers);
    EXPECT_EQ(c.setHttpPost(form), CurlCodeOK);
    ASSERT_EQ(c.perform(), CurlCodeOK);
    ASSERT_EQ(c.getResponseCode(), HttpCodeOK);

    json::JsonObject parts = json::JsonObject::parse(body);
    ASSERT_EQ(parts.arrayLength(), 4) << body;
    struct Expect
    {
        const char* name;
        const char* hex;
    } expected[] = {
        {"json", "7b2263616d657261223a337d"},
        {"Data", "0001ff007061796c6f6164"},
        {"capped", "616263"},
        {"cut", "6b657074"},
    };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(parts[i]["name"].getString(), expected[i].name) << body;
        EXPECT_EQ(parts[i]["hex"].getString(), expected[i].hex) << body;
        // These parts are plain form fields: no file name, no content type of their own.
        EXPECT_EQ(parts[i]["filename"].getType(), json::JsonTypeNull) << body;
    }
}

TEST_F(CurlServers, BasicAuthenticationFromTheUrl)
{
    struct Row
    {
        const char* userInfo;
        long auth;
        int status;
    } rows[] = {
        {"user:secret@", CurlAuthBasic, 200},
        {"user:secret@", CurlAuthBasic | CurlAuthDigest, 200},
        {"user:wrong@", CurlAuthBasic, 401},
        {"", CurlAuthBasic, 401},
        {"user:secret@", CurlAuthDigest, 401},  // the server offers Basic only
    };
    for (const Row& r : rows)
    {
        Curl c;
        std::string body, headers;
        Prepare(c, "http://" + std::string(r.userInfo) + "127.0.0.1:" + std::to_string(s_pHttp->Port()) + "/auth",
                body, headers);
        EXPECT_EQ(c.setHttpAuth(r.auth), CurlCodeOK);
        ASSERT_EQ(c.perform(), CurlCodeOK) << r.userInfo;
        EXPECT_EQ(static_cast<int>(c.getResponseCode()), r.status) << r.userInfo << " " << r.auth;
    }
}

// A handle that follows redirects takes its credentials (user and password, or an Authorization
// header set by hand) only to the origin it was given: libcurl's own rule, which no setter of
// curl::Curl lifts. A redirect within the origin keeps them.
TEST_F(CurlServers, FollowedRedirectsCarryCredentialsOnlyWithinTheOrigin)
{
    hxtest::LocalHttpServer other;
    ASSERT_TRUE(other.Start(s_pDir->path + "/other-host.log", "", "", {"--host", "127.0.0.2"}));
    const std::string otherHost = "http://127.0.0.2:" + std::to_string(other.Port());
    struct Row
    {
        const char* name;
        const char* auth;     // how the credentials are given: "basic", "digest" or "header"
        bool otherOrigin;     // the redirect leads to 127.0.0.2
        const char* target;   // the path redirected to
        int status;           // of the last answer
        bool headerArrives;   // the hand-set header reached the last request
    } rows[] = {
        {"Basic, to another host", "basic", true, "/auth", 401, false},
        {"Basic, within the origin", "basic", false, "/auth", 200, false},
        {"Digest, to another host", "digest", true, "/digest", 401, false},
        {"Digest, within the origin", "digest", false, "/digest", 200, false},
        {"a header by hand, to another host", "header", true, "/headers", 200, false},
        {"a header by hand, within the origin", "header", false, "/headers", 200, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const std::string target = (r.otherOrigin ? otherHost : HttpUrl("")) + r.target;
        std::string query = "/goto?to=" + target;
        if (std::string(r.auth) != "header")
            query += std::string("&auth=") + r.auth;
        Curl c;
        std::string body, headers;
        Prepare(c, HttpUrl(query), body, headers);
        EXPECT_EQ(c.setFollowLocation(true), CurlCodeOK);
        CurlSlist list;
        if (std::string(r.auth) == "header")
        {
            list.append("Authorization: Bearer hand-set-token");
            EXPECT_EQ(c.setHttpHeader(list), CurlCodeOK);
        }
        else
        {
            EXPECT_EQ(c.setHttpAuth(std::string(r.auth) == "basic" ? CurlAuthBasic : CurlAuthDigest), CurlCodeOK);
            EXPECT_EQ(c.setUserName("user"), CurlCodeOK);
            EXPECT_EQ(c.setPassword("secret"), CurlCodeOK);
        }
        ASSERT_EQ(c.perform(), CurlCodeOK);
        EXPECT_EQ(static_cast<int>(c.getResponseCode()), r.status) << body;
        if (std::string(r.auth) == "header")
        {
            EXPECT_EQ(body.find("hand-set-token") != std::string::npos, r.headerArrives) << body;
        }
        // The redirect was followed: the last answer came from the target.
        EXPECT_EQ(headers.find(" 302 ") != std::string::npos, true) << headers;
    }
}

TEST_F(CurlServers, VerboseTraceLeavesOutHeadersAndCredentials)
{
    Curl c;
    std::string body, headers;
    Prepare(c, "http://user:secret@127.0.0.1:" + std::to_string(s_pHttp->Port()) + "/auth", body, headers);
    EXPECT_EQ(c.setHttpAuth(CurlAuthBasic), CurlCodeOK);
    EXPECT_EQ(c.setVerbose(true), CurlCodeOK);
    testing::internal::CaptureStderr();
    CurlCode code = c.perform();
    std::string trace = testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, CurlCodeOK);
    EXPECT_EQ(body, "auth ok");
    EXPECT_FALSE(trace.empty()) << "verbose gave no trace at all";
    EXPECT_EQ(trace.find("Authorization"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("dXNlcjpzZWNyZXQ"), std::string::npos) << trace;  // base64 of user:secret
    EXPECT_EQ(trace.find("auth ok"), std::string::npos) << trace;
}

TEST_F(CurlServers, OnlyHttpAndHttpsAreSpoken)
{
    for (bool viaRedirect : {false, true})
    {
        Curl c;
        std::string body, headers;
        Prepare(c, viaRedirect ? HttpUrl("/to-file") : "file:///etc/hostname", body, headers);
        EXPECT_EQ(c.setFollowLocation(true), CurlCodeOK);
        EXPECT_EQ(c.perform(), CurlCodeUnsupportedProtocol) << viaRedirect;
        EXPECT_TRUE(body.empty()) << body;
    }
}

TEST_F(CurlServers, TlsServerIsRefusedUntilItsCaIsNamed)
{
    struct Row
    {
        bool setCa;
        bool askNoChecks;  // the callers' request to switch the checks off changes nothing
        CurlCode expected;
    } rows[] = {
        {false, false, CurlCodeSslCacert},
        {false, true, CurlCodeSslCacert},
        {true, false, CurlCodeOK},
        {true, true, CurlCodeOK},
    };
    for (const Row& r : rows)
    {
        KolderTls::SetExtraCaFile(r.setCa ? s_pCa->CaFile() : "");
        Curl c;  // the CA file is taken when the handle is made
        std::string body, headers;
        Prepare(c, HttpsUrl("/hello"), body, headers);
        if (r.askNoChecks)
        {
            EXPECT_EQ(c.setSslVerifyPeer(false), CurlCodeOK);
            EXPECT_EQ(c.setSslVerifyHost(false), CurlCodeOK);
        }
        EXPECT_EQ(c.setSslVersion(CurlSslVersionTlsV1), CurlCodeOK);
        EXPECT_EQ(c.perform(), r.expected) << r.setCa << r.askNoChecks;
        if (r.expected == CurlCodeOK)
            EXPECT_EQ(body, std::string("hello\0world", 11));
        else
            EXPECT_TRUE(body.empty());
    }
}

TEST_F(CurlServers, TlsHostNameIsCheckedEvenWhenAskedNotTo)
{
    KolderTls::SetExtraCaFile(s_pCa->CaFile());
    Curl c;
    std::string body, headers;
    Prepare(c, "https://127.0.0.1:" + std::to_string(s_pWrongName->Port()) + "/hello", body, headers);
    EXPECT_EQ(c.setSslVerifyHost(false), CurlCodeOK);
    EXPECT_EQ(c.perform(), CurlCodeSslCacert);
    EXPECT_TRUE(body.empty());
}

TEST_F(CurlServers, ResetAndCloneKeepTheTlsChecks)
{
    KolderTls::SetExtraCaFile(s_pCa->CaFile());
    Curl c;
    std::string body, headers;
    Prepare(c, HttpsUrl("/hello"), body, headers);

    Curl copy = c.clone();
    ASSERT_TRUE(copy.isValid());
    EXPECT_EQ(copy.perform(), CurlCodeOK);  // the clone has the URL and the result texts
    EXPECT_EQ(body, std::string("hello\0world", 11));

    c.reset();
    KolderTls::SetExtraCaFile("");
    Curl fresh;  // without the CA the same server is refused
    Prepare(fresh, HttpsUrl("/hello"), body, headers);
    EXPECT_EQ(fresh.perform(), CurlCodeSslCacert);

    // After reset every option is gone but the checks, with the CA file set when it was reset.
    Prepare(c, HttpsUrl("/hello"), body, headers);
    EXPECT_EQ(c.perform(), CurlCodeOK);
}

TEST_F(CurlServers, ConnectOnlyThenSendAndReceive)
{
    Curl c;
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(c.setUrl(HttpUrl("/")), CurlCodeOK);
    EXPECT_EQ(c.setConnectOnly(true), CurlCodeOK);
    EXPECT_EQ(c.setTimeout(10), CurlCodeOK);
    ASSERT_EQ(c.perform(), CurlCodeOK);

    const std::string request = "GET /hello HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    size_t sent = 0;
    ASSERT_EQ(c.send(request.data(), request.size(), sent), CurlCodeOK);
    EXPECT_EQ(sent, request.size());

    std::string answer;
    char buf[512];
    for (int i = 0; i < 200 && answer.find("world") == std::string::npos; ++i)  // at most ~10 s
    {
        size_t got = 0;
        CurlCode code = c.receive(buf, sizeof buf, got);
        if (code == CurlCodeAgain)
        {
            usleep(50000);
            continue;
        }
        ASSERT_EQ(code, CurlCodeOK);
        if (got == 0)
            break;
        answer.append(buf, got);
    }
    EXPECT_EQ(answer.compare(0, 13, "HTTP/1.1 200 "), 0) << answer;
    EXPECT_NE(answer.find(std::string("hello\0world", 11)), std::string::npos) << answer;
}

TEST(Curl, WriteDataToStringAppendsEveryByte)
{
    std::string s = "ab";
    const char data[] = {'x', '\0', 'y', 'z'};
    EXPECT_EQ(Curl::writeDataToString(data, 1, 3, &s), 3u);
    EXPECT_EQ(s, std::string("abx\0y", 5));
    EXPECT_EQ(Curl::writeDataToString(data, 2, 2, &s), 4u);
    EXPECT_EQ(s, std::string("abx\0yx\0yz", 9));
    EXPECT_EQ(Curl::writeDataToString(data, 1, 0, &s), 0u);
    EXPECT_EQ(s.size(), 9u);
}

TEST(Curl, AHandleTakenOverAsNullIsInvalid)
{
    Curl c(nullptr);
    EXPECT_FALSE(c.isValid());
    Curl made;
    EXPECT_TRUE(made.isValid());
    Curl moved(std::move(made));
    EXPECT_TRUE(moved.isValid());
    EXPECT_FALSE(made.isValid());
}
}  // namespace
