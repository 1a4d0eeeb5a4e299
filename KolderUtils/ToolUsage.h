// The command-line tools' usage text: on standard output when asked for with --help (exit status
// 0), on standard error after a wrong argument (a non-zero exit status, 2 unless the tool's own
// callers expect another).
#ifndef KOLDERUTILS_TOOLUSAGE_H
#define KOLDERUTILS_TOOLUSAGE_H

#include <cstdio>
#include <cstring>

namespace ToolUsage
{
// True when one of the arguments is "--help".
inline bool AsksHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

// Prints the usage for --help; the tool's exit status.
inline int Help(const char* sUsage)
{
    printf("%s\n", sUsage);
    return 0;
}

// Prints the usage after a wrong argument; the tool's exit status.
inline int Wrong(const char* sUsage, int iStatus = 2)
{
    fprintf(stderr, "%s\n", sUsage);
    return iStatus;
}
}  // namespace ToolUsage

#endif
