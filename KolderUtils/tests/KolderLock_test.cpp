#include <gtest/gtest.h>

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "KolderLock.h"
#include "MutexTracking.h"
#include "TempLog.h"
#include "TimeUtils.h"

namespace
{
// Runs fn on a thread that takes pMutex first and holds it until Let() is called.
class Holder
{
public:
    explicit Holder(kolder_pthread_mutex_t* pMutex, int iLine = 1)
        : m_thread([this, pMutex, iLine] {
              KolderLock lock(pMutex, "holder.cpp", iLine);
              m_bHeld = true;
              while (!m_bLet)
                  Sleep(1);
          })
    {
        while (!m_bHeld)
            Sleep(1);
    }
    void Let()
    {
        m_bLet = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    ~Holder() { Let(); }

private:
    std::atomic<bool> m_bHeld{false};
    std::atomic<bool> m_bLet{false};
    std::thread m_thread;
};

// A recursive mutex with a condition variable, as the job handlers set one up.
struct RecursiveMutex
{
    RecursiveMutex() : mutex("Variable", false)
    {
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_cond_init(&cond, nullptr);
        mutex.Init(&attr, &cond);
    }
    ~RecursiveMutex()
    {
        pthread_cond_destroy(&cond);
        pthread_mutexattr_destroy(&attr);
    }
    pthread_mutexattr_t attr;
    pthread_cond_t cond;
    kolder_pthread_mutex_t mutex;
};

bool TakenByOtherThread(kolder_pthread_mutex_t* pMutex)
{
    bool bBusy = false;
    std::thread([&] {
        int rc = pthread_mutex_trylock(&pMutex->m_mutex);
        bBusy = rc == EBUSY;
        if (rc == 0)
            pthread_mutex_unlock(&pMutex->m_mutex);
    }).join();
    return bBusy;
}

int RegisteredLocks()
{
    MutexTracking::Lock();
    int n = MutexTracking::GetSize();
    MutexTracking::UnLock();
    return n;
}

time_t LocalTime(int iHour, int iMin, int iSec)
{
    struct tm tm = {};
    tm.tm_year = 2020 - 1900;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = iHour;
    tm.tm_min = iMin;
    tm.tm_sec = iSec;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

class KolderLockTest : public TempLogTest
{
protected:
    void TearDown() override
    {
        g_pDeadlockHandler = nullptr;
        EXPECT_EQ(RegisteredLocks(), 0);
        TempLogTest::TearDown();
    }
};

// Moves the clock a second at a time until bDone, for at most 500 steps.
void AdvanceUntil(const std::atomic<bool>& bDone)
{
    for (int i = 0; i < 500 && !bDone; ++i)
    {
        KolderClock::Advance(1000);
        Sleep(20);
    }
}

TEST_F(KolderLockTest, FreeMutexIsTakenAndRecorded)
{
    kolder_pthread_mutex_t m("Session", true);
    {
        KolderLock lock(&m, "a.cpp", 12);
        EXPECT_TRUE(lock.m_bGotLock);
        EXPECT_FALSE(lock.m_bReleased);
        EXPECT_GT(lock.m_iLockNum, 0);
        EXPECT_EQ(m.m_iNumLocks, 1);
        EXPECT_EQ(m.m_sLastFile, "a.cpp");
        EXPECT_EQ(m.m_iLastLine, 12);
        EXPECT_EQ(m.m_sFirstFile, "a.cpp");
        EXPECT_EQ(m.m_iLastLockNum, lock.m_iLockNum);
        EXPECT_TRUE(pthread_equal(m.m_thread, pthread_self()));
        EXPECT_EQ(RegisteredLocks(), 1);
        EXPECT_TRUE(TakenByOtherThread(&m));
    }
    EXPECT_EQ(m.m_iNumLocks, 0);
    EXPECT_FALSE(TakenByOtherThread(&m));
}

TEST_F(KolderLockTest, LockHeldByAnotherThreadIsTakenWhenReleased)
{
    kolder_pthread_mutex_t m("Session", true);
    Holder holder(&m, 7);
    std::atomic<bool> bGot{false};
    std::thread waiter([&] {
        KolderLock lock(&m, "waiter.cpp", 42);
        bGot = lock.m_bGotLock.load();
    });
    Sleep(100);
    EXPECT_FALSE(bGot);
    EXPECT_EQ(m.m_sLastFile, "holder.cpp");
    holder.Let();
    waiter.join();
    EXPECT_TRUE(bGot);
    EXPECT_EQ(m.m_sLastFile, "waiter.cpp");
    EXPECT_EQ(m.m_iLastLine, 42);
    EXPECT_EQ(m.m_sFirstFile, "waiter.cpp");  // no other hold was outstanding
    EXPECT_EQ(m.m_iNumLocks, 0);
}

TEST_F(KolderLockTest, InnerHoldUpdatesOnlyTheLastUser)
{
    RecursiveMutex r;
    KolderLock outer(&r.mutex, "outer.cpp", 1);
    {
        KolderLock inner(&r.mutex, "inner.cpp", 2);
        EXPECT_EQ(r.mutex.m_iNumLocks, 2);
        EXPECT_EQ(r.mutex.m_sLastFile, "inner.cpp");
        EXPECT_EQ(r.mutex.m_sFirstFile, "outer.cpp");
        EXPECT_EQ(r.mutex.m_iFirstLine, 1);
    }
    EXPECT_EQ(r.mutex.m_iNumLocks, 1);
}

TEST_F(KolderLockTest, ZeroTimeoutFailsAtOnceAndGivesNothingBack)
{
    kolder_pthread_mutex_t m("Session", true);
    Holder holder(&m);
    {
        KolderLock lock(&m, "zero.cpp", 5, "try", true, 0);
        EXPECT_FALSE(lock.m_bGotLock);
        lock.Release();
    }
    EXPECT_EQ(m.m_iNumLocks, 1);
    EXPECT_TRUE(TakenByOtherThread(&m));
    std::vector<std::string> lines = LinesWith("Failed to get lock(");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 3), "02\t");
    EXPECT_NE(lines[0].find("Session: zero.cpp:5 last used holder.cpp:1  first used holder.cpp:1"), std::string::npos);
    EXPECT_NE(lines[0].find(" try handler (nil) bOkToFail 1"), std::string::npos);
    EXPECT_TRUE(LinesWith("Dumping").empty());
}

// A limit of 0 is one try: a free mutex is taken (and given back), without any wait.
TEST_F(KolderLockTest, ZeroTimeoutTakesAFreeMutex)
{
    kolder_pthread_mutex_t m("Variable", true);
    {
        KolderLock lock(&m, "zero.cpp", 7, "try", true, 0);
        EXPECT_TRUE(lock.m_bGotLock);
        EXPECT_EQ(m.m_iNumLocks, 1);
    }
    EXPECT_EQ(m.m_iNumLocks, 0);
    EXPECT_TRUE(LinesWith("Failed to get lock(").empty());
}

TEST_F(KolderLockTest, OkToFailTimesOutOnTheMovedClock)
{
    KolderClock::Freeze(1700000000);
    kolder_pthread_mutex_t m("Session", true);
    Holder holder(&m);
    std::atomic<bool> bDone{false};
    bool bGot = true;
    std::thread waiter([&] {
        KolderLock lock(&m, "late.cpp", 9, "", true, 5);
        bGot = lock.m_bGotLock;
        bDone = true;
    });
    AdvanceUntil(bDone);
    waiter.join();
    EXPECT_FALSE(bGot);
    EXPECT_EQ(m.m_iNumLocks, 1);
    EXPECT_EQ(LinesWith("Failed to get lock(").size(), 1u);
}

struct HookRecord
{
    std::atomic<int> iCalls{0};
    KolderLock* pLock = nullptr;
    std::vector<std::string> logAtCall;
    HX::Logger* pLog = nullptr;
    std::string sPath;
} g_hook;

void RecordingHook(KolderLock* pLock)
{
    g_hook.pLock = pLock;
    g_hook.pLog->Flush();
    g_hook.logAtCall = TempLogTest::ReadLines(g_hook.sPath);
    g_hook.iCalls++;
}

TEST_F(KolderLockTest, TimeoutIsADeadlockDumpThenHookThenWait)
{
    KolderClock::Freeze(1700000000);
    g_hook.iCalls = 0;
    g_hook.pLog = m_pLog;
    g_hook.sPath = LogPath();
    g_pDeadlockHandler = RecordingHook;
    kolder_pthread_mutex_t m("Variable", true);
    Holder holder(&m, 77);
    std::atomic<bool> bGot{false};
    int iLine = 0;
    std::thread waiter([&] {
        KolderLock lock(&m, "stuck.cpp", 88);
        iLine = g_hook.pLock ? g_hook.pLock->m_iLine : 0;
        bGot = lock.m_bGotLock.load();
    });
    std::atomic<bool> bHooked{false};
    std::thread watch([&] {
        while (g_hook.iCalls == 0)
            Sleep(1);
        bHooked = true;
    });
    AdvanceUntil(bHooked);
    watch.join();
    EXPECT_FALSE(bGot);  // still waiting, now without a time-out
    holder.Let();
    waiter.join();
    EXPECT_TRUE(bGot);
    EXPECT_EQ(iLine, 88);
    EXPECT_EQ(g_hook.iCalls, 1);

    // At the moment of the hook: the level-1 report, then the dump naming both locks.
    const std::vector<std::string>& log = g_hook.logAtCall;
    size_t iFail = log.size(), iDump = log.size(), iHolder = log.size();
    for (size_t i = 0; i < log.size(); ++i)
    {
        if (log[i].find("Failed to get lock(") != std::string::npos)
            iFail = i;
        else if (log[i].rfind("02\t", 0) == 0 && log[i].find("Dumping 2 locks") != std::string::npos)
            iDump = i;
        else if (log[i].rfind("02\t", 0) == 0 && log[i].find("Variable holder.cpp l:77") != std::string::npos)
            iHolder = i;
    }
    ASSERT_LT(iFail, log.size());
    EXPECT_EQ(log[iFail].substr(0, 3), "01\t");
    EXPECT_NE(log[iFail].find("bOkToFail 0"), std::string::npos);
    EXPECT_LT(iFail, iDump);
    EXPECT_LT(iDump, iHolder);
    EXPECT_NE(log[iHolder].find("Rel: N Got: Y"), std::string::npos);
}

// The system call a thread of this process is in (its number), or -1 when it runs or is unreadable.
static long CurrentSyscall(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(f >> first) || first == "running")
        return -1;
    return std::atol(first.c_str());
}

TEST_F(KolderLockTest, WaiterBlocksOnTheMutexAndGetsItAtItsRelease)
{
    // The waiter blocks in the kernel on the mutex itself (a futex wait) instead of sleeping
    // between tries, so the release wakes it at once: seen in the system call it waits in, not in
    // a time that a loaded machine may stretch.
    kolder_pthread_mutex_t m("Variable", true);
    Holder holder(&m, 3);
    std::atomic<pid_t> waiterTid{0};
    std::atomic<bool> bGot{false};
    std::thread waiter([&] {
        waiterTid = pid_t(syscall(SYS_gettid));
        KolderLock lock(&m, "waiter.cpp", 4);
        bGot = lock.m_bGotLock.load();
    });
    bool bInFutex = false;
    for (int i = 0; i < 10000 && !bInFutex; ++i)
    {
        if (waiterTid != 0 && CurrentSyscall(waiterTid) == SYS_futex)
            bInFutex = true;
        else
            Sleep(1);
    }
    EXPECT_TRUE(bInFutex) << "the waiter never waited on the mutex in the kernel";
    EXPECT_FALSE(bGot);
    holder.Let();
    waiter.join();
    EXPECT_TRUE(bGot);
}

TEST_F(KolderLockTest, ShortLimitOnTheRunningClockStillDumpsAndCallsTheHook)
{
    g_hook.iCalls = 0;
    g_hook.pLog = m_pLog;
    g_hook.sPath = LogPath();
    g_pDeadlockHandler = RecordingHook;
    kolder_pthread_mutex_t m("Variable", true);
    Holder holder(&m, 5);
    std::atomic<bool> bGot{false};
    std::thread waiter([&] {
        KolderLock lock(&m, "short.cpp", 6, "", false, 1);
        bGot = lock.m_bGotLock.load();
    });
    for (int i = 0; i < 500 && g_hook.iCalls == 0; ++i)
        Sleep(10);
    EXPECT_EQ(g_hook.iCalls, 1);
    EXPECT_FALSE(bGot);  // past the hook it waits without a limit
    holder.Let();
    waiter.join();
    EXPECT_TRUE(bGot);
    ASSERT_EQ(LinesWith("Failed to get lock(").size(), 1u);
    EXPECT_EQ(LinesWith("Failed to get lock(")[0].substr(0, 3), "01\t");
    EXPECT_EQ(LinesWith("Variable holder.cpp l:5").size(), 2u);  // the dump: level 20 and level 2
}

TEST_F(KolderLockTest, ReleaseTwiceRelockAndDestructorAfterRelease)
{
    RecursiveMutex r;
    KolderLock outer(&r.mutex, "outer.cpp", 1);
    {
        KolderLock inner(&r.mutex, "inner.cpp", 2);
        inner.Release().Release();
        EXPECT_EQ(r.mutex.m_iNumLocks, 1);
        EXPECT_TRUE(inner.m_bReleased);
        inner.Relock();
        EXPECT_EQ(r.mutex.m_iNumLocks, 2);
        inner.Relock();  // held: only logged
        EXPECT_EQ(r.mutex.m_iNumLocks, 2);
        inner.Release();
    }
    EXPECT_EQ(r.mutex.m_iNumLocks, 1);
    EXPECT_TRUE(TakenByOtherThread(&r.mutex));  // the outer hold is intact
    EXPECT_EQ(LinesWith("failure relocking(").size(), 1u);
}

TEST_F(KolderLockTest, UntrackedLockIsNeverListed)
{
    // Every line is stamped ".002": the level-20 lines of the dump must not count as level 2.
    KolderClock::Freeze(1700000000);
    KolderClock::Advance(2);
    kolder_pthread_mutex_t m("logger", true);
    KolderLock lock(&m);
    EXPECT_TRUE(lock.m_bGotLock);
    EXPECT_EQ(lock.m_iLockNum, 0);
    EXPECT_EQ(lock.m_iLine, 9999999);
    EXPECT_EQ(lock.m_sFileName, "*NONE*");
    EXPECT_EQ(m.m_sLastFile, "NONE");
    KolderLock::ConfirmNoLocks("check.cpp", 3);
    KolderLock::DumpOutstandingLocks();
    EXPECT_TRUE(LinesWith("Locks found").empty());
    EXPECT_TRUE(LinesWith("OL: ").empty());
    EXPECT_EQ(LinesAtLevel(2).size(), 1u);  // "Dumping 0 locks"
}

TEST_F(KolderLockTest, ConfirmNoLocksListsHeldTrackedLocks)
{
    kolder_pthread_mutex_t a("Variable", true), b("Session", true);
    KolderLock la(&a, "one.cpp", 10);
    KolderLock lb(&b, "two.cpp", 20);
    lb.Release();
    KolderLock::ConfirmNoLocks("check.cpp", 3);
    m_pLog->Flush();
    std::ifstream in(LogPath());
    std::string sAll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(sAll.find("\t\33[31;1mLocks found: Check requested in file: check.cpp:3\none.cpp:10Variable\n\33[0m <"),
              std::string::npos);
    EXPECT_EQ(sAll.find("two.cpp"), std::string::npos);
}

TEST_F(KolderLockTest, DumpTimeTextAndStaleMarks)
{
    struct Case
    {
        int iHour, iMin, iSec;
        int iHeld;
        std::string sTime;
        bool bReleasing;
    };
    const Case cases[] = {
        {13, 5, 9, 0, "time: 1:05:09p (0 s)", false},
        {0, 7, 3, 0, "time: 12:07:03a (0 s)", false},
        {12, 0, 0, 59, "time: 12:00:00p (59 s)", false},
        {13, 5, 9, 75, "time: *****DL******1:05:09p (75 s)", false},
        {11, 59, 59, 125, "time: *****DL******11:59:59a (125 s)", true},
    };
    kolder_pthread_mutex_t m("Variable", true);
    for (const Case& c : cases)
    {
        KolderClock::Freeze(LocalTime(c.iHour, c.iMin, c.iSec));
        std::ofstream(LogPath(), std::ios::trunc).close();
        m_pLog->Rotate();
        KolderLock lock(&m, "dump.cpp", 31);
        KolderClock::Advance(c.iHeld * 1000);
        KolderLock::DumpOutstandingLocks();
        std::vector<std::string> ol = LinesAtLevel(2);
        ASSERT_EQ(ol.size(), 3u) << c.sTime;  // "Dumping 1 locks", "finished check...", the lock
        EXPECT_NE(ol[1].find("finished check for exceptions"), std::string::npos);
        char sHead[128];
        snprintf(sHead, sizeof(sHead), "OL: (%p) (>%d) Variable dump.cpp l:31 ", static_cast<void*>(&m),
                 lock.m_iLockNum);
        EXPECT_NE(ol[2].find(sHead + c.sTime + " thread: 0x"), std::string::npos) << ol[2];
        size_t iEnd = ol[2].find("Rel: N Got: Y");
        ASSERT_NE(iEnd, std::string::npos);
        EXPECT_EQ(ol[2].compare(iEnd + 13, 13, "**RELEASING**") == 0, c.bReleasing) << ol[2];
        // Never broken on the owner's behalf.
        EXPECT_EQ(m.m_iNumLocks, 1);
        EXPECT_FALSE(lock.m_bReleased);
        EXPECT_TRUE(TakenByOtherThread(&m));
    }
}

TEST_F(KolderLockTest, LockInConditionWaitIsShownReleasedAndNotStale)
{
    KolderClock::Freeze(1700000000);
    RecursiveMutex r;
    std::atomic<bool> bWaiting{false}, bWake{false};
    int rc = -1;
    std::thread waiter([&] {
        KolderLock lock(&r.mutex, "wait.cpp", 50);
        bWaiting = true;
        while (!bWake)
            rc = lock.CondWait();
        EXPECT_EQ(r.mutex.m_iNumLocks, 1);
    });
    while (!bWaiting)
        Sleep(1);
    {
        KolderLock lock(&r.mutex, "main.cpp", 60);  // obtained only once the waiter waits
    }
    KolderClock::Advance(100 * 1000);
    KolderLock::DumpOutstandingLocks();
    KolderLock::CheckLocks();  // the waiting lock holds nothing
    {
        KolderLock lock(&r.mutex, "main.cpp", 61);
        bWake = true;
        pthread_cond_broadcast(&r.cond);
    }
    waiter.join();
    EXPECT_EQ(rc, 0);
    std::vector<std::string> line = LinesWith("wait.cpp l:50");
    ASSERT_EQ(line.size(), 2u);  // the level-20 copy and the level-2 line
    EXPECT_NE(line[1].find("Rel: Y Got: Y"), std::string::npos);
    EXPECT_EQ(line[1].find("*****DL"), std::string::npos);
    EXPECT_EQ(LinesWith("Dumping").size(), 3u);  // one dump only: CheckLocks found nothing
}

TEST_F(KolderLockTest, TimedCondWaitEndsWhenTheClockPassesTheDeadline)
{
    KolderClock::Freeze(1700000000);
    RecursiveMutex r;
    std::atomic<bool> bWaiting{false}, bDone{false};
    std::atomic<int> rc{-1};
    std::thread waiter([&] {
        KolderLock lock(&r.mutex, "timed.cpp", 70);
        bWaiting = true;
        timespec deadline;
        gettimeofday(&deadline, nullptr);
        deadline.tv_sec += 5;
        // A move of the clock wakes the wait; like every caller, re-check and wait on.
        do
            rc = lock.TimedCondWait(deadline);
        while (rc == 0);
        bDone = true;
        EXPECT_FALSE(lock.m_bReleased);
    });
    while (!bWaiting)
        Sleep(1);
    {
        KolderLock lock(&r.mutex, "main.cpp", 80);  // the waiter is inside the wait now
        KolderClock::Advance(3000);
    }
    Sleep(50);
    EXPECT_FALSE(bDone);  // 3 s of 5: still waiting on the frozen clock
    {
        KolderLock lock(&r.mutex, "main.cpp", 81);
        KolderClock::Advance(3000);
    }
    waiter.join();
    EXPECT_EQ(rc, ETIMEDOUT);
}

TEST_F(KolderLockTest, ConditionWaitWithoutConditionFailsAndKeepsTheLock)
{
    kolder_pthread_mutex_t m("Session", true);
    KolderLock lock(&m, "nocond.cpp", 1);
    EXPECT_EQ(lock.CondWait(), EINVAL);
    EXPECT_EQ(lock.TimedCondWait(1, 0), EINVAL);
    EXPECT_TRUE(TakenByOtherThread(&m));
    EXPECT_EQ(LinesWith("failure cond wait -- no condition").size(), 1u);
    EXPECT_EQ(LinesWith("failure cond timed wait -- no condition").size(), 1u);
}

TEST_F(KolderLockTest, CheckLocksReportsAHoldOlderThan90Seconds)
{
    KolderClock::Freeze(1700000000);
    g_hook.iCalls = 0;
    g_hook.pLog = m_pLog;
    g_hook.sPath = LogPath();
    g_pDeadlockHandler = RecordingHook;
    kolder_pthread_mutex_t m("Variable", true);
    KolderLock lock(&m, "old.cpp", 90);
    KolderClock::Advance(90 * 1000);
    KolderLock::CheckLocks();
    EXPECT_EQ(g_hook.iCalls, 0);
    KolderClock::Advance(1000);
    KolderLock::CheckLocks();
    EXPECT_EQ(g_hook.iCalls, 1);
    EXPECT_EQ(g_hook.pLock, &lock);
    EXPECT_EQ(LinesAtLevel(2).size(), 3u);
}

TEST_F(KolderLockTest, UninitialisedMutexIsNotTaken)
{
    kolder_pthread_mutex_t m("never", false);
    {
        KolderLock lock(&m, "un.cpp", 4);
        EXPECT_FALSE(lock.m_bGotLock);
        EXPECT_EQ(m.m_iNumLocks, 0);
    }
    std::vector<std::string> lines = LinesWith("attempting to use un-initialized lock");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 3), "01\t");
}
}  // namespace
