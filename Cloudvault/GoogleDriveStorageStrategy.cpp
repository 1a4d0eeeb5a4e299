#include "GoogleDriveStorageStrategy.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <strings.h>

#include <memory>

#include "Constants.h"
#include "HttpText.h"
#include "JsonObject.h"
#include "JsonText.h"
#include "LoggerWrapper.h"
#include "Parser.h"
#include "ServersConf.h"
#include "TimeUtils.h"

namespace storage
{
namespace
{
// The public hosts; servers.conf names others (a test's stand-in).
const char* const kDefaultApiHost = "www.googleapis.com";
const char* const kDefaultTokenHost = "www.googleapis.com";
const char* const kApiHostKey = "gdrive_api_server";
const char* const kTokenHostKey = "gdrive_token_server";

const char* const kFolderMimeType = "application/vnd.google-apps.folder";
const char* const kErrorMessage = "error.message";
const char* const kFileSize = "fileSize";

// Pauses before the tries that resume a broken transfer; their number is the number of tries.
const int kResumePauseMs[] = {1000, 2000, 4000};
const size_t kResumeTries = sizeof(kResumePauseMs) / sizeof(kResumePauseMs[0]);

std::string apiHost()
{
    return ServersConf::host(kApiHostKey, kDefaultApiHost);
}

std::string filesEndpoint()
{
    return "https://" + apiHost() + "/drive/v2/files";
}

std::string uploadEndpoint()
{
    return "https://" + apiHost() + "/upload/drive/v2/files";
}

std::string tokenEndpoint()
{
    return "https://" + ServersConf::host(kTokenHostKey, kDefaultTokenHost) + "/oauth2/v3/token";
}

std::string plain(const json::JsonObject& o)
{
    return o.toString(JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

// The bytes a resumable session acknowledged in its "Range: bytes=0-N" header: N + 1, or 0
// without the header. False for a header that is not of that form.
bool acknowledgedBytes(const std::string& sHeaders, unsigned long long& uBytes)
{
    const std::string sRange = utils::getHTTPHeaderValue(sHeaders, "Range");
    if (sRange.empty())
    {
        uBytes = 0;
        return true;
    }
    const size_t uDash = sRange.find('-');
    if (sRange.compare(0, 8, "bytes=0-") != 0 || uDash + 1 >= sRange.size())
        return false;
    char* pEnd = nullptr;
    const unsigned long long uLast = strtoull(sRange.c_str() + uDash + 1, &pEnd, 10);
    if (*pEnd != '\0')
        return false;
    uBytes = uLast + 1;
    return true;
}

// A resumable session's address keeps its upload id out of the log: the address alone lets
// anyone write into the session.
std::string maskedUploadUrl(const std::string& sUrl)
{
    const size_t uId = sUrl.find("upload_id=");
    return uId == std::string::npos ? sUrl : sUrl.substr(0, uId + 10) + "***";
}

// A transfer the network or the server broke off, as opposed to a refusal.
bool broken(CURLcode result, long lCode)
{
    return result != CURLE_OK || lCode == 0 || lCode >= 500;
}

size_t readNothing(char*, size_t, size_t, void*)
{
    return 0;
}

// The back end's detail of a failed reply (empty when the body has none).
std::string apiError(const std::string& sBody)
{
    return utils::json::Parser(sBody).extractKey(kErrorMessage);
}
}  // namespace

GoogleDriveStorageStrategy::GoogleDriveStorageStrategy(const std::string& sAccessToken, const std::string& sRefreshToken)
    : m_sAccessToken(sAccessToken), m_sRefreshToken(sRefreshToken), m_uUploadedBytes(0), m_bUploadComplete(false)
{
}

GoogleDriveStorageStrategy::~GoogleDriveStorageStrategy() {}

std::string GoogleDriveStorageStrategy::bearer() const
{
    return "Authorization: Bearer " + m_sAccessToken;
}

bool GoogleDriveStorageStrategy::createFolder(const std::string& sName, std::string& sFolderId, long& lCode,
                                              std::string& sError)
{
    json::JsonObject body(json::JsonTypeObject);
    body.add("title", json::JsonObject(sName));
    body.add("mimeType", json::JsonObject(kFolderMimeType));
    Request request;
    request.sMethod = "POST";
    request.sUrl = filesEndpoint();
    request.vHeaders = {"Accept: text/xml", "Depth: infinity", "Content-Type: application/json",
                        "Connection: keep-alive", bearer()};
    request.sBody = plain(body);
    Reply reply;
    const bool bOk = performRequest(request, reply, {200}, lCode, sError);
    HX::LoggerWrapper::GetInstance()->Write(22, "GoogleDriveStorage::createFolder - response \n %s ",
                                            reply.sBody.c_str());
    if (!bOk)
        noteFailure(reply, apiError, sError,
                    "GoogleDriveStorage::createFolder - error during curl_easy_perform: %s, curl err code: %d ");
    else if (!reply.sBody.empty())
    {
        sFolderId = utils::json::Parser(reply.sBody).extractKey(Constants::sc_ItemId);
    }
    return bOk;
}

bool GoogleDriveStorageStrategy::listStoredFiles(const std::string& sFolder, std::string& sList, long& lCode,
                                                 std::string& sError)
{
    return innerListFiles(sFolder, "", sList, lCode, sError);
}

bool GoogleDriveStorageStrategy::listRecordings(const std::string& sFolder, std::string& sList, long& lCode,
                                                std::string& sError)
{
    return innerListFiles(sFolder, Constants::sc_ContentTypeVideo, sList, lCode, sError);
}

bool GoogleDriveStorageStrategy::listSnapshots(const std::string& sFolder, std::string& sList, long& lCode,
                                               std::string& sError)
{
    return innerListFiles(sFolder, Constants::sc_ContentTypeImage, sList, lCode, sError);
}

bool GoogleDriveStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                                 unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                                 std::string& sError, const std::vector<std::string>&,
                                                 const CXCEData&)
{
    return innerUploadFile(sFolderId, sName, Constants::sc_ContentTypeVideo, uSize, pReadCallback, pStream,
                           sResultJson, sDeletedJson, lCode, sError);
}

bool GoogleDriveStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                                 unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                                 std::string& sError)
{
    return innerUploadFile(sFolderId, sName, Constants::sc_ContentTypeImage, uSize, pReadCallback, pStream,
                           sResultJson, sDeletedJson, lCode, sError);
}

bool GoogleDriveStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                                 unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, long& lCode, std::string& sError,
                                                 const CXCEData&)
{
    std::string sDeleted;
    return innerUploadFile(sFolderId, sName, Constants::sc_ContentTypeVideo, uSize, pReadCallback, pStream,
                           sResultJson, sDeleted, lCode, sError);
}

bool GoogleDriveStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                                 unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, long& lCode, std::string& sError)
{
    std::string sDeleted;
    return innerUploadFile(sFolderId, sName, Constants::sc_ContentTypeImage, uSize, pReadCallback, pStream,
                           sResultJson, sDeleted, lCode, sError);
}

bool GoogleDriveStorageStrategy::refreshToken(const std::string& sClientId, const std::string& sClientSecret,
                                              const std::string& /*sRefreshToken*/, std::string& sAccessToken,
                                              std::string& sExpiry, long& lCode, std::string& sError)
{
    Request request;
    request.sMethod = "POST";
    request.sUrl = tokenEndpoint();
    request.vHeaders = {"Accept: */*", "Depth: infinity", "Content-Type: application/x-www-form-urlencoded",
                        "Connection: keep-alive"};
    // Every form value is encoded: a secret holding "&" or "=" must not add a field of its own.
    request.sBody = "client_secret=" + utils::URLEncode(sClientSecret) +
                    "&grant_type=refresh_token&refresh_token=" + utils::URLEncode(m_sRefreshToken) +
                    "&client_id=" + utils::URLEncode(sClientId);
    Reply reply;
    const bool bOk = performRequest(request, reply, {200}, lCode, sError);
    if (!bOk)
        noteFailure(reply, apiError, sError,
                    "GoogleDriveStorage::refreshToken: Error during curl_easy_perform: %s, curl err code: %d ");
    else if (!reply.sBody.empty())
    {
        utils::json::Parser parser(reply.sBody);
        sAccessToken = parser.extractKey("access_token");
        sExpiry = parser.extractKey("expires_in");
        m_sAccessToken = sAccessToken;
    }
    return bOk;
}

bool GoogleDriveStorageStrategy::deleteItem(const std::string& sItem, long& lCode, std::string& sError)
{
    Request request;
    request.sMethod = "DELETE";
    request.sUrl = filesEndpoint() + "/" + utils::URLEncode(sItem);
    request.vHeaders = {"Accept: */*", "Depth: infinity", "Content-Type: application/x-www-form-urlencoded",
                        "Connection: keep-alive", bearer()};
    Reply reply;
    const bool bOk = performRequest(request, reply, {204}, lCode, sError);
    if (!bOk)
        noteFailure(reply, apiError, sError,
                    "GoogleDriveStorage::deleteItem: Error during curl_easy_perform: %s, curl err code: %d ");
    return bOk;
}

bool GoogleDriveStorageStrategy::makePublicLink(const std::string& sItemId, std::string& /*sLink*/, long& lCode,
                                                std::string& sError)
{
    Request request;
    request.sMethod = "POST";
    request.sUrl = filesEndpoint() + "/" + utils::URLEncode(sItemId) + "/permissions?sendNotificationEmails=false";
    request.vHeaders = {"Accept: text/xml", "Depth: infinity", "Content-Type: application/json",
                        "Connection: keep-alive", bearer()};
    request.sBody = " { \"role\": \"reader\",\"type\": \"anyone\" } ";
    Reply reply;
    const bool bOk = performRequest(request, reply, {200}, lCode, sError);
    if (!bOk)
        noteFailure(reply, apiError, sError);
    return bOk;
}

bool GoogleDriveStorageStrategy::removePublicLink(const std::string& sItemId, long& lCode, std::string& sError)
{
    Request request;
    request.sMethod = "DELETE";
    request.sUrl = filesEndpoint() + "/" + utils::URLEncode(sItemId) + "/permissions/anyone";
    request.vHeaders = {"Accept: text/xml", "Depth: infinity", "Content-Type: application/json",
                        "Connection: keep-alive", bearer()};
    Reply reply;
    const bool bOk = performRequest(request, reply, {204}, lCode, sError);
    if (!bOk)
        noteFailure(reply, apiError, sError);
    return bOk;
}

bool GoogleDriveStorageStrategy::getItemInformation(const std::string& sItemId, std::string& sInformation, long& lCode,
                                                    std::string& sError)
{
    Request request;
    request.sUrl = filesEndpoint() + "/" + utils::URLEncode(sItemId);
    request.vHeaders = {"Depth: infinity", "Content-Type: text/xml", "Connection: keep-alive", bearer()};
    Reply reply;
    const bool bOk = performRequest(request, reply, {200}, lCode, sError);
    if (!reply.sBody.empty())
    {
        if (bOk)
            sInformation = reply.sBody;
        else
            sError = apiError(reply.sBody);
    }
    return bOk;
}

bool GoogleDriveStorageStrategy::getItemThumbnail(const std::string&, std::string&, long&, std::string&)
{
    return true;
}

bool GoogleDriveStorageStrategy::setDoNotDelete(const std::string&, long&, std::string&)
{
    return true;
}

bool GoogleDriveStorageStrategy::startImageUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                                  std::string& sError)
{
    return innerStartFileUpload(sFolderId, sName, Constants::sc_ContentTypeImage, lCode, sError);
}

bool GoogleDriveStorageStrategy::startVideoUpload(const std::string& sFolderId, const std::string& sName, long& lCode,
                                                  std::string& sError, const std::vector<std::string>&,
                                                  const CXCEData&)
{
    return innerStartFileUpload(sFolderId, sName, Constants::sc_ContentTypeVideo, lCode, sError);
}

bool GoogleDriveStorageStrategy::sendData(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError)
{
    if (m_sUploadUrl.empty() || m_sContentType.empty())
        return true;
    return chunkyFileUpload(pBuffer, uSize, lCode, sError);
}

bool GoogleDriveStorageStrategy::finalizeUpload(std::string& sResultJson, std::string& /*sDeletedJson*/, long& lCode,
                                                std::string& sError)
{
    if (m_sUploadUrl.empty() || m_sContentType.empty())
        return true;
    if (m_bUploadComplete)
    {
        sResultJson = m_sResultJson;
        return true;
    }
    // Every chunk sent was a full one, so none announced the total: the session is told it now,
    // or the file would stay incomplete on the server.
    const std::string sTotal = std::to_string(m_uUploadedBytes);
    for (size_t uTry = 0;; ++uTry)
    {
        Reply reply;
        unsigned long long uAcknowledged = 0;
        if (querySession(m_sUploadUrl, sTotal, reply, uAcknowledged, lCode, sError))
        {
            if (lCode == 308)
            {
                sError = "the upload session holds " + std::to_string(uAcknowledged) + " of " + sTotal + " bytes";
                return false;
            }
            if (!completedUpload(reply, m_uUploadedBytes, m_sResultJson, sError))
                return false;
            m_bUploadComplete = true;
            sResultJson = m_sResultJson;
            return true;
        }
        if (!broken(reply.result, lCode) || uTry >= kResumeTries)
            return false;
        Sleep(kResumePauseMs[uTry]);
    }
}

bool GoogleDriveStorageStrategy::throttlingCooldownNeeded(const long& lCode, const std::string& sError)
{
    return lCode == 403 &&
           (sError == "Daily Limit Exceeded" || sError == "User Rate Limit Exceeded" || sError == "Rate Limit Exceeded");
}

bool GoogleDriveStorageStrategy::generateFileId(std::string& sId, long& lCode, std::string& sError)
{
    Request request;
    request.sUrl = filesEndpoint() + "/generateIds?maxResults=1";
    request.vHeaders = {"Depth: infinity", "Content-Type: text/xml", "Connection: keep-alive", bearer()};
    Reply reply;
    bool bOk = performRequest(request, reply, {200}, lCode, sError);
    if (bOk)
    {
        const std::string sNew = utils::json::jsonArrayEscape(utils::json::Parser(reply.sBody).extractKey("ids"));
        // An answer without an id reserved nothing: the upload cannot go on.
        if (sNew.empty())
        {
            sError = "no file id in the reply";
            bOk = false;
        }
        else
        {
            sId = sNew;
        }
    }
    else if (!reply.sBody.empty())
    {
        sError = apiError(reply.sBody);
    }
    if (!bOk)
        noteFailure(reply, nullptr, sError,
                    "GoogleDriveStorage::generateFileId: Error during curl_easy_perform: %s, curl err code: %d ");
    return bOk;
}

bool GoogleDriveStorageStrategy::initiateResumableUpload(const std::string& sFolderId, const std::string& sFileId,
                                                         const std::string& sTitle, const std::string& sContentType,
                                                         unsigned int uSize, std::string& sUploadUrl, long& lCode,
                                                         std::string& sError)
{
    json::JsonObject parent(json::JsonTypeObject);
    parent.add("id", json::JsonObject(sFolderId));
    json::JsonObject parents(json::JsonTypeArray);
    parents.arrayAdd(parent);
    json::JsonObject body(json::JsonTypeObject);
    body.add("title", json::JsonObject(sTitle));
    body.add("id", json::JsonObject(sFileId));
    body.add("parents", parents);

    Request request;
    request.sMethod = "POST";
    request.sUrl = uploadEndpoint() + "?uploadType=resumable";
    request.vHeaders = {"Accept: text/xml",       "Depth: infinity", "Content-Type: application/json; charset=UTF-8",
                        "Connection: keep-alive", bearer(),          "X-Upload-Content-Type:" + sContentType};
    if (uSize != 0)
        request.vHeaders.push_back("X-Upload-Content-Length:" + std::to_string(uSize));
    request.sBody = plain(body);
    request.bReadHeaders = true;
    request.bHeaderInBody = false;
    Reply reply;
    bool bOk = performRequest(request, reply, {200}, lCode, sError);
    if (bOk)
    {
        // The session's address gets the bearer token with every PUT: it must be the API's own.
        const std::string sLocation = utils::getHTTPHeaderValue(reply.sHeaders, "Location");
        const std::string sOwn = "https://" + apiHost() + "/";
        if (sLocation.compare(0, sOwn.size(), sOwn) != 0)
        {
            sError = sLocation.empty() ? "no upload address in the reply" : "upload address on another host";
            bOk = false;
        }
        else
        {
            sUploadUrl = sLocation;
        }
    }
    else if (!reply.sBody.empty())
    {
        sError = apiError(reply.sBody);
    }
    if (!bOk)
        noteFailure(reply, nullptr, sError,
                    "GoogleDriveStorage::initiateResumableUpload: Error during curl_easy_perform: %s, "
                    "curl err code: %d ");
    return bOk;
}

bool GoogleDriveStorageStrategy::querySession(const std::string& sUploadUrl, const std::string& sTotal, Reply& reply,
                                              unsigned long long& uAcknowledged, long& lCode, std::string& sError)
{
    Request request;
    request.sMethod = "PUT";
    request.sUrl = sUploadUrl;
    request.vHeaders = {"Accept: */*", "Connection: keep-alive", bearer(), "Content-Range: bytes */" + sTotal};
    request.pReadFunction = &readNothing;
    request.iInFileSize = 0;
    request.bReadHeaders = true;
    request.bHeaderInBody = false;
    if (!performRequest(request, reply, {200, 201, 308}, lCode, sError))
    {
        noteFailure(reply, apiError, sError);
        return false;
    }
    if (lCode == 308 && !acknowledgedBytes(reply.sHeaders, uAcknowledged))
    {
        sError = "unreadable Range in the session's answer";
        return false;
    }
    return true;
}

bool GoogleDriveStorageStrategy::completedUpload(const Reply& reply, unsigned long long uSize, std::string& sResultJson,
                                                 std::string& sError)
{
    utils::json::Parser parser(reply.sBody);
    const std::string sSize = parser.extractKey(kFileSize);
    if (sSize.empty() || sSize != std::to_string(uSize))
    {
        sError = "the stored file holds " + (sSize.empty() ? std::string("no size") : sSize + " bytes") + ", not " +
                 std::to_string(uSize);
        return false;
    }
    // The item's description: those of its id, link, thumbnail link and title that it has.
    json::JsonObject result(json::JsonTypeObject);
    for (const std::string* pKey :
         {&Constants::sc_ItemId, &Constants::sc_ItemDownloadLink, &Constants::sc_ThumbnailLink, &Constants::sc_ItemTitle})
    {
        const std::string sValue = parser.extractKey(*pKey);
        if (!sValue.empty())
            result.add(*pKey, json::JsonObject(sValue));
    }
    sResultJson = plain(result);
    return true;
}

bool GoogleDriveStorageStrategy::resumableUploadFile(const std::string& sUploadUrl, const std::string& sContentType,
                                                     unsigned int uSize, curl_read_callback pReadCallback,
                                                     FILE* pStream, std::string& sResultJson, long& lCode,
                                                     std::string& sError)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    // Where the content starts in the stream, so that a resumed transfer can seek to the session's
    // acknowledged end; a stream that cannot tell its place gets one try.
    const long lStart = pStream ? ftell(pStream) : -1;
    const std::string sTotal = std::to_string(uSize);
    unsigned long long uFrom = 0;  // bytes the session holds
    for (size_t uTry = 0;; ++uTry)
    {
        Request request;
        request.sMethod = "PUT";
        request.sUrl = sUploadUrl;
        request.vHeaders = {"Accept: */*",
                            "Depth: infinity",
                            "Content-Type: application/json; charset=UTF-8",
                            "Connection: keep-alive",
                            bearer(),
                            "X-Upload-Content-Type:" + sContentType,
                            "X-Upload-Content-Length:" + sTotal};
        if (uFrom > 0)
            request.vHeaders.push_back("Content-Range: bytes " + std::to_string(uFrom) + "-" +
                                       std::to_string(uSize - 1) + "/" + sTotal);
        request.pReadFunction = pReadCallback;
        request.pReadData = pStream;
        request.iInFileSize = static_cast<curl_off_t>(uSize - uFrom);
        Reply reply;
        bool bOk = performRequest(request, reply, {200, 201}, lCode, sError);
        pLog->Write(22, "GoogleDriveStorage::resumableUploadFile: response: \n %s", reply.sBody.c_str());
        if (bOk)
            return completedUpload(reply, uSize, sResultJson, sError);
        noteFailure(reply, apiError, sError,
                    "GoogleDriveStorage::resumableUploadFile: Error during curl_easy_perform: %s, curl err code: %d ");
        if (!broken(reply.result, lCode) || lStart < 0)
            return false;

        // Ask the session what it holds, then send the rest from there.
        for (;; ++uTry)
        {
            if (uTry >= kResumeTries)
                return false;
            Sleep(kResumePauseMs[uTry]);
            Reply state;
            unsigned long long uAcknowledged = 0;
            if (querySession(sUploadUrl, sTotal, state, uAcknowledged, lCode, sError))
            {
                if (lCode != 308)
                    return completedUpload(state, uSize, sResultJson, sError);
                if (uAcknowledged > uSize)
                {
                    sError = "the upload session claims more bytes than were sent";
                    return false;
                }
                uFrom = uAcknowledged;
                break;
            }
            if (!broken(state.result, lCode))
                return false;  // 404 or 410: the session is gone; any other refusal ends the upload
        }
        if (fseek(pStream, lStart + static_cast<long>(uFrom), SEEK_SET) != 0)
            return false;
        clearerr(pStream);
        pLog->Write(2, "GoogleDriveStorage::resumableUploadFile: resuming at byte %llu of %u", uFrom, uSize);
    }
}

bool GoogleDriveStorageStrategy::innerUploadFile(const std::string& sFolderId, const std::string& sTitle,
                                                 const std::string& sContentType, unsigned int uSize,
                                                 curl_read_callback pReadCallback, FILE* pStream,
                                                 std::string& sResultJson, std::string& /*sDeletedJson*/, long& lCode,
                                                 std::string& sError)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    std::string sId;
    if (!generateFileId(sId, lCode, sError))
        return false;
    pLog->Write(22, "GoogleDriveStorage::innerUploadFile: generated id: %s", sId.c_str());
    const long lStart = pStream ? ftell(pStream) : -1;
    for (int iSession = 0;; ++iSession)
    {
        std::string sUploadUrl;
        if (!initiateResumableUpload(sFolderId, sId, sTitle, sContentType, uSize, sUploadUrl, lCode, sError))
            return false;
        pLog->Write(22, "GoogleDriveStorage::innerUploadFile: upload url: %s", maskedUploadUrl(sUploadUrl).c_str());
        if (resumableUploadFile(sUploadUrl, sContentType, uSize, pReadCallback, pStream, sResultJson, lCode, sError))
            return true;
        // A session the server no longer knows is opened once more and the content sent whole.
        if ((lCode != 404 && lCode != 410) || iSession > 0 || lStart < 0 || fseek(pStream, lStart, SEEK_SET) != 0)
            return false;
        clearerr(pStream);
    }
}

bool GoogleDriveStorageStrategy::innerStartFileUpload(const std::string& sFolderId, const std::string& sTitle,
                                                      const std::string& sContentType, long& lCode,
                                                      std::string& sError)
{
    m_sUploadUrl.clear();
    m_sContentType.clear();
    m_uUploadedBytes = 0;
    m_bUploadComplete = false;
    m_sResultJson.clear();
    std::string sId, sUploadUrl;
    if (!generateFileId(sId, lCode, sError) ||
        !initiateResumableUpload(sFolderId, sId, sTitle, sContentType, 0, sUploadUrl, lCode, sError))
        return false;
    m_sUploadUrl = sUploadUrl;
    m_sContentType = sContentType;
    return true;
}

bool GoogleDriveStorageStrategy::chunkyFileUpload(const char* pBuffer, unsigned int uSize, long& lCode,
                                                  std::string& sError)
{
    if (!pBuffer || uSize == 0)
        return false;
    auto* pLog = HX::LoggerWrapper::GetInstance();
    const unsigned long long uFirst = m_uUploadedBytes;
    const unsigned long long uEnd = uFirst + uSize;  // one past the chunk's last byte
    // A full chunk leaves the total open; any other size is the last chunk and announces it.
    const bool bLast = uSize != static_cast<unsigned int>(Constants::sc_DefaultDataChunkSize);
    const std::string sTotal = bLast ? std::to_string(uEnd) : "*";
    struct FileClose
    {
        void operator()(FILE* p) const { fclose(p); }
    };
    for (size_t uTry = 0;; ++uTry)
    {
        const size_t uOffset = static_cast<size_t>(m_uUploadedBytes - uFirst);
        std::unique_ptr<FILE, FileClose> pChunk(
            fmemopen(const_cast<char*>(pBuffer + uOffset), uSize - uOffset, "r"));
        if (!pChunk)
            return false;
        Request request;
        request.sMethod = "PUT";
        request.sUrl = m_sUploadUrl;
        request.vHeaders = {"Accept: */*",
                            "Depth: infinity",
                            "Content-Type: application/json; charset=UTF-8",
                            "Connection: keep-alive",
                            bearer(),
                            "Content-Range: bytes " + std::to_string(m_uUploadedBytes) + "-" +
                                std::to_string(uEnd - 1) + "/" + sTotal};
        request.pReadFunction = &GoogleDriveStorageStrategy::chunkyReadCallback;
        request.pReadData = pChunk.get();
        request.iInFileSize = static_cast<curl_off_t>(uSize - uOffset);
        request.bReadHeaders = true;
        request.bHeaderInBody = false;
        Reply reply;
        const bool bOk = performRequest(request, reply, {200, 201, 308}, lCode, sError);
        pChunk.reset();

        unsigned long long uAcknowledged = 0;
        if (bOk)
        {
            if (lCode != 308)
            {
                if (!completedUpload(reply, uEnd, m_sResultJson, sError))
                    return false;
                m_uUploadedBytes = uEnd;
                m_bUploadComplete = true;
                pLog->Write(10, "GoogleDriveStorage::chunkyFileUpload: Upload complete");
                return true;
            }
            if (!acknowledgedBytes(reply.sHeaders, uAcknowledged) || uAcknowledged < m_uUploadedBytes ||
                uAcknowledged > uEnd)
            {
                sError = "Expected response was not received";
                pLog->Write(1, "GoogleDriveStorage::chunkyFileUpload: %s", sError.c_str());
                return false;
            }
            m_uUploadedBytes = uAcknowledged;
            if (uAcknowledged == uEnd)
                return true;
            // The session took part of the chunk: the rest follows from its acknowledged end.
            if (uTry >= kResumeTries)
                return false;
            continue;
        }
        noteFailure(reply, apiError, sError);
        if (!broken(reply.result, lCode) || uTry >= kResumeTries)
            return false;

        // Ask the session what it holds, then send the rest of the chunk from there.
        Sleep(kResumePauseMs[uTry]);
        Reply state;
        if (!querySession(m_sUploadUrl, sTotal, state, uAcknowledged, lCode, sError))
        {
            if (!broken(state.result, lCode))
                return false;  // the session is gone, and the chunks before this one with it
            continue;
        }
        if (lCode != 308)
        {
            if (!completedUpload(state, uEnd, m_sResultJson, sError))
                return false;
            m_uUploadedBytes = uEnd;
            m_bUploadComplete = true;
            return true;
        }
        if (uAcknowledged < uFirst || uAcknowledged > uEnd)
        {
            sError = "Expected response was not received";
            return false;
        }
        m_uUploadedBytes = uAcknowledged;
        if (uAcknowledged == uEnd)
            return true;
    }
}

size_t GoogleDriveStorageStrategy::chunkyReadCallback(char* pBuffer, size_t uSize, size_t uCount, void* pStream)
{
    return fread(pBuffer, uSize, uCount, static_cast<FILE*>(pStream));
}

bool GoogleDriveStorageStrategy::innerListFiles(const std::string& sFolderId, const std::string& sContentType,
                                                std::string& sList, long& lCode, std::string& sError)
{
    std::string sQuery = "'" + sFolderId + "'" + " in parents";
    if (!sContentType.empty())
        sQuery += std::string(" and ") + " mimeType=" + "'" + sContentType + "'";
    Request request;
    request.sUrl = filesEndpoint() + "?q=" + utils::URLEncode(sQuery);
    request.vHeaders = {"Depth: infinity", "Content-Type: text/xml", "Connection: keep-alive", bearer()};
    Reply reply;
    const bool bOk = performRequest(request, reply, {200}, lCode, sError);
    HX::LoggerWrapper::GetInstance()->Write(22, "GoogleDriveStorage::listStoredFiles: response: \n %s",
                                            reply.sBody.c_str());
    if (!bOk)
        noteFailure(reply, apiError, sError,
                    "GoogleDriveStorage::listStoredFiles: Error during curl_easy_perform: %s, curl err code: %d ");
    else if (!reply.sBody.empty())
    {
        sList = utils::json::Parser(reply.sBody).extractKeys({Constants::sc_ItemTitle, Constants::sc_ItemDownloadLink,
                                                              Constants::sc_ThumbnailLink, Constants::sc_ItemId});
    }
    return bOk;
}

}  // namespace storage
