#include <gtest/gtest.h>

#include <atomic>

#include "KolderClock.h"

namespace
{
struct ClockGuard
{
    ~ClockGuard() { KolderClock::Reset(); }
};
}  // namespace

TEST(KolderClock, FrozenClockMovesOnlyWhenAdvanced)
{
    ClockGuard g;
    uint64_t mono = KolderClock::Milliseconds();
    KolderClock::Freeze(1700000000);
    EXPECT_TRUE(KolderClock::IsFrozen());
    EXPECT_EQ(KolderClock::Now(), 1700000000);
    EXPECT_GE(KolderClock::Milliseconds(), mono);
    uint64_t frozen = KolderClock::Milliseconds();

    KolderClock::Advance(180500);
    EXPECT_EQ(KolderClock::Now(), 1700000180);
    EXPECT_EQ(KolderClock::NowMs(), 1700000180500);
    EXPECT_EQ(KolderClock::Milliseconds(), frozen + 180500);
    timeval tv;
    KolderClock::NowTimeval(&tv);
    EXPECT_EQ(tv.tv_sec, 1700000180);
    EXPECT_EQ(tv.tv_usec, 500000);
}

TEST(KolderClock, AdvanceWhileRunningShiftsBothClocks)
{
    ClockGuard g;
    time_t wall = KolderClock::Now();
    uint64_t mono = KolderClock::Milliseconds();
    KolderClock::Advance(3600 * 1000);
    EXPECT_GE(KolderClock::Now(), wall + 3600);
    EXPECT_LE(KolderClock::Now(), wall + 3600 + 5);
    EXPECT_GE(KolderClock::Milliseconds(), mono + 3600 * 1000);
}

TEST(KolderClock, ResetReturnsTheWallClockButNeverTurnsTheMillisecondClockBack)
{
    uint64_t before;
    {
        ClockGuard g;
        KolderClock::Freeze(1000);
        KolderClock::Advance(10 * 60 * 1000);
        before = KolderClock::Milliseconds();
    }
    EXPECT_FALSE(KolderClock::IsFrozen());
    EXPECT_TRUE(KolderClock::IsValidTime(KolderClock::Now()));
    EXPECT_GE(KolderClock::Milliseconds(), before);
}

TEST(KolderClock, ListenersHearEveryMove)
{
    ClockGuard g;
    std::atomic<int> calls{0};
    int id = KolderClock::AddListener([&] { ++calls; });
    KolderClock::Freeze(2000000000);
    KolderClock::Advance(1);
    KolderClock::Reset();
    EXPECT_EQ(calls.load(), 3);
    KolderClock::RemoveListener(id);
    KolderClock::Advance(1);
    EXPECT_EQ(calls.load(), 3);
}

TEST(KolderClock, ValidTimeBounds)
{
    EXPECT_FALSE(KolderClock::IsValidTime(0));
    EXPECT_FALSE(KolderClock::IsValidTime(KolderClock::kMinValidTime - 1));
    EXPECT_TRUE(KolderClock::IsValidTime(KolderClock::kMinValidTime));
    EXPECT_TRUE(KolderClock::IsValidTime(1800000000));  // past January 2027
    EXPECT_FALSE(KolderClock::IsValidTime(4102444800));
}
