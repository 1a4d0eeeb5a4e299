// The multipart form of a transcoding job is a curl_httppost, made with curl_formadd.
#define CURL_DISABLE_DEPRECATION 1
#include "BaseStorageStrategy.h"

#include <algorithm>
#include <memory>

#include "KolderTls.h"
#include "LoggerWrapper.h"

namespace storage
{
const char* const BaseStorageStrategy::kNoCurl = "curl object not initialized";

BaseStorageStrategy::BaseStorageStrategy() : m_pCurl(curl_easy_init()) {}

BaseStorageStrategy::~BaseStorageStrategy()
{
    if (m_pCurl)
        curl_easy_cleanup(m_pCurl);
}

size_t BaseStorageStrategy::write_data(void* pData, size_t uSize, size_t uCount, void* pUserData)
{
    const size_t uBytes = uSize * uCount;
    if (pUserData && uBytes)
        static_cast<std::string*>(pUserData)->append(static_cast<const char*>(pData), uBytes);
    return uBytes;
}

bool BaseStorageStrategy::performRequest(const Request& request, Reply& reply, std::initializer_list<long> vExpected,
                                         long& lCode, std::string& sError)
{
    reply = Reply();
    if (!m_pCurl)
    {
        lCode = 0;
        sError = kNoCurl;
        reply.result = CURLE_FAILED_INIT;
        return false;
    }
    struct SlistFree
    {
        void operator()(curl_slist* p) const { curl_slist_free_all(p); }
    };
    std::unique_ptr<curl_slist, SlistFree> pHeaders;
    for (const std::string& sLine : request.vHeaders)
    {
        curl_slist* p = curl_slist_append(pHeaders.get(), sLine.c_str());
        if (!p)
            break;
        pHeaders.release();
        pHeaders.reset(p);
    }

    CURL* h = m_pCurl;
    // The TLS policy and the allowed protocols are set first, so that nothing below can be sent
    // to an unverified peer.
    CURLcode rc = KolderTls::Apply(h);
    if (rc == CURLE_OK)
        rc = KolderTls::AllowHttpOnly(h);
    if (rc == CURLE_OK)
    {
        curl_easy_setopt(h, CURLOPT_URL, request.sUrl.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        if (!request.sUserPwd.empty())
            curl_easy_setopt(h, CURLOPT_USERPWD, request.sUserPwd.c_str());
        if (pHeaders)
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, pHeaders.get());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &BaseStorageStrategy::write_data);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.sBody);
        if (request.bReadHeaders)
        {
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &BaseStorageStrategy::write_data);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.sHeaders);
            if (request.bHeaderInBody)
                curl_easy_setopt(h, CURLOPT_HEADER, 1L);
        }

        const std::string& m = request.sMethod;
        if (m == "POST" && request.pForm)
        {
            // A multipart form; a streamed part of it takes its bytes from the read function.
            curl_easy_setopt(h, CURLOPT_HTTPPOST, request.pForm);
            if (request.pReadFunction)
                curl_easy_setopt(h, CURLOPT_READFUNCTION, request.pReadFunction);
        }
        else if (request.pReadFunction)
        {
            // A streamed body: an upload, PUT unless another method is named.
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, request.pReadFunction);
            curl_easy_setopt(h, CURLOPT_READDATA, request.pReadData);
            if (request.iInFileSize >= 0)
                curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, request.iInFileSize);
            if (m != "PUT")
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
        }
        else if (m == "POST")
        {
            // A POST without fields still sends an empty body rather than reading stdin.
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.sBody.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.sBody.c_str());
        }
        else
        {
            if (m != "GET")
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
            if (request.bBody)
            {
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.sBody.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.sBody.c_str());
            }
        }
        if (request.lTimeout > 0)
            curl_easy_setopt(h, CURLOPT_TIMEOUT, request.lTimeout);
        if (request.lConnectTimeout > 0)
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.lConnectTimeout);
        if (request.lLowSpeedLimit > 0 && request.lLowSpeedTime > 0)
        {
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.lLowSpeedLimit);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.lLowSpeedTime);
        }
        rc = curl_easy_perform(h);
    }
    long lStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lStatus);
    // An interim "100 Continue" is no answer: a connection dropped after it has no status.
    if (lStatus < 200)
        lStatus = 0;
    lCode = lStatus;
    reply.result = rc;

    // Nothing of this request may reach the next one: the list goes, the handle starts from
    // default options (its connection cache stays).
    curl_easy_reset(h);
    pHeaders.reset();

    const bool bOk = rc == CURLE_OK && std::find(vExpected.begin(), vExpected.end(), lStatus) != vExpected.end();
    if (!bOk)
        sError = curl_easy_strerror(rc);
    return bOk;
}
void BaseStorageStrategy::noteFailure(const Reply& reply, std::string (*pDetail)(const std::string&),
                                      std::string& sError, const char* sLogFormat)
{
    if (pDetail && !reply.sBody.empty())
        sError = pDetail(reply.sBody);
    if (sLogFormat)
        HX::LoggerWrapper::GetInstance()->Write(1, sLogFormat, sError.c_str(), static_cast<int>(reply.result));
}
}  // namespace storage
