// bench_jobs: one job handler running trivial jobs inline, as the engine's handlers do, against a
// plain queue (a mutex, a condition variable and one worker thread) running the same jobs, in turn,
// round by round. Two figures for each: jobs per second for a burst of jobs added at once (from
// the first add to the last done), and the delay from adding one job to an idle queue until it
// runs. Prints min/median/max and the ratio of the medians.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Job.h"
#include "JobHandler.h"
#include "bench_root.h"

namespace
{
const char kUsage[] =
    "usage: bench_jobs [rounds] [burst]\n"
    "  Runs bursts of trivial jobs and single jobs through a job handler and through a plain\n"
    "  mutex-and-condition queue, in turn, round by round. Prints jobs/s and the add-to-run delay\n"
    "  as min/median/max and the ratio of the medians. Defaults: 7 rounds, bursts of 1000 jobs.\n";

using Clock = std::chrono::steady_clock;

// Counts done jobs; the benchmark waits on it.
struct Done
{
    std::mutex mutex;
    std::condition_variable cv;
    long n = 0;
    void One()
    {
        std::lock_guard<std::mutex> g(mutex);
        ++n;
        cv.notify_all();
    }
    long Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return n;
    }
    void WaitFor(long target)
    {
        std::unique_lock<std::mutex> g(mutex);
        cv.wait(g, [&] { return n >= target; });
    }
} g_done;

// What a job does on both sides: note its delay when asked, count itself done.
void TrivialWork(Clock::time_point tAdded, double* pDelayUs)
{
    if (pDelayUs)
        *pDelayUs = std::chrono::duration<double, std::micro>(Clock::now() - tAdded).count();
    g_done.One();
}

class TrivialJob : public nsJobHandler::Job
{
public:
    TrivialJob(nsJobHandler::JobHandler* pHandler, double* pDelayUs)
        : Job(pHandler, "bench", "", nullptr), m_tAdded(Clock::now()), m_pDelayUs(pDelayUs)
    {
    }
    std::string GetType() override { return "TrivialJob"; }
    void Run() override
    {
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        TrivialWork(m_tAdded, m_pDelayUs);
    }
    Clock::time_point m_tAdded;
    double* m_pDelayUs;
};

class Handler : public nsJobHandler::JobHandler
{
public:
    Handler() : JobHandler(nullptr) { m_bMultiThreaded = false; }
    ~Handler() override { ThreadedClass::StopThread(-1); }
};

// The reference: jobs behind a virtual call, as above, in a deque guarded by one mutex, run by one
// thread that sleeps on a condition variable while the queue is empty.
class PlainQueue
{
public:
    struct Item
    {
        virtual ~Item() = default;
        virtual void Run() = 0;
    };
    PlainQueue() : m_thread([this] { Loop(); }) {}
    ~PlainQueue()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_bQuit = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    void Add(std::unique_ptr<Item> p)
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_queue.push_back(std::move(p));
        }
        m_cv.notify_one();
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> g(m_mutex);
        for (;;)
        {
            m_cv.wait(g, [&] { return m_bQuit || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            std::unique_ptr<Item> p = std::move(m_queue.front());
            m_queue.pop_front();
            g.unlock();
            p->Run();
            g.lock();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::unique_ptr<Item>> m_queue;
    bool m_bQuit = false;
    std::thread m_thread;
};

struct PlainJob : PlainQueue::Item
{
    explicit PlainJob(double* pDelayUs) : tAdded(Clock::now()), pDelayUs(pDelayUs) {}
    void Run() override { TrivialWork(tAdded, pDelayUs); }
    Clock::time_point tAdded;
    double* pDelayUs;
};

// Jobs per second for a burst of n jobs added through add(), until the last is done.
template <typename Add>
double Burst(int n, Add add)
{
    const long target = g_done.Count() + n;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        add();
    g_done.WaitFor(target);
    return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

// The median delay (µs) from adding a job to an idle queue until it runs, over n single jobs.
template <typename Add>
double SingleDelay(int n, Add add)
{
    std::vector<double> delay(size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
    {
        const long target = g_done.Count() + 1;
        add(&delay[size_t(i)]);
        g_done.WaitFor(target);
    }
    std::sort(delay.begin(), delay.end());
    return delay[delay.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    int burst = 1000;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&burst, 1).Read(); rc >= 0)
        return rc;
    const int singles = 500;
    bench::Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>{0, 1, 1, 0, 0});  // levels 1 and 2
    if (sDir.empty())
        return 1;

    bench::Samples oursRate, plainRate, oursDelay, plainDelay;
    {
        Handler handler;
        handler.StartThread();
        PlainQueue plain;
        bench::Interleave(
            rounds, oursRate, [&] { return Burst(burst, [&] { handler.AddJob(new TrivialJob(&handler, nullptr)); }); },
            plainRate, [&] { return Burst(burst, [&] { plain.Add(std::make_unique<PlainJob>(nullptr)); }); });
        bench::Interleave(
            rounds, oursDelay,
            [&] { return SingleDelay(singles, [&](double* p) { handler.AddJob(new TrivialJob(&handler, p)); }); },
            plainDelay, [&] { return SingleDelay(singles, [&](double* p) { plain.Add(std::make_unique<PlainJob>(p)); }); });
    }

    printf("%d rounds; bursts of %d trivial jobs; %d single jobs a round for the delay\n", rounds, burst, singles);
    printf("jobs per second, a burst added at once until its last job is done (higher is better):\n");
    bench::PrintPair("job handler", oursRate, "mutex + condition queue", plainRate, "jobs/s");
    printf("add-to-run delay on an idle queue, median of each round (lower is better):\n");
    bench::PrintPair("job handler", oursDelay, "mutex + condition queue", plainDelay, "us");
    bench::EndTempRoot(sDir);
    return 0;
}
