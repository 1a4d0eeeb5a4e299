#include "ProcessUtils.h"

#include <atomic>
#include <vector>

#include "CommandRunner.h"
#include "KolderClock.h"

namespace
{
std::atomic<uint64_t>& Base()
{
    static std::atomic<uint64_t> s_base{KolderClock::Milliseconds()};
    return s_base;
}
}  // namespace

void ProcessUtils::ResetMsTime()
{
    Base() = KolderClock::Milliseconds();
}

uint32_t ProcessUtils::GetMsTime()
{
    return uint32_t(KolderClock::Milliseconds() - Base().load());
}

int ProcessUtils::GetCommandOutput(const char* sPath, const char* const* argv, std::string& sOut, std::string& sErr)
{
    sOut.clear();
    sErr.clear();
    if (!sPath || !*sPath)
        return CommandRunner::kFailed;
    std::vector<std::string> args;
    if (argv)
        for (const char* const* p = argv; *p; ++p)
            args.push_back(*p);
    // The path names what runs; argv[0] is meant to be the same text.
    if (args.empty())
        args.push_back(sPath);
    else
        args[0] = sPath;
    CommandRunner::Result r = CommandRunner::RunProgram(args, true, 0);
    sOut = std::move(r.sOut);
    sErr = std::move(r.sErr);
    return r.iExitCode;
}
