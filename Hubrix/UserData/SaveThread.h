// HX::SaveThread: runs the user data's saves that the central alarm thread asks for (the periodic,
// soon, retried and deferred writes) on a thread of their own, one after the other. A write whose
// flash stopped answering then holds this thread, not the alarm thread: every other alarm of the
// engine keeps running, and later saves wait here in order.
#ifndef HUBRIX_USERDATA_SAVETHREAD_H
#define HUBRIX_USERDATA_SAVETHREAD_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace HX
{
class SaveThread
{
public:
    SaveThread() = default;

    // Stop.
    ~SaveThread();

    SaveThread(const SaveThread&) = delete;
    SaveThread& operator=(const SaveThread&) = delete;

    // Queues work and waits until it is done, or until the work under way has run iWaitMs (the
    // caller goes on; the work is still done, in order). So the caller normally sees its save
    // done, and a write that hangs costs it at most iWaitMs once. After Stop the work runs on the caller's
    // thread. The thread starts with the first work.
    void Run(std::function<void()> work, int iWaitMs);

    // Runs what is queued, then ends the thread (a write that never ends holds it: the stop's
    // watchdog ends the process). Harmless when called twice.
    void Stop();

private:
    void Loop();

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_queue;  // guarded by m_mutex
    uint64_t m_iQueued = 0;                     // works queued so far; guarded by m_mutex
    uint64_t m_iDone = 0;                       // works done so far; guarded by m_mutex
    bool m_bBusy = false;                       // a work runs; guarded by m_mutex
    std::chrono::steady_clock::time_point m_busySince;  // when it began; guarded by m_mutex
    bool m_bStopped = false;                    // guarded by m_mutex
    std::thread m_thread;
};
}  // namespace HX

#endif
