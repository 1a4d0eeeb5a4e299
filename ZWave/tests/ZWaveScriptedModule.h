// The module at the far end of a pseudo-terminal, played by a test: it splits what the host writes
// into units and answers each data frame as the test's script says; and a clock mover for waits of
// seconds on the system's clock, which moves it only while nothing is on its way.
#ifndef ZWAVE_TESTS_ZWAVESCRIPTEDMODULE_H
#define ZWAVE_TESTS_ZWAVESCRIPTEDMODULE_H

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KolderClock.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "tests/PtyPair.h"

namespace zwtest
{
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A data frame as the module writes it, checksum included.
inline Bytes Frame(uint8_t cType, uint8_t cFunction, const Bytes& payload)
{
    // Reserved first: gcc's bounds check cannot follow a four-byte list that insert reallocates.
    Bytes b;
    b.reserve(payload.size() + 5);
    b.insert(b.end(), {0x01, uint8_t(payload.size() + 3), cType, cFunction});
    b.insert(b.end(), payload.begin(), payload.end());
    b.push_back(HX::ZWaveSerial::CheckSum(b.data() + 1, unsigned(b.size() - 1)));
    return b;
}

// The module at the far end of the line, played by the test: it splits what the host writes into
// units, notes when each data frame came, and answers each data frame as the script says.
class ScriptedModule
{
public:
    struct Reply
    {
        int iDelayMs;
        Bytes bytes;
    };
    using Script = std::function<std::vector<Reply>(int iFrame, const Bytes& frame)>;

    ScriptedModule(PtyPair* pLine, Script script) : m_pLine(pLine), m_script(std::move(script))
    {
        m_thread = std::thread([this] { Run(); });
        std::lock_guard<std::mutex> g(RegistryMutex());
        Registry().push_back(this);
    }
    ~ScriptedModule()
    {
        {
            std::lock_guard<std::mutex> g(RegistryMutex());
            Registry().erase(std::find(Registry().begin(), Registry().end(), this));
        }
        m_bStop = true;
        m_thread.join();
    }
    // True when every module alive is settled (see Settled); their marks are added to *pMarks.
    static bool AllSettled(std::vector<uint64_t>* pMarks)
    {
        std::lock_guard<std::mutex> g(RegistryMutex());
        bool bSettled = true;
        for (ScriptedModule* pModule : Registry())
            bSettled = pModule->Settled(pMarks) && bSettled;
        return bSettled;
    }
    // The host's data frames and when each came (ms since the module started).
    std::vector<std::pair<int64_t, Bytes>> Frames()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_frames;
    }
    Bytes Singles()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_singles;
    }
    void Write(const Bytes& b)
    {
        m_pLine->WriteA(b);
        ++m_iActivity;
    }

private:
    void Run()
    {
        const Clock::time_point t0 = Clock::now();
        Bytes stream;
        while (!m_bStop)
        {
            Bytes in = m_pLine->ReadA(1, 20);
            if (!in.empty())
            {
                m_bBusy = true;
                ++m_iActivity;
            }
            stream.insert(stream.end(), in.begin(), in.end());
            while (!stream.empty())
            {
                if (stream[0] != 0x01)
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_singles.push_back(stream[0]);
                    stream.erase(stream.begin());
                    continue;
                }
                if (stream.size() < 2 || stream.size() < size_t(stream[1]) + 2)
                    break;
                Bytes frame(stream.begin(), stream.begin() + stream[1] + 2);
                stream.erase(stream.begin(), stream.begin() + stream[1] + 2);
                int iFrame;
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_frames.emplace_back(MsSince(t0), frame);
                    iFrame = int(m_frames.size()) - 1;
                }
                for (const Reply& r : m_script(iFrame, frame))
                {
                    if (r.iDelayMs)
                        std::this_thread::sleep_for(std::chrono::milliseconds(r.iDelayMs));
                    m_pLine->WriteA(r.bytes);
                    ++m_iActivity;
                }
            }
            // Part of a frame: its rest is still on its way.
            m_bBusy = !stream.empty();
        }
    }

    // True while this module holds no part of a frame and is not answering one, no byte waits
    // unread at either end of its line, and socat holds none in passage. Adds marks that change
    // whenever the module reads or writes or socat passes anything on, so that two looks with the
    // same marks saw nothing happen between them.
    bool Settled(std::vector<uint64_t>* pMarks)
    {
        const uint64_t iActivity = m_iActivity;
        uint64_t iRelayNs = 0;
        const bool bSettled = !m_bBusy && m_pLine->Unread() == 0 && m_pLine->RelayIdle(&iRelayNs);
        pMarks->push_back(iActivity);
        pMarks->push_back(iRelayNs);
        return bSettled && m_iActivity == iActivity;
    }

    static std::mutex& RegistryMutex()
    {
        static std::mutex s_mutex;
        return s_mutex;
    }
    static std::vector<ScriptedModule*>& Registry()
    {
        static std::vector<ScriptedModule*> s_vect;
        return s_vect;
    }

    PtyPair* m_pLine;
    Script m_script;
    std::atomic<bool> m_bStop{false};
    // Set from the moment the module read bytes until it has answered them.
    std::atomic<bool> m_bBusy{false};
    // Counts the module's reads and writes.
    std::atomic<uint64_t> m_iActivity{0};
    std::mutex m_mutex;
    std::vector<std::pair<int64_t, Bytes>> m_frames;
    Bytes m_singles;
    std::thread m_thread;
};

// The host's data frames with function id cFunction that the module has seen.
inline size_t Count(ScriptedModule& module, uint8_t cFunction)
{
    size_t n = 0;
    for (const auto& frame : module.Frames())
        if (frame.second.size() > 3 && frame.second[3] == cFunction)
            ++n;
    return n;
}

// Until the module has seen at least n data frames (with function id cFunction, or any when 0),
// for at most 20 s: the module's thread may read late on a loaded machine. True when it has.
inline bool WaitForFrames(ScriptedModule& module, size_t n, uint8_t cFunction = 0)
{
    for (int i = 0; i < 2000; ++i)
    {
        if ((cFunction ? Count(module, cFunction) : module.Frames().size()) >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Holds the clock and moves it 100 ms at a time for its lifetime, so that waits of seconds on the
// system's clock pass in a fraction of the time.
//
// It moves the clock only while nothing is on its way that the code under test would still see
// before its deadline: every other thread of the test program sleeps (none is running or waiting
// for a processor: the link's receive thread has handed on what it read, the waiter has seen it),
// every scripted module is settled and its line quiet, and two looks a millisecond apart found the
// same. On a loaded machine a thread may wait tens of milliseconds for a processor; a clock moved
// by the real time alone would run seconds ahead of it and time out an answer already on its way.
// A silent line is quiet too, so a module that never answers still lets the waits run out.
class ClockMover
{
public:
    ClockMover()
    {
        KolderClock::Freeze(1700000000);
        m_thread = std::thread([this] { Run(); });
    }
    ~ClockMover()
    {
        m_bStop = true;
        m_thread.join();
        KolderClock::Reset();
    }

private:
    void Run()
    {
        const long iSelf = long(syscall(SYS_gettid));
        std::vector<uint64_t> lastMarks;
        bool bLastSettled = false;
        while (!m_bStop)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::vector<uint64_t> marks;
            const bool bSettled = OthersAsleep(iSelf) && ScriptedModule::AllSettled(&marks);
            // What a move wakes is running (or done) by the next look.
            if (bSettled && bLastSettled && marks == lastMarks)
                KolderClock::Advance(100);
            bLastSettled = bSettled;
            lastMarks = std::move(marks);
        }
    }

    // True when every thread of this program but iSelf sleeps.
    static bool OthersAsleep(long iSelf)
    {
        DIR* pDir = opendir("/proc/self/task");
        if (!pDir)
            return true;
        bool bAsleep = true;
        while (dirent* pEntry = readdir(pDir))
        {
            if (pEntry->d_name[0] == '.' || atol(pEntry->d_name) == iSelf)
                continue;
            // A thread that ended meanwhile leaves nothing to read, and nothing to wait for.
            const char cState = PtyPair::TaskState(std::string("/proc/self/task/") + pEntry->d_name + "/stat");
            if (cState != 0 && cState != 'S')
            {
                bAsleep = false;
                break;
            }
        }
        closedir(pDir);
        return bAsleep;
    }

    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace zwtest

#endif
