// The device table and its attribute records, and the LE scan job against the simulated
// controller (hcisim.py), run on the test thread as the handler's thread would run it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Bluetooth/Jobs/BLEJob_Scan.h"
#include "Bluetooth/Gatt/BluetoothAttribute.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/tests/BluetoothNodeFixture.h"
#include "tests/blesim/BleSim.h"

using HX::BLEJob_Scan;
using HX::BluetoothDeviceTable;
using HX::BluetoothNode;
using nsJobHandler::Job;

namespace
{
// A node that tells when it is deleted.
class TrackedNode : public BluetoothNode
{
public:
    TrackedNode(HX::Bluetooth* pBluetooth, const char* sAddress, bool* pDeleted)
        : BluetoothNode(pBluetooth, sAddress, false), m_pDeleted(pDeleted)
    {
    }
    ~TrackedNode() override { *m_pDeleted = true; }
    bool* m_pDeleted;
};

std::string Hex(const std::string& s)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s)
    {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}
}  // namespace

TEST_F(BluetoothNodeTest, DeviceTableKeysNodesByUpperCaseAddress)
{
    BluetoothDeviceTable* pTable = m_pBluetooth->m_pBluetoothDeviceTable;
    bool bFirstGone = false, bSecondGone = false;
    auto* pFirst = new TrackedNode(m_pBluetooth, "c4:7c:8d:6a:0b:09", &bFirstGone);
    pTable->Add(pFirst);
    EXPECT_TRUE(pTable->exist("C4:7C:8D:6A:0B:09"));
    EXPECT_TRUE(pTable->exist("c4:7C:8d:6a:0B:09"));
    EXPECT_FALSE(pTable->exist("C4:7C:8D:6A:0B:08"));
    EXPECT_EQ(pTable->FindNode("C4:7C:8D:6A:0B:09"), pFirst);
    bdaddr_t ba;
    str2ba("C4:7C:8D:6A:0B:09", &ba);
    EXPECT_EQ(pTable->FindNode(ba), pFirst);

    // Adding the same node again keeps it; another node under the address replaces and deletes it.
    pTable->Add(pFirst);
    EXPECT_FALSE(bFirstGone);
    auto* pSecond = new TrackedNode(m_pBluetooth, "C4:7C:8D:6A:0B:09", &bSecondGone);
    pTable->Add(pSecond);
    EXPECT_TRUE(bFirstGone);
    EXPECT_EQ(pTable->FindNode("c4:7c:8d:6a:0b:09"), pSecond);
    EXPECT_EQ(pTable->m_mapNodes.size(), 1u);
    EXPECT_EQ(LinesWith("BluetoothDeviceTable::add BluetoothNode C4:7C:8D:6A:0B:09 already existed").size(), 2u);

    pTable->Add(nullptr);
    EXPECT_FALSE(pTable->exist(static_cast<BluetoothNode*>(nullptr)));
    EXPECT_EQ(LinesWith("BluetoothDeviceTable::add no BluetoothNode").size(), 2u);

    pTable->m_mapScanResults["AA:BB:CC:DD:EE:FF"] = "kept";
    pTable->Clear();
    EXPECT_TRUE(bSecondGone);
    EXPECT_TRUE(pTable->m_mapNodes.empty());
    EXPECT_EQ(pTable->m_mapScanResults.size(), 1u);
}

TEST_F(BluetoothNodeTest, DeviceTableLoadSkipsChildrenWithoutRunTimePart)
{
    HX::Device_Basic bare(nullptr, 3, nullptr);
    bare.m_sID = "C4:7C:8D:6A:0B:03";
    m_pNetwork->m_hxc_Device_Basic_children.Assign(&bare, 3, nullptr, false, 0);
    m_pNetwork->m_hxc_Device_Basic_children.Assign(m_pChild, 2, nullptr, false, 0);
    BluetoothDeviceTable* pTable = m_pBluetooth->m_pBluetoothDeviceTable;
    EXPECT_TRUE(pTable->Load());
    EXPECT_EQ(LinesWith("BluetoothDeviceTable::Load Device Basic without Device_Hubrix").size(), 1u);
    ASSERT_EQ(pTable->m_mapNodes.size(), 1u);
    BluetoothNode* pNode = pTable->FindNode("c4:7c:8d:6a:0b:01");
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(m_pChildHubrix->m_pBluetoothNode, pNode);
    // A second load replaces the node and keeps the device bound to the new one.
    EXPECT_TRUE(pTable->Load());
    EXPECT_NE(m_pChildHubrix->m_pBluetoothNode, nullptr);
    EXPECT_EQ(m_pChildHubrix->m_pBluetoothNode, pTable->FindNode("C4:7C:8D:6A:0B:01"));
    pTable->Clear();
    EXPECT_EQ(m_pChildHubrix->m_pBluetoothNode, nullptr);
}

TEST(BluetoothAttribute, TableReplacesByHandle)
{
    HX::BluetoothAttributeTable table;
    bt_uuid_t uuid;
    bt_uuid16_create(&uuid, 0x2A00);
    const uint8_t value[] = {1, 2, 3};
    EXPECT_FALSE(HX::AddAttribute(table, nullptr));
    EXPECT_FALSE(HX::AddAttribute(table, new HX::BluetoothAttribute(3, uuid, value, 3)));
    auto* pNew = new HX::BluetoothAttribute(3, uuid, value, 2);
    EXPECT_TRUE(HX::AddAttribute(table, pNew));
    EXPECT_EQ(HX::FindAttribute(table, 3), pNew);
    EXPECT_EQ(HX::FindAttribute(table, 3)->m_iSize, 2u);
    EXPECT_EQ(HX::FindAttribute(table, 4), nullptr);
    HX::ClearAttributes(table);
    EXPECT_TRUE(table.empty());
}

class ScanJobTest : public BluetoothNodeTest
{
protected:
    void SetUp() override
    {
        BluetoothNodeTest::SetUp();
        m_pBluetooth->m_iHCIDevice = 0;
        m_pBluetooth->m_sHCIDevice = "hci0";
    }
    void TearDown() override
    {
        m_sim.Stop();
        BluetoothNodeTest::TearDown();
    }

    // A scan of iSeconds with eFilter against the script; the job, done.
    std::unique_ptr<BLEJob_Scan> Scan(const std::string& sScript, int iSeconds,
                                      BLEJob_Scan::DiscoveryFilter eFilter = BLEJob_Scan::DiscoveryFilter_All)
    {
        EXPECT_TRUE(m_sim.Start(m_sDir, sScript));
        std::unique_ptr<BLEJob_Scan> pJob(
            new BLEJob_Scan(m_pBluetooth->m_pBluetoothJobHandler, "ble_scan", "", nullptr, iSeconds, eFilter));
        pJob->Run();
        return pJob;
    }

    std::map<std::string, std::string>& Results() { return m_pBluetooth->m_pBluetoothDeviceTable->m_mapScanResults; }

    // Until the simulated controller has sent an advertising report (an LE meta event), for at most
    // 30 s; true when it has.
    bool WaitForAdvertising()
    {
        for (int i = 0; i < 3000; ++i)
        {
            for (const std::string& s : m_sim.Log())
                if (s.compare(0, 8, "out 043e") == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Until the scan has listed sAddress (its log line), for at most 30 s; true when it has.
    bool WaitForListed(const std::string& sAddress)
    {
        for (int i = 0; i < 3000; ++i)
        {
            if (!LinesWith("added new device found " + sAddress).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // How long a scan lasts in the tests whose script sends within its first 200 ms: the reports
    // come after the scan's start, and a loaded machine may run the simulator late.
    static constexpr int kScanSeconds = 3;

    hxtest::HciSim m_sim;
};

// One advertiser script, one table of what the results hold.
TEST_F(ScanJobTest, FirstNamesOfUnpairedAdvertisersAreListed)
{
    const std::string s29(29, 'n'), s30(30, 'x');
    m_pBluetooth->m_pBluetoothDeviceTable->Add(new BluetoothNode(m_pBluetooth, "c4:7c:8d:6a:0b:0a", false));
    const std::string sScript = R"({"events": [
        {"at": 0, "address": "C4:7C:8D:6A:0B:01", "ad": [["01", "06"]]},
        {"at": 50, "address": "C4:7C:8D:6A:0B:01", "ad": [["01", "06"], ["09", ")" + Hex("Thermo") + R"("]]},
        {"at": 100, "address": "C4:7C:8D:6A:0B:01", "ad": [["09", ")" + Hex("Other") + R"("]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:0A", "ad": [["09", ")" + Hex("Paired") + R"("]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:02", "ad": [["08", ")" + Hex(s29) + R"("]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:03", "ad": [["09", ")" + Hex(s30) + R"("]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:04", "ad": [["09", ")" + Hex("NoFlags") + R"("]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:05", "ad": [],
         "also": [["C4:7C:8D:6A:0B:06", [["09", ")" + Hex("Second") + R"("]]]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:07", "ad": [["09", ")" + Hex("Cut") + R"("]], "truncate": 3},
        {"at": 150, "address": "C4:7C:8D:6A:0B:08", "ad": [["09", ")" + Hex("After") + R"("]]}
    ]})";
    auto pJob = Scan(sScript, kScanSeconds);
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
    const std::map<std::string, std::string> expected = {
        {"C4:7C:8D:6A:0B:01", "Thermo"},   {"C4:7C:8D:6A:0B:02", s29},
        {"C4:7C:8D:6A:0B:03", "(unknown)"}, {"C4:7C:8D:6A:0B:04", "NoFlags"},
        {"C4:7C:8D:6A:0B:05", ""},          {"C4:7C:8D:6A:0B:08", "After"},
    };
    EXPECT_EQ(Results(), expected);
    EXPECT_EQ(LinesWith("C4:7C:8D:6A:0B:0A Paired, already paired").size(), 1u);
    EXPECT_EQ(LinesWith("malformed event dropped").size(), 1u);
    // The command bytes: active, 0x0010/0x0010, public, accept all; enable with duplicate
    // filtering, then disable.
    const std::vector<std::string> commands = {"010b200701100010000000", "010c20020101", "010c20020001"};
    EXPECT_EQ(m_sim.Commands(), commands);
    EXPECT_EQ(m_pBluetooth->m_pBluetoothJobHandler->m_cBlinking, 1);
    EXPECT_TRUE(LinesWith("Advertising Incomming").size() >= 9u);
}

TEST_F(ScanJobTest, DiscoveryFiltersNeedTheFlags)
{
    struct Case
    {
        BLEJob_Scan::DiscoveryFilter eFilter;
        std::vector<std::string> vectListed;
    } cases[] = {
        {BLEJob_Scan::DiscoveryFilter_Limited, {"C4:7C:8D:6A:0B:01"}},
        {BLEJob_Scan::DiscoveryFilter_General, {"C4:7C:8D:6A:0B:01", "C4:7C:8D:6A:0B:02"}},
    };
    const std::string sScript = R"({"events": [
        {"at": 0, "address": "C4:7C:8D:6A:0B:01", "ad": [["01", "05"]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:02", "ad": [["01", "02"]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:03", "ad": [["01", "04"]]},
        {"at": 0, "address": "C4:7C:8D:6A:0B:04", "ad": [["09", "41"]]}
    ]})";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.eFilter));
        auto pJob = Scan(sScript, kScanSeconds, c.eFilter);
        EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
        std::vector<std::string> vectListed;
        for (auto& entry : Results())
            vectListed.push_back(entry.first);
        EXPECT_EQ(vectListed, c.vectListed);
    }
    EXPECT_EQ(LinesWith("Bluetooth::CheckReport fail to read flags -2").size(), 2u);
}

TEST_F(ScanJobTest, ReadErrorFailsTheScanAndKeepsWhatItFound)
{
    auto pJob = Scan(R"({"events": [
        {"at": 0, "address": "C4:7C:8D:6A:0B:01", "ad": [["09", "41"]]},
        {"at": 100, "close": true}
    ]})",
                     5);
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_FAILED);
    EXPECT_EQ(pJob->m_sNotes_get(), "scan cut short");
    EXPECT_EQ(Results().size(), 1u);
    EXPECT_EQ(LinesWith("GetAdvertising error 3").size(), 1u);
}

TEST_F(ScanJobTest, EndsSoonAfterItsDurationOrAStop)
{
    // The bounds are generous (a loaded machine runs late); a loop that ignored its duration or a
    // stop would run the whole 30 s of the scans below, or never end without traffic.
    using Clock = std::chrono::steady_clock;
    auto MsSince = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    // No traffic at all: the loop still ends after its duration.
    auto tStart = Clock::now();
    auto pJob = Scan(R"({"events": []})", 2);
    auto iMs = MsSince(tStart);
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_GE(iMs, 2000);
    EXPECT_LT(iMs, 15000);

    // A stop from another thread, once the scan has listed the advertising device (on a loaded
    // machine the first reports can be on the line well before the scan has read one).
    ASSERT_TRUE(m_sim.Start(m_sDir, R"({"events": [
        {"at": 0, "every": 20, "count": 100000, "address": "C4:7C:8D:6A:0B:01", "ad": [["09", "41"]]}]})"));
    BLEJob_Scan job(m_pBluetooth->m_pBluetoothJobHandler, "ble_scan", "", nullptr, 30,
                    BLEJob_Scan::DiscoveryFilter_All);
    Clock::time_point tStopped;
    std::thread stopper([&] {
        EXPECT_TRUE(WaitForListed("C4:7C:8D:6A:0B:01"));
        tStopped = Clock::now();
        job.Stop();
    });
    job.Run();
    stopper.join();
    iMs = MsSince(tStopped);
    EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_LT(iMs, 15000);
    EXPECT_EQ(Results().size(), 1u);

    // An abort likewise, and the job stays Aborted.
    ASSERT_TRUE(m_sim.Start(m_sDir, R"({"events": [
        {"at": 0, "every": 20, "count": 100000, "address": "C4:7C:8D:6A:0B:01", "ad": [["09", "41"]]}]})"));
    BLEJob_Scan aborted(m_pBluetooth->m_pBluetoothJobHandler, "ble_scan", "", nullptr, 30,
                        BLEJob_Scan::DiscoveryFilter_All);
    std::thread aborter([&] {
        EXPECT_TRUE(WaitForAdvertising());
        tStopped = Clock::now();
        aborted.Abort(false);
    });
    aborted.Run();
    aborter.join();
    iMs = MsSince(tStopped);
    EXPECT_EQ(aborted.m_eJobStatus, Job::JOBSTATUS_ABORTED);
    EXPECT_LT(iMs, 15000);
    EXPECT_EQ(m_pBluetooth->m_pBluetoothJobHandler->m_cBlinking, 1);
}

TEST_F(ScanJobTest, RefusedCommandsFailTheScan)
{
    auto pJob = Scan(R"({"events": [], "status": {"200b": 18}})", 1);
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_FAILED);
    EXPECT_EQ(LinesWith("BLEJob_Scan::Run Set scan parameters failed").size(), 1u);
    m_sim.Stop();
    // No controller at all.
    BLEJob_Scan job(m_pBluetooth->m_pBluetoothJobHandler, "ble_scan", "", nullptr, 1,
                    BLEJob_Scan::DiscoveryFilter_All);
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, Job::JOBSTATUS_FAILED);
    EXPECT_EQ(LinesWith("BLEJob_Scan::Run could not open device 0 hci0").size(), 1u);
}

// Random controller bytes: every event is either used or dropped, never read past its end (the
// sanitizers watch).
TEST_F(ScanJobTest, RandomEventBytesAreDroppedWithoutHarm)
{
    auto pJob = Scan(R"({"events": [{"at": 0, "random": 400, "seed": 7},
                                    {"at": 200, "random": 400, "seed": 11}]})",
                     kScanSeconds);
    EXPECT_TRUE(pJob->IsDone());
    EXPECT_FALSE(LinesWith("malformed event dropped").empty());
}
