// The hubl sub-tables from plug-in Lua on real Lua 5.1 states: device 12's port against a TCP peer
// on 127.0.0.1 (writing, the device's hx_incoming, intercepted reads, waiting jobs), job settings,
// the HTTP fetch against a local server, and the functions whose pointers come back from Lua.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Devices/System_Message.h"
#include "Engine/IOPort.h"
#include "KolderLock.h"
#include "KolderUtils/tests/Loopback.h"
#include "Lua/HxImplementation.h"
#include "Lua/Lua_Job.h"
#include "Lua/tests/LuaTestFixture.h"

namespace
{
// A loopback listener; Serve answers each connection with what fn makes of the bytes read.
class Listener
{
public:
    Listener() { m_iFd = ListenOnLoopback(&m_iPort); }
    ~Listener()
    {
        if (m_iConn >= 0)
            close(m_iConn);
        close(m_iFd);
    }
    bool Accept()
    {
        pollfd p{m_iFd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return false;
        m_iConn = accept(m_iFd, nullptr, nullptr);
        return m_iConn >= 0;
    }
    // Reads until sEnd was seen or 5 s passed.
    std::string ReadUntil(const std::string& sEnd)
    {
        std::string s;
        for (int i = 0; i < 100 && s.find(sEnd) == std::string::npos; ++i)
        {
            pollfd p{m_iConn, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            char c[512];
            const ssize_t n = read(m_iConn, c, sizeof(c));
            if (n <= 0)
                break;
            s.append(c, size_t(n));
        }
        return s;
    }
    void Write(const std::string& s) { EXPECT_EQ(write(m_iConn, s.data(), s.size()), ssize_t(s.size())); }

    int m_iFd = -1;
    int m_iConn = -1;
    int m_iPort = 0;
};

class LuaPortTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        m_pInterface12->m_pLuaInterface = Make(true).release();
        // One implementation with an incoming part: hx_incoming is called once per message.
        HX::HxImplementation* pImpl = m_pEngine->m_hxc_HxImplementation_Find("I_Port.xml", true);
        pImpl->m_bHasIncoming = true;
        m_pInterface12->m_hxc_HxImplementation.Assign(pImpl, 0, "I_Port.xml", false, 0);
        Define(*Lua(), "got = '' function hx_incoming(dev, data) got = got .. data .. ';' end");
    }
    void TearDown() override
    {
        delete m_pDevice12->m_pIOPort;
        m_pDevice12->m_pIOPort = nullptr;
        LuaTest::TearDown();
    }

    HX::LuaInterface* Lua() { return m_pInterface12->m_pLuaInterface; }

    std::string Eval12(const std::string& s)
    {
        KolderLock lock(&Lua()->m_mutexLua, __FILE__, __LINE__);
        return Eval(*Lua(), s);
    }

    // Runs the global function sFunction as a job function (so the call ends like the engine's,
    // releasing an intercepted port); its second result comes back.
    std::string Call(const char* sFunction)
    {
        std::string sOut;
        Lua()->CallFunction_Job(sFunction, nullptr, m_pDevice12, nullptr, nullptr, 0, &sOut);
        return sOut;
    }

    // Opens device 12's port to the peer.
    void OpenPort(const char* sProtocol = "crlf")
    {
        m_pDevice12->m_sProtocol = sProtocol;
        std::thread accept([&] { EXPECT_TRUE(m_peer.Accept()); });
        EXPECT_TRUE(m_pDevice12->StartIOPort(12, "127.0.0.1", m_peer.m_iPort));
        accept.join();
    }

    // Waits up to 5 s for the Lua expression to become sValue.
    bool Becomes(const std::string& sExpression, const std::string& sValue)
    {
        for (int i = 0; i < 250; ++i)
        {
            if (Eval12(sExpression) == sValue)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Listener m_peer;
};

TEST_F(LuaPortTest, WriteReachesThePeerFramedAndTheReplyReachesHxIncoming)
{
    OpenPort();
    EXPECT_EQ(Eval12("hubl.io.is_connected(12)"), "true");
    EXPECT_EQ(Eval12("hubl.io.write('hello')"), "true");
    EXPECT_EQ(m_peer.ReadUntil("\n"), "hello\r\n");
    m_peer.Write("world\r\n");
    EXPECT_TRUE(Becomes("got", "world;"));
}

TEST_F(LuaPortTest, InterceptWriteReadGetsTheReplyWhichSkipsHxIncoming)
{
    OpenPort();
    Define(*Lua(),
           "function ask(dev) local ok = hubl.io.intercept() hubl.io.write('q?') "
           "return false, tostring(ok) .. ':' .. tostring(hubl.io.read(5)) end");
    std::thread peer([&] {
        EXPECT_EQ(m_peer.ReadUntil("\n"), "q?\r\n");
        m_peer.Write("answer\r\n");
    });
    EXPECT_EQ(Call("ask"), "true:answer");
    peer.join();
    // The lock went with the call: the next message goes to the device again.
    m_peer.Write("later\r\n");
    EXPECT_TRUE(Becomes("got", "later;"));
}

TEST_F(LuaPortTest, ReadWithoutDataReturnsNothingAfterItsTimeOut)
{
    OpenPort();
    Define(*Lua(), "function idle(dev) return false, tostring(select('#', hubl.io.read(1))) end");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("idle"), "0");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
}

TEST_F(LuaPortTest, JobsThatTakeNothingLeaveTheMessageToHxIncoming)
{
    OpenPort();
    // Two queued jobs of device 12, offered the message without the job handler's lock held.
    auto* pFirst = new HX::Lua_Job(m_pEngine.get(), "first", "", m_pDevice12, nullptr, nullptr);
    auto* pSecond = new HX::Lua_Job(m_pEngine.get(), "second", "", m_pDevice12, nullptr, nullptr);
    m_pEngine->AddJob(pFirst);
    m_pEngine->AddJob(pSecond);
    // Without an action neither job takes data: it falls through to hx_incoming.
    m_peer.Write("free\r\n");
    EXPECT_TRUE(Becomes("got", "free;"));
    EXPECT_TRUE(pFirst->m_pLuaInterface == Lua());
}

TEST_F(LuaPortTest, WriteWithoutPortPostsMissingPortOnce)
{
    EXPECT_EQ(Eval12("select('#', hubl.io.write('x'))"), "0");
    EXPECT_EQ(Eval12("select('#', hubl.io.write('x'))"), "0");
    EXPECT_EQ(LinesWith("hubl_io_write NULL port (nil) size 1").size(), 2u);
    HX::hxc& messages = m_pDevice12->m_pDevice_Basic->m_hxc_System_Message;
    int iMissing = 0;
    for (int i = 0; i < messages.m_iCount; ++i)
    {
        auto* pMessage = static_cast<HX::System_Message*>(messages.m_pPointers[i]);
        iMissing += pMessage && pMessage->m_szText && std::string(pMessage->m_szText) == "Missing port";
    }
    EXPECT_EQ(iMissing, 1);
    EXPECT_TRUE(m_pInterface12->m_bCommFailure);
    // An empty write to a port that exists is only logged.
    OpenPort();
    EXPECT_EQ(Eval12("select('#', hubl.io.write(''))"), "0");
    EXPECT_EQ(LinesWith("hubl_io_write NULL port 0x").size(), 1u);
}

TEST_F(LuaPortTest, JobSettingKeepsTheFirstValueAndForeignJobsAreRefused)
{
    auto* pJob = new HX::Lua_Job(m_pEngine.get(), "j", "", m_pDevice12, nullptr, nullptr);
    m_pEngine->AddJob(pJob);
    lua_State* L = Lua()->m_pLuaState;
    lua_pushlightuserdata(L, pJob);
    lua_setglobal(L, "J");
    int iLocal = 0;
    lua_pushlightuserdata(L, &iLocal);
    lua_setglobal(L, "NOTJOB");
    struct
    {
        const char* sExpression;
        const char* sResult;
    } cases[] = {
        {"hubl.job.set(J, 'mode', 'first')", "nil"},
        {"hubl.job.set(J, 'mode', 'second')", "nil"},
        {"hubl.job.setting(J, 'mode')", "first"},
        {"hubl.job.setting(J, 'other')", "nil"},
        {"hubl.job.set(NOTJOB, 'mode', 'x')", "nil"},
        {"hubl.job.setting(NOTJOB, 'mode')", "nil"},
        {"select('#', hubl.job.setting(J))", "0"},
        {"select('#', hubl.xj.xml_node_text('a', 'b', true))", "0"},
        {"select('#', hubl.chdev.append(12, NOTJOB, 'id', 'd', 't', 'D.xml', 'I.xml', '', false))", "0"},
        {"select('#', hubl.chdev.sync(12, NOTJOB))", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval12(std::string("(") + c.sExpression + ")"), c.sResult) << c.sExpression;  // nothing reads as nil
    EXPECT_EQ(LinesWith("hubl_job_set job").size(), 2u);
    EXPECT_EQ(LinesWith("hubl_job_set 0x").size(), 1u);  // the foreign pointer
    EXPECT_EQ(LinesWith("LuaInterface::hx_GetXmlNodeText unknown a").size(), 1u);
    EXPECT_EQ(LinesWith("no child").size(), 2u);
}

TEST_F(LuaPortTest, WgetReturnsBodyAndStatusOrFailure)
{
    Listener http;
    std::atomic<bool> bStop{false};
    std::thread server([&] {
        while (!bStop)
        {
            pollfd p{http.m_iFd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            const int c = accept(http.m_iFd, nullptr, nullptr);
            std::string sRequest;
            char b[1024];
            while (sRequest.find("\r\n\r\n") == std::string::npos)
            {
                const ssize_t n = read(c, b, sizeof(b));
                if (n <= 0)
                    break;
                sRequest.append(b, size_t(n));
            }
            const bool bFound = sRequest.rfind("GET /there ", 0) == 0;
            const std::string sBody = bFound ? std::string("a\0b", 3) : "missing";
            const std::string sReply = std::string(bFound ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                       "\r\nContent-Length: " + std::to_string(sBody.size()) +
                                       "\r\nConnection: close\r\n\r\n" + sBody;
            EXPECT_EQ(write(c, sReply.data(), sReply.size()), ssize_t(sReply.size()));
            close(c);
        }
    });
    const std::string sBase = "http://127.0.0.1:" + std::to_string(http.m_iPort);
    Define(*Lua(), "function wget(u) local s, b, c = hubl.inet.wget(u, 5) return s .. '|' .. #b .. '|' .. c end");
    EXPECT_EQ(Eval12("wget('" + sBase + "/there')"), "0|3|200");
    EXPECT_EQ(Eval12("wget('" + sBase + "/gone')"), "-1|0|404");
    EXPECT_EQ(Eval12("wget('file:///etc/passwd')").substr(0, 5), "-1|0|");
    bStop = true;
    server.join();
}
}  // namespace

namespace
{
TEST_F(LuaPortTest, IncomingFunctionCannotReopenItsOwnPort)
{
    OpenPort();
    Define(*Lua(), "function hx_incoming(dev, data) hubl.io.open(12, '127.0.0.1', 1) got = got .. data .. ';' end");
    m_peer.Write("x\r\n");
    EXPECT_TRUE(Becomes("got", "x;"));
    EXPECT_EQ(LinesWith("StartIOPort device 12 called on its port's own thread").size(), 1u);
    EXPECT_EQ(Eval12("hubl.io.is_connected(12)"), "true");
}
}  // namespace
