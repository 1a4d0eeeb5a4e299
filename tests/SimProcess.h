// A simulator process for C++ tests: started with its arguments, ready once it prints "ready",
// stopped with SIGTERM.
#ifndef TESTS_SIMPROCESS_H
#define TESTS_SIMPROCESS_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace hxtest
{
// Starts args (a simulator printing "ready" once it listens) into pid; true once it is ready.
inline bool StartSimProcess(std::vector<std::string> args, pid_t& pid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (std::string& s : args)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string sOut;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (sOut.find("ready\n") == std::string::npos && poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1)
        sOut += c;
    close(fds[0]);
    return sOut.find("ready\n") != std::string::npos;
}

inline void StopSimProcess(pid_t& pid)
{
    if (pid > 0)
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}
}  // namespace hxtest

#endif
