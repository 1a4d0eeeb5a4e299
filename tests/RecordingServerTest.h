// A GoogleTest fixture for the C++ tests of the cloud clients: tests/cloud_server.py in its
// recording mode on TLS with a certificate of a throw-away CA that the process trusts, under a
// temporary root. Start() takes the server's table (its "script"); Journal() gives every request
// it took, whole, in order. Needs HX_SOURCE_DIR (the source tree).
#ifndef TESTS_RECORDINGSERVERTEST_H
#define TESTS_RECORDINGSERVERTEST_H

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <modp_b64.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KolderRoot.h"
#include "KolderTls.h"
#include "KolderUtils/tests/LocalHttpServer.h"

namespace hxtest
{
// One request as the recording server took it.
struct Taken
{
    std::string sMethod, sPath, sBody;
    std::vector<std::string> vHeaders;
    bool bDropped = false;

    // True when a header line begins with the text (a whole line matches itself).
    bool HasHeader(const std::string& sPrefix) const
    {
        for (const std::string& s : vHeaders)
            if (s.compare(0, sPrefix.size(), sPrefix) == 0)
                return true;
        return false;
    }
};

// A member of a JSON object as text; "" when absent.
inline std::string JsonMember(json_object* p, const char* sName)
{
    json_object* v = nullptr;
    return json_object_object_get_ex(p, sName, &v) && v ? json_object_get_string(v) : "";
}

// The requests of a journal file of the recording server (tests/cloud_server.py --journal, also
// kept by tests/peers/onedrive_server.py), in order.
inline std::vector<Taken> ReadJournal(const std::string& sPath)
{
    std::vector<Taken> v;
    std::ifstream in(sPath);
    std::string sLine;
    while (std::getline(in, sLine))
    {
        json_object* p = json_tokener_parse(sLine.c_str());
        if (!p)
            continue;
        Taken t;
        t.sMethod = JsonMember(p, "method");
        t.sPath = JsonMember(p, "path");
        const std::string s64 = JsonMember(p, "body64");
        t.sBody.resize(modp_b64_decode_len(s64.size()));
        const size_t n = modp_b64_decode(&t.sBody[0], s64.data(), s64.size());
        t.sBody.resize(n == static_cast<size_t>(-1) ? 0 : n);
        json_object* pHeaders = nullptr;
        if (json_object_object_get_ex(p, "headers", &pHeaders))
            for (size_t i = 0; i < json_object_array_length(pHeaders); ++i)
                t.vHeaders.push_back(json_object_get_string(json_object_array_get_idx(pHeaders, i)));
        t.bDropped = JsonMember(p, "dropped") == "true";
        v.push_back(t);
        json_object_put(p);
    }
    return v;
}

class RecordingServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path.empty());
        KolderRoot::Set(m_dir.path);  // no settings file there: the CA below is the only extra one
        m_pCa.reset(new TestCa(m_dir.path));
        ASSERT_TRUE(m_pCa->ok && m_pCa->MakeServerCert("srv", "IP:127.0.0.1"));
        KolderTls::SetExtraCaFile(m_pCa->CaFile());
    }

    void TearDown() override
    {
        m_server.Stop();
        KolderTls::SetExtraCaFile("");
        KolderRoot::Set("");
    }

    void Start(const std::string& sTable)
    {
        std::ofstream(m_dir.path + "/table.json") << sTable;
        ASSERT_TRUE(m_server.StartScript(std::string(HX_SOURCE_DIR) + "/tests/cloud_server.py",
                                         {"--cert", m_dir.path + "/srv.pem", "--key", m_dir.path + "/srv.key",
                                          "--table", m_dir.path + "/table.json", "--record",
                                          m_dir.path + "/record.jsonl", "--journal", m_dir.path + "/journal.jsonl"},
                                         m_dir.path + "/server.log"));
    }

    std::string Url(const std::string& sPath) const
    {
        return "https://127.0.0.1:" + std::to_string(m_server.Port()) + sPath;
    }

    std::vector<Taken> Journal() const { return ReadJournal(m_dir.path + "/journal.jsonl"); }

    TempDir m_dir;
    std::unique_ptr<TestCa> m_pCa;
    LocalHttpServer m_server;
};
}  // namespace hxtest

#endif
