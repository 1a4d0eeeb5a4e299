// The relay to LAN devices and the URL fetches made for a client: "relay", "wget", "blacklistip".
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <optional>
#include <string>

#include <json-c/json.h>

#include "Curl.h"
#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/JsonPtr.h"
#include "FileUtils.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Web/MongooseBinding.h"
#include "Web/RemoteAccess.h"
#include "Engine/RequestParameters.h"
#include "Web/hxvd.h"
#include "Web/mongoose.h"

namespace
{
// The relay script of the controller's own web server.
const char kRelayScript[] = "http://127.0.0.1:80/cgi-bin/vesk/relay.sh";
const int kRelayTimeoutSeconds = 30;
const int kWgetConnectTimeoutSeconds = 10;
const int kWgetDefaultTimeoutSeconds = 10;
// What a client of "wget" gets when nothing at all came from the server: 85 bytes.
const char kNotFound[] =
    "HTTP/1.1 404 NOT FOUND\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";

// libcurl's write hook in the form curl::Curl takes.
size_t WriteToClient(const void* pData, size_t iSize, size_t iCount, void* pRelay)
{
    return write_data_connection(const_cast<void*>(pData), iSize, iCount, pRelay);
}
}  // namespace

namespace HX
{
bool JobHandler_Hubrix::RelayInternal(const std::string& sIp, int iPort, std::string& sServer, int& iRelayPort,
                                      int iDevice_Num, std::string& sError, int iTimeout)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    sServer.clear();
    iRelayPort = 0;
    // The address and the numbers go into the script's query: only checked texts are sent.
    if (!RemoteAccess::IsDeviceAddress(sIp))
    {
        sError = "Invalid IP address";
        pLog->Write(1, "JobHandler_Hubrix::RelayInternal invalid ip address");
        return false;
    }
    if (iPort < 1 || iPort > 65535)
    {
        sError = "Invalid port";
        pLog->Write(1, "JobHandler_Hubrix::RelayInternal invalid port %d", iPort);
        return false;
    }
    std::string sUrl = std::string(kRelayScript) + "?action=start&ip=" + StringUtils::URLEncode(sIp) +
                       "&port=" + std::to_string(iPort);
    if (iDevice_Num > 0)
        sUrl += "&device=" + std::to_string(iDevice_Num);
    if (iTimeout > 0)
        sUrl += "&timeout=" + std::to_string(iTimeout);

    unsigned int iSize = 0;
    int iCode = 0;
    std::unique_ptr<char, decltype(&free)> pBody(
        FileUtils::ReadURL(sUrl, iSize, true, "", "", kRelayTimeoutSeconds, 0, &iCode), &free);
    if (iCode >= 400 || !pBody || iSize == 0)
    {
        sError = "Invalid response from server";
        pLog->Write(1, "JobHandler_Hubrix::RelayInternal invalid response from server, code %d resp: %s", iCode,
                    pBody ? pBody.get() : "");
        return false;
    }
    JsonPtr pReply(json_tokener_parse(pBody.get()));
    if (!pReply)
    {
        sError = "Invalid json";
        pLog->Write(1, "JobHandler_Hubrix::RelayInternal invalid json");
        return false;
    }
    json_object* pPort = nullptr;
    if (json_object_object_get_ex(pReply.get(), "port", &pPort) && json_object_is_type(pPort, json_type_int))
        iRelayPort = json_object_get_int(pPort);
    if (iRelayPort == 0)
    {
        sError = "Invalid port";
        pLog->Write(1, "JobHandler_Hubrix::RelayInternal invalid port");
        return false;
    }
    json_object* pServer = nullptr;
    if (json_object_object_get_ex(pReply.get(), "server", &pServer) && json_object_is_type(pServer, json_type_string))
        sServer = json_object_get_string(pServer);
    if (sServer.empty())
    {
        iRelayPort = 0;
        sError = "Invalid server";
        pLog->Write(1, "JobHandler_Hubrix::RelayInternal invalid server");
        return false;
    }
    return true;
}

int JobHandler_Hubrix::REQ_Relay(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                 int& iAnswerLength, std::string& sAnswerType)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sIp;
    int iDevice_Num = 0;
    if (const char* sIpParameter = Parameter(pParameters, "ip"))
        sIp = sIpParameter;
    else if (const char* sDevice = Parameter(pParameters, "device"))
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        Device_Basic* pDevice = m_pUserData ? m_pUserData->m_hxc_Device_Basic_Find(StringUtils::BoundedInt(sDevice))
                                            : nullptr;
        if (pDevice)
        {
            sIp = pDevice->m_sIP_get(false);
            iDevice_Num = pDevice->m_iDevice_Num;
        }
    }
    // An address that is not one cannot be relayed to: it counts as none.
    if (sIp.empty() || !RemoteAccess::IsDeviceAddress(sIp))
    {
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, RemoteAccess::ErrorJson("No IP address"), "json");
        pLog->Write(1, "JobHandler_Hubrix::REQ_Relay no ip");
        return 1;
    }

    const char* sPort = Parameter(pParameters, "port");
    const char* sTimeout = Parameter(pParameters, "timeout");
    const std::string sPortText = sPort ? sPort : "80";
    // Not a port: 0, which the relay refuses without sending anything.
    const int iPort = RemoteAccess::IsPortText(sPortText) ? atoi(sPortText.c_str()) : 0;
    const int iTimeout = sTimeout ? StringUtils::BoundedInt(sTimeout) : 0;

    std::string sServer, sError;
    int iRelayPort = 0;
    if (!RelayInternal(sIp, iPort, sServer, iRelayPort, iDevice_Num, sError, iTimeout))
    {
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType,
                                RemoteAccess::ErrorJson("Relay request failed: " + sError), "json");
        pLog->Write(1, "JobHandler_Hubrix::REQ_Relay relay server failed");
        return 1;
    }
    if (iDevice_Num > 0 && m_pGeneric_IP_Camera_Manager)
        m_pGeneric_IP_Camera_Manager->LightsOnView(iDevice_Num);
    JsonPtr pRelay(json_object_new_object());
    json_object_object_add(pRelay.get(), "server", json_object_new_string(sServer.c_str()));
    json_object_object_add(pRelay.get(), "port", json_object_new_int(iRelayPort));
    // The answer keeps the type the client asked for.
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, RemoteAccess::CompactJson(pRelay.get()), nullptr);
    return 1;
}

int JobHandler_Hubrix::wgetInternal(mg_connection* pConnection, const std::string& sUrl, const std::string& sUser,
                                    const std::string& sPassword, int iTimeout)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    void* pMem1 = hxvd_heap_end();
    DownloadRelay relay;
    relay.m_pConnection = pConnection;
    void* pMem2 = nullptr;
    curl::CurlCode res = curl::CurlCodeOK;
    {
        // The handle verifies TLS peers and speaks only http and https, also after a redirection.
        std::optional<curl::Curl> curl;
        curl.emplace();
        if (!curl->isValid())
        {
            pLog->Write(1, "JobHandler_Hubrix::REQ_Wget can't start curl");
            return 0;
        }
        curl->setWriteFunction(&WriteToClient);
        curl->setWriteData(&relay);
        // No total limit for 0: a live stream runs until the client stops reading, which the web
        // server's write time-out notices.
        if (iTimeout > 0)
            curl->setTimeout(iTimeout);
        curl->setConnectTimeout(kWgetConnectTimeoutSeconds);
        curl->setUrl(sUrl);
        curl->setFetchHeader(true);
        curl->setNoSignal(true);
        if (!sUser.empty())
            curl->setUserName(sUser);
        if (!sPassword.empty())
            curl->setPassword(sPassword);
        pLog->Write(10, "JobHandler_Hubrix::REQ_Wget starting %s", SecretMask::MaskTarget(sUrl).c_str());
        res = curl->perform();
        pMem2 = hxvd_heap_end();
        pLog->Write(10, "JobHandler_Hubrix::REQ_Wget %d read %d wrote %d", int(res), int(relay.m_iBytesReceived),
                    int(relay.m_iBytesWritten));
    }
    void* pMem3 = hxvd_heap_end();
    pLog->Write(10, "JobHandler_Hubrix::REQ_Wget mem: 2-1=%d, 3-1=%d, 3-2=%d",
                int(static_cast<char*>(pMem2) - static_cast<char*>(pMem1)),
                int(static_cast<char*>(pMem3) - static_cast<char*>(pMem1)),
                int(static_cast<char*>(pMem3) - static_cast<char*>(pMem2)));
    if (relay.m_iBytesReceived == 0)
        mg_write(pConnection, kNotFound, int(sizeof kNotFound - 1));
    return 0;
}

int JobHandler_Hubrix::REQ_Wget(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection)
{
    const char* sUrl = Parameter(pParameters, "url");
    const char* sUser = Parameter(pParameters, "user");
    const char* sPass = Parameter(pParameters, "pass");
    const char* sTimeout = Parameter(pParameters, "timeout");
    int iTimeout = sTimeout ? StringUtils::BoundedInt(sTimeout) : kWgetDefaultTimeoutSeconds;
    if (iTimeout < 0)
        iTimeout = kWgetDefaultTimeoutSeconds;
    return wgetInternal(pConnection, sUrl ? sUrl : "", sUser ? sUser : "", sPass ? sPass : "", iTimeout);
}

int JobHandler_Hubrix::REQ_BlackListIp(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                       char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    const char* sUrl = Parameter(pParameters, "url");
    if (!sUrl)
        return 0;
    const char* sUser = Parameter(pParameters, "user");
    const char* sPass = Parameter(pParameters, "pass");
    const char* sTimeout = Parameter(pParameters, "timeout");
    unsigned int iSize = 0;
    char* pBody = FileUtils::ReadURL(sUrl, iSize, true, sUser ? sUser : "", sPass ? sPass : "",
                                     sTimeout ? StringUtils::BoundedInt(sTimeout) : -1);
    if (!pBody)
        return 0;
    free(pAnswer);
    pAnswer = pBody;
    iAnswerLength = int(iSize);
    sAnswerType = "binary";
    return 1;
}
}  // namespace HX
