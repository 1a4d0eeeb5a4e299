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
    // Sends the whole content into an open resumable upload.
    bool resumableUploadFile(const std::string& sUploadUrl, const std::string& sContentType, unsigned int uSize,
                             curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson, long& lCode,
                             std::string& sError);
    // The three steps of a whole-file upload in a row; sDeletedJson is never written.
    bool innerUploadFile(const std::string& sFolderId, const std::string& sTitle, const std::string& sContentType,
                         unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                         std::string& sDeletedJson, long& lCode, std::string& sError);
    // Opens a chunked upload.
    bool innerStartFileUpload(const std::string& sFolderId, const std::string& sTitle, const std::string& sContentType,
                              long& lCode, std::string& sError);
    // Sends one chunk into the open chunked upload.
    bool chunkyFileUpload(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError);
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
};
}  // namespace storage

#endif
