// A device port against real TCP peers on 127.0.0.1: framing, sending, the "crlfok" check, the
// parked reader, reconnecting on the moved clock, and its thread's end.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Engine/IOPort.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/TempLog.h"
#include "KolderUtils/tests/WaitFor.h"
#include "KolderUtils/tests/Loopback.h"

namespace
{
// A listening socket on a free loopback port standing for the equipment.
class Peer
{
public:
    Peer() { m_iListen = ListenOnLoopback(&m_iPort); }
    ~Peer()
    {
        Drop();
        close(m_iListen);
    }

    // Accepts the next connection within iMs; false when none came.
    bool Accept(int iMs = 10000)
    {
        pollfd p{m_iListen, POLLIN, 0};
        if (poll(&p, 1, iMs) != 1)
            return false;
        Drop();
        m_iConn = accept(m_iListen, nullptr, nullptr);
        return m_iConn >= 0;
    }
    void Drop()
    {
        if (m_iConn >= 0)
            close(m_iConn);
        m_iConn = -1;
    }
    void Write(const std::string& s) { ASSERT_EQ(write(m_iConn, s.data(), s.size()), ssize_t(s.size())); }
    // What arrives within iMs, stopping early once iBytes came.
    std::string Read(size_t iBytes, int iMs = 5000)
    {
        std::string s;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
        while (s.size() < iBytes && std::chrono::steady_clock::now() < end)
        {
            pollfd p{m_iConn, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            char c[256];
            const ssize_t n = read(m_iConn, c, sizeof(c));
            if (n <= 0)
                break;
            s.append(c, size_t(n));
        }
        return s;
    }

    int m_iListen = -1;
    int m_iConn = -1;
    int m_iPort = 0;
};

class IOPortTest : public TempLogTest
{
protected:
    // A started port of protocol sProtocol to the peer, connected.
    std::unique_ptr<HX::IOPort> Open(const std::string& sProtocol)
    {
        auto pPort = std::make_unique<HX::IOPort>(nullptr, 7, "127.0.0.1", m_peer.m_iPort);
        pPort->SetProtocolCallBacks(sProtocol);
        pPort->StartThread();
        EXPECT_TRUE(m_peer.Accept());
        EXPECT_TRUE(pPort->ConfirmSocketHandle());
        return pPort;
    }

    // Holds the port's lock the whole time, as io.intercept does, so every message the peer sends
    // after sSend reaches this reader. Collects until iCount messages came or a wait ran out.
    std::vector<std::string> Exchange(HX::IOPort& port, const std::string& sSend, size_t iCount, int iSeconds = 3)
    {
        std::vector<std::string> out;
        KolderLock lock(&port.m_ThreadMutex, __FILE__, __LINE__);
        m_peer.Write(sSend);
        while (out.size() < iCount)
        {
            KolderDataBlock block;
            if (!port.GetIncomingData(&block, iSeconds, &port.m_ThreadCond, &port.m_ThreadMutex))
                break;
            out.emplace_back(block.m_pData, size_t(block.m_iSize));
            free(block.m_pData);
        }
        return out;
    }

    Peer m_peer;
};

struct FramingCase
{
    const char* sName;
    const char* sProtocol;
    std::string sInput;
    std::vector<std::string> messages;  // what the reader gets, then nothing more
};

TEST_F(IOPortTest, ReceivedBytesAreFramedIntoMessages)
{
    const std::string s5000(5000, 'a');
    const FramingCase cases[] = {
        {"crlf lines", "crlf", "ab\r\nc\n", {"ab", "c"}},
        {"crlf empty lines vanish", "crlf", "\r\n\r\nz\r", {"z"}},
        {"cr receives like crlf", "cr", "q\rr\n", {"q", "r"}},
        {"stxetx junk before stx", "stxetx", std::string("xy\00212\003", 6), {"12"}},
        {"stxetx empty frame, etx without stx kept", "stxetx", std::string("\002\003\0039\0027\003", 7), {"7"}},
        {"raw one byte each", "raw", "abc", {"a", "b", "c"}},
        {"capped at 4097, the next byte dropped", "crlf", s5000 + "\n", {std::string(4097, 'a'), std::string(902, 'a')}},
    };
    for (const FramingCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        auto pPort = Open(c.sProtocol);
        std::vector<std::string> got = Exchange(*pPort, c.sInput, c.messages.size() + 1, 1);
        EXPECT_EQ(got, c.messages);
    }
}

struct SendCase
{
    const char* sProtocol;
    std::string sText;
    int iLength;  // 0: the text's length
    std::string sWire;
};

TEST_F(IOPortTest, SentBytesAreFramedWhole)
{
    const std::string sLong(200000, 'L');  // larger than a socket buffer: written in several parts
    const SendCase cases[] = {
        {"crlf", "on", 0, "on\r\n"},
        {"cr", "on", 0, "on\r"},
        {"stxetx", "x", 0, std::string("\002x\003", 3)},
        {"raw", std::string("a\0b", 3), 3, std::string("a\0b", 3)},
        {"crlf", sLong, 0, sLong + "\r\n"},
    };
    for (const SendCase& c : cases)
    {
        SCOPED_TRACE(c.sProtocol);
        auto pPort = Open(c.sProtocol);
        char* pBuffer = static_cast<char*>(malloc(c.sText.size() + 1));
        memcpy(pBuffer, c.sText.data(), c.sText.size());
        pBuffer[c.sText.size()] = 0;
        std::string sGot;
        std::thread reader([&] { sGot = m_peer.Read(c.sWire.size()); });
        EXPECT_TRUE(pPort->Send(&pBuffer, c.iLength));
        reader.join();
        free(pBuffer);
        EXPECT_EQ(sGot.size(), c.sWire.size());
        EXPECT_TRUE(sGot == c.sWire);
    }
}

TEST_F(IOPortTest, UnknownProtocolWarnsAndUsesCrlf)
{
    for (const char* sProtocol : {"", "morse"})
    {
        HX::IOPort port(nullptr, 7, "127.0.0.1", 1);
        port.SetProtocolCallBacks(sProtocol);
        EXPECT_TRUE(port.m_pfnBeforeSend == &HX::IOPort::cbBeforeSend_CRLF);
        EXPECT_TRUE(port.m_pfnReceivedData == &HX::IOPort::cbReceivedData_CRLF);
        EXPECT_TRUE(port.m_pfnFinishedSending == nullptr);
    }
    EXPECT_EQ(LinesWith("IOPort::SetProtocolCallBacks unknown protocol morse, using crlf").size(), 1u);
}

TEST_F(IOPortTest, CrlfokWaitsForOkWhichNeverReachesTheDevice)
{
    struct
    {
        const char* sReply;  // null: silence
        bool bResult;
    } cases[] = {{"OK\r\n", true}, {"ERR\r\n", false}, {nullptr, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sReply ? c.sReply : "silence");
        auto pPort = Open("crlfok");
        char* pBuffer = strdup("go");
        std::thread peer([&] {
            EXPECT_EQ(m_peer.Read(5), "go\r\n\n");
            if (c.sReply)
                m_peer.Write(c.sReply);
        });
        if (!c.sReply)
        {
            // Five seconds of silence, passed on the moved clock.
            KolderClock::Freeze(KolderClock::kMinValidTime + 1000);
            std::thread mover([&] {
                peer.join();
                for (int i = 0; i < 60; ++i)
                {
                    KolderClock::Advance(100);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
            EXPECT_EQ(pPort->Send(&pBuffer, 0), c.bResult);
            mover.join();
            KolderClock::Reset();
        }
        else
        {
            EXPECT_EQ(pPort->Send(&pBuffer, 0), c.bResult);
            peer.join();
        }
        free(pBuffer);
    }
    EXPECT_EQ(LinesWith("IOPort::cbFinishedSending_OK GetIncomingData got 3").size(), 1u);
    EXPECT_EQ(LinesWith("IOPort::cbFinishedSending_OK GetIncomingData failed").size(), 1u);
    EXPECT_EQ(LinesWith("IOPort::Send didn't finish").size(), 2u);
}

TEST_F(IOPortTest, SecondReaderIsRefusedWhileOneIsParked)
{
    HX::IOPort port(nullptr, 7, "127.0.0.1", 1);
    KolderDataBlock first;
    port.m_pDataBlock_Waiting = &first;  // as while a reader waits
    KolderLock lock(&port.m_ThreadMutex, __FILE__, __LINE__);
    KolderDataBlock second;
    EXPECT_FALSE(port.GetIncomingData(&second, 5, &port.m_ThreadCond, &port.m_ThreadMutex));
    port.m_pDataBlock_Waiting = nullptr;
    // A block that still holds data is refused too.
    char c = 'x';
    second.m_pData = &c;
    EXPECT_FALSE(port.GetIncomingData(&second, 5, &port.m_ThreadCond, &port.m_ThreadMutex));
    EXPECT_EQ(LinesWith("IOPort::GetIncomingData not released 7").size(), 2u);
}

// The number of failed connection attempts logged so far.
size_t Failures(TempLogTest& t, const std::vector<std::string>& lines)
{
    size_t n = 0;
    for (const std::string& s : lines)
        n += s.find("IOPort::Connect connect 111 127.0.0.1") != std::string::npos;
    return n;
}

TEST_F(IOPortTest, RetriesFourSecondsApartThenEveryTwentyMinutes)
{
    // A port nobody listens on: every attempt is refused at once.
    const int iClosed = m_peer.m_iPort;
    close(m_peer.m_iListen);
    m_peer.m_iListen = socket(AF_INET, SOCK_STREAM, 0);
    KolderClock::Freeze(KolderClock::kMinValidTime + 1000);
    HX::IOPort port(nullptr, 7, "127.0.0.1", iClosed);
    port.StartThread();
    auto waitFor = [&](size_t iCount) {
        hxtest::WaitFor([&] { return Failures(*this, LinesWith("IOPort::Connect connect 111")) >= iCount; });
        return Failures(*this, LinesWith("IOPort::Connect connect 111"));
    };
    ASSERT_EQ(waitFor(1), 1u);
    for (size_t i = 2; i <= 32; ++i)
    {
        KolderClock::Advance(4000);
        ASSERT_EQ(waitFor(i), i);
    }
    // After 31 failures within the fast phase, 4 s no longer bring an attempt; 1,200 s do.
    KolderClock::Advance(4000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Failures(*this, LinesWith("IOPort::Connect connect 111")), 32u);
    KolderClock::Advance(1196 * 1000);
    EXPECT_EQ(waitFor(33), 33u);

    // The quit flag ends the thread within its steps, well before the stop gives up on it.
    EXPECT_TRUE(port.StopThread(10));
}

TEST_F(IOPortTest, IdleConnectionIsRenewedAfterMaxTime)
{
    KolderClock::Freeze(KolderClock::kMinValidTime + 1000);
    HX::IOPort port(nullptr, 7, "127.0.0.1", m_peer.m_iPort);
    port.m_iMaxTime = 60;
    port.StartThread();
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_TRUE(port.ConfirmSocketHandle());
    KolderClock::Advance(60 * 1000);
    EXPECT_FALSE(m_peer.Accept(1500));  // not older than 60 s yet
    KolderClock::Advance(1000);
    EXPECT_TRUE(m_peer.Accept());
    // The port notes the renewal once the new connection is made, so the line may follow the
    // accept by a moment.
    EXPECT_TRUE(hxtest::WaitFor([&] { return !LinesWith("IOPort::Run device 7 disconnect").empty(); }));
    EXPECT_EQ(LinesWith("IOPort::Run device 7 disconnect").size(), 1u);
}

TEST_F(IOPortTest, LostConnectionIsMadeAgainAfterFiveSeconds)
{
    KolderClock::Freeze(KolderClock::kMinValidTime + 1000);
    auto pPort = Open("crlf");
    m_peer.Drop();
    ASSERT_TRUE(hxtest::WaitFor([&] { return !LinesWith("IOPort::Run RecvFailed").empty(); }));
    ASSERT_EQ(LinesWith("IOPort::Run RecvFailed").size(), 1u);
    EXPECT_FALSE(m_peer.Accept(500));
    KolderClock::Advance(5000);
    EXPECT_TRUE(m_peer.Accept());
    EXPECT_TRUE(pPort->ConfirmSocketHandle());
    EXPECT_EQ(Exchange(*pPort, "back\r\n", 1), std::vector<std::string>{"back"});
}
}  // namespace
