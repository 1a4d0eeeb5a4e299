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
#include "tests/RecordingJournal.h"

namespace hxtest
{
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
