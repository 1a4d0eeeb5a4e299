#include "AmbrelStorage.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "AmbrelStorageClient.h"
#include "Engine/NetworkHost.h"
#include "JobHandler.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/RAServerSync.h"

namespace HX
{
namespace
{
// The format word names the object and goes into URLs.
bool FormatWord(const std::string& s)
{
    if (s.empty() || s.size() > 16)
        return false;
    for (char c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}
}  // namespace

AmbrelStorage::AmbrelStorage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User,
                             int iStorageType, const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pHost, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration),
      m_pCircularBuffer(new CircularBuffer<BufferContainer*>(""))
{
    pthread_mutexattr_init(&m_attrStorage);
    pthread_mutexattr_settype(&m_attrStorage, PTHREAD_MUTEX_RECURSIVE);
    pthread_cond_init(&m_condStorage, nullptr);
    m_StorageMutex.Init(&m_attrStorage, &m_condStorage);
    LoggerWrapper::GetInstance()->Write(22, "AmbrelStorage::AmbrelStorage %p", static_cast<void*>(this));
}

AmbrelStorage::~AmbrelStorage()
{
    LoggerWrapper::GetInstance()->Write(22, "AmbrelStorage::~AmbrelStorage %p", static_cast<void*>(this));
    Stop();
    Finish();
    if (m_bThread)
        pthread_join(m_thread, nullptr);
    pthread_cond_destroy(&m_condStorage);
    pthread_mutexattr_destroy(&m_attrStorage);
}

void AmbrelStorage::Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>&,
                          const storage::CXCEData&)
{
    if (m_bRunning)
    {
        LoggerWrapper::GetInstance()->Write(1, "AmbrelStorage::Start attempt to start twice");
        return;
    }
    LoggerWrapper::GetInstance()->Write(22, "AmbrelStorage::Start %p", static_cast<void*>(this));
    if (m_bThread)
    {
        // The thread of an earlier upload has ended (m_bRunning is clear); collect it.
        pthread_join(m_thread, nullptr);
        m_bThread = false;
    }
    m_bRunning = true;
    m_bAbort = false;
    m_bEndOfData = false;
    m_eStorageState_set(Started);
    if (pData && iLength)
    {
        Run(false, pData, iLength);
        return;
    }
    const int iError = pthread_create(&m_thread, nullptr, AmbrelStorage_WriteThread, this);
    if (iError != 0)
    {
        m_bRunning = false;
        LoggerWrapper::GetInstance()->Write(2, "AmbrelStorage::Start %p pthread failed %d", static_cast<void*>(this),
                                            iError);
        return;
    }
    m_bThread = true;
}

void* AmbrelStorage::AmbrelStorage_WriteThread(void* pStorage)
{
    LoggerWrapper::GetInstance()->Write(22, "AmbrelStorage_WriteThread STARTING");
    AmbrelStorage* p = static_cast<AmbrelStorage*>(pStorage);
    p->Run(false, nullptr, 0);
    LoggerWrapper::GetInstance()->Write(22, "AmbrelStorage_WriteThread ENDING");
    // Last: the owner may be deleted as soon as the flag is clear (the destructor joins first).
    p->m_bRunning = false;
    return nullptr;
}

void AmbrelStorage::Fail()
{
    m_eStorageState_set(Failed);
    m_bRunning = false;
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    pthread_cond_broadcast(&m_condStorage);
}

int AmbrelStorage::StoreItemRequest(const std::string& sUrl, const std::string& sMethod, std::string& sReply,
                                    int iTimeout)
{
    unsigned int iSize = 0;
    int iStatus = 0;
    char* pReply =
        FileUtils::ReadURL(sUrl, iSize, true, "", "", iTimeout, 0, &iStatus, nullptr, 0, m_sSessionKey, sMethod);
    sReply.clear();
    if (pReply)
    {
        sReply.assign(pReply, iSize);
        free(pReply);
    }
    else if (iStatus >= 200 && iStatus <= 299)
        iStatus = 0;  // a 2xx whose body could not be had is no answer
    return iStatus;
}

void AmbrelStorage::Run(bool bAlternate, const unsigned char* pData, uint32_t iLength)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pHost;
    m_sServer.clear();
    if (pEngine->m_pRAServerSync_get())
        m_sServer = bAlternate ? pEngine->m_pRAServerSync_get()->m_sStorageServer2
                               : pEngine->m_pRAServerSync_get()->m_sStorageServer;
    pLog->Write(22, "AmbrelStorage::Run started");
    if (pEngine->Jobs()->IsQuitting() || pEngine->m_iPK_AccessPoint_get() < 2 || m_sServer.empty())
    {
        pLog->Write(1, "AmbrelStorage::Run not provisioned");
        Fail();
        return;
    }

    std::string sSessionServer;
    std::list<int> listPermissions;
    if (!GetSessionKeyState(m_sServer, m_sSessionKey, sSessionServer, listPermissions, true))
    {
        pLog->Write(1, "AmbrelStorage::Run parameters failed");
        if (!bAlternate)
            Run(true, pData, iLength);
        // An item stored on the alternate server stays stored; the state tells of the fail-over.
        Fail();
        return;
    }
    m_sServer = sSessionServer;
    pLog->Write(22, "AmbrelStorage::Run-XXX %s", m_sServer.c_str());
    m_sPK_Device = std::to_string(pEngine->m_iPK_AccessPoint_get());
    m_sContentType = GetContentType(m_sFormat);
    if (!FormatWord(m_sFormat))
    {
        pLog->Write(1, "AmbrelStorage::Run refuses the format word %s", StringUtils::URLEncode(m_sFormat).c_str());
        m_iUploadStatus = 2;
        Fail();
        return;
    }

    if (pData && iLength)
    {
        pLog->Write(22, "AmbrelStorage::Run Upload Directly to AWS server with a buffer of %d", int(iLength));
        if (InitBruloStorage(iLength))
        {
            m_iUploadStatus = 2;
            Fail();
            return;
        }
        storage::HeaderMap mapHeaders;
        std::string sAuthorization, sSpare;
        int iStatus = 0;
        if (!GetAuthorization(mapHeaders, sAuthorization, sSpare))
        {
            pLog->Write(22, "AmbrelStorage::Run Call Store file AWS");
            std::string sETag;
            iStatus = storage::AmbrelStorageClient::StoreFile(this, sETag, mapHeaders, sAuthorization, m_sHost,
                                                              m_sBucket, m_sContentType, "", pData, iLength,
                                                              m_sPrefix + m_sObjectName);
            if (iStatus >= 200 && iStatus <= 299)
                m_sBytesSent_Total = iLength;
        }
        // A failed signature leaves the item as it is under the storage server's own rules; the
        // item is deleted all the same, so nothing that was never stored stays listed.
        if (FinalizeBruloStorage(iStatus, m_sBucket, m_sObjectName, m_sHost, "") || m_iPK_Store == 0)
        {
            m_iUploadStatus = 2;
            Fail();
            return;
        }
        pLog->Write(22, "AmbrelStorage::Run Finished %d", int(iLength));
        m_bRunning = false;
        return;
    }

    if (m_sFormat == "mjpg")
    {
        // An archive stream has no container the store could serve as a file.
        m_iUploadStatus = 2;
        Fail();
        return;
    }
    if (InitBruloStorage(0))
    {
        m_iUploadStatus = 2;
        Fail();
        return;
    }
    const int iLast = RunStream();
    if (FinalizeBruloStorage(iLast, m_sBucket, m_sObjectName, m_sHost, m_sUploadId) || m_iPK_Store == 0)
    {
        m_iUploadStatus = 2;
        Fail();
        return;
    }
    pLog->Write(22, "AmbrelStorage::Run Finished %d", 0);
    m_bRunning = false;
}

int AmbrelStorage::RunStream()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (StartMultipartUpload(m_sUploadId))
        return 0;
    std::list<AwsParameters> listParameters;
    if (m_iUploadStatus != 1 || InitParametersArray(1, kSignBatch, listParameters, m_sUploadId))
    {
        m_iUploadStatus = 2;
        m_eStorageState_set(Failed);
        return 0;
    }
    pLog->Write(22, "AmbrelStorage::Run AWS status pending -> continue uploading");
    unsigned char* pBuffer = static_cast<unsigned char*>(malloc(m_iPartBytes));
    if (!pBuffer)
    {
        pLog->Write(1, "AmbrelStorage::Run-XXX Insufficient memory when allocating Upload pWorkingBuffer");
        m_iUploadStatus = 2;
        m_eStorageState_set(Failed);
        return 0;
    }
    std::unique_ptr<unsigned char, decltype(&free)> pWorking(pBuffer, &free);
    pLog->Write(22, "AmbrelStorage::Run Memory allocation %p", static_cast<void*>(pBuffer));

    std::multimap<std::string, std::string> mapParts;
    std::vector<const AwsParameters*> vSigned;
    for (const AwsParameters& p : listParameters)
        vSigned.push_back(&p);
    // With a header, part 1 waits for it and goes last, whenever the header comes.
    int n = m_bHasHeader ? 2 : 1;
    int iEnd = kSignBatch;
    uint64_t iUploaded = 0;
    int iLast = 0;
    bool bFailed = false;
    while (iLast == 200 || iLast == 0)
    {
        if (m_bAbort)
        {
            pLog->Write(22, "AmbrelStorage::Run-XXX aborting loop");
            bFailed = true;
            break;
        }
        size_t k = FillPart(pBuffer, m_iPartBytes, n);
        if (k == 0)
        {
            if (m_bAbort)
            {
                bFailed = true;
                break;
            }
            if (m_bHasHeader && m_pCircularBuffer->m_bHeaderStored && !m_pCircularBuffer->m_bEndOfStream &&
                m_pCircularBuffer->Size() == 0)
            {
                m_pCircularBuffer->m_bEndOfStream = true;
                n = 1;
                k = GetDataToSend(pBuffer, m_iPartBytes, 1);
            }
            if (k == 0)
                break;  // the data has ended
        }
        pLog->Write(22, "AmbrelStorage::Run Got data for sending of %d", int(k));
        if (n >= iEnd)
        {
            const int iFirst = iEnd;
            iEnd += kSignBatch;
            const size_t iBefore = listParameters.size();
            iLast = RetrieveMultipleAwsParameters(iFirst, iEnd, m_sPrefix, m_sObjectName, m_sUploadId, m_sPK_Device,
                                                  m_sServer, m_sSessionKey, listParameters);
            if (iLast == 200 && listParameters.size() - iBefore != size_t(iEnd - iFirst))
                iLast = 0;
            if (iLast != 200)
            {
                pLog->Write(1, "AmbrelStorage::Run %d for RetrieveAwsParameters failed on AWS parameters get",
                            iLast);
                bFailed = true;
                break;
            }
            auto it = listParameters.begin();
            std::advance(it, iBefore);
            for (; it != listParameters.end(); ++it)
                vSigned.push_back(&*it);
        }
        if (size_t(n) > vSigned.size())
        {
            // Fewer signatures than parts: what was sent so far is not the whole stream.
            pLog->Write(1, "AmbrelStorage::Run no signature for part %d", n);
            bFailed = true;
            break;
        }
        const AwsParameters& entry = *vSigned[size_t(n) - 1];
        storage::HeaderMap mapHeaders;
        mapHeaders.emplace("Date", entry.date);
        std::string sETag;
        iLast = storage::AmbrelStorageClient::StoreFile(this, sETag, mapHeaders, entry.authorization, entry.host,
                                                        entry.bucket, "", "", pBuffer, k, m_sPrefix + entry.key);
        if (iLast != 200 || sETag.empty())
        {
            pLog->Write(1, "AmbrelStorage::Run %d for StoreFile failed on Brulo ambrel storage item", iLast);
            bFailed = true;
            break;
        }
        mapParts.emplace(std::to_string(n), sETag);
        iUploaded += k;
        // After the header (part 1, sent last) the data has ended.
        n = (n == 1 && m_bHasHeader && m_pCircularBuffer->m_bEndOfStream) ? int(mapParts.size()) + 1 : n + 1;
    }
    pWorking.reset();
    if (bFailed || mapParts.empty())
    {
        // A stream with nothing sent, or cut short, is not a stored object.
        m_iUploadStatus = 2;
        m_eStorageState_set(Failed);
        return iLast == 200 ? 0 : iLast;
    }
    if (iUploaded != m_sBytesSent_Total)
        pLog->Write(1, "AmbrelStorage::Run Sent size %d is not the same with received size %d", int(iUploaded),
                    int(m_sBytesSent_Total));
    return CompleteUpload(mapParts);
}

int AmbrelStorage::CompleteUpload(const std::multimap<std::string, std::string>& mapParts)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const std::string sBody = storage::AmbrelStorageClient::BuildMultipartCopyBody(mapParts);
    storage::HeaderMap mapHeaders;
    mapHeaders.emplace("Content-Length", std::to_string(sBody.size()));
    std::string sBucket, sAuthorization, sHost, sPrefix;
    std::string sKey = m_sObjectName + "?uploadId=" + m_sUploadId;
    const int iSign = RetrieveAwsParameters(mapHeaders, "POST", m_sServer, m_sSessionKey,
                                            "application/x-www-form-urlencoded", m_sPK_Device, sBucket, sKey,
                                            sAuthorization, sHost, sPrefix);
    if (iSign != 200)
    {
        pLog->Write(1, "AmbrelStorage::Run  %d RetrieveAwsParameters failed on FinalizeMultipartUpload", iSign);
        m_iUploadStatus = 2;
        m_eStorageState_set(Failed);
        return iSign;
    }
    pLog->Write(22, "AmbrelStorage::Run AWS parameters retrieved with success");
    std::string sReply;
    int iStatus = storage::AmbrelStorageClient::FinalizeMultipartUpload(this, mapHeaders, sAuthorization, sHost, sBucket,
                                                                        sPrefix + sKey, sBody, m_sUploadId, &sReply);
    // A store may answer 200 and report the failure in the body.
    if (iStatus == 200 && sReply.find("<Error>") != std::string::npos)
        iStatus = 500;
    if (iStatus != 200)
    {
        pLog->Write(1, "AmbrelStorage::Run  %d for RetrieveAwsParameters failed on FinalizeMultipartUpload", iStatus);
        m_iUploadStatus = 2;
        m_eStorageState_set(Failed);
        return iStatus;
    }
    m_iUploadStatus = 3;
    return iStatus;
}

size_t AmbrelStorage::FillPart(unsigned char* pDest, size_t iCapacity, int iPart)
{
    size_t k = 0;
    while (k < iCapacity)
    {
        const size_t n = GetDataToSend(pDest + k, iCapacity - k, iPart);
        if (n == 0)
            break;
        k += n;
        // The header is a part of its own.
        if (m_bHasHeader && iPart == 1)
            break;
    }
    return m_bAbort ? 0 : k;
}

bool AmbrelStorage::InitBruloStorage(uint32_t iLength)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_iUploadStatus = 1;
    std::string sUrl = "https://" + m_sServer + "/storage/storage/store/alt?PK_Device=" + m_sPK_Device +
                       "&PK_Account=" + std::to_string(m_pHost->m_iPK_Account_get()) +
                       "&PK_User=0&PK_StorageType=" + std::to_string(m_iStorageType) + "&Format=" + m_sFormat +
                       "&UploadStatus=1&PK_StorageMethod=1";
    if (iLength != 0)
        sUrl += "&Filesize=" + std::to_string(iLength);
    pLog->Write(22, "AmbrelStorage::Run AWS Store File > Uploading multipart file");
    std::string sReply;
    const int iStatus = StoreItemRequest(sUrl, "POST", sReply);
    if (!sReply.empty() && iStatus >= 200 && iStatus <= 300)
    {
        ParseStorageResponse(sReply, m_sServer);
        if (m_iPK_Store != 0 && !m_sKey.empty())
        {
            m_sObjectName = std::to_string(m_iPK_Store) + "." + m_sFormat;
            return false;
        }
    }
    pLog->Write(1, "AmbrelStorage::StoreFile Failed for %s", sUrl.c_str());
    m_eStorageState_set(Failed);
    m_bRunning = false;
    return true;
}

bool AmbrelStorage::FinalizeBruloStorage(int iStatus, const std::string&, const std::string&, const std::string&,
                                         const std::string& sUploadId)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "AmbrelStorage::FinalizeBruloStorage  UploadCode: %d Storage state: %d", iStatus,
                int(m_eStorageState));
    if (iStatus >= 200 && iStatus <= 299 && m_eStorageState != Failed && m_eStorageState != Stopped)
    {
        pLog->Write(22, "AmbrelStorage::FinalizeBruloStorage  Store File success. Updating Brulo storage item");
        m_iUploadStatus = 3;
        PostStoreStatus();
        return false;
    }
    // A single PUT has no multipart upload to abort.
    if (!sUploadId.empty())
        AbortMultipart(sUploadId);
    m_iUploadStatus = 2;
    pLog->Write(22, "AmbrelStorage::FinalizeBruloStorage AWS Store File Failed > Deleting the storage item");
    const std::string sUrl = "https://" + m_sServer + "/storage/storage/store/" + std::to_string(m_iPK_Store) +
                             "?Key=" + StringUtils::URLEncode(m_sKey);
    const std::string sLogged = "https://" + m_sServer + "/storage/storage/store/" + std::to_string(m_iPK_Store) +
                                "?Key=***";
    std::string sReply;
    const int iDelete = StoreItemRequest(sUrl, "DELETE", sReply);
    bool bResult = false;
    if (iDelete < 200 || iDelete > 299)
    {
        pLog->Write(1, "AmbrelStorage::FinalizeBruloStorage failed to delete %s: %d", sLogged.c_str(), iDelete);
        bResult = true;
    }
    m_iPK_Store_set(0);
    pLog->Write(1, "AmbrelStorage::FinalizeBruloStorage upload failed, store item %s: %d", sLogged.c_str(), iDelete);
    return bResult;
}

bool AmbrelStorage::InitParametersArray(int iFirst, int iEnd, std::list<AwsParameters>& listParameters,
                                        const std::string& sUploadId)
{
    const size_t iBefore = listParameters.size();
    int iStatus = RetrieveMultipleAwsParameters(iFirst, iEnd, m_sPrefix, m_sObjectName, sUploadId, m_sPK_Device,
                                                m_sServer, m_sSessionKey, listParameters);
    // One signature per part asked for: with fewer the stream could not be sent whole.
    if (iStatus == 200 && listParameters.size() - iBefore != size_t(iEnd - iFirst))
        iStatus = 0;
    if (iStatus == 200)
    {
        PostStoreStatus();
        if (m_pStartCallback)
            m_pStartCallback(m_iStartCallbackArg);
        return false;
    }
    LoggerWrapper::GetInstance()->Write(
        1, "AmbrelStorage::Run %d for RetrieveMultipleAwsParameters failed on AWS parameters get", iStatus);
    return true;
}

bool AmbrelStorage::GetAuthorization(storage::HeaderMap& mapHeaders, std::string& sAuthorization, std::string&)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    mapHeaders.emplace("Content-Type", m_sContentType);
    std::string sEntry;
    storage::AmbrelStorageClient::GetAuthorizationJSON(mapHeaders, sEntry, "PUT", m_sObjectName, m_sPK_Device, "0");
    m_iUploadStatus = 3;
    pLog->Write(22, "AmbrelStorage::Run  Retrieve signature for AWS request from Brulo server");
    AwsSignature sig;
    const int iStatus = RequestAwsSignatures(m_sServer, m_sSessionKey, m_sPK_Device, sEntry, sig,
                                             "RetrieveAwsParameters can't get Ambrel AWS authorization from Brulo "
                                             "retCode %d");
    if (iStatus < 200 || iStatus > 300 || sig.entries.empty())
    {
        m_eStorageState_set(Failed);
        return true;
    }
    m_sHost = sig.host;
    m_sPrefix = sig.prefix;
    m_sBucket = sig.bucket;
    sAuthorization = sig.entries.back().authorization;
    return false;
}

bool AmbrelStorage::StartMultipartUpload(std::string& sUploadId)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    storage::HeaderMap mapHeaders;
    // Signed with the quotes escaped for the request text, sent with plain ones.
    mapHeaders.emplace("Content-Disposition", "attachment; filename=\\\"" + m_sObjectName + "\\\"");
    std::string sKey = m_sObjectName + "?uploads";
    std::string sAuthorization;
    const int iStatus = RetrieveAwsParameters(mapHeaders, "POST", m_sServer, m_sSessionKey, m_sContentType,
                                              m_sPK_Device, m_sBucket, sKey, sAuthorization, m_sHost, m_sPrefix);
    mapHeaders.erase("Content-Disposition");
    mapHeaders.emplace("Content-Disposition", "attachment; filename=\"" + m_sObjectName + "\"");
    if (iStatus != 200)
    {
        pLog->Write(1, "AmbrelStorage::Run  %d RetrieveAwsParameters failed on AWS parameters get", iStatus);
        m_iUploadStatus = 2;
        m_eStorageState_set(Failed);
        return true;
    }
    pLog->Write(22, "AmbrelStorage::Run AWS Parameters retrieved corectly");
    const int iInit = storage::AmbrelStorageClient::InitializeMultipartUpload(
        this, mapHeaders, sAuthorization, m_sHost, m_sBucket, m_sPrefix + sKey, sUploadId);
    if (iInit != 200 || !helpers::UrlText(sUploadId) || sUploadId.find_first_of("&?=<>") != std::string::npos)
    {
        pLog->Write(1, "AmbrelStorage::Run InitializeMultipartUpload Failed with: %d for %s, %s, %s, %s", iInit,
                    m_sHost.c_str(), m_sBucket.c_str(), (m_sPrefix + sKey).c_str(), sUploadId.c_str());
        // An id that cannot go into a request cannot be aborted either.
        if (iInit != 200 || !sUploadId.empty())
            sUploadId.clear();
        m_iUploadStatus = 2;
        m_eStorageState_set(Failed);
        return true;
    }
    return false;
}

bool AmbrelStorage::AbortMultipart(const std::string& sUploadId)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    storage::HeaderMap mapHeaders;
    std::string sKey = m_sObjectName + "?uploadId=" + sUploadId;
    std::string sBucket, sAuthorization, sHost, sPrefix;
    const int iStatus = RetrieveAwsParameters(mapHeaders, "DELETE", m_sServer, m_sSessionKey, m_sContentType,
                                              m_sPK_Device, sBucket, sKey, sAuthorization, sHost, sPrefix);
    bool bResult = false;
    if (iStatus == 200)
    {
        pLog->Write(22, "AmbrelStorage::Run AWS Parameters retrieved corectly");
        // The transfer must run even when the upload was abandoned: only the owner's flag is
        // read by the callbacks, so the abort is sent without an owner.
        const int iAbort = storage::AmbrelStorageClient::AbortMultipartUpload(
            nullptr, mapHeaders, sAuthorization, sHost, sBucket, sPrefix + m_sObjectName, sUploadId);
        if (iAbort < 200 || iAbort > 299)
        {
            pLog->Write(1, "AmbrelStorage::AbortMultipart  %d failed on AmbrelStorageClient::AbortMultipartUpload",
                        iAbort);
            bResult = true;
        }
    }
    else
    {
        pLog->Write(1, "AmbrelStorage::AbortMultipart  %d RetrieveAwsParameters failed on AWS parameters get",
                    iStatus);
        bResult = true;
    }
    if (bResult)
    {
        m_iUploadStatus = 2;
        m_eStorageState_set(Failed);
    }
    return bResult;
}

std::string AmbrelStorage::ConstructJsonStorageParameters(const std::string& sHost, const std::string& sBucket,
                                                          const std::string& sKey, const std::string& sUploadId)
{
    return "{\"Host\":\"" + sHost + "\",\"Bucket\":\"" + sBucket + "\",\"UploadId\":\"" + sUploadId +
           "\",\"Key\":\"" + sKey + "\"}";
}

bool AmbrelStorage::PostStoreStatus()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // The key and the location are percent-encoded: a text from a reply must not add members to
    // the query. The server reads the same values back.
    const std::string sQuery =
        "PK_Device=" + m_sPK_Device + "&PK_Store=" + std::to_string(m_iPK_Store) + "&Key=";
    const std::string sRest = "&UploadStatus=" + std::to_string(m_iUploadStatus) + "&StorageMethodParams=" +
                              StringUtils::URLEncode(ConstructJsonStorageParameters(
                                  m_sHost, m_sBucket, m_sPrefix + m_sObjectName, m_sUploadId));
    const std::string sBase = "https://" + m_sServer + "/storage/storage/store/alt?";
    std::string sReply;
    int iStatus = StoreItemRequest(sBase + sQuery + StringUtils::URLEncode(m_sKey) + sRest, "POST", sReply);
    if (iStatus == 401)
    {
        std::string sSession, sServer;
        if (m_pHost->GetDeviceSessionKey(m_sServer, true, sSession, sServer) == 0 && !sSession.empty() &&
            !sServer.empty())
        {
            m_sSessionKey = sSession;
            m_sServer = sServer;
        }
        iStatus = StoreItemRequest("https://" + m_sServer + "/storage/storage/store/alt?" + sQuery +
                                       StringUtils::URLEncode(m_sKey) + sRest,
                                   "", sReply);
    }
    if (iStatus != 200)
    {
        pLog->Write(1, "AmbrelStorage::Run %s for %s failed on updating ambrel upload status", sReply.c_str(),
                    (sBase + sQuery + "***" + sRest).c_str());
        return true;
    }
    return false;
}

bool AmbrelStorage::WaitForReady(KolderLock& lock, time_t tStart)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    while (!(m_eStorageState == ReadyForData && m_iDataSize == 0))
    {
        pLog->Write(2, "XXX-AmbrelStorage::SendData GOING TO SLEEP");
        lock.TimedCondWait(kWaitSeconds, 0);
        const eStorageState eState = m_eStorageState;
        pLog->Write(2, "XXX-AmbrelStorage::SendData %p WOKE %d/%d set:%d", static_cast<void*>(this), int(eState),
                    int(m_iDataSize), int(m_pData != nullptr));
        if (KolderClock::Now() - tStart > kWaitSeconds || !m_bRunning || eState < Started || eState > Sending)
        {
            pLog->Write(1, "AmbrelStorage::SendData state: %d/%d", int(m_bRunning.load()), int(eState));
            m_bAbort = true;
            m_pData = nullptr;
            m_iDataSize = 0;
            pthread_cond_broadcast(&m_condStorage);
            return false;
        }
    }
    return true;
}

bool AmbrelStorage::SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(2, "AmbrelStorage::SendData before lock");
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    pLog->Write(2, "AmbrelStorage::SendData after lock");
    const eStorageState eState = m_eStorageState;
    const bool bTaking = m_bRunning && eState >= Started && eState <= Sending;
    if (m_bPartUpload)
    {
        if (m_bAbort)
            return false;
        if (m_bHasHeader && bIsHeader)
        {
            if (m_pCircularBuffer->TakeHeaderPiece(pData, iLength))
                return true;
            pLog->Write(1, "AmbrelStorage::SendData Insufficient memory when allocating m_HeaderBuffer");
            return false;
        }
        if (!bTaking)
        {
            pLog->Write(1, "AmbrelStorage::SendData exit %p %d/%d", static_cast<void*>(this), int(m_bRunning.load()),
                        int(eState));
            return false;
        }
        pLog->Write(22, "XXX-AmbrelStorage::SendData %p send %d", static_cast<void*>(this), int(iLength));
        if (!m_pCircularBuffer->PushCopy(pData, iLength))
        {
            pLog->Write(1, "AmbrelStorage::SendData Insufficient memory");
            m_bAbort = true;
            return false;
        }
        if (!pData || iLength == 0)
            m_eStorageState_set(DataComplete);
        return true;
    }
    if (!bTaking)
    {
        pLog->Write(1, "AmbrelStorage::SendData exit %p %d/%d", static_cast<void*>(this), int(m_bRunning.load()),
                    int(eState));
        return false;
    }
    pLog->Write(22, "XXX-AmbrelStorage::SendData %p send %d", static_cast<void*>(this), int(iLength));
    if (!pData || iLength == 0)
        return true;
    const time_t tStart = KolderClock::Now();
    if (!WaitForReady(lock, tStart))
        return false;
    m_pData = pData;
    m_iDataSize = iLength;
    m_iDataSent = 0;
    pLog->Write(2, "AmbrelStorage::SendData --BROADCAST");
    pthread_cond_broadcast(&m_condStorage);
    if (!WaitForReady(lock, tStart))
        return false;
    pLog->Write(2, "XXX-AmbrelStorage::SendData %p done", static_cast<void*>(this));
    return true;
}

size_t AmbrelStorage::GetDataToSend(unsigned char* pDest, size_t iCapacity, int iPart)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_bPartUpload)
    {
        const time_t tDeadline = KolderClock::Now() + kWaitSeconds;
        // A stored header also ends the wait: the data has then all been queued, and an empty
        // drain sends the header last.
        while (m_pCircularBuffer->Size() == 0 && !m_pCircularBuffer->getHeader())
        {
            if (m_bAbort)
            {
                pLog->Write(2, "AmbrelStorage::GetDataToSend abort");
                return 0;
            }
            if (m_pCircularBuffer->m_bEndOfStream || m_eStorageState == DataComplete)
                return 0;
            if (!m_bRunning)
            {
                pLog->Write(2, "AmbrelStorage::GetDataToSend Write thread should be stopped:%d",
                            int(m_bRunning.load()));
                return 0;
            }
            m_eStorageState_set(ReadyForData);
            if (KolderClock::Now() > tDeadline)
            {
                // The producer went silent: the stream is incomplete and must not be stored.
                pLog->Write(2, "AmbrelStorage::GetDataToSend abort:%d", int(m_bAbort.load()));
                m_bAbort = true;
                return 0;
            }
            usleep(50000);
        }
        if (m_bAbort)
        {
            pLog->Write(2, "AmbrelStorage::GetDataToSend abort");
            return 0;
        }
        pLog->Write(2, "AmbrelStorage::GetDataToSend before lock");
        KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
        pLog->Write(2, "AmbrelStorage::GetDataToSend got lock");
        size_t n = 0;
        if (m_bHasHeader && iPart == 1)
        {
            std::unique_ptr<BufferContainer> pHeader(m_pCircularBuffer->getHeader());
            m_pCircularBuffer->setHeader(nullptr);
            if (!pHeader || pHeader->getSize() > iCapacity)
            {
                pLog->Write(22, "AmbrelStorage::GetDataToSend found NULL video header");
                return 0;
            }
            n = pHeader->getSize();
            if (n)
                memcpy(pDest, pHeader->getBuffer(), n);
        }
        else
            n = m_pCircularBuffer->Drain(pDest, iCapacity);
        m_sBytesSent_Total += uint32_t(n);
        return n;
    }

    pLog->Write(2, "AmbrelStorage::GetDataToSend before lock");
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    pLog->Write(2, "AmbrelStorage::GetDataToSend got lock");
    const time_t tDeadline = KolderClock::Now() + kWaitSeconds;
    while (m_iDataSize == 0 && !m_bAbort && !m_bEndOfData)
    {
        pLog->Write(2, "AmbrelStorage::GetDataToSend waiting GOING TO SLEEP & BROADCSTING...");
        m_eStorageState_set(ReadyForData);
        pthread_cond_broadcast(&m_condStorage);
        lock.TimedCondWait(kWaitSeconds, 0);
        pLog->Write(2, "AmbrelStorage::GetDataToSend WOKE");
        if (m_iDataSize == 0 && !m_bEndOfData && (KolderClock::Now() > tDeadline || m_bAbort))
        {
            pLog->Write(2, "AmbrelStorage::GetDataToSend abort:%d", int(m_bAbort.load()));
            m_bAbort = true;
            return 0;
        }
    }
    if (m_bAbort)
    {
        pLog->Write(2, "AmbrelStorage::GetDataToSend abort");
        return 0;
    }
    if (m_iDataSize == 0)
        return 0;  // Finish: the data has ended
    const size_t n = TakeFromPiece(m_pData, m_iDataSent, m_iDataSize, pDest, iCapacity, "AmbrelStorage");
    if (m_iDataSize == 0)
        pthread_cond_broadcast(&m_condStorage);
    return n;
}

bool AmbrelStorage::Finish()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "XXX-AmbrelStorage::Finish Called");
    if (!m_bPartUpload)
    {
        m_bEndOfData = true;
        KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
        pthread_cond_broadcast(&m_condStorage);
    }
    const int64_t iStart = KolderClock::NowMs();
    while (m_bRunning)
    {
        if (KolderClock::NowMs() - iStart >= int64_t(kFinishSeconds) * 1000)
            m_bAbort = true;
        usleep(50000);
    }
    pLog->Write(22, "XXX-AmbrelStorage::Finish Returned");
    return true;
}

void AmbrelStorage::Stop()
{
    m_bAbort = true;
    m_eStorageState_set(Stopped);
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    pthread_cond_broadcast(&m_condStorage);
}
}  // namespace HX
