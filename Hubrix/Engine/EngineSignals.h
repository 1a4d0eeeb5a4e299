// EngineSignals: the engine process's signal handling.
//
// A signal handler may run on any thread at any moment, even while that thread holds the log's
// lock or is inside malloc, so the handlers here only note the signal: each writes the signal's
// number into a pipe. One ordinary thread reads the pipe and does the work in the order the
// signals came:
//   SIGUSR1  the front-panel buttons: reads and deletes the event files in "/tmp/button/" and
//            posts engine alarms 28, 29 or 37;
//   SIGUSR2  log rotation and a reload of the log levels;
//   SIGHUP   only logged;
//   SIGTERM  an orderly critical reload ("sig kill"), the stop that SIGKILL cannot ask for.
// The crash signals (SIGSEGV, SIGFPE, SIGABRT, SIGILL, SIGTRAP) cannot wait for a thread: their
// handler writes the crash record itself with async-signal-safe calls only (open, write, _exit)
// and ends the process with the status 256 minus the signal number.
#ifndef HUBRIX_ENGINE_ENGINESIGNALS_H
#define HUBRIX_ENGINE_ENGINESIGNALS_H

#include <string>

class EngineSignals
{
public:
    EngineSignals() = delete;

    // Makes the pipe, notes the crash-record paths under the root and installs every handler.
    // Signals that come before StartThread wait in the pipe. False when the pipe cannot be made.
    static bool Install();

    // Starts the thread that does the signals' work (after the log exists). False on failure.
    static bool StartThread();

    // Ends the thread once the signals already noted are handled; waits for it. Called before
    // the engine object is deleted, so the work never reaches a deleted engine.
    static void StopThread();

    // The SIGUSR1 work: the button-event files and the alarms they post (see the header).
    static void HandleButtonEvents();

    // The SIGUSR2 work: rotate the log and reload its levels.
    static void RotateLog();

    // True when the marker file or folder (a fixed path, not followed when it is a link) exists
    // and belongs to root or to this process's user: a marker that anybody could have dropped
    // into "/tmp" is not honoured.
    static bool TrustedMarker(const std::string& sFixedPath);
};

#endif
