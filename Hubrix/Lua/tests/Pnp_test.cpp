// Plug-and-play definitions read from a kit-device table under a temporary root, and the search
// for the definition a found device matches, against a local probe server on loopback and with
// the real Lua probes of "network_pnp.lua".
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Devices/PnPDefinition.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderUtils/tests/Loopback.h"
#include "KolderUtils/tests/TempLog.h"

namespace
{
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

// Answers "/model" with a model text, and "/auth" with it only to Basic "admin:two".
class ProbeServer
{
public:
    ProbeServer()
    {
        m_iSocket = ListenOnLoopback(&m_iPort);
        EXPECT_GE(m_iSocket, 0);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ProbeServer()
    {
        m_bStop = true;
        m_thread.join();
        close(m_iSocket);
    }
    int m_iPort = 0;
    std::atomic<int> m_iRequests{0};

private:
    void Serve()
    {
        while (!m_bStop)
        {
            pollfd p{m_iSocket, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int iClient = accept(m_iSocket, nullptr, nullptr);
            if (iClient < 0)
                continue;
            std::string sRequest;
            char buffer[2048];
            while (sRequest.find("\r\n\r\n") == std::string::npos)
            {
                const ssize_t n = recv(iClient, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                sRequest.append(buffer, size_t(n));
            }
            ++m_iRequests;
            const bool bAuthorised = sRequest.find("Authorization: Basic YWRtaW46dHdv") != std::string::npos;
            std::string sAnswer;
            if (sRequest.rfind("GET /model ", 0) == 0 || (sRequest.rfind("GET /auth ", 0) == 0 && bAuthorised))
                sAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\nmodel=HX200\n";
            else
                sAnswer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"probe\"\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n";
            send(iClient, sAnswer.data(), sAnswer.size(), MSG_NOSIGNAL);
            close(iClient);
        }
    }
    int m_iSocket = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

class PnpTest : public TempLogTest
{
protected:
    void Write(const std::string& sPath, const std::string& sText)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sDir + sPath).parent_path());
        std::ofstream(m_sDir + sPath) << sText;
    }
};

struct Case
{
    const char* sName;
    std::string sEntries;  // members of the KitDevice array
    const char* sMac;
    const char* sDeviceType;
    int iExpected;  // PK_KitDevice of the answer, 0 for none
    const char* sUser;
    const char* sPassword;
};

TEST_F(PnpTest, FindPnPDefinitionTable)
{
    ProbeServer server;
    const std::string sModel = "\"URL\":\":" + std::to_string(server.m_iPort) + "/model\"";
    const std::string sAuth = "\"URL\":\":" + std::to_string(server.m_iPort) + "/auth\"";
    const std::string sAcme = "\"Protocol\":4,\"ManufacturerUPnP\":\"Acme\",\"ModelUPnP\":\"P2\"";
    const char* sUpnp = "urn:schemas-upnp-org:device:Basic:1";
    const Case cases[] = {
        {"protocol 3 is not loaded", "{\"PK_KitDevice\":1,\"Protocol\":3,\"MacPrefix\":\"AA:\"}", "AA:01", "", 0, "", ""},
        {"no MAC prefix, manufacturer or URL: discarded", "{\"PK_KitDevice\":2,\"URN\":\"Basic\"}", "AA:01", sUpnp, 0,
         "", ""},
        {"UPnP definition, UPnP device", "{\"PK_KitDevice\":3," + sAcme + "}", "AA:01", sUpnp, 3, "", ""},
        {"UPnP definition, device found by IP", "{\"PK_KitDevice\":3," + sAcme + "}", "AA:01", "", 0, "", ""},
        {"MAC matched, model fails: no second pass",
         "{\"PK_KitDevice\":4,\"MacPrefix\":\"11:22,AA:BB\"," + sModel + ",\"URLResponse\":\"HX999\"},"
         "{\"PK_KitDevice\":5," + sModel + ",\"URLResponse\":\"HX200\"}", "AA:BB:CC", "", 0, "", ""},
        {"no MAC match: second pass",
         "{\"PK_KitDevice\":4,\"MacPrefix\":\"11:22,AA:BB\"," + sModel + ",\"URLResponse\":\"HX999\"},"
         "{\"PK_KitDevice\":5," + sModel + ",\"URLResponse\":\"HX200\"}", "aa:bb:cc", "", 5, "", ""},
        {"Lua false ends the search",
         "{\"PK_KitDevice\":6," + sAcme + ",\"Lua\":\"probe_no\"},{\"PK_KitDevice\":7," + sAcme + "}", "", sUpnp, 0,
         "", ""},
        {"Lua true", "{\"PK_KitDevice\":6," + sAcme + ",\"Lua\":\"probe_yes\"}", "", sUpnp, 6, "", ""},
        {"Exclude", "{\"PK_KitDevice\":8," + sAcme + ",\"Exclude\":1},{\"PK_KitDevice\":9," + sAcme + "}", "", sUpnp,
         0, "", ""},
        {"missing clone", "{\"PK_KitDevice\":10," + sAcme + ",\"FK_KitDevice_Clone\":77}", "", sUpnp, 0, "", ""},
        {"clone", "{\"PK_KitDevice\":10," + sAcme + ",\"FK_KitDevice_Clone\":11},"
                  "{\"PK_KitDevice\":11,\"Protocol\":4,\"ManufacturerUPnP\":\"Other\"}", "", sUpnp, 11, "", ""},
        {"second credential pair", "{\"PK_KitDevice\":12,\"MacPrefix\":\"AA\"," + sAuth +
                                       ",\"URLResponse\":\"HX200\",\"HttpAuth\":\"admin,one;admin,two\"}",
         "AA:01", "", 12, "admin", "two"},
        {"no credential pair fits", "{\"PK_KitDevice\":12,\"MacPrefix\":\"AA\"," + sAuth +
                                        ",\"URLResponse\":\"HX200\",\"HttpAuth\":\"admin,one\"}",
         "AA:01", "", 0, "", ""},
    };
    Write("/etc/vesk/network_pnp.lua",
          "function probe_no(pnp, ip) return false end\nfunction probe_yes(pnp, ip) return ip == '127.0.0.1' end\n");
    for (const Case& c : cases)
    {
        Write("/www/vesk/kit/KitDevice.json", "{\"KitDevice\":[" + c.sEntries + "]}");
        HX::JobHandler_Hubrix engine(false);
        engine.ParsePnPFile();
        std::string sUser = "x";
        std::string sPassword = "x";
        HX::PnPDefinition* p =
            engine.FindPnPDefinition("127.0.0.1", c.sMac, "Acme", "P2", "", c.sDeviceType, "Porch", sUser, sPassword);
        EXPECT_EQ(p ? p->m_iPK_KitDevice : 0, c.iExpected) << c.sName;
        if (p)
        {
            EXPECT_EQ(sUser, c.sUser) << c.sName;
            EXPECT_EQ(sPassword, c.sPassword) << c.sName;
        }
    }
    // The credentials never reach the log.
    for (const std::string& sLine : Lines())
        EXPECT_EQ(sLine.find("two"), std::string::npos) << sLine;
}

TEST_F(PnpTest, DefinitionsTakeTheirFieldsAndDefaultVariables)
{
    Write("/etc/vesk/network_pnp.lua", "return true\n");
    Write("/www/vesk/kit/KitDevice.json",
          "{\"KitDevice\":[{\"PK_KitDevice\":20,\"Protocol\":4,\"ManufacturerUPnP\":\"Acme\",\"DeviceType\":\"urn:t\","
          "\"DeviceFile\":\"D_T1.xml\",\"ImplFile\":\"I_T1.xml\",\"Plugin\":5,\"Name\":{\"lang_tag\":\"x\",\"text\":"
          "\"Porch Light\"}},{\"PK_KitDevice\":0,\"Protocol\":0,\"MacPrefix\":\"AA\"}]}");
    Write("/www/vesk/kit/KitDevice_Variable.json",
          "{\"KitDevice_Variable\":[{\"PK_KitDevice\":20,\"Service\":\"urn:s\",\"Variable\":\"A\",\"Value\":\"1\"},"
          "{\"PK_KitDevice\":21,\"Service\":\"urn:s\",\"Variable\":\"B\",\"Value\":\"2\"},"
          "{\"PK_KitDevice\":20,\"Service\":\"urn:s\",\"Variable\":\"C\",\"Value\":\"x y\"}]}");
    HX::JobHandler_Hubrix engine(false);
    engine.ParsePnPFile();
    ASSERT_EQ(engine.m_hxc_PnPDefinitions.m_iCount, 1);
    auto* p = static_cast<HX::PnPDefinition*>(engine.m_hxc_PnPDefinitions.GetInt(20));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->m_bUpnp);
    EXPECT_EQ(p->m_sName, "Porch Light");
    EXPECT_EQ(p->m_sDeviceFile, "D_T1.xml");
    EXPECT_EQ(p->m_iPlugin_Num, 5);
    EXPECT_EQ(p->m_sVariables, "urn:s,A=1\turn:s,C=x y\t");
    EXPECT_NE(engine.m_pLuaInterface_Pnp, nullptr);
}

TEST_F(PnpTest, BrokenLuaIsAStartupErrorAndMissingTablesAreLogged)
{
    Write("/etc/vesk/network_pnp.lua", "function (\n");
    HX::JobHandler_Hubrix engine(false);
    engine.ParsePnPFile();
    EXPECT_EQ(engine.m_pLuaInterface_Pnp, nullptr);
    EXPECT_EQ(LinesWith("ParsePnPFile cannot start lua with code").size(), 1u);
    EXPECT_EQ(LinesWith("ParsePnPFile no json").size(), 1u);
    EXPECT_EQ(LinesWith("ParseCustomDeviceVariables no json").size(), 1u);
    std::string sUser, sPassword;
    EXPECT_EQ(engine.FindPnPDefinition("127.0.0.1", "AA", "", "", "", "", "", sUser, sPassword), nullptr);
}
}  // namespace
