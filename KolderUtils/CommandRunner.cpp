#include "CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "KolderClock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"

namespace
{
bool IsExecutableFile(const std::string& sPath)
{
    struct stat st;
    return stat(sPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(sPath.c_str(), X_OK) == 0;
}

// What a skipped or missing program is logged as: its name and the number of arguments. The
// arguments themselves stay out of the log, since some carry passwords.
std::string DescribeForLog(const std::vector<std::string>& argv)
{
    return argv[0] + " (" + std::to_string(argv.size() - 1) + " arguments)";
}

std::atomic<pid_t (*)()> g_fnFork{nullptr};
std::atomic<void (*)(pid_t)> g_fnReaped{nullptr};

// Kills the child and everything it started (it leads its own process group), so that a script's
// own children do not keep the output pipes open after it is gone.
void KillGroup(pid_t pid)
{
    if (kill(-pid, SIGKILL) != 0)
        kill(pid, SIGKILL);
}

void CloseIf(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Forks and execs sExec with argv; collects the output when asked. bSearchPath uses execvp.
CommandRunner::Result Spawn(const std::string& sExec, const std::vector<std::string>& argv, bool bCapture,
                            int iTimeoutMs, bool bSearchPath, const std::vector<std::string>* pEnv = nullptr)
{
    CommandRunner::Result r;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (bCapture && (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0))
    {
        CloseIf(outPipe[0]);
        CloseIf(outPipe[1]);
        return r;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child's environment is built before the fork: nothing after it may allocate.
    std::vector<char*> envp;
    if (pEnv)
    {
        for (char** p = environ; p && *p; ++p)
            envp.push_back(*p);
        for (const std::string& e : *pEnv)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    pid_t (*fnFork)() = g_fnFork.load();
    pid_t pid = fnFork ? fnFork() : fork();
    if (pid < 0)
    {
        CloseIf(outPipe[0]);
        CloseIf(outPipe[1]);
        CloseIf(errPipe[0]);
        CloseIf(errPipe[1]);
        return r;
    }
    if (pid == 0)
    {
        setpgid(0, 0);
        if (bCapture)
        {
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(errPipe[1], STDERR_FILENO);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        // The program gets none of our other descriptors (a listening socket held open by a
        // long-lived child would keep the next engine from binding its port) and an empty signal
        // mask (a thread's blocked signals would otherwise stay blocked in the program).
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (bSearchPath)
            execvp(sExec.c_str(), args.data());
        else if (pEnv)
            execve(sExec.c_str(), args.data(), envp.data());
        else
            execv(sExec.c_str(), args.data());
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so that a kill cannot come before the child has done it
    uint64_t tDeadline = iTimeoutMs > 0 ? KolderClock::Milliseconds() + uint64_t(iTimeoutMs) : 0;
    bool bKilled = false;
    int iDrainPolls = 0;  // polls since the kill; a process that escaped the group cannot hold us
    if (bCapture)
    {
        CloseIf(outPipe[1]);
        CloseIf(errPipe[1]);
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        int open = 2;
        char buf[4096];
        while (open > 0)
        {
            int wait = 200;
            int n = poll(fds, 2, wait);
            if (n < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2 && n > 0; ++i)
            {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t got = read(fds[i].fd, buf, sizeof buf);
                if (got > 0)
                    (i == 0 ? r.sOut : r.sErr).append(buf, size_t(got));
                else if (got == 0 || errno != EINTR)
                {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
            if (tDeadline && !bKilled && KolderClock::Milliseconds() >= tDeadline)
            {
                KillGroup(pid);
                bKilled = true;
            }
            if (bKilled && ++iDrainPolls > 10)
                break;
        }
        for (auto& f : fds)
            if (f.fd >= 0)
                close(f.fd);
    }
    int status = 0;
    // Once waited for (or no longer ours to wait for), whoever registered the child forgets it.
    auto reaped = [pid] {
        if (void (*fn)(pid_t) = g_fnReaped.load())
            fn(pid);
    };
    while (true)
    {
        pid_t w = waitpid(pid, &status, tDeadline && !bKilled ? WNOHANG : 0);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR)
        {
            reaped();
            return r;
        }
        if (w == 0)
        {
            if (KolderClock::Milliseconds() >= tDeadline)
            {
                KillGroup(pid);
                bKilled = true;
            }
            else
                usleep(10000);
        }
    }
    reaped();
    if (!bKilled && WIFEXITED(status))
        r.iExitCode = WEXITSTATUS(status);
    return r;
}
}  // namespace

namespace CommandRunner
{
std::string ResolveProgram(const std::string& sProgram)
{
    if (sProgram.empty())
        return "";
    if (sProgram.find('/') != std::string::npos)
    {
        if (sProgram[0] != '/')
            return "";  // board programs are named by absolute path or bare name
        std::string sLocal = KolderRoot::Path(sProgram);
        return IsExecutableFile(sLocal) ? sLocal : "";
    }
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"})
    {
        std::string sLocal = KolderRoot::Path(std::string(dir) + sProgram);
        if (IsExecutableFile(sLocal))
            return sLocal;
    }
    return "";
}

Result RunProgram(const std::vector<std::string>& argv, bool bCapture, int iTimeoutMs)
{
    Result r;
    if (argv.empty())
        return r;
    std::string sExec = ResolveProgram(argv[0]);
    if (sExec.empty())
    {
        r.iExitCode = KolderRoot::IsSet() ? kSkipped : kFailed;
        HX::LoggerWrapper::GetInstance()->Write(KolderRoot::IsSet() ? 10 : 2,
                                                "CommandRunner::RunProgram %s: %s", DescribeForLog(argv).c_str(),
                                                KolderRoot::IsSet() ? "not under the root, skipped" : "not found");
        return r;
    }
    return Spawn(sExec, argv, bCapture, iTimeoutMs, false);
}

bool StartProgram(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    std::string sExec = ResolveProgram(argv[0]);
    if (sExec.empty())
    {
        HX::LoggerWrapper::GetInstance()->Write(KolderRoot::IsSet() ? 10 : 2, "CommandRunner::StartProgram %s: %s",
                                                DescribeForLog(argv).c_str(),
                                                KolderRoot::IsSet() ? "not under the root, skipped" : "not found");
        return false;
    }
    // Run it from a detached thread that waits for it, so no zombie is left behind.
    std::vector<std::string> copy = argv;
    std::thread([sExec, copy] { Spawn(sExec, copy, false, 0, false); }).detach();
    return true;
}

bool StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    if (argv.empty())
        return false;
    std::string sExec = ResolveProgram(argv[0]);
    if (sExec.empty())
        return StartProgram(argv);  // logs and reports the skip
    std::vector<std::string> copy = argv;
    std::vector<std::string> envCopy = env;
    std::thread([sExec, copy, envCopy] { Spawn(sExec, copy, false, 0, false, &envCopy); }).detach();
    return true;
}

void SetChildHooks(const ChildHooks& hooks)
{
    g_fnFork = hooks.fnFork;
    g_fnReaped = hooks.fnReaped;
}

Result RunTool(const std::vector<std::string>& argv, bool bCapture, int iTimeoutMs)
{
    if (argv.empty())
        return Result();
    return Spawn(argv[0], argv, bCapture, iTimeoutMs, true);
}
}  // namespace CommandRunner
