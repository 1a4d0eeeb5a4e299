// The camera requests of the request interface: the live-stream tunnel "stream", the port
// forwarding "camera_port" and the lights "camlights".
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/JsonPtr.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/StreamInfo.h"
#include "Job.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Web/RemoteAccess.h"
#include "Web/RequestParameters.h"
#include "Web/mongoose.h"
#include "Devices/ServiceIds.h"

namespace
{
const char kHolePunchScript[] = "/usr/bin/HolePunch.sh";
// Seconds a stream tunnel is asked for when the client does not say.
const int kTunnelTimeoutSeconds = 720;
const int kRtspPort = 554;
const int kHttpPort = 80;

bool IsOne(const char* sValue)
{
    return sValue && StringUtils::BoundedInt(sValue) == 1;
}

// A success answer: the members in order, each value a text.
std::string TextMembers(std::initializer_list<std::pair<const char*, std::string>> members)
{
    HX::JsonPtr pObject(json_object_new_object());
    for (const auto& member : members)
        json_object_object_add(pObject.get(), member.first, json_object_new_string(member.second.c_str()));
    return HX::RemoteAccess::CompactJson(pObject.get());
}

// The redirection head to sUrl. Line breaks in the URL (it carries the client's own texts) are
// dropped, so that nothing can add header lines to the answer.
std::string RedirectHead(std::string sUrl)
{
    sUrl.erase(std::remove_if(sUrl.begin(), sUrl.end(), [](char c) { return c == '\r' || c == '\n'; }), sUrl.end());
    return "HTTP/1.1 302 Found\r\nLocation: " + sUrl + "\r\n\r\n";
}

// What the stream request needs of the camera device, copied under "Variable".
struct CameraDevice
{
    int iDevice_Num = 0;
    int iProxyStream = 0;
    bool bHasStreams = false;
    std::string sStreams;
    std::string sIP;
    std::string sUser;
    std::string sPassword;
};
}  // namespace

namespace HX
{
int JobHandler_Hubrix::REQ_StreamTunnel(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                        char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                        mg_connection* pConnection, const mg_request_info* pRequest)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    auto answerError = [&](const std::string& sText, const char* sType) {
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, RemoteAccess::ErrorJson(sText), sType);
        return 1;
    };

    const char* sCam = Parameter(pParameters, "cam");
    const char* sStream = Parameter(pParameters, "stream");
    const char* sNet = Parameter(pParameters, "net");
    const char* sRes = Parameter(pParameters, "res");
    const char* sTunnel = Parameter(pParameters, "tunnel");
    const char* sTimeout = Parameter(pParameters, "timeout");
    const char* sIp = Parameter(pParameters, "ip");
    const char* sUser = Parameter(pParameters, "user");
    const char* sPass = Parameter(pParameters, "pass");
    // The client's time-out with a fifth more for the relay's own set-up; whole seconds.
    int iTimeout = kTunnelTimeoutSeconds;
    if (sTimeout)
        iTimeout = int(std::clamp<int64_t>(int64_t(StringUtils::BoundedInt(sTimeout)) * 12 / 10, INT_MIN, INT_MAX));
    const bool bRedirect = IsOne(Parameter(pParameters, "redirect"));

    IPCamera* pCamera = sCam && m_pGeneric_IP_Camera_Manager
                            ? m_pGeneric_IP_Camera_Manager->m_mapIPCamera_Find(StringUtils::BoundedInt(sCam))
                            : nullptr;
    if (!pCamera)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel bad cam %s", sCam ? sCam : "");
        return answerError("Bad camera", "json");
    }
    Device_Basic* pDevice = pCamera->m_pDevice_Basic;
    CameraDevice camera;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        camera.iDevice_Num = pDevice->m_iDevice_Num;
        camera.iProxyStream = pDevice->GetVariable_int(kCamera, "ProxyStream", 0);
        if (const char* sStreams = pDevice->GetVariable(kCamera, "Streams", false))
        {
            camera.bHasStreams = true;
            camera.sStreams = sStreams;
        }
        camera.sIP = pDevice->m_sIP_get(false);
        camera.sUser = pDevice->m_sUsername;
        camera.sPassword = pDevice->m_sPassword;
    }
    const bool bTunnel = sTunnel ? IsOne(sTunnel) : camera.iProxyStream != 1;
    const bool bProxy = IsOne(Parameter(pParameters, "proxy"));

    if (!sStream)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel no stream selected on cam %s", sCam);
        return answerError("No stream selected", "json");
    }
    if (!camera.bHasStreams)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel state variable %s is not set on cam %s", "Streams", sCam);
        return answerError("State variable not set", "json");
    }
    const std::vector<StreamInfo> listStreams = StreamInfo::getStreamsInfo(camera.sStreams);
    if (listStreams.empty())
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel No streams in cam %s", sCam);
        return answerError("No streams", "json");
    }

    bool bLocal = false;
    if (!sNet)
        pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel net parameter not specified, setting to default relay "
                        "connection");
    else if (strcmp(sNet, "l") == 0)
        bLocal = true;
    else if (strcmp(sNet, "r") != 0)
        pLog->Write(2, "JobHandler_Hubrix::REQ_StreamTunnel invalid net parameter, setting to default relay "
                       "connection. net=%s\"", sNet);

    bool bLow = true;
    if (!sRes)
    {
        bLow = !bLocal;
        if (bLocal)
            pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel res parameter not specified, connection through "
                            "local network, setting stream to high resolution");
        else
            pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel res parameter not specified, connection through "
                            "relay server, setting stream to low resolution if available");
    }
    else if (strcmp(sRes, "hi") == 0)
        bLow = false;
    else if (strcmp(sRes, "low") != 0)
        pLog->Write(2, "JobHandler_Hubrix::REQ_StreamTunnel invalid res parameter, setting to default low "
                       "resolution if available. res=%s\"", sRes);

    const std::string sStreamName = sStream;
    const StreamInfo* pEntry = nullptr;
    if (bLow)
    {
        pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel trying to retrieve low resolution stream %s on cam %s",
                    sStream, sCam);
        pEntry = StreamInfo::getStream(listStreams, sStreamName + "_low");
        if (!pEntry)
            pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel low resolution stream %s not found on cam %s",
                        sStream, sCam);
    }
    if (!pEntry)
    {
        pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel trying to retrieve normal resolution stream %s on cam %s",
                    sStream, sCam);
        pEntry = StreamInfo::getStream(listStreams, sStreamName);
    }
    if (!pEntry)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel stream %s is not available on cam %s", sStream, sCam);
        return answerError("Stream not available", "json");
    }

    // From here on the request is tracked as a job of the device, which clients see in its job
    // list. The handler never runs it: each answer below ends it.
    nsJobHandler::Job* pJob = new nsJobHandler::Job(this, "stream_tunnel", "STREAM_TUNNEL", pDevice);
    pJob->m_bExternal = true;
    if (AddJob(pJob))
        pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_RUNNING);
    else
        pJob = nullptr;  // refused while quitting: aborted and owned by the handler's delete list
    auto finish = [&pJob](bool bSuccessful) {
        if (pJob)
            pJob->m_eJobStatus_set(bSuccessful ? nsJobHandler::Job::JOBSTATUS_SUCCESSFUL
                                               : nsJobHandler::Job::JOBSTATUS_FAILED);
        pJob = nullptr;
    };

    const std::string sAddress = sIp ? sIp : camera.sIP;
    const std::string sUserName = sUser ? sUser : camera.sUser;
    const std::string sPassword = sPass ? sPass : camera.sPassword;
    std::string sCredentials = sUserName;
    if (!sCredentials.empty() && !sPassword.empty())
        sCredentials += ":" + sPassword;
    if (!sCredentials.empty())
        sCredentials += "@";
    const std::string sFullUrl = pEntry->scheme + "://" + sCredentials + sAddress + pEntry->path;
    const std::string sPlainUrl = pEntry->scheme + "://" + sAddress + pEntry->path;
    const std::vector<std::string> addressParts = StreamInfo::split(sAddress, ":");
    const int iAddressPort = addressParts.size() == 2 ? StringUtils::BoundedInt(addressParts[1].c_str()) : 0;

    // The five-member answer through a relay opened for the camera's port; "" when the relay
    // failed. sLogged gets the answer as it may be logged, the password as "***".
    auto relayAnswer = [&](int iCameraPort, std::string& sRelayUrl, std::string& sError, std::string& sLogged) {
        std::string sServer;
        int iRelayPort = 0;
        if (!RelayInternal(sAddress, iCameraPort, sServer, iRelayPort, camera.iDevice_Num, sError, iTimeout))
            return std::string();
        const std::string sPort = std::to_string(iRelayPort);
        sRelayUrl = pEntry->scheme + "://" + sCredentials + sServer + ":" + sPort + pEntry->path;
        sLogged = TextMembers({{"uri", pEntry->path},
                               {"port", sPort},
                               {"user", sUserName},
                               {"pass", sPassword.empty() ? "" : SecretMask::kMask},
                               {"url", SecretMask::MaskUrlCredentials(sRelayUrl)}});
        return TextMembers(
            {{"uri", pEntry->path}, {"port", sPort}, {"user", sUserName}, {"pass", sPassword}, {"url", sRelayUrl}});
    };

    if (!bLocal && sStreamName == "rtsp")
    {
        std::string sRelayUrl, sError, sLogged;
        const std::string sAnswer = relayAnswer(iAddressPort ? iAddressPort : kRtspPort, sRelayUrl, sError, sLogged);
        if (sAnswer.empty())
        {
            pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel relay server failed. Error: %s", sError.c_str());
            finish(false);
            return answerError("Relay request failed: " + sError, "json");
        }
        pLog->Write(35, "JobHandler_Hubrix::REQ_StreamTunnel response %s", sLogged.c_str());
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sAnswer, "json");
        finish(true);
        return 1;
    }
    if (!bLocal && sStreamName == "flv")
    {
        if (bProxy)
        {
            HX::SetRequestAnswer(
                pAnswer, iAnswerLength, sAnswerType,
                TextMembers({{"uri", pEntry->path},
                             {"csid", std::to_string(camera.iDevice_Num) + "_" + std::to_string(pEntry->index)},
                             {"user", sUserName},
                             {"pass", sPassword}}),
                "json");
            finish(true);
            return 1;
        }
        if (bTunnel)
        {
            std::string sRelayUrl, sError, sLogged;
            const std::string sAnswer =
                relayAnswer(iAddressPort ? iAddressPort : kHttpPort, sRelayUrl, sError, sLogged);
            if (sAnswer.empty())
            {
                pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel relay server failed");
                finish(false);
                return answerError("Relay request failed: " + sError, "json");
            }
            finish(true);
            if (bRedirect)
            {
                const std::string sHead = RedirectHead(sRelayUrl);
                mg_write(pConnection, sHead.data(), int(sHead.size()));
                return 0;
            }
            HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sAnswer, "json");
            return 1;
        }
        // Neither: the controller fetches the stream itself and copies it to the client.
        finish(true);
        return wgetInternal(pConnection, sPlainUrl, sUserName, sPassword, iTimeout);
    }
    if (bLocal && sStreamName == "rtsp")
    {
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, TextMembers({{"url", sFullUrl}}), "json");
        finish(true);
        return 1;
    }
    if (bLocal && sStreamName == "flv")
    {
        finish(true);
        if (bRedirect)
        {
            const std::string sHead = RedirectHead(sFullUrl);
            mg_write(pConnection, sHead.data(), int(sHead.size()));
            return 0;
        }
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, TextMembers({{"url", sFullUrl}}), "json");
        return 1;
    }
    pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel relay server failed");
    finish(false);
    return answerError(sStreamName + " stream not supported", nullptr);
}

int JobHandler_Hubrix::REQ_CameraPort(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                      char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const char* sDeviceNum = Parameter(pParameters, "DeviceNum");
    const char* sUDN = Parameter(pParameters, "UDN");
    std::vector<std::string> argv;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        Device_Hubrix* pWrapper = sDeviceNum ? m_hxc_Device_Hubrix_Find(StringUtils::BoundedInt(sDeviceNum)) : nullptr;
        if (!pWrapper && sUDN)
            pWrapper = m_hxc_Device_Hubrix_ByUDN(sUDN);
        Device_Basic* pDevice = pWrapper ? pWrapper->m_pDevice_Basic : nullptr;
        if (!pDevice)
        {
            pLog->Write(1, "JobHandler_Hubrix::REQ_CameraPort can't find device");
            SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: no device", "text");
            return 1;
        }
        const char* sUrl = pDevice->GetVariable(kCamera, "DirectStreamingURL", false);
        if (!sUrl)
        {
            pLog->Write(1, "JobHandler_Hubrix::REQ_CameraPort no streaming url");
            SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: no streaming url", "text");
            return 1;
        }
        argv = {kHolePunchScript, pDevice->m_sIP_get(true), sUrl, pDevice->m_sUsername, pDevice->m_sPassword};
    }
    // The script runs without a shell and without "Variable": it may take its time.
    const CommandRunner::Result result = CommandRunner::RunProgram(argv, true);
    if (result.iExitCode != 0)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_CameraPort had unknown error");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: couldn't forward port", "text");
        return 1;
    }
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, result.sOut, "text");
    return 1;
}

int JobHandler_Hubrix::REQ_CameraLights(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                        char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    const char* sDevice = Parameter(pParameters, "device");
    int iDevice_Num = 0;
    IPCamera* pCamera = nullptr;
    if (sDevice && m_pUserData)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (Device_Basic* pDevice = m_pUserData->m_hxc_Device_Basic_Find(StringUtils::BoundedInt(sDevice)))
        {
            iDevice_Num = pDevice->m_iDevice_Num;
            if (m_pGeneric_IP_Camera_Manager)
                pCamera = m_pGeneric_IP_Camera_Manager->m_mapIPCamera_Find(iDevice_Num);
        }
    }
    if (pCamera && pCamera->m_bLightsOnView && m_pAlarmManager)
        m_pAlarmManager->AddRelativeAlarm(0, m_pGeneric_IP_Camera_Manager, Generic_IP_Camera_Manager::ALARM_LIGHTS_ON,
                                          pCamera, false, true);
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::REQ_CameraLights %d/%p", iDevice_Num,
                                        static_cast<void*>(pCamera));
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
    return 1;
}
}  // namespace HX
