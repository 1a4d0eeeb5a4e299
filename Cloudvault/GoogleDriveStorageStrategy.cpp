#include "GoogleDriveStorageStrategy.h"

#include "NotBuilt.h"

namespace storage
{
GoogleDriveStorageStrategy::GoogleDriveStorageStrategy() : m_uUploadedBytes(0) {}

GoogleDriveStorageStrategy::GoogleDriveStorageStrategy(const std::string& sAccessToken, const std::string& sRefreshToken)
    : m_sAccessToken(sAccessToken), m_sRefreshToken(sRefreshToken), m_uUploadedBytes(0)
{
}

GoogleDriveStorageStrategy::~GoogleDriveStorageStrategy() {}

bool GoogleDriveStorageStrategy::createFolder(const std::string& sName, std::string& sFolderId, long& lCode,
                                              std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::createFolder");
    return false;
}

bool GoogleDriveStorageStrategy::listStoredFiles(const std::string& sFolder, std::string& sList, long& lCode,
                                                 std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::listStoredFiles");
    return false;
}

bool GoogleDriveStorageStrategy::listRecordings(const std::string& sFolder, std::string& sList, long& lCode,
                                                std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::listRecordings");
    return false;
}

bool GoogleDriveStorageStrategy::listSnapshots(const std::string& sFolder, std::string& sList, long& lCode,
                                               std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::listSnapshots");
    return false;
}

bool GoogleDriveStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                                 unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                                 std::string& sError, const std::vector<std::string>& vHeaders,
                                                 const CXCEData& job)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::uploadVideoFile");
    return false;
}

bool GoogleDriveStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                                 unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                                 std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::uploadImageFile");
    return false;
}

bool GoogleDriveStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                                 unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, long& lCode, std::string& sError,
                                                 const CXCEData& job)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::uploadVideoFile");
    return false;
}

bool GoogleDriveStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                                 unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::uploadImageFile");
    return false;
}

bool GoogleDriveStorageStrategy::refreshToken(const std::string& sClientId, const std::string& sClientSecret,
                                              const std::string& sRefreshToken, std::string& sAccessToken,
                                              std::string& sExpiry, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::refreshToken");
    return false;
}

bool GoogleDriveStorageStrategy::deleteItem(const std::string& sItem, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::deleteItem");
    return false;
}

bool GoogleDriveStorageStrategy::makePublicLink(const std::string& sItemId, std::string& sLink, long& lCode,
                                                std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::makePublicLink");
    return false;
}

bool GoogleDriveStorageStrategy::removePublicLink(const std::string& sItemId, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::removePublicLink");
    return false;
}

bool GoogleDriveStorageStrategy::getItemInformation(const std::string& sItemId, std::string& sInformation, long& lCode,
                                                    std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::getItemInformation");
    return false;
}

bool GoogleDriveStorageStrategy::getItemThumbnail(const std::string& sItemId, std::string& sLink, long& lCode,
                                                  std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::getItemThumbnail");
    return false;
}

bool GoogleDriveStorageStrategy::setDoNotDelete(const std::string& sItemPath, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::setDoNotDelete");
    return false;
}

bool GoogleDriveStorageStrategy::startImageUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                                  std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::startImageUpload");
    return false;
}

bool GoogleDriveStorageStrategy::startVideoUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                                  std::string& sError, const std::vector<std::string>& vHeaders,
                                                  const CXCEData& job)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::startVideoUpload");
    return false;
}

bool GoogleDriveStorageStrategy::sendData(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::sendData");
    return false;
}

bool GoogleDriveStorageStrategy::finalizeUpload(std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                                std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::finalizeUpload");
    return false;
}

bool GoogleDriveStorageStrategy::throttlingCooldownNeeded(const long& lCode, const std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::throttlingCooldownNeeded");
    return false;
}

bool GoogleDriveStorageStrategy::generateFileId(std::string& sId, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::generateFileId");
    return false;
}

bool GoogleDriveStorageStrategy::initiateResumableUpload(const std::string& sFolderId, const std::string& sFileId,
                                                         const std::string& sTitle, const std::string& sContentType,
                                                         unsigned int uSize, std::string& sUploadUrl, long& lCode,
                                                         std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::initiateResumableUpload");
    return false;
}

bool GoogleDriveStorageStrategy::resumableUploadFile(const std::string& sUploadUrl, const std::string& sContentType,
                                                     unsigned int uSize, curl_read_callback pReadCallback,
                                                     FILE* pStream, std::string& sResultJson, long& lCode,
                                                     std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::resumableUploadFile");
    return false;
}

bool GoogleDriveStorageStrategy::innerUploadFile(const std::string& sFolderId, const std::string& sTitle,
                                                 const std::string& sContentType, unsigned int uSize,
                                                 curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                                 std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::innerUploadFile");
    return false;
}

bool GoogleDriveStorageStrategy::innerStartFileUpload(const std::string& sFolderId, const std::string& sTitle,
                                                      const std::string& sContentType, long& lCode,
                                                      std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::innerStartFileUpload");
    return false;
}

bool GoogleDriveStorageStrategy::chunkyFileUpload(const char* pBuffer, unsigned int uSize, long& lCode,
                                                  std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::chunkyFileUpload");
    return false;
}

size_t GoogleDriveStorageStrategy::chunkyReadCallback(char* pBuffer, size_t uSize, size_t uCount, void* pStream)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::chunkyReadCallback");
    return 0;
}

bool GoogleDriveStorageStrategy::innerListFiles(const std::string& sFolderId, const std::string& sContentType,
                                                std::string& sList, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("GoogleDriveStorageStrategy::innerListFiles");
    return false;
}

}  // namespace storage
