#include "ZWave/Link/ZWaveSerial_CSerial.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CSerialPort.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Link/ZWaveLinkHost.h"

namespace HX
{
namespace
{
const int kReadTimeoutMs = 20;
}

thread_local bool ZWaveSerial_CSerial::t_bStopThisThread = false;

ZWaveSerial_CSerial::ZWaveSerial_CSerial(ZWaveLinkHost* pHost, const std::string& sPortName)
    : ZWaveSerial(pHost), m_sPortName(sPortName)
{
}

ZWaveSerial_CSerial::~ZWaveSerial_CSerial()
{
    m_bQuit = true;
    // A read blocks at most kReadTimeoutMs, so the thread notices the flag at once; the join waits
    // for it (and is skipped on the receive thread itself, which cannot wait for itself).
    StopReceiveThread();
    std::lock_guard<std::mutex> guard(m_PortMutex);
    delete m_pCSerialPort;
    m_pCSerialPort = nullptr;
}

void ZWaveSerial_CSerial::StopReceiveThread()
{
    if (!m_bThreadStarted)
        return;
    if (pthread_equal(pthread_self(), m_ReceiveThread))
    {
        // Called from the receive thread itself (from what its port failure set off): it cannot
        // wait for itself; it ends on its own once it returns to its loop.
        // The flag is its own: a later Connect starts a thread that must not see it.
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial_CSerial::StopReceiveThread called on the receive thread");
        t_bStopThisThread = true;
        pthread_detach(m_ReceiveThread);
        m_bThreadStarted = false;
        m_bRunning = false;
        return;
    }
    m_bStopReading = true;
    pthread_join(m_ReceiveThread, nullptr);
    m_bThreadStarted = false;
    m_bStopReading = false;
}

int ZWaveSerial_CSerial::Connect()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(40, "ZWaveSerial_CSerial::Connect starting with port: %p", static_cast<void*>(m_pCSerialPort));
    StopReceiveThread();
    {
        std::lock_guard<std::mutex> guard(m_PortMutex);
        delete m_pCSerialPort;
        m_pCSerialPort = nullptr;
    }
    pLog->Write(40, "ZWaveSerial_CSerial::Connect deleted port, creating %s", m_sPortName.c_str());

    CSerialPort* pPort = new CSerialPort(KolderRoot::Path(m_sPortName), 115200, P8N1, false);
    if (!pPort->IsOpen())
    {
        delete pPort;
        pLog->Write(2, "ZWaveSerial_CSerial::Connect cannot connect to %s", m_sPortName.c_str());
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_PortMutex);
        m_pCSerialPort = pPort;
    }

    void* pMem = sbrk(0);
    void* pMemStart = m_pHost ? m_pHost->LinkMemoryStart() : nullptr;
    pLog->Write(40, "ZWaveSerial_CSerial::Connect pMem %p/%d diff: %d", pMem, int(reinterpret_cast<intptr_t>(pMem)),
                int(static_cast<char*>(pMem) - static_cast<char*>(pMemStart)));
    m_bRunning = true;
    int iResult = CreateThread(&m_ReceiveThread, &ZWaveSerial_CSerial::ZWave_ReceiveLoop, this);
    if (iResult != 0)
    {
        // Without the thread nothing would ever be heard on the port: that is no connection.
        m_bRunning = false;
        pLog->Write(2, "ZWaveSerial_CSerial::Connect failed to create receive thread %d", iResult);
        std::lock_guard<std::mutex> guard(m_PortMutex);
        delete m_pCSerialPort;
        m_pCSerialPort = nullptr;
        return 0;
    }
    m_bThreadStarted = true;
    return 1;
}

void ZWaveSerial_CSerial::Disconnect()
{
    StopReceiveThread();
    std::lock_guard<std::mutex> guard(m_PortMutex);
    delete m_pCSerialPort;
    m_pCSerialPort = nullptr;
}

int ZWaveSerial_CSerial::Send(const uint8_t* pData, unsigned int iLength)
{
    std::lock_guard<std::mutex> guard(m_PortMutex);
    if (!m_pCSerialPort)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial_CSerial::Send m_pCSerialPort==NULL");
        return 0;
    }
    int iWritten = m_pCSerialPort->Write(pData, int(iLength));
    m_pCSerialPort->Drain();
    return iWritten;
}

bool ZWaveSerial_CSerial::KeepReading()
{
    if (m_bQuit || m_bStopReading || t_bStopThisThread)
        return false;
    return !(m_pHost && m_pHost->LinkQuitting());
}

bool ZWaveSerial_CSerial::IsReceiving()
{
    return m_bRunning && KeepReading();
}

bool ZWaveSerial_CSerial::StopUnderWay()
{
    if (m_bQuit || m_bStopReading)
        return true;
    return m_pHost && m_pHost->LinkStopping();
}

void ZWaveSerial_CSerial::PortDied(const char* sWhy)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    FileUtils::DelFile("/var/run/ZWave.pid");
    // A stop and the port's end often come together (Ctrl-C reaches the engine and the program at
    // the line's other end at once; a stick pulled while the engine stops): the stop is given a
    // moment to show itself. A port that ended with a stop is no failure, and is neither recorded
    // nor logged as one; the stop takes the network down, and a reload from this thread would only
    // wait for what is waiting for this thread.
    for (int i = 0; i < 50 && !StopUnderWay(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (StopUnderWay())
    {
        pLog->Write(35, "ZWaveSerial_CSerial::ZWave_ReceiveLoop %s ended with the stop: %s", m_sPortName.c_str(), sWhy);
        if (m_pHost)
            m_pHost->LinkNoHardware();
        return;
    }
    pLog->Write(2, "ZWaveSerial_CSerial::ZWave_ReceiveLoop %s: %s", m_sPortName.c_str(), sWhy);
    if (m_pHost)
    {
        m_pHost->LinkSetLastError("Port died");
        m_pHost->LinkNoHardware();
        // Asked for, not made here: the reload stops the manager's thread, which may be deleting
        // this link and so waiting for this thread (a port that never answered, in the connect
        // loop).
        m_pHost->LinkPortDied();
    }
    pLog->Write(1, "ZWaveSerial_CSerial::ZWave_ReceiveLoop port died");
}

void* ZWaveSerial_CSerial::ZWave_ReceiveLoop(void* pTransport)
{
    ZWaveSerial_CSerial* pThis = static_cast<ZWaveSerial_CSerial*>(pTransport);
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "ZWaveSerial_CSerial::ZWave_ReceiveLoop starting");
    pLog->Write(35, "PIDLOG %d start ZWave_ReceiveLoop", int(getpid()));
    bool bDied = false;
    // The port cannot go away under this loop: Disconnect, Connect and the destructor join this
    // thread before they delete it.
    CSerialPort* pPort = pThis->m_pCSerialPort;
    // A stop asked on this thread itself may come from what deletes the transport (the reload a
    // dead port asks for): after it, the object is not touched again.
    while (!t_bStopThisThread && pThis->KeepReading())
    {
        try
        {
            if (pThis->m_iFreeSpace == 0)
            {
                // The parser leaves no room only while it waits out a partial frame; give it the
                // time to drop it rather than spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(kReadTimeoutMs));
                pThis->ReceiveData();
                continue;
            }
            int iRead = pPort->Read(pThis->m_pReceiveBuffer + pThis->m_iBytesHeld, int(pThis->m_iFreeSpace),
                                    kReadTimeoutMs);
            if (iRead <= 0)
                continue;
            pThis->m_iBytesHeld += unsigned(iRead);
            pThis->m_iFreeSpace -= unsigned(iRead);
            if (pLog->LogLevel(42))
                pLog->Write(42, "%s",
                            ZWaveFrame::LineLogText(pThis->m_pReceiveBuffer, pThis->m_iBytesHeld, false, "34").c_str());
            pThis->ReceiveData();
        }
        catch (const std::exception& e)
        {
            // Nothing will be read any more: a sender waiting for an answer stops waiting now, or
            // the reload below would wait for it in turn.
            pThis->m_bRunning = false;
            pThis->BroadcastCond();
            pThis->PortDied(e.what());
            bDied = true;
            break;
        }
    }
    if (t_bStopThisThread)
    {
        pLog->Write(35, "ZWaveSerial_CSerial::ZWave_ReceiveLoop ending, stopped from itself");
        return nullptr;
    }
    if (!bDied)
        pLog->Write(35, "ZWaveSerial_CSerial::ZWave_ReceiveLoop ending");
    // Not running before the wake-up: a sender woken by it must see that nothing will answer.
    pThis->m_bRunning = false;
    pThis->BroadcastCond();
    if (!bDied)
        pLog->Write(35, "PIDLOG %d stop ZWave_ReceiveLoop", int(getpid()));
    return nullptr;
}
}  // namespace HX
