// HX::InsteonSerial: the serial link to the Insteon modem.
//
// It frames what the stack sends (0x02, command byte, payload), waits for the modem's echo with
// resends, parses the incoming bytes into frames with the per-command length table, and routes
// each frame: to the frame being sent (its echo), to a waiting interception, or to the job
// handler. The port belongs to a transport subclass (HX::InsteonSerial_CSerial), which fills the
// receive buffer from its own thread and calls ReceiveData.
//
// Everything from the line is hostile: every length is checked against the bytes held before use,
// garbage is skipped byte by byte, and an incomplete message never makes the link deaf (the
// buffer is compacted when full and dropped once its deadline passed).
//
// Locking: "SendMutex" is held for a whole send; "SendReceiveMutex" (recursive, with the link's
// one condition) guards the frame being sent, the reply hand-over and the interception list. The
// first is always taken before the second.
#ifndef INSTEON_INSTEONSERIAL_H
#define INSTEON_INSTEONSERIAL_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <list>

#include "kolder_pthread_mutex_t.h"

namespace HX
{
class InsteonFrame;
class InsteonJobHandler;
class InsteonSerial;

// One awaited message; the waiting code owns it and it must outlive its registration.
class GetInFramePending
{
public:
    GetInFramePending(unsigned char cCommand, unsigned char cCmd1, unsigned char cCmd2, int iNodeID, bool bKeep)
        : m_cCommand(cCommand), m_cCmd1(cCmd1), m_cCmd2(cCmd2), m_iNodeID(iNodeID), m_bKeep(bKeep)
    {
    }
    // Withdraws the record from its link and deletes a frame nobody collected.
    ~GetInFramePending();

    GetInFramePending(const GetInFramePending&) = delete;
    GetInFramePending& operator=(const GetInFramePending&) = delete;

    unsigned char m_cCommand;            // 0 = any
    unsigned char m_cCmd1;               // of a 0x50/0x51 message; 0 = any
    unsigned char m_cCmd2;               // 0 = any
    int m_iNodeID;                       // sending node; 0 = any
    bool m_bKeep;                        // stays registered after a match
    InsteonFrame* m_pFrame = nullptr;    // the matched frame; the waiter owns it once collected
    // With m_bKeep: matches that came while m_pFrame was still uncollected, oldest first; owned.
    // Records and replies come back to back, so one slot would lose all but the first.
    std::deque<InsteonFrame*> m_listQueued;
    static const size_t kMaxQueued = 64;
    InsteonSerial* m_pInsteonSerial = nullptr;  // where it is registered
};

class InsteonSerial
{
public:
    enum sendResult
    {
        sr_OK = 1,          // "Send:OK"
        sr_NoResponse = 2,  // "Send:No Response Frame"
        sr_Aborted = 3      // "Send:Aborted"
    };

    static const unsigned char m_cAck = 0x06;
    static const unsigned char m_cNak = 0x15;
    static const unsigned int kReceiveBufferSize = 1024;
    // The largest message DoSendFrame assembles (start byte, command byte and payload).
    static const unsigned int kSendBufferSize = 512;
    // How long an incomplete message may wait for its remaining bytes.
    static const unsigned int kPartialFrameMs = 1000;

    // The link of pHandler (not owned; may be null in tests).
    explicit InsteonSerial(InsteonJobHandler* pHandler);
    virtual ~InsteonSerial();

    InsteonSerial(const InsteonSerial&) = delete;
    InsteonSerial& operator=(const InsteonSerial&) = delete;

    virtual bool Connect() { return false; }
    // Sends pFrame and waits for its echo, with resends; one of sendResult. The caller keeps the
    // frame; on sr_OK the echo hangs on it as m_pRes.
    virtual int Send(InsteonFrame* pFrame);
    // Writes raw bytes to the device; the transport's.
    virtual int Send(const unsigned char* pBuffer, int iLength) { return 0; }
    // Parses the bytes held; called by the receive thread after each read that added bytes.
    virtual void ReceiveData();
    // Routes one parsed frame; the target owns it.
    virtual void ReceivedFrame(InsteonFrame* pFrame);

    // Builds and writes pFrame once; false (nothing written) when its payload does not fit.
    bool DoSendFrame(InsteonFrame* pFrame);
    void m_pInsteonFrame_Sending_set(InsteonFrame* pFrame);
    void BroadcastCond();
    void ResetBuffer();
    // Drops an incomplete message whose deadline passed; the receive thread calls it on every
    // read that brought nothing, so a lone partial message does not wait for more bytes forever.
    void CheckPartialFrame();
    static const char* ResultAsText(int iResult);
    // The signed message length of cCommand as the parser sees it now.
    int MessageLength(unsigned char cCommand) const;

    void InterceptFrame(GetInFramePending* pPending);
    InsteonFrame* GetFrame(GetInFramePending* pPending, int iTimeoutMs);
    void CancelInterceptFrame(GetInFramePending* pPending);
    bool GetFrameMatches(InsteonFrame* pFrame);

    InsteonFrame* m_pInsteonFrame_Sending = nullptr;  // guarded by "SendReceiveMutex"
    unsigned char* m_pReceiveBuffer;                  // kReceiveBufferSize bytes, owned
    unsigned int m_iReadPosition = 0;                 // first unparsed byte
    unsigned int m_iBytesHeld = 0;                    // filled bytes from the buffer's start
    unsigned int m_iFreeSpace = kReceiveBufferSize;   // room the next read may fill
    uint64_t m_tPartialFrameDeadline = 0;             // KolderClock milliseconds; 0 = none
    std::atomic<bool> m_bQuit{false};                 // stops the receive thread
    std::atomic<int> m_iSendsWithoutReceive{0};      // sender and receive thread both write it
    kolder_pthread_mutex_t m_SendMutex;
    kolder_pthread_mutex_t m_SendReceiveMutex;
    pthread_cond_t m_Cond;
    std::atomic<bool> m_bExtendedSend{false};         // an extended 0x62 send is in flight
    bool m_bIntercepting = false;
    InsteonJobHandler* m_pInsteonJobHandler;          // not owned
    std::list<GetInFramePending*> m_listGetInFramePending;  // newest first

private:
    // A message is not complete yet: keep it until its deadline.
    void IncompleteMessage(unsigned char cCommand);
    void DropIncomplete(unsigned char cCommand);
    int m_iLengthTable[256];
};
}  // namespace HX

#endif
