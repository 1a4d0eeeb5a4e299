#include "WakeSignal.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "KolderClock.h"

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the counter itself");

void WakeSignal::FutexWait(std::atomic<uint32_t>& word, uint32_t iSeen, const timespec* pTimeout)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, iSeen, pTimeout, nullptr, 0);
}

void WakeSignal::FutexWakeAll(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

WakeSignal::WakeSignal() : m_iClockListener(KolderClock::AddListener([this] { WakeAll(); })) {}

WakeSignal::~WakeSignal()
{
    KolderClock::RemoveListener(m_iClockListener);
}

void WakeSignal::WakeAll()
{
    // Both sequentially consistent: a Waiter that this call finds absent registered after the
    // raise, so it reads the raised counter and never sleeps on the old one.
    m_iGeneration.fetch_add(1);
    if (m_iWaiters.load() > 0)
        FutexWakeAll(m_iGeneration);
}

WakeSignal::Waiter::Waiter(WakeSignal& signal) : m_signal(signal)
{
    m_signal.m_iWaiters.fetch_add(1);
    m_iSeen = m_signal.m_iGeneration.load();
}

WakeSignal::Waiter::~Waiter()
{
    m_signal.m_iWaiters.fetch_sub(1);
}

int WakeSignal::Waiter::Wait(uint64_t iDeadlineMs)
{
    for (;;)
    {
        const uint32_t iNow = m_signal.m_iGeneration.load();
        const int64_t iLeftMs = int64_t(iDeadlineMs) - int64_t(KolderClock::Milliseconds());
        if (iNow != m_iSeen)
        {
            m_iSeen = iNow;
            return iLeftMs > 0 ? 0 : ETIMEDOUT;
        }
        if (iLeftMs <= 0)
            return ETIMEDOUT;
        // The futex's time-out is relative and measured on the monotonic clock, which a setting of
        // the wall clock does not move. When KolderClock stands still (frozen in a test) the real
        // wait ends and the loop waits again.
        timespec left;
        left.tv_sec = time_t(iLeftMs / 1000);
        left.tv_nsec = long(iLeftMs % 1000) * 1000000L;
        FutexWait(m_signal.m_iGeneration, m_iSeen, &left);
    }
}
