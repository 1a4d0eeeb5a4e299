// The engine's orderly stop and the shutdown watchdog.
//
// The engine never restarts inside its own process: a reload ends the process in order and the
// outside start script starts a fresh one. Whatever blocks on the way out (a stuck lock, a thread
// that does not end, an outside step that hangs), the watchdog ends the process 7.1 s after the
// stop began.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/AfterKill.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/Network.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "TimeUtils.h"
#include "UserData/Energy.h"
#include "UserData/UserData.h"

namespace
{
// The one watchdog of the process. It is joinable, so that a stop the process survives (an engine
// object destroyed in a test or a benchmark) can cancel it and wait for it to be gone before the
// logger it writes to goes. Never freed: in the engine program it may still run while the process
// exits.
struct WatchDogState
{
    std::mutex mutex;
    std::condition_variable cond;
    bool bRunning = false;    // started and not joined yet
    bool bCancel = false;
    bool bStop = false;       // a stop goes on: the watchdog stays until the process is gone
    int iTrials = 0;          // reloads trying their save before they decide to stop or to wait
    bool bFlagBefore = false; // g_WatchDogFlag before the first trial: a withdrawal puts it back
    pthread_t thread{};
};

// Starts the thread unless it runs; under w.mutex.
void StartWatchDogThread(WatchDogState& w)
{
    if (w.bRunning)
        return;
    w.bCancel = false;
    int iResult = pthread_create(&w.thread, nullptr, &HX::JobHandler_Hubrix::WatchDogRoutine, nullptr);
    if (iResult != 0)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::StartWatchDog cannot start the thread: %d",
                                                iResult);
        return;
    }
    w.bRunning = true;
}

// Cancels the running thread and waits until it is gone. Called with w.mutex held through lock,
// which it gives up while it waits (the thread takes the mutex) and holds again when it returns.
void EndWatchDogThread(WatchDogState& w, std::unique_lock<std::mutex>& lock)
{
    w.bCancel = true;
    const pthread_t thread = w.thread;
    lock.unlock();
    w.cond.notify_all();
    pthread_join(thread, nullptr);
    lock.lock();
    w.bRunning = false;
}

WatchDogState& WatchDog()
{
    static WatchDogState* p = new WatchDogState;
    return *p;
}

// Waits iMs on the real clock (a moved test clock cannot shorten the grace); true when the
// watchdog was cancelled meanwhile.
bool WatchDogWait(int iMs)
{
    WatchDogState& w = WatchDog();
    std::unique_lock<std::mutex> lock(w.mutex);
    return w.cond.wait_for(lock, std::chrono::milliseconds(iMs), [&w] { return w.bCancel; });
}
}  // namespace

namespace HX
{
namespace
{
// The text of the retries of a reload that waits for the user data's save. Compared by address:
// only the retry armed here clears the mark that one retry is armed.
const char kPendingSave[] = "PendingWrite";
const int kMaxReloadSaveWaitSeconds = 60;
// How long a critical reload (a clock jump, a web server that cannot start a thread) waits for a
// flash that refuses the user data: the engine it restarts may be unusable meanwhile, so past this
// it restarts without the changes, which the log names.
const int kCriticalSaveWaitSeconds = 60;
// How long the save before a reload waits for "Variable". A thread that holds it longer is stuck
// or busy for long; the restart must not wait for it (the lock's own time-out would call the
// deadlock reload, which would wait again).
const int kReloadLockSeconds = 2;
// How long it waits for a write of the user data that is under way (a flash that stopped answering
// holds it in the kernel): with "Variable", the save's bound is 5 s, inside the watchdog's 7.1 s,
// so a slow flash that does answer still gets its write through before the kill.
const int kReloadWriteWaitMs = 3000;
// A deferred write overdue by this much waits behind an alarm that does not end (a write whose
// flash stopped answering): a reload that waited for it would wait for good.
const uint64_t kWriteOverdueMs = 5000;

// The id of a deferred user-data write queued on the manager, or -1; bOverdue tells that its time
// passed kWriteOverdueMs ago.
int QueuedWrite(AlarmManager* pManager, bool& bOverdue)
{
    bOverdue = false;
    if (!pManager)
        return -1;
    KolderLock lock(&pManager->m_AlarmMutex, __FILE__, __LINE__);
    const uint64_t iNow = KolderClock::Milliseconds();
    for (const AlarmInfo& info : pManager->m_listAlarmInfo)
    {
        if (info.m_iType != UserData::ALARM_WRITE)
            continue;
        bOverdue = info.m_bRelative && iNow > info.m_iDueMs + kWriteOverdueMs;
        return info.m_iID;
    }
    return -1;
}
}  // namespace

void JobHandler_Hubrix::m_bQuit_set(bool bQuit, const char* sReason)
{
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::m_bQuit_set now %d for %p %s", int(bQuit),
                                        static_cast<void*>(this), sReason ? sReason : "");
    nsJobHandler::JobHandler::m_bQuit_set(bQuit, sReason);
}

bool JobHandler_Hubrix::Reload(const char* sReason, bool bCritical)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!sReason)
        sReason = "";
    pLog->Write(3, "JobHandler_Hubrix::Reload: %s Critical %d m_bCriticalOnly %d dirty data %d", sReason,
                int(bCritical), int(m_bReloadCriticalOnly), int(m_pUserData && m_pUserData->m_bDirty));
    // Before the start-up is done the start-up itself notices the quit flag and returns; the
    // destructor then takes the engine down and starts the watchdog.
    if (!m_bStartupDone)
    {
        g_bDidAReload = true;
        m_bQuit_set(true, "JobHandler_Hubrix::Reload on startup");
        return true;
    }
    if (m_bReloadCriticalOnly && !bCritical)
    {
        m_bReloadPending = true;
        return false;
    }
    // A reload after a lock was not obtained in time: the thread that holds it may be the alarm
    // thread, so nothing is left for later and no lock is waited for.
    const bool bDeadlock = strcmp(sReason, "deadlock") == 0;
    // A deferred user-data write still queued would be lost with the alarm manager: try again in
    // a second, for as long as the write is pending. Not for a stop asked from outside, nor when
    // the alarm thread does not get to the write (stuck in an alarm, a write whose flash stopped
    // answering): the retry would never come. The teardown writes what is still queued.
    bool bOverdue = false;
    const int iPendingWrite = bDeadlock ? -1 : QueuedWrite(m_pAlarmManager, bOverdue);
    if (iPendingWrite >= 0 && (bOverdue || m_bStopAsked))
        pLog->Write(bOverdue ? 1 : 3, "JobHandler_Hubrix::Reload: %s goes on: the pending write %d is %s", sReason,
                    iPendingWrite, bOverdue ? "overdue (the alarm thread does not get to it)" : "written by the stop");
    else if (iPendingWrite >= 0)
    {
        pLog->Write(3, "JobHandler_Hubrix::Reload: %s Critical %d pending write %d, try again later", sReason,
                    int(bCritical), iPendingWrite);
        m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_DELAYED_RELOAD, const_cast<char*>("PendingWrite"), false,
                                          false);
        return true;
    }

    if (sReason == kPendingSave)
        m_bReloadWaitsForSave = false;
    // The watchdog runs before anything that can block: the save (a flash that stops answering
    // holds a thread in the kernel, which no time-out can free), the LEDs, the state file and the
    // network-monitor daemon. While the reload may still decide to wait for a flash that refuses
    // the save, the watchdog is only on trial: a save that came back refused withdraws it and the
    // engine runs on; a save that does not come back ends in the kill.
    const bool bTrySave =
        !m_bStopAsked && !bDeadlock && m_pUserData && (m_pUserData->Unsaved() || m_pUserData->SaveFailing());
    std::string sBusy;
    StartWatchDog(bTrySave);
    if (bTrySave)
    {
        if (!SavedBeforeReload(sReason, bCritical, sBusy))
        {
            WithdrawWatchDog();
            return true;
        }
        // The stop goes on: the watchdog stays until the process is gone.
        StartWatchDog(false);
        WithdrawWatchDog();
    }

    g_bDidAReload = true;
    for (Network* pNetwork : Networks())
        pNetwork->ShowRunning(false);

    FileUtils::WriteBufferIntoFile("/tmp/zwave_state", "0", 1);
    SignalNetworkMonitor();

    printf("Reloading\n");
    fflush(stdout);
    pLog->Write(10, "JobHandler_Hubrix::Reload started watchdog thread");

    m_bQuit_set(true, "JobHandler_Hubrix::Reload");
    pthread_cond_broadcast(&m_condVariable);
    m_signalVariables.WakeAll();

    // What the reload's save found held (a stuck lock, a write that does not end) is not waited
    // for a second time; a "deadlock" reload takes only what is free.
    if (m_pUserData && m_pUserData->Unsaved())
    {
        const bool bNoWait = bDeadlock || !sBusy.empty();
        std::string sBusyNow;
        if (!m_pUserData->SaveForReload(bNoWait ? 0 : kReloadLockSeconds, bNoWait ? 0 : kReloadWriteWaitMs, true,
                                        sBusyNow))
            m_pUserData->LogUnsaved("JobHandler_Hubrix::Reload", sBusyNow.empty() ? sBusy : sBusyNow);
    }

    pLog->Write(10, "JobHandler_Hubrix::Reload plugins");
    for (Network* pNetwork : Networks())
        pNetwork->Reload();
    if (m_pEnergy)
        m_pEnergy->Reload();

    if (m_pAlarmManager)
        m_pAlarmManager->Stop();
    pLog->Write(10, "JobHandler_Hubrix::Reload stopped alarm manager");

    BroadcastCond();
    pLog->Write(10, "JobHandler_Hubrix::Reload done");
    return true;
}

bool JobHandler_Hubrix::SavedBeforeReload(const char* sReason, bool bCritical, std::string& sBusy)
{
    // The next process loads the file: a change that is only in memory would be gone. So the
    // reload waits for the flash, the engine keeping on meanwhile (answering, saving every change
    // it is asked for), and goes on with the first save that works.
    if (!m_pUserData || (!m_pUserData->Unsaved() && !m_pUserData->SaveFailing()))
        return true;
    Logger* pLog = LoggerWrapper::GetInstance();
    const bool bRetry = sReason == kPendingSave;
    // The retries come as "PendingWrite": they keep the criticality of the reloads that wait.
    if (bCritical && !bRetry)
        m_bReloadWaitCritical = true;
    // Only a flash that refuses is waited for: a document that cannot be written at all (too big,
    // not valid) would hold the reload for good, and waiting does not mend it; nor does a lock or
    // a write that does not come within the save's bound.
    if (m_pUserData->SaveForReload(kReloadLockSeconds, kReloadWriteWaitMs, bRetry, sBusy) ||
        !m_pUserData->SaveFailing() || !sBusy.empty())
    {
        if (sBusy == UserData::kWriteBusy)
            pLog->Write(1, "JobHandler_Hubrix::Reload: %s goes on: a write under way did not end within %d ms", sReason,
                        kReloadWriteWaitMs);
        else if (!sBusy.empty())
            pLog->Write(1, "JobHandler_Hubrix::Reload: %s goes on: \"Variable\" did not come within %d s", sReason,
                        kReloadLockSeconds);
        m_iReloadSaveWaitSeconds = 0;
        m_iCriticalWaitStartMs = 0;
        m_bReloadWaitCritical = false;
        return true;
    }
    const std::string sError = "cannot save the user data: " + m_pUserData->SaveError();
    const uint64_t iNow = KolderClock::Milliseconds();
    int iLeft = kMaxReloadSaveWaitSeconds;
    if (m_bReloadWaitCritical)
    {
        uint64_t iStart = 0;
        if (m_iCriticalWaitStartMs.compare_exchange_strong(iStart, iNow))
            iStart = iNow;
        const uint64_t iWaited = iNow - iStart;
        if (iWaited >= uint64_t(kCriticalSaveWaitSeconds) * 1000)
        {
            pLog->Write(1, "JobHandler_Hubrix::Reload: %s goes on after %d s without saving the user data (%s)",
                        sReason, int(iWaited / 1000), sError.c_str());
            return true;
        }
        iLeft = int((uint64_t(kCriticalSaveWaitSeconds) * 1000 - iWaited + 999) / 1000);
    }
    const int iWait = std::min(
        m_iReloadSaveWaitSeconds ? std::min(2 * m_iReloadSaveWaitSeconds, kMaxReloadSaveWaitSeconds) : 1, iLeft);
    m_iReloadSaveWaitSeconds = iWait;
    pLog->Write(1, "JobHandler_Hubrix::Reload: %s waits until the user data is saved (%s), next try in %d s", sReason,
                sError.c_str(), iWait);
    if (m_pAlarmManager && !m_bReloadWaitsForSave.exchange(true))
        m_pAlarmManager->AddRelativeAlarm(iWait, this, ALARM_DELAYED_RELOAD, const_cast<char*>(kPendingSave), false,
                                          false);
    return false;
}

void JobHandler_Hubrix::UserDataSaved()
{
    if (m_bReloadWaitsForSave && m_pAlarmManager)
        m_pAlarmManager->AddRelativeAlarm(0, this, ALARM_DELAYED_RELOAD, const_cast<char*>(kPendingSave), false, false);
}

void JobHandler_Hubrix::m_bReloadCriticalOnly_set(bool bValue)
{
    LoggerWrapper::GetInstance()->Write(3, "JobHandler_Hubrix::m_bReloadCriticalOnly_set now %d", int(bValue));
    m_bReloadCriticalOnly = bValue;
    if (!bValue && m_bReloadPending)
        Reload("Flag cleared", true);
}

void JobHandler_Hubrix::StartWatchDog(bool bTrial)
{
    WatchDogState& w = WatchDog();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.bRunning && !w.bStop && w.iTrials == 0)
        w.bFlagBefore = g_WatchDogFlag;
    g_WatchDogFlag = true;
    if (bTrial)
        ++w.iTrials;
    else
        w.bStop = true;
    StartWatchDogThread(w);
}

void JobHandler_Hubrix::WithdrawWatchDog()
{
    WatchDogState& w = WatchDog();
    std::unique_lock<std::mutex> lock(w.mutex);
    if (w.iTrials > 0)
        --w.iTrials;
    // Another reload's save is still under way, or a stop goes on: the watchdog stays.
    if (w.iTrials > 0 || w.bStop || !w.bRunning)
        return;
    EndWatchDogThread(w, lock);
    // A stop or a save that began while the thread ended gets a watchdog of its own.
    if (w.bStop || w.iTrials > 0)
        StartWatchDogThread(w);
    else
        g_WatchDogFlag = w.bFlagBefore;
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::WithdrawWatchDog the reload waits: no watchdog now");
}

void JobHandler_Hubrix::CancelWatchDog()
{
    WatchDogState& w = WatchDog();
    {
        std::unique_lock<std::mutex> lock(w.mutex);
        w.bStop = false;
        w.iTrials = 0;
        if (!w.bRunning)
            return;
        EndWatchDogThread(w, lock);
    }
    // The next stop of an engine object in this process arms a watchdog of its own.
    g_WatchDogFlag = false;
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::CancelWatchDog the process outlives the stop");
}

void* JobHandler_Hubrix::WatchDogRoutine(void*)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "PIDLOG %d start WatchDogRoutine", int(getpid()));
    // A cancelled watchdog ends at once and kills nothing: the stop was one the process survives.
    auto WatchDogCancelled = [pLog]() -> void* {
        pLog->Write(35, "PIDLOG %d stop WatchDogRoutine", int(getpid()));
        return nullptr;
    };
    pLog->Write(10, "MainWatchDogRoutine started %d", int(g_WatchDogFlag.load()));
    if (WatchDogWait(100))
        return WatchDogCancelled();
    pLog->Write(10, "WatchDogRoutine-1 started %d", int(g_WatchDogFlag.load()));
    if (WatchDogWait(1000))
        return WatchDogCancelled();
    pLog->Write(10, "WatchDogRoutine-2 started %d", int(g_WatchDogFlag.load()));
    if (WatchDogWait(2000))
        return WatchDogCancelled();
    pLog->Write(10, "WatchDogRoutine-3 started %d", int(g_WatchDogFlag.load()));
    if (WatchDogWait(3000))
        return WatchDogCancelled();
    pLog->Write(10, "WatchDogRoutine-4 started %d", int(g_WatchDogFlag.load()));
    if (WatchDogWait(1000))
        return WatchDogCancelled();
    pLog->Write(10, "WatchDogRoutine continue %d", int(g_WatchDogFlag.load()));

    if (g_WatchDogFlag)
    {
        pLog->Write(1, "Main WatchDogRoutine: blocked - terminating %d", int(g_WatchDogFlag.load()));
        UserData::LogUnsavedAtKill();
        KolderLock::DumpOutstandingLocks();
        pLog->Flush();
        fflush(stdout);
        // The kill ends this thread too: what must follow when the process still cannot end runs
        // in a process of its own, started first.
        const bool bHelper = AfterKill::Start();
        // Only this process is ever ended: nothing is looked up by name.
        kill(getpid(), SIGKILL);
        if (!bHelper)
        {
            Sleep(3000);
            pLog->Write(10, "WatchDogRoutine-5 still running after kill");
            kill(getpid(), SIGKILL);

            Sleep(3000);
            pLog->Write(10, "WatchDogRoutine-5 still running after 2nd kill");
            pLog->Flush();
            AfterKill::RunLastSteps();
        }
    }
    pLog->Write(35, "PIDLOG %d stop WatchDogRoutine", int(getpid()));
    return nullptr;
}

void JobHandler_Hubrix::WritePendingUserData()
{
    if (!m_pAlarmManager || !m_pUserData)
        return;
    // Taken out of the list in due order under the manager's mutex, written outside it (the
    // write takes "Variable", which must not nest inside the alarm mutex).
    std::vector<AlarmInfo> pending;
    {
        KolderLock lock(&m_pAlarmManager->m_AlarmMutex, __FILE__, __LINE__);
        auto& alarms = m_pAlarmManager->m_listAlarmInfo;
        for (auto it = alarms.begin(); it != alarms.end();)
        {
            if (it->m_iType == UserData::ALARM_WRITE && it->m_pAlarmEvent == m_pUserData)
            {
                pending.push_back(*it);
                it = alarms.erase(it);
            }
            else
                ++it;
        }
    }
    std::stable_sort(pending.begin(), pending.end(), [](const AlarmInfo& a, const AlarmInfo& b) {
        return a.m_iDueMs < b.m_iDueMs;
    });
    for (AlarmInfo& info : pending)
    {
        LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::WritePendingUserData alarm %d", info.m_iID);
        if (info.m_pData)
        {
            // The stop's watchdog runs: a write under way that does not end is not waited for long.
            auto* pRecord = static_cast<UserDataWriteRecord*>(info.m_pData);
            pRecord->m_iWriteWaitMs = UserData::kStopWriteWaitMs;
            m_pUserData->WriteUserData(pRecord);
        }
    }
}
}  // namespace HX
