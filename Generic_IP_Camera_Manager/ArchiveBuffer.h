// HX::ArchiveBuffer: one video archive cut from a camera's ring buffer and sent to a storage back
// end by a writer thread of its own.
//
// The ring buffer attaches it (RingBuffer::Archive) and destroys it once its writer has ended in
// state Finished or Failed. While it runs it pins the frame it is sending (m_iFrameNumber).
#ifndef GENERIC_IP_CAMERA_MANAGER_ARCHIVEBUFFER_H
#define GENERIC_IP_CAMERA_MANAGER_ARCHIVEBUFFER_H

#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>

class MemoryBuffer;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class RingBuffer;
class VideoFrame;

enum eArchiveBufferState : int
{
    AB_Created = 1,
    AB_Starting = 2,
    AB_StreamHeader = 3,
    AB_FrameHeader = 4,
    AB_FrameData = 5,
    AB_Finished = 6,
    AB_Failed = 8
};

class ArchiveBuffer
{
public:
    // An archive of iSeconds of video from pRingBuffer (which owns it).
    ArchiveBuffer(RingBuffer* pRingBuffer, int iSeconds);
    // Clears its slot in the ring buffer's archive list. Called under "Variable".
    ~ArchiveBuffer();

    ArchiveBuffer(const ArchiveBuffer&) = delete;
    ArchiveBuffer& operator=(const ArchiveBuffer&) = delete;

    // Notes the slot index and starts the writer thread (refused while it runs).
    void Start(int iSlot);
    // The writer thread's body: Run, then m_bWriting cleared.
    static void* AB_WriteThread(void* pArchiveBuffer);
    // Copies the next piece of the archive stream, at most iSize bytes, into pBuffer; 0 when the
    // archive has ended (Finished or Failed). A piece never spans two parts of the stream.
    unsigned SendData(unsigned char* pBuffer, unsigned iSize);
    unsigned SendData_StreamHeader(unsigned char* pBuffer, unsigned iSize);
    unsigned SendData_FrameHeader(unsigned char* pBuffer, unsigned iSize);
    unsigned SendData_Frame(unsigned char* pBuffer, unsigned iSize);
    // The writer's whole work: storage method, back end, the stream, the alert.
    void Run();
    void m_eArchiveBufferState_set(eArchiveBufferState eState);

    // Piece size handed to the storage, and how long a wait for the header or a frame lasts.
    static constexpr unsigned kPieceSize = 10000;
    static constexpr int kWaitMs = 10000;
    static constexpr int kWaitStepMs = 500;

    std::atomic<int> m_iFrameNumber{0};  // the pinned frame (0: none)
    int m_iSlot = -1;
    int m_iFrames = 0;
    std::atomic<eArchiveBufferState> m_eArchiveBufferState{AB_Created};
    VideoFrame* m_pVideoFrame = nullptr;
    RingBuffer* m_pRingBuffer;
    time_t m_tTimeout;
    int m_iSeconds;
    unsigned m_iBytesSent_Total = 0;
    unsigned m_iBytesSent_Piece = 0;
    nsJobHandler::Job* m_pJob = nullptr;  // owned by the central job handler
    int m_iJobID = 0;                     // m_pJob's id: the job is reached only while the handler has it
    int64_t m_iTimeStamp_First = 0;
    int64_t m_iTimeStamp_Last = 0;
    std::atomic<bool> m_bWriting{false};
    // The ring buffer's stream header this archive sends, shared so it outlives a restart.
    std::shared_ptr<const MemoryBuffer> m_pStreamHeader;

private:
    int DeviceNum();
    // Copies the next at most iSize bytes of pFrom (the part being sent) and counts them; 0, a
    // level-1 line with sWho and state Failed when nothing of it remains.
    unsigned CopyPiece(const MemoryBuffer* pFrom, unsigned char* pBuffer, unsigned iSize, const char* sWho);
    void JobStatus(int iStatus);
    // No frame will come any more: the ring buffer closes and its reader has ended.
    bool NoMoreFrames();
    // Alarm 108 of the camera manager in 5 s: the camera closes finished archives.
    void PostCleanup();
};

// Live archive buffers of the process.
extern std::atomic<int> g_iNumArchives;
}  // namespace HX

#endif
