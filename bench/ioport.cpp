// bench_ioport: a device port receiving a stream of CR LF lines from a local peer, taken by a
// reader that holds the port as an intercepting plug-in does, against a plain blocking reader that
// splits the same stream into lines, in turn, round by round. Prints bytes per second and the
// per-message latency of both (min/median/max, ratio of the medians), and the idle wake-ups per
// second of one quiet port.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Engine/IOPort.h"
#include "KolderLock.h"
#include "KolderUtils/tests/Loopback.h"
#include "bench_root.h"

namespace
{
const char kUsage[] =
    "usage: bench_ioport [rounds] [kilobytes] [line bytes]\n"
    "  Sends CR LF lines from a loopback peer to a device port and to a plain blocking reader, in\n"
    "  turn. Prints bytes/s and us per message for both, the ratio of the medians, and the idle\n"
    "  wake-ups per second of one quiet port. Defaults: 3 rounds, 1024 KB, lines of 1000 bytes.\n";

using Clock = std::chrono::steady_clock;

struct Listener
{
    int fd = -1;
    int port = 0;
    Listener() { fd = ListenOnLoopback(&port); }
    ~Listener() { close(fd); }
    int Accept() { return accept(fd, nullptr, nullptr); }
};

std::string Stream(size_t iBytes, size_t iLine)
{
    std::string sLine(iLine - 2, 'x');
    sLine += "\r\n";
    std::string s;
    while (s.size() + iLine <= iBytes)
        s += sLine;
    return s;
}

void WriteAll(int fd, const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const ssize_t n = write(fd, s.data() + i, s.size() - i);
        if (n <= 0)
            return;
        i += size_t(n);
    }
}

// Seconds the port takes to hand over every line of s to a reader holding it.
double ThroughPort(const std::string& s, size_t iLines)
{
    Listener peer;
    HX::IOPort port(nullptr, 1, "127.0.0.1", peer.port);
    port.SetProtocolCallBacks("crlf");
    port.StartThread();
    const int c = peer.Accept();
    port.ConfirmSocketHandle();
    KolderLock lock(&port.m_ThreadMutex, __FILE__, __LINE__);
    const auto start = Clock::now();
    std::thread writer([&] { WriteAll(c, s); });
    size_t n = 0;
    while (n < iLines)
    {
        KolderDataBlock block;
        if (!port.GetIncomingData(&block, 10, &port.m_ThreadCond, &port.m_ThreadMutex))
            break;
        free(block.m_pData);
        ++n;
    }
    const double d = std::chrono::duration<double>(Clock::now() - start).count();
    lock.Release();
    writer.join();
    close(c);
    return d;
}

// Seconds a blocking reader takes to split the same stream into lines.
double ThroughPlainReader(const std::string& s, size_t iLines)
{
    Listener peer;
    const int r = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(peer.port));
    connect(r, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    const int c = peer.Accept();
    const auto start = Clock::now();
    std::thread writer([&] { WriteAll(c, s); });
    size_t n = 0;
    std::string sLine;
    char b[4096];
    while (n < iLines)
    {
        const ssize_t got = read(r, b, sizeof(b));
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
        {
            if (b[i] == '\r' || b[i] == '\n')
            {
                n += !sLine.empty();
                sLine.clear();
            }
            else
                sLine += b[i];
        }
    }
    const double d = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    close(c);
    close(r);
    return d;
}

// Wake-ups per second of one connected port whose peer says nothing (the process's voluntary
// context switches, the main thread asleep meanwhile).
double IdleWakeUps()
{
    Listener peer;
    HX::IOPort port(nullptr, 1, "127.0.0.1", peer.port);
    port.StartThread();
    const int c = peer.Accept();
    port.ConfirmSocketHandle();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long tBefore = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream in(e.path() / "status");
        std::string s;
        while (std::getline(in, s))
            if (s.rfind("voluntary_ctxt_switches:", 0) == 0)
                tBefore += atol(s.c_str() + 24);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    long tAfter = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream in(e.path() / "status");
        std::string s;
        while (std::getline(in, s))
            if (s.rfind("voluntary_ctxt_switches:", 0) == 0)
                tAfter += atol(s.c_str() + 24);
    }
    close(c);
    // The main thread's own sleep counts once.
    return double(tAfter - tBefore - 1) / 5.0;
}
}  // namespace

int main(int argc, char** argv)
{
    int iRounds = 3;
    int iKilobytes = 1024;
    int iLineBytes = 1000;
    if (int rc =
            bench::Args(argc, argv, kUsage).Number(&iRounds, 1).Number(&iKilobytes, 1).Number(&iLineBytes, 3).Read();
        rc >= 0)
        return rc;
    bench::Cleanup::Install();
    const size_t iBytes = size_t(iKilobytes) * 1024;
    const size_t iLine = size_t(iLineBytes);
    if (iRounds < 1 || iLine < 3 || iBytes < iLine)
    {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>{0, 1, 1, 0, 0});  // levels 1 and 2
    const std::string s = Stream(iBytes, iLine);
    const size_t iLines = s.size() / iLine;
    bench::Samples portRate, plainRate, portLatency, plainLatency;
    for (int i = 0; i < iRounds; ++i)
    {
        const double dPort = ThroughPort(s, iLines);
        portRate.Add(double(s.size()) / dPort);
        portLatency.Add(dPort * 1e6 / double(iLines));
        const double dPlain = ThroughPlainReader(s, iLines);
        plainRate.Add(double(s.size()) / dPlain);
        plainLatency.Add(dPlain * 1e6 / double(iLines));
    }
    printf("%zu bytes in %zu lines of %zu bytes, %d rounds\n", s.size(), iLines, iLine, iRounds);
    bench::PrintPair("device port (reader holding the port)", portRate, "plain blocking reader", plainRate, "bytes/s");
    bench::PrintPair("device port (reader holding the port)", portLatency, "plain blocking reader", plainLatency,
                     "us/message");
    printf("  %-44s %11.2f /s\n", "idle wake-ups of one quiet port", IdleWakeUps());
    bench::EndTempRoot(sDir);
    return 0;
}
