// The multipart form is handed over through an option libcurl marks as superseded.
#define CURL_DISABLE_DEPRECATION 1

#include "Curl.h"

#include <curl/curl.h>

#include <cstdio>
#include <utility>

#include "CurlHttpPost.h"
#include "CurlSlist.h"
#include "KolderTls.h"

namespace curl
{
namespace
{
// Names of the CurlCode values, indexed by value.
const char* const kCurlCodeNames[] = {
    "CurlCodeOK",
    "CurlCodeUnsupportedProtocol",
    "CurlCodeFailedInit",
    "CurlCodeUrlMalformat",
    "CurlCodeCouldntResolveHost",
    "CurlCodeCouldntResolveProxy",
    "CurlCodeCouldntConnect",
    "CurlCodeFtpWeirdServerReply",
    "CurlCodeRemoteAccessDenied",
    "CurlCodeFtpAcceptFailed",
    "CurlCodeFtpWeirdPassReply",
    "CurlCodeFtpAcceptTimeout",
    "CurlCodeFtpWeirdPasvReply",
    "CurlCodeFtpWeird227Format",
    "CurlCodeFtpCantGetHost",
    "CurlCodeHttp2",
    "CurlCodeFtpCouldntSetType",
    "CurlCodePartialFile",
    "CurlCodeFtpCouldntRetrFile",
    "CurlCodeObsolete20",
    "CurlCodeQuoteError",
    "CurlCodeHttpReturnedError",
    "CurlCodeWriteError",
    "CurlCodeObsolete24",
    "CurlCodeUploadFailed",
    "CurlCodeReadError",
    "CurlCodeOutOfMemory",
    "CurlCodeOperationTimedout",
    "CurlCodeObsolete29",
    "CurlCodeFtpPortFailed",
    "CurlCodeFtpCouldntUseRest",
    "CurlCodeObsolete32",
    "CurlCodeRangeError",
    "CurlCodeHttpPostError",
    "CurlCodeSslConnectError",
    "CurlCodeBadDownloadResume",
    "CurlCodeFileCouldntReadFile",
    "CurlCodeLdapCannotBind",
    "CurlCodeLdapSearchFailed",
    "CurlCodeObsolete40",
    "CurlCodeFunctionNotFound",
    "CurlCodeAbortedByCallback",
    "CurlCodeBadFunctionArgument",
    "CurlCodeObsolete44",
    "CurlCodeInterfaceFailed",
    "CurlCodeObsolete46",
    "CurlCodeTooManyRedirects",
    "CurlCodeUnknownOption",
    "CurlCodeTelnetOptionSyntax",
    "CurlCodeObsolete50",
    "CurlCodePeerFailedVerification",
    "CurlCodeGotNothing",
    "CurlCodeSslEngineNotfound",
    "CurlCodeSslEngineSetfailed",
    "CurlCodeSendError",
    "CurlCodeRecvError",
    "CurlCodeObsolete57",
    "CurlCodeSslCertProblem",
    "CurlCodeSslCipher",
    "CurlCodeSslCacert",
    "CurlCodeBadContentEncoding",
    "CurlCodeLdapInvalidUrl",
    "CurlCodeFilesizeExceeded",
    "CurlCodeUseSslFailed",
    "CurlCodeSendFailRewind",
    "CurlCodeSslEngineInitfailed",
    "CurlCodeLoginDenied",
    "CurlCodeTFtpNotfound",
    "CurlCodeTFtpPerm",
    "CurlCodeRemoteDiskFull",
    "CurlCodeTFtpIllegal",
    "CurlCodeTFtpUnknownId",
    "CurlCodeRemoteFileExists",
    "CurlCodeTFtpNosuchUser",
    "CurlCodeConvFailed",
    "CurlCodeConvReqd",
    "CurlCodeSslCacertBadfile",
    "CurlCodeRemoteFileNotFound",
    "CurlCodeSsh",
    "CurlCodeSslShutdownFailed",
    "CurlCodeAgain",
    "CurlCodeSslCrlBadfile",
    "CurlCodeSslIssuerError",
    "CurlCodeFtpPretFailed",
    "CurlCodeRtspCseqError",
    "CurlCodeRtspSessionError",
    "CurlCodeFtpBadFileList",
    "CurlCodeChunkFailed",
    "CurlCodeNoConnectionAvailable",
    "CurlCodeSslPinnedPubKeyNotMatch",
    "CurlCodeSslInvalidCertStatus",
    "CurlCodeLast",
};
static_assert(sizeof(kCurlCodeNames) / sizeof(kCurlCodeNames[0]) == CurlCodeLast + 1,
              "one name per CurlCode");

struct HttpName
{
    HttpCode code;
    const char* name;
};

const HttpName kHttpNames[] = {
    {HttpCodeContinue, "HttpCodeContinue (100)"},
    {HttpCodeSwitchingProtocols, "HttpCodeSwitchingProtocols (101)"},
    {HttpCodeProcessing, "HttpCodeProcessing (102)"},
    {HttpCodeOK, "HttpCodeOK (200)"},
    {HttpCodeCreated, "HttpCodeCreated (201)"},
    {HttpCodeAccepted, "HttpCodeAccepted (202)"},
    {HttpCodeNonAuthoritative, "HttpCodeNonAuthoritative (203)"},
    {HttpCodeNoContent, "HttpCodeNoContent (204)"},
    {HttpCodeResetContent, "HttpCodeResetContent (205)"},
    {HttpCodePartialContent, "HttpCodePartialContent (206)"},
    {HttpCodeMultiStatus, "HttpCodeMultiStatus (207)"},
    {HttpCodeAlreadyReported, "HttpCodeAlreadyReported (208)"},
    {HttpCodeImUsed, "HttpCodeImUsed (226)"},
    {HttpCodeMultipleChoices, "HttpCodeMultipleChoices (300)"},
    {HttpCodeMovedPermanently, "HttpCodeMovedPermanently (301)"},
    {HttpCodeFound, "HttpCodeFound (302)"},
    {HttpCodeSeeOther, "HttpCodeSeeOther (303)"},
    {HttpCodeNotModified, "HttpCodeNotModified (304)"},
    {HttpCodeUseProxy, "HttpCodeUseProxy (305)"},
    {HttpCodeSwitchProxy, "HttpCodeSwitchProxy (306)"},
    {HttpCodeTemporaryRedirect, "HttpCodeTemporaryRedirect (307)"},
    {HttpCodePermanentRedirect, "HttpCodePermanentRedirect (308)"},
    {HttpCodeBadRequest, "HttpCodeBadRequest (400)"},
    {HttpCodeUnauthorized, "HttpCodeUnauthorized (401)"},
    {HttpCodePaymentRequired, "HttpCodePaymentRequired (402)"},
    {HttpCodeForbidden, "HttpCodeForbidden (403)"},
    {HttpCodeNotFound, "HttpCodeNotFound (404)"},
    {HttpCodeMethodNotAllowed, "HttpCodeMethodNotAllowed (405)"},
    {HttpCodeNotAcceptable, "HttpCodeNotAcceptable (406)"},
    {HttpCodeProxyAuthenticationRequired, "HttpCodeProxyAuthenticationRequired (407)"},
    {HttpCodeRequestTimeout, "HttpCodeRequestTimeout (408)"},
    {HttpCodeConflict, "HttpCodeConflict (409)"},
    {HttpCodeGone, "HttpCodeGone (410)"},
    {HttpCodeLengthRequired, "HttpCodeLengthRequired (411)"},
    {HttpCodePreconditionFailed, "HttpCodePreconditionFailed (412)"},
    {HttpCodeRequestEntityTooLarge, "HttpCodeRequestEntityTooLarge (413)"},
    {HttpCodeRequestUriTooLong, "HttpCodeRequestUriTooLong (414)"},
    {HttpCodeUnsupportedMediaType, "HttpCodeUnsupportedMediaType (415)"},
    {HttpCodeRequestRangeNotSatisfiable, "HttpCodeRequestRangeNotSatisfiable (416)"},
    {HttpCodeExpectationFailed, "HttpCodeExpectationFailed (417)"},
    {HttpCodeImATeaPot, "HttpCodeImATeaPot (418)"},
    {HttpCodeAuthenticationTimeout, "HttpCodeAuthenticationTimeout (419)"},
    {HttpCodeMethodFailure, "HttpCodeMethodFailure (420)"},
    {HttpCodeUnprocessableEntity, "HttpCodeUnprocessableEntity (422)"},
    {HttpCodeLocked, "HttpCodeLocked (423)"},
    {HttpCodeFailedDependency, "HttpCodeFailedDependency (424)"},
    {HttpCodeUpgradeRequired, "HttpCodeUpgradeRequired (426)"},
    {HttpCodePreconditionRequired, "HttpCodePreconditionRequired (428)"},
    {HttpCodeTooManyRequests, "HttpCodeTooManyRequests (429)"},
    {HttpCodeRequestHeaderFieldsTooLarg, "HttpCodeRequestHeaderFieldsTooLarg (431)"},
    {HttpCodeLoginTimeout, "HttpCodeLoginTimeout (440)"},
    {HttpCodeNoResponse, "HttpCodeNoResponse (444)"},
    {HttpCodeRetryWith, "HttpCodeRetryWith (449)"},
    {HttpCodeBlockedByParentalControls, "HttpCodeBlockedByParentalControls (450)"},
    {HttpCodeUnavailableForLegalReasons, "HttpCodeUnavailableForLegalReasons (451)"},
    {HttpCodeRequestHeaderTooLarge, "HttpCodeRequestHeaderTooLarge (494)"},
    {HttpCodeCertError, "HttpCodeCertError (495)"},
    {HttpCodeNotCert, "HttpCodeNotCert (496)"},
    {HttpCodeHttpToHttps, "HttpCodeHttpToHttps (497)"},
    {HttpCodeTokenExpired, "HttpCodeTokenExpired (498)"},
    {HttpCodeClientClosedRequest, "HttpCodeClientClosedRequest (499)"},
    {HttpCodeInternalServerError, "HttpCodeInternalServerError (500)"},
    {HttpCodeNotImplemented, "HttpCodeNotImplemented (501)"},
    {HttpCodeBadGateway, "HttpCodeBadGateway (502)"},
    {HttpCodeServiceUnavailable, "HttpCodeServiceUnavailable (503)"},
    {HttpCodeGatewayTimeout, "HttpCodeGatewayTimeout (504)"},
    {HttpCodeHttpVersionNotSupported, "HttpCodeHttpVersionNotSupported (505)"},
    {HttpCodeVariantAlsoNegotiates, "HttpCodeVariantAlsoNegotiates (506)"},
    {HttpCodeInsufficientStorage, "HttpCodeInsufficientStorage (507)"},
    {HttpCodeLoopDetected, "HttpCodeLoopDetected (508)"},
    {HttpCodeBandwidthLimitExceeded, "HttpCodeBandwidthLimitExceeded (509)"},
    {HttpCodeNotExtended, "HttpCodeNotExtended (510)"},
    {HttpCodeNetworkAuthenticationRequired, "HttpCodeNetworkAuthenticationRequired (511)"},
    {HttpCodeNetworkReadTimeoutError, "HttpCodeNetworkReadTimeoutError (598)"},
    {HttpCodeNetworkConnectTimeoutError, "HttpCodeNetworkConnectTimeoutError (599)"},
};

// libcurl's trace with the header lines and the data left out: they carry credentials and tokens.
int TraceNotesOnly(CURL*, curl_infotype type, char* pData, size_t size, void*)
{
    if (type == CURLINFO_TEXT)
        fwrite(pData, 1, size, stderr);
    return 0;
}

CURL* H(void* p)
{
    return static_cast<CURL*>(p);
}
}  // namespace

Curl::Curl() : m_pHandle(curl_easy_init())
{
    applySafeDefaults(m_pHandle);
}

Curl::Curl(void* pHandle) : m_pHandle(pHandle) {}

Curl::~Curl()
{
    if (m_pHandle)
        curl_easy_cleanup(H(m_pHandle));
}

Curl::Curl(Curl&& other) noexcept : m_pHandle(std::exchange(other.m_pHandle, nullptr)) {}

Curl& Curl::operator=(Curl&& other) noexcept
{
    if (this != &other)
    {
        if (m_pHandle)
            curl_easy_cleanup(H(m_pHandle));
        m_pHandle = std::exchange(other.m_pHandle, nullptr);
    }
    return *this;
}

void Curl::applySafeDefaults(void* pHandle)
{
    if (!pHandle)
        return;
    CURL* h = H(pHandle);
    KolderTls::Apply(h);
    KolderTls::AllowHttpOnly(h);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TraceNotesOnly);
}

bool Curl::isValid() const
{
    return m_pHandle != nullptr;
}

CurlCode Curl::perform()
{
    return convertCode(curl_easy_perform(H(m_pHandle)));
}

Curl Curl::clone() const
{
    CURL* pDup = m_pHandle ? curl_easy_duphandle(H(m_pHandle)) : nullptr;
    applySafeDefaults(pDup);
    return Curl(pDup);
}

void Curl::reset()
{
    if (!m_pHandle)
        return;
    curl_easy_reset(H(m_pHandle));
    applySafeDefaults(m_pHandle);
}

CurlCode Curl::receive(void* pBuffer, size_t length, size_t& received)
{
    received = 0;
    return convertCode(curl_easy_recv(H(m_pHandle), pBuffer, length, &received));
}

CurlCode Curl::send(const void* pData, size_t length, size_t& sent)
{
    sent = 0;
    return convertCode(curl_easy_send(H(m_pHandle), pData, length, &sent));
}

HttpCode Curl::getResponseCode() const
{
    long lCode = 0;
    if (curl_easy_getinfo(H(m_pHandle), CURLINFO_RESPONSE_CODE, &lCode) != CURLE_OK)
        return static_cast<HttpCode>(0);
    return static_cast<HttpCode>(lCode);
}

// libcurl reads a long for every number and bool option: never hand it an int through "...".
#define HX_SETOPT(option, value) convertCode(curl_easy_setopt(H(m_pHandle), option, value))

CurlCode Curl::setUrl(const std::string& sUrl)
{
    return HX_SETOPT(CURLOPT_URL, sUrl.c_str());
}

CurlCode Curl::setFollowLocation(bool b)
{
    return HX_SETOPT(CURLOPT_FOLLOWLOCATION, b ? 1L : 0L);
}

CurlCode Curl::setMaxRedirs(int i)
{
    return HX_SETOPT(CURLOPT_MAXREDIRS, static_cast<long>(i));
}

CurlCode Curl::setFetchHeader(bool b)
{
    return HX_SETOPT(CURLOPT_HEADER, b ? 1L : 0L);
}

CurlCode Curl::setFetchBody(bool b)
{
    return HX_SETOPT(CURLOPT_NOBODY, b ? 0L : 1L);
}

CurlCode Curl::setWriteFunction(WriteFunction fn)
{
    return HX_SETOPT(CURLOPT_WRITEFUNCTION, fn);
}

CurlCode Curl::setWriteData(void* p)
{
    return HX_SETOPT(CURLOPT_WRITEDATA, p);
}

CurlCode Curl::setWriteHeader(void* p)
{
    return HX_SETOPT(CURLOPT_HEADERDATA, p);
}

CurlCode Curl::setConnectOnly(bool b)
{
    return HX_SETOPT(CURLOPT_CONNECT_ONLY, b ? 1L : 0L);
}

CurlCode Curl::setPost(bool b)
{
    return HX_SETOPT(CURLOPT_POST, b ? 1L : 0L);
}

CurlCode Curl::setReadFunction(ReadFunction fn)
{
    return HX_SETOPT(CURLOPT_READFUNCTION, fn);
}

CurlCode Curl::setReadData(void* p)
{
    return HX_SETOPT(CURLOPT_READDATA, p);
}

CurlCode Curl::setNoSignal(bool b)
{
    return HX_SETOPT(CURLOPT_NOSIGNAL, b ? 1L : 0L);
}

CurlCode Curl::setSslVerifyHost(bool)
{
    // Callers ask to switch the check off for servers with self-made certificates; such a server
    // is trusted by naming its CA (KolderTls::SetExtraCaFile), never by not checking.
    return HX_SETOPT(CURLOPT_SSL_VERIFYHOST, 2L);
}

CurlCode Curl::setSslVerifyPeer(bool)
{
    return HX_SETOPT(CURLOPT_SSL_VERIFYPEER, 1L);
}

CurlCode Curl::setSslVersion(CurlSslVersion version)
{
    return HX_SETOPT(CURLOPT_SSLVERSION, static_cast<long>(version));
}

CurlCode Curl::setVerbose(bool b)
{
    return HX_SETOPT(CURLOPT_VERBOSE, b ? 1L : 0L);
}

CurlCode Curl::setHttpHeader(CurlSlist& list)
{
    return HX_SETOPT(CURLOPT_HTTPHEADER, list.m_pList);
}

CurlCode Curl::setHttpPost(CurlHttpPost& form)
{
    return HX_SETOPT(CURLOPT_HTTPPOST, form.m_pFirst);
}

CurlCode Curl::setHttpAuth(long lBits)
{
    return HX_SETOPT(CURLOPT_HTTPAUTH, lBits);
}

CurlCode Curl::setHttpGet(bool b)
{
    return HX_SETOPT(CURLOPT_HTTPGET, b ? 1L : 0L);
}

CurlCode Curl::setCustomRequest(const std::string& sMethod)
{
    return HX_SETOPT(CURLOPT_CUSTOMREQUEST, sMethod.c_str());
}

CurlCode Curl::setTimeout(int iSeconds)
{
    // libcurl reads 0 as "no limit"; a request of ours never waits forever.
    long lSeconds = iSeconds > 0 ? iSeconds : kDefaultTimeoutSeconds;
    return HX_SETOPT(CURLOPT_TIMEOUT, lSeconds);
}

CurlCode Curl::setConnectTimeout(int iSeconds)
{
    long lSeconds = iSeconds > 0 ? iSeconds : kDefaultTimeoutSeconds;
    return HX_SETOPT(CURLOPT_CONNECTTIMEOUT, lSeconds);
}

CurlCode Curl::setUserName(const std::string& sUser)
{
    return HX_SETOPT(CURLOPT_USERNAME, sUser.c_str());
}

CurlCode Curl::setPassword(const std::string& sPassword)
{
    return HX_SETOPT(CURLOPT_PASSWORD, sPassword.c_str());
}

CurlCode Curl::setUpload(bool b)
{
    return HX_SETOPT(CURLOPT_UPLOAD, b ? 1L : 0L);
}

CurlCode Curl::setFreshConnect(bool b)
{
    return HX_SETOPT(CURLOPT_FRESH_CONNECT, b ? 1L : 0L);
}

CurlCode Curl::setCaInfo(const std::string& sPath)
{
    return HX_SETOPT(CURLOPT_CAINFO, sPath.c_str());
}

CurlCode Curl::setHeaderFunction(HeaderFunction fn)
{
    return HX_SETOPT(CURLOPT_HEADERFUNCTION, fn);
}

CurlCode Curl::setInFileSize(long l)
{
    return HX_SETOPT(CURLOPT_INFILESIZE, l);
}

CurlCode Curl::setPostFields(const std::string& sFields)
{
    return HX_SETOPT(CURLOPT_POSTFIELDS, sFields.c_str());
}

CurlCode Curl::setPostFieldSize(long l)
{
    return HX_SETOPT(CURLOPT_POSTFIELDSIZE, l);
}

#undef HX_SETOPT

CurlCode Curl::setResultString(std::string& sBody)
{
    sBody.clear();
    CurlCode code = setWriteData(&sBody);
    if (code != CurlCodeOK)
        return code;
    return setWriteFunction(&Curl::writeDataToString);
}

CurlCode Curl::setResultHeaderString(std::string& sHeaders)
{
    sHeaders.clear();
    CurlCode code = setWriteHeader(&sHeaders);
    if (code != CurlCodeOK)
        return code;
    return setWriteFunction(&Curl::writeDataToString);
}

size_t Curl::writeDataToString(const void* pData, size_t size, size_t count, void* pText)
{
    if (!pText)
        return 0;
    size_t n = size * count;
    if (n)
        static_cast<std::string*>(pText)->append(static_cast<const char*>(pData), n);
    return n;
}

CurlCode Curl::convertCode(int n) const
{
    if (n >= 0 && n <= 3)
        return static_cast<CurlCode>(n);
    if (n == 5)
        return CurlCodeCouldntResolveProxy;
    if (n == 6)
        return CurlCodeCouldntResolveHost;
    if ((n >= 7 && n <= 9) || n == 11 || (n >= 13 && n <= 15) || (n >= 17 && n <= 88))
        return static_cast<CurlCode>(n - 1);
    return CurlCodeLast;
}

std::string Curl::curlCodeToString(CurlCode code)
{
    int i = static_cast<int>(code);
    if (i < 0 || i > CurlCodeLast)
        i = CurlCodeLast;
    return kCurlCodeNames[i];
}

std::string Curl::httpCodeToString(HttpCode code)
{
    for (const HttpName& h : kHttpNames)
        if (h.code == code)
            return h.name;
    return "Invalid HTTP code";
}
}  // namespace curl
