// CommandRunner: the one way the system runs another program.
//
// Nothing the system runs goes through a shell: a program gets an argument vector, so no text from
// outside can change what is run. There are two kinds of programs:
// - Board programs and scripts ("/usr/bin/set_led.sh", "/usr/bin/Rotate_Logs.sh", "reboot", "vrek",
//   ...) are named by their fixed path on the board. Under a non-empty root (off the board) such a
//   program runs only when it exists under the root; otherwise the run is logged and skipped and
//   reported as not run. So no test can reboot the machine, and tests place small recording
//   scripts under the root.
// - Tools ("tar", ...) that stand in for shell work are looked up on PATH and always run; their
//   path arguments are the caller's business (already put under the root).
#ifndef KOLDERUTILS_COMMANDRUNNER_H
#define KOLDERUTILS_COMMANDRUNNER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace CommandRunner
{
// Exit code reported when a board program was skipped because it does not exist under the root.
constexpr int kSkipped = -2;
// Exit code reported when the program could not be started or did not end normally.
constexpr int kFailed = -1;

struct Result
{
    int iExitCode = kFailed;  // the program's exit status, kSkipped or kFailed
    std::string sOut;         // what it wrote to standard output (when captured)
    std::string sErr;         // what it wrote to standard error (when captured)
};

// Runs a board program: argv[0] is its fixed path (or a bare name, looked up in /usr/bin, /bin,
// /usr/sbin and /sbin under the root). Waits for it. When bCapture is false the program's output
// goes to this process's standard output and error. iTimeoutMs > 0 kills it (SIGKILL) after that
// long and reports kFailed.
Result RunProgram(const std::vector<std::string>& argv, bool bCapture = true, int iTimeoutMs = 0);

// Starts a board program without waiting for it (the child is reaped in the background).
// Returns false when it was skipped or could not be started.
bool StartProgram(const std::vector<std::string>& argv);
// The same with extra "NAME=value" entries in the child's environment only (a secret handed to
// the program this way is not on its command line, which every local user can read).
bool StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Runs a tool found on PATH (argv[0] is its name) and waits for it.
Result RunTool(const std::vector<std::string>& argv, bool bCapture = true, int iTimeoutMs = 0);

// How the runner makes and forgets its children. A program that keeps a list of its children, to
// end them when it is interrupted (the benchmarks), forks through fnFork, which registers the child
// in the same step (or refuses: -1, and nothing runs), and is told through fnReaped once the runner
// has waited for it. Null members: plain fork, nothing told. Set before threads run programs.
struct ChildHooks
{
    pid_t (*fnFork)() = nullptr;        // as fork(): the child's pid, 0 in the child, -1 for none
    void (*fnReaped)(pid_t) = nullptr;  // the child is gone and waited for
};
void SetChildHooks(const ChildHooks& hooks);

// The path on this machine at which a board program would be run, "" when it cannot be found.
std::string ResolveProgram(const std::string& sProgram);
}  // namespace CommandRunner

#endif
