// The media storage's part-upload mode: pieces queued by SendData go up as numbered parts of at
// most kPartBytes, between an initialize request and a finalize request; a failed upload deletes
// its store item, so the service never keeps a partial archive.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>
#include <json-c/json.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "BruloStorage.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "JsonObject.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderTls.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
bool Digits(const std::string& s)
{
    if (s.empty() || s.size() > 20)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A request to the media service with the session; the status (0 without an answer).
int ServiceRequest(const std::string& sUrl, const std::string& sSessionId, const std::string& sMethod, int iTimeout,
                   std::string& sReply)
{
    unsigned int iSize = 0;
    int iStatus = 0;
    char* pReply = FileUtils::ReadURL(sUrl, iSize, true, "", "", iTimeout, 0, &iStatus, nullptr, 0, sSessionId, sMethod);
    sReply.clear();
    if (pReply)
    {
        sReply.assign(pReply, iSize);
        free(pReply);
    }
    else if (iStatus >= 200 && iStatus <= 299)
        iStatus = 0;
    return iStatus;
}
}  // namespace

bool BruloStorage::SendQueued(const unsigned char* pData, uint32_t iLength, bool bIsHeader)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
    if (m_bAbort)
        return false;
    if (m_bHasHeader && bIsHeader)
    {
        if (m_pCircularBuffer->TakeHeaderPiece(pData, iLength))
            return true;
        pLog->Write(1, "BruloStorage::SendData Insufficient memory when allocating m_HeaderBuffer");
        return false;
    }
    const eStorageState eState = m_eStorageState;
    if (!m_bRunning || eState < Started || eState > Sending)
    {
        pLog->Write(2, "BruloStorage::SendData exit %p %d/%d", static_cast<void*>(this), int(m_bRunning.load()),
                    int(eState));
        return false;
    }
    pLog->Write(22, "XXX-BruloStorage::SendData %p send %d", static_cast<void*>(this), int(iLength));
    if (!m_pCircularBuffer->PushCopy(pData, iLength))
    {
        pLog->Write(1, "BufferContainer::setBuffer Insufficient memory");
        // A piece that cannot be kept would leave a hole in the stream.
        m_bAbort = true;
        return false;
    }
    if (!pData || iLength == 0)
        m_eStorageState_set(DataComplete);
    return true;
}

size_t BruloStorage::GetQueuedData(char* pDest, size_t iCapacity, int iPart)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_bRunning)
    {
        pLog->Write(2, "BruloStorage::GetDataToSend Write thread should be stopped:%d", int(m_bRunning.load()));
        return 0;
    }
    const bool bHeaderPart = m_bHasHeader && iPart == 1;
    const int64_t iStart = KolderClock::NowMs();
    // A stored header also ends the wait: the data has then all been queued, and an empty drain
    // sends the header last.
    while (!m_bAbort && m_pCircularBuffer->Size() == 0 && !m_pCircularBuffer->getHeader())
    {
        if (m_pCircularBuffer->m_bEndOfStream || m_eStorageState == DataComplete)
            return 0;
        if (!m_bRunning)
        {
            pLog->Write(2, "BruloStorage::GetDataToSend Write thread should be stopped:%d", int(m_bRunning.load()));
            return 0;
        }
        m_eStorageState_set(ReadyForData);
        if (KolderClock::NowMs() - iStart > int64_t(kWaitSeconds) * 1000)
        {
            // The producer went silent: the stream is incomplete and must not be stored.
            pLog->Write(2, "BruloStorage::GetDataToSend abort:%d", int(m_bAbort.load()));
            m_bAbort = true;
            return 0;
        }
        usleep(50000);
    }
    if (m_bAbort)
    {
        pLog->Write(2, "BruloStorage::GetDataToSend abort");
        return 0;
    }
    size_t n = 0;
    if (bHeaderPart)
    {
        std::unique_ptr<BufferContainer> pHeader(m_pCircularBuffer->getHeader());
        m_pCircularBuffer->setHeader(nullptr);
        if (!pHeader || pHeader->getSize() > iCapacity)
        {
            pLog->Write(22, "BruloStorage::GetDataToSend found NULL video header. Finishing streaming.");
            return 0;
        }
        n = pHeader->getSize();
        if (n)
            memcpy(pDest, pHeader->getBuffer(), n);
    }
    else
    {
        pLog->Write(2, "BruloStorage::GetDataToSend before lock");
        KolderLock lock(&m_StorageMutex, __FILE__, __LINE__);
        pLog->Write(2, "BruloStorage::GetDataToSend got lock");
        n = m_pCircularBuffer->Drain(reinterpret_cast<unsigned char*>(pDest), iCapacity);
    }
    m_sBytesSent_Total += uint32_t(n);
    return n;
}

long BruloStorage::SendPart(const std::string& sServer, const std::string& sSessionId, const std::string& sJson,
                            const char* pData, uint32_t iLength, int iIndex)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> pCurl(curl_easy_init(), &curl_easy_cleanup);
    if (!pCurl)
    {
        pLog->Write(1, "BruloStorage::Run can't start curl");
        return -1;
    }
    CURL* h = pCurl.get();
    const std::string sUrl = "https://" + sServer + "/storage/storage/filepart";
    const std::string sSessionHeader = "BruloSession:" + sSessionId;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> pHeaders(
        curl_slist_append(nullptr, sSessionHeader.c_str()), &curl_slist_free_all);
    curl_slist_append(pHeaders.get(), "Expect:");
    curl_httppost* pFormFirst = nullptr;
    curl_httppost* pFormLast = nullptr;
    AddForm(pFormFirst, pFormLast, sJson, pData, iLength);
    std::unique_ptr<curl_httppost, decltype(&curl_formfree)> pForm(pFormFirst, &curl_formfree);
    std::string sReply;
    curl_easy_setopt(h, CURLOPT_HTTPPOST, pFormFirst);
    SetRequest(h, sUrl, pHeaders.get(), sReply);
    pLog->Write(22, "BruloStorage::Run starting %s %d", sUrl.c_str(), iIndex);
    const CURLcode res = curl_easy_perform(h);
    pLog->Write(22, "BruloStorage::Run done %d sent: %d", int(res), int(iLength));
    if (res != CURLE_OK && res != CURLE_ABORTED_BY_CALLBACK)
        pLog->Write(1, "BruloStorage::Run returned %d", int(res));
    long lStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lStatus);
    if (res != CURLE_OK)
        lStatus = 0;
    if (lStatus != 200)
        pLog->Write(1, "BruloStorage::Run %d for StoreFile failed on Brulo Storage item %s", int(lStatus),
                    MaskedReply(sReply).c_str());
    return lStatus;
}

void BruloStorage::RunParts(const std::string& sServer, std::string sSessionId, const std::string& sSessionServer)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pHost;
    if (m_pStartCallback)
        m_pStartCallback(m_iStartCallbackArg);
    pLog->Write(22, "BruloStorage::Run Uploading multipart file");
    const std::string sDevice = std::to_string(pEngine->m_iPK_AccessPoint_get());
    const std::string sInit = "https://" + sSessionServer + "/storage/storage/initialize/filepart/upload?PK_Device=" +
                              sDevice + "&PK_Account=" + std::to_string(pEngine->m_iPK_Account_get()) +
                              "&PK_User=" + std::to_string(m_iPK_User) + "&PK_StorageType=" +
                              std::to_string(m_iStorageType) + "&Format=" + StringUtils::URLEncode(m_sFormat) +
                              "&UploadStatus=1&PK_StorageMethod=2";
    std::string sReply;
    const int iInit = ServiceRequest(sInit, sSessionId, "POST", 0, sReply);
    if (sReply.empty() || iInit < 200 || iInit > 300)
    {
        pLog->Write(1, "BruloStorage::StoreFile Failed for %s", sInit.c_str());
        Fail();
        return;
    }
    ParseStorageResponse(sReply, sSessionServer);
    const std::string sPK_Store = std::to_string(m_iPK_Store);
    const std::string sKey = m_sKey;
    // The service reads the key as a bare number in each part's request.
    const std::string sDeleteUrl = "https://" + sSessionServer + "/storage/storage/store/" + sPK_Store +
                                   "?Key=" + StringUtils::URLEncode(sKey);
    const std::string sLoggedDelete = "https://" + sSessionServer + "/storage/storage/store/" + sPK_Store + "?Key=***";
    bool bFailed = m_iPK_Store == 0 || !Digits(sKey);
    if (bFailed)
        pLog->Write(1, "BruloStorage::Run the store reply holds no usable PK_Store and Key");

    std::unique_ptr<char, decltype(&free)> pBuffer(bFailed ? nullptr : static_cast<char*>(malloc(kPartBytes)), &free);
    if (!bFailed && !pBuffer)
    {
        pLog->Write(1, "BruloStorage::Run-XXX Insufficient memory when allocating Upload pWorkingBuffer");
        bFailed = true;
    }
    if (pBuffer)
        pLog->Write(22, "BruloStorage::Run Memory allocation %p", static_cast<void*>(pBuffer.get()));
    // With a header, part 1 is kept for it: the finished header comes after the data and goes
    // last. Data parts start at 2 whenever the header is stored, so no fetched data is skipped.
    int iIndex = m_bHasHeader ? 2 : 1;
    uint64_t iSent = 0;
    bool bReauthed = false;
    while (!bFailed)
    {
        if (m_bAbort)
        {
            pLog->Write(22, "BruloStorage::Run-XXX aborting loop");
            bFailed = true;
            break;
        }
        size_t k = GetDataToSend(pBuffer.get(), kPartBytes, iIndex);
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
                iIndex = 1;
                k = GetDataToSend(pBuffer.get(), kPartBytes, 1);
            }
            if (k == 0)
                break;
        }
        pLog->Write(22, "BruloStorage::Run Got data for sending of %d", int(k));
        std::string sJson = "{\"PK_Store\":" + sPK_Store + ",\"Key\":" + sKey + ",\"PK_Device\":" + sDevice +
                            ",\"PK_Account\":" + std::to_string(pEngine->m_iPK_Account_get()) +
                            ",\"PK_User\": " + std::to_string(m_iPK_User) +
                            ",\"PK_StorageType\":" + std::to_string(m_iStorageType) +
                            ",\"Format\":" + json::JsonObject(m_sFormat).toString(JSON_C_TO_STRING_PLAIN) +
                            ",\"Filesize\":" + std::to_string(k) + ",\"Index\":" + std::to_string(iIndex) + "}";
        long lStatus = SendPart(sSessionServer, sSessionId, sJson, pBuffer.get(), uint32_t(k), iIndex);
        if (lStatus == 401 && !bReauthed)
        {
            // The part is still whole in the buffer: send it once more with a fresh session.
            bReauthed = true;
            std::string sNewSession, sNewServer;
            if (pEngine->GetDeviceSessionKey(sSessionServer, true, sNewSession, sNewServer) == 0 &&
                !sNewSession.empty())
            {
                sSessionId = sNewSession;
                lStatus = SendPart(sSessionServer, sSessionId, sJson, pBuffer.get(), uint32_t(k), iIndex);
            }
        }
        if (lStatus != 200)
        {
            bFailed = true;
            break;
        }
        iSent += k;
        if (iIndex == 1 && m_bHasHeader && m_pCircularBuffer->m_bEndOfStream)
            break;  // the header goes last
        ++iIndex;
    }
    pBuffer.reset();
    if (!bFailed && iSent != m_sBytesSent_Total)
        pLog->Write(1, "BruloStorage::Run Sent size %d is not the same with received size %d", int(iSent),
                    int(m_sBytesSent_Total));
    if (!bFailed && iSent == 0)
    {
        // An empty stream is not an archive.
        pLog->Write(1, "BruloStorage::Run no data was sent");
        bFailed = true;
    }
    if (!bFailed)
    {
        pLog->Write(22, "BruloStorage::Run Upload Success");
        const std::string sQuery = "/storage/storage/finalize/filepart/upload?PK_Device=" + sDevice +
                                   "&PK_Store=" + sPK_Store + "&Key=";
        const std::string sRest = "&UploadStatus=3&Filesize=" + std::to_string(m_sBytesSent_Total);
        int iFinal = ServiceRequest("https://" + sSessionServer + sQuery + StringUtils::URLEncode(sKey) + sRest,
                                    sSessionId, "POST", 0, sReply);
        if (iFinal == 401)
        {
            std::string sNewSession, sNewServer;
            if (pEngine->GetDeviceSessionKey(sSessionServer, true, sNewSession, sNewServer) == 0 &&
                !sNewSession.empty())
            {
                sSessionId = sNewSession;
                iFinal = ServiceRequest("https://" + sSessionServer + sQuery + StringUtils::URLEncode(sKey) + sRest,
                                        sSessionId, "POST", 20, sReply);
            }
        }
        if (iFinal != 200)
        {
            // An item never finalized is not stored: it is deleted like any failed upload.
            pLog->Write(1, "BruloStorage::Run %d for %s failed on updating Brulo upload status", iFinal,
                        ("https://" + sSessionServer + sQuery + "***" + sRest).c_str());
            bFailed = true;
        }
    }
    if (bFailed)
    {
        pLog->Write(22, "BruloStorage::Run Upload Failed");
        if (m_iPK_Store != 0)
        {
            const int iDelete = ServiceRequest(sDeleteUrl, sSessionId, "DELETE", 20, sReply);
            if (iDelete != 200)
                pLog->Write(1, "BruloStorage::Run %d for %s failed on deleting Brulo storage item", iDelete,
                            sLoggedDelete.c_str());
        }
        m_iPK_Store_set(0);
        m_eStorageState_set(Failed);
    }
    pLog->Write(22, "BruloStorage::Run Finished %d", 0);
    Ended();
    (void)sServer;
}
}  // namespace HX
