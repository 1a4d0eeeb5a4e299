#include "StorageBLAdapter.h"

#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>

#include <list>
#include <memory>

#include "AbstractStorageStrategy.h"
#include "Constants.h"
#include "FileUtils.h"
#include "JsonText.h"
#include "LoggerWrapper.h"
#include "Parser.h"
#include "SessionKey.h"
#include "ThumbnailManager.h"
#include "TimedStore.h"

namespace storage
{
namespace
{
const char* const kPathData = "/storage/external-storage/store/data?PK_Account=";
const char* const kPathAddItem = "/storage/external-storage/store/additem";
const char* const kPathThumbnail = "/storage/external-storage/store/thumbnail";

struct JsonFree
{
    void operator()(json_object* p) const { json_object_put(p); }
};
typedef std::unique_ptr<json_object, JsonFree> JsonPtr;

void addString(json_object* pObject, const char* sName, const std::string& sValue)
{
    json_object_object_add(pObject, sName, json_object_new_string_len(sValue.data(), static_cast<int>(sValue.size())));
}

std::string plain(json_object* pObject)
{
    return json_object_to_json_string_ext(pObject, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

// One media-service request: the reply body (empty when none came back), the status in iStatus.
// sJson, when given, is the form's one field "json".
std::string mediaRequest(const std::string& sUrl, const std::string& sSessionKey, const std::string* pJson,
                         int& iStatus)
{
    FileUtils::structPostVariables field;
    field.m_pName = "json";
    if (pJson)
    {
        field.m_pValue = pJson->c_str();
        field.m_dwLength = static_cast<uint32_t>(pJson->size());
    }
    unsigned int uSize = 0;
    iStatus = 0;
    // The whole transfer is bounded by ReadURL's own time-out, so a server that stops answering
    // cannot hold an upload thread.
    char* pReply = FileUtils::ReadURL(sUrl, uSize, true, "", "", 0, 0, &iStatus, pJson ? &field : nullptr,
                                      pJson ? 1 : 0, sSessionKey, pJson ? "POST" : "GET");
    std::string sReply;
    if (pReply)
    {
        sReply.assign(pReply, uSize);
        free(pReply);
    }
    return sReply;
}
}  // namespace

bool StorageBLAdapter::getServerSessionKey(const std::string& sServer, const std::string& sDevice,
                                           const std::string& sHwKey, std::string& sSessionKey)
{
    for (int iAttempt = 0; iAttempt < 2; ++iAttempt)
    {
        if (iAttempt == 1)
            HX::LoggerWrapper::GetInstance()->Write(1, "Storage::getServerSessionKey authentication error, trying "
                                                       "with reauth");
        GSKerr error = 0;
        std::string sAnswerServer;
        std::list<int> permissions;
        SessionKey::GetSessionKey(error, sServer.c_str(), 1, sDevice.c_str(), sHwKey.c_str(), sSessionKey,
                                  sAnswerServer, permissions, iAttempt == 1);
        // The key counts only for the server the requests go to: the one that answered must be
        // sServer itself (a selector or an empty name lets the session client pick another).
        if (error == 0 && !sSessionKey.empty() && !sAnswerServer.empty() && sAnswerServer == sServer)
            return true;
    }
    return false;
}

bool StorageBLAdapter::getExternalStorageData(const std::string& sAccount, const std::string& sServer,
                                              const std::string& sSessionKey, std::string& sAccessToken,
                                              std::string& sRefreshToken, std::string& sFolderId, int& iStorageMethod,
                                              int& iHttpCode)
{
    int iStatus = 0;
    const std::string sReply = mediaRequest("https://" + sServer + kPathData + sAccount, sSessionKey, nullptr, iStatus);
    iHttpCode = iStatus;
    if (sReply.empty())
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "Storage::getExternalStorageData FAILED to get data from brulo: %d",
                                                iStatus);
        return false;
    }
    utils::json::Parser parser(sReply);
    sAccessToken = parser.extractKey("AccessToken");
    sRefreshToken = parser.extractKey("RefreshToken");
    sFolderId = parser.extractKey("FolderId");
    iStorageMethod = atoi(parser.extractKey("PK_StorageMethod").c_str());
    return true;
}

bool StorageBLAdapter::addItemInBrulo(const std::string& sServer, const std::string& sSessionKey,
                                      const std::string& sItemId, const std::string& sItemMetadata,
                                      const std::string& sCxceItemMetadata, int iStorageType, int iAccount,
                                      int iDevice, int iUser, std::string& sPkStore, std::string& sKey)
{
    JsonPtr pBody(json_object_new_object());
    if (!pBody)
        return false;
    json_object_object_add(pBody.get(), "PK_Account", json_object_new_int(iAccount));
    json_object_object_add(pBody.get(), "PK_User", json_object_new_int(iUser));
    if (sCxceItemMetadata.empty())
    {
        addString(pBody.get(), "ItemId", sItemId);
        addString(pBody.get(), "ItemMetadata", utils::json::jsonEscape(sItemMetadata));
    }
    else
    {
        addString(pBody.get(), "CxceItemMetadata", utils::json::jsonEscape(sCxceItemMetadata));
    }
    json_object_object_add(pBody.get(), "PK_StorageType", json_object_new_int(iStorageType));
    json_object_object_add(pBody.get(), "PK_Device", json_object_new_int(iDevice));
    const std::string sJson = plain(pBody.get());
    const std::string sUrl = "https://" + sServer + kPathAddItem;
    HX::LoggerWrapper::GetInstance()->Write(10, "StorageBLAdapter::addItemInBrulo - req url: %s, content: %s",
                                            sUrl.c_str(), sJson.c_str());
    int iStatus = 0;
    const std::string sReply = mediaRequest(sUrl, sSessionKey, &sJson, iStatus);
    if (sReply.empty())
        return false;
    utils::json::Parser parser(sReply);
    sPkStore = parser.extractKey("PK_Store");
    sKey = parser.extractKey("Key");
    // An answer without a store number registered nothing: the file would be an orphan.
    if (sPkStore.empty() || sPkStore.find_first_not_of("0123456789") != std::string::npos ||
        sPkStore.find_first_not_of('0') == std::string::npos)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "StorageBLAdapter::addItemInBrulo - the answer holds no PK_Store");
        return false;
    }
    return true;
}

bool StorageBLAdapter::addThumbnailInBrulo(const std::string& sServer, const std::string& sSessionKey,
                                           const std::string& sThumbnailUrl, const std::string& sPkStore)
{
    JsonPtr pBody(json_object_new_object());
    if (!pBody)
        return false;
    addString(pBody.get(), "PK_Store", sPkStore);
    addString(pBody.get(), "ThumbnailUrl", sThumbnailUrl);
    const std::string sJson = plain(pBody.get());
    const std::string sUrl = "https://" + sServer + kPathThumbnail;
    HX::LoggerWrapper::GetInstance()->Write(10, "Storage::addThumbnailInBrulo - req url: %s, content: %s",
                                            sUrl.c_str(), sJson.c_str());
    int iStatus = 0;
    mediaRequest(sUrl, sSessionKey, &sJson, iStatus);
    return iStatus == 200;
}

bool StorageBLAdapter::getThumbnailFileName(const std::string& sFileName, const std::string& sSuffix,
                                            std::string& sThumbnailName)
{
    const size_t uPos = sFileName.find(sSuffix);
    if (uPos == std::string::npos)
    {
        sThumbnailName.clear();
        return false;
    }
    sThumbnailName = sFileName.substr(0, uPos) + "_thumb" + sSuffix;
    return true;
}

StorageBLAdapter::MediaServers::MediaServers(StorageBLAdapter& a, const InputData_s& j)
    : adapter(a), job(j), sMain(j.server), sBackup(j.backupServer)
{
}

bool StorageBLAdapter::MediaServers::sessionKey()
{
    if (adapter.getServerSessionKey(sMain, job.device, job.hwKey, sMainKey))
        return true;
    if (!backupKey())
        return false;
    promote();
    return true;
}

bool StorageBLAdapter::MediaServers::backupKey()
{
    return !sBackupKey.empty() || adapter.getServerSessionKey(sBackup, job.device, job.hwKey, sBackupKey);
}

void StorageBLAdapter::MediaServers::promote()
{
    sMain = sBackup;
    sMainKey = sBackupKey;
}

bool StorageBLAdapter::driveSettings(MediaServers& servers, DriveSettings& settings, const char* sBackupFailure)
{
    namespace keys = util::TimedStoreKeys;
    util::TimedStore& store = util::TimedStore::getInstance();
    bool bFresh = true;
    for (const char* sKey : {keys::kStorageMethod, keys::kAccessToken, keys::kRefreshToken, keys::kFolderId})
        bFresh = bFresh && !store.isTimeToRefresh(sKey, keys::kRefreshSeconds);
    if (bFresh)
    {
        settings.iStorageMethod = atoi(store.getData(keys::kStorageMethod).c_str());
        settings.sAccessToken = store.getData(keys::kAccessToken);
        settings.sRefreshToken = store.getData(keys::kRefreshToken);
        settings.sFolderId = store.getData(keys::kFolderId);
        return true;
    }
    int iHttpCode = 0;
    if (!getExternalStorageData(servers.job.account, servers.sMain, servers.sMainKey, settings.sAccessToken,
                                settings.sRefreshToken, settings.sFolderId, settings.iStorageMethod, iHttpCode))
    {
        if (!servers.backupKey())
            return false;
        if (!getExternalStorageData(servers.job.account, servers.sBackup, servers.sBackupKey, settings.sAccessToken,
                                    settings.sRefreshToken, settings.sFolderId, settings.iStorageMethod, iHttpCode))
        {
            HX::LoggerWrapper::GetInstance()->Write(1, "%s", sBackupFailure);
            return false;
        }
        servers.promote();
    }
    store.storeData(keys::kAccessToken, settings.sAccessToken);
    store.storeData(keys::kRefreshToken, settings.sRefreshToken);
    store.storeData(keys::kFolderId, settings.sFolderId);
    store.storeData(keys::kStorageMethod, std::to_string(settings.iStorageMethod));
    return true;
}

StorageBLAdapter::FilePtr StorageBLAdapter::openJobData(const InputData_s& job)
{
    if (!job.data.path.empty())
        return FilePtr(fopen(job.data.path.c_str(), "rb"));
    if (job.data.buffer && job.data.size)
        return FilePtr(fmemopen(const_cast<unsigned char*>(job.data.buffer), job.data.size, "rb"));
    return FilePtr();
}

bool StorageBLAdapter::uploadJob(const char* sWho, AbstractStorageStrategy& strategy, const InputData_s& job,
                                 const std::string& sFolder, const std::string& sName,
                                 const std::vector<std::string>& vHeaders, const CXCEData& cxce, std::string& sReply,
                                 std::string& sDeleted, long& lCode, std::string& sDetails)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    lCode = 0;
    sDetails.clear();
    FilePtr pStream = openJobData(job);
    if (!pStream)
    {
        pLog->Write(1, "%s::Store - FAILED to open file as buffer", sWho);
        return false;
    }
    bool bUploaded = false;
    if (job.storageType == StorageTypeImage)
        bUploaded = strategy.uploadImageFile(sFolder, sName, job.data.size, &ReadCallback, pStream.get(), sReply,
                                             sDeleted, lCode, sDetails);
    else if (job.storageType == StorageTypeVideo)
        bUploaded = strategy.uploadVideoFile(sFolder, sName, job.data.size, &ReadCallback, pStream.get(), sReply,
                                             sDeleted, lCode, sDetails, vHeaders, cxce);
    else
    {
        pLog->Write(2, "%s::Store - unsupported storage type %d", sWho, job.storageType);
        return false;
    }
    if (!bUploaded)
    {
        pLog->Write(1, "%s::Store - FAILED to upload file: \n err code: %d, err details: %s", sWho,
                    static_cast<int>(lCode), sDetails.c_str());
        return false;
    }
    pLog->Write(10, "%s::Store - File uploaded correctly: \n %s", sWho, sReply.c_str());
    return true;
}

std::string StorageBLAdapter::postToMediaService(const std::string& sServer, const std::string& sPath,
                                                 const std::string& sSessionKey, const std::string& sJson,
                                                 int& iStatus)
{
    return mediaRequest("https://" + sServer + sPath, sSessionKey, &sJson, iStatus);
}

bool StorageBLAdapter::uploadThumbnail(const char* sWho, AbstractStorageStrategy& strategy, const std::string& sFolder,
                                       const std::string& sFileName, const std::string& sSuffix,
                                       const std::string& sPkStore, const unsigned char* pBuffer, unsigned uSize,
                                       std::string& sReply, long& lCode, std::string& sDetails)
{
    struct MallocFree
    {
        void operator()(unsigned char* p) const { free(p); }
    };
    auto* pLog = HX::LoggerWrapper::GetInstance();
    unsigned char* pRaw = nullptr;
    unsigned uThumbnailSize = 0;
    ThumbnailManager thumbnails;
    if (!pBuffer || !thumbnails.createThumbnail(pBuffer, uSize, pRaw, uThumbnailSize))
    {
        pLog->Write(2, "%s::handleThumbnailCreation - FAILED to create thumbnail for item %s", sWho, sPkStore.c_str());
        return false;
    }
    std::unique_ptr<unsigned char, MallocFree> pThumbnail(pRaw);
    FilePtr pStream(fmemopen(pThumbnail.get(), uThumbnailSize, "rb"));
    if (!pStream)
    {
        pLog->Write(1, "%s::handleThumbnailCreation - FAILED to open thumbnail buffer as file", sWho);
        return false;
    }
    std::string sThumbnailName;
    if (!getThumbnailFileName(sFileName, sSuffix, sThumbnailName))
    {
        pLog->Write(1, "%s::handleThumbnailCreation - FAILED to create thumbnail file name", sWho);
        return false;
    }
    std::string sDeleted;
    const bool bUploaded = strategy.uploadImageFile(sFolder, sThumbnailName, uThumbnailSize, &ReadCallback,
                                                    pStream.get(), sReply, sDeleted, lCode, sDetails);
    if (!bUploaded)
    {
        pLog->Write(1, "%s::handleThumbnailCreation - FAILED to upload thumbnail file: \n err code: %d, err details: %s",
                    sWho, static_cast<int>(lCode), sDetails.c_str());
        return false;
    }
    pLog->Write(10, "%s::handleThumbnailCreation - Thumbnail file uploaded correctly: \n %s", sWho, sReply.c_str());
    return true;
}

size_t StorageBLAdapter::ReadCallback(char* pBuffer, size_t uSize, size_t uCount, void* pStream)
{
    return fread(pBuffer, uSize, uCount, static_cast<FILE*>(pStream));
}
}  // namespace storage
