// The configuration (pairing) job and the send-command job against the simulated peripheral, run
// by the Bluetooth job handler's own thread as in the engine, with the GATT loop on its thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Bluetooth/Jobs/BLEJob_ConfigDevice.h"
#include "Bluetooth/Jobs/BLEJob_SendCommand.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Bluetooth/tests/BluetoothLinkFixture.h"
#include "KolderClock.h"

using HX::BLEJob_ConfigDevice;
using HX::BLEJob_SendCommand;
using HX::BluetoothCommand;
using HX::BluetoothNode;
using nsJobHandler::Job;

namespace
{
std::string U(const char* sShort)
{
    return std::string("0000") + sShort + "-0000-1000-8000-00805F9B34FB";
}

// The peripheral's default database with a heart-rate service (its measurement notifies).
const char kTable[] = R"({"services": [
  {"uuid": "1800", "handle": "0x0001", "end": "0x0005", "characteristics": [
    {"uuid": "2A00", "handle": "0x0002", "value_handle": "0x0003", "properties": "0x02", "text": "Blesim"},
    {"uuid": "2A01", "handle": "0x0004", "value_handle": "0x0005", "properties": "0x02", "value": "0000"}]},
  {"uuid": "180A", "handle": "0x0006", "end": "0x000b", "characteristics": [
    {"uuid": "2A29", "handle": "0x0007", "value_handle": "0x0008", "properties": "0x02", "text": "Test Manufacturer"},
    {"uuid": "2A25", "handle": "0x0009", "value_handle": "0x000a", "properties": "0x02", "text": "SN-0001"}]},
  {"uuid": "180F", "handle": "0x000c", "end": "0x000f", "characteristics": [
    {"uuid": "2A19", "handle": "0x000d", "value_handle": "0x000e", "properties": "0x12", "value": "64",
     "descriptors": [{"uuid": "2902", "handle": "0x000f", "value": "0000"}]}]},
  {"uuid": "180D", "handle": "0x0010", "end": "0x0013", "characteristics": [
    {"uuid": "2A37", "handle": "0x0011", "value_handle": "0x0012", "properties": "0x10", "value": "0048",
     "descriptors": [{"uuid": "2902", "handle": "0x0013", "value": "0000"}]}]},
  {"uuid": "5f2e0001-6c3b-4a1e-9d27-1b8e3c4a7d10", "handle": "0x0020", "end": "0x002b", "characteristics": [
    {"uuid": "5f2e0002-6c3b-4a1e-9d27-1b8e3c4a7d10", "handle": "0x0022", "value_handle": "0x0023",
     "properties": "0x10", "value": "00", "descriptors": [{"uuid": "2902", "handle": "0x0024", "value": "0000"}]},
    {"uuid": "5f2e0004-6c3b-4a1e-9d27-1b8e3c4a7d10", "handle": "0x0029", "value_handle": "0x002a",
     "properties": "0x0e", "value": "000000"}]}
], "faults": {}})";

// What an expected-response function saw.
struct Answer
{
    static bool Check(BluetoothNode*, unsigned short iHandle, unsigned short iLength, unsigned char* pData, void* p)
    {
        auto* pThis = static_cast<Answer*>(p);
        pThis->iCalls++;
        // The answer is checked before it is used: two bytes, the first 0xAB.
        return iLength == 2 && pData[0] == 0xAB;
    }
    std::atomic<int> iCalls{0};
};
}  // namespace

class ConfigJobTest : public BluetoothLinkTest
{
protected:
    void SetUp() override
    {
        BluetoothLinkTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/tmp/blesim");
        std::ofstream(m_sDir + "/tmp/blesim/table.json") << kTable;
        m_pNetwork->m_hxc_Device_Basic_children.Assign(m_pChild, m_pChild->m_iDevice_Num, nullptr, false, 0);
        Handler()->m_iConfigInitialDelay = Handler()->m_iPollDelayInitial = 100000;
    }

    void TearDown() override
    {
        KolderClock::Reset();
        BluetoothLinkTest::TearDown();
    }

    HX::BluetoothJobHandler* Handler() { return m_pBluetooth->m_pBluetoothJobHandler; }

    // The peripheral up, the handler's thread running (it loads the child's node).
    void Start(const std::vector<std::string>& vectExtra = {})
    {
        std::vector<std::string> args = {"--table", m_sDir + "/tmp/blesim/table.json"};
        args.insert(args.end(), vectExtra.begin(), vectExtra.end());
        ASSERT_TRUE(m_sim.Start(m_sDir, kAddress, args));
        ASSERT_TRUE(Handler()->StartThread());
        ASSERT_TRUE(hxtest::WaitFor([&] { return TableNode() != nullptr; }));
    }

    BluetoothNode* TableNode()
    {
        KolderLock lock(&Handler()->m_ThreadMutex, __FILE__, __LINE__);
        return m_pBluetooth->m_pBluetoothDeviceTable->FindNode(kAddress);
    }

    // The status of job iID (Failed once it is gone).
    Job::JobStatus Status(int iID)
    {
        Job::JobStatus e = Job::JOBSTATUS_FAILED;
        Handler()->JobStatusByID(iID, &e);
        return e;
    }

    // Queues pJob and waits until it is done; its final status.
    Job::JobStatus RunToEnd(Job* pJob, int iMs = 20000)
    {
        const int iID = pJob->m_iJobID;
        Handler()->AddJob(pJob, false, false);
        hxtest::WaitFor([&] { return Job::IsDone(Status(iID)); }, iMs);
        return Status(iID);
    }

    // The steps the job entered, in order, from the log.
    std::vector<int> Steps()
    {
        std::vector<int> vect;
        for (const std::string& s : LinesWith("BLEJob_ConfigDevice::Run job#"))
        {
            const size_t i = s.find(" Step ");
            if (i == std::string::npos)
                continue;
            const int iStep = atoi(s.c_str() + i + 6);
            if (vect.empty() || vect.back() != iStep)
                vect.push_back(iStep);
        }
        return vect;
    }

    // The pairing statuses reported, in order.
    std::vector<int> PairingStatuses()
    {
        std::vector<int> vect;
        for (const std::string& s : LinesWith("BLEJob_ConfigDevice::ReportPairingStatus"))
            vect.push_back(atoi(s.c_str() + s.find(" status ") + 8));
        return vect;
    }
};

TEST_F(ConfigJobTest, KnownNodeIsDiscoveredConfiguredAndPolled)
{
    Start();
    BluetoothNode* pNode = TableNode();
    EXPECT_EQ(RunToEnd(new BLEJob_ConfigDevice(pNode, "ble_reconfig_node", true)), Job::JOBSTATUS_SUCCESSFUL);
    // Step 9 follows step 8 in the same run once the poll job is done.
    const std::vector<int> steps = {0, 1, 2, 3, 4, 8};
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(LinesWith("BLEJob_ConfigDevice bleConfigStepCustomConfig").size(), 1u);
    // Discovery stored with end handles; the characteristics of the services with a handler.
    EXPECT_EQ(List("ServiceList"), U("1800") + ",0001,0005,1,1;" + U("180A") + ",0006,000b,1,1;" + U("180D") +
                                       ",0010,0013,1,1;" + U("180F") + ",000c,000f,0,0;" +
                                       "5F2E0001-6C3B-4A1E-9D27-1B8E3C4A7D10,0020,002b,0,0");
    EXPECT_EQ(List("CharacteristicList"), U("2A00") + ",0002,02,0003,0003;" + U("2A01") + ",0004,02,0005,0005;" +
                                              U("2A25") + ",0009,02,000a,000a;" + U("2A29") + ",0007,02,0008,0008;" +
                                              U("2A37") + ",0011,10,0012,0013");
    EXPECT_EQ(List("PrimaryServices"), "1");
    EXPECT_NE(List("LastConfigAttempt"), "");
    EXPECT_EQ(m_pChild->m_eConfigured, HX::Device_Basic::CONFIGURED_YES);
    // The heart-rate measurement's notifications were switched on with a Write Request.
    EXPECT_TRUE(m_sim.Saw("1213000100"));
    // Services without a handler were skipped without traffic: no included-service search for them.
    EXPECT_FALSE(m_sim.Saw("080c000f000228"));
    EXPECT_TRUE(m_sim.Saw("08010005000228"));
    EXPECT_EQ(pNode->m_sManufacturer, "Test Manufacturer");
    EXPECT_FALSE(LinesWith("BLEJob_ConfigDevice::Run bleConfigStepGetIncludedServices skipping unknown").empty());
    EXPECT_TRUE(LinesWith("BLEJob_ConfigDevice::ReportPairingStatus ble_reconfig_node status 4").size() == 1u);

    // Known now: a second run skips the discovery (step 2 goes straight to step 3) and, the node
    // still connected, does not wait for a connection.
    m_sim.Control("{\"cmd\":\"clear\"}");
    const size_t iBefore = Steps().size();
    EXPECT_EQ(RunToEnd(new BLEJob_ConfigDevice(pNode, "ble_config_job_loop", false)), Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_FALSE(m_sim.Saw("100100ffff0028"));
    EXPECT_GT(Steps().size(), iBefore);
    EXPECT_FALSE(LinesWith("BLEJob_ConfigDevice::Run bleConfigStepGetPrimaryServices 1").empty());
    // Polling off: the poll job still ran, and step 8 went on at once.
    EXPECT_FALSE(LinesWith("ble_config_job_loop Polling is disabled").empty());
}

TEST_F(ConfigJobTest, PairingJobReportsItsProgressAndAsksForAReload)
{
    Start();
    const std::string sAddress = "C4:7C:8D:6A:0B:01";
    // An address no device has: a node of the job's own (no engine here, so no device is made).
    m_pBluetooth->m_pBluetoothDeviceTable->Clear();
    auto* pJob = new BLEJob_ConfigDevice(Handler(), "ble_add", "", sAddress, true, 5);
    EXPECT_EQ(RunToEnd(pJob), Job::JOBSTATUS_SUCCESSFUL);
    const std::vector<int> statuses = {1, 2, 3, 4};
    EXPECT_EQ(PairingStatuses(), statuses);
    EXPECT_FALSE(LinesWith("BLEJob_ConfigDevice new device C4:7C:8D:6A:0B:01").empty());
    EXPECT_FALSE(LinesWith("BluetoothJobHandler::QuitAfterThisJob 1/0 new ble device").empty());
    // The node without a device stays the job's: the table does not take it.
    EXPECT_EQ(TableNode(), nullptr);
    EXPECT_EQ(Handler()->m_cBlinking, 'X');
}

TEST_F(ConfigJobTest, BadAddressFailsThePairing)
{
    Start();
    EXPECT_EQ(RunToEnd(new BLEJob_ConfigDevice(Handler(), "ble_add", "", "C4:7C:8D:6A:0B", false, 5)),
              Job::JOBSTATUS_FAILED);
    EXPECT_FALSE(LinesWith("BLEJob_ConfigDevice bad ble mac C4:7C:8D:6A:0B").empty());
    const std::vector<int> statuses = {1, 2, 2};
    EXPECT_EQ(PairingStatuses(), statuses);
    EXPECT_EQ(Handler()->m_cBlinking, 1);
}

TEST_F(ConfigJobTest, SilentDiscoveryTimesOutAndFailsOnTheThirdTry)
{
    KolderClock::Freeze(KolderClock::Now());
    Start();
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":1,\"fault\":\"silent\"}");
    BluetoothNode* pNode = TableNode();
    auto* pJob = new BLEJob_ConfigDevice(pNode, "ble_reconfig_node", true);
    const int iID = pJob->m_iJobID;
    Handler()->AddJob(pJob, false, false);
    for (int i = 0; i < 3 && !Job::IsDone(Status(iID)); ++i)
    {
        ASSERT_TRUE(hxtest::WaitFor([&] { return LinesWith("BLEJob_ConfigDevice::Run bleConfigStepGetPrimaryServices 0").size() > size_t(i); }));
        ASSERT_TRUE(hxtest::WaitFor([&] { return Status(iID) == Job::JOBSTATUS_WAITING; }));
        KolderClock::Advance(5000);
        ASSERT_TRUE(hxtest::WaitFor([&] { return LinesWith("TIMEOUT!").size() > size_t(i); }));
    }
    EXPECT_TRUE(hxtest::WaitFor([&] { return Status(iID) == Job::JOBSTATUS_FAILED; }));
    EXPECT_EQ(LinesWith("TIMEOUT!").size(), 3u);
    EXPECT_FALSE(LinesWith("BLEJob_ConfigDevice::Run max retries reached").empty());
    EXPECT_EQ(m_pChild->m_eConfigured, HX::Device_Basic::CONFIGURED_FAILED);
    EXPECT_NE(List("LastConfigAttempt"), "");
}

TEST_F(ConfigJobTest, LinkDroppingMidStepFailsTheJob)
{
    Start();
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":1,\"fault\":\"silent\"}");
    auto* pJob = new BLEJob_ConfigDevice(TableNode(), "ble_reconfig_node", true);
    const int iID = pJob->m_iJobID;
    Handler()->AddJob(pJob, false, false);
    ASSERT_TRUE(hxtest::WaitFor([&] { return !LinesWith("bleConfigStepGetPrimaryServices 0").empty(); }));
    m_sim.Control("{\"cmd\":\"close\"}");
    EXPECT_TRUE(hxtest::WaitFor([&] { return Status(iID) == Job::JOBSTATUS_FAILED; }));
    EXPECT_FALSE(LinesWith("BLEJob_ConfigDevice::Disconnected Aborting Disconnected").empty());
}

TEST_F(ConfigJobTest, SendCommandWritesAndWaitsForItsAnswer)
{
    Start();
    BluetoothNode* pNode = TableNode();
    // A write command without an expected answer: done on the run after its start.
    unsigned char data[] = {0x01, 0x02, 0x03};
    BluetoothCommand* pWrite = BluetoothCommand::CreateCommandCharacteristicWriteCommand(pNode, 0x002a, data, 3);
    EXPECT_EQ(RunToEnd(new BLEJob_SendCommand(pNode, pWrite, "ble_char-write-cmd", false, 10, 3)),
              Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_TRUE(m_sim.Saw("522a00010203"));

    // With an expected answer on 0x0023: a notification on another handle is refused, a malformed
    // one is refused by the answer's function, the right one completes the job.
    Answer answer;
    BluetoothCommand* pAsk = BluetoothCommand::CreateCommandCharacteristicWriteCommand(pNode, 0x002a, data, 3);
    pAsk->AddExpectedResponseFunction(new HX::BluetoothNode_ExpectedResponse(0x0023, &Answer::Check, &answer));
    auto* pJob = new BLEJob_SendCommand(pNode, pAsk, "ble_node " + std::string(kAddress), false, 10, 3);
    const int iID = pJob->m_iJobID;
    Handler()->AddJob(pJob, false, false);
    ASSERT_TRUE(hxtest::WaitFor([&] { return m_sim.Saw("522a00010203") && Status(iID) == Job::JOBSTATUS_WAITING; }));
    m_sim.Control("{\"cmd\":\"notify\",\"handle\":38,\"value\":\"ab01\"}");
    EXPECT_TRUE(hxtest::WaitFor([&] { return !LinesWith("expected response for handler 0026 is null").empty(); }));
    m_sim.Control("{\"cmd\":\"notify\",\"handle\":35,\"value\":\"ab\"}");
    EXPECT_TRUE(hxtest::WaitFor([&] { return !LinesWith("expected response for handler 0023 failed").empty(); }));
    EXPECT_EQ(Status(iID), Job::JOBSTATUS_WAITING);
    m_sim.Control("{\"cmd\":\"notify\",\"handle\":35,\"value\":\"ab01\"}");
    EXPECT_TRUE(hxtest::WaitFor([&] { return Status(iID) == Job::JOBSTATUS_SUCCESSFUL; }));
    EXPECT_EQ(answer.iCalls.load(), 2);
}

TEST_F(ConfigJobTest, FailingCompletionIsRetriedThreeTimes)
{
    KolderClock::Freeze(KolderClock::Now());
    Start();
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":42,\"fault\":\"error05\"}");
    BluetoothNode* pNode = TableNode();
    unsigned char data[] = {0x07};
    BluetoothCommand* pWrite = BluetoothCommand::CreateCommandCharacteristicWriteRequest(pNode, 0x002a, data, 1);
    // The maximum given is shown, the limit stays 3.
    auto* pJob = new BLEJob_SendCommand(pNode, pWrite, "ble_char-write-req", false, 10, 7);
    const int iID = pJob->m_iJobID;
    Handler()->AddJob(pJob, false, false);
    for (int i = 0; i < 3 && !Job::IsDone(Status(iID)); ++i)
    {
        ASSERT_TRUE(hxtest::WaitFor([&] { return LinesWith("Receive callback received status 0").size() > size_t(i) &&
                                         Status(iID) == Job::JOBSTATUS_WAITING; }));
        KolderClock::Advance(10000);
        ASSERT_TRUE(hxtest::WaitFor([&] { return LinesWith("TIMEOUT Retries").size() > size_t(i); }));
    }
    EXPECT_TRUE(hxtest::WaitFor([&] { return Status(iID) == Job::JOBSTATUS_FAILED; }));
    EXPECT_EQ(LinesWith("Max Retries Reached: 3/7").size(), 1u);
}

TEST_F(ConfigJobTest, ConfigureFirstWaitsForTheConfigurationJob)
{
    Start();
    BluetoothNode* pNode = TableNode();
    ASSERT_FALSE(pNode->m_bConnected);
    unsigned char data[] = {0x09};
    BluetoothCommand* pWrite = BluetoothCommand::CreateCommandCharacteristicWriteRequest(pNode, 0x002a, data, 1);
    auto* pJob = new BLEJob_SendCommand(pNode, pWrite, "ble_childcmd node", true, 10, 3);
    pJob->m_cPriority_set(40);
    EXPECT_EQ(RunToEnd(pJob), Job::JOBSTATUS_SUCCESSFUL);
    const std::vector<std::string> lines = LinesWith("Job::m_cPriority_set");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ble_config_first"), std::string::npos);
    EXPECT_NE(lines[0].find("now 39"), std::string::npos);
    EXPECT_TRUE(m_sim.Saw("122a0009"));
    EXPECT_EQ(LinesWith("BLEJob_ConfigDevice::ReportPairingStatus ble_config_first status 4").size(), 1u);
}

TEST_F(ConfigJobTest, CompletionForADroppedCommandIsOnlyLogged)
{
    Start();
    BluetoothNode* pNode = TableNode();
    BluetoothCommand* pCommand = BluetoothCommand::CreateCommandCharacteristicReadByHandler(pNode, 3);
    BLEJob_SendCommand job(pNode, pCommand, "ble_char-read-hnd", false, 10, 3);
    BluetoothCommand* pOther = BluetoothCommand::CreateCommandCharacteristicReadByHandler(pNode, 5);
    BluetoothCommand* pGone = pOther;
    BluetoothCommand::DeleteCommand(pNode, pOther, false);
    job.Receive(true, pGone);
    EXPECT_EQ(LinesWith("BLEJob_SendCommand::Receive command").size(), 1u);
    EXPECT_FALSE(job.m_bAcknowledged);
    EXPECT_FALSE(BLEJob_SendCommand::CallbackHandler(true, nullptr, pCommand, &job, nullptr));
    EXPECT_FALSE(LinesWith("node mismatch").empty());
}
