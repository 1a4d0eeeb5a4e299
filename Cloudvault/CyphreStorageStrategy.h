// storage::CyphreStorageStrategy: the strategy for the Cyphre storage service, WebDAV under
// "/dav/" of the storage server with HTTP basic authentication, plus its transcoding-job API. A
// stream of open length (a camera archive) goes as one chunked-transfer request made by a worker
// thread that pulls chunk after chunk from the caller; the handshake lives in class-wide state,
// so one such upload runs per process at a time.
#ifndef CLOUDVAULT_CYPHRESTORAGESTRATEGY_H
#define CLOUDVAULT_CYPHRESTORAGESTRATEGY_H

#include <curl/curl.h>
#include <pthread.h>
#include <stdio.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "AbstractStorageStrategy.h"
#include "BaseStorageStrategy.h"
#include "StorageData.h"

namespace storage
{
class CyphreStorageStrategy : public AbstractStorageStrategy, public BaseStorageStrategy
{
public:
    // Leaves tokens, credential and addresses empty; nothing in the system uses it.
    CyphreStorageStrategy();
    CyphreStorageStrategy(const std::string& sCredential, const std::string& sBaseUrl);
    ~CyphreStorageStrategy() override;

    bool createFolder(const std::string& sName, std::string& sFolderId, long& lCode, std::string& sError) override;
    bool listStoredFiles(const std::string& sFolder, std::string& sList, long& lCode, std::string& sError) override;
    bool listRecordings(const std::string& sFolder, std::string& sList, long& lCode, std::string& sError) override;
    bool listSnapshots(const std::string& sFolder, std::string& sList, long& lCode, std::string& sError) override;
    bool uploadVideoFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                         curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                         std::string& sDeletedJson, long& lCode, std::string& sError,
                         const std::vector<std::string>& vHeaders, const CXCEData& job) override;
    bool uploadImageFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                         curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                         std::string& sDeletedJson, long& lCode, std::string& sError) override;
    bool uploadVideoFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                         curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson, long& lCode,
                         std::string& sError, const CXCEData& job) override;
    bool uploadImageFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                         curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson, long& lCode,
                         std::string& sError) override;
    bool refreshToken(const std::string& sClientId, const std::string& sClientSecret, const std::string& sRefreshToken,
                      std::string& sAccessToken, std::string& sExpiry, long& lCode, std::string& sError) override;
    bool deleteItem(const std::string& sItem, long& lCode, std::string& sError) override;
    bool makePublicLink(const std::string& sItemId, std::string& sLink, long& lCode, std::string& sError) override;
    bool removePublicLink(const std::string& sItemId, long& lCode, std::string& sError) override;
    bool getItemInformation(const std::string& sItemId, std::string& sInformation, long& lCode,
                            std::string& sError) override;
    bool getItemThumbnail(const std::string& sItemId, std::string& sLink, long& lCode, std::string& sError) override;
    bool setDoNotDelete(const std::string& sItemPath, long& lCode, std::string& sError) override;
    bool startImageUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                          std::string& sError) override;
    bool startVideoUpload(const std::string& sFolderId, const std::string& sName, long& lCode, std::string& sError,
                          const std::vector<std::string>& vHeaders, const CXCEData& job) override;
    bool sendData(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError) override;
    bool finalizeUpload(std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                        std::string& sError) override;
    bool throttlingCooldownNeeded(const long& lCode, const std::string& sError) override;

private:
    // The PROPFIND behind the three listings.
    bool innerListFiles(const std::string& sPath, const std::string& sContentType, std::string& sList, long& lCode,
                        std::string& sError);
    // A PROPFIND reply as a JSON list.
    std::string davXML2JsonStrList(const std::string& sXml) const;
    // The download link of an item.
    std::string buildDownloadLink(const std::string& sHref) const;
    // The text after the last "/" of the path; "" when it has none.
    std::string getTitle(const std::string& sPath) const;
    // The text between the first "<p>" and the first "</p>"; "" when either is missing.
    std::string getErrorDetails(const std::string& sReply) const;
    // WebDAV PUT of a whole file.
    bool innerUploadFile(const std::string& sFolderId, const std::string& sPath, bool bMakeRoom, unsigned int uSize,
                         curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                         std::string& sDeletedJson, long& lCode, std::string& sError,
                         const std::vector<std::string>& vHeaders);
    // Transcoding-job POST of a whole file.
    bool innerUploadFileCXCE(unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                             std::string& sResultJson, const CXCEData& job, long& lCode, std::string& sError);
    // Thread function of the chunk worker.
    static void* perform_work(void* pStrategy);
    // libcurl read callback of the worker's request.
    static size_t read_callback(char* pBuffer, size_t uSize, size_t uCount, void* pStream);
    // The worker's request: a chunked WebDAV PUT.
    bool innerSendData(long& lCode, std::string& sError);
    // The worker's request: a chunked transcoding job.
    bool innerSendDataCXCE(long& lCode, std::string& sError);
    // The URL of a path below the DAV root, each segment percent-encoded.
    std::string itemUrl(const std::string& sPath) const;
    // One WebDAV request without content (MKCOL, DELETE, PROPFIND, PROPPATCH) on sPath.
    bool davRequest(const char* sMethod, const std::string& sPath, const std::vector<std::string>& vHeaders,
                    const std::string& sBody, std::initializer_list<long> vExpected, Reply& reply, long& lCode,
                    std::string& sError);
    // Reads the reply of a WebDAV PUT of sPath into the result and deleted JSON (and, on failure,
    // the reply's paragraph text into sError); returns bOk.
    bool takeUploadReply(bool bOk, const Reply& reply, const std::string& sPath, bool bMakeRoom,
                         const char* sMissingLink, std::string& sResultJson, std::string& sDeletedJson,
                         std::string& sError) const;
    // Tells a running worker of this strategy to end and joins it, then releases the
    // process-wide mark. Nothing when this strategy runs no worker.
    void endWorker();

    std::string m_sCredential;        // "user:password" of every WebDAV request: a secret
    std::string m_sHost;              // the base address after its first "//"
    std::string m_sFilePath;          // path of the chunked upload
    pthread_t m_tWorker;              // the chunk worker
    std::string m_sResultJson;        // results of the chunked upload
    std::string m_sDeletedJson;
    std::vector<std::string> m_vHeaders;  // extra header lines of the chunked upload
    CXCEData m_cxceData;                  // transcoding job of the chunked upload
    bool m_bWorker;                       // m_tWorker runs, started by this strategy, not joined yet

    // The chunk handshake, one set per process.
    static bool m_bEnd;                       // true: no chunked upload runs, or it was told to end
    static bool m_bDataReady;                 // a chunk waits in m_memDataChunk
    static bool m_bProcessed;                 // the worker has read the whole current chunk
    static FILE* m_memDataChunk;              // read-only memory stream over the current chunk
    static pthread_mutex_t m_mp;              // guards the three flags and the stream
    static pthread_cond_t m_scvProcessingThread;  // towards the worker: a chunk, or the end
    static pthread_cond_t m_scvMainThread;        // towards the caller: consumed, or the end
    // The strategy whose chunked upload holds the process-wide mark (from its start until its
    // worker is joined); null when none does. Guarded by m_mp.
    static CyphreStorageStrategy* m_pOwner;
    // The worker's request has ended (the caller stops waiting for it to take a chunk).
    static bool m_bRequestOver;

    // The part of a base address after its first "//" (the whole text when it has none).
    static std::string hostOf(const std::string& sBaseUrl);
};
}  // namespace storage

#endif
