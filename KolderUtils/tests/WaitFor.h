// Waiting in a test for something that happens on another thread or in another process (a frame
// seen, a variable set, a job's end): the condition is polled in real time up to a bound. The
// bound is generous on purpose: a loaded two-core machine running the sanitized build can be ten
// to twenty times slower than an idle one, and a wide bound costs time only when the test fails
// anyway. A test asserts on the answer (ASSERT_TRUE(hxtest::WaitFor(...))), so that a time-out is
// reported where it happened.
//
// Not for showing that something does NOT happen: a wait like this one would then always last its
// whole bound. Such a test looks for a short fixed while (which can only pass falsely on a slow
// machine, never fail), or better, waits for a later event that would come after the unwanted one.
#ifndef KOLDERUTILS_TESTS_WAITFOR_H
#define KOLDERUTILS_TESTS_WAITFOR_H

#include <chrono>
#include <thread>
#include <utility>

namespace hxtest
{

// How long a test waits for an event by default, in milliseconds.
constexpr int kWaitForMs = 30000;

// Polls pred every 10 ms until it holds or iMs have passed; pred's last answer. fnBetween runs
// before each pause, for a test that must drive something itself meanwhile (such as handing the
// received frames on, as the alarm thread would).
template <typename Pred, typename Between>
bool WaitFor(Pred&& pred, int iMs, Between&& fnBetween)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (!pred())
    {
        if (std::chrono::steady_clock::now() >= tEnd)
            return false;
        fnBetween();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Polls pred every 10 ms until it holds or iMs have passed; pred's last answer.
template <typename Pred>
bool WaitFor(Pred&& pred, int iMs = kWaitForMs)
{
    return WaitFor(std::forward<Pred>(pred), iMs, [] {});
}

}  // namespace hxtest

#endif
