// nsJobHandler::Task: one step inside a job.
//
// A job may carry an ordered list of tasks that its base Run performs one after the other. The
// step itself is given by each task kind. No task kind exists yet, so every job's list is empty.
#ifndef JOBHANDLER_TASK_H
#define JOBHANDLER_TASK_H

#include <time.h>

#include <string>

namespace nsJobHandler
{
class Job;

enum TaskStatus
{
    TASKSTATUS_PENDING = 0,
    TASKSTATUS_RUNNING = 1,
    TASKSTATUS_FAILED = 2,
    TASKSTATUS_DONE = 4,
    TASKSTATUS_ABORTED = 5
};

class Task
{
public:
    // A pending task of pJob (may be null); its id is the job's next task id.
    Task(const std::string& sName, Job* pJob);
    virtual ~Task();

    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Logs at level 10 and turns a pending or running task into aborted. Answers true.
    virtual bool Abort();

    // The task's name.
    virtual const std::string& GetName() { return m_sName; }

    // The kind of task, as text.
    virtual const char* GetType() = 0;

    // Performs the step. Answers how many milliseconds the job should wait before it goes on
    // (0: no wait); a step that fails sets the status TASKSTATUS_FAILED.
    virtual int Run() = 0;

    // Seconds the step is expected to take.
    virtual int ExpectedDuration() { return m_iExpectedDuration; }

    // Per cent of the expected duration that has passed since the start (0 to 100).
    virtual int PercentComplete();

    TaskStatus m_eTaskStatus;  // TASKSTATUS_PENDING at first
    std::string m_sName;
    int m_iID;                 // from the job's m_iNextTaskID; 0 without a job
    Job* m_pJob;               // the owning job
    time_t m_tStarted;         // set when the task goes from pending to running; 0 before
    int m_iExpectedDuration;   // seconds; 0 when unknown
    std::string m_sText;       // a second text for the task kind's use
};
}  // namespace nsJobHandler

#endif
