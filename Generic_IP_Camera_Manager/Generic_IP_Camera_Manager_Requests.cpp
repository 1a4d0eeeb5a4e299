// The camera requests of port 3480: snapshots relayed from the camera or taken from its ring
// buffer, archives on request, live streams and the frame store read by peer controllers.
//
// Every URL fetched here is camera input chosen by a client: only http and https are fetched, a
// device's stored credentials go only to that device's own address, and placeholders are served
// from fixed paths (nothing from a request is joined to a path).
#include <curl/curl.h>
#include <json-c/json.h>
#include <string.h>

#include <functional>
#include <memory>

#include "Devices/Device_Basic.h"
#include "Devices/ServiceIds.h"
#include "Engine/ClientConnection.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/NetworkHost.h"
#include "JobHandler.h"
#include "Engine/RequestAnswer.h"
#include "Engine/RequestParameters.h"
#include "FileUtils.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "Generic_IP_Camera_Manager/Stream.h"
#include "JsonObject.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderTls.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "UserData/UserData.h"

namespace
{
// A plug-in camera is asked to reconfigure at most this often by the snapshot relay.
const time_t kReconfigureSeconds = 1800;
const char kBadUrl[] = "/etc/vesk-hx/bad_url.jpg";
const char kBadAuth[] = "/etc/vesk-hx/bad_auth.jpg";
const char kPrivacy[] = "/etc/vesk-hx/privacy.jpg";
const char kOffline[] = "/etc/vesk-hx/cam_offline.jpg";
// The URL buffer of the snapshot relay: 299 characters.
const size_t kMaxUrl = 299;
const int kMinImageTimeout = 60;
const int kFrameWaitStepMs = 300;
const int kFrameMaxAge = 30;

// The transfer record of one snapshot relay.
struct ImageTransfer
{
    HX::ClientConnection* pConnection = nullptr;
    CURL* pCurl = nullptr;
    long iWritten = 0;    // bytes written to the client
    long iRead = 0;       // bytes read from the camera (headers and body)
    long iBodyRead = 0;   // body bytes read
    bool bRelay = true;   // off in test mode
    // Records the camera's outcome once, before the client sees the first byte of the answer.
    std::function<void(bool bFailed, bool bKnown)> fnRecord;
    bool bRecorded = false;
};

void RecordOnce(ImageTransfer* p, bool bFailed, bool bKnown)
{
    if (p->bRecorded)
        return;
    p->bRecorded = true;
    if (p->fnRecord)
        p->fnRecord(bFailed, bKnown);
}

bool Relaying(ImageTransfer* p)
{
    long iCode = 0;
    if (curl_easy_getinfo(p->pCurl, CURLINFO_RESPONSE_CODE, &iCode) != CURLE_OK)
        return p->bRelay;
    return p->bRelay && iCode >= 200 && iCode <= 299;
}

size_t write_data_image(void* pData, size_t iSize, size_t iCount, void* pTransfer)
{
    auto* p = static_cast<ImageTransfer*>(pTransfer);
    const size_t n = iSize * iCount;
    p->iRead += long(n);
    p->iBodyRead += long(n);
    if (!Relaying(p))
        return n;
    RecordOnce(p, false, false);
    const int iWritten = p->pConnection->Write(pData, int(n));
    if (iWritten > 0)
        p->iWritten += iWritten;
    if (size_t(iWritten) < n)
        HX::LoggerWrapper::GetInstance()->Write(2, "write_data_image wrote %d of %d", iWritten, int(n));
    return iWritten > 0 ? size_t(iWritten) : 0;
}

size_t write_data_header(void* pData, size_t iSize, size_t iCount, void* pTransfer)
{
    auto* p = static_cast<ImageTransfer*>(pTransfer);
    const size_t n = iSize * iCount;
    p->iRead += long(n);
    // The camera's own status line: a relay begins with the answer that turns out 2xx, and the
    // camera has answered: that is recorded before the client can read it and ask again.
    if (!Relaying(p))
        return n;
    RecordOnce(p, false, false);
    const int iWritten = p->pConnection->Write(pData, int(n));
    if (iWritten > 0)
        p->iWritten += iWritten;
    return iWritten > 0 ? size_t(iWritten) : 0;
}

int StatusOfJson(HX::ClientConnection* pConnection, const std::string& sJson)
{
    pConnection->Printf("HTTP/1.0 200 OK\r\nContent-type: application/json\r\nContent-length: %d\r\nConnection: close\r\n\r\n%s",
              int(sJson.size()), sJson.c_str());
    return 1;
}
}  // namespace

namespace HX
{
IPCamera* Generic_IP_Camera_Manager::GetUrlFromArguments(hxc* pParameters, std::string& sURL, int& iTimeout,
                                                         std::string& sUser, std::string& sPassword,
                                                         const char* sVariable)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    sURL.clear();
    const char* sCam = Parameter(pParameters, "cam");
    const char* sUrlParam = Parameter(pParameters, "url");
    const char* sIP = Parameter(pParameters, "ip");
    const char* sRes = Parameter(pParameters, "res");
    const char* sTimeout = Parameter(pParameters, "timeout");
    sUser = Parameter(pParameters, "user") ? Parameter(pParameters, "user") : "";
    sPassword = Parameter(pParameters, "pass") ? Parameter(pParameters, "pass") : "";
    iTimeout = sTimeout ? std::max(StringUtils::BoundedInt(sTimeout), kMinImageTimeout) : kMinImageTimeout;
    IPCamera* pCamera = sCam ? m_mapIPCamera_Find(StringUtils::BoundedInt(sCam)) : nullptr;

    std::string sText = sUrlParam ? sUrlParam : "";
    std::string sDeviceIP, sDeviceUser, sDevicePassword;
    if (pCamera)
    {
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        Device_Basic* pDevice = pCamera->m_pDevice_Basic;
        sDeviceIP = pDevice->m_sIP_get(false);
        sDeviceUser = pDevice->m_sUsername;
        sDevicePassword = pDevice->m_sPassword;
        if (!sUrlParam)
        {
            const char* sValue = nullptr;
            if (sRes)
                sValue = pDevice->GetVariable(kCamera, (std::string(sVariable) + "_" + sRes).c_str(), false);
            if (!sValue)
                sValue = pDevice->GetVariable(kCamera, sVariable, false);
            if (sValue)
                sText = StringUtils::URLDecode(sValue);
            else
                pLog->Write(1, "Generic_IP_Camera_Manager::GetUrlFromArguments no URL var for cam:%s/%p var:%s", sCam,
                            static_cast<void*>(pCamera), sVariable);
        }
    }
    const std::string sAddress = sIP ? sIP : sDeviceIP;
    std::string sBuilt;
    if (sText.compare(0, 8, "https://") == 0 || sText.compare(0, 7, "http://") == 0)
        sBuilt = sText;
    else if (!sText.empty() && !sAddress.empty())
    {
        // The device's own credentials go only to the device's own address.
        if (pCamera && sAddress == sDeviceIP)
        {
            if (sUser.empty())
                sUser = sDeviceUser;
            if (sPassword.empty())
                sPassword = sDevicePassword;
        }
        sBuilt = IPCamera::ParseURL(sText, sAddress, sUser, sPassword);
    }
    if (sBuilt.empty())
    {
        pLog->Write(1, "Generic_IP_Camera_Manager::GetUrlFromArguments no URL for url:%s ip:%s cam:%s/%p var:%s",
                    SecretMask::MaskUrlCredentials(sText).c_str(), sIP ? sIP : "", sCam ? sCam : "",
                    static_cast<void*>(pCamera), sVariable);
        return pCamera;
    }
    if (sBuilt.size() > kMaxUrl)
    {
        pLog->Write(1, "Generic_IP_Camera_Manager::GetUrlFromArguments URL too long %d", int(sBuilt.size()));
        return pCamera;
    }
    sURL = sBuilt;
    return pCamera;
}

int Generic_IP_Camera_Manager::ReturnImage(const char* sPath, ClientConnection* pConnection)
{
    uint32_t iSize = 0;
    char* pFile = FileUtils::ReadFileIntoBuffer(sPath, iSize);
    if (!pFile)
    {
        LoggerWrapper::GetInstance()->Write(1, "Generic_IP_Camera_Manager::ReturnImage %s", sPath);
        return 0;
    }
    pConnection->Printf("HTTP/1.0 200 OK\r\nContent-type: image/jpeg\r\nContent-length: %d\r\nConnection: close\r\n\r\n",
              int(iSize));
    pConnection->Write(pFile, int(iSize));
    free(pFile);
    LoggerWrapper::GetInstance()->Write(2, "Generic_IP_Camera_Manager::ReturnImage %s %d", sPath, int(iSize));
    return 1;
}

Device_Basic* Generic_IP_Camera_Manager::RecordImageOutcome(IPCamera* pCamera, bool bFailed, bool bKnown)
{
    if (!pCamera)
        return nullptr;
    Device_Basic* pReconfigure = nullptr;
    KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    Device_Basic* pDevice = pCamera->m_pDevice_Basic;
    if (!bFailed && (pDevice->m_iLastContactFailed == 1 || pDevice->m_iLastContactFailed == -1))
    {
        // A camera driven by a plug-in is asked to set itself up again (the plug-in decides
        // what "responding" means); one without a working Lua side is marked responding here.
        Device_Basic* pTop = pDevice->m_pDevice_Basic_TopMost();
        Device_Interface* pLua = pTop && pTop->m_pDevice_Hubrix ? pTop->m_pDevice_Hubrix->m_pDevice_Interface : nullptr;
        if (pLua && pLua->m_pLuaInterface && pLua->m_bReady && !pLua->m_bCommFailure)
        {
            const time_t tNow = KolderClock::Now();
            if (tNow - pCamera->m_tLastReconfigure > kReconfigureSeconds)
            {
                pCamera->m_tLastReconfigure = tNow;
                pReconfigure = pDevice;
            }
        }
        else
        {
            Device_Interface* pOwn = pDevice->m_pDevice_Hubrix ? pDevice->m_pDevice_Hubrix->m_pDevice_Interface : nullptr;
            if (pOwn)
                pOwn->m_bCommFailure_set(false);
            pDevice->m_iLastContactFailed_set(0, "cam img", false);
            if (pDevice->m_eConfigured != Device_Basic::CONFIGURED_YES)
                pDevice->m_eConfigured_set(Device_Basic::CONFIGURED_YES, "cam image", false);
        }
    }
    pDevice->AddPoll(KolderClock::Now(), !bFailed);
    if (bFailed)
    {
        if (pCamera->m_bImageFailed || bKnown)
            pDevice->m_iLastContactFailed_set(-1, "cam img2", false);
        else
            pCamera->m_bImageFailed = true;
    }
    else
        pCamera->m_bImageFailed = false;
    return pReconfigure;
}

int Generic_IP_Camera_Manager::REQ_Image(const char* /*sParameters*/, hxc* pParameters, const char* /*sInputFormat*/,
                                         char*& /*pAnswer*/, int& /*iAnswerLength*/, std::string& /*sAnswerType*/,
                                         ClientConnection* pConnection)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const char* sMode = Parameter(pParameters, "mode");
    const bool bTest = sMode && strcmp(sMode, "test") == 0;
    const char* sLights = Parameter(pParameters, "lights");
    std::string sURL, sUser, sPassword;
    int iTimeout = kMinImageTimeout;
    IPCamera* pCamera = GetUrlFromArguments(pParameters, sURL, iTimeout, sUser, sPassword, "URL");
    const int iDevice = pCamera ? pCamera->DeviceNum() : 0;
    if (sURL.empty())
    {
        pLog->Write(1, "Generic_IP_Camera_Manager::REQ_Image %d can't get URL", iDevice);
        if (bTest)
            return StatusOfJson(pConnection, "{\"status_code\": 404}");
        return ReturnImage(kBadUrl, pConnection);
    }
    if (pCamera && sLights && sLights[0] == '1')
        m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(0, this, ALARM_LIGHTS_ON, pCamera, false, true);

    if (pCamera)
    {
        std::string sFrame;
        {
            KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
            RingBuffer* pRB = pCamera->m_pRingBuffer;
            VideoFrame* pLast = pRB ? pRB->m_pVideoFrame_Last : nullptr;
            if (pLast && pLast->m_pData && pLast->m_pData->m_iSize)
                sFrame.assign(reinterpret_cast<const char*>(pLast->m_pData->m_pData), pLast->m_pData->m_iSize);
        }
        if (!sFrame.empty())
        {
            if (bTest)
                return StatusOfJson(pConnection, "{\"status_code\": 200, \"buffered\": 1}");
            pConnection->Printf("HTTP/1.0 200 OK\r\nContent-type: image/jpeg\r\nContent-length: %d\r\nConnection: close\r\n"
                      "Content-disposition : filename = \"snapshot_%d_%d.jpg\"\r\n\r\n",
                      int(sFrame.size()), iDevice, int(KolderClock::Now()));
            pConnection->Write(sFrame.data(), int(sFrame.size()));
            return 0;
        }
    }

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
    {
        pLog->Write(1, "Generic_IP_Camera_Manager::REQ_Image %d can't start curl", iDevice);
        return 0;
    }
    ImageTransfer transfer;
    transfer.pConnection = pConnection;
    transfer.pCurl = curl.get();
    transfer.bRelay = !bTest;
    // The camera's state follows the answers in the order the clients get them: a success whose
    // transfer ends late must not overwrite a failure a later request has recorded meanwhile.
    Device_Basic* pReconfigure = nullptr;
    transfer.fnRecord = [&](bool bFailed, bool bKnown) { pReconfigure = RecordImageOutcome(pCamera, bFailed, bKnown); };
    CURL* h = curl.get();
    // Peers are verified, as every fetch of the system, unless the camera is set to be trusted.
    KolderTls::Apply(h);
    KolderTls::AllowHttpOnly(h);
    if (pCamera && pCamera->m_bIgnoreCertificate)
    {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(iTimeout));
    curl_easy_setopt(h, CURLOPT_URL, sURL.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_data_image);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &write_data_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    if (!sUser.empty())
        curl_easy_setopt(h, CURLOPT_USERNAME, sUser.c_str());
    if (!sPassword.empty())
        curl_easy_setopt(h, CURLOPT_PASSWORD, sPassword.c_str());
    const CURLcode rc = curl_easy_perform(h);
    long iHttp = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &iHttp);

    const bool bCameraFailed = ((rc == CURLE_COULDNT_CONNECT || rc == CURLE_WRITE_ERROR ||
                                 rc == CURLE_OPERATION_TIMEDOUT) && transfer.iWritten == 0) ||
                               (rc == CURLE_OK && (iHttp < 200 || iHttp > 299));
    const bool bKnown = bCameraFailed && (iHttp == 404 || iHttp == 401 || iHttp == 406);
    // Unless the relay began (and recorded the answer), the outcome is recorded now, before the
    // placeholder or the status goes out.
    RecordOnce(&transfer, bCameraFailed || (rc != CURLE_OK && transfer.iWritten == 0) || transfer.iRead == 0, bKnown);

    bool bPlaceholder = false;
    if (bCameraFailed)
    {
        const char* sFile = kOffline;
        int iReported = 405;
        if (iHttp == 404)
            sFile = kBadUrl, iReported = 404;
        else if (iHttp == 401)
            sFile = kBadAuth, iReported = 401;
        else if (iHttp == 406)
            sFile = kPrivacy, iReported = 406;
        if (bTest)
            StatusOfJson(pConnection, "{\"status_code\": " + std::to_string(iReported) + "}");
        else
            bPlaceholder = ReturnImage(sFile, pConnection) != 0;
        pLog->Write(2, "Generic_IP_Camera_Manager::REQ_Image %d return:%d httpresp:%d last %d/%d known error %d return %s test %d",
                    iDevice, int(rc), int(iHttp), int(transfer.iRead), int(transfer.iWritten), int(bKnown), sFile,
                    int(bTest));
        if (bTest)
            bPlaceholder = true;
    }
    if (transfer.iRead == 0 && !bPlaceholder)
        pConnection->Printf("HTTP/1.0 404 NOT FOUND\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n");
    else if (bTest && transfer.iRead != 0 && !bCameraFailed)
        StatusOfJson(pConnection, "{\"status_code\": 200, \"buffered\": 0}");

    if (pReconfigure)
    {
        pLog->Write(10, "Generic_IP_Camera_Manager::REQ_Image %d reconfigure", iDevice);
        hxc arguments(nullptr, false, 1);
        m_pHost->RunActionAndRelease(pReconfigure, kHaDevice, "Reconfigure", &arguments);
    }
    pLog->Write(transfer.iBodyRead >= 10 ? 10 : 2, "Generic_IP_Camera_Manager::REQ_Image %d done rc %d http %d read %d written %d",
                iDevice, int(rc), int(iHttp), int(transfer.iRead), int(transfer.iWritten));
    return bTest ? 1 : 0;
}

int Generic_IP_Camera_Manager::REQ_ArchiveVideo(int iDevice_Num, int iDuration, int iFormat, const char* sRtspUrl)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_pHost->m_pUserData_get() && m_pHost->m_pUserData_get()->m_bUsing_2G_get())
        return 0;
    IPCamera* pCamera = m_mapIPCamera_Find(iDevice_Num);
    if (!pCamera)
    {
        pLog->Write(1, "Generic_IP_Camera_Manager::REQ_ArchiveVideo bad cam %d", iDevice_Num);
        return 0;
    }
    std::string sRtsp = sRtspUrl ? sRtspUrl : "";
    if (sRtsp.empty())
        sRtsp = pCamera->m_sRtspUrl;
    const bool bVideo = !pCamera->m_sVideoUrl.empty();
    int iEffective;
    switch (iFormat)
    {
    case 1:
        iEffective = 1;
        break;
    case 2:
        iEffective = bVideo ? 2 : 1;
        break;
    case 0:
    case 3:
        iEffective = !sRtsp.empty() ? 3 : bVideo ? 2 : 1;
        break;
    default:
        iEffective = 1;
        break;
    }
    if (iDuration == 0)
        iDuration = 30;
    pLog->Write(10,
                "Generic_IP_Camera_Manager::REQ_ArchiveVideo start id:%d duration:%d format:%d->%d Camera variables: "
                "videourl:%s rtsp:%s ",
                iDevice_Num, iDuration, iFormat, iEffective, SecretMask::MaskUrlCredentials(pCamera->m_sVideoUrl).c_str(),
                SecretMask::MaskUrlCredentials(sRtsp).c_str());
    if (iEffective == 2 || iEffective == 3)
        pCamera->ArchiveVideo(iEffective, iDuration);
    else
        pCamera->ArchiveVideoFrame(1);
    return 1;
}

int Generic_IP_Camera_Manager::REQ_ArchiveVideo(const char* /*sParameters*/, hxc* pParameters,
                                                const char* /*sInputFormat*/, char*& pAnswer, int& iAnswerLength,
                                                std::string& sAnswerType, ClientConnection* /*pConnection*/)
{
    auto number = [&](const char* sName) {
        const char* s = Parameter(pParameters, sName);
        return s ? StringUtils::BoundedInt(s) : 0;
    };
    // An unknown camera is said so (not "USING_2G", which would send the client looking at its
    // mobile link).
    if (!m_mapIPCamera_Find(number("cam")))
    {
        LoggerWrapper::GetInstance()->Write(1, "Generic_IP_Camera_Manager::REQ_ArchiveVideo bad cam %d", number("cam"));
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "{ \"Error\": \"Bad camera\" }", "json");
        return 1;
    }
    const int iResult =
        REQ_ArchiveVideo(number("cam"), number("duration"), number("format"), Parameter(pParameters, "rtsp_url"));
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, iResult ? "OK" : "USING_2G", "text");
    // The refusal is answered too: returned as "not answered" the client would get no answer at
    // all, never the "USING_2G" that tells it why.
    return 1;
}

int Generic_IP_Camera_Manager::REQ_Stream(const char* /*sParameters*/, hxc* pParameters, const char* /*sInputFormat*/,
                                          char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                          ClientConnection* pConnection)
{
    const char* sCam = Parameter(pParameters, "cam");
    IPCamera* pCamera = sCam ? m_mapIPCamera_Find(StringUtils::BoundedInt(sCam)) : nullptr;
    if (!pCamera)
    {
        LoggerWrapper::GetInstance()->Write(1, "Generic_IP_Camera_Manager::REQ_Stream bad cam %s", sCam ? sCam : "");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "{ \"Error\": \"Bad camera\" }", "json");
        return 1;
    }
    const char* sHost = pConnection ? pConnection->Header("Host") : nullptr;
    std::string sError;
    Stream* pStream = pCamera->StartStream(sHost, pConnection ? pConnection->Query() : nullptr, Parameter(pParameters, "duration"),
                                           Parameter(pParameters, "format"), Parameter(pParameters, "connection"),
                                           Parameter(pParameters, "stream"), Parameter(pParameters, "transport"), sError);
    std::string sJson;
    if (pStream)
    {
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        char* pJson = nullptr;
        int iLength = 0;
        pStream->ToJson(pJson, iLength);
        if (pJson)
            sJson.assign(pJson, size_t(iLength));
        free(pJson);
    }
    if (sJson.empty())
        sJson = "{ \"Error\": \"Bad stream\" }";
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sJson, "json");
    return 1;
}

int Generic_IP_Camera_Manager::REQ_ServeStream(const char* /*sParameters*/, hxc* pParameters,
                                               const char* /*sInputFormat*/, char*& pAnswer, int& iAnswerLength,
                                               std::string& sAnswerType, ClientConnection* pConnection)
{
    const char* sCam = Parameter(pParameters, "cam");
    const char* sStream = Parameter(pParameters, "stream");
    IPCamera* pCamera = sCam ? m_mapIPCamera_Find(StringUtils::BoundedInt(sCam)) : nullptr;
    const int iStream = sStream ? StringUtils::BoundedInt(sStream) : 0;
    Stream* pFound = nullptr;
    if (pCamera && iStream != 0)
    {
        // Found and claimed under the locks that its closing takes: a stream not served yet may be
        // closed (its 30 s over, the camera deleted, the engine stopping) as soon as they go, a
        // stream being served never is. The central mutex comes first: a refused fetch ends the
        // stream's job.
        KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        if (RingBuffer* pRB = pCamera->m_pRingBuffer)
            for (int i = 0; i < pRB->m_hxc_Stream.m_iCount && !pFound; ++i)
                if (auto* p = static_cast<Stream*>(pRB->m_hxc_Stream.m_pPointers[i]); p && p->m_iID == iStream)
                    pFound = p;
        if (pFound && !pFound->Claim())
            return pFound->ServeStream(pConnection);  // served already: refused at once, nothing written
    }
    if (pFound)
        return pFound->ServeStream(pConnection);
    LoggerWrapper::GetInstance()->Write(1, "Generic_IP_Camera_Manager::REQ_ServeStream bad %s", sStream ? sStream : "");
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "{ \"Error\": \"Bad stream\" }", "json");
    return 1;
}

char* Generic_IP_Camera_Manager::AsyncGetVideoFrame(IPCamera* pCamera, int& iSize, int iWaitSeconds)
{
    time_t tFrame;
    {
        KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
        tFrame = pCamera->m_tFrame;
    }
    m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(0, this, ALARM_GET_FRAME, pCamera, false, true);
    const uint64_t iEnd = KolderClock::Milliseconds() + uint64_t(iWaitSeconds) * 1000;
    for (;;)
    {
        {
            KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
            if (pCamera->m_tFrame != tFrame)
                break;
        }
        if (KolderClock::Milliseconds() >= iEnd)
            break;
        Sleep(kFrameWaitStepMs);
    }
    KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    iSize = 0;
    if (pCamera->m_tFrame == tFrame && KolderClock::Now() - tFrame >= kFrameMaxAge)
        return nullptr;
    char* pCopy = static_cast<char*>(malloc(size_t(pCamera->m_iFrameSize) + 1));
    if (!pCopy)
        return nullptr;
    if (pCamera->m_iFrameSize && pCamera->m_pFrame)
        memcpy(pCopy, pCamera->m_pFrame, size_t(pCamera->m_iFrameSize));
    iSize = pCamera->m_iFrameSize;
    return pCopy;
}

int Generic_IP_Camera_Manager::HandleRequest(std::string& sId, const char* /*sParameters*/, hxc* pParameters,
                                             const char* /*sInputFormat*/, char*& pAnswer, int& iAnswerLength,
                                             std::string& sAnswerType)
{
    if (sId != "cam_image")
        return 0;
    const char* sDevice = Parameter(pParameters, "Device_Num");
    IPCamera* pCamera = sDevice ? m_mapIPCamera_Find(StringUtils::BoundedInt(sDevice)) : nullptr;
    if (!pCamera)
        return 0;
    {
        KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
        if (pCamera->m_bLightsOnView)
            m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(0, this, ALARM_LIGHTS_ON, pCamera, false, true);
    }
    int iSize = 0;
    char* pFrame = AsyncGetVideoFrame(pCamera, iSize, 3);
    if (pFrame && iSize > 0)
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, pFrame, size_t(iSize), "image/jpeg");
    else
        LoggerWrapper::GetInstance()->Write(1, "Generic_IP_Camera_Manager::HandleRequest no image from %d",
                                            pCamera->DeviceNum());
    free(pFrame);
    return 1;
}
}  // namespace HX
