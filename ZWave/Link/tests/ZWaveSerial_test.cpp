// The serial API link: what it writes, how it waits, retries and recovers against a module the
// test plays byte by byte on a pseudo-terminal, how it parses hostile bytes, and where received
// frames go (the frame being sent, an interception, the manager).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderUtils/tests/WaitFor.h"
#include "KolderLock.h"
#include "UserData/UserData.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveLine.h"
#include "ZWave/tests/ZWaveScriptedModule.h"

namespace
{
using namespace HX;
using namespace zwtest;

// A frame whose reply kind and waits a test chooses.
class TestFrame : public ZWaveFrame
{
public:
    TestFrame(uint8_t cFunction, int iKind, int iAckMs = 2000, int iReplyMs = 1000)
        : ZWaveFrame(nullptr, "test", 0, nullptr, 0, cFunction), m_iKind(iKind), m_iAckMs(iAckMs), m_iReplyMs(iReplyMs)
    {
    }
    int ExpectedReply() override { return m_iKind; }
    int AckWaitMs() override { return m_iAckMs; }
    int ReplyWaitMs() override { return m_iReplyMs; }

private:
    int m_iKind, m_iAckMs, m_iReplyMs;
};

// Keeps the frames that would go to the manager.
struct ManagerInbox
{
    std::mutex mutex;
    std::vector<std::unique_ptr<ZWaveFrame>> frames;
    void Take(ZWaveFrame* p)
    {
        std::lock_guard<std::mutex> g(mutex);
        frames.emplace_back(p);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return frames.size();
    }
};

// A link whose port is a byte vector: the bytes it writes are kept; Feed puts bytes into the
// receive buffer as the receive thread does (never past the free space) and parses them.
class BufferLink : public ZWaveSerial
{
public:
    explicit BufferLink(ZWaveJobHandler* pManager = nullptr) : ZWaveSerial(pManager) {}
    int Connect() override { return 1; }
    void Disconnect() override {}
    using ZWaveSerial::Send;
    int Send(const uint8_t* pData, unsigned int iLength) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_written.insert(m_written.end(), pData, pData + iLength);
        return int(iLength);
    }
    void GiveToManager(ZWaveFrame* pFrame) override { m_inbox.Take(pFrame); }

    void Feed(const Bytes& bytes)
    {
        size_t i = 0;
        while (i < bytes.size())
        {
            const unsigned int n = std::min<unsigned int>(m_iFreeSpace, unsigned(bytes.size() - i));
            ASSERT_GT(n, 0u) << "the link left no room to read into";
            memcpy(m_pReceiveBuffer + m_iBytesHeld, bytes.data() + i, n);
            m_iBytesHeld += n;
            m_iFreeSpace -= n;
            i += n;
            ReceiveData();
        }
    }
    Bytes Written()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_written;
    }

    ManagerInbox m_inbox;

private:
    std::mutex m_mutex;
    Bytes m_written;
};

// The link over the pseudo-terminal, keeping what would reach the manager.
class LineLink : public ZWaveSerial_CSerial
{
public:
    using ZWaveSerial_CSerial::ZWaveSerial_CSerial;
    using ZWaveSerial_CSerial::Send;
    void GiveToManager(ZWaveFrame* pFrame) override { m_inbox.Take(pFrame); }

    // Records when the link writes each frame (not an ACK, NAK or CAN byte): the link's own waits
    // between tries, which the module's reads, scheduled late on a loaded machine, can shorten.
    int Send(const uint8_t* pData, unsigned int iLength) override
    {
        if (iLength > 1)
        {
            std::lock_guard<std::mutex> lock(m_mutexWrites);
            m_writeTimes.push_back(Clock::now());
        }
        return ZWaveSerial_CSerial::Send(pData, iLength);
    }
    std::vector<Clock::time_point> WriteTimes()
    {
        std::lock_guard<std::mutex> lock(m_mutexWrites);
        return m_writeTimes;
    }

    ManagerInbox m_inbox;

private:
    std::mutex m_mutexWrites;
    std::vector<Clock::time_point> m_writeTimes;
};

const Bytes kMemoryGetIdRequest = {0x01, 0x03, 0x00, 0x20, 0xDC};
const Bytes kMemoryGetIdResponse = Frame(0x01, 0x20, {0xC0, 0xFF, 0xEE, 0x01, 0x01});
// Added to the upper bounds of the link's waits: on a loaded machine the threads of the link and of
// the module run late, so a bound says that a wait ends, with room, not how fast.
const int64_t kLoadSlackMs = 5000;

// An engine whose user data names the hardware model, with a network device and its manager.
struct Engine
{
    explicit Engine(int iModel, bool b500Series = false)
    {
        pEngine.reset(new JobHandler_Hubrix(false));
        pUserData.reset(new UserData(pEngine.get()));
        pUserData->m_iModel = iModel;
        pEngine->m_pUserData = pUserData.get();
        pZWave.reset(new ZWave(pEngine.get(), nullptr));
        pZWave->m_b500Series = b500Series;
        pManager.reset(new ZWaveJobHandler(pZWave.get()));
    }
    ~Engine()
    {
        pManager.reset();
        pZWave.reset();
        pEngine->m_pUserData = nullptr;
        pUserData.reset();
        pEngine.reset();
    }
    std::unique_ptr<JobHandler_Hubrix> pEngine;
    std::unique_ptr<UserData> pUserData;
    std::unique_ptr<ZWave> pZWave;
    std::unique_ptr<ZWaveJobHandler> pManager;
};

class ZWaveLinkTest : public ZWaveSerialTest
{
protected:
    // A recording stand-in for the module reset script under the root.
    void PlaceResetScript()
    {
        std::filesystem::create_directories(m_sDir + "/usr/bin");
        const std::string sScript = m_sDir + "/usr/bin/ResetZWave.sh";
        std::ofstream(sScript) << "#!/bin/sh\necho ran >> \"" << m_sDir << "/reset.ran\"\n";
        chmod(sScript.c_str(), 0755);
    }
    int ResetRuns() { return int(ReadLines(m_sDir + "/reset.ran").size()); }
};

TEST_F(ZWaveLinkTest, SendWaitsRetriesAndGivesUpAsTheModuleAnswers)
{
    const Bytes ACK = {0x06}, NAK = {0x15}, CAN = {0x18};
    const Bytes kCallbackResponse = Frame(0x01, 0x13, {0x01});
    struct Case
    {
        const char* sName;
        std::function<ZWaveFrame*()> makeFrame;
        ScriptedModule::Script script;
        int iResult;
        size_t iWrites;
        int64_t iMinMs, iMaxMs;
        size_t iToManager;
        // At least this long between two of the link's writes: 50 ms under its wait, for the
        // clock's grain and the timed wait's own rounding.
        int64_t iGapMs;
    };
    const std::vector<Case> cases = {
        {"ACK and response", [] { return new ZW_MemoryGetID(nullptr, "mgi"); },
         [&](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{{0, ACK}, {0, kMemoryGetIdResponse}}; }, 1, 1,
         0, 1500, 0, 0},
        {"NAK then an answer", [] { return new ZW_MemoryGetID(nullptr, "mgi"); },
         [&](int i, const Bytes&) {
             return i == 0 ? std::vector<ScriptedModule::Reply>{{0, NAK}}
                           : std::vector<ScriptedModule::Reply>{{0, ACK}, {0, kMemoryGetIdResponse}};
         },
         1, 2, 0, 1500, 0, 0},
        {"CAN on every try", [] { return new ZW_MemoryGetID(nullptr, "mgi"); },
         [&](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{{0, CAN}}; }, 2, 4, 2900, 5000, 0, 950},
        {"silence, ACK-only frame", [] { return new TestFrame(0x16, ZWaveFrame::REPLY_ACK); },
         [&](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{}; }, 2, 4, 7900, 10000, 0, 1950},
        {"silence, response awaited", [] { return new TestFrame(0x20, ZWaveFrame::REPLY_ACK_RESPONSE, 200); },
         [&](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{}; }, 3, 4, 750, 3000, 0, 150},
        {"response before the ACK", [] { return new ZW_MemoryGetID(nullptr, "mgi"); },
         [&](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{{0, kMemoryGetIdResponse}, {0, ACK}}; }, 3, 1,
         950, 3000, 1, 0},
        {"response and callback", [] { return new TestFrame(0x13, ZWaveFrame::REPLY_ACK_RESPONSE_CALLBACK); },
         [&](int, const Bytes& f) {
             (void)f;
             return std::vector<ScriptedModule::Reply>{
                 {0, ACK}, {0, kCallbackResponse}, {300, Frame(0x00, 0x13, {0x07, 0x00, 0x00, 0x02})}};
         },
         1, 1, 290, 1500, 0, 0},
        // A module with a full transmit queue answers retVal 0 and sends no callback: the link
        // stops waiting at once (not after the 20 s reply wait) and reports the refusal.
        {"Send Data refused",
         [] {
             return new ZW_Send_Data(nullptr, "sd", nullptr, new ZWaveCommand(0x98, 0x40, "", nullptr, 0,
                                                                              ZWaveCommand::ppc_None, false),
                                     0x05, nullptr, true, true);
         },
         [&](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{{0, ACK}, {0, Frame(0x01, 0x13, {0x00})}}; },
         3, 1, 0, 1500, 0, 0},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        auto line = Line();
        ScriptedModule module(line.get(), c.script);
        LineLink link(nullptr, "/dev/ttyS0");
        ASSERT_EQ(link.Connect(), 1);
        std::unique_ptr<ZWaveFrame> pFrame(c.makeFrame());
        const Clock::time_point t0 = Clock::now();
        EXPECT_EQ(link.Send(pFrame.get()), c.iResult);
        const int64_t ms = MsSince(t0);
        EXPECT_GE(ms, c.iMinMs);
        // The upper bound says the send ends after its waits, with room for a loaded machine.
        EXPECT_LE(ms, c.iMaxMs + kLoadSlackMs);
        // Every write seen by the module, then a while for any write too many.
        EXPECT_TRUE(WaitForFrames(module, c.iWrites));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto frames = module.Frames();
        ASSERT_EQ(frames.size(), c.iWrites);
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].second, frames[0].second) << "every try writes the same frame";
        const auto writes = link.WriteTimes();
        ASSERT_EQ(writes.size(), c.iWrites);
        for (size_t i = 1; i < writes.size(); ++i)
            EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(writes[i] - writes[i - 1]).count(),
                      c.iGapMs)
                << "try " << i;
        EXPECT_EQ(link.m_inbox.Count(), c.iToManager);
        EXPECT_EQ(link.m_pZWaveFrame_Sending, nullptr);
        if (c.iResult == 1)
        {
            EXPECT_NE(pFrame->m_pRes, nullptr);
        }
        link.Disconnect();
    }
}

TEST_F(ZWaveLinkTest, MemoryGetIdIsWrittenAsTheSerialApiWantsAndItsResponseStored)
{
    auto line = Line();
    ScriptedModule module(line.get(), [](int, const Bytes&) {
        return std::vector<ScriptedModule::Reply>{{0, {0x06}}, {0, kMemoryGetIdResponse}};
    });
    LineLink link(nullptr, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    ZW_MemoryGetID frame(nullptr, "mgi");
    ASSERT_EQ(link.Send(&frame), ZWaveSerial::sr_OK);
    EXPECT_EQ(module.Frames().at(0).second, kMemoryGetIdRequest);
    auto* pRes = dynamic_cast<ZW_MemoryGetID*>(frame.m_pRes);
    ASSERT_NE(pRes, nullptr);
    EXPECT_EQ(pRes->m_iHomeID, 0xC0FFEE01u);
    EXPECT_EQ(pRes->m_cNodeID, 1);
    EXPECT_TRUE(hxtest::WaitFor([&] { return !module.Singles().empty(); }));
    EXPECT_EQ(module.Singles(), Bytes({0x06})) << "the response is acknowledged";

    // A kind-3 frame is not done at its response: the callback completes it.
    EXPECT_STREQ(ZWaveSerial::ResultAsText(1), "Send:OK");
    EXPECT_STREQ(ZWaveSerial::ResultAsText(2), "Send: No ACK");
    EXPECT_STREQ(ZWaveSerial::ResultAsText(3), "Send: No Response Frame");
    EXPECT_STREQ(ZWaveSerial::ResultAsText(4), "Send: Aborted");
    EXPECT_STREQ(ZWaveSerial::ResultAsText(5), "");
    EXPECT_STREQ(ZWaveSerial::ResultAsText(0), "");
    link.Disconnect();
}

TEST_F(ZWaveLinkTest, ASilentModuleIsResetOnlyOnTheUnitsWithTheResetLine)
{
    PlaceResetScript();
    {
        // The whole send against silence: four writes two seconds apart, then one reset.
        Engine engine(35);
        auto line = Line();
        ScriptedModule module(line.get(), [](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{}; });
        LineLink link(engine.pManager.get(), "/dev/ttyS0");
        ASSERT_EQ(link.Connect(), 1);
        TestFrame frame(0x16, ZWaveFrame::REPLY_ACK, 300);
        EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_NoAck);
        EXPECT_EQ(module.Frames().size(), 4u);
        EXPECT_EQ(ResetRuns(), 1);
        link.Disconnect();
    }
    struct Case
    {
        int iModel;
        bool b500Series;
        int iRuns;
    };
    for (const Case& c : {Case{29, false, 0}, Case{30, false, 1}, Case{59, false, 1}, Case{60, false, 0},
                          Case{12, false, 0}, Case{35, true, 0}})
    {
        SCOPED_TRACE(c.iModel);
        std::filesystem::remove(m_sDir + "/reset.ran");
        Engine engine(c.iModel, c.b500Series);
        BufferLink link(engine.pManager.get());
        link.ResetFerrox();
        EXPECT_EQ(ResetRuns(), c.iRuns);
    }
}

TEST_F(ZWaveLinkTest, TheThirdSendThatHearsNothingChecksTheLinkInsteadOfWaiting)
{
    Engine engine(12);
    auto line = Line();
    ScriptedModule module(line.get(), [](int, const Bytes&) { return std::vector<ScriptedModule::Reply>{}; });
    LineLink link(engine.pManager.get(), "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    // Get Version stands for any request; the link check asks with Memory Get ID (0x20).
    TestFrame frame(0x15, ZWaveFrame::REPLY_ACK_RESPONSE, 300, 100);

    EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_NoResponse);
    EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_NoResponse);
    EXPECT_EQ(module.Frames().size(), 8u);
    {
        // The check waits for a silent module for seconds: the clock is moved through them.
        ClockMover mover;
        EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_NotSent);
    }
    EXPECT_TRUE(WaitForFrames(module, 8, 0x20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(module, 0x15), 9u) << "the third send writes its frame once and does not wait out its 4 x 300 ms";
    EXPECT_EQ(Count(module, 0x20), 8u) << "the check asked twice for the home id, each written four times";
    EXPECT_EQ(LinesWith("ZWaveSerial::Send m_iSendsWithoutReceive 3").size(), 1u);
    // The link check cannot reach the module: the engine is asked to reload.
    EXPECT_EQ(LinesWith("ZWaveJobHandler::ConnectionIsValid failed twice").size(), 1u);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: vrek reset Critical 0").size(), 1u);

    // The fourth waits as usual (the check's own two sends heard nothing either).
    EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_NoResponse);
    EXPECT_EQ(Count(module, 0x15), 13u);
    EXPECT_EQ(link.m_iSendsWithoutReceive, 6);

    // A reply-less frame does not count; any byte from the module, even a stray one, resets it.
    TestFrame quiet(0x20, ZWaveFrame::REPLY_NONE);
    EXPECT_EQ(link.Send(&quiet), ZWaveSerial::sr_OK);
    EXPECT_EQ(link.m_iSendsWithoutReceive, 6);
    module.Write({0x55});
    EXPECT_TRUE(hxtest::WaitFor([&] { return link.m_iSendsWithoutReceive == 0; }));
    EXPECT_EQ(LinesWith("ZWaveSerial::ReceiveData skipping unknown 0x55").size(), 1u);
    link.Disconnect();
}

TEST_F(ZWaveLinkTest, ASendMadeWhileTheLinksMutexesAreHeldStillGetsItsReplies)
{
    // As the link check and the soft reset do from inside a send: the caller holds both mutexes,
    // some of them twice, and the receive thread must still route the nested send's ACK and reply.
    auto line = Line();
    ScriptedModule module(line.get(), [](int, const Bytes&) {
        return std::vector<ScriptedModule::Reply>{{0, {0x06}}, {0, kMemoryGetIdResponse}};
    });
    LineLink link(nullptr, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    KolderLock outerSend(&link.m_SendMutex, __FILE__, __LINE__);
    KolderLock outer1(&link.m_SendReceiveMutex, __FILE__, __LINE__);
    KolderLock outer2(&link.m_SendReceiveMutex, __FILE__, __LINE__);
    ZW_MemoryGetID frame(nullptr, "mgi");
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_OK);
    EXPECT_LT(MsSince(t0), 1000 + kLoadSlackMs);
    EXPECT_EQ(link.m_SendReceiveMutex.m_iNumLocks, 2) << "the caller's holds are given back to it";
    outer2.Release();
    outer1.Release();
    outerSend.Release();
    link.Disconnect();
}

TEST_F(ZWaveLinkTest, AnAbortedSendStopsWaiting)
{
    auto line = Line();
    ScriptedModule module(line.get(), [](int, const Bytes&) {
        return std::vector<ScriptedModule::Reply>{{0, {0x06}}};
    });
    LineLink link(nullptr, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    TestFrame frame(0x20, ZWaveFrame::REPLY_ACK_RESPONSE, 2000, 20000);
    // Aborted once the module has the frame, while the send waits for the response (20 s).
    Clock::time_point tAborted;
    std::thread aborter([&] {
        EXPECT_TRUE(WaitForFrames(module, 1));
        tAborted = Clock::now();
        link.m_pZWaveFrame_Sending_set(nullptr);
        link.BroadcastCond();
    });
    EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_Aborted);
    aborter.join();
    EXPECT_LT(MsSince(tAborted), 10000);
    link.Disconnect();
}

TEST_F(ZWaveLinkTest, ParserAcknowledgesGoodFramesAndRefusesHostileOnes)
{
    const Bytes kGood = {0x01, 0x03, 0x00, 0x02, 0xFE};
    struct Case
    {
        const char* sName;
        std::vector<Bytes> reads;
        Bytes written;
        std::vector<uint8_t> functions;  // of the frames routed, in order
    };
    const std::vector<Case> cases = {
        {"ACK and a frame in one read", {{0x06, 0x01, 0x03, 0x00, 0x02, 0xFE}}, {0x06}, {0x02}},
        {"bad checksum", {{0x01, 0x03, 0x00, 0x02, 0x00}}, {0x15}, {}},
        {"LEN 0", {{0x01, 0x00}, kGood}, {0x15, 0x06}, {0x02}},
        {"LEN 1", {{0x01, 0x01, 0x00}, kGood}, {0x15, 0x06}, {0x02}},
        {"LEN 2", {{0x01, 0x02, 0x00, 0x02}, kGood}, {0x15, 0x06}, {0x02}},
        {"split over reads", {{0x01}, {0x03, 0x00}, {0x02, 0xFE}}, {0x06}, {0x02}},
        {"stray bytes around a frame", {{0x55, 0x01, 0x03, 0x00, 0x02, 0xFE, 0xAA}}, {0x06}, {0x02}},
        {"LEN 255 not yet complete", {{0x01, 0xFF, 0x00, 0x02, 0x01, 0x02, 0x03}}, {}, {}},
        {"two frames and NAK, CAN", {{0x15, 0x18}, kGood, kGood}, {0x06, 0x06}, {0x02, 0x02}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        BufferLink link;
        for (const Bytes& r : c.reads)
            link.Feed(r);
        EXPECT_EQ(link.Written(), c.written);
        std::vector<uint8_t> functions;
        for (const auto& p : link.m_inbox.frames)
            functions.push_back(p->m_cFunctionID);
        EXPECT_EQ(functions, c.functions);
        if (!c.functions.empty())
        {
            EXPECT_EQ(link.m_inbox.frames[0]->m_iDataLen, 0u) << "LEN 3 carries no payload";
        }
    }
    // A checksum over nothing is 0xFF, also for no buffer at all.
    EXPECT_EQ(ZWaveSerial::CheckSum(kGood.data(), 0), 0xFF);
    EXPECT_EQ(ZWaveSerial::CheckSum(nullptr, 5), 0xFF);
}

TEST_F(ZWaveLinkTest, APartialFrameIsDroppedTwoSecondsOnWhenMoreBytesCome)
{
    KolderClock::Freeze(1700000000);
    BufferLink link;
    const Bytes kHead = {0x01, 0x08, 0x01, 0x20, 0xC0};
    link.Feed(kHead);
    EXPECT_TRUE(link.Written().empty());
    EXPECT_EQ(link.m_iBytesHeld, 5u);
    KolderClock::Advance(1999);
    link.Feed({0xFF});
    EXPECT_TRUE(link.Written().empty()) << "not yet overdue";
    KolderClock::Advance(2);
    link.Feed({0xEE});
    EXPECT_EQ(link.Written(), Bytes({0x15}));
    EXPECT_EQ(link.m_iBytesHeld, 0u);
    EXPECT_EQ(link.m_iFreeSpace, ZWaveSerial::kReceiveBufferSize);
    EXPECT_EQ(LinesWith("ZWaveSerial::ReceiveData timeout buffer size unprocessed").size(), 1u);

    // A complete frame after that is taken as usual, and a later partial frame has its own two
    // seconds.
    link.Feed(kMemoryGetIdResponse);
    EXPECT_EQ(link.m_inbox.Count(), 1u);
    link.Feed(kHead);
    KolderClock::Advance(1000);
    link.Feed(Bytes(kMemoryGetIdResponse.begin() + 5, kMemoryGetIdResponse.end()));
    EXPECT_EQ(link.m_inbox.Count(), 2u);
}

TEST_F(ZWaveLinkTest, AFrameCutInTheMiddleIsDroppedWhenANewFrameComesAfterTheGap)
{
    KolderClock::Freeze(1700000000);
    // A multilevel sensor report of node 4 whose bytes hold 0x01 (the node id of a false frame
    // start when read from the wrong place), cut after six bytes; then three seconds of silence.
    const Bytes kReport = Frame(0x00, 0x04, {0x00, 0x04, 0x06, 0x31, 0x05, 0x01, 0x22, 0x01, 0x01});
    const struct
    {
        const char* sWhat;
        Bytes head;
        int iGapMs;
    } kCases[] = {
        {"the rest would complete the old frame's length", Bytes(kReport.begin(), kReport.begin() + 6), 3000},
        {"the rest leaves the old frame short", Bytes(kReport.begin(), kReport.begin() + 3), 3000},
        {"just past the limit", Bytes(kReport.begin(), kReport.begin() + 6), 2000},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.sWhat);
        BufferLink link;
        link.Feed(c.head);
        KolderClock::Advance(c.iGapMs);
        link.Feed(kReport);
        ASSERT_EQ(link.m_inbox.Count(), 1u) << "the report after the gap is taken";
        auto& got = dynamic_cast<ZW_ApplicationCommandHandler&>(*link.m_inbox.frames[0]);
        EXPECT_EQ(got.m_cSourceNodeID, 4);
        EXPECT_EQ(got.m_cCommandClass, 0x31);
        EXPECT_EQ(link.Written(), Bytes({0x15, 0x06})) << "NAK for the old frame, ACK for the report";
        EXPECT_EQ(link.m_iBytesHeld, 0u);
    }
    // Within the limit the bytes still belong to the frame they continue.
    BufferLink link;
    link.Feed(Bytes(kReport.begin(), kReport.begin() + 6));
    KolderClock::Advance(1999);
    link.Feed(Bytes(kReport.begin() + 6, kReport.end()));
    EXPECT_EQ(link.m_inbox.Count(), 1u);
    EXPECT_EQ(link.Written(), Bytes({0x06}));
}

TEST_F(ZWaveLinkTest, AFullBufferEndingInAPartialFrameKeepsTheFrame)
{
    BufferLink link;
    // 1020 ACKs nobody waited for and the head of a frame fill the buffer exactly.
    Bytes first(1020, 0x06);
    first.insert(first.end(), kMemoryGetIdResponse.begin(), kMemoryGetIdResponse.begin() + 4);
    ASSERT_EQ(first.size(), size_t(ZWaveSerial::kReceiveBufferSize));
    link.Feed(first);
    EXPECT_EQ(link.m_iBytesHeld, 4u) << "the partial frame moved to the start";
    EXPECT_EQ(link.m_iFreeSpace, ZWaveSerial::kReceiveBufferSize - 4);
    link.Feed(Bytes(kMemoryGetIdResponse.begin() + 4, kMemoryGetIdResponse.end()));
    ASSERT_EQ(link.m_inbox.Count(), 1u);
    EXPECT_EQ(dynamic_cast<ZW_MemoryGetID&>(*link.m_inbox.frames[0]).m_iHomeID, 0xC0FFEE01u);
    EXPECT_EQ(link.Written(), Bytes({0x06}));
}

// ---- interception ----

// A network of nodes 5 and 6, and the module's frames from them.
struct Nodes
{
    std::unique_ptr<ZWaveJobHandler> pManager{new ZWaveJobHandler(nullptr)};
    std::vector<std::unique_ptr<ZWaveNode>> vectNodes;
    Nodes()
    {
        for (uint8_t c : {5, 6})
        {
            vectNodes.emplace_back(new ZWaveNode(pManager.get(), "", nullptr, c, 0, 0, 0, 0, 0, 0, nullptr, nullptr));
            pManager->m_mapZWaveNode_ByID[c] = vectNodes.back().get();
        }
    }
    ~Nodes() { pManager->m_mapZWaveNode_ByID.clear(); }
};

Bytes Command(uint8_t cNode, uint8_t cClass, uint8_t cCommand)
{
    return Frame(0x00, 0x04, {0x00, cNode, 0x03, cClass, cCommand, 0x11});
}
const Bytes kNodeInfo = Frame(0x00, 0x49, {0x84, 0x05, 0x03, 0x04, 0x10, 0x01});

TEST_F(ZWaveLinkTest, InterceptionsTakeWhatTheyAwaitAndTheManagerGetsTheRest)
{
    Nodes net;
    struct Case
    {
        const char* sName;
        std::vector<std::array<int, 4>> pendings;  // function, node, class, command; registered in order
        std::vector<Bytes> frames;
        std::vector<int> taken;  // frames collected per pending, in registration order
        size_t iToManager;
        size_t iAlreadyLines;
    };
    const std::vector<Case> cases = {
        {"function only", {{0x49, 0, 0, 0}}, {kNodeInfo}, {1}, 0, 0},
        {"other node", {{0x04, 5, 0x98, 0x80}}, {Command(6, 0x98, 0x80)}, {0}, 1, 0},
        {"right node", {{0x04, 5, 0x98, 0x80}}, {Command(6, 0x98, 0x80), Command(5, 0x98, 0x80)}, {1}, 1, 0},
        {"other command", {{0x04, 5, 0x98, 0x80}}, {Command(5, 0x98, 0x40)}, {0}, 1, 0},
        {"not a command frame", {{0, 0, 0x98, 0}}, {kNodeInfo}, {0}, 1, 0},
        {"the newest wins", {{0x04, 0, 0x25, 0}, {0x04, 5, 0x25, 0x03}}, {Command(5, 0x25, 0x03)}, {0, 1}, 0, 0},
        {"second match while uncollected", {{0x04, 5, 0, 0}}, {Command(5, 0x25, 0x03), Command(5, 0x25, 0x03)},
         {1}, 1, 1},
        {"an uncollected newer one blocks the older", {{0x04, 0, 0, 0}, {0x04, 5, 0, 0}},
         {Command(5, 0x25, 0x03), Command(5, 0x25, 0x03)}, {0, 1}, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        const size_t iAlreadyBefore = LinesWith("ZWaveSerial::GetFrameMatches already").size();
        BufferLink link(net.pManager.get());
        std::vector<std::unique_ptr<GetFramePending>> pendings;
        for (const auto& p : c.pendings)
        {
            pendings.emplace_back(new GetFramePending(&link, uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3]), false));
            link.InterceptFrame(pendings.back().get());
        }
        for (const Bytes& f : c.frames)
            link.Feed(f);
        for (size_t i = 0; i < pendings.size(); ++i)
        {
            std::unique_ptr<ZWaveFrame> pFrame(link.GetFrame(pendings[i].get(), 0));
            EXPECT_EQ(pFrame != nullptr, c.taken[i] == 1) << "pending " << i;
        }
        EXPECT_EQ(link.m_inbox.Count(), c.iToManager);
        EXPECT_EQ(LinesWith("ZWaveSerial::GetFrameMatches already").size() - iAlreadyBefore, c.iAlreadyLines);
        EXPECT_TRUE(link.m_listGetFramePending.empty()) << "GetFrame without keep unregisters";
        EXPECT_FALSE(link.m_bIntercepting);
    }
}

TEST_F(ZWaveLinkTest, GetFrameWaitsForTheFrameKeepsWhenAskedAndCancelsCleanly)
{
    Nodes net;
    BufferLink link(net.pManager.get());
    {
        // Nothing matched and no time to wait: null at once, and no longer registered.
        GetFramePending pending(&link, 0x49, 0, 0, 0, false);
        link.InterceptFrame(&pending);
        EXPECT_TRUE(link.m_bIntercepting);
        const Clock::time_point t0 = Clock::now();
        EXPECT_EQ(link.GetFrame(&pending, 0), nullptr);
        EXPECT_LT(MsSince(t0), 500 + kLoadSlackMs);
        EXPECT_TRUE(link.m_listGetFramePending.empty());
        EXPECT_EQ(LinesWith("timed out now").size(), 1u);
    }
    {
        // A waiter is woken by the frame it waits for.
        GetFramePending pending(&link, 0x04, 5, 0x98, 0x80, false);
        link.InterceptFrame(&pending);
        std::thread module([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            link.Feed(Command(5, 0x98, 0x80));
        });
        // Woken by the frame, long before its limit.
        const Clock::time_point t0 = Clock::now();
        std::unique_ptr<ZWaveFrame> pFrame(link.GetFrame(&pending, 60000));
        EXPECT_LT(MsSince(t0), 30000);
        module.join();
        auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame.get());
        ASSERT_NE(pCommand, nullptr);
        EXPECT_EQ(pCommand->m_cCommand, 0x80);
    }
    {
        // With keep set, one registration collects several frames; the destructor withdraws it
        // and frees what was not collected.
        auto pPending = std::make_unique<GetFramePending>(&link, 0x04, 5, 0, 0, true);
        link.InterceptFrame(pPending.get());
        link.Feed(Command(5, 0x25, 0x03));
        std::unique_ptr<ZWaveFrame> p1(link.GetFrame(pPending.get(), 0));
        link.Feed(Command(5, 0x25, 0x03));
        std::unique_ptr<ZWaveFrame> p2(link.GetFrame(pPending.get(), 0));
        EXPECT_NE(p1, nullptr);
        EXPECT_NE(p2, nullptr);
        EXPECT_EQ(link.m_listGetFramePending.size(), 1u);
        link.Feed(Command(5, 0x25, 0x03));
        pPending.reset();
        EXPECT_TRUE(link.m_listGetFramePending.empty());
        EXPECT_FALSE(link.m_bIntercepting);
        EXPECT_EQ(link.m_inbox.Count(), 0u);
    }
    {
        // The wait runs on the system clock: a test that holds it still moves it past the limit.
        KolderClock::Freeze(1700000000);
        GetFramePending pending(&link, 0x49, 0, 0, 0, false);
        link.InterceptFrame(&pending);
        std::thread mover([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            KolderClock::Advance(11001);
        });
        const Clock::time_point t0 = Clock::now();
        EXPECT_EQ(link.GetFrame(&pending, 11000), nullptr);
        EXPECT_LT(MsSince(t0), 8000) << "the wait ended on the moved clock, not after 11 s";
        mover.join();
        KolderClock::Reset();
    }
    // Cancelling an interception that is not registered changes nothing.
    GetFramePending stray(&link, 0x49, 0, 0, 0, false);
    link.CancelInterceptFrame(&stray);
    EXPECT_TRUE(link.m_listGetFramePending.empty());
}

TEST_F(ZWaveLinkTest, AMissedNeighbourUpdateReportMarksTheFaultAndChecksTheModule)
{
    Engine engine(12);
    auto line = Line();
    ScriptedModule module(line.get(), [](int, const Bytes&) {
        return std::vector<ScriptedModule::Reply>{{0, {0x06}}};
    });
    LineLink link(engine.pManager.get(), "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    // The soft reset goes out on the manager's link.
    engine.pManager->m_pZWaveSerial = &link;
    // The soft reset and the check wait seconds for the module: the clock is moved through them.
    ClockMover mover;
    for (uint8_t cFunction : {0x48, 0x5A, 0x61})
    {
        SCOPED_TRACE(int(cFunction));
        std::filesystem::remove(m_sDir + "/tmp/log/vesk/fatalerror.log");
        const size_t iBefore = LinesWith("timed out on mandatory response soft reset").size();
        TestFrame frame(cFunction, ZWaveFrame::REPLY_ACK_CALLBACK, 500, 200);
        EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_NoResponse);
        const bool bMandatory = cFunction != 0x61;
        EXPECT_EQ(std::filesystem::exists(m_sDir + "/tmp/log/vesk/fatalerror.log"), bMandatory);
        EXPECT_EQ(LinesWith("timed out on mandatory response soft reset").size() - iBefore, bMandatory ? 1u : 0u);
    }
    link.Disconnect();
    engine.pManager->m_pZWaveSerial = nullptr;
    EXPECT_EQ(Count(module, 0x48) + Count(module, 0x5A) + Count(module, 0x61), 3u)
        << "an acknowledged frame is not written again";
    EXPECT_EQ(Count(module, 0x08), 2u) << "each mandatory miss soft-resets the module";
    EXPECT_GE(Count(module, 0x20), 2u) << "and checks it";
}

// A node whose S0 answers the test sets: whether a command must be secure, whether encrypting
// works, and what a Security Message Encapsulation decrypts to.
class SecureNode : public ZWaveNode
{
public:
    SecureNode(ZWaveJobHandler* pManager, uint8_t cNode)
        : ZWaveNode(pManager, "", nullptr, cNode, 0, 0, 0, 0, 0, 0, nullptr, nullptr)
    {
        m_bIsSecure = true;
    }
    bool IsSecureCommand(ZWaveCommand*) override { return true; }
    bool EncryptFrame(ZW_Send_Data*, ZWaveCommand* pCommand) override
    {
        m_encrypted = {pCommand->m_cCommandClass, pCommand->m_cCommand};
        m_encrypted.insert(m_encrypted.end(), pCommand->m_cData, pCommand->m_cData + pCommand->m_cLength);
        return m_bEncrypts;
    }
    ZW_ApplicationCommandHandler* DecryptMessage(ZW_ApplicationCommandHandler*, bool) override
    {
        ++m_iDecrypts;
        auto* p = new ZW_ApplicationCommandHandler(m_pZWaveJobHandler, "decrypted");
        p->m_pZWaveNode = this;
        p->m_cCommandClass = 0x98;
        p->m_cCommand = 0x80;
        p->m_bValid = true;
        return p;
    }
    bool m_bEncrypts = false;
    Bytes m_encrypted;
    int m_iDecrypts = 0;
};

TEST_F(ZWaveLinkTest, ASecureNodeThatCannotEncryptGetsNothingWritten)
{
    ZWaveJobHandler manager(nullptr);
    SecureNode root(&manager, 7);
    BufferLink link;
    const uint8_t cOn = 0xFF;
    ZW_Send_Data frame(&manager, "sd", &root, new ZWaveCommand(0x25, 0x01, "on", &cOn, 1, ZWaveCommand::ppc_None, false),
                       0x25, nullptr, true, true);
    EXPECT_EQ(link.Send(&frame), ZWaveSerial::sr_NotSent);
    EXPECT_TRUE(link.Written().empty());
    EXPECT_EQ(link.m_iSendsWithoutReceive, 0);
    EXPECT_EQ(link.m_pZWaveFrame_Sending, nullptr);
    EXPECT_EQ(root.m_encrypted, Bytes({0x25, 0x01, 0xFF}));
    EXPECT_EQ(LinesWith("sent ok - can't encrypt").size(), 1u);

    // An endpoint's command is put in its multi-channel envelope before it is encrypted.
    SecureNode endpoint(&manager, 7);
    endpoint.m_pZWaveNode_Parent = &root;
    endpoint.m_bIsSecure = false;
    endpoint.m_cEndpoint = 2;
    endpoint.m_bMultiChannel = true;
    ZW_Send_Data toEndpoint(&manager, "sd", &endpoint,
                            new ZWaveCommand(0x25, 0x01, "on", &cOn, 1, ZWaveCommand::ppc_None, false), 0x25, nullptr,
                            true, true);
    EXPECT_EQ(link.Send(&toEndpoint), ZWaveSerial::sr_NotSent);
    EXPECT_EQ(root.m_encrypted, Bytes({0x60, 0x0D, 0x00, 0x02, 0x25, 0x01, 0xFF}));
    EXPECT_TRUE(link.Written().empty());
}

TEST_F(ZWaveLinkTest, AnS0FrameIsMatchedByWhatItCarries)
{
    ZWaveJobHandler manager(nullptr);
    SecureNode node(&manager, 5);
    manager.m_mapZWaveNode_ByID[5] = &node;
    BufferLink link(&manager);
    GetFramePending pending(&link, 0x04, 5, 0x98, 0x80, false);
    link.InterceptFrame(&pending);
    link.Feed(Command(5, 0x98, 0x81));
    std::unique_ptr<ZWaveFrame> pFrame(link.GetFrame(&pending, 0));
    auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame.get());
    ASSERT_NE(pCommand, nullptr);
    EXPECT_STREQ(pCommand->m_sName, "decrypted");
    EXPECT_EQ(link.m_inbox.Count(), 0u);

    // Nothing awaits it: the envelope goes to the manager, the decrypted copy is freed.
    link.Feed(Command(5, 0x98, 0x81));
    ASSERT_EQ(link.m_inbox.Count(), 1u);
    EXPECT_EQ(dynamic_cast<ZW_ApplicationCommandHandler&>(*link.m_inbox.frames[0]).m_cCommand, 0x81);
    EXPECT_EQ(node.m_iDecrypts, 1);

    // Something else is awaited: the link decrypted the envelope to compare it, which spent the
    // node's nonce, so the manager gets the decrypted command and never decrypts it again.
    GetFramePending other(&link, 0x04, 6, 0x25, 0x03, false);
    link.InterceptFrame(&other);
    link.Feed(Command(5, 0x98, 0x81));
    ASSERT_EQ(link.m_inbox.Count(), 2u);
    const auto& decrypted = dynamic_cast<ZW_ApplicationCommandHandler&>(*link.m_inbox.frames[1]);
    EXPECT_STREQ(decrypted.m_sName, "decrypted");
    EXPECT_EQ(decrypted.m_cCommand, 0x80);
    EXPECT_EQ(node.m_iDecrypts, 2);
    manager.m_mapZWaveNode_ByID.clear();
}
}  // namespace
