#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "CommandRunner.h"
#include "KolderClock.h"
#include "ProcessUtils.h"
#include "TempLog.h"
#include "TimeUtils.h"

namespace
{
class CommandRunnerTest : public TempLogTest
{
protected:
    // Writes an executable script at sFixedPath under the root.
    void Script(const std::string& sFixedPath, const std::string& sBody)
    {
        std::string sLocal = KolderRoot::Path(sFixedPath);
        std::filesystem::create_directories(std::filesystem::path(sLocal).parent_path());
        std::ofstream(sLocal) << "#!/bin/sh\n" << sBody;
        chmod(sLocal.c_str(), 0755);
    }

    // A script that writes each of its arguments, bracketed, on a line of record.txt.
    std::string Recorder()
    {
        Script("/usr/bin/record.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + RecordPath() + "'; done\n");
        return "/usr/bin/record.sh";
    }

    std::string RecordPath() { return m_sDir + "/record.txt"; }
    std::vector<std::string> Recorded() { return ReadLines(RecordPath()); }
};

const std::vector<std::string> kAwkwardArgs = {"two words", "\"quoted\"", "'single'", "a; rm -rf /", "$HOME",
                                               "`id`", "", "back\\slash"};

TEST_F(CommandRunnerTest, ProgramAbsentUnderTheRootIsSkippedAndLoggedWithoutArguments)
{
    CommandRunner::Result r = CommandRunner::RunProgram({"/sbin/reboot", "secret-pin"});
    EXPECT_EQ(r.iExitCode, CommandRunner::kSkipped);
    EXPECT_FALSE(CommandRunner::StartProgram({"halt"}));
    auto lines = LinesWith("skipped");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("/sbin/reboot (1 arguments)"), std::string::npos);
    EXPECT_EQ(Lines().back().find("secret-pin"), std::string::npos);
    for (const std::string& s : Lines())
        EXPECT_EQ(s.find("secret-pin"), std::string::npos);
}

TEST_F(CommandRunnerTest, ScriptUnderTheRootGetsItsArgumentsUntouched)
{
    std::vector<std::string> argv = {Recorder()};
    argv.insert(argv.end(), kAwkwardArgs.begin(), kAwkwardArgs.end());
    CommandRunner::Result r = CommandRunner::RunProgram(argv);
    EXPECT_EQ(r.iExitCode, 0);
    std::vector<std::string> expected;
    for (const std::string& a : kAwkwardArgs)
        expected.push_back("[" + a + "]");
    EXPECT_EQ(Recorded(), expected);
}

TEST_F(CommandRunnerTest, BareNameIsLookedUpInTheBoardFoldersUnderTheRoot)
{
    Recorder();
    EXPECT_EQ(CommandRunner::ResolveProgram("record.sh"), KolderRoot::Path("/usr/bin/record.sh"));
    EXPECT_EQ(CommandRunner::ResolveProgram("usr/bin/record.sh"), "");  // relative paths are refused
    EXPECT_EQ(CommandRunner::RunProgram({"record.sh", "x"}).iExitCode, 0);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"[x]"});
}

TEST_F(CommandRunnerTest, CapturesBothOutputsAndTheExitCode)
{
    Script("/usr/bin/talk.sh", "echo out; echo err >&2; printf 'more'; exit 3\n");
    CommandRunner::Result r = CommandRunner::RunProgram({"/usr/bin/talk.sh"});
    EXPECT_EQ(r.iExitCode, 3);
    EXPECT_EQ(r.sOut, "out\nmore");
    EXPECT_EQ(r.sErr, "err\n");

    // A program killed by a signal did not end normally.
    Script("/usr/bin/die.sh", "kill -9 $$\n");
    EXPECT_EQ(CommandRunner::RunProgram({"/usr/bin/die.sh"}).iExitCode, CommandRunner::kFailed);
}

TEST_F(CommandRunnerTest, TimeOutKillsTheProgramAndWhatItStarted)
{
    // The script's own child would keep the output pipe open if only the script were killed.
    Script("/usr/bin/hang.sh", "echo started; sleep 30; echo never\n");
    KolderClock::Freeze(1700000000);
    std::atomic<bool> done{false};
    CommandRunner::Result r;
    std::thread t([&] {
        r = CommandRunner::RunProgram({"/usr/bin/hang.sh"}, true, 1000);
        done = true;
    });
    for (int i = 0; i < 2000 && !done; ++i)
    {
        KolderClock::Advance(1000);
        Sleep(10);
    }
    t.join();
    EXPECT_EQ(r.iExitCode, CommandRunner::kFailed);
    EXPECT_EQ(r.sOut.find("never"), std::string::npos);
}

TEST_F(CommandRunnerTest, ToolsComeFromPath)
{
    CommandRunner::Result r = CommandRunner::RunTool({"printf", "%s|", "a b", "c"});
    EXPECT_EQ(r.iExitCode, 0);
    EXPECT_EQ(r.sOut, "a b|c|");
}

TEST_F(CommandRunnerTest, StartProgramRunsInTheBackground)
{
    ASSERT_TRUE(CommandRunner::StartProgram({Recorder(), "bg"}));
    for (int i = 0; i < 2000 && Recorded().empty(); ++i)
        Sleep(5);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"[bg]"});
}

TEST_F(CommandRunnerTest, GetCommandOutputPassesTheVectorThrough)
{
    std::string sPath = Recorder();
    std::vector<const char*> argv = {sPath.c_str()};
    for (const std::string& a : kAwkwardArgs)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::string sOut = "stale", sErr = "stale";
    EXPECT_EQ(ProcessUtils::GetCommandOutput(sPath.c_str(), argv.data(), sOut, sErr), 0);
    EXPECT_EQ(sOut, "");
    EXPECT_EQ(sErr, "");
    EXPECT_EQ(Recorded().size(), kAwkwardArgs.size());

    Script("/usr/bin/talk.sh", "echo \"$1\"; echo e >&2; exit 4\n");
    const char* argv2[] = {"/usr/bin/talk.sh", "hi there", nullptr};
    EXPECT_EQ(ProcessUtils::GetCommandOutput("/usr/bin/talk.sh", argv2, sOut, sErr), 4);
    EXPECT_EQ(sOut, "hi there\n");
    EXPECT_EQ(sErr, "e\n");

    const char* argv3[] = {"/usr/bin/missing", nullptr};
    EXPECT_EQ(ProcessUtils::GetCommandOutput("/usr/bin/missing", argv3, sOut, sErr), CommandRunner::kSkipped);
}

TEST_F(TempLogTest, MsTimeCountsFromResetOnTheSystemClock)
{
    KolderClock::Freeze(1700000000);
    ProcessUtils::ResetMsTime();
    EXPECT_EQ(ProcessUtils::GetMsTime(), 0u);
    KolderClock::Advance(1500);
    EXPECT_EQ(ProcessUtils::GetMsTime(), 1500u);
    uint32_t a = ProcessUtils::GetMsTime();
    KolderClock::Advance(int64_t(1) << 32);  // wraps: differences still hold
    EXPECT_EQ(uint32_t(ProcessUtils::GetMsTime() - a), 0u);
    KolderClock::Advance(7);
    EXPECT_EQ(uint32_t(ProcessUtils::GetMsTime() - a), 7u);
}
}  // namespace
