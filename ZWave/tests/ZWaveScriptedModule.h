// The module at the far end of a pseudo-terminal, played by a test: it splits what the host writes
// into units and answers each data frame as the test's script says; and a clock mover for waits of
// seconds on the system's clock.
#ifndef ZWAVE_TESTS_ZWAVESCRIPTEDMODULE_H
#define ZWAVE_TESTS_ZWAVESCRIPTEDMODULE_H

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "KolderClock.h"
#include "ZWave/ZWaveSerial.h"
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
    Bytes b = {0x01, uint8_t(payload.size() + 3), cType, cFunction};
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
    }
    ~ScriptedModule()
    {
        m_bStop = true;
        m_thread.join();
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
    void Write(const Bytes& b) { m_pLine->WriteA(b); }

private:
    void Run()
    {
        const Clock::time_point t0 = Clock::now();
        Bytes stream;
        while (!m_bStop)
        {
            Bytes in = m_pLine->ReadA(1, 20);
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
                }
            }
        }
    }

    PtyPair* m_pLine;
    Script m_script;
    std::atomic<bool> m_bStop{false};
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

// Holds the clock and moves it 100 ms every 2 ms for its lifetime, so that waits of seconds on
// the system's clock pass in a fraction of the time.
class ClockMover
{
public:
    ClockMover()
    {
        KolderClock::Freeze(1700000000);
        m_thread = std::thread([this] {
            while (!m_bStop)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                KolderClock::Advance(100);
            }
        });
    }
    ~ClockMover()
    {
        m_bStop = true;
        m_thread.join();
        KolderClock::Reset();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace zwtest

#endif
