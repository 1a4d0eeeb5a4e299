// KolderLock: the scoped lock on a kolder_pthread_mutex_t.
//
// The constructor takes the mutex, the destructor gives it back. A tracked lock (constructed with
// the source file and line of the taker) registers in MutexTracking and does not block blindly: it
// waits for the mutex with a time-out (60 s by default) and gets it the moment the holder lets go;
// when it has not got it within the time-out it logs who held the mutex, dumps every held lock into the log, calls g_pDeadlockHandler and only
// then blocks. The time-out runs on KolderClock's millisecond clock, counted in whole seconds.
// An untracked lock (mutex only) blocks at once and is never listed; the logger uses it.
//
// A KolderLock belongs to the thread that constructed it: only that thread may call Release,
// Relock and the condition waits, and destroy it.
#ifndef KOLDERUTILS_KOLDERLOCK_H
#define KOLDERUTILS_KOLDERLOCK_H

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "kolder_pthread_mutex_t.h"

class KolderLock;

// The process-wide deadlock hook: called with the lock that could not be taken in time (by the
// waiting thread, after the dump, without "maplock"), or by CheckLocks with a lock held too long.
// In the latter case the lock belongs to another thread, which may end it at any moment: the hook
// must not rely on reading it. Null unless a program installs one before its threads start.
typedef void (*DeadlockHandler_t)(KolderLock* pLock);
extern DeadlockHandler_t g_pDeadlockHandler;

class KolderLock
{
public:
    // Untracked: blocks until the mutex is taken; records nothing in the mutex or the registry.
    explicit KolderLock(kolder_pthread_mutex_t* pMutex);

    // Tracked, with the default time-out of 60 s and no permission to fail.
    KolderLock(kolder_pthread_mutex_t* pMutex, const char* sFile, int iLine);

    // Tracked, with a message shown in every line about the lock, a time-out in seconds (-1 means
    // 60, 0 one try that never waits) and, with bOkToFail, permission to give up: then m_bGotLock
    // stays false when the mutex did not come in time, and the caller must test it.
    KolderLock(kolder_pthread_mutex_t* pMutex, const char* sFile, int iLine, const char* sMessage, bool bOkToFail,
               int iTimeout);

    // Gives the mutex back when still held and leaves the registry.
    ~KolderLock();

    KolderLock(const KolderLock&) = delete;
    KolderLock& operator=(const KolderLock&) = delete;

    // The timed take of the tracked constructors. Returns true when the mutex was obtained; false
    // for an uninitialised mutex or, with bOkToFail, a time-out. Without bOkToFail a time-out is a
    // deadlock: level-1 line, dump, hook, then an unbounded wait.
    bool DoLock(bool bOkToFail, int iTimeout);

    // Gives the mutex back early; a second call does nothing. Returns this lock.
    KolderLock& Release();

    // Takes the mutex again (blocking, no user record) after Release; on a held lock only logs.
    void Relock();

    // Waits on the mutex's condition variable, the mutex released meanwhile and held again on
    // return. Returns pthread_cond_wait's result, or 22 (EINVAL) without a condition variable.
    int CondWait();

    // The same until an absolute deadline on KolderClock's wall clock (as from gettimeofday of
    // TimeUtils): for a time of day; a setting of the wall clock moves it with the clock. Returns 0
    // when woken (callers re-check what they wait for: a move of the test clock also wakes the
    // wait), ETIMEDOUT when the deadline passed, 22 without a condition.
    // That wake-up is sent without the mutex, so a move between the wait's look at the clock and
    // its sleep is missed; a loop that must see every move registers a KolderClock listener that
    // takes the mutex before it broadcasts.
    int TimedCondWait(timespec& deadline);

    // The same for a span of seconds and nanoseconds from now, measured on KolderClock's
    // millisecond clock (whole milliseconds), so that a setting of the wall clock neither stretches
    // nor cuts it.
    int TimedCondWait(int iSeconds, int iNanoseconds);

    // The same until KolderClock::Milliseconds() reaches iDeadlineMs: for a span whose end was
    // fixed when the caller looked at the clock.
    int TimedCondWaitMs(uint64_t iDeadlineMs);

    // Gives back every hold that the calling thread has on pMutex, which must be a recursive
    // mutex it holds, and returns their number for RelockN. The locks that made the holds stay
    // registered as they are: the caller takes the mutex back with RelockN before any of them
    // ends. For a wait that must not keep the mutex from other threads, however deep the calls
    // that took it are nested.
    static int UnlockAll(kolder_pthread_mutex_t* pMutex);
    // Takes pMutex iHolds times again after UnlockAll (blocking).
    static void RelockN(kolder_pthread_mutex_t* pMutex, int iHolds);

    // Writes every tracked lock of the process into the log (levels 20 and 2). A lock held 120 s
    // or more is marked "**RELEASING**" but not broken: only its owner can unlock it.
    static void DumpOutstandingLocks();

    // Logs at level 1 the tracked locks (of any thread) that are still held.
    static void ConfirmNoLocks(const char* sFile, int iLine);

    // Looks for a held lock taken more than 90 s ago; when one is found, dumps and calls the hook.
    static void CheckLocks();

    std::string m_sFileName;          // "*NONE*" for an untracked lock
    int m_iLine;                      // 9999999 for an untracked lock
    int m_iLockNum;                   // 0 for an untracked lock
    std::atomic<bool> m_bReleased;    // read by the dump from other threads
    std::atomic<bool> m_bGotLock;
    std::string m_sMessage;
    kolder_pthread_mutex_t* m_pMutex;
    std::atomic<time_t> m_tTime;      // when taken; 0 while waiting on the condition
    pthread_t m_thread;

private:
    void Construct(const char* sFile, int iLine, const char* sMessage, bool bOkToFail, int iTimeout);
    // Until the wall-clock pDeadline, the millisecond-clock pDeadlineMs, or unbounded (both null).
    int WaitOnCondition(const timespec* pDeadline, const uint64_t* pDeadlineMs = nullptr);
};

#endif
