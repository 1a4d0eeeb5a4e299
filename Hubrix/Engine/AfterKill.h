// HX::AfterKill: what outlives the watchdog's kill. A thread that waits in the kernel (a write to a
// flash that stopped answering) keeps a killed process from ending, and the watchdog's own thread
// ends with the kill, so the last steps of the watchdog (a second kill, then the logs rotated, the
// file systems synced and made read-only and the controller rebooted) cannot run inside it. The
// watchdog starts a small process of the engine's own just before its kill, the engine program
// again with "--after-kill PID", which runs them when the killed process has not ended.
#ifndef HUBRIX_ENGINE_AFTERKILL_H
#define HUBRIX_ENGINE_AFTERKILL_H

#include <sys/types.h>

namespace HX
{
namespace AfterKill
{
// Called once by the engine program at its start: the watchdog may start the helper from now on
// (a test program that makes an engine of its own never does). False when the program's own file
// cannot be found.
bool Enable();

// Starts the helper for this process, without waiting for it and handing it no open file (the
// engine's listening sockets must close with the engine). True when it was started; called by
// the watchdog just before it kills the process.
bool Start();

// The helper's body, in the engine program started with "--after-kill PID": does nothing unless
// PID is the process that started it (its parent, which it outlives only while held); waits 3 s for the
// process PID to end; when it has not, kills it again and waits 3 s more; when it still has not,
// runs the last steps (RunLastSteps). Returns the helper's exit status (0).
int Run(pid_t pid);

// The watchdog's last steps: "/usr/bin/Rotate_Logs.sh 1", "/etc/init.d/quelo_fix_time.sh stop",
// "sync", "umount -a -r" and "reboot -f", through the command runner (off the board each runs
// only when it exists under the root).
void RunLastSteps();
}  // namespace AfterKill
}  // namespace HX

#endif
