#include "Generic_IP_Camera_Manager/VideoFrame.h"

#include "KolderClock.h"
#include "LoggerWrapper.h"

namespace HX
{
std::atomic<int> g_iNumFrames{0};

VideoFrame::VideoFrame(int iFrameNumber)
    : m_pHeader(new MemoryBuffer), m_pData(new MemoryBuffer), m_iFrameNumber(iFrameNumber)
{
    KolderClock::NowTimeval(&m_tvTime);
    ++g_iNumFrames;
}

VideoFrame::~VideoFrame()
{
    delete m_pHeader;
    delete m_pData;
    --g_iNumFrames;
}

VideoFrame* VideoFrame::GetNextFrame(int iSeconds)
{
    VideoFrame* pFrame = m_pVideoFrame_Next;
    if (!pFrame || iSeconds == -1)
        return pFrame;
    const time_t tNow = KolderClock::Now();
    if (pFrame->m_tvTime.tv_sec + iSeconds >= tNow)
        return pFrame;
    const int iFrom = pFrame->m_iFrameNumber;
    VideoFrame* pNext;
    while (pFrame->m_tvTime.tv_sec + iSeconds < tNow && (pNext = pFrame->m_pVideoFrame_Next) != nullptr)
        pFrame = pNext;
    LoggerWrapper::GetInstance()->Write(22, "VideoFrame::GetNextFrame %d secs skipped from %d to %d", iSeconds, iFrom,
                                        pFrame->m_iFrameNumber);
    return pFrame;
}
}  // namespace HX
