#include "ThreadedClass.h"

#include <system_error>

#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "TimeUtils.h"

namespace nsThreadedClass
{
ThreadedClass::ThreadedClass(const char* sMutexName)
    : m_bQuit(false), m_ThreadMutex(sMutexName ? sMutexName : "ThreadedClass", false), m_bThreadRunning(false)
{
    pthread_cond_init(&m_ThreadCond, nullptr);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    m_ThreadMutex.Init(&attr, &m_ThreadCond);
    pthread_mutexattr_destroy(&attr);
}

ThreadedClass::~ThreadedClass()
{
    if (IsOwnThread())
    {
        // Deleted by its own thread: nobody can wait for it, so let it end on its own.
        std::lock_guard<std::mutex> g(m_JoinMutex);
        if (m_thread.joinable())
            m_thread.detach();
    }
    else
        StopThread(-1);
    pthread_cond_destroy(&m_ThreadCond);
}

void ThreadedClass::ThreadEntry(ThreadedClass* pThis)
{
    // Known before Run starts, so that Run may stop or restart its own object.
    pThis->m_ThreadId = std::this_thread::get_id();
    pThis->InternalRun();
}

void ThreadedClass::InternalRun()
{
    Run();
    m_bThreadRunning = false;
}

void ThreadedClass::m_bQuit_set(bool bQuit, const char* sReason)
{
    m_bQuit = bQuit;
}

bool ThreadedClass::IsOwnThread() const
{
    return m_ThreadId.load() == std::this_thread::get_id();
}

bool ThreadedClass::StartThread()
{
    if (IsOwnThread() && m_bThreadRunning)
        return false;
    std::lock_guard<std::mutex> g(m_JoinMutex);
    if (m_bThreadRunning)
        return false;
    if (m_thread.joinable())
        m_thread.join();  // an earlier thread that has ended
    m_bThreadRunning = true;
    try
    {
        m_thread = std::thread(ThreadEntry, this);
    }
    catch (const std::system_error& e)
    {
        m_bThreadRunning = false;
        HX::LoggerWrapper::GetInstance()->Write(1, "ThreadedClass::StartThread cannot start a thread: %s", e.what());
        return false;
    }
    m_ThreadId = m_thread.get_id();
    return true;
}

bool ThreadedClass::StopThread(int iTimeout)
{
    m_bQuit_set(true, "ThreadedClass::StopThread");
    {
        // Taking the mutex before waking closes the gap between a loop's look at the quit flag and
        // its wait: the loop is either before the look or already waiting.
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        BroadcastCond();
    }
    if (IsOwnThread())
        return !m_bThreadRunning;

    std::lock_guard<std::mutex> g(m_JoinMutex);
    if (!m_thread.joinable())
        return true;
    if (iTimeout >= 0)
    {
        // Counted in steps rather than read from the clock, which a test may hold still.
        for (long i = 0; m_bThreadRunning && i < long(iTimeout) * 100; ++i)
            Sleep(10);
        if (m_bThreadRunning)
            return false;
    }
    m_thread.join();
    m_ThreadId = std::thread::id();
    return true;
}

void ThreadedClass::BroadcastCond()
{
    pthread_cond_broadcast(&m_ThreadCond);
}
}  // namespace nsThreadedClass
