#include "UserData/WriteWatch.h"

#include <chrono>

#include "KolderClock.h"

namespace HX
{
namespace
{
// How often the watch looks at the clock while a write is under way: the clock may be moved by a
// test, which wakes no one; writes last milliseconds, so it rarely looks more than once.
const std::chrono::milliseconds kLookEvery(100);
}  // namespace

WriteWatch::WriteWatch(uint64_t iBoundMs, std::function<void(uint64_t)> onHung, std::function<void(uint64_t)> onEnded)
    : m_iBoundMs(iBoundMs), m_onHung(std::move(onHung)), m_onEnded(std::move(onEnded))
{
}

WriteWatch::~WriteWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    m_cond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteWatch::Begin()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_iBeganMs = KolderClock::Milliseconds();
        ++m_iWrite;
        m_bUnderWay = true;
        if (!m_thread.joinable() && !m_bQuit)
            m_thread = std::thread(&WriteWatch::Loop, this);
    }
    m_cond.notify_all();
}

void WriteWatch::End()
{
    uint64_t iTookMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bUnderWay = false;
        iTookMs = KolderClock::Milliseconds() - m_iBeganMs;
    }
    if (m_bHung.exchange(false) && m_onEnded)
        m_onEnded(iTookMs);
}

void WriteWatch::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    uint64_t iTold = 0;  // the last write told hung
    while (!m_bQuit)
    {
        if (!m_bUnderWay || m_iWrite == iTold)
        {
            // Idle: nothing to look at until the next write begins.
            m_cond.wait(lock, [&] { return m_bQuit || (m_bUnderWay && m_iWrite != iTold); });
            continue;
        }
        const uint64_t iNow = KolderClock::Milliseconds();
        if (iNow - m_iBeganMs < m_iBoundMs)
        {
            m_cond.wait_for(lock, kLookEvery);
            continue;
        }
        iTold = m_iWrite;
        m_bHung = true;
        lock.unlock();
        m_onHung(iNow - m_iBeganMs);
        lock.lock();
    }
}
}  // namespace HX
