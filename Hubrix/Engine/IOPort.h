// HX::IOPort: the byte-stream connection of a described device to its equipment.
//
// A TCP connection to a host and port, kept open by a receive thread of its own, with a small
// framing protocol chosen by the device ("crlf", "crlfok", "cr", "stxetx", "raw"). Serial
// equipment is reached the same way, through a network serial-port device; the port never opens a
// serial line itself. Every complete message goes to a reader parked in GetIncomingData, else to
// the owning device (Device_Hubrix::IncomingData).
//
// Locking: the thread base's recursive mutex m_ThreadMutex is the port's lock and m_ThreadCond its
// wake-up signal. The lock serialises connecting, sending (framing and after-send check included)
// and the hand-over of a message to a parked reader. Lua code may hold it across a whole call
// (hubl's io.intercept), so that a reply cannot slip past to the device. The socket descriptor is
// replaced and closed only by the receive thread and only under the lock; Send uses it only under
// the lock, so no thread ever writes to a closed or reused descriptor. The receive thread holds no
// lock while it waits for bytes.
#ifndef HUBRIX_ENGINE_IOPORT_H
#define HUBRIX_ENGINE_IOPORT_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include <atomic>
#include <string>

#include "ThreadedClass.h"
#include "kolder_pthread_mutex_t.h"

// One message handed to a reader: a heap block (malloc) of m_iSize bytes that the reader frees.
struct KolderDataBlock
{
    int m_iSize = 0;
    char* m_pData = nullptr;
};

namespace HX
{
class Device_Hubrix;

class IOPort : public nsThreadedClass::ThreadedClass
{
public:
    // Values of m_ucConnectState.
    static const uint8_t kConnected = 0;
    static const uint8_t kConnecting = 1;
    static const uint8_t kFailed = 254;
    static const uint8_t kNeverTried = 255;

    // Largest message; the byte that arrives once it is full is dropped.
    static const int kMaxMessage = 4097;

    // A port of pDevice (may be null in tests; not owned, must outlive the port) for device
    // iDevice_Num to sHost:iPort. Reads "MaxTime" of the device's HaDevice1 service and chooses the
    // framing from the device's protocol text. The owner starts the thread.
    IOPort(Device_Hubrix* pDevice_Hubrix, int iDevice_Num, const std::string& sHost, int iPort);
    // Ends and joins the receive thread, then closes the socket.
    ~IOPort() override;

    // Chooses the three callbacks from the owner's protocol text; an unknown one (also "") logs a
    // warning and frames like "crlf".
    void SetProtocolCallBacks(const std::string& sProtocol);

    // (Re)connects: closes a current socket first. Called on the receive thread.
    bool Connect();

    // True when connected; a port not connected yet is waited for up to 30 s (seconds clock),
    // unless the port or the engine quits or the receive thread is not running.
    bool ConfirmSocketHandle();

    // Sends *ppBuffer (a malloc block; iLength 0: a text up to its terminating zero), framed. The
    // framing may reallocate the block: *ppBuffer is updated and the caller frees it. Every byte is
    // written or the call fails. False when not connected, on a send error, or when the after-send
    // check fails.
    bool Send(char** ppBuffer, int iLength);

    // One received message (malloc block of iLength bytes, which this call owns): to a parked
    // reader, else to the device. Called on the receive thread.
    void IncomingData(char* pBlock, int iLength);

    // Parks pBlock (it must be empty) and waits up to iSeconds for the next message. pMutex and
    // pCond must be the port's own (m_ThreadMutex, m_ThreadCond), and the caller holds pMutex,
    // possibly more than once: every hold is given up for the wait and taken back after it. True
    // when the block got a message (the caller frees m_pData). False at once when a block is
    // already parked or pBlock holds data.
    bool GetIncomingData(KolderDataBlock* pBlock, int iSeconds, pthread_cond_t* pCond, kolder_pthread_mutex_t* pMutex);

    // The receive thread.
    void Run() override;

    // Framings. Before-send: grow *ppBuffer by two bytes and frame it, updating iLength.
    void cbBeforeSend_CRLF(char** ppBuffer, int& iLength);
    void cbBeforeSend_CR(char** ppBuffer, int& iLength);
    void cbBeforeSend_stxetx(char** ppBuffer, int& iLength);
    // Receive: the newest byte is pBuffer[iLength]; true when the message is complete (then
    // iLength is its length), otherwise the byte is kept (iLength grows) or dropped.
    bool cbReceivedData_CRLF(char* pBuffer, int& iLength);
    bool cbReceivedData_stxetx(char* pBuffer, int& iLength);
    // After-send of "crlfok": an LF, then "OK" within 5 s. Runs under the port's lock.
    bool cbFinishedSending_OK();

    // True when the port's or the engine's quit flag is set.
    bool Quitting() const;

    KolderDataBlock* m_pDataBlock_Waiting = nullptr;  // the parked reader's block; port's lock
    Device_Hubrix* m_pDevice_Hubrix;                  // not owned
    std::atomic<int> m_socket_handle{-1};             // -1 for none; changed only under the lock
    std::atomic<uint8_t> m_ucConnectState{kNeverTried};
    std::string m_sHost;
    int m_iPort;                                      // the low 16 bits are used
    int m_iDevice_Num;
    std::atomic<int> m_iRequestID_Waiting{0};         // the parked read's id, 0 for none
    int m_iRequestID_Next = 1;                        // port's lock
    int m_iMaxTime = 0;                               // seconds; 0: an idle connection is kept
    std::atomic<time_t> m_tConnected{0};              // 0 while not connected
    void (IOPort::*m_pfnBeforeSend)(char**, int&) = nullptr;
    bool (IOPort::*m_pfnFinishedSending)() = nullptr;
    bool (IOPort::*m_pfnReceivedData)(char*, int&) = nullptr;

private:
    // Writes every byte (continuing short writes); false on an error. The caller holds the lock.
    bool SendAll(const char* pData, int iLength, int& iWritten);
    // Closes the socket under the port's lock.
    void CloseSocket();
    // Waits iSeconds on the clock in steps of at most 2 s that see both quit flags; false when one
    // is set.
    bool WaitSeconds(int iSeconds);
    // Grows *ppBuffer to iLength + iExtra bytes; false when memory is short.
    static bool Grow(char** ppBuffer, int iLength, int iExtra);
};
}  // namespace HX

#endif
