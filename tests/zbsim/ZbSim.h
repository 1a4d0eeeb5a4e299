// The Zigbee coordinator simulator (tests/zbsim/zbsim.py) as a C++ test fixture part: starts it
// on a pseudo-terminal under a folder, talks to its control socket, reads its frame log, and stops
// it. The simulator runs with Debian's python3, which has zigpy.
#ifndef TESTS_ZBSIM_ZBSIM_H
#define TESTS_ZBSIM_ZBSIM_H

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "JsonObject.h"
#include "KolderUtils/tests/WaitFor.h"

extern char** environ;

namespace hxtest
{
class ZbSim
{
public:
    ZbSim() = default;
    ~ZbSim() { Stop(); }
    ZbSim(const ZbSim&) = delete;
    ZbSim& operator=(const ZbSim&) = delete;

    // Starts the simulator with the device table sDevices (JSON text): its pseudo-terminal is
    // linked at sPort, its state file, control socket and frame log lie in sDir (the state file
    // survives Stop, so a new Start resumes the same coordinator). True once it answers.
    bool Start(const std::string& sDir, const std::string& sPort, const std::string& sDevices)
    {
        m_sDir = sDir;
        m_sControl = sDir + "/zbsim.ctl";
        std::string sTable = sDir + "/zbsim_devices.json";
        if (FILE* f = fopen(sTable.c_str(), "w"))
        {
            fputs(sDevices.c_str(), f);
            fclose(f);
        }
        std::string sScript = std::string(HX_ZBSIM_DIR) + "/zbsim.py";
        std::string sState = sDir + "/zbsim_state.json", sLog = sDir + "/zbsim_frames.jsonl";
        const char* argv[] = {HX_PYTHON3, sScript.c_str(), "--port", sPort.c_str(), "--state", sState.c_str(),
                              "--devices", sTable.c_str(), "--control", m_sControl.c_str(), "--log", sLog.c_str(),
                              "--lifetime", "300", nullptr};
        if (posix_spawn(&m_pid, HX_PYTHON3, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        return hxtest::WaitFor(
            [&] { return access(sPort.c_str(), F_OK) == 0 && Command("{\"cmd\": \"state\"}")["ok"].getBoolean(); });
    }

    // Asks the simulator to stop and waits for it (killing it after 5 s).
    void Stop()
    {
        if (m_pid <= 0)
            return;
        Command("{\"cmd\": \"stop\"}");
        for (int i = 0; i < 100; i++)
        {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            {
                m_pid = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

    // One control request (a JSON object) and its answer; a null object when the simulator cannot
    // be reached.
    json::JsonObject Command(const std::string& sRequest)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", m_sControl.c_str());
        std::string sAnswer;
        if (fd >= 0 && connect(fd, (struct sockaddr*)&addr, sizeof(addr)) == 0)
        {
            std::string sLine = sRequest + "\n";
            if (write(fd, sLine.data(), sLine.size()) == (ssize_t)sLine.size())
            {
                char buf[65536];
                ssize_t n;
                while (sAnswer.find('\n') == std::string::npos && (n = read(fd, buf, sizeof(buf))) > 0)
                    sAnswer.append(buf, n);
            }
        }
        if (fd >= 0)
            close(fd);
        return sAnswer.empty() ? json::JsonObject() : json::JsonObject::parse(sAnswer);
    }

    // The frame log so far: an array of entries with "dir" ("rx" from the library, "tx" to it),
    // "type", the record's fields and "hex".
    json::JsonObject Log() { return Command("{\"cmd\": \"log\"}")["log"]; }

    // The entries of the log of a type and direction.
    std::vector<json::JsonObject> Entries(const std::string& sType, const std::string& sDir = "rx")
    {
        std::vector<json::JsonObject> v;
        json::JsonObject log = Log();
        for (int i = 0; i < log.arrayLength(); i++)
            if (log[i]["type"].getString() == sType && log[i]["dir"].getString() == sDir)
                v.push_back(log[i]);
        return v;
    }

private:
    pid_t m_pid = 0;
    std::string m_sDir;
    std::string m_sControl;
};
}  // namespace hxtest

#endif
