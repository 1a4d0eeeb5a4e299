// The code tables of the HTTP client wrapper: libcurl's results to CurlCode, the names of
// CurlCode and HttpCode values. libcurl's own CURLE_* constants are the oracle.
#define CURL_DISABLE_DEPRECATION 1

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "Curl.h"

using namespace curl;

namespace
{
struct CodeRow
{
    int libcurl;
    CurlCode code;
    const char* name;
};
#define ROW(e, c) {e, c, #c}
#define LAST(e) {e, CurlCodeLast, "CurlCodeLast"}
}  // namespace

TEST(CurlCodes, EveryLibcurlResultMapsToItsCode)
{
    const CodeRow rows[] = {
        ROW(CURLE_OK, CurlCodeOK),
        ROW(CURLE_UNSUPPORTED_PROTOCOL, CurlCodeUnsupportedProtocol),
        ROW(CURLE_FAILED_INIT, CurlCodeFailedInit),
        ROW(CURLE_URL_MALFORMAT, CurlCodeUrlMalformat),
        LAST(CURLE_NOT_BUILT_IN),
        ROW(CURLE_COULDNT_RESOLVE_PROXY, CurlCodeCouldntResolveProxy),
        ROW(CURLE_COULDNT_RESOLVE_HOST, CurlCodeCouldntResolveHost),
        ROW(CURLE_COULDNT_CONNECT, CurlCodeCouldntConnect),
        ROW(CURLE_WEIRD_SERVER_REPLY, CurlCodeFtpWeirdServerReply),
        ROW(CURLE_REMOTE_ACCESS_DENIED, CurlCodeRemoteAccessDenied),
        LAST(CURLE_FTP_ACCEPT_FAILED),
        ROW(CURLE_FTP_WEIRD_PASS_REPLY, CurlCodeFtpWeirdPassReply),
        LAST(CURLE_FTP_ACCEPT_TIMEOUT),
        ROW(CURLE_FTP_WEIRD_PASV_REPLY, CurlCodeFtpWeirdPasvReply),
        ROW(CURLE_FTP_WEIRD_227_FORMAT, CurlCodeFtpWeird227Format),
        ROW(CURLE_FTP_CANT_GET_HOST, CurlCodeFtpCantGetHost),
        LAST(CURLE_HTTP2),
        ROW(CURLE_FTP_COULDNT_SET_TYPE, CurlCodeFtpCouldntSetType),
        ROW(CURLE_PARTIAL_FILE, CurlCodePartialFile),
        ROW(CURLE_FTP_COULDNT_RETR_FILE, CurlCodeFtpCouldntRetrFile),
        ROW(CURLE_OBSOLETE20, CurlCodeObsolete20),
        ROW(CURLE_QUOTE_ERROR, CurlCodeQuoteError),
        ROW(CURLE_HTTP_RETURNED_ERROR, CurlCodeHttpReturnedError),
        ROW(CURLE_WRITE_ERROR, CurlCodeWriteError),
        ROW(CURLE_OBSOLETE24, CurlCodeObsolete24),
        ROW(CURLE_UPLOAD_FAILED, CurlCodeUploadFailed),
        ROW(CURLE_READ_ERROR, CurlCodeReadError),
        ROW(CURLE_OUT_OF_MEMORY, CurlCodeOutOfMemory),
        ROW(CURLE_OPERATION_TIMEDOUT, CurlCodeOperationTimedout),
        ROW(CURLE_OBSOLETE29, CurlCodeObsolete29),
        ROW(CURLE_FTP_PORT_FAILED, CurlCodeFtpPortFailed),
        ROW(CURLE_FTP_COULDNT_USE_REST, CurlCodeFtpCouldntUseRest),
        ROW(CURLE_OBSOLETE32, CurlCodeObsolete32),
        ROW(CURLE_RANGE_ERROR, CurlCodeRangeError),
        ROW(CURLE_HTTP_POST_ERROR, CurlCodeHttpPostError),
        ROW(CURLE_SSL_CONNECT_ERROR, CurlCodeSslConnectError),
        ROW(CURLE_BAD_DOWNLOAD_RESUME, CurlCodeBadDownloadResume),
        ROW(CURLE_FILE_COULDNT_READ_FILE, CurlCodeFileCouldntReadFile),
        ROW(CURLE_LDAP_CANNOT_BIND, CurlCodeLdapCannotBind),
        ROW(CURLE_LDAP_SEARCH_FAILED, CurlCodeLdapSearchFailed),
        ROW(CURLE_OBSOLETE40, CurlCodeObsolete40),
        ROW(CURLE_FUNCTION_NOT_FOUND, CurlCodeFunctionNotFound),
        ROW(CURLE_ABORTED_BY_CALLBACK, CurlCodeAbortedByCallback),
        ROW(CURLE_BAD_FUNCTION_ARGUMENT, CurlCodeBadFunctionArgument),
        ROW(CURLE_OBSOLETE44, CurlCodeObsolete44),
        ROW(CURLE_INTERFACE_FAILED, CurlCodeInterfaceFailed),
        ROW(CURLE_OBSOLETE46, CurlCodeObsolete46),
        ROW(CURLE_TOO_MANY_REDIRECTS, CurlCodeTooManyRedirects),
        ROW(CURLE_UNKNOWN_OPTION, CurlCodeUnknownOption),
        ROW(CURLE_SETOPT_OPTION_SYNTAX, CurlCodeTelnetOptionSyntax),
        ROW(CURLE_OBSOLETE50, CurlCodeObsolete50),
        ROW(CURLE_OBSOLETE51, CurlCodePeerFailedVerification),
        ROW(CURLE_GOT_NOTHING, CurlCodeGotNothing),
        ROW(CURLE_SSL_ENGINE_NOTFOUND, CurlCodeSslEngineNotfound),
        ROW(CURLE_SSL_ENGINE_SETFAILED, CurlCodeSslEngineSetfailed),
        ROW(CURLE_SEND_ERROR, CurlCodeSendError),
        ROW(CURLE_RECV_ERROR, CurlCodeRecvError),
        ROW(CURLE_OBSOLETE57, CurlCodeObsolete57),
        ROW(CURLE_SSL_CERTPROBLEM, CurlCodeSslCertProblem),
        ROW(CURLE_SSL_CIPHER, CurlCodeSslCipher),
        ROW(CURLE_PEER_FAILED_VERIFICATION, CurlCodeSslCacert),
        ROW(CURLE_BAD_CONTENT_ENCODING, CurlCodeBadContentEncoding),
        ROW(CURLE_OBSOLETE62, CurlCodeLdapInvalidUrl),
        ROW(CURLE_FILESIZE_EXCEEDED, CurlCodeFilesizeExceeded),
        ROW(CURLE_USE_SSL_FAILED, CurlCodeUseSslFailed),
        ROW(CURLE_SEND_FAIL_REWIND, CurlCodeSendFailRewind),
        ROW(CURLE_SSL_ENGINE_INITFAILED, CurlCodeSslEngineInitfailed),
        ROW(CURLE_LOGIN_DENIED, CurlCodeLoginDenied),
        ROW(CURLE_TFTP_NOTFOUND, CurlCodeTFtpNotfound),
        ROW(CURLE_TFTP_PERM, CurlCodeTFtpPerm),
        ROW(CURLE_REMOTE_DISK_FULL, CurlCodeRemoteDiskFull),
        ROW(CURLE_TFTP_ILLEGAL, CurlCodeTFtpIllegal),
        ROW(CURLE_TFTP_UNKNOWNID, CurlCodeTFtpUnknownId),
        ROW(CURLE_REMOTE_FILE_EXISTS, CurlCodeRemoteFileExists),
        ROW(CURLE_TFTP_NOSUCHUSER, CurlCodeTFtpNosuchUser),
        ROW(CURLE_OBSOLETE75, CurlCodeConvFailed),
        ROW(CURLE_OBSOLETE76, CurlCodeConvReqd),
        ROW(CURLE_SSL_CACERT_BADFILE, CurlCodeSslCacertBadfile),
        ROW(CURLE_REMOTE_FILE_NOT_FOUND, CurlCodeRemoteFileNotFound),
        ROW(CURLE_SSH, CurlCodeSsh),
        ROW(CURLE_SSL_SHUTDOWN_FAILED, CurlCodeSslShutdownFailed),
        ROW(CURLE_AGAIN, CurlCodeAgain),
        ROW(CURLE_SSL_CRL_BADFILE, CurlCodeSslCrlBadfile),
        ROW(CURLE_SSL_ISSUER_ERROR, CurlCodeSslIssuerError),
        ROW(CURLE_FTP_PRET_FAILED, CurlCodeFtpPretFailed),
        ROW(CURLE_RTSP_CSEQ_ERROR, CurlCodeRtspCseqError),
        ROW(CURLE_RTSP_SESSION_ERROR, CurlCodeRtspSessionError),
        ROW(CURLE_FTP_BAD_FILE_LIST, CurlCodeFtpBadFileList),
        ROW(CURLE_CHUNK_FAILED, CurlCodeChunkFailed),
        LAST(CURLE_NO_CONNECTION_AVAILABLE),
        LAST(CURLE_SSL_PINNEDPUBKEYNOTMATCH),
        LAST(CURLE_SSL_INVALIDCERTSTATUS),
        LAST(CURLE_HTTP2_STREAM),
        LAST(CURLE_AUTH_ERROR),
        LAST(-1),
        LAST(1000),
    };
    Curl c(nullptr);  // the conversion needs no handle
    int next = 0;
    for (const CodeRow& r : rows)
    {
        if (r.libcurl >= 0 && r.libcurl <= 92)
        {
            EXPECT_EQ(r.libcurl, next++) << "the table skips a libcurl result";
        }
        EXPECT_EQ(c.convertCode(r.libcurl), r.code) << "libcurl result " << r.libcurl;
        EXPECT_EQ(Curl::curlCodeToString(r.code), r.name) << "libcurl result " << r.libcurl;
    }
}

TEST(CurlCodes, NamesOfCodesThatNoResultProduces)
{
    const std::pair<CurlCode, const char*> rows[] = {
        {CurlCodeFtpAcceptFailed, "CurlCodeFtpAcceptFailed"},
        {CurlCodeFtpAcceptTimeout, "CurlCodeFtpAcceptTimeout"},
        {CurlCodeHttp2, "CurlCodeHttp2"},
        {CurlCodeNoConnectionAvailable, "CurlCodeNoConnectionAvailable"},
        {CurlCodeSslPinnedPubKeyNotMatch, "CurlCodeSslPinnedPubKeyNotMatch"},
        {CurlCodeSslInvalidCertStatus, "CurlCodeSslInvalidCertStatus"},
        {CurlCodeLast, "CurlCodeLast"},
        {static_cast<CurlCode>(200), "CurlCodeLast"},
        {static_cast<CurlCode>(-1), "CurlCodeLast"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Curl::curlCodeToString(r.first), r.second) << static_cast<int>(r.first);
    EXPECT_EQ(CurlCodeCouldntResolveHost, 4);
    EXPECT_EQ(CurlCodeCouldntResolveProxy, 5);
    EXPECT_EQ(CurlCodeLast, 91);
}

TEST(CurlCodes, HttpCodeNames)
{
    struct Row
    {
        HttpCode code;
        int number;
        const char* text;
    } rows[] = {
        {HttpCodeContinue, 100, "HttpCodeContinue (100)"},
        {HttpCodeSwitchingProtocols, 101, "HttpCodeSwitchingProtocols (101)"},
        {HttpCodeProcessing, 102, "HttpCodeProcessing (102)"},
        {HttpCodeOK, 200, "HttpCodeOK (200)"},
        {HttpCodeCreated, 201, "HttpCodeCreated (201)"},
        {HttpCodeAccepted, 202, "HttpCodeAccepted (202)"},
        {HttpCodeNonAuthoritative, 203, "HttpCodeNonAuthoritative (203)"},
        {HttpCodeNoContent, 204, "HttpCodeNoContent (204)"},
        {HttpCodeResetContent, 205, "HttpCodeResetContent (205)"},
        {HttpCodePartialContent, 206, "HttpCodePartialContent (206)"},
        {HttpCodeMultiStatus, 207, "HttpCodeMultiStatus (207)"},
        {HttpCodeAlreadyReported, 208, "HttpCodeAlreadyReported (208)"},
        {HttpCodeImUsed, 226, "HttpCodeImUsed (226)"},
        {HttpCodeMultipleChoices, 300, "HttpCodeMultipleChoices (300)"},
        {HttpCodeMovedPermanently, 301, "HttpCodeMovedPermanently (301)"},
        {HttpCodeFound, 302, "HttpCodeFound (302)"},
        {HttpCodeSeeOther, 303, "HttpCodeSeeOther (303)"},
        {HttpCodeNotModified, 304, "HttpCodeNotModified (304)"},
        {HttpCodeUseProxy, 305, "HttpCodeUseProxy (305)"},
        {HttpCodeSwitchProxy, 306, "HttpCodeSwitchProxy (306)"},
        {HttpCodeTemporaryRedirect, 307, "HttpCodeTemporaryRedirect (307)"},
        {HttpCodePermanentRedirect, 308, "HttpCodePermanentRedirect (308)"},
        {HttpCodeBadRequest, 400, "HttpCodeBadRequest (400)"},
        {HttpCodeUnauthorized, 401, "HttpCodeUnauthorized (401)"},
        {HttpCodePaymentRequired, 402, "HttpCodePaymentRequired (402)"},
        {HttpCodeForbidden, 403, "HttpCodeForbidden (403)"},
        {HttpCodeNotFound, 404, "HttpCodeNotFound (404)"},
        {HttpCodeMethodNotAllowed, 405, "HttpCodeMethodNotAllowed (405)"},
        {HttpCodeNotAcceptable, 406, "HttpCodeNotAcceptable (406)"},
        {HttpCodeProxyAuthenticationRequired, 407, "HttpCodeProxyAuthenticationRequired (407)"},
        {HttpCodeRequestTimeout, 408, "HttpCodeRequestTimeout (408)"},
        {HttpCodeConflict, 409, "HttpCodeConflict (409)"},
        {HttpCodeGone, 410, "HttpCodeGone (410)"},
        {HttpCodeLengthRequired, 411, "HttpCodeLengthRequired (411)"},
        {HttpCodePreconditionFailed, 412, "HttpCodePreconditionFailed (412)"},
        {HttpCodeRequestEntityTooLarge, 413, "HttpCodeRequestEntityTooLarge (413)"},
        {HttpCodeRequestUriTooLong, 414, "HttpCodeRequestUriTooLong (414)"},
        {HttpCodeUnsupportedMediaType, 415, "HttpCodeUnsupportedMediaType (415)"},
        {HttpCodeRequestRangeNotSatisfiable, 416, "HttpCodeRequestRangeNotSatisfiable (416)"},
        {HttpCodeExpectationFailed, 417, "HttpCodeExpectationFailed (417)"},
        {HttpCodeImATeaPot, 418, "HttpCodeImATeaPot (418)"},
        {HttpCodeAuthenticationTimeout, 419, "HttpCodeAuthenticationTimeout (419)"},
        {HttpCodeMethodFailure, 420, "HttpCodeMethodFailure (420)"},
        {HttpCodeUnprocessableEntity, 422, "HttpCodeUnprocessableEntity (422)"},
        {HttpCodeLocked, 423, "HttpCodeLocked (423)"},
        {HttpCodeFailedDependency, 424, "HttpCodeFailedDependency (424)"},
        {HttpCodeUpgradeRequired, 426, "HttpCodeUpgradeRequired (426)"},
        {HttpCodePreconditionRequired, 428, "HttpCodePreconditionRequired (428)"},
        {HttpCodeTooManyRequests, 429, "HttpCodeTooManyRequests (429)"},
        {HttpCodeRequestHeaderFieldsTooLarg, 431, "HttpCodeRequestHeaderFieldsTooLarg (431)"},
        {HttpCodeLoginTimeout, 440, "HttpCodeLoginTimeout (440)"},
        {HttpCodeNoResponse, 444, "HttpCodeNoResponse (444)"},
        {HttpCodeRetryWith, 449, "HttpCodeRetryWith (449)"},
        {HttpCodeBlockedByParentalControls, 450, "HttpCodeBlockedByParentalControls (450)"},
        {HttpCodeUnavailableForLegalReasons, 451, "HttpCodeUnavailableForLegalReasons (451)"},
        {HttpCodeRequestHeaderTooLarge, 494, "HttpCodeRequestHeaderTooLarge (494)"},
        {HttpCodeCertError, 495, "HttpCodeCertError (495)"},
        {HttpCodeNotCert, 496, "HttpCodeNotCert (496)"},
        {HttpCodeHttpToHttps, 497, "HttpCodeHttpToHttps (497)"},
        {HttpCodeTokenExpired, 498, "HttpCodeTokenExpired (498)"},
        {HttpCodeClientClosedRequest, 499, "HttpCodeClientClosedRequest (499)"},
        {HttpCodeInternalServerError, 500, "HttpCodeInternalServerError (500)"},
        {HttpCodeNotImplemented, 501, "HttpCodeNotImplemented (501)"},
        {HttpCodeBadGateway, 502, "HttpCodeBadGateway (502)"},
        {HttpCodeServiceUnavailable, 503, "HttpCodeServiceUnavailable (503)"},
        {HttpCodeGatewayTimeout, 504, "HttpCodeGatewayTimeout (504)"},
        {HttpCodeHttpVersionNotSupported, 505, "HttpCodeHttpVersionNotSupported (505)"},
        {HttpCodeVariantAlsoNegotiates, 506, "HttpCodeVariantAlsoNegotiates (506)"},
        {HttpCodeInsufficientStorage, 507, "HttpCodeInsufficientStorage (507)"},
        {HttpCodeLoopDetected, 508, "HttpCodeLoopDetected (508)"},
        {HttpCodeBandwidthLimitExceeded, 509, "HttpCodeBandwidthLimitExceeded (509)"},
        {HttpCodeNotExtended, 510, "HttpCodeNotExtended (510)"},
        {HttpCodeNetworkAuthenticationRequired, 511, "HttpCodeNetworkAuthenticationRequired (511)"},
        {HttpCodeNetworkReadTimeoutError, 598, "HttpCodeNetworkReadTimeoutError (598)"},
        {HttpCodeNetworkConnectTimeoutError, 599, "HttpCodeNetworkConnectTimeoutError (599)"},
    };
    EXPECT_EQ(sizeof(rows) / sizeof(rows[0]), 75u);
    for (const Row& r : rows)
    {
        EXPECT_EQ(static_cast<int>(r.code), r.number) << r.text;
        EXPECT_EQ(Curl::httpCodeToString(r.code), r.text);
    }
    for (int n : {0, -1, 99, 103, 209, 421, 425, 600, 1000})
        EXPECT_EQ(Curl::httpCodeToString(static_cast<HttpCode>(n)), "Invalid HTTP code") << n;
}

TEST(CurlCodes, LibcurlConstantsPassUnchanged)
{
    EXPECT_EQ(CurlAuthBasic, static_cast<long>(CURLAUTH_BASIC));
    EXPECT_EQ(CurlAuthDigest, static_cast<long>(CURLAUTH_DIGEST));
    EXPECT_EQ(static_cast<long>(CurlSslVersionTlsV1), static_cast<long>(CURL_SSLVERSION_TLSv1));
}
#undef ROW
#undef LAST
