// HX::RingBuffer: construction, the frame list (intake, purge, lookup), attached archives and
// streams, and destruction. The parser and the reader are in RingBuffer_Parser.cpp and
// RingBuffer_Reader.cpp.
#include "Generic_IP_Camera_Manager/RingBuffer.h"

#include <stdlib.h>

#include "Devices/Device_Basic.h"
#include "Engine/NetworkHost.h"
#include "JobHandler.h"
#include "Generic_IP_Camera_Manager/ArchiveBuffer.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/Stream.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "TimeUtils.h"

namespace
{
// The intake's wait for room: steps and limit, on KolderClock's millisecond clock.
const int kRoomStepMs = 50;
const uint64_t kRoomLimitMs = 10000;
// A stream never fetched is closed this long after its creation.
const int kUnservedStreamSeconds = 30;
}  // namespace

namespace HX
{
std::atomic<int> g_iNumBuffers{0};

RingBuffer::RingBuffer(IPCamera* pIPCamera, int iTimeout, int iPurgeFrames, int iKeepSeconds, int iFormat,
                       const std::string& sURL)
    : m_iPurgeFrames(iPurgeFrames),
      m_iKeepSeconds(iKeepSeconds),
      m_iFormat(iFormat),
      m_tTimeout(iTimeout ? KolderClock::Now() + iTimeout : 0),
      m_tLastActivity(KolderClock::Now()),
      m_iTimeoutSeconds(iTimeout),
      m_pIPCamera(pIPCamera),
      m_hxc_ArchiveBuffer(MutexVariable(), false, 5),
      m_hxc_Stream(MutexVariable(), false, 5)
{
    Device_Basic* pDevice = m_pIPCamera->m_pDevice_Basic;
    const std::string sIP = pDevice->m_sIP_get(true);
    m_sURL = IPCamera::ParseURL(sURL, sIP, pDevice->m_sUsername, pDevice->m_sPassword);
    m_sURL_Log = IPCamera::ParseURL(sURL, sIP, pDevice->m_sUsername, pDevice->m_sPassword.empty() ? "" : "***");
    ++g_iNumBuffers;
    LoggerWrapper::GetInstance()->Write(22, "RingBuffer::RingBuffer %d %p timeout:%d url:%s", DeviceNum(),
                                        static_cast<void*>(this), iTimeout, m_sURL_Log.c_str());
}

std::shared_ptr<const MemoryBuffer> RingBuffer::CompletedStreamHeader()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    const eRingBufferState e = m_eRingBufferState;
    if (e == RB_Created || e == RB_Starting || e == RB_StreamHeader || !m_pStreamHeader ||
        m_pStreamHeader->m_iSize == 0)
        return nullptr;
    return m_pStreamHeader;
}

kolder_pthread_mutex_t* RingBuffer::MutexVariable()
{
    return m_pIPCamera->m_pGeneric_IP_Camera_Manager->m_pHost->m_mutexVariable_get();
}

Generic_IP_Camera_Manager* RingBuffer::Manager()
{
    return m_pIPCamera->m_pGeneric_IP_Camera_Manager;
}

int RingBuffer::DeviceNum()
{
    return m_pIPCamera->m_pDevice_Basic->m_iDevice_Num;
}

void RingBuffer::AddSize(int iBytes)
{
    m_iSize += iBytes;
    Manager()->m_iTotalSize += iBytes;
}

void RingBuffer::m_tTimeout_add(int iSeconds)
{
    if (m_tTimeout == 0)
        return;
    const time_t tNow = KolderClock::Now();
    if (tNow + iSeconds > m_tTimeout)
        m_tTimeout = tNow + iSeconds;
    LoggerWrapper::GetInstance()->Write(22, "RingBuffer::m_tTimeout_add %d %d second stop in %d", DeviceNum(),
                                        iSeconds, int(m_tTimeout - tNow));
}

int RingBuffer::ProcessNewMJPEGFrame()
{
    // Room under the global cap. "Variable" is given back completely while sleeping, also the
    // parser's hold: the other ring buffers, the archive writers and the alarm thread need it to
    // free room. Only this reader touches the frame being received meanwhile.
    const uint64_t iStart = KolderClock::Milliseconds();
    while (Manager()->m_iTotalSize > kMaxTotalSize)
    {
        if (m_bAbortRead)
            return 0;
        const int iHolds = KolderLock::UnlockAll(MutexVariable());
        Sleep(kRoomStepMs);
        KolderLock::RelockN(MutexVariable(), iHolds);
        if (KolderClock::Milliseconds() - iStart > kRoomLimitMs)
        {
            LoggerWrapper::GetInstance()->Write(1, "RingBuffer::ProcessNewMJPEGFrame %d no room", DeviceNum());
            m_bAbortRead = true;
            return 0;
        }
    }
    AppendFrame(m_pVideoFrame_Current);
    m_pVideoFrame_Current = new VideoFrame(m_iFrameNumber_Next++);
    PurgeOldFrames();
    m_eRingBufferState = RB_FrameHeader;
    return 1;
}

int RingBuffer::AppendFrame(VideoFrame* pFrame)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    // The frame keeps only its own bytes: its buffers were grown chunk by chunk, and a part
    // header's buffer took a whole chunk before it was cut at the header's end. Compacted before
    // it is linked: a relay follows the links without the lock and sends a frame's buffers as
    // soon as it finds it.
    pFrame->Compact();
    m_iFrameCount++;
    if (!m_pVideoFrame_First)
        m_pVideoFrame_First = pFrame;
    else
        m_pVideoFrame_Last->m_pVideoFrame_Next = pFrame;
    m_pVideoFrame_Last = pFrame;
    AddSize(int(pFrame->Held()));
    return 1;
}

void RingBuffer::PurgeOldFrames()
{
    if (m_iFrameNumber_Next - m_iFrameNumber_LastPurge < m_iPurgeFrames)
        return;
    m_iFrameNumber_LastPurge = m_iFrameNumber_Next;
    const int iLocked = GetLockedFrame();
    const time_t tNow = KolderClock::Now();
    for (;;)
    {
        KolderLock lock(MutexVariable(), __FILE__, __LINE__);
        VideoFrame* pFrame = m_pVideoFrame_First;
        if (!pFrame || (iLocked != 0 && pFrame->m_iFrameNumber >= iLocked) ||
            tNow - pFrame->m_tvTime.tv_sec < m_iKeepSeconds || !pFrame->m_pVideoFrame_Next)
            return;
        m_iFrameCount--;
        m_pVideoFrame_First = pFrame->m_pVideoFrame_Next;
        AddSize(-int(pFrame->Held()));
        delete pFrame;
    }
}

int RingBuffer::GetLockedFrame()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    int iLocked = 0;
    auto consider = [&iLocked](int iFrame) {
        if (iFrame != 0 && (iLocked == 0 || iFrame < iLocked))
            iLocked = iFrame;
    };
    for (int i = 0; i < m_hxc_ArchiveBuffer.m_iCount; ++i)
        if (auto* p = static_cast<ArchiveBuffer*>(m_hxc_ArchiveBuffer.m_pPointers[i]))
            consider(p->m_iFrameNumber);
    for (int i = 0; i < m_hxc_Stream.m_iCount; ++i)
        if (auto* p = static_cast<Stream*>(m_hxc_Stream.m_pPointers[i]))
            consider(p->m_iFrameNumber);
    return iLocked;
}

VideoFrame* RingBuffer::m_pVideoFrame_First_get(int iSeconds)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    VideoFrame* pFrame = m_pVideoFrame_First;
    if (iSeconds == -1 || !pFrame)
        return pFrame;
    const time_t tNow = KolderClock::Now();
    if (pFrame->m_tvTime.tv_sec + iSeconds >= tNow)
        return pFrame;
    const int iFrom = pFrame->m_iFrameNumber;
    while (pFrame->m_tvTime.tv_sec + iSeconds < tNow && pFrame->m_pVideoFrame_Next)
        pFrame = pFrame->m_pVideoFrame_Next;
    LoggerWrapper::GetInstance()->Write(22, "RingBuffer::m_pVideoFrame_First_get %d %d secs skipped from %d to %d",
                                        DeviceNum(), iSeconds, iFrom, pFrame->m_iFrameNumber);
    return pFrame;
}

void RingBuffer::Archive(int iSeconds)
{
    ArchiveBuffer* pArchive;
    int iSlot;
    {
        KolderLock central(MutexCentral(), __FILE__, __LINE__);
        KolderLock lock(MutexVariable(), __FILE__, __LINE__);
        pArchive = new ArchiveBuffer(this, iSeconds);
        iSlot = m_hxc_ArchiveBuffer.Assign(pArchive, -1, nullptr, false, 0);
    }
    pArchive->Start(iSlot);
}

Stream* RingBuffer::StartStream(const char* sHost, const char* sURL, const char* sDuration, const char* sFormat,
                                const char* sConnection, const char* sStream, const char* sTransport,
                                std::string& sError)
{
    auto text = [](const char* s) { return s ? s : ""; };
    LoggerWrapper::GetInstance()->Write(
        22, "RingBuffer::StartStream %d this:%p host:%s url:%s duration:%s format:%s connection:%s stream:%s transport:%s",
        DeviceNum(), static_cast<void*>(this), text(sHost), text(sURL), text(sDuration), text(sFormat),
        text(sConnection), text(sStream), text(sTransport));
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    Stream* pStream = new Stream(this, sHost, sURL, sDuration, sFormat, sConnection, sStream, sTransport, sError);
    pStream->m_iSlot = m_hxc_Stream.Assign(pStream, pStream->m_iID, nullptr, false, 0);
    return pStream;
}

kolder_pthread_mutex_t* RingBuffer::MutexCentral()
{
    return &Manager()->m_pHost->Jobs()->m_ThreadMutex;
}

bool RingBuffer::CloseArchives(bool bStop)
{
    // A destroyed archive or stream ends its job, which takes the central job handler's mutex:
    // that mutex comes before "Variable".
    KolderLock central(MutexCentral(), __FILE__, __LINE__);
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(22, "RingBuffer::CloseArchives %d this:%p count:%d stop:%d", DeviceNum(),
                                        static_cast<void*>(this), m_hxc_ArchiveBuffer.m_iCount, bStop ? 1 : 0);
    // A reload does not interrupt archives: one still being written stays, whatever bStop says.
    for (int i = 0; i < m_hxc_ArchiveBuffer.m_iCount; ++i)
    {
        auto* p = static_cast<ArchiveBuffer*>(m_hxc_ArchiveBuffer.m_pPointers[i]);
        if (!p)
            continue;
        const eArchiveBufferState eState = p->m_eArchiveBufferState;
        LoggerWrapper::GetInstance()->Write(22, "RingBuffer::CloseArchives %d buff:%p wt:%d st:%d ", DeviceNum(),
                                            static_cast<void*>(p), p->m_bWriting ? 1 : 0, int(eState));
        if (!p->m_bWriting && (eState == AB_Finished || eState == AB_Failed))
            delete p;  // clears its own slot
    }
    return m_hxc_ArchiveBuffer.IsEmpty();
}

bool RingBuffer::CloseStreams(bool bStop)
{
    KolderLock central(MutexCentral(), __FILE__, __LINE__);
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    const time_t tNow = KolderClock::Now();
    for (int i = 0; i < m_hxc_Stream.m_iCount; ++i)
    {
        auto* p = static_cast<Stream*>(m_hxc_Stream.m_pPointers[i]);
        if (!p)
            continue;
        // A stream not fetched yet waits 30 s for its client, unless the engine stops or the
        // camera goes: then no client can fetch it any more, and waiting for it would hold the stop.
        const eStreamState eState = p->m_eStreamState;
        if (eState == ST_Done ||
            (eState == ST_Created && (bStop || tNow - p->m_tCreated > kUnservedStreamSeconds)))
            delete p;  // clears its own slot
    }
    return m_hxc_Stream.IsEmpty();
}

bool RingBuffer::SafeToDelete()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    auto used = [](hxc& list) {
        int n = 0;
        for (int i = 0; i < list.m_iCount; ++i)
            n += list.m_pPointers[i] != nullptr;
        return n;
    };
    const int iStreams = used(m_hxc_Stream);
    const int iArchives = used(m_hxc_ArchiveBuffer);
    if (iStreams == 0 && iArchives == 0 && !m_bReading)
        return true;
    LoggerWrapper::GetInstance()->Write(22, "RingBuffer::SafeToDelete %d %p %d %d %d", DeviceNum(),
                                        static_cast<void*>(this), iStreams, iArchives, m_bReading ? 1 : 0);
    return false;
}

RingBuffer::~RingBuffer()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    Generic_IP_Camera_Manager* pManager = Manager();
    KolderLock central(MutexCentral(), __FILE__, __LINE__);
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    --g_iNumBuffers;
    pLog->Write(22, "RingBuffer::~RingBuffer %d %p size:%d total:%d", DeviceNum(), static_cast<void*>(this), m_iSize,
                pManager->m_iTotalSize);
    pManager->RemovedRingBuffer(this);
    if (m_bReading)
        pLog->Write(1, "RingBuffer::~RingBuffer read thread %d", DeviceNum());

    for (int i = 0; i < m_hxc_ArchiveBuffer.m_iCount; ++i)
        if (auto* p = static_cast<ArchiveBuffer*>(m_hxc_ArchiveBuffer.m_pPointers[i]))
        {
            if (p->m_bWriting)
                pLog->Write(1, "RingBuffer::~RingBuffer write thread %d", DeviceNum());
            delete p;
        }
    pLog->Write(22, "RingBuffer::~RingBuffer after ab: %d %p size:%d total:%d", DeviceNum(), static_cast<void*>(this),
                m_iSize, pManager->m_iTotalSize);
    for (int i = 0; i < m_hxc_Stream.m_iCount; ++i)
        if (auto* p = static_cast<Stream*>(m_hxc_Stream.m_pPointers[i]))
            delete p;
    pLog->Write(22, "RingBuffer::~RingBuffer after st: %d %p size:%d total:%d", DeviceNum(), static_cast<void*>(this),
                m_iSize, pManager->m_iTotalSize);

    int iFrames = 0;
    int iHeader = 0;
    for (VideoFrame* pFrame = m_pVideoFrame_First; pFrame;)
    {
        VideoFrame* pNext = pFrame->m_pVideoFrame_Next;
        iFrames += int(pFrame->Held());
        delete pFrame;
        pFrame = pNext;
    }
    m_pVideoFrame_First = m_pVideoFrame_Last = nullptr;
    pLog->Write(22, "RingBuffer::~RingBuffer after vf: %d %p size:%d total:%d", DeviceNum(), static_cast<void*>(this),
                m_iSize, pManager->m_iTotalSize);
    delete m_pVideoFrame_Current;
    m_pVideoFrame_Current = nullptr;
    // The stream header counts only once it is complete; before that its bytes were never added.
    if (m_pStreamHeader && m_bStreamHeaderCounted)
        iHeader = int(m_pStreamHeader->Capacity());
    m_pStreamHeader.reset();
    free(m_pBoundary);
    m_pBoundary = nullptr;

    pLog->Write(iFrames + iHeader == m_iSize ? 22 : 1,
                "RingBuffer::~RingBuffer end of destructor: %d %p size:%d count_free:%d+%d=%d total:%d", DeviceNum(),
                static_cast<void*>(this), m_iSize, iFrames, iHeader, iFrames + iHeader, pManager->m_iTotalSize);
    AddSize(-m_iSize);
    pLog->Write(22, "RingBuffer::~RingBuffer returning");
}
}  // namespace HX
