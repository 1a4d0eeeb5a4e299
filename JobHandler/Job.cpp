#include "Job.h"

#include <stdarg.h>
#include <stdio.h>

#include <limits>
#include <memory>

#include "JobHandler.h"
#include "JobListener.h"
#include "JobNotificationData.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Task.h"
#include "TimeUtils.h"

namespace nsJobHandler
{
namespace
{
const size_t kMaxDescription = 100;

std::string Format(const char* sFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* sFormat, ...)
{
    char buf[512];
    va_list args;
    va_start(args, sFormat);
    vsnprintf(buf, sizeof(buf), sFormat, args);
    va_end(args);
    return buf;
}

timespec Now()
{
    timespec ts{};
    gettimeofday(&ts, nullptr);
    return ts;
}

bool IsZero(const timespec& ts)
{
    return ts.tv_sec == 0 && ts.tv_nsec == 0;
}

// Seconds, ".", then the nanoseconds as a plain number.
std::string SecondsText(const timespec& ts)
{
    return Format("%ld.%ld", long(ts.tv_sec), long(ts.tv_nsec));
}

// The device's number as the job reports it; 0 for a job without a device.
int DeviceNumber(HX::Device_Basic* pDevice)
{
    JobListener* pListener = pDevice ? GetJobListener() : nullptr;
    return pListener ? pListener->DeviceNumber(pDevice) : 0;
}
}  // namespace

std::atomic<int> Job::m_NextJobID{1};

int Job::TakeJobID()
{
    // A job id of 0 means "no job" to every caller, and callers compare ids as positive numbers:
    // after the largest int the ids start again at 1.
    int iSeen = m_NextJobID.load();
    int iID, iNext;
    do
    {
        iID = iSeen < 1 ? 1 : iSeen;
        iNext = iID == std::numeric_limits<int>::max() ? 1 : iID + 1;
    } while (!m_NextJobID.compare_exchange_weak(iSeen, iNext));
    return iID;
}

Job::Job(JobHandler* pJobHandler, const std::string& sName, const std::string& sKey, HX::Device_Basic* pDevice)
    : ThreadedClass("Job"),
      m_iNextTaskID(0),
      m_iDataVersion(0),
      m_cPriority(kPriorityDefault),
      m_tNextRunAttempt(0),
      m_iDisplaySeconds(30),
      m_bExternal(false),
      m_pJob_Parent(nullptr),
      m_sName(sName),
      m_sKey(sKey),
      m_iJobID(TakeJobID()),
      m_iCallback(0),
      m_iWaitForJobID(0),
      m_iMaxPendingTasks(0),
      m_pJobHandler(pJobHandler),
      m_bAutoDelete(true),
      m_bKeepUntilSuperceded(false),
      m_bSuperceded(false),
      m_eJobStatus(JOBSTATUS_QUEUED),
      m_tsCreated(Now()),
      m_tsStarted{},
      m_tsStatusChanged{},
      m_tsDone{},
      m_pDevice_Basic(pDevice),
      m_pScene_Entry(nullptr)
{
    // The job kind is not constructed yet, so the line names the job rather than its description.
    HX::Log()->Write(10, "Job::Job created <%p> name %s", static_cast<void*>(this), m_sName.c_str());
    JobListener* pListener = m_pDevice_Basic ? GetJobListener() : nullptr;
    if (pListener)
        pListener->JobCreated(this);
}

Job::~Job()
{
    HX::Log()->Write(10, "Job::~Job finished <%p> name %s", static_cast<void*>(this), Description().c_str());
    if (JobListener* pListener = GetJobListener())
        pListener->JobDestroyed(this);
    ClearTasks(true);
    ThreadedClass::StopThread(-1);
}

std::string Job::Description()
{
    char buf[kMaxDescription + 1];
    snprintf(buf, sizeof(buf), "job#%d %s:%s dev:%d (%p)", m_iJobID, GetType().c_str(), m_sName.c_str(),
             DeviceNumber(m_pDevice_Basic), static_cast<void*>(this));
    return buf;
}

std::string Job::ToString()
{
    return Format("%s P:%d S:%d Id: %d", Description().c_str(), int(m_cPriority), int(m_eJobStatus.load()),
                               m_iJobID);
}

bool Job::IsDone(JobStatus eStatus)
{
    return eStatus == JOBSTATUS_FAILED || eStatus == JOBSTATUS_ABORTED || eStatus == JOBSTATUS_SUCCESSFUL;
}

const char* Job::JobStatus_ToString(JobStatus eStatus)
{
    switch (eStatus)
    {
    case JOBSTATUS_QUEUED: return "Queued";
    case JOBSTATUS_RUNNING: return "Running";
    case JOBSTATUS_FAILED: return "Failed";
    case JOBSTATUS_ABORTED: return "Aborted";
    case JOBSTATUS_SUCCESSFUL: return "Successful";
    case JOBSTATUS_WAITING: return "Waiting";
    case JOBSTATUS_REQUEUE: return "Requeue";
    case JOBSTATUS_PENDINGDATA: return "PendingData";
    }
    return "Unknown status";
}

std::string Job::m_sNotes_get()
{
    std::lock_guard<std::mutex> g(m_NotesMutex);
    return m_sNotes;
}

std::string Job::StatusAsText()
{
    std::string s = JobStatus_ToString(m_eJobStatus);
    std::string sNotes = m_sNotes_get();
    if (!sNotes.empty())
        s += ": " + sNotes;
    return s;
}

std::string Job::ToXML()
{
    timespec tsDuration{};
    if (!IsZero(m_tsStatusChanged))
        tsDuration = m_tsStatusChanged - m_tsCreated;
    timespec tsRuntime{};
    if (m_tsStarted.tv_sec > 1 && m_tsDone.tv_sec > 0)
        tsRuntime = m_tsDone - m_tsStarted;
    std::string sDevice = m_pDevice_Basic ? std::to_string(DeviceNumber(m_pDevice_Basic)) : std::string();
    std::string s = "<Job";
    auto attr = [&s](const char* sName, const std::string& sValue) { s += std::string(" ") + sName + "=\"" + sValue + "\""; };
    attr("ID", std::to_string(m_iJobID));
    attr("Name", m_sName);
    attr("Device", sDevice);
    attr("Created", StringUtils::AsciiTime(m_tsCreated.tv_sec));
    attr("Started", StringUtils::AsciiTime(m_tsStarted.tv_sec));
    attr("Completed", StringUtils::AsciiTime(m_tsStatusChanged.tv_sec));
    attr("Duration", SecondsText(tsDuration));
    attr("Runtime", SecondsText(tsRuntime));
    attr("Status", JobStatus_ToString(m_eJobStatus));
    attr("LastNote", m_sNotes_get());
    s += XMLAttributes();
    s += "/>";
    return s;
}

void Job::m_eJobStatus_set(JobStatus eStatus)
{
    if (eStatus == m_eJobStatus)
        return;
    if (m_pJob_Parent)
        m_pJob_Parent->ChildChanged(this, eStatus);
    m_eJobStatus = eStatus;
    JobListener* pListener = GetJobListener();
    int iVersion = 0;
    if (pListener && pListener->RaiseDataVersion("jobst", &iVersion))
        m_iDataVersion = iVersion;

    m_tsStatusChanged = Now();
    timespec tsAge = m_tsStatusChanged - m_tsCreated;
    HX::Log()->Write(10, "Job::m_eJobStatus job %s dataversion %d <%p> m_eJobStatus %s after %d.%d seconds callback:%d",
                 ToString().c_str(), m_iDataVersion.load(), static_cast<void*>(this), JobStatus_ToString(eStatus),
                 int(tsAge.tv_sec), int(tsAge.tv_nsec), m_iCallback.load());

    const bool bDone = IsDone(eStatus);
    if (bDone && IsZero(m_tsDone))
    {
        m_tsDone = m_tsStatusChanged;
        HX::Log()->Write(4, "%s", ToXML().c_str());
    }

    if (pListener)
        pListener->JobChanged(this);

    if (bDone && m_iCallback != 0)
        PostJobNotification();

    if (m_pJobHandler)
    {
        m_pJobHandler->CallJobWatch(this, bDone ? JobHandler::JOBEVENT_DONE : JobHandler::JOBEVENT_CHANGED);
        if (m_bExternal)
            m_pJobHandler->WakeUp();
    }
}

void Job::m_iCallback_set(int iCallback)
{
    HX::Log()->Write(10, "Job::m_iCallback_set %s was %d now %d", ToString().c_str(), m_iCallback.load(), iCallback);
    m_iCallback = iCallback;
    // A job that ended before it got its number (its answer was quicker than the request's own
    // bookkeeping) is reported now; the status change and this call may meet, the post is once.
    if (iCallback != 0 && IsDone())
        PostJobNotification();
}

void Job::PostJobNotification()
{
    JobListener* pListener = GetJobListener();
    if (!pListener || !pListener->CanPostJobNotification())
        return;
    if (m_bNotificationPosted.exchange(true))
        return;
    auto* pData = new HX::JobNotificationData;
    pData->m_iCallback = m_iCallback;
    pData->m_iRetries = 0;
    pData->m_tCreated = m_tsCreated.tv_sec;
    pData->m_tDone = m_tsDone.tv_sec;
    pData->m_iStatus = int(m_eJobStatus.load());
    pData->m_sDescription = Description();
    pData->m_sNotes = m_sNotes_get();
    pListener->PostJobNotification(pData);
}

void Job::m_sNotes_set(const std::string& sNotes)
{
    JobListener* pListener = GetJobListener();
    std::unique_ptr<KolderLock> pVariable;
    if (kolder_pthread_mutex_t* pMutex = pListener ? pListener->VariableMutex() : nullptr)
        pVariable = std::make_unique<KolderLock>(pMutex, __FILE__, __LINE__);
    int iVersion = 0;
    if (pListener && pListener->RaiseDataVersion("notes", &iVersion))
        m_iDataVersion = iVersion;
    std::string sOld;
    {
        std::lock_guard<std::mutex> g(m_NotesMutex);
        sOld.swap(m_sNotes);
        m_sNotes = sNotes;
    }
    HX::Log()->Write(10, "Job::m_sNotes_set %s dataversion %d changing from %s -to- %s", ToString().c_str(),
                 m_iDataVersion.load(), sOld.c_str(), sNotes.c_str());
    if (pListener)
        pListener->JobChanged(this);
}

void Job::m_tNextRunAttempt_set(long t)
{
    const time_t tOld = m_tNextRunAttempt.exchange(time_t(t));
    const time_t tNow = KolderClock::Now();
    if (t < tOld)
    {
        HX::Log()->Write(10, "Job::m_tNextRunAttempt_set %s at %d in %d seconds waking up was in %d seconds",
                     ToString().c_str(), int(t), int(t - tNow), int(tOld - tNow));
        if (m_pJobHandler)
            m_pJobHandler->WakeUp();
    }
    else
        HX::Log()->Write(10, "Job::m_tNextRunAttempt_set %s at %d in %d seconds", ToString().c_str(), int(t), int(t - tNow));
}

void Job::m_pScene_Entry_set(HX::Scene_Entry* pScene_Entry)
{
    m_pScene_Entry = pScene_Entry;
    if (JobListener* pListener = GetJobListener())
        pListener->JobSceneSet(this);
}

bool Job::Abort(bool bRequeue)
{
    if (m_bExternal)
        return true;
    m_bQuit_set(true, "Job::Abort");
    if (IsDone())
    {
        HX::Log()->Write(10, "Job::Abort job %s is done", ToString().c_str());
        return true;
    }
    HX::Log()->Write(10, "Job::Abort job %s status %d bRequeue %d", ToString().c_str(), int(m_eJobStatus.load()),
                 int(bRequeue));

    bool bResult = true;
    JobStatus eNew = m_eJobStatus;
    {
        std::unique_ptr<KolderLock> pHandlerLock;
        if (m_pJobHandler)
            pHandlerLock = std::make_unique<KolderLock>(&m_pJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock jobLock(&m_ThreadMutex, __FILE__, __LINE__);
        for (Task* pTask : m_listTask)
        {
            bool bRefused = pTask->m_eTaskStatus == TASKSTATUS_PENDING || pTask->m_eTaskStatus == TASKSTATUS_RUNNING;
            if (!bRefused)
                bRefused = !pTask->Abort();
            if (bRefused)
            {
                HX::Log()->Write(2, "Job::Abort job %s cannot abort task %s", m_sName.c_str(), pTask->GetName().c_str());
                bResult = false;
            }
        }
        const JobStatus eStatus = m_eJobStatus;
        if (eStatus == JOBSTATUS_QUEUED || eStatus == JOBSTATUS_RUNNING || eStatus == JOBSTATUS_WAITING ||
            eStatus == JOBSTATUS_PENDINGDATA)
        {
            if (bRequeue && m_pJobHandler && !m_pJobHandler->IsQuitting())
            {
                m_tNextRunAttempt_set(0);
                eNew = JOBSTATUS_REQUEUE;
                for (Task* pTask : m_listTask)
                    pTask->m_eTaskStatus = TASKSTATUS_PENDING;
            }
            else
            {
                eNew = JOBSTATUS_ABORTED;
                if (m_pJobHandler)
                    m_pJobHandler->RemoveBlockedJob(this);
            }
        }
    }
    // Published with both mutexes given back, so that job watches never run under the handler's.
    m_eJobStatus_set(eNew);
    return bResult;
}

void Job::Run()
{
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    bool bFailed = false;
    while (!m_bQuit)
    {
        Task* pTask = GetNextTask();  // under the job's mutex
        if (!pTask)
            break;
        if (pTask->m_eTaskStatus == TASKSTATUS_PENDING)
        {
            pTask->m_eTaskStatus = TASKSTATUS_RUNNING;
            pTask->m_tStarted = KolderClock::Now();
        }
        int iWaitMs = pTask->Run();
        if (pTask->m_eTaskStatus == TASKSTATUS_FAILED)
        {
            HX::Log()->Write(2, "Job::Run %s abort per task task %s", m_sName.c_str(), pTask->GetName().c_str());
            Abort(false);
            bFailed = true;
            break;
        }
        if (iWaitMs > 0)
        {
            KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
            lock.TimedCondWait(iWaitMs / 1000, (iWaitMs % 1000) * 1000000);
        }
        else if (pTask->m_eTaskStatus == TASKSTATUS_RUNNING)
            pTask->m_eTaskStatus = TASKSTATUS_DONE;
    }
    // An Abort while the tasks ran has set the status already (Aborted or Requeue): keep it.
    if (m_eJobStatus == JOBSTATUS_RUNNING)
        m_eJobStatus_set(bFailed ? JOBSTATUS_ABORTED : JOBSTATUS_SUCCESSFUL);
    JobDone();
    if (m_pJobHandler)
        m_pJobHandler->WakeUp();
}

void Job::StartThread()
{
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    ThreadedClass::StartThread();
}

bool Job::StopThread(int iTimeout)
{
    if (ThreadedClass::StopThread(-1))
        return true;
    Abort(false);
    HX::Log()->Write(2, "Job::StopThread %s cannot abort tasks", m_sName.c_str());
    return false;
}

bool Job::CanAddTask()
{
    return m_iMaxPendingTasks == 0 || PendingTasks() < m_iMaxPendingTasks;
}

void Job::AddTask(Task* pTask, int iPosition)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (iPosition == 0)
        m_listTask.push_front(pTask);
    else if (iPosition == 1)
        m_listTask.push_back(pTask);
    else
        HX::Log()->Write(2, "Job::AddTask unhandled position value: %i", iPosition);
}

void Job::AddTasks(const std::list<Task*>& listTask, int iPosition)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (iPosition == 0)
        m_listTask.insert(m_listTask.begin(), listTask.begin(), listTask.end());
    else if (iPosition == 1)
        m_listTask.insert(m_listTask.end(), listTask.begin(), listTask.end());
    else
        HX::Log()->Write(2, "Job::AddTasks unhandled position value: %i", iPosition);
}

Task* Job::GetNextTask()
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (Task* pTask : m_listTask)
    {
        if (pTask->m_eTaskStatus == TASKSTATUS_FAILED)
            return nullptr;
        if (pTask->m_eTaskStatus == TASKSTATUS_PENDING || pTask->m_eTaskStatus == TASKSTATUS_RUNNING)
            return pTask;
    }
    return nullptr;
}

int Job::PendingTasks()
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    int n = 0;
    for (Task* pTask : m_listTask)
        n += (pTask->m_eTaskStatus == TASKSTATUS_PENDING || pTask->m_eTaskStatus == TASKSTATUS_RUNNING) ? 1 : 0;
    return n;
}

Task* Job::FindTask(int iTaskID)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    for (Task* pTask : m_listTask)
        if (pTask->m_iID == iTaskID)
            return pTask;
    return nullptr;
}

void Job::ClearTasks(bool bDelete)
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (bDelete)
        for (Task* pTask : m_listTask)
            delete pTask;
    m_listTask.clear();
}
}  // namespace nsJobHandler
