#define CURL_DISABLE_DEPRECATION 1
#include "BruloStorage.h"

#include <curl/curl.h>
#include <json-c/json.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "Engine/NetworkHost.h"
#include "JobHandler.h"
#include "JsonObject.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderTls.h"
#include "LoggerWrapper.h"
#include "UserData/RAServerSync.h"

namespace HX
{
namespace
{
// Transfer results that mean the connection went away under a request.
bool ConnectionDropped(CURLcode res)
{
    return res == CURLE_SEND_ERROR || res == CURLE_RECV_ERROR || res == CURLE_GOT_NOTHING ||
           res == CURLE_PARTIAL_FILE;
}
}  // namespace

BruloStorage::BruloStorage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User,
                           int iStorageType, const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pHost, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration)
{
    pthread_mutexattr_init(&m_attrStorage);
    pthread_mutexattr_settype(&m_attrStorage, PTHREAD_MUTEX_RECURSIVE);
    pthread_cond_init(&m_condStorage, nullptr);
    m_StorageMutex.Init(&m_attrStorage, &m_condStorage);
    LoggerWrapper::GetInstance()->Write(22, "BruloStorage::BruloStorage %p", static_cast<void*>(this));
}

BruloStorage::~BruloStorage()
{
    LoggerWrapper::GetInstance()->Write(22, "BruloStorage::~BruloStorage %p", static_cast<void*>(this));
    Stop();
    Finish();
    JoinThread();
    pthread_cond_destroy(&m_condStorage);
    pthread_mutexattr_destroy(&m_attrStorage);
}

void BruloStorage::Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>&,
                         const storage::CXCEData&)
{
    if (m_bRunning)
    {
        LoggerWrapper::GetInstance()->Write(1, "BruloStorage::Start attempt to start twice");
        return;
    }
    LoggerWrapper::GetInstance()->Write(22, "BruloStorage::Start %p", static_cast<void*>(this));
    m_bRunning = true;
    m_bAbort = false;
    m_bCancel = false;
    m_iResends = 0;
    m_eStorageState_set(Started);
    if (pData && iLength)
    {
        Run(false, pData, iLength, true);
        return;
    }
    JoinThread();
    const int iError = pthread_create(&m_thread, nullptr, Brulo_WriteThread, this);
    if (iError != 0)
    {
        m_bRunning = false;
        LoggerWrapper::GetInstance()->Write(2, "BruloStorage::Start %p pthread failed %d", static_cast<void*>(this),
                                            iError);
        return;
    }
    m_bThread = true;
}

void BruloStorage::JoinThread()
{
    if (m_bThread)
    {
        // An owner that lets go of the object on the upload thread itself cannot wait for it.
        if (pthread_equal(m_thread, pthread_self()))
            pthread_detach(m_thread);
        else
            pthread_join(m_thread, nullptr);
    }
    m_bThread = false;
}

void* BruloStorage::Brulo_WriteThread(void* pStorage)
{
    LoggerWrapper::GetInstance()->Write(22, "BruloStorage Brulo_WriteThread STARTING");
    static_cast<BruloStorage*>(pStorage)->Run(false, nullptr, 0, true);
    LoggerWrapper::GetInstance()->Write(22, "BruloStorage Brulo_WriteThread ENDING");
    return nullptr;
}

void BruloStorage::Fail()
{
    m_eStorageState_set(Failed);
    Ended();
}

void BruloStorage::Ended()
{
    m_bRunning = false;
    // A producer waiting in SendData learns at once that nobody will take its piece.
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    pthread_cond_broadcast(&m_condStorage);
}

void BruloStorage::Run(bool bAlternate, const unsigned char* pData, uint32_t iLength, bool bMayRetry)
{
    HX::Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pHost;
    std::string sServer;
    if (pEngine->m_pRAServerSync_get())
        sServer = bAlternate ? pEngine->m_pRAServerSync_get()->m_sStorageServer2
                             : pEngine->m_pRAServerSync_get()->m_sStorageServer;
    if (pEngine->Jobs()->IsQuitting() || pEngine->m_iPK_AccessPoint_get() < 2 || sServer.empty())
    {
        pLog->Write(1, "BruloStorage::Run not provisioned");
        Fail();
        return;
    }

    std::string sSessionId, sSessionServer;
    std::list<int> listPermissions;
    const int iSession = GetSessionKeyState(sServer, sSessionId, sSessionServer, listPermissions, !bMayRetry);
    pLog->Write(22, "BruloStorage::Start-XXX %s", sSessionServer.c_str());
    if (!iSession)
    {
        pLog->Write(1, "BruloStorage::Run authentication error");
        if (!bAlternate)
            Run(true, pData, iLength, true);
        else
            Fail();
        return;
    }

    if (m_bPartUpload && !(pData && iLength))
    {
        RunParts(sServer, sSessionId, sSessionServer);
        return;
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> pCurl(curl_easy_init(), &curl_easy_cleanup);
    if (!pCurl)
    {
        pLog->Write(1, "BruloStorage::Run can't start curl");
        Fail();
        return;
    }
    CURL* h = pCurl.get();

    std::string sUrl = "https://" + sSessionServer + "/storage/storage/store";
    const std::string sSessionHeader = "BruloSession:" + sSessionId;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> pHeaders(
        curl_slist_append(nullptr, sSessionHeader.c_str()), &curl_slist_free_all);
    curl_httppost* pFormFirst = nullptr;
    curl_httppost* pFormLast = nullptr;
    std::string sJson;
    const bool bForm = pData && iLength >= 1 && iLength <= kMaxFormBytes;
    if (bForm)
    {
        sJson = "{\"PK_Device\":" + std::to_string(pEngine->m_iPK_AccessPoint_get()) +
                ",\"PK_Account\":" + std::to_string(pEngine->m_iPK_Account_get()) +
                ",\"PK_User\": " + std::to_string(m_iPK_User) + ",\"PK_StorageType\":" + std::to_string(m_iStorageType) +
                ",\"Format\":" + json::JsonObject(m_sFormat).toString(JSON_C_TO_STRING_PLAIN) + ",\"Filesize\":" + std::to_string(iLength);
        if (m_iDuration != 0)
            sJson += ",\"Duration\":" + std::to_string(m_iDuration);
        sJson += "}";
        AddForm(pFormFirst, pFormLast, sJson, pData, iLength);
        curl_easy_setopt(h, CURLOPT_HTTPPOST, pFormFirst);
    }
    else
    {
        sUrl += "?PK_Device=" + std::to_string(pEngine->m_iPK_AccessPoint_get()) +
                "&PK_Account=" + std::to_string(pEngine->m_iPK_Account_get()) +
                "&PK_User=" + std::to_string(m_iPK_User) + "&PK_StorageType=" + std::to_string(m_iStorageType) + "&Format=" + m_sFormat;
        if (m_iDuration != 0)
            sUrl += "&Duration=" + std::to_string(m_iDuration);
        curl_slist_append(pHeaders.get(), "Transfer-Encoding: chunked");
        curl_slist_append(pHeaders.get(), "Expect:");
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READDATA, this);
        if (pData && iLength)
        {
            m_pData = pData;
            m_iDataSize = iLength;
            m_iLargeDataPos = 0;
            curl_easy_setopt(h, CURLOPT_READFUNCTION, store_large_file_to_brulo);
        }
        else
            curl_easy_setopt(h, CURLOPT_READFUNCTION, store_outbound_to_brulo);
        if (m_iUploadBufferSize > 0)
            curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, m_iUploadBufferSize);
    }
    std::string sReply;
    SetRequest(h, sUrl, pHeaders.get(), sReply);

    pLog->Write(22, "BruloStorage::Run starting %s", sUrl.c_str());
    const CURLcode res = curl_easy_perform(h);
    pLog->Write(22, "BruloStorage::Run done %d sent: %d", int(res), int(m_sBytesSent_Total));
    long lStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lStatus);
    curl_formfree(pFormFirst);
    pHeaders.reset();
    pCurl.reset();

    if (lStatus == 401)
    {
        // A stream's pieces already taken cannot be sent again: repeating it would store a
        // truncated archive as if whole.
        const bool bRepeatable = (pData && iLength) || m_sBytesSent_Total == 0;
        if (bMayRetry && bRepeatable)
        {
            m_iLargeDataPos = 0;
            Run(bAlternate, pData, iLength, false);
            return;
        }
        pLog->Write(1, "BruloStorage::Run %p for %s auth-failed response code: %d", static_cast<void*>(this),
                    sUrl.c_str(), int(lStatus));
        Fail();
        return;
    }
    if (res != CURLE_OK && res != CURLE_ABORTED_BY_CALLBACK)
        pLog->Write(1, "BruloStorage::Run returned %d", int(res));
    if (pData && iLength && ConnectionDropped(res))
    {
        // The buffer is still whole in the caller's memory: send it once more, then try the
        // other server.
        if (m_iResends == 0)
        {
            ++m_iResends;
            m_iLargeDataPos = 0;
            Run(bAlternate, pData, iLength, bMayRetry);
            return;
        }
        if (!bAlternate)
        {
            m_iLargeDataPos = 0;
            Run(true, pData, iLength, true);
            return;
        }
    }
    if (res == CURLE_OK && lStatus >= 200 && lStatus <= 299)
        ParseStorageResponse(sReply, sSessionServer);
    pLog->Write(10, "BruloStorage::Run returned %d wrote:%d data:%s PK_Store:%s", int(res), int(m_sBytesSent_Total),
                MaskedReply(sReply).c_str(), std::to_string(m_iPK_Store).c_str());
    if (m_iPK_Store == 0 && m_eStorageState != Stopped)
        m_eStorageState_set(Failed);
    Ended();
}

void BruloStorage::AddForm(curl_httppost*& pFirst, curl_httppost*& pLast, const std::string& sJson, const void* pData,
                           uint32_t iLength)
{
    curl_formadd(&pFirst, &pLast, CURLFORM_COPYNAME, "json", CURLFORM_COPYCONTENTS, sJson.c_str(),
                 CURLFORM_CONTENTSLENGTH, long(sJson.size()), CURLFORM_END);
    curl_formadd(&pFirst, &pLast, CURLFORM_COPYNAME, "Data", CURLFORM_PTRCONTENTS, pData, CURLFORM_CONTENTSLENGTH,
                 long(iLength), CURLFORM_END);
}

void BruloStorage::SetRequest(void* pCurl, const std::string& sUrl, curl_slist* pHeaders, std::string& sReply)
{
    CURL* h = static_cast<CURL*>(pCurl);
    curl_easy_setopt(h, CURLOPT_URL, sUrl.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, pHeaders);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, store_inbound_from_brulo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sReply);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // No request may wait for ever: a peer that stops answering or reading is given up.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(kWaitSeconds));
    KolderTls::AllowHttpOnly(h);
    KolderTls::Apply(h);
}

bool BruloStorage::WaitForReady(KolderLock& lock, time_t tStart)
{
    while (!(m_eStorageState == ReadyForData && m_iDataSize == 0))
    {
        lock.TimedCondWait(kWaitSeconds, 0);
        const eStorageState eState = m_eStorageState;
        if (KolderClock::Now() - tStart > kWaitSeconds || !m_bRunning || eState < Started || eState > Sending)
        {
            LoggerWrapper::GetInstance()->Write(2, "BruloStorage::SendData state: %d/%d", int(m_bRunning.load()),
                                                int(eState));
            m_bCancel = true;
            m_bAbort = true;
            pthread_cond_broadcast(&m_condStorage);
            return false;
        }
    }
    return true;
}

bool BruloStorage::SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader)
{
    if (m_bPartUpload)
        return SendQueued(pData, iLength, bIsHeader);
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    const eStorageState eState = m_eStorageState;
    if (!m_bRunning || eState < Started || eState > Sending)
    {
        LoggerWrapper::GetInstance()->Write(2, "BruloStorage::SendData exit %p %d/%d", static_cast<void*>(this),
                                            int(m_bRunning.load()), int(eState));
        return false;
    }
    if (iLength == 0)
        return true;
    const time_t tStart = KolderClock::Now();
    if (!WaitForReady(lock, tStart))
        return false;
    m_pData = pData;
    m_iDataSize = iLength;
    m_iDataSent = 0;
    LoggerWrapper::GetInstance()->Write(22, "BruloStorage::SendData --BROADCAST");
    pthread_cond_broadcast(&m_condStorage);
    if (!WaitForReady(lock, tStart))
        return false;
    LoggerWrapper::GetInstance()->Write(2, "XXX-BruloStorage::SendData %p done", static_cast<void*>(this));
    return true;
}

size_t BruloStorage::GetDataToSend(char* pDest, size_t iCapacity, int iPart)
{
    if (m_bPartUpload)
        return GetQueuedData(pDest, iCapacity, iPart);
    HX::Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_bRunning)
    {
        pLog->Write(2, "BruloStorage::GetDataToSend Write thread should be stopped:%d", int(m_bRunning.load()));
        return CURL_READFUNC_ABORT;
    }
    pLog->Write(2, "BruloStorage::GetDataToSend before lock");
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    pLog->Write(2, "BruloStorage::GetDataToSend got lock");
    const time_t tDeadline = KolderClock::Now() + kWaitSeconds;
    while (m_iDataSize == 0 && !m_bAbort)
    {
        pLog->Write(2, "BruloStorage::GetDataToSend waiting GOING TO SLEEP & BROADCSTING...");
        m_eStorageState_set(ReadyForData);
        pthread_cond_broadcast(&m_condStorage);
        lock.TimedCondWait(kWaitSeconds, 0);
        pLog->Write(2, "BruloStorage::GetDataToSend WOKE");
        if (KolderClock::Now() > tDeadline)
        {
            // The producer went silent: the archive is incomplete and must not be stored.
            pLog->Write(2, "BruloStorage::GetDataToSend abort:%d", int(m_bAbort.load()));
            m_bCancel = true;
            m_bAbort = true;
            return CURL_READFUNC_ABORT;
        }
    }
    if (m_bAbort)
    {
        pLog->Write(2, "BruloStorage::GetDataToSend abort");
        // Finish ends the body; a cancelled upload is aborted so that nothing is stored.
        return m_bCancel ? CURL_READFUNC_ABORT : 0;
    }
    const size_t n = TakeFromPiece(m_pData, m_iDataSent, m_iDataSize, reinterpret_cast<unsigned char*>(pDest),
                                   iCapacity, "BruloStorage");
    if (m_iDataSize == 0)
        pthread_cond_broadcast(&m_condStorage);
    return n;
}

size_t BruloStorage::GetLargeDataToSend(char* pDest, size_t iCapacity)
{
    if (m_bAbort)
    {
        LoggerWrapper::GetInstance()->Write(2, "BruloStorage::GetDataToSend abort");
        return CURL_READFUNC_ABORT;
    }
    const size_t n = std::min<size_t>(iCapacity, m_iDataSize - m_iLargeDataPos);
    memcpy(pDest, m_pData + m_iLargeDataPos, n);
    m_iLargeDataPos += uint32_t(n);
    m_sBytesSent_Total += uint32_t(n);
    return n;
}

size_t BruloStorage::store_inbound_from_brulo(char* pData, size_t iSize, size_t iCount, void* pReply)
{
    static_cast<std::string*>(pReply)->append(pData, iSize * iCount);
    return iSize * iCount;
}

size_t BruloStorage::store_outbound_to_brulo(char* pDest, size_t iSize, size_t iCount, void* pStorage)
{
    return static_cast<BruloStorage*>(pStorage)->GetDataToSend(pDest, iSize * iCount, 0);
}

size_t BruloStorage::store_large_file_to_brulo(char* pDest, size_t iSize, size_t iCount, void* pStorage)
{
    return static_cast<BruloStorage*>(pStorage)->GetLargeDataToSend(pDest, iSize * iCount);
}

bool BruloStorage::Finish()
{
    if (m_bPartUpload)
    {
        // The producer ends the data with an empty piece; a queued stream is never cut here.
        while (m_bRunning)
            usleep(50000);
        return true;
    }
    m_bAbort = true;
    {
        // Wakes an upload thread waiting for a piece, so the body ends now rather than at its
        // next wake-up.
        KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
        pthread_cond_broadcast(&m_condStorage);
    }
    while (m_bRunning)
        usleep(50000);
    return true;
}

void BruloStorage::Stop()
{
    m_bCancel = true;
    m_bAbort = true;
    m_eStorageState_set(Stopped);
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    pthread_cond_broadcast(&m_condStorage);
}
}  // namespace HX
