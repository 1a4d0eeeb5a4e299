// The local stand-in for the maker's cloud (tests/cloud_server.py) for the user-data tests: server n
// of a test runs on TLS with the certificate in sSrvDir ("srv.pem", "srv.key"), answering from
// sSrvDir/table<n> and recording into sSrvDir/record<n> (both made by the caller).
#ifndef HUBRIX_USERDATA_TESTS_CLOUDSERVER_H
#define HUBRIX_USERDATA_TESTS_CLOUDSERVER_H

#include <string>

#include "Hubrix/Lua/tests/PluginServer.h"

namespace hxtest
{
inline bool StartCloudServer(LocalHttpServer& server, const std::string& sSrvDir, int n)
{
    const std::string s = std::to_string(n);
    return StartTestsServer(server, "cloud_server.py", sSrvDir, sSrvDir + "/table" + s, sSrvDir + "/record" + s,
                            sSrvDir + "/log" + s);
}
}  // namespace hxtest

#endif
