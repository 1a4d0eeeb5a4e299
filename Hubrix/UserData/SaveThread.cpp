#include "UserData/SaveThread.h"

#include <chrono>

namespace HX
{
SaveThread::~SaveThread()
{
    Stop();
}

void SaveThread::Run(std::function<void()> work, int iWaitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bStopped)
    {
        lock.unlock();
        work();
        return;
    }
    m_queue.push_back(std::move(work));
    const uint64_t iMine = ++m_iQueued;
    if (!m_thread.joinable())
        m_thread = std::thread(&SaveThread::Loop, this);
    m_cond.notify_all();
    // The wait is counted from when the work under way began: a write that takes long (a flash
    // that stopped answering) holds the callers for iWaitMs once, and the next ones queue behind it
    // without waiting again.
    const auto wait = std::chrono::milliseconds(iWaitMs);
    for (;;)
    {
        if (m_iDone >= iMine)
            return;
        const auto now = std::chrono::steady_clock::now();
        const auto limit = (m_bBusy ? m_busySince : now) + wait;
        if (now >= limit)
            return;
        m_cond.wait_until(lock, limit);
    }
}

void SaveThread::Stop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bStopped)
        return;
    m_bStopped = true;
    m_cond.notify_all();
    if (!m_thread.joinable())
        return;
    lock.unlock();
    m_thread.join();
}

void SaveThread::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_cond.wait(lock, [&] { return m_bStopped || !m_queue.empty(); });
        if (m_queue.empty())
            return;  // stopped, and everything queued is done
        std::function<void()> work = std::move(m_queue.front());
        m_queue.pop_front();
        m_bBusy = true;
        m_busySince = std::chrono::steady_clock::now();
        lock.unlock();
        work();
        lock.lock();
        m_bBusy = false;
        ++m_iDone;
        m_cond.notify_all();
    }
}
}  // namespace HX
