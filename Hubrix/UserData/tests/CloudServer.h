// The local stand-in for the maker's cloud (tests/cloud_server.py) for the user-data tests: one
// HTTPS server process on 127.0.0.1 with a certificate of a test CA, answering from a table file and
// recording each request into a record file.
#ifndef HUBRIX_USERDATA_TESTS_CLOUDSERVER_H
#define HUBRIX_USERDATA_TESTS_CLOUDSERVER_H

#include <string>

#include "KolderUtils/tests/LocalHttpServer.h"

namespace hxtest
{
inline std::string CloudServerScript()
{
    const std::string sData = HX_TEST_DATA_DIR;
    return sData.substr(0, sData.rfind("/Hubrix/")) + "/tests/cloud_server.py";
}

// Starts the server with sSrvDir's "srv.pem" and "srv.key", the table sSrvDir/table<n> and the
// record sSrvDir/record<n> (both made by the caller).
inline bool StartCloudServer(LocalHttpServer& server, const std::string& sSrvDir, int n)
{
    const std::string s = std::to_string(n);
    return server.StartScript(CloudServerScript(),
                              {"--cert", sSrvDir + "/srv.pem", "--key", sSrvDir + "/srv.key", "--table",
                               sSrvDir + "/table" + s, "--record", sSrvDir + "/record" + s},
                              sSrvDir + "/log" + s);
}
}  // namespace hxtest

#endif
