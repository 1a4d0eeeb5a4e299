#include "Task.h"

#include "Job.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"

namespace nsJobHandler
{
Task::Task(const std::string& sName, Job* pJob)
    : m_eTaskStatus(TASKSTATUS_PENDING),
      m_sName(sName),
      m_iID(pJob ? pJob->m_iNextTaskID++ : 0),
      m_pJob(pJob),
      m_tStarted(0),
      m_iExpectedDuration(0)
{
}

Task::~Task() {}

bool Task::Abort()
{
    HX::LoggerWrapper::GetInstance()->Write(10, "Task::Abort abort task %s", m_sName.c_str());
    if (m_eTaskStatus == TASKSTATUS_PENDING || m_eTaskStatus == TASKSTATUS_RUNNING)
        m_eTaskStatus = TASKSTATUS_ABORTED;
    return true;
}

int Task::PercentComplete()
{
    if (m_tStarted == 0)
        return 0;
    if (m_iExpectedDuration <= 0)
        return m_eTaskStatus == TASKSTATUS_DONE ? 100 : 0;
    long elapsed = long(KolderClock::Now() - m_tStarted);
    if (elapsed < 0)
        return 0;
    return elapsed >= m_iExpectedDuration ? 100 : int(elapsed * 100 / m_iExpectedDuration);
}
}  // namespace nsJobHandler
