// The frame base: ids, callback ids, payload, default reply matching and ownership of the replies.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "ZWave/Link/ZWaveFrame.h"

namespace
{
using HX::ZWaveFrame;

ZWaveFrame* Received(uint8_t cType, uint8_t cFunctionID, bool bValid)
{
    ZWaveFrame* p = new ZWaveFrame(nullptr, "gwf_test", cType, nullptr, 0, cFunctionID);
    p->m_bValid = bValid;
    return p;
}

TEST(ZWaveFrame, FramesAreNumberedFromZeroInConstructionOrder)
{
    ZWaveFrame::g_FrameID = 0;
    ZWaveFrame first(nullptr, "a", 0, nullptr, 0, 0x20);
    ZWaveFrame second(nullptr, "b", 0, nullptr, 0, 0x20);
    EXPECT_EQ(first.m_iFrameID, 0);
    EXPECT_EQ(second.m_iFrameID, 1);
    EXPECT_STREQ(first.m_sName, "a");
    EXPECT_TRUE(first.m_bDeleteAfterDispatch);
    EXPECT_FALSE(first.m_bValid || first.m_bGotAck || first.m_bAbort || first.m_bPoll || first.m_bSecure);
    EXPECT_EQ(first.m_pRes, nullptr);
    EXPECT_EQ(first.m_pReq, nullptr);
}

TEST(ZWaveFrame, CallbackIdsRunFromOneTo255AndNeverGiveZero)
{
    struct Case
    {
        uint8_t cStart;
        std::vector<uint8_t> taken;
    } cases[] = {
        {1, {1, 2, 3}},
        {254, {254, 255, 1, 2}},
        {255, {255, 1}},
        {0, {1, 2}},  // a counter that somehow holds 0 still never gives it out
    };
    for (const Case& c : cases)
    {
        std::atomic<uint8_t> counter{c.cStart};
        std::vector<uint8_t> got;
        for (size_t i = 0; i < c.taken.size(); ++i)
            got.push_back(ZWaveFrame::NextCallbackID(counter));
        EXPECT_EQ(got, c.taken) << "start " << int(c.cStart);
    }

    // Over a full lap from 1 the 255th id is 255 and the 256th is 1.
    std::atomic<uint8_t> counter{1};
    uint8_t cLast = 0;
    for (int i = 1; i <= 256; ++i)
    {
        cLast = ZWaveFrame::NextCallbackID(counter);
        ASSERT_NE(cLast, 0);
        if (i == 255)
        {
            EXPECT_EQ(cLast, 255);
        }
    }
    EXPECT_EQ(cLast, 1);
}

TEST(ZWaveFrame, CallbackIdsTakenFromManyThreadsStayDistinctPerLap)
{
    // 4 threads take 255 x 8 ids: every id 1..255 must come out exactly 8 times, 0 never.
    std::atomic<uint8_t> counter{1};
    std::vector<std::vector<uint8_t>> taken(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 255 * 2; ++i)
                taken[t].push_back(ZWaveFrame::NextCallbackID(counter));
        });
    for (std::thread& th : threads)
        th.join();
    std::map<int, int> count;
    for (const auto& v : taken)
        for (uint8_t c : v)
            ++count[c];
    EXPECT_EQ(count.count(0), 0u);
    ASSERT_EQ(count.size(), 255u);
    for (const auto& kv : count)
        EXPECT_EQ(kv.second, 8) << "id " << kv.first;
}

TEST(ZWaveFrame, PayloadIsCopiedAndCanBeEmptied)
{
    const uint8_t bytes[] = {0x25, 0x01, 0xFF};
    struct Case
    {
        const char* sWhat;
        const uint8_t* pData;
        unsigned int iLen;
        unsigned int iExpected;
    } cases[] = {
        {"no data", nullptr, 0, 0},
        {"null with a length", nullptr, 3, 0},
        {"three bytes", bytes, 3, 3},
        {"length 0", bytes, 0, 0},
    };
    for (const Case& c : cases)
    {
        ZWaveFrame f(nullptr, "pd", 0, c.pData, c.iLen, 0x13);
        f.BuildData();  // the base keeps what it was given
        EXPECT_EQ(f.m_iDataLen, c.iExpected) << c.sWhat;
        EXPECT_EQ(f.m_pData == nullptr, c.iExpected == 0) << c.sWhat;
        if (c.iExpected)
        {
            EXPECT_EQ(std::vector<uint8_t>(f.m_pData, f.m_pData + f.m_iDataLen),
                      std::vector<uint8_t>(bytes, bytes + 3));
        }
    }

    ZWaveFrame f(nullptr, "pd", 0, bytes, 3, 0x13);
    f.SetData(bytes, 2);
    EXPECT_EQ(f.m_iDataLen, 2u);
    f.SetData(bytes, 0);
    EXPECT_EQ(f.m_iDataLen, 0u);
    EXPECT_EQ(f.m_pData, nullptr);
}

TEST(ZWaveFrame, DefaultMatchersTakeOnlyValidRepliesOfTheirKindAndFunction)
{
    ZWaveFrame sent(nullptr, "mgi", 0, nullptr, 0, 0x20);
    EXPECT_EQ(sent.ExpectedReply(), 0);
    EXPECT_EQ(sent.AckWaitMs(), 2000);
    EXPECT_EQ(sent.ReplyWaitMs(), 20000);
    EXPECT_EQ(sent.MaxJobRetries(), 3);
    EXPECT_EQ(sent.NumRetriesForAck(), 3);
    EXPECT_FALSE(sent.AbortOnFailure());
    std::string sError;
    EXPECT_TRUE(sent.IsSuccess(sError));

    struct Case
    {
        uint8_t cType;
        uint8_t cFunctionID;
        bool bValid;
        bool bResponse;
        bool bRequest;
    } cases[] = {
        {1, 0x20, true, true, false},
        {1, 0x20, false, false, false},  // an unparsable response is not this frame's answer
        {1, 0x21, true, false, false},
        {0, 0x20, true, false, true},
        {0, 0x20, false, false, false},
        {0, 0x13, true, false, false},
    };
    for (const Case& c : cases)
    {
        ZWaveFrame* p = Received(c.cType, c.cFunctionID, c.bValid);
        EXPECT_EQ(sent.MatchesResponse(p), c.bResponse) << int(c.cType) << " " << int(c.cFunctionID) << " " << c.bValid;
        EXPECT_EQ(sent.MatchesRequest(p), c.bRequest) << int(c.cType) << " " << int(c.cFunctionID) << " " << c.bValid;
        delete p;
    }
    EXPECT_FALSE(sent.MatchesResponse(nullptr));
}

TEST(ZWaveFrame, RepliesAreDeletedWithTheirFrame)
{
    // The leak checker fails the program when the response or the callback outlives the frame.
    ZWaveFrame* pSent = new ZWaveFrame(nullptr, "sd", 0, nullptr, 0, 0x13);
    pSent->m_pRes = Received(1, 0x13, true);
    pSent->m_pReq = Received(0, 0x13, true);
    delete pSent;
}
}  // namespace

// Where each form puts the command, and lengths the data does not back.
TEST(ZWaveFrame, TheLogTextHidesTheSecretWhereverTheFrameKindPutsIt)
{
    struct Case
    {
        uint8_t cType, cFunction;
        bool bOutgoing;
        std::vector<uint8_t> data;
        const char* sShown;
    };
    const Case cases[] = {
        {0, 0x04, false, {0, 2, 6, 0x63, 0x03, 1, 1, '1', '2'}, "0x0 0x2 0x6 0x63 0x3 ***"},
        {0, 0xA8, false, {0, 9, 2, 6, 0x63, 0x03, 1, 1, '1', '2'}, "0x0 0x9 0x2 0x6 0x63 0x3 ***"},
        {0, 0x14, true, {2, 3, 4, 6, 0x63, 0x01, 1, 1, '1', '2', 0x25, 7}, "0x2 0x3 0x4 0x6 0x63 0x1 *** 0x25 0x7"},
        {0, 0x19, true, {2, 3, 0x98, 0x06, 0xA1, 0x25, 0, 0, 0, 0, 7}, "0x2 0x3 0x98 0x6 *** 0x25 0x0 0x0 0x0 0x0 0x7"},
        {0, 0xA9, true, {1, 2, 4, 0x98, 0x06, 0xA1, 0xB2, 0x25}, "0x1 0x2 0x4 0x98 0x6 *** 0x25"},
        // A Notification report whose event parameters embed a User Code Report with the code.
        {0, 0x04, false, {0, 2, 17, 0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 8, 0x63, 0x03, 1, 1, '1', '2', '3', '4'},
         "0x0 0x2 0x11 0x71 0x5 0x0 0x0 0x0 0xff 0x6 0x6 0x8 0x63 0x3 ***"},
        {0, 0x04, false, {0, 2, 10, 0x71, 0x05, 0, 0, 0, 0xFF, 6, 1, 1, 3},
         "0x0 0x2 0xa 0x71 0x5 0x0 0x0 0x0 0xff 0x6 0x1 0x1 0x3"},
        // A length past the data: the secret is hidden up to where the data ends.
        {0, 0x04, false, {0, 2, 200, 0x63, 0x03, '1', '2'}, "0x0 0x2 0xc8 0x63 0x3 ***"},
        // An incoming 0x13 is a callback, a response carries no command, other classes show whole.
        {0, 0x13, false, {2, 6, 0x63, 0x03}, "0x2 0x6 0x63 0x3"},
        {1, 0x04, false, {0, 2, 4, 0x63, 0x03, 1, 1}, "0x0 0x2 0x4 0x63 0x3 0x1 0x1"},
        {0, 0x04, false, {0, 2, 3, 0x25, 0x03, 0xFF}, "0x0 0x2 0x3 0x25 0x3 0xff"},
        {0, 0x04, false, {0, 2, 2, 0x63, 0x03}, "0x0 0x2 0x2 0x63 0x3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HX::ZWaveFrame::DataLogText(c.cType, c.cFunction, c.data.data(), unsigned(c.data.size()), c.bOutgoing),
                  c.sShown);
    // A frame cut short on the line, after an ACK.
    const std::vector<uint8_t> line = {0x06, 0x01, 0x0C, 0x00, 0x04, 0x00, 0x02, 0x06, 0x63, 0x03, 1, 1, '1'};
    EXPECT_EQ(HX::ZWaveFrame::LineLogText(line.data(), unsigned(line.size()), false, "34"),
              "0x6 0x1 0xc 0x0 0x4 0x0 0x2 0x6 0x63 0x3 ***");
}
