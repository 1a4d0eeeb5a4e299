#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Job.h"
#include "JobHandler.h"
#include "JobTestUtils.h"
#include "KolderClock.h"
#include "StringUtils.h"
#include "Task.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Job_test {

using nsJobHandler::Job;
using jobtest::RecordingJob;

namespace
{
const time_t kT0 = 1700000000;

class JobTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        KolderClock::Freeze(kT0);
    }

    jobtest::FakeListener m_listener;
};

// A step that answers what it was built with: fail, or done at once.
class StepTask : public nsJobHandler::Task
{
public:
    StepTask(const std::string& sName, Job* pJob, bool bFail) : Task(sName, pJob), m_bFail(bFail) {}
    const char* GetType() override { return "StepTask"; }
    int Run() override
    {
        ++m_iRuns;
        if (m_bFail)
            m_eTaskStatus = nsJobHandler::TASKSTATUS_FAILED;
        return 0;
    }
    bool m_bFail;
    int m_iRuns = 0;
};

TEST(JobStatusTest, NamesAndDoneStates)
{
    struct Case
    {
        int iStatus;
        const char* sName;
        bool bDone;
    } cases[] = {{0, "Queued", false},     {1, "Running", false},   {2, "Failed", true},
                 {3, "Aborted", true},     {4, "Successful", true}, {5, "Waiting", false},
                 {6, "Requeue", false},    {7, "PendingData", false}, {8, "Unknown status", false},
                 {-1, "Unknown status", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iStatus);
        EXPECT_STREQ(Job::JobStatus_ToString(Job::JobStatus(c.iStatus)), c.sName);
        EXPECT_EQ(Job::IsDone(Job::JobStatus(c.iStatus)), c.bDone);
    }
}

TEST_F(JobTest, IdsArePositiveAndSkipZeroWhenTheCounterWraps)
{
    const int iSaved = Job::m_NextJobID.load();
    for (int iStart : {0, -5, std::numeric_limits<int>::max()})
    {
        SCOPED_TRACE(iStart);
        Job::m_NextJobID = iStart;
        Job a(nullptr, "a", "", nullptr);
        Job b(nullptr, "b", "", nullptr);
        EXPECT_GT(a.m_iJobID, 0);
        EXPECT_EQ(b.m_iJobID, a.m_iJobID == std::numeric_limits<int>::max() ? 1 : a.m_iJobID + 1);
    }
    Job::m_NextJobID = iSaved;
}

TEST_F(JobTest, IdsFollowEachOtherAndTheDescriptionNamesTheRealType)
{
    RecordingJob a(nullptr, "first", nullptr, m_listener.Device(12));
    Job b(nullptr, "second", "", nullptr);
    EXPECT_EQ(b.m_iJobID, a.m_iJobID + 1);
    EXPECT_EQ(Job::m_NextJobID.load(), b.m_iJobID + 1);

    char sAddress[32];
    snprintf(sAddress, sizeof(sAddress), "%p", static_cast<void*>(&a));
    const std::string sDescription = "job#" + std::to_string(a.m_iJobID) + " RecordingJob:first dev:12 (" + sAddress + ")";
    EXPECT_EQ(a.Description(), sDescription);
    EXPECT_EQ(a.ToString(), sDescription + " P:50 S:0 Id: " + std::to_string(a.m_iJobID));
    EXPECT_EQ(b.Description().find("job#" + std::to_string(b.m_iJobID) + " :second dev:0 ("), 0u);

    Job longName(nullptr, std::string(300, 'x'), "", nullptr);
    EXPECT_EQ(longName.Description().size(), 100u);
}

TEST_F(JobTest, StatusAsTextAddsTheNote)
{
    Job job(nullptr, "n", "", nullptr);
    job.m_eJobStatus_set(Job::JOBSTATUS_FAILED);
    EXPECT_EQ(job.StatusAsText(), "Failed");
    job.m_sNotes_set("no answer");
    EXPECT_EQ(job.StatusAsText(), "Failed: no answer");
}

TEST_F(JobTest, XmlSummaryLine)
{
    Job job(nullptr, "poll", "", m_listener.Device(12));
    EXPECT_EQ(job.ToXML(), "<Job ID=\"" + std::to_string(job.m_iJobID) + "\" Name=\"poll\" Device=\"12\" Created=\"" +
                               StringUtils::AsciiTime(kT0) + "\" Started=\"" + StringUtils::AsciiTime(kT0) +
                               "\" Completed=\"" + StringUtils::AsciiTime(kT0) +
                               "\" Duration=\"0.0\" Runtime=\"0.0\" Status=\"Queued\" LastNote=\"\"/>");

    KolderClock::Advance(2000);
    job.m_tsStarted = {kT0 + 2, 0};
    job.m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
    KolderClock::Advance(1005);  // nanoseconds without leading zeros: 3.5000000
    job.m_sNotes_set("done");
    job.m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    const std::string sExpected = "<Job ID=\"" + std::to_string(job.m_iJobID) + "\" Name=\"poll\" Device=\"12\" Created=\"" +
                                  StringUtils::AsciiTime(kT0) + "\" Started=\"" + StringUtils::AsciiTime(kT0 + 2) +
                                  "\" Completed=\"" + StringUtils::AsciiTime(kT0 + 3) +
                                  "\" Duration=\"3.5000000\" Runtime=\"1.5000000\" Status=\"Successful\" LastNote=\"done\"/>";
    EXPECT_EQ(job.ToXML(), sExpected);

    // Done twice: the first done time stays and the summary is written once.
    const timespec tsDone = job.m_tsDone;
    KolderClock::Advance(1000);
    job.m_eJobStatus_set(Job::JOBSTATUS_FAILED);
    EXPECT_EQ(job.m_tsDone.tv_sec, tsDone.tv_sec);
    EXPECT_EQ(job.m_tsDone.tv_nsec, tsDone.tv_nsec);
    EXPECT_EQ(LinesWith("<Job ID=\"" + std::to_string(job.m_iJobID) + "\"").size(), 1u);
    EXPECT_EQ(LinesWith(sExpected).size(), 1u);
}

TEST_F(JobTest, SameStatusPublishesNothing)
{
    Job job(nullptr, "n", "", nullptr);
    job.m_eJobStatus_set(Job::JOBSTATUS_WAITING);
    const time_t tChanged = job.m_tsStatusChanged.tv_sec;
    KolderClock::Advance(5000);
    job.m_eJobStatus_set(Job::JOBSTATUS_WAITING);
    EXPECT_EQ(job.m_tsStatusChanged.tv_sec, tChanged);
}

TEST_F(JobTest, AbortByStateAndHandler)
{
    struct Case
    {
        Job::JobStatus eBefore;
        bool bRequeue;
        bool bQuitting;
        bool bExternal;
        Job::JobStatus eAfter;
    } cases[] = {
        {Job::JOBSTATUS_RUNNING, true, false, false, Job::JOBSTATUS_REQUEUE},
        {Job::JOBSTATUS_WAITING, true, false, false, Job::JOBSTATUS_REQUEUE},
        {Job::JOBSTATUS_RUNNING, true, true, false, Job::JOBSTATUS_ABORTED},
        {Job::JOBSTATUS_QUEUED, false, false, false, Job::JOBSTATUS_ABORTED},
        {Job::JOBSTATUS_PENDINGDATA, false, false, false, Job::JOBSTATUS_ABORTED},
        {Job::JOBSTATUS_REQUEUE, false, false, false, Job::JOBSTATUS_REQUEUE},
        {Job::JOBSTATUS_SUCCESSFUL, true, false, false, Job::JOBSTATUS_SUCCESSFUL},
        {Job::JOBSTATUS_RUNNING, false, false, true, Job::JOBSTATUS_RUNNING},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.eBefore << " requeue " << c.bRequeue << " quitting " << c.bQuitting
                                        << " external " << c.bExternal);
        jobtest::InlineHandler handler;
        if (c.bQuitting)
            handler.QuitAfterThisJob(true, false, "test");
        Job* pJob = new Job(&handler, "n", "", nullptr);
        pJob->m_bExternal = c.bExternal;
        pJob->m_eJobStatus_set(c.eBefore);
        pJob->m_tNextRunAttempt_set(kT0 + 30);
        handler.BlockAllJobs(pJob);
        EXPECT_TRUE(pJob->Abort(c.bRequeue));
        EXPECT_EQ(pJob->m_eJobStatus.load(), c.eAfter);
        if (c.eAfter == Job::JOBSTATUS_REQUEUE && c.eBefore != Job::JOBSTATUS_REQUEUE)
        {
            EXPECT_EQ(pJob->m_tNextRunAttempt.load(), 0);
        }
        EXPECT_EQ(handler.m_listJob_Blocking.size(), c.eAfter == Job::JOBSTATUS_ABORTED && c.eBefore != c.eAfter ? 0u : 1u);
        delete pJob;
    }
}

TEST_F(JobTest, TaskPositionsAndAFailingTaskAbortsTheRun)
{
    Job job(nullptr, "tasks", "", nullptr);
    auto* pFirst = new StepTask("first", &job, false);
    auto* pFails = new StepTask("fails", &job, true);
    auto* pNever = new StepTask("never", &job, false);
    job.AddTask(pFails, 1);
    job.AddTask(pFirst, 0);
    job.AddTasks({pNever}, 1);
    auto* pStray = new StepTask("stray", &job, false);
    job.AddTask(pStray, 2);  // refused
    EXPECT_EQ(job.m_listTask.size(), 3u);
    EXPECT_EQ(job.m_listTask.front(), pFirst);
    EXPECT_EQ(job.FindTask(pFails->m_iID), pFails);
    EXPECT_EQ(job.PendingTasks(), 3);

    job.Run();
    EXPECT_EQ(pFirst->m_eTaskStatus, nsJobHandler::TASKSTATUS_DONE);
    EXPECT_EQ(pFails->m_eTaskStatus, nsJobHandler::TASKSTATUS_FAILED);
    EXPECT_EQ(pNever->m_iRuns, 0);
    EXPECT_EQ(job.m_eJobStatus.load(), Job::JOBSTATUS_ABORTED);
    delete pStray;
}

TEST_F(JobTest, RunWithoutTasksSucceeds)
{
    Job job(nullptr, "plain", "", nullptr);
    job.Run();
    EXPECT_EQ(job.m_eJobStatus.load(), Job::JOBSTATUS_SUCCESSFUL);
}
}  // namespace

}  // namespace hxt_Job_test
