#include "Generic_IP_Camera_Manager/ArchiveBuffer.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Constants.h"
#include "CyphreStorageBLAdapter.h"
#include "ServersConf.h"
#include "Devices/Device_Basic.h"
#include "Engine/NetworkHost.h"
#include "JobHandler.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Storage/Storage.h"
#include "TimeUtils.h"
#include "TimedStore.h"
#include "UserData/Alert.h"
#include "UserData/RAServerSync.h"
#include "UserData/UserData.h"

namespace HX
{
std::atomic<int> g_iNumArchives{0};

namespace
{
const int kSkipSeconds = 10;

// The number after "X-TimeStamp:" in a part header; false when the header has none.
bool HeaderTimeStamp(const MemoryBuffer* pHeader, int64_t& iStamp)
{
    static const char kName[] = "X-TimeStamp:";
    const size_t iName = sizeof(kName) - 1;
    if (!pHeader->m_pData || pHeader->m_iSize < iName)
        return false;
    const char* pBegin = reinterpret_cast<const char*>(pHeader->m_pData);
    const char* pEnd = pBegin + pHeader->m_iSize;
    const char* pFound = std::search(pBegin, pEnd, kName, kName + iName);
    if (pFound == pEnd)
        return false;
    const char* p = pFound + iName;
    while (p < pEnd && *p == ' ')
        ++p;
    int64_t iValue = 0;
    bool bDigits = false;
    while (p < pEnd && *p >= '0' && *p <= '9' && iValue < INT64_MAX / 10 - 10)
    {
        iValue = iValue * 10 + (*p++ - '0');
        bDigits = true;
    }
    if (!bDigits)
        return false;
    iStamp = iValue;
    return true;
}
}  // namespace

ArchiveBuffer::ArchiveBuffer(RingBuffer* pRingBuffer, int iSeconds)
    : m_pRingBuffer(pRingBuffer), m_tTimeout(KolderClock::Now() + iSeconds), m_iSeconds(iSeconds)
{
    ++g_iNumArchives;
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "ArchiveBuffer::ArchiveBuffer m_tTimeout: %d", int(m_tTimeout));
    IPCamera* pCamera = m_pRingBuffer->m_pIPCamera;
    NetworkHost* pEngine = pCamera->m_pGeneric_IP_Camera_Manager->m_pHost;
    if (pEngine)
    {
        // Listed by the central job handler while it runs, never run by it.
        auto* pJob = new nsJobHandler::Job(pEngine->Jobs(), "archive", "ARCHIVE", pCamera->m_pDevice_Basic);
        pJob->m_bExternal = true;
        const int iJobID = pJob->m_iJobID;
        if (pEngine->Jobs()->AddJob(pJob, false, false))
        {
            m_pJob = pJob;  // refused while quitting: aborted and owned by the handler's delete list
            m_iJobID = iJobID;
        }
    }
    pLog->Write(22, "ArchiveBuffer::ArchiveBuffer %d %d seconds ringbuffer:%p this:%p", DeviceNum(), iSeconds,
                static_cast<void*>(m_pRingBuffer), static_cast<void*>(this));
}

ArchiveBuffer::~ArchiveBuffer()
{
    --g_iNumArchives;
    LoggerWrapper::GetInstance()->Write(22, "ArchiveBuffer::~ArchiveBuffer %d-%d this:%p", DeviceNum(), m_iSlot,
                                        static_cast<void*>(this));
    if (m_iSlot >= 0)
        m_pRingBuffer->m_hxc_ArchiveBuffer.RemoveSlot(m_iSlot);
    JobStatus(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    m_pJob = nullptr;
}

int ArchiveBuffer::DeviceNum()
{
    return m_pRingBuffer->DeviceNum();
}

void ArchiveBuffer::JobStatus(int iStatus)
{
    // Only while the handler still has the job: a stopping engine aborts and deletes every job
    // before the camera manager ends its archives.
    if (m_pJob)
        m_pRingBuffer->m_pIPCamera->m_pGeneric_IP_Camera_Manager->m_pHost->Jobs()->SetJobStatus(
            m_iJobID, m_pJob, nsJobHandler::Job::JobStatus(iStatus));
}

bool ArchiveBuffer::NoMoreFrames()
{
    // The camera was deleted or the engine stops, and its reader has ended: waiting out the
    // 10 s for a frame would only hold the stop.
    return m_pRingBuffer->m_bClosing && !m_pRingBuffer->m_bReading;
}

void ArchiveBuffer::PostCleanup()
{
    IPCamera* pCamera = m_pRingBuffer->m_pIPCamera;
    Generic_IP_Camera_Manager* pManager = pCamera->m_pGeneric_IP_Camera_Manager;
    if (pManager->m_pHost && pManager->m_pHost->m_pAlarmManager_get())
        pManager->m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(
            5, pManager, Generic_IP_Camera_Manager::ALARM_CLEANUP_RING_BUFFER, pCamera, false, true);
}

void ArchiveBuffer::m_eArchiveBufferState_set(eArchiveBufferState eState)
{
    LoggerWrapper::GetInstance()->Write(10, "ArchiveBuffer::m_eArchiveBufferState_set %d-%d=%d", DeviceNum(), m_iSlot,
                                        int(eState));
    m_eArchiveBufferState = eState;
    m_iBytesSent_Piece = 0;
}

void ArchiveBuffer::Start(int iSlot)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_bWriting)
    {
        pLog->Write(1, "ArchiveBuffer::Start attempt to start twice %d-%d", DeviceNum(), m_iSlot);
        return;
    }
    pLog->Write(22, "ArchiveBuffer::Start %d-%d this:%p", DeviceNum(), iSlot, static_cast<void*>(this));
    m_bWriting = true;
    m_iSlot = iSlot;
    m_eArchiveBufferState_set(AB_Starting);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(&thread, &attr, AB_WriteThread, this);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        // Without a writer nothing is sent: the archive ends failed so the ring buffer can close it.
        pLog->Write(1, "ArchiveBuffer::Start %d-%d cannot start the writer: %d", DeviceNum(), m_iSlot, rc);
        JobStatus(nsJobHandler::Job::JOBSTATUS_FAILED);
        m_eArchiveBufferState_set(AB_Failed);
        m_bWriting = false;
    }
}

void* ArchiveBuffer::AB_WriteThread(void* pArchiveBuffer)
{
    auto* pThis = static_cast<ArchiveBuffer*>(pArchiveBuffer);
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = pThis->DeviceNum();
    const int iSlot = pThis->m_iSlot;
    pLog->Write(22, "ArchiveBuffer AB_WriteThread STARTING for %d-%d %p", iDevice, iSlot, pArchiveBuffer);
    pThis->Run();
    pLog->Write(22, "ArchiveBuffer AB_WriteThread ENDING for %d-%d %p", iDevice, iSlot, pArchiveBuffer);
    pThis->m_bWriting = false;  // last: from here on the ring buffer may delete the archive
    return nullptr;
}

unsigned ArchiveBuffer::SendData(unsigned char* pBuffer, unsigned iSize)
{
    if (m_eArchiveBufferState == AB_Starting)
        m_eArchiveBufferState_set(AB_StreamHeader);
    const eArchiveBufferState eState = m_eArchiveBufferState;
    LoggerWrapper::GetInstance()->Write(22, "ArchiveBuffer::SendData %d-%d size: %d state: %d", DeviceNum(), m_iSlot,
                                        int(iSize), int(eState));
    switch (eState)
    {
    case AB_StreamHeader:
        return SendData_StreamHeader(pBuffer, iSize);
    case AB_FrameHeader:
        return SendData_FrameHeader(pBuffer, iSize);
    case AB_FrameData:
        return SendData_Frame(pBuffer, iSize);
    default:
        return 0;
    }
}

unsigned ArchiveBuffer::SendData_StreamHeader(unsigned char* pBuffer, unsigned iSize)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = DeviceNum();
    pLog->Write(22, "ArchiveBuffer::SendData_StreamHeader %d-%d starting", iDevice, m_iSlot);
    // The header of the first piece is kept for all of them: a reader that starts again makes a
    // new one, and the pieces of one archive must come from one header.
    if (!m_pStreamHeader)
        m_pStreamHeader = m_pRingBuffer->CompletedStreamHeader();
    for (int iWaited = 0; !m_pStreamHeader && iWaited < kWaitMs && !NoMoreFrames(); iWaited += kWaitStepMs)
    {
        Sleep(kWaitStepMs);
        m_pStreamHeader = m_pRingBuffer->CompletedStreamHeader();
    }
    const MemoryBuffer* pHeader = m_pStreamHeader.get();
    const unsigned iHeader = pHeader ? pHeader->m_iSize : 0;
    const unsigned iRemaining = iHeader > m_iBytesSent_Piece ? iHeader - m_iBytesSent_Piece : 0;
    const unsigned iCopy = std::min(iRemaining, iSize);
    pLog->Write(22, "ArchiveBuffer::SendData_StreamHeader %d-%d buffer: %d sent: %d send: %d this time: %d", iDevice,
                m_iSlot, int(iSize), int(m_iBytesSent_Piece), int(iRemaining), int(iCopy));
    if (CopyPiece(pHeader, pBuffer, iSize, "SendData_StreamHeader") && m_iBytesSent_Piece == iHeader)
        m_eArchiveBufferState_set(AB_FrameHeader);
    return iCopy;
}

unsigned ArchiveBuffer::SendData_FrameHeader(unsigned char* pBuffer, unsigned iSize)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = DeviceNum();
    KolderLock lock(m_pRingBuffer->MutexVariable(), __FILE__, __LINE__);
    auto nextNumber = [this]() {
        VideoFrame* pNext = m_pVideoFrame ? m_pVideoFrame->m_pVideoFrame_Next.load() : nullptr;
        return pNext ? pNext->m_iFrameNumber : 0;
    };
    pLog->Write(22, "ArchiveBuffer::SendData_FrameHeader %d-%d buffer: %d sent: %d frame: %d/%d", iDevice, m_iSlot,
                int(iSize), int(m_iBytesSent_Piece), m_pVideoFrame ? m_pVideoFrame->m_iFrameNumber : 0, nextNumber());
    if (m_iBytesSent_Piece == 0)
    {
        // A frame to send: the ring buffer's first, or the current one's successor.
        auto available = [this]() {
            return m_pVideoFrame ? m_pVideoFrame->m_pVideoFrame_Next.load() != nullptr
                                 : m_pRingBuffer->m_pVideoFrame_First != nullptr;
        };
        const uint64_t iWaitStart = KolderClock::Milliseconds();
        while (!available())
        {
            if (KolderClock::Milliseconds() - iWaitStart > uint64_t(kWaitMs) || NoMoreFrames())
            {
                pLog->Write(1, "ArchiveBuffer::SendData_FrameHeader %d-%d timeout buffer: %d sent: %d frame: %d/%d",
                            iDevice, m_iSlot, int(iSize), int(m_iBytesSent_Piece),
                            m_pVideoFrame ? m_pVideoFrame->m_iFrameNumber : 0, nextNumber());
                m_eArchiveBufferState_set(AB_Failed);
                return 0;
            }
            const int iHolds = KolderLock::UnlockAll(m_pRingBuffer->MutexVariable());
            Sleep(kWaitStepMs);
            KolderLock::RelockN(m_pRingBuffer->MutexVariable(), iHolds);
        }
        VideoFrame* pFrame = m_pVideoFrame ? m_pVideoFrame->GetNextFrame(kSkipSeconds)
                                           : m_pRingBuffer->m_pVideoFrame_First_get(kSkipSeconds);
        m_pVideoFrame = pFrame;
        m_iFrameNumber = pFrame->m_iFrameNumber;  // pinned while "Variable" is held

        int64_t iStamp = 0;
        if (HeaderTimeStamp(pFrame->m_pHeader, iStamp))
            pLog->Write(22, "ArchiveBuffer::SendData_FrameHeader %d Setting timestamp from header", iDevice);
        else
        {
            // The parser stamps every frame as it arrives; this is for a header it could not.
            iStamp = KolderClock::NowMs();
            const std::string sLine = "X-TimeStamp: " + std::to_string(iStamp) + "\r\n\r\n";
            MemoryBuffer* pHeader = pFrame->m_pHeader;
            const unsigned iBefore = pHeader->m_iSize;
            if (iBefore >= 2)
            {
                const unsigned iHeldBefore = pFrame->Held();
                pHeader->Truncate(iBefore - 2);
                pHeader->Append(sLine.data(), unsigned(sLine.size()));
                pHeader->ShrinkToFit();
                m_pRingBuffer->AddSize(int(pFrame->Held()) - int(iHeldBefore));
            }
            pLog->Write(2, "ArchiveBuffer::SendData_FrameHeader %d Setting timestamp from actual time", iDevice);
        }
        if (m_iFrames == 0)
            m_iTimeStamp_First = iStamp;
        m_iTimeStamp_Last = iStamp;
        ++m_iFrames;
        pLog->Write(22, "ArchiveBuffer::SendData_FrameHeader %d timestamp: %s %d", iDevice,
                    std::to_string(iStamp).c_str(), m_iFrames);
    }
    const MemoryBuffer* pHeader = m_pVideoFrame->m_pHeader;
    const unsigned iCopy = CopyPiece(pHeader, pBuffer, iSize, "SendData_FrameHeader");
    if (iCopy && m_iBytesSent_Piece == pHeader->m_iSize)
        m_eArchiveBufferState_set(AB_FrameData);
    return iCopy;
}

unsigned ArchiveBuffer::CopyPiece(const MemoryBuffer* pFrom, unsigned char* pBuffer, unsigned iSize,
                                  const char* sWho)
{
    const unsigned iRemaining = pFrom && pFrom->m_iSize > m_iBytesSent_Piece ? pFrom->m_iSize - m_iBytesSent_Piece : 0;
    if (iRemaining == 0)
    {
        LoggerWrapper::GetInstance()->Write(1, "ArchiveBuffer::%s %d-%d nothing", sWho, DeviceNum(), m_iSlot);
        m_eArchiveBufferState_set(AB_Failed);
        return 0;
    }
    const unsigned iCopy = std::min(iRemaining, iSize);
    memcpy(pBuffer, pFrom->m_pData + m_iBytesSent_Piece, iCopy);
    m_iBytesSent_Total += iCopy;
    m_iBytesSent_Piece += iCopy;
    return iCopy;
}

unsigned ArchiveBuffer::SendData_Frame(unsigned char* pBuffer, unsigned iSize)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = DeviceNum();
    KolderLock lock(m_pRingBuffer->MutexVariable(), __FILE__, __LINE__);
    const MemoryBuffer* pData = m_pVideoFrame ? m_pVideoFrame->m_pData : nullptr;
    const unsigned iRemaining = pData && pData->m_iSize > m_iBytesSent_Piece ? pData->m_iSize - m_iBytesSent_Piece : 0;
    const unsigned iCopy = CopyPiece(pData, pBuffer, iSize, "SendData_Frame");
    if (iCopy == 0 || m_iBytesSent_Piece < pData->m_iSize)
        return iCopy;

    const bool bNoMore = m_pVideoFrame->m_pVideoFrame_Next.load() == nullptr;
    const int64_t iVideo = m_iTimeStamp_Last - m_iTimeStamp_First;
    const double dTPF = m_iFrames ? double(iVideo) / m_iFrames : 0.0;
    const int64_t iRequired = int64_t(m_iSeconds) * 1000;
    pLog->Write(22, "ArchiveBuffer::SendData_Frame %d NoMore %d, Video(ms) %s, DurReq %d TPF %f FrameCount %d", iDevice,
                bNoMore ? 1 : 0, std::to_string(iVideo).c_str(), int(iRequired), dTPF, m_iFrames);
    if (iVideo >= iRequired || (bNoMore && iVideo >= iRequired - int64_t(dTPF)))
    {
        pLog->Write(22, "ArchiveBuffer::SendData_Frame %d-%d **FINISHED** buffer: %d sent: (total:%d) %d send: %d this time: %d",
                    iDevice, m_iSlot, int(iSize), int(m_iBytesSent_Total), int(m_iBytesSent_Piece), int(iRemaining),
                    int(iCopy));
        m_eArchiveBufferState_set(AB_Finished);
    }
    else
        m_eArchiveBufferState_set(AB_FrameHeader);
    return iCopy;
}

void ArchiveBuffer::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = DeviceNum();
    IPCamera* pCamera = m_pRingBuffer->m_pIPCamera;
    Device_Basic* pDevice = pCamera->m_pDevice_Basic;
    NetworkHost* pEngine = pCamera->m_pGeneric_IP_Camera_Manager->m_pHost;
    JobHandler_Hubrix* pModelEngine = pEngine ? pEngine->Engine() : nullptr;  // as alerts and the sync take it
    const time_t tStart = KolderClock::Now();
    JobStatus(nsJobHandler::Job::JOBSTATUS_RUNNING);

    // The account's storage method and, for a drive, its folder and credential: copies taken from
    // the timed store, which guards itself.
    int iStorageMethod = 0;
    RAServerSync::StorageMethod_get(iStorageMethod, pModelEngine, "ArchiveBuffer::Run");
    util::TimedStore& store = util::TimedStore::getInstance();

    std::list<std::string> listHeaders;
    storage::CXCEData cxce;
    int iStorageMethod_Reported = iStorageMethod;
    if (iStorageMethod == 7)
        listHeaders.push_back("X-Cyphre-Transcode: mjpeg");
    else if (iStorageMethod == 3 || iStorageMethod == 5)
    {
        // The drive's own access token goes to the transcoding service, which delivers the MP4
        // there: the account chose that service. It is never logged.
        cxce.fileName = std::to_string(KolderClock::NowMs()) + "_" +
                        std::to_string(pEngine ? pEngine->m_iPK_AccessPoint_get() : 0) + ".mp4";
        cxce.formatIn = storage::CXCE_Constants::scFormatInMjpeg;
        cxce.formatOut = storage::CXCE_Constants::scFormatOutMp4;
        cxce.destinationType = iStorageMethod == 3 ? storage::CXCE_Constants::scDestinationGDrive
                                                   : storage::CXCE_Constants::scDestinationOneDrive;
        cxce.destinationFolder = store.getData("FolderId");
        cxce.destinationCredentials = store.getData("AccessToken");
        cxce.apiKey = storage::CXCE_Constants::scApiKey;
        cxce.apiUrl = storage::CXCE_Constants::scApiUrl;
        // The job service's host and key are settings of the installation (servers.conf holds
        // hosts without a scheme); a record without a key makes no job.
        std::string sJobUrl;
        if (storage::CyphreStorageBLAdapter::getBaseUrlWrapper("cxce_storage_server", sJobUrl) && !sJobUrl.empty())
            cxce.apiUrl = sJobUrl.find("://") == std::string::npos ? "https://" + sJobUrl : sJobUrl;
        if (cxce.apiKey.empty())
            cxce.apiKey = storage::ServersConf::host("cxce_api_key", "");
        iStorageMethod = 7;
        iStorageMethod_Reported = 7;
    }

    auto failedAlert = [&]() {
        return new Alert(pModelEngine, pDevice, 10, 5, 0, 0, "archive_failed", 0, "", pDevice->m_sDescription, "",
                         "error.png", false, true);
    };
    // An archive may end after a reload stopped the alarms: the alert is then dropped, not leaked.
    auto post = [&](Alert* pAlert) {
        Alert::Post(pEngine ? pEngine->m_pAlarmManager_get() : nullptr, pEngine ? pEngine->m_pUserData_get() : nullptr,
                    pAlert);
    };

    std::unique_ptr<Storage> pStorage(pEngine ? Storage::NewInstance(pEngine, pDevice, 0, 4, "mjpg", false, m_iSeconds,
                                                                     iStorageMethod)
                                              : nullptr);
    if (!pStorage)
    {
        pLog->Write(1, "ArchiveBuffer::Run Failed to instantiate Storage class");
        m_eArchiveBufferState_set(AB_Failed);
        JobStatus(nsJobHandler::Job::JOBSTATUS_FAILED);
        post(failedAlert());
        m_iFrameNumber = 0;
        m_pJob = nullptr;  // its status is final; the handler owns it
        PostCleanup();
        return;
    }
    pStorage->Start(nullptr, 0, listHeaders, cxce);

    std::vector<unsigned char> vectBuffer(kPieceSize);
    int iMaxIn = 0, iMaxStore = 0;
    bool bStorageFailed = false;
    for (;;)
    {
        const uint64_t iBefore = KolderClock::Milliseconds();
        const unsigned n = SendData(vectBuffer.data(), kPieceSize);
        iMaxIn = std::max(iMaxIn, int((KolderClock::Milliseconds() - iBefore) / 1000));
        if (n == 0)
            break;
        const uint64_t iBeforeStore = KolderClock::Milliseconds();
        const bool bTaken = pStorage->SendData(vectBuffer.data(), n, false);
        iMaxStore = std::max(iMaxStore, int((KolderClock::Milliseconds() - iBeforeStore) / 1000));
        if (!bTaken)
        {
            pLog->Write(1, "ArchiveBuffer::Run %d-%d the storage refused a piece", iDevice, m_iSlot);
            bStorageFailed = true;
            m_eArchiveBufferState_set(AB_Failed);
            break;
        }
    }

    // A producer or storage that failed part-way gives no stored item: the upload is abandoned
    // rather than finished, so no truncated archive is registered.
    const bool bComplete = !bStorageFailed && m_eArchiveBufferState == AB_Finished && m_iFrames > 0;
    const uint64_t iBeforeFinish = KolderClock::Milliseconds();
    if (bComplete)
        pStorage->Finish();
    else
        pStorage->Stop();
    const int iFinish = int((KolderClock::Milliseconds() - iBeforeFinish) / 1000);

    if (bComplete && pStorage->m_iPK_Store != 0)
    {
        Alert* pAlert;
        if (m_iBytesSent_Total != 0)
        {
            pDevice->m_iLastContactFailed_set(0, "cam arch", false);
            pAlert = new Alert(pModelEngine, pDevice, 2, 1, 0, 3, "", 0, "", pDevice->m_sDescription, "", "camera.png",
                               false, true);
            pAlert->m_iPK_Store = pStorage->m_iPK_Store;
            pAlert->m_iFileSize = int(m_iBytesSent_Total);
            pAlert->m_sKey = pStorage->m_sKey;
            pAlert->m_sServer_Storage = pStorage->m_sStorageServer;
            pAlert->m_iStorageMethod = iStorageMethod_Reported;
        }
        else
        {
            pDevice->m_iLastContactFailed_set(-1, "cam run", false);
            pAlert = failedAlert();
        }
        pLog->Write(10,
                    "ArchiveBuffer::Run %d-%d wrote:%d alert:%p PK_Store:%s took %d seconds to write %d max in:%d "
                    "store:%d finish:%d",
                    iDevice, m_iSlot, int(m_iBytesSent_Total), static_cast<void*>(pAlert),
                    std::to_string(pStorage->m_iPK_Store).c_str(), int(KolderClock::Now() - tStart),
                    int(m_tTimeout - tStart), iMaxIn, iMaxStore, iFinish);
        post(pAlert);
        JobStatus(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    }
    else
    {
        pLog->Write(1, "ArchiveBuffer::Run failed max in:%d store:%d finish:%d", iMaxIn, iMaxStore, iFinish);
        post(failedAlert());
        JobStatus(nsJobHandler::Job::JOBSTATUS_FAILED);
    }
    if (m_eArchiveBufferState != AB_Finished && m_eArchiveBufferState != AB_Failed)
        m_eArchiveBufferState_set(AB_Failed);
    m_iFrameNumber = 0;
    m_pJob = nullptr;  // its status is final; the handler owns it
    pStorage.reset();
    PostCleanup();
}
}  // namespace HX
