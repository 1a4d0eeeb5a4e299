// curl::Curl: owns one libcurl easy handle and sets each option the system uses through a named
// setter; every libcurl result comes back renumbered as a curl::CurlCode.
//
// The object belongs to the one thread that builds and performs its request. Nothing here logs,
// retries or locks; callers test each returned code. libcurl's process-wide initialisation is done
// once by the program at start.
//
// Safety rules that hold for every handle made or reset here, whatever the setters are asked:
// - TLS peers and host names are always verified (KolderTls::Apply). setSslVerifyPeer() and
//   setSslVerifyHost() exist for the callers but never turn verification off.
// - Only http and https are spoken, also after a redirect.
// - setTimeout(0) (or a negative number) means kDefaultTimeoutSeconds, never "wait forever".
// - setVerbose(true) traces libcurl's own notes on stderr, but never the header lines or the data,
//   which carry credentials and tokens.
#ifndef KOLDERUTILS_CURL_H
#define KOLDERUTILS_CURL_H

#include <cstddef>
#include <string>

namespace curl
{
class CurlSlist;
class CurlHttpPost;

// The result of every operation of curl::Curl. Its own numbering: libcurl's order of results
// without libcurl's result 4, with the host-name failure ahead of the proxy-name failure.
enum CurlCode : int
{
    CurlCodeOK = 0,
    CurlCodeUnsupportedProtocol = 1,
    CurlCodeFailedInit = 2,
    CurlCodeUrlMalformat = 3,
    CurlCodeCouldntResolveHost = 4,
    CurlCodeCouldntResolveProxy = 5,
    CurlCodeCouldntConnect = 6,
    CurlCodeFtpWeirdServerReply = 7,
    CurlCodeRemoteAccessDenied = 8,
    CurlCodeFtpAcceptFailed = 9,
    CurlCodeFtpWeirdPassReply = 10,
    CurlCodeFtpAcceptTimeout = 11,
    CurlCodeFtpWeirdPasvReply = 12,
    CurlCodeFtpWeird227Format = 13,
    CurlCodeFtpCantGetHost = 14,
    CurlCodeHttp2 = 15,
    CurlCodeFtpCouldntSetType = 16,
    CurlCodePartialFile = 17,
    CurlCodeFtpCouldntRetrFile = 18,
    CurlCodeObsolete20 = 19,
    CurlCodeQuoteError = 20,
    CurlCodeHttpReturnedError = 21,
    CurlCodeWriteError = 22,
    CurlCodeObsolete24 = 23,
    CurlCodeUploadFailed = 24,
    CurlCodeReadError = 25,
    CurlCodeOutOfMemory = 26,
    CurlCodeOperationTimedout = 27,
    CurlCodeObsolete29 = 28,
    CurlCodeFtpPortFailed = 29,
    CurlCodeFtpCouldntUseRest = 30,
    CurlCodeObsolete32 = 31,
    CurlCodeRangeError = 32,
    CurlCodeHttpPostError = 33,
    CurlCodeSslConnectError = 34,
    CurlCodeBadDownloadResume = 35,
    CurlCodeFileCouldntReadFile = 36,
    CurlCodeLdapCannotBind = 37,
    CurlCodeLdapSearchFailed = 38,
    CurlCodeObsolete40 = 39,
    CurlCodeFunctionNotFound = 40,
    CurlCodeAbortedByCallback = 41,
    CurlCodeBadFunctionArgument = 42,
    CurlCodeObsolete44 = 43,
    CurlCodeInterfaceFailed = 44,
    CurlCodeObsolete46 = 45,
    CurlCodeTooManyRedirects = 46,
    CurlCodeUnknownOption = 47,
    CurlCodeTelnetOptionSyntax = 48,
    CurlCodeObsolete50 = 49,
    CurlCodePeerFailedVerification = 50,
    CurlCodeGotNothing = 51,
    CurlCodeSslEngineNotfound = 52,
    CurlCodeSslEngineSetfailed = 53,
    CurlCodeSendError = 54,
    CurlCodeRecvError = 55,
    CurlCodeObsolete57 = 56,
    CurlCodeSslCertProblem = 57,
    CurlCodeSslCipher = 58,
    CurlCodeSslCacert = 59,
    CurlCodeBadContentEncoding = 60,
    CurlCodeLdapInvalidUrl = 61,
    CurlCodeFilesizeExceeded = 62,
    CurlCodeUseSslFailed = 63,
    CurlCodeSendFailRewind = 64,
    CurlCodeSslEngineInitfailed = 65,
    CurlCodeLoginDenied = 66,
    CurlCodeTFtpNotfound = 67,
    CurlCodeTFtpPerm = 68,
    CurlCodeRemoteDiskFull = 69,
    CurlCodeTFtpIllegal = 70,
    CurlCodeTFtpUnknownId = 71,
    CurlCodeRemoteFileExists = 72,
    CurlCodeTFtpNosuchUser = 73,
    CurlCodeConvFailed = 74,
    CurlCodeConvReqd = 75,
    CurlCodeSslCacertBadfile = 76,
    CurlCodeRemoteFileNotFound = 77,
    CurlCodeSsh = 78,
    CurlCodeSslShutdownFailed = 79,
    CurlCodeAgain = 80,
    CurlCodeSslCrlBadfile = 81,
    CurlCodeSslIssuerError = 82,
    CurlCodeFtpPretFailed = 83,
    CurlCodeRtspCseqError = 84,
    CurlCodeRtspSessionError = 85,
    CurlCodeFtpBadFileList = 86,
    CurlCodeChunkFailed = 87,
    CurlCodeNoConnectionAvailable = 88,
    CurlCodeSslPinnedPubKeyNotMatch = 89,
    CurlCodeSslInvalidCertStatus = 90,
    CurlCodeLast = 91,
};

// HTTP status codes; each value is the status number itself.
enum HttpCode : int
{
    HttpCodeContinue = 100,
    HttpCodeSwitchingProtocols = 101,
    HttpCodeProcessing = 102,
    HttpCodeOK = 200,
    HttpCodeCreated = 201,
    HttpCodeAccepted = 202,
    HttpCodeNonAuthoritative = 203,
    HttpCodeNoContent = 204,
    HttpCodeResetContent = 205,
    HttpCodePartialContent = 206,
    HttpCodeMultiStatus = 207,
    HttpCodeAlreadyReported = 208,
    HttpCodeImUsed = 226,
    HttpCodeMultipleChoices = 300,
    HttpCodeMovedPermanently = 301,
    HttpCodeFound = 302,
    HttpCodeSeeOther = 303,
    HttpCodeNotModified = 304,
    HttpCodeUseProxy = 305,
    HttpCodeSwitchProxy = 306,
    HttpCodeTemporaryRedirect = 307,
    HttpCodePermanentRedirect = 308,
    HttpCodeBadRequest = 400,
    HttpCodeUnauthorized = 401,
    HttpCodePaymentRequired = 402,
    HttpCodeForbidden = 403,
    HttpCodeNotFound = 404,
    HttpCodeMethodNotAllowed = 405,
    HttpCodeNotAcceptable = 406,
    HttpCodeProxyAuthenticationRequired = 407,
    HttpCodeRequestTimeout = 408,
    HttpCodeConflict = 409,
    HttpCodeGone = 410,
    HttpCodeLengthRequired = 411,
    HttpCodePreconditionFailed = 412,
    HttpCodeRequestEntityTooLarge = 413,
    HttpCodeRequestUriTooLong = 414,
    HttpCodeUnsupportedMediaType = 415,
    HttpCodeRequestRangeNotSatisfiable = 416,
    HttpCodeExpectationFailed = 417,
    HttpCodeImATeaPot = 418,
    HttpCodeAuthenticationTimeout = 419,
    HttpCodeMethodFailure = 420,
    HttpCodeUnprocessableEntity = 422,
    HttpCodeLocked = 423,
    HttpCodeFailedDependency = 424,
    HttpCodeUpgradeRequired = 426,
    HttpCodePreconditionRequired = 428,
    HttpCodeTooManyRequests = 429,
    HttpCodeRequestHeaderFieldsTooLarg = 431,
    HttpCodeLoginTimeout = 440,
    HttpCodeNoResponse = 444,
    HttpCodeRetryWith = 449,
    HttpCodeBlockedByParentalControls = 450,
    HttpCodeUnavailableForLegalReasons = 451,
    HttpCodeRequestHeaderTooLarge = 494,
    HttpCodeCertError = 495,
    HttpCodeNotCert = 496,
    HttpCodeHttpToHttps = 497,
    HttpCodeTokenExpired = 498,
    HttpCodeClientClosedRequest = 499,
    HttpCodeInternalServerError = 500,
    HttpCodeNotImplemented = 501,
    HttpCodeBadGateway = 502,
    HttpCodeServiceUnavailable = 503,
    HttpCodeGatewayTimeout = 504,
    HttpCodeHttpVersionNotSupported = 505,
    HttpCodeVariantAlsoNegotiates = 506,
    HttpCodeInsufficientStorage = 507,
    HttpCodeLoopDetected = 508,
    HttpCodeBandwidthLimitExceeded = 509,
    HttpCodeNotExtended = 510,
    HttpCodeNetworkAuthenticationRequired = 511,
    HttpCodeNetworkReadTimeoutError = 598,
    HttpCodeNetworkConnectTimeoutError = 599,
};

// TLS version for setSslVersion(); the values are libcurl's and pass unchanged.
enum CurlSslVersion : long
{
    CurlSslVersionTlsV1 = 1,  // TLS 1.x
};

// Bits for setHttpAuth(), combined with a bitwise or (libcurl's own bits).
constexpr long CurlAuthBasic = 1;
constexpr long CurlAuthDigest = 2;

class Curl
{
public:
    typedef size_t (*WriteFunction)(const void* data, size_t size, size_t count, void* user);
    typedef size_t (*ReadFunction)(void* data, size_t size, size_t count, void* user);
    typedef size_t (*HeaderFunction)(void* data, size_t size, size_t count, void* user);

    // What setTimeout(0) stands for.
    static constexpr int kDefaultTimeoutSeconds = 60;

    // Creates an easy handle with the safety rules above; isValid() tells whether libcurl made one.
    Curl();
    // Takes ownership of an existing easy handle (null allowed), as it stands.
    explicit Curl(void* pHandle);
    // libcurl's easy cleanup of the handle.
    ~Curl();
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;
    Curl(Curl&& other) noexcept;
    Curl& operator=(Curl&& other) noexcept;

    // True when the handle is not null. No other operation tests it.
    bool isValid() const;
    // Runs the request.
    CurlCode perform();
    // A new object owning libcurl's duplicate of the handle with every option set so far (the
    // safety rules applied again); invalid when duplication fails.
    Curl clone() const;
    // All options back to libcurl's defaults, then the safety rules again.
    void reset();
    // Receive and send on a connection opened with setConnectOnly(true).
    CurlCode receive(void* pBuffer, size_t length, size_t& received);
    CurlCode send(const void* pData, size_t length, size_t& sent);
    // The last response's HTTP status, 0 when there was none.
    HttpCode getResponseCode() const;

    // Setters: each returns the converted result of libcurl's set-option call. libcurl copies
    // texts; it does not copy the post fields, the header list or the form, which must stay alive
    // and unchanged until the request has ended.
    CurlCode setUrl(const std::string& sUrl);
    CurlCode setFollowLocation(bool b);
    CurlCode setMaxRedirs(int i);
    // true: header lines are written with the body.
    CurlCode setFetchHeader(bool b);
    // false: no body is asked for (libcurl's no-body option on).
    CurlCode setFetchBody(bool b);
    CurlCode setWriteFunction(WriteFunction fn);
    CurlCode setWriteData(void* p);
    // The pointer handed with each header line (to the header function, or else the write one).
    CurlCode setWriteHeader(void* p);
    CurlCode setConnectOnly(bool b);
    CurlCode setPost(bool b);
    CurlCode setReadFunction(ReadFunction fn);
    CurlCode setReadData(void* p);
    CurlCode setNoSignal(bool b);
    // Verification stays on whatever is asked: these set the verifying values.
    CurlCode setSslVerifyHost(bool b);
    CurlCode setSslVerifyPeer(bool b);
    CurlCode setSslVersion(CurlSslVersion version);
    CurlCode setVerbose(bool b);
    CurlCode setHttpHeader(CurlSlist& list);
    CurlCode setHttpPost(CurlHttpPost& form);
    CurlCode setHttpAuth(long lBits);
    CurlCode setHttpGet(bool b);
    // The method name, e.g. "POST".
    CurlCode setCustomRequest(const std::string& sMethod);
    // Seconds for the whole transfer; 0 or less means kDefaultTimeoutSeconds.
    CurlCode setTimeout(int iSeconds);
    // Seconds for setting up the connection; 0 or less means kDefaultTimeoutSeconds. A handle
    // without setTimeout has no limit on the whole transfer, only on this.
    CurlCode setConnectTimeout(int iSeconds);
    // Credentials for the server's authentication; libcurl copies them.
    CurlCode setUserName(const std::string& sUser);
    CurlCode setPassword(const std::string& sPassword);
    CurlCode setUpload(bool b);
    CurlCode setFreshConnect(bool b);
    // The CA file for this handle, in place of the process's extra CA file.
    CurlCode setCaInfo(const std::string& sPath);
    CurlCode setHeaderFunction(HeaderFunction fn);
    CurlCode setInFileSize(long l);
    // Passes the text's own buffer, not a copy: keep the text alive and unchanged.
    CurlCode setPostFields(const std::string& sFields);
    CurlCode setPostFieldSize(long l);

    // Empties the text and collects the body into it. Returns the first failing code.
    CurlCode setResultString(std::string& sBody);
    // Empties the text and collects the header lines into it. Call after setResultString(): both
    // then share writeDataToString, the header lines going to this text.
    CurlCode setResultHeaderString(std::string& sHeaders);
    // Appends size * count bytes (zero bytes included) to the std::string at pText; returns
    // size * count, or 0 (an error to libcurl) when pText is null.
    static size_t writeDataToString(const void* pData, size_t size, size_t count, void* pText);

    // libcurl's result number to curl::CurlCode; unmapped numbers give CurlCodeLast.
    CurlCode convertCode(int iCurlResult) const;
    // The code's name, "CurlCodeLast" for 91 and every number outside 0 to 91.
    static std::string curlCodeToString(CurlCode code);
    // "HttpCodeOK (200)" and so on; "Invalid HTTP code" for an unnamed number.
    static std::string httpCodeToString(HttpCode code);

private:
    // Verification, CA file, protocols and the trace filter on a fresh or reset handle.
    static void applySafeDefaults(void* pHandle);

    void* m_pHandle;
};
}  // namespace curl

#endif
