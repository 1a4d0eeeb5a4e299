// Runs Debian's python3 on a script given inline, for tests that check our files with a reader
// that is not our own (python3's json, python3-lzo). The script must hold no single quote; each
// argument is passed single-quoted. Returns what it printed (its errors too, so that a failing
// check shows why), without the trailing newlines.
#ifndef HUBRIX_USERDATA_TESTS_RUNPYTHON_H
#define HUBRIX_USERDATA_TESTS_RUNPYTHON_H

#include <stdio.h>

#include <string>
#include <vector>

namespace hxtest
{
inline std::string RunPython(const std::string& sScript, const std::vector<std::string>& vectArgs)
{
    std::string sCmd = std::string(HX_PYTHON3) + " -c '" + sScript + "'";
    for (const std::string& sArg : vectArgs)
        sCmd += " '" + sArg + "'";
    sCmd += " 2>&1";
    std::string sOut;
    if (FILE* f = popen(sCmd.c_str(), "r"))
    {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            sOut.append(buf, n);
        pclose(f);
    }
    while (!sOut.empty() && sOut.back() == '\n')
        sOut.pop_back();
    return sOut;
}
}  // namespace hxtest

#endif
