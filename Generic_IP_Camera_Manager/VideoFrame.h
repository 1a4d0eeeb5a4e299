// HX::VideoFrame: one part of a camera's MJPEG stream, held in a ring buffer's list of frames.
//
// The header is the part header exactly as it is sent again (from the end of the previous part's
// data through the blank line); the data is the JPEG. Frames are linked from the oldest to the
// newest; a reader follows m_pVideoFrame_Next from a frame it has pinned (see HX::RingBuffer).
#ifndef GENERIC_IP_CAMERA_MANAGER_VIDEOFRAME_H
#define GENERIC_IP_CAMERA_MANAGER_VIDEOFRAME_H

#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "Generic_IP_Camera_Manager/MemoryBuffer.h"

namespace HX
{
class VideoFrame
{
public:
    // Frame number iFrameNumber with two empty buffers, created now (KolderClock).
    explicit VideoFrame(int iFrameNumber);
    ~VideoFrame();

    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    // The frame after this one, skipping frames older than iSeconds while a newer one exists
    // (-1: no skipping); null when this is the newest. Takes no lock: call it only from a frame
    // the caller has pinned.
    VideoFrame* GetNextFrame(int iSeconds);

    // Header and data bytes.
    unsigned Size() const { return m_pHeader->m_iSize + m_pData->m_iSize; }
    // Memory the frame takes while it is kept: the room of both buffers and kOverhead. This is
    // what the ring buffers' cap counts, so that a stream of tiny or empty parts costs what its
    // frames really hold and not only their few bytes.
    unsigned Held() const { return m_pHeader->Capacity() + m_pData->Capacity() + kOverhead; }
    // Gives both buffers back the room beyond their bytes; called before the frame is kept.
    void Compact()
    {
        m_pHeader->ShrinkToFit();
        m_pData->ShrinkToFit();
    }

    // Memory of a kept frame beyond its buffers' room: the frame object, its two buffer objects
    // and the allocator's bookkeeping and rounding for these and the two byte blocks (at most
    // 32 bytes a block on this system's allocator).
    static constexpr unsigned kOverhead = 256;

    timeval m_tvTime;                                  // when the frame object was created
    MemoryBuffer* m_pHeader;                           // owned
    MemoryBuffer* m_pData;                             // owned
    std::atomic<VideoFrame*> m_pVideoFrame_Next{nullptr};  // the next newer frame; null for the newest
    uint32_t m_iContentLength = 0;                     // the part's Content-Length; 0 when none
    int m_iFrameNumber;                                // 1 for a ring buffer's first frame
};

static_assert(sizeof(VideoFrame) + 2 * sizeof(MemoryBuffer) + 5 * 32 <= VideoFrame::kOverhead,
              "a frame's stated overhead must cover its objects");

// Live frames of the process.
extern std::atomic<int> g_iNumFrames;
}  // namespace HX

#endif
