// The plug-in and provisioning server of the unit tests: tests/plugin_server.py, the one the
// end-to-end tests use too, on TLS with a certificate of a fresh test CA that the engine trusts
// through "/etc/vesk/ca.pem". Its files live in sDir/srv: "table.json" (what it answers, "{}" at
// first) and "record.jsonl" (every request it was asked).
#ifndef HUBRIX_LUA_TESTS_PLUGINSERVER_H
#define HUBRIX_LUA_TESTS_PLUGINSERVER_H

#include <json-c/json.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KolderUtils/tests/LocalHttpServer.h"

namespace hxtest
{
// A server script of the repository's tests/ folder (plugin_server.py, cloud_server.py).
inline std::string TestsScript(const std::string& sName)
{
    // The test program's data folder lies below the repository (<repo>/<folder>/tests/data).
    std::filesystem::path dir = HX_TEST_DATA_DIR;
    while (dir.has_parent_path() && dir != dir.parent_path() && !std::filesystem::exists(dir / "tests" / sName))
        dir = dir.parent_path();
    return (dir / "tests" / sName).string();
}

// Starts tests/sScript on TLS with sSrvDir's "srv.pem" and "srv.key", answering from sTable and
// recording into sRecord; its errors go to sLog.
inline bool StartTestsServer(LocalHttpServer& server, const std::string& sScript, const std::string& sSrvDir,
                             const std::string& sTable, const std::string& sRecord, const std::string& sLog)
{
    return server.StartScript(TestsScript(sScript),
                              {"--cert", sSrvDir + "/srv.pem", "--key", sSrvDir + "/srv.key", "--table", sTable,
                               "--record", sRecord},
                              sLog);
}

// Makes the CA, the server's certificate and the server's files under sDir (the temporary root).
inline bool PreparePluginServer(const std::string& sDir)
{
    std::filesystem::create_directories(sDir + "/srv");
    std::filesystem::create_directories(sDir + "/etc/vesk");
    TestCa ca(sDir + "/srv");
    if (!ca.ok || !ca.MakeServerCert("srv", "IP:127.0.0.1"))
        return false;
    std::filesystem::copy_file(ca.CaFile(), sDir + "/etc/vesk/ca.pem");
    std::ofstream(sDir + "/srv/table.json") << "{}";
    std::ofstream(sDir + "/srv/record.jsonl").close();
    return true;
}

// One request the server recorded: its path with the query, and when it came (seconds on the
// server's monotonic clock).
struct RecordedRequest
{
    std::string sPath;
    double dTime;
};

// The requests in a record file, in the order they came; lines without both members are skipped.
inline std::vector<RecordedRequest> ReadRecord(const std::string& sRecord)
{
    std::vector<RecordedRequest> out;
    std::ifstream in(sRecord);
    std::string s;
    while (std::getline(in, s))
    {
        json_object* p = json_tokener_parse(s.c_str());
        json_object *pPath = nullptr, *pTime = nullptr;
        if (p && json_object_object_get_ex(p, "path", &pPath) && json_object_object_get_ex(p, "t", &pTime))
            out.push_back({json_object_get_string(pPath), json_object_get_double(pTime)});
        json_object_put(p);
    }
    return out;
}

// The paths in a record file that begin with sPrefix, in the order they came.
inline std::vector<std::string> RecordedPaths(const std::string& sRecord, const std::string& sPrefix)
{
    std::vector<std::string> out;
    for (const RecordedRequest& r : ReadRecord(sRecord))
        if (r.sPath.rfind(sPrefix, 0) == 0)
            out.push_back(r.sPath);
    return out;
}

// Starts the server on the files PreparePluginServer made.
inline bool StartPluginServer(LocalHttpServer& server, const std::string& sDir)
{
    return StartTestsServer(server, "plugin_server.py", sDir + "/srv", sDir + "/srv/table.json",
                            sDir + "/srv/record.jsonl", sDir + "/srv/server.log");
}
}  // namespace hxtest

#endif
