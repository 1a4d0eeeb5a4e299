// The job framework: jobs, their tasks and the handler threads that run them, below the engine,
// which it reaches only through the job listener the engine registers (JobListener.h).
//
// nsJobHandler::JobHandler: a queue of jobs and the loop that runs them.
//
// The loop (Run) picks the jobs that may run now, runs them one after the other on its own thread
// (inline) or each in a thread of its own, sleeps until the next timed job is due or something
// wakes it, moves done jobs out of the queue and deletes the auto-delete ones more than 180 s later
// (on KolderClock's wall clock). While a blocking job is active no other job runs. Processing can
// be suspended, every job aborted, and the handler can quit after the current work. Job watches
// tell Lua code about job events.
//
// Locking: every operation takes the handler's recursive mutex m_ThreadMutex, which comes before a
// job's own mutex and before "Variable". Jobs run with it given back, so a job may add jobs and call
// the handler. Job watches are collected under it and called after it is given back, so Lua code
// that adds a job cannot deadlock against the handler; a caller that itself holds the mutex when
// it adds a job or changes a status makes the watches run under it.
//
// Ownership: a queued auto-delete job is the handler's, deleted from its loop once done. A job
// without auto-delete stays with the job or code that made it (a parent job keeping its sub-job),
// which gives it up with DeleteJob; the handler never deletes it before that, whatever list it
// sits on, so the parent can always still hand it over.
//
// Job pointers: the handler deletes done auto-delete jobs from its loop. A pointer that a query
// returns stays valid only while the caller holds m_ThreadMutex; callers that let go of the mutex
// keep the job's id and ask for its status (JobStatusByID).
#ifndef JOBHANDLER_JOBHANDLER_H
#define JOBHANDLER_JOBHANDLER_H

#include <time.h>

#include <atomic>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Job.h"
#include "KolderLock.h"
#include "ThreadedClass.h"

namespace HX
{
class Device_Basic;
class JobHandler_Hubrix;
class LuaInterface;
}  // namespace HX

namespace nsJobHandler
{
class Task;

class JobHandler : public nsThreadedClass::ThreadedClass
{
public:
    enum JobEvent
    {
        JOBEVENT_ADDED = 1,    // the job was added
        JOBEVENT_CHANGED = 2,  // its status changed
        JOBEVENT_DONE = 3      // it became done
    };

    // Empty lists; each job in its own thread, no sorting. pJobHandler_Hubrix (may be null) is the
    // engine, kept for the derived handlers; the handler itself never reads it, and asks the job
    // listener (JobListener.h) for the reload when it has quit after its work.
    explicit JobHandler(HX::JobHandler_Hubrix* pJobHandler_Hubrix);

    // Sets the quit flag, stops the handler's thread, aborts and waits up to 5 s for the jobs, and
    // deletes the auto-delete ones. Jobs without auto-delete stay their creators'.
    ~JobHandler() override;

    // The loop; returns once the quit flag is set.
    void Run() override;

    // Queues the job at the front (bFirst) or the end and calls the watches with JOBEVENT_ADDED; the
    // job belongs to the handler from then on. While the handler quits (quit flag, or quit mode
    // without bForceEvenIfQuiting) the job is set Aborted instead and, when auto-delete, goes on the
    // delete list. True when the job was queued.
    virtual bool AddJob(Job* pJob, bool bFirst = false, bool bForceEvenIfQuiting = false);

    // Enters quit mode: 1 (bQuit false), 2 (bQuit) or 3 (bQuit and bCritical). No new job is taken
    // unless forced, and the engine is reloaded (critically in mode 3) once the queue is empty or
    // holds only jobs of priority 100 or more waiting for their time. Never left.
    virtual void QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason);

    // Called just before a job is run; does nothing in the base.
    virtual void AboutToRunJob(Job* pJob) {}

    // Deletes delete-list entries older than 180 s (all with bForce; a job kept until superseded
    // stays while it is not superseded), then moves the done jobs out of the queue. A job without
    // auto-delete is its creator's: it is deleted only once given up with DeleteJob, and an entry
    // whose job had its auto-delete switched off after it came leaves the list undeleted.
    void PurgeCompletedJobs(bool bForce);

    // With bAbort aborts every job first; then purges (forced) every 500 ms until the queue is
    // empty (true) or iSeconds have passed (false).
    bool WaitForJobsToFinish(bool bAbort, int iSeconds);

    // Aborts every queued job and takes it out of the queue (auto-delete ones onto the delete list).
    // False when a job refused to abort.
    bool AbortAllJobs();

    // Suspends the loop. iTimeout -1 answers true at once; otherwise waits until the loop has seen
    // the suspension and no job is Running (true), or until iTimeout seconds have passed (0: no
    // limit) or the handler quits (false).
    bool SuspendProcessing(int iTimeout);

    // Lets the loop go on (it notices within 500 ms).
    void ResumeProcessing();

    // Blocking list: while its first active job is Queued, Running, Waiting or Requeue, no other job
    // runs.
    void BlockAllJobs(Job* pJob);
    void RemoveBlockedJob(Job* pJob);

    // Takes the job out of the queue and the blocking list and puts it on the delete list (once,
    // however often it is called): its owner gives it up, and the handler deletes it whatever its
    // auto-delete flag says.
    void DeleteJob(Job* pJob);
    // While pinned (as often as PinJob was called, under m_ThreadMutex) a job is not deleted, even
    // once done: a caller may then use it with the mutex given back. UnpinJob ends one pin.
    void PinJob(Job* pJob);
    void UnpinJob(Job* pJob);

    // Gives up a job its owner no longer waits for (a network's abort alarm): aborts it (no requeue)
    // with no lock held, then under the mutex lets the handler delete it once it has ended: a
    // queued job is switched to auto-delete, any other is handed over with DeleteJob. Null: nothing.
    // The caller must not hold m_ThreadMutex (see the lock order at the top of this file).
    void AbortAndRelease(Job* pJob);

    // Takes the job out of the queue (auto-delete: onto the delete list); true when it was there.
    bool RemoveJobFromList(Job* pJob);

    // Moves a queued job to the end of the queue; false when it is not queued.
    bool MoveJobToEndOfQueue(Job* pJob);

    // Queries over the queue (FindJob by id also over the delete list).
    bool HasJobs();
    bool ContainsJob(Job* pJob);
    bool ContainsActiveJob(HX::Device_Basic* pDevice);
    bool ContainsJobType(const std::string& sType);
    bool ContainsJobName(const std::string& sName);
    Job* FindJob(int iJobID);  // null when absent
    Job* FindJob(const std::string& sName);
    Job* FindJobType(const std::string& sType);
    bool JobIsValid(int iJobID, Job* pJob);
    int NumberJobsWithStatus(Job::JobStatus eStatus);
    // True when a newer job (higher id) of the same device with the same non-empty key is in the
    // delete list or the queue; the answer is remembered in the job.
    bool JobIsSuperceded(Job* pJob);
    // The task with that id of the job with that id; null when either is missing.
    Task* FindTask(int iJobID, int iTaskID);
    // The status of the job with that id (queue or delete list); false when there is none.
    bool JobStatusByID(int iJobID, Job::JobStatus* peStatus);
    // Sets the status of a job the handler still has (pJob with its id iJobID, as JobIsValid), under
    // the handler's mutex, so that the job cannot be deleted meanwhile; false, and nothing done, when
    // it has gone (an abort of every job deleted it). For code that shows its work as a listed job
    // and may outlive it.
    bool SetJobStatus(int iJobID, Job* pJob, Job::JobStatus eStatus);

    // The number of queued jobs, a tab, then each queued job's ToString() followed by a tab.
    std::string JobsAsText();

    // The lists themselves, without locking: callers hold m_ThreadMutex around their use.
    std::list<Job*>& m_listJob_get() { return m_listJob; }
    std::list<std::pair<time_t, Job*>>& m_listJob_Delete_get() { return m_listJob_Delete; }

    // Registers a job watch: sFunction of pLuaInterface is called, through the job listener, for
    // the jobs of device iDevice (0: every job). Answers the watch's slot; -1 (nothing registered)
    // for a null interface. The same function twice gives two watches.
    virtual int RegisterWatch(int iDevice, HX::LuaInterface* pLuaInterface, const char* sFunction);

    // Calls the matching watches (device 0, or the job's device number) with the event.
    void CallJobWatch(Job* pJob, JobEvent eEvent);

    // Wakes the loop; takes the mutex for a moment so that a loop about to wait cannot miss it.
    void WakeUp();

    // The quit flag or quit mode is set.
    bool IsQuitting() { return m_bQuit || m_cQuitAfterThisJob != 0; }

    std::list<Job*> m_listJob;                             // the queue, in run order
    std::list<Job*> m_listJob_Blocking;                    // in the order they were blocked
    std::list<std::pair<time_t, Job*>> m_listJob_Delete;   // (time put there, job)
    std::atomic<bool> m_bSuspendAcknowledged;              // the loop has seen the suspension
    std::atomic<bool> m_bSuspended;
    std::atomic<char> m_cQuitAfterThisJob;                 // quit mode 0 to 3
    bool m_bMultiThreaded;      // each job in its own thread (true); every engine handler sets false
    bool m_bSortByPriority;     // sort by priority, then id, on every pass (false)
    HX::JobHandler_Hubrix* m_pJobHandler_Hubrix;  // for the derived handlers; see the constructor

protected:
    // Asks the job listener for the reload that ends a quit (ReloadForQuit calls it once, without
    // the mutex).
    virtual void ReloadEngine(bool bCritical);

private:
    struct Watch
    {
        HX::LuaInterface* pLuaInterface;
        std::string sFunction;
    };
    struct RegisteredWatch
    {
        HX::LuaInterface* pLuaInterface;
        int iDevice;           // 0: every job
        std::string sFunction;
    };
    // The watches that match the job; the caller need not hold the mutex.
    std::vector<Watch> CollectJobWatches(Job* pJob);
    // Calls the collected watches; the caller does not hold the mutex.
    static void CallWatches(const std::vector<Watch>& watches, Job* pJob, JobEvent eEvent);
    // Moves every job's next run by tStep seconds after the wall clock was set; the caller holds the
    // mutex.
    void ShiftNextRuns(time_t tStep);
    // The first active job of the blocking list; drops the inactive ones before it.
    Job* FindBlockingJob();
    // Reloads the engine for the quit mode; the mutex, held through lock, is given back meanwhile.
    void ReloadForQuit(KolderLock& lock);

    Job* m_pJob_Running;        // the job the loop runs inline right now; never purged meanwhile
    std::multiset<Job*> m_setPinned;  // jobs that are not deleted while they are here
    std::vector<RegisteredWatch> m_vectJobWatch;  // in registration order; lock m_ThreadMutex
    bool m_bReloadAsked = false;      // the quit's reload was asked for (once per handler)
    int m_iClockListener;       // wakes the loop when a test moves KolderClock
    // The jobs given up to the handler with DeleteJob: deleted even without auto-delete. Every
    // other job on the delete list is deleted only while its auto-delete is on.
    std::set<Job*> m_setReleased;
};
}  // namespace nsJobHandler

#endif
