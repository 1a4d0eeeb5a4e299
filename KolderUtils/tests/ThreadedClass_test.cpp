#include <gtest/gtest.h>

#include <atomic>

#include "KolderLock.h"
#include "TempLog.h"
#include "ThreadedClass.h"
#include "TimeUtils.h"

namespace
{
// A loop that sleeps on the object's condition until told to quit, as the job handlers do.
class Sleeper : public nsThreadedClass::ThreadedClass
{
public:
    ~Sleeper() override { StopThread(-1); }
    void Run() override
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        KolderLock again(&m_ThreadMutex, __FILE__, __LINE__);  // recursive
        again.Release();
        ++m_iRuns;
        while (!m_bQuit)
            lock.CondWait();
    }
    std::atomic<int> m_iRuns{0};
};

// Stops itself from inside Run.
class SelfStopper : public nsThreadedClass::ThreadedClass
{
public:
    ~SelfStopper() override { StopThread(-1); }
    void Run() override { m_bResult = StopThread(-1); }
    std::atomic<bool> m_bResult{true};
};
}  // namespace

TEST_F(TempLogTest, ThreadedClassStartsStopsAndRestarts)
{
    Sleeper s;
    EXPECT_TRUE(s.StopThread(-1));  // no thread: nothing to stop
    s.m_bQuit = false;
    ASSERT_TRUE(s.StartThread());
    EXPECT_FALSE(s.StartThread());  // one thread at a time
    EXPECT_TRUE(s.StopThread(-1));
    EXPECT_FALSE(s.ThreadRunning());
    EXPECT_TRUE(s.m_bQuit);

    s.m_bQuit_set(false, "test");
    ASSERT_TRUE(s.StartThread());
    EXPECT_TRUE(s.StopThread(5));
    EXPECT_EQ(s.m_iRuns, 2);
}

TEST_F(TempLogTest, ThreadedClassStopFromOwnThreadDoesNotWait)
{
    SelfStopper s;
    ASSERT_TRUE(s.StartThread());
    EXPECT_TRUE(s.StopThread(-1));  // joins the thread that asked to stop
    EXPECT_FALSE(s.m_bResult);      // it could not have waited for itself
}
