// HX::AmbrelStorage: the back end that stores media in an S3-compatible object store without
// holding the store's secret. The storage server creates a store item, names the store and signs
// every request the controller describes; the controller sends each request straight to the store.
//
// A whole buffer given to Start goes up in one signed PUT on the caller's thread. A stream (Start
// with no data) is uploaded by a thread of its own as a multipart upload: pieces handed over by
// SendData (or queued, in part-upload mode) are gathered into parts of kPartBytes, the last part
// taking the rest; Finish ends the data and waits for the complete request. An upload that fails
// after its store item was made is cleaned up: the multipart upload aborted on the store and the
// item deleted, so nothing half-finished stays anywhere and m_iPK_Store ends at 0.
#ifndef STORAGE_AMBRELSTORAGE_H
#define STORAGE_AMBRELSTORAGE_H

#include <pthread.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>

#include "AmbrelStorageCore.h"
#include "AwsParameters.h"
#include "CircularBuffer.h"
#include "Storage.h"
#include "kolder_pthread_mutex_t.h"

class KolderLock;

namespace HX
{
class AmbrelStorage : public Storage
{
public:
    // The working buffer: every part but the last is this long (a store refuses to complete an
    // upload with a smaller part that is not the last).
    static constexpr uint32_t kPartBytes = 5 * 1024 * 1024;
    // How long either side of a hand-over waits for the other.
    static constexpr int kWaitSeconds = 10;
    // How long Finish waits before it forces the upload to end.
    static constexpr int kFinishSeconds = 300;
    // Part signatures are fetched for this many parts at a time.
    static constexpr int kSignBatch = 240;

    AmbrelStorage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
                  const std::string& sFormat, bool bHasHeader, int iDuration);
    // Abandons an upload still running and waits for its thread to end.
    ~AmbrelStorage() override;

    // A second Start while an upload runs is refused (logged). The headers and the CXCE record
    // are not used.
    void Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
               const storage::CXCEData& cxce) override;
    // Hand-over mode: returns once the upload thread has taken the whole piece (it is read in
    // place), false when the upload is not running or did not take it within kWaitSeconds (the
    // upload then fails). Part-upload mode: queues a copy; null/0 ends the data.
    bool SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader) override;
    // Ends the data (hand-over mode) and waits until the upload has ended; always true.
    bool Finish() override;
    // Abandons the upload: a running request is cut short and the upload cleaned up. State 7.
    void Stop() override;

    // One upload on Server_Storage (bAlternate false) or Server_Storage_Alt; clears m_bRunning.
    void Run(bool bAlternate, const unsigned char* pData, uint32_t iLength);
    // The upload thread's side: up to iCapacity bytes of the stream into pDest. 0 when the data
    // ended, or when it stalled for kWaitSeconds or the upload was abandoned (m_bAbort set).
    size_t GetDataToSend(unsigned char* pDest, size_t iCapacity, int iPart);

    // Creates the store item (UploadStatus 1); false on success, true (state 6) on failure.
    bool InitBruloStorage(uint32_t iLength);
    // Marks the item complete after a successful upload, else aborts the multipart upload and
    // deletes the item (m_iPK_Store 0). False when that went through, true when a request failed.
    bool FinalizeBruloStorage(int iStatus, const std::string& sBucket, const std::string& sObjectName,
                              const std::string& sHost, const std::string& sUploadId);
    // Signs parts iFirst .. iEnd-1 into listParameters and posts UploadStatus 1 with the location.
    // False on success.
    bool InitParametersArray(int iFirst, int iEnd, std::list<AwsParameters>& listParameters,
                             const std::string& sUploadId);
    // The signature of the single PUT into the map and sAuthorization. False on success.
    bool GetAuthorization(storage::HeaderMap& mapHeaders, std::string& sAuthorization, std::string& sSpare);
    // Signs and sends the initiate request; the upload id into sUploadId. False on success.
    bool StartMultipartUpload(std::string& sUploadId);
    // Signs and sends the abort of sUploadId. False on success.
    bool AbortMultipart(const std::string& sUploadId);
    // Posts m_iUploadStatus and the location to the store item. False on success.
    bool PostStoreStatus();
    // {"Host":..,"Bucket":..,"UploadId":..,"Key":..}
    static std::string ConstructJsonStorageParameters(const std::string& sHost, const std::string& sBucket,
                                                      const std::string& sKey, const std::string& sUploadId);

    static void* AmbrelStorage_WriteThread(void* pStorage);

    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bAbort{false};      // the upload is abandoned; read by every transfer callback
    std::atomic<bool> m_bEndOfData{false};  // Finish: no more pieces will come (hand-over mode)
    const unsigned char* m_pData = nullptr;
    uint32_t m_iDataSent = 0;
    uint32_t m_iDataSize = 0;
    kolder_pthread_mutex_t m_StorageMutex{"AmbrelStorage", false};  // recursive, with m_condStorage
    std::unique_ptr<CircularBuffer<BufferContainer*>> m_pCircularBuffer;
    int m_iUploadStatus = 0;
    std::string m_sServer;
    std::string m_sSessionKey;  // a secret, never logged
    std::string m_sContentType;
    std::string m_sPK_Device;
    std::string m_sObjectName;
    std::string m_sPrefix, m_sBucket, m_sHost;
    std::string m_sUploadId;
    // The working buffer's size: every part but the last has it. kPartBytes but in tests.
    uint32_t m_iPartBytes = kPartBytes;

private:
    // Reads pieces into pDest until iCapacity bytes are there or the data ends; the byte count.
    size_t FillPart(unsigned char* pDest, size_t iCapacity, int iPart);
    // The multipart upload of a stream, from the store item on; the last status for Finalize.
    int RunStream();
    // Sends the complete request for the parts; its status (200 only with no <Error> in the reply).
    int CompleteUpload(const std::multimap<std::string, std::string>& mapParts);
    // The store-item request of sQuery with the session; the status, the reply into sReply.
    int StoreItemRequest(const std::string& sUrl, const std::string& sMethod, std::string& sReply, int iTimeout = 0);
    void Fail();
    // Waits (holding lock) until the upload thread is ready and no piece waits.
    bool WaitForReady(KolderLock& lock, time_t tStart);

    pthread_mutexattr_t m_attrStorage;
    pthread_cond_t m_condStorage;
    pthread_t m_thread;
    bool m_bThread = false;
};
}  // namespace HX

#endif
