#include "AwsParameters.h"

#include <cstdlib>

#include "AmbrelStorageClient.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "JsonObject.h"
#include "LoggerWrapper.h"

namespace HX
{
namespace
{
// A text member; a missing one, or one of another type, reads as empty.
std::string TextMember(const json::JsonObject& object, const char* sName)
{
    const json::JsonObject value = object[sName];
    return value.getType() == json::JsonTypeString ? value.getString() : "";
}

// The store's answer is used in URLs and header lines: every text must fit there.
bool Usable(const AwsSignature& sig)
{
    if (!helpers::HostText(sig.host) || !helpers::HostText(sig.bucket) ||
        (!sig.prefix.empty() && !helpers::UrlText(sig.prefix, 255)) ||
        (!sig.accessKeyId.empty() && !helpers::HostText(sig.accessKeyId)))
        return false;
    for (const AwsParameters& p : sig.entries)
        if (!helpers::UrlText(p.key) || p.date.size() > 64 || p.date.find_first_of("\r\n") != std::string::npos ||
            p.authorization.size() > 512 || p.authorization.find_first_of("\r\n") != std::string::npos)
            return false;
    return true;
}
}  // namespace

int RequestAwsSignatures(const std::string& sServer, const std::string& sSessionId, const std::string& sPK_Device,
                         const std::string& sRequests, AwsSignature& out, const char* sNoReplyLine)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (sSessionId.empty() || sServer.empty())
        return 0;
    const std::string sJson = "{\"Requests\":[" + sRequests + "],\"PK_Device\":" + sPK_Device + "}";
    FileUtils::structPostVariables field;
    field.m_pName = "json";
    field.m_pValue = sJson.c_str();
    field.m_dwLength = uint32_t(sJson.size());
    unsigned int iSize = 0;
    int iStatus = 0;
    char* pReply = FileUtils::ReadURL("https://" + sServer + "/storage/storage/method/1/parameters", iSize, true, "",
                                      "", 0, 0, &iStatus, &field, 1, sSessionId, "");
    if (iStatus == 401)
        pLog->Write(1, sNoReplyLine, iStatus);
    if (!pReply)
    {
        pLog->Write(1, sNoReplyLine, iStatus);
        return 0;
    }
    const std::string sReply(pReply, iSize);
    free(pReply);
    json::JsonObject reply = json::JsonObject::parse(sReply);
    if (reply.getType() != json::JsonTypeObject)
    {
        pLog->Write(1, "RAServerSync::StoreFile failed to retrieve storage method parameters for Ambrel Store");
        reply = json::JsonObject(json::JsonTypeObject);
    }
    out.host = TextMember(reply, "Host");
    out.bucket = TextMember(reply, "Bucket");
    out.prefix = TextMember(reply, "Prefix");
    out.accessKeyId = TextMember(reply, "AccessKeyId");
    const json::JsonObject list = reply["Authorizations"];
    if (list.getType() == json::JsonTypeArray)
        for (int i = 0; i < list.arrayLength(); ++i)
        {
            const json::JsonObject entry = list[i];
            AwsParameters p;
            p.authorization = "AWS " + out.accessKeyId + ":" + TextMember(entry, "Authorization");
            p.host = out.host;
            p.date = TextMember(entry, "Date");
            p.bucket = out.bucket;
            p.key = TextMember(entry, "Key");
            p.index = atoi(TextMember(entry, "Index").c_str());
            out.entries.push_back(p);
        }
    if (!Usable(out))
    {
        pLog->Write(1, "RetrieveAwsParameters refused a signing reply that does not fit a request");
        out = AwsSignature();
        return 0;
    }
    return iStatus;
}

int RetrieveAwsParameters(storage::HeaderMap& mapHeaders, const std::string& sMethod, std::string& sServer,
                          std::string& sSessionId, const std::string& sContentType, const std::string& sPK_Device,
                          std::string& sBucket, std::string& sKey, std::string& sAuthorization, std::string& sHost,
                          std::string& sPrefix, NetworkHost* pEngine)
{
    if (!sContentType.empty())
        mapHeaders.emplace("Content-Type", sContentType);
    std::string sEntry;
    storage::AmbrelStorageClient::GetAuthorizationJSON(mapHeaders, sEntry, sMethod, sKey, sPK_Device, "0");
    AwsSignature sig;
    const int iStatus = RequestAwsSignatures(sServer, sSessionId, sPK_Device, sEntry, sig,
                                             "RetrieveAwsParameters can't get Ambrel AWS authorization from Brulo "
                                             "retCode %d");
    if (iStatus == 401 && pEngine)
    {
        // The next request gets the new session; this one is not repeated.
        std::string sNewSession, sNewServer;
        if (pEngine->GetDeviceSessionKey(sServer, true, sNewSession, sNewServer) == 0 && !sNewSession.empty() &&
            !sNewServer.empty())
        {
            sSessionId = sNewSession;
            sServer = sNewServer;
        }
    }
    if (iStatus == 0)
        return 0;
    sPrefix = sig.prefix;
    sHost = sig.host;
    sBucket = sig.bucket;
    for (const AwsParameters& p : sig.entries)
    {
        sAuthorization = p.authorization;
        sKey = p.key;
    }
    return iStatus;
}

int RetrieveMultipleAwsParameters(int iFirst, int iEnd, const std::string&, const std::string& sObjectName,
                                  const std::string& sUploadId, const std::string& sPK_Device,
                                  const std::string& sServer, const std::string& sSessionId,
                                  std::list<AwsParameters>& listParameters)
{
    std::string sRequests;
    for (int n = iFirst; n < iEnd; ++n)
    {
        storage::HeaderMap mapHeaders;
        std::string sEntry;
        storage::AmbrelStorageClient::GetAuthorizationJSON(
            mapHeaders, sEntry, "PUT", sObjectName + "?partNumber=" + std::to_string(n) + "&uploadId=" + sUploadId,
            sPK_Device, std::to_string(n));
        if (!sRequests.empty())
            sRequests += ",";
        sRequests += sEntry;
    }
    AwsSignature sig;
    const int iStatus = RequestAwsSignatures(sServer, sSessionId, sPK_Device, sRequests, sig,
                                             "RetrieveAwsParameters can't get Ambrel AWS authorization from Brulo");
    if (iStatus != 0)
        listParameters.insert(listParameters.end(), sig.entries.begin(), sig.entries.end());
    return iStatus;
}
}  // namespace HX
