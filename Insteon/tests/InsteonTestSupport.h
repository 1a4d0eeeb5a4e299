// Shared pieces of the Insteon link tests: a job handler that keeps the frames routed to it, and a
// link whose raw writes are recorded and whose receive buffer the test fills.
#ifndef INSTEON_TESTS_INSTEONTESTSUPPORT_H
#define INSTEON_TESTS_INSTEONTESTSUPPORT_H

#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonSerial.h"
#include "KolderUtils/tests/WaitFor.h"

using Bytes = std::vector<unsigned char>;

class KeepingHandler : public HX::InsteonJobHandler
{
public:
    KeepingHandler() : HX::InsteonJobHandler(nullptr) {}
    ~KeepingHandler() override
    {
        m_mapInsteonNode.clear();  // the tests' own nodes
        for (HX::InsteonFrame* p : m_frames)
            delete p;
    }
    void ReceivedFrame(HX::InsteonFrame* pFrame) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_frames.push_back(pFrame);
    }
    void FailedToReceiveFrame() override { ++m_iFailed; }
    std::vector<unsigned char> Commands()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<unsigned char> v;
        for (HX::InsteonFrame* p : m_frames)
            v.push_back(p->GetCommandID());
        return v;
    }
    std::mutex m_mutex;
    std::vector<HX::InsteonFrame*> m_frames;
    std::atomic<int> m_iFailed{0};
};

class RecordingLink : public HX::InsteonSerial
{
public:
    using HX::InsteonSerial::InsteonSerial;
    using HX::InsteonSerial::Send;
    int Send(const unsigned char* pBuffer, int iLength) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_writes.emplace_back(pBuffer, pBuffer + iLength);
        }
        if (m_fnOnWrite)
            m_fnOnWrite();
        return iLength;
    }
    // Runs on the sending thread after each write is recorded: a modem that answers at once.
    std::function<void()> m_fnOnWrite;
    // What the receive thread does after a read: append, then parse.
    void Feed(const Bytes& bytes)
    {
        unsigned int n = std::min<unsigned int>(unsigned(bytes.size()), m_iFreeSpace);
        memcpy(m_pReceiveBuffer + m_iBytesHeld, bytes.data(), n);
        m_iBytesHeld += n;
        ReceiveData();
    }
    size_t Writes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_writes.size();
    }
    std::mutex m_mutex;
    std::vector<Bytes> m_writes;
};

// The modem simulator (tests/insteon_plm_sim.py with tests/insteon/default.json) on the modem's
// end of a pty pair, with its control socket.
class PlmSim
{
public:
    ~PlmSim() { Stop(); }
    // sTable: the simulator's JSON table (the default one when empty).
    bool Start(const std::string& sModemPort, const std::string& sControl, const std::string& sTable = "")
    {
        std::string sTablePath = sTable.empty() ? std::string(HX_INSTEON_SIM_TABLE) : sTable;
        m_sControl = sControl;
        m_pid = fork();
        if (m_pid == 0)
        {
            // The interpreter the build found, by its full path as argv[0] as well: given a bare
            // name, Python looks itself up on PATH and takes that installation's libraries.
            execl(HX_PYTHON3, HX_PYTHON3, HX_INSTEON_SIM, "--port", sModemPort.c_str(), "--table",
                  sTablePath.c_str(), "--control", m_sControl.c_str(), "--time", "120", static_cast<char*>(nullptr));
            _exit(127);
        }
        // A simulator that ended (a missing module, a bad table) fails the start at once; its
        // complaint is on the test's stderr.
        bool bEnded = false;
        bool bUp = hxtest::WaitFor([&] {
            if (std::filesystem::exists(m_sControl))
                return true;
            bEnded = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            return bEnded;
        });
        if (bEnded)
            m_pid = -1;
        return bUp && !bEnded;
    }
    void Stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    // One control command; the simulator's one-line answer.
    std::string Control(const std::string& sCommand)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", m_sControl.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        {
            close(fd);
            return "";
        }
        std::string s = sCommand + "\n";
        (void)!write(fd, s.data(), s.size());
        shutdown(fd, SHUT_WR);
        std::string sOut;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0)
            sOut.append(buf, size_t(n));
        close(fd);
        return sOut;
    }
    std::string m_sControl;
    pid_t m_pid = -1;
};

#endif
