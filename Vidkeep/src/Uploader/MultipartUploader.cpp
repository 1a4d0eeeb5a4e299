#include "Uploader/MultipartUploader.h"

#include <json-c/json.h>

#include <cstdio>
#include <memory>
#include <new>

#include "Curl.h"
#include "CurlHttpPost.h"
#include "CurlSlist.h"
#include "HttpText.h"
#include "KolderRoot.h"
#include "Recorder/Logger.h"
#include "Uploader/StorageUtil.h"

namespace quelo
{
namespace
{
const int kStatusFailed = 2;
const int kStatusComplete = 3;

}  // namespace

MultipartUploader::MultipartUploader(const StorageConf& conf, const Session& session) : Uploader(conf, session) {}

MultipartUploader::~MultipartUploader() = default;

bool MultipartUploader::upload(const std::string& sFile, std::string& sResult, int& httpCode,
                               const std::vector<std::string>& /*headers*/, const storage::CXCEData& /*cxce*/)
{
    const bool bStored = upload(sFile, false);
    httpCode = m_iLastStatus;
    if (bStored)
        buildStoreResponse(m_sStoreId, m_sKey, sResult);
    return bStored;
}

bool MultipartUploader::upload(const std::string& sFile, bool /*bFlag*/)
{
    m_iLastStatus = 0;
    const unsigned long long uSize = StorageUtil::fileSize(sFile);
    const std::string sFormat = StorageUtil::parseFileExtension(sFile);
    printf("Size of \"%s\": %llu.", sFile.c_str(), uSize);
    int iStatus = 1;

    const std::string sServer = "https://" + m_session.server;
    std::string sUrl = sServer + "/storage/storage/initialize/filepart/upload?PK_Device=" + m_conf.PK_AccessPoint +
                       "&PK_Account=" + m_conf.PK_Account + "&PK_User=" + m_conf.user +
                       "&PK_StorageType=" + StorageUtil::itos(kStorageTypeVideo) + "&Format=" + sFormat +
                       "&UploadStatus=1&PK_StorageMethod=2";
    printf("Built URL: %s.", sUrl.c_str());
    std::string sResponse;
    int iHttp = 0;
    if (!executeRequest(sUrl, m_session.sessionKey, "POST", sResponse, iHttp))
    {
        printf("Server refuses to answer.");
        return false;
    }
    if (!parseStoreResponse(sResponse, m_sStoreId, m_sKey))
    {
        printf("Store response unsuccessfull.");
        return false;
    }

    std::vector<char> buffer;
    try
    {
        buffer.resize(kBlockSize);
    }
    catch (const std::bad_alloc&)
    {
        printf("Not enough memory.");
        return false;
    }
    auto file = StorageUtil::openForReading(sFile);
    if (!file)
        printf("File \"%s\" failed to open.", sFile.c_str());

    sUrl = sServer + "/storage/storage/filepart";
    printf("Built URL: %s.", sUrl.c_str());
    unsigned long long uSent = 0;
    iStatus = file ? kStatusComplete : kStatusFailed;
    for (int iBlock = 1; file; ++iBlock)
    {
        printf("Block: %d.", iBlock);
        const size_t uRead = fread(buffer.data(), 1, buffer.size(), file.get());
        printf("Read %zu bytes from file.", uRead);
        const bool bLast = uRead < buffer.size();
        if (bLast)
            printf("Last block.");

        curl::Curl curl;
        if (!curl.isValid())
        {
            printf("Invalid Curl object.");
            iStatus = kStatusFailed;
            break;
        }
        // The service reads every member but the format as a bare number: a text that is no
        // number (an empty user, a key with letters) gives no JSON to send.
        json::JsonObject request(json::JsonTypeObject);
        bool bJson = addNumber(request, "PK_Store", m_sStoreId) && addNumber(request, "Key", m_sKey) &&
                     addNumber(request, "PK_Device", m_conf.PK_AccessPoint) &&
                     addNumber(request, "PK_Account", m_conf.PK_Account) && addNumber(request, "PK_User", m_conf.user);
        request.add("PK_StorageType", json::JsonObject(kStorageTypeVideo));
        request.add("Format", json::JsonObject(sFormat));
        bJson = bJson && addNumber(request, "Filesize", std::to_string(uRead)) &&
                addNumber(request, "Index", std::to_string(iBlock));
        const std::string sJson = request.toString(JSON_C_TO_STRING_PLAIN);
        printf("Built JSON message: %s", maskedBody(sJson).c_str());
        if (!bJson)
        {
            printf("Invalid request JSON message.");
            QUELO_LOG(1, "Invalid request JSON message.");
            iStatus = kStatusFailed;
            break;
        }

        curl::CurlHttpPost form;
        if (form.add(curl::CurlFormOptCopyName, "json", curl::CurlFormOptCopyContents, sJson.data(),
                     curl::CurlFormOptContentsLength, static_cast<unsigned>(sJson.size())) != curl::CurlFormCodeOK ||
            form.add(curl::CurlFormOptCopyName, "Data", curl::CurlFormOptCopyContents, uRead ? buffer.data() : "",
                     curl::CurlFormOptContentsLength, static_cast<unsigned>(uRead)) != curl::CurlFormCodeOK)
        {
            printf("Invalid request JSON message.");
            iStatus = kStatusFailed;
            break;
        }
        curl::CurlSlist headers;
        headers.append("BruloSession:" + m_session.sessionKey);
        sResponse.clear();
        QUELO_CHECK_SET(curl.setUrl(sUrl));
        QUELO_CHECK_SET(curl.setHttpPost(form));
        QUELO_CHECK_SET(curl.setHttpHeader(headers));
        QUELO_CHECK_SET(curl.setResultString(sResponse));
        QUELO_CHECK_SET(curl.setNoSignal(true));
        const curl::CurlCode code = curl.perform();
        m_iLastStatus = curl.getResponseCode();
        printf("%s", curl::Curl::curlCodeToString(code).c_str());
        printf("%s", curl::Curl::httpCodeToString(static_cast<curl::HttpCode>(m_iLastStatus)).c_str());
        printf("Store response: %s.", maskedBody(sResponse).c_str());
        if (code != curl::CurlCodeOK || m_iLastStatus < 200 || m_iLastStatus > 299)
        {
            printf("Stopping the upload process.");
            QUELO_LOG(1, "Part %d refused (%s, %d).", iBlock, curl::Curl::curlCodeToString(code).c_str(), m_iLastStatus);
            iStatus = kStatusFailed;
            break;
        }
        uSent += uRead;
        if (bLast)
            break;
    }
    file.reset();
    buffer = std::vector<char>();

    if (iStatus == kStatusComplete)
    {
        printf("Finalizing the multipart upload.");
        // The store's id and key come from its answer: encoded, so no character of theirs changes
        // the request.
        sUrl = sServer + "/storage/storage/finalize/filepart/upload?PK_Device=" + m_conf.PK_AccessPoint +
               "&PK_Store=" + utils::URLEncode(m_sStoreId) + "&Key=" + utils::URLEncode(m_sKey) +
               "&UploadStatus=3&Filesize=" + std::to_string(uSent);
        if (!executeRequest(sUrl, m_session.sessionKey, "POST", sResponse, iHttp))
            printf("Server refuses to answer.");
        printf("File uploaded successfully. Bytes sent: %llu.", uSent);
        fflush(stdout);
        return true;
    }
    printf("Deleting the uploaded file.");
    sUrl = sServer + "/storage/storage/store/" + utils::URLEncode(m_sStoreId) + "?Key=" + utils::URLEncode(m_sKey);
    if (!executeRequest(sUrl, m_session.sessionKey, "DELETE", sResponse, iHttp))
        printf("Server refuses to answer.");
    printf("Upload failed.");
    fflush(stdout);
    QUELO_LOG(1, "Upload failed.");
    return false;
}
}  // namespace quelo
