// HX::ZWaveSerial: the serial API link to the Z-Wave controller module.
//
// It frames what the engine sends (SOF, LEN, type, function id, payload, checksum), waits for the
// ACK and the replies each frame expects, retries, parses what arrives, answers every frame with
// ACK or NAK, and routes each received frame: to the frame being sent as its response or callback,
// to a waiting interception, or to its host (the network manager, through HX::ZWaveLinkHost, which
// the link also tells what happens on the line and asks for what only the layers above know). The port itself belongs to a transport
// subclass (HX::ZWaveSerial_CSerial), which fills the receive buffer from its own thread and calls
// ReceiveData.
//
// Locking: "SendMutex" is held for a whole send; "SendReceiveMutex" guards the frame being sent,
// its reply slots and the interception list, and its condition wakes the waiting sender. The
// first is always taken before the second.
#ifndef ZWAVE_ZWAVESERIAL_H
#define ZWAVE_ZWAVESERIAL_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>

#include "kolder_pthread_mutex_t.h"

namespace HX
{
class GetFramePending;
class ZWaveFrame;
class ZWaveLinkHost;
class ZWaveNonce;

class ZWaveSerial
{
public:
    // Results of Send(frame).
    enum sendResult
    {
        sr_OK = 1,            // "Send:OK"
        sr_NoAck = 2,         // "Send: No ACK"
        sr_NoResponse = 3,    // "Send: No Response Frame"
        sr_Aborted = 4,       // "Send: Aborted"
        sr_NotSent = 5        // not sent: encryption refused, or the link is silent
    };

    static constexpr unsigned int kReceiveBufferSize = 1024;
    // The size of an S0 key, and the file that keeps the network key with the two derived from it.
    static constexpr int kKeySize = 16;
    static constexpr const char* kKeyFile = "/etc/vesk/keys";

    // The link of pHost (not owned; may be null in tests): mutexes, condition, an empty receive
    // buffer.
    explicit ZWaveSerial(ZWaveLinkHost* pHost);
    // Sets the quit flag, then releases the buffer, the mutexes and the condition. A transport
    // subclass stops its thread in its own destructor, before this runs.
    virtual ~ZWaveSerial();

    ZWaveSerial(const ZWaveSerial&) = delete;
    ZWaveSerial& operator=(const ZWaveSerial&) = delete;

    // Opens the port and starts receiving: 1 on success, 0 when the port cannot be opened.
    virtual int Connect() = 0;
    // Closes the port.
    virtual void Disconnect() = 0;
    // Sends pFrame and waits as its ExpectedReply requires; one of sendResult. The caller keeps the
    // frame; the replies hang on it.
    virtual int Send(ZWaveFrame* pFrame);
    // Writes iLength raw bytes to the port; the transport's result (ignored by the link).
    virtual int Send(const uint8_t* pData, unsigned int iLength) = 0;
    // Writes the single byte ACK (0x06) or NAK (0x15).
    virtual void SendAck();
    virtual void SendNak();
    // Takes every complete frame out of the receive buffer, answers it and routes it; a partial
    // frame stays until it completes or times out. Called by the receive thread after each read
    // that returned bytes.
    virtual void ReceiveData();
    // Routes one parsed frame (which the link then no longer owns).
    virtual void ReceivedFrame(ZWaveFrame* pFrame);
    // The port's device path; empty here.
    virtual std::string GetPortName() { return std::string(); }
    // Whether what the module sends is still read. A transport whose reading has ended (its
    // receive thread stops when the link or the manager quits) says no: from then on Send writes
    // its frame without waiting for a reply nobody would take, and GetFrame waits for nothing.
    // Always true here.
    virtual bool IsReceiving() { return true; }

    // Builds and writes one data frame.
    void DoSendFrame(ZWaveFrame* pFrame);
    // 0xFF XORed with every byte; 0xFF for null.
    static uint8_t CheckSum(const uint8_t* pData, unsigned int iLength);
    // Sets or clears the frame whose ACK and replies are awaited.
    void m_pZWaveFrame_Sending_set(ZWaveFrame* pFrame);
    // Wakes every thread waiting on the link's condition.
    void BroadcastCond();
    // Resets the module through its reset script on the hardware that has one.
    void ResetFerrox();
    // The text of a sendResult; empty for other values.
    static const char* ResultAsText(int iResult);

    // Interceptions: register, collect (the caller owns the frame; null after iTimeoutMs) and
    // withdraw.
    void InterceptFrame(GetFramePending* pGetFramePending);
    ZWaveFrame* GetFrame(GetFramePending* pGetFramePending, int iTimeoutMs);
    void CancelInterceptFrame(GetFramePending* pGetFramePending);
    // Offers pFrame to the interceptions; true when one took it. An S0 envelope is matched by the
    // command it carries; when none takes it, that decrypted command goes to *ppDecrypted (the
    // caller owns it) where given, because the node's nonce is spent and cannot decrypt it again.
    bool GetFrameMatches(ZWaveFrame* pFrame, ZWaveFrame** ppDecrypted = nullptr);

    // Key material and random numbers of S0 (ZWaveSerial_Security.cpp). The key blocks, the
    // serial number, the hardware key and the ready flags are read and written under
    // m_KeysMutex, so a forced ConfirmSecurity never hands a half-written key to a thread that
    // encrypts or decrypts. No key is ever logged.
    //
    // Loads the keys ("/etc/vesk/keys", made when missing); true when they are loaded.
    bool ConfirmSecurity(bool bForce);
    // Writes a new key file: the network key of a Network Key Set command (pFrame, an
    // application command whose parameters are the 16 key bytes) or, without one, a random key.
    // True when the file was written; the keys in memory change at the next forced
    // ConfirmSecurity.
    bool GenerateAesKeys(ZWaveFrame* pFrame);
    // Stamps pNonce with the time and fills it with 8 random bytes; false before the generator
    // is ready.
    bool GenerateNonce(ZWaveNonce* pNonce);
    // iCount random bytes of 0 to 254 into pBlock; false before the generator is ready.
    bool GetRandomNumber(int iCount, uint8_t* pBlock);
    // Asks the module for random bytes once (through Send) and mixes them into the system's
    // random source; ready whether or not they came. Always true.
    bool InitializeRandomNumberGenerator();
    // Copies the authentication and encryption keys (the temporary ones with bTemporary) under
    // the keys' lock; false, nothing copied, while the keys are not loaded.
    bool CopyKeys(bool bTemporary, uint8_t* pAuthenticationKey, uint8_t* pEncryptionKey);

    ZWaveFrame* m_pZWaveFrame_Sending = nullptr;   // awaited frame; guarded by "SendReceiveMutex"
    uint8_t* m_pReceiveBuffer = nullptr;           // kReceiveBufferSize bytes, owned
    uint8_t* m_pReadPosition = nullptr;            // first unconsumed byte
    unsigned int m_iBytesHeld = 0;                 // filled bytes, from the buffer's start
    unsigned int m_iFreeSpace = kReceiveBufferSize;  // room after the bytes held
    uint64_t m_tPartialFrameDeadline = 0;          // millisecond clock; 0 = no partial frame
    unsigned int m_iPartialBytes = 0;              // the kept partial frame's bytes, at the buffer's start
    std::atomic<bool> m_bQuit{false};              // the receive thread stops when set
    bool m_bRandomReady = false;
    bool m_bKeysLoaded = false;
    int m_iSerialNumber = 0;
    std::atomic<int> m_iSendsWithoutReceive{0};    // replies expected since the last byte arrived
    uint8_t m_cHardwareKey[16] = {};
    kolder_pthread_mutex_t m_SendMutex;            // "SendMutex", recursive
    kolder_pthread_mutex_t m_SendReceiveMutex;     // "SendReceiveMutex", recursive, with m_Cond
    bool m_bIntercepting = false;                  // m_listGetFramePending is not empty
    ZWaveLinkHost* m_pHost;                        // the network manager; not owned
    std::list<GetFramePending*> m_listGetFramePending;  // newest first
    uint8_t m_cNetworkKey[16] = {};
    uint8_t m_cAuthenticationKey[16] = {};
    uint8_t m_cEncryptionKey[16] = {};
    uint8_t m_cTempAuthenticationKey[16] = {};
    uint8_t m_cTempEncryptionKey[16] = {};
    pthread_cond_t m_Cond;
    mutable std::mutex m_KeysMutex;                // the key blocks, serial number, flags above
    std::mutex m_RandomInitMutex;                  // one random-word request at a time

protected:
    // The frame factory's result for a received frame, handed to the host (which then owns it),
    // or deleted when there is no host. Called with "SendReceiveMutex" held.
    // Virtual for tests, which keep what would reach the manager.
    virtual void GiveToManager(ZWaveFrame* pFrame);

private:
    // Waits on the condition up to iMs milliseconds with every hold of "SendReceiveMutex" that
    // this thread has given back meanwhile (a send nested in a send must get its own replies),
    // and all of them taken again on return. The caller holds the mutex at least once, and looks
    // again at what it waits for: a wake-up may come early.
    void WaitCond(int iMs);
    // The S0 step of Send: false when pFrame must travel under S0 and its node refused to
    // encrypt it.
    bool EncryptIfSecure(ZWaveFrame* pFrame);
    // Clears the registration when pFrame is still the frame being sent.
    void Unregister(ZWaveFrame* pFrame);
    // What Send does when its replies did not all come: the module reset or the recovery of a
    // missed mandatory reply, then the result for the frame's kind.
    int SendFailed(ZWaveFrame* pFrame, int iKind, uint64_t tStart, int iWait);
    // Forgets every byte held: read position at the start, nothing held, no partial frame.
    void EmptyBuffer();
    // Keeps the incomplete frame at the read position for the next read, moved to the buffer's
    // start; false when it is not yet overdue (see ReceiveData).
    bool KeepPartialFrame(unsigned int iFrameSize);
};
}  // namespace HX

#endif
