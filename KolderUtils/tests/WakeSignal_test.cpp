// WakeSignal: one call releases every waiter, a change between a waiter's look and its wait is
// not missed, and the deadline runs on the clock that tests move.
#include <gtest/gtest.h>

#include <errno.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KolderClock.h"
#include "TimeUtils.h"
#include "WakeSignal.h"

namespace
{
// A deadline far enough that only a lost wake-up reaches it (the test then fails, not hangs).
uint64_t DeadlineIn(int iSeconds)
{
    return KolderClock::Milliseconds() + uint64_t(iSeconds) * 1000;
}

TEST(WakeSignalTest, OneCallReleasesEveryWaiter)
{
    WakeSignal signal;
    const int kWaiters = 50;
    const uint64_t deadline = DeadlineIn(60);
    std::atomic<int> iReady{0};
    std::vector<int> results(kWaiters, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
        threads.emplace_back([&, i] {
            WakeSignal::Waiter waiter(signal);
            ++iReady;
            results[i] = waiter.Wait(deadline);
        });
    while (iReady < kWaiters)
        Sleep(1);
    signal.WakeAll();
    for (auto& t : threads)
        t.join();
    for (int rc : results)
        EXPECT_EQ(rc, 0);
}

TEST(WakeSignalTest, AChangeAfterTheLookEndsTheWaitAtOnce)
{
    WakeSignal signal;
    WakeSignal::Waiter waiter(signal);  // made before the look at the state
    signal.WakeAll();                   // the change comes between the look and the wait
    EXPECT_EQ(waiter.Wait(DeadlineIn(60)), 0);
    // Each Wait waits for a change after the previous one.
    signal.WakeAll();
    EXPECT_EQ(waiter.Wait(DeadlineIn(60)), 0);
}

TEST(WakeSignalTest, TheWaitEndsWhenTheMovedClockPassesTheDeadline)
{
    struct ClockGuard
    {
        ~ClockGuard() { KolderClock::Reset(); }
    } guard;
    KolderClock::Freeze(1700000000);
    WakeSignal signal;
    const uint64_t deadline = DeadlineIn(5);
    std::atomic<bool> bDone{false};
    std::atomic<int> rc{-1};
    std::thread waiter([&] {
        WakeSignal::Waiter w(signal);
        // A move of the clock wakes the wait; like every caller, look again and wait on.
        do
            rc = w.Wait(deadline);
        while (rc == 0);
        bDone = true;
    });
    KolderClock::Advance(3000);
    Sleep(50);
    EXPECT_FALSE(bDone);  // 3 s of 5: still waiting on the frozen clock
    KolderClock::Advance(3000);
    waiter.join();
    EXPECT_EQ(rc, ETIMEDOUT);
}
}  // namespace
