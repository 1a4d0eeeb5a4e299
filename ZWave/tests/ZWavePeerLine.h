// The controller peer's line under a test root, for the tests run under tests/zwave/run.sh.
#ifndef ZWAVE_TESTS_ZWAVEPEERLINE_H
#define ZWAVE_TESTS_ZWAVEPEERLINE_H

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zwtest
{
// Makes "/dev/ttyS0" under sRoot (the path the engine opens) lead to the peer's pseudo-terminal,
// with "/var/run" for the transport's pid file. False when no peer runs: the caller skips.
inline bool LinkPeerLine(const std::string& sRoot)
{
    const char* sPty = getenv("HX_ZWAVE_PTY");
    if (!sPty)
        return false;
    std::filesystem::create_directories(sRoot + "/dev");
    std::filesystem::create_directories(sRoot + "/var/run");
    std::filesystem::create_symlink(sPty, sRoot + "/dev/ttyS0");
    return true;
}

// The lines of the peer's frame log that contain sPart (all of them for an empty text).
inline std::vector<std::string> PeerLines(const std::string& sPart)
{
    std::vector<std::string> lines;
    const char* sLog = getenv("HX_ZWAVE_LOG");
    std::ifstream in(sLog ? sLog : "");
    std::string s;
    while (std::getline(in, s))
        if (s.find(sPart) != std::string::npos)
            lines.push_back(s);
    return lines;
}

// Waits up to iMs for the peer's frame log to hold more than iBefore lines containing sPart.
inline bool PeerLogsMore(const std::string& sPart, size_t iBefore, int iMs = 5000)
{
    for (int i = 0; i < iMs / 20; ++i)
    {
        if (PeerLines(sPart).size() > iBefore)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return PeerLines(sPart).size() > iBefore;
}

// Sends one request (a JSON line) to the peer's control socket; its answer line, "" on failure.
inline std::string PeerControl(const std::string& sRequest)
{
    const char* sPath = getenv("HX_ZWAVE_CONTROL");
    if (!sPath)
        return "";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sPath);
    std::string sAnswer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
    {
        const std::string sLine = sRequest + "\n";
        if (write(fd, sLine.data(), sLine.size()) == ssize_t(sLine.size()))
        {
            timeval tv{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            char c;
            while (read(fd, &c, 1) == 1 && c != '\n')
                sAnswer += c;
        }
    }
    close(fd);
    return sAnswer;
}
}  // namespace zwtest

#endif
