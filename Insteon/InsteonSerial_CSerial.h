// HX::InsteonSerial_CSerial: the modem link bound to a serial device at 19200 baud, with the
// receive thread that fills the link's buffer and runs its parser.
#ifndef INSTEON_INSTEONSERIAL_CSERIAL_H
#define INSTEON_INSTEONSERIAL_CSERIAL_H

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>

#include "Insteon/InsteonSerial.h"

class CSerialPort;

namespace HX
{
class InsteonSerial_CSerial : public InsteonSerial
{
public:
    // Nothing is opened yet. sPort is a device path under the engine's root.
    InsteonSerial_CSerial(InsteonJobHandler* pHandler, std::string sPort);
    // Stops and joins the receive thread, then closes the port.
    ~InsteonSerial_CSerial() override;

    // Opens the port and starts the receive thread; false when the device cannot be opened.
    bool Connect() override;
    using InsteonSerial::Send;
    // The raw write; 0 without a port.
    int Send(const unsigned char* pBuffer, int iLength) override;
    static void* Insteon_ReceiveLoop(void* pLink);

    std::atomic<bool> m_bThreadRunning{false};
    std::string m_sPort;
    CSerialPort* m_pCSerialPort = nullptr;  // owned
    pthread_t m_ReceiveThread;
    bool m_bThreadStarted = false;

protected:
    // Starts the receive thread; pthread_create's result. A seam for tests.
    virtual int CreateReceiveThread(pthread_t* pThread);

private:
    // Ends the receive thread: joined, or detached when called on it (then true).
    bool StopReceiveThread();
    std::atomic<unsigned> m_iGeneration{0};  // a receive thread runs while it matches its own
    CSerialPort* m_pRetiredPort = nullptr;   // replaced by a Connect from the receive thread; owned
    void PortDied(const char* sWhy);
    std::mutex m_PortMutex;  // the port against a concurrent write and Connect
};
}  // namespace HX

#endif
