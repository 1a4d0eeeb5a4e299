// The serial port and the Z-Wave transport over it, against a socat pseudo-terminal pair: the
// engine's end is "/dev/ttyS0" under the test root, the test plays the module at the other end.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "CSerialPort.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderRoot.h"
#include "KolderUtils/tests/TempLog.h"
#include "ZWave/ZWave.h"
#include "ZWave/ZWaveJobHandler.h"
#include "ZWave/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWavePeerLine.h"
#include "tests/PtyPair.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// A transport that keeps what arrives instead of parsing it, so the bytes on the line can be
// checked without the link's parser.
class RecordingTransport : public HX::ZWaveSerial_CSerial
{
public:
    using HX::ZWaveSerial_CSerial::ZWaveSerial_CSerial;

    void ReceiveData() override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_received.insert(m_received.end(), m_pReceiveBuffer, m_pReceiveBuffer + m_iBytesHeld);
        m_iBytesHeld = 0;
        m_iFreeSpace = kReceiveBufferSize;
    }

    // Waits up to iTimeoutMs for at least iCount bytes; returns what came.
    Bytes Received(size_t iCount, int iTimeoutMs)
    {
        for (int i = 0; i < iTimeoutMs / 10; ++i)
        {
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (m_received.size() >= iCount)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard<std::mutex> g(m_mutex);
        return m_received;
    }

private:
    std::mutex m_mutex;
    Bytes m_received;
};

class ZWaveSerialTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/dev");
        std::filesystem::create_directories(m_sDir + "/var/run");
        g_bDidAReload = false;
    }

    void TearDown() override
    {
        g_bDidAReload = false;
        TempLogTest::TearDown();
    }

    // The pair with the engine's end at "/dev/ttyS0" under the root and the module's end opened.
    std::unique_ptr<PtyPair> Line()
    {
        auto p = std::make_unique<PtyPair>(m_sDir + "/module", m_sDir + "/dev/ttyS0");
        EXPECT_TRUE(p->Ok()) << "socat did not make the pseudo-terminals";
        EXPECT_TRUE(p->OpenA());
        return p;
    }
};

TEST_F(ZWaveSerialTest, PortOpensRawAtTheRateAskedAndDropsWhatCameBefore)
{
    for (unsigned int iBaud : {115200u, 19200u})
    {
        auto line = Line();
        ASSERT_TRUE(line->WriteA({0x55, 0x66}));  // chatter before anyone listens
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CSerialPort port(m_sDir + "/dev/ttyS0", iBaud, P8N1, false);
        ASSERT_TRUE(port.IsOpen());

        termios tio;
        int fd = open((m_sDir + "/dev/ttyS0").c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        close(fd);
        EXPECT_EQ(cfgetospeed(&tio), iBaud == 115200 ? speed_t(B115200) : speed_t(B19200));
        EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);

        uint8_t buf[16];
        EXPECT_EQ(port.Read(buf, sizeof(buf), 50), 0) << "input before opening was not flushed";

        // Both directions, a timed read, a drain.
        ASSERT_TRUE(line->WriteA({0x06, 0x01, 0x02}));
        int n = 0;
        for (int i = 0; i < 50 && n < 3; ++i)
            n += port.Read(buf + n, int(sizeof(buf)) - n, 20);
        EXPECT_EQ(Bytes(buf, buf + n), Bytes({0x06, 0x01, 0x02}));
        const uint8_t out[] = {0x01, 0x03, 0x00, 0x20, 0xDC};
        EXPECT_EQ(port.Write(out, 5), 5);
        EXPECT_EQ(port.Drain(), 0);
        EXPECT_EQ(line->ReadA(5, 2000), Bytes(out, out + 5));

        // The other end hangs up: the read fails loudly.
        line->Stop();
        bool bThrew = false;
        for (int i = 0; i < 50 && !bThrew; ++i)
        {
            try
            {
                port.Read(buf, sizeof(buf), 20);
            }
            catch (const CSerialPort::PortError&)
            {
                bThrew = true;
            }
        }
        EXPECT_TRUE(bThrew);
    }

    // A missing device and a rate the line cannot take leave the port closed.
    EXPECT_FALSE(CSerialPort(m_sDir + "/dev/ttyNone", 115200, P8N1, false).IsOpen());
    auto line = Line();
    EXPECT_FALSE(CSerialPort(m_sDir + "/dev/ttyS0", 12345, P8N1, false).IsOpen());
}

TEST_F(ZWaveSerialTest, ConnectOnAMissingPortFailsWithoutAThread)
{
    RecordingTransport link(nullptr, "/dev/ttyS0");
    EXPECT_EQ(link.Connect(), 0);
    EXPECT_FALSE(link.m_bThreadStarted);
    EXPECT_FALSE(link.m_bRunning);
    EXPECT_EQ(link.m_pCSerialPort, nullptr);
    int iFound = 0;
    for (const std::string& s : LinesAtLevel(2))
        iFound += s.find("ZWaveSerial_CSerial::Connect cannot connect to /dev/ttyS0") != std::string::npos;
    EXPECT_EQ(iFound, 1);
}

TEST_F(ZWaveSerialTest, BytesGoBothWaysAndNothingIsWrittenAfterDisconnect)
{
    auto line = Line();
    RecordingTransport link(nullptr, "/dev/ttyS0");
    EXPECT_EQ(link.GetPortName(), "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    EXPECT_TRUE(link.m_bRunning);

    const Bytes frame = {0x01, 0x03, 0x00, 0x20, 0xDC};
    EXPECT_EQ(link.Send(frame.data(), unsigned(frame.size())), 5);
    EXPECT_EQ(line->ReadA(5, 2000), frame);

    ASSERT_TRUE(line->WriteA({0x06}));
    ASSERT_TRUE(line->WriteA({0x01, 0x08, 0x01, 0x20, 0x01, 0x02, 0x03, 0x04, 0x01, 0xDB}));
    EXPECT_EQ(link.Received(11, 2000), Bytes({0x06, 0x01, 0x08, 0x01, 0x20, 0x01, 0x02, 0x03, 0x04, 0x01, 0xDB}));

    // A second Connect replaces the port and its thread; the line still works.
    ASSERT_EQ(link.Connect(), 1);
    EXPECT_EQ(link.Send(frame.data(), unsigned(frame.size())), 5);
    EXPECT_EQ(line->ReadA(5, 2000), frame);

    link.Disconnect();
    EXPECT_FALSE(link.m_bRunning);
    EXPECT_EQ(link.Send(frame.data(), unsigned(frame.size())), 0);
    EXPECT_TRUE(line->ReadA(1, 200).empty());
    EXPECT_EQ(LinesWith("ZWaveSerial_CSerial::Send m_pCSerialPort==NULL").size(), 1u);
}

TEST_F(ZWaveSerialTest, DeletingTheTransportWhileBytesKeepComingEndsTheThreadQuickly)
{
    auto line = Line();
    auto* pLink = new RecordingTransport(nullptr, "/dev/ttyS0");
    ASSERT_EQ(pLink->Connect(), 1);
    std::atomic<bool> bStop{false};
    std::thread chatter([&] {
        while (!bStop)
        {
            line->WriteA({0x15});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = std::chrono::steady_clock::now();
    delete pLink;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    bStop = true;
    chatter.join();
    EXPECT_LT(ms, 500);
    EXPECT_EQ(LinesWith("ZWaveSerial_CSerial::ZWave_ReceiveLoop ending").size(), 1u);
}

TEST_F(ZWaveSerialTest, APortThatDiesRemovesThePidFileAndAsksForOneReload)
{
    std::ofstream(m_sDir + "/var/run/ZWave.pid") << "123\n";
    HX::JobHandler_Hubrix engine(false);
    HX::ZWave zwave(&engine, nullptr);
    HX::ZWaveJobHandler manager(&zwave);

    auto line = Line();
    RecordingTransport link(&manager, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    line->Stop();  // the module is unplugged

    for (int i = 0; i < 300 && link.m_bRunning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(link.m_bRunning);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/var/run/ZWave.pid"));
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: ZWave removed Critical 0").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveSerial_CSerial::ZWave_ReceiveLoop port died").size(), 1u);
    link.Disconnect();
}
}  // namespace

namespace
{
// Against the zwave-js mock controller (tests/zwave/run.sh sets HX_ZWAVE_PTY; skipped otherwise):
// the default network has home id 0xC0FFEE01 and controller node 1.
class ZWavePeerTest : public ZWaveSerialTest
{
protected:
    void SetUp() override
    {
        ZWaveSerialTest::SetUp();
        // The engine opens "/dev/ttyS0" under its root; here that is the peer's line.
        if (!zwtest::LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
    }
};

TEST_F(ZWavePeerTest, MemoryGetIdIsAnsweredWithTheConfiguredHomeId)
{
    RecordingTransport link(nullptr, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    const Bytes request = {0x01, 0x03, 0x00, 0x20, 0xDC};
    ASSERT_EQ(link.Send(request.data(), unsigned(request.size())), 5);
    const Bytes expected = {0x06, 0x01, 0x08, 0x01, 0x20, 0xC0, 0xFF, 0xEE, 0x01, 0x01, 0x07};
    EXPECT_EQ(link.Received(expected.size(), 20000), expected);
    const uint8_t ack = 0x06;
    link.Send(&ack, 1);

    // The peer saw it too.
    const char* sLog = getenv("HX_ZWAVE_LOG");
    ASSERT_NE(sLog, nullptr);
    bool bFound = false;
    for (int i = 0; i < 100 && !bFound; ++i)
    {
        for (const std::string& s : ReadLines(sLog))
            bFound |= s.find("C>H 01 08 01 20 C0 FF EE 01 01 07 RES GetControllerId") != std::string::npos;
        if (!bFound)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(bFound);
    link.Disconnect();
}
}  // namespace
