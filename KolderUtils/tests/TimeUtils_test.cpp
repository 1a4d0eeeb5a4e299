#include <gtest/gtest.h>

#include <signal.h>
#include <pthread.h>

#include <chrono>
#include <thread>

#include "TimeUtils.h"

namespace
{
timespec TS(long s, long ns)
{
    timespec t{};
    t.tv_sec = s;
    t.tv_nsec = ns;
    return t;
}
timeval TV(long s, long us)
{
    timeval t{};
    t.tv_sec = s;
    t.tv_usec = us;
    return t;
}
void ExpectTS(const timespec& t, long s, long ns)
{
    EXPECT_EQ(t.tv_sec, s);
    EXPECT_EQ(t.tv_nsec, ns);
}
}  // namespace

TEST(TimeUtils, TimespecArithmetic)
{
    ExpectTS(TS(1, 999999999) + TS(0, 2), 2, 1);
    ExpectTS(TS(5, 100) - TS(2, 200), 2, 999999900);
    timespec t = TS(5, 100);
    t += -1L;  // milliseconds: no borrow on addition
    ExpectTS(t, 5, -999900);
    t = TS(5, 0);
    t -= 1500L;
    ExpectTS(t, 3, 500000000);
    // a - b first normalises a's upward overflow
    ExpectTS(TS(1, 1500000000) - TS(0, 0), 2, 500000000);
}

TEST(TimeUtils, TimevalArithmetic)
{
    timeval t = TV(1, 999999) + TV(0, 2);
    EXPECT_EQ(t.tv_sec, 2);
    EXPECT_EQ(t.tv_usec, 1);
    t = TV(5, 100) - TV(2, 200);
    EXPECT_EQ(t.tv_sec, 2);
    EXPECT_EQ(t.tv_usec, 999900);
    t = TV(0, 0);
    t += 2500L;
    EXPECT_EQ(t.tv_sec, 2);
    EXPECT_EQ(t.tv_usec, 500000);
}

TEST(TimeUtils, Comparisons)
{
    EXPECT_TRUE(TS(1, 5) < TS(2, 0));
    EXPECT_FALSE(TS(2, 0) < TS(1, 5));
    EXPECT_TRUE(TS(1, -5) < TS(1, 0));  // signed, not normalised
    timespec a = TS(3, 7), b = TS(3, 7);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(TV(1, 5) < TV(2, 0));
    EXPECT_TRUE(TV(2, 0) > TV(1, 999999));
    EXPECT_TRUE(TV(2, 0) != TV(2, 1));
}

TEST(TimeUtils, Conversions)
{
    ExpectTS(ms_to_timespec(1500), 1, 500000000);
    timeval tv = ms_to_timeval(1500);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
    timespec ts = TS(3, 1999);
    timespec_to_timeval(&ts, &tv);
    EXPECT_EQ(tv.tv_sec, 3);
    EXPECT_EQ(tv.tv_usec, 1);
    tv = TV(4, 25);
    timeval_to_timespec(&tv, &ts);
    ExpectTS(ts, 4, 25000);
    // Seconds beyond 2038 survive every conversion.
    ExpectTS(ms_to_timespec(4102444800000UL), 4102444800L, 0);
}

TEST(TimeUtils, ValidTimespec)
{
    struct
    {
        long s, ns, es, ens;
    } cases[] = {{4, 1500000000, 5, 500000000}, {4, 1000000000, 5, 0}, {4, 999999999, 4, 999999999}};
    for (auto& c : cases)
    {
        timespec t = TS(c.s, c.ns);
        valid_timespec(t);
        ExpectTS(t, c.es, c.ens);
    }
}

namespace
{
void NoteSignal(int) {}
}

TEST(TimeUtils, SleepKeepsItsFullLengthThroughSignals)
{
    auto t0 = std::chrono::steady_clock::now();
    Sleep(0);
    Sleep(-5);
    // Neither waits at all; the bound only tells that from a wait, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));

    struct sigaction sa{}, old{};
    sa.sa_handler = NoteSignal;
    sigaction(SIGUSR2, &sa, &old);
    pthread_t self = pthread_self();
    std::thread poker([self] {
        for (int i = 0; i < 5; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pthread_kill(self, SIGUSR2);
        }
    });
    t0 = std::chrono::steady_clock::now();
    Sleep(400);
    auto elapsed = std::chrono::steady_clock::now() - t0;
    poker.join();
    sigaction(SIGUSR2, &old, nullptr);
    EXPECT_GE(elapsed, std::chrono::milliseconds(395));
}
