// storage::AbstractStorageStrategy: the interface of one cloud back end, used only inside the
// library. The adapters get a strategy from StorageFactory, call a few operations and delete it.
//
// Every operation returns true on success. `code` receives the HTTP status of the last reply (0
// when no request was made), `error` the error text on failure: the back end's own detail when
// its reply carried one, else libcurl's text. Operations a back end does not offer answer a fixed
// value and leave their out-values, code and error untouched. Uploads read their content through
// the caller's libcurl read callback from the caller's stdio stream (a file, or fmemopen over a
// buffer), `size` bytes of it. The order of the operations is the order of the virtual table.
#ifndef CLOUDVAULT_ABSTRACTSTORAGESTRATEGY_H
#define CLOUDVAULT_ABSTRACTSTORAGESTRATEGY_H

#include <curl/curl.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "StorageData.h"

namespace storage
{
class AbstractStorageStrategy
{
public:
    virtual ~AbstractStorageStrategy() {}

    // Creates a folder; sFolderId receives its id (or path).
    virtual bool createFolder(const std::string& sName, std::string& sFolderId, long& lCode, std::string& sError) = 0;

    // JSON lists of the folder's items: all, videos only, images only.
    virtual bool listStoredFiles(const std::string& sFolder, std::string& sList, long& lCode, std::string& sError) = 0;
    virtual bool listRecordings(const std::string& sFolder, std::string& sList, long& lCode, std::string& sError) = 0;
    virtual bool listSnapshots(const std::string& sFolder, std::string& sList, long& lCode, std::string& sError) = 0;

    // Whole-file uploads. sResultJson describes the stored item; sDeletedJson lists items the
    // server removed to make room (long forms). vHeaders and job are used by Cyphre only.
    virtual bool uploadVideoFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                                 curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                                 std::string& sDeletedJson, long& lCode, std::string& sError,
                                 const std::vector<std::string>& vHeaders, const CXCEData& job) = 0;
    virtual bool uploadImageFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                                 curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                                 std::string& sDeletedJson, long& lCode, std::string& sError) = 0;
    virtual bool uploadVideoFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                                 curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                                 long& lCode, std::string& sError, const CXCEData& job) = 0;
    virtual bool uploadImageFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                                 curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                                 long& lCode, std::string& sError) = 0;

    // Asks the token endpoint for a new access token; sExpiry receives its lifetime text.
    virtual bool refreshToken(const std::string& sClientId, const std::string& sClientSecret,
                              const std::string& sRefreshToken, std::string& sAccessToken, std::string& sExpiry,
                              long& lCode, std::string& sError) = 0;

    virtual bool deleteItem(const std::string& sItem, long& lCode, std::string& sError) = 0;
    virtual bool makePublicLink(const std::string& sItemId, std::string& sLink, long& lCode, std::string& sError) = 0;
    virtual bool removePublicLink(const std::string& sItemId, long& lCode, std::string& sError) = 0;
    virtual bool getItemInformation(const std::string& sItemId, std::string& sInformation, long& lCode,
                                    std::string& sError) = 0;
    virtual bool getItemThumbnail(const std::string& sItemId, std::string& sLink, long& lCode, std::string& sError) = 0;
    virtual bool setDoNotDelete(const std::string& sItemPath, long& lCode, std::string& sError) = 0;

    // Chunked uploads: start, any number of sendData, finalizeUpload.
    virtual bool startImageUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                  std::string& sError) = 0;
    virtual bool startVideoUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                  std::string& sError, const std::vector<std::string>& vHeaders,
                                  const CXCEData& job) = 0;
    virtual bool sendData(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError) = 0;
    virtual bool finalizeUpload(std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                std::string& sError) = 0;

    // True when a reply with this status and error text asks the client to pause.
    virtual bool throttlingCooldownNeeded(const long& lCode, const std::string& sError) = 0;
};
}  // namespace storage

#endif
