#include "ZWave/Link/ZWaveSerial.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "CommandRunner.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Link/ZWaveLinkHost.h"
#include "ZWave/Link/ZW_Transport.h"

namespace HX
{
namespace
{
const unsigned int kMaxPayload = 252;       // LEN = payload + 3 must fit one byte
const uint64_t kPartialFrameMs = 2000;      // an incomplete frame older than this is dropped
const int kPauseAfterCanMs = 1000;

// Gives back every hold this thread has on both send mutexes, "SendReceiveMutex" first, and takes
// them again in the lock order when it ends: for the outside work (reset script, reload, soft
// reset) that must not keep the receive thread or other senders out.
class ReleaseBoth
{
public:
    ReleaseBoth(kolder_pthread_mutex_t* pSend, kolder_pthread_mutex_t* pSendReceive)
        : m_pSend(pSend), m_pSendReceive(pSendReceive)
    {
        m_iSendReceiveHolds = KolderLock::UnlockAll(m_pSendReceive);
        m_iSendHolds = KolderLock::UnlockAll(m_pSend);
    }
    ~ReleaseBoth()
    {
        KolderLock::RelockN(m_pSend, m_iSendHolds);
        KolderLock::RelockN(m_pSendReceive, m_iSendReceiveHolds);
    }
    ReleaseBoth(const ReleaseBoth&) = delete;
    ReleaseBoth& operator=(const ReleaseBoth&) = delete;

private:
    kolder_pthread_mutex_t* m_pSend;
    kolder_pthread_mutex_t* m_pSendReceive;
    int m_iSendHolds = 0;
    int m_iSendReceiveHolds = 0;
};

// Whether pFrame has every reply its kind waits for.
bool IsComplete(ZWaveFrame* pFrame, int iKind)
{
    if (!pFrame->m_bGotAck)
        return false;
    switch (iKind)
    {
        case ZWaveFrame::REPLY_ACK: return true;
        case ZWaveFrame::REPLY_ACK_RESPONSE: return pFrame->m_pRes != nullptr;
        case ZWaveFrame::REPLY_ACK_RESPONSE_CALLBACK: return pFrame->m_pRes && pFrame->m_pReq;
        case ZWaveFrame::REPLY_ACK_CALLBACK: return pFrame->m_pReq != nullptr;
        default: return false;
    }
}

// Whether pFrame is a Send Data request that the module answered with return value 0.
bool IsRefusedSendData(ZWaveFrame* pFrame)
{
    auto* pSendData = dynamic_cast<ZW_Send_Data*>(pFrame);
    return pSendData && pSendData->Refused();
}

// Creates the file or moves its time stamp, as touch does, under the process's root.
void TouchFile(const char* sPath)
{
    int fd = open(KolderRoot::Path(sPath).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveSerial::Send cannot create %s errno %d", sPath, errno);
        return;
    }
    futimens(fd, nullptr);
    close(fd);
}

// The node id of pFrame's node, asked of the frame's host; 0 without one.
int NodeIdOf(ZWaveFrame* pFrame)
{
    return pFrame->m_pHost ? pFrame->m_pHost->LinkAddressOf(pFrame->m_pZWaveNode).cNodeID : 0;
}
}  // namespace

ZWaveSerial::ZWaveSerial(ZWaveLinkHost* pHost)
    : m_SendMutex("SendMutex", false),
      m_SendReceiveMutex("SendReceiveMutex", false),
      m_pHost(pHost)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_cond_init(&m_Cond, nullptr);
    m_SendMutex.Init(&attr, nullptr);
    m_SendReceiveMutex.Init(&attr, &m_Cond);
    pthread_mutexattr_destroy(&attr);
    m_pReceiveBuffer = new uint8_t[kReceiveBufferSize];
    m_pReadPosition = m_pReceiveBuffer;
    LoggerWrapper::GetInstance()->Write(24, "ZWaveSerial::ZWaveSerial %p", static_cast<void*>(this));
}

ZWaveSerial::~ZWaveSerial()
{
    m_bQuit = true;
    // Interceptions still registered belong to their waiters; they must no longer call back here.
    for (GetFramePending* p : m_listGetFramePending)
        p->m_pZWaveSerial = nullptr;
    m_listGetFramePending.clear();
    delete[] m_pReceiveBuffer;
    m_pReceiveBuffer = nullptr;
    m_pReadPosition = nullptr;
    pthread_cond_destroy(&m_Cond);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveSerial::~ZWaveSerial %p", static_cast<void*>(this));
}

void ZWaveSerial::BroadcastCond()
{
    // Under the mutex, so that a sender between its test and its wait cannot miss the wake-up.
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    pthread_cond_broadcast(&m_Cond);
}

void ZWaveSerial::WaitCond(int iMs)
{
    kolder_pthread_mutex_t* pMutex = &m_SendReceiveMutex;
    // Only the holder changes m_iNumLocks, so it counts this thread's holds. All but one are given
    // back here; the wait gives back the last one atomically, so no broadcast is missed.
    const int iHolds = pMutex->m_iNumLocks;
    if (iHolds < 1)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial::WaitCond without the srm mutex");
        return;
    }
    for (int i = 1; i < iHolds; ++i)
    {
        pMutex->m_iNumLocks--;
        pthread_mutex_unlock(&pMutex->m_mutex);
    }
    pMutex->m_iNumLocks--;
    // The callers measure their limits on the system clock; while a test holds it still, they wake
    // often enough to see it moved.
    if (KolderClock::IsFrozen() && iMs > 20)
        iMs = 20;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += iMs / 1000;
    deadline.tv_nsec += long(iMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&m_Cond, &pMutex->m_mutex, &deadline);
    pMutex->m_iNumLocks++;
    for (int i = 1; i < iHolds; ++i)
    {
        pthread_mutex_lock(&pMutex->m_mutex);
        pMutex->m_iNumLocks++;
    }
}

void ZWaveSerial::m_pZWaveFrame_Sending_set(ZWaveFrame* pFrame)
{
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveSerial::m_pZWaveFrame_Sending_set this %p m_p %p now %p",
                                        static_cast<void*>(this), static_cast<void*>(m_pZWaveFrame_Sending),
                                        static_cast<void*>(pFrame));
    m_pZWaveFrame_Sending = pFrame;
}

void ZWaveSerial::Unregister(ZWaveFrame* pFrame)
{
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    if (m_pZWaveFrame_Sending == pFrame)
        m_pZWaveFrame_Sending_set(nullptr);
}

const char* ZWaveSerial::ResultAsText(int iResult)
{
    switch (iResult)
    {
        case sr_OK: return "Send:OK";
        case sr_NoAck: return "Send: No ACK";
        case sr_NoResponse: return "Send: No Response Frame";
        case sr_Aborted: return "Send: Aborted";
        default: return "";
    }
}

uint8_t ZWaveSerial::CheckSum(const uint8_t* pData, unsigned int iLength)
{
    uint8_t c = 0xFF;
    if (!pData)
        return c;
    for (unsigned int i = 0; i < iLength; ++i)
        c ^= pData[i];
    return c;
}

void ZWaveSerial::SendAck()
{
    const uint8_t c = ZWAVE_ACK;
    LoggerWrapper::GetInstance()->Write(41, "ACK: %x", c);
    Send(&c, 1);
}

void ZWaveSerial::SendNak()
{
    const uint8_t c = ZWAVE_NAK;
    LoggerWrapper::GetInstance()->Write(41, "NAK: %x", c);
    Send(&c, 1);
}

void ZWaveSerial::ResetFerrox()
{
    int iModel = 0;
    bool b500Series = false;
    if (m_pHost)
    {
        iModel = m_pHost->LinkBoardModel();
        b500Series = m_pHost->LinkIs500Series();
    }
    // Only the units with the module on their own board have the reset line the script drives.
    if (iModel < 30 || iModel > 59 || b500Series)
        return;
    LoggerWrapper::GetInstance()->Write(1, "ResetFerrox");
    CommandRunner::RunProgram({"/usr/bin/ResetZWave.sh"}, false);
}

void ZWaveSerial::DoSendFrame(ZWaveFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pFrame->BuildData();
    pFrame->m_cFailure = 0;
    if (pFrame->m_iDataLen > kMaxPayload)
    {
        pLog->Write(1, "ZWaveSerial::DoSendFrame m_iFrameID %d %s payload %u over %u bytes: not written",
                    pFrame->m_iFrameID, pFrame->m_sName, pFrame->m_iDataLen, kMaxPayload);
        return;
    }
    std::vector<uint8_t> frame;
    frame.reserve(pFrame->m_iDataLen + 5);
    frame.push_back(ZWAVE_SOF);
    frame.push_back(uint8_t(pFrame->m_iDataLen + 3));
    frame.push_back(pFrame->m_cType);
    frame.push_back(pFrame->GetFunctionID());
    if (pFrame->m_pData)
        frame.insert(frame.end(), pFrame->m_pData, pFrame->m_pData + pFrame->m_iDataLen);
    frame.push_back(CheckSum(frame.data() + 1, unsigned(frame.size() - 1)));

    if (ZW_Send_Data::IsZW_Send_Data(pFrame) && pFrame->m_pZWaveNode)
    {
        auto* pSendData = dynamic_cast<ZW_Send_Data*>(pFrame);
        if (pSendData)
            pLog->Write(41, "ZWaveSerial::Send XXXX  node %d using route %d.%d.%d.%d autoroute: %d direct: %d",
                        NodeIdOf(pFrame), pSendData->m_cRoute[0], pSendData->m_cRoute[1],
                        pSendData->m_cRoute[2], pSendData->m_cRoute[3],
                        (pSendData->m_cTxOptions & TRANSMIT_OPTION_AUTO_ROUTE) != 0,
                        (pSendData->m_cTxOptions & TRANSMIT_OPTION_NO_ROUTE) != 0);
    }
    if (pLog->LogLevel(41))
        pLog->Write(41, "%s", ZWaveFrame::LineLogText(frame.data(), unsigned(frame.size()), true, "33").c_str());
    Send(frame.data(), unsigned(frame.size()));
}

bool ZWaveSerial::EncryptIfSecure(ZWaveFrame* pFrame)
{
    auto* pSendData = dynamic_cast<ZW_Send_Data*>(pFrame);
    if (!pSendData || !pFrame->m_pZWaveNode || !pSendData->m_pZWaveCommand)
        return true;
    ZWaveCommand* pCommand = pSendData->m_pZWaveCommand;
    // A command already in its S0 envelope (a frame sent again) is not wrapped a second time.
    if (pCommand->m_cCommandClass == COMMAND_CLASS_SECURITY &&
        pCommand->m_cCommand == SECURITY_MESSAGE_ENCAPSULATION)
        return true;
    pSendData->m_bNonceRefused = false;
    // The node and its keys belong to the layer above: the frame's host decides and encrypts.
    if (!pFrame->m_pHost)
        return true;
    const ZWaveEncryptResult eResult = pFrame->m_pHost->LinkEncrypt(pSendData, pCommand);
    if (eResult == ZWaveEncryptResult::HeldBack)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial::Send m_iFrameID %d node %d command 0x%x/0x%x not sent: the "
                                               "node's secure classes are not known yet, and it is never sent in the clear",
                                            pFrame->m_iFrameID, NodeIdOf(pFrame), pCommand->m_cCommandClass,
                                            pCommand->m_cCommand);
        return false;
    }
    if (eResult == ZWaveEncryptResult::Failed)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x sent ok - can't encrypt",
                                            pFrame->m_iFrameID, pFrame->m_cType, pFrame->GetFunctionID());
        return false;
    }
    return true;
}

int ZWaveSerial::Send(ZWaveFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pFrame)
        return sr_NotSent;
    if (ZW_Send_Data::IsZW_Send_Data(pFrame))
    {
        // A command that cannot be laid out whole is not sent at all: cut, it would be another command.
        auto* pSendData = dynamic_cast<ZW_Send_Data*>(pFrame);
        if (pSendData && !pSendData->CommandFits())
        {
            pLog->Write(1, "ZWaveSerial::Send m_iFrameID %d %s: the command does not fit the frame, not sent",
                        pFrame->m_iFrameID, pFrame->m_sName);
            return sr_NotSent;
        }
        if (!EncryptIfSecure(pFrame))
            return sr_NotSent;
    }

    KolderLock lockSend(&m_SendMutex, __FILE__, __LINE__);
    KolderLock lockSendReceive(&m_SendReceiveMutex, __FILE__, __LINE__);
    if (!pFrame->m_bPoll && m_pHost)
        m_pHost->LinkEvent(ZWaveLinkEvent::Sending);
    pFrame->m_bGotAck = false;
    pFrame->m_bAbort = false;
    delete pFrame->m_pRes;
    pFrame->m_pRes = nullptr;
    delete pFrame->m_pReq;
    pFrame->m_pReq = nullptr;

    const int iFrameID = pFrame->m_iFrameID;
    const int iType = pFrame->m_cType;
    const int iFunction = pFrame->GetFunctionID();
    int iKind = pFrame->ExpectedReply();
    if (iKind >= 1 && iKind <= 4)
        m_pZWaveFrame_Sending_set(pFrame);
    DoSendFrame(pFrame);

    if (iKind == ZWaveFrame::REPLY_NONE)
    {
        pLog->Write(24, "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x sent ok - no res expected", iFrameID,
                    iType, iFunction);
        return sr_OK;
    }
    if (!IsReceiving())
    {
        // Nothing reads the port any more (a stop has ended the receive thread): the frame is out,
        // but its ACK and answers would never be taken. Waiting for them only delays the stop.
        pLog->Write(2, "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x written, nothing receives: no wait",
                    iFrameID, iType, iFunction);
        Unregister(pFrame);
        return sr_Aborted;
    }

    // Three sends in a row that heard nothing at all: the module is gone or wedged. Check the
    // link (through this same link) rather than wait out yet another frame.
    if (++m_iSendsWithoutReceive == 3)
    {
        Unregister(pFrame);
        if (m_pHost)
            m_pHost->LinkSetLastError("No incoming data");
        pLog->Write(2, "ZWaveSerial::Send m_iSendsWithoutReceive %d", int(m_iSendsWithoutReceive));
        bool bValid = m_pHost && m_pHost->LinkConnectionIsValid(this);
        if (!bValid && m_pHost)
        {
            ReleaseBoth release(&m_SendMutex, &m_SendReceiveMutex);
            m_pHost->LinkReload();
        }
        return sr_NotSent;
    }
    if (iKind == ZWaveFrame::REPLY_INCOMING_ONLY)
        return sr_OK;

    uint64_t tStart = KolderClock::Milliseconds();
    int iTries = 0;
    for (;;)
    {
        const bool bHadAck = pFrame->m_bGotAck;
        const int iWait = bHadAck ? pFrame->ReplyWaitMs() : pFrame->AckWaitMs();
        const uint64_t tNow = KolderClock::Milliseconds();
        const uint64_t tEnd = tStart + uint64_t(iWait > 0 ? iWait : 0);
        // A pass waits out what is left of its period: an early wake-up (the ACK, a response still
        // waiting for its callback, a stray broadcast) does not stretch the limit.
        if (tNow < tEnd && !IsComplete(pFrame, pFrame->ExpectedReply()) && !pFrame->m_cFailure &&
            m_pZWaveFrame_Sending == pFrame && !pFrame->m_bAbort)
            WaitCond(int(tEnd - tNow));
        const uint64_t tAfter = KolderClock::Milliseconds();
        pLog->Write(24,
                    "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x sent ok waiting for %d ulTime %d timeout "
                    "%d:%d bWaitingForAck %d abort %d",
                    iFrameID, iType, iFunction, iKind, int(tAfter - tStart), iWait, int(tEnd > tAfter ? tEnd - tAfter : 0),
                    !bHadAck, int(pFrame->m_bAbort));

        if (m_pZWaveFrame_Sending != pFrame || m_bQuit || (m_pHost && m_pHost->LinkQuitting()) ||
            pFrame->m_bAbort || !IsReceiving())
        {
            pLog->Write(24, "ZWaveSerial::Send aborted");
            Unregister(pFrame);
            return sr_Aborted;
        }
        iKind = pFrame->ExpectedReply();
        if (IsComplete(pFrame, iKind) && IsRefusedSendData(pFrame))
        {
            // The module has not taken the frame and says so at once: waiting longer cannot bring
            // a callback, and sending it again at once only meets the same full queue. The caller
            // decides when to try again.
            pLog->Write(2, "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x refused by the module (retVal 0)",
                        iFrameID, iType, iFunction);
            Unregister(pFrame);
            return sr_NoResponse;
        }
        if (IsComplete(pFrame, iKind))
        {
            pLog->Write(24, "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x ok got response m_iSendsWithoutReceive %d",
                        iFrameID, iType, iFunction, int(m_iSendsWithoutReceive));
            Unregister(pFrame);
            return sr_OK;
        }
        if (pFrame->m_cFailure)
        {
            const int iFailure = pFrame->m_cFailure;
            if (iTries >= pFrame->NumRetriesForAck())
            {
                pLog->Write(1,
                            "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x got repeat failure %d "
                            "iNumFailedResponse %d time %d start time %d wait %d m_iSendsWithoutReceive %d",
                            iFrameID, iType, iFunction, iFailure, iTries, int(tAfter), int(tStart), iWait,
                            int(m_iSendsWithoutReceive));
                Unregister(pFrame);
                return sr_NoAck;
            }
            pLog->Write(24, "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x got failure %d try %d", iFrameID,
                        iType, iFunction, iFailure, iTries);
            if (iFailure == ZWAVE_CAN)
            {
                pLog->Write(2, "ZWaveSerial::Send m_iFrameID %d got a CAN -- Dongle is in a bad state.  Wait 1 second "
                               "before continuing to let it try to recover.", iFrameID);
                // The receive thread keeps reading meanwhile.
                const int iHolds = KolderLock::UnlockAll(&m_SendReceiveMutex);
                std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterCanMs));
                KolderLock::RelockN(&m_SendReceiveMutex, iHolds);
            }
            pFrame->m_bGotAck = false;
            DoSendFrame(pFrame);
            tStart = KolderClock::Milliseconds();
            ++iTries;
            continue;
        }
        if (tAfter < tEnd)
            continue;
        // The pass's period is over.
        if (bHadAck || iTries >= pFrame->NumRetriesForAck())
            return SendFailed(pFrame, iKind, tStart, iWait);
        if (pFrame->m_bGotAck)
        {
            pLog->Write(24, "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x got ACK.  wait for rest "
                            "m_iSendsWithoutReceive %d numretriesforack: %d",
                        iFrameID, iType, iFunction, int(m_iSendsWithoutReceive), iTries);
        }
        else
        {
            pLog->Write(1, "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x didn't get ACK.  wait for rest time "
                           "%d start time %d wait %d m_iSendsWithoutReceive %d numretriesforack: %d",
                        iFrameID, iType, iFunction, int(tAfter), int(tStart), iWait, int(m_iSendsWithoutReceive),
                        iTries);
            DoSendFrame(pFrame);
            ++iTries;
        }
        tStart = KolderClock::Milliseconds();
    }
}

int ZWaveSerial::SendFailed(ZWaveFrame* pFrame, int iKind, uint64_t tStart, int iWait)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iFunction = pFrame->GetFunctionID();
    pLog->Write(1,
                "ZWaveSerial::Send m_iFrameID %d type 0x%x command 0x%x expected %d got ack %d response %d request %d "
                "failed to get at time %d start time %d wait %d ack %d m_iSendsWithoutReceive %d",
                pFrame->m_iFrameID, pFrame->m_cType, iFunction, iKind, int(pFrame->m_bGotAck), pFrame->m_pRes != nullptr,
                pFrame->m_pReq != nullptr, int(KolderClock::Milliseconds()), int(tStart), iWait, int(pFrame->m_bGotAck),
                int(m_iSendsWithoutReceive));
    if (!pFrame->m_bGotAck)
    {
        ReleaseBoth release(&m_SendMutex, &m_SendReceiveMutex);
        ResetFerrox();
    }
    Unregister(pFrame);
    if (pFrame->m_bGotAck &&
        (iFunction == FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE ||
         iFunction == FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE_DIRECT) &&
        m_pHost)
    {
        // The module acknowledged a neighbour update and then never reported: it is wedged.
        ReleaseBoth release(&m_SendMutex, &m_SendReceiveMutex);
        TouchFile("/tmp/log/vesk//fatalerror.log");
        pLog->Write(1, "ZWaveSerial::Send timed out on mandatory response");
        const bool bReset = m_pHost->LinkSoftReset();
        const bool bValid = m_pHost->LinkConnectionIsValid(this);
        pLog->Write(1, "ZWaveSerial::Send timed out on mandatory response soft reset %d valid %d", int(bReset),
                    int(bValid));
    }
    return iKind == ZWaveFrame::REPLY_ACK ? sr_NoAck : sr_NoResponse;
}

void ZWaveSerial::EmptyBuffer()
{
    m_pReadPosition = m_pReceiveBuffer;
    m_iBytesHeld = 0;
    m_iFreeSpace = kReceiveBufferSize;
    m_tPartialFrameDeadline = 0;
    m_iPartialBytes = 0;
}

bool ZWaveSerial::KeepPartialFrame(unsigned int iFrameSize)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const unsigned int iLeft = unsigned(m_pReceiveBuffer + m_iBytesHeld - m_pReadPosition);
    pLog->Write(24, "ZWaveSerial::ReceiveData Receive data not enough to process");
    const uint64_t tNow = KolderClock::Milliseconds();
    if (m_tPartialFrameDeadline == 0)
        m_tPartialFrameDeadline = tNow + kPartialFrameMs;
    else if (tNow >= m_tPartialFrameDeadline)
    {
        pLog->Write(1, "ZWaveSerial::ReceiveData timeout buffer size unprocessed %d total %d FrameSize %d", int(iLeft),
                    int(m_iBytesHeld), int(iFrameSize));
        SendNak();
        if (m_pHost)
            m_pHost->LinkEvent(ZWaveLinkEvent::FrameLost);
        EmptyBuffer();
        return false;
    }
    // The next read appends behind the partial frame; moved to the start, it always leaves room.
    if (m_pReadPosition != m_pReceiveBuffer)
        memmove(m_pReceiveBuffer, m_pReadPosition, iLeft);
    m_pReadPosition = m_pReceiveBuffer;
    m_iBytesHeld = iLeft;
    m_iFreeSpace = kReceiveBufferSize - iLeft;
    m_iPartialBytes = iLeft;
    if (m_iFreeSpace == 0)
    {
        pLog->Write(1, "ZWaveSerial::ReceiveData partial frame fills the buffer: dropped");
        SendNak();
        EmptyBuffer();
        return false;
    }
    return true;
}

void ZWaveSerial::ReceiveData()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_iSendsWithoutReceive = 0;
    if (!m_pReceiveBuffer)
        return;
    if (m_iBytesHeld > kReceiveBufferSize)
        m_iBytesHeld = kReceiveBufferSize;
    if (m_tPartialFrameDeadline && m_iPartialBytes && m_iPartialBytes < m_iBytesHeld &&
        m_pReadPosition == m_pReceiveBuffer && KolderClock::Milliseconds() >= m_tPartialFrameDeadline)
    {
        // The rest of that frame is not coming: what arrived after the gap starts afresh rather
        // than being read as the old frame's tail (a 0x01 inside it would start a false frame).
        pLog->Write(1, "ZWaveSerial::ReceiveData timeout buffer size unprocessed %d total %d: dropped before %d new bytes",
                    int(m_iPartialBytes), int(m_iBytesHeld), int(m_iBytesHeld - m_iPartialBytes));
        SendNak();
        if (m_pHost)
            m_pHost->LinkEvent(ZWaveLinkEvent::FrameLost);
        m_pReadPosition = m_pReceiveBuffer + m_iPartialBytes;
        m_tPartialFrameDeadline = 0;
        m_iPartialBytes = 0;
    }
    for (;;)
    {
        const uint8_t* pEnd = m_pReceiveBuffer + m_iBytesHeld;
        if (m_pReadPosition >= pEnd)
            break;
        const unsigned int iLeft = unsigned(pEnd - m_pReadPosition);
        const uint8_t* p = m_pReadPosition;
        switch (p[0])
        {
            case ZWAVE_SOF:
            {
                // Every length is checked against the bytes held before anything behind it is read.
                if (iLeft < 2 || iLeft < unsigned(p[1]) + 2)
                {
                    KeepPartialFrame(iLeft < 2 ? 0 : unsigned(p[1]) + 2);
                    return;
                }
                const unsigned int iLen = p[1];
                const unsigned int iFrameSize = iLen + 2;
                m_tPartialFrameDeadline = 0;
                m_iPartialBytes = 0;
                if (iLen < 3)
                {
                    // No room for type and function id: not a frame anyone can build.
                    pLog->Write(1, "ZWaveSerial::ReceiveData frame length %u too short: skipped", iLen);
                    SendNak();
                }
                else
                {
                    const uint8_t cSum = CheckSum(p + 1, iLen);
                    if (cSum == p[iLen + 1])
                    {
                        std::unique_ptr<ZWaveFrame> pFrame(ZWaveFrame::GetZWaveFrame(
                            m_pHost, p[2], p[3], iLen > 3 ? p + 4 : nullptr, iLen - 3));
                        SendAck();
                        if (pFrame)
                        {
                            pLog->Write(24, "ZWaveSerial::ReceiveData got frame type 0x%x command id 0x%x m_iFrameID %d %s",
                                        p[2], p[3], pFrame->m_iFrameID, pFrame->m_sName);
                            ReceivedFrame(pFrame.release());
                        }
                    }
                    else
                    {
                        pLog->Write(1, "ZWaveSerial::ReceiveData Checksum %d != %d size %d offset %d left %d framesize %d",
                                    int(cSum), int(p[iLen + 1]), int(m_iBytesHeld), int(p - m_pReceiveBuffer),
                                    int(iLeft), int(iFrameSize));
                        SendNak();
                    }
                }
                m_pReadPosition += iFrameSize;
                break;
            }
            case ZWAVE_ACK:
            {
                KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
                ZWaveFrame* pSending = m_pZWaveFrame_Sending;
                int iKind = pSending ? pSending->ExpectedReply() : 0;
                if (pSending && iKind != ZWaveFrame::REPLY_NONE && iKind != ZWaveFrame::REPLY_INCOMING_ONLY &&
                    !pSending->m_bGotAck)
                {
                    pSending->m_bGotAck = true;
                    pLog->Write(42, "got expected ACK");
                    pthread_cond_broadcast(&m_Cond);
                }
                else
                {
                    pLog->Write(42, "got ACK -- not expected send: %p exp %d got %d", static_cast<void*>(pSending),
                                iKind, pSending ? int(pSending->m_bGotAck) : 0);
                    if (m_pHost)
                        m_pHost->LinkEvent(ZWaveLinkEvent::UnexpectedAck);
                }
                m_pReadPosition++;
                break;
            }
            case ZWAVE_NAK:
            case ZWAVE_CAN:
            {
                const uint8_t c = p[0];
                {
                    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
                    pLog->Write(1, c == ZWAVE_NAK ? "got NAK" : "got CAN");
                    if (m_pZWaveFrame_Sending)
                    {
                        m_pZWaveFrame_Sending->m_cFailure = c;
                        pthread_cond_broadcast(&m_Cond);
                    }
                }
                m_pReadPosition++;
                if (m_pHost)
                    m_pHost->LinkEvent(c == ZWAVE_NAK ? ZWaveLinkEvent::Nak : ZWaveLinkEvent::Can);
                break;
            }
            default:
                pLog->Write(2, "ZWaveSerial::ReceiveData skipping unknown 0x%x", p[0]);
                m_pReadPosition++;
                break;
        }
    }
    EmptyBuffer();
}

void ZWaveSerial::ReceivedFrame(ZWaveFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    pLog->Write(24, "ZWaveSerial::ReceivedFrame holding the srm mutex for m_iFrameID %d %s", pFrame->m_iFrameID,
                pFrame->m_sName);
    ZWaveFrame* pSending = m_pZWaveFrame_Sending;
    if (pSending && pSending->m_bGotAck)
    {
        const int iKind = pSending->ExpectedReply();
        if ((iKind == ZWaveFrame::REPLY_ACK_RESPONSE || iKind == ZWaveFrame::REPLY_ACK_RESPONSE_CALLBACK) &&
            !pSending->m_pRes && pFrame->m_cType == ZWAVE_TYPE_RESPONSE && pSending->MatchesResponse(pFrame))
        {
            pSending->m_pRes = pFrame;
            pLog->Write(24, "ZWaveSerial::ReceivedFrame m_iFrameID %d %s is a response frame for m_iFrameID %d %s we're "
                            "waiting got ack %d expected response %d",
                        pFrame->m_iFrameID, pFrame->m_sName, pSending->m_iFrameID, pSending->m_sName,
                        int(pSending->m_bGotAck), iKind);
            // A response can end the wait for the callback too (a refused memory write).
            if (iKind == ZWaveFrame::REPLY_ACK_RESPONSE || pSending->ExpectedReply() == ZWaveFrame::REPLY_ACK_RESPONSE)
                pthread_cond_broadcast(&m_Cond);
            return;
        }
        if ((iKind == ZWaveFrame::REPLY_ACK_RESPONSE_CALLBACK || iKind == ZWaveFrame::REPLY_ACK_CALLBACK) &&
            !pSending->m_pReq && pFrame->m_cType == ZWAVE_TYPE_REQUEST && pSending->MatchesRequest(pFrame))
        {
            pSending->m_pReq = pFrame;
            pLog->Write(24, "ZWaveSerial::ReceivedFrame m_iFrameID %d %s is a request frame for m_iFrameID %d %s we're "
                            "waiting got ack %d expected response %d",
                        pFrame->m_iFrameID, pFrame->m_sName, pSending->m_iFrameID, pSending->m_sName,
                        int(pSending->m_bGotAck), iKind);
            if (iKind == ZWaveFrame::REPLY_ACK_CALLBACK || pSending->m_pRes)
                pthread_cond_broadcast(&m_Cond);
            return;
        }
    }
    const int iFrameID = pFrame->m_iFrameID;
    const std::string sName = pFrame->m_sName;
    ZWaveFrame* pDecrypted = nullptr;
    if (m_bIntercepting && GetFrameMatches(pFrame, &pDecrypted))
    {
        pLog->Write(24, "ZWaveSerial::ReceivedFrame GetFrameMatches m_iFrameID %d %s", iFrameID, sName.c_str());
        return;
    }
    if (pDecrypted)
    {
        // Decrypting used the node's nonce up: the manager gets the command, not the envelope.
        delete pFrame;
        pFrame = pDecrypted;
    }
    pLog->Write(24, "ZWaveSerial::ReceivedFrame m_iFrameID %d %s to the manager; sending m_iFrameID %d ack %d res %p req %p",
                iFrameID, sName.c_str(), pSending ? pSending->m_iFrameID : -1, pSending ? int(pSending->m_bGotAck) : 0,
                pSending ? static_cast<void*>(pSending->m_pRes) : nullptr,
                pSending ? static_cast<void*>(pSending->m_pReq) : nullptr);
    GiveToManager(pFrame);
}

void ZWaveSerial::GiveToManager(ZWaveFrame* pFrame)
{
    if (m_pHost)
        m_pHost->LinkReceivedFrame(pFrame);
    else
        delete pFrame;
}

void ZWaveSerial::InterceptFrame(GetFramePending* pGetFramePending)
{
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    m_listGetFramePending.push_front(pGetFramePending);
    m_bIntercepting = true;
    LoggerWrapper::GetInstance()->Write(24, "ZWaveSerial::InterceptFrame %p now %d m_listGetFramePending %d",
                                        static_cast<void*>(pGetFramePending), int(KolderClock::Now()),
                                        int(m_listGetFramePending.size()));
}

ZWaveFrame* ZWaveSerial::GetFrame(GetFramePending* pGetFramePending, int iTimeoutMs)
{
    const uint64_t tStart = KolderClock::Milliseconds();
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    for (;;)
    {
        const uint64_t tNow = KolderClock::Milliseconds();
        if (pGetFramePending->m_pZWaveFrame || iTimeoutMs <= 0 || tStart + uint64_t(iTimeoutMs) <= tNow)
            break;
        // Nothing reads the port any more: no frame can come.
        if (!IsReceiving())
            break;
        WaitCond(int(tStart + uint64_t(iTimeoutMs) - tNow));
    }
    if (!pGetFramePending->m_bKeep)
        m_listGetFramePending.remove(pGetFramePending);
    m_bIntercepting = !m_listGetFramePending.empty();
    ZWaveFrame* pFrame = pGetFramePending->m_pZWaveFrame;
    pGetFramePending->m_pZWaveFrame = nullptr;
    if (pFrame)
        LoggerWrapper::GetInstance()->Write(24, "ZWaveSerial::GetFrame %p is a match on frame %p, now %d m_listGetFramePending %d",
                                            static_cast<void*>(pGetFramePending), static_cast<void*>(pFrame),
                                            int(KolderClock::Now()), int(m_listGetFramePending.size()));
    else
        LoggerWrapper::GetInstance()->Write(2, "ZWaveSerial::GetFrame %p timed out now %d m_listGetFramePending %d",
                                            static_cast<void*>(pGetFramePending), int(KolderClock::Now()),
                                            int(m_listGetFramePending.size()));
    return pFrame;
}

void ZWaveSerial::CancelInterceptFrame(GetFramePending* pGetFramePending)
{
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    m_listGetFramePending.remove(pGetFramePending);
    m_bIntercepting = !m_listGetFramePending.empty();
    pthread_cond_broadcast(&m_Cond);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveSerial::CancelInterceptFrame %p now %d m_listGetFramePending %d",
                                        static_cast<void*>(pGetFramePending), int(KolderClock::Now()),
                                        int(m_listGetFramePending.size()));
}

bool ZWaveSerial::GetFrameMatches(ZWaveFrame* pFrame, ZWaveFrame** ppDecrypted)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    // An S0-encapsulated command is matched by what it carries.
    std::unique_ptr<ZW_ApplicationCommandHandler> pDecrypted;
    ZWaveFrame* pCandidate = pFrame;
    if (pFrame->GetFunctionID() == FUNC_ID_APPLICATION_COMMAND_HANDLER && pFrame->m_pZWaveNode && pFrame->m_pHost)
    {
        auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame);
        if (pCommand && pCommand->m_cCommandClass == COMMAND_CLASS_SECURITY &&
            pCommand->m_cCommand == SECURITY_MESSAGE_ENCAPSULATION)
        {
            pDecrypted.reset(pFrame->m_pHost->LinkDecrypt(pFrame->m_pZWaveNode, pCommand));
            if (pDecrypted)
            {
                pLog->Write(999, "ZWaveSerial::GetFrameMatches original pZWaveFrame %p, new pZWaveFrame %p",
                            static_cast<void*>(pFrame), static_cast<void*>(pDecrypted.get()));
                pCandidate = pDecrypted.get();
            }
        }
    }

    GetFramePending* pMatch = nullptr;
    for (GetFramePending* pPending : m_listGetFramePending)
    {
        if (pPending->m_cFunctionID && pPending->m_cFunctionID != pCandidate->GetFunctionID())
            continue;
        if (!pPending->m_cNodeID && !pPending->m_cCommandClass && !pPending->m_cCommand)
        {
            pMatch = pPending;
            break;
        }
        auto* pCommand = pCandidate->GetFunctionID() == FUNC_ID_APPLICATION_COMMAND_HANDLER
                             ? dynamic_cast<ZW_ApplicationCommandHandler*>(pCandidate)
                             : nullptr;
        if (!pCommand)
            continue;
        if (pPending->m_cCommandClass && pPending->m_cCommandClass != pCommand->m_cCommandClass)
            continue;
        if (pPending->m_cCommand && pPending->m_cCommand != pCommand->m_cCommand)
            continue;
        // A sender the manager keeps no node for (the controller that includes this one in learn
        // mode) is known by its source id.
        const uint8_t cSource = pCandidate->m_pZWaveNode ? uint8_t(NodeIdOf(pCandidate)) : pCommand->m_cSourceNodeID;
        if (!pPending->m_cNodeID || cSource == pPending->m_cNodeID)
        {
            pMatch = pPending;
            break;
        }
    }
    auto keepDecrypted = [&]() {
        if (ppDecrypted && pDecrypted)
            *ppDecrypted = pDecrypted.release();
    };
    if (!pMatch)
    {
        keepDecrypted();
        return false;
    }
    if (pMatch->m_pZWaveFrame)
    {
        keepDecrypted();
        pLog->Write(1, "ZWaveSerial::GetFrameMatches already pGetFramePending %p got %p m_listGetFramePending %d",
                    static_cast<void*>(pMatch), static_cast<void*>(pMatch->m_pZWaveFrame),
                    int(m_listGetFramePending.size()));
        return false;
    }
    if (pDecrypted)
    {
        // The waiter gets the decrypted command; the envelope is no one's any more.
        pMatch->m_pZWaveFrame = pDecrypted.release();
        delete pFrame;
    }
    else
        pMatch->m_pZWaveFrame = pFrame;
    pLog->Write(24, "ZWaveSerial::GetFrameMatches %p got %p m_listGetFramePending %d", static_cast<void*>(pMatch),
                static_cast<void*>(pMatch->m_pZWaveFrame), int(m_listGetFramePending.size()));
    pthread_cond_broadcast(&m_Cond);
    return true;
}
}  // namespace HX
