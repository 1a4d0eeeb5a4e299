#include "Generic_IP_Camera_Manager/Stream.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include "Devices/Device_Basic.h"
#include "Engine/ClientConnection.h"
#include "Engine/NetworkHost.h"
#include "JobHandler.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"

namespace
{
const int kPollMs = 500;
const uint64_t kHeaderWaitMs = 10000;
// Frames older than this are skipped, so that a slow client catches up.
const int kSkipSeconds = 2;
}  // namespace

namespace HX
{
std::atomic<int> g_iNumStreams{0};
std::atomic<int> Stream::m_iID_Next{1};

Stream::Stream(RingBuffer* pRingBuffer, const char* sHost, const char* sURL, const char* sDuration,
               const char* sFormat, const char* sConnection, const char* sStream, const char* sTransport,
               std::string& sError)
    : m_pRingBuffer(pRingBuffer)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "Stream::Stream-1");
    ++g_iNumStreams;
    pLog->Write(22, "Stream::Stream-2");
    m_iID = m_iID_Next++;
    m_iDuration = sDuration ? StringUtils::BoundedInt(sDuration) : 0;
    if (m_iDuration < 0)
        m_iDuration = 0;
    m_tCreated = KolderClock::Now();
    const int iDevice = m_pRingBuffer->DeviceNum();
    pLog->Write(22, "Stream::Stream-3 %d", iDevice);
    m_sURL = "/data_request?id=serve_stream&cam=" + std::to_string(iDevice) + "&stream=" + std::to_string(m_iID);
    pLog->Write(22, "Stream::Stream %d-%d this:%p rb:%p url:%s", iDevice, m_iID, static_cast<void*>(this),
                static_cast<void*>(m_pRingBuffer), m_sURL.c_str());

    IPCamera* pCamera = m_pRingBuffer->m_pIPCamera;
    NetworkHost* pEngine = pCamera->m_pGeneric_IP_Camera_Manager->m_pHost;
    // The stream shows as a job of the camera that the handler lists but never runs.
    auto* pJob = new nsJobHandler::Job(pEngine->Jobs(), "stream", "STREAM", pCamera->m_pDevice_Basic);
    pJob->m_bExternal = true;
    const int iJobID = pJob->m_iJobID;
    if (pEngine->Jobs()->AddJob(pJob, false, false))
    {
        m_pJob = pJob;  // refused while quitting: aborted and owned by the handler's delete list
        m_iJobID = iJobID;
    }
}

Stream::~Stream()
{
    --g_iNumStreams;
    LoggerWrapper::GetInstance()->Write(22, "Stream::~Stream %d-%d this:%p rb:%p", m_pRingBuffer->DeviceNum(), m_iID,
                                        static_cast<void*>(this), static_cast<void*>(m_pRingBuffer));
    if (m_iSlot >= 0)
        m_pRingBuffer->m_hxc_Stream.RemoveSlot(m_iSlot);
    JobStatus(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL, true);
}

void Stream::JobStatus(int iStatus, bool bDrop)
{
    if (!m_pJob)
        return;
    // The handler may have deleted the job already: a stopping engine aborts and deletes every job
    // before the camera manager ends its streams.
    Engine()->Jobs()->SetJobStatus(m_iJobID, m_pJob, nsJobHandler::Job::JobStatus(iStatus));
    if (bDrop)
        m_pJob = nullptr;
}

bool Stream::Claim()
{
    eStreamState eExpected = ST_Created;
    if (!m_eStreamState.compare_exchange_strong(eExpected, ST_Serving))
        return false;
    m_bClaimed = true;
    return true;
}

NetworkHost* Stream::Engine()
{
    return m_pRingBuffer->m_pIPCamera->m_pGeneric_IP_Camera_Manager->m_pHost;
}

bool Stream::Ending()
{
    return m_pRingBuffer->m_bClosing || Engine()->m_bQuit_get();
}

void Stream::ToJson(char*& sJson, int& iLength)
{
    json_object* pAnswer = json_object_new_object();
    json_object_object_add(pAnswer, "url", json_object_new_string(m_sURL.c_str()));
    const char* sText = json_object_to_json_string_ext(pAnswer, JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE);
    sJson = strdup(sText ? sText : "{ }");
    iLength = sJson ? int(strlen(sJson)) : 0;
    json_object_put(pAnswer);
}

int Stream::ServeStream(ClientConnection* pConnection)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    RingBuffer* pRB = m_pRingBuffer;
    const int iDevice = pRB->DeviceNum();
    JobStatus(nsJobHandler::Job::JOBSTATUS_RUNNING, false);

    // Served once: a second fetch of the URL writes nothing.
    eStreamState eExpected = ST_Created;
    if (!m_bClaimed.exchange(false) && !m_eStreamState.compare_exchange_strong(eExpected, ST_Serving))
    {
        pLog->Write(1, "Stream::ServeStream %d-%d state: %d", iDevice, m_iID, int(eExpected));
        JobStatus(nsJobHandler::Job::JOBSTATUS_FAILED, true);
        return 0;
    }

    // The stream header, once the parser has completed it. It does not change afterwards, so it
    // is written without the lock.
    // Held while it is sent: a reader that starts again replaces the ring buffer's header.
    std::shared_ptr<const MemoryBuffer> pStreamHeader;
    const unsigned char* pHeader = nullptr;
    unsigned iHeader = 0;
    const uint64_t iWaitStart = KolderClock::Milliseconds();
    for (;;)
    {
        if ((pStreamHeader = pRB->CompletedStreamHeader()))
        {
            pHeader = pStreamHeader->m_pData;
            iHeader = pStreamHeader->m_iSize;
            break;
        }
        if (Ending())
        {
            pLog->Write(2, "Stream::ServeStream %d-%d ended before the header", iDevice, m_iID);
            JobStatus(nsJobHandler::Job::JOBSTATUS_FAILED, true);
            m_eStreamState = ST_Done;  // last: the alarm thread may delete the stream from here on
            return 0;
        }
        if (KolderClock::Milliseconds() - iWaitStart > kHeaderWaitMs)
        {
            pLog->Write(1, "Stream::ServeStream %d-%d timeout for header", iDevice, m_iID);
            JobStatus(nsJobHandler::Job::JOBSTATUS_FAILED, true);
            m_eStreamState = ST_Done;  // last: the alarm thread may delete the stream from here on
            return 0;
        }
        Sleep(kPollMs);
    }

    // A client that stops reading blocks a write for at most this long.
    pConnection->SetWriteTimeout(kStalledClientSeconds);
    pLog->Write(22, "Stream::ServeStream %d-%d sending stream header %d", iDevice, m_iID, int(iHeader));
    const int iSent = pConnection->Write(pHeader, int(iHeader));
    pLog->Write(22, "Stream::ServeStream %d-%d sent stream header %d duration %d", iDevice, m_iID, iSent, m_iDuration);
    const uint64_t iEnd = m_iDuration ? KolderClock::Milliseconds() + uint64_t(m_iDuration) * 1000 : 0;

    VideoFrame* pFrame = nullptr;
    for (;;)
    {
        if (iEnd && KolderClock::Milliseconds() >= iEnd)
            break;
        // The camera was deleted or the engine stops: nobody may be kept waiting on this relay.
        if (Ending())
            break;
        VideoFrame* pNext;
        if (!pFrame)
        {
            KolderLock lock(pRB->MutexVariable(), __FILE__, __LINE__);
            pNext = pRB->m_pVideoFrame_First ? pRB->m_pVideoFrame_First_get(kSkipSeconds) : nullptr;
            if (pNext)
                m_iFrameNumber = pNext->m_iFrameNumber;  // pinned under the hold that found it
        }
        else if (pFrame->m_pVideoFrame_Next)
        {
            // Our pin keeps pFrame and every newer frame; moving the pin forward frees the older.
            pNext = pFrame->GetNextFrame(kSkipSeconds);
            m_iFrameNumber = pNext->m_iFrameNumber;
        }
        else
            pNext = nullptr;
        if (!pNext)
        {
            if (!pRB->m_bReading)
                break;
            Sleep(kPollMs);
            continue;
        }
        pFrame = pNext;
        const uint64_t iStart = KolderClock::Milliseconds();
        const int iHeaderSize = int(pFrame->m_pHeader->m_iSize);
        const int iDataSize = int(pFrame->m_pData->m_iSize);
        if (pConnection->Write(pFrame->m_pHeader->m_pData, iHeaderSize) < iHeaderSize ||
            pConnection->Write(pFrame->m_pData->m_pData, iDataSize) < iDataSize)
            break;  // the client has gone
        if (KolderClock::Milliseconds() - iStart > uint64_t(kStalledClientSeconds) * 1000)
        {
            pLog->Write(2, "Stream::ServeStream %d-%d client stalled", iDevice, m_iID);
            break;
        }
    }

    pLog->Write(22, "Stream::ServeStream %d-%d done", iDevice, m_iID);
    JobStatus(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL, true);
    m_iFrameNumber = 0;
    m_eStreamState = ST_Done;  // last: the alarm thread may delete the stream from here on
    return 0;
}
}  // namespace HX
