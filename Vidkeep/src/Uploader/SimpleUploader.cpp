#include "Uploader/SimpleUploader.h"

#include <json-c/json.h>

#include <cstdio>
#include <memory>
#include <new>

#include "Curl.h"
#include "CurlHttpPost.h"
#include "CurlSlist.h"
#include "JsonObject.h"
#include "KolderRoot.h"
#include "Recorder/Logger.h"
#include "TimeUtils.h"
#include "Uploader/StorageUtil.h"

namespace quelo
{
namespace
{
// A request worth sending again: the connection ended without a final status (at most the
// interim "100 Continue" a large form asks for), or the server failed.
bool Transient(curl::CurlCode code, int iStatus)
{
    return (code != curl::CurlCodeOK && iStatus < 200) || (iStatus >= 500 && iStatus <= 599);
}
}  // namespace

const int SimpleUploader::kRetryPauseMs[SimpleUploader::kAttempts - 1] = {2000, 4000};

SimpleUploader::SimpleUploader(const StorageConf& conf, const Session& session) : Uploader(conf, session) {}

SimpleUploader::~SimpleUploader() = default;

bool SimpleUploader::upload(const std::string& sFile, std::string& sResult, int& httpCode,
                            const std::vector<std::string>& /*headers*/, const storage::CXCEData& /*cxce*/)
{
    const unsigned long long uSize = StorageUtil::fileSize(sFile);
    const std::string sFormat = StorageUtil::parseFileExtension(sFile);
    QUELO_LOG(3, "Size of \"%s\": %llu.", sFile.c_str(), uSize);
    QUELO_LOG(3, "File format of \"%s\": %s.", sFile.c_str(), sFormat.c_str());

    curl::Curl curl;
    if (!curl.isValid())
    {
        QUELO_LOG(1, "Invalid Curl object.");
        return false;
    }
    auto file = StorageUtil::openForReading(sFile);
    if (!file)
    {
        QUELO_LOG(1, "File \"%s\" failed to open.", sFile.c_str());
        return false;
    }

    curl::CurlSlist headerList;
    headerList.append("BruloSession:" + m_session.sessionKey);
    const bool bChunked = uSize >= kChunkedFrom;

    // The one-request form sends the whole file: a buffer sized to it (below 3,000,000 bytes).
    std::vector<char> buffer;
    if (!bChunked)
    {
        try
        {
            buffer.resize(static_cast<size_t>(uSize));
        }
        catch (const std::bad_alloc&)
        {
            QUELO_LOG(1, "Not enough memory.");
            return false;
        }
    }

    std::string sUrl = "https://" + m_session.server + "/storage/storage/store";
    curl::CurlHttpPost form;
    if (bChunked)
    {
        QUELO_LOG(3, "Upload mode: chunked.");
        sUrl += "?PK_Device=" + m_conf.PK_AccessPoint + "&PK_Account=" + m_conf.PK_Account +
                "&PK_User=" + m_conf.user + "&PK_StorageType=" + StorageUtil::itos(kStorageTypeVideo) +
                "&Format=" + sFormat;
        headerList.append("Transfer-Encoding: chunked");
        headerList.append("Expect:");
        QUELO_CHECK_SET(curl.setPost(true));
        QUELO_CHECK_SET(curl.setReadFunction(&Uploader::readFile));
        QUELO_CHECK_SET(curl.setReadData(file.get()));
    }
    else
    {
        QUELO_LOG(3, "Upload mode: unchunked.");
        const size_t uRead = buffer.empty() ? 0 : fread(buffer.data(), 1, buffer.size(), file.get());
        buffer.resize(uRead);
        QUELO_LOG(3, "Read %zu bytes from file.", uRead);
        // The service reads the numbers bare: a text that is no number makes no JSON to send.
        json::JsonObject request(json::JsonTypeObject);
        const bool bNumbers = addNumber(request, "PK_Device", m_conf.PK_AccessPoint) &&
                              addNumber(request, "PK_Account", m_conf.PK_Account);
        request.add("PK_StorageType", json::JsonObject(kStorageTypeVideo));
        request.add("Format", json::JsonObject(sFormat));
        addNumber(request, "Filesize", std::to_string(uRead));
        const std::string sJson = request.toString(JSON_C_TO_STRING_PLAIN);
        QUELO_LOG(3, "Built JSON message: %s", sJson.c_str());
        if (!bNumbers)
        {
            QUELO_LOG(1, "Invalid request JSON message.");
            return false;
        }
        if (form.add(curl::CurlFormOptCopyName, "json", curl::CurlFormOptCopyContents, sJson.data(),
                     curl::CurlFormOptContentsLength, static_cast<unsigned>(sJson.size())) != curl::CurlFormCodeOK)
            QUELO_LOG(1, "form.add(json)");
        if (form.add(curl::CurlFormOptCopyName, "Data", curl::CurlFormOptCopyContents, buffer.empty() ? "" : buffer.data(),
                     curl::CurlFormOptContentsLength, static_cast<unsigned>(buffer.size())) != curl::CurlFormCodeOK)
            QUELO_LOG(1, "form.add(Data)");
        QUELO_CHECK_SET(curl.setHttpPost(form));
    }

    QUELO_LOG(3, "Built URL: %s", sUrl.c_str());
    std::string sResponse;
    QUELO_CHECK_SET(curl.setUrl(sUrl));
    QUELO_CHECK_SET(curl.setHttpHeader(headerList));
    QUELO_CHECK_SET(curl.setResultString(sResponse));
    QUELO_CHECK_SET(curl.setNoSignal(true));

    curl::CurlCode code = curl::CurlCodeOK;
    int iStatus = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        if (attempt > 0)
        {
            QUELO_LOG(1, "Store request ended without an answer (%s, %d); sending it again in %d ms.",
                      curl::Curl::curlCodeToString(code).c_str(), iStatus, kRetryPauseMs[attempt - 1]);
            Sleep(kRetryPauseMs[attempt - 1]);
            // Every attempt sends the whole clip: the stream starts again at the first byte.
            rewind(file.get());
            sResponse.clear();
        }
        QUELO_LOG(3, "Executing store action.");
        code = curl.perform();
        iStatus = curl.getResponseCode();
        httpCode = iStatus;
        QUELO_LOG(3, "%s %s", curl::Curl::curlCodeToString(code).c_str(),
                  curl::Curl::httpCodeToString(static_cast<curl::HttpCode>(iStatus)).c_str());
        QUELO_LOG(3, "Store response: %s.", maskedBody(sResponse).c_str());
        if (!Transient(code, iStatus))
            break;
    }
    file.reset();
    buffer = std::vector<char>();

    sResult = sResponse;
    std::string sStoreId, sKey;
    const bool bAnswer = parseStoreResponse(sResponse, sStoreId, sKey);
    if (code != curl::CurlCodeOK || !bAnswer || iStatus < 200 || iStatus > 299)
    {
        QUELO_LOG(1, "File failed to upload.");
        return false;
    }
    return true;
}
}  // namespace quelo
