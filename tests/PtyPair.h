// Two pseudo-terminals joined back to back by socat ("PTY,raw,echo=0" on both sides): a serial
// line for tests, with the engine's end at one link and the test's stand-in for the equipment at
// the other. Used by the device-network tests of several folders.
#ifndef TESTS_PTYPAIR_H
#define TESTS_PTYPAIR_H

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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
    // Starts socat with the two links and waits (up to 30 s, for a loaded machine) until both
    // exist. Ok() tells whether that worked.
    //
    // socat is spawned, not forked and exec'd by hand: the tests that make lines run threads, and
    // a forked child of a threaded process can block on a lock another thread held (the
    // sanitizers' allocator among them) before it reaches exec. It starts with every signal at its
    // default, so that Stop's SIGTERM ends it whatever handlers the test process installed.
    PtyPair(const std::string& sLinkA, const std::string& sLinkB) : m_sLinkA(sLinkA), m_sLinkB(sLinkB)
    {
        std::string sA = "PTY,link=" + sLinkA + ",raw,echo=0";
        std::string sB = "PTY,link=" + sLinkB + ",raw,echo=0";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        char* argv[] = {const_cast<char*>("socat"), sA.data(), sB.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "socat", &actions, &attr, argv, environ) == 0)
            m_pid = pid;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (m_pid > 0)
            hxtest::WaitFor([&] { return Ok(); });
    }

    ~PtyPair()
    {
        CloseA();
        Stop();
    }

    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // socat's pid; -1 when it did not start or has been stopped.
    pid_t Pid() const { return m_pid; }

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

    // Bytes written into the line that nobody has read yet: those waiting at the A side and at
    // every descriptor of this process open on the B side (the port of the code under test, found
    // by its device, as that code keeps its descriptor to itself).
    int Unread() const
    {
        int iTotal = Unread(m_fdA);
        struct stat stB;
        if (stat(m_sLinkB.c_str(), &stB) != 0 || !S_ISCHR(stB.st_mode))
            return iTotal;
        DIR* pDir = opendir("/proc/self/fd");
        if (!pDir)
            return iTotal;
        while (dirent* pEntry = readdir(pDir))
        {
            if (pEntry->d_name[0] == '.')
                continue;
            struct stat st;
            const std::string sFd = std::string("/proc/self/fd/") + pEntry->d_name;
            if (stat(sFd.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == stB.st_rdev)
                iTotal += Unread(atoi(pEntry->d_name));
        }
        closedir(pDir);
        return iTotal;
    }

    // True while socat sleeps waiting for input, so holds no bytes of its own in passage. *pRunNs
    // gets the processor time it has used so far, which grows with every byte it passes on.
    bool RelayIdle(uint64_t* pRunNs) const
    {
        *pRunNs = 0;
        if (m_pid <= 0)
            return false;
        const std::string sProc = "/proc/" + std::to_string(m_pid);
        *pRunNs = strtoull(ReadSmallFile(sProc + "/schedstat").c_str(), nullptr, 10);
        return TaskState(sProc + "/stat") == 'S';
    }

    // The state letter in a /proc stat file ('S' sleeping, 'R' running or waiting for a
    // processor, ...); 0 when the task is gone.
    static char TaskState(const std::string& sStatPath)
    {
        const std::string sStat = ReadSmallFile(sStatPath);
        // The state follows the command name, which is in parentheses.
        const size_t iParen = sStat.rfind(')');
        return iParen != std::string::npos && iParen + 2 < sStat.size() ? sStat[iParen + 2] : 0;
    }

    // The first few hundred bytes of a small file (such as one under /proc); empty when unreadable.
    static std::string ReadSmallFile(const std::string& sPath)
    {
        char buf[512];
        const int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::string();
        const ssize_t n = read(fd, buf, sizeof(buf));
        close(fd);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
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
    static int Unread(int fd)
    {
        int n = 0;
        return fd >= 0 && ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
    }

    std::string m_sLinkA;
    std::string m_sLinkB;
    pid_t m_pid = -1;
    int m_fdA = -1;
};

#endif
