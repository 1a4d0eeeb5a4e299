// Two pseudo-terminals joined back to back by socat ("PTY,raw,echo=0" on both sides): a serial
// line for tests, with the engine's end at one link and the test's stand-in for the equipment at
// the other. Used by the device-network tests of several folders.
#ifndef TESTS_PTYPAIR_H
#define TESTS_PTYPAIR_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KolderUtils/tests/WaitFor.h"

// Opens the line at sPath (blocking) in raw mode with its pending input dropped, as a minimal
// writer does; -1 when it cannot.
inline int OpenRawLine(const std::string& sPath)
{
    const int fd = open(sPath.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIFLUSH);
    return fd;
}

class PtyPair
{
public:
    // Starts socat with the two links and waits (up to 5 s) until both exist. Ok() tells whether
    // that worked.
    PtyPair(const std::string& sLinkA, const std::string& sLinkB) : m_sLinkA(sLinkA), m_sLinkB(sLinkB)
    {
        std::string sA = "PTY,link=" + sLinkA + ",raw,echo=0";
        std::string sB = "PTY,link=" + sLinkB + ",raw,echo=0";
        m_pid = fork();
        if (m_pid == 0)
        {
            int fdNull = open("/dev/null", O_WRONLY);
            if (fdNull >= 0)
                dup2(fdNull, 2);
            execlp("socat", "socat", sA.c_str(), sB.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        hxtest::WaitFor([&] { return Ok(); });
    }

    ~PtyPair()
    {
        CloseA();
        Stop();
    }

    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const
    {
        struct stat st;
        return m_pid > 0 && lstat(m_sLinkA.c_str(), &st) == 0 && lstat(m_sLinkB.c_str(), &st) == 0;
    }

    // Opens the A side for the test (raw, non-blocking); false when it cannot.
    bool OpenA()
    {
        m_fdA = open(m_sLinkA.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return m_fdA >= 0;
    }
    void CloseA()
    {
        if (m_fdA >= 0)
            close(m_fdA);
        m_fdA = -1;
    }

    // Writes to the A side.
    bool WriteA(const std::vector<uint8_t>& bytes)
    {
        return m_fdA >= 0 && write(m_fdA, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }

    // Reads from the A side until iCount bytes came or iTimeoutMs passed.
    std::vector<uint8_t> ReadA(size_t iCount, int iTimeoutMs)
    {
        std::vector<uint8_t> out;
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
        while (m_fdA >= 0 && out.size() < iCount && std::chrono::steady_clock::now() < tEnd)
        {
            pollfd pfd = {m_fdA, POLLIN, 0};
            if (poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN))
            {
                uint8_t buf[256];
                ssize_t n = read(m_fdA, buf, sizeof(buf));
                if (n > 0)
                    out.insert(out.end(), buf, buf + n);
            }
        }
        return out;
    }

    // Ends socat (both pseudo-terminals hang up) and reaps it.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    std::string m_sLinkA;
    std::string m_sLinkB;
    pid_t m_pid = -1;
    int m_fdA = -1;
};

#endif
