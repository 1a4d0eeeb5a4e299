// CSerialPort: a serial line opened raw (no echo, no line editing, no translation of bytes), with
// a timed read, a write and a drain. The Z-Wave and Insteon links talk to their modules through it.
//
// The port is opened in the constructor; IsOpen() tells whether that worked, so a caller can try
// another path without handling an error. After opening, whatever the line buffered before is
// discarded: a module may have chattered while nobody listened, and half a frame at the start would
// only confuse the parser. The line is held exclusively (TIOCEXCL) where the system allows it, so
// that another program without privileges cannot open it meanwhile.
#ifndef PLATFORM_ENGINE_CSERIALPORT_H
#define PLATFORM_ENGINE_CSERIALPORT_H

#include <sys/types.h>

#include <stdexcept>
#include <string>

// Character size, parity and stop bits. 0 is eight data bits, no parity and one stop bit.
enum eParityBitStop
{
    P8N1 = 0,
    P8E1 = 1,
    P8O1 = 2,
    P8N2 = 3
};

class CSerialPort
{
public:
    // Thrown by Read when the line is gone (the device vanished, the other end hung up) or the
    // descriptor failed; a time-out is not a failure.
    class PortError : public std::runtime_error
    {
    public:
        explicit PortError(const std::string& sWhat) : std::runtime_error(sWhat) {}
    };

    // Opens sPort (a path on this machine, used as given) at iBaudRate with eParity, raw, with
    // hardware flow control when bFlowControl. A rate the line cannot take, a missing device or
    // one that is not a terminal leave the port closed (IsOpen false); the reason is logged.
    CSerialPort(const std::string& sPort, unsigned int iBaudRate, eParityBitStop eParity, bool bFlowControl);
    // Closes the line.
    virtual ~CSerialPort();

    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // True when the constructor opened and set up the line.
    bool IsOpen() const { return m_iFD >= 0; }

    // Reads at most iMax bytes into pBuffer, waiting up to iTimeoutMs for the first one. Returns the
    // number read, 0 when nothing came in time (or iMax is 0, or what came was taken away meanwhile
    // by another program that opened the line). Throws PortError on a hang-up, an I/O error, a
    // device node that vanished or a closed port. One poll and one read per call.
    int Read(unsigned char* pBuffer, int iMax, int iTimeoutMs);

    // Writes all iLength bytes (waiting while the line's buffer is full, at most 2 s in all).
    // Returns the number of bytes written; fewer than iLength when the line failed or stalled.
    int Write(const unsigned char* pBuffer, int iLength);

    // Waits until every written byte has left the line. Returns 0, or -1 on failure.
    int Drain();

    // The path the port was opened with.
    const std::string& Port() const { return m_sPort; }

private:
    // Whether the port's path no longer names the device that was opened (removed, or now
    // another device).
    bool DeviceGone() const;

    std::string m_sPort;
    int m_iFD;        // -1 when closed
    dev_t m_iDevice;  // the opened device's number; 0 when unknown
};

#endif
