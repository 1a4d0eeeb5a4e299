#include "Uploader/AwsUploader.h"

#include <json-c/json.h>

#include <cstdio>
#include <memory>
#include <new>

#include "Curl.h"
#include "CurlSlist.h"
#include "KolderRoot.h"
#include "Recorder/Logger.h"
#include "SecretMask.h"
#include "Uploader/StorageUtil.h"

namespace quelo
{
namespace
{
// Replies longer than these are not what the store or the signing service send.
const size_t kMaxUploadId = 1024;
const size_t kMaxETag = 256;

// A text from a reply that goes into a URL or a header: printable, no blank, no fragment, no
// way up the path, no line break.
bool UrlText(const std::string& s, bool bAllowEmpty = false)
{
    if (s.empty())
        return bAllowEmpty;
    if (s.size() > 1024 || s.find("..") != std::string::npos)
        return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7f || c == '#' || c == '"' || c == '\\')
            return false;
    return true;
}

bool HostText(const std::string& s)
{
    return UrlText(s) && s.find_first_of("/?@&") == std::string::npos;
}

// The header lines as they may be logged: credentials shown as "***".
std::string LoggedHeaders(const std::vector<std::string>& vLines)
{
    std::string sOut;
    for (const std::string& sLine : vLines)
    {
        const size_t colon = sLine.find(':');
        const std::string sName = sLine.substr(0, colon);
        if (sName == "Authorization" || SecretMask::IsSecretName(sName))
            sOut += sName + ": " + SecretMask::kMask + "\n";
        else
            sOut += sLine + "\n";
    }
    return sOut;
}

// One object-store request. The body is a block (PUT) or a text (POST); the reply's headers and
// body are collected. True when the transfer ended with a 2xx status.
bool Send(const std::string& sMethod, const std::string& sUrl, const std::vector<std::string>& vHeaders, Block* pBlock,
          const std::string& sBody, std::string& sReplyHeaders, std::string& sReplyBody, int& iStatus)
{
    iStatus = 0;
    curl::Curl curl;
    if (!curl.isValid())
    {
        QUELO_LOG(1, "Invalid Curl object.");
        return false;
    }
    curl::CurlSlist headers;
    for (const std::string& sLine : vHeaders)
        headers.append(sLine);
    QUELO_LOG(6, "\n\n%s\n", sUrl.c_str());
    QUELO_LOG(6, "CURL list: \n\n%s\n", LoggedHeaders(vHeaders).c_str());
    QUELO_CHECK_SET(curl.setUrl(sUrl));
    QUELO_CHECK_SET(curl.setNoSignal(true));
    QUELO_CHECK_SET(curl.setHttpHeader(headers));
    QUELO_CHECK_SET(curl.setResultString(sReplyBody));
    QUELO_CHECK_SET(curl.setResultHeaderString(sReplyHeaders));
    if (pBlock)
    {
        QUELO_CHECK_SET(curl.setUpload(true));
        QUELO_CHECK_SET(curl.setReadFunction(&Uploader::readData));
        QUELO_CHECK_SET(curl.setReadData(pBlock));
        QUELO_CHECK_SET(curl.setInFileSize(static_cast<long>(pBlock->data.size())));
    }
    else if (!sBody.empty())
    {
        QUELO_CHECK_SET(curl.setPostFields(sBody));
        QUELO_CHECK_SET(curl.setPostFieldSize(static_cast<long>(sBody.size())));
    }
    if (!pBlock)
        QUELO_CHECK_SET(curl.setCustomRequest(sMethod));
    QUELO_LOG(3, "Executing CURL.");
    const curl::CurlCode code = curl.perform();
    iStatus = curl.getResponseCode();
    QUELO_LOG(3, "%s %s", curl::Curl::curlCodeToString(code).c_str(),
              curl::Curl::httpCodeToString(static_cast<curl::HttpCode>(iStatus)).c_str());
    QUELO_LOG(6, "\n\n%s\n", sReplyHeaders.c_str());
    QUELO_LOG(6, "\n\n%s\n", sReplyBody.c_str());
    return code == curl::CurlCodeOK && iStatus >= 200 && iStatus <= 299;
}

json::JsonObject Header(const std::string& sKey, const std::string& sValue)
{
    json::JsonObject header(json::JsonTypeObject);
    header.add("Key", json::JsonObject(sKey));
    header.add("Value", json::JsonObject(sValue));
    return header;
}

json::JsonObject Request(const std::string& sIndex, const std::string& sMethod, const std::string& sKey,
                         const json::JsonObject& headers)
{
    json::JsonObject request(json::JsonTypeObject);
    request.add("Index", json::JsonObject(sIndex));
    request.add("Method", json::JsonObject(sMethod));
    request.add("Key", json::JsonObject(sKey));
    request.add("Headers", headers);
    return request;
}

// A member of the signing answer as text; an absent one reads "null".
std::string Member(const json::JsonObject& object, const char* sName)
{
    const json::JsonObject value = object[sName];
    return value.getType() == json::JsonTypeNull ? "null" : value.getString();
}
}  // namespace

AwsUploader::AwsUploader(const StorageConf& conf, const Session& session) : Uploader(conf, session) {}

AwsUploader::AwsUploader(const StorageConf& conf) : Uploader(conf) {}

AwsUploader::~AwsUploader() = default;

bool AwsUploader::upload(const std::string& sFile, std::string& sResult, int& httpCode,
                         const std::vector<std::string>& /*headers*/, const storage::CXCEData& /*cxce*/)
{
    const bool bStored = upload(sFile, false);
    httpCode = m_iLastStatus;
    if (bStored)
        buildStoreResponse(m_answer.storeId, m_answer.key, sResult);
    return bStored;
}

bool AwsUploader::upload(const std::string& sFile, bool /*bFlag*/)
{
    auto file = StorageUtil::openForReading(sFile);
    if (!file)
    {
        QUELO_LOG(1, "File \"%s\" failed to open.", sFile.c_str());
        return false;
    }
    const std::string sFormat = StorageUtil::parseFileExtension(sFile);
    const unsigned long long uSize = StorageUtil::fileSize(sFile);
    QUELO_LOG(3, "\"%s\": %llu B", sFile.c_str(), uSize);
    // Every part but the last must be at least 5 MiB; an empty file is one empty part.
    const unsigned long long uBlocks = uSize == 0 ? 1 : (uSize + kBlockSize - 1) / kBlockSize;
    if (uBlocks > 10000)
    {
        QUELO_LOG(1, "File too large: %llu parts.", uBlocks);
        return false;
    }
    for (int iIndex = 1; iIndex <= static_cast<int>(uBlocks); ++iIndex)
    {
        std::unique_ptr<Block> pBlock;
        try
        {
            pBlock = std::make_unique<Block>(kBlockSize);
        }
        catch (const std::bad_alloc&)
        {
            QUELO_LOG(1, "Not enough memory.");
            cleanUp();
            return false;
        }
        pBlock->index = iIndex;
        pBlock->count = static_cast<int>(uBlocks);
        pBlock->format = sFormat;
        const size_t uRead = fread(pBlock->data.data(), 1, pBlock->data.size(), file.get());
        pBlock->data.resize(uRead);
        QUELO_LOG(3, "Read %zu bytes from file.", uRead);
        if (!upload(*pBlock))
        {
            cleanUp();
            return false;
        }
    }
    return true;
}

bool AwsUploader::upload(Block& block)
{
    if (block.index == 1)
    {
        m_parts.clear();
        m_sUploadId.clear();
        m_sETags.clear();
        if (!createStoreItem(block.format) || !initiate())
            return false;
        // All parts are signed before the first one goes.
        json::JsonObject requests(json::JsonTypeArray);
        for (int n = 1; n <= block.count; ++n)
        {
            json::JsonObject headers(json::JsonTypeArray);
            headers.arrayAdd(Header("Date", StorageUtil::getDate()));
            requests.arrayAdd(Request(std::to_string(n), "PUT",
                                      m_sFileName + "?partNumber=" + std::to_string(n) + "&uploadId=" + m_sUploadId,
                                      headers));
        }
        if (!sign(requests, true, m_parts))
            return false;
        if (m_parts.size() < static_cast<size_t>(block.count))
        {
            QUELO_LOG(1, "Signing answer holds %zu part signatures for %d parts.", m_parts.size(), block.count);
            return false;
        }
        printAwsParams(m_parts);
        m_sETags = "<CompleteMultipartUpload>";
        m_iUploadStatus = 3;
    }
    if (m_sUploadId.empty() || block.index < 1 || static_cast<size_t>(block.index) > m_parts.size())
    {
        QUELO_LOG(1, "Block %d has no signed part.", block.index);
        return false;
    }
    if (!uploadPart(block))
        return false;
    if (block.index < block.count)
        return true;
    return complete();
}

bool AwsUploader::createStoreItem(const std::string& sFormat)
{
    m_iUploadStatus = 1;
    const std::string sUrl = "https://" + m_session.server + "/storage/storage/store/alt?PK_Device=" +
                             m_conf.PK_AccessPoint + "&PK_Account=" + m_conf.PK_Account +
                             "&PK_User=0&PK_StorageType=" + StorageUtil::itos(kStorageTypeVideo) +
                             "&Format=" + sFormat + "&UploadStatus=1&PK_StorageMethod=1";
    QUELO_LOG(6, "\n\n%s\n", sUrl.c_str());
    std::string sResponse;
    if (!executeRequest(sUrl, m_session.sessionKey, "POST", sResponse, m_iLastStatus) ||
        !parseStoreResponse(sResponse, m_answer))
        return false;
    // Both go into URLs and the object's name: a number and a plain key.
    if (m_answer.storeId.empty() || m_answer.storeId.find_first_not_of("0123456789") != std::string::npos ||
        m_answer.storeId.size() > 20 || !HostText(m_answer.key))
    {
        QUELO_LOG(1, "Store response invalid.");
        m_answer = StoreAnswer();
        return false;
    }
    m_sFileName = m_answer.storeId + "." + sFormat;
    return true;
}

bool AwsUploader::sign(const json::JsonObject& requests, bool bParts, std::vector<AwsParams>& out)
{
    json::JsonObject document(json::JsonTypeObject);
    document.add("Requests", requests);
    document.add("PK_Device", json::JsonObject(m_conf.PK_AccessPoint));
    const std::string sJson = document.toString(JSON_C_TO_STRING_SPACED);
    const std::string sUrl = "https://" + m_session.server + "/storage/storage/method/1/parameters";
    if (bParts)
        QUELO_LOG(6, "Authorization part JSON: \n\n%s\n", sJson.c_str());
    else
        QUELO_LOG(6, "Authorization request: \n\n%s\n", sJson.c_str());
    QUELO_LOG(6, "\n\n%s\n", sUrl.c_str());
    std::string sResponse;
    int iStatus = 0;
    if (!executeRequest(sUrl, m_session.sessionKey, sJson, sResponse, iStatus))
    {
        QUELO_LOG(1, "Server refuses to answer.");
        return false;
    }
    const json::JsonObject answer = json::JsonObject::parse(sResponse);
    if (answer.getType() != json::JsonTypeObject)
    {
        QUELO_LOG(1, "Invalid JSON.");
        return false;
    }
    const json::JsonObject list = answer["Authorizations"];
    const std::string sHost = Member(answer, "Host"), sBucket = Member(answer, "Bucket");
    const std::string sPrefix = answer["Prefix"].getType() == json::JsonTypeNull ? "" : Member(answer, "Prefix");
    const std::string sAccessKeyId = Member(answer, "AccessKeyId");
    if (list.getType() != json::JsonTypeArray || !HostText(sHost) || !HostText(sBucket) ||
        !UrlText(sPrefix, true) || !HostText(sAccessKeyId))
    {
        QUELO_LOG(1, "Signing answer invalid.");
        return false;
    }
    for (int i = 0; i < list.arrayLength(); ++i)
    {
        const json::JsonObject element = list[i];
        AwsParams params("AWS " + sAccessKeyId + ":" + Member(element, "Authorization"), sHost, Member(element, "Date"),
                         sBucket, Member(element, "Key"), Member(element, "Index"), m_sFileName, sPrefix, sAccessKeyId);
        if (!UrlText(params.Key) || !UrlText(params.Authorization.substr(4)) || params.Date.size() > 64 ||
            params.Date.find_first_of("\r\n") != std::string::npos)
        {
            QUELO_LOG(1, "Signing answer invalid.");
            return false;
        }
        out.push_back(params);
    }
    return true;
}

bool AwsUploader::initiate()
{
    const std::string sDisposition = "attachment; filename=\"" + m_sFileName + "\"";
    json::JsonObject headers(json::JsonTypeArray);
    headers.arrayAdd(Header("Content-Disposition", sDisposition));
    headers.arrayAdd(Header("Date", StorageUtil::getDate()));
    json::JsonObject requests(json::JsonTypeArray);
    requests.arrayAdd(Request("0", "POST", m_sFileName + "?uploads", headers));
    std::vector<AwsParams> vSigned;
    if (!sign(requests, false, vSigned))
        return false;
    if (vSigned.empty())
    {
        QUELO_LOG(1, "Signing answer invalid.");
        return false;
    }
    m_params = vSigned[0];
    printAwsParams({m_params});

    // The session id is for the storage server only: the object store never sees it.
    const std::string sUrl = "https://" + m_params.Bucket + "." + m_params.Host + "/" + m_params.Prefix + m_params.Key;
    const std::vector<std::string> vHeaders = {"Accept:", "Content-Disposition: " + sDisposition, "Date: " + m_params.Date,
                                               "Pragma:", "Authorization:" + m_params.Authorization, "Expect:"};
    std::string sReplyHeaders, sReplyBody;
    const bool bOk = Send("POST", sUrl, vHeaders, nullptr, "", sReplyHeaders, sReplyBody, m_iLastStatus);
    std::string sId;
    getUploadId(sReplyBody, sId);
    QUELO_LOG(3, "Upload ID: %s", sId.c_str());
    if (!bOk || sId.size() > kMaxUploadId || !UrlText(sId) || sId.find('&') != std::string::npos)
    {
        QUELO_LOG(1, "Multipart upload not initiated (%d).", m_iLastStatus);
        return false;
    }
    m_sUploadId = sId;
    return true;
}

bool AwsUploader::uploadPart(Block& block)
{
    QUELO_LOG(3, "Uploading block no. %d.", block.index);
    const AwsParams& part = m_parts[block.index - 1];
    const std::string sUrl = "https://" + part.Bucket + "." + part.Host + "/" + part.Prefix + part.Key;
    const std::vector<std::string> vHeaders = {"Authorization: " + part.Authorization, "Date: " + part.Date, "Accept:",
                                               "Expect:"};
    block.readPos = 0;
    std::string sReplyHeaders, sReplyBody;
    if (!Send("PUT", sUrl, vHeaders, &block, "", sReplyHeaders, sReplyBody, m_iLastStatus))
    {
        QUELO_LOG(1, "Part %d refused (%d).", block.index, m_iLastStatus);
        return false;
    }
    // A part left out of the list would be missing from the object: no ETag, no upload.
    std::string sETag;
    if (!getETag(sReplyHeaders, sETag) || sETag.empty() || sETag.size() > kMaxETag ||
        sETag.find_first_of("<>&\r\n") != std::string::npos)
    {
        QUELO_LOG(1, "Part %d has no ETag.", block.index);
        return false;
    }
    QUELO_LOG(3, "Part number: %d, ETag: %s", block.index, sETag.c_str());
    m_sETags += "<Part><PartNumber>" + std::to_string(block.index) + "</PartNumber><ETag>" + sETag + "</ETag></Part>";
    return true;
}

bool AwsUploader::complete()
{
    m_sETags += "</CompleteMultipartUpload>";
    QUELO_LOG(6, "\n\n%s\n", m_sETags.c_str());
    const std::string sLength = std::to_string(m_sETags.size());
    const std::string sType = "application/x-www-form-urlencoded";
    json::JsonObject headers(json::JsonTypeArray);
    headers.arrayAdd(Header("Content-Length", sLength));
    headers.arrayAdd(Header("Content-Type", sType));
    headers.arrayAdd(Header("Date", StorageUtil::getDate()));
    json::JsonObject requests(json::JsonTypeArray);
    requests.arrayAdd(Request("0", "POST", m_sFileName + "?uploadId=" + m_sUploadId, headers));
    std::vector<AwsParams> vSigned;
    if (!sign(requests, false, vSigned) || vSigned.empty())
    {
        QUELO_LOG(1, "Completion not signed.");
        return false;
    }
    m_params = vSigned[0];
    printAwsParams({m_params});

    const std::string sUrl = "https://" + m_params.Bucket + "." + m_params.Host + "/" + m_params.Prefix + m_sFileName +
                             "?uploadId=" + m_sUploadId;
    const std::vector<std::string> vHeaders = {"Authorization: " + m_params.Authorization, "Content-Length: " + sLength,
                                               "Content-Type: " + sType, "Date: " + m_params.Date, "Accept:", "Pragma:",
                                               "Expect:"};
    std::string sReplyHeaders, sReplyBody;
    const bool bOk = Send("POST", sUrl, vHeaders, nullptr, m_sETags, sReplyHeaders, sReplyBody, m_iLastStatus);
    // A store may answer 200 and still report the failure in the body.
    if (!bOk || m_iLastStatus != 200 || sReplyBody.find("<Error>") != std::string::npos)
    {
        QUELO_LOG(1, "Multipart upload not completed (%d).", m_iLastStatus);
        return false;
    }
    return true;
}

void AwsUploader::cleanUp()
{
    m_iUploadStatus = 2;
    if (!m_sUploadId.empty() && !m_sFileName.empty())
    {
        json::JsonObject headers(json::JsonTypeArray);
        headers.arrayAdd(Header("Date", StorageUtil::getDate()));
        json::JsonObject requests(json::JsonTypeArray);
        const std::string sKey = m_sFileName + "?uploadId=" + m_sUploadId;
        requests.arrayAdd(Request("0", "DELETE", sKey, headers));
        std::vector<AwsParams> vSigned;
        if (sign(requests, false, vSigned) && !vSigned.empty())
        {
            const AwsParams& abort = vSigned[0];
            const std::string sUrl = "https://" + abort.Bucket + "." + abort.Host + "/" + abort.Prefix + sKey;
            std::string sReplyHeaders, sReplyBody;
            int iStatus = 0;
            if (!Send("DELETE", sUrl, {"Authorization: " + abort.Authorization, "Date: " + abort.Date, "Accept:"},
                      nullptr, "", sReplyHeaders, sReplyBody, iStatus))
                QUELO_LOG(1, "Multipart upload not aborted (%d).", iStatus);
        }
        else
            QUELO_LOG(1, "Multipart upload not aborted: no signature.");
        m_sUploadId.clear();
    }
    if (!m_answer.storeId.empty())
    {
        std::string sResponse;
        int iStatus = 0;
        if (!executeRequest("https://" + m_session.server + "/storage/storage/store/" + m_answer.storeId +
                                "?Key=" + m_answer.key,
                            m_session.sessionKey, "DELETE", sResponse, iStatus))
            QUELO_LOG(1, "Store item not deleted (%d).", iStatus);
        m_answer = StoreAnswer();
    }
}

void AwsUploader::printAwsParams(const std::vector<AwsParams>& list)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        AwsParams shown = list[i];
        shown.Authorization = SecretMask::kMask;
        QUELO_LOG(6, "\n\nAWS parameters block %d: \n%s\n", static_cast<int>(i), shown.toString().c_str());
    }
}
}  // namespace quelo
