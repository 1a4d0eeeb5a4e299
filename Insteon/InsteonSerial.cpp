#include "Insteon/InsteonSerial.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "IOUtils.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonNumbers.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace HX
{
namespace
{
void WaitMs(KolderLock& lock, int64_t iMs)
{
    if (iMs < 1)
        iMs = 1;
    lock.TimedCondWait(int(iMs / 1000), int((iMs % 1000) * 1000000));
}
}  // namespace

GetInFramePending::~GetInFramePending()
{
    if (m_pInsteonSerial)
        m_pInsteonSerial->CancelInterceptFrame(this);
    delete m_pFrame;
    for (InsteonFrame* p : m_listQueued)
        delete p;
}

InsteonSerial::InsteonSerial(InsteonJobHandler* pHandler)
    : m_pReceiveBuffer(new unsigned char[kReceiveBufferSize]),
      m_SendMutex("SendMutex", true),
      m_SendReceiveMutex("SendReceiveMutex", false),
      m_pInsteonJobHandler(pHandler)
{
    pthread_cond_init(&m_Cond, nullptr);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    m_SendReceiveMutex.Init(&attr, &m_Cond);
    pthread_mutexattr_destroy(&attr);
    ResetBuffer();
    memset(m_iLengthTable, 0, sizeof(m_iLengthTable));
    m_iLengthTable[IM_STANDARD_MESSAGE] = 11;
    m_iLengthTable[IM_EXTENDED_MESSAGE] = 25;
    m_iLengthTable[IM_X10_RECEIVED] = 4;
    m_iLengthTable[IM_ALL_LINKING_COMPLETED] = 10;
    m_iLengthTable[IM_BUTTON_EVENT] = 3;
    m_iLengthTable[IM_ALL_LINK_RECORD] = 10;
    m_iLengthTable[IM_GET_VERSION] = -8;
    m_iLengthTable[IM_SEND_MESSAGE] = -8;
    m_iLengthTable[IM_START_ALL_LINKING] = -4;
    m_iLengthTable[IM_CANCEL_ALL_LINKING] = -2;
    m_iLengthTable[IM_RESET] = -2;
    m_iLengthTable[IM_GET_FIRST_ALL_LINK] = -2;
    m_iLengthTable[IM_GET_NEXT_ALL_LINK] = -2;
    m_iLengthTable[IM_MANAGE_ALL_LINK_RECORD] = -11;
    LoggerWrapper::GetInstance()->Write(26, "InsteonSerial::InsteonSerial %p", static_cast<void*>(this));
}

InsteonSerial::~InsteonSerial()
{
    m_bQuit = true;
    {
        KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
        // Records still registered must not point at a link that is gone.
        for (GetInFramePending* p : m_listGetInFramePending)
            p->m_pInsteonSerial = nullptr;
        m_listGetInFramePending.clear();
    }
    pthread_cond_destroy(&m_Cond);
    delete[] m_pReceiveBuffer;
    LoggerWrapper::GetInstance()->Write(26, "InsteonSerial::~InsteonSerial %p", static_cast<void*>(this));
}

const char* InsteonSerial::ResultAsText(int iResult)
{
    switch (iResult)
    {
        case sr_OK:
            return "Send:OK";
        case sr_NoResponse:
            return "Send:No Response Frame";
        case sr_Aborted:
            return "Send:Aborted";
        default:
            return "";
    }
}

int InsteonSerial::MessageLength(unsigned char cCommand) const
{
    if (cCommand == IM_SEND_MESSAGE && m_bExtendedSend)
        return -22;
    return m_iLengthTable[cCommand];
}

void InsteonSerial::ResetBuffer()
{
    m_iReadPosition = 0;
    m_iBytesHeld = 0;
    m_iFreeSpace = kReceiveBufferSize;
    m_tPartialFrameDeadline = 0;
}

void InsteonSerial::DropIncomplete(unsigned char cCommand)
{
    LoggerWrapper::GetInstance()->Write(1, "InsteonSerial::ReceiveData timeout buffer size unprocessed %d total %d FrameSize %d ack: %d",
                                        int(m_iBytesHeld - m_iReadPosition), int(m_iBytesHeld), int(cCommand), 0);
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->FailedToReceiveFrame();
    ResetBuffer();
}

void InsteonSerial::IncompleteMessage(unsigned char cCommand)
{
    uint64_t tNow = KolderClock::Milliseconds();
    if (m_tPartialFrameDeadline == 0)
        m_tPartialFrameDeadline = tNow + kPartialFrameMs;
    else if (tNow >= m_tPartialFrameDeadline)
    {
        DropIncomplete(cCommand);
        return;
    }
    if (m_iBytesHeld >= kReceiveBufferSize && m_iReadPosition > 0)
    {
        // Full: move the unparsed bytes to the front so the rest of the message has room.
        memmove(m_pReceiveBuffer, m_pReceiveBuffer + m_iReadPosition, m_iBytesHeld - m_iReadPosition);
        m_iBytesHeld -= m_iReadPosition;
        m_iReadPosition = 0;
    }
    if (m_iBytesHeld >= kReceiveBufferSize)
    {
        DropIncomplete(cCommand);
        return;
    }
    m_iFreeSpace = kReceiveBufferSize - m_iBytesHeld;
}

void InsteonSerial::CheckPartialFrame()
{
    if (m_tPartialFrameDeadline != 0 && KolderClock::Milliseconds() >= m_tPartialFrameDeadline)
    {
        unsigned char c = m_iReadPosition + 1 < m_iBytesHeld ? m_pReceiveBuffer[m_iReadPosition + 1] : 0;
        DropIncomplete(c);
    }
}

void InsteonSerial::ReceiveData()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_iSendsWithoutReceive = 0;
    if (m_iBytesHeld > kReceiveBufferSize)
        m_iBytesHeld = kReceiveBufferSize;  // a transport that overfilled its window: never read past
    while (m_iReadPosition < m_iBytesHeld)
    {
        const unsigned char* p = m_pReceiveBuffer + m_iReadPosition;
        unsigned int iRemain = m_iBytesHeld - m_iReadPosition;
        if (pLog->LogLevel(26))
            pLog->Write(26, "%s", IOUtils::FormatHexAsciiBuffer(p, iRemain, "33").c_str());
        if (p[0] != IM_START)
        {
            if (p[0] == m_cNak)
                pLog->Write(2, "InsteonSerial::ReceiveData skipping NAK");
            else
                pLog->Write(2, "InsteonSerial::ReceiveData skipping unknown 0x%x", p[0]);
            ++m_iReadPosition;
            continue;
        }
        if (iRemain < 2)
        {
            pLog->Write(2, "InsteonSerial::ReceiveData only 1 0x%x/%d", p[0], int(iRemain));
            IncompleteMessage(0);
            return;
        }
        unsigned char c = p[1];
        int iEntry = MessageLength(c);
        unsigned int n = unsigned(iEntry < 0 ? -iEntry : iEntry);
        if (iRemain < n)
        {
            pLog->Write(26, "InsteonSerial::ReceiveData TOO SMALL command 0x%x/%d", c, iEntry);
            IncompleteMessage(c);
            return;
        }
        char cAck = 0;
        if (iEntry < 0)
        {
            if (iRemain < n + 1)
            {
                pLog->Write(26, "InsteonSerial::ReceiveData TOO SMALL-2 command 0x%x/%d", c, iEntry);
                IncompleteMessage(c);
                return;
            }
            unsigned char cStatus = p[n];
            if (cStatus != m_cAck && cStatus != m_cNak)
            {
                // Not an echo after all: skip it and go on with what follows.
                pLog->Write(1, "InsteonSerial::ReceiveData no resp 0x%x/%d - skipping ACK %x", c, iEntry, cStatus);
                m_iReadPosition += n;
                continue;
            }
            if (cStatus == m_cNak)
                pLog->Write(2, "InsteonSerial::ReceiveData no ack 0x%x command 0x%x/%d - skipping", cStatus, c, iEntry);
            cAck = char(cStatus);
        }
        const unsigned char* pBody = n >= 3 ? p + 2 : nullptr;
        unsigned int iBody = n >= 3 ? n - 2 : 0;
        InsteonFrame* pFrame = InsteonFrame::GetInsteonFrame(m_pInsteonJobHandler, c, pBody, iBody, cAck);
        pFrame->m_bReceived = true;
        pLog->Write(26, "InsteonSerial::ReceiveData got frame command id 0x%x id %d %s", pFrame->GetCommandID(),
                    pFrame->m_iFrameID, pFrame->m_szName);
        if (!pFrame->m_bGoodData && c >= IM_STANDARD_MESSAGE && c <= IM_ALL_LINK_RECORD && iEntry > 0)
        {
            // A whole message from a device without a node is normal (a device not linked yet).
            if ((c == IM_STANDARD_MESSAGE || c == IM_EXTENDED_MESSAGE) && n >= 11 && !pFrame->m_pInsteonNode)
                pLog->Write(26, "InsteonSerial::ReceiveData frame 0x%x from unknown id %x", c,
                            (unsigned(p[2]) << 16) | (unsigned(p[3]) << 8) | p[4]);
            else
                pLog->Write(1, "InsteonSerial::ReceiveData frame 0x%x not understood: %s", c,
                            IOUtils::FormatHexAsciiBuffer(p, n, "").c_str());
        }
        m_iReadPosition += iEntry > 0 ? n : iEntry < 0 ? n + 1 : 1;
        // The message that set the deadline is complete: the next one gets a deadline of its own.
        m_tPartialFrameDeadline = 0;
        ReceivedFrame(pFrame);
    }
    pLog->Write(26, "InsteonSerial::ResetBuffer");
    ResetBuffer();
}

void InsteonSerial::ReceivedFrame(InsteonFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    if (m_pInsteonFrame_Sending && !m_pInsteonFrame_Sending->m_pRes && m_pInsteonFrame_Sending->MatchesResponse(pFrame))
    {
        m_pInsteonFrame_Sending->m_pRes = pFrame;
        pLog->Write(26, "InsteonSerial::ReceivedFrame %d %s is a response frame for %d %s", pFrame->m_iFrameID,
                    pFrame->m_szName, m_pInsteonFrame_Sending->m_iFrameID, m_pInsteonFrame_Sending->m_szName);
        BroadcastCond();
        return;
    }
    if (m_bIntercepting && GetFrameMatches(pFrame))
    {
        pLog->Write(26, "InsteonSerial::ReceiveData GetFrameMatches %d %s", pFrame->m_iFrameID, pFrame->m_szName);
        return;
    }
    pLog->Write(26, "receive data not waiting for frame: %p m_pRes %p  pzw->m_c 0x%x %d %s",
                static_cast<void*>(m_pInsteonFrame_Sending),
                static_cast<void*>(m_pInsteonFrame_Sending ? m_pInsteonFrame_Sending->m_pRes : nullptr),
                pFrame->GetCommandID(), pFrame->m_iFrameID, pFrame->m_szName);
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->ReceivedFrame(pFrame);
    else
        delete pFrame;
}

bool InsteonSerial::GetFrameMatches(InsteonFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    unsigned char cCommand = pFrame->GetCommandID();
    for (GetInFramePending* p : m_listGetInFramePending)
    {
        if (p->m_cCommand != 0 && p->m_cCommand != cCommand)
            continue;
        bool bMatch = p->m_cCmd1 == 0 && p->m_cCmd2 == 0 && p->m_iNodeID == 0;
        if (!bMatch && (cCommand == IM_STANDARD_MESSAGE || cCommand == IM_EXTENDED_MESSAGE))
        {
            IN_IncomingMessage* pMsg = dynamic_cast<IN_IncomingMessage*>(pFrame);
            bMatch = pMsg && (p->m_cCmd1 == 0 || pMsg->m_cCmd1 == p->m_cCmd1) && (p->m_cCmd2 == 0 || pMsg->m_cCmd2 == p->m_cCmd2) &&
                     (p->m_iNodeID == 0 || (pMsg->m_pInsteonNode && pMsg->m_pInsteonNode->m_iNodeID == p->m_iNodeID));
        }
        if (!bMatch)
            continue;
        if (p->m_pFrame && p->m_bKeep && p->m_listQueued.size() < GetInFramePending::kMaxQueued)
        {
            p->m_listQueued.push_back(pFrame);
            pLog->Write(26, "InsteonSerial::GetFrameMatches %p queued %d behind %d", static_cast<void*>(p),
                        pFrame->m_iFrameID, int(p->m_listQueued.size()));
            return true;
        }
        if (p->m_pFrame)
        {
            pLog->Write(1, "InsteonSerial::GetFrameMatches already pGetInFramePending %p got %p m_listGetInFramePending %d",
                        static_cast<void*>(p), static_cast<void*>(p->m_pFrame), int(m_listGetInFramePending.size()));
            return false;
        }
        p->m_pFrame = pFrame;
        pLog->Write(26, "InsteonSerial::GetFrameMatches %p took %d", static_cast<void*>(p), pFrame->m_iFrameID);
        BroadcastCond();
        return true;
    }
    return false;
}

void InsteonSerial::InterceptFrame(GetInFramePending* pPending)
{
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    pPending->m_pInsteonSerial = this;
    m_listGetInFramePending.push_front(pPending);
    m_bIntercepting = true;
}

void InsteonSerial::CancelInterceptFrame(GetInFramePending* pPending)
{
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    m_listGetInFramePending.remove(pPending);
    m_bIntercepting = !m_listGetInFramePending.empty();
}

InsteonFrame* InsteonSerial::GetFrame(GetInFramePending* pPending, int iTimeoutMs)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    uint64_t tStart = KolderClock::Milliseconds();
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    while (!pPending->m_pFrame)
    {
        int64_t iRest = int64_t(tStart + uint64_t(iTimeoutMs > 0 ? iTimeoutMs : 0)) - int64_t(KolderClock::Milliseconds());
        if (iRest <= 0)
            break;
        WaitMs(lock, iRest);
    }
    if (!pPending->m_bKeep)
        m_listGetInFramePending.remove(pPending);
    m_bIntercepting = !m_listGetInFramePending.empty();
    InsteonFrame* pFrame = pPending->m_pFrame;
    pPending->m_pFrame = nullptr;
    if (!pPending->m_listQueued.empty())
    {
        pPending->m_pFrame = pPending->m_listQueued.front();
        pPending->m_listQueued.pop_front();
    }
    int iNow = int(KolderClock::Milliseconds() - tStart);
    if (pFrame)
        pLog->Write(26, "InsteonSerial::GetFrame %p is a match on frame %p, now %d m_listGetInFramePending %d",
                    static_cast<void*>(pPending), static_cast<void*>(pFrame), iNow, int(m_listGetInFramePending.size()));
    else
        pLog->Write(2, "InsteonSerial::GetFrame %p timed out now %d m_listGetInFramePending %d", static_cast<void*>(pPending),
                    iNow, int(m_listGetInFramePending.size()));
    return pFrame;
}

void InsteonSerial::m_pInsteonFrame_Sending_set(InsteonFrame* pFrame)
{
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    m_pInsteonFrame_Sending = pFrame;
}

void InsteonSerial::BroadcastCond() { pthread_cond_broadcast(&m_Cond); }

bool InsteonSerial::DoSendFrame(InsteonFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pFrame->BuildData();
    if (pFrame->m_iDataLength > kSendBufferSize - 2)
    {
        pLog->Write(1, "InsteonSerial::DoSendFrame %d payload of %u bytes does not fit, not sent", pFrame->m_iFrameID,
                    pFrame->m_iDataLength);
        return false;
    }
    unsigned char buf[kSendBufferSize];
    buf[0] = IM_START;
    buf[1] = pFrame->GetCommandID();
    if (pFrame->m_iDataLength && pFrame->m_pData)
        memcpy(buf + 2, pFrame->m_pData, pFrame->m_iDataLength);
    unsigned int iLength = 2 + (pFrame->m_pData ? pFrame->m_iDataLength : 0);
    if (pLog->LogLevel(61))
        pLog->Write(61, "%s", IOUtils::FormatHexAsciiBuffer(buf, iLength, "32").c_str());
    Send(buf, int(iLength));
    return true;
}

int InsteonSerial::Send(InsteonFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    KolderLock lockSend(&m_SendMutex, __FILE__, __LINE__);
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    if (!pFrame->m_bPoll && m_pInsteonJobHandler)
        m_pInsteonJobHandler->m_tLastFrameSent = KolderClock::Now();
    pFrame->m_bSent = false;
    delete pFrame->m_pRes;
    pFrame->m_pRes = nullptr;
    if (pFrame->GetCommandID() == IM_SEND_MESSAGE)
    {
        IN_Send_Data* pSendData = dynamic_cast<IN_Send_Data*>(pFrame);
        if (pSendData && pSendData->m_pInsteonCommand && pSendData->m_pInsteonCommand->m_bExtended)
            m_bExtendedSend = true;
    }
    int iResult = sr_NoResponse;
    // Counted before the write: the receive thread resets the count without this mutex, and an
    // answer that came back before a count made after the write would leave the send unanswered.
    const int iUnanswered = ++m_iSendsWithoutReceive;
    if (!DoSendFrame(pFrame))
    {
        // Nothing went out: the count is taken back unless an answer has reset it meanwhile.
        int iExpected = iUnanswered;
        m_iSendsWithoutReceive.compare_exchange_strong(iExpected, iUnanswered - 1);
        m_bExtendedSend = false;
        return iResult;
    }
    if (iUnanswered == 3)
    {
        if (m_pInsteonJobHandler)
            m_pInsteonJobHandler->SetVariable(kInsteonNetwork, "LastError", "No incoming data");
        pLog->Write(2, "InsteonSerial::Send m_iSendsWithoutReceive %d", iUnanswered);
    }
    m_pInsteonFrame_Sending_set(pFrame);
    uint64_t tStart = KolderClock::Milliseconds();
    int i = 0;
    for (;;)
    {
        int w = pFrame->GetResponseTimeout();
        // An early wake-up (an interception's broadcast) waits only for the rest of w.
        WaitMs(lock, int64_t(tStart + uint64_t(w)) - int64_t(KolderClock::Milliseconds()));
        if (!m_pInsteonFrame_Sending || (m_pInsteonJobHandler && m_pInsteonJobHandler->m_bQuit))
        {
            pLog->Write(26, "InsteonSerial::Send aborted");
            iResult = sr_Aborted;
            break;
        }
        if (pFrame->m_pRes)
        {
            pLog->Write(26, "InsteonSerial::Send m_iFrameID %d command 0x%x ok got response m_iSendsWithoutReceive %d",
                        pFrame->m_iFrameID, pFrame->GetCommandID(), m_iSendsWithoutReceive.load());
            iResult = sr_OK;
            break;
        }
        uint64_t tNow = KolderClock::Milliseconds();
        if (tNow < tStart + uint64_t(w))
            continue;
        if (i < pFrame->GetLinkRetries())
        {
            pLog->Write(1,
                        "InsteonSerial::Send m_iFrameID %d command 0x%x didn't get response.  wait for rest time %d "
                        "start time %d wait %d m_iSendsWithoutReceive %d",
                        pFrame->m_iFrameID, pFrame->GetCommandID(), int(tNow - tStart), int(tStart), w,
                        m_iSendsWithoutReceive.load());
            DoSendFrame(pFrame);
            tStart = KolderClock::Milliseconds();
            ++i;
            continue;
        }
        pLog->Write(1,
                    "InsteonSerial::Send m_iFrameID %d command 0x%x response %d failed to get at time %d start time %d "
                    "wait %d m_iSendsWithoutReceive %d",
                    pFrame->m_iFrameID, pFrame->GetCommandID(), 0, int(tNow), int(tStart), w, m_iSendsWithoutReceive.load());
        iResult = sr_NoResponse;
        break;
    }
    m_pInsteonFrame_Sending = nullptr;
    m_bExtendedSend = false;
    return iResult;
}
}  // namespace HX
