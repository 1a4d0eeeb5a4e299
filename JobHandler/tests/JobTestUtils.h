// Small job kinds and helpers shared by the job and job-handler tests.
#ifndef JOBHANDLER_TESTS_JOBTESTUTILS_H
#define JOBHANDLER_TESTS_JOBTESTUTILS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Job.h"
#include "JobHandler.h"
#include "JobListener.h"
#include "KolderUtils/tests/TempLog.h"

namespace jobtest
{
// Bound of every wait for the handler's thread: generous, only there so a fault fails the test
// instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(20);

// The ids of the jobs that ran, in run order.
class Recorder
{
public:
    void Add(int iJobID)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_ids.push_back(iJobID);
        m_cv.notify_all();
    }
    // True once at least n jobs have run.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cv.wait_for(g, kPatience, [&] { return m_ids.size() >= n; });
    }
    std::vector<int> Ids()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_ids;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_ids;
};

// Holds a running job until opened.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> g(m_mutex);
        m_iWaiting++;
        m_cv.notify_all();
        m_cv.wait(g, [&] { return m_bOpen; });
    }
    // True once a job waits at the gate.
    bool WaitForArrival()
    {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cv.wait_for(g, kPatience, [&] { return m_iWaiting > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
    int m_iWaiting = 0;
};

// A job kind that records that it ran, optionally waits at a gate, and ends Successful unless its
// status was changed while it ran.
class RecordingJob : public nsJobHandler::Job
{
public:
    RecordingJob(nsJobHandler::JobHandler* pHandler, const std::string& sName, Recorder* pRecorder,
                 HX::Device_Basic* pDevice = nullptr, const std::string& sKey = "")
        : Job(pHandler, sName, sKey, pDevice), m_pRecorder(pRecorder)
    {
    }
    ~RecordingJob() override
    {
        if (m_pDeleted)
            *m_pDeleted = true;
    }
    std::string GetType() override { return "RecordingJob"; }
    void Run() override
    {
        m_eJobStatus_set(JOBSTATUS_RUNNING);
        ++m_iRuns;
        if (m_pGate)
            m_pGate->Pass();
        if (m_eJobStatus == JOBSTATUS_RUNNING)
            m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        if (m_pRecorder)
            m_pRecorder->Add(m_iJobID);
    }

    Recorder* m_pRecorder;
    Gate* m_pGate = nullptr;
    std::atomic<bool>* m_pDeleted = nullptr;
    std::atomic<int> m_iRuns{0};
};

// The job listener of a process without an engine, registered for its lifetime. The devices and
// Lua interfaces a job carries are only tokens to the framework: Device(n) makes one that answers
// the number n, and the job-watch calls made for Lua() are recorded. Nothing else is told.
class FakeListener : public nsJobHandler::JobListener
{
public:
    FakeListener() { nsJobHandler::SetJobListener(this); }
    ~FakeListener() override { nsJobHandler::SetJobListener(nullptr); }
    FakeListener(const FakeListener&) = delete;
    FakeListener& operator=(const FakeListener&) = delete;

    HX::Device_Basic* Device(int iNumber)
    {
        m_devices.push_back(std::make_unique<int>(iNumber));
        return reinterpret_cast<HX::Device_Basic*>(m_devices.back().get());
    }
    HX::LuaInterface* Lua() { return reinterpret_cast<HX::LuaInterface*>(&m_iLua); }
    std::vector<std::tuple<std::string, int, int>> Calls()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_calls;
    }

    int DeviceNumber(HX::Device_Basic* pDevice) override { return *reinterpret_cast<int*>(pDevice); }
    void CallJobWatch(HX::LuaInterface*, const char* sFunction, int iEvent, nsJobHandler::Job* pJob) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_calls.emplace_back(sFunction, iEvent, pJob->m_iJobID);
    }
    void JobCreated(nsJobHandler::Job*) override {}
    void JobDestroyed(nsJobHandler::Job*) override {}
    void JobSceneSet(nsJobHandler::Job*) override {}
    void JobChanged(nsJobHandler::Job*) override {}
    bool RaiseDataVersion(const char*, int*) override { return false; }
    kolder_pthread_mutex_t* VariableMutex() override { return nullptr; }
    bool CanPostJobNotification() override { return false; }
    void PostJobNotification(HX::JobNotificationData*) override {}
    bool ReloadsAfterQuit(nsJobHandler::JobHandler*) override { return false; }
    void ReloadAfterQuit(nsJobHandler::JobHandler*, bool) override {}
    void WatchOwner(HX::LuaInterface*, int*, std::string*) override {}

private:
    std::vector<std::unique_ptr<int>> m_devices;
    int m_iLua = 0;
    std::mutex m_mutex;
    std::vector<std::tuple<std::string, int, int>> m_calls;
};

// A handler that runs its jobs inline on its own thread, as every handler of the engine does.
class InlineHandler : public nsJobHandler::JobHandler
{
public:
    explicit InlineHandler(bool bSort = false) : JobHandler(nullptr)
    {
        m_bMultiThreaded = false;
        m_bSortByPriority = bSort;
    }
    ~InlineHandler() override { ThreadedClass::StopThread(-1); }
};

// Polls pred (under no lock of its own) until it holds; false after kPatience.
template <typename Pred>
bool Eventually(Pred pred)
{
    auto tEnd = std::chrono::steady_clock::now() + kPatience;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
}  // namespace jobtest

#endif
