#include "OneDriveStorageStrategy.h"

#include "NotBuilt.h"

namespace storage
{
OneDriveStorageStrategy::OneDriveStorageStrategy() {}

OneDriveStorageStrategy::OneDriveStorageStrategy(const std::string& sAccessToken, const std::string& sRefreshToken)
    : m_sAccessToken(sAccessToken), m_sRefreshToken(sRefreshToken)
{
}

OneDriveStorageStrategy::~OneDriveStorageStrategy() {}

bool OneDriveStorageStrategy::createFolder(const std::string& sName, std::string& sFolderId, long& lCode,
                                           std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::createFolder");
    return false;
}

bool OneDriveStorageStrategy::listStoredFiles(const std::string& sFolder, std::string& sList, long& lCode,
                                              std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::listStoredFiles");
    return false;
}

bool OneDriveStorageStrategy::listRecordings(const std::string& sFolder, std::string& sList, long& lCode,
                                             std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::listRecordings");
    return false;
}

bool OneDriveStorageStrategy::listSnapshots(const std::string& sFolder, std::string& sList, long& lCode,
                                            std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::listSnapshots");
    return false;
}

bool OneDriveStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                              unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                              std::string& sError, const std::vector<std::string>& vHeaders,
                                              const CXCEData& job)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::uploadVideoFile");
    return false;
}

bool OneDriveStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                              unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                              std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::uploadImageFile");
    return false;
}

bool OneDriveStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                              unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, long& lCode, std::string& sError,
                                              const CXCEData& job)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::uploadVideoFile");
    return false;
}

bool OneDriveStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                              unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::uploadImageFile");
    return false;
}

bool OneDriveStorageStrategy::refreshToken(const std::string& sClientId, const std::string& sClientSecret,
                                           const std::string& sRefreshToken, std::string& sAccessToken,
                                           std::string& sExpiry, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::refreshToken");
    return false;
}

bool OneDriveStorageStrategy::deleteItem(const std::string& sItem, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::deleteItem");
    return false;
}

bool OneDriveStorageStrategy::makePublicLink(const std::string& sItemId, std::string& sLink, long& lCode,
                                             std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::makePublicLink");
    return false;
}

bool OneDriveStorageStrategy::removePublicLink(const std::string& sItemId, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::removePublicLink");
    return false;
}

bool OneDriveStorageStrategy::getItemInformation(const std::string& sItemId, std::string& sInformation, long& lCode,
                                                 std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::getItemInformation");
    return false;
}

bool OneDriveStorageStrategy::getItemThumbnail(const std::string& sItemId, std::string& sLink, long& lCode,
                                               std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::getItemThumbnail");
    return false;
}

bool OneDriveStorageStrategy::setDoNotDelete(const std::string& sItemPath, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::setDoNotDelete");
    return false;
}

bool OneDriveStorageStrategy::startImageUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                               std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::startImageUpload");
    return false;
}

bool OneDriveStorageStrategy::startVideoUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                               std::string& sError, const std::vector<std::string>& vHeaders,
                                               const CXCEData& job)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::startVideoUpload");
    return false;
}

bool OneDriveStorageStrategy::sendData(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::sendData");
    return false;
}

bool OneDriveStorageStrategy::finalizeUpload(std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                             std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::finalizeUpload");
    return false;
}

bool OneDriveStorageStrategy::throttlingCooldownNeeded(const long& lCode, const std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::throttlingCooldownNeeded");
    return false;
}

bool OneDriveStorageStrategy::innerUploadFile(const std::string& sFolderId, const std::string& sName,
                                              const std::string& sContentType, unsigned int uSize,
                                              curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                              std::string& sError)
{
    HX_NOT_BUILT("OneDriveStorageStrategy::innerUploadFile");
    return false;
}

}  // namespace storage
