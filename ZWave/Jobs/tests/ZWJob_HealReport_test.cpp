// The heal's repair report: the report file and its copy against a golden text, the nodes'
// variables, the store script, a link at the report's name, and the report endpoint over HTTPS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Hubrix/Lua/tests/PluginServer.h"
#include "Devices/System_Message.h"
#include "KolderClock.h"
#include "StringUtils.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/tests/HealStressRecords.h"
#include "ZWave/tests/ZWaveManagerFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWJob_HealReport_test {

namespace
{
using namespace zwtest;
using HX::HealNetworkStressTest;
using HX::ZWaveNode;

const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
const char kReport[] = "/tmp/RepairReport_2024-03-05_9_07_41";

// 2024-03-05 09:07:41 local time.
time_t ReportTime()
{
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 41;
    t.tm_isdst = -1;
    return mktime(&t);
}

class ZWaveHealReportTest : public ZWaveManagerTest
{
protected:
    // Nodes 2, 3 and 5 (devices 102 "Hall", 103 "Lamp", 105 "A&B=C") and a heal over them that
    // stress-tested 3 and 5 and learned the neighbour lists of 5 ("2,3,", in 2.005 s) and 3 ("5,").
    void MakeHeal(bool bManualRoutes = false)
    {
        KolderClock::Freeze(ReportTime());
        std::string sOthers;
        for (const auto& d : std::vector<std::pair<int, std::string>>{{2, "Hall"}, {3, "Lamp"}, {5, "A&B=C"}})
            sOthers += ",{\"id\":" + std::to_string(100 + d.first) + ",\"name\":\"" + d.second +
                       "\",\"id_parent\":1,\"altid\":\"" + std::to_string(d.first) +
                       "\",\"device_file\":\"D_BinaryLight1.xml\"}";
        Make({}, 12, sOthers);
        HX::ZWaveJobHandler* pManager = Manage();
        pManager->m_cNodeID = 1;
        for (int iNode : {2, 3, 5})
            pManager->m_mapZWaveNode_ByID[uint8_t(iNode)] = ZWaveNode::GetZWaveNode(
                pManager, m_pEngine->m_hxc_Device_Hubrix_Find(100 + iNode), uint8_t(iNode), 0xD3, 0x1C, 0, 4, 0x10,
                0x01, nullptr);
        m_pNode3 = pManager->m_mapZWaveNode_ByID[3];
        m_pNode5 = pManager->m_mapZWaveNode_ByID[5];
        m_pHeal = std::make_unique<HX::ZWJob_HealNetwork>(pManager, nullptr, "heal network", 0, 1, false,
                                                          bManualRoutes, 0, 7, 7);
        m_pHeal->m_mapZWaveNode = {{3, m_pNode3}, {5, m_pNode5}};
        m_pHeal->m_mapHealNetworkRoutingInfo[m_pNode5] = {{2, 5000000}, "2,3,"};
        m_pHeal->m_mapHealNetworkRoutingInfo[m_pNode3] = {{1, 0}, "5,"};
        m_pHeal->m_mapNeighborUpdates[m_pNode5] = {{11, true}};
        // Node 3 answered everything in 0.3 s; node 5 lost one of its Basic Gets.
        AddStressRecords(m_pHeal->m_mapHealNetworkStressTest[m_pNode3], 0, {300, 300});
        AddStressRecords(m_pHeal->m_mapHealNetworkStressTest[m_pNode3], 1, {300, 300});
        AddStressRecords(m_pHeal->m_mapHealNetworkStressTest[m_pNode3], 3, {300, 300});
        AddStressRecords(m_pHeal->m_mapHealNetworkStressTest[m_pNode5], 0, {300, 300});
        AddStressRecords(m_pHeal->m_mapHealNetworkStressTest[m_pNode5], 1, {300, -1});
        AddStressRecords(m_pHeal->m_mapHealNetworkStressTest[m_pNode5], 3, {300, 300});
        m_pHeal->m_mapEdgeNodeProfile[5] = "route 3 ok\n";
        m_pHeal->m_mapHealNetworkStage.clear();
        HX::HealNetworkStage& stage = m_pHeal->m_mapHealNetworkStage[7];
        stage.m_tStarted = ReportTime() - 60;
        stage.m_tCompleted = ReportTime() - 1;
        stage.m_bSuccessful = true;
        stage.m_listMessages.emplace_back(ReportTime() - 30, "Stress test Done");
    }

    void TearDown() override
    {
        m_pHeal.reset();  // with its records
        ZWaveManagerTest::TearDown();
    }

    std::string NodeVar(int iDevice, const char* sVariable)
    {
        const char* s = Device(iDevice)->GetVariable(kZWaveDevice, sVariable, false);
        return s ? s : "(missing)";
    }

    // The device's messages, each as "<status> <text>".
    std::vector<std::string> Messages(int iDevice)
    {
        std::vector<std::string> vect;
        HX::hxc& messages = Device(iDevice)->m_hxc_System_Message;
        for (int i = 0; i < messages.m_iCount; ++i)
            if (auto* p = static_cast<HX::System_Message*>(messages.m_pPointers[i]))
                vect.push_back(std::to_string(p->m_iJobStatus) + " " + (p->m_szText ? p->m_szText : ""));
        return vect;
    }

    ZWaveNode* m_pNode3 = nullptr;
    ZWaveNode* m_pNode5 = nullptr;
    std::unique_ptr<HX::ZWJob_HealNetwork> m_pHeal;
};

TEST_F(ZWaveHealReportTest, TheReportItsCopyAndTheNodesVariables)
{
    MakeHeal();
    ASSERT_FALSE(HasFatalFailure());
    Recorder("/usr/bin/repair-store.sh");
    WriteRootFile("/etc/vesk/heal.in.progress", "4,0,1,0,0,0,0,0\n");
    m_pHeal->DumpResult(true);

    const std::string sAvg = "average of 0.300000 seconds and maximum of 0.300000 seconds\n";
    auto sAvgLine = [&](const std::string& sKind, int iSuccess)
    {
        return "  Test: " + sKind + " Sent 2 test frames and " + std::to_string(iSuccess) + " succeeded (" +
               std::to_string(iSuccess * 50) + "%) with " + sAvg;
    };
    const std::string sGolden =
        "2024-03-05 9:07:41 report for HealNetwork.  Successful: Y Updated net: N  mr_only:0 Job ID: " +
        m_pHeal->ToString() +
        "\n\n"
        "\n\n=======NEIGHBOR NODE UPDATES=======\n"
        "Node 3 Device 103 Lamp neighbor nodes updated 0 times (incomplete 0 in a row 0), woke up 0 times "
        "configured: NO\n"
        "Node 5 Device 105 A&B=C neighbor nodes updated 1 times (incomplete 0 in a row 1), woke up 0 times "
        "configured: NO\n"
        "\n\n=======STRESS TEST RESULT=======\n"
        "Node 3 Device 103 Lamp\n"
        "  Test: NOP Sent 2 test frames and 2 succeeded (100%) with " + sAvg +
        "  Test: Basic_Get Sent 2 test frames and 2 succeeded (100%) with " + sAvg +
        "  Test: Get Node Info  Sent 2 test frames and 2 succeeded (100%) with " + sAvg +
        "  --HEALTH SCORE: 5--\n"
        "Node 5 Device 105 A&B=C\n"
        "  Test: NOP Sent 2 test frames and 2 succeeded (100%) with " + sAvg +
        "  Test: Basic_Get Sent 2 test frames and 1 succeeded (50%) with " + sAvg +
        "  Test: Get Node Info  Sent 2 test frames and 2 succeeded (100%) with " + sAvg +
        "  --HEALTH SCORE: 2--\n"
        "\n\n=======NEIGHBOR NODE RESULT=======\n"
        "Node 3 Device 103 Lamp took 1.0 seconds to report neighbors: 5,\n"
        "Node 5 Device 105 A&B=C took 2.5000000 seconds to report neighbors: 2,3,\n"
        "\nInversely:\n"
        "Node 2 Device 102 Hall is seen by: 5,\n"
        "Node 3 Device 103 Lamp is seen by: 5,\n"
        "Node 5 Device 105 A&B=C is seen by: 3,\n"
        "\n\n=======EDGE NODE PROFILE=======\n\n"
        "\nNode: 5\nroute 3 ok\n"
        "\n\n=======DETAILED LOG=======\n"
        "--Stage #7 started: 2024-03-05 9:06:41 completed: 2024-03-05 9:07:40 successful: Y\n"
        "---2024-03-05 9:07:11 Stress test Done\n";
    EXPECT_EQ(ReadRootFile(kReport), sGolden);
    EXPECT_EQ(ReadRootFile("/tmp/log/vesk/RepairReport_2024-03-05_9_07_41.log"), sGolden);

    const std::string sNow = std::to_string(long(ReportTime()));
    EXPECT_EQ(NodeVar(103, "Health"), "5");
    EXPECT_EQ(NodeVar(105, "Health"), "2");
    EXPECT_EQ(NodeVar(103, "HealthDate"), sNow);
    EXPECT_EQ(NodeVar(105, "PollOk"), "");
    EXPECT_EQ(NodeVar(102, "NeighborsInverse"), "105,");
    EXPECT_EQ(NodeVar(103, "NeighborsInverse"), "105,");
    EXPECT_EQ(NodeVar(105, "NeighborsInverse"), "103,");
    EXPECT_EQ(Var("LastHeal"), sNow);
    // Per node: its neighbour-update line (keyed "Heal"), one line per kind of test, its neighbours
    // (4 successful, 2 failed).
    EXPECT_EQ(Messages(105), (std::vector<std::string>{
                                 "4 Node 5 Device 105 A&B=C neighbor nodes updated 1 times (incomplete 0 in a row 1), "
                                 "woke up 0 times configured: NO\n",
                                 "4 " + sAvgLine("NOP", 2), "2 " + sAvgLine("Basic_Get", 1),
                                 "4 " + sAvgLine("Get Node Info ", 2),
                                 "4 Node 5 Device 105 A&B=C took 2.5000000 seconds to report neighbors: 2,3,\n"}));
    EXPECT_EQ(Runs(), std::vector<std::string>{"repair-store.sh "});
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/etc/vesk/heal.in.progress"));

    // A link at the next report's name is not written through: that report takes the next name.
    std::filesystem::create_symlink(m_sDir + "/victim", m_sDir + kReport + "_1");
    m_pHeal->DumpResult(true);
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/victim"));
    EXPECT_EQ(ReadRootFile(std::string(kReport) + "_2"), sGolden);
    EXPECT_EQ(ReadRootFile("/tmp/log/vesk/RepairReport_2024-03-05_9_07_41_2.log"), sGolden);
}

TEST_F(ZWaveHealReportTest, TheEndpointGetsTheSummaryAndOneRequestPerNode)
{
    MakeHeal();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(hxtest::PreparePluginServer(m_sDir));
    hxtest::LocalHttpServer server;
    ASSERT_TRUE(hxtest::StartPluginServer(server, m_sDir));
    const std::string sRecord = m_sDir + "/srv/record.jsonl";
    WriteRootFile("/etc/vesk/vesk.conf", "CA_FILE=/etc/vesk/ca.pem\nHealReportURL=127.0.0.1:" +
                                             std::to_string(server.Port()) + "/\n");
    // The server's table keys a request by its path and first query value.
    const std::string sJobKey = "/add_heal.php:" + std::to_string(m_pEngine->m_iPK_AccessPoint);
    WriteRootFile("/srv/table.json", "{\"" + sJobKey + "\": \"OK:1234\", \"/add_heal_device.php:1234\": \"OK\"}");

    m_pHeal->DumpResult(true);
    EXPECT_EQ(m_pHeal->m_iHealID, 1234);
    const std::vector<std::string> vectJob = hxtest::RecordedPaths(sRecord, "/add_heal.php?");
    ASSERT_EQ(vectJob.size(), 1u);
    EXPECT_EQ(vectJob[0].rfind("/add_heal.php?PK_AccessPoint=", 0), 0u) << vectJob[0];
    EXPECT_NE(vectJob[0].find("&DateTime=" + StringUtils::URLEncode(StringUtils::SQLDateTime(
                                                  long(m_pHeal->m_tsCreated.tv_sec)))),
              std::string::npos)
        << vectJob[0];
    std::vector<std::string> vectDevices = hxtest::RecordedPaths(sRecord, "/add_heal_device.php?");
    ASSERT_EQ(vectDevices.size(), 2u);
    EXPECT_EQ(vectDevices[0].rfind("/add_heal_device.php?FK_Heal=1234&EK_Device=103&Description=Lamp&", 0), 0u)
        << vectDevices[0];
    EXPECT_NE(vectDevices[0].find("&NOPTotal=2&NOPSuccess=2&NOPAverage=300&NOPMax=300&"), std::string::npos);
    EXPECT_EQ(vectDevices[0].substr(vectDevices[0].size() - 9), "&Rating=5");
    // The device name stays one value of the query.
    const std::vector<std::string> vectItems = StringUtils::Split(vectDevices[1], "&");
    EXPECT_EQ(std::count(vectItems.begin(), vectItems.end(), "Description=A%26B%3DC"), 1) << vectDevices[1];
    EXPECT_EQ(vectDevices[1].substr(vectDevices[1].size() - 9), "&Rating=2");

    // Other answers leave the heal id 0.
    for (const char* sAnswer : {"OK:99999999999", "ERR:5", "OK:", "ok:7"})
    {
        WriteRootFile("/srv/table.json", "{\"" + sJobKey + "\": \"" + sAnswer + "\"}");
        m_pHeal->m_iHealID = 5;
        m_pHeal->LogJob();
        EXPECT_EQ(m_pHeal->m_iHealID, 0) << sAnswer;
    }

    // No answer to the summary: the node requests go with heal id 0, and the heal still succeeds.
    WriteRootFile("/srv/table.json", R"({"/add_heal_device.php:0": "OK"})");
    m_pHeal->m_iHealID = 0;
    m_pHeal->DumpResult(true);
    vectDevices = hxtest::RecordedPaths(sRecord, "/add_heal_device.php?");
    ASSERT_EQ(vectDevices.size(), 4u);
    EXPECT_EQ(vectDevices[2].rfind("/add_heal_device.php?FK_Heal=0&", 0), 0u) << vectDevices[2];
    server.Stop();
}

TEST_F(ZWaveHealReportTest, AManualRouteOnlyHealWritesTheReportAndSendsNothing)
{
    MakeHeal(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(hxtest::PreparePluginServer(m_sDir));
    hxtest::LocalHttpServer server;
    ASSERT_TRUE(hxtest::StartPluginServer(server, m_sDir));
    WriteRootFile("/etc/vesk/vesk.conf", "CA_FILE=/etc/vesk/ca.pem\nHealReportURL=127.0.0.1:" +
                                             std::to_string(server.Port()) + "/\n");
    m_pHeal->DumpResult(true);
    EXPECT_NE(ReadRootFile(kReport).find("mr_only:1"), std::string::npos);
    EXPECT_EQ(NodeVar(103, "Health"), "5");
    EXPECT_TRUE(hxtest::ReadRecord(m_sDir + "/srv/record.jsonl").empty());
    server.Stop();
}
}  // namespace

}  // namespace hxt_ZWJob_HealReport_test
