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

    timeval m_tvTime;                                  // when the frame object was created
    MemoryBuffer* m_pHeader;                           // owned
    MemoryBuffer* m_pData;                             // owned
    std::atomic<VideoFrame*> m_pVideoFrame_Next{nullptr};  // the next newer frame; null for the newest
    uint32_t m_iContentLength = 0;                     // the part's Content-Length; 0 when none
    int m_iFrameNumber;                                // 1 for a ring buffer's first frame
};

// Live frames of the process.
extern std::atomic<int> g_iNumFrames;
}  // namespace HX

#endif
