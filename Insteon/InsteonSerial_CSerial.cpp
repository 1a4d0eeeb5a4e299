#include "Insteon/InsteonSerial_CSerial.h"

#include <string.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CSerialPort.h"
#include "IOUtils.h"
#include "FileUtils.h"
#include "Insteon/InsteonJobHandler.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"

namespace HX
{
namespace
{
const int kInsteonReadTimeoutMs = 50;
}

InsteonSerial_CSerial::InsteonSerial_CSerial(InsteonJobHandler* pHandler, std::string sPort)
    : InsteonSerial(pHandler), m_sPort(std::move(sPort))
{
}

InsteonSerial_CSerial::~InsteonSerial_CSerial()
{
    m_bQuit = true;
    StopReceiveThread();
    std::lock_guard<std::mutex> guard(m_PortMutex);
    delete m_pCSerialPort;
    m_pCSerialPort = nullptr;
    delete m_pRetiredPort;
    m_pRetiredPort = nullptr;
}

int InsteonSerial_CSerial::CreateReceiveThread(pthread_t* pThread)
{
    return pthread_create(pThread, nullptr, &InsteonSerial_CSerial::Insteon_ReceiveLoop, this);
}

bool InsteonSerial_CSerial::StopReceiveThread()
{
    // A thread of an older generation ends at its next look at the counter; no flag is left set
    // that a later Connect would have to clear.
    ++m_iGeneration;
    if (!m_bThreadStarted)
        return false;
    m_bThreadStarted = false;
    if (pthread_equal(pthread_self(), m_ReceiveThread))
    {
        // Stopped from what the receive thread itself set off: it cannot wait for itself, and it
        // ends once the call returns to its loop.
        pthread_detach(m_ReceiveThread);
        return true;
    }
    pthread_join(m_ReceiveThread, nullptr);
    return false;
}

bool InsteonSerial_CSerial::Connect()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(60, "InsteonSerial_CSerial::Connect starting with port: %p", static_cast<void*>(m_pCSerialPort));
    const bool bFromReceiveThread = StopReceiveThread();
    CSerialPort* pOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_PortMutex);
        pOld = m_pCSerialPort;
        m_pCSerialPort = nullptr;
    }
    // A receive thread that called Connect still holds the old port until it returns to its loop;
    // it is deleted with the next port.
    delete m_pRetiredPort;
    m_pRetiredPort = nullptr;
    if (bFromReceiveThread)
        m_pRetiredPort = pOld;
    else
        delete pOld;
    pLog->Write(60, "InsteonSerial_CSerial::Connect deleted port, creating %s", m_sPort.c_str());
    CSerialPort* pPort = new CSerialPort(KolderRoot::Path(m_sPort), 19200, P8N1, false);
    if (!pPort->IsOpen())
    {
        delete pPort;
        pLog->Write(2, "InsteonSerial_CSerial::Connect cannot connect to %s", m_sPort.c_str());
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_PortMutex);
        m_pCSerialPort = pPort;
    }
    m_bThreadRunning = true;
    int iResult = CreateReceiveThread(&m_ReceiveThread);
    if (iResult != 0)
    {
        // Without a receive thread nothing the modem says would ever be heard: not connected.
        m_bThreadRunning = false;
        pLog->Write(1, "InsteonSerial_CSerial::Connect failed to create receive thread %d", iResult);
        std::lock_guard<std::mutex> guard(m_PortMutex);
        delete m_pCSerialPort;
        m_pCSerialPort = nullptr;
        return false;
    }
    m_bThreadStarted = true;
    return true;
}

int InsteonSerial_CSerial::Send(const unsigned char* pBuffer, int iLength)
{
    std::lock_guard<std::mutex> guard(m_PortMutex);
    if (!m_pCSerialPort)
    {
        LoggerWrapper::GetInstance()->Write(1, "InsteonSerial_CSerial::Send m_pCSerialPort==NULL");
        return 0;
    }
    int iWritten = m_pCSerialPort->Write(pBuffer, iLength);
    m_pCSerialPort->Drain();
    return iWritten;
}

void InsteonSerial_CSerial::PortDied(const char* sWhy)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    FileUtils::DelFile("/var/run/Insteon.pid");
    // What the network shows and whether the engine reloads is the handler's to decide: it knows
    // the engine, and this link only says whether it was being stopped itself. A port that ended
    // with a stop is no failure and is not logged as one.
    bool bDied = !m_bQuit;
    if (m_pInsteonJobHandler)
        bDied = m_pInsteonJobHandler->PortDied(m_bQuit);
    else if (bDied)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!bDied)
    {
        pLog->Write(35, "InsteonSerial_CSerial::Insteon_ReceiveLoop %s ended with the stop: %s", m_sPort.c_str(), sWhy);
        return;
    }
    pLog->Write(2, "InsteonSerial_CSerial::Insteon_ReceiveLoop %s: %s", m_sPort.c_str(), sWhy);
    pLog->Write(1, "InsteonSerial_CSerial::Insteon_ReceiveLoop port died");
}

void* InsteonSerial_CSerial::Insteon_ReceiveLoop(void* pLink)
{
    InsteonSerial_CSerial* pThis = static_cast<InsteonSerial_CSerial*>(pLink);
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "PIDLOG %d start Insteon_ReceiveLoop", int(getpid()));
    pLog->Write(35, "InsteonSerial_CSerial::Insteon_ReceiveLoop starting");
    const unsigned iGeneration = pThis->m_iGeneration;
    // The running flag is cleared on every way out, unless a newer thread took over meanwhile.
    struct ClearRunning
    {
        InsteonSerial_CSerial* p;
        unsigned iGeneration;
        ~ClearRunning()
        {
            if (p->m_iGeneration == iGeneration)
                p->m_bThreadRunning = false;
        }
    } clear{pThis, iGeneration};
    // Connect and the destructor stop this thread before they delete the port; a Connect made
    // from this thread keeps the old port alive until the next one.
    CSerialPort* pPort = pThis->m_pCSerialPort;
    for (;;)
    {
        if (pThis->m_bQuit || pThis->m_iGeneration != iGeneration ||
            (pThis->m_pInsteonJobHandler && pThis->m_pInsteonJobHandler->m_bQuit))
            break;
        try
        {
            int iRead = 0;
            if (pThis->m_iFreeSpace > 0 && pThis->m_iBytesHeld < kReceiveBufferSize)
            {
                unsigned int iMax = std::min(pThis->m_iFreeSpace, kReceiveBufferSize - pThis->m_iBytesHeld);
                iRead = pPort->Read(pThis->m_pReceiveBuffer + pThis->m_iBytesHeld, int(iMax), kInsteonReadTimeoutMs);
            }
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(kInsteonReadTimeoutMs));
            if (iRead <= 0)
            {
                pThis->CheckPartialFrame();
                continue;
            }
            if (pLog->LogLevel(62))
                pLog->Write(62, "%s",
                            IOUtils::FormatHexAsciiBuffer(pThis->m_pReceiveBuffer + pThis->m_iBytesHeld, unsigned(iRead), "34")
                                .c_str());
            pThis->m_iBytesHeld += unsigned(iRead);
            pThis->ReceiveData();
        }
        catch (const std::exception& e)
        {
            pThis->PortDied(e.what());
            pThis->BroadcastCond();
            return nullptr;
        }
    }
    pLog->Write(35, "InsteonSerial_CSerial::Insteon_ReceiveLoop stopping");
    pLog->Write(35, "PIDLOG %d stop Insteon_ReceiveLoop", int(getpid()));
    return nullptr;
}
}  // namespace HX
