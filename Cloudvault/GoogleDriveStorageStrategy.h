// storage::GoogleDriveStorageStrategy: the strategy over the Google Drive REST API version 2,
// authenticated with an OAuth 2 bearer access token. A whole-file upload reserves a file id,
// opens a resumable upload with it and sends the content in one PUT; the chunked variant opens
// the resumable upload and sends fixed-size chunks with Content-Range.
#ifndef CLOUDVAULT_GOOGLEDRIVESTORAGESTRATEGY_H
#define CLOUDVAULT_GOOGLEDRIVESTORAGESTRATEGY_H

#include <curl/curl.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "AbstractStorageStrategy.h"
#include "BaseStorageStrategy.h"
#include "StorageData.h"

namespace storage
{
class GoogleDriveStorageStrategy : public AbstractStorageStrategy, public BaseStorageStrategy
{
public:
    // Leaves tokens, credential and addresses empty; nothing in the system uses it.
    GoogleDriveStorageStrategy();
    GoogleDriveStorageStrategy(const std::string& sAccessToken, const std::string& sRefreshToken);
    ~GoogleDriveStorageStrategy() override;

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
    // Reserves one file id.
    bool generateFileId(std::string& sId, long& lCode, std::string& sError);
    // Opens a resumable upload; sUploadUrl receives its address.
    bool initiateResumableUpload(const std::string& sFolderId, const std::string& sFileId, const std::string& sTitle,
                                 const std::string& sContentType, unsigned int uSize, std::string& sUploadUrl,
                                 long& lCode, std::string& sError);
    // Sends the whole content into an open resumable upload. A transfer that breaks off (no status,
    // or 5xx) is resumed where the session's acknowledged bytes end, three times at most, 1 s, 2 s
    // and 4 s apart. False with lCode 404 or 410 when the session is gone. Done only when the
    // stored file's size is uSize.
    bool resumableUploadFile(const std::string& sUploadUrl, const std::string& sContentType, unsigned int uSize,
                             curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson, long& lCode,
                             std::string& sError);
    // The three steps of a whole-file upload in a row (a session that is gone is opened once more
    // and the content sent again from its start); sDeletedJson is never written.
    bool innerUploadFile(const std::string& sFolderId, const std::string& sTitle, const std::string& sContentType,
                         unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                         std::string& sDeletedJson, long& lCode, std::string& sError);
    // Opens a chunked upload.
    bool innerStartFileUpload(const std::string& sFolderId, const std::string& sTitle, const std::string& sContentType,
                              long& lCode, std::string& sError);
    // Sends one chunk into the open chunked upload; a transfer that breaks off, or that the session
    // takes only in part, goes on from the session's acknowledged end (three tries at most).
    // m_uUploadedBytes always follows what the session acknowledged.
    bool chunkyFileUpload(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError);
    // The empty PUT that asks the open session for its state: "Content-Range: bytes */" + sTotal.
    // True for 308 (more is awaited; uAcknowledged receives the bytes taken) and 200/201 (the
    // file is complete; the reply holds its resource).
    bool querySession(const std::string& sUploadUrl, const std::string& sTotal, Reply& reply,
                      unsigned long long& uAcknowledged, long& lCode, std::string& sError);
    // The result JSON of a completed upload's reply when the file holds uSize bytes; false (with
    // sError) when the reply is no file resource of that size.
    bool completedUpload(const Reply& reply, unsigned long long uSize, std::string& sResultJson, std::string& sError);
    // "Authorization: Bearer " + the access token.
    std::string bearer() const;
    // libcurl read callback: fread from the stream.
    static size_t chunkyReadCallback(char* pBuffer, size_t uSize, size_t uCount, void* pStream);
    // The folder query behind the three listings.
    bool innerListFiles(const std::string& sFolderId, const std::string& sContentType, std::string& sList, long& lCode,
                        std::string& sError);

    std::string m_sAccessToken;   // replaced by a successful refreshToken
    std::string m_sRefreshToken;
    std::string m_sUploadUrl;     // Location of the open chunked upload; empty when none is open
    size_t m_uUploadedBytes;      // bytes the server accepted in the open chunked upload
    std::string m_sContentType;   // content type of the open chunked upload; empty when none
    bool m_bUploadComplete;       // the open chunked upload's file is complete on the server
    std::string m_sResultJson;    // and this describes it
};
}  // namespace storage

#endif
