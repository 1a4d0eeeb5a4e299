// The serial port and the Z-Wave transport over it, against a socat pseudo-terminal pair: the
// engine's end is "/dev/ttyS0" under the test root, the test plays the module at the other end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CSerialPort.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderRoot.h"
#include "KolderUtils/tests/TempLog.h"
#include "KolderUtils/tests/WaitFor.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveLine.h"
#include "ZWave/tests/ZWaveRecordingTransport.h"
#include "ZWave/tests/ZWaveScriptedModule.h"
#include "tests/PtyPair.h"

namespace
{
using Bytes = std::vector<uint8_t>;

using zwtest::RecordingTransport;

TEST_F(ZWaveSerialTest, PortOpensRawAtTheRateAskedAndDropsWhatCameBefore)
{
    for (unsigned int iBaud : {115200u, 19200u})
    {
        auto line = Line();
        ASSERT_TRUE(line->WriteA({0x55, 0x66}));  // chatter before anyone listens
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CSerialPort port(m_sDir + "/dev/ttyS0", iBaud, P8N1, false);
        ASSERT_TRUE(port.IsOpen());

        // The port is held exclusively: only a privileged test gets a second look at the line.
        termios tio;
        int fd = open((m_sDir + "/dev/ttyS0").c_str(), O_RDWR | O_NOCTTY);
        if (fd >= 0)
        {
            ASSERT_EQ(tcgetattr(fd, &tio), 0);
            close(fd);
            EXPECT_EQ(cfgetospeed(&tio), iBaud == 115200 ? speed_t(B115200) : speed_t(B19200));
            EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
            EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
            EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        }
        else
            EXPECT_EQ(errno, EBUSY);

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
        EXPECT_EQ(line->ReadA(5, 20000), Bytes(out, out + 5));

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

// A pseudo-terminal whose master side the test holds, the port opening the slave through a link
// under the test root (as the engine opens "/dev/ttyS0" under its root).
class HeldPty
{
public:
    explicit HeldPty(const std::string& sLink) : m_sLink(sLink)
    {
        m_fdMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fdMaster >= 0 && grantpt(m_fdMaster) == 0 && unlockpt(m_fdMaster) == 0)
            m_sSlave = ptsname(m_fdMaster);
        if (!m_sSlave.empty())
            std::filesystem::create_symlink(m_sSlave, m_sLink);
    }
    ~HeldPty() { CloseMaster(); }
    bool Ok() const { return !m_sSlave.empty(); }
    void Write(const Bytes& b) { ASSERT_EQ(write(m_fdMaster, b.data(), b.size()), ssize_t(b.size())); }
    void CloseMaster()
    {
        if (m_fdMaster >= 0)
            close(m_fdMaster);
        m_fdMaster = -1;
    }
    const std::string& Slave() const { return m_sSlave; }

private:
    std::string m_sLink;
    std::string m_sSlave;
    int m_fdMaster = -1;
};

// What a read tells: bytes, nothing yet, or a port that is gone; only the last throws. "Another
// program" opens the same line (root passes the port's exclusive hold; a program without
// privileges is refused, and the case holds trivially) and empties it over and over while the
// module sends: now and then between the port's poll and its read, which then finds nothing.
TEST_F(ZWaveSerialTest, AReadTellsAPortThatIsGoneFromALineThatHadNothing)
{
    struct Case
    {
        const char* sName;
        // What happens to the line, while the port reads; false when this system does not let the
        // test make it happen.
        std::function<bool(HeldPty&, const std::string& sLink)> fnDo;
        bool bGone;                                                     // Read must throw
        std::optional<Bytes> expected;                                  // what the reads return
    };
    auto emptiedByAnother = [](HeldPty& pty, const std::string& sLink) {
        const int fd = open(sLink.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
        {
            EXPECT_EQ(errno, EBUSY) << "the port is not held exclusively";
            return true;
        }
        std::atomic<bool> bStop{false};
        std::thread flusher([&] {
            while (!bStop)
                tcflush(fd, TCIFLUSH);
        });
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < tEnd)
        {
            pty.Write({0x55});
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        bStop = true;
        flusher.join();
        close(fd);
        return true;
    };
    const std::vector<Case> cases = {
        {"bytes waiting",
         [](HeldPty& pty, const std::string&) {
             pty.Write({0x06, 0x01, 0x02});
             return true;
         },
         false, Bytes{0x06, 0x01, 0x02}},
        {"nothing comes", [](HeldPty&, const std::string&) { return true; }, false, Bytes{}},
        {"another program empties the line", emptiedByAnother, false, std::nullopt},
        {"the other end closes",
         [](HeldPty& pty, const std::string&) {
             pty.CloseMaster();
             return true;
         },
         true, Bytes{}},
        // What the kernel does to the line of a USB adapter that is pulled out (it takes privileges).
        {"the line is hung up",
         [](HeldPty& pty, const std::string&) {
             const int fd = open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             const bool bDone = fd >= 0 && ioctl(fd, TIOCVHANGUP) == 0;
             if (fd >= 0)
                 close(fd);
             return bDone;
         },
         true, Bytes{}},
    };
    const std::string sLink = m_sDir + "/dev/ttyS0";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        std::filesystem::remove(sLink);
        HeldPty pty(sLink);
        ASSERT_TRUE(pty.Ok());
        auto port = std::make_unique<CSerialPort>(sLink, 115200, P8N1, false);
        ASSERT_TRUE(port->IsOpen());
        // Held exclusively, and released with the port: a descriptor kept open on the line (the
        // test's own here) does not leave it locked.
        const int fdSide = open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int iExclusive = 0;
        if (fdSide >= 0)
        {
            EXPECT_EQ(ioctl(fdSide, TIOCGEXCL, &iExclusive), 0);
            EXPECT_EQ(iExclusive, 1);
        }
        else
            EXPECT_EQ(errno, EBUSY);

        std::atomic<bool> bDone{false};
        bool bHappened = false;
        std::thread line([&] {
            bHappened = c.fnDo(pty, sLink);
            bDone = true;
        });
        Bytes got;
        std::string sError;
        try
        {
            // Until what happens to the line is over, and 200 ms more.
            uint8_t buf[64];
            auto tEnd = std::chrono::steady_clock::time_point::max();
            while (std::chrono::steady_clock::now() < tEnd)
            {
                if (bDone && tEnd == std::chrono::steady_clock::time_point::max())
                    tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                const int n = port->Read(buf, sizeof(buf), 20);
                got.insert(got.end(), buf, buf + n);
            }
        }
        catch (const CSerialPort::PortError& e)
        {
            sError = e.what();
        }
        line.join();
        if (!bHappened)
        {
            if (fdSide >= 0)
                close(fdSide);
            continue;
        }
        EXPECT_EQ(!sError.empty(), c.bGone) << sError;
        if (c.expected)
        {
            EXPECT_EQ(got, *c.expected);
        }
        if (!c.bGone)
        {
            // Still the port it was: a byte sent now arrives (after what may still be on its way).
            pty.Write({0x42});
            uint8_t b = 0;
            for (int i = 0; i < 100 && b != 0x42; ++i)
                port->Read(&b, 1, 20);
            EXPECT_EQ(b, 0x42);
        }
        port.reset();
        if (fdSide >= 0)
        {
            if (!c.bGone)
            {
                EXPECT_EQ(ioctl(fdSide, TIOCGEXCL, &iExclusive), 0);
                EXPECT_EQ(iExclusive, 0);
            }
            close(fdSide);
        }
    }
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
    EXPECT_EQ(line->ReadA(5, 20000), frame);

    ASSERT_TRUE(line->WriteA({0x06}));
    ASSERT_TRUE(line->WriteA({0x01, 0x08, 0x01, 0x20, 0x01, 0x02, 0x03, 0x04, 0x01, 0xDB}));
    EXPECT_EQ(link.Received(11, 20000), Bytes({0x06, 0x01, 0x08, 0x01, 0x20, 0x01, 0x02, 0x03, 0x04, 0x01, 0xDB}));

    // A second Connect replaces the port and its thread; the line still works.
    ASSERT_EQ(link.Connect(), 1);
    EXPECT_EQ(link.Send(frame.data(), unsigned(frame.size())), 5);
    EXPECT_EQ(line->ReadA(5, 20000), frame);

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
    // Generous: the thread must end although bytes keep coming, on a loaded machine too.
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(LinesWith("ZWaveSerial_CSerial::ZWave_ReceiveLoop ending").size(), 1u);
}

// A transport that acts on the receive thread itself when a chosen byte arrives: what the reload
// of a dead port, or code called from a received frame, may do.
class SelfStoppingTransport : public RecordingTransport
{
public:
    enum Action
    {
        kDisconnect,
        kDelete
    };
    SelfStoppingTransport(const std::string& sPort, Action eAction, std::atomic<bool>* pbDone)
        : RecordingTransport(nullptr, sPort), m_eAction(eAction), m_pbDone(pbDone)
    {
    }
    void ReceiveData() override
    {
        const bool bTrigger = m_iBytesHeld && m_pReceiveBuffer[m_iBytesHeld - 1] == 0x42;
        RecordingTransport::ReceiveData();
        if (!bTrigger)
            return;
        std::atomic<bool>* pbDone = m_pbDone;
        if (m_eAction == kDelete)
            delete this;
        else
            Disconnect();
        *pbDone = true;
    }

private:
    Action m_eAction;
    std::atomic<bool>* m_pbDone;
};

TEST_F(ZWaveSerialTest, AStopOnTheReceiveThreadEndsOnlyThatThread)
{
    auto line = Line();
    std::atomic<bool> bDone{false};
    SelfStoppingTransport link("/dev/ttyS0", SelfStoppingTransport::kDisconnect, &bDone);
    ASSERT_EQ(link.Connect(), 1);
    ASSERT_TRUE(line->WriteA({0x42}));
    ASSERT_TRUE(hxtest::WaitFor([&] { return bool(bDone); }));
    EXPECT_EQ(link.m_pCSerialPort, nullptr);

    // A later Connect gets a receive thread that reads.
    ASSERT_EQ(link.Connect(), 1);
    ASSERT_TRUE(line->WriteA({0x06, 0x07}));
    const Bytes got = link.Received(3, 20000);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Bytes(got.end() - 2, got.end()), Bytes({0x06, 0x07}));
    link.Disconnect();
}

TEST_F(ZWaveSerialTest, DeletingTheTransportFromItsOwnReceiveThreadDoesNotHang)
{
    auto line = Line();
    std::atomic<bool> bDone{false};
    auto* pLink = new SelfStoppingTransport("/dev/ttyS0", SelfStoppingTransport::kDelete, &bDone);
    ASSERT_EQ(pLink->Connect(), 1);
    ASSERT_TRUE(line->WriteA({0x42}));
    EXPECT_TRUE(hxtest::WaitFor([&] { return bool(bDone); }));
    EXPECT_TRUE(hxtest::WaitFor([&] { return !LinesWith("ZWave_ReceiveLoop ending, stopped from itself").empty(); }));
    EXPECT_EQ(LinesWith("ZWave_ReceiveLoop ending, stopped from itself").size(), 1u);
}

TEST_F(ZWaveSerialTest, ConnectFailsWhenTheReceiveThreadCannotStart)
{
    class NoThreads : public RecordingTransport
    {
    public:
        using RecordingTransport::RecordingTransport;

    protected:
        int CreateThread(pthread_t*, void* (*)(void*), void*) override { return EAGAIN; }
    };
    auto line = Line();
    NoThreads link(nullptr, "/dev/ttyS0");
    EXPECT_EQ(link.Connect(), 0);
    EXPECT_FALSE(link.m_bRunning);
    EXPECT_FALSE(link.m_bThreadStarted);
    EXPECT_EQ(link.m_pCSerialPort, nullptr);
    EXPECT_EQ(LinesWith("ZWaveSerial_CSerial::Connect failed to create receive thread 11").size(), 1u);
}

// An engine with its Z-Wave network and manager: what a link's port death and a stop reach.
struct EngineWithZWave
{
    HX::JobHandler_Hubrix engine{false};
    HX::ZWave zwave{&engine, nullptr};
    HX::ZWaveJobHandler manager{&zwave};
};

TEST_F(ZWaveSerialTest, APortThatDiesRemovesThePidFileAndAsksForOneReload)
{
    std::ofstream(m_sDir + "/var/run/ZWave.pid") << "123\n";
    EngineWithZWave e;
    auto line = Line();
    RecordingTransport link(&e.manager, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    line->Stop();  // the module is unplugged

    // The thread is marked ended first (a waiting sender stops at once), then reports the port.
    EXPECT_TRUE(hxtest::WaitFor([&] { return LinesWith("ZWaveSerial_CSerial::ZWave_ReceiveLoop port died").size() == 1; }));
    EXPECT_FALSE(link.m_bRunning);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/var/run/ZWave.pid"));
    // Asked for by the receive thread, made on the alarm thread.
    EXPECT_TRUE(hxtest::WaitFor([&] { return !LinesWith("JobHandler_Hubrix::Reload: ZWave removed Critical 0").empty(); }));
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: ZWave removed Critical 0").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveSerial_CSerial::ZWave_ReceiveLoop port died").size(), 1u);
    link.Disconnect();
}

// A stop and the port's end that come together (Ctrl-C on the demo reaches the engine and the
// program at the line's other end at once) are an orderly stop, in either order: no port death is
// logged and no reload asked.
TEST_F(ZWaveSerialTest, APortThatEndsWithAStopIsNoDeath)
{
    for (int iStopAfterMs : {-1, 100})
    {
        SCOPED_TRACE(iStopAfterMs < 0 ? "stop first" : "port first");
        const size_t iEnded = LinesWith("/dev/ttyS0 ended with the stop").size();
        EngineWithZWave e;
        auto line = Line();
        RecordingTransport link(&e.manager, "/dev/ttyS0");
        ASSERT_EQ(link.Connect(), 1);
        if (iStopAfterMs < 0)
            e.engine.m_bStopAsked = true;  // SIGTERM
        line->Stop();
        if (iStopAfterMs >= 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(iStopAfterMs));
            e.engine.m_bStopAsked = true;
        }
        EXPECT_TRUE(
            hxtest::WaitFor([&] { return LinesWith("/dev/ttyS0 ended with the stop").size() == iEnded + 1; }));
        EXPECT_TRUE(hxtest::WaitFor([&] { return !link.m_bRunning; }));
        link.Disconnect();
        EXPECT_TRUE(LinesWith("port died").empty());
        EXPECT_TRUE(LinesWith("ZWave removed").empty());
        line.reset();
        std::filesystem::remove(m_sDir + "/dev/ttyS0");
    }
}
}  // namespace

namespace
{
// A user code or network key crosses the link in the clear when it is sent or received without S0:
// the link's byte dumps both ways and the manager's line about each received frame show "***" for
// it, wherever the command sits (plain, in Multi Channel, in CRC-16).
TEST_F(ZWaveSerialTest, UserCodesAndNetworkKeysNeverReachTheFrameDumps)
{
    const Bytes code = {'9', '8', '7', '6'};
    const Bytes key = {0xA1, 0xB2, 0xC3, 0xD4};
    auto withTail = [](Bytes head, const Bytes& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // What node 2 sends: Application Command Handler frames, each command behind status, source, length.
    const std::vector<Bytes> commands = {
        withTail({0x63, 0x03, 1, 1}, code),
        withTail({0x60, 0x0D, 2, 0, 0x63, 0x03, 1, 1}, code),
        withTail(withTail({0x56, 0x01, 0x98, 0x06}, key), {0x12, 0x34}),
        withTail({0x56, 0x01, 0x60, 0x0D, 1, 0, 0x63, 0x01, 1, 1}, code),
    };
    Bytes unsolicited;
    for (const Bytes& c : commands)
    {
        const Bytes f = zwtest::Frame(0x00, 0x04, withTail({0x00, 2, uint8_t(c.size())}, c));
        unsolicited.insert(unsolicited.end(), f.begin(), f.end());
    }

    auto line = Line();
    zwtest::ScriptedModule module(line.get(), [&](int, const Bytes& frame) {
        const uint8_t cCallback = frame[frame.size() - 2];
        return std::vector<zwtest::ScriptedModule::Reply>{
            {0, {0x06}}, {0, zwtest::Frame(0x01, 0x13, {0x01})}, {0, zwtest::Frame(0x00, 0x13, {cCallback, 0x00})},
            {0, unsolicited}};
    });
    HX::ZWaveJobHandler manager(nullptr);
    manager.m_cNodeID = 1;
    HX::ZWaveNode node(&manager, "", nullptr, 2, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HX::ZWaveSerial_CSerial link(&manager, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    const Bytes set = withTail({1, 1}, code);
    auto* pCommand = new HX::ZWaveCommand(0x63, 0x01, "set", set.data(), uint8_t(set.size()),
                                          HX::ZWaveCommand::ppc_None, false);
    HX::ZW_Send_Data frame(&manager, "sd", &node, pCommand, 0x25, nullptr, true, true);
    ASSERT_EQ(link.Send(&frame), HX::ZWaveSerial::sr_OK);
    EXPECT_TRUE(hxtest::WaitFor(
        [&] { return LinesWith("ZWaveSerial::ReceiveData got frame type 0x0 command id 0x4").size() >= 4; }));
    link.Disconnect();

    // The manager's line for each received command.
    for (const Bytes& c : commands)
    {
        const Bytes data = withTail({0x00, 2, uint8_t(c.size())}, c);
        std::unique_ptr<HX::ZWaveFrame> pFrame(
            HX::ZWaveFrame::GetZWaveFrame(&manager, 0x00, 0x04, data.data(), unsigned(data.size())));
        ASSERT_NE(pFrame, nullptr);
        pFrame->m_bDeleteAfterDispatch = false;
        manager.DoReceivedFrame(pFrame.get());
    }

    EXPECT_EQ(LinesWith("0x13 0x2 0x8 0x63 0x1 *** 0x25").size(), 1u) << "the outgoing dump";
    const std::vector<std::string> incoming = LinesWith("0x4 0x0 0x2 0x8 0x63 0x3 *** ");
    ASSERT_EQ(incoming.size(), 1u) << "the incoming dump";
    for (const char* sShown : {"0x60 0xd 0x2 0x0 0x63 0x3 *** ", "0x56 0x1 0x98 0x6 *** ", "0x56 0x1 0x60 0xd 0x1 0x0 0x63 0x1 ***"})
        EXPECT_NE(incoming[0].find(sShown), std::string::npos) << sShown;
    EXPECT_FALSE(LinesWith("ZWaveJobHandler::DoReceivedFrame").empty());
    for (const std::string& s : Lines())
    {
        EXPECT_EQ(s.find("0x39 0x38 0x37 0x36"), std::string::npos) << s;
        EXPECT_EQ(s.find("9876"), std::string::npos) << s;
        EXPECT_EQ(s.find("0xa1 0xb2 0xc3 0xd4"), std::string::npos) << s;
    }
}
}  // namespace
