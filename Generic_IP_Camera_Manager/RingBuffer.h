// HX::RingBuffer: the most recent frames of one camera, read on a reader thread of its own.
//
// The reader (RingBuffer_Reader.cpp) pulls the camera's MJPEG stream, or a loop of snapshots, with
// libcurl and feeds every chunk to the parser (RingBuffer_Parser.cpp), which cuts it into the
// stream header and frames and hands each complete frame to ProcessNewMJPEGFrame. Archives
// (HX::ArchiveBuffer) and live relays (HX::Stream) read the frames in place.
//
// Locking: the engine's recursive "Variable" mutex guards the frame list, the counters, the byte
// accounting (m_iSize and the manager's m_iTotalSize), both lists and the parser's buffers.
// m_bReading, m_bAbortRead, m_eRingBufferState, m_tTimeout and m_tLastActivity are single values
// polled without the lock.
//
// Pinning: every archive and stream carries a pinned frame number (0: none). A purge never drops a
// frame whose number is at or above the smallest pinned number, so a reader that pinned a frame
// under "Variable" may follow m_pVideoFrame_Next from it without the lock. The newest frame is
// never dropped.
//
// Memory: the byte accounting counts what the kept frames and the stream header really hold
// (VideoFrame::Held: the buffers' room plus a fixed overhead per frame), so the cap bounds memory
// whatever the stream's shape. Beyond the cap, each reading ring buffer holds the frame it is
// receiving (a header and data of at most kMaxFrameSize bytes, with its buffers' doubling room)
// and libcurl's chunk, and the last frame is appended before the cap is tested again.
//
// Lifetime: a ring buffer reads once. It is destroyed only when SafeToDelete() is true, that is
// with no archive or stream attached and the reader ended.
#ifndef GENERIC_IP_CAMERA_MANAGER_RINGBUFFER_H
#define GENERIC_IP_CAMERA_MANAGER_RINGBUFFER_H

#include <time.h>

#include <atomic>
#include <memory>
#include <string>

#include "Generic_IP_Camera_Manager/MemoryBuffer.h"
#include "Generic_IP_Camera_Manager/VideoFrame.h"
#include "hxc.h"

class kolder_pthread_mutex_t;

namespace HX
{
class IPCamera;
class ArchiveBuffer;
class Stream;
class Generic_IP_Camera_Manager;

enum eRingBufferState : int
{
    RB_Created = 1,
    RB_Starting = 2,
    RB_StreamHeader = 3,
    RB_FrameHeader = 4,
    RB_FrameData = 5,
    RB_Stopped = 6,
    RB_Ended = 7,
    RB_BadStream = 8,
    RB_Failed = 9
};

class RingBuffer
{
public:
    // All ring buffers of the engine together hold at most this many bytes (memory held, see
    // above).
    static constexpr int kMaxTotalSize = 15000000;
    // A frame's header plus data plus the chunk being added must stay below this.
    static constexpr unsigned kMaxFrameSize = 500001;
    // Largest Content-Length taken.
    static constexpr unsigned kMaxContentLength = 500000;

    // A ring buffer for pIPCamera (not owned; must outlive it) that reads sURL, after the camera's
    // URL parser with the device's IP address (the parent's when it has none), user and password.
    // iTimeout 0: no deadline, else the reader stops iTimeout seconds from now. The camera sets
    // m_bLoopRequest before it calls StartReading.
    RingBuffer(IPCamera* pIPCamera, int iTimeout, int iPurgeFrames, int iKeepSeconds, int iFormat,
               const std::string& sURL);
    // Tears down archives, streams, frames and the stream header and gives their bytes back to
    // the manager's total. Call only after SafeToDelete() was true. Takes the central job
    // handler's mutex, then "Variable", like CloseStreams.
    ~RingBuffer();

    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // --- Reader (RingBuffer_Reader.cpp) ---
    // Starts the reader thread; refused (level-1 line) while it runs. A thread that cannot be
    // made leaves the ring buffer not reading, in state 7.
    void StartReading();
    // The reader's body: ReadMJPEG.
    void Read();
    // The transfer: one streamed request, or the snapshot loop when m_bLoopRequest is set.
    void ReadMJPEG();

    // --- Parser (RingBuffer_Parser.cpp) ---
    // libcurl's write callback: size * count bytes to Inbound; returns what Inbound returns.
    static size_t RB_inbound(void* pData, size_t size, size_t count, void* pRingBuffer);
    // The stop test and the entry into the parser: iLength when taken, 0 to end the transfer.
    size_t Inbound(const char* pData, size_t iLength);
    // Error test, size limit and dispatch by state, under "Variable": 1 taken, 0 refused.
    int InboundMJPEG(const char* pData, unsigned iLength);
    int InboundMJPEG_StreamHeader(const char* pData, unsigned iLength);
    int InboundMJPEG_Header(const char* pData, unsigned iLength);
    int InboundMJPEG_Frame(const char* pData, unsigned iLength);
    // Reads the part's Content-Length into the frame; true when the part can be cut.
    bool IsValidMJPEGHeader(VideoFrame* pFrame);
    // True when the text up to its first zero byte (at most iLength bytes) is at least 4
    // characters long and contains "error" or "fail".
    static bool HasError(const char* pText, unsigned iLength);

    // --- Frames (RingBuffer.cpp) ---
    // Extends the deadline to the later of itself and now + iSeconds; no deadline stays none.
    void m_tTimeout_add(int iSeconds);
    void m_eRingBufferState_set(eRingBufferState eState) { m_eRingBufferState = eState; }
    // The frame intake: waits for room under the global cap (10 s, "Variable" released), appends
    // the current frame, starts the next and purges. 1, or 0 when the reader must stop.
    int ProcessNewMJPEGFrame();
    // Appends pFrame to the list and counts its bytes; 1.
    int AppendFrame(VideoFrame* pFrame);
    // Drops unpinned frames older than m_iKeepSeconds, at most every m_iPurgeFrames frames.
    void PurgeOldFrames();
    // The smallest non-zero pinned frame number of the archives and streams; 0 when none.
    int GetLockedFrame();
    // The oldest frame, skipping frames older than iSeconds while a newer one exists (-1: none
    // skipped); null when the list is empty.
    VideoFrame* m_pVideoFrame_First_get(int iSeconds);
    // Attaches an archive of iSeconds and starts its writer. Takes the central job handler's
    // mutex, then "Variable".
    void Archive(int iSeconds);
    // Attaches a new live relay and returns it. The caller holds the central job handler's mutex
    // and then "Variable".
    Stream* StartStream(const char* sHost, const char* sURL, const char* sDuration, const char* sFormat,
                        const char* sConnection, const char* sStream, const char* sTransport, std::string& sError);
    // Destroy finished archives / done or never-served streams; true when the list is now empty.
    // With bStop (the engine stops, or the camera is deleted) a stream never served goes at once,
    // however young: no client can fetch it any more.
    // Take the central job handler's mutex, then "Variable" (destroying one ends its job): a
    // caller that holds "Variable" must hold the handler's mutex already.
    bool CloseArchives(bool bStop);
    bool CloseStreams(bool bStop);
    // True when no archive or stream is attached and the reader has ended.
    bool SafeToDelete();
    // The stream header once the parser has completed it, or null while it is not complete yet.
    // The caller shares its ownership: a reader that starts again replaces the header, and a
    // relay or archive still sending the old one keeps it alive until it has finished with it.
    std::shared_ptr<const MemoryBuffer> CompletedStreamHeader();
    // The snapshot loop's reply has ended: a part that came without a Content-Length (a snapshot
    // has no boundary to end it) is complete with what arrived. Takes "Variable"; 1, or 0 when
    // the frame intake refuses it.
    int EndOfReply();

    // Adds iBytes (may be negative) to m_iSize and to the manager's total; the caller holds
    // "Variable".
    void AddSize(int iBytes);
    // The engine's "Variable" mutex, and the central job handler's own mutex (taken before it).
    kolder_pthread_mutex_t* MutexVariable();
    kolder_pthread_mutex_t* MutexCentral();
    // The camera's device number.
    int DeviceNum();

    int m_iFrameNumber_Next = 1;
    int m_iFrameNumber_LastPurge = 0;
    int m_iPurgeFrames;
    int m_iKeepSeconds;
    int m_iFormat;
    int m_iBoundaryLength = 0;
    std::atomic<time_t> m_tTimeout;
    std::atomic<time_t> m_tLastActivity;
    std::atomic<eRingBufferState> m_eRingBufferState{RB_Created};
    int m_iTimeoutSeconds;
    bool m_bIncludeHeaders = false;
    int m_iFrameCount = 0;
    int m_iSize = 0;  // memory held by the listed frames and the completed stream header
    std::shared_ptr<MemoryBuffer> m_pStreamHeader;  // replaced, never changed once complete
    VideoFrame* m_pVideoFrame_First = nullptr;
    VideoFrame* m_pVideoFrame_Current = nullptr;
    VideoFrame* m_pVideoFrame_Last = nullptr;
    IPCamera* m_pIPCamera;
    std::string m_sURL;
    hxc m_hxc_ArchiveBuffer;
    hxc m_hxc_Stream;
    char* m_pBoundary = nullptr;
    int m_iUnauthorizedCount = 0;
    bool m_bLoopRequest = false;
    std::atomic<bool> m_bReading{false};
    std::atomic<bool> m_bAbortRead{false};
    // The camera was deleted or the engine stops: the relays end at once (set once, never cleared).
    std::atomic<bool> m_bClosing{false};

    // m_sURL with the password as "***", for log lines.
    std::string m_sURL_Log;

private:
    Generic_IP_Camera_Manager* Manager();
    // Bytes after a 401 reply are dropped until the next reply's status line.
    bool m_bSkipTo_StatusLine = false;
    // The complete stream header's bytes are in m_iSize.
    bool m_bStreamHeaderCounted = false;
};

// Live ring buffers of the process.
extern std::atomic<int> g_iNumBuffers;
}  // namespace HX

#endif
