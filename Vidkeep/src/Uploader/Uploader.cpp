#include "Uploader/Uploader.h"

#include <json-c/json.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>

#include "Curl.h"
#include "CurlHttpPost.h"
#include "CurlSlist.h"
#include "JsonObject.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "Recorder/Logger.h"
#include "SecretMask.h"
#include "Uploader/StorageUtil.h"

namespace quelo
{
namespace
{
const int HTTP_TIMEOUT = 60;
}  // namespace

Uploader::Uploader(const StorageConf& conf, const Session& session) : m_conf(conf), m_session(session) {}

Uploader::Uploader(const StorageConf& conf) : m_conf(conf) {}

Uploader::~Uploader() = default;

void Uploader::updateSession(const Session& session)
{
    m_session.server = session.server;
    m_session.sessionKey = session.sessionKey;
}

bool Uploader::executeRequest(const std::string& sUrl, const std::string& sSessionKey, const std::string& sHttpOption,
                              std::string& sOutResponse, int& httpCode)
{
    curl::Curl curl;
    if (!curl.isValid())
    {
        QUELO_LOG(1, "Invalid Curl object.");
        return false;
    }
    curl::CurlSlist headers;
    headers.append("BruloSession:" + sSessionKey);
    headers.append("Expect:");

    curl::CurlHttpPost curlHttpPost;
    if (json::JsonObject::checkIntegrity(sHttpOption))
    {
        if (curlHttpPost.add(curl::CurlFormOptCopyName, "json", curl::CurlFormOptCopyContents, sHttpOption.data(),
                             curl::CurlFormOptContentsLength, static_cast<unsigned>(sHttpOption.size())) !=
            curl::CurlFormCodeOK)
            QUELO_LOG(1, "curlHttpPost.add(json)");
        QUELO_CHECK_SET(curl.setHttpPost(curlHttpPost));
    }
    else
    {
        QUELO_LOG(3, "%s", sHttpOption.c_str());
        QUELO_CHECK_SET(curl.setCustomRequest(sHttpOption));
    }

    QUELO_CHECK_SET(curl.setResultString(sOutResponse));
    QUELO_CHECK_SET(curl.setUrl(sUrl));
    QUELO_CHECK_SET(curl.setHttpHeader(headers));
    QUELO_CHECK_SET(curl.setTimeout(HTTP_TIMEOUT));
    QUELO_CHECK_SET(curl.setNoSignal(true));
    QUELO_CHECK_SET(curl.setHttpAuth(curl::CurlAuthBasic | curl::CurlAuthDigest));

    const curl::CurlCode code = curl.perform();
    const curl::HttpCode status = curl.getResponseCode();
    QUELO_LOG(3, "%s %s", curl::Curl::curlCodeToString(code).c_str(), curl::Curl::httpCodeToString(status).c_str());
    QUELO_LOG(3, "\n\n%s\n", maskedBody(sOutResponse).c_str());
    httpCode = status;
    if (code != curl::CurlCodeOK || status < 200 || status > 299)
    {
        QUELO_LOG(1, "Request failure.");
        return false;
    }
    return true;
}

namespace
{
// The two members of a store answer as texts; false after the level-1 line.
bool ReadStoreAnswer(const std::string& sText, std::string& sStoreId, std::string& sKey)
{
    json::JsonObject reply = json::JsonObject::parse(sText);
    if (reply.getType() == json::JsonTypeNull)
    {
        QUELO_LOG(1, "Failed to parse response JSON message.");
        return false;
    }
    json::JsonObject id = reply["PK_Store"], key = reply["Key"];
    if (id.getType() == json::JsonTypeNull || key.getType() == json::JsonTypeNull)
    {
        QUELO_LOG(1, "Store response invalid.");
        return false;
    }
    sStoreId = id.getString();
    sKey = key.getString();
    return true;
}
}  // namespace

bool Uploader::parseStoreResponse(const std::string& sText, StoreAnswer& answer)
{
    if (!ReadStoreAnswer(sText, answer.storeId, answer.key))
        return false;
    QUELO_LOG(3, "%s", StoreAnswer{answer.storeId, SecretMask::kMask}.toString().c_str());
    return true;
}

bool Uploader::parseStoreResponse(const std::string& sText, std::string& sStoreId, std::string& sKey)
{
    sStoreId.clear();
    sKey.clear();
    if (!ReadStoreAnswer(sText, sStoreId, sKey))
        return false;
    QUELO_LOG(3, "Store: %s, Key: %s", sStoreId.c_str(), SecretMask::kMask);
    return true;
}

void Uploader::buildStoreResponse(const std::string& sStoreId, const std::string& sKey, std::string& sOut)
{
    json::JsonObject answer(json::JsonTypeObject);
    answer.add("PK_Store", json::JsonObject(sStoreId));
    answer.add("Key", json::JsonObject(sKey));
    sOut = answer.toString(JSON_C_TO_STRING_SPACED);
}

bool Uploader::getUploadId(const std::string& sText, std::string& sId)
{
    sId.clear();
    static const std::string kOpen = "<UploadId>";
    const size_t start = sText.find(kOpen);
    if (start == std::string::npos)
        return false;
    const size_t from = start + kOpen.size();
    const size_t end = sText.find("</UploadId>", from);
    sId = sText.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return true;
}

bool Uploader::getETag(const std::string& sHeaders, std::string& sValue)
{
    sValue.clear();
    static const std::string kName = "ETag: ";
    const size_t start = sHeaders.find(kName);
    if (start == std::string::npos)
        return false;
    // Only the ETag line itself is read: a quote on a later header line is not part of the value.
    const size_t from = start + kName.size();
    size_t end = sHeaders.find("\r\n", from);
    if (end == std::string::npos)
        end = sHeaders.size();
    std::string sLine = sHeaders.substr(from, end - from);
    if (sLine.size() >= 2 && sLine.front() == '"' && sLine.back() == '"')
        sLine = sLine.substr(1, sLine.size() - 2);
    sValue = sLine;
    return true;
}

namespace
{
// Replaces the secret members of the object and of every object below it; true when one was.
bool MaskSecrets(json_object* pObject)
{
    bool bMasked = false;
    if (json_object_is_type(pObject, json_type_array))
    {
        for (size_t i = 0; i < json_object_array_length(pObject); ++i)
            bMasked = MaskSecrets(json_object_array_get_idx(pObject, i)) || bMasked;
        return bMasked;
    }
    if (!json_object_is_type(pObject, json_type_object))
        return false;
    // A store answer's "Key" opens the stored item, and an "Authorization" is a request's
    // signature: secrets there, though neither name is one by itself.
    const bool bStoreAnswer = json_object_object_get_ex(pObject, "PK_Store", nullptr);
    std::vector<std::string> vSecret;
    json_object_object_foreach(pObject, sName, pValue)
    {
        if (SecretMask::IsSecretName(sName) || strcmp(sName, "Authorization") == 0 ||
            (bStoreAnswer && strcmp(sName, "Key") == 0))
            vSecret.push_back(sName);
        else
            bMasked = MaskSecrets(pValue) || bMasked;
    }
    for (const std::string& sName : vSecret)
        json_object_object_add(pObject, sName.c_str(), json_object_new_string(SecretMask::kMask));
    return bMasked || !vSecret.empty();
}
}  // namespace

std::string Uploader::maskedBody(const std::string& sBody)
{
    json_object* pBody = json_tokener_parse(sBody.c_str());
    if (!pBody || !json_object_is_type(pBody, json_type_object))
    {
        json_object_put(pBody);
        return sBody;
    }
    std::string sOut = sBody;
    if (MaskSecrets(pBody))
        sOut = json_object_to_json_string_ext(pBody, JSON_C_TO_STRING_SPACED);
    json_object_put(pBody);
    return sOut;
}

bool Uploader::addNumber(json::JsonObject& object, const std::string& sName, const std::string& sDecimal)
{
    const size_t first = !sDecimal.empty() && sDecimal[0] == '-' ? 1 : 0;
    if (sDecimal.size() == first || sDecimal.size() - first > 19 ||
        sDecimal.find_first_not_of("0123456789", first) != std::string::npos)
        return false;
    errno = 0;
    const long long llValue = strtoll(sDecimal.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    // json-c reads a decimal text as a 64-bit integer.
    object.add(sName, json::JsonObject::parse(std::to_string(llValue)));
    return true;
}

size_t Uploader::readFile(void* pBuffer, size_t size, size_t count, void* pStream)
{
    return fread(pBuffer, size, count, static_cast<FILE*>(pStream));
}

size_t Uploader::readData(void* pBuffer, size_t size, size_t count, void* pBlock)
{
    Block* pB = static_cast<Block*>(pBlock);
    const size_t left = pB->readPos < pB->data.size() ? pB->data.size() - pB->readPos : 0;
    const size_t n = std::min(size * count, left);
    if (n > 0)
        memcpy(pBuffer, pB->data.data() + pB->readPos, n);
    pB->readPos += n;
    return n;
}
bool Uploader::cloudJob(const std::string& sFile, const std::vector<std::string>& headers,
                        storage::InputData_s& job) const
{
    const unsigned long long uSize = StorageUtil::fileSize(sFile);
    if (uSize > 0xffffffffULL)
    {
        QUELO_LOG(1, "File \"%s\" is too large for the cloud storage (%llu bytes).", sFile.c_str(), uSize);
        return false;
    }
    job.server = m_conf.StorageServer;
    job.backupServer = m_conf.BackupStorageServer;
    job.account = m_conf.PK_Account;
    job.user = m_conf.user;
    job.fileSuffix = ".mp4";
    job.device = m_conf.PK_AccessPoint;
    job.hwKey = m_conf.HW_Key;
    job.storageType = storage::StorageTypeVideo;
    job.data.buffer = nullptr;
    job.data.size = static_cast<uint32_t>(uSize);
    // The library opens the path as it stands: the record file's place on this machine.
    job.data.path = KolderRoot::Path(sFile);
    job.headers = headers;
    job.cxce = storage::CXCEData();
    return true;
}
bool Uploader::storeJob(storage::StorageBLAdapter& adapter, const storage::InputData_s& job, std::string& sResult,
                        std::string* pError)
{
    storage::OutputData_s stored;
    if (!adapter.Store(job, stored))
    {
        if (pError)
            *pError = stored.error;
        return false;
    }
    buildStoreResponse(stored.pkStore, stored.key, sResult);
    return true;
}
}  // namespace quelo
