// The controller peer's line under a test root, for the tests run under tests/zwave/run.sh.
#ifndef ZWAVE_TESTS_ZWAVEPEERLINE_H
#define ZWAVE_TESTS_ZWAVEPEERLINE_H

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace zwtest
{
// Makes "/dev/ttyS0" under sRoot (the path the engine opens) lead to the peer's pseudo-terminal,
// with "/var/run" for the transport's pid file. False when no peer runs: the caller skips.
inline bool LinkPeerLine(const std::string& sRoot)
{
    const char* sPty = getenv("HX_ZWAVE_PTY");
    if (!sPty)
        return false;
    std::filesystem::create_directories(sRoot + "/dev");
    std::filesystem::create_directories(sRoot + "/var/run");
    std::filesystem::create_symlink(sPty, sRoot + "/dev/ttyS0");
    return true;
}
}  // namespace zwtest

#endif
