#include "CSerialPort.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "LoggerWrapper.h"

namespace
{
// The termios speed constant of a rate in baud; B0 for one the line cannot take.
speed_t SpeedOf(unsigned int iBaudRate)
{
    switch (iBaudRate)
    {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return B0;
    }
}
}  // namespace

CSerialPort::CSerialPort(const std::string& sPort, unsigned int iBaudRate, eParityBitStop eParity, bool bFlowControl)
    : m_sPort(sPort), m_iFD(-1)
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    const speed_t speed = SpeedOf(iBaudRate);
    if (speed == B0)
    {
        pLog->Write(2, "CSerialPort::CSerialPort %s unsupported baud rate %u", sPort.c_str(), iBaudRate);
        return;
    }
    // Non-blocking so that opening never waits for carrier; reads wait in poll() instead.
    int fd = open(sPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        pLog->Write(2, "CSerialPort::CSerialPort cannot open %s: %s", sPort.c_str(), strerror(errno));
        return;
    }
    termios tio;
    if (tcgetattr(fd, &tio) != 0)
    {
        pLog->Write(2, "CSerialPort::CSerialPort %s is not a serial line: %s", sPort.c_str(), strerror(errno));
        close(fd);
        return;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (eParity == P8E1)
        tio.c_cflag |= PARENB;
    else if (eParity == P8O1)
        tio.c_cflag |= PARENB | PARODD;
    else if (eParity == P8N2)
        tio.c_cflag |= CSTOPB;
    if (bFlowControl)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
    {
        pLog->Write(2, "CSerialPort::CSerialPort cannot set up %s: %s", sPort.c_str(), strerror(errno));
        close(fd);
        return;
    }
    tcflush(fd, TCIFLUSH);
    m_iFD = fd;
}

CSerialPort::~CSerialPort()
{
    if (m_iFD >= 0)
        close(m_iFD);
}

int CSerialPort::Read(unsigned char* pBuffer, int iMax, int iTimeoutMs)
{
    if (m_iFD < 0)
        throw PortError("port " + m_sPort + " is closed");
    if (iMax <= 0 || !pBuffer)
        return 0;
    pollfd pfd = {m_iFD, POLLIN, 0};
    int r = poll(&pfd, 1, iTimeoutMs < 0 ? 0 : iTimeoutMs);
    if (r < 0)
    {
        if (errno == EINTR)
            return 0;
        throw PortError("poll on " + m_sPort + ": " + strerror(errno));
    }
    if (r == 0)
        return 0;
    // Bytes still buffered are read before a hang-up is reported.
    if (pfd.revents & POLLIN)
    {
        ssize_t n = read(m_iFD, pBuffer, size_t(iMax));
        if (n > 0)
            return int(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        throw PortError("read on " + m_sPort + ": " + (n == 0 ? std::string("end of file") : strerror(errno)));
    }
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))
        throw PortError("port " + m_sPort + " hung up");
    return 0;
}

int CSerialPort::Write(const unsigned char* pBuffer, int iLength)
{
    if (m_iFD < 0 || !pBuffer || iLength <= 0)
        return 0;
    int iDone = 0;
    // A full output buffer is waited out in 20 ms steps, 100 of them at most: a line that takes
    // nothing for 2 s is stalled, and the caller's own time-outs take over.
    int iWaits = 0;
    while (iDone < iLength)
    {
        ssize_t n = write(m_iFD, pBuffer + iDone, size_t(iLength - iDone));
        if (n > 0)
        {
            iDone += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (++iWaits > 100)
            break;
        pollfd pfd = {m_iFD, POLLOUT, 0};
        poll(&pfd, 1, 20);
    }
    if (iDone < iLength)
        HX::LoggerWrapper::GetInstance()->Write(2, "CSerialPort::Write %s wrote %d of %d: %s", m_sPort.c_str(), iDone,
                                                iLength, strerror(errno));
    return iDone;
}

int CSerialPort::Drain()
{
    if (m_iFD < 0)
        return -1;
    return tcdrain(m_iFD) == 0 ? 0 : -1;
}
