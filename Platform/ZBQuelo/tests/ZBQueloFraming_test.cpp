// The coordinator link's framing: every good frame comes out once, whatever the reads' sizes;
// every bad one is dropped with a complaint and the stream goes on at the next flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZBQueloFraming.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using namespace ZBQueloFraming;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes v;
    for (const Bytes& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

const Bytes kJoinBody{0xC2, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
const Bytes kEscapesBody{0xC1, 0x7E, 0x7D, 0x7E, 0x20, 0x5E, 0x5D};  // flag and escape inside
// A frame whose last CRC byte is changed.
Bytes BadCrc(const Bytes& body)
{
    Bytes v = Encode(body);
    v[v.size() - 2] ^= 0x01;
    return v;
}
// A frame cut before its closing flag and CRC: the next frame's flag ends it.
Bytes Torn(const Bytes& body)
{
    Bytes v = Encode(body);
    v.resize(v.size() - 3);
    return v;
}

struct Case
{
    const char* sName;
    Bytes stream;
    std::vector<Bytes> expected;
    unsigned iDropped;
};

std::vector<Case> Cases()
{
    Bytes overlong{0xC1};
    overlong.resize(kMaxBody + 40, 0x11);
    return {
        {"one frame", Encode(kJoinBody), {kJoinBody}, 0},
        {"two frames in one read", Cat({Encode(kJoinBody), Encode({0x81, 0x00})}), {kJoinBody, {0x81, 0x00}}, 0},
        {"escaped flag and escape in the payload", Encode(kEscapesBody), {kEscapesBody}, 0},
        {"garbage before the first flag", Cat({{0x00, 0x55, 0x7D, 0xFF}, Encode(kJoinBody)}), {kJoinBody}, 0},
        {"bad CRC between good frames", Cat({Encode({0x84, 0}), BadCrc(kJoinBody), Encode({0x85, 0, 7})}),
         {{0x84, 0}, {0x85, 0, 7}}, 1},
        {"torn frame then a good one", Cat({Torn(kJoinBody), Encode({0x84, 0})}), {{0x84, 0}}, 1},
        {"escape right before the flag", Cat({{kFlag, 0x84, kEscape}, Encode({0x84, 1})}), {{0x84, 1}}, 1},
        {"too short for a CRC", Cat({{kFlag, 0x84, 0x00, kFlag}, Encode({0x84, 2})}), {{0x84, 2}}, 1},
        {"over the longest body", Cat({Encode(overlong), Encode({0x84, 3})}), {{0x84, 3}}, 1},
    };
}

struct Result
{
    std::vector<Bytes> bodies;
    std::vector<std::string> complaints;
    unsigned iDropped = 0;
};

// Feeds the stream in pieces cut at the given offsets.
Result FeedInPieces(const Bytes& stream, const std::vector<size_t>& cuts)
{
    Result r;
    Deframer d([&](const uint8_t* p, size_t n) { r.bodies.emplace_back(p, p + n); },
               [&](const std::string& s) { r.complaints.push_back(s); });
    size_t iFrom = 0;
    for (size_t iCut : cuts)
    {
        d.Feed(stream.data() + iFrom, iCut - iFrom);
        iFrom = iCut;
    }
    d.Feed(stream.data() + iFrom, stream.size() - iFrom);
    r.iDropped = d.m_iDropped;
    return r;
}

TEST(ZBQueloFraming, EachGoodFrameOnceEachBadOneDroppedWhateverTheReads)
{
    for (const Case& c : Cases())
    {
        SCOPED_TRACE(c.sName);
        Result whole = FeedInPieces(c.stream, {});
        EXPECT_EQ(whole.bodies, c.expected);
        EXPECT_EQ(whole.iDropped, c.iDropped);
        EXPECT_EQ(whole.complaints.size(), c.iDropped);
        // Split in two at every byte, and one byte per read.
        for (size_t i = 1; i < c.stream.size(); i++)
        {
            Result split = FeedInPieces(c.stream, {i});
            ASSERT_EQ(split.bodies, c.expected) << "split at " << i;
            ASSERT_EQ(split.iDropped, c.iDropped) << "split at " << i;
        }
        std::vector<size_t> every;
        for (size_t i = 1; i < c.stream.size(); i++)
            every.push_back(i);
        EXPECT_EQ(FeedInPieces(c.stream, every).bodies, c.expected);
    }
}

TEST(ZBQueloFraming, EncodeEscapesFlagAndEscapeAndAppendsTheCrcLowByteFirst)
{
    // CRC-16/CCITT of "123456789" is 0x29B1.
    const Bytes check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc16(check.data(), check.size()), 0x29B1);
    EXPECT_EQ(Encode(check), Cat({{kFlag}, check, {0xB1, 0x29, kFlag}}));
    Bytes v = Encode({0x7E, 0x7D});
    EXPECT_EQ(Bytes(v.begin(), v.begin() + 5), (Bytes{kFlag, 0x7D, 0x5E, 0x7D, 0x5D}));
}
}  // namespace
