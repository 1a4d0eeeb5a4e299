#define CURL_DISABLE_DEPRECATION 1
#include "AmbrelStorageCore.h"

#include <curl/curl.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "AmbrelStorage.h"
#include "HttpText.h"
#include "KolderClock.h"
#include "KolderTls.h"
#include "LoggerWrapper.h"

namespace storage
{
namespace
{
bool Aborted(const AmbrelTransfer* pTransfer)
{
    return !pTransfer || (pTransfer->pOwner && pTransfer->pOwner->m_bAbort);
}
}  // namespace

void AmbrelStorageCore::setRequestMethod(void* pCurl, ActionType eAction)
{
    CURL* h = static_cast<CURL*>(pCurl);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, getHeaderData);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, getS3Data);
    switch (eAction)
    {
    case CreateBucket:
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, setCreateBucketData);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(0));
        break;
    case GetBucket:
    case GetObject:
    case ListObjects:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    case DeleteBucket:
    case Delete:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case Put:
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, setPutData);
        break;
    case Post:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "POST");
        break;
    case Head:
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        break;
    }
}

int AmbrelStorageCore::ExecuteRequest(HX::AmbrelStorage* pOwner, int, const std::string& sUrl, ActionType eAction,
                                      std::string& sHeadersOut, std::string& sBodyOut, HeaderMap& mapHeaders,
                                      const std::string& sAuthorization, const std::string& sBody, FILE* pFile,
                                      const unsigned char* pData, size_t iLength)
{
    if (sUrl.empty() || sAuthorization.empty())
        return -1;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> pCurl(curl_easy_init(), &curl_easy_cleanup);
    if (!pCurl)
        return -1;
    CURL* h = pCurl.get();
    AmbrelTransfer transfer;
    transfer.pOwner = pOwner;
    setRequestMethod(h, eAction);
    curl_easy_setopt(h, CURLOPT_URL, sUrl.c_str());
    if (!sBody.empty())
    {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, sBody.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(sBody.size()));
    }
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // No request may wait for ever: a store that stops answering or reading is given up.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    KolderTls::AllowHttpOnly(h);
    KolderTls::Apply(h);
    if (eAction == Put)
    {
        if (pFile)
        {
            transfer.pFile = pFile;
            curl_easy_setopt(h, CURLOPT_READFUNCTION, setPutFileData);
        }
        else
        {
            transfer.pData = pData;
            transfer.iSize = iLength;
        }
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(iLength));
    }
    mapHeaders.emplace("Authorization", sAuthorization);
    // Empty entries keep libcurl from adding these two of its own; they are not signed.
    if (mapHeaders.find("Accept") == mapHeaders.end())
        mapHeaders.emplace("Accept", "");
    if (mapHeaders.find("Pragma") == mapHeaders.end())
        mapHeaders.emplace("Pragma", "");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> pHeaders(
        helpers::addHeadersToCurlSList(nullptr, mapHeaders), &curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, pHeaders.get());

    const CURLcode res = curl_easy_perform(h);
    long lStatus = -1;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lStatus) != CURLE_OK)
        lStatus = -1;
    sHeadersOut = transfer.sHeaders;
    sBodyOut = transfer.sBody;
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    if (res != CURLE_OK)
        pLog->Write(1, "curl_easy_perform() failed: %s", curl_easy_strerror(res));
    if (lStatus < 200 || lStatus > 299 || res == CURLE_ABORTED_BY_CALLBACK)
    {
        pLog->Write(1, "AmbrelStorage::ExecuteRequest failed with Header: %s", sHeadersOut.c_str());
        pLog->Write(1, "AmbrelStorage::ExecuteRequest failed with Body: %s",
                    helpers::MaskedStoreReply(sBodyOut).c_str());
        pLog->Write(1, "curl_easy_perform() failed: %d error: %s", int(lStatus), sHeadersOut.c_str());
    }
    return int(lStatus);
}

size_t AmbrelStorageCore::setCreateBucketData(char*, size_t, size_t, void*)
{
    return 0;
}

size_t AmbrelStorageCore::setPutData(char* pDest, size_t iSize, size_t iCount, void* pTransfer)
{
    AmbrelTransfer* t = static_cast<AmbrelTransfer*>(pTransfer);
    if (Aborted(t))
        return t ? CURL_READFUNC_ABORT : 0;
    const size_t n = std::min(iSize * iCount, t->iSize - t->iOffset);
    if (n)
        memcpy(pDest, t->pData + t->iOffset, n);
    t->iOffset += n;
    return n;
}

size_t AmbrelStorageCore::setPutFileData(char* pDest, size_t iSize, size_t iCount, void* pTransfer)
{
    AmbrelTransfer* t = static_cast<AmbrelTransfer*>(pTransfer);
    if (Aborted(t))
        return t ? CURL_READFUNC_ABORT : 0;
    return fread(pDest, iSize, iCount, t->pFile) * iSize;
}

size_t AmbrelStorageCore::getHeaderData(char* pData, size_t iSize, size_t iCount, void* pTransfer)
{
    AmbrelTransfer* t = static_cast<AmbrelTransfer*>(pTransfer);
    if (Aborted(t))
        return 0;
    t->sHeaders.append(pData, iSize * iCount);
    return iSize * iCount;
}

size_t AmbrelStorageCore::getS3Data(char* pData, size_t iSize, size_t iCount, void* pTransfer)
{
    AmbrelTransfer* t = static_cast<AmbrelTransfer*>(pTransfer);
    if (Aborted(t))
        return 0;
    // A reply larger than any the store sends for these requests is refused.
    if (t->sBody.size() + iSize * iCount > 1 << 20)
        return 0;
    t->sBody.append(pData, iSize * iCount);
    return iSize * iCount;
}
}  // namespace storage

namespace helpers
{
std::string Date()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = KolderClock::Now();
    struct tm tmUtc;
    gmtime_r(&t, &tmUtc);
    char sDate[64];
    snprintf(sDate, sizeof(sDate), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tmUtc.tm_wday], tmUtc.tm_mday,
             kMonths[tmUtc.tm_mon], tmUtc.tm_year + 1900, tmUtc.tm_hour, tmUtc.tm_min, tmUtc.tm_sec);
    return sDate;
}

curl_slist* addHeadersToCurlSList(curl_slist* pList, const storage::HeaderMap& mapHeaders)
{
    for (const auto& header : mapHeaders)
    {
        const std::string sLine = header.second.empty() ? header.first + ":" : header.first + ": " + header.second;
        curl_slist* pNew = curl_slist_append(pList, sLine.c_str());
        if (pNew)
            pList = pNew;
    }
    return pList;
}

bool UrlText(const std::string& s, size_t iMax)
{
    if (s.empty() || s.size() > iMax || s.find("..") != std::string::npos)
        return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7f || c == '#' || c == '"' || c == '\\')
            return false;
    return true;
}

bool HostText(const std::string& s)
{
    return UrlText(s, 255) && s.find_first_of("/?@&") == std::string::npos;
}

std::string ETagOf(const std::string& sHeaders)
{
    std::string sValue = utils::getHTTPHeaderValue(sHeaders, "ETag");
    if (sValue.size() >= 2 && sValue.front() == '"' && sValue.back() == '"')
        sValue = sValue.substr(1, sValue.size() - 2);
    return UrlText(sValue, 256) && sValue.find_first_of("<>&") == std::string::npos ? sValue : "";
}

std::string MaskedStoreReply(const std::string& sText)
{
    static const std::string kOpen = "<SignatureProvided>";
    static const std::string kClose = "</SignatureProvided>";
    std::string s = sText;
    size_t i = 0;
    while ((i = s.find(kOpen, i)) != std::string::npos)
    {
        const size_t b = i + kOpen.size();
        const size_t e = s.find(kClose, b);
        s.replace(b, (e == std::string::npos ? s.size() : e) - b, "***");
        i = b;
    }
    return s;
}
}  // namespace helpers
