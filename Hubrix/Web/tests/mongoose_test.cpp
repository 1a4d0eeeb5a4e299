// The web server's options, address list, registrations, passwords files and Digest nonces.
// Request parsing and real clients are covered end to end in tests/test_web_server.py.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "Web/mongoose.h"
#include "Web/mongoose_internal.h"

namespace
{
int FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&sa, sizeof(sa));
    socklen_t len = sizeof(sa);
    getsockname(s, (sockaddr*)&sa, &len);
    close(s);
    return ntohs(sa.sin_port);
}

bool CanConnect(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    bool ok = connect(s, (sockaddr*)&sa, sizeof(sa)) == 0;
    close(s);
    return ok;
}

// Sends one request and returns all of the answer.
std::string Request(int port, const std::string& text)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    std::string out;
    if (connect(s, (sockaddr*)&sa, sizeof(sa)) == 0 && send(s, text.data(), text.size(), 0) == (ssize_t)text.size())
    {
        char buf[4096];
        ssize_t n;
        while ((n = recv(s, buf, sizeof(buf), 0)) > 0)
            out.append(buf, (size_t)n);
    }
    close(s);
    return out;
}

std::string Md5(const std::string& s)
{
    char out[33];
    mg_md5binary(out, s.data(), (int)s.size());
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void Ok(mg_connection* conn, const mg_request_info* ri, void*)
{
    mg_printf(conn, "HTTP/1.1 200 OK\r\n\r\nuser=%s", ri->auth_user ? ri->auth_user : "-");
}

class MongooseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hx_web_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_sDir = tmpl;
        // The process's logger is made by its first user without a lock: made here, before the
        // server's threads can log at once (two would each make one, and one would leak).
        HX::LoggerWrapper::GetInstance();
        m_ctx = mg_start();
        ASSERT_NE(m_ctx, nullptr);
    }
    void TearDown() override
    {
        mg_stop(m_ctx);
        KolderClock::Reset();
        std::filesystem::remove_all(m_sDir);
    }
    std::string m_sDir;
    mg_context* m_ctx = nullptr;
};

TEST(MongooseAcl, Table)
{
    struct Case
    {
        const char* list;
        const char* client;
        int expected;
    } cases[] = {
        {"+127.0.0.1", "127.0.0.1", 1},
        {"+127.0.0.1", "127.0.0.2", 0},
        {"", "127.0.0.1", 0},
        {"+10.0.0.0/8", "10.1.2.3", 1},
        {"+10.0.0.5/8", "10.0.0.5", 0},
        {"+0.0.0.0/0", "192.168.1.9", 1},
        {"+10.0.0.0/8,-10.1.0.0/16", "10.1.2.3", 0},
        {"-10.1.0.0/16,+10.0.0.0/8", "10.1.2.3", 1},
        {"127.0.0.1", "127.0.0.1", -1},
        {"*127.0.0.1", "127.0.0.1", -1},
        {"+300.0.0.1", "127.0.0.1", -1},
        {"+127.0.0.1/33", "127.0.0.1", -1},
        {"+127.0.0.1,garbage", "127.0.0.1", -1},
    };
    for (const Case& c : cases)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, c.client, &sa.sin_addr);
        EXPECT_EQ(check_acl(nullptr, c.list, &sa), c.expected) << c.list << " " << c.client;
    }
}

TEST(MongooseMatch, Patterns)
{
    EXPECT_TRUE(match_regex("/anything/at/all", "*"));
    EXPECT_TRUE(match_regex("", "*"));
    EXPECT_TRUE(match_regex("/data_request", "/data_*"));
    EXPECT_TRUE(match_regex("/a/b/c.txt", "/a/*.txt"));
    EXPECT_FALSE(match_regex("/a/b/c.txt2", "/a/*.txt"));
    EXPECT_FALSE(match_regex("/x/data_request", "/data_*"));
}

// A head and a body written together reach the peer whole and in order, however the peer reads
// (a large body outgrows the socket's buffer, so the write goes on while the peer reads in small
// pieces); a peer that has gone gets fewer bytes and no signal.
TEST(MongooseWrite, HeadAndBodyArriveWholeAndInOrder)
{
    struct Case
    {
        size_t iHead, iBody;
    };
    for (const Case& c : {Case{38, 306683}, Case{38, 0}, Case{0, 5000}, Case{1, 1}, Case{38, 2 << 20}})
    {
        SCOPED_TRACE(std::to_string(c.iHead) + "+" + std::to_string(c.iBody));
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const int iSmall = 4096;
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &iSmall, sizeof(iSmall));
        std::string sHead(c.iHead, 'h'), sBody(c.iBody, '\0');
        for (size_t i = 0; i < sBody.size(); ++i)
            sBody[i] = char('a' + (i * 7 + i / 251) % 26);
        std::string sGot;
        std::thread reader([&] {
            char buf[1000];
            for (ssize_t n; (n = recv(sv[1], buf, sizeof(buf), 0)) > 0;)
                sGot.append(buf, size_t(n));
        });
        mg_connection conn{};
        conn.client.sock = sv[0];
        EXPECT_EQ(mg_write2(&conn, sHead.data(), int(sHead.size()), sBody.data(), int(sBody.size())),
                  int(c.iHead + c.iBody));
        shutdown(sv[0], SHUT_WR);
        reader.join();
        close(sv[0]);
        close(sv[1]);
        EXPECT_EQ(sGot.size(), c.iHead + c.iBody);
        EXPECT_TRUE(sGot == sHead + sBody);
    }

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    mg_connection conn{};
    conn.client.sock = sv[0];
    const std::string sBody(100000, 'x');
    EXPECT_EQ(mg_write2(&conn, "head", 4, sBody.data(), int(sBody.size())), 0);
    close(sv[0]);
}

TEST(MongooseMd5, KnownDigests)
{
    EXPECT_EQ(Md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST_F(MongooseTest, OptionNamesAndListChecks)
{
    EXPECT_EQ(mg_set_option(m_ctx, "Root", "/x"), -1);
    EXPECT_EQ(mg_set_option(m_ctx, "protect", "/secret"), 0);
    EXPECT_STREQ(mg_get_option(m_ctx, "protect"), "/secret");  // stored even though it failed
    EXPECT_EQ(mg_set_option(m_ctx, "protect", "/secret=/tmp/pw"), 1);
    EXPECT_EQ(mg_set_option(m_ctx, "aliases", "=/tmp"), 0);
    EXPECT_EQ(mg_set_option(m_ctx, "acl", "+1.2.3.4/99"), 0);
    EXPECT_EQ(mg_set_option(m_ctx, "max_threads", "0"), 0);
    EXPECT_EQ(mg_set_option(m_ctx, "max_threads", "5"), 1);
    EXPECT_EQ(m_ctx->max_threads, 5);
    EXPECT_EQ(mg_set_option(m_ctx, "auth_gpass", (m_sDir + "/missing").c_str()), 0);
    EXPECT_STREQ(mg_get_option(m_ctx, "idle_time"), "10");
    EXPECT_STREQ(mg_version(), "2.8");
}

TEST_F(MongooseTest, TlsPortWithoutCertificateKeepsEarlierPorts)
{
    int plain = FreePort();
    int tls = FreePort();
    std::string ports = "127.0.0.1:" + std::to_string(plain) + ",127.0.0.1:" + std::to_string(tls) + "s";
    EXPECT_EQ(mg_set_option(m_ctx, "ports", ports.c_str()), 0);
    EXPECT_TRUE(CanConnect(plain));
    EXPECT_FALSE(CanConnect(tls));
}

TEST_F(MongooseTest, TwentiethRegistrationIsRefused)
{
    for (int i = 0; i < 25; i++)
        mg_set_uri_callback(m_ctx, ("/p" + std::to_string(i)).c_str(), Ok, nullptr);
    EXPECT_EQ(m_ctx->num_callbacks, MAX_CALLBACKS - 1);
    mg_set_uri_callback(m_ctx, "/p3", nullptr, nullptr);
    EXPECT_EQ(m_ctx->num_callbacks, MAX_CALLBACKS - 2);
    EXPECT_STREQ(m_ctx->callbacks[3].uri_regex, "/p4");
}

TEST_F(MongooseTest, PasswordFileEditor)
{
    std::string pw = m_sDir + "/.htpasswd";
    mg_set_option(m_ctx, "auth_realm", "other.realm");
    mg_edit_password_file(m_ctx, pw.c_str(), "alice", "x");
    mg_set_option(m_ctx, "auth_realm", "home");
    mg_edit_password_file(m_ctx, pw.c_str(), "alice", "old");
    mg_edit_password_file(m_ctx, pw.c_str(), "bob", "b");
    mg_edit_password_file(m_ctx, pw.c_str(), "alice", "new");
    EXPECT_EQ(ReadFile(pw), "alice:other.realm:" + Md5("alice:other.realm:x") + "\nalice:home:" +
                                Md5("alice:home:new") + "\nbob:home:" + Md5("bob:home:b") + "\n");
    mg_edit_password_file(m_ctx, pw.c_str(), "alice", "");
    EXPECT_EQ(ReadFile(pw), "alice:other.realm:" + Md5("alice:other.realm:x") + "\nbob:home:" + Md5("bob:home:b") + "\n");
    mg_edit_password_file(m_ctx, pw.c_str(), "eve:home", "x");  // would forge another realm's line
    EXPECT_EQ(ReadFile(pw).find("eve"), std::string::npos);
}

// A Digest exchange against an in-process server: the nonce is the server's, it expires, and the
// response must be exactly 32 characters.
TEST_F(MongooseTest, DigestNonceExpires)
{
    std::filesystem::create_directories(m_sDir + "/secret");
    mg_set_option(m_ctx, "auth_realm", "home");
    mg_edit_password_file(m_ctx, (m_sDir + "/secret/.htpasswd").c_str(), "alice", "pw");
    mg_set_option(m_ctx, "root", m_sDir.c_str());
    mg_set_uri_callback(m_ctx, "*", Ok, nullptr);
    int port = FreePort();
    ASSERT_EQ(mg_set_option(m_ctx, "ports", ("127.0.0.1:" + std::to_string(port)).c_str()), 1);
    KolderClock::Freeze(1700000000);

    std::string challenge = Request(port, "GET /secret/a HTTP/1.1\r\n\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(challenge, m, std::regex("nonce=\"([^\"]+)\"")));
    std::string nonce = m[1];
    auto header = [&](const std::string& response) {
        return "GET /secret/a HTTP/1.1\r\nAuthorization: Digest username=\"alice\", realm=\"home\", nonce=\"" + nonce +
               "\", uri=\"/secret/a\", cnonce=\"c\", nc=00000001, qop=auth, response=\"" + response + "\"\r\n\r\n";
    };
    std::string ha1 = Md5("alice:home:pw");
    std::string good = Md5(ha1 + ":" + nonce + ":00000001:c:auth:" + Md5("GET:/secret/a"));

    EXPECT_EQ(Request(port, header(good)), "HTTP/1.1 200 OK\r\n\r\nuser=alice");
    EXPECT_EQ(Request(port, header(good.substr(0, 31))).substr(0, 12), "HTTP/1.1 401");
    KolderClock::Advance((kNonceLifetimeSeconds - 1) * 1000LL);
    EXPECT_EQ(Request(port, header(good)).substr(0, 12), "HTTP/1.1 200");
    KolderClock::Advance(2000);
    EXPECT_EQ(Request(port, header(good)).substr(0, 12), "HTTP/1.1 401");
}

// A stop lets a handler that is about to answer finish (the request that asked the engine to stop
// gets its answer), while a handler that streams on and on is cut off from its client, so the
// stop still ends.
TEST_F(MongooseTest, StopLetsAFinishingAnswerOutAndCutsOffAStream)
{
    static std::atomic<int> s_iEntered{0};
    s_iEntered = 0;
    mg_set_uri_callback(
        m_ctx, "/finish",
        [](mg_connection* conn, const mg_request_info*, void* ctx) {
            s_iEntered++;
            // Answers only once the stop has begun and had time to reach the busy workers.
            for (int i = 0; i < 5000 && static_cast<mg_context*>(ctx)->stop_state == 0; i++)
                usleep(1000);
            usleep(200 * 1000);
            mg_printf(conn, "HTTP/1.1 200 OK\r\n\r\ndone");
        },
        m_ctx);
    mg_set_uri_callback(
        m_ctx, "/stream",
        [](mg_connection* conn, const mg_request_info*, void*) {
            s_iEntered++;
            mg_printf(conn, "HTTP/1.1 200 OK\r\n\r\n");
            while (mg_write(conn, "x", 1) == 1)
                usleep(10 * 1000);
        },
        nullptr);
    int port = FreePort();
    ASSERT_EQ(mg_set_option(m_ctx, "ports", ("127.0.0.1:" + std::to_string(port)).c_str()), 1);

    std::string sFinished, sStreamed;
    std::thread finish([&] { sFinished = Request(port, "GET /finish HTTP/1.1\r\n\r\n"); });
    std::thread stream([&] { sStreamed = Request(port, "GET /stream HTTP/1.1\r\n\r\n"); });
    for (int i = 0; i < 5000 && s_iEntered < 2; i++)
        usleep(1000);
    EXPECT_EQ(s_iEntered, 2) << "both handlers should have been reached";
    mg_stop(m_ctx);
    m_ctx = nullptr;
    finish.join();
    stream.join();
    EXPECT_EQ(sFinished, "HTTP/1.1 200 OK\r\n\r\ndone");
    EXPECT_EQ(sStreamed.substr(0, 19), "HTTP/1.1 200 OK\r\n\r\n");
}
}  // namespace
