// Throughput and latency of one job handler running trivial jobs inline, as the engine's handlers
// do: jobs per second from AddJob to done, and the delay from AddJob to the start of Run.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Job.h"
#include "JobHandler.h"
#include "KolderRoot.h"
#include "bench_root.h"
#include "LoggerWrapper.h"

namespace
{
using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
std::condition_variable g_cv;
int g_iDone = 0;

class TrivialJob : public nsJobHandler::Job
{
public:
    TrivialJob(nsJobHandler::JobHandler* pHandler, double* pLatencyUs)
        : Job(pHandler, "bench", "", nullptr), m_tAdded(Clock::now()), m_pLatencyUs(pLatencyUs)
    {
    }
    std::string GetType() override { return "TrivialJob"; }
    void Run() override
    {
        if (m_pLatencyUs)
            *m_pLatencyUs = std::chrono::duration<double, std::micro>(Clock::now() - m_tAdded).count();
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        std::lock_guard<std::mutex> g(g_mutex);
        ++g_iDone;
        g_cv.notify_all();
    }
    Clock::time_point m_tAdded;
    double* m_pLatencyUs;
};

class Handler : public nsJobHandler::JobHandler
{
public:
    Handler() : JobHandler(nullptr) { m_bMultiThreaded = false; }
    ~Handler() override { ThreadedClass::StopThread(-1); }
};

void WaitDone(int n)
{
    std::unique_lock<std::mutex> g(g_mutex);
    g_cv.wait(g, [&] { return g_iDone >= n; });
}
}  // namespace

int main()
{
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>{0, 1, 1, 0, 0});  // levels 1 and 2, as on the board
    if (sDir.empty())
        return 1;

    {
        Handler handler;
        handler.StartThread();

        // Throughput: bursts of jobs added at once, counted until the last is done. Each pass of the
        // loop walks the whole queue, so a long queue costs more per job. The done jobs stay on the
        // delete list (180 s), as they do on the board.
        int iAdded = 0;
        for (int iBurst : {100, 1000, 10000})
        {
            auto t0 = Clock::now();
            for (int i = 0; i < iBurst; ++i)
                handler.AddJob(new TrivialJob(&handler, nullptr));
            iAdded += iBurst;
            WaitDone(iAdded);
            double dSec = std::chrono::duration<double>(Clock::now() - t0).count();
            printf("burst of %d trivial jobs: %.0f jobs/s (%.2f us per job)\n", iBurst, iBurst / dSec,
                   dSec * 1e6 / iBurst);
        }

        // Latency: one job at a time into an idle handler.
        const int kSingle = 2000;
        std::vector<double> latency(kSingle);
        for (int i = 0; i < kSingle; ++i)
        {
            handler.AddJob(new TrivialJob(&handler, &latency[i]));
            WaitDone(iAdded + i + 1);
        }
        std::sort(latency.begin(), latency.end());
        printf("AddJob to Run on an idle handler (%d jobs): median %.1f us, p99 %.1f us, max %.1f us\n", kSingle,
               latency[kSingle / 2], latency[kSingle * 99 / 100], latency.back());
    }
    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    KolderRoot::Set("");
    std::filesystem::remove_all(sDir);
    return 0;
}
