#include "KolderLock.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "MutexTracking.h"
#include "TimeUtils.h"

DeadlockHandler_t g_pDeadlockHandler = nullptr;

namespace
{
const int kLockDefaultTimeoutSeconds = 60;      // seconds, for a time-out of -1
const int kDeadlockSeconds = 60;     // the dump marks a hold this old "*****DL******"
const int kReleasingSeconds = 120;   // ... and this old "**RELEASING**"
const int kCheckSeconds = 90;        // CheckLocks reports a hold older than this

void* ThreadPtr(pthread_t t)
{
    return reinterpret_cast<void*>(t);
}

void* HookPtr()
{
    return reinterpret_cast<void*>(g_pDeadlockHandler);
}

std::string Format(const char* sFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* sFormat, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, sFormat);
    int n = vsnprintf(buf, sizeof(buf), sFormat, ap);
    va_end(ap);
    if (n < 0)
        return std::string();
    if (size_t(n) < sizeof(buf))
        return std::string(buf, size_t(n));
    std::string s(size_t(n) + 1, '\0');
    va_start(ap, sFormat);
    vsnprintf(&s[0], s.size(), sFormat, ap);
    va_end(ap);
    s.resize(size_t(n));
    return s;
}

// "1:05:09p": the hour on a 12-hour clock (0 shows as 12), then "a" before noon, "p" from noon.
std::string TimeText(time_t t)
{
    struct tm tm;
    localtime_r(&t, &tm);
    int iHour = tm.tm_hour % 12;
    if (iHour == 0)
        iHour = 12;
    return Format("%d:%02d:%02d%s", iHour, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "a" : "p");
}

// Condition waits with a deadline run on KolderClock's wall clock, which tests move. Every waiting
// condition variable is listed here, and a move of the clock wakes them all so that each re-checks
// its deadline. The list's mutex is a leaf: nothing else is taken while it is held.
struct TimedWaiters
{
    std::mutex mutex;
    std::multiset<pthread_cond_t*> conds;
};

// Never destroyed: a thread may still be waiting while the process runs its exit destructors, and
// its erase must not find a set already freed.
TimedWaiters& Waiters()
{
    static TimedWaiters* s = new TimedWaiters;
    return *s;
}

void WakeTimedWaiters()
{
    TimedWaiters& w = Waiters();
    std::lock_guard<std::mutex> g(w.mutex);
    for (pthread_cond_t* p : w.conds)
        pthread_cond_broadcast(p);
}

// Set for good once a test moves KolderClock: from then on a blocked take wakes now and then to
// look at the moved clock, since nothing can wake a thread out of a mutex wait.
std::atomic<bool> s_bClockMoved{false};

void OnClockMoved()
{
    s_bClockMoved = true;
    WakeTimedWaiters();
}

// Registered once at start-up: registering from inside a wait would take the clock's listener
// mutex while a guarded mutex is held, against the order of a listener that takes that mutex.
[[maybe_unused]] const int s_iClockListener = KolderClock::AddListener(OnClockMoved);

// How long a blocked take sleeps at most before it looks at a clock that tests move.
const int64_t kMovedClockSliceMs = 20;

// Blocks until the mutex is taken or iLeftMs have passed: 0, ETIMEDOUT, or the mutex's error.
// The wait runs on the monotonic clock, which a wall clock set at boot does not move, and ends
// the moment the holder lets go. When tests move KolderClock the wait is cut into short slices
// so that the moved limit is seen; on the board the clock is never moved and one call waits.
int TimedTake(pthread_mutex_t* pMutex, int64_t iLeftMs)
{
    if (s_bClockMoved && iLeftMs > kMovedClockSliceMs)
        iLeftMs = kMovedClockSliceMs;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(iLeftMs / 1000);
    deadline.tv_nsec += long(iLeftMs % 1000) * 1000000L;
    valid_timespec(deadline);
    return pthread_mutex_clocklock(pMutex, CLOCK_MONOTONIC, &deadline);
}

// The longest single sleep toward a deadline on the wall clock: a time server that sets the clock
// forward wakes nobody, so the wait looks at the clock at least this often.
const int64_t kWallSliceNs = 10000000000LL;

// Blocks on pCond until fnLeftNs() (the nanoseconds still to wait on KolderClock) is 0 or less or
// the condition is signalled: 0 when woken in time, ETIMEDOUT, or the wait's error. The sleep
// itself runs on the system's monotonic clock, which no setting of the wall clock moves. When the
// time left does not shrink while it sleeps (a test froze KolderClock) the wait simply goes on.
template <typename LeftNs>
int WaitWhileLeft(pthread_cond_t* pCond, pthread_mutex_t* pMutex, LeftNs fnLeftNs, int64_t iSliceNs)
{
    TimedWaiters& w = Waiters();
    std::multiset<pthread_cond_t*>::iterator it;
    {
        std::lock_guard<std::mutex> g(w.mutex);
        it = w.conds.insert(pCond);
    }
    int rc;
    for (;;)
    {
        int64_t iLeftNs = fnLeftNs();
        if (iLeftNs <= 0)
        {
            rc = ETIMEDOUT;
            break;
        }
        if (iSliceNs > 0 && iLeftNs > iSliceNs)
            iLeftNs = iSliceNs;
        timespec real;
        clock_gettime(CLOCK_MONOTONIC, &real);
        real.tv_sec += time_t(iLeftNs / 1000000000LL);
        real.tv_nsec += long(iLeftNs % 1000000000LL);
        valid_timespec(real);
        rc = pthread_cond_clockwait(pCond, pMutex, CLOCK_MONOTONIC, &real);
        if (rc != ETIMEDOUT)
        {
            if (rc == 0 && fnLeftNs() <= 0)
                rc = ETIMEDOUT;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> g(w.mutex);
        w.conds.erase(it);
    }
    return rc;
}

// Until a moment of KolderClock's wall clock (a time of day).
int WaitUntilWall(pthread_cond_t* pCond, pthread_mutex_t* pMutex, const timespec& deadline)
{
    return WaitWhileLeft(pCond, pMutex, [&deadline] {
        timespec now;
        gettimeofday(&now, nullptr);
        return int64_t(deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    }, kWallSliceNs);
}

// Until a moment of KolderClock's millisecond clock (the end of a span).
int WaitUntilMs(pthread_cond_t* pCond, pthread_mutex_t* pMutex, uint64_t iDeadlineMs)
{
    return WaitWhileLeft(pCond, pMutex, [iDeadlineMs] {
        return (int64_t(iDeadlineMs) - int64_t(KolderClock::Milliseconds())) * 1000000LL;
    }, 0);
}
}  // namespace

KolderLock::KolderLock(kolder_pthread_mutex_t* pMutex)
    : m_sFileName("*NONE*"),
      m_iLine(9999999),
      m_iLockNum(0),
      m_bReleased(false),
      m_bGotLock(false),
      m_pMutex(pMutex),
      m_tTime(0),
      m_thread(pthread_self())
{
    if (!m_pMutex->m_bInitialized)
        return;  // nothing to take; the destructor gives nothing back
    pthread_mutex_lock(&m_pMutex->m_mutex);
    m_pMutex->m_iNumLocks++;
    m_bGotLock = true;
}

KolderLock::KolderLock(kolder_pthread_mutex_t* pMutex, const char* sFile, int iLine)
    : m_iLockNum(0), m_bReleased(false), m_bGotLock(false), m_pMutex(pMutex), m_tTime(0), m_thread(pthread_self())
{
    Construct(sFile, iLine, "", false, -1);
}

KolderLock::KolderLock(kolder_pthread_mutex_t* pMutex, const char* sFile, int iLine, const char* sMessage,
                       bool bOkToFail, int iTimeout)
    : m_iLockNum(0), m_bReleased(false), m_bGotLock(false), m_pMutex(pMutex), m_tTime(0), m_thread(pthread_self())
{
    Construct(sFile, iLine, sMessage, bOkToFail, iTimeout);
}

void KolderLock::Construct(const char* sFile, int iLine, const char* sMessage, bool bOkToFail, int iTimeout)
{
    m_sFileName = sFile ? sFile : "";
    m_iLine = iLine;
    m_sMessage = sMessage ? sMessage : "";
    m_tTime = KolderClock::Now();

    MutexTracking::Lock();
    m_iLockNum = MutexTracking::GetNextLock();
    MutexTracking::AddToMap(m_iLockNum, this);
    MutexTracking::UnLock();

    if (DoLock(bOkToFail, iTimeout))
        m_pMutex->m_iNumLocks++;
}

KolderLock::~KolderLock()
{
    Release();
    if (m_iLockNum == 0)
        return;  // untracked
    MutexTracking::Lock();
    int rc = MutexTracking::RemoveFromMap(m_iLockNum, this);
    MutexTracking::UnLock();
    if (rc != 0)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "Cannot find self in maplock! (%p) (>%d) %s: %s:%d %s",
                                                 static_cast<void*>(m_pMutex), m_iLockNum, m_pMutex->m_sName.c_str(),
                                                 m_sFileName.c_str(), m_iLine, m_sMessage.c_str());
        DumpOutstandingLocks();
    }
}

bool KolderLock::DoLock(bool bOkToFail, int iTimeout)
{
    m_bGotLock = false;
    m_bReleased = false;
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    if (!m_pMutex->m_bInitialized)
    {
        pLog->Write(1, "attempting to use un-initialized lock (%p) (>%d) %s: %s:%d %s",
                    static_cast<void*>(&m_pMutex->m_mutex), m_iLockNum, m_pMutex->m_sName.c_str(),
                    m_sFileName.c_str(), m_iLine, m_sMessage.c_str());
        return false;
    }

    // The limit is counted in whole seconds of the millisecond clock (a wall clock set at boot
    // cannot cut a wait short), so the wait lasts between T-1 and T seconds.
    const int64_t iLimit = iTimeout == -1 ? kLockDefaultTimeoutSeconds : iTimeout;
    const int64_t iDeadlineMs = (int64_t(KolderClock::Milliseconds() / 1000) + iLimit) * 1000;
    // A limit of 0 is one try that never waits: a caller that must not block (a stop after a
    // deadlock) takes the mutex only when it is free.
    if (iLimit == 0 && pthread_mutex_trylock(&m_pMutex->m_mutex) == 0)
        m_bGotLock = true;
    for (; !m_bGotLock;)
    {
        const int64_t iLeftMs = iDeadlineMs - int64_t(KolderClock::Milliseconds());
        if (iLeftMs <= 0)
            break;  // the limit is tested before each attempt
        int rc = TimedTake(&m_pMutex->m_mutex, iLeftMs);
        if (rc == 0)
        {
            m_bGotLock = true;
            break;
        }
        if (rc != ETIMEDOUT)
        {
            pLog->Write(1, "pthread_mutex_trylock returned %d  (%p) (>%d) %s: %s:%d %s", rc,
                        static_cast<void*>(&m_pMutex->m_mutex), m_iLockNum, m_pMutex->m_sName.c_str(),
                        m_sFileName.c_str(), m_iLine, m_sMessage.c_str());
            Sleep(1000);
        }
    }

    if (!m_bGotLock)
    {
        std::string sLastFile, sFirstFile;
        int iLastLine, iFirstLine, iLastLockNum;
        pthread_t lastThread;
        m_pMutex->GetLastUser(sLastFile, iLastLine, sFirstFile, iFirstLine, lastThread, iLastLockNum);
        pLog->Write(bOkToFail ? 2 : 1,
                    "Failed to get lock(%p) %s: %s:%d last used %s:%d  first used %s:%d  thread: %p (>%d) %s "
                    "handler %p bOkToFail %d",
                    static_cast<void*>(m_pMutex), m_pMutex->m_sName.c_str(), m_sFileName.c_str(), m_iLine,
                    sLastFile.c_str(), iLastLine, sFirstFile.c_str(), iFirstLine, ThreadPtr(lastThread), iLastLockNum,
                    m_sMessage.c_str(), HookPtr(), bOkToFail ? 1 : 0);
        if (bOkToFail)
            return false;
        DumpOutstandingLocks();
        if (g_pDeadlockHandler)
            g_pDeadlockHandler(this);
        pthread_mutex_lock(&m_pMutex->m_mutex);
        m_bGotLock = true;
    }

    m_pMutex->SetLastUser(m_sFileName, m_iLine, pthread_self(), m_iLockNum);
    return true;
}

KolderLock& KolderLock::Release()
{
    // A lock that never obtained its mutex has nothing to give back.
    if (!m_bReleased && m_bGotLock)
    {
        m_pMutex->m_iNumLocks--;
        pthread_mutex_unlock(&m_pMutex->m_mutex);
    }
    m_bReleased = true;
    return *this;
}

void KolderLock::Relock()
{
    if (!m_bReleased)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "failure relocking(%p): (>%d) %s:%d %s",
                                                 static_cast<void*>(m_pMutex), m_iLockNum, m_sFileName.c_str(),
                                                 m_iLine, m_sMessage.c_str());
        return;
    }
    if (!m_pMutex->m_bInitialized)
        return;
    m_bReleased = false;
    pthread_mutex_lock(&m_pMutex->m_mutex);
    m_pMutex->m_iNumLocks++;
    m_bGotLock = true;
}

int KolderLock::UnlockAll(kolder_pthread_mutex_t* pMutex)
{
    if (!pMutex->m_bInitialized)
        return 0;
    // A recursive mutex that the thread already holds (or that is free) is taken at once: then
    // m_iNumLocks, which changes only under the mutex, tells this thread's holds. Held elsewhere:
    // nothing of it is ours to give back.
    if (pthread_mutex_trylock(&pMutex->m_mutex) != 0)
        return 0;
    const int iHolds = pMutex->m_iNumLocks;
    pthread_mutex_unlock(&pMutex->m_mutex);
    for (int i = 0; i < iHolds; ++i)
    {
        pMutex->m_iNumLocks--;
        pthread_mutex_unlock(&pMutex->m_mutex);
    }
    return iHolds;
}

void KolderLock::RelockN(kolder_pthread_mutex_t* pMutex, int iHolds)
{
    if (!pMutex->m_bInitialized)
        return;
    for (int i = 0; i < iHolds; ++i)
    {
        pthread_mutex_lock(&pMutex->m_mutex);
        pMutex->m_iNumLocks++;
    }
}

int KolderLock::WaitOnCondition(const timespec* pDeadline, const uint64_t* pDeadlineMs)
{
    // Waiting on a condition with a mutex that is not held is undefined; refuse it.
    if (!m_bGotLock || m_bReleased)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "failure cond wait -- lock not held (%p): %s:%d %s",
                                                 static_cast<void*>(m_pMutex), m_sFileName.c_str(), m_iLine,
                                                 m_sMessage.c_str());
        return EPERM;
    }
    pthread_cond_t* pCond = m_pMutex->m_pthread_cond;
    // While waiting the lock holds nothing, and the dump shows it so.
    m_tTime = 0;
    m_pMutex->m_iNumLocks--;
    m_bReleased = true;
    int rc = pDeadline ? WaitUntilWall(pCond, &m_pMutex->m_mutex, *pDeadline)
             : pDeadlineMs ? WaitUntilMs(pCond, &m_pMutex->m_mutex, *pDeadlineMs)
                           : pthread_cond_wait(pCond, &m_pMutex->m_mutex);
    m_bReleased = false;
    m_pMutex->m_iNumLocks++;
    m_tTime = KolderClock::Now();
    m_bGotLock = true;
    return rc;
}

int KolderLock::CondWait()
{
    if (!m_pMutex->m_pthread_cond)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "failure cond wait -- no condition (%p): %s:%d %s",
                                                 static_cast<void*>(m_pMutex), m_sFileName.c_str(), m_iLine,
                                                 m_sMessage.c_str());
        return EINVAL;
    }
    return WaitOnCondition(nullptr);
}

int KolderLock::TimedCondWait(timespec& deadline)
{
    valid_timespec(deadline);
    if (!m_pMutex->m_pthread_cond)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "failure cond timed wait -- no condition (%p): %s:%d %s",
                                                 static_cast<void*>(m_pMutex), m_sFileName.c_str(), m_iLine,
                                                 m_sMessage.c_str());
        return EINVAL;
    }
    return WaitOnCondition(&deadline);
}

int KolderLock::TimedCondWait(int iSeconds, int iNanoseconds)
{
    // A span, so measured on the millisecond clock: setting the wall clock meanwhile changes nothing.
    // (A part of a millisecond counts as a whole one, so that a short wait still waits.)
    const int64_t iSpanMs = int64_t(iSeconds) * 1000 + (int64_t(iNanoseconds) + 999999) / 1000000;
    return TimedCondWaitMs(KolderClock::Milliseconds() + uint64_t(iSpanMs > 0 ? iSpanMs : 0));
}

int KolderLock::TimedCondWaitMs(uint64_t iDeadlineMs)
{
    if (!m_pMutex->m_pthread_cond)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "failure cond timed wait -- no condition (%p): %s:%d %s",
                                                 static_cast<void*>(m_pMutex), m_sFileName.c_str(), m_iLine,
                                                 m_sMessage.c_str());
        return EINVAL;
    }
    return WaitOnCondition(nullptr, &iDeadlineMs);
}

void KolderLock::DumpOutstandingLocks()
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    MutexTracking::Lock();
    int iSize = MutexTracking::GetSize();
    MutexTracking::UnLock();
    pLog->Write(20, "Dumping %d locks", iSize);

    std::vector<std::string> lines;
    MutexTracking::Lock();
    iSize = MutexTracking::GetSize();
    lines.push_back(Format("Dumping %d locks", iSize));
    const time_t tNow = KolderClock::Now();
    for (const auto& entry : MutexTracking::GetMap())
    {
        const KolderLock* p = entry.second;
        const time_t tTime = p->m_tTime;
        const bool bReleased = p->m_bReleased;
        const bool bGot = p->m_bGotLock;
        const int iHeld = int(tNow - tTime);
        std::string sName;
        bool bCopied = true;
        try
        {
            sName = p->m_pMutex->m_sName;
        }
        catch (...)
        {
            bCopied = false;
            lines.push_back("caught an exception for exceptions");
        }
        lines.push_back("finished check for exceptions");
        if (!bCopied)
        {
            printf("^01\t****EXCEPTION with lock***** ptr: %p name: %s locknum: %d\n",
                   static_cast<void*>(p->m_pMutex), "", p->m_iLockNum);
            lines.push_back(Format("^01\t (>%d) %s l:%d time: (%d s) thread: %p Rel: %s Got: %s", p->m_iLockNum,
                                   p->m_sFileName.c_str(), p->m_iLine, iHeld, ThreadPtr(p->m_thread),
                                   bReleased ? "Y" : "N", bGot ? "Y" : "N"));
            continue;
        }
        const bool bHeld = bGot && !bReleased;
        std::string sTime = TimeText(tTime);
        if (bHeld && iHeld >= kDeadlockSeconds)
            sTime = "*****DL******" + sTime;
        std::string sLine = Format("OL: (%p) (>%d) %s %s l:%d time: %s (%d s) thread: %p Rel: %s Got: %s",
                                   static_cast<void*>(p->m_pMutex), p->m_iLockNum, sName.c_str(),
                                   p->m_sFileName.c_str(), p->m_iLine, sTime.c_str(), iHeld, ThreadPtr(p->m_thread),
                                   bReleased ? "Y" : "N", bGot ? "Y" : "N");
        // A stale hold is only reported: unlocking a mutex for the thread that owns it is undefined
        // (and fails for recursive mutexes), so the hold stays until its owner lets go.
        if (bHeld && iHeld >= kReleasingSeconds)
            sLine += "**RELEASING**";
        lines.push_back(sLine);
    }
    MutexTracking::UnLock();

    printf("ready to dump locks using logger: %p\n", static_cast<void*>(pLog));
    pLog->Write(20, "Size of locks: %d\n", iSize);
    for (const std::string& s : lines)
    {
        pLog->Write(20, "logging message %s\n", s.c_str());
        pLog->Write(2, "%s", s.c_str());
    }
}

void KolderLock::ConfirmNoLocks(const char* sFile, int iLine)
{
    std::string sText;
    bool bFound = false;
    MutexTracking::Lock();
    if (MutexTracking::GetSize() == 0)
    {
        MutexTracking::UnLock();
        return;
    }
    sText = Format("Check requested in file: %s:%d\n", sFile ? sFile : "", iLine);
    for (const auto& entry : MutexTracking::GetMap())
    {
        const KolderLock* p = entry.second;
        if (p->m_bReleased)
            continue;
        sText += Format("%s:%d%s\n", p->m_sFileName.c_str(), p->m_iLine, p->m_pMutex->m_sName.c_str());
        bFound = true;
    }
    MutexTracking::UnLock();
    if (bFound)
        HX::LoggerWrapper::GetInstance()->Write(1, "Locks found: %s", sText.c_str());
}

void KolderLock::CheckLocks()
{
    KolderLock* pFound = nullptr;
    MutexTracking::Lock();
    const time_t tNow = KolderClock::Now();
    for (const auto& entry : MutexTracking::GetMap())
    {
        KolderLock* p = entry.second;
        // A released lock holds nothing, and a lock waiting on its condition is marked released
        // (its time is 0): neither is stuck, however old.
        if (p->m_bReleased)
            continue;
        if (p->m_tTime < tNow - kCheckSeconds)
        {
            pFound = p;
            break;
        }
    }
    MutexTracking::UnLock();
    if (!pFound)
        return;
    DumpOutstandingLocks();
    if (g_pDeadlockHandler)
        g_pDeadlockHandler(pFound);
}
