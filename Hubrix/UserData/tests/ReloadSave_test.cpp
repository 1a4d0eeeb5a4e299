// A reload with unsaved user data never keeps the process alive: a stuck "Variable" lock, a write of
// the user data that never ends (a flash that stopped answering) or a flash that refuses the save
// ends in the restart, and the log names what was not saved. Each case runs in a child process of
// its own (the watchdog ends it with SIGKILL); the parent reads its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Engine/EngineGlobals.h"
#include "Engine/EngineHooks.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/UserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ReloadSave_test {

namespace
{
const std::string kFile = "/etc/vesk/user_data.json.lzo";
const char* const kDoc =
    "{\"sections\":[{\"id\":1,\"name\":\"Home\"}],\"rooms\":[{\"id\":1,\"name\":\"Kitchen\",\"section\":1}],"
    "\"devices\":[],\"scenes\":[]}";

// A started engine on the test's root (as the engine program makes it: the process ends with its
// watchdog) whose user data holds a change not saved yet.
HX::JobHandler_Hubrix* StartedEngineWithUnsavedChange()
{
    g_bWatchDogUntilExit = true;
    g_pDeadlockHandler = DeadlockHandler;
    auto* pEngine = new HX::JobHandler_Hubrix(false);
    pEngine->m_pUserData = new HX::UserData(pEngine);
    if (!pEngine->m_pUserData->Load())
        _exit(3);
    pEngine->m_bStartupDone = true;
    pEngine->m_pUserData->SetTag("unsaved_tag", "1", true);
    return pEngine;
}

// Runs take on a thread of its own that then never ends, keeping what take returns, and returns
// once take is done: what it took stays held for good, as by a stuck thread.
void HoldForGood(std::function<std::shared_ptr<void>()> take)
{
    std::atomic<bool> bHeld{false};
    std::thread([take, &bHeld] {
        const std::shared_ptr<void> pHeld = take();
        bHeld = true;
        for (;;)
            pause();
    }).detach();
    while (!bHeld)
        usleep(1000);
}

// Holds "Variable" for good, as a stuck thread would.
void HoldVariableForGood(HX::JobHandler_Hubrix* pEngine)
{
    HoldForGood([pEngine] { return std::make_shared<KolderLock>(&pEngine->m_mutexVariable, "stuck.cpp", 1); });
}

// Holds the user data's write for good, as a write whose flash stopped answering in the middle
// (in fsync) would.
void HoldWriteForGood(HX::JobHandler_Hubrix* pEngine)
{
    HoldForGood([pEngine] {
        pEngine->m_pUserData->HoldWriteForTests();
        return std::shared_ptr<void>();
    });
}

// The child's end after a reload: the watchdog's kill, or its own exit once the teardown went
// through.
bool EndedByTheRestart(int iStatus)
{
    return (WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGKILL) || (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
}

// A generous bound on the child's life: a reload that waits for good is ended by SIGALRM, which no
// case expects.
const unsigned kChildSeconds = 60;

class ReloadSaveTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile(kFile, kDoc, unsigned(strlen(kDoc))));
    }

    static size_t Count(const std::string& sText, const std::string& sPart)
    {
        size_t n = 0;
        for (size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + 1))
            ++n;
        return n;
    }

    // The child's log, read once it is gone.
    std::string Log()
    {
        std::string s;
        for (const std::string& sLine : ReadLines(LogPath()))
            s += sLine + "\n";
        return s;
    }
};

// The lock's own time-out reaches the deadlock hook: the reload it calls takes no lock that is not
// free, so the watchdog starts and ends the process, and the log says the change was not saved.
TEST_F(ReloadSaveTest, StuckVariableWithDirtyDataEndsInTheRestart)
{
    EXPECT_EXIT(
        {
            KolderClock::Freeze(1700000000);
            HX::JobHandler_Hubrix* pEngine = StartedEngineWithUnsavedChange();
            HoldVariableForGood(pEngine);
            // A request that needs "Variable" waits for it on the moved clock until the hook runs.
            std::thread([pEngine] { KolderLock lock(&pEngine->m_mutexVariable, "request.cpp", 2); }).detach();
            for (;;)
            {
                KolderClock::Advance(1000);
                usleep(20000);
            }
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const std::string sLog = Log();
    EXPECT_NE(sLog.find("Deadlock problem. going to reload and quit"), std::string::npos);
    EXPECT_NE(sLog.find("MainWatchDogRoutine started"), std::string::npos);
    EXPECT_NE(sLog.find("JobHandler_Hubrix::Reload stopping with changes not saved (\"Variable\" is held): "),
              std::string::npos);
    const size_t iKill = sLog.find("Main WatchDogRoutine: blocked - terminating");
    ASSERT_NE(iKill, std::string::npos);
    // The teardown blocked on the lock before it could save: the kill names what goes unsaved.
    EXPECT_NE(sLog.find("UserData::LogUnsavedAtKill killed with changes not saved: ", iKill), std::string::npos);
}

// Any other reload waits for "Variable" only briefly before its save, then goes on to the restart.
TEST_F(ReloadSaveTest, ReloadGoesOnPastAStuckLock)
{
    // Both children write into the one log: each adds its lines.
    size_t iRound = 0;
    for (const bool bCritical : {true, false})
    {
        ++iRound;
        EXPECT_EXIT(
            {
                HX::JobHandler_Hubrix* pEngine = StartedEngineWithUnsavedChange();
                HoldVariableForGood(pEngine);
                pEngine->Reload(bCritical ? "TimeJump" : "variable_set", bCritical);
                // The teardown that follows blocks on the lock too; the watchdog ends it.
                delete pEngine;
                _exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "")
            << "critical " << bCritical;
        const std::string sLog = Log();
        EXPECT_EQ(Count(sLog, "goes on: \"Variable\" did not come within"), iRound);
        EXPECT_EQ(Count(sLog, "Main WatchDogRoutine: blocked - terminating"), iRound);
    }
}

// A critical reload on a flash that refuses the save waits for it a bounded time (on the engine's
// clock, moved here), then restarts and logs what it could not save.
TEST_F(ReloadSaveTest, CriticalReloadOnARefusingFlashEndsAfterItsBound)
{
    // The fresh copy's name is taken by a folder: every write fails, for root too.
    FileUtils::MakeDir(kFile + ".new/blocker");
    EXPECT_EXIT(
        {
            KolderClock::Freeze(1700000000);
            HX::JobHandler_Hubrix* pEngine = StartedEngineWithUnsavedChange();
            pEngine->Reload("TimeJump", true);
            for (;;)
            {
                KolderClock::Advance(1000);
                usleep(20000);
            }
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const std::string sLog = Log();
    const size_t iWaits = sLog.find("JobHandler_Hubrix::Reload: TimeJump waits until the user data is saved");
    ASSERT_NE(iWaits, std::string::npos);
    // The engine runs on while the reload waits: the watchdog that covered the try is withdrawn.
    EXPECT_NE(sLog.find("JobHandler_Hubrix::WithdrawWatchDog the reload waits", iWaits), std::string::npos);
    // After a minute of the moved clock, or a little more: the clock moves on while the alarm runs.
    const size_t iGoesOn = sLog.find("JobHandler_Hubrix::Reload: PendingWrite goes on after ");
    ASSERT_NE(iGoesOn, std::string::npos);
    EXPECT_GE(atoi(sLog.c_str() + iGoesOn + strlen("JobHandler_Hubrix::Reload: PendingWrite goes on after ")), 60);
    EXPECT_NE(sLog.find(" s without saving the user data (", iGoesOn), std::string::npos);
    EXPECT_NE(sLog.find("JobHandler_Hubrix::Reload stopping with changes not saved (" + std::string(strerror(EISDIR))),
              std::string::npos);
    EXPECT_NE(sLog.find("Main WatchDogRoutine: blocked - terminating"), std::string::npos);
}

// A write that never ends holds the flash: the reload starts its watchdog first, waits for the
// write no longer than the save's bound, logs what it could not save and goes on, whether a request
// asked for it or the alarm thread runs it (a delayed reload after an edit); the alarm thread comes
// back from the reload. The process ends in the restart.
TEST_F(ReloadSaveTest, ReloadGoesOnPastAWriteThatNeverEnds)
{
    struct Case
    {
        const char* sReason;
        bool bOnAlarmThread;
    };
    size_t iRound = 0;
    for (const Case& c : {Case{"TimeJump", false}, Case{"Room Change", true}})
    {
        ++iRound;
        EXPECT_EXIT(
            {
                alarm(kChildSeconds);
                HX::JobHandler_Hubrix* pEngine = StartedEngineWithUnsavedChange();
                HoldWriteForGood(pEngine);
                if (c.bOnAlarmThread)
                {
                    pEngine->m_pAlarmManager->AddRelativeAlarm(0, pEngine, HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD,
                                                               const_cast<char*>(c.sReason), false, false);
                    for (;;)
                        pause();
                }
                // A request's thread.
                std::thread([pEngine, &c] { pEngine->Reload(c.sReason, true); }).join();
                delete pEngine;
                _exit(0);
            },
            EndedByTheRestart, "")
            << c.sReason;
        const std::string sLog = Log();
        const std::string sReload = std::string("JobHandler_Hubrix::Reload: ") + c.sReason + " Critical 1";
        EXPECT_EQ(Count(sLog, sReload), 1u) << c.sReason;
        // The watchdog before the save.
        EXPECT_EQ(Count(sLog, "MainWatchDogRoutine started"), iRound);
        const size_t iWatchDog = sLog.rfind("MainWatchDogRoutine started");
        const size_t iGoesOn = sLog.find(std::string("JobHandler_Hubrix::Reload: ") + c.sReason +
                                         " goes on: a write under way did not end within 3000 ms");
        ASSERT_NE(iGoesOn, std::string::npos) << c.sReason;
        EXPECT_LT(iWatchDog, iGoesOn) << c.sReason;
        EXPECT_NE(sLog.find("JobHandler_Hubrix::Reload stopping with changes not saved (" +
                                std::string(HX::UserData::kWriteBusy) + "): ",
                            iGoesOn),
                  std::string::npos)
            << c.sReason;
        // The reload's thread came back.
        EXPECT_EQ(Count(sLog, "JobHandler_Hubrix::Reload done"), iRound) << c.sReason;
        // The teardown's last save of the user data waits for the write too: the kill names the
        // change it could not save.
        const size_t iKill = sLog.rfind("Main WatchDogRoutine: blocked - terminating");
        ASSERT_NE(iKill, std::string::npos) << c.sReason;
        EXPECT_GT(iKill, iGoesOn) << c.sReason;
        EXPECT_NE(sLog.find("UserData::LogUnsavedAtKill killed with changes not saved: ", iKill), std::string::npos)
            << c.sReason;
    }
}

// An alarm of the engine that is not a save: tells the log that it ran.
class ProbeAlarm : public HX::AlarmEvent
{
public:
    void AlarmCallback(int, void*) override
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "probe alarm ran");
    }
};

// A write that hangs (a flash that stopped answering holds it in the kernel) is noticed from a thread
// that does not wait for it, within its bound (of the engine's clock, moved here): the log says so,
// an edit is refused from then on with the reason, and the critical reload ends in the restart,
// whose kill names the change not saved. Meanwhile the alarm thread, which handed the save over,
// runs the other alarms, and a save behind the hung one waits without blocking anyone else.
TEST_F(ReloadSaveTest, AWriteThatHangsIsNoticedRefusesEditsAndEndsInTheRestart)
{
    EXPECT_EXIT(
        {
            alarm(kChildSeconds);
            KolderClock::Freeze(1700000000);
            HX::JobHandler_Hubrix* pEngine = StartedEngineWithUnsavedChange();
            HoldWriteForGood(pEngine);
            HX::UserData* pUserData = pEngine->m_pUserData;
            if (!pUserData->EditRefusal().empty())
                _exit(4);
            // A save of the alarm thread (the one an edit asks for) and one of another thread queue
            // behind the hung write; the alarm after them still runs.
            pEngine->m_pAlarmManager->AddRelativeAlarm(0, pUserData, HX::UserData::ALARM_COMMIT_SOON, nullptr, false,
                                                       false);
            std::thread([pUserData] { pUserData->CommitToDatabase(false, true); }).detach();
            static ProbeAlarm probe;
            pEngine->m_pAlarmManager->AddRelativeAlarm(0, &probe, 1, nullptr, false, false);
            bool bRefused = false;
            for (;;)
            {
                KolderClock::Advance(1000);
                usleep(20000);
                if (!bRefused && !pUserData->EditRefusal().empty())
                {
                    bRefused = true;
                    HX::LoggerWrapper::GetInstance()->Write(1, "edit refused: %s",
                                                            pUserData->EditRefusal().c_str());
                }
            }
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const std::string sLog = Log();
    EXPECT_NE(sLog.find("probe alarm ran"), std::string::npos);
    const std::string sHung = "UserData::WriteUserData a write under way has not ended for ";
    const size_t iHung = sLog.find(sHung);
    ASSERT_NE(iHung, std::string::npos);
    // Not before the bound (the clock moves on while the watch looks).
    EXPECT_GE(atoi(sLog.c_str() + iHung + sHung.size()), HX::UserData::kWriteHangSeconds);
    EXPECT_NE(sLog.find(" s: the flash does not answer; edits are refused and the engine restarts", iHung),
              std::string::npos);
    EXPECT_NE(sLog.find("edit refused: cannot save the user data: " + std::string(HX::UserData::kWriteBusy)),
              std::string::npos);
    EXPECT_NE(sLog.find(std::string("JobHandler_Hubrix::Reload: ") + HX::UserData::kReloadWriteHangs + " Critical 1",
                        iHung),
              std::string::npos);
    EXPECT_NE(sLog.find("JobHandler_Hubrix::Reload stopping with changes not saved (" +
                            std::string(HX::UserData::kWriteBusy) + "): ",
                        iHung),
              std::string::npos);
    const size_t iKill = sLog.find("Main WatchDogRoutine: blocked - terminating", iHung);
    ASSERT_NE(iKill, std::string::npos);
    EXPECT_NE(sLog.find("UserData::LogUnsavedAtKill killed with changes not saved: ", iKill), std::string::npos);
}
}  // namespace
}  // namespace hxt_ReloadSave_test
