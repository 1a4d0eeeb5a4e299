// The command-line tools' usage text: on standard output when asked for with --help (exit status
// 0), on standard error after a wrong argument (a non-zero exit status, 2 unless the tool's own
// callers expect another).
#ifndef KOLDERUTILS_TOOLUSAGE_H
#define KOLDERUTILS_TOOLUSAGE_H

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "KolderRoot.h"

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

// The first of these fixed paths (as the board spells them) that the root lacks, as a path on this
// machine; "" when the root has them all. A tool names it in its one failure line instead of
// failing later for a reason its log alone tells.
inline std::string FirstMissing(std::initializer_list<const char*> fixedPaths)
{
    for (const char* sFixed : fixedPaths)
    {
        struct stat st;
        const std::string sPath = KolderRoot::Path(sFixed);
        if (stat(sPath.c_str(), &st) != 0)
            return sPath;
    }
    return "";
}
}  // namespace ToolUsage

#endif
