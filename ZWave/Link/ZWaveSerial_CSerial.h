// HX::ZWaveSerial_CSerial: the Z-Wave link over a serial device such as "/dev/ttyS0".
//
// Connect opens the port (raw, 115200 baud, 8N1) and starts the receive thread, which reads
// whatever the module sends into the link's receive buffer and hands it to ReceiveData. When the
// port dies under the thread, the thread records "Port died", sets the network status to 4 and asks
// the manager for the engine's reload ("ZWave removed", made on the alarm thread); the transport is
// not reused after that. A port that ends with a stop of the link or of the engine (seen within
// 500 ms of the port's end) did not die: nothing is recorded, and no reload is asked.
//
// The receive thread never waits for another thread: whoever deletes the link joins it, and the
// manager (the link's one owner, ZWaveJobHandler::DisconnectSerial) may be doing so on the very
// thread that a reload would wait for.
//
// Threads: the receive thread reads; the manager's job thread writes through Send. Disconnect, a
// second Connect and the destructor stop and join the receive thread before they delete the port,
// so the thread never reads from a deleted port. The port pointer itself is guarded by a mutex of
// its own, so a Send racing a Disconnect writes to an open port or to none. Called on the receive
// thread itself (from what a received frame or a port failure sets off), they cannot join it: that
// thread is marked to end and, once back in its loop, leaves without touching the object again,
// so even deleting the transport there is safe.
#ifndef ZWAVE_ZWAVESERIAL_CSERIAL_H
#define ZWAVE_ZWAVESERIAL_CSERIAL_H

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>

#include "ZWave/Link/ZWaveSerial.h"

class CSerialPort;

namespace HX
{
class ZWaveSerial_CSerial : public ZWaveSerial
{
public:
    // The link of pHost on device sPortName (a fixed path: opened under the process's root). No
    // port, no thread yet.
    ZWaveSerial_CSerial(ZWaveLinkHost* pHost, const std::string& sPortName);
    // Sets the quit flag, joins the receive thread, deletes the port. Called on the receive thread
    // itself, it lets that thread end on its own instead (the thread touches the object no more).
    ~ZWaveSerial_CSerial() override;

    // Opens the port (deleting one opened before, after stopping its thread) and starts the
    // receive thread. 1 when the port is open and the thread runs; 0 when the port cannot be
    // opened or the thread cannot be started (logged; the port is closed again).
    int Connect() override;
    // Stops the receive thread and deletes the port.
    void Disconnect() override;
    using ZWaveSerial::Send;
    // Writes the bytes and waits until they have left; the number of bytes written, 0 without a
    // port.
    int Send(const uint8_t* pData, unsigned int iLength) override;
    // A copy of the port name.
    std::string GetPortName() override { return m_sPortName; }
    // While the receive thread runs and has not been told to end.
    bool IsReceiving() override;

    // The receive thread's body; pTransport is the ZWaveSerial_CSerial.
    static void* ZWave_ReceiveLoop(void* pTransport);

    std::atomic<bool> m_bRunning{false};   // set before the thread starts, cleared by the thread
    std::string m_sPortName;               // device path as given
    CSerialPort* m_pCSerialPort = nullptr;  // owned; null when closed
    pthread_t m_ReceiveThread;             // valid while m_bThreadStarted
    bool m_bThreadStarted = false;

protected:
    // Starts the receive thread; pthread_create's result. A seam for tests of a failing start.
    virtual int CreateThread(pthread_t* pThread, void* (*pRun)(void*), void* pArg)
    {
        return pthread_create(pThread, nullptr, pRun, pArg);
    }

private:
    // Set on a receive thread asked to stop from itself: it ends when it is back in its loop. Per
    // thread, so a thread started by a later Connect is not stopped by it.
    static thread_local bool t_bStopThisThread;

    // Makes the receive thread of the current port leave its loop and joins it.
    void StopReceiveThread();
    // What the thread does when the port fails under it.
    void PortDied(const char* sWhy);
    // Whether the link, its host or the whole program is being stopped.
    bool StopUnderWay();
    // True while the thread should go on reading.
    bool KeepReading();

    std::atomic<bool> m_bStopReading{false};  // asks the current receive thread to end
    std::mutex m_PortMutex;                   // guards m_pCSerialPort against Send racing Disconnect
};
}  // namespace HX

#endif
