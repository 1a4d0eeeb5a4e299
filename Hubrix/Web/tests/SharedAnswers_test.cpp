// SharedAnswers: a request never takes the answer of a build that began before it arrived, the
// requests that arrive during a build share the next one, and nothing stays behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Web/SharedAnswers.h"

namespace
{
using HX::SharedAnswers;

// Long enough for any loaded machine; only reached when a test is already failing.
constexpr auto kBound = std::chrono::seconds(60);

// A build that reports the state it read and can be held open until the test lets it go. A build
// the test did not expect is let go after kBound, so the test fails on its counts instead of hanging.
class HeldBuild
{
public:
    SharedAnswers::Answer operator()()
    {
        SharedAnswers::Answer a;
        a.iResult = 1;
        a.bText = true;
        a.sText = std::to_string(m_iState.load());  // read first, as a handler reads the model
        std::unique_lock<std::mutex> lock(m_mutex);
        const int iMine = ++m_iEntered;
        m_cond.notify_all();
        m_cond.wait_for(lock, kBound, [&] { return m_iReleased >= iMine; });
        return a;
    }
    void WaitEntered(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [&] { return m_iEntered >= n; });
    }
    void ReleaseOne()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_iReleased;
        m_cond.notify_all();
    }
    std::atomic<int> m_iState{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_iEntered = 0;
    int m_iReleased = 0;
};

// Waits until n calls of the form sKey are inside Get: a sleep cannot promise that threads started
// under load have arrived, and a late one would lead a build the test never releases.
void WaitInFlight(const SharedAnswers& shared, const std::string& sKey, int n)
{
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (shared.CallsInFlight(sKey) < n && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(shared.CallsInFlight(sKey), n);
}

TEST(SharedAnswersTest, ARequestArrivingDuringABuildGetsTheNextOneAndSeesTheChange)
{
    SharedAnswers shared;
    HeldBuild build;
    auto fn = [&] { return build(); };
    std::string sFirst, sSecond;
    std::thread first([&] { sFirst = shared.Get("status", fn)->sText; });
    build.WaitEntered(1);  // the first build has read state 0 and is still running
    build.m_iState = 1;    // a change, then a request of the same form
    std::thread second([&] { sSecond = shared.Get("status", fn)->sText; });
    WaitInFlight(shared, "status", 2);  // the second request waits while the first build runs
    build.ReleaseOne();
    build.WaitEntered(2);
    build.ReleaseOne();
    first.join();
    second.join();
    EXPECT_EQ(sFirst, "0");
    EXPECT_EQ(sSecond, "1") << "a stale answer: the build had read the state before the request came";
    EXPECT_EQ(shared.Builds(), 2u);
    EXPECT_EQ(shared.FormsInFlight(), 0u);
}

TEST(SharedAnswersTest, RequestsArrivingDuringOneBuildShareTheNextAndOtherFormsDoNotWait)
{
    SharedAnswers shared;
    HeldBuild build;
    auto fn = [&] { return build(); };
    std::thread first([&] { shared.Get("sdata", fn); });
    build.WaitEntered(1);
    build.m_iState = 7;
    const int kWaiters = 8;
    std::vector<std::string> answers(kWaiters);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&, i] { answers[i] = shared.Get("sdata", fn)->sText; });
    // Another form builds on its own while "sdata" is held.
    EXPECT_EQ(shared.Get("other", [] {
        SharedAnswers::Answer a;
        a.sText = "x";
        return a;
    })->sText,
              "x");
    WaitInFlight(shared, "sdata", 1 + kWaiters);  // every waiter came during the first build
    build.ReleaseOne();
    build.WaitEntered(2);
    build.ReleaseOne();
    first.join();
    for (auto& t : waiters)
        t.join();
    for (const std::string& s : answers)
        EXPECT_EQ(s, "7");
    EXPECT_EQ(shared.Builds(), 3u) << "the eight waiters share one build";
    EXPECT_EQ(shared.FormsInFlight(), 0u);
}

TEST(SharedAnswersTest, ABuildThatThrowsAnswersNotHandled)
{
    SharedAnswers shared;
    auto pAnswer = shared.Get("x", []() -> SharedAnswers::Answer { throw std::runtime_error("no memory"); });
    EXPECT_EQ(pAnswer->iResult, 0);
    EXPECT_FALSE(pAnswer->bText);
}

TEST(SharedAnswersTest, OnlyThreadsInAScopeShare)
{
    EXPECT_FALSE(SharedAnswers::MayShare());
    {
        SharedAnswers::ThreadScope scope;
        EXPECT_TRUE(SharedAnswers::MayShare());
        bool bOther = true;
        std::thread([&] { bOther = SharedAnswers::MayShare(); }).join();
        EXPECT_FALSE(bOther);
    }
    EXPECT_FALSE(SharedAnswers::MayShare());
}
}  // namespace
