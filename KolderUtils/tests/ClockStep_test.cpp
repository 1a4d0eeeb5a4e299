// A wall clock set back or forward (as a time server does: no one is woken, the millisecond clock
// runs on) neither stretches nor cuts a wait for a span, while an alarm at a time of day follows
// the wall clock. One table of steps drives the alarm manager, the condition waits and the
// wake-up signal; the clock is frozen, so "when" is the millisecond clock since the step.
#include <gtest/gtest.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "AlarmManager.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "TempLog.h"
#include "WakeSignal.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ClockStep_test {

namespace
{
const time_t kT0 = 1700000000;
const int64_t kSpanMs = 60000;  // every wait and alarm below is due 60 s after it starts

struct Step
{
    const char* sName;
    int64_t iStepMs;          // the setting of the wall clock, right after the wait began
    int64_t iTimeOfDayDueMs;  // when the alarm at the wall-clock moment kT0 + 60 s becomes due
};

const Step kSteps[] = {
    {"back 200 s", -200000, kSpanMs + 200000},
    {"back 1 h", -3600000, kSpanMs + 3600000},
    {"forward 1 day", 86400000, 0},
};

// Records deliveries; a marker alarm (type 0) posted due now shows that everything due before it
// has been delivered, without waiting for a fixed time.
class Recorder : public HX::AlarmEvent
{
public:
    void AlarmCallback(int iType, void*) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (iType == 0)
            ++m_iMarkers;
        else
            m_delivered.insert(iType);
        m_cond.notify_all();
    }

    // The types delivered once everything due now has been.
    std::set<int> DeliveredNow(HX::AlarmManager& mgr)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        const int iWant = m_iMarkers + 1;
        g.unlock();
        mgr.AddRelativeAlarm(0, this, 0, nullptr, false, false);
        g.lock();
        EXPECT_TRUE(m_cond.wait_for(g, std::chrono::seconds(20), [&] { return m_iMarkers >= iWant; }));
        return m_delivered;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_iMarkers = 0;
    std::set<int> m_delivered;
};

class ClockStepTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        KolderClock::Freeze(kT0);
    }
    void TearDown() override
    {
        KolderClock::Reset();
        TempLogTest::TearDown();
    }

    // Moves the frozen clocks on until iMs have passed since iStartMono (waking the waiters, as
    // time passing does).
    static void AdvanceTo(uint64_t iStartMono, int64_t iMs)
    {
        const int64_t iNow = int64_t(KolderClock::Milliseconds() - iStartMono);
        if (iMs > iNow)
            KolderClock::Advance(iMs - iNow);
    }
};

TEST_F(ClockStepTest, RelativeAlarmsKeepTheirSpanAndTimeOfDayAlarmsFollowTheWallClock)
{
    enum { kRelative = 1, kTimeOfDay = 2 };
    for (const Step& step : kSteps)
    {
        SCOPED_TRACE(step.sName);
        KolderClock::Freeze(kT0);
        HX::AlarmManager mgr;
        Recorder r;
        mgr.AddRelativeAlarmMs(kSpanMs, &r, kRelative, nullptr, false, false);
        mgr.AddAbsoluteAlarm(kT0 + kSpanMs / 1000, &r, kTimeOfDay, nullptr, false, false);
        ASSERT_TRUE(mgr.Start(2, 1));
        const uint64_t iStart = KolderClock::Milliseconds();
        KolderClock::StepWall(step.iStepMs);

        const std::pair<int, int64_t> due[] = {{kRelative, kSpanMs}, {kTimeOfDay, step.iTimeOfDayDueMs}};
        std::vector<int64_t> checkpoints;
        for (const auto& d : due)
        {
            if (d.second >= 1000)
                checkpoints.push_back(d.second - 1000);
            checkpoints.push_back(d.second);
        }
        std::sort(checkpoints.begin(), checkpoints.end());
        for (int64_t iAt : checkpoints)
        {
            AdvanceTo(iStart, iAt);
            std::set<int> expected;
            for (const auto& d : due)
                if (d.second <= iAt)
                    expected.insert(d.first);
            EXPECT_EQ(r.DeliveredNow(mgr), expected) << "at " << iAt << " ms";
        }
        mgr.Stop();
    }
}

TEST_F(ClockStepTest, SpanWaitsEndWhenTheirSpanHasPassedWhateverTheStep)
{
    // The three waits for a span: a condition wait in seconds, a condition wait until a moment of
    // the millisecond clock, and a wake-up signal's wait. Each runs on its own thread and is
    // woken (and looks again) at every move of the clock.
    for (const Step& step : kSteps)
    {
        for (int iKind = 0; iKind < 3; ++iKind)
        {
            SCOPED_TRACE(std::string(step.sName) + " kind " + std::to_string(iKind));
            KolderClock::Freeze(kT0);
            kolder_pthread_mutex_t mutex("ClockStep", false);
            pthread_cond_t cond;
            pthread_cond_init(&cond, nullptr);
            mutex.Init(nullptr, &cond);
            WakeSignal signal;
            std::atomic<bool> bWaiting{false};
            auto done = std::async(std::launch::async, [&] {
                const uint64_t iDeadline = KolderClock::Milliseconds() + uint64_t(kSpanMs);
                if (iKind == 2)
                {
                    WakeSignal::Waiter waiter(signal);
                    bWaiting = true;
                    while (waiter.Wait(iDeadline) == 0)
                    {
                    }
                    return;
                }
                KolderLock lock(&mutex, __FILE__, __LINE__);
                bWaiting = true;
                if (iKind == 0)
                {
                    // A span from the call: called again after each wake-up with what is left.
                    while (KolderClock::Milliseconds() < iDeadline)
                    {
                        const int64_t iLeft = int64_t(iDeadline - KolderClock::Milliseconds());
                        lock.TimedCondWait(int(iLeft / 1000), int(iLeft % 1000) * 1000000);
                    }
                }
                else
                    while (lock.TimedCondWaitMs(iDeadline) == 0)
                    {
                    }
            });
            while (!bWaiting)
                std::this_thread::yield();
            const uint64_t iStart = KolderClock::Milliseconds();
            {
                KolderLock lock(&mutex, __FILE__, __LINE__);  // the waiter is inside its wait now
                KolderClock::StepWall(step.iStepMs);
            }
            AdvanceTo(iStart, kSpanMs - 1000);
            EXPECT_NE(done.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
            AdvanceTo(iStart, kSpanMs);
            EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            done.wait();
            pthread_cond_destroy(&cond);
        }
    }
}

TEST_F(ClockStepTest, TheStepIsSeenAgainstTheMillisecondClock)
{
    int64_t iWall = KolderClock::NowMs();
    uint64_t iMono = KolderClock::Milliseconds();
    KolderClock::Advance(5000);  // time passing is no step
    EXPECT_EQ(KolderClock::WallStepSince(iWall, iMono), 0);
    KolderClock::StepWall(-301000);
    KolderClock::Advance(30000);
    EXPECT_EQ(KolderClock::WallStepSince(iWall, iMono), -301000);
    EXPECT_EQ(KolderClock::Now(), kT0 + 5 - 301 + 30);
    EXPECT_EQ(KolderClock::WallStepSince(iWall, iMono), 0);  // measured from the last look
}
}  // namespace

}  // namespace hxt_ClockStep_test
