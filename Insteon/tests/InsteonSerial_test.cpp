// The modem link: the parser on hostile byte streams, Send with its resends and aborts, the
// interceptions, and the serial transport against a socat pseudo-terminal pair.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Insteon/Insteon.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial_CSerial.h"
#include "Insteon/tests/InsteonTestSupport.h"
#include "KolderClock.h"
#include "KolderUtils/tests/TempLog.h"
#include "KolderUtils/tests/WaitFor.h"
#include "tests/PtyPair.h"

namespace
{
class InsteonSerialTest : public TempLogTest
{
};

// Frames with a short wait, so four transmissions take a moment.
class QuickFrame : public HX::InsteonFrame
{
public:
    QuickFrame(unsigned char c) : HX::InsteonFrame(nullptr, "quick", nullptr, 0, c, 0) {}
    int GetResponseTimeout() override { return 100; }
};

const Bytes kVersionEcho = {0x02, 0x60, 0x11, 0x22, 0x33, 0x03, 0x15, 0x9E, 0x06};
const Bytes kStandard = {0x02, 0x50, 0x1A, 0x2B, 0x3C, 0x44, 0x55, 0x66, 0x0F, 0x11, 0xFF};

TEST_F(InsteonSerialTest, ParserOnHostileStreams)
{
    Bytes extEcho = {0x02, 0x62, 0x1A, 0x2B, 0x3C, 0x1F, 0x2E, 0x00};
    extEcho.insert(extEcho.end(), 14, 0x00);
    extEcho.push_back(0x06);  // 23 bytes
    Bytes badStatusThenMore = {0x02, 0x65, 0x02, 0x65, 0x06};
    badStatusThenMore.insert(badStatusThenMore.end(), kStandard.begin(), kStandard.end());
    Bytes ext51 = {0x02, 0x51, 0x09, 0x08, 0x07, 0x44, 0x55, 0x66, 0x1F, 0x2F, 0x00};
    ext51.insert(ext51.end(), 14, 0x01);
    Bytes twoInOne = kStandard;
    twoInOne.insert(twoInOne.end(), kVersionEcho.begin(), kVersionEcho.end());
    struct Row
    {
        const char* sName;
        std::vector<Bytes> chunks;
        bool bExtendedSend;
        std::vector<unsigned char> delivered;
        bool bBufferEmpty;
    } rows[] = {
        {"two messages in one read", {twoInOne}, false, {0x50, 0x60}, true},
        {"split over two reads", {Bytes(kStandard.begin(), kStandard.begin() + 5), Bytes(kStandard.begin() + 5, kStandard.end())}, false, {0x50}, true},
        {"garbage and lone NAKs first", {{0x15, 0x15, 0xAA, 0x00}, kStandard}, false, {0x50}, true},
        {"extended echo while an extended send is in flight", {extEcho}, true, {0x62}, true},
        // Without the flag the first 9 bytes are a standard echo ending in 0x00, not a status:
        // skipped; the rest is garbage until more bytes come.
        {"extended echo after the send", {extEcho}, false, {}, true},
        // A bad status byte does not stall the messages behind it until the next read.
        {"bad status, then messages in the same read", {badStatusThenMore}, false, {0x65, 0x50}, true},
        {"extended message from an id without a node", {ext51}, false, {0x51}, true},
        {"NAK echo", {{0x02, 0x60, 1, 2, 3, 4, 5, 6, 0x15}}, false, {0x60}, true},
        {"unknown command byte resynchronises", {{0x02, 0x99, 0x42}, kStandard}, false, {0x99, 0x50}, true},
        {"lone start byte waits", {{0x02}}, false, {}, false},
        // An echo not followed by a status byte is skipped; parsing resumes with the next read.
        {"echo without status", {{0x02, 0x65, 0x02, 0x65, 0x06}, kStandard}, false, {0x65, 0x50}, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sName);
        KeepingHandler handler;
        RecordingLink link(&handler);
        link.m_bExtendedSend = r.bExtendedSend;
        for (const Bytes& b : r.chunks)
            link.Feed(b);
        EXPECT_EQ(handler.Commands(), r.delivered);
        EXPECT_EQ(link.m_iBytesHeld == 0, r.bBufferEmpty);
        for (HX::InsteonFrame* p : handler.m_frames)
            EXPECT_TRUE(p->m_bReceived);
    }
    EXPECT_TRUE(LinesWith("not understood").empty());
    EXPECT_EQ(LinesWith("InsteonSerial::ReceiveData frame 0x51 from unknown id 90807").size(), 1u);
    EXPECT_FALSE(LinesWith("InsteonSerial::ReceiveData skipping NAK").empty());
    EXPECT_FALSE(LinesWith("InsteonSerial::ReceiveData skipping unknown 0xaa").empty());
}

TEST_F(InsteonSerialTest, AnIncompleteMessageIsDroppedAfterItsDeadlineAndAFullBufferNeverMakesTheLinkDeaf)
{
    KeepingHandler handler;
    RecordingLink link(&handler);
    link.Feed({0x02, 0x50, 0x1A});
    EXPECT_EQ(link.m_iBytesHeld, 3u);
    link.CheckPartialFrame();
    EXPECT_EQ(link.m_iBytesHeld, 3u);
    KolderClock::Advance(1500);
    link.CheckPartialFrame();  // the receive thread's empty read tick
    EXPECT_EQ(link.m_iBytesHeld, 0u);
    EXPECT_EQ(handler.m_iFailed, 1);
    EXPECT_EQ(LinesWith("InsteonSerial::ReceiveData timeout buffer size unprocessed 3 total 3").size(), 1u);

    // Garbage fills the buffer save the start of a message: compacted, then the message completes.
    Bytes fill(1020, 0x33);
    fill.push_back(0x02);
    fill.push_back(0x50);
    link.Feed(fill);
    link.Feed({0x02, 0x50, 0x1A, 0x2B});  // buffer full: the unparsed bytes move to the front
    EXPECT_LT(link.m_iBytesHeld, 1024u);
    EXPECT_GT(link.m_iFreeSpace, 0u);
    link.ResetBuffer();
    link.Feed(kStandard);
    EXPECT_EQ(handler.Commands(), std::vector<unsigned char>({0x50}));
}

TEST_F(InsteonSerialTest, EachIncompleteMessageGetsADeadlineOfItsOwn)
{
    KeepingHandler handler;
    RecordingLink link(&handler);
    link.Feed(Bytes(kStandard.begin(), kStandard.begin() + 4));
    KolderClock::Advance(900);
    // The first message completes and a second one starts in the same read.
    Bytes rest(kStandard.begin() + 4, kStandard.end());
    rest.insert(rest.end(), kStandard.begin(), kStandard.begin() + 4);
    link.Feed(rest);
    KolderClock::Advance(500);
    link.CheckPartialFrame();  // 500 ms into the second message: not late yet
    EXPECT_EQ(handler.m_iFailed, 0);
    link.Feed(Bytes(kStandard.begin() + 4, kStandard.end()));
    EXPECT_EQ(handler.Commands(), std::vector<unsigned char>({0x50, 0x50}));
}

TEST_F(InsteonSerialTest, TheSendCounterIsSharedSafelyAndAnInterceptionDoesNotHoldTheLink)
{
    // Written by the sender and by the receive thread.
    static_assert(std::is_same<decltype(HX::InsteonSerial::m_iSendsWithoutReceive), std::atomic<int>>::value,
                  "the counter is shared by two threads");
    KeepingHandler handler;
    RecordingLink link(&handler);
    std::vector<std::unique_ptr<HX::GetInFramePending>> pending;
    Bytes burst;
    for (int i = 0; i < 30; ++i)
    {
        unsigned char cCmd1 = static_cast<unsigned char>(0x20 + i);
        pending.push_back(std::make_unique<HX::GetInFramePending>(0x50, cCmd1, 0, 0, false));
        link.InterceptFrame(pending.back().get());
        Bytes message = kStandard;
        message[9] = cCmd1;
        burst.insert(burst.end(), message.begin(), message.end());
    }
    // Thirty intercepted messages in one read are routed at once: the router never sleeps while
    // it holds the link's mutex (the link's pause before a send, 50 ms, would take 1.5 s for
    // them; the bound leaves a loaded machine room below that).
    auto t0 = std::chrono::steady_clock::now();
    link.Feed(burst);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    for (auto& p : pending)
        EXPECT_NE(p->m_pFrame, nullptr);
}

TEST_F(InsteonSerialTest, SendResendsAbortsAndTakesTheEcho)
{
    KeepingHandler handler;
    RecordingLink link(&handler);

    // Silent modem: IN_Version goes out twice, a quick frame four times; the third send in a row
    // without received bytes is reported.
    HX::IN_Version version(&handler, "in_v");
    EXPECT_EQ(link.Send(&version), HX::InsteonSerial::sr_NoResponse);
    EXPECT_EQ(link.Writes(), 2u);
    EXPECT_EQ(link.m_writes[0], Bytes({0x02, 0x60}));
    QuickFrame quick(0x69);
    EXPECT_EQ(link.Send(&quick), 2);
    EXPECT_EQ(link.Writes(), 6u);
    QuickFrame quick2(0x6A);
    EXPECT_EQ(link.Send(&quick2), 2);
    EXPECT_EQ(LinesWith("InsteonSerial::Send m_iSendsWithoutReceive 3").size(), 1u);
    EXPECT_STREQ(HX::InsteonSerial::ResultAsText(2), "Send:No Response Frame");
    EXPECT_STREQ(HX::InsteonSerial::ResultAsText(7), "");

    // The modem answers (with a NAK) while the write is still returning: the receive thread has
    // taken bytes (which resets the count) before the sender goes on. The echo hangs on the frame,
    // and the answered send is not counted as one without an answer.
    std::thread modem;
    link.m_fnOnWrite = [&] {
        if (modem.joinable())
            return;
        modem = std::thread([&] { link.Feed({0x02, 0x60, 0x11, 0x22, 0x33, 0x03, 0x15, 0x9E, 0x15}); });
        EXPECT_TRUE(hxtest::WaitFor([&] { return link.m_iSendsWithoutReceive == 0; }, hxtest::kWaitForMs));
    };
    link.m_writes.resize(10);
    EXPECT_EQ(link.Send(&version), HX::InsteonSerial::sr_OK);
    link.m_fnOnWrite = nullptr;
    modem.join();
    ASSERT_NE(version.m_pRes, nullptr);
    EXPECT_EQ(static_cast<HX::IN_Version*>(version.m_pRes)->m_iID, 0x112233);
    EXPECT_EQ(version.m_pRes->m_cAckByte, 0x15);
    EXPECT_EQ(link.m_iSendsWithoutReceive, 0);

    // Abort from another thread: result 3 at once, not after the 5 s wait.
    HX::InsteonFrame slow(&handler, "slow", nullptr, 0, 0x67, 0);
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        link.m_pInsteonFrame_Sending_set(nullptr);
        link.BroadcastCond();
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Send(&slow), HX::InsteonSerial::sr_Aborted);
    aborter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5000));

    // A payload that does not fit the write buffer is refused, nothing written.
    size_t iBefore = link.Writes();
    HX::InsteonFrame huge(&handler, "huge", Bytes(600, 0x01).data(), 600, 0x62, 0);
    EXPECT_EQ(link.Send(&huge), HX::InsteonSerial::sr_NoResponse);
    EXPECT_EQ(link.Writes(), iBefore);
}

TEST_F(InsteonSerialTest, InterceptionsWithAndWithoutKeep)
{
    KeepingHandler handler;
    RecordingLink link(&handler);
    {
        HX::GetInFramePending once(0x50, 0x11, 0, 0, false);
        link.InterceptFrame(&once);
        link.Feed(kStandard);
        std::unique_ptr<HX::InsteonFrame> p(link.GetFrame(&once, 100));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetCommandID(), 0x50);
        EXPECT_FALSE(link.m_bIntercepting);
        EXPECT_EQ(link.GetFrame(&once, 50), nullptr);  // time-out
    }
    HX::GetInFramePending keep(0x50, 0, 0, 0, true);
    link.InterceptFrame(&keep);
    for (int i = 0; i < 2; ++i)
    {
        link.Feed(kStandard);
        std::unique_ptr<HX::InsteonFrame> p(link.GetFrame(&keep, 100));
        EXPECT_NE(p, nullptr);
    }
    // Three before anyone collects (records come back to back): all kept for the waiter, in order.
    for (unsigned char c : {0x11, 0x13, 0x19})
    {
        Bytes b = kStandard;
        b[9] = c;
        link.Feed(b);
    }
    EXPECT_TRUE(handler.Commands().empty());
    for (unsigned char c : {0x11, 0x13, 0x19})
    {
        std::unique_ptr<HX::InsteonFrame> p(link.GetFrame(&keep, 100));
        auto* pMessage = dynamic_cast<HX::IN_IncomingMessage*>(p.get());
        ASSERT_NE(pMessage, nullptr);
        EXPECT_EQ(pMessage->m_cCmd1, c);
    }
    EXPECT_EQ(link.GetFrame(&keep, 50), nullptr);
    // One left uncollected is the waiter's to free.
    link.Feed(kStandard);
    link.Feed(kStandard);
    EXPECT_TRUE(link.m_bIntercepting);
    link.CancelInterceptFrame(&keep);
    EXPECT_FALSE(link.m_bIntercepting);
}

class InsteonTransportTest : public InsteonSerialTest
{
protected:
    void SetUp() override
    {
        InsteonSerialTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/dev");
        std::filesystem::create_directories(m_sDir + "/var/run");
        g_bDidAReload = false;
    }
    void TearDown() override
    {
        g_bDidAReload = false;
        InsteonSerialTest::TearDown();
    }
    // An engine with its Insteon network, and a handler of the engine's that keeps what the link
    // hands it: what a link's port death and a stop reach.
    struct EngineWithInsteon
    {
        EngineWithInsteon() { handler.m_pJobHandler_Hubrix = &engine; }
        HX::JobHandler_Hubrix engine{false};
        HX::Insteon insteon{&engine, nullptr};
        KeepingHandler handler;
    };
    std::unique_ptr<PtyPair> Line()
    {
        auto p = std::make_unique<PtyPair>(m_sDir + "/modem", m_sDir + "/dev/ttyUSB0");
        EXPECT_TRUE(p->Ok());
        EXPECT_TRUE(p->OpenA());
        return p;
    }
};

TEST_F(InsteonTransportTest, VersionRoundTripOverThePortAndAMissingPort)
{
    {
        HX::InsteonSerial_CSerial missing(nullptr, "/dev/ttyUSB9");
        EXPECT_FALSE(missing.Connect());
        EXPECT_FALSE(missing.m_bThreadRunning);
        EXPECT_EQ(LinesWith("InsteonSerial_CSerial::Connect cannot connect to /dev/ttyUSB9").size(), 1u);
    }
    auto line = Line();
    KeepingHandler handler;
    auto* pLink = new HX::InsteonSerial_CSerial(&handler, "/dev/ttyUSB0");
    ASSERT_TRUE(pLink->Connect());
    std::thread modem([&] {
        Bytes in = line->ReadA(2, 3000);
        if (in == Bytes({0x02, 0x60}))
        {
            line->WriteA({0x77, 0x02, 0x60, 0x11, 0x22});  // garbage first, then the echo in two writes
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            line->WriteA({0x33, 0x03, 0x15, 0x9E, 0x06});
            line->WriteA(kStandard);
        }
    });
    HX::IN_Version version(&handler, "in_v");
    EXPECT_EQ(pLink->Send(&version), HX::InsteonSerial::sr_OK);
    modem.join();
    ASSERT_NE(version.m_pRes, nullptr);
    EXPECT_EQ(static_cast<HX::IN_Version*>(version.m_pRes)->m_iID, 0x112233);
    EXPECT_TRUE(hxtest::WaitFor([&] { return !handler.Commands().empty(); }));
    EXPECT_EQ(handler.Commands(), std::vector<unsigned char>({0x50}));

    // The receive loop ends by the stop, not as a port that died (and asks for no reload).
    delete pLink;
    EXPECT_EQ(LinesWith("InsteonSerial_CSerial::Insteon_ReceiveLoop stopping").size(), 1u);
    EXPECT_EQ(LinesWith("InsteonSerial_CSerial::Insteon_ReceiveLoop port died").size(), 0u);
}

// The modem's line ending with a stop of the engine (Ctrl-C reaches the engine and the line's
// other end at once), in either order, is no port death: nothing logged as one, no reload.
TEST_F(InsteonTransportTest, APortThatEndsWithAStopIsNoDeath)
{
    for (int iStopAfterMs : {-1, 100})
    {
        SCOPED_TRACE(iStopAfterMs < 0 ? "stop first" : "port first");
        EngineWithInsteon e;
        auto line = Line();
        auto* pLink = new HX::InsteonSerial_CSerial(&e.handler, "/dev/ttyUSB0");
        ASSERT_TRUE(pLink->Connect());
        if (iStopAfterMs < 0)
            e.engine.m_bStopAsked = true;  // SIGTERM
        line->Stop();
        if (iStopAfterMs >= 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(iStopAfterMs));
            e.engine.m_bStopAsked = true;
        }
        EXPECT_TRUE(hxtest::WaitFor([&] { return !pLink->m_bThreadRunning; }));
        delete pLink;
        EXPECT_TRUE(LinesWith("port died").empty());
        EXPECT_TRUE(LinesWith("INSTEON removed").empty());
        line.reset();
        std::filesystem::remove(m_sDir + "/dev/ttyUSB0");
    }
}

TEST_F(InsteonTransportTest, APortThatDiesAsksForAReloadAndTheTransportStillDeletes)
{
    std::ofstream(m_sDir + "/var/run/Insteon.pid") << "123\n";
    EngineWithInsteon e;
    auto line = Line();
    auto* pLink = new HX::InsteonSerial_CSerial(&e.handler, "/dev/ttyUSB0");
    ASSERT_TRUE(pLink->Connect());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    line->Stop();  // the modem is unplugged
    EXPECT_TRUE(hxtest::WaitFor([&] { return !pLink->m_bThreadRunning; }));
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/var/run/Insteon.pid"));
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: INSTEON removed Critical 0").size(), 1u);
    EXPECT_EQ(LinesWith("InsteonSerial_CSerial::Insteon_ReceiveLoop port died").size(), 1u);
    delete pLink;
}
}  // namespace

namespace
{
// The link against the modem simulator (tests/insteon_plm_sim.py with tests/insteon/default.json).
class InsteonSimTest : public InsteonTransportTest
{
protected:
    void SetUp() override
    {
        InsteonTransportTest::SetUp();
        m_pLine = std::make_unique<PtyPair>(m_sDir + "/modem", m_sDir + "/dev/ttyUSB0");
        ASSERT_TRUE(m_pLine->Ok());
        ASSERT_TRUE(m_sim.Start(m_sDir + "/modem", m_sDir + "/sim.sock")) << "the simulator did not start";
    }
    void TearDown() override
    {
        m_sim.Stop();
        m_pLine.reset();
        InsteonTransportTest::TearDown();
    }
    std::string Control(const std::string& sCommand) { return m_sim.Control(sCommand); }
    std::unique_ptr<PtyPair> m_pLine;
    PlmSim m_sim;
};

TEST_F(InsteonSimTest, ScenariosAgainstTheSimulatedModem)
{
    KeepingHandler handler;
    HX::InsteonNode node;
    node.m_iNodeID = 0x1A2B3C;
    handler.m_mapInsteonNode[0x1A2B3C] = &node;
    HX::InsteonSerial_CSerial link(&handler, "/dev/ttyUSB0");
    ASSERT_TRUE(link.Connect());

    // Get modem info: the simulator's id in the echo.
    HX::IN_Version version(&handler, "in_v");
    ASSERT_EQ(link.Send(&version), HX::InsteonSerial::sr_OK);
    auto* pEcho = dynamic_cast<HX::IN_Version*>(version.m_pRes);
    ASSERT_NE(pEcho, nullptr);
    EXPECT_EQ(pEcho->m_iID, 0x112233);
    EXPECT_EQ(pEcho->m_cFirmware, 158);

    // A NAKed echo is still the answer.
    HX::InsteonFrame reset(&handler, "reset", nullptr, 0, 0x67, 0);
    ASSERT_EQ(link.Send(&reset), HX::InsteonSerial::sr_OK);
    EXPECT_EQ(static_cast<unsigned char>(reset.m_pRes->m_cAckByte), 0x15);

    // Garbage first and the echo and record split over several writes: the record goes to the handler.
    HX::GetInFramePending record(0x57, 0, 0, 0, false);
    link.InterceptFrame(&record);
    HX::InsteonFrame first(&handler, "first", nullptr, 0, 0x69, 0);
    ASSERT_EQ(link.Send(&first), HX::InsteonSerial::sr_OK);
    std::unique_ptr<HX::InsteonFrame> pRecord(link.GetFrame(&record, 2000));
    auto* pRec = dynamic_cast<HX::IN_AllLinkRecordResponse*>(pRecord.get());
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->m_iID, 0x1A2B3C);
    EXPECT_TRUE(pRec->m_bGoodData);

    // A standard command to the device: echo, then the device's answer as an intercepted 0x50.
    HX::GetInFramePending answer(0x50, 0x11, 0, 0x1A2B3C, false);
    link.InterceptFrame(&answer);
    HX::InsteonCommand on(0x11, 0xFF, "on", nullptr, HX::InsteonCommand::ppc_Keep, false);
    HX::IN_Send_Data send(&handler, "sd_r", &node, &on, false);
    ASSERT_EQ(link.Send(&send), HX::InsteonSerial::sr_OK);
    std::unique_ptr<HX::InsteonFrame> pAnswer(link.GetFrame(&answer, 2000));
    ASSERT_NE(pAnswer, nullptr);
    EXPECT_EQ(static_cast<HX::IN_IncomingMessage*>(pAnswer.get())->m_cCmd2, 0xFF);

    // A silent modem: four transmissions, then no response.
    QuickFrame cancel(0x65);
    EXPECT_EQ(link.Send(&cancel), HX::InsteonSerial::sr_NoResponse);
    std::string sLog = Control("log");
    size_t iCount = 0;
    for (size_t i = sLog.find("0265"); i != std::string::npos; i = sLog.find("0265", i + 4))
        ++iCount;
    EXPECT_EQ(iCount, 4u) << sLog;

    // A button press injected at the simulator reaches the handler.
    EXPECT_EQ(Control("inject 02 50 1a2b3c 000001 cb 11 00"), "ok\n");
    EXPECT_TRUE(hxtest::WaitFor([&] { return !handler.Commands().empty(); }));
    EXPECT_EQ(handler.Commands(), std::vector<unsigned char>({0x50}));
}
}  // namespace
