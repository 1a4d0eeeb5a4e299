#include "AmbrelStorageClient.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "KolderRoot.h"
#include "LoggerWrapper.h"

namespace storage
{
namespace
{
std::string Url(const std::string& sBucket, const std::string& sHost, const std::string& sKey)
{
    return "https://" + sBucket + "." + sHost + "/" + sKey;
}
}  // namespace

int AmbrelStorageClient::InitializeMultipartUpload(HX::AmbrelStorage* pOwner, HeaderMap& mapHeaders,
                                                   const std::string& sAuthorization, const std::string& sHost,
                                                   const std::string& sBucket, const std::string& sKey,
                                                   std::string& sUploadId)
{
    const std::string sUrl = Url(sBucket, sHost, sKey);
    std::string sHeaders, sBody;
    const int iStatus = AmbrelStorageCore::ExecuteRequest(pOwner, 3, sUrl, Post, sHeaders, sBody, mapHeaders,
                                                          sAuthorization, "", nullptr, nullptr, 0);
    HX::LoggerWrapper::GetInstance()->Write(
        22, "AmbrelStorageClient::InitializeMultipartUpload response Code: %d Url: %s  Body: %s", iStatus,
        sUrl.c_str(), helpers::MaskedStoreReply(sBody).c_str());
    static const std::string kOpen = "<UploadId>";
    const size_t b = sBody.find(kOpen);
    if (b != std::string::npos)
    {
        const size_t e = sBody.find("</UploadId>", b + kOpen.size());
        if (e != std::string::npos)
            sUploadId = sBody.substr(b + kOpen.size(), e - b - kOpen.size());
    }
    mapHeaders.clear();
    return iStatus;
}

int AmbrelStorageClient::StoreFile(HX::AmbrelStorage* pOwner, std::string& sETag, HeaderMap& mapHeaders,
                                   const std::string& sAuthorization, const std::string& sHost,
                                   const std::string& sBucket, const std::string&, const std::string& sFilePath,
                                   const unsigned char* pData, size_t iLength, const std::string& sKey)
{
    HX::LoggerWrapper::GetInstance()->Write(22, "AmbrelStorageClient::StoreFile with content size: %d", int(iLength));
    if ((sFilePath.empty() && !pData) || sBucket.empty())
        return -1;
    std::string sObject = sKey;
    std::unique_ptr<FILE, decltype(&fclose)> pFile(nullptr, &fclose);
    if (!sFilePath.empty())
    {
        const size_t iSlash = sFilePath.rfind('/');
        sObject = iSlash == std::string::npos ? sFilePath : sFilePath.substr(iSlash + 1);
        pFile.reset(fopen(sFilePath.c_str(), "rb"));
        if (!pFile || fseeko(pFile.get(), 0, SEEK_END) != 0)
            return -1;
        iLength = size_t(ftello(pFile.get()));
        rewind(pFile.get());
    }
    std::string sHeaders, sBody;
    const int iStatus = AmbrelStorageCore::ExecuteRequest(pOwner, 3, Url(sBucket, sHost, sObject), Put, sHeaders,
                                                          sBody, mapHeaders, sAuthorization, "", pFile.get(), pData,
                                                          iLength);
    const std::string sTag = helpers::ETagOf(sHeaders);
    if (!sTag.empty())
        sETag = sTag;
    return iStatus;
}

int AmbrelStorageClient::FinalizeMultipartUpload(HX::AmbrelStorage* pOwner, HeaderMap& mapHeaders,
                                                 const std::string& sAuthorization, const std::string& sHost,
                                                 const std::string& sBucket, const std::string& sKey,
                                                 const std::string& sBody, const std::string&, std::string* sBodyOut)
{
    std::string sHeaders, sReply;
    const int iStatus = AmbrelStorageCore::ExecuteRequest(pOwner, 3, Url(sBucket, sHost, sKey), Post, sHeaders, sReply,
                                                          mapHeaders, sAuthorization, sBody, nullptr, nullptr, 0);
    if (sBodyOut)
        *sBodyOut = sReply;
    return iStatus;
}

int AmbrelStorageClient::AbortMultipartUpload(HX::AmbrelStorage* pOwner, HeaderMap& mapHeaders,
                                              const std::string& sAuthorization, const std::string& sHost,
                                              const std::string& sBucket, const std::string& sKey,
                                              const std::string& sUploadId)
{
    std::string sHeaders, sReply;
    return AmbrelStorageCore::ExecuteRequest(pOwner, 3, Url(sBucket, sHost, sKey) + "?uploadId=" + sUploadId, Delete,
                                             sHeaders, sReply, mapHeaders, sAuthorization, "", nullptr, nullptr, 0);
}

std::string AmbrelStorageClient::BuildMultipartCopyBody(const std::multimap<std::string, std::string>& mapParts)
{
    // The map orders its text keys as text ("10" before "2"); the store wants ascending numbers.
    std::multimap<unsigned long long, const std::string*> byNumber;
    for (const auto& part : mapParts)
        byNumber.emplace(strtoull(part.first.c_str(), nullptr, 10), &part.second);
    std::string sBody = "<CompleteMultipartUpload>";
    for (const auto& part : byNumber)
        sBody += "<Part><PartNumber>" + std::to_string(part.first) + "</PartNumber><ETag>" + *part.second +
                 "</ETag></Part>";
    return sBody + "</CompleteMultipartUpload>";
}

void AmbrelStorageClient::GetAuthorizationJSON(HeaderMap& mapHeaders, std::string& sEntry, const std::string& sMethod,
                                               const std::string& sKey, const std::string&, const std::string& sIndex)
{
    if (mapHeaders.find("Date") == mapHeaders.end())
        mapHeaders.emplace("Date", helpers::Date());
    sEntry = "{\"Index\":\"" + sIndex + "\",\"Method\":\"" + sMethod + "\",\"Key\":\"" + sKey + "\",\"Headers\":[";
    bool bFirst = true;
    for (const auto& header : mapHeaders)
    {
        if (!bFirst)
            sEntry += ",";
        bFirst = false;
        sEntry += "{\"Key\":\"" + header.first + "\",\"Value\":\"" + header.second + "\"}";
    }
    sEntry += "]}";
}
}  // namespace storage
