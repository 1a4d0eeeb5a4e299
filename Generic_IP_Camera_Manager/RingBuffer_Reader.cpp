// HX::RingBuffer's reader: the thread that pulls a camera's MJPEG stream, or a loop of snapshots,
// with libcurl and feeds every chunk, response headers included, to the parser.
//
// The thread is not joined: its end shows in m_bReading, and a ring buffer is destroyed only once
// that is false. So that a reader stuck on a silent camera still ends when asked, every transfer
// has a connection time-out and a progress callback that ends it once m_bAbortRead is set (libcurl
// calls it about once a second even while nothing arrives).
#include <curl/curl.h>
#include <pthread.h>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Engine/NetworkHost.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "KolderClock.h"
#include "KolderTls.h"
#include "LoggerWrapper.h"

namespace
{
const long kMinConnectSeconds = 5;
const long kSnapshotSeconds = 30;

void* RB_ReadThread(void* pArg)
{
    auto* pRingBuffer = static_cast<HX::RingBuffer*>(pArg);
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    const int iDevice = pRingBuffer->DeviceNum();
    pLog->Write(22, "RingBuffer RB_ReadThread STARTING for %d %p", iDevice, pArg);
    pRingBuffer->Read();
    pLog->Write(22, "RingBuffer RB_ReadThread ENDING for %d %p", iDevice, pArg);
    pRingBuffer->m_eRingBufferState_set(pRingBuffer->m_eRingBufferState == HX::RB_BadStream ? HX::RB_Failed
                                                                                            : HX::RB_Ended);
    pRingBuffer->m_bAbortRead = false;
    // Last: from here on the ring buffer may be destroyed by another thread.
    pRingBuffer->m_bReading = false;
    return nullptr;
}

// The transfer was ended from our side: the parser refused data, or the abort flag was seen.
bool EndedByUs(CURLcode rc)
{
    return rc == CURLE_WRITE_ERROR || rc == CURLE_ABORTED_BY_CALLBACK;
}

int AbortProgress(void* pRingBuffer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<HX::RingBuffer*>(pRingBuffer)->m_bAbortRead ? 1 : 0;
}
}  // namespace

namespace HX
{
void RingBuffer::StartReading()
{
    if (m_bReading)
    {
        LoggerWrapper::GetInstance()->Write(1, "RingBuffer::StartReading attempt to start twice %d", DeviceNum());
        return;
    }
    m_bIncludeHeaders = true;
    m_bReading = true;
    m_bAbortRead = false;
    m_eRingBufferState = RB_Starting;
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(&thread, &attr, RB_ReadThread, this);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        LoggerWrapper::GetInstance()->Write(1, "RingBuffer::StartReading %d cannot start the reader: %d", DeviceNum(), rc);
        m_eRingBufferState = RB_Ended;
        m_bReading = false;
    }
}

void RingBuffer::Read()
{
    ReadMJPEG();
}

void RingBuffer::ReadMJPEG()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = DeviceNum();
    CURL* pCurl = curl_easy_init();
    if (!pCurl)
    {
        pLog->Write(1, "RingBuffer::ReadMJPEG can't start curl %d", iDevice);
        return;
    }
    Device_Basic* pDevice = m_pIPCamera->m_pDevice_Basic;
    // Peers are verified like every other fetch of the system, and only http and https are spoken.
    KolderTls::Apply(pCurl);
    KolderTls::AllowHttpOnly(pCurl);
    if (m_pIPCamera->m_bIgnoreCertificate)
    {
        // The user's choice for a camera with a self-signed certificate, as for its snapshots.
        curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &RingBuffer::RB_inbound);
    curl_easy_setopt(pCurl, CURLOPT_URL, m_sURL.c_str());
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_LIMIT, 1000L);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(pCurl, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    const long iConnect = m_pIPCamera->m_iTimeout > kMinConnectSeconds ? m_pIPCamera->m_iTimeout : kMinConnectSeconds;
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, iConnect);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFOFUNCTION, &AbortProgress);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(pCurl, CURLOPT_NOPROGRESS, 0L);
    if (m_bIncludeHeaders)
        curl_easy_setopt(pCurl, CURLOPT_HEADER, 1L);
    if (!pDevice->m_sUsername.empty())
        curl_easy_setopt(pCurl, CURLOPT_USERNAME, pDevice->m_sUsername.c_str());
    if (!pDevice->m_sPassword.empty())
        curl_easy_setopt(pCurl, CURLOPT_PASSWORD, pDevice->m_sPassword.c_str());
    pLog->Write(35, "RingBuffer::ReadMJPEG cam %d url: %s\n", iDevice, m_sURL_Log.c_str());
    pLog->Write(22, "RingBuffer::ReadMJPEG starting %d %s", iDevice, m_sURL_Log.c_str());

    Generic_IP_Camera_Manager* pManager = m_pIPCamera->m_pGeneric_IP_Camera_Manager;
    auto postCleanup = [&]() {
        if (pManager->m_pHost && pManager->m_pHost->m_pAlarmManager_get())
            pManager->m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(
                5, pManager, Generic_IP_Camera_Manager::ALARM_CLEANUP_RING_BUFFER, m_pIPCamera, false, true);
    };

    if (!m_bLoopRequest)
    {
        m_iUnauthorizedCount = 0;
        const CURLcode rc = curl_easy_perform(pCurl);
        pLog->Write(22, "RingBuffer::ReadMJPEG %d returned %d", iDevice, int(rc));
        postCleanup();
        curl_easy_cleanup(pCurl);
        if (rc != CURLE_OK && !EndedByUs(rc))
            pLog->Write(1, "RingBuffer::ReadMJPEG %d returned %d", iDevice, int(rc));
        return;
    }

    pLog->Write(35, "RingBuffer::ReadMJPEG cam %d Starting to grab images one by one", iDevice);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, kSnapshotSeconds);
    const time_t tStart = KolderClock::Now();
    int iSuccess = 0;
    int iFailures = 0;
    bool bAuthFixed = false;
    auto deadlineOpen = [this]() {
        const time_t t = m_tTimeout;
        return t == 0 || t > KolderClock::Now();
    };
    // A parser that has met a bad stream or an error text refuses every further reply at once,
    // which libcurl reports like any refusal: the loop ends there instead of asking on.
    // The same holds after a refused login: asking again would only hammer the camera.
    auto streamBroken = [this]() {
        const eRingBufferState e = m_eRingBufferState;
        return e == RB_BadStream || e == RB_Failed || m_iUnauthorizedCount >= 2;
    };
    while (!m_bAbortRead && deadlineOpen() && iFailures < 2 && !streamBroken())
    {
        pLog->Write(35, "RingBuffer::ReadMJPEG cam %d Getting %d url: %s. time: %d", iDevice, iSuccess,
                    m_sURL_Log.c_str(), int(KolderClock::Now()));
        const CURLcode rc = curl_easy_perform(pCurl);
        if (rc == CURLE_OK)
            EndOfReply();
        if (rc == CURLE_OK || EndedByUs(rc))
        {
            iSuccess++;
            if (iSuccess == 1 && m_tTimeout != 0)
            {
                m_tTimeout = KolderClock::Now() + m_iTimeoutSeconds;
                pLog->Write(35, "RingBuffer::ReadMJPEG m_tTimeout: %d", int(m_tTimeout.load()));
            }
            iFailures = 0;
            if (!bAuthFixed)
            {
                bAuthFixed = true;
                long iAvail = 0;
                if (curl_easy_getinfo(pCurl, CURLINFO_HTTPAUTH_AVAIL, &iAvail) == CURLE_OK && iAvail != 0)
                    curl_easy_setopt(pCurl, CURLOPT_HTTPAUTH, iAvail);
            }
        }
        else
        {
            iFailures++;
            pLog->Write(2, "RingBuffeR::ReadMJPEG cam %d Curl Failed %d, retry: %d", iDevice, int(rc), iFailures);
        }
    }
    const time_t tNow = KolderClock::Now();
    const time_t tTimeout = m_tTimeout;
    pLog->Write(35,
                "RingBuffer::ReadMJPEG cam %d finished in %ds, with %d frames.  now: %d, timeout: %d, diff: %d, "
                "loopRetry: %d,  abortRead %d",
                iDevice, int(tNow - tStart), iSuccess, int(tNow), int(tTimeout), int(tNow - tTimeout), iFailures,
                m_bAbortRead ? 1 : 0);
    postCleanup();
    curl_easy_cleanup(pCurl);
    if (iFailures >= 2 || (m_bAbortRead && (tTimeout == 0 || tTimeout > tNow)))
        pLog->Write(1, "RingBuffer::ReadMJPEG %d returned failed %d consecutive times, with only %d frames", iDevice,
                    iFailures, iSuccess);
}
}  // namespace HX
