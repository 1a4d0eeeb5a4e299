// The fixture of the storage back ends' tests: an engine object under a temporary root whose
// authentication, session and storage server is a local HTTPS stand-in in its recording mode
// (tests/cloud_server.py, or a stand-in built on it), and a second such server standing for the
// alternate storage server.
#ifndef STORAGE_TESTS_STORAGETEST_H
#define STORAGE_TESTS_STORAGETEST_H

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Engine/JobHandler_Hubrix.h"
#include "JsonObject.h"
#include "KolderClock.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "KolderUtils/tests/TempLog.h"
#include "Engine/IOPort.h"
#include "SessionKey.h"
#include "TimedStore.h"
#include "Storage/BruloStorage.h"
#include "Storage/CyphreStorage.h"
#include "Storage/DriveStorage.h"
#include "UserData/RAServerSync.h"
#include "tests/RecordingJournal.h"

namespace
{
using HX::BruloStorage;
using HX::Storage;

const char kSession[] = "0123456789abcdef0123456789abcdef012345";  // the stand-in's first
const char kStored[] = R"({"PK_Store":18446744073709551000,"Key":"k-1"})";

using hxtest::JsonMember;
using hxtest::Taken;

std::string Bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xff);
    return s;
}

class StorageTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        hxtest::TestCa ca(m_sDir);
        ASSERT_TRUE(ca.ok && ca.MakeServerCert("srv", "IP:127.0.0.1,DNS:localhost,DNS:bkt.localhost"));
        std::ofstream(m_sDir + "/etc/vesk/vesk.conf") << "CA_FILE=/ca.pem\n";
        std::ofstream(m_sDir + "/etc/vesk/PK_AccessPoint") << "5400\n";
        std::ofstream(m_sDir + "/etc/vesk/PK_Account") << "7\n";
        for (int i = 0; i < 2; ++i)
        {
            Script(i, "{}");
            ASSERT_TRUE(StartServer(i));
        }
        std::ofstream(m_sDir + "/etc/vesk/servers.conf")
            << "Server_AuthD=" << Host(0) << "\nServer_Storage=" << Host(0) << "\nServer_Storage_Alt=" << Host(1)
            << "\n";
        // The engine reads its storage servers from the file once, when it is made.
        m_pEngine.reset(new HX::JobHandler_Hubrix(false));
        m_pEngine->m_sHW_Key = "hw-key";
        ASSERT_EQ(m_pEngine->m_pRAServerSync->m_sStorageServer, Host(0));
    }

    void TearDown() override
    {
        m_pEngine.reset();
        for (auto& server : m_aServer)
            server.Stop();
        SessionKey::ResetState();
        TempLogTest::TearDown();
    }

    static std::string Source()
    {
        const std::string s = HX_TEST_DATA_DIR;
        return s.substr(0, s.rfind("/Storage/"));
    }

    // Server i with its answer counters at 0 and an empty journal and record.
    bool StartServer(int i)
    {
        m_aServer[i].Stop();
        const std::string n = std::to_string(i);
        std::ofstream(m_sDir + "/journal" + n, std::ios::trunc).close();
        std::ofstream(m_sDir + "/record" + n, std::ios::trunc).close();
        std::vector<std::string> vArgs = {"--cert", m_sDir + "/srv.pem", "--key", m_sDir + "/srv.key", "--table",
                                          m_sDir + "/table" + n, "--record", m_sDir + "/record" + n, "--journal",
                                          m_sDir + "/journal" + n};
        vArgs.insert(vArgs.end(), m_vArgs.begin(), m_vArgs.end());
        return m_aServer[i].StartScript(Source() + m_sScript, vArgs,
                                        m_sDir + "/server" + n + ".log");
    }

    // Server 0 logs in; sPrimary is the engine's storage server, server 1 its alternate.
    void Servers(const std::string& sPrimary)
    {
        std::ofstream(m_sDir + "/etc/vesk/servers.conf") << "Server_AuthD=" << Host(0) << "\n";
        m_pEngine->m_pRAServerSync->m_sStorageServer = sPrimary;
        m_pEngine->m_pRAServerSync->m_sStorageServer2 = Host(1);
    }

    std::string Host(int i) const { return "127.0.0.1:" + std::to_string(m_aServer[i].Port()); }

    // Server i's store requests take these answers in turn (JSON array of script answers).
    void Script(int i, const std::string& sAnswers)
    {
        std::ofstream(m_sDir + "/table" + std::to_string(i))
            << (sAnswers == "{}" ? "{}" : R"({"script":{"POST /storage/storage/store":)" + sAnswers + "}}");
    }

    static std::string Answer(int iStatus, const std::string& sBody)
    {
        return R"({"status":)" + std::to_string(iStatus) + R"(,"body":)" + json::JsonObject(sBody).toString() + "}";
    }

    // The storage requests of server i's journal.
    std::vector<Taken> Journal(int i) const
    {
        std::vector<Taken> v;
        for (Taken& t : hxtest::ReadJournal(m_sDir + "/journal" + std::to_string(i)))
            if (t.sPath.rfind("/storage/storage/store", 0) == 0)
                v.push_back(std::move(t));
        return v;
    }

    // Requests of server i's record whose path starts with sPrefix.
    int Count(int i, const std::string& sPrefix) const
    {
        int n = 0;
        for (const std::string& s : ReadLines(m_sDir + "/record" + std::to_string(i)))
            n += s.find("\"path\": \"" + sPrefix) != std::string::npos;
        return n;
    }

    std::unique_ptr<BruloStorage> New(int iType, const char* sFormat, int iDuration = 0)
    {
        return std::unique_ptr<BruloStorage>(
            new BruloStorage(m_pEngine.get(), nullptr, 0, iType, sFormat, false, iDuration));
    }

    // Streams sData in pieces of iPiece bytes; true when every piece was taken.
    static bool Stream(Storage& storage, const std::string& sData, size_t iPiece)
    {
        storage.Start(nullptr, 0, {}, storage::CXCEData());
        bool bAll = true;
        for (size_t i = 0; i < sData.size() && bAll; i += iPiece)
            bAll = storage.SendData(reinterpret_cast<const unsigned char*>(sData.data()) + i,
                                    uint32_t(std::min(iPiece, sData.size() - i)), false);
        storage.Finish();
        return bAll;
    }

    static void Whole(Storage& storage, const std::string& sData)
    {
        storage.Start(reinterpret_cast<const unsigned char*>(sData.data()), uint32_t(sData.size()), {},
                      storage::CXCEData());
        storage.Finish();
    }

    std::unique_ptr<HX::JobHandler_Hubrix> m_pEngine;
    hxtest::LocalHttpServer m_aServer[2];
    // The stand-in (under the source tree) and arguments it takes besides the common ones.
    std::string m_sScript = "/tests/cloud_server.py";
    std::vector<std::string> m_vArgs;
};
}  // namespace

#endif
