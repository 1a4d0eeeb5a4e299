// The fixture of the cloud-drive adapters' tests: two local stand-ins (tests/peers/*_server.py),
// each both a drive and the media service, so that one journal shows every request of an upload in
// order. The main one also authenticates devices and is the drive that servers.conf names; the
// other is the backup media server.
#ifndef CLOUDVAULT_TESTS_DRIVETEST_H
#define CLOUDVAULT_TESTS_DRIVETEST_H

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "KolderTls.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "KolderUtils/tests/TempLog.h"
#include "SessionKey.h"
#include "StorageData.h"
#include "tests/RecordingServerTest.h"

namespace drivetest
{
const char* const kData = "/storage/external-storage/store/data";
const char* const kAddItem = "/storage/external-storage/store/additem";
const char* const kThumbnail = "/storage/external-storage/store/thumbnail";
const std::string kAddItemReply = R"({"PK_Store": "4711", "Key": "k-4711"})";

using hxtest::JsonMember;
using hxtest::Taken;

inline std::vector<json_object*> JsonLines(const std::string& sPath)
{
    std::vector<json_object*> v;
    for (const std::string& s : TempLogTest::ReadLines(sPath))
        if (json_object* p = json_tokener_parse(s.c_str()))
            v.push_back(p);
    return v;
}

// uSize bytes of every value, in an order that differs with uSeed.
inline std::string Bytes(size_t uSize, unsigned uSeed)
{
    std::string s(uSize, '\0');
    for (size_t i = 0; i < uSize; ++i)
        s[i] = static_cast<char>((i * 131 + uSeed + i / 251) & 0xff);
    return s;
}

// One stand-in with its table, record and journal in its own folder.
struct Peer
{
    std::string sDir;
    hxtest::LocalHttpServer server;

    bool Start(const std::string& sScript, const std::string& sCaDir, const std::string& sTable,
               const std::vector<std::string>& vMore = {})
    {
        std::filesystem::create_directories(sDir);
        Table(sTable);
        std::vector<std::string> vArgs = {"--cert",  sCaDir + "/srv.pem",      "--key",    sCaDir + "/srv.key",
                                          "--table", sDir + "/table.json",     "--record", sDir + "/record.jsonl",
                                          "--journal", sDir + "/journal.jsonl"};
        vArgs.insert(vArgs.end(), vMore.begin(), vMore.end());
        return server.StartScript(std::string(HX_SOURCE_DIR) + "/tests/peers/" + sScript, vArgs,
                                  sDir + "/server.log");
    }
    void Table(const std::string& sTable) { std::ofstream(sDir + "/table.json", std::ios::trunc) << sTable; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(server.Port()); }

    std::vector<Taken> Journal() const { return hxtest::ReadJournal(sDir + "/journal.jsonl"); }
    // Requests of the journal with this method whose path starts with sPrefix.
    std::vector<Taken> Taking(const std::string& sMethod, const std::string& sPrefix) const
    {
        std::vector<Taken> v;
        for (const Taken& t : Journal())
            if (t.sMethod == sMethod && t.sPath.compare(0, sPrefix.size(), sPrefix) == 0)
                v.push_back(t);
        return v;
    }
    // The "json" fields of the media-service POSTs to sPath, as the record file holds them.
    std::vector<std::string> Posted(const std::string& sPath) const
    {
        std::vector<std::string> v;
        for (json_object* p : JsonLines(sDir + "/record.jsonl"))
        {
            if (JsonMember(p, "path") == sPath)
                v.push_back(JsonMember(p, "json"));
            json_object_put(p);
        }
        return v;
    }
    std::vector<std::string> AddItems() const { return Posted(kAddItem); }
};

// A stand-in's table: the media service's store/data and store/additem answers, then sMore
// (members of the table's own, each with a leading comma).
inline std::string MediaTable(const std::string& sData, const std::string& sAddItem, const std::string& sMore = "")
{
    return R"({"answers": {")" + std::string(kData) + "\": [" + sData + "], \"" + kAddItem + "\": [" + sAddItem +
           "]}" + sMore + "}";
}

// One scripted media-service answer.
inline std::string Answer(int iStatus, const std::string& sBody)
{
    std::string sEscaped;
    for (char c : sBody)
    {
        if (c == '"' || c == '\\')
            sEscaped += '\\';
        sEscaped += c;
    }
    return "[" + std::to_string(iStatus) + ", \"" + sEscaped + "\"]";
}

// The fixture: the stand-in script and the servers.conf keys naming its drive hosts.
class DriveAdapterTest : public TempLogTest
{
protected:
    DriveAdapterTest(const char* sScript, const char* sApiKey, const char* sTokenKey)
        : m_sScript(sScript), m_sApiKey(sApiKey), m_sTokenKey(sTokenKey)
    {
    }

    void SetUp() override
    {
        TempLogTest::SetUp();
        // Each test starts later than the last, so the timed-store entries of the process (drive
        // settings, cool-down) are stale for it.
        static int s_iRun = 0;
        KolderClock::Freeze(1700000000 + 100000 * ++s_iRun);
        SessionKey::ResetState();
        // One CA and server certificate for all the tests: openssl is slow.
        static hxtest::TempDir s_caDir;
        static hxtest::TestCa s_ca(s_caDir.path);
        static const bool s_bCert = s_ca.ok && s_ca.MakeServerCert("srv", "IP:127.0.0.1");
        ASSERT_TRUE(s_bCert);
        m_sCaDir = s_caDir.path;
        KolderTls::SetExtraCaFile(s_ca.CaFile());
        m_main.sDir = m_sDir + "/main";
        m_backup.sDir = m_sDir + "/backup";
    }

    void TearDown() override
    {
        m_main.server.Stop();
        m_backup.server.Stop();
        KolderTls::SetExtraCaFile("");
        TempLogTest::TearDown();
    }

    // Starts both stand-ins (the main one alone for an empty sBackupTable); servers.conf names the
    // main one as the device authority and drive.
    void Start(const std::string& sMainTable, const std::string& sBackupTable)
    {
        ASSERT_TRUE(m_main.Start(m_sScript, m_sCaDir, sMainTable));
        if (!sBackupTable.empty())
        {
            ASSERT_TRUE(m_backup.Start(m_sScript, m_sCaDir, sBackupTable));
        }
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        std::ofstream(m_sDir + "/etc/vesk/servers.conf") << "Server_AuthD=" << m_main.Host() << "\n"
                                                          << m_sApiKey << "=" << m_main.Host() << "\n"
                                                          << m_sTokenKey << "=" << m_main.Host() << "\n";
    }

    // A job for both stand-ins, without its data.
    storage::InputData_s Job() const
    {
        storage::InputData_s job;
        job.server = m_main.Host();
        job.backupServer = m_backup.Host();
        job.account = "7";
        job.user = "12";
        job.device = "35007001";
        job.hwKey = "hw-key-secret";
        return job;
    }

    // The journal of the main stand-in without the device login and session requests.
    std::vector<Taken> Steps() const
    {
        std::vector<Taken> v;
        for (const Taken& t : m_main.Journal())
            if (t.sPath.find("/authd/") == std::string::npos && t.sPath.find("/info/session") == std::string::npos)
                v.push_back(t);
        return v;
    }

    std::string m_sScript, m_sApiKey, m_sTokenKey;
    std::string m_sCaDir;
    Peer m_main, m_backup;
};
}  // namespace drivetest

#endif
