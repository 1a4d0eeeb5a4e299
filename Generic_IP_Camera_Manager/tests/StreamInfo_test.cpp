#include "Generic_IP_Camera_Manager/StreamInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An entry as "name|scheme|path|index", so that a whole list compares as one vector of texts.
std::vector<std::string> Entries(const std::string& sStreams)
{
    std::vector<std::string> out;
    for (const StreamInfo& s : StreamInfo::getStreamsInfo(sStreams))
        out.push_back(s.name + "|" + s.scheme + "|" + s.path + "|" + std::to_string(s.index));
    return out;
}

TEST(StreamInfo, ParsesTheStreamsVariable)
{
    const struct
    {
        const char* sStreams;
        std::vector<std::string> expected;
    } cases[] = {
        {"rtsp,rtsp:554,/live/ch0;http,http,/snap.jpg", {"rtsp|rtsp|/live/ch0|0", "http|http|/snap.jpg|1"}},
        // Entries of two or four fields are skipped; the next keeps its position as index.
        {"a,b;rtsp,rtsp,/x;c,d,e,f;flv,http:8080:x,/v.flv", {"rtsp|rtsp|/x|1", "flv|http|/v.flv|3"}},
        // Empty entries and fields vanish in the split and do not count.
        {";;rtsp,,rtsp,,/x;;", {"rtsp|rtsp|/x|0"}},
        // Nothing is trimmed.
        {" rtsp , rtsp:1 ,/x ", {" rtsp | rtsp|/x |0"}},
        {"", {}},
        {";;;", {}},
        {"rtsp", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Entries(c.sStreams), c.expected) << c.sStreams;
}

TEST(StreamInfo, FindsAnEntryByItsExactName)
{
    const std::vector<StreamInfo> streams = StreamInfo::getStreamsInfo("rtsp,rtsp,/a;rtsp_low,rtsp,/b;rtsp,rtsp,/c");
    ASSERT_NE(StreamInfo::getStream(streams, "rtsp"), nullptr);
    EXPECT_EQ(StreamInfo::getStream(streams, "rtsp")->path, "/a");
    EXPECT_EQ(StreamInfo::getStream(streams, "rtsp_low")->index, 1u);
    EXPECT_EQ(StreamInfo::getStream(streams, "RTSP"), nullptr);
    EXPECT_EQ(StreamInfo::getStream(streams, "rts"), nullptr);
    EXPECT_EQ(StreamInfo::getStream({}, "rtsp"), nullptr);
}

TEST(StreamInfo, SplitDropsEmptyPiecesBetweenAnyDelimiter)
{
    EXPECT_EQ(StreamInfo::split(",a;;b,;c,", ",;"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(StreamInfo::split("", ",").empty());
}
}  // namespace
