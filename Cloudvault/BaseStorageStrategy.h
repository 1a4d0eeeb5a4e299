// storage::BaseStorageStrategy: what every back-end strategy shares: its libcurl easy handle,
// the reply-collecting write callback, and the one way a request is made on that handle.
//
// Each strategy owns its handle for its whole life and makes one request at a time on it. After
// every request the header list is freed and the handle reset, so two requests in a row share no
// option (header, body, method), while its connections stay open for the next one. Peers and
// host names are verified on every request (the system's CAs plus the extra CA file of the
// settings), and only http and https are spoken.
#ifndef CLOUDVAULT_BASESTORAGESTRATEGY_H
#define CLOUDVAULT_BASESTORAGESTRATEGY_H

#include <curl/curl.h>
#include <stddef.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace storage
{
class BaseStorageStrategy
{
public:
    // Makes the easy handle; m_pCurl stays null when libcurl cannot make one.
    BaseStorageStrategy();
    virtual ~BaseStorageStrategy();

    BaseStorageStrategy(const BaseStorageStrategy&) = delete;
    BaseStorageStrategy& operator=(const BaseStorageStrategy&) = delete;

    // libcurl write callback: appends the uSize * uCount bytes at pData (zero bytes included) to
    // the std::string at pUserData when it is not null; returns uSize * uCount in every case.
    static size_t write_data(void* pData, size_t uSize, size_t uCount, void* pUserData);

    // The error text of a strategy without an easy handle.
    static const char* const kNoCurl;  // "curl object not initialized"

protected:
    // One request. Only what is set is sent.
    struct Request
    {
        std::string sMethod = "GET";       // GET, POST, PUT, DELETE, MKCOL, PROPFIND, PROPPATCH, ...
        std::string sUrl;
        std::vector<std::string> vHeaders;  // header lines, sent in this order
        bool bBody = false;                 // send sBody (POST fields, or the body of another method)
        std::string sBody;
        curl_read_callback pReadFunction = nullptr;  // content read from pReadData (PUT, or another
        void* pReadData = nullptr;                   // method with a streamed body)
        curl_off_t iInFileSize = -1;                 // content size; -1 when unknown (chunked)
        curl_httppost* pForm = nullptr;              // multipart form of a POST; the caller frees it.
                                                     // A streamed part reads through pReadFunction.
        std::string sUserPwd;                        // "user:password" for basic authentication
        bool bReadHeaders = false;  // collect the reply's status and header lines into Reply::sHeaders,
        bool bHeaderInBody = true;  // and then also ahead of the body in Reply::sBody
        long lTimeout = 0;          // seconds for the whole transfer; 0 for none
        long lConnectTimeout = 0;   // seconds to connect; 0 for libcurl's default
        long lLowSpeedLimit = 0;    // bytes per second below which, for lLowSpeedTime seconds,
        long lLowSpeedTime = 0;     // the transfer is given up; 0 for none
    };

    struct Reply
    {
        std::string sBody;
        std::string sHeaders;
        CURLcode result = CURLE_OK;
    };

    // Makes the request on m_pCurl. lCode receives the HTTP status of the final reply (0 without a
    // handle or such a reply, also after an interim "100 Continue"). True when the transfer completed and the status is one of vExpected; otherwise
    // sError is libcurl's text for the transfer result (or kNoCurl). The reply is filled either
    // way, so the caller can read the back end's own error detail from it.
    bool performRequest(const Request& request, Reply& reply, std::initializer_list<long> vExpected, long& lCode,
                        std::string& sError);

    // After a failed request: the back end's own detail (pDetail of the reply's body, when the
    // body is not empty and pDetail is given) replaces sError; with sLogFormat (a level-1 line
    // taking the error text and then the libcurl result as "%s" and "%d"), the failure is logged.
    static void noteFailure(const Reply& reply, std::string (*pDetail)(const std::string&), std::string& sError,
                            const char* sLogFormat = nullptr);

    CURL* m_pCurl;
};
}  // namespace storage

#endif
