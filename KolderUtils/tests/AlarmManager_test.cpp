#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "AlarmManager.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "TempLog.h"
#include "TimeUtils.h"

namespace
{
const time_t kT0 = 1700000000;

// Records every delivery; an optional hook runs inside the callback.
class Recorder : public HX::AlarmEvent
{
public:
    void AlarmCallback(int iType, void* pData) override
    {
        if (m_hook)
            m_hook(iType, pData);
        std::lock_guard<std::mutex> g(m_mutex);
        m_types.push_back(iType);
        m_cond.notify_all();
    }

    // Waits (bounded, not timed) until n deliveries were seen; false when they never came.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cond.wait_for(g, std::chrono::seconds(20), [&] { return m_types.size() >= n; });
    }

    std::vector<int> Types()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_types;
    }

    std::function<void(int, void*)> m_hook;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<int> m_types;
};

class AlarmManagerTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        KolderClock::Freeze(kT0);
    }
};

TEST_F(AlarmManagerTest, DeliversInDueOrderAsTheClockMoves)
{
    HX::AlarmManager mgr;
    Recorder r;
    mgr.AddRelativeAlarm(30, &r, 1, nullptr, false, false);
    mgr.AddAbsoluteAlarm(kT0 + 10, &r, 2, nullptr, false, true);
    mgr.AddRelativeAlarm(10, &r, 3, nullptr, true, false);  // same moment as 2, posted later
    mgr.AddRelativeAlarm(0, &r, 4, nullptr, false, false);
    mgr.AddRelativeAlarmMs(9500, &r, 5, nullptr, false, false);  // between the marker and 2
    ASSERT_TRUE(mgr.Start(2, 1));
    ASSERT_TRUE(r.WaitFor(1));

    // A marker due now is delivered before anything that is still a second away.
    KolderClock::Advance(9000);
    mgr.AddRelativeAlarm(0, &r, 99, nullptr, false, false);
    ASSERT_TRUE(r.WaitFor(2));
    EXPECT_EQ(r.Types(), (std::vector<int>{4, 99}));

    KolderClock::Advance(500);
    ASSERT_TRUE(r.WaitFor(3));
    EXPECT_EQ(r.Types(), (std::vector<int>{4, 99, 5}));
    KolderClock::Advance(500);
    ASSERT_TRUE(r.WaitFor(5));
    KolderClock::Advance(20000);
    ASSERT_TRUE(r.WaitFor(6));
    mgr.Stop();
    EXPECT_EQ(r.Types(), (std::vector<int>{4, 99, 5, 2, 3, 1}));
}

TEST_F(AlarmManagerTest, CancelFindAndInfoOnPendingAlarms)
{
    HX::AlarmManager mgr;  // never started: nothing is delivered meanwhile
    Recorder r;
    int data = 0;
    int a = mgr.AddRelativeAlarm(5, &r, 7, &data, false, false);
    int b = mgr.AddRelativeAlarm(3, &r, 7, nullptr, false, false);
    int c = mgr.AddAbsoluteAlarm(kT0 + 100, &r, 8, nullptr, false, false);
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(mgr.AddRelativeAlarm(1, nullptr, 7, nullptr, false, false), -1);

    int count = -1;
    EXPECT_EQ(mgr.FindAlarmByType(7, &count), b);  // the one due first
    EXPECT_EQ(count, 2);
    EXPECT_EQ(mgr.FindAlarmByType(9, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mgr.FindAlarmByType(8, nullptr), c);

    long when = 0;
    int type = 0;
    void* p = nullptr;
    EXPECT_NE(mgr.GetAlarmInfo(a, &when, &type, &p), 0);
    EXPECT_EQ(when, kT0 + 5);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(p, &data);
    EXPECT_NE(mgr.GetAlarmInfo(c, &when, nullptr, nullptr), 0);
    EXPECT_EQ(when, kT0 + 100);

    EXPECT_NE(mgr.CancelAlarm(a), 0);
    EXPECT_EQ(mgr.CancelAlarm(a), 0);
    EXPECT_EQ(mgr.GetAlarmInfo(a, &when, &type, &p), 0);

    // Cancelled by what they carry: the matching ones come back in posting order, the rest stay.
    Recorder other;
    int d = mgr.AddRelativeAlarm(9, &other, 7, &data, false, false);
    int e = mgr.AddRelativeAlarm(1, &r, 7, &data, false, false);
    const std::vector<HX::AlarmInfo> vectTaken =
        mgr.CancelAlarmsIf([&data](const HX::AlarmInfo& info) { return info.m_pData == &data; });
    ASSERT_EQ(vectTaken.size(), 2u);
    EXPECT_EQ(vectTaken[0].m_iID, d);
    EXPECT_EQ(vectTaken[0].m_pAlarmEvent, &other);
    EXPECT_EQ(vectTaken[1].m_iID, e);
    EXPECT_NE(mgr.GetAlarmInfo(b, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(mgr.CancelAlarmsIf([](const HX::AlarmInfo&) { return false; }).empty());
    mgr.CancelAlarmByType(7);
    EXPECT_EQ(mgr.FindAlarmByType(7, &count), -1);
    EXPECT_EQ(count, 0);

    // The list walk the engine does at shutdown, under the manager's own mutex.
    {
        KolderLock lock(&mgr.m_AlarmMutex, __FILE__, __LINE__);
        ASSERT_EQ(mgr.m_listAlarmInfo.size(), 1u);
        EXPECT_EQ(mgr.m_listAlarmInfo.front().m_pAlarmEvent, &r);
        EXPECT_EQ(mgr.m_listAlarmInfo.front().m_iType, 8);
        EXPECT_EQ(mgr.m_listAlarmInfo.front().m_pData, nullptr);
    }
    EXPECT_TRUE(r.Types().empty());
}

TEST_F(AlarmManagerTest, CallbackMayPostAndCancel)
{
    HX::AlarmManager mgr;
    Recorder r;
    int doomed = mgr.AddRelativeAlarm(60, &r, 3, nullptr, false, false);
    r.m_hook = [&](int iType, void*) {
        if (iType == 1)
        {
            mgr.CancelAlarm(doomed);
            mgr.AddRelativeAlarm(0, &r, 2, nullptr, false, false);
        }
    };
    mgr.AddRelativeAlarm(0, &r, 1, nullptr, false, false);
    mgr.Start(1, 1);
    ASSERT_TRUE(r.WaitFor(2));
    KolderClock::Advance(60000);
    mgr.Stop();
    EXPECT_EQ(r.Types(), (std::vector<int>{1, 2}));
}

TEST_F(AlarmManagerTest, StopFromInsideCallbackEndsDeliveries)
{
    HX::AlarmManager mgr;
    Recorder r;
    r.m_hook = [&](int iType, void*) {
        if (iType == 1)
            mgr.Stop();  // must not wait for the thread it runs on
    };
    mgr.AddRelativeAlarm(0, &r, 1, nullptr, false, false);
    int later = mgr.AddRelativeAlarm(0, &r, 2, nullptr, false, false);
    mgr.Start(1, 1);
    ASSERT_TRUE(r.WaitFor(1));
    mgr.Stop();  // joins the thread that stopped itself
    EXPECT_EQ(r.Types(), (std::vector<int>{1}));
    EXPECT_EQ(mgr.FindAlarmByType(2, nullptr), later);  // still pending, never delivered

    // A stopped manager starts again and delivers what is pending.
    mgr.Start(1, 1);
    ASSERT_TRUE(r.WaitFor(2));
    mgr.Stop();
}

TEST_F(AlarmManagerTest, ClearedRunFlagDeliversNothing)
{
    HX::AlarmManager mgr;
    Recorder r;
    mgr.Start(2, 1);
    mgr.m_bRunning = false;
    int id = mgr.AddRelativeAlarm(0, &r, 5, nullptr, false, false);
    KolderClock::Advance(5000);
    mgr.Stop();
    EXPECT_TRUE(r.Types().empty());
    EXPECT_EQ(mgr.FindAlarmByType(5, nullptr), id);
}

// Whether thread iTid of this process sleeps (its state in /proc is "S"); false when unreadable.
bool ThreadSleeps(pid_t iTid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(iTid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t i = s.rfind(')');  // the state follows the command name, which may hold anything
    return i != std::string::npos && i + 2 < s.size() && s[i + 2] == 'S';
}

// Start on a running thread whose run flag was cleared sets the flag again, and the thread delivers
// what is due at once, also when it had looked, found the flag cleared and gone back to sleep (for
// good, with the clock held still). Each cycle waits until the woken thread sleeps again before Start.
TEST_F(AlarmManagerTest, StartAfterAClearedRunFlagDeliversWhatIsDue)
{
    HX::AlarmManager mgr;
    Recorder r;
    std::atomic<pid_t> iTid{0};
    r.m_hook = [&](int, void*) { iTid = pid_t(syscall(SYS_gettid)); };
    mgr.AddRelativeAlarm(0, &r, 0, nullptr, false, false);
    ASSERT_TRUE(mgr.Start(1, 1));
    ASSERT_TRUE(r.WaitFor(1));
    const size_t kCycles = 20;
    for (size_t i = 1; i <= kCycles; ++i)
    {
        mgr.m_bRunning = false;
        ASSERT_GT(mgr.AddRelativeAlarm(1, &r, int(i), nullptr, false, false), 0);
        KolderClock::Advance(1000);  // due now: the thread wakes and finds nothing it may deliver
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ThreadSleeps(iTid) && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::yield();
        ASSERT_TRUE(mgr.Start(1, 1));
        ASSERT_TRUE(r.WaitFor(i + 1)) << "cycle " << i;
    }
    mgr.Stop();
    EXPECT_EQ(r.Types().size(), kCycles + 1);
}

// An alarm posted to a stopped manager would never be delivered nor freed: it is refused, so its
// poster keeps and frees the data; before the first Start and after a new one alarms are taken.
TEST_F(AlarmManagerTest, StoppedManagerRefusesNewAlarmsUntilStartedAgain)
{
    HX::AlarmManager mgr;
    Recorder r;
    EXPECT_GT(mgr.AddRelativeAlarm(0, &r, 1, nullptr, false, false), 0);  // not started yet
    mgr.Start(1, 1);
    ASSERT_TRUE(r.WaitFor(1));
    mgr.Stop();
    int iData = 0;
    EXPECT_EQ(mgr.AddRelativeAlarm(0, &r, 2, &iData, false, false), -1);
    EXPECT_EQ(mgr.AddRelativeAlarmMs(5, &r, 2, &iData, false, false), -1);
    EXPECT_EQ(mgr.AddAbsoluteAlarm(long(kT0), &r, 2, &iData, false, false), -1);
    EXPECT_EQ(mgr.FindAlarmByType(2, nullptr), -1);  // nothing held for nobody
    mgr.Start(1, 1);
    EXPECT_GT(mgr.AddRelativeAlarm(0, &r, 3, nullptr, false, false), 0);
    ASSERT_TRUE(r.WaitFor(2));
    mgr.Stop();
    EXPECT_EQ(r.Types(), (std::vector<int>{1, 3}));
}

TEST_F(AlarmManagerTest, StopFromAnotherThreadWaitsForTheCallback)
{
    HX::AlarmManager mgr;
    Recorder r;
    std::atomic<bool> entered{false}, release{false}, stopped{false};
    r.m_hook = [&](int, void*) {
        entered = true;
        while (!release)
            Sleep(1);
    };
    mgr.AddRelativeAlarm(0, &r, 1, nullptr, false, false);
    mgr.Start(1, 1);
    while (!entered)
        Sleep(1);
    std::thread stopper([&] {
        mgr.Stop();
        stopped = true;
    });
    Sleep(50);
    EXPECT_FALSE(stopped);  // still inside the callback
    release = true;
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(r.Types().size(), 1u);
}

TEST_F(AlarmManagerTest, NothingIsDeliveredAfterStopReturns)
{
    // Alarms are posted and the clock is moved from other threads while Stop runs.
    for (int round = 0; round < 20; ++round)
    {
        HX::AlarmManager mgr;
        Recorder r;
        std::atomic<bool> stopped{false};
        std::atomic<int> late{0};
        r.m_hook = [&](int, void*) {
            if (stopped)
                ++late;
        };
        mgr.Start(2, 1);
        std::atomic<bool> done{false};
        std::thread poster([&] {
            for (int i = 0; !done; ++i)
            {
                mgr.AddRelativeAlarm(i % 3, &r, i, nullptr, false, false);
                if (i % 10 == 0)
                    KolderClock::Advance(1000);
            }
        });
        r.WaitFor(size_t(5 + round));
        mgr.Stop();
        stopped = true;
        KolderClock::Advance(10000);
        Sleep(2);
        done = true;
        poster.join();
        EXPECT_EQ(late, 0);
    }
}
}  // namespace
