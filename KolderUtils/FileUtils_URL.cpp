// FileUtils::ReadURL: the one-call HTTP(S) fetch.
//
// Every call makes and releases its own libcurl handle, header list and form, so calls share
// nothing and any thread may fetch at any time. Timeouts never use signals (the programs are
// multi-threaded). libcurl's global initialisation is the program's business.

// The form-add interface is the one the callers' part records map onto; libcurl marks it as
// superseded.
#define CURL_DISABLE_DEPRECATION 1

#include <curl/curl.h>
#include <stdlib.h>
#include <string.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "FileUtils.h"
#include "KolderTls.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"

namespace
{
// Seconds for a whole transfer when the caller does not say; the mobile link is much slower.
constexpr int kDefaultTimeout = 15;
constexpr int kMobileTimeout = 60;
// How much of a failing answer's body reaches the log: enough to recognise an error page or a
// JSON error object, not enough to copy tokens or personal data that a body may carry.
constexpr size_t kLoggedBodyBytes = 48;

// libcurl's write function: collects the body into the std::string at pCollector. Never refuses.
size_t write_data_readurl(void* pData, size_t iSize, size_t iCount, void* pCollector)
{
    size_t n = iSize * iCount;
    static_cast<std::string*>(pCollector)->append(static_cast<const char*>(pData), n);
    return n;
}

// "***" for a credential that was given, "" for none: the log tells whether one was sent.
const char* Masked(const std::string& s)
{
    return s.empty() ? "" : "***";
}

// The URL as it may be logged: any "user:password@" of its authority as "***@", and the values
// of its query that the masking rule calls secret as "***".
std::string UrlForLog(const std::string& sUrl)
{
    std::string::size_type start = sUrl.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::string::size_type end = sUrl.find_first_of("/?#", start);
    std::string::size_type at = sUrl.rfind('@', end == std::string::npos ? std::string::npos : end);
    std::string sMasked = sUrl;
    if (at != std::string::npos && at >= start)
        sMasked = sUrl.substr(0, start) + "***" + sUrl.substr(at);
    sMasked = SecretMask::MaskTarget(sMasked);
    // A stored item's "Key" opens the item: its value is not logged either.
    const std::string::size_type iQuery = sMasked.find('?');
    for (std::string::size_type i = iQuery; i != std::string::npos && i + 5 <= sMasked.size();
         i = sMasked.find('&', i + 1))
    {
        if (sMasked.compare(i + 1, 4, "Key=") != 0)
            continue;
        const std::string::size_type iEnd = sMasked.find_first_of("&#", i + 5);
        sMasked.replace(i + 5, (iEnd == std::string::npos ? sMasked.size() : iEnd) - (i + 5), "***");
    }
    return sMasked;
}

// The first bytes of a body, printable ASCII only (others become "."), for a log line.
std::string BodyHead(const std::string& sBody)
{
    std::string s = sBody.substr(0, kLoggedBodyBytes);
    for (char& c : s)
        if (c < 0x20 || c > 0x7e)
            c = '.';
    return s;
}

struct CurlDeleter
{
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct SlistDeleter
{
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

// The host of a URL (or a bare host name), lower case, without credentials, port or final dot.
std::string UrlHost(const std::string& sUrl)
{
    size_t iStart = sUrl.find("://");
    iStart = iStart == std::string::npos ? 0 : iStart + 3;
    const size_t iEnd = sUrl.find_first_of("/?#", iStart);
    std::string sHost = sUrl.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart);
    const size_t iAt = sHost.rfind('@');
    if (iAt != std::string::npos)
        sHost.erase(0, iAt + 1);
    const size_t iColon = sHost.find(':');
    if (iColon != std::string::npos)
        sHost.erase(iColon);
    while (!sHost.empty() && sHost.back() == '.')
        sHost.pop_back();
    for (char& c : sHost)
        c = char(tolower(static_cast<unsigned char>(c)));
    return sHost;
}

// Says once per host that a placeholder server is not asked.
void SayPlaceholderOnce(const std::string& sHost)
{
    static std::mutex s_mutex;
    static std::set<std::string> s_said;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_said.insert(sHost).second)
            return;
    }
    HX::LoggerWrapper::GetInstance()->Write(2, "FileUtils::ReadURL no server is set up for %s: its requests are not sent",
                                            sHost.c_str());
}
}  // namespace

bool FileUtils::IsPlaceholderUrl(const std::string& sUrl)
{
    static const std::string kDomain = ".invalid";
    const std::string sHost = UrlHost(sUrl);
    return sHost == "invalid" ||
           (sHost.size() > kDomain.size() && sHost.compare(sHost.size() - kDomain.size(), kDomain.size(), kDomain) == 0);
}

char* FileUtils::ReadURL(std::string sUrl, unsigned int& iSize, bool bTerminate, std::string sUser,
                         std::string sPass, int iTimeout, int /*iUnused*/, int* piResult,
                         structPostVariables* pPostVariables, int iNumPostVariables, std::string sSession,
                         std::string sMethod)
{
    iSize = 0;
    (void)bTerminate;  // the returned buffer always ends with a zero byte after the body
    if (IsPlaceholderUrl(sUrl))
    {
        SayPlaceholderOnce(UrlHost(sUrl));
        if (piResult)
            *piResult = CURLE_COULDNT_RESOLVE_HOST;
        return nullptr;
    }
    // The form and the header list must outlive the handle that points at them, so they are
    // declared first and released last.
    std::unique_ptr<curl_httppost, void (*)(curl_httppost*)> form(nullptr, curl_formfree);
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "FileUtils::ReadURL can't start curl %s", UrlForLog(sUrl).c_str());
        if (piResult)
            *piResult = CURLE_FAILED_INIT;
        return nullptr;
    }
    CURL* h = curl.get();

    curl_httppost* pFirst = nullptr;
    curl_httppost* pLast = nullptr;
    if (pPostVariables && iNumPostVariables > 0)
    {
        for (int i = 0; i < iNumPostVariables; ++i)
        {
            structPostVariables& part = pPostVariables[i];
            if (!part.m_pName || !part.m_pValue)
                continue;
            if (part.m_dwLength == 0)
                part.m_dwLength = static_cast<uint32_t>(strlen(part.m_pValue));
            // libcurl announces a file name only for a part whose contents are a buffer (or a
            // file); a file name given with copied contents would be dropped without a word. The
            // buffer is the caller's record, alive until the request has ended.
            curl_forms args[6];
            int n = 0;
            if (part.m_pFileName)
            {
                args[n++] = {CURLFORM_BUFFER, part.m_pFileName};
                args[n++] = {CURLFORM_BUFFERPTR, part.m_pValue};
                args[n++] = {CURLFORM_BUFFERLENGTH, reinterpret_cast<const char*>(uintptr_t(part.m_dwLength))};
            }
            else
            {
                args[n++] = {CURLFORM_COPYCONTENTS, part.m_pValue};
                args[n++] = {CURLFORM_CONTENTSLENGTH, reinterpret_cast<const char*>(uintptr_t(part.m_dwLength))};
            }
            if (part.m_pContentType)
                args[n++] = {CURLFORM_CONTENTTYPE, part.m_pContentType};
            args[n] = {CURLFORM_END, nullptr};
            CURLFORMcode rc =
                curl_formadd(&pFirst, &pLast, CURLFORM_COPYNAME, part.m_pName, CURLFORM_ARRAY, args, CURLFORM_END);
            if (rc != CURL_FORMADD_OK)
                HX::LoggerWrapper::GetInstance()->Write(1, "FileUtils::ReadURL cannot add form part %s: %d",
                                                        part.m_pName, int(rc));
        }
        form.reset(pFirst);
        if (pFirst)
            curl_easy_setopt(h, CURLOPT_HTTPPOST, pFirst);
    }
    if (!sMethod.empty())
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, sMethod.c_str());

    std::string sBody;
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sBody);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_data_readurl);

    // A time-out of 0 does not mean "wait forever": a peer that never answers would hold the
    // calling thread for good.
    int iDefault = FileExists("/tmp/.using_3g") ? kMobileTimeout : kDefaultTimeout;
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(iTimeout > 0 ? iTimeout : iDefault));

    curl_easy_setopt(h, CURLOPT_URL, sUrl.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    // Peers are verified and only http and https are spoken; redirections are not followed.
    KolderTls::Apply(h);
    KolderTls::AllowHttpOnly(h);
    if (!sUser.empty())
        curl_easy_setopt(h, CURLOPT_USERNAME, sUser.c_str());
    if (!sPass.empty())
        curl_easy_setopt(h, CURLOPT_PASSWORD, sPass.c_str());

    if (!sSession.empty())
    {
        curl_slist* p = curl_slist_append(nullptr, ("BruloSession:" + sSession).c_str());
        curl_slist* p2 = p ? curl_slist_append(p, "Expect:") : nullptr;
        headers.reset(p2 ? p2 : p);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }

    std::string sLogUrl = UrlForLog(sUrl);
    HX::LoggerWrapper::GetInstance()->Write(10, "FileUtils::ReadURL starting user:%s pass:%s %s", Masked(sUser),
                                            Masked(sPass), sLogUrl.c_str());

    CURLcode res = curl_easy_perform(h);
    long lStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lStatus);
    if (piResult)
        *piResult = res != CURLE_OK ? int(res) : int(lStatus);

    bool bSuccess = res == CURLE_OK && lStatus >= 200 && lStatus <= 299;
    if (!bSuccess)
    {
        HX::LoggerWrapper::GetInstance()->Write(
            1, "FileUtils::ReadURL %d/resp:%d user:%s pass:%s size %d %s response: %s", int(res), int(lStatus),
            Masked(sUser), Masked(sPass), int(sBody.size()), sLogUrl.c_str(),
            BodyHead(SecretMask::MaskStorageKeys(sBody)).c_str());
        return nullptr;
    }
    HX::LoggerWrapper::GetInstance()->Write(10, "FileUtils::ReadURL resp:%d size %d %s", int(lStatus),
                                            int(sBody.size()), sLogUrl.c_str());

    // One byte more than the body, always: an empty body still gives a buffer, and a terminated
    // one has its zero byte.
    char* pResult = static_cast<char*>(malloc(sBody.size() + 1));
    if (!pResult)
        return nullptr;
    memcpy(pResult, sBody.data(), sBody.size());
    pResult[sBody.size()] = 0;
    iSize = static_cast<unsigned int>(sBody.size());
    return pResult;
}

char* FileUtils::ReadURL(std::string sUrl, std::string sBackupUrl, unsigned int& iSize, bool bTerminate,
                         std::string sUser, std::string sPass, int iTimeout, int iUnused, int* piResult,
                         structPostVariables* /*pPostVariables*/, int /*iNumPostVariables*/)
{
    char* p = ReadURL(sUrl, iSize, bTerminate, sUser, sPass, iTimeout, iUnused, piResult);
    if (p)
        return p;
    HX::LoggerWrapper::GetInstance()->Write(10, "FileUtils::ReadURL %s failed retrying", UrlForLog(sUrl).c_str());
    return ReadURL(sBackupUrl, iSize, bTerminate, sUser, sPass, iTimeout, iUnused, piResult);
}
