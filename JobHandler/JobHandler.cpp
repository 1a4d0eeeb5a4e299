#include "JobHandler.h"

#include <unistd.h>

#include "JobListener.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Task.h"
#include "TimeUtils.h"

namespace nsJobHandler
{
namespace
{
// Done auto-delete jobs stay findable this long (seconds) before they are deleted.
const time_t kPurgeAfterSeconds = 180;
// ... and at most this many of them: a burst of actions (a scene over a whole house, a client
// looping) would otherwise keep every job of the last three minutes, and what the allocator got
// for them it rarely gives back. Everyday use never has this many done in three minutes.
const size_t kMaxDoneJobs = 1000;
// The step of the suspended loop and of the waits for jobs.
const int kStepMs = 500;
// A setting of the wall clock smaller than this is drift and scheduling, not a step.
const int64_t kWallStepMs = 2000;

bool IsRunnable(Job::JobStatus e)
{
    return e == Job::JOBSTATUS_QUEUED || e == Job::JOBSTATUS_WAITING || e == Job::JOBSTATUS_REQUEUE;
}

bool IsBlockingActive(Job::JobStatus e)
{
    return IsRunnable(e) || e == Job::JOBSTATUS_RUNNING;
}

bool IsZeroStart(Job* pJob)
{
    return pJob->m_tsStarted.tv_sec == 0 && pJob->m_tsStarted.tv_nsec == 0;
}

int DeviceNumber(Job* pJob)
{
    JobListener* pListener = pJob->m_pDevice_Basic ? GetJobListener() : nullptr;
    return pListener ? pListener->DeviceNumber(pJob->m_pDevice_Basic) : 0;
}

// Whether the handler asks for a reload when its quit ends: only a handler of the engine does.
bool ReloadsAfterQuit(JobHandler* pHandler)
{
    JobListener* pListener = GetJobListener();
    return pListener && pListener->ReloadsAfterQuit(pHandler);
}

// The program break, noted around each run of a job in its own thread.
void* ProgramBreak()
{
    return sbrk(0);
}

void* const g_pBreakAtStart = ProgramBreak();
}  // namespace

JobHandler::JobHandler(HX::JobHandler_Hubrix* pJobHandler_Hubrix)
    : ThreadedClass("JobHandler"),
      m_bSuspendAcknowledged(false),
      m_bSuspended(false),
      m_cQuitAfterThisJob(0),
      m_bMultiThreaded(true),
      m_bSortByPriority(false),
      m_pJobHandler_Hubrix(pJobHandler_Hubrix),
      m_pJob_Running(nullptr)
{
    // A moved clock may make a timed job due. The condition wait's own wake-up on a clock move is
    // sent without the handler's mutex and is lost when it comes between the wait's look at the
    // clock and its sleep; taking the mutex first means the loop is either before its look at the
    // clock or already asleep.
    m_iClockListener = KolderClock::AddListener([this] { WakeUp(); });
}

JobHandler::~JobHandler()
{
    KolderClock::RemoveListener(m_iClockListener);  // no listener call runs after this returns
    HX::Log()->Write(10, "JobHandler::~JobHandler");
    m_bQuit_set(true, "~JobHandler");
    ThreadedClass::StopThread(-1);
    WaitForJobsToFinish(true, 5);
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    m_vectJobWatch.clear();
    m_listJob.clear();
    m_listJob_Blocking.clear();
    m_listJob_Delete.clear();
    m_setReleased.clear();
}

void JobHandler::WakeUp()
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    BroadcastCond();
}

bool JobHandler::AddJob(Job* pJob, bool bFirst, bool bForceEvenIfQuiting)
{
    if (m_bQuit || (m_cQuitAfterThisJob != 0 && !bForceEvenIfQuiting))
    {
        HX::Log()->Write(2, "JobHandler::AddJob aborting %s because m_bQuit %d m_cQuitAfterThisJob %d bForceEvenIfQuiting %d",
                     pJob->ToString().c_str(), int(m_bQuit.load()), int(m_cQuitAfterThisJob.load()),
                     int(bForceEvenIfQuiting));
        pJob->m_eJobStatus_set(Job::JOBSTATUS_ABORTED);
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        if (pJob->m_bAutoDelete)
            m_listJob_Delete.emplace_back(KolderClock::Now(), pJob);
        BroadcastCond();
        return false;
    }

    std::vector<Watch> watches;
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        HX::Log()->Write(10, "JobHandler::AddJob %s <%p> %s type %s first %d size %d handler %p", pJob->ToString().c_str(),
                     static_cast<void*>(pJob), pJob->m_sName.c_str(), pJob->GetType().c_str(), int(bFirst),
                     int(m_listJob.size()), static_cast<void*>(this));
        watches = CollectJobWatches(pJob);
    }
    // Told before the job is queued, so that the watches see its addition before any change.
    CallWatches(watches, pJob, JOBEVENT_ADDED);

    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    BroadcastCond();
    if (bFirst)
        m_listJob.push_front(pJob);
    else
        m_listJob.push_back(pJob);
    return true;
}

void JobHandler::QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason)
{
    HX::Log()->Write(10, "JobHandler::QuitAfterThisJob job#%d reason: %s", Job::m_NextJobID.load(), sReason ? sReason : "");
    m_cQuitAfterThisJob = !bQuit ? 1 : (bCritical ? 3 : 2);
    WakeUp();
}

Job* JobHandler::FindBlockingJob()
{
    while (!m_listJob_Blocking.empty())
    {
        Job* pJob = m_listJob_Blocking.front();
        if (IsBlockingActive(pJob->m_eJobStatus))
        {
            HX::Log()->Write(10, "JobHandler::Run blocking time %d %s", int(pJob->m_tNextRunAttempt.load()),
                         pJob->ToString().c_str());
            return pJob;
        }
        HX::Log()->Write(10, "JobHandler::Run removing blocking job %s handler %p", pJob->ToString().c_str(),
                     static_cast<void*>(this));
        m_listJob_Blocking.pop_front();
    }
    return nullptr;
}

void JobHandler::ReloadForQuit(KolderLock& lock)
{
    // Asked once: the engine carries a reload it defers (a pending write, critical-only mode) on
    // its own. Asking again on every pass of the loop ran a second reload on this thread while the
    // deferred one ran on the alarm thread, each waiting for the other's thread to end.
    if (m_bReloadAsked)
        return;
    m_bReloadAsked = true;
    const bool bCritical = m_cQuitAfterThisJob == 3;
    HX::Log()->Write(10, "JobHandler::ReloadForQuit asking for the reload, critical %d", int(bCritical));
    lock.Release();
    ReloadEngine(bCritical);
    lock.Relock();
}

void JobHandler::ReloadEngine(bool bCritical)
{
    if (JobListener* pListener = GetJobListener())
        pListener->ReloadAfterQuit(this, bCritical);
}

void JobHandler::Run()
{
    HX::Log()->Write(10, "JobHandler::Run starting handler %p", static_cast<void*>(this));
    int64_t iLookWallMs = KolderClock::NowMs();
    uint64_t iLookMonoMs = KolderClock::Milliseconds();
    while (!m_bQuit)
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        if (m_bSuspended)
        {
            if (!m_bSuspendAcknowledged)
            {
                HX::Log()->Write(10, "JobHandler::Run Suspending processing handler %p", static_cast<void*>(this));
                m_bSuspendAcknowledged = true;
            }
            lock.Release();
            Sleep(kStepMs);
            continue;
        }

        PurgeCompletedJobs(false);
        HX::Log()->Write(10, "JobHandler::Run jobs %d blocking jobs %d handler %p", int(m_listJob.size()),
                     int(m_listJob_Blocking.size()), static_cast<void*>(this));
        Job* pBlocking = FindBlockingJob();
        if (m_bSortByPriority)
        {
            m_listJob.sort([](Job* a, Job* b) {
                if (a->m_cPriority != b->m_cPriority)
                    return a->m_cPriority < b->m_cPriority;
                return a->m_iJobID < b->m_iJobID;
            });
        }

        // Jobs keep their next run as a moment of the wall clock, though each means a span from when
        // it was set (a retry in 5 s, a time-out in 30 s). When the wall clock was set meanwhile,
        // every such moment moves with it, so that the span stays what the job asked for.
        const int64_t iStepMs = KolderClock::WallStepSince(iLookWallMs, iLookMonoMs);
        if (iStepMs >= kWallStepMs || iStepMs <= -kWallStepMs)
            ShiftNextRuns(time_t(iStepMs / 1000));
        const time_t tNow = KolderClock::Now();
        Job* pNextTimed = nullptr;
        time_t tNextTimed = 0;
        bool bExternalPending = false;
        bool bRanInline = false;
        for (Job* pJob : m_listJob)
        {
            const Job::JobStatus eStatus = pJob->m_eJobStatus;
            if (!IsRunnable(eStatus))
                continue;
            if (pJob->m_bExternal)
            {
                bExternalPending = true;
                continue;
            }
            if (pBlocking && pJob != pBlocking)
                continue;
            if (pJob->m_iWaitForJobID)
            {
                Job* pOther = FindJob(pJob->m_iWaitForJobID);
                if (pOther && !pOther->IsDone())
                {
                    HX::Log()->Write(2, "JobHandler::Run %s is waiting for %s", pJob->ToString().c_str(),
                                 pOther->ToString().c_str());
                    continue;
                }
            }
            const time_t tNext = pJob->m_tNextRunAttempt;
            if (tNext && tNext > tNow)
            {
                // timed: not yet
            }
            else if (!pJob->ReadyToRun())
                HX::Log()->Write(10, "JobHandler::Run %s not ready to run", pJob->ToString().c_str());
            else
            {
                if (IsZeroStart(pJob))
                {
                    gettimeofday(&pJob->m_tsStarted, nullptr);
                    timespec tsAge = pJob->m_tsStarted - pJob->m_tsCreated;
                    if (tsAge.tv_sec >= 4)
                        HX::Log()->Write(2, "JobHandler::Run %s is %d.%d seconds old", pJob->ToString().c_str(),
                                     int(tsAge.tv_sec), int(tsAge.tv_nsec));
                }
                AboutToRunJob(pJob);
                void* pBreakBefore = ProgramBreak();
                HX::Log()->Write(10, "JobHandler::Run ready to run %s %s status %d <%p> priority %d tNextRunAttempt %d handler %p",
                             pJob->ToString().c_str(), pJob->m_sName.c_str(), int(eStatus), static_cast<void*>(pJob),
                             int(pJob->m_cPriority), int(tNext), static_cast<void*>(this));
                if (!m_bMultiThreaded)
                {
                    const std::string sJob = pJob->ToString();
                    m_pJob_Running = pJob;
                    lock.Release();
                    // A requeued job becomes Queued again just before it runs; published here,
                    // with the mutex given back, for the watches' sake.
                    if (eStatus == Job::JOBSTATUS_REQUEUE && pJob->m_eJobStatus == Job::JOBSTATUS_REQUEUE)
                    {
                        pJob->m_eJobStatus_set(Job::JOBSTATUS_QUEUED);
                        pJob->m_bQuit_set(false, "Requeued");
                    }
                    pJob->Run();
                    HX::Log()->Write(10, "JobHandler::Run finished single job %s <%p>", sJob.c_str(), static_cast<void*>(pJob));
                    lock.Relock();
                    m_pJob_Running = nullptr;
                    bRanInline = true;
                    break;
                }
                if (eStatus == Job::JOBSTATUS_REQUEUE)
                {
                    pJob->m_eJobStatus_set(Job::JOBSTATUS_QUEUED);
                    pJob->m_bQuit_set(false, "Requeued");
                }
                pJob->StartThread();
                void* pBreakAfter = ProgramBreak();
                HX::Log()->Write(10, "JobHandler::Run ran %s pMem %p/%d diff: %d took %d", pJob->ToString().c_str(), pBreakAfter,
                             int(static_cast<char*>(pBreakAfter) - static_cast<char*>(pBreakBefore)),
                             int(static_cast<char*>(pBreakAfter) - static_cast<char*>(g_pBreakAtStart)),
                             int(static_cast<char*>(pBreakAfter) - static_cast<char*>(pBreakBefore)));
            }
            // The last point: the earliest timed job is the one to wait for (ties keep the first).
            const time_t tNextNow = pJob->m_tNextRunAttempt;
            if (tNextNow && (!pNextTimed || tNextNow < tNextTimed))
            {
                pNextTimed = pJob;
                tNextTimed = tNextNow;
            }
        }
        if (bRanInline)
            continue;

        if (!pNextTimed && !bExternalPending && m_cQuitAfterThisJob == 0 && !m_listJob.empty())
        {
            for (Job* pJob : m_listJob)
            {
                if (pJob->m_bExternal)
                    continue;
                const time_t tNext = pJob->m_tNextRunAttempt;
                HX::Log()->Write(1, "JobHandler::Run job %s status: %d next: %d/%d ready: %d", pJob->ToString().c_str(),
                             int(pJob->m_eJobStatus.load()), int(tNext), int(tNext - tNow), int(pJob->ReadyToRun()));
            }
            HX::Log()->Write(1, "JobHandler::Run %d jobs blocked: %s", int(m_listJob.size()),
                         pBlocking ? pBlocking->ToString().c_str() : "*none*");
        }

        if (m_bQuit)
            break;

        if (pNextTimed)
        {
            if (m_cQuitAfterThisJob != 0 && pNextTimed->m_cPriority >= Job::kPriorityLow && !m_bReloadAsked &&
                ReloadsAfterQuit(this))
            {
                HX::Log()->Write(10, "JobHandler::Run m_cQuitAfterThisJob and only low priority job");
                ReloadForQuit(lock);
                continue;
            }
            const long iWait = std::max<long>(long(tNextTimed - KolderClock::Now()), 0);
            HX::Log()->Write(10, "JobHandler::Run ready to sleep %d for %s Seconds %d", int(m_listJob.size()),
                         pNextTimed->ToString().c_str(), int(iWait));
            // The span to the moment, fixed at this look and measured on the millisecond clock: a
            // clock moved between the look and the wait must not push the deadline further out,
            // and a wall clock set back must not hold the job (the next look moves it, above).
            const int64_t iLeftMs = std::max<int64_t>(int64_t(tNextTimed) * 1000 - KolderClock::NowMs(), 0);
            lock.TimedCondWaitMs(KolderClock::Milliseconds() + uint64_t(iLeftMs));
        }
        else if (m_cQuitAfterThisJob == 0)
        {
            HX::Log()->Write(10, "JobHandler::Run ready to sleep jobs: %d pJob_SingleThreaded: %p pJob_Next_Timed %p m_cQuitAfterThisJob %d",
                         int(m_listJob.size()), nullptr, nullptr, int(m_cQuitAfterThisJob.load()));
            lock.CondWait();
        }
        else
        {
            if (m_listJob.empty())
            {
                HX::Log()->Write(10, "JobHandler::Run m_cQuitAfterThisJob and jobs empty");
                ReloadForQuit(lock);
            }
            else
                HX::Log()->Write(10, "JobHandler::Run m_cQuitAfterThisJob waiting for jobs to clear");
            lock.TimedCondWait(1, 0);
        }
    }
    HX::Log()->Write(10, "JobHandler::Run quit");
}

void JobHandler::ShiftNextRuns(time_t tStep)
{
    HX::Log()->Write(2, "JobHandler::Run the clock was set by %d seconds; moving the jobs' next runs with it",
                     int(tStep));
    for (Job* pJob : m_listJob)
    {
        // The job's own thread may set it meanwhile: a value set after the step is already right.
        time_t tNext = pJob->m_tNextRunAttempt.load();
        while (tNext && !pJob->m_tNextRunAttempt.compare_exchange_weak(tNext, tNext + tStep))
        {
        }
    }
}

void JobHandler::PurgeCompletedJobs(bool bForce)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    HX::Log()->Write(10, "JobHandler::PurgeCompletedJobs force %d purge job size: %d blocking %d delete %d", int(bForce),
                 int(m_listJob.size()), int(m_listJob_Blocking.size()), int(m_listJob_Delete.size()));
    const time_t tNow = KolderClock::Now();
    for (auto it = m_listJob_Delete.begin(); it != m_listJob_Delete.end();)
    {
        Job* pJob = it->second;
        // Entries are appended with the time they came, so once one is too young to go, so are
        // the rest: stop there rather than walk thousands of recent jobs on every pass.
        if (!bForce && tNow - it->first <= kPurgeAfterSeconds && m_listJob_Delete.size() <= kMaxDoneJobs)
            break;
        // A job came here with auto-delete on (done, aborted or refused), and the job that holds it
        // switched auto-delete off afterwards: it took the job back (a parent keeping its sub-job)
        // and deletes it itself, through DeleteJob, which brings it back here. Deleting it now would
        // leave the parent a freed job to give back.
        if (!pJob->m_bAutoDelete && !m_setReleased.count(pJob))
        {
            HX::Log()->Write(10, "JobHandler::PurgeCompletedJobs leaving %s to its owner", pJob->ToString().c_str());
            it = m_listJob_Delete.erase(it);
            continue;
        }
        bool bStay = false;
        if (!bForce && pJob->m_bKeepUntilSuperceded && !JobIsSuperceded(pJob))
            bStay = true;
        // A job the loop is running inline stays until it has returned.
        if (bStay || pJob == m_pJob_Running || m_setPinned.count(pJob))
        {
            ++it;
            continue;
        }
        HX::Log()->Write(10, "JobHandler::PurgeCompletedJobs deleting %s force %d status %d", pJob->ToString().c_str(),
                     int(bForce), int(pJob->m_eJobStatus.load()));
        it = m_listJob_Delete.erase(it);
        m_setReleased.erase(pJob);
        delete pJob;
    }

    for (auto it = m_listJob.begin(); it != m_listJob.end();)
    {
        Job* pJob = *it;
        if (!pJob->IsDone())
        {
            ++it;
            continue;
        }
        const int iStatus = int(pJob->m_eJobStatus.load());
        if (pJob->m_eJobStatus == Job::JOBSTATUS_FAILED)
            HX::Log()->Write(2, "JobHandler::PurgeCompletedJobs purge %s %s status %d", pJob->ToString().c_str(),
                         pJob->m_sName.c_str(), iStatus);
        HX::Log()->Write(10, "JobHandler::PurgeCompletedJobs purge %s %s status %d autodelete %d", pJob->ToString().c_str(),
                     pJob->m_sName.c_str(), iStatus, int(pJob->m_bAutoDelete));
        m_listJob_Blocking.remove(pJob);
        pJob->StopThread(5);
        it = m_listJob.erase(it);
        if (pJob->m_bAutoDelete)
            m_listJob_Delete.emplace_back(tNow, pJob);
    }
}

bool JobHandler::WaitForJobsToFinish(bool bAbort, int iSeconds)
{
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        HX::Log()->Write(10, "JobHandler::WaitForJobsToFinish m_listJob %d m_listJob_Blocking %d m_listJob_Delete %d abort %d seconds %i",
                     int(m_listJob.size()), int(m_listJob_Blocking.size()), int(m_listJob_Delete.size()), int(bAbort),
                     iSeconds);
    }
    if (bAbort)
        AbortAllJobs();
    // Counted in steps rather than read from the clock, which a test may hold still. The mutex is
    // given back between the steps so that the jobs waited for can still call the handler.
    for (long iStep = 0;; ++iStep)
    {
        {
            KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
            PurgeCompletedJobs(true);
            if (!HasJobs())
            {
                HX::Log()->Write(10, "JobHandler::WaitForJobsToFinish COMPLETED OK m_listJob %d m_listJob_Blocking %d m_listJob_Delete %d",
                             int(m_listJob.size()), int(m_listJob_Blocking.size()), int(m_listJob_Delete.size()));
                return true;
            }
            if (iStep * kStepMs >= long(iSeconds) * 1000)
            {
                HX::Log()->Write(2, "JobHandler::WaitForJobsToFinish failed to complete m_listJob %d m_listJob_Blocking %d m_listJob_Delete %d",
                             int(m_listJob.size()), int(m_listJob_Blocking.size()), int(m_listJob_Delete.size()));
                return false;
            }
        }
        Sleep(kStepMs);
    }
}

bool JobHandler::AbortAllJobs()
{
    HX::Log()->Write(10, "JobHandler::AbortAllJobs");
    bool bResult = true;
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        m_bSuspendAcknowledged = false;
        m_bSuspended = true;
        while (!m_listJob.empty())
        {
            Job* pJob = m_listJob.front();
            lock.Release();
            if (!pJob->Abort(false))
            {
                HX::Log()->Write(2, "JobHandler::AbortAllJobs cannot abort %s", pJob->ToString().c_str());
                bResult = false;
            }
            lock.Relock();
            // Gone meanwhile (taken out by another thread): nothing more to do with it.
            const size_t iBefore = m_listJob.size();
            m_listJob.remove(pJob);
            if (m_listJob.size() != iBefore && pJob->m_bAutoDelete)
                m_listJob_Delete.emplace_back(KolderClock::Now(), pJob);
        }
    }
    m_bSuspended = false;
    PurgeCompletedJobs(false);
    WakeUp();
    return bResult;
}

bool JobHandler::SuspendProcessing(int iTimeout)
{
    HX::Log()->Write(10, "JobHandler::SuspendProcessing timeout %d", iTimeout);
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        m_bSuspendAcknowledged = false;
        m_bSuspended = true;
        HX::Log()->Write(10, "JobHandler::SuspendProcessing got lock");
    }
    if (iTimeout == -1)
        return true;
    // Counted in steps rather than read from the clock, which a test may hold still.
    for (long iStep = 0;; ++iStep)
    {
        int iRunning = -1;
        if (m_bSuspendAcknowledged)
        {
            iRunning = NumberJobsWithStatus(Job::JOBSTATUS_RUNNING);
            if (iRunning == 0)
            {
                HX::Log()->Write(10, "JobHandler::SuspendProcessing done");
                return true;
            }
        }
        HX::Log()->Write(10, "JobHandler::SuspendProcessing # of jobs %d", iRunning);
        WakeUp();
        if ((iTimeout != 0 && iStep * kStepMs > long(iTimeout) * 1000) || m_bQuit)
            return false;
        Sleep(kStepMs);
    }
}

void JobHandler::ResumeProcessing()
{
    HX::Log()->Write(10, "JobHandler::ResumeProcessing");
    m_bSuspended = false;
}

void JobHandler::BlockAllJobs(Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    HX::Log()->Write(10, "JobHandler::BlockAllJobs %s <%p> %s type %s", pJob->ToString().c_str(), static_cast<void*>(pJob),
                 pJob->m_sName.c_str(), pJob->GetType().c_str());
    for (Job* p : m_listJob_Blocking)
        if (p == pJob)
            return;
    m_listJob_Blocking.push_back(pJob);
}

void JobHandler::RemoveBlockedJob(Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (auto it = m_listJob_Blocking.begin(); it != m_listJob_Blocking.end();)
    {
        if (*it == pJob)
        {
            HX::Log()->Write(10, "JobHandler::RemoveBlockedJob removing %s", pJob->ToString().c_str());
            it = m_listJob_Blocking.erase(it);
        }
        else
            ++it;
    }
    BroadcastCond();
}

void JobHandler::DeleteJob(Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    const size_t iBefore = m_listJob.size();
    m_listJob.remove(pJob);
    const bool bInList = m_listJob.size() != iBefore;
    RemoveBlockedJob(pJob);
    HX::Log()->Write(10, "JobHandler::DeleteJob %s in list %d", pJob->ToString().c_str(), int(bInList));
    m_setReleased.insert(pJob);
    // Once on the list: a second entry would delete the job twice.
    for (const auto& entry : m_listJob_Delete)
        if (entry.second == pJob)
            return;
    m_listJob_Delete.emplace_back(KolderClock::Now(), pJob);
}

void JobHandler::AbortAndRelease(Job* pJob)
{
    if (!pJob)
        return;
    // The abort first, with no lock held, as AbortAllJobs does: it publishes the new status, and
    // the job watches it calls run Lua code, which takes its interface's mutex and may add a job
    // (the handler's mutex). Aborting under the handler's mutex would take those two the other
    // way round, a deadlock against any Lua thread adding a job meanwhile.
    pJob->Abort(false);
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (ContainsJob(pJob))
    {
        // Queued: the loop deletes it once it has ended.
        HX::Log()->Write(10, "Job::m_bAutoDelete_set %s was %d now %d", pJob->ToString().c_str(),
                     int(pJob->m_bAutoDelete), 1);
        pJob->m_bAutoDelete_set(true);
    }
    else
        DeleteJob(pJob);
}

bool JobHandler::RemoveJobFromList(Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    HX::Log()->Write(10, "JobHandler::RemoveJobFromList %s", pJob->ToString().c_str());
    const size_t iBefore = m_listJob.size();
    m_listJob.remove(pJob);
    const bool bInList = m_listJob.size() != iBefore;
    if (bInList && pJob->m_bAutoDelete)
        m_listJob_Delete.emplace_back(KolderClock::Now(), pJob);
    return bInList;
}

bool JobHandler::MoveJobToEndOfQueue(Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    HX::Log()->Write(10, "JobHandler::MoveJobToEndOfQueue %s %s", pJob->ToString().c_str(), pJob->m_sName.c_str());
    for (auto it = m_listJob.begin(); it != m_listJob.end(); ++it)
    {
        if (*it == pJob)
        {
            m_listJob.splice(m_listJob.end(), m_listJob, it);
            BroadcastCond();
            return true;
        }
    }
    return false;
}

bool JobHandler::HasJobs()
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    return !m_listJob.empty();
}

bool JobHandler::ContainsJob(Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (Job* p : m_listJob)
        if (p == pJob)
            return true;
    return false;
}

bool JobHandler::ContainsActiveJob(HX::Device_Basic* pDevice)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (Job* p : m_listJob)
        if (p->m_pDevice_Basic == pDevice && !p->IsDone())
            return true;
    return false;
}

bool JobHandler::ContainsJobType(const std::string& sType)
{
    return FindJobType(sType) != nullptr;
}

bool JobHandler::ContainsJobName(const std::string& sName)
{
    return FindJob(sName) != nullptr;
}

void JobHandler::PinJob(Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    m_setPinned.insert(pJob);
}

void JobHandler::UnpinJob(Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    auto it = m_setPinned.find(pJob);
    if (it != m_setPinned.end())
        m_setPinned.erase(it);
}

Job* JobHandler::FindJob(int iJobID)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (Job* p : m_listJob)
        if (p->m_iJobID == iJobID)
            return p;
    for (auto& entry : m_listJob_Delete)
        if (entry.second->m_iJobID == iJobID)
            return entry.second;
    return nullptr;
}

Job* JobHandler::FindJob(const std::string& sName)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (Job* p : m_listJob)
        if (p->m_sName == sName)
            return p;
    return nullptr;
}

Job* JobHandler::FindJobType(const std::string& sType)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (Job* p : m_listJob)
        if (p->GetType() == sType)
            return p;
    return nullptr;
}

bool JobHandler::JobIsValid(int iJobID, Job* pJob)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (Job* p : m_listJob)
        if (p == pJob && p->m_iJobID == iJobID)
            return true;
    for (auto& entry : m_listJob_Delete)
        if (entry.second == pJob && pJob->m_iJobID == iJobID)
            return true;
    return false;
}

bool JobHandler::SetJobStatus(int iJobID, Job* pJob, Job::JobStatus eStatus)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (!pJob || !JobIsValid(iJobID, pJob))
        return false;
    pJob->m_eJobStatus_set(eStatus);
    return true;
}

int JobHandler::NumberJobsWithStatus(Job::JobStatus eStatus)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    int n = 0;
    for (Job* p : m_listJob)
    {
        if (p->m_eJobStatus == eStatus)
        {
            HX::Log()->Write(10, "JobHandler::NumberJobsWithStatus %s matches", p->ToString().c_str());
            ++n;
        }
    }
    return n;
}

bool JobHandler::JobIsSuperceded(Job* pJob)
{
    if (pJob->m_bSuperceded)
        return true;
    if (!pJob->m_pDevice_Basic || pJob->m_sKey.empty())
        return false;
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    auto supersedes = [pJob](Job* p) {
        return p != pJob && p->m_pDevice_Basic == pJob->m_pDevice_Basic && p->m_sKey == pJob->m_sKey &&
               p->m_iJobID > pJob->m_iJobID;
    };
    Job* pNewer = nullptr;
    for (auto& entry : m_listJob_Delete)
        if (!pNewer && supersedes(entry.second))
            pNewer = entry.second;
    for (Job* p : m_listJob)
        if (!pNewer && supersedes(p))
            pNewer = p;
    if (!pNewer)
        return false;
    HX::Log()->Write(10, "JobHandler::JobIsSuperceded job %s superceded by %s", pJob->ToString().c_str(),
                 pNewer->ToString().c_str());
    pJob->m_bSuperceded = true;
    return true;
}

Task* JobHandler::FindTask(int iJobID, int iTaskID)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    Job* pJob = FindJob(iJobID);
    return pJob ? pJob->FindTask(iTaskID) : nullptr;
}

bool JobHandler::JobStatusByID(int iJobID, Job::JobStatus* peStatus)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    Job* pJob = FindJob(iJobID);
    if (!pJob)
        return false;
    if (peStatus)
        *peStatus = pJob->m_eJobStatus;
    return true;
}

std::string JobHandler::JobsAsText()
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    std::string s = std::to_string(m_listJob.size()) + "\t";
    for (Job* p : m_listJob)
        s += p->ToString() + "\t";
    return s;
}

int JobHandler::RegisterWatch(int iDevice, HX::LuaInterface* pLuaInterface, const char* sFunction)
{
    int iOwner = -1;
    std::string sOwner;
    JobListener* pListener = GetJobListener();
    if (pLuaInterface && pListener)
        pListener->WatchOwner(pLuaInterface, &iOwner, &sOwner);
    HX::Log()->Write(10, "JobHandler::RegisterWatch device %d by %d %s function %s", iDevice, iOwner, sOwner.c_str(),
                 sFunction ? sFunction : "");
    if (!pLuaInterface)
        return -1;
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    m_vectJobWatch.push_back(RegisteredWatch{pLuaInterface, iDevice, sFunction ? sFunction : ""});
    return int(m_vectJobWatch.size()) - 1;
}

std::vector<JobHandler::Watch> JobHandler::CollectJobWatches(Job* pJob)
{
    std::vector<Watch> watches;
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    const int iDevice = DeviceNumber(pJob);
    for (const RegisteredWatch& w : m_vectJobWatch)
    {
        // A job without a device matches only the watches for every device.
        if (w.iDevice == 0 || (pJob->m_pDevice_Basic && w.iDevice == iDevice))
            watches.push_back(Watch{w.pLuaInterface, w.sFunction});
    }
    return watches;
}

void JobHandler::CallWatches(const std::vector<Watch>& watches, Job* pJob, JobEvent eEvent)
{
    JobListener* pListener = GetJobListener();
    for (const Watch& w : watches)
        if (pListener)
            pListener->CallJobWatch(w.pLuaInterface, w.sFunction.c_str(), int(eEvent), pJob);
}

void JobHandler::CallJobWatch(Job* pJob, JobEvent eEvent)
{
    CallWatches(CollectJobWatches(pJob), pJob, eEvent);
}
}  // namespace nsJobHandler
