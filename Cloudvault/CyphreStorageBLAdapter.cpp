#include "CyphreStorageBLAdapter.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <time.h>

#include <map>
#include <memory>
#include <mutex>

#include "Constants.h"
#include "JsonObject.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "Parser.h"
#include "ServersConf.h"
#include "SessionKey.h"
#include "StorageFactory.h"
#include "StringUtils.h"
#include "TimedStore.h"

namespace storage
{
namespace
{
namespace keys = util::TimedStoreKeys;

const char* const kPathRotation = "/storage/external-storage/store/rotation";
const char* const kBaseUrlKey = "cyphre_storage_server";
const char* const kJobUrlKey = "cxce_storage_server";
const char* const kJobKeyKey = "cxce_api_key";

// The account's storage credential, shared by the process's adapters; asked again after the
// timed store's period, so that a changed credential is picked up without a restart.
struct CredentialCache
{
    std::mutex mutex;
    std::string sAccessToken;
    std::string sFolderId;  // kept with it: a transcoding job needs it for every upload
    int iAccount = 0;
    time_t tStored = 0;
};
CredentialCache& credentials()
{
    static CredentialCache* s_pCache = new CredentialCache();  // never released before exit
    return *s_pCache;
}

struct SettingsCache
{
    std::mutex mutex;
    std::map<std::string, std::string> values;
};
SettingsCache& settings()
{
    static SettingsCache* s_pCache = new SettingsCache();  // never released before exit
    return *s_pCache;
}

// The user part of a credential ("user:password") when it can be a folder name of its own: not
// empty, no "/" or "\", not "." or "..", no control character. "" otherwise.
std::string userFolder(const std::string& sCredential)
{
    const size_t uColon = sCredential.find(':');
    const std::string sUser = uColon == std::string::npos ? "" : sCredential.substr(0, uColon);
    if (sUser.empty() || sUser == "." || sUser == "..")
        return "";
    for (unsigned char c : sUser)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return "";
    return sUser;
}
}  // namespace

CyphreStorageBLAdapter::CyphreStorageBLAdapter() : m_pStrategy(nullptr) {}

CyphreStorageBLAdapter::~CyphreStorageBLAdapter()
{
    releaseStrategy();
}

void CyphreStorageBLAdapter::releaseStrategy()
{
    delete m_pStrategy;  // a streamed upload still running is ended by the strategy itself
    m_pStrategy = nullptr;
}

void CyphreStorageBLAdapter::setInputData(const InputData_s& job)
{
    m_input = job;
}

OutputData_s CyphreStorageBLAdapter::getOutputData() const
{
    return m_output;
}

void CyphreStorageBLAdapter::checkThrottlingResponse(long, const std::string&) {}

bool CyphreStorageBLAdapter::apiInThrottlingCooldown()
{
    return false;
}

bool CyphreStorageBLAdapter::getSessionKeyWrapper(std::string& sServer, const std::string& sBackupServer,
                                                  std::string& sSessionKey, std::string& /*sBackupSessionKey*/)
{
    if (getServerSessionKey(sServer, m_input.device, m_input.hwKey, sSessionKey))
        return true;
    if (!getServerSessionKey(sBackupServer, m_input.device, m_input.hwKey, sSessionKey))
        return false;
    sServer = sBackupServer;
    return true;
}

bool CyphreStorageBLAdapter::getTokensWrapper(const std::string& sAccount, std::string& sServer,
                                              std::string& sSessionKey, std::string& sBackupSessionKey,
                                              std::string& sAccessToken, std::string& sRefreshToken,
                                              std::string& sFolderId, int /*iStorageMethod*/)
{
    CredentialCache& cache = credentials();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const time_t tNow = KolderClock::Now();
        if (!cache.sAccessToken.empty() && cache.iAccount != 0 && cache.iAccount == atoi(sAccount.c_str()) &&
            tNow >= cache.tStored && static_cast<unsigned long>(tNow - cache.tStored) < keys::kRefreshSeconds)
        {
            sAccessToken = cache.sAccessToken;
            sFolderId = cache.sFolderId;
            return true;
        }
    }
    std::string sToken;
    int iMethod = 0, iHttpCode = 0;
    if (!getExternalStorageData(sAccount, sServer, sSessionKey, sToken, sRefreshToken, sFolderId, iMethod, iHttpCode))
    {
        if (sBackupSessionKey.empty() &&
            !getServerSessionKey(m_input.backupServer, m_input.device, m_input.hwKey, sBackupSessionKey))
            return false;
        if (!getExternalStorageData(m_input.account, m_input.backupServer, sBackupSessionKey, sToken, sRefreshToken,
                                    sFolderId, iMethod, iHttpCode))
        {
            HX::LoggerWrapper::GetInstance()->Write(
                1, "CyphreStorageBLAdapter::getTokensWrapper FAILED to get cyphre data - backup server");
            return false;
        }
        sSessionKey = sBackupSessionKey;
        sServer = m_input.backupServer;
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.sAccessToken = sToken;
    cache.sFolderId = sFolderId;
    cache.iAccount = atoi(m_input.account.c_str());
    cache.tStored = KolderClock::Now();
    sAccessToken = sToken;
    return true;
}

bool CyphreStorageBLAdapter::getBaseUrlWrapper(const std::string& sKey, std::string& sValue)
{
    SettingsCache& cache = settings();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.values.find(sKey);
    if (it != cache.values.end())
    {
        sValue = it->second;
        return true;
    }
    const std::string sPath = SessionKey::gstr_AUTH_SERVERS_PATH + "servers.conf";
    std::map<std::string, std::string> values;
    if (!SessionKey::ParseFile(sPath, values))
    {
        HX::LoggerWrapper::GetInstance()->Write(
            1, "CyphreStorageBLAdapter::getBaseUrlWrapper failed to load cyphre servers from conf %s", sPath.c_str());
        return false;
    }
    auto found = values.find(sKey);
    if (found == values.end())
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "CyphreStorageBLAdapter::getBaseUrlWrapper key %s is not in conf",
                                                sKey.c_str());
        return false;
    }
    sValue = StringUtils::TrimSpaces(found->second);
    cache.values[sKey] = sValue;
    return true;
}

std::string CyphreStorageBLAdapter::buildCyphreFilePath(const std::string& sCredential, const std::string& sFileName)
{
    const std::string sUser = userFolder(sCredential);
    if (sUser.empty())
        return "";
    const time_t tNow = KolderClock::Now();
    struct tm local;
    char sDate[32];
    if (!localtime_r(&tNow, &local) || strftime(sDate, sizeof(sDate), "%Y/%m/%d/%H", &local) == 0)
        return "";
    return sUser + "/" + sDate + "/" + sFileName;
}

bool CyphreStorageBLAdapter::buildCyphreFileNameWrapper(const std::string& sSuffix, const std::string& sCredential,
                                                        const std::string& sDevice, std::string& sPath)
{
    sPath = buildCyphreFilePath(sCredential, std::to_string(KolderClock::NowMs()) + "_" + sDevice + sSuffix);
    if (sPath.empty())
    {
        // The credential itself is a secret: only its refusal is logged.
        HX::LoggerWrapper::GetInstance()->Write(
            1, "CyphreStorageBLAdapter::buildCyphreFileNameWrapper - the credential's user is no folder name");
        return false;
    }
    return true;
}

bool CyphreStorageBLAdapter::addItemInBruloExternalStoreWrapper(std::string& sServer, std::string& sSessionKey,
                                                                const std::string& sItemId,
                                                                const std::string& sItemMetadata,
                                                                const InputData_s& job, std::string& sPkStore,
                                                                std::string& sKey)
{
    const std::string sCxceMetadata = job.cxce.empty() ? "" : sItemMetadata;
    const int iAccount = atoi(job.account.c_str());
    const int iDevice = atoi(job.device.c_str());
    const int iUser = atoi(job.user.c_str());
    if (addItemInBrulo(sServer, sSessionKey, sItemId, sItemMetadata, sCxceMetadata, job.storageType, iAccount, iDevice,
                       iUser, sPkStore, sKey))
        return true;
    if (m_sBackupSessionKey.empty() &&
        !getServerSessionKey(m_input.backupServer, job.device, job.hwKey, m_sBackupSessionKey))
        return false;
    if (!addItemInBrulo(m_input.backupServer, m_sBackupSessionKey, sItemId, sItemMetadata, sCxceMetadata,
                        job.storageType, iAccount, iDevice, iUser, sPkStore, sKey))
    {
        HX::LoggerWrapper::GetInstance()->Write(
            1, "CyphreStorageBLAdapter::addItemInBruloExternalStoreWrapper FAILED to add items in Brulo");
        return false;
    }
    sSessionKey = m_sBackupSessionKey;
    sServer = m_input.backupServer;
    return true;
}

bool CyphreStorageBLAdapter::updateRotatedData(const std::string& sServer, const std::string& sSessionKey,
                                               const std::string& sRotatedData)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    // The list goes into the report only as JSON: text from the storage service must not change
    // the report's own structure.
    const json::JsonObject rotated = json::JsonObject::parse(sRotatedData);
    if (rotated.getType() == json::JsonTypeNull)
    {
        pLog->Write(1, "CyphreStorageBLAdapter::updateRotatedData - the rotated data is not JSON, not reported");
        return true;
    }
    json::JsonObject body(json::JsonTypeObject);
    body.add("RotatedData", rotated);
    const std::string sJson = body.toString(JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
    pLog->Write(10, "CyphreStorageBLAdapter::updateRotatedData - req url: %s, content: %s",
                ("https://" + sServer + kPathRotation).c_str(), sJson.c_str());
    int iStatus = 0;
    postToMediaService(sServer, kPathRotation, sSessionKey, sJson, iStatus);
    return iStatus == 200;
}

bool CyphreStorageBLAdapter::updateRotatedDataWrapper(const std::string& sRotatedData, const std::string& sServer,
                                                      const std::string& sBackupServer, const std::string& sSessionKey,
                                                      const std::string& sDevice, const std::string& sHwKey,
                                                      std::string& sBackupSessionKey)
{
    if (sRotatedData.empty() || updateRotatedData(sServer, sSessionKey, sRotatedData))
        return true;
    if (sBackupSessionKey.empty() && !getServerSessionKey(sBackupServer, sDevice, sHwKey, sBackupSessionKey))
        return false;
    if (updateRotatedData(sBackupServer, sBackupSessionKey, sRotatedData))
        return true;
    HX::LoggerWrapper::GetInstance()->Write(
        1, "CyphreStorageBLAdapter::updateRotatedDataWrapper FAILED to update rotated data: %s", sRotatedData.c_str());
    return false;
}

bool CyphreStorageBLAdapter::handleThumbnailCreation(const std::string& sFolderId, const std::string& sFileName,
                                                     const std::string& sSuffix, const std::string& sServer,
                                                     const std::string& sSessionKey, const std::string& sPkStore,
                                                     AbstractStorageStrategy* pStrategy, const unsigned char* pBuffer,
                                                     unsigned uSize)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    std::string sReply, sDetails;
    long lCode = 0;
    if (!pStrategy || !uploadThumbnail("CyphreStorageBLAdapter", *pStrategy, sFolderId, sFileName, sSuffix, sPkStore,
                                       pBuffer, uSize, sReply, lCode, sDetails))
        return false;
    const std::string sUrl = utils::json::Parser(sReply).extractKey(Constants::sc_ItemDownloadLink);
    if (sUrl.empty())
    {
        pLog->Write(1, "CyphreStorageBLAdapter::handleThumbnailCreation - FAILED to retrieve thumbnail url");
        return false;
    }
    if (!addThumbnailInBrulo(sServer, sSessionKey, sUrl, sPkStore))
    {
        pLog->Write(1, "CyphreStorageBLAdapter::handleThumbnailCreation - FAILED to add thumbnail url in brulo");
        return false;
    }
    return true;
}

void CyphreStorageBLAdapter::deleteStored(AbstractStorageStrategy& strategy, const std::string& sPath,
                                          const char* sWho)
{
    long lCode = 0;
    std::string sDetails;
    if (!strategy.deleteItem(sPath, lCode, sDetails))
        HX::LoggerWrapper::GetInstance()->Write(
            2, "CyphreStorageBLAdapter::%s - FAILED to delete item from storage - err: %d, details: %s", sWho,
            static_cast<int>(lCode), sDetails.c_str());
}

bool CyphreStorageBLAdapter::Store(const InputData_s& jobIn, OutputData_s& result)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    InputData_s job = jobIn;
    std::string sServer = job.server;
    const std::string sBackupServer = job.backupServer;
    if (!getSessionKeyWrapper(sServer, sBackupServer, m_sSessionKey, m_sBackupSessionKey))
        return false;
    std::string sBaseUrl;
    if (!getBaseUrlWrapper(kBaseUrlKey, sBaseUrl))
    {
        result.error = "Cannot get Cyphre base url - check servers.conf configuration";
        return false;
    }
    std::string sAccessToken, sRefreshToken, sFolderId;
    if (!getTokensWrapper(job.account, sServer, m_sSessionKey, m_sBackupSessionKey, sAccessToken, sRefreshToken,
                          sFolderId, 0))
        return false;

    job.cxce.destinationFolder = sFolderId;
    job.cxce.destinationCredentials = sAccessToken;
    std::string sJobUrl;
    // servers.conf holds hosts without a scheme ("//" starts a comment there): the job API is
    // spoken over https.
    if (getBaseUrlWrapper(kJobUrlKey, sJobUrl) && !sJobUrl.empty())
        job.cxce.apiUrl = sJobUrl.find("://") == std::string::npos ? "https://" + sJobUrl : sJobUrl;
    // The job service's key is a setting of the installation, never built in.
    if (job.cxce.apiKey.empty())
        job.cxce.apiKey = ServersConf::host(kJobKeyKey, "");

    std::string sPath;
    if (!buildCyphreFileNameWrapper(job.fileSuffix, sAccessToken, job.device, sPath))
        return false;
    std::unique_ptr<AbstractStorageStrategy> pStrategy(
        StorageFactory::createCyphreStorageStrategy(sAccessToken, sBaseUrl));
    if (!pStrategy)
        return false;

    std::string sReply, sDeleted, sDetails;
    long lCode = 0;
    if (!uploadJob("CyphreStorageBLAdapter", *pStrategy, job, sFolderId, sPath, job.headers, job.cxce, sReply, sDeleted,
                   lCode, sDetails))
        return false;

    std::string sPkStore, sKey;
    if (!addItemInBruloExternalStoreWrapper(sServer, m_sSessionKey, sPath, sReply, job, sPkStore, sKey))
    {
        // A transcoding job's result is registered by the media service from its metadata.
        if (job.cxce.empty())
            deleteStored(*pStrategy, sPath, "Store");
        return false;
    }
    result.pkStore = sPkStore;
    result.key = sKey;
    result.server = sServer;

    // The file is stored and registered: what follows is logged when it fails, and the upload
    // still counts, or the caller would store it a second time.
    if (job.storageType == StorageTypeImage &&
        !handleThumbnailCreation(sFolderId, sPath, job.fileSuffix, sServer, m_sSessionKey, sPkStore, pStrategy.get(),
                                 job.data.buffer, job.data.size))
    {
        std::string sBackupKey = m_sBackupSessionKey;
        if (sBackupKey.empty())
            getServerSessionKey(sBackupServer, job.device, job.hwKey, sBackupKey);
        if (sBackupKey.empty() ||
            !handleThumbnailCreation(sFolderId, sPath, job.fileSuffix, sBackupServer, sBackupKey, sPkStore,
                                     pStrategy.get(), job.data.buffer, job.data.size))
            pLog->Write(1, "CyphreStorageBLAdapter::Store FAILED to add thumbnail for item %s", sPkStore.c_str());
    }
    if (!updateRotatedDataWrapper(sDeleted, sServer, sBackupServer, m_sSessionKey, job.device, job.hwKey,
                                  m_sBackupSessionKey))
        pLog->Write(1, "CyphreStorageBLAdapter::Store - the removed files of item %s were not reported",
                    sPkStore.c_str());
    return true;
}

bool CyphreStorageBLAdapter::Start()
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    std::string sServer = m_input.server;
    if (!getSessionKeyWrapper(sServer, m_input.backupServer, m_sSessionKey, m_sBackupSessionKey))
    {
        pLog->Write(1, "CyphreStorageBLAdapter::Start: failed to get session key");
        return false;
    }
    // The credential comes from this adapter's own cache, as for a whole file: the shared timed
    // store's "AccessToken" may hold another drive's token, which is no login for this service.
    std::string sFolderId, sRefreshToken;
    if (!getTokensWrapper(m_input.account, sServer, m_sSessionKey, m_sBackupSessionKey, m_sAccessToken, sRefreshToken,
                          sFolderId, 0))
        return false;
    if (!buildCyphreFileNameWrapper(m_input.fileSuffix, m_sAccessToken, m_input.device, m_sFilePath))
        return false;
    std::string sBaseUrl;
    if (!getBaseUrlWrapper(kBaseUrlKey, sBaseUrl))
        return false;
    releaseStrategy();
    m_pStrategy = StorageFactory::createCyphreStorageStrategy(m_sAccessToken, sBaseUrl);
    if (!m_pStrategy)
        return false;
    long lCode = 0;
    std::string sDetails;
    if (!m_pStrategy->startVideoUpload(sFolderId, m_sFilePath, lCode, sDetails, m_input.headers, m_input.cxce))
    {
        pLog->Write(1, "CyphreStorageBLAdapter::Start: FAILED to start chunked upload: err: %ld, details: %s", lCode,
                    sDetails.c_str());
        return false;
    }
    return true;
}

bool CyphreStorageBLAdapter::SendData(const void* pData, unsigned int uLength)
{
    if (!m_pStrategy)
        return false;
    long lCode = 0;
    std::string sDetails;
    if (!m_pStrategy->sendData(static_cast<const char*>(pData), uLength, lCode, sDetails))
    {
        HX::LoggerWrapper::GetInstance()->Write(
            1, "CyphreStorageBLAdapter::SendData: FAILED to send data: err: %ld, details: %s", lCode, sDetails.c_str());
        return false;
    }
    return true;
}

bool CyphreStorageBLAdapter::Finish()
{
    if (!m_pStrategy)
        return false;
    long lCode = 0;
    std::string sDetails;
    m_sUploadReply.clear();
    m_sRotatedData.clear();
    m_pStrategy->finalizeUpload(m_sUploadReply, m_sRotatedData, lCode, sDetails);
    if (m_sUploadReply.empty())
    {
        // The service did not take the whole stream: what it kept of it is no stored item.
        if (m_input.cxce.empty())
            deleteStored(*m_pStrategy, m_sFilePath, "Finish");
        releaseStrategy();
        return false;
    }
    std::string sServer = m_input.server;
    if (!addItemInBruloExternalStoreWrapper(sServer, m_sSessionKey, m_sFilePath, m_sUploadReply, m_input, m_sPkStore,
                                            m_sKey))
    {
        if (m_input.cxce.empty())
            deleteStored(*m_pStrategy, m_sFilePath, "Finish");
        releaseStrategy();
        return false;
    }
    if (!updateRotatedDataWrapper(m_sRotatedData, m_input.server, m_input.backupServer, m_sSessionKey, m_input.device,
                                  m_input.hwKey, m_sBackupSessionKey))
        HX::LoggerWrapper::GetInstance()->Write(
            1, "CyphreStorageBLAdapter::Finish - the removed files of item %s were not reported", m_sPkStore.c_str());
    releaseStrategy();
    m_output.pkStore = m_sPkStore;
    m_output.key = m_sKey;
    m_output.server = sServer;
    return true;
}
}  // namespace storage
