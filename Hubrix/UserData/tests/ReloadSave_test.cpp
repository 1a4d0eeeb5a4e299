// A reload with unsaved user data never keeps the process alive: a stuck "Variable" lock or a flash
// that refuses the save ends in the restart, and the log names what was not saved. Each case runs
// in a child process of its own (the watchdog ends it with SIGKILL); the parent reads its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "Engine/EngineGlobals.h"
#include "Engine/EngineHooks.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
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

// Holds "Variable" for good from a thread of its own, as a stuck thread would.
void HoldVariableForGood(HX::JobHandler_Hubrix* pEngine)
{
    std::atomic<bool> bHeld{false};
    std::thread([pEngine, &bHeld] {
        KolderLock lock(&pEngine->m_mutexVariable, "stuck.cpp", 1);
        bHeld = true;
        for (;;)
            pause();
    }).detach();
    while (!bHeld)
        usleep(1000);
}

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
}  // namespace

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
    EXPECT_NE(sLog.find("Main WatchDogRoutine: blocked - terminating"), std::string::npos);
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
    EXPECT_NE(sLog.find("JobHandler_Hubrix::Reload: TimeJump waits until the user data is saved"), std::string::npos);
    // After a minute of the moved clock, or a little more: the clock moves on while the alarm runs.
    const size_t iGoesOn = sLog.find("JobHandler_Hubrix::Reload: PendingWrite goes on after ");
    ASSERT_NE(iGoesOn, std::string::npos);
    EXPECT_GE(atoi(sLog.c_str() + iGoesOn + strlen("JobHandler_Hubrix::Reload: PendingWrite goes on after ")), 60);
    EXPECT_NE(sLog.find(" s without saving the user data (", iGoesOn), std::string::npos);
    EXPECT_NE(sLog.find("JobHandler_Hubrix::Reload stopping with changes not saved (" + std::string(strerror(EISDIR))),
              std::string::npos);
    EXPECT_NE(sLog.find("Main WatchDogRoutine: blocked - terminating"), std::string::npos);
}
}  // namespace hxt_ReloadSave_test
