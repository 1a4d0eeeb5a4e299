#include "OneDriveStorageStrategy.h"

#include <json-c/json.h>

#include "Constants.h"
#include "HttpText.h"
#include "JsonObject.h"
#include "Parser.h"
#include "ServersConf.h"
#include "StringUtils.h"
#include "TimeUtils.h"

namespace storage
{
namespace
{
// The public hosts; servers.conf names others (a test's stand-in, a regional host).
const char* const kOneDriveDefaultApiHost = "api.onedrive.com";
const char* const kOneDriveDefaultTokenHost = "login.live.com";
const char* const kOneDriveApiHostKey = "onedrive_api_server";
const char* const kOneDriveTokenHostKey = "onedrive_token_server";

const char* const kOneDriveErrorMessage = "error.message";
const char* const kErrorCode = "error.code";
const char* const kName = "name";
const char* const kAccessToken = "access_token";
const char* const kExpiresIn = "expires_in";
const char* const kError = "error";
const char* const kErrorDescription = "error_description";
const char* const kLocation = "Location";

// An upload that the network or the server broke off (no status, or 5xx) is sent again from the
// start of its data this many times, after these pauses. The PUT replaces by name, so a repeated
// upload cannot leave two items behind.
const int kUploadRetryPauseMs[] = {2000, 4000};

std::string apiBase()
{
    return "https://" + ServersConf::host(kOneDriveApiHostKey, kOneDriveDefaultApiHost) + "/v1.0";
}

std::string oneDriveTokenEndpoint()
{
    return "https://" + ServersConf::host(kOneDriveTokenHostKey, kOneDriveDefaultTokenHost) + "/oauth20_token.srf";
}

// A JSON string literal (quotes included) of sText, escaped by json-c.
std::string jsonString(const std::string& sText)
{
    return json::JsonObject(sText).toString(JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

// The back end's detail of a failed API reply: message, ", ", code.
std::string oneDriveApiError(const std::string& sReply)
{
    utils::json::Parser parser(sReply);
    return parser.extractKey(kOneDriveErrorMessage) + ", " + parser.extractKey(kErrorCode);
}
}  // namespace

OneDriveStorageStrategy::OneDriveStorageStrategy() {}

OneDriveStorageStrategy::OneDriveStorageStrategy(const std::string& sAccessToken, const std::string& sRefreshToken)
    : m_sAccessToken(sAccessToken), m_sRefreshToken(sRefreshToken)
{
}

OneDriveStorageStrategy::~OneDriveStorageStrategy() {}

std::vector<std::string> OneDriveStorageStrategy::apiHeaders() const
{
    return {"Content-Type: application/json", "Connection: keep-alive", "Authorization: bearer " + m_sAccessToken};
}

bool OneDriveStorageStrategy::createFolder(const std::string& sName, std::string& sFolderId, long& lCode,
                                           std::string& sError)
{
    Request request;
    request.sMethod = "POST";
    request.sUrl = apiBase() + "/drive/root/children?nameConflict=rename";
    request.vHeaders = apiHeaders();
    request.sBody = "{\"name\": " + jsonString(sName) + ",\"folder\": { }}";
    Reply reply;
    const bool bOk = performRequest(request, reply, {200, 201}, lCode, sError);
    if (!reply.sBody.empty())
    {
        if (bOk)
            sFolderId = utils::json::Parser(reply.sBody).extractKey(Constants::sc_ItemId);
        else
            sError = oneDriveApiError(reply.sBody);
    }
    return bOk;
}

bool OneDriveStorageStrategy::listStoredFiles(const std::string&, std::string&, long&, std::string&)
{
    return true;
}

bool OneDriveStorageStrategy::listRecordings(const std::string&, std::string&, long&, std::string&)
{
    return true;
}

bool OneDriveStorageStrategy::listSnapshots(const std::string&, std::string&, long&, std::string&)
{
    return true;
}

bool OneDriveStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                              unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                              std::string& sError, const std::vector<std::string>&, const CXCEData&)
{
    return innerUploadFile(sFolderId, sName, Constants::sc_ContentTypeVideo, uSize, pReadCallback, pStream,
                           sResultJson, sDeletedJson, lCode, sError);
}

bool OneDriveStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                              unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                              std::string& sError)
{
    return innerUploadFile(sFolderId, sName, Constants::sc_ContentTypeImage, uSize, pReadCallback, pStream,
                           sResultJson, sDeletedJson, lCode, sError);
}

bool OneDriveStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                              unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, long& lCode, std::string& sError,
                                              const CXCEData&)
{
    std::string sDeleted;
    return innerUploadFile(sFolderId, sName, Constants::sc_ContentTypeVideo, uSize, pReadCallback, pStream,
                           sResultJson, sDeleted, lCode, sError);
}

bool OneDriveStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                              unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, long& lCode, std::string& sError)
{
    std::string sDeleted;
    return innerUploadFile(sFolderId, sName, Constants::sc_ContentTypeImage, uSize, pReadCallback, pStream,
                           sResultJson, sDeleted, lCode, sError);
}

bool OneDriveStorageStrategy::refreshToken(const std::string& sClientId, const std::string& sClientSecret,
                                           const std::string& sRefreshToken, std::string& sAccessToken,
                                           std::string& sExpiry, long& lCode, std::string& sError)
{
    Request request;
    request.sMethod = "POST";
    request.sUrl = oneDriveTokenEndpoint();
    request.vHeaders = {"Depth: infinity", "Connection: keep-alive",
                        "Content-Type: application/x-www-form-urlencoded"};
    // Form values are encoded: a secret holding "&" or "=" must not add a field of its own.
    request.sBody = "client_id=" + utils::URLEncode(sClientId) + "&client_secret=" + utils::URLEncode(sClientSecret) +
                    "&refresh_token=" + utils::URLEncode(sRefreshToken) + "&grant_type=refresh_token";
    Reply reply;
    const bool bOk = performRequest(request, reply, {200}, lCode, sError);
    if (!reply.sBody.empty())
    {
        utils::json::Parser parser(reply.sBody);
        if (bOk)
        {
            sAccessToken = parser.extractKey(kAccessToken);
            sExpiry = parser.extractKey(kExpiresIn);
            m_sAccessToken = sAccessToken;
        }
        else
        {
            sError = parser.extractKey(kError) + ", " + parser.extractKey(kErrorDescription);
        }
    }
    return bOk;
}

bool OneDriveStorageStrategy::deleteItem(const std::string& sItem, long& lCode, std::string& sError)
{
    Request request;
    request.sMethod = "DELETE";
    request.sUrl = apiBase() + "/drive/items/" + utils::URLEncode(sItem);
    request.vHeaders = apiHeaders();
    Reply reply;
    const bool bOk = performRequest(request, reply, {204}, lCode, sError);
    if (!bOk)
        noteFailure(reply, oneDriveApiError, sError);
    return bOk;
}

bool OneDriveStorageStrategy::redirectLink(const std::string& sPath, std::string& sLink, long& lCode,
                                           std::string& sError)
{
    Request request;
    request.sUrl = apiBase() + sPath;
    request.vHeaders = apiHeaders();
    request.bReadHeaders = true;  // the status and header lines come ahead of the body
    Reply reply;
    const bool bOk = performRequest(request, reply, {302}, lCode, sError);
    if (!reply.sBody.empty())
    {
        if (bOk)
        {
            sLink = utils::getHTTPHeaderValue(reply.sHeaders, kLocation);
        }
        else
        {
            // The error object is the body after the header block.
            const size_t uEnd = reply.sBody.rfind("\r\n\r\n");
            sError = oneDriveApiError(uEnd == std::string::npos ? reply.sBody : reply.sBody.substr(uEnd + 4));
        }
    }
    return bOk;
}

bool OneDriveStorageStrategy::makePublicLink(const std::string& sItemId, std::string& sLink, long& lCode,
                                             std::string& sError)
{
    return redirectLink("/drive/items/" + utils::URLEncode(sItemId) + "/content", sLink, lCode, sError);
}

bool OneDriveStorageStrategy::removePublicLink(const std::string&, long&, std::string&)
{
    return true;
}

bool OneDriveStorageStrategy::getItemInformation(const std::string&, std::string&, long&, std::string&)
{
    return true;
}

bool OneDriveStorageStrategy::getItemThumbnail(const std::string& sItemId, std::string& sLink, long& lCode,
                                               std::string& sError)
{
    return redirectLink("/drive/items/" + utils::URLEncode(sItemId) + "/thumbnails/0/small/content", sLink, lCode,
                        sError);
}

bool OneDriveStorageStrategy::setDoNotDelete(const std::string&, long&, std::string&)
{
    return true;
}

bool OneDriveStorageStrategy::startImageUpload(const std::string&, const std::string&, long&, std::string&)
{
    return false;
}

bool OneDriveStorageStrategy::startVideoUpload(const std::string&, const std::string&, long&, std::string&,
                                               const std::vector<std::string>&, const CXCEData&)
{
    return false;
}

bool OneDriveStorageStrategy::sendData(const char*, unsigned int, long&, std::string&)
{
    return false;
}

bool OneDriveStorageStrategy::finalizeUpload(std::string&, std::string&, long&, std::string&)
{
    return false;
}

bool OneDriveStorageStrategy::throttlingCooldownNeeded(const long& lCode, const std::string&)
{
    return lCode == 429;
}

bool OneDriveStorageStrategy::innerUploadFile(const std::string& sFolderId, const std::string& sName,
                                              const std::string& /*sContentType*/, unsigned int uSize,
                                              curl_read_callback pReadCallback, FILE* pStream,
                                              std::string& sResultJson, std::string& /*sDeletedJson*/, long& lCode,
                                              std::string& sError)
{
    Request request;
    request.sMethod = "PUT";
    request.sUrl = apiBase() + "/drive/items/" + utils::URLEncode(sFolderId) + "/children/" +
                   utils::URLEncode(sName) + "/content?conflictBehavior=replace";
    request.vHeaders = apiHeaders();
    request.pReadFunction = pReadCallback;
    request.pReadData = pStream;
    request.iInFileSize = uSize;

    // Where the data starts, so that a repeated upload sends it whole again; a stream that cannot
    // tell its place cannot be rewound and gets one attempt.
    const long lStart = pStream ? ftell(pStream) : -1;
    Reply reply;
    bool bOk = false;
    for (size_t uAttempt = 0;; ++uAttempt)
    {
        bOk = performRequest(request, reply, {200, 201}, lCode, sError);
        const bool bBroken = !bOk && (reply.result != CURLE_OK || lCode == 0 || lCode >= 500);
        if (bOk || !bBroken || uAttempt >= sizeof(kUploadRetryPauseMs) / sizeof(kUploadRetryPauseMs[0]) ||
            lStart < 0 || fseek(pStream, lStart, SEEK_SET) != 0)
            break;
        clearerr(pStream);
        Sleep(kUploadRetryPauseMs[uAttempt]);
    }
    if (!reply.sBody.empty())
    {
        if (bOk)
        {
            utils::json::Parser parser(reply.sBody);
            json::JsonObject result(json::JsonTypeObject);
            result.add(Constants::sc_ItemId, json::JsonObject(parser.extractKey(Constants::sc_ItemId)));
            result.add(Constants::sc_ItemTitle, json::JsonObject(parser.extractKey(kName)));
            sResultJson = result.toString(JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
        }
        else
        {
            sError = oneDriveApiError(reply.sBody);
        }
    }
    return bOk;
}

}  // namespace storage
