// The central engine object: identity and UDNs, construction under a root, the start-up without
// user data, the lookups, and the signal to the network-monitor daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderUtils/tests/TempLog.h"
#include "Lua/HxImplementation.h"
#include "Lua/LuaInterface.h"
#include "Web/hxvd.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_JobHandler_Hubrix_test {

namespace
{
// The engine's destructor starts the shutdown watchdog, which kills the process 7.1 s later,
// unless one already runs. A test process is not shutting down: it counts as having one.
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

struct UuidCase
{
    int iController;
    int iNumber;
    bool bScene;
    const char* sExpected;
};

TEST(GenerateUUID, FormsTheThreeKindsOfUdn)
{
    const UuidCase cases[] = {
        {35007001, 5, false, "52485a51-4b54-574d-0005-000002162a19"},      // a device
        {35007001, 12, true, "52485a51-4b54-574e-000c-000002162a19"},      // a scene
        {35007001, 0, false, "52485a51-4b54-574d-0000-000002162a19"},      // the controller itself
        {35007001, 70000, false, "52485a51-4b54-574d-11170-000002162a19"}, // five digits stay whole
        {0, 0, false, "52485a51-4b54-574d-0000-000000000000"},             // identity unknown
        {0x7fffffff, 0xffff, true, "52485a51-4b54-574e-ffff-00007fffffff"},
    };
    for (const UuidCase& c : cases)
        EXPECT_EQ(HX::JobHandler_Hubrix::GenerateUUID(c.iController, c.iNumber, c.bScene), c.sExpected)
            << c.iController << " " << c.iNumber << " " << c.bScene;
}

class EngineTest : public TempLogTest
{
protected:
    void WriteFile(const std::string& sFixedPath, const std::string& sContent)
    {
        std::filesystem::path p(m_sDir + sFixedPath);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << sContent;
    }

    std::string ReadFile(const std::string& sFixedPath)
    {
        std::ifstream in(m_sDir + sFixedPath);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void WriteIdentity()
    {
        WriteFile("/etc/vesk/PK_AccessPoint", "35007001\n");
        WriteFile("/etc/vesk/PK_Account", "4242\n");
    }
};

TEST_F(EngineTest, ConstructedUnderRootReadsIdentityAndConfiguration)
{
    WriteIdentity();
    WriteFile("/etc/vesk/services.conf", "sync_provision=abc // provisioning\n");
    WriteFile("/etc/vesk/servers.conf", "Server_Device=device.example.invalid\n");
    {
        HX::JobHandler_Hubrix engine(false);
        EXPECT_EQ(g_pJobHandler_Hubrix, &engine);
        EXPECT_EQ(engine.m_pJobHandler_Hubrix, &engine);
        EXPECT_EQ(engine.m_iPK_AccessPoint, 35007001);
        EXPECT_EQ(engine.m_iPK_Account, 4242);
        EXPECT_EQ(engine.m_szUDN, "uuid:52485a51-4b54-574d-0000-000002162a19");
        EXPECT_EQ(engine.m_ZellConfig_Services.m_mapParameters_Find("sync_provision"), "abc");
        EXPECT_EQ(engine.m_ZellConfig_Servers.m_mapParameters_Find("Server_Device"), "device.example.invalid");
        EXPECT_FALSE(engine.m_bMultiThreaded);
        EXPECT_FALSE(engine.m_bStartupDone);
        EXPECT_EQ(engine.m_szStatusText, "Starting up, please wait...");
        ASSERT_NE(g_pRootWebDirectory, nullptr);
        EXPECT_STREQ(g_pRootWebDirectory, "/etc/vesk-hxdl/");
        EXPECT_STREQ(g_pRootWebDirectory2, "/etc/vesk-hx/");
        EXPECT_EQ(hxc_File.m_pMutex, &engine.m_mutexVariable);
        EXPECT_EQ(HX::LuaInterface::m_hxc_LuaInterface.m_pMutex, &engine.m_mutexVariable);
        ASSERT_NE(engine.m_pAlarmManager, nullptr);
        ASSERT_NE(engine.m_pAlarmManager2, nullptr);
        EXPECT_TRUE(engine.m_pAlarmManager->m_bRunning);
        EXPECT_TRUE(engine.m_pAlarmManager2->m_bRunning);
        EXPECT_NE(engine.m_pRAServerSync, nullptr);
        EXPECT_EQ(engine.m_pUserData, nullptr);  // nothing is loaded before Run

        // "Variable" is recursive: a holder may take it again.
        KolderLock outer(&engine.m_mutexVariable, __FILE__, __LINE__);
        KolderLock inner(&engine.m_mutexVariable, __FILE__, __LINE__);
    }
    EXPECT_EQ(g_pJobHandler_Hubrix, nullptr);
    EXPECT_EQ(g_pRootWebDirectory, nullptr);
    EXPECT_EQ(hxc_File.m_pMutex, nullptr);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::JobHandler_Hubrix").size(), 1u);
}

TEST_F(EngineTest, MissingIdentityGivesSerialZero)
{
    HX::JobHandler_Hubrix engine(false);
    EXPECT_EQ(engine.m_iPK_AccessPoint, 0);
    EXPECT_EQ(engine.m_iPK_Account, 0);
    EXPECT_EQ(engine.m_szUDN, "uuid:52485a51-4b54-574d-0000-000000000000");
}

TEST_F(EngineTest, RunWithoutUserDataReturnsAtOnce)
{
    WriteIdentity();
    WriteFile("/etc/vesk/HW_Key", "  key123\n");
    WriteFile("/var/run/hubrix.pid", "99999");
    {
        HX::JobHandler_Hubrix engine(false);
        engine.Run();
        EXPECT_EQ(engine.m_sHW_Key, "key123");
        EXPECT_FALSE(engine.m_bStartupDone);
        EXPECT_FALSE(engine.m_bUserDataReady);
        ASSERT_NE(engine.m_pUserData, nullptr);
    }
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Run no user data").size(), 1u);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Run: pid 99999 didn't exit").size(), 1u);
    EXPECT_EQ(ReadFile("/var/run/hubrix.pid"), std::to_string(getpid()));
    // The start-up stopped before anything was announced or started.
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/tmp/zwave_state"));
    EXPECT_TRUE(LinesWith("JobHandler_Hubrix::Run loaded user data").empty());
    EXPECT_TRUE(LinesWith("JobHandler_Hubrix::Run end").empty());
    // The hardware key never reaches the log.
    EXPECT_TRUE(LinesWith("key123").empty());
}

TEST_F(EngineTest, ReloadBeforeStartupOnlySetsTheQuitFlag)
{
    HX::JobHandler_Hubrix engine(false);
    g_bDidAReload = false;
    EXPECT_TRUE(engine.Reload("test", false));
    EXPECT_TRUE(engine.m_bQuit);
    EXPECT_TRUE(g_bDidAReload);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/tmp/zwave_state"));
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: test Critical 0").size(), 1u);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::m_bQuit_set now 1").size(), 1u);
    g_bDidAReload = false;
}

TEST_F(EngineTest, ImplementationRegistryIgnoresLzoEnding)
{
    HX::JobHandler_Hubrix engine(false);
    EXPECT_EQ(engine.m_hxc_HxImplementation_Find("I_Test.xml", false), nullptr);

    HX::HxImplementation* pMade = engine.m_hxc_HxImplementation_Find("I_Test.xml.lzo", true);
    ASSERT_NE(pMade, nullptr);
    EXPECT_EQ(pMade->m_sFileName, "I_Test.xml");
    EXPECT_EQ(engine.m_hxc_HxImplementation_Find("I_Test.xml", false), pMade);
    EXPECT_EQ(engine.m_hxc_HxImplementation_Find("I_Test.xml.lzo", true), pMade);

    // ".lzo" alone is a name of its own.
    HX::HxImplementation* pBare = engine.m_hxc_HxImplementation_Find(".lzo", true);
    ASSERT_NE(pBare, nullptr);
    EXPECT_EQ(pBare->m_sFileName, ".lzo");
    EXPECT_NE(pBare, pMade);
    EXPECT_EQ(engine.m_hxc_HxImplementation.m_iCount, 2);
}

TEST_F(EngineTest, FindDeviceByDeviceType)
{
    // The devices outlive the engine, whose companions point at them (as the user data's do).
    const char* sType = "urn:schemas-domovia-com:device:ZWaveNetwork:1";
    HX::Device_Basic parent(nullptr, 1, nullptr);
    HX::Device_Basic child(nullptr, 2, nullptr);
    HX::Device_Basic top(nullptr, 3, nullptr);
    HX::JobHandler_Hubrix engine(false);
    child.m_sDeviceType = sType;
    child.m_pDevice_Basic_Parent = &parent;
    top.m_sDeviceType = sType;
    // Owned by the engine's list from here on.
    auto* pChild = new HX::Device_Hubrix(&child);
    auto* pTop = new HX::Device_Hubrix(&top);
    engine.m_hxc_Device_Hubrix.Assign(pChild, 2, nullptr, false, -1);
    engine.m_hxc_Device_Hubrix.Assign(pTop, 3, nullptr, false, -1);

    EXPECT_EQ(engine.FindDeviceByDeviceType(sType, false), pChild);
    EXPECT_EQ(engine.FindDeviceByDeviceType(sType, true), pTop);
    EXPECT_EQ(engine.FindDeviceByDeviceType("", false), nullptr);
    EXPECT_EQ(engine.FindDeviceByDeviceType(nullptr, false), nullptr);
    EXPECT_EQ(engine.FindDeviceByDeviceType("urn:schemas-domovia-com:device:ZWaveNetwork", false), nullptr);

    engine.m_sMissingFile_set("I_Missing.xml");
    EXPECT_EQ(engine.m_sMissingFile, "I_Missing.xml");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::m_sMissingFile_set I_Missing.xml").size(), 1u);
}

// A child that sleeps until a signal ends it; waits up to 20 s for it and answers its status.
class SleepingChild
{
public:
    SleepingChild()
    {
        m_pid = fork();
        if (m_pid == 0)
        {
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~SleepingChild()
    {
        if (m_pid > 0 && !m_bReaped)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // True when it ended within the time; its status goes to *piStatus.
    bool WaitEnded(int* piStatus, std::chrono::milliseconds limit)
    {
        auto tEnd = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < tEnd)
        {
            if (waitpid(m_pid, piStatus, WNOHANG) == m_pid)
            {
                m_bReaped = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    pid_t m_pid;
    bool m_bReaped = false;
};

TEST_F(EngineTest, SignalsTheNetworkMonitorFoundUnderTheRoot)
{
    SleepingChild monitor;
    ASSERT_GT(monitor.m_pid, 0);
    SleepingChild other;
    ASSERT_GT(other.m_pid, 0);
    WriteFile("/proc/" + std::to_string(monitor.m_pid) + "/comm", "Uplinkd\n");
    WriteFile("/proc/" + std::to_string(other.m_pid) + "/comm", "Uplinkd2\n");
    WriteFile("/proc/self/comm", "Uplinkd\n");  // not a process id: never signalled

    HX::JobHandler_Hubrix engine(false);
    engine.SignalNetworkMonitor();

    int iStatus = 0;
    ASSERT_TRUE(monitor.WaitEnded(&iStatus, std::chrono::seconds(20)));
    EXPECT_TRUE(WIFSIGNALED(iStatus));
    EXPECT_EQ(WTERMSIG(iStatus), SIGHUP);
    // Only the process named exactly so.
    EXPECT_EQ(waitpid(other.m_pid, &iStatus, WNOHANG), 0);
}

TEST_F(EngineTest, NoNetworkMonitorNoSignal)
{
    HX::JobHandler_Hubrix engine(false);
    engine.SignalNetworkMonitor();  // the root has no "/proc": nothing on this machine is touched
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::SignalNetworkMonitor Uplinkd not running").size(), 1u);
}
}  // namespace

}  // namespace hxt_JobHandler_Hubrix_test
