#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Generic_IP_Camera_Manager/ArchiveBuffer.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/tests/CameraFixture.h"
#include "KolderClock.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_RingBuffer_test {

namespace
{
const time_t kNow = 1700000000;

class RingBufferTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        KolderClock::Freeze(kNow);
    }

    // m_iSize equals the bytes of the frames and header, and the manager's total the sum over
    // the fixture's ring buffers.
    void ExpectTotals()
    {
        int iTotal = 0;
        for (HX::RingBuffer* pRB : m_listRingBuffers)
        {
            EXPECT_EQ(pRB->m_iSize, CountedSize(pRB));
            iTotal += pRB->m_iSize;
        }
        EXPECT_EQ(m_pManager->m_iTotalSize, iTotal);
    }
};

TEST(IPCameraParseURL, BuildsTheCameraUrl)
{
    const struct
    {
        const char* sPath;
        const char* sIP;
        const char* sUser;
        const char* sPassword;
        const char* sExpected;
    } cases[] = {
        {"snapshot.cgi?user=TOK_USER&pwd=TOK_PWD", "10.0.0.5", "admin", "", "http://10.0.0.5/snapshot.cgi?user=admin&pwd="},
        {"http://cam:8080/img.jpg", "10.0.0.5", "", "", "http://10.0.0.5/img.jpg"},
        {"%2Fimage.jpg", "10.0.0.5", "", "", "http://10.0.0.5/image.jpg"},
        {"/a%20b.jpg", "10.0.0.5", "", "", "http://10.0.0.5/a b.jpg"},
        {"http://cam:8080", "10.0.0.5:81", "", "", "http://10.0.0.5:81/"},
        {"/x.jpg", "", "u", "p", ""},
        {"", "10.0.0.5", "u", "p", ""},
        // Inserted text is not searched again.
        {"/s?u=TOK_USER&p=TOK_PWD", "h", "TOK_PWD", "TOK_USER", "http://h/s?u=TOK_PWD&p=TOK_USER"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HX::IPCamera::ParseURL(c.sPath, c.sIP, c.sUser, c.sPassword), c.sExpected) << c.sPath;
}

TEST_F(RingBufferTest, DeadlineExtension)
{
    HX::RingBuffer* pNone = NewRingBuffer(0, 5, 0);
    pNone->m_tTimeout_add(30);
    EXPECT_EQ(pNone->m_tTimeout, 0);

    HX::RingBuffer* pRB = NewRingBuffer(20, 5, 0);
    EXPECT_EQ(pRB->m_tTimeout, kNow + 20);
    KolderClock::Advance(5000);
    pRB->m_tTimeout_add(30);
    EXPECT_EQ(pRB->m_tTimeout, kNow + 35);
    KolderClock::Advance(1000);
    pRB->m_tTimeout_add(5);
    EXPECT_EQ(pRB->m_tTimeout, kNow + 35);
}

TEST_F(RingBufferTest, PurgeKeepsPinnedAndNewestFrames)
{
    // Live streams (keep 0, purge 5): the first pass runs when frame 3 is appended.
    HX::RingBuffer* pRB = NewRingBuffer(0, 5, 0);
    const std::vector<std::vector<int>> expected = {{1}, {1, 2}, {3}, {3, 4}, {3, 4, 5}, {3, 4, 5, 6}, {3, 4, 5, 6, 7}, {8}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        AddFrame(pRB, 100 + unsigned(i));
        EXPECT_EQ(FrameNumbers(pRB), expected[i]) << "after frame " << i + 1;
        ExpectTotals();
    }
    EXPECT_EQ(pRB->m_iFrameCount, 1);

    // Archives (keep 1, purge 1): frames drop once a second old, but never at or after a pin,
    // and the newest stays however old.
    HX::RingBuffer* pArchive = NewRingBuffer(0, 1, 1);
    auto* pPin = new HX::ArchiveBuffer(pArchive, 10);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        pPin->m_iSlot = pArchive->m_hxc_ArchiveBuffer.Assign(pPin, -1, nullptr, false, 0);
    }
    for (int i = 0; i < 10; ++i)
    {
        AddFrame(pArchive, 50);
        KolderClock::Advance(2000);
        if (i == 6)
            pPin->m_iFrameNumber = 7;
    }
    EXPECT_EQ(pArchive->GetLockedFrame(), 7);
    EXPECT_EQ(FrameNumbers(pArchive), (std::vector<int>{7, 8, 9, 10}));
    pPin->m_iFrameNumber = 0;
    AddFrame(pArchive, 50);
    EXPECT_EQ(FrameNumbers(pArchive), (std::vector<int>{11}));
    ExpectTotals();

    // Finished archives are closed, running ones stay; then the ring buffer is safe to delete.
    EXPECT_FALSE(pArchive->SafeToDelete());
    EXPECT_FALSE(pArchive->CloseArchives(true));
    pPin->m_eArchiveBufferState = HX::AB_Finished;
    EXPECT_TRUE(pArchive->CloseArchives(false));
    EXPECT_TRUE(pArchive->SafeToDelete());
}

TEST_F(RingBufferTest, AStreamNeverFetchedIsClosedAfter30Seconds)
{
    HX::RingBuffer* pRB = NewRingBuffer(0, 5, 0);
    HX::Stream* pStream = NewStream(pRB, "30");
    EXPECT_EQ(pStream->m_iDuration, 30);
    EXPECT_EQ(pStream->m_sURL, "/data_request?id=serve_stream&cam=12&stream=" + std::to_string(pStream->m_iID));
    nsJobHandler::Job* pJob = pStream->m_pJob;
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(NewStream(pRB, "soon")->m_iDuration, 0);
    KolderClock::Advance(30000);
    EXPECT_FALSE(pRB->CloseStreams(false));
    EXPECT_FALSE(pRB->SafeToDelete());
    KolderClock::Advance(1000);
    EXPECT_TRUE(pRB->CloseStreams(false));
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_TRUE(pRB->SafeToDelete());
}

TEST_F(RingBufferTest, AStopClosesStreamsNeverFetchedAtOnceThoughTheirJobsAreGone)
{
    // A stopping engine aborts and deletes every job before the camera manager ends its streams
    // and archives: they end without touching the deleted jobs (the sanitizers watch).
    HX::RingBuffer* pRB = NewRingBuffer(0, 5, 0);
    NewStream(pRB);
    KolderClock::Advance(25000);
    NewStream(pRB);
    auto* pArchive = new HX::ArchiveBuffer(pRB, 10);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        pArchive->m_iSlot = pRB->m_hxc_ArchiveBuffer.Assign(pArchive, -1, nullptr, false, 0);
    }
    ASSERT_TRUE(m_pEngine->WaitForJobsToFinish(true, 5));
    EXPECT_FALSE(m_pEngine->HasJobs());

    // Not stopping: the streams wait for their clients, 30 s each.
    EXPECT_FALSE(pRB->CloseStreams(false));
    // Stopping: no client can come any more, young or old.
    EXPECT_TRUE(pRB->CloseStreams(true));
    pArchive->m_eArchiveBufferState = HX::AB_Failed;
    EXPECT_TRUE(pRB->CloseArchives(true));
    EXPECT_TRUE(pRB->SafeToDelete());
}

TEST_F(RingBufferTest, FrameLookupSkipsOldFrames)
{
    HX::RingBuffer* pRB = NewRingBuffer(0, 1000, 0);
    EXPECT_EQ(pRB->m_pVideoFrame_First_get(10), nullptr);
    for (int i = 0; i < 4; ++i)
    {
        AddFrame(pRB, 10);
        KolderClock::Advance(5000);
    }
    // A frame's time is when the one before it was complete: frames 1 to 4 date from 0, 0, 5 and
    // 10 s, and it is now 20 s.
    EXPECT_EQ(pRB->m_pVideoFrame_First_get(-1)->m_iFrameNumber, 1);
    EXPECT_EQ(pRB->m_pVideoFrame_First_get(16)->m_iFrameNumber, 3);
    EXPECT_EQ(pRB->m_pVideoFrame_First_get(1)->m_iFrameNumber, 4);
    EXPECT_EQ(pRB->m_pVideoFrame_First->GetNextFrame(16)->m_iFrameNumber, 3);
    EXPECT_EQ(pRB->m_pVideoFrame_First->GetNextFrame(-1)->m_iFrameNumber, 2);
    EXPECT_EQ(pRB->m_pVideoFrame_Last->GetNextFrame(2), nullptr);
}

// A relay follows m_pVideoFrame_Next from its pin without the lock and writes the buffers of the
// frame it finds at once: a frame must be in its final buffers before it is linked. The intake
// once linked it first and compacted it after, freeing the block a relay was sending from.
TEST_F(RingBufferTest, AFrameIsFinalBeforeAReaderCanReachIt)
{
    HX::RingBuffer* pRB = NewRingBuffer(0, 1000000, 0);
    AddFrame(pRB, 10);
    const int kFrames = 3000;
    std::atomic<int> iSeen{0};
    std::atomic<bool> bBad{false};
    std::thread relay([&] {
        HX::VideoFrame* p = pRB->m_pVideoFrame_First;
        while (iSeen < kFrames - 1)
        {
            HX::VideoFrame* pNext = p->m_pVideoFrame_Next;
            if (!pNext)
                continue;
            const std::string sData(reinterpret_cast<const char*>(pNext->m_pData->m_pData), pNext->m_pData->m_iSize);
            if (sData != std::string(sData.size(), 'j') || pNext->m_pData->Capacity() != pNext->m_pData->m_iSize)
                bBad = true;
            p = pNext;
            ++iSeen;
        }
    });
    for (int i = 1; i < kFrames; ++i)
        AddFrame(pRB, 10 + unsigned(i % 50));
    relay.join();
    EXPECT_FALSE(bBad);
    ExpectTotals();
}

TEST_F(RingBufferTest, NoRoomSetsTheAbortFlag)
{
    HX::RingBuffer* pRB = NewRingBuffer(0, 5, 0);
    AddFrame(pRB, 10);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pManager->m_iTotalSize += HX::RingBuffer::kMaxTotalSize;
    }
    // The intake waits on the moved clock with "Variable" given back: another thread can take it.
    int rc = -1;
    std::thread reader([&] {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        KolderLock again(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        pRB->m_pVideoFrame_Current->m_pData->Append("x", 1);
        rc = pRB->ProcessNewMJPEGFrame();
    });
    Sleep(200);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__, "", true, 2);
        EXPECT_TRUE(lock.m_bGotLock);
    }
    KolderClock::Advance(10500);
    reader.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(pRB->m_bAbortRead);
    EXPECT_EQ(FrameNumbers(pRB), std::vector<int>{1});
    EXPECT_EQ(LinesWith("RingBuffer::ProcessNewMJPEGFrame 12 no room").size(), 1u);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pManager->m_iTotalSize -= HX::RingBuffer::kMaxTotalSize;
    }
    ExpectTotals();
}
}  // namespace

}  // namespace hxt_RingBuffer_test
