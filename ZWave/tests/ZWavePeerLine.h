// The controller peer's line under a test root, for the tests run under tests/zwave/run.sh.
#ifndef ZWAVE_TESTS_ZWAVEPEERLINE_H
#define ZWAVE_TESTS_ZWAVEPEERLINE_H

#include <ctype.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AlarmManager.h"
#include "KolderLock.h"
#include "KolderUtils/tests/WaitFor.h"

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

// Sends one request line to the peer's control socket and returns its answer line (JSON); "" when
// no peer runs or it did not answer within 5 s.
inline std::string PeerControl(const std::string& sRequest)
{
    const char* sPath = getenv("HX_ZWAVE_CONTROL");
    if (!sPath)
        return std::string();
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sAnswer;
    if (strlen(sPath) < sizeof(addr.sun_path))
    {
        strcpy(addr.sun_path, sPath);
        const std::string sLine = sRequest + "\n";
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            write(fd, sLine.data(), sLine.size()) == ssize_t(sLine.size()))
        {
            pollfd p{fd, POLLIN, 0};
            char c;
            while (poll(&p, 1, 5000) == 1 && read(fd, &c, 1) == 1 && c != '\n')
                sAnswer += c;
        }
    }
    close(fd);
    return sAnswer;
}

// How much the peer still has under way (host requests being handled, frames between the mock
// controller and its nodes, frames to the host not yet acknowledged, answers still to be sent); 0
// when nothing more comes unless the host sends again, -1 when the peer did not answer.
inline int PeerBusy()
{
    const std::string sAnswer = PeerControl("{\"cmd\":\"busy\"}");
    const size_t i = sAnswer.find("\"busy\":");
    return i == std::string::npos ? -1 : atoi(sAnswer.c_str() + i + 7);
}

// Whether a frame the manager received waits on the alarm manager (alarm 52: held back behind a
// sending job).
inline bool FrameHeldBack(HX::AlarmManager* pAlarms)
{
    KolderLock lock(&pAlarms->m_AlarmMutex);
    for (const HX::AlarmInfo& info : pAlarms->m_listAlarmInfo)
        if (info.m_iType == 52)
            return true;
    return false;
}

// The peer's frame log from the moment of construction on: every peer test shares one log.
class PeerFrameLog
{
public:
    PeerFrameLog() : m_iSkip(All().size()) {}

    // The lines written since construction that contain sPart.
    std::vector<std::string> Lines(const std::string& sPart) const
    {
        std::vector<std::string> vect = All();
        std::vector<std::string> out;
        for (size_t i = m_iSkip; i < vect.size(); ++i)
            if (vect[i].find(sPart) != std::string::npos)
                out.push_back(vect[i]);
        return out;
    }

    static std::vector<std::string> All()
    {
        std::vector<std::string> vect;
        const char* sLog = getenv("HX_ZWAVE_LOG");
        if (!sLog)
            return vect;
        std::ifstream in(sLog);
        for (std::string s; std::getline(in, s);)
            vect.push_back(s);
        return vect;
    }

    // The bytes of a frame log line ("<time> H>C 01 03 ... REQ name").
    static std::vector<uint8_t> Bytes(const std::string& sLine)
    {
        std::vector<uint8_t> vect;
        size_t i = sLine.find(">");
        if (i == std::string::npos)
            return vect;
        i = sLine.find(' ', i);
        while (i != std::string::npos && i + 3 <= sLine.size() && isxdigit(sLine[i + 1]) && isxdigit(sLine[i + 2]) &&
               (i + 3 == sLine.size() || sLine[i + 3] == ' '))
        {
            vect.push_back(uint8_t(std::stoi(sLine.substr(i + 1, 2), nullptr, 16)));
            i += 3;
        }
        return vect;
    }

private:
    size_t m_iSkip;
};

// The lines of the whole frame log that contain sPart.
inline std::vector<std::string> PeerLines(const std::string& sPart)
{
    std::vector<std::string> out;
    for (const std::string& s : PeerFrameLog::All())
        if (s.find(sPart) != std::string::npos)
            out.push_back(s);
    return out;
}

// Waits (up to iMs) for the frame log to hold more than iBefore lines containing sPart.
inline bool PeerLogsMore(const std::string& sPart, size_t iBefore, int iMs = hxtest::kWaitForMs)
{
    return hxtest::WaitFor([&] { return PeerLines(sPart).size() > iBefore; }, iMs);
}
}  // namespace zwtest

#endif
