// storage::OneDriveStorageStrategy: the strategy over the OneDrive REST API version 1.0,
// authenticated with an OAuth 2 bearer access token. It uploads a file in one PUT by path under a
// parent item, creates folders, deletes items, reads download and thumbnail links from the
// Location of the API's redirects, refreshes the access token and recognises throttling (429).
#ifndef CLOUDVAULT_ONEDRIVESTORAGESTRATEGY_H
#define CLOUDVAULT_ONEDRIVESTORAGESTRATEGY_H

#include <curl/curl.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "AbstractStorageStrategy.h"
#include "BaseStorageStrategy.h"
#include "StorageData.h"

namespace storage
{
class OneDriveStorageStrategy : public AbstractStorageStrategy, public BaseStorageStrategy
{
public:
    // Leaves tokens, credential and addresses empty; nothing in the system uses it.
    OneDriveStorageStrategy();
    OneDriveStorageStrategy(const std::string& sAccessToken, const std::string& sRefreshToken);
    ~OneDriveStorageStrategy() override;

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
    // The three API headers every request but the token refresh carries.
    std::vector<std::string> apiHeaders() const;
    // A GET of API base + sPath answered by a redirect, not followed: sLink is its Location.
    bool redirectLink(const std::string& sPath, std::string& sLink, long& lCode, std::string& sError);

    // The PUT behind all four uploads; sDeletedJson is never written. A transfer broken off (no
    // status) or answered 5xx is sent again from the stream's starting place, twice at most.
    bool innerUploadFile(const std::string& sFolderId, const std::string& sName, const std::string& sContentType,
                         unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                         std::string& sDeletedJson, long& lCode, std::string& sError);

    std::string m_sAccessToken;   // replaced by a successful refreshToken
    std::string m_sRefreshToken;  // kept; no request uses it
};
}  // namespace storage

#endif
