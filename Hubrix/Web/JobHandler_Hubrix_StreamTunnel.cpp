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
#include "Job.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Web/RemoteAccess.h"
#include "Engine/RequestParameters.h"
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

// The request's own parameters; null where the client gave none.
struct TunnelRequest
{
    const char* sCam = nullptr;
    const char* sStream = nullptr;
    const char* sNet = nullptr;
    const char* sRes = nullptr;
    const char* sTunnel = nullptr;
    const char* sIp = nullptr;
    const char* sUser = nullptr;
    const char* sPass = nullptr;
    int iTimeout = kTunnelTimeoutSeconds;  // whole seconds
    bool bRedirect = false;
    bool bProxy = false;
};

TunnelRequest ReadTunnelRequest(HX::hxc* pParameters)
{
    using HX::Parameter;
    TunnelRequest request;
    request.sCam = Parameter(pParameters, "cam");
    request.sStream = Parameter(pParameters, "stream");
    request.sNet = Parameter(pParameters, "net");
    request.sRes = Parameter(pParameters, "res");
    request.sTunnel = Parameter(pParameters, "tunnel");
    request.sIp = Parameter(pParameters, "ip");
    request.sUser = Parameter(pParameters, "user");
    request.sPass = Parameter(pParameters, "pass");
    // The client's time-out with a fifth more for the relay's own set-up.
    if (const char* sTimeout = Parameter(pParameters, "timeout"))
        request.iTimeout =
            int(std::clamp<int64_t>(int64_t(StringUtils::BoundedInt(sTimeout)) * 12 / 10, INT_MIN, INT_MAX));
    request.bRedirect = IsOne(Parameter(pParameters, "redirect"));
    request.bProxy = IsOne(Parameter(pParameters, "proxy"));
    return request;
}

// The camera device's settings, copied under "Variable".
CameraDevice ReadCameraDevice(HX::JobHandler_Hubrix& hx, HX::Device_Basic* pDevice)
{
    CameraDevice camera;
    KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
    camera.iDevice_Num = pDevice->m_iDevice_Num;
    camera.iProxyStream = pDevice->GetVariable_int(HX::kCamera, "ProxyStream", 0);
    if (const char* sStreams = pDevice->GetVariable(HX::kCamera, "Streams", false))
    {
        camera.bHasStreams = true;
        camera.sStreams = sStreams;
    }
    camera.sIP = pDevice->m_sIP_get(false);
    camera.sUser = pDevice->m_sUsername;
    camera.sPassword = pDevice->m_sPassword;
    return camera;
}

// How the client reaches the stream: "net" l (local) or r (through the relay, the default), and
// "res" hi or low (by default low through the relay, high locally).
void ReadNetAndResolution(const TunnelRequest& request, bool& bLocal, bool& bLow)
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    bLocal = false;
    if (!request.sNet)
        pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel net parameter not specified, setting to default relay "
                        "connection");
    else if (strcmp(request.sNet, "l") == 0)
        bLocal = true;
    else if (strcmp(request.sNet, "r") != 0)
        pLog->Write(2, "JobHandler_Hubrix::REQ_StreamTunnel invalid net parameter, setting to default relay "
                       "connection. net=%s\"", request.sNet);

    bLow = true;
    if (!request.sRes)
    {
        bLow = !bLocal;
        if (bLocal)
            pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel res parameter not specified, connection through "
                            "local network, setting stream to high resolution");
        else
            pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel res parameter not specified, connection through "
                            "relay server, setting stream to low resolution if available");
    }
    else if (strcmp(request.sRes, "hi") == 0)
        bLow = false;
    else if (strcmp(request.sRes, "low") != 0)
        pLog->Write(2, "JobHandler_Hubrix::REQ_StreamTunnel invalid res parameter, setting to default low "
                       "resolution if available. res=%s\"", request.sRes);
}

// One chosen stream being answered: where the client goes, with what credentials, the job that
// tracks the request, and the request's answer buffers.
class TunnelAnswer
{
public:
    TunnelAnswer(HX::JobHandler_Hubrix& hx, const TunnelRequest& request, const CameraDevice& camera,
                 const HX::Generic_IP_Camera_Manager::CameraStream& stream, nsJobHandler::Job* pJob, char*& pAnswer,
                 int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection)
        : m_hx(hx),
          m_request(request),
          m_camera(camera),
          m_stream(stream),
          m_pJob(pJob),
          m_pAnswer(pAnswer),
          m_iAnswerLength(iAnswerLength),
          m_sAnswerType(sAnswerType),
          m_pConnection(pConnection),
          m_sAddress(request.sIp ? request.sIp : camera.sIP),
          m_sUserName(request.sUser ? request.sUser : camera.sUser),
          m_sPassword(request.sPass ? request.sPass : camera.sPassword)
    {
        m_sCredentials = m_sUserName;
        if (!m_sCredentials.empty() && !m_sPassword.empty())
            m_sCredentials += ":" + m_sPassword;
        if (!m_sCredentials.empty())
            m_sCredentials += "@";
        const std::vector<std::string> addressParts = StringUtils::Split(m_sAddress, ":", true);
        m_iAddressPort = addressParts.size() == 2 ? StringUtils::BoundedInt(addressParts[1].c_str()) : 0;
    }

    TunnelAnswer(const TunnelAnswer&) = delete;
    TunnelAnswer& operator=(const TunnelAnswer&) = delete;

    // The answer for the stream sStreamName (rtsp or flv) reached locally or through the relay
    // (for flv with bTunnel a relay, else the controller's own copy). Every way ends the job
    // with its outcome.
    int Answer(const std::string& sStreamName, bool bLocal, bool bTunnel);

private:
    // Ends the tracking job (when there is one) as successful or failed.
    void Finish(bool bSuccessful)
    {
        if (m_pJob)
            m_pJob->m_eJobStatus_set(bSuccessful ? nsJobHandler::Job::JOBSTATUS_SUCCESSFUL
                                                 : nsJobHandler::Job::JOBSTATUS_FAILED);
        m_pJob = nullptr;
    }
    int Error(const std::string& sText, const char* sType)
    {
        HX::SetRequestAnswer(m_pAnswer, m_iAnswerLength, m_sAnswerType, HX::RemoteAccess::ErrorJson(sText), sType);
        return 1;
    }
    int Json(const std::string& sText)
    {
        HX::SetRequestAnswer(m_pAnswer, m_iAnswerLength, m_sAnswerType, sText, "json");
        return 1;
    }
    // The redirection to sUrl, written on the connection itself: no answer buffer.
    int Redirect(const std::string& sUrl)
    {
        const std::string sHead = RedirectHead(sUrl);
        mg_write(m_pConnection, sHead.data(), int(sHead.size()));
        return 0;
    }
    // The five-member answer through a relay opened for the camera's port; "" when the relay
    // failed. sLogged gets the answer as it may be logged, the password as "***".
    std::string RelayAnswer(int iCameraPort, std::string& sRelayUrl, std::string& sError, std::string& sLogged);
    // The RTSP stream through a relay.
    int AnswerRelayedRtsp();
    // The flv stream from afar: the proxy's stream id, a relay, or the controller's own copy.
    int AnswerRemoteFlv(bool bTunnel);

    HX::JobHandler_Hubrix& m_hx;
    const TunnelRequest& m_request;
    const CameraDevice& m_camera;
    const HX::Generic_IP_Camera_Manager::CameraStream& m_stream;
    nsJobHandler::Job* m_pJob;
    char*& m_pAnswer;
    int& m_iAnswerLength;
    std::string& m_sAnswerType;
    mg_connection* m_pConnection;
    const std::string m_sAddress;
    const std::string m_sUserName;
    const std::string m_sPassword;
    std::string m_sCredentials;  // "user:password@", "user@" or ""
    int m_iAddressPort = 0;      // the port written in the camera's address; 0 when none
};

std::string TunnelAnswer::RelayAnswer(int iCameraPort, std::string& sRelayUrl, std::string& sError,
                                      std::string& sLogged)
{
    std::string sServer;
    int iRelayPort = 0;
    if (!m_hx.RelayInternal(m_sAddress, iCameraPort, sServer, iRelayPort, m_camera.iDevice_Num, sError,
                            m_request.iTimeout))
        return std::string();
    const std::string sPort = std::to_string(iRelayPort);
    sRelayUrl = m_stream.sScheme + "://" + m_sCredentials + sServer + ":" + sPort + m_stream.sPath;
    sLogged = TextMembers({{"uri", m_stream.sPath},
                           {"port", sPort},
                           {"user", m_sUserName},
                           {"pass", m_sPassword.empty() ? "" : SecretMask::kMask},
                           {"url", SecretMask::MaskUrlCredentials(sRelayUrl)}});
    return TextMembers(
        {{"uri", m_stream.sPath}, {"port", sPort}, {"user", m_sUserName}, {"pass", m_sPassword}, {"url", sRelayUrl}});
}

int TunnelAnswer::AnswerRelayedRtsp()
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    std::string sRelayUrl, sError, sLogged;
    const std::string sAnswer = RelayAnswer(m_iAddressPort ? m_iAddressPort : kRtspPort, sRelayUrl, sError, sLogged);
    if (sAnswer.empty())
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel relay server failed. Error: %s", sError.c_str());
        Finish(false);
        return Error("Relay request failed: " + sError, "json");
    }
    pLog->Write(35, "JobHandler_Hubrix::REQ_StreamTunnel response %s", sLogged.c_str());
    Json(sAnswer);
    Finish(true);
    return 1;
}

int TunnelAnswer::AnswerRemoteFlv(bool bTunnel)
{
    if (m_request.bProxy)
    {
        Json(TextMembers({{"uri", m_stream.sPath},
                          {"csid", std::to_string(m_camera.iDevice_Num) + "_" + std::to_string(m_stream.iIndex)},
                          {"user", m_sUserName},
                          {"pass", m_sPassword}}));
        Finish(true);
        return 1;
    }
    if (bTunnel)
    {
        std::string sRelayUrl, sError, sLogged;
        const std::string sAnswer =
            RelayAnswer(m_iAddressPort ? m_iAddressPort : kHttpPort, sRelayUrl, sError, sLogged);
        if (sAnswer.empty())
        {
            HX::LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel relay server failed");
            Finish(false);
            return Error("Relay request failed: " + sError, "json");
        }
        Finish(true);
        return m_request.bRedirect ? Redirect(sRelayUrl) : Json(sAnswer);
    }
    // Neither: the controller fetches the stream itself and copies it to the client.
    Finish(true);
    const std::string sPlainUrl = m_stream.sScheme + "://" + m_sAddress + m_stream.sPath;
    return m_hx.wgetInternal(m_pConnection, sPlainUrl, m_sUserName, m_sPassword, m_request.iTimeout);
}

int TunnelAnswer::Answer(const std::string& sStreamName, bool bLocal, bool bTunnel)
{
    if (!bLocal && sStreamName == "rtsp")
        return AnswerRelayedRtsp();
    if (!bLocal && sStreamName == "flv")
        return AnswerRemoteFlv(bTunnel);
    const std::string sFullUrl = m_stream.sScheme + "://" + m_sCredentials + m_sAddress + m_stream.sPath;
    if (bLocal && sStreamName == "rtsp")
    {
        Json(TextMembers({{"url", sFullUrl}}));
        Finish(true);
        return 1;
    }
    if (bLocal && sStreamName == "flv")
    {
        Finish(true);
        return m_request.bRedirect ? Redirect(sFullUrl) : Json(TextMembers({{"url", sFullUrl}}));
    }
    HX::LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel relay server failed");
    Finish(false);
    return Error(sStreamName + " stream not supported", nullptr);
}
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

    const TunnelRequest request = ReadTunnelRequest(pParameters);
    const char* sCam = request.sCam;
    Device_Basic* pDevice = sCam && m_pGeneric_IP_Camera_Manager
                                ? m_pGeneric_IP_Camera_Manager->CameraDevice(StringUtils::BoundedInt(sCam))
                                : nullptr;
    if (!pDevice)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel bad cam %s", sCam ? sCam : "");
        return answerError("Bad camera", "json");
    }
    const CameraDevice camera = ReadCameraDevice(*this, pDevice);
    const bool bTunnel = request.sTunnel ? IsOne(request.sTunnel) : camera.iProxyStream != 1;

    if (!request.sStream)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel no stream selected on cam %s", sCam);
        return answerError("No stream selected", "json");
    }
    if (!camera.bHasStreams)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel state variable %s is not set on cam %s", "Streams", sCam);
        return answerError("State variable not set", "json");
    }
    if (Generic_IP_Camera_Manager::CountStreams(camera.sStreams) == 0)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel No streams in cam %s", sCam);
        return answerError("No streams", "json");
    }
    bool bLocal = false, bLow = true;
    ReadNetAndResolution(request, bLocal, bLow);
    const std::string sStreamName = request.sStream;
    Generic_IP_Camera_Manager::CameraStream stream;
    if (!Generic_IP_Camera_Manager::FindTunnelStream(camera.sStreams, sStreamName, bLow, sCam, stream))
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_StreamTunnel stream %s is not available on cam %s", request.sStream,
                    sCam);
        return answerError("Stream not available", "json");
    }

    // From here on the request is tracked as a job of the device, which clients see in its job
    // list. The handler never runs it: each answer ends it.
    nsJobHandler::Job* pJob = new nsJobHandler::Job(this, "stream_tunnel", "STREAM_TUNNEL", pDevice);
    pJob->m_bExternal = true;
    if (AddJob(pJob))
        pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_RUNNING);
    else
        pJob = nullptr;  // refused while quitting: aborted and owned by the handler's delete list
    TunnelAnswer answer(*this, request, camera, stream, pJob, pAnswer, iAnswerLength, sAnswerType, pConnection);
    return answer.Answer(sStreamName, bLocal, bTunnel);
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
    bool bFound = false;
    if (sDevice && m_pUserData)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (Device_Basic* pDevice = m_pUserData->m_hxc_Device_Basic_Find(StringUtils::BoundedInt(sDevice)))
        {
            iDevice_Num = pDevice->m_iDevice_Num;
            bFound = true;
        }
    }
    // The camera is only named in the log line below.
    IPCamera* pCamera =
        bFound && m_pGeneric_IP_Camera_Manager ? m_pGeneric_IP_Camera_Manager->LightsOnView(iDevice_Num) : nullptr;
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::REQ_CameraLights %d/%p", iDevice_Num,
                                        static_cast<void*>(pCamera));
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
    return 1;
}
}  // namespace HX
