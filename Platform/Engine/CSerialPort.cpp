#include "CSerialPort.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
    : m_sPort(sPort), m_iFD(-1), m_iDevice(0)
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
    // The line is this process's alone: another program that opens it (a modem prober, a terminal
    // program) is refused rather than reading or discarding what the module sends. Root passes
    // this lock, and a line that refuses it still works: Read copes with what such a program does.
    if (ioctl(fd, TIOCEXCL) != 0)
        pLog->Write(10, "CSerialPort::CSerialPort %s cannot be held exclusively: %s", sPort.c_str(), strerror(errno));
    struct stat st;
    if (fstat(fd, &st) == 0)
        m_iDevice = st.st_rdev;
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
    if (m_iFD < 0)
        return;
    // Released first: a line that another descriptor keeps open (a simulator's, a helper's) would
    // otherwise stay locked against the next open of the line by this very program.
    ioctl(m_iFD, TIOCNXCL);
    close(m_iFD);
}

bool CSerialPort::DeviceGone() const
{
    struct stat st;
    if (stat(m_sPort.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return m_iDevice != 0 && st.st_rdev != m_iDevice;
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
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw PortError("read on " + m_sPort + ": " + strerror(errno));
        // Nothing after all. With VMIN and VTIME 0 a line read returns 0 both when it is hung up
        // and when it is merely empty: another program that opened the line may have discarded
        // what poll saw. Only the signs below tell that the port is gone; a device node that
        // vanished is asked about here alone, off the everyday path.
        if (n == 0 && !(pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) && DeviceGone())
            throw PortError("port " + m_sPort + " is gone");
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
