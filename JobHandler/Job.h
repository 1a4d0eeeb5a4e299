// nsJobHandler::Job: one unit of work that a job handler queues, schedules and runs.
//
// Job kinds derive from it and give the work (Run), usually their readiness (ReadyToRun) and their
// type text (GetType). The base carries what every job has: a process-wide id (the first job of
// the process has id 0), name, supersession key, device and scene entry, priority (smaller runs
// first), next-run time, the id of a job it waits for, notes, status and time stamps.
//
// Every status change is published: the user data's variables data version is raised, the device
// and the scene entry's scene are told, the handler's job watches are called, a finished job with a
// callback number is reported through user-data alarm 159, and the handler is woken where needed.
// All but the handler's part go through the process's job listener (JobListener.h), which answers
// for the engine: without one, or while the engine is missing, they are skipped.
//
// Locking: the handler's mutex comes before the job's own mutex (m_ThreadMutex), and both before
// "Variable". Operations that wake the handler (m_tNextRunAttempt_set, the end of the base Run, a
// status change of an external job) take the handler's mutex for a moment: callers must not hold
// the job's own mutex or "Variable" then, unless they already hold the handler's.
#ifndef JOBHANDLER_JOB_H
#define JOBHANDLER_JOB_H

#include <time.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>

#include "ThreadedClass.h"

namespace HX
{
class Device_Basic;
class Scene_Entry;
}  // namespace HX

namespace nsJobHandler
{
class JobHandler;
class Task;

class Job : public nsThreadedClass::ThreadedClass
{
public:
    // An int underneath: a Lua job function may store -1, a status no job handler runs or finishes.
    enum JobStatus : int
    {
        JOBSTATUS_QUEUED = 0,
        JOBSTATUS_RUNNING = 1,
        JOBSTATUS_FAILED = 2,
        JOBSTATUS_ABORTED = 3,
        JOBSTATUS_SUCCESSFUL = 4,
        JOBSTATUS_WAITING = 5,
        JOBSTATUS_REQUEUE = 6,
        JOBSTATUS_PENDINGDATA = 7
    };

    // A Queued job with the next id, created now, for pJobHandler (not owned; may be null for a
    // job that is never queued). pDevice (may be null) is told of the job at once, through the
    // job listener.
    Job(JobHandler* pJobHandler, const std::string& sName, const std::string& sKey, HX::Device_Basic* pDevice);

    // Leaves the device's and the scene's job lists and deletes the tasks. A job kind that runs in
    // its own thread stops that thread in its own destructor.
    ~Job() override;

    // The job's work. The base sets Running, performs the tasks in order and ends Successful (or
    // Aborted after a failed task) unless an Abort changed the status meanwhile; then calls
    // JobDone() and wakes the handler.
    void Run() override;

    // One line naming the job in every log line: the description, " P:" priority, " S:" status,
    // " Id: " id.
    virtual std::string ToString();

    // The one-line XML summary written to the log (level 4) when the job becomes done.
    virtual std::string ToXML();

    // Extra attributes for ToXML, each starting with a blank; empty in the base.
    virtual std::string XMLAttributes() { return std::string(); }

    // Sets the note shown to clients; raises the data version ("notes") under "Variable" and tells
    // the scene and the device.
    virtual void m_sNotes_set(const std::string& sNotes);

    // The status name, then ": " and the note when there is one.
    virtual std::string StatusAsText();

    // Called when a job whose parent is this one changes status (before the child stores it).
    virtual void ChildChanged(Job* pChild, JobStatus eStatus) {}

    // An external job is left alone. Otherwise sets the quit flag and, unless the job is done,
    // turns a Queued, Running, Waiting or PendingData job into Requeue (next-run time 0) when
    // bRequeue is set and the handler is not quitting, else into Aborted (and out of the handler's
    // blocking list); a Requeue job stays as it is. Takes the handler's mutex, then the job's;
    // the status is published after both are given back. False when a task refused to abort.
    virtual bool Abort(bool bRequeue);

    // Marks the job Running and starts its own thread, whose body is Run (per-job thread mode).
    virtual void StartThread();

    // Stops the job's own thread without time limit (iTimeout is not used). When that fails,
    // aborts the job, logs and answers false.
    virtual bool StopThread(int iTimeout);

    // Whether the job may run now; true in the base.
    virtual bool ReadyToRun() { return true; }

    // Hooks for job kinds; empty in the base. JobDone is called at the end of the base Run.
    virtual void JobFailed() {}
    virtual void JobDone() {}

    // Sets the status and publishes it (see the top of this file); the same status again publishes
    // nothing. Takes no lock of its own; runs the notifications on the caller's thread.
    virtual void m_eJobStatus_set(JobStatus eStatus);

    // True without a task limit, else whether fewer tasks than the limit are pending.
    virtual bool CanAddTask();

    // The type text of the job kind; empty in the base.
    virtual std::string GetType() { return std::string(); }

    // Gives the job its callback number (0: none). A job that is done already posts its job
    // notification now; either way a job posts at most one.
    void m_iCallback_set(int iCallback);

    // Job priorities (m_cPriority): a handler that sorts by priority runs smaller numbers first; a
    // job at kPriorityLow or above never keeps a handler that is asked to quit from quitting.
    static constexpr unsigned char kPriorityDefault = 50;
    static constexpr unsigned char kPriorityLow = 100;

    // Inline setters without logging.
    void m_cPriority_set(unsigned char cPriority) { m_cPriority = cPriority; }
    void m_bAutoDelete_set(bool bAutoDelete) { m_bAutoDelete = bAutoDelete; }

    // Stores the next-run time (seconds since the epoch, 0 = at once); wakes the handler only when
    // the time moves earlier.
    void m_tNextRunAttempt_set(long t);

    // Stores the scene entry; a non-null entry adds the job to the entry's scene.
    void m_pScene_Entry_set(HX::Scene_Entry* pScene_Entry);

    // A copy of the current note.
    std::string m_sNotes_get();

    // "job#<id> <type>:<name> dev:<device number or 0> (<address>)", cut to 100 characters. Made
    // on each call, so that it names the job kind's real type once the job is constructed.
    std::string Description();

    // Failed, Aborted or Successful.
    bool IsDone() { return IsDone(m_eJobStatus); }
    static bool IsDone(JobStatus eStatus);

    // "Queued", "Running", ... ; "Unknown status" for any other value.
    static const char* JobStatus_ToString(JobStatus eStatus);

    // Task list. Position 0 inserts at the front (a list keeps its order), 1 appends; any other
    // value logs at level 2 and adds nothing. The job owns its tasks. These hold the job's mutex.
    void AddTask(Task* pTask, int iPosition);
    void AddTasks(const std::list<Task*>& listTask, int iPosition);
    // The first task that is pending or running; null when none or when a failed task comes first.
    Task* GetNextTask();
    // Tasks still pending or running.
    int PendingTasks();
    // The task with that id, or null.
    Task* FindTask(int iTaskID);
    // Empties the task list; with bDelete deletes the tasks.
    void ClearTasks(bool bDelete);

    int m_iNextTaskID;                 // id of the next task made for this job (0)
    std::atomic<int> m_iDataVersion;   // data version after the last status or note change (0)
    std::atomic<unsigned char> m_cPriority;  // smaller runs first (50)
    std::atomic<time_t> m_tNextRunAttempt;   // earliest run, seconds; 0 = at once (0)
    int m_iDisplaySeconds;             // how long a done job stays in client lists; 0 = always (30)
    bool m_bExternal;                  // driven by its owner, never run by the handler (false)
    Job* m_pJob_Parent;                // told of every status change through ChildChanged (null)
    const std::string m_sName;
    const std::string m_sKey;          // supersession key; may be empty
    const int m_iJobID;                // process-wide id
    std::atomic<int> m_iCallback;      // when not 0 the finished job is reported (0)
    int m_iWaitForJobID;               // a job that must be done first; 0 = none (0)
    int m_iMaxPendingTasks;            // task limit for CanAddTask; 0 = none (0)
    JobHandler* m_pJobHandler;         // the handler the job belongs to
    std::list<Task*> m_listTask;       // guarded by the job's mutex
    bool m_bAutoDelete;                // the handler deletes the job after it is done (true)
    bool m_bKeepUntilSuperceded;       // once done, kept until a newer job supersedes it (false)
    std::atomic<bool> m_bSuperceded;   // a newer job with the same device and key exists (false)
    std::atomic<JobStatus> m_eJobStatus;  // (Queued)
    timespec m_tsCreated;
    timespec m_tsStarted;              // when the handler first decided to run the job (0)
    timespec m_tsStatusChanged;        // last status change (0)
    timespec m_tsDone;                 // when the job first became done (0)
    HX::Device_Basic* const m_pDevice_Basic;  // may be null
    HX::Scene_Entry* m_pScene_Entry;   // may be null

    // The id of the next job made; 1 when the process starts (0 means "no job").
    static std::atomic<int> m_NextJobID;
    // Takes the next id: always positive, 0 skipped when the counter wraps.
    static int TakeJobID();

private:
    // Posts the job notification (user-data alarm 159) unless it went already.
    void PostJobNotification();

    std::string m_sNotes;              // guarded by m_NotesMutex
    std::mutex m_NotesMutex;           // a leaf lock: nothing else is taken while it is held
    std::atomic<bool> m_bNotificationPosted{false};  // the job notification went
};
}  // namespace nsJobHandler

#endif
