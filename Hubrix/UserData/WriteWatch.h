// HX::WriteWatch: tells, from a thread of its own, that a write marked as begun has not ended
// within a bound. A write whose flash stopped answering holds its thread in the kernel, where no
// time-out reaches it: only a thread that does not wait for it can notice.
#ifndef HUBRIX_USERDATA_WRITEWATCH_H
#define HUBRIX_USERDATA_WRITEWATCH_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace HX
{
class WriteWatch
{
public:
    // onHung(ms) runs on the watch's thread, once for each write still under way iBoundMs after it
    // began (KolderClock's milliseconds, so a test that moves the clock moves the bound);
    // onEnded(ms) runs on the writing thread when such a write ends after all. Neither may call
    // Begin or End. The thread starts with the first write.
    WriteWatch(uint64_t iBoundMs, std::function<void(uint64_t)> onHung, std::function<void(uint64_t)> onEnded);

    // Ends the thread, waiting for a callback in progress.
    ~WriteWatch();

    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // A write begins (one at a time: the caller holds its write mutex) and ends.
    void Begin();
    void End();

    // True from the onHung of a write until it ends.
    bool Hung() const { return m_bHung; }

private:
    void Loop();

    const uint64_t m_iBoundMs;
    const std::function<void(uint64_t)> m_onHung;
    const std::function<void(uint64_t)> m_onEnded;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    uint64_t m_iBeganMs = 0;   // KolderClock ms when the write under way began
    uint64_t m_iWrite = 0;     // counts the writes begun; guarded by m_mutex
    bool m_bUnderWay = false;  // guarded by m_mutex
    bool m_bQuit = false;      // guarded by m_mutex
    std::atomic<bool> m_bHung{false};
    std::thread m_thread;
};
}  // namespace HX

#endif
