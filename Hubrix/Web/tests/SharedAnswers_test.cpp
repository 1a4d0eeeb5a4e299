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

// A build that reports the state it read and can be held open until the test lets it go.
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
        ++m_iEntered;
        m_cond.notify_all();
        m_cond.wait(lock, [&] { return m_iReleased >= m_iEntered; });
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
