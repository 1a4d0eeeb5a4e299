#include "Engine/AfterKill.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"

namespace HX
{
namespace AfterKill
{
namespace
{
// How long the killed process is given to end, after each kill.
const std::chrono::milliseconds kGrace(3000);
// The program's own file, found at the start: after the kill nothing may be looked up.
char g_sProgram[PATH_MAX] = "";

// True when the process is gone: no such process, or every thread of it has ended (the process
// waits only to be reaped).
bool Gone(pid_t pid)
{
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    const std::string sTasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(sTasks.c_str());
    if (!d)
        return true;
    bool bLive = false;
    while (struct dirent* e = readdir(d))
    {
        if (e->d_name[0] == '.')
            continue;
        FILE* f = fopen((sTasks + "/" + e->d_name + "/stat").c_str(), "r");
        if (!f)
            continue;
        char sLine[512] = "";
        const bool bRead = fgets(sLine, sizeof(sLine), f) != nullptr;
        fclose(f);
        // "pid (name) S ...": the state follows the last ')'.
        const char* p = bRead ? strrchr(sLine, ')') : nullptr;
        if (p && p[1] == ' ' && p[2] != 'Z' && p[2] != 'X')
            bLive = true;
    }
    closedir(d);
    return !bLive;
}

bool WaitGone(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + kGrace;
    while (std::chrono::steady_clock::now() < end)
    {
        if (Gone(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Gone(pid);
}

void RunStep(const std::vector<std::string>& argv)
{
    CommandRunner::Result result = CommandRunner::RunProgram(argv, false, 30000);
    HX::LoggerWrapper::GetInstance()->Write(10, "WatchDogRoutine ran %s: %d", argv[0].c_str(), result.iExitCode);
}
}  // namespace

bool Enable()
{
    const ssize_t n = readlink("/proc/self/exe", g_sProgram, sizeof(g_sProgram) - 1);
    g_sProgram[n > 0 ? n : 0] = '\0';
    return n > 0;
}

bool Start()
{
    if (!g_sProgram[0])
        return false;
    // Made before the fork: the child of a process with many threads only closes files and execs.
    const std::string sRoot = KolderRoot::Get();
    const std::string sPid = std::to_string(getpid());
    std::vector<const char*> argv = {g_sProgram};
    if (!sRoot.empty())
    {
        argv.push_back("--root");
        argv.push_back(sRoot.c_str());
    }
    argv.push_back("--after-kill");
    argv.push_back(sPid.c_str());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        // Standard input, output and error stay (the console lines); nothing else of the engine
        // may outlive it, its listening ports above all.
        close_range(3, ~0U, 0);
        execv(g_sProgram, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    return child > 0;
}

int Run(pid_t pid)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // Only the engine that started this helper is ever killed: a number from a command line that
    // is not this process's parent (0 or -1 would reach whole groups, any other a stranger) is
    // left alone. An engine that ended before this line has handed its child on, and is gone.
    if (pid <= 1 || getppid() != pid)
    {
        pLog->Write(10, "AfterKill %d: %d is not the engine that started it, or is gone: nothing to do", int(getpid()),
                    int(pid));
        return 0;
    }
    pLog->Write(10, "AfterKill %d watches the killed engine %d", int(getpid()), int(pid));
    if (WaitGone(pid))
        return 0;
    pLog->Write(10, "WatchDogRoutine-5 still running after kill");
    kill(pid, SIGKILL);
    if (WaitGone(pid))
        return 0;
    pLog->Write(10, "WatchDogRoutine-5 still running after 2nd kill");
    pLog->Write(1, "AfterKill the engine %d cannot end (a thread of it waits in the kernel): the last steps run",
                int(pid));
    pLog->Flush();
    RunLastSteps();
    return 0;
}

void RunLastSteps()
{
    RunStep({"/usr/bin/Rotate_Logs.sh", "1"});
    RunStep({"/etc/init.d/quelo_fix_time.sh", "stop"});
    RunStep({"sync"});
    RunStep({"umount", "-a", "-r"});
    RunStep({"reboot", "-f"});
}
}  // namespace AfterKill
}  // namespace HX
