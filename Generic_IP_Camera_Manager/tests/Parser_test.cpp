#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "Generic_IP_Camera_Manager/tests/CameraFixture.h"
#include "KolderClock.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Parser_test {

namespace
{
const time_t kNow = 1700000000;
const std::string kStamp = "1700000000000";
const std::string kStreamHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";

class ParserTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        KolderClock::Freeze(kNow);
    }

    static std::string Text(const MemoryBuffer* p)
    {
        return p && p->m_pData ? std::string(reinterpret_cast<const char*>(p->m_pData), p->m_iSize) : "";
    }

    std::vector<std::string> FrameData(HX::RingBuffer* pRB)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        std::vector<std::string> out;
        for (HX::VideoFrame* p = pRB->m_pVideoFrame_First; p; p = p->m_pVideoFrame_Next)
            out.push_back(Text(p->m_pData));
        return out;
    }
};

// Every "NAME: digits" line (with its line end) taken out of s.
std::string WithoutLines(std::string s, const std::string& sName)
{
    for (size_t i = s.find(sName); i != std::string::npos; i = s.find(sName, i))
    {
        const size_t e = s.find('\n', i);
        s.erase(i, e == std::string::npos ? std::string::npos : e - i + 1);
    }
    return s;
}

struct Row
{
    const char* sName;
    bool bLoop;
    std::vector<std::string> chunks;
    bool bRefused;                 // the last chunk is refused
    HX::eRingBufferState eState;   // state afterwards
    size_t iFrames;                // frames listed
    std::function<void(HX::RingBuffer*)> check;
};

TEST_F(ParserTest, EdgeCases)
{
    const std::string sPart = "--myboundary\r\nContent-Type: image/jpeg\r\n";
    const std::string sSnapHeader = "HTTP/1.1 200 OK\r\n";
    const std::vector<Row> rows = {
        {"four-character boundary is not kept",
         false,
         {"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=abcd\r\n\r\n",
          "--abcd\r\nContent-Type: image/jpeg\r\n\r\nDATA"},
         true,
         HX::RB_BadStream,
         0,
         [](HX::RingBuffer* p) { EXPECT_EQ(p->m_pBoundary, nullptr); }},
        {"no Content-Length: cut at the boundary",
         false,
         {kStreamHeader, sPart + "\r\n", "JPEGDATA1\r\n--mybou", "ndary\r\nContent-Type: image/jpeg\r\n\r\nJPEG2"},
         false,
         HX::RB_FrameData,
         1,
         [this](HX::RingBuffer* p) {
             EXPECT_EQ(FrameData(p), std::vector<std::string>{"JPEGDATA1\r\n--"});
             EXPECT_EQ(Text(p->m_pVideoFrame_Current->m_pData), "JPEG2");
             EXPECT_EQ(Text(p->m_pVideoFrame_Current->m_pHeader),
                       "myboundary\r\nContent-Type: image/jpeg\r\nX-TimeStamp: " + kStamp + "\r\n\r\n");
         }},
        {"Content-Length 0 with a boundary",
         false,
         {kStreamHeader + sPart + "Content-Length: 0\r\n\r\nAB\r\n--myboundary\r\n"},
         false,
         HX::RB_FrameHeader,
         1,
         [this](HX::RingBuffer* p) { EXPECT_EQ(FrameData(p), std::vector<std::string>{"AB\r\n--"}); }},
        {"Content-Length 500001", false, {kStreamHeader, sPart + "Content-Length: 500001\r\n\r\n"}, true,
         HX::RB_BadStream, 0, nullptr},
        {"a part of 500,001 bytes without length",
         false,
         [&] {
             std::vector<std::string> v = {kStreamHeader, sPart + "\r\n"};
             for (int i = 0; i < 51; ++i)
                 v.push_back(std::string(10000, 'j'));
             return v;
         }(),
         true,
         HX::RB_BadStream,
         0,
         nullptr},
        {"one 401 is left to libcurl",
         false,
         {"HTTP/1.1 401 Unauthorized\r\n", "WWW-Authenticate: Digest realm=\"cam\"\r\n", "\r\n", "<html>who?</html>",
          "HTTP/1.1 200 OK\r\n", "Content-Type: multipart/x-mixed-replace;boundary=myboundary\r\n", "\r\n",
          sPart + "Content-Length: 3\r\n\r\nabc"},
         false,
         HX::RB_FrameHeader,
         1,
         [](HX::RingBuffer* p) {
             EXPECT_EQ(p->m_iUnauthorizedCount, 1);
             EXPECT_EQ(Text(p->m_pStreamHeader.get()).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
         }},
        {"two 401 end the transfer",
         false,
         {"HTTP/1.1 401 Unauthorized\r\n", "\r\n", "body", "HTTP/1.1 401 Unauthorized\r\n", "\r\n"},
         true,
         HX::RB_BadStream,
         0,
         nullptr},
        {"fail in a text body",
         true,
         {sSnapHeader, "Content-Type: text/plain\r\n", "Content-Length: 14\r\n", "\r\n", "request failed"},
         true,
         HX::RB_Failed,
         0,
         nullptr},
        {"JPEG data starting with error is kept",
         true,
         {sSnapHeader, "Content-Type: image/jpeg\r\n", "Content-Length: 9\r\n", "\r\n", "error\xff\xd8ok"},
         false,
         HX::RB_FrameHeader,
         1,
         [this](HX::RingBuffer* p) { EXPECT_EQ(FrameData(p), std::vector<std::string>{"error\xff\xd8ok"}); }},
        {"headers ending in two line feeds",
         false,
         {"HTTP/1.0 200 OK\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\n\n--myboundary\n"
          "Content-Length: 3\n\nabc"},
         false,
         HX::RB_FrameHeader,
         1,
         [](HX::RingBuffer* p) {
             EXPECT_EQ(Text(p->m_pStreamHeader.get()), "HTTP/1.0 200 OK\nContent-Type: multipart/x-mixed-replace;"
                                                 "boundary=myboundary\nX-StartTime: " + kStamp + "\n\n");
             EXPECT_EQ(Text(p->m_pVideoFrame_First->m_pHeader),
                       "--myboundary\nContent-Length: 3\nX-TimeStamp: " + kStamp + "\n\n");
         }},
        {"a snapshot reply becomes a stream header and a part",
         true,
         {sSnapHeader, "Content-Type: image/jpeg\r\n", "Content-Length: 5\r\n", "\r\n", "abcde"},
         false,
         HX::RB_FrameHeader,
         1,
         [](HX::RingBuffer* p) {
             EXPECT_EQ(Text(p->m_pStreamHeader.get()),
                       "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Type: "
                       "multipart/x-mixed-replace;boundary=ipcamera\r\nX-StartTime: " + kStamp + "\r\n\r\n");
             EXPECT_EQ(Text(p->m_pVideoFrame_First->m_pHeader),
                       "\r\n--ipcamera\r\nContent-Type: image/jpeg\r\nContent-Length: 5\r\nX-TimeStamp: " + kStamp +
                           "\r\n\r\n");
             EXPECT_EQ(Text(p->m_pVideoFrame_First->m_pData), "abcde");
         }},
        {"a streamed header is completed",
         false,
         {kStreamHeader},
         false,
         HX::RB_FrameHeader,
         0,
         [](HX::RingBuffer* p) {
             EXPECT_EQ(Text(p->m_pStreamHeader.get()), "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;"
                                                 "boundary=myboundary\r\nX-StartTime: " + kStamp + "\r\n\r\n");
             EXPECT_STREQ(p->m_pBoundary, "myboundary");
         }},
        {"a chunked answer's header no longer announces chunks",
         false,
         {"HTTP/1.1 200 OK\r\n", "Content-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n",
          "Transfer-Encoding: chunked\r\n", "\r\n"},
         false,
         HX::RB_FrameHeader,
         0,
         [](HX::RingBuffer* p) {
             EXPECT_EQ(Text(p->m_pStreamHeader.get()), "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;"
                                                 "boundary=ffmpeg\r\nX-StartTime: " + kStamp + "\r\n\r\n");
         }},
        // The error words are looked for as they are written: "Error" is a status text.
        {"a status other than 200", false, {"HTTP/1.1 500 Internal Server Error\r\n\r\n"}, true, HX::RB_BadStream, 0,
         nullptr},
        {"a part without length and without boundary",
         false,
         {"HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", "--x\r\nContent-Length: 2\r\n\r\nab",
          "--x\r\nContent-Length: 0\r\n\r\n"},
         true,
         HX::RB_BadStream,
         1,
         nullptr},
        {"an error text before anything", false, {"request failed"}, true, HX::RB_Failed, 0,
         [](HX::RingBuffer* p) { EXPECT_EQ(p->m_pVideoFrame_Current, nullptr); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.sName);
        HX::RingBuffer* pRB = NewRingBuffer(0, 1000, 1000);
        StartParser(pRB, row.bLoop);
        bool bRefused = false;
        for (size_t i = 0; i < row.chunks.size() && !bRefused; ++i)
            bRefused = pRB->Inbound(row.chunks[i].data(), row.chunks[i].size()) != row.chunks[i].size();
        EXPECT_EQ(bRefused, row.bRefused);
        EXPECT_EQ(pRB->m_eRingBufferState, row.eState);
        EXPECT_EQ(FrameNumbers(pRB).size(), row.iFrames);
        EXPECT_EQ(pRB->m_iSize, CountedSize(pRB));
        if (row.check)
            row.check(pRB);
        // Whatever came, further data is refused once the stream is bad.
        if (row.eState == HX::RB_BadStream || row.eState == HX::RB_Failed)
        {
            EXPECT_EQ(pRB->Inbound("more", 4), 0u);
        }
    }
}

// Any cut of a real stream into chunks gives the same frames, and the stored bytes are the input
// apart from the inserted time stamps.
TEST_F(ParserTest, SplitsOfACapturedStreamGiveTheSameFrames)
{
    const std::string sFile = m_sDir + "/cap.mjpg";
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=10", "-frames:v", "6", "-f", "mpjpeg", sFile}));
    std::ifstream in(sFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string sHead = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n\r\n";
    const std::string sWithLength = sHead + ss.str();
    ASSERT_NE(sWithLength.find("Content-length: "), std::string::npos);
    const std::string sWithoutLength = WithoutLines(sWithLength, "Content-length: ");

    for (const std::string* pInput : {&sWithLength, &sWithoutLength})
    {
        std::vector<std::string> reference;
        for (size_t iChunk : {1, 2, 3, 7, 13, 64, 100, 511, 1000, 1460, 4096, 9999, 16384, 32768, 65536})
        {
            SCOPED_TRACE(std::to_string(iChunk) + (pInput == &sWithLength ? " with" : " without") + " length");
            HX::RingBuffer* pRB = NewRingBuffer(0, 1000, 1000);
            StartParser(pRB, false);
            ASSERT_TRUE(Feed(pRB, *pInput, iChunk));
            const std::vector<std::string> frames = FrameData(pRB);
            // Without lengths the last part ends only at a boundary that may never come.
            EXPECT_GE(frames.size(), 5u);
            if (reference.empty())
                reference = frames;
            EXPECT_EQ(frames, reference);
            const std::string sStored = Reassembled(pRB, true);
            EXPECT_EQ(WithoutLines(WithoutLines(sStored, "X-StartTime: "), "X-TimeStamp: "), *pInput);
            EXPECT_EQ(pRB->m_iSize, CountedSize(pRB));
        }
    }
}
// A snapshot camera that sends no Content-Length: each reply is a frame when it ends (there is no
// boundary to wait for); a reply cut short is dropped, not continued by the next one.
TEST_F(ParserTest, SnapshotRepliesWithoutLengthEndWithTheReply)
{
    HX::RingBuffer* pRB = NewRingBuffer(0, 1000, 1000);
    StartParser(pRB, true);
    const std::string sReply = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n";
    for (const char* sJpeg : {"JPEG-1", "JPEG-2"})
    {
        ASSERT_TRUE(Feed(pRB, sReply + sJpeg, 7));
        EXPECT_EQ(pRB->EndOfReply(), 1);
    }
    ASSERT_TRUE(Feed(pRB, sReply + "JP", 100));
    EXPECT_EQ(pRB->EndOfReply(), 1);
    // Cut short: a length says more is to come.
    ASSERT_TRUE(Feed(pRB, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nJP", 100));
    EXPECT_EQ(pRB->EndOfReply(), 1);
    ASSERT_TRUE(Feed(pRB, sReply + "JPEG-4", 100));
    EXPECT_EQ(pRB->EndOfReply(), 1);
    EXPECT_EQ(FrameData(pRB), (std::vector<std::string>{"JPEG-1", "JPEG-2", "JP", "JPEG-4"}));
    EXPECT_EQ(pRB->m_eRingBufferState, HX::RB_FrameHeader);
    EXPECT_EQ(pRB->m_iSize, CountedSize(pRB));
}

// A relay or archive that took the stream header keeps it when the reader starts again and the
// parser makes a new one.
TEST_F(ParserTest, AStreamHeaderOutlivesARestartOfTheReader)
{
    HX::RingBuffer* pRB = NewRingBuffer(0, 1000, 1000);
    StartParser(pRB, false);
    ASSERT_TRUE(Feed(pRB, kStreamHeader, 100));
    std::shared_ptr<const MemoryBuffer> pHeld = pRB->CompletedStreamHeader();
    ASSERT_TRUE(pHeld);
    const std::string sOld = Text(pHeld.get());
    const int iSizeBefore = pRB->m_iSize;
    pRB->m_eRingBufferState = HX::RB_Starting;
    ASSERT_TRUE(Feed(pRB, "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=other1\r\n\r\n", 100));
    EXPECT_EQ(Text(pHeld.get()), sOld);
    EXPECT_NE(pRB->CompletedStreamHeader(), pHeld);
    EXPECT_GT(pRB->m_iSize, iSizeBefore);
    // The fixture's size check counts only the header in place.
    pRB->AddSize(-iSizeBefore);
}
}  // namespace

}  // namespace hxt_Parser_test
