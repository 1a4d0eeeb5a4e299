// The controller's identity on the engine object: provisioning from the plug-in hosts, the server
// list from the provisioning host, the stored identifier and serialised session keys, against the
// local HTTPS server of tests/ (its own test CA). The engine's alarms stay pending and the clock
// stands still, so a test sees when the next provisioning would run; a reload before the end of
// the start-up only sets the quit flag.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <modp_b64.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "KolderUtils/tests/TempLog.h"
#include "KolderUtils/tests/WaitFor.h"
#include "Lua/tests/PluginServer.h"
#include "UserData/tests/EngineOnUserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Provision_test {

namespace
{
[[maybe_unused]] const bool g_bNoWatchDog = (g_WatchDogFlag = true);

using HX::JobHandler_Hubrix;

const char kMac[] = "00A0B1C2D3E4";

std::string Base64(const std::string& s)
{
    std::string out(modp_b64_encode_len(s.size()), '\0');
    out.resize(modp_b64_encode(&out[0], s.data(), s.size()));
    return out;
}

double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class ProvisionTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        ASSERT_TRUE(hxtest::PreparePluginServer(m_sDir));
        ASSERT_TRUE(hxtest::StartPluginServer(m_server, m_sDir));
        m_sHost = "127.0.0.1:" + std::to_string(m_server.Port());
        // A dead primary plug-in host: provisioning also asks the alternate one.
        Write("/etc/vesk/vesk.conf", "CA_FILE=/etc/vesk/ca.pem\nPluginServer=127.0.0.1:1\nPluginServer2=" + m_sHost +
                                         "\nProvisionServer=" + m_sHost + "\nMAC=" + kMac + "\n");
        KolderClock::Freeze(1700000000);
    }

    void TearDown() override
    {
        m_pEngine.reset();
        m_server.Stop();
        TempLogTest::TearDown();
    }

    void Write(const std::string& sPath, const std::string& sText) { std::ofstream(m_sDir + sPath) << sText; }
    std::string Read(const std::string& sPath)
    {
        std::ifstream in(m_sDir + sPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& sPath) { return std::filesystem::exists(m_sDir + sPath); }
    void SetTable(const std::string& sJson) { Write("/srv/table.json", sJson); }
    static std::string Quoted(const std::string& s)
    {
        json_object* p = json_object_new_string(s.c_str());
        std::string out = json_object_to_json_string(p);
        json_object_put(p);
        return out;
    }

    // A new engine with this identity; its alarms are kept, not delivered.
    JobHandler_Hubrix& Engine(const std::string& sAccessPoint, const std::string& sKey)
    {
        m_pEngine.reset();
        Write("/etc/vesk/PK_AccessPoint", sAccessPoint);
        m_pEngine.reset(new JobHandler_Hubrix(false));
        m_pEngine->m_pAlarmManager->m_bRunning = false;
        m_pEngine->m_sHW_Key = sKey;  // read by the start-up from "/etc/vesk/HW_Key"
        return *m_pEngine;
    }

    // Seconds until the pending provisioning alarm, -1 when none is pending.
    long ProvisionDelay()
    {
        return hxtest::PendingAlarmDelay(m_pEngine->m_pAlarmManager, JobHandler_Hubrix::ALARM_PROVISION);
    }

    // The requests the server got (path with query, arrival on the monotonic clock).
    std::vector<hxtest::RecordedRequest> Requests() { return hxtest::ReadRecord(m_sDir + "/srv/record.jsonl"); }

    hxtest::LocalHttpServer m_server;
    std::string m_sHost;
    std::unique_ptr<JobHandler_Hubrix> m_pEngine;
};

TEST_F(ProvisionTest, NumberOneWithAKeyIsProvisionedAndRestarts)
{
    struct Case
    {
        const char* sReply;
        const char* sWhat;
    } cases[] = {
        {"PK_AccessPoint=35007002\nHW_Key=k3y\n", "plain lines"},
        {"Welcome\r\nPK_AccessPoint=9\r\nHW_Key=old\r\nPK_AccessPoint=35007002\r\nHW_Key=k3y\r\n",
         "CRLF, other lines, the last line of a kind wins"},
    };
    for (const Case& c : cases)
    {
        SetTable("{\"/ProvisionPC.php:" + std::string(kMac) + "\":" + Quoted(c.sReply) + "}");
        std::filesystem::remove(m_sDir + "/etc/vesk/HW_Key");
        JobHandler_Hubrix& engine = Engine("1", "present");  // only 2 and above count as provisioned
        engine.Provision();
        EXPECT_EQ(Read("/etc/vesk/PK_AccessPoint"), "35007002") << c.sWhat;
        EXPECT_EQ(Read("/etc/vesk/HW_Key"), "k3y") << c.sWhat;
        EXPECT_EQ(std::filesystem::status(m_sDir + "/etc/vesk/HW_Key").permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_TRUE(engine.m_bQuit) << c.sWhat;
        EXPECT_EQ(ProvisionDelay(), -1) << c.sWhat;
    }
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Provision provisioned as 35007002").size(), 2u);
    EXPECT_EQ(LinesWith("Reload: New provision").size(), 2u);
    EXPECT_TRUE(LinesWith("k3y").empty());
    // The stored identifier is the one asked with (by the alternate host: the primary is dead).
    for (const auto& r : Requests())
        EXPECT_EQ(r.sPath, "/ProvisionPC.php?MacAddress=" + std::string(kMac));
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(ProvisionTest, ARejectedReplyWritesNothingAndAsksAgainInHalfAnHour)
{
    struct Case
    {
        std::string sReply;
        const char* sLog;
    } cases[] = {
        {"PK_AccessPoint=0\nHW_Key=k3y\n", "Provision failed as 0"},
        {"PK_AccessPoint=35007002\n", "Provision failed as 35007002"},  // no key in the reply
        {"HW_Key=k3y\n", "Provision failed as 1"},
        {"PK_AccessPoint=35007002x\nHW_Key=k3y\n", "Provision failed as 1"},
        {"PK_AccessPoint=99999999999\nHW_Key=k3y\n", "Provision failed as 1"},
        {"PK_AccessPoint=35007002\nHW_Key=" + std::string(129, 'k') + "\n", "Provision failed as 35007002"},
        {"PK_AccessPoint=35007002\nHW_Key=k\x01y\n", "Provision failed as 35007002"},
        {"<html><body>PK_AccessPoint=35007002 HW_Key=k3y</body></html>", "Provision failed as 1"},
        {"", "Provision no reply"},  // no such key: 404 from the only host that answers
    };
    for (const Case& c : cases)
    {
        SetTable(c.sReply.empty() ? "{}" : "{\"/ProvisionPC.php:" + std::string(kMac) + "\":" + Quoted(c.sReply) + "}");
        const size_t iBefore = LinesWith(c.sLog).size();
        JobHandler_Hubrix& engine = Engine("1", "present");
        engine.Provision();
        EXPECT_EQ(LinesWith(c.sLog).size(), iBefore + 1) << c.sReply;
        EXPECT_EQ(ProvisionDelay(), 1800) << c.sReply;
        EXPECT_EQ(Read("/etc/vesk/PK_AccessPoint"), "1") << c.sReply;
        EXPECT_FALSE(Exists("/etc/vesk/HW_Key")) << c.sReply;
        EXPECT_FALSE(engine.m_bQuit) << c.sReply;
        EXPECT_EQ(engine.m_iPK_AccessPoint, 1) << c.sReply;  // still unprovisioned: it asks again
        EXPECT_EQ(engine.m_sHW_Key, "present") << c.sReply;
    }
    for (const std::string& s : LinesWith("JobHandler_Hubrix::Provision "))
        EXPECT_EQ(s.rfind("01\t", 0), 0u) << s;
}

TEST_F(ProvisionTest, AProvisionedControllerAsksNothing)
{
    JobHandler_Hubrix& engine = Engine("35007001", "k3y");
    engine.Provision();
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(engine.m_bQuit);
    EXPECT_EQ(ProvisionDelay(), -1);
}

TEST_F(ProvisionTest, ServerListIsStoredWithEveryColonAnEqualsSign)
{
    SetTable("{\"/provision_user.php:35007001\":\"Server_Account:acct.example.invalid:8443\\n\\nServer_Event:ev\\n\"}");
    Write("/etc/vesk/servers.conf", "old=1\n");
    JobHandler_Hubrix& engine = Engine("35007001", "hw key+1");
    EXPECT_TRUE(engine.GetServers(true));
    EXPECT_EQ(Read("/etc/vesk/servers.conf"), "Server_Account=acct.example.invalid=8443\n\nServer_Event=ev\n");
    EXPECT_TRUE(engine.m_bQuit);
    EXPECT_EQ(LinesWith("Reload: New servers").size(), 1u);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].sPath,
              "/provision_user.php?PK_AccessPoint=35007001&HWKey=hw%20key%2B1&MACAddress=" + std::string(kMac));
    EXPECT_TRUE(LinesWith("hw key").empty());
    EXPECT_TRUE(LinesWith("hw%20key").empty());
    EXPECT_FALSE(LinesWith("HWKey=***").empty());
}

TEST_F(ProvisionTest, AnythingButAServerListLeavesTheOldOne)
{
    struct Case
    {
        const char* sTable;
        const char* sLog;
    } cases[] = {
        {"{\"/provision_user.php:35007001\":\"<html>\\n<body>Server error</body>\\n</html>\\n\"}",
         "GetServers reply is not a server list"},
        {"{\"/provision_user.php:35007001\":\"Server_Account:a\\n<a href=\\\"x\\\">b</a>\\n\"}",
         "GetServers reply is not a server list"},
        {"{\"/provision_user.php:35007001\":\"\\n\"}", "GetServers reply is not a server list"},
        {"{}", "GetServers no reply"},
    };
    Write("/etc/vesk/servers.conf", "old=1\n");
    for (const Case& c : cases)
    {
        SetTable(c.sTable);
        const size_t iBefore = LinesWith(c.sLog).size();
        JobHandler_Hubrix& engine = Engine("35007001", "k3y");
        EXPECT_FALSE(engine.GetServers(true)) << c.sTable;
        EXPECT_EQ(LinesWith(c.sLog).size(), iBefore + 1) << c.sTable;
        EXPECT_EQ(Read("/etc/vesk/servers.conf"), "old=1\n") << c.sTable;
        EXPECT_FALSE(engine.m_bQuit) << c.sTable;
    }
}

TEST_F(ProvisionTest, IdentifierIsMadeOnceFromTheClock)
{
    Write("/etc/vesk/vesk.conf", "CA_FILE=/etc/vesk/ca.pem\n");
    JobHandler_Hubrix& engine = Engine("35007001", "k3y");
    EXPECT_EQ(engine.GetMacAddress(), "1700000000");
    KolderClock::Advance(5000);
    EXPECT_EQ(engine.GetMacAddress(), "1700000000");
    EXPECT_EQ(Read("/etc/vesk/vesk.conf"), "CA_FILE=/etc/vesk/ca.pem\nMAC=1700000000\n");
}

TEST_F(ProvisionTest, SessionKeysAreFetchedOneAtATime)
{
    KolderClock::Reset();
    const std::string sSid = "0123456789abcdef0123456789abcdef012345";  // 38 characters
    const std::string sIdentity =
        Base64("{\"PK_Device\": 35007001, \"PK_Account\": 777, \"Expires\": " +
               std::to_string(long(KolderClock::Now()) + 3600) + ", \"Server_Device\": \"" + m_sHost + "\"}");
    SetTable("{\"/authd/auth/device/35007001\":{\"Identity\":\"" + sIdentity +
             "\",\"IdentitySignature\":\"SiG\"},\"/info/session/token\":\"" + sSid +
             "\",\"delays\":{\"/info/session/token\":0.5}}");
    Write("/etc/vesk/servers.conf", "Server_AuthD=" + m_sHost + "\n");
    JobHandler_Hubrix& engine = Engine("35007001", "k3y");

    struct Call
    {
        GSKerr err = -1;
        std::string sId, sServer, sResult;
        std::list<int> perms;
        double tReturned = 0;
    } calls[2];
    auto fetch = [&](Call& c) {
        c.sResult = engine.GetSessionKey(c.err, m_sHost.c_str(), 1, "35007001", "k3y", c.sId, c.sServer, c.perms, true);
        c.tReturned = MonotonicSeconds();
    };
    std::thread first(fetch, std::ref(calls[0]));
    // The second caller comes while the first waits for the slow session server.
    ASSERT_TRUE(hxtest::WaitFor([&] { return Requests().size() >= 2; }));
    ASSERT_EQ(Requests().size(), 2u);
    std::thread second(fetch, std::ref(calls[1]));
    first.join();
    second.join();

    for (const Call& c : calls)
    {
        EXPECT_EQ(c.err, 0);
        EXPECT_EQ(c.sResult, sSid + "\t" + m_sHost);
    }
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].sPath.rfind("/authd/auth/device/35007001?", 0), 0u);
    EXPECT_GE(requests[2].dTime, calls[0].tReturned);
}
}  // namespace

}  // namespace hxt_Provision_test
