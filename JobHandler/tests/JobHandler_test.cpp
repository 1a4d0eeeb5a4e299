#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "Job.h"
#include "JobHandler.h"
#include "JobTestUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"

using nsJobHandler::Job;
using nsJobHandler::JobHandler;
using jobtest::Eventually;
using jobtest::InlineHandler;
using jobtest::Recorder;
using jobtest::RecordingJob;

namespace
{
const time_t kT0 = 1700000000;

class JobHandlerTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        KolderClock::Freeze(kT0);
    }

    jobtest::FakeListener m_listener;

    // Runs one trivial job through the handler and waits for it: the pass that runs it has purged
    // the lists first.
    void OnePass(JobHandler& handler)
    {
        Recorder rec;
        handler.AddJob(new RecordingJob(&handler, "pass", &rec));
        ASSERT_TRUE(rec.WaitFor(1));
    }

    // Whether FindJob still finds the id, asked under the handler's mutex as its contract wants.
    static bool Findable(JobHandler& handler, int iJobID)
    {
        KolderLock lock(&handler.m_ThreadMutex, __FILE__, __LINE__);
        return handler.FindJob(iJobID) != nullptr;
    }
};

TEST_F(JobHandlerTest, PriorityOrderWithTiesBrokenById)
{
    for (bool bSort : {true, false})
    {
        SCOPED_TRACE(bSort);
        InlineHandler handler(bSort);
        Recorder rec;
        // Made in the order a, b, c, so a has the lowest id; queued as b, c, a.
        auto* a = new RecordingJob(&handler, "a", &rec);
        auto* b = new RecordingJob(&handler, "b", &rec);
        auto* c = new RecordingJob(&handler, "c", &rec);
        a->m_cPriority_set(40);
        b->m_cPriority_set(40);
        c->m_cPriority_set(10);
        const std::vector<int> sorted = {c->m_iJobID, a->m_iJobID, b->m_iJobID};
        const std::vector<int> queued = {b->m_iJobID, c->m_iJobID, a->m_iJobID};
        handler.AddJob(b);
        handler.AddJob(c);
        handler.AddJob(a);
        ASSERT_TRUE(handler.StartThread());
        ASSERT_TRUE(rec.WaitFor(3));
        EXPECT_EQ(rec.Ids(), bSort ? sorted : queued);
    }
}

TEST_F(JobHandlerTest, AJobWaitsForTheJobItNamesUntilThatIsDone)
{
    InlineHandler handler;
    Recorder rec;
    auto* pFirst = new RecordingJob(&handler, "first", &rec);
    pFirst->m_tNextRunAttempt_set(kT0 + 30);
    auto* pSecond = new RecordingJob(&handler, "second", &rec);
    pSecond->m_iWaitForJobID = pFirst->m_iJobID;
    auto* pOrphan = new RecordingJob(&handler, "orphan", &rec);
    pOrphan->m_iWaitForJobID = 999999;  // no such job: runs
    const int iFirst = pFirst->m_iJobID, iSecond = pSecond->m_iJobID, iOrphan = pOrphan->m_iJobID;
    handler.AddJob(pFirst);
    handler.AddJob(pSecond);
    handler.AddJob(pOrphan);
    ASSERT_TRUE(handler.StartThread());

    ASSERT_TRUE(rec.WaitFor(1));
    EXPECT_EQ(rec.Ids(), std::vector<int>{iOrphan});

    KolderClock::Advance(30000);
    ASSERT_TRUE(rec.WaitFor(3));
    EXPECT_EQ(rec.Ids(), (std::vector<int>{iOrphan, iFirst, iSecond}));
}

TEST_F(JobHandlerTest, MovingTheNextRunTimeEarlierWakesTheHandler)
{
    InlineHandler handler;
    Recorder rec;
    auto* pJob = new RecordingJob(&handler, "later", &rec);
    pJob->m_tNextRunAttempt_set(kT0 + 3600);
    const int iJobID = pJob->m_iJobID;
    handler.AddJob(pJob);
    ASSERT_TRUE(handler.StartThread());
    // The loop has passed the job over and sleeps for the hour; holding its mutex makes sure it
    // is inside the wait, not before it.
    ASSERT_TRUE(Eventually([&] { return !LinesWith("JobHandler::Run ready to sleep 1 for").empty(); }));
    {
        KolderLock lock(&handler.m_ThreadMutex, __FILE__, __LINE__);
        ASSERT_TRUE(handler.FindJob(iJobID));
        pJob->m_tNextRunAttempt_set(0);
    }
    ASSERT_TRUE(rec.WaitFor(1));
}

TEST_F(JobHandlerTest, AJobDueInASpanKeepsItWhenTheWallClockIsSet)
{
    // A retry 30 s ahead stays 30 s ahead when a time server sets the wall clock meanwhile.
    for (int64_t iStep : {int64_t(-200000), int64_t(-3600000), int64_t(86400000)})
    {
        SCOPED_TRACE(iStep);
        KolderClock::Freeze(kT0);
        InlineHandler handler;
        Recorder rec;
        auto* pJob = new RecordingJob(&handler, "retry", &rec);
        pJob->m_tNextRunAttempt_set(kT0 + 30);
        handler.AddJob(pJob);
        const size_t iSleeps = LinesWith("JobHandler::Run ready to sleep 1 for").size();
        ASSERT_TRUE(handler.StartThread());
        ASSERT_TRUE(Eventually([&] { return LinesWith("JobHandler::Run ready to sleep 1 for").size() > iSleeps; }));
        KolderClock::StepWall(iStep);
        // 29 s on: the handler looks again (the move wakes it) and sleeps on.
        KolderClock::Advance(29000);
        ASSERT_TRUE(Eventually([&] { return LinesWith("JobHandler::Run ready to sleep 1 for").size() > iSleeps + 1; }));
        EXPECT_TRUE(rec.Ids().empty());
        KolderClock::Advance(1000);
        EXPECT_TRUE(rec.WaitFor(1));
    }
}

TEST_F(JobHandlerTest, ABlockingJobHoldsBackTheOthersUntilItIsDone)
{
    InlineHandler handler;
    Recorder rec;
    auto* pBlocker = new RecordingJob(&handler, "blocker", &rec);
    pBlocker->m_tNextRunAttempt_set(kT0 + 10);
    auto* pOther = new RecordingJob(&handler, "other", &rec);
    const int iBlocker = pBlocker->m_iJobID, iOther = pOther->m_iJobID;
    handler.AddJob(pBlocker);
    handler.AddJob(pOther);
    handler.BlockAllJobs(pBlocker);
    ASSERT_TRUE(handler.StartThread());
    KolderClock::Advance(10000);
    ASSERT_TRUE(rec.WaitFor(2));
    EXPECT_EQ(rec.Ids(), (std::vector<int>{iBlocker, iOther}));
    EXPECT_TRUE(Eventually([&] {
        KolderLock lock(&handler.m_ThreadMutex, __FILE__, __LINE__);
        return handler.m_listJob_Blocking.empty();
    }));
}

TEST_F(JobHandlerTest, AbortWithRequeueRunsTheJobAgain)
{
    InlineHandler handler;
    Recorder rec;
    jobtest::Gate gate;
    auto* pJob = new RecordingJob(&handler, "requeued", &rec);
    pJob->m_pGate = &gate;
    const int iJobID = pJob->m_iJobID;
    handler.AddJob(pJob);
    ASSERT_TRUE(handler.StartThread());
    ASSERT_TRUE(gate.WaitForArrival());

    EXPECT_TRUE(pJob->Abort(true));
    EXPECT_EQ(pJob->m_eJobStatus.load(), Job::JOBSTATUS_REQUEUE);
    EXPECT_TRUE(pJob->m_bQuit);
    gate.Open();
    ASSERT_TRUE(rec.WaitFor(2));
    Job::JobStatus eStatus;
    ASSERT_TRUE(handler.JobStatusByID(iJobID, &eStatus));
    EXPECT_EQ(eStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(rec.Ids(), (std::vector<int>{iJobID, iJobID}));
}

TEST_F(JobHandlerTest, QuitModeAbortsNewJobsUnlessForced)
{
    struct Case
    {
        bool bQuit, bCritical;
        char cMode;
    } cases[] = {{false, false, 1}, {true, false, 2}, {true, true, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.cMode));
        InlineHandler handler;
        handler.QuitAfterThisJob(c.bQuit, c.bCritical, "test");
        EXPECT_EQ(handler.m_cQuitAfterThisJob.load(), c.cMode);

        auto* pRefused = new Job(&handler, "refused", "", nullptr);
        EXPECT_FALSE(handler.AddJob(pRefused));
        EXPECT_EQ(pRefused->m_eJobStatus.load(), Job::JOBSTATUS_ABORTED);
        EXPECT_FALSE(handler.ContainsJob(pRefused));
        EXPECT_EQ(handler.m_listJob_Delete.size(), 1u);  // auto-delete: the handler deletes it

        auto* pForced = new Job(&handler, "forced", "", nullptr);
        EXPECT_TRUE(handler.AddJob(pForced, false, true));
        EXPECT_EQ(pForced->m_eJobStatus.load(), Job::JOBSTATUS_QUEUED);
        EXPECT_TRUE(handler.ContainsJob(pForced));
    }
}

TEST_F(JobHandlerTest, DoneJobsAreDeletedOnThePassAfter180Seconds)
{
    InlineHandler handler;
    Recorder rec;
    std::atomic<bool> bDeleted{false};
    auto* pJob = new RecordingJob(&handler, "short", &rec);
    pJob->m_pDeleted = &bDeleted;
    const int iJobID = pJob->m_iJobID;
    handler.AddJob(pJob);
    ASSERT_TRUE(handler.StartThread());
    ASSERT_TRUE(rec.WaitFor(1));
    ASSERT_TRUE(Eventually([&] { return !handler.HasJobs(); }));
    EXPECT_TRUE(Findable(handler, iJobID));

    KolderClock::Advance(180000);
    OnePass(handler);
    EXPECT_FALSE(bDeleted);
    EXPECT_TRUE(Findable(handler, iJobID));

    KolderClock::Advance(1000);
    OnePass(handler);
    EXPECT_TRUE(bDeleted);
    EXPECT_FALSE(Findable(handler, iJobID));
    EXPECT_FALSE(handler.JobStatusByID(iJobID, nullptr));
}

TEST_F(JobHandlerTest, ABurstKeepsAtMostAThousandDoneJobs)
{
    InlineHandler handler;
    handler.QuitAfterThisJob(true, false, "test");  // every job refused at once: done, auto-delete
    std::vector<int> vectIds;
    for (int i = 0; i < 1200; ++i)
    {
        auto* pJob = new Job(&handler, "burst", "", nullptr);
        vectIds.push_back(pJob->m_iJobID);
        EXPECT_FALSE(handler.AddJob(pJob));
    }
    ASSERT_EQ(handler.m_listJob_Delete.size(), 1200u);
    handler.PurgeCompletedJobs(false);
    EXPECT_EQ(handler.m_listJob_Delete.size(), 1000u);
    EXPECT_FALSE(Findable(handler, vectIds[199]));  // the oldest go first
    EXPECT_TRUE(Findable(handler, vectIds[200]));
    EXPECT_TRUE(Findable(handler, vectIds.back()));
}

// A job holding a sub-job without auto-delete, which it gives up in its destructor as the
// configuration jobs do.
class ParentJob : public RecordingJob
{
public:
    ParentJob(JobHandler* pHandler, Job* pChild) : RecordingJob(pHandler, "parent", nullptr), m_pChild(pChild) {}
    ~ParentJob() override { m_pJobHandler->DeleteJob(m_pChild); }
    Job* m_pChild;
};

TEST_F(JobHandlerTest, ASubJobWithoutAutoDeleteOutlivesAForcedPurgeUntilItsParentGivesItUp)
{
    std::atomic<bool> bChildDeleted{false}, bParentDeleted{false};
    {
        InlineHandler handler;
        handler.m_bQuit_set(true, "test");
        // The sub-job is refused by the quitting handler while still auto-delete, then taken over
        // by its parent, as the configuration and heal jobs take over what they queued.
        auto* pChild = new RecordingJob(&handler, "child", nullptr);
        pChild->m_pDeleted = &bChildDeleted;
        EXPECT_FALSE(handler.AddJob(pChild, false, true));
        pChild->m_bAutoDelete_set(false);
        auto* pParent = new ParentJob(&handler, pChild);
        pParent->m_pDeleted = &bParentDeleted;
        EXPECT_FALSE(handler.AddJob(pParent));

        // The forced purge of the shutdown deletes the parent, which gives its sub-job up
        // (AddressSanitizer sees a freed sub-job given up); the handler's end deletes the sub-job.
        EXPECT_TRUE(handler.WaitForJobsToFinish(true, 0));
        EXPECT_TRUE(bParentDeleted);
        EXPECT_FALSE(bChildDeleted);
    }
    EXPECT_TRUE(bChildDeleted);

    // A job given up twice is deleted once.
    std::atomic<bool> bDeleted{false};
    InlineHandler handler;
    auto* pJob = new RecordingJob(&handler, "twice", nullptr);
    pJob->m_pDeleted = &bDeleted;
    pJob->m_bAutoDelete_set(false);
    handler.DeleteJob(pJob);
    handler.DeleteJob(pJob);
    EXPECT_EQ(handler.m_listJob_Delete.size(), 1u);
    handler.PurgeCompletedJobs(true);
    EXPECT_TRUE(bDeleted);
}

// A network gives up a job it made without auto-delete: aborted either way; a queued one is left to
// the loop to delete, one that is not queued is handed over at once.
TEST_F(JobHandlerTest, AbortAndReleaseHandsTheJobToTheHandler)
{
    InlineHandler handler;
    std::atomic<bool> bQueuedDeleted{false};
    std::atomic<bool> bLooseDeleted{false};
    auto* pQueued = new RecordingJob(&handler, "queued", nullptr);
    pQueued->m_bAutoDelete_set(false);
    pQueued->m_pDeleted = &bQueuedDeleted;
    handler.AddJob(pQueued);
    auto* pLoose = new RecordingJob(&handler, "loose", nullptr);
    pLoose->m_bAutoDelete_set(false);
    pLoose->m_pDeleted = &bLooseDeleted;

    handler.AbortAndRelease(pQueued);
    handler.AbortAndRelease(pLoose);
    handler.AbortAndRelease(nullptr);
    EXPECT_EQ(pQueued->m_eJobStatus, Job::JOBSTATUS_ABORTED);
    EXPECT_TRUE(pQueued->m_bAutoDelete);
    EXPECT_EQ(pLoose->m_eJobStatus, Job::JOBSTATUS_ABORTED);
    EXPECT_FALSE(pLoose->m_bAutoDelete);
    EXPECT_EQ(handler.m_listJob_Delete.size(), 1u) << "the loose job is handed over";

    // The purge moves the done queued job onto the delete list and deletes both, whatever their
    // auto-delete flag.
    handler.PurgeCompletedJobs(true);
    handler.PurgeCompletedJobs(true);
    EXPECT_TRUE(bLooseDeleted);
    EXPECT_TRUE(bQueuedDeleted);
    EXPECT_FALSE(handler.HasJobs());
}

TEST_F(JobHandlerTest, AJobKeptUntilSupersededWaitsForANewerJobOfItsDeviceAndKey)
{
    HX::Device_Basic* pDevice = m_listener.Device(12);
    HX::Device_Basic* pOtherDevice = m_listener.Device(13);
    InlineHandler handler;
    Recorder rec;
    std::atomic<bool> bDeleted{false};
    auto* pOld = new RecordingJob(&handler, "config", &rec, pDevice, "key");
    pOld->m_bKeepUntilSuperceded = true;
    pOld->m_pDeleted = &bDeleted;
    handler.AddJob(pOld);
    ASSERT_TRUE(handler.StartThread());
    ASSERT_TRUE(rec.WaitFor(1));
    ASSERT_TRUE(Eventually([&] { return !handler.HasJobs(); }));

    KolderClock::Advance(181000);
    // Newer jobs that differ in device or key do not supersede it.
    handler.AddJob(new RecordingJob(&handler, "config", &rec, pOtherDevice, "key"));
    handler.AddJob(new RecordingJob(&handler, "config", &rec, pDevice, "other"));
    ASSERT_TRUE(rec.WaitFor(3));
    OnePass(handler);
    EXPECT_FALSE(bDeleted);
    EXPECT_FALSE(pOld->m_bSuperceded);

    handler.AddJob(new RecordingJob(&handler, "config", &rec, pDevice, "key"));
    ASSERT_TRUE(rec.WaitFor(4));
    OnePass(handler);
    EXPECT_TRUE(bDeleted);
    // The jobs of the devices must go before the devices do.
    handler.StopThread(-1);
    handler.WaitForJobsToFinish(true, 5);
}

TEST_F(JobHandlerTest, WatchesSeeTheEventsOfTheirDeviceOnly)
{
    HX::Device_Basic* pDevice12 = m_listener.Device(12);
    HX::Device_Basic* pDevice7 = m_listener.Device(7);
    InlineHandler handler;
    EXPECT_EQ(handler.RegisterWatch(0, m_listener.Lua(), "all"), 0);
    EXPECT_EQ(handler.RegisterWatch(12, m_listener.Lua(), "dev12"), 1);
    EXPECT_EQ(handler.RegisterWatch(12, nullptr, "none"), -1);

    Job* jobs[] = {new Job(&handler, "j12", "", pDevice12), new Job(&handler, "j7", "", pDevice7),
                   new Job(&handler, "none", "", nullptr)};
    for (Job* pJob : jobs)
    {
        handler.AddJob(pJob);
        pJob->m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
        pJob->m_eJobStatus_set(Job::JOBSTATUS_RUNNING);  // no change: no call
        pJob->m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    }
    std::vector<std::tuple<std::string, int, int>> expected;
    for (Job* pJob : jobs)
        for (int iEvent : {1, 2, 3})
        {
            expected.emplace_back("all", iEvent, pJob->m_iJobID);
            if (pJob == jobs[0])
                expected.emplace_back("dev12", iEvent, pJob->m_iJobID);
        }
    EXPECT_EQ(m_listener.Calls(), expected);
    handler.WaitForJobsToFinish(false, 0);
}

TEST_F(JobHandlerTest, JobsAsTextAndQueries)
{
    InlineHandler handler;
    auto* a = new RecordingJob(&handler, "a", nullptr);
    auto* b = new Job(&handler, "b", "", nullptr);
    EXPECT_EQ(handler.JobsAsText(), "0\t");
    handler.AddJob(a);
    handler.AddJob(b, true);
    EXPECT_EQ(handler.JobsAsText(), "2\t" + b->ToString() + "\t" + a->ToString() + "\t");
    EXPECT_TRUE(handler.ContainsJobType("RecordingJob"));
    EXPECT_TRUE(handler.ContainsJobName("b"));
    EXPECT_FALSE(handler.ContainsJobName("c"));
    EXPECT_TRUE(handler.JobIsValid(a->m_iJobID, a));
    EXPECT_FALSE(handler.JobIsValid(b->m_iJobID, a));
    EXPECT_EQ(handler.NumberJobsWithStatus(Job::JOBSTATUS_QUEUED), 2);
    EXPECT_TRUE(handler.MoveJobToEndOfQueue(b));
    EXPECT_EQ(handler.m_listJob.back(), b);
    EXPECT_TRUE(handler.RemoveJobFromList(a));
    EXPECT_FALSE(handler.RemoveJobFromList(a));
    EXPECT_EQ(handler.JobsAsText(), "1\t" + b->ToString() + "\t");
}

TEST_F(JobHandlerTest, JobsAddedFromSeveralThreadsAllRunOnce)
{
    InlineHandler handler(true);
    Recorder rec;
    ASSERT_TRUE(handler.StartThread());
    const int kThreads = 6, kJobsEach = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kJobsEach; ++i)
            {
                auto* pJob = new RecordingJob(&handler, "mt", &rec);
                pJob->m_cPriority_set(static_cast<unsigned char>((t * 7 + i) % 100));
                handler.AddJob(pJob, i % 5 == 0);
            }
        });
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(rec.WaitFor(kThreads * kJobsEach));
    std::vector<int> ids = rec.Ids();
    EXPECT_EQ(ids.size(), size_t(kThreads * kJobsEach));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
}

TEST_F(JobHandlerTest, SuspendWaitsForTheRunningJob)
{
    InlineHandler handler;
    Recorder rec;
    jobtest::Gate gate;
    auto* pJob = new RecordingJob(&handler, "slow", &rec);
    pJob->m_pGate = &gate;
    handler.AddJob(pJob);
    ASSERT_TRUE(handler.StartThread());
    ASSERT_TRUE(gate.WaitForArrival());
    EXPECT_FALSE(handler.SuspendProcessing(1));  // the job is still Running
    gate.Open();
    EXPECT_TRUE(handler.SuspendProcessing(0));
    EXPECT_TRUE(handler.m_bSuspendAcknowledged);

    auto* pLater = new RecordingJob(&handler, "later", &rec);
    handler.AddJob(pLater);
    handler.ResumeProcessing();
    ASSERT_TRUE(rec.WaitFor(2));
}

// Counts the reloads the handler asks for.
class ReloadCountingHandler : public InlineHandler
{
public:
    void ReloadEngine(bool) override { ++m_iReloads; }
    std::atomic<int> m_iReloads{0};
};

// A quit with nothing left to run asks for the engine's reload once, however long the loop then
// waits for the reload to stop it (a second reload would run beside one the engine deferred).
TEST_F(JobHandlerTest, QuitAsksForTheReloadOnce)
{
    ReloadCountingHandler handler;
    ASSERT_TRUE(handler.StartThread());
    handler.QuitAfterThisJob(true, false, "test");
    ASSERT_TRUE(Eventually([&] { return handler.m_iReloads.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the loop passes every second
    EXPECT_EQ(handler.m_iReloads.load(), 1);
}

TEST_F(JobHandlerTest, SetJobStatusReachesAListedJobOnlyWhileTheHandlerHasIt)
{
    // A listed job shown by an object that may outlive it: an abort of every job deletes it, and
    // the object's later status change must find it gone rather than touch it (the sanitizers
    // watch).
    JobHandler handler(nullptr);
    auto* pJob = new Job(&handler, "stream", "STREAM", nullptr);
    pJob->m_bExternal = true;
    const int iJobID = pJob->m_iJobID;
    ASSERT_TRUE(handler.AddJob(pJob));
    EXPECT_TRUE(handler.SetJobStatus(iJobID, pJob, Job::JOBSTATUS_RUNNING));
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_RUNNING);
    // Another job's id with this pointer is not this job.
    EXPECT_FALSE(handler.SetJobStatus(iJobID + 1, pJob, Job::JOBSTATUS_FAILED));
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_RUNNING);

    ASSERT_TRUE(handler.WaitForJobsToFinish(true, 5));
    EXPECT_FALSE(Findable(handler, iJobID));
    EXPECT_FALSE(handler.SetJobStatus(iJobID, pJob, Job::JOBSTATUS_SUCCESSFUL));
}
}  // namespace
