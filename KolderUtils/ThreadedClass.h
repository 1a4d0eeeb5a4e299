// nsThreadedClass::ThreadedClass: the base of every object that owns a thread and a condition.
//
// Job handlers, jobs and device ports derive from it. It gives them:
// - the quit flag m_bQuit that their loops poll (set through the virtual m_bQuit_set);
// - a recursive mutex m_ThreadMutex bound to the condition variable m_ThreadCond; the loops sleep
//   on it through KolderLock's condition waits, and BroadcastCond() wakes them. It is recursive
//   because a job handler takes it again while holding it;
// - one thread that runs Run() through InternalRun().
//
// StopThread() joins the thread. Called from the object's own thread it cannot wait for itself: it
// only sets the quit flag and wakes the condition. The derived class's destructor must stop the
// thread itself; the base destructor stops it too, but by then the derived part is gone.
#ifndef KOLDERUTILS_THREADEDCLASS_H
#define KOLDERUTILS_THREADEDCLASS_H

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "kolder_pthread_mutex_t.h"

namespace nsThreadedClass
{
class ThreadedClass
{
public:
    // sMutexName names m_ThreadMutex in lock dumps.
    explicit ThreadedClass(const char* sMutexName = "ThreadedClass");

    // Stops the thread (as StopThread(-1)) when one still runs.
    virtual ~ThreadedClass();

    ThreadedClass(const ThreadedClass&) = delete;
    ThreadedClass& operator=(const ThreadedClass&) = delete;

    // Thread entry: calls Run() and notes that the thread has ended.
    virtual void InternalRun();

    // The body of the thread, given by each derived class.
    virtual void Run() = 0;

    // Sets the quit flag. sReason is for derived classes that log the change; may be null.
    virtual void m_bQuit_set(bool bQuit, const char* sReason);

    // Starts a thread that runs InternalRun(). False when a thread of this object still runs or
    // the thread could not be created. The quit flag is left as it is.
    bool StartThread();

    // Makes the thread leave Run (quit flag set through m_bQuit_set, condition woken) and waits for
    // it: iTimeout -1 waits without limit, otherwise up to iTimeout seconds. True when the thread
    // ended or none ran; false on a time-out or when called from the object's own thread (which
    // cannot wait for itself).
    bool StopThread(int iTimeout);

    // Wakes every waiter on m_ThreadCond; the caller may or may not hold m_ThreadMutex.
    void BroadcastCond();

    // True while the thread started by StartThread has not left InternalRun.
    bool ThreadRunning() const { return m_bThreadRunning; }

    // True when the caller is this object's thread.
    bool IsOwnThread() const;

    std::atomic<bool> m_bQuit;          // the loops leave Run when it is set
    pthread_cond_t m_ThreadCond;        // the condition of m_ThreadMutex
    kolder_pthread_mutex_t m_ThreadMutex;  // recursive, bound to m_ThreadCond

private:
    static void ThreadEntry(ThreadedClass* pThis);

    std::mutex m_JoinMutex;             // serialises StartThread and joins
    std::thread m_thread;
    std::atomic<bool> m_bThreadRunning;
    std::atomic<std::thread::id> m_ThreadId;
};
}  // namespace nsThreadedClass

#endif
