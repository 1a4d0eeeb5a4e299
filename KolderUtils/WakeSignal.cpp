#include "WakeSignal.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "KolderClock.h"
#include "TimeUtils.h"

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

int WakeSignal::Waiter::Wait(const timespec& deadline)
{
    for (;;)
    {
        const uint32_t iNow = m_signal.m_iGeneration.load();
        timespec now;
        gettimeofday(&now, nullptr);
        if (iNow != m_iSeen)
        {
            m_iSeen = iNow;
            return now < deadline ? 0 : ETIMEDOUT;
        }
        if (!(now < deadline))
            return ETIMEDOUT;
        // The time left on the system's clock, waited on the real monotonic clock. When the system's
        // clock stands still (frozen in a test) the real wait ends and the loop waits again.
        const int64_t iLeftNs = int64_t(deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
        if (iLeftNs <= 0)
            return ETIMEDOUT;
        timespec left;
        left.tv_sec = time_t(iLeftNs / 1000000000LL);
        left.tv_nsec = long(iLeftNs % 1000000000LL);
        FutexWait(m_signal.m_iGeneration, m_iSeen, &left);
    }
}
