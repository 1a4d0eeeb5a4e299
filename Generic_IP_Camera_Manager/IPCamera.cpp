#include "Generic_IP_Camera_Manager/IPCamera.h"

#include <curl/curl.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/UPnPDevice.h"
#include "Engine/IOPort.h"
#include "Engine/NetworkHost.h"
#include "JobHandler.h"
#include "Engine/VariableHold.h"
#include "FileUtils.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/RecordSpawner.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "Generic_IP_Camera_Manager/StreamInfo.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "KolderTls.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/Alert.h"
#include "UserData/UserData.h"
#include "hxc.h"
#include "Devices/ServiceIds.h"

namespace
{
// Seconds for a snapshot fetch when the device does not say.
const char kDefaultTimeout[] = "5";
// The recording program writes its clip into this private folder (0700) under the root.
const char kRecordFolder[] = "/tmp/vidkeep";
// A push archive that gets no alert ends Failed this long after its duration (or after
// kPushDefaultSeconds without one).
const int kPushGraceSeconds = 20;
const int kPushDefaultSeconds = 200;
// Seconds for the push URL's answer.
const int kPushTimeout = 20;
// A ring buffer that received nothing for longer than this is given up.
const int kIdleSeconds = 600;

size_t Collect(void* pData, size_t iSize, size_t iCount, void* pBody)
{
    if (iCount && iSize > SIZE_MAX / iCount)
        return 0;
    auto* s = static_cast<std::string*>(pBody);
    // A camera's answer is a picture or a short text: a body past this is not one.
    if (s->size() + iSize * iCount > 4u * 1024 * 1024)
        return 0;
    s->append(static_cast<const char*>(pData), iSize * iCount);
    return iSize * iCount;
}

// One GET of a camera URL with the device's credentials (Basic or Digest, each sent only when
// not empty). The body in sBody; the HTTP status, or libcurl's error number when the transfer
// failed, in iCode; true for a completed transfer with a status below 400.
bool FetchCamera(const std::string& sUrl, const std::string& sUser, const std::string& sPassword, int iTimeout,
                 bool bIgnoreCertificate, std::string& sBody, int& iCode)
{
    sBody.clear();
    iCode = 0;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
    {
        iCode = CURLE_FAILED_INIT;
        return false;
    }
    CURL* h = curl.get();
    KolderTls::Apply(h);
    KolderTls::AllowHttpOnly(h);
    if (bIgnoreCertificate)
    {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(h, CURLOPT_URL, sUrl.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(iTimeout > 0 ? iTimeout : 5));
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sBody);
    if (!sUser.empty())
        curl_easy_setopt(h, CURLOPT_USERNAME, sUser.c_str());
    if (!sPassword.empty())
        curl_easy_setopt(h, CURLOPT_PASSWORD, sPassword.c_str());
    const CURLcode rc = curl_easy_perform(h);
    long lStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lStatus);
    iCode = rc != CURLE_OK ? int(rc) : int(lStatus);
    return rc == CURLE_OK && lStatus < 400;
}

const char* Masked(const std::string& s)
{
    return s.empty() ? "" : "***";
}
}  // namespace

namespace HX
{
IPCamera::IPCamera(Generic_IP_Camera_Manager* pManager, Device_Basic* pDevice)
    : m_pGeneric_IP_Camera_Manager(pManager), m_pDevice_Basic(pDevice)
{
    m_sURL = StringUtils::URLDecode(pDevice->GetVariable(kCamera, "URL", true));
    m_sRtspUrl = GetCameraUrl("rtsp");
    m_sURL.erase(std::remove_if(m_sURL.begin(), m_sURL.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 m_sURL.end());

    const char* sTimeout = pDevice->GetVariable(kCamera, "Timeout", false);
    if (!sTimeout || !*sTimeout)
    {
        m_iTimeout = 5;
        pDevice->SetVariable(kCamera, "Timeout", kDefaultTimeout);
    }
    else
        m_iTimeout = StringUtils::BoundedInt(sTimeout);

    // A variable that exists but is empty still makes a URL: the camera's root.
    if (const char* sDirect = pDevice->GetVariable(kCamera, "DirectStreamingURL", false))
        m_sVideoUrl = "http://" + pDevice->m_sIP_get(false) + StringUtils::URLDecode(sDirect);
    const char* sIgnore = pDevice->GetVariable(kCamera, "IgnoreCertificate", false);
    m_bIgnoreCertificate = sIgnore && std::string(sIgnore) == "1";
}

IPCamera::~IPCamera()
{
    free(m_pFrame);
    m_pFrame = nullptr;
}

int IPCamera::DeviceNum() const
{
    return m_pDevice_Basic->m_iDevice_Num;
}

static NetworkHost* EngineOf(Generic_IP_Camera_Manager* pManager)
{
    return pManager ? pManager->m_pHost : nullptr;
}

void IPCamera::PostAlarm(int iType, long iSeconds)
{
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (pEngine && pEngine->m_pAlarmManager_get() && !m_bRemoved)
        pEngine->m_pAlarmManager_get()->AddRelativeAlarm(iSeconds, m_pGeneric_IP_Camera_Manager, iType, this, false,
                                                         true);
}

char* IPCamera::GetVideoFrame(int& iSize)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const uint64_t iStart = KolderClock::Milliseconds();
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    std::string sUrl, sUrlLog, sUser, sPassword;
    {
        // The device's fields are read under "Variable"; the fetch runs without it.
        auto lock = LockVariable(pEngine, __FILE__, __LINE__);
        if (m_sURL.empty() || m_bRemoved)
            return nullptr;
        iSize = 0;
        sUser = m_pDevice_Basic->m_sUsername;
        sPassword = m_pDevice_Basic->m_sPassword;
        if (UPnPDevice* pPeer = m_pDevice_Basic->m_pUPnPDevice)
        {
            // A camera of a peer controller: the peer hands out its frames itself.
            std::string sIP = pPeer->m_sIP;
            if (sIP.empty() && m_pDevice_Basic->m_pDevice_Basic_Parent &&
                m_pDevice_Basic->m_pDevice_Basic_Parent->m_pUPnPDevice)
                sIP = m_pDevice_Basic->m_pDevice_Basic_Parent->m_pUPnPDevice->m_sIP;
            if (sIP.empty())
                return nullptr;
            sUrl = "http://" + sIP + ":3480/data_request?id=cam_image&parameters=get_video_frame&Device_Num=" +
                   std::to_string(StringUtils::BoundedInt(m_pDevice_Basic->m_sID.c_str()));
            sUrlLog = sUrl;
        }
        else
        {
            const std::string sIP = m_pDevice_Basic->m_sIP_get(true);
            sUrl = ParseURL(m_sURL, sIP, sUser, sPassword);
            sUrlLog = ParseURL(m_sURL, sIP, sUser, Masked(sPassword));
        }
    }
    std::string sBody;
    int iCode = 0;
    const bool bOk = FetchCamera(sUrl, sUser, sPassword, m_iTimeout, m_bIgnoreCertificate, sBody, iCode) &&
                     !sBody.empty();
    const int iMs = int(KolderClock::Milliseconds() - iStart);
    char* pFrame = nullptr;
    if (bOk && iCode == 200 && RingBuffer::HasError(sBody.data(), unsigned(std::min<size_t>(sBody.size(), 0xfffffffe))))
    {
        const size_t iZero = sBody.find('\0');
        pLog->Write(1, "IPCamera::GetVideoFrame dev %d user %s pass %s took %d ms size: %d with: %s failed text: %s",
                    DeviceNum(), sUser.c_str(), Masked(sPassword), iMs, int(sBody.size()), sUrlLog.c_str(),
                    sBody.substr(0, std::min<size_t>(iZero, 256)).c_str());
    }
    else if (bOk)
    {
        pFrame = static_cast<char*>(malloc(sBody.size() + 1));
        if (pFrame)
        {
            memcpy(pFrame, sBody.data(), sBody.size());
            pFrame[sBody.size()] = 0;
            iSize = int(sBody.size());
        }
    }
    else
        pLog->Write(2, "IPCamera::GetVideoFrame dev %d code %d %s", DeviceNum(), iCode, sUrlLog.c_str());
    m_pDevice_Basic->m_iLastContactFailed_set(iSize == 0 ? -1 : 0, "cam vf", false);
    pLog->Write(10, "IPCamera::GetVideoFrame dev %d user %s pass %s took %d ms size: %d with: %s", DeviceNum(),
                sUser.c_str(), Masked(sPassword), iMs, iSize, sUrlLog.c_str());
    return pFrame;
}

bool IPCamera::SupportsHttpPush()
{
    const char* s = m_pDevice_Basic->GetVariable(kCamera, "SupportsHttpPush", false);
    return !(s && std::string(s) == "0");
}

void IPCamera::SetAutoArchiveTimer()
{
    if (m_iAutoArchiveSeconds == 0)
    {
        LoggerWrapper::GetInstance()->Write(10, "IPCamera::SetAutoArchiveTimer no archive for %d", DeviceNum());
        return;
    }
    PostAlarm(Generic_IP_Camera_Manager::ALARM_AUTO_ARCHIVE, m_iAutoArchiveSeconds);
}

void IPCamera::HandleAutoArchiveTimer()
{
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (!pEngine)
        return;
    KolderLock lock(&pEngine->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    const bool bLightsFirst = m_bLightsBeforeAutoArchive && !m_listCameraLight.empty();
    if (bLightsFirst && !m_bAutoArchiveLightsOn)
    {
        m_bAutoArchiveLightsOn = true;
        lock.Release();
        TurnOnLights();
        PostAlarm(Generic_IP_Camera_Manager::ALARM_AUTO_ARCHIVE, 10);
        return;
    }
    if (!m_pGeneric_IP_Camera_Manager->TooManyVideoArchivesGoing())
    {
        // The snapshot is fetched with no lock held.
        lock.Release();
        ArchiveVideoFrame(2);
        lock.Relock();
    }
    else
        LoggerWrapper::GetInstance()->Write(10, "IPCamera::HandleAutoArchiveTimer skipping %d auto arch %d aft light %d list %d",
                                            DeviceNum(), m_iAutoArchiveSeconds, m_bAutoArchiveLightsOn ? 1 : 0,
                                            int(m_listCameraLight.size()));
    if (bLightsFirst)
        m_bAutoArchiveLightsOn = false;
    SetAutoArchiveTimer();
}

void IPCamera::TurnOnLights()
{
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (!pEngine)
        return;
    Logger* pLog = LoggerWrapper::GetInstance();
    for (CameraLight* pLight : m_listCameraLight)
    {
        Device_Basic* pDevice = pLight->m_pDevice_Basic;
        bool bOn;
        {
            KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
            bOn = pDevice->GetVariable_int(kSwitchPower, "Status", 0) != 0;
        }
        if (bOn)
        {
            pLog->Write(10, "IPCamera::TurnOnLights light %d already", pDevice->m_iDevice_Num);
            continue;
        }
        pLight->m_tLastOn = KolderClock::Now();
        if (pLight->m_bTurnedOn)
            continue;
        if (Device_Service* pService = pDevice->GetDevice_Service(kSwitchPower, true))
            pService->CreateRestorePoint();
        pLight->m_bTurnedOn = true;
        hxc arguments(nullptr, false, 1);
        arguments.Assign(const_cast<char*>("1"), 0, "newTargetValue", false, 0);
        pLog->Write(10, "IPCamera::TurnOnLights light %d on", pDevice->m_iDevice_Num);
        pEngine->RunActionAndRelease(pDevice, kSwitchPower, "SetTarget", &arguments);
    }
    m_pGeneric_IP_Camera_Manager->AddCheckLights();
}

int IPCamera::ArchiveVideoFrame(int iSourceType)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    nsJobHandler::Job* pJob = nullptr;
    if (pEngine)
    {
        // Listed by the central handler, never run by it.
        auto* pNew = new nsJobHandler::Job(pEngine->Jobs(), "archive_snapshot", "ARCHIVE_SNAPSHOT", m_pDevice_Basic);
        pNew->m_bExternal = true;
        if (pEngine->Jobs()->AddJob(pNew, false, false))
        {
            pJob = pNew;
            pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_RUNNING);
        }
    }
    int iSize = 0;
    char* pFrame = GetVideoFrame(iSize);
    if (!pFrame)
    {
        pLog->Write(1, "IPCamera::ArchiveVideoFrame Cannot get frame for %d", DeviceNum());
        if (pJob)
            pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_FAILED);
        return 0;
    }
    std::string sName;
    if (pEngine)
    {
        KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
        sName = m_pDevice_Basic->m_sDescription;
    }
    auto* pAlert = new Alert(pEngine ? pEngine->Engine() : nullptr, m_pDevice_Basic, 1, iSourceType, 0, 1, "", 0, "",
                             sName, "", "camera.png", false, true);
    pAlert->m_pDataBlock = new KolderDataBlock;
    pAlert->m_pDataBlock->m_iSize = iSize;
    pAlert->m_pDataBlock->m_pData = pFrame;
    if (!Alert::Post(pEngine ? pEngine->m_pAlarmManager_get() : nullptr,
                     pEngine ? pEngine->m_pUserData_get() : nullptr, pAlert))
        pAlert = nullptr;
    pLog->Write(10, "IPCamera::ArchiveVideoFrame %d got a frame %d pAlert %p", DeviceNum(), iSize,
                static_cast<void*>(pAlert));
    if (pJob)
        pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    return 1;
}

int IPCamera::ArchiveVideo(int iFormat, int iSeconds)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (!pEngine)
        return 0;
    std::string sPushUrl, sUser, sPassword;
    bool bPush;
    {
        KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
        if (m_bRemoved)
            return 0;
        bPush = SupportsHttpPush();
        sPushUrl = m_pDevice_Basic->GetVariable(kCamera, "ArchiveVideoURL", true);
        sUser = m_pDevice_Basic->m_sUsername;
        sPassword = m_pDevice_Basic->m_sPassword;
    }
    if (bPush && !sPushUrl.empty())
    {
        std::string sBody;
        int iCode = 0;
        FetchCamera(sPushUrl, sUser, sPassword, kPushTimeout, m_bIgnoreCertificate, sBody, iCode);
        pLog->Write(8, "IPCamera::ArchiveVideo %d %s = %s", DeviceNum(),
                    SecretMask::MaskUrlCredentials(sPushUrl).c_str(), sBody.substr(0, 256).c_str());
        if (iCode == 200 && sBody == "OK")
        {
            bool bStart = false;
            {
                KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
                if (!m_pJob_Archive && m_tArchiveStart == 0)
                {
                    m_tArchiveStart = KolderClock::Now();
                    bStart = true;
                }
            }
            if (bStart)
            {
                // Added without "Variable": adding a job takes the central handler's mutex.
                auto* pJob = new nsJobHandler::Job(pEngine->Jobs(), "archive_cam", "ARCHIVE_cam", m_pDevice_Basic);
                pJob->m_bExternal = true;
                KolderLock central(&pEngine->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
                const int iJobID = pJob->m_iJobID;
                if (pEngine->Jobs()->AddJob(pJob, false, false))
                {
                    KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
                    m_pJob_Archive = pJob;
                    m_iJobID_Archive = iJobID;
                }
                PostAlarm(Generic_IP_Camera_Manager::ALARM_PUSH_ARCHIVE_TIMEOUT,
                          iSeconds ? iSeconds + kPushGraceSeconds : kPushDefaultSeconds);
            }
            return 1;
        }
    }
    if (bPush)
    {
        if (iFormat == 3)
            pLog->Write(2, "IPCamera::ArchiveVideo %d seconds %d archive %s format %d MP4 recording with Live555 not used",
                        DeviceNum(), iSeconds, m_sVideoUrl.c_str(), iFormat);
        if (iSeconds == 0)
            iSeconds = 60;
        if (!StartRingBuffer(iSeconds, 1, 1, 2, m_sVideoUrl.empty() ? nullptr : m_sVideoUrl.c_str()))
        {
            pLog->Write(1, "IPCamera::ArchiveVideo %d no video URL to archive from", DeviceNum());
            return 0;
        }
        RingBuffer* pRingBuffer;
        {
            KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
            pRingBuffer = m_pRingBuffer;
        }
        // The ring buffer is deleted only by the alarm thread, after this camera gave it up.
        if (pRingBuffer)
            pRingBuffer->Archive(iSeconds);
        return 1;
    }

    pLog->Write(10, "Camera doesn't support HTTP push");
    RecordInfo record;
    {
        KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
        const char* sDuration = m_pDevice_Basic->GetVariable(kCamera, "RecordDuration", false);
        record.m_iDuration = sDuration ? StringUtils::BoundedInt(sDuration) : iSeconds;
        record.m_sFormat = std::to_string(iFormat);
        record.m_sRtspUrl = GetCameraUrl("rtsp");
        record.m_sUser = sUser;
        record.m_sPassword = sPassword;
        record.m_iDevice_Num = DeviceNum();
        if (const char* s = m_pDevice_Basic->GetVariable(kCamera, "RecordHeight", false))
            record.m_iHeight = StringUtils::BoundedInt(s);
        if (const char* s = m_pDevice_Basic->GetVariable(kCamera, "RecordWidth", false))
            record.m_iWidth = StringUtils::BoundedInt(s);
        if (const char* s = m_pDevice_Basic->GetVariable(kCamera, "RecordFrameRate", false))
            record.m_iFrameRate = StringUtils::BoundedInt(s);
        const char* sClose = m_pDevice_Basic->GetVariable(kCamera, "CloseRTSPStream", false);
        record.m_bCloseStream = !(sClose && std::string(sClose) == "0");
        record.m_sCodecType = m_pDevice_Basic->GetVariable(kCamera, "CodecType", true);
    }
    if (record.m_sRtspUrl.empty())
    {
        pLog->Write(1, "IPCamera::ArchiveVideo %d no RTSP URL to record", DeviceNum());
        return 0;
    }
    if (iFormat != 3)
        pLog->Write(2, "IPCamera::ArchiveVideo: Record format is not supported: %d, will use mp4 as default", iFormat);
    // The clip goes into a folder of our own that no other user can enter; the recorder creates
    // the file itself, refusing one that exists or a link.
    const std::string sFolder = KolderRoot::Path(kRecordFolder);
    if (mkdir(sFolder.c_str(), 0700) != 0 && errno != EEXIST)
        pLog->Write(1, "IPCamera::ArchiveVideo %d cannot make %s: %d", DeviceNum(), kRecordFolder, errno);
    struct stat st;
    if (lstat(sFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    {
        pLog->Write(1, "IPCamera::ArchiveVideo %d %s is not our folder", DeviceNum(), kRecordFolder);
        return 0;
    }
    chmod(sFolder.c_str(), 0700);
    timeval tv;
    KolderClock::NowTimeval(&tv);
    record.m_sFile = std::string(kRecordFolder) + "/record" + std::to_string(tv.tv_sec) + std::to_string(tv.tv_usec) +
                     ".mp4";
    RecordSpawner spawner;
    return spawner.Run(record) ? 1 : 0;
}

void IPCamera::GotAlert(bool bOk)
{
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (!pEngine)
        return;
    nsJobHandler::Job* pJob;
    int iJobID;
    {
        KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
        LoggerWrapper::GetInstance()->Write(10, "IPCamera::GotAlert %d status %d job %s time %d", DeviceNum(),
                                            bOk ? 1 : 0, m_pJob_Archive ? "yes" : "no", int(m_tArchiveStart));
        pJob = m_pJob_Archive;
        iJobID = m_iJobID_Archive;
        m_pJob_Archive = nullptr;
        m_tArchiveStart = 0;
    }
    // The status change takes the central handler's mutex, which comes before "Variable"; only
    // while the handler still has the job (a stopping engine deletes every job).
    if (pJob)
        pEngine->Jobs()->SetJobStatus(iJobID, pJob,
                              bOk ? nsJobHandler::Job::JOBSTATUS_SUCCESSFUL : nsJobHandler::Job::JOBSTATUS_FAILED);
    if (bOk && pEngine->m_pAlarmManager_get())
        pEngine->m_pAlarmManager_get()->CancelAlarmByType(Generic_IP_Camera_Manager::ALARM_PUSH_ARCHIVE_TIMEOUT);
}

bool IPCamera::StartRingBuffer(int iTimeout, int iKeepSeconds, int iPurgeFrames, int iFormat, const char* sURL)
{
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (!pEngine)
        return false;
    KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
    std::string sUrl = sURL ? sURL : m_pDevice_Basic->GetVariable(kCamera, "DirectStreamingURL", true);
    LoggerWrapper::GetInstance()->Write(22, "IPCamera::StartRingBuffer %d seconds %d %d frames:%d format: %d URL: %s",
                                        DeviceNum(), iTimeout, iKeepSeconds, iPurgeFrames, iFormat,
                                        SecretMask::MaskUrlCredentials(sUrl).c_str());
    if (sUrl.empty())
    {
        LoggerWrapper::GetInstance()->Write(1, "IPCamera::StartRingBuffer %d no URL", DeviceNum());
        return false;
    }
    if (m_bRemoved)
        return false;
    if (m_pRingBuffer)
    {
        const eRingBufferState e = m_pRingBuffer->m_eRingBufferState;
        if (e != RB_Ended && e != RB_Failed)
        {
            if (iTimeout != 0)
                m_pRingBuffer->m_tTimeout_add(iTimeout);
            return true;
        }
        GiveUpRingBuffer();
    }
    m_pRingBuffer = new RingBuffer(this, iTimeout, iPurgeFrames, iKeepSeconds, iFormat, sUrl);
    m_pRingBuffer->m_bLoopRequest = m_pDevice_Basic->GetVariable_int(kCamera, "LoopRequest", 0) == 1;
    m_pRingBuffer->StartReading();
    return true;
}

void IPCamera::GiveUpRingBuffer()
{
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    // Alarm 109 deletes it once no archive, stream or reader uses it any more.
    if (pEngine && pEngine->m_pAlarmManager_get())
        pEngine->m_pAlarmManager_get()->AddRelativeAlarm(10, m_pGeneric_IP_Camera_Manager,
                                                   Generic_IP_Camera_Manager::ALARM_DELETE_RING_BUFFER, m_pRingBuffer,
                                                   false, true);
    m_pGeneric_IP_Camera_Manager->RemovingRingBuffer(m_pRingBuffer);
    m_pRingBuffer = nullptr;
}

Stream* IPCamera::StartStream(const char* sHost, const char* sURL, const char* sDuration, const char* sFormat,
                              const char* sConnection, const char* sStream, const char* sTransport,
                              std::string& sError)
{
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (!pEngine)
        return nullptr;
    KolderLock central(&pEngine->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
    if (m_bRemoved)
    {
        sError = "Bad stream";
        return nullptr;
    }
    if (!m_pRingBuffer)
        StartRingBuffer(sDuration ? StringUtils::BoundedInt(sDuration) : 0, 0, 5, 2, nullptr);
    if (!m_pRingBuffer)
    {
        sError = "Bad stream";
        return nullptr;
    }
    return m_pRingBuffer->StartStream(sHost, sURL, sDuration, sFormat, sConnection, sStream, sTransport, sError);
}

void IPCamera::CleanupRingBuffer()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "IPCamera::CleanupRingBuffer %d %p", DeviceNum(), static_cast<void*>(m_pRingBuffer));
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (!pEngine)
        return;
    // Closing an archive or stream ends its job: the central handler's mutex comes first.
    KolderLock central(&pEngine->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
    if (!m_pRingBuffer)
        return;
    m_pRingBuffer->CloseArchives(false);
    m_pRingBuffer->CloseStreams(false);
    if (KolderClock::Now() - m_pRingBuffer->m_tLastActivity > kIdleSeconds)
    {
        pLog->Write(1, "IPCamera::CleanupRingBuffer TIMEOUT %d rb:%p", DeviceNum(), static_cast<void*>(m_pRingBuffer));
        // The reader is asked to stop rather than marked as stopped: the ring buffer must not be
        // deleted under a reader thread that still runs.
        m_pRingBuffer->m_bAbortRead = true;
        pLog->Write(22, "IPCamera::CleanupRingBuffer delete %d rb:%p", DeviceNum(), static_cast<void*>(m_pRingBuffer));
        GiveUpRingBuffer();
        return;
    }
    if (!m_pRingBuffer->m_bReading)
    {
        pLog->Write(22, "IPCamera::CleanupRingBuffer delete %d rb:%p", DeviceNum(), static_cast<void*>(m_pRingBuffer));
        GiveUpRingBuffer();
    }
}

void IPCamera::Reload()
{
    NetworkHost* pEngine = EngineOf(m_pGeneric_IP_Camera_Manager);
    if (!pEngine || !m_pRingBuffer)
        return;
    KolderLock central(&pEngine->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
    if (m_pRingBuffer)
    {
        m_pRingBuffer->CloseArchives(true);
        m_pRingBuffer->CloseStreams(true);
    }
}

void IPCamera::CloseForRemoval()
{
    if (!m_pRingBuffer)
        return;
    m_pRingBuffer->m_bClosing = true;
    m_pRingBuffer->m_bAbortRead = true;
    m_pRingBuffer->CloseArchives(true);
    m_pRingBuffer->CloseStreams(true);
}

bool IPCamera::Reading()
{
    auto lock = LockVariable(EngineOf(m_pGeneric_IP_Camera_Manager), __FILE__, __LINE__);
    return m_pRingBuffer && m_pRingBuffer->m_bReading;
}

namespace
{
// One pass from left to right putting the user for every "TOK_USER" and the password for every
// "TOK_PWD"; what was put in is never searched again.
std::string ReplaceTokens(const std::string& sText, const std::string& sUser, const std::string& sPassword)
{
    std::string sOut;
    for (size_t i = 0; i < sText.size();)
    {
        if (sText.compare(i, 8, "TOK_USER") == 0)
        {
            sOut += sUser;
            i += 8;
        }
        else if (sText.compare(i, 7, "TOK_PWD") == 0)
        {
            sOut += sPassword;
            i += 7;
        }
        else
            sOut += sText[i++];
    }
    return sOut;
}
}  // namespace

std::string IPCamera::ParseURL(const std::string& sPath, const std::string& sIP, const std::string& sUser,
                               const std::string& sPassword)
{
    if (sIP.empty() || sPath.empty())
        return "";
    std::string sRest = sPath;
    bool bMissing = false;
    if (sRest.compare(0, 7, "http://") == 0)
    {
        // The host and port written in the path give way to the device's own address.
        const size_t iSlash = sRest.size() > 8 ? sRest.find('/', 8) : std::string::npos;
        if (iSlash == std::string::npos)
            bMissing = true;
        else
            sRest.erase(0, iSlash);
    }
    std::string sResult = "http://" + sIP;
    if (bMissing)
        sResult += "/";
    else
    {
        if (sRest[0] != '/' && sRest[0] != '%')
            sResult += "/";
        sResult += sRest.find('%') != std::string::npos ? StringUtils::URLDecode(sRest) : sRest;
    }
    if (sPath.find("TOK_USER") != std::string::npos || sPath.find("TOK_PWD") != std::string::npos)
        return ReplaceTokens(sResult, sUser, sPassword);
    return sResult;
}

std::string IPCamera::BuildCameraUrl(const std::string& sScheme, const std::string& /*sUser*/,
                                     const std::string& /*sPassword*/, const std::string& sHost,
                                     const std::string& sPath)
{
    return sScheme + "://" + sHost + sPath;
}

std::string IPCamera::GetCameraUrl(const std::string& sStream)
{
    const char* sStreams = m_pDevice_Basic->GetVariable(kCamera, "Streams", false);
    if (!sStreams)
        return "";
    const std::vector<StreamInfo> listStreams = StreamInfo::getStreamsInfo(sStreams);
    const StreamInfo* pStream = StreamInfo::getStream(listStreams, sStream);
    if (!pStream)
        return "";
    return BuildCameraUrl(pStream->scheme, m_pDevice_Basic->m_sUsername, m_pDevice_Basic->m_sPassword,
                          m_pDevice_Basic->m_sIP_get(false), pStream->path);
}
}  // namespace HX
