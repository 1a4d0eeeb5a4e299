#include "CyphreStorageStrategy.h"

#include "NotBuilt.h"

namespace storage
{
bool CyphreStorageStrategy::m_bEnd = true;
bool CyphreStorageStrategy::m_bDataReady = false;
bool CyphreStorageStrategy::m_bProcessed = false;
FILE* CyphreStorageStrategy::m_memDataChunk = nullptr;
pthread_mutex_t CyphreStorageStrategy::m_mp = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t CyphreStorageStrategy::m_scvProcessingThread = PTHREAD_COND_INITIALIZER;
pthread_cond_t CyphreStorageStrategy::m_scvMainThread = PTHREAD_COND_INITIALIZER;

std::string CyphreStorageStrategy::hostOf(const std::string& sBaseUrl)
{
    const size_t uSlashes = sBaseUrl.find("//");
    return uSlashes == std::string::npos ? sBaseUrl : sBaseUrl.substr(uSlashes + 2);
}

CyphreStorageStrategy::CyphreStorageStrategy() : m_mutexAttr(), m_tWorker() {}

CyphreStorageStrategy::CyphreStorageStrategy(const std::string& sCredential, const std::string& sBaseUrl)
    : m_sCredential(sCredential), m_sHost(hostOf(sBaseUrl)), m_mutexAttr(), m_tWorker()
{
}

CyphreStorageStrategy::~CyphreStorageStrategy() {}

bool CyphreStorageStrategy::createFolder(const std::string& sName, std::string& sFolderId, long& lCode,
                                         std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::createFolder");
    return false;
}

bool CyphreStorageStrategy::listStoredFiles(const std::string& sFolder, std::string& sList, long& lCode,
                                            std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::listStoredFiles");
    return false;
}

bool CyphreStorageStrategy::listRecordings(const std::string& sFolder, std::string& sList, long& lCode,
                                           std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::listRecordings");
    return false;
}

bool CyphreStorageStrategy::listSnapshots(const std::string& sFolder, std::string& sList, long& lCode,
                                          std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::listSnapshots");
    return false;
}

bool CyphreStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                                            curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                                            std::string& sDeletedJson, long& lCode, std::string& sError,
                                            const std::vector<std::string>& vHeaders, const CXCEData& job)
{
    HX_NOT_BUILT("CyphreStorageStrategy::uploadVideoFile");
    return false;
}

bool CyphreStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                                            curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                                            std::string& sDeletedJson, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::uploadImageFile");
    return false;
}

bool CyphreStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                                            curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                                            long& lCode, std::string& sError, const CXCEData& job)
{
    HX_NOT_BUILT("CyphreStorageStrategy::uploadVideoFile");
    return false;
}

bool CyphreStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName, unsigned int uSize,
                                            curl_read_callback pReadCallback, FILE* pStream, std::string& sResultJson,
                                            long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::uploadImageFile");
    return false;
}

bool CyphreStorageStrategy::refreshToken(const std::string& sClientId, const std::string& sClientSecret,
                                         const std::string& sRefreshToken, std::string& sAccessToken,
                                         std::string& sExpiry, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::refreshToken");
    return false;
}

bool CyphreStorageStrategy::deleteItem(const std::string& sItem, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::deleteItem");
    return false;
}

bool CyphreStorageStrategy::makePublicLink(const std::string& sItemId, std::string& sLink, long& lCode,
                                           std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::makePublicLink");
    return false;
}

bool CyphreStorageStrategy::removePublicLink(const std::string& sItemId, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::removePublicLink");
    return false;
}

bool CyphreStorageStrategy::getItemInformation(const std::string& sItemId, std::string& sInformation, long& lCode,
                                               std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::getItemInformation");
    return false;
}

bool CyphreStorageStrategy::getItemThumbnail(const std::string& sItemId, std::string& sLink, long& lCode,
                                             std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::getItemThumbnail");
    return false;
}

bool CyphreStorageStrategy::setDoNotDelete(const std::string& sItemPath, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::setDoNotDelete");
    return false;
}

bool CyphreStorageStrategy::startImageUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                             std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::startImageUpload");
    return false;
}

bool CyphreStorageStrategy::startVideoUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                             std::string& sError, const std::vector<std::string>& vHeaders,
                                             const CXCEData& job)
{
    HX_NOT_BUILT("CyphreStorageStrategy::startVideoUpload");
    return false;
}

bool CyphreStorageStrategy::sendData(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::sendData");
    return false;
}

bool CyphreStorageStrategy::finalizeUpload(std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                           std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::finalizeUpload");
    return false;
}

bool CyphreStorageStrategy::throttlingCooldownNeeded(const long& lCode, const std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::throttlingCooldownNeeded");
    return false;
}

bool CyphreStorageStrategy::innerListFiles(const std::string& sPath, const std::string& sContentType,
                                           std::string& sList, long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::innerListFiles");
    return false;
}

std::string CyphreStorageStrategy::davXML2JsonStrList(const std::string& sXml) const
{
    HX_NOT_BUILT("CyphreStorageStrategy::davXML2JsonStrList");
    return "";
}

std::string CyphreStorageStrategy::buildDownloadLink(const std::string& sHref) const
{
    HX_NOT_BUILT("CyphreStorageStrategy::buildDownloadLink");
    return "";
}

std::string CyphreStorageStrategy::getTitle(const std::string& sPath) const
{
    HX_NOT_BUILT("CyphreStorageStrategy::getTitle");
    return "";
}

std::string CyphreStorageStrategy::getErrorDetails(const std::string& sReply) const
{
    HX_NOT_BUILT("CyphreStorageStrategy::getErrorDetails");
    return "";
}

bool CyphreStorageStrategy::innerUploadFile(const std::string& sFolderId, const std::string& sPath, bool bMakeRoom,
                                            unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                            std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                            std::string& sError, const std::vector<std::string>& vHeaders)
{
    HX_NOT_BUILT("CyphreStorageStrategy::innerUploadFile");
    return false;
}

bool CyphreStorageStrategy::innerUploadFileCXCE(unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                std::string& sResultJson, const CXCEData& job, long& lCode,
                                                std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::innerUploadFileCXCE");
    return false;
}

void* CyphreStorageStrategy::perform_work(void* pStrategy)
{
    HX_NOT_BUILT("CyphreStorageStrategy::perform_work");
    return nullptr;
}

size_t CyphreStorageStrategy::read_callback(char* pBuffer, size_t uSize, size_t uCount, void* pStream)
{
    HX_NOT_BUILT("CyphreStorageStrategy::read_callback");
    return 0;
}

bool CyphreStorageStrategy::innerSendData(long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::innerSendData");
    return false;
}

bool CyphreStorageStrategy::innerSendDataCXCE(long& lCode, std::string& sError)
{
    HX_NOT_BUILT("CyphreStorageStrategy::innerSendDataCXCE");
    return false;
}

}  // namespace storage
