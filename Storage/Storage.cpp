#include "Storage.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "BruloStorage.h"
#include "CyphreStorage.h"
#include "DriveStorage.h"
#include "Engine/NetworkHost.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StorageBLAdapter.h"
#include "UserData/RAServerSync.h"

namespace HX
{
Storage::Storage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
                 const std::string& sFormat, bool bHasHeader, int iDuration)
    : m_iPK_User(iPK_User),
      m_iStorageType(iStorageType),
      m_bHasHeader(bHasHeader),
      m_sFormat(sFormat),
      m_pHost(pHost),
      m_pDevice_Basic(pDevice_Basic),
      m_iDuration(iDuration)
{
    LoggerWrapper::GetInstance()->Write(22, "Storage::Storage %p", static_cast<void*>(this));
}

Storage::~Storage()
{
    LoggerWrapper::GetInstance()->Write(22, "Storage::~Storage %p", static_cast<void*>(this));
}

Storage* Storage::NewInstance(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User,
                              int iStorageType, const std::string& sFormat, bool bHasHeader, int iDuration,
                              int& iStorageMethod)
{
    switch (iStorageMethod)
    {
    case 3:
        return new GoogleDriveStorage(pHost, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader,
                                      iDuration);
    case 5:
        return new OneDriveStorage(pHost, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader,
                                   iDuration);
    case 7:
        return new CyphreStorage(pHost, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader,
                                 iDuration);
    case 4:
    case 6:
        LoggerWrapper::GetInstance()->Write(2, "Storage::NewInstance : Storage method not implemented");
        return nullptr;
    default:
        return new BruloStorage(pHost, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader,
                                iDuration);
    }
}

void Storage::m_eStorageState_set(eStorageState eState)
{
    LoggerWrapper::GetInstance()->Write(10, "Storage::m_eStorageState_set now: %d", int(eState));
    m_eStorageState = eState;
}

void Storage::m_sKey_set(const std::string& sKey)
{
    LoggerWrapper::GetInstance()->Write(10, "Storage::m_sKey_set now:%s", sKey.empty() ? "" : "***");
    m_sKey = sKey;
}

void Storage::m_sStorageServer_set(const std::string& sServer)
{
    LoggerWrapper::GetInstance()->Write(10, "Storage::m_sStorageServer_set now:%s", sServer.c_str());
    m_sStorageServer = sServer;
}

void Storage::m_iPK_Store_set(uint64_t iPK_Store)
{
    LoggerWrapper::GetInstance()->Write(10, "Storage::m_iPK_Store_set now:%s", std::to_string(iPK_Store).c_str());
    m_iPK_Store = iPK_Store;
}

void Storage::m_sBytesSent_Total_set(uint32_t iBytes)
{
    LoggerWrapper::GetInstance()->Write(10, "Storage::m_sBytesSent_Total_set now:%d", int(iBytes));
    m_sBytesSent_Total = iBytes;
}

std::string Storage::GetContentType(const std::string& sExtension)
{
    if (sExtension == "css")
        return "text/css";
    if (sExtension == "jpg" || sExtension == "jpeg")
        return "image/jpeg";
    if (sExtension == "html")
        return "text/html";
    if (sExtension == "mp4")
        return "video/mp4";
    return "";
}

std::string Storage::getFileExtension(int iStorageType) const
{
    if (iStorageType == 3)
        return ".jpg";
    if (iStorageType == 4)
        return ".mp4";
    return "";
}

int Storage::GetSessionKeyState(const std::string& sStorageServer, std::string& sSessionId,
                                std::string& sSessionServer, std::list<int>& listPermissions, bool bReauth)
{
    // A fresh login that fails once more is not repeated again: the server is either down or
    // refusing this controller, and the caller fails over or gives up.
    const int iAttempts = bReauth ? 2 : 1;
    for (int i = 0; i < iAttempts; ++i)
    {
        GSKerr error = 0;
        m_pHost->GetSessionKey(error, sStorageServer.c_str(), 1, std::to_string(m_pHost->m_iPK_AccessPoint_get()).c_str(),
                               m_pHost->m_sHW_Key_get().c_str(), sSessionId, sSessionServer, listPermissions, bReauth);
        if (error == 0 && !sSessionId.empty() && !sSessionServer.empty())
            return 1;
        LoggerWrapper::GetInstance()->Write(
            1, "Storage::GetSessionKeyState error %d sessionId: %s server: %s storageServer: %s reauth: %d", int(error),
            sSessionId.empty() ? "" : "***", sSessionServer.c_str(), sStorageServer.c_str(), int(bReauth));
    }
    if (!bReauth)
        LoggerWrapper::GetInstance()->Write(1, "Storage::GetSessionKeyState authentication error");
    return 0;
}

void Storage::ParseStorageResponse(std::string& sReply, const std::string& sServer)
{
    HX::Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "AmbrelStorage::StoreFile Received Storage key and id %s", MaskedReply(sReply).c_str());
    std::unique_ptr<json_object, decltype(&json_object_put)> pReply(json_tokener_parse(sReply.c_str()),
                                                                    &json_object_put);
    json_object* pPK = nullptr;
    json_object* pKey = nullptr;
    if (!pReply || !json_object_is_type(pReply.get(), json_type_object) ||
        !json_object_object_get_ex(pReply.get(), "PK_Store", &pPK) ||
        !json_object_object_get_ex(pReply.get(), "Key", &pKey) || !json_object_is_type(pPK, json_type_int) ||
        !json_object_is_type(pKey, json_type_string) || json_object_get_int64(pPK) < 0)
        return;
    const uint64_t iPK_Store = json_object_get_uint64(pPK);
    pLog->Write(22, "AmbrelStorage::StoreFile received string PK Store to %s", std::to_string(iPK_Store).c_str());
    m_iPK_Store_set(iPK_Store);
    pLog->Write(22, "AmbrelStorage::StoreFile set PK Store to %s", std::to_string(iPK_Store).c_str());
    m_sKey_set(json_object_get_string(pKey));
    pLog->Write(22, "AmbrelStorage::StoreFile set Key to %s", m_sKey.empty() ? "" : "***");
    m_sStorageServer_set(sServer);
    pLog->Write(22, "AmbrelStorage::StoreFile set Server to %s", sServer.c_str());
}

bool Storage::getExternalStorageData(int iPK_Account, const std::string& sServer, const std::string& sSessionKey,
                                     std::string& sAccessToken, std::string& sRefreshToken, std::string& sFolderId,
                                     int& iStorageMethod, int& iHttpCode)
{
    // The same request as the cloud library's: one place builds and reads it.
    return storage::StorageBLAdapter::getExternalStorageData(std::to_string(iPK_Account), sServer, sSessionKey,
                                                             sAccessToken, sRefreshToken, sFolderId, iStorageMethod,
                                                             iHttpCode);
}

std::string Storage::MaskedReply(const std::string& sReply)
{
    return SecretMask::MaskStorageKeys(sReply);
}

size_t Storage::TakeFromPiece(const unsigned char*& pData, uint32_t& iSent, uint32_t& iSize, unsigned char* pDest,
                              size_t iCapacity, const char* sWho)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const uint32_t iRest = iSize - iSent;
    pLog->Write(2, "%s::GetDataToSend send:%d sendsize:%d bytessent:%d buffer:%d", sWho, int(iRest), int(iSize),
                int(iSent), int(iCapacity));
    if (iCapacity < iRest)
    {
        m_eStorageState_set(Sending);
        memcpy(pDest, pData + iSent, iCapacity);
        iSent += uint32_t(iCapacity);
        m_sBytesSent_Total += uint32_t(iCapacity);
        pLog->Write(2, "%s::GetDataToSend sending partial %d", sWho, int(iCapacity));
        return iCapacity;
    }
    memcpy(pDest, pData + iSent, iRest);
    m_sBytesSent_Total += iRest;
    iSize = 0;
    iSent = 0;
    pData = nullptr;
    m_eStorageState_set(ReadyForData);
    pLog->Write(2, "%s::GetDataToSend sending everything--BROADCAST", sWho);
    return iRest;
}

storage::InputData_s Storage::MakeJob(const unsigned char* pData, uint32_t iLength) const
{
    storage::InputData_s job;
    NetworkHost* pEngine = m_pHost;
    if (pEngine->m_pRAServerSync_get())
    {
        job.server = pEngine->m_pRAServerSync_get()->m_sStorageServer;
        job.backupServer = pEngine->m_pRAServerSync_get()->m_sStorageServer2;
    }
    job.account = std::to_string(pEngine->m_iPK_Account_get());
    job.user = std::to_string(m_iPK_User);
    job.fileSuffix = getFileExtension(m_iStorageType);
    job.device = std::to_string(pEngine->m_iPK_AccessPoint_get());
    job.hwKey = pEngine->m_sHW_Key_get();
    job.storageType = m_iStorageType;
    job.data.buffer = pData;
    job.data.size = iLength;
    return job;
}

void Storage::TakeResult(const storage::OutputData_s& result, bool bOnlyEmpty)
{
    uint64_t iPK_Store = 0;
    for (char c : result.pkStore)
    {
        if (c < '0' || c > '9')
            break;
        iPK_Store = iPK_Store * 10 + uint64_t(c - '0');
    }
    if (!bOnlyEmpty || m_iPK_Store == 0)
        m_iPK_Store_set(iPK_Store);
    if (!bOnlyEmpty || m_sKey.empty())
        m_sKey_set(result.key);
    if (!bOnlyEmpty || m_sStorageServer.empty())
        m_sStorageServer_set(result.server);
    // A store whose answer carries no store number has stored nothing the caller can name.
    if (m_iPK_Store == 0 && m_eStorageState != Stopped)
        m_eStorageState_set(Failed);
}
}  // namespace HX
