// The simulated Bluetooth LE peripheral (blesim.py) for C++ tests: started under a test root,
// driven through its control socket, stopped with the fixture. Also a way to run GLib's default
// main context on the test's own thread until a condition holds.
#ifndef TESTS_BLESIM_BLESIM_H
#define TESTS_BLESIM_BLESIM_H

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/SimProcess.h"

namespace hxtest
{
class BleSim
{
public:
    ~BleSim() { Stop(); }

    // Starts the peripheral with the address sAddress under sRoot (one started earlier by this
    // object is stopped first); extra arguments are passed on ("--mtu", "100", "--adapter", ...).
    // True once it listens.
    bool Start(const std::string& sRoot, const std::string& sAddress, const std::vector<std::string>& vectExtra = {})
    {
        Stop();
        m_sCtl = sRoot + "/tmp/blesim/" + sAddress + ".ctl";
        std::vector<std::string> args = {HX_PYTHON3, HX_BLESIM, "--root", sRoot, "--address", sAddress};
        args.insert(args.end(), vectExtra.begin(), vectExtra.end());
        return StartSimProcess(args, m_pid);
    }

    void Stop() { StopSimProcess(m_pid); }

    // One control command (a JSON object) and its one-line answer.
    std::string Control(const std::string& sJson)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof(sa.sun_path), "%s", m_sCtl.c_str());
        std::string sReply;
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0)
        {
            const std::string sLine = sJson + "\n";
            if (write(fd, sLine.data(), sLine.size()) == ssize_t(sLine.size()))
            {
                char buf[4096];
                ssize_t n;
                while (sReply.find('\n') == std::string::npos && (n = read(fd, buf, sizeof(buf))) > 0)
                    sReply.append(buf, size_t(n));
            }
        }
        close(fd);
        return sReply;
    }

    // True when the peripheral has received (or sent, with "out") the PDU given in hex.
    bool Saw(const std::string& sHexPdu, const char* sDirection = "in")
    {
        return Control("{\"cmd\":\"log\"}").find("\"" + std::string(sDirection) + " " + sHexPdu + "\"") !=
               std::string::npos;
    }

private:
    pid_t m_pid = -1;
    std::string m_sCtl;
};

#ifdef HX_HCISIM
// The simulated controller (hcisim.py) standing for adapter hci<iDevice> under a test root, with
// its script of advertising events (JSON) and its log of the packets both ways.
class HciSim
{
public:
    ~HciSim() { Stop(); }

    bool Start(const std::string& sRoot, const std::string& sScript, int iDevice = 0)
    {
        Stop();
        const std::string sDir = sRoot + "/tmp/blesim";
        mkdir((sRoot + "/tmp").c_str(), 0755);
        mkdir(sDir.c_str(), 0755);
        const std::string sScriptFile = sDir + "/hci" + std::to_string(iDevice) + ".json";
        m_sLog = sDir + "/hci" + std::to_string(iDevice) + ".log";
        unlink(m_sLog.c_str());
        FILE* f = fopen(sScriptFile.c_str(), "w");
        if (!f)
            return false;
        fputs(sScript.c_str(), f);
        fclose(f);
        return StartSimProcess({HX_PYTHON3, HX_HCISIM, "--root", sRoot, "--device", std::to_string(iDevice),
                                "--script", sScriptFile, "--log", m_sLog},
                               m_pid);
    }

    void Stop() { StopSimProcess(m_pid); }

    // The packets of the log, in order: "in <hex>" (received) and "out <hex>" (sent).
    std::vector<std::string> Log() const
    {
        std::vector<std::string> vect;
        FILE* f = fopen(m_sLog.c_str(), "r");
        if (!f)
            return vect;
        char sLine[1024];
        while (fgets(sLine, sizeof(sLine), f))
        {
            std::string s(sLine);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            vect.push_back(s);
        }
        fclose(f);
        return vect;
    }

    // The commands received, in order (hex, packet type first).
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> vect;
        for (const std::string& s : Log())
            if (s.compare(0, 3, "in ") == 0)
                vect.push_back(s.substr(3));
        return vect;
    }

private:
    pid_t m_pid = -1;
    std::string m_sLog;
};
#endif

// Runs GLib's default main context on this thread until bDone() or iTimeoutMs; bDone()'s result.
inline bool RunLoopUntil(const std::function<bool()>& bDone, int iTimeoutMs = 5000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    while (!bDone() && std::chrono::steady_clock::now() < tEnd)
        if (!g_main_context_iteration(nullptr, FALSE))
            usleep(2000);
    return bDone();
}
}  // namespace hxtest

#endif
