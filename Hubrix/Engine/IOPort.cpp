#include "Engine/IOPort.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "IOUtils.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const int kStepMs = 2000;            // the longest sleep between two looks at the quit flags
const int kRetryFast = 4;            // seconds between the first kFastRetries attempts
const int kFastRetries = 31;
const int kRetrySlow = 1200;
const int kLostPause = 5;            // seconds after a lost connection
const int kConnectSeconds = 30;      // ConfirmSocketHandle's and one connect attempt's limit
const int kBufferBytes = 4100;

JobHandler_Hubrix* EngineOf(Device_Hubrix* pDevice)
{
    if (pDevice && pDevice->m_pDevice_Basic && pDevice->m_pDevice_Basic->m_pJobHandler_Hubrix)
        return pDevice->m_pDevice_Basic->m_pJobHandler_Hubrix;
    return nullptr;
}

std::string Dump(const char* pData, int iLength, const char* sColour)
{
    return IOUtils::FormatHexAsciiBuffer(reinterpret_cast<const unsigned char*>(pData), unsigned(iLength), sColour);
}
}  // namespace

IOPort::IOPort(Device_Hubrix* pDevice_Hubrix, int iDevice_Num, const std::string& sHost, int iPort)
    : ThreadedClass("IOPort"), m_pDevice_Hubrix(pDevice_Hubrix), m_sHost(sHost), m_iPort(iPort),
      m_iDevice_Num(iDevice_Num)
{
    std::string sProtocol;
    if (pDevice_Hubrix)
    {
        sProtocol = pDevice_Hubrix->m_sProtocol;
        if (Device_Basic* pBasic = pDevice_Hubrix->m_pDevice_Basic)
        {
            auto pLock = LockVariable(EngineOf(pDevice_Hubrix), __FILE__, __LINE__);
            m_iMaxTime = pBasic->GetVariable_int(kHaDevice, "MaxTime", 0);
        }
    }
    SetProtocolCallBacks(sProtocol);
}

IOPort::~IOPort()
{
    // The thread goes first: it is the only other user of the socket.
    StopThread(-1);
    if (m_socket_handle >= 0)
        close(m_socket_handle);
    m_socket_handle = -1;
}

void IOPort::SetProtocolCallBacks(const std::string& sProtocol)
{
    m_pfnBeforeSend = nullptr;
    m_pfnFinishedSending = nullptr;
    m_pfnReceivedData = nullptr;
    if (sProtocol == "raw")
        return;
    if (sProtocol == "stxetx")
    {
        m_pfnBeforeSend = &IOPort::cbBeforeSend_stxetx;
        m_pfnReceivedData = &IOPort::cbReceivedData_stxetx;
        return;
    }
    m_pfnReceivedData = &IOPort::cbReceivedData_CRLF;
    if (sProtocol == "cr")
    {
        m_pfnBeforeSend = &IOPort::cbBeforeSend_CR;
        return;
    }
    m_pfnBeforeSend = &IOPort::cbBeforeSend_CRLF;
    if (sProtocol == "crlfok")
        m_pfnFinishedSending = &IOPort::cbFinishedSending_OK;
    else if (sProtocol != "crlf")
        Log()->Write(2, "IOPort::SetProtocolCallBacks unknown protocol %s, using crlf", sProtocol.c_str());
}

bool IOPort::Quitting() const
{
    if (m_bQuit)
        return true;
    JobHandler_Hubrix* pEngine = EngineOf(m_pDevice_Hubrix);
    return pEngine && pEngine->m_bQuit;
}

void IOPort::CloseSocket()
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (m_socket_handle >= 0)
        close(m_socket_handle);
    m_socket_handle = -1;
}

bool IOPort::Connect()
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    int iIODevice = 0;
    std::string sPath;
    JobHandler_Hubrix* pEngine = EngineOf(m_pDevice_Hubrix);
    if (pEngine && pEngine->m_pUserData)
    {
        // Only for the log line: which serial adapter stands behind the address.
        KolderLock variable(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        iIODevice = m_pDevice_Hubrix->m_pDevice_Basic->GetVariable_int(kHaDevice, "IODevice", 0);
        Device_Basic* pSerial = iIODevice ? pEngine->m_pUserData->m_hxc_Device_Basic_Find(iIODevice) : nullptr;
        if (pSerial)
            sPath = pSerial->GetVariable(kSerialPort, "path", true);
        else
            iIODevice = 0;
    }

    m_ucConnectState = kConnecting;
    m_tConnected = 0;
    if (m_socket_handle >= 0)
    {
        Log()->Write(25, "IOPort::Connect close %d", int(m_socket_handle));
        close(m_socket_handle);
        m_socket_handle = -1;
    }
    const int iPort = m_iPort & 0xffff;
    Log()->Write(25, "IOPort::Connect device %d connecting to %s:%d iodevice: %d path %s", m_iDevice_Num,
                 m_sHost.c_str(), iPort, iIODevice, sPath.c_str());

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pAddresses = nullptr;
    const std::string sService = std::to_string(iPort);
    if (getaddrinfo(m_sHost.c_str(), sService.c_str(), &hints, &pAddresses) != 0 || !pAddresses)
    {
        m_ucConnectState = kFailed;
        Log()->Write(1, "IOPort::Connect hp==NULL with %s:%d", m_sHost.c_str(), iPort);
        return false;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(pAddresses, freeaddrinfo);
    const int fd = socket(pAddresses->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
    {
        m_ucConnectState = kFailed;
        Log()->Write(1, "IOPort::Connect handle<0 %s:%d", m_sHost.c_str(), iPort);
        return false;
    }
    const int iOn = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &iOn, sizeof(iOn));
    Log()->Write(25, "IOPort::Connect connect 1: %s:%d", m_sHost.c_str(), iPort);

    // The connect runs without the lock, non-blocking and watched in short steps, so that a quit
    // (a port being replaced or deleted) never waits for an unreachable host's time-out.
    lock.Release();
    int iResult = connect(fd, pAddresses->ai_addr, pAddresses->ai_addrlen);
    int iError = iResult == 0 ? 0 : errno;
    if (iResult != 0 && iError == EINPROGRESS)
    {
        iError = ETIMEDOUT;
        for (int i = 0; i < kConnectSeconds * 4 && !Quitting(); ++i)
        {
            pollfd p{fd, POLLOUT, 0};
            const int r = poll(&p, 1, 250);
            if (r < 0 && errno == EINTR)
                continue;
            if (r != 0)
            {
                socklen_t iSize = sizeof(iError);
                if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &iError, &iSize) != 0)
                    iError = errno;
                break;
            }
        }
        iResult = iError == 0 ? 0 : -1;
    }
    if (iResult != 0)
    {
        m_ucConnectState = kFailed;
        close(fd);
        Log()->Write(1, "IOPort::Connect connect %d %s:%d", iError, m_sHost.c_str(), iPort);
        return false;
    }
    // Sends block again: a frame is written whole or fails.
    fcntl(fd, F_SETFL, 0);

    lock.Relock();
    m_socket_handle = fd;
    Log()->Write(25, "IOPort::Connect connect 3: %s:%d m_socket_handle %d", m_sHost.c_str(), iPort, fd);
    Log()->Write(25, "IOPort::Connect OK %s:%d", m_sHost.c_str(), iPort);
    m_tConnected = KolderClock::Now();
    m_ucConnectState = kConnected;
    return true;
}

bool IOPort::ConfirmSocketHandle()
{
    int iHandle = -1;
    // No lock: a reader holding the port's lock (io.intercept) waits here too.
    auto connected = [this, &iHandle] {
        iHandle = m_socket_handle;
        return iHandle >= 0 && m_ucConnectState == kConnected;
    };
    if (connected())
        return true;
    Log()->Write(25, "IOPort::ConfirmSocketHandle device %d waiting up to 30 seconds for connection", m_iDevice_Num);
    const time_t tStart = KolderClock::Now();
    bool bConnected = false;
    // A port whose receive thread is not running has nobody to connect it.
    while (!(bConnected = connected()) && KolderClock::Now() - tStart < kConnectSeconds && !Quitting() &&
           ThreadRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Log()->Write(25, "IOPort::ConfirmSocketHandle device %d success %d handle %d connecting %d", m_iDevice_Num,
                 bConnected ? 1 : 0, iHandle, int(m_ucConnectState));
    return bConnected;
}

bool IOPort::Grow(char** ppBuffer, int iLength, int iExtra)
{
    char* p = static_cast<char*>(realloc(*ppBuffer, size_t(iLength) + size_t(iExtra) + 1));
    if (!p)
        return false;
    *ppBuffer = p;
    return true;
}

void IOPort::cbBeforeSend_CRLF(char** ppBuffer, int& iLength)
{
    if (!Grow(ppBuffer, iLength, 2))
        return;
    (*ppBuffer)[iLength++] = '\r';
    (*ppBuffer)[iLength++] = '\n';
    (*ppBuffer)[iLength] = 0;
}

void IOPort::cbBeforeSend_CR(char** ppBuffer, int& iLength)
{
    if (!Grow(ppBuffer, iLength, 2))
        return;
    (*ppBuffer)[iLength++] = '\r';
    (*ppBuffer)[iLength] = 0;
}

void IOPort::cbBeforeSend_stxetx(char** ppBuffer, int& iLength)
{
    if (!Grow(ppBuffer, iLength, 2))
        return;
    memmove(*ppBuffer + 1, *ppBuffer, size_t(iLength));
    (*ppBuffer)[0] = 0x02;
    iLength += 2;
    (*ppBuffer)[iLength - 1] = 0x03;
    (*ppBuffer)[iLength] = 0;
}

bool IOPort::cbReceivedData_CRLF(char* pBuffer, int& iLength)
{
    const char c = pBuffer[iLength];
    if (c == '\r' || c == '\n')
        return iLength > 0;  // an empty line, or the LF of a CR LF pair, vanishes
    ++iLength;
    return false;
}

bool IOPort::cbReceivedData_stxetx(char* pBuffer, int& iLength)
{
    if (pBuffer[iLength] == 0x03)
    {
        for (int i = iLength - 1; i >= 0; --i)
        {
            if (pBuffer[i] != 0x02)
                continue;
            const int iSize = iLength - i - 1;
            memmove(pBuffer, pBuffer + i + 1, size_t(iSize));
            iLength = iSize;
            return true;
        }
    }
    ++iLength;
    return false;
}

bool IOPort::SendAll(const char* pData, int iLength, int& iWritten)
{
    iWritten = 0;
    while (iWritten < iLength)
    {
        const ssize_t n = send(m_socket_handle, pData + iWritten, size_t(iLength - iWritten), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        iWritten += int(n);
    }
    return true;
}

bool IOPort::cbFinishedSending_OK()
{
    int iWritten = 0;
    if (!SendAll("\n", 1, iWritten))
    {
        Log()->Write(1, "IOPort::cbFinishedSending_OK failed \r");
        return false;
    }
    KolderDataBlock block;
    if (!GetIncomingData(&block, 5, &m_ThreadCond, &m_ThreadMutex))
    {
        Log()->Write(1, "IOPort::cbFinishedSending_OK GetIncomingData failed");
        return false;
    }
    std::unique_ptr<char, void (*)(void*)> data(block.m_pData, free);
    if (block.m_iSize >= 2 && block.m_pData[0] == 'O' && block.m_pData[1] == 'K')
        return true;
    Log()->Write(1, "IOPort::cbFinishedSending_OK GetIncomingData got %d", block.m_iSize);
    return false;
}

bool IOPort::Send(char** ppBuffer, int iLength)
{
    if (!ppBuffer || !*ppBuffer || !ConfirmSocketHandle())
        return false;
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (iLength == 0)
        iLength = int(strlen(*ppBuffer));
    if (m_pfnBeforeSend)
        (this->*m_pfnBeforeSend)(ppBuffer, iLength);
    Log()->Write(51, "%s", Dump(*ppBuffer, iLength, "36").c_str());
    int iWritten = 0;
    // The connection may have been lost since it was confirmed.
    if (m_socket_handle < 0 || !SendAll(*ppBuffer, iLength, iWritten))
    {
        Log()->Write(1, "IOPort::Send failed: %s (wrote: %d)", m_socket_handle < 0 ? "not connected" : strerror(errno),
                     iWritten);
        return false;
    }
    if (m_pfnFinishedSending && !(this->*m_pfnFinishedSending)())
    {
        Log()->Write(1, "IOPort::Send didn't finish");
        return false;
    }
    return true;
}

void IOPort::IncomingData(char* pBlock, int iLength)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (KolderDataBlock* pWaiting = m_pDataBlock_Waiting)
    {
        Log()->Write(52, "intercept %p: %s", static_cast<void*>(pWaiting), Dump(pBlock, iLength, "32").c_str());
        if (!pWaiting->m_pData)
        {
            pWaiting->m_pData = pBlock;
            pWaiting->m_iSize = iLength;
            const int iWaitingID = m_iRequestID_Waiting;
            lock.Release();
            BroadcastCond();
            Log()->Write(25, "IOPort::IncomingData broadcast ptr %p request %d/%d", static_cast<void*>(pWaiting),
                         iWaitingID, int(m_iRequestID_Waiting));
            // Let the reader take the block before the next message comes along, so that message
            // is not taken for a second answer.
            if (iWaitingID)
            {
                int i = 0;
                for (; i < 100 && m_iRequestID_Waiting == iWaitingID; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (i == 100)
                    Log()->Write(1, "IOPort::IncomingData never woke.  Packet may get lost");
            }
            return;
        }
        Log()->Write(1, "IOPort::IncomingData existing block %d %p", m_iDevice_Num, static_cast<void*>(pWaiting));
    }
    else
        Log()->Write(52, "%s", Dump(pBlock, iLength, "32").c_str());
    lock.Release();
    if (m_pDevice_Hubrix)
        m_pDevice_Hubrix->IncomingData(this, pBlock, iLength);
    free(pBlock);
}

bool IOPort::GetIncomingData(KolderDataBlock* pBlock, int iSeconds, pthread_cond_t* pCond,
                             kolder_pthread_mutex_t* pMutex)
{
    if (m_pDataBlock_Waiting || !pBlock || pBlock->m_pData)
    {
        Log()->Write(1, "IOPort::GetIncomingData not released %d %p", m_iDevice_Num,
                     static_cast<void*>(m_pDataBlock_Waiting));
        return false;
    }
    m_pDataBlock_Waiting = pBlock;
    const uint64_t iDeadline = KolderClock::Milliseconds() + uint64_t(std::max(iSeconds, 0)) * 1000;
    const int iID = m_iRequestID_Next++;
    m_iRequestID_Waiting = iID;
    Log()->Write(25, "IOPort::GetIncomingData before wait %p id %d timeout: %d", static_cast<void*>(pBlock), iID,
                 iSeconds);

    // The caller may hold the recursive lock more than once (io.intercept, then the after-send
    // check inside Send): a condition wait gives up only one hold, so the others are given up here
    // and taken back after the wait. The caller is the holder, so the count is its own.
    const int iHolds = pMutex->m_iNumLocks;
    for (int i = 1; i < iHolds; ++i)
    {
        pMutex->m_iNumLocks--;
        pthread_mutex_unlock(&pMutex->m_mutex);
    }
    // The deadline is on the system's clock; the wait is cut into short real-time slices so that
    // a moved clock is seen, and a spurious wake-up just waits again.
    while (!pBlock->m_pData)
    {
        const uint64_t iNow = KolderClock::Milliseconds();
        if (iNow >= iDeadline)
            break;
        const uint64_t iSlice = std::min<uint64_t>(iDeadline - iNow, 100);
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_nsec += long(iSlice) * 1000000L;
        ts.tv_sec += ts.tv_nsec / 1000000000L;
        ts.tv_nsec %= 1000000000L;
        pMutex->m_iNumLocks--;
        pthread_cond_timedwait(pCond, &pMutex->m_mutex, &ts);
        pMutex->m_iNumLocks++;
    }
    for (int i = 1; i < iHolds; ++i)
    {
        pthread_mutex_lock(&pMutex->m_mutex);
        pMutex->m_iNumLocks++;
    }
    m_iRequestID_Waiting = 0;
    Log()->Write(25, "IOPort::GetIncomingData after wait %p data %p", static_cast<void*>(pBlock),
                 static_cast<void*>(pBlock->m_pData));
    m_pDataBlock_Waiting = nullptr;
    return pBlock->m_pData != nullptr;
}

bool IOPort::WaitSeconds(int iSeconds)
{
    const uint64_t iEnd = KolderClock::Milliseconds() + uint64_t(iSeconds) * 1000;
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    while (!Quitting())
    {
        const uint64_t iNow = KolderClock::Milliseconds();
        if (iNow >= iEnd)
            return true;
        const uint64_t iStep = std::min<uint64_t>(iEnd - iNow, kStepMs);
        lock.TimedCondWait(int(iStep / 1000), int(iStep % 1000) * 1000000);
    }
    return false;
}

void IOPort::Run()
{
    Log()->Write(35, "IOPort::Run starting for %d", m_iDevice_Num);
    char buffer[kBufferBytes];
    while (!Quitting())
    {
        if (m_socket_handle < 0)
        {
            int iFailures = 0;
            while (!Quitting() && !Connect())
            {
                ++iFailures;
                if (!WaitSeconds(iFailures <= kFastRetries ? kRetryFast : kRetrySlow))
                    break;
            }
            continue;
        }

        // Gather one message, a byte at a time, so framing needs no look-ahead.
        int iLength = 0;
        bool bLost = false;
        bool bRenew = false;
        while (!Quitting())
        {
            pollfd p{m_socket_handle, POLLIN, 0};
            const int r = poll(&p, 1, 1000);
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0)
            {
                const time_t tConnected = m_tConnected;
                if (m_iMaxTime && tConnected && KolderClock::Now() - tConnected > m_iMaxTime)
                {
                    bRenew = true;
                    break;
                }
                continue;
            }
            const ssize_t n = r > 0 ? recv(m_socket_handle, buffer + iLength, 1, 0) : -1;
            if (n <= 0)
            {
                Log()->Write(2, "IOPort::Run RecvFailed %d close %d", n == 0 ? 0 : errno, int(m_socket_handle));
                CloseSocket();
                m_ucConnectState = kFailed;
                m_tConnected = 0;
                bLost = true;
                break;
            }
            if (!m_pfnReceivedData)
            {
                iLength = 1;  // "raw": every byte is a message
                break;
            }
            if (iLength >= kMaxMessage)
                break;  // full: the byte just received is dropped
            if ((this->*m_pfnReceivedData)(buffer, iLength))
                break;
        }
        if (Quitting())
            break;
        if (bLost)
        {
            WaitSeconds(kLostPause);
            continue;
        }
        if (iLength > 0)
        {
            char* pBlock = static_cast<char*>(malloc(size_t(iLength)));
            if (pBlock)
            {
                memcpy(pBlock, buffer, size_t(iLength));
                IncomingData(pBlock, iLength);
            }
        }
        if (bRenew)
        {
            Connect();
            Log()->Write(25, "IOPort::Run device %d disconnect", m_iDevice_Num);
        }
    }
}
}  // namespace HX
