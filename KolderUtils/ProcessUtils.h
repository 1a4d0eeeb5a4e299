// ProcessUtils: the process's millisecond count and running a program for its output.
#ifndef KOLDERUTILS_PROCESSUTILS_H
#define KOLDERUTILS_PROCESSUTILS_H

#include <cstdint>
#include <string>

class ProcessUtils
{
public:
    // Makes GetMsTime count from now. Called once at program start.
    static void ResetMsTime();

    // Milliseconds of KolderClock's millisecond clock since ResetMsTime (since the first use when
    // it was never called), as an unsigned 32-bit count that wraps: use differences only.
    static uint32_t GetMsTime();

    // Runs the board program sPath with the null-terminated argument vector argv (argv[0] is the
    // path; a null argv runs it without arguments) through CommandRunner::RunProgram: no shell, the
    // arguments reach it untouched, and under a root a program absent under the root is skipped.
    // Waits for it and returns its standard output and error. Returns its exit status: 0 means
    // success; CommandRunner::kSkipped when skipped, CommandRunner::kFailed when it could not run or
    // did not end normally.
    static int GetCommandOutput(const char* sPath, const char* const* argv, std::string& sOut, std::string& sErr);
};

#endif
