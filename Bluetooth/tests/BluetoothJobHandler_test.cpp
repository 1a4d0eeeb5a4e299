// The Bluetooth job handler's kit device types and LED, and the poll job against the simulated
// peripheral, run step by step on the test thread as the handler's thread would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Bluetooth/Jobs/BLEJob_PollNode.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/BluetoothCustomDeviceType.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/tests/BluetoothLinkFixture.h"
#include "KolderClock.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_BluetoothJobHandler_test {

using HX::BluetoothJobHandler;
using nsJobHandler::Job;

namespace
{
void WriteFile(const std::string& sPath, const std::string& sText)
{
    std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
    std::ofstream(sPath) << sText;
}

std::string U(const char* sShort)
{
    return std::string("0000") + sShort + "-0000-1000-8000-00805F9B34FB";
}
}  // namespace

TEST_F(BluetoothNodeTest, KitRowsNameDevicesByTheirServices)
{
    WriteFile(m_sDir + "/www/vesk/kit/KitDevice.json", R"({"KitDevice":[
        {"PK_KitDevice":11,"Protocol":2,"Services":"180F","Category":3},
        {"PK_KitDevice":0,"Protocol":5,"Services":"180F","Category":3},
        {"PK_KitDevice":12,"Protocol":5,"ModelNumber":"M1"},
        {"PK_KitDevice":13,"Protocol":5,"Manufacturer":"Acme","Name":{"text":"Acme meter"},
         "Services":"180D,fff0,0000180a-0000-1000-8000-00805f9b34fb","DeviceFile":"D_Acme.xml","Category":4},
        {"PK_KitDevice":14,"Protocol":5,"Services":"180F","Category":3},
        {"PK_KitDevice":15,"Protocol":5,"Services":"180F","Category":4,"Invisible":1},
        {"PK_KitDevice":16,"Protocol":5,"Services":"5f2e0001-6c3b-4a1e-9d27-1b8e3c4a7d10","Category":5},
        {"PK_KitDevice":17,"Protocol":5,"Services":"180F,zz-not-a-uuid","Category":5},
        {"PK_KitDevice":18,"Protocol":5,"Services":"xyz","Category":5}]})");
    WriteFile(m_sDir + "/www/vesk/kit/KitDevice_Variable.json",
              R"({"KitDevice_Variable":[{"PK_KitDevice":13,"Service":"urn:s","Variable":"V","Value":"1"},
                                        {"PK_KitDevice":99,"Service":"urn:s","Variable":"W","Value":"2"}]})");
    BluetoothJobHandler* pHandler = m_pBluetooth->m_pBluetoothJobHandler;
    pHandler->ParseCustomDeviceType();

    std::vector<int> vectKeys;
    for (auto& p : pHandler->m_vectBluetoothCustomDeviceType)
        vectKeys.push_back(p->m_iPK_KitDevice);
    EXPECT_EQ(vectKeys, (std::vector<int>{13, 14, 15, 16}));
    HX::BluetoothCustomDeviceType* pAcme = pHandler->m_vectBluetoothCustomDeviceType[0].get();
    EXPECT_EQ(pAcme->m_vServices, (std::vector<std::string>{U("180D"), U("FFF0"), U("180A")}));
    EXPECT_EQ(pAcme->m_sVariables, "urn:s,V=1\t");
    EXPECT_EQ(pAcme->m_sName, "Acme meter");
    EXPECT_FALSE(LinesWith("ParseCustomDeviceType 17 invalid Services").empty());

    const std::set<std::string> setAcme{U("180D"), U("FFF0"), U("180A"), U("1800")};
    const std::set<std::string> setCustom{"5F2E0001-6C3B-4A1E-9D27-1B8E3C4A7D10", U("180F")};
    struct Case
    {
        const char* sManufacturer;
        const char* sModel;
        std::set<std::string> setServices;
        int iExpected;  // 0: none
    } cases[] = {
        {"Acme", "X", setAcme, 13},
        {"Other", "X", setAcme, 0},        // the manufacturer differs
        {"Unknown", "Unknown", setAcme, 13},
        {"Acme", "X", {U("180D"), U("FFF0")}, 0},  // a service is missing
        {"Unknown", "Unknown", {U("180F")}, 15},    // the later of two rows
        {"Any", "Thing", setCustom, 16},            // dashed lower-case row
    };
    for (const Case& c : cases)
    {
        HX::BluetoothCustomDeviceType* p = pHandler->FindCustomDeviceType(c.sManufacturer, c.sModel, c.setServices);
        EXPECT_EQ(p ? p->m_iPK_KitDevice : 0, c.iExpected) << c.sManufacturer << "/" << c.sModel;
    }

    // Applied to the node's device: number, texts, files, flags.
    pHandler->m_vectBluetoothCustomDeviceType[2]->SetupNewDevice(pHandler, Node());
    EXPECT_EQ(m_pChild->m_iPnpID, 15);
    EXPECT_EQ(m_pChild->m_iCategory_Num, 4);
    EXPECT_TRUE(m_pChild->m_bInvisible);
    pAcme->SetupNewDevice(pHandler, Node());
    EXPECT_EQ(m_pChild->m_sManufacturer, "Acme");
    EXPECT_EQ(m_pChild->m_sUpnpDevFilename, "D_Acme.xml");
    EXPECT_FALSE(m_pChild->m_bInvisible);
    EXPECT_STREQ(m_pChild->GetVariable("urn:s", "V", true), "1");
}

// A kit file that gives no rows gives no types, and the log says why.
TEST_F(BluetoothNodeTest, KitFileWithoutRowsGivesNoTypes)
{
    const struct
    {
        const char* sText;
        const char* sLine;  // the line, with its level in front
    } cases[] = {
        {"{\"KitDevice\":[", "01\tBluetoothJobHandler::ParseCustomDeviceType invalid json"},
        {"{\"KitDevice\":{}}", "28\tBluetoothJobHandler::ParseCustomDeviceType invalid array json"},
        {"{}", "28\tBluetoothJobHandler::ParseCustomDeviceType invalid array json"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sText);
        const std::string sLine = c.sLine;
        const size_t iBefore = LinesWith(sLine.substr(3)).size();
        WriteFile(m_sDir + "/www/vesk/kit/KitDevice.json", c.sText);
        m_pBluetooth->m_pBluetoothJobHandler->ParseCustomDeviceType();
        EXPECT_TRUE(m_pBluetooth->m_pBluetoothJobHandler->m_vectBluetoothCustomDeviceType.empty());
        const std::vector<std::string> found = LinesWith(sLine.substr(3));
        ASSERT_EQ(found.size(), iBefore + 1);
        EXPECT_EQ(found.back().rfind(sLine.substr(0, 3), 0), 0u) << found.back();
    }
}

TEST_F(BluetoothNodeTest, LedStatesRunTheScript)
{
    const std::string sScript = m_sDir + "/usr/bin/set_led.sh";
    WriteFile(sScript, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/../../led.txt\"\n");
    chmod(sScript.c_str(), 0755);
    auto led = [&] {
        std::ifstream in(m_sDir + "/led.txt");
        std::stringstream s;
        s << in.rdbuf();
        std::filesystem::remove(m_sDir + "/led.txt");
        return s.str();
    };
    BluetoothJobHandler* pHandler = m_pBluetooth->m_pBluetoothJobHandler;
    struct Case
    {
        char cState;
        const char* sLine;
    } cases[] = {{0, "off bluetooth\n"},
                 {1, "on bluetooth\n"},
                 {'E', "blink error 100 100\n"},
                 {'F', "blink bluetooth 300 100\n"},
                 {'S', "blink bluetooth 700 700\n"},
                 {'X', "blink bluetooth 100 100\n"}};
    for (const Case& c : cases)
    {
        pHandler->SetBlinking(c.cState, 0, char(-1));
        EXPECT_EQ(led(), c.sLine) << int(c.cState);
        EXPECT_EQ(pHandler->m_cBlinking, c.cState);
    }
    pHandler->SetBlinking('Q', 0, char(-1));
    EXPECT_EQ(led(), "");
    EXPECT_EQ(pHandler->m_cBlinking, 'X');
    // The restore alarm brings back the state it carries.
    pHandler->AlarmCallback(BluetoothJobHandler::ALARM_LED_RESTORE, new char(1));
    EXPECT_EQ(led(), "on bluetooth\n");
    EXPECT_EQ(pHandler->m_cBlinking, 1);
}

namespace
{
// A queued job that only names its type.
class TypedJob : public Job
{
public:
    TypedJob(nsJobHandler::JobHandler* pHandler, const char* sType) : Job(pHandler, "typed", "", nullptr), m_sType(sType) {}
    std::string GetType() override { return m_sType; }
    std::string m_sType;
};
}  // namespace

TEST_F(BluetoothNodeTest, LoopsSkipConfiguredNodesAndWaitForScans)
{
    BluetoothJobHandler* pHandler = m_pBluetooth->m_pBluetoothJobHandler;
    m_pNetwork->m_hxc_Device_Basic_children.Assign(m_pChild, m_pChild->m_iDevice_Num, nullptr, false, 0);
    // The table owns the node: the loops take only nodes it still holds.
    m_pBluetooth->m_pBluetoothDeviceTable->Add(Node());
    HX::BluetoothNode* pNode = m_pNode.release();
    const char* sConfig = "ServiceConfigLoop Adding ConfigJob for Device 2 force 1";
    const char* sPoll = "ServicePollLoop Adding PollJob for Device 2";
    pHandler->AlarmCallback(BluetoothJobHandler::ALARM_CONFIG_LOOP, nullptr);
    EXPECT_EQ(LinesWith(sConfig).size(), 1u);
    {
        KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
        ASSERT_EQ(pHandler->m_listJob.size(), 1u);
        EXPECT_EQ(pHandler->m_listJob.front()->GetType(), "BLEJob_ConfigDevice");
        EXPECT_EQ(pHandler->m_listJob.front()->m_sName, "ble_config_job_loop");
    }
    // The configuration job queued defers the poll loop; once it is gone the node is polled.
    pHandler->AlarmCallback(BluetoothJobHandler::ALARM_POLL_LOOP, nullptr);
    EXPECT_EQ(LinesWith(sPoll).size(), 0u);
    pHandler->AbortAllJobs();
    pHandler->AlarmCallback(BluetoothJobHandler::ALARM_POLL_LOOP, nullptr);
    EXPECT_EQ(LinesWith(sPoll).size(), 1u);
    {
        KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
        ASSERT_EQ(pHandler->m_listJob.size(), 1u);
        EXPECT_EQ(pHandler->m_listJob.front()->m_sName, "ble_polling");
    }
    pHandler->AbortAllJobs();

    // A scan job queued: neither loop adds anything.
    pHandler->AddJob(new TypedJob(pHandler, "BLEJob_Scan"), false, false);
    pHandler->AlarmCallback(BluetoothJobHandler::ALARM_CONFIG_LOOP, nullptr);
    pHandler->AlarmCallback(BluetoothJobHandler::ALARM_POLL_LOOP, nullptr);
    EXPECT_EQ(LinesWith(sConfig).size(), 1u);
    EXPECT_EQ(LinesWith(sPoll).size(), 1u);
    pHandler->AbortAllJobs();

    // A configured node gets no configuration job; polling disabled polls nothing.
    pNode->m_eConfigured = HX::Device_Basic::CONFIGURED_YES;
    pHandler->m_bPollingEnabled = false;
    pHandler->AlarmCallback(BluetoothJobHandler::ALARM_CONFIG_LOOP, nullptr);
    pHandler->AlarmCallback(BluetoothJobHandler::ALARM_POLL_LOOP, nullptr);
    EXPECT_TRUE(LinesWith("ServiceConfigLoop Adding ConfigJob").size() == 1u);
    EXPECT_EQ(LinesWith(sPoll).size(), 1u);
}

class PollJobTest : public BluetoothLinkTest
{
protected:
    void TearDown() override
    {
        KolderClock::Reset();
        BluetoothLinkTest::TearDown();
    }

    // The generic-access and device-information services as stored; the given value handles are
    // polled.
    void LinkWithPolled(const std::vector<unsigned short>& vectHandles)
    {
        SetList("ServiceList", U("1800") + ",0001,0005,1,0;" + U("180A") + ",0006,000b,1,0");
        SetList("CharacteristicList", U("2A00") + ",0002,02,0003,0003;" + U("2A01") + ",0004,02,0005,0005;" +
                                          U("2A29") + ",0007,02,0008,0008");
        Link();
        for (unsigned short iHandle : vectHandles)
        {
            HX::BluetoothCharacteristic* p = Node()->FindCharacteristicByHandler(iHandle);
            ASSERT_NE(p, nullptr) << iHandle;
            p->ConfigurePoll(true, false);
        }
    }

    // Runs the job as the handler does: again whenever it is not waiting, until it is done or
    // iMaxRuns runs were made; the number of runs.
    int RunJob(HX::BLEJob_PollNode& job, int iMaxRuns = 20)
    {
        int iRuns = 0;
        while (!job.IsDone() && iRuns < iMaxRuns)
        {
            hxtest::WaitFor([&] { return job.m_eJobStatus != Job::JOBSTATUS_WAITING; });
            if (job.m_eJobStatus == Job::JOBSTATUS_WAITING)
                break;
            job.Run();
            ++iRuns;
        }
        return iRuns;
    }
};

TEST_F(PollJobTest, ReadsEachPollableCharacteristicInTurn)
{
    struct Case
    {
        const char* sName;
        std::vector<unsigned short> vectHandles;
        int iRuns;
    } cases[] = {
        {"nothing to poll", {}, 2},
        {"three characteristics", {0x0003, 0x0005, 0x0008}, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        m_pNode.reset();
        LinkWithPolled(c.vectHandles);
        HX::BLEJob_PollNode job(Node(), "ble_config_poll", "");
        EXPECT_EQ(job.m_cPriority, 100);
        // A read answered before Execute gave the mutex back moves on in the same run: one run less.
        const int iRuns = RunJob(job);
        EXPECT_LE(iRuns, c.iRuns);
        EXPECT_GE(iRuns, c.iRuns - int(c.vectHandles.size()));
        EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
        for (unsigned short iHandle : c.vectHandles)
            EXPECT_NE(Node()->FindCharacteristicByHandler(iHandle)->m_tLastRead, 0) << iHandle;
        EXPECT_FALSE(Node()->m_bLastContactFailed_get());
    }
    EXPECT_EQ(Node()->m_sManufacturer, "Test Manufacturer");
}

TEST_F(PollJobTest, SilentReadIsRetriedOnceThenTheJobFails)
{
    KolderClock::Freeze(KolderClock::Now());
    LinkWithPolled({0x0003});
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":3,\"fault\":\"silent\"}");
    HX::BLEJob_PollNode job(Node(), "ble_config_poll", "");
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_WAITING);
    for (int i = 0; i < 2; ++i)
    {
        KolderClock::Advance(5000);
        job.Run();  // time-out: the step is tried again
        EXPECT_EQ(job.m_iRetries, i + 1);
        job.Run();
    }
    EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_FAILED);
    EXPECT_EQ(LinesWith("TIMEOUT!").size(), 2u);
    EXPECT_FALSE(LinesWith("BLEJob_PollNode::Run max retries reached").empty());
}

TEST_F(PollJobTest, LinkDroppingWhileReadingFailsTheJob)
{
    LinkWithPolled({0x0003});
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":3,\"fault\":\"silent\"}");
    HX::BLEJob_PollNode job(Node(), "ble_config_poll", "");
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_WAITING);
    m_sim.Control("{\"cmd\":\"close\"}");
    ASSERT_TRUE(hxtest::WaitFor([&] { return !Connected(); }));
    EXPECT_TRUE(hxtest::WaitFor([&] { return Node()->m_bLastContactFailed_get(); }));
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_FAILED);
    EXPECT_FALSE(LinesWith("BLEJob_PollNode::Run Node not connected").empty());
}

}  // namespace hxt_BluetoothJobHandler_test
