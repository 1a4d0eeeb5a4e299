// quelo::Uploader: what every uploader of the recording program shares: its copy of the settings
// and the session, the one-shot HTTPS request, the store answer's reader and writer, the readers
// of S3-style replies and the libcurl read callbacks.
//
// An uploader lives for one recording on the main thread. Failures are a false result after one
// level-1 line of the recorder log; nothing throws. TLS peers are always verified (the process's
// CA policy), and libcurl's trace stays off, since request headers carry the session key.
#ifndef VIDKEEP_UPLOADER_UPLOADER_H
#define VIDKEEP_UPLOADER_UPLOADER_H

#include <cstddef>
#include <string>
#include <vector>

#include "JsonObject.h"
#include "Recorder/Session.h"
#include "Recorder/StorageConf.h"
#include "StorageBLAdapter.h"
#include "StorageData.h"
#include "Uploader/Block.h"
#include "Uploader/StoreAnswer.h"

namespace quelo
{
class Uploader
{
public:
    Uploader(const StorageConf& conf, const Session& session);
    explicit Uploader(const StorageConf& conf);
    virtual ~Uploader();

    // Uploads the recorded file. On success `result` holds the store answer as JSON text. httpCode
    // is the status of the uploader's own store request (0 when it made none); 401 to 499 tell
    // the caller to retry with a fresh session. `headers` are extra header lines and `cxce` the
    // transcoding job, for the uploaders that use them.
    virtual bool upload(const std::string& sFile, std::string& sResult, int& httpCode,
                        const std::vector<std::string>& headers, const storage::CXCEData& cxce) = 0;

    // Takes the server and the key of a newer session (the permissions stay).
    void updateSession(const Session& session);

    // One HTTPS request with "BruloSession:" + key and an empty "Expect:", 60 s time-out. A JSON
    // text in sHttpOption is sent as the multipart part "json" of a POST; any other text is the
    // method, sent without a body. sOutResponse receives the body and httpCode the status, also
    // on failure. True when the transfer succeeded with a 2xx status. On an invalid handle
    // neither output is touched.
    static bool executeRequest(const std::string& sUrl, const std::string& sSessionKey,
                               const std::string& sHttpOption, std::string& sOutResponse, int& httpCode);

    // Reads a store answer ({"PK_Store": ..., "Key": ...}, numbers read as their decimal text).
    // False, with a level-1 line, for text that is not JSON or lacks either member; the two-text
    // form empties both first.
    static bool parseStoreResponse(const std::string& sText, StoreAnswer& answer);
    static bool parseStoreResponse(const std::string& sText, std::string& sStoreId, std::string& sKey);

    // { "PK_Store": "<id>", "Key": "<key>" }, built with json-c.
    static void buildStoreResponse(const std::string& sStoreId, const std::string& sKey, std::string& sOut);

    // The text between the first "<UploadId>" and the next "</UploadId>" (or the end). False
    // when there is no "<UploadId>"; the output is emptied first.
    static bool getUploadId(const std::string& sText, std::string& sId);
    // The value of the "ETag: " header line, without its double quotes. False when there is none;
    // the output is emptied first.
    static bool getETag(const std::string& sHeaders, std::string& sValue);

    // A reply body as it may be logged: the members of a JSON object, at any depth, whose names
    // are secrets (tokens, keys of a credential, passwords, a signature's "Authorization", the
    // "Key" of a store answer) show "***"; other text comes back unchanged.
    static std::string maskedBody(const std::string& sBody);

    // libcurl read callbacks: from a FILE*, and from a quelo::Block (advancing its position).
    static size_t readFile(void* pBuffer, size_t size, size_t count, void* pStream);
    static size_t readData(void* pBuffer, size_t size, size_t count, void* pBlock);

    // Adds the decimal text as a JSON integer member; false (nothing added) when the text is not
    // an optionally signed decimal number of 64 bits.
    static bool addNumber(json::JsonObject& object, const std::string& sName, const std::string& sDecimal);

protected:
    // The upload job of the cloud-drive uploaders: both storage servers, the identity, the suffix
    // ".mp4" and the video type whatever the file's name, the file by its path on this machine
    // with its size (0 for a missing file, whose opening then fails in the adapter), the extra
    // header lines, no transcoding job. False, after a level-1 line, for a file beyond the job's
    // 32-bit size, which would otherwise be cut short.
    bool cloudJob(const std::string& sFile, const std::vector<std::string>& headers,
                  storage::InputData_s& job) const;
    // Stores the job through a cloud library adapter that lives for this one call. On success
    // sResult holds the store answer made of the adapter's result; on failure sResult is untouched
    // and pError (when given) receives the adapter's error text.
    static bool storeJob(storage::StorageBLAdapter& adapter, const storage::InputData_s& job, std::string& sResult,
                         std::string* pError = nullptr);

    StorageConf m_conf;
    Session m_session;
};
}  // namespace quelo

#endif
