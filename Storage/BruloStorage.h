// HX::BruloStorage: the back end that stores on the maker's media storage service.
//
// A whole buffer given to Start (a snapshot) is uploaded on the caller's thread: up to 5,000,000
// bytes as a two-part form, above that streamed from the caller's memory. A stream (Start with no
// data) is uploaded by a thread of its own, as a chunked body fed piece by piece through SendData;
// Finish ends the body. A stream that cannot be completed (the producer stalls for 60 s, the
// connection drops, Stop) is aborted, never ended, so the service does not keep a partial archive.
//
// The session comes from Server_Storage, else from Server_Storage_Alt; a 401 costs one fresh login
// and one repetition.
#ifndef STORAGE_BRULOSTORAGE_H
#define STORAGE_BRULOSTORAGE_H

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <string>

#include <memory>

#include "CircularBuffer.h"
#include "Storage.h"
#include "kolder_pthread_mutex_t.h"

class KolderLock;
struct curl_httppost;
struct curl_slist;

namespace HX
{
class BruloStorage : public Storage
{
public:
    // A whole buffer above this many bytes is streamed instead of sent as a form.
    static constexpr uint32_t kMaxFormBytes = 5000000;
    // How long either side of a stream waits for the other.
    static constexpr int kWaitSeconds = 60;
    // The working buffer of part-upload mode: no part is longer.
    static constexpr uint32_t kPartBytes = 2000000;

    BruloStorage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
                 const std::string& sFormat, bool bHasHeader, int iDuration);
    // Abandons an upload still running and waits for its thread to end.
    ~BruloStorage() override;

    // A second Start while an upload runs is refused (logged). The headers and the CXCE record
    // are not used.
    void Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
               const storage::CXCEData& cxce) override;
    // Hands one piece to the upload thread and returns once it has been taken whole (true); the
    // piece is read in place, so it must stay unchanged until then. False when the upload is not
    // running or the upload thread did not take the piece within 60 s (the upload is then aborted).
    bool SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader) override;
    // Ends the stream and waits until the upload has ended; always true.
    bool Finish() override;
    // Abandons the upload: a stream's transfer is aborted. State 7.
    void Stop() override;

    // One store request on Server_Storage (bAlternate false) or Server_Storage_Alt, with its
    // fail-over and repetitions; clears m_bRunning when it ends.
    void Run(bool bAlternate, const unsigned char* pData, uint32_t iLength, bool bMayRetry);
    // The upload thread's side of the hand-over: fills pDest with at most iCapacity bytes of the
    // current piece, waiting up to 60 s for one. 0 ends the body (the producer finished);
    // CURL_READFUNC_ABORT aborts the transfer. In part-upload mode: the queued pieces that fit in
    // iCapacity (the header for part 1 of a stream with one); 0 when the data ended, or when it
    // stalled for 60 s or the upload was abandoned (m_bAbort set).
    size_t GetDataToSend(char* pDest, size_t iCapacity, int iPart);
    // The next bytes of a large whole buffer; 0 at its end.
    size_t GetLargeDataToSend(char* pDest, size_t iCapacity);

    static void* Brulo_WriteThread(void* pStorage);
    static size_t store_inbound_from_brulo(char* pData, size_t iSize, size_t iCount, void* pReply);
    static size_t store_outbound_to_brulo(char* pDest, size_t iSize, size_t iCount, void* pStorage);
    static size_t store_large_file_to_brulo(char* pDest, size_t iSize, size_t iCount, void* pStorage);

    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bAbort{false};   // stop feeding: the body ends (Finish) or is aborted
    std::atomic<bool> m_bCancel{false};  // the transfer is aborted rather than completed
    const unsigned char* m_pData = nullptr;
    uint32_t m_iDataSent = 0;
    uint32_t m_iDataSize = 0;
    uint32_t m_iLargeDataPos = 0;
    kolder_pthread_mutex_t m_StorageMutex{"Storage", false};  // recursive, with m_condStorage
    // Part-upload mode's copies of the pieces.
    std::unique_ptr<CircularBuffer<BufferContainer*>> m_pCircularBuffer{new CircularBuffer<BufferContainer*>("")};
    // libcurl's upload buffer for this object's requests; 0 keeps libcurl's default.
    long m_iUploadBufferSize = 0;

private:
    // The two-part form of a store request: "json" (copied), then "Data" (pData, read in place).
    static void AddForm(curl_httppost*& pFirst, curl_httppost*& pLast, const std::string& sJson, const void* pData,
                        uint32_t iLength);
    // The settings every request to the service shares: URL, headers, reply into sReply, time
    // limits and TLS.
    static void SetRequest(void* pCurl, const std::string& sUrl, curl_slist* pHeaders, std::string& sReply);
    // The part upload of a stream (part-upload mode), on the session had for sServer.
    void RunParts(const std::string& sServer, std::string sSessionId, const std::string& sSessionServer);
    // One part of iLength bytes at pData as part iIndex; the status.
    long SendPart(const std::string& sServer, const std::string& sSessionId, const std::string& sJson,
                  const char* pData, uint32_t iLength, int iIndex);
    // The queue's side of GetDataToSend.
    size_t GetQueuedData(char* pDest, size_t iCapacity, int iPart);
    bool SendQueued(const unsigned char* pData, uint32_t iLength, bool bIsHeader);
    // Sets state 6 and ends the run.
    void Fail();
    // Clears m_bRunning and wakes the producer.
    void Ended();
    // Waits (holding lock) until the upload thread is ready and no piece waits; false (upload
    // cancelled) when it is not so within the deadline or the upload ends meanwhile.
    bool WaitForReady(KolderLock& lock, time_t tStart);

    // Joins the upload thread of an earlier Start, if any: it has ended or is about to.
    void JoinThread();

    pthread_mutexattr_t m_attrStorage;
    pthread_cond_t m_condStorage;
    // The upload thread of a stream, joined before the object goes (it still runs for a moment
    // after it cleared m_bRunning, which Finish waits for).
    pthread_t m_thread{};
    bool m_bThread = false;
    int m_iResends = 0;  // repetitions of a whole buffer after a dropped connection
};
}  // namespace HX

#endif
