// The heal's stress test: the health score from a node's step records, and the order of the
// steps the stage queues per node.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ZWave/Node/CommandClassInfo.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/tests/HealStressRecords.h"
#include "ZWave/tests/ZWaveManagerFixture.h"

namespace
{
using namespace zwtest;
using HX::HealNetworkStressTest;
using HX::HealStressScore;
using HX::ZWaveNode;

TEST(ZWaveHealScoreTest, TheHealthScoreFollowsPointsAndBonus)
{
    const struct
    {
        const char* sCase;
        std::vector<int> nop, get, secure, info;
        bool bSecure, bNoBasicGet;
        int iPoints, iS, iF, iScore;
    } rows[] = {
        {"all answered in 0.3 s", {300, 300}, {300, 300}, {}, {300, 300}, false, false, 3, 6, 0, 5},
        {"one Basic Get lost", {300, 300}, {300, -1}, {}, {300, 300}, false, false, 2, 5, 1, 2},
        {"nothing answered", {-1, -1}, {-1, -1}, {}, {-1, -1}, false, false, 0, 0, 6, 0},
        {"6 of 10 NOP", {1, 1, 1, 1, 1, 1, -1, -1, -1, -1}, {}, {}, {}, false, false, 0, 6, 4, 1},
        {"secure Basic Get 1.5 s, at most 3 s", {}, {0, 3000}, {}, {}, true, false, 1, 2, 0, 3},
        {"plain Basic Get 1.5 s, at most 3 s", {}, {0, 3000}, {}, {}, false, false, 0, 2, 0, 2},
        {"X: Basic Get from the NOP figures", {300, 300}, {-1, -1}, {}, {}, false, true, 2, 2, 0, 4},
        {"without X the lost Basic Gets count", {300, 300}, {-1, -1}, {}, {}, false, false, 1, 2, 2, 1},
        {"security steps give no point", {}, {}, {300, 300}, {}, true, false, 0, 2, 0, 2},
        {"no records", {}, {}, {}, {}, false, false, 0, 0, 0, 0},
    };
    for (const auto& row : rows)
    {
        std::list<HealNetworkStressTest*> list;
        AddStressRecords(list, 0, row.nop);
        AddStressRecords(list, 1, row.get);
        AddStressRecords(list, 2, row.secure);
        AddStressRecords(list, 3, row.info);
        const HealStressScore score = HealStressScore::Compute(list, row.bSecure, row.bNoBasicGet);
        EXPECT_EQ(score.m_iPoints, row.iPoints) << row.sCase;
        EXPECT_EQ(score.m_iSuccesses, row.iS) << row.sCase;
        EXPECT_EQ(score.m_iFailures, row.iF) << row.sCase;
        EXPECT_EQ(score.m_iScore, row.iScore) << row.sCase;
        for (HealNetworkStressTest* p : list)
            delete p;
    }
    // The figures of a kind: total, successes, average and maximum of the successful ones.
    std::list<HealNetworkStressTest*> list;
    AddStressRecords(list, 0, {200, 400, -1, 600});
    const HealStressScore score = HealStressScore::Compute(list, false, false);
    EXPECT_EQ(score.m_aFigures[0].m_iTotal, 4);
    EXPECT_EQ(score.m_aFigures[0].m_iSuccess, 3);
    EXPECT_EQ(score.m_aFigures[0].Percent(), 75);
    EXPECT_NEAR(score.m_aFigures[0].m_dAvg, 0.4, 1e-9);
    EXPECT_NEAR(score.m_aFigures[0].m_dMax, 0.6, 1e-9);
    for (HealNetworkStressTest* p : list)
        delete p;
}

class ZWaveHealStressTest : public ZWaveManagerTest
{
};

TEST_F(ZWaveHealStressTest, EachListeningNodeGetsItsStepsInOrder)
{
    // Node 2 sleeps (first, and skipped), 3 polls no Basic Get, 4 is securely included.
    std::string sOthers;
    for (int iNode : {2, 3, 4})
        sOthers += ",{\"id\":" + std::to_string(100 + iNode) + ",\"name\":\"N" + std::to_string(iNode) +
                   "\",\"id_parent\":1,\"altid\":\"" + std::to_string(iNode) +
                   "\",\"device_file\":\"D_BinaryLight1.xml\"}";
    Make({State(kNetwork, "LimitNeighbors", "1")}, 12, sOthers);
    HX::ZWaveJobHandler* pManager = Manage();
    pManager->m_cNodeID = 1;
    for (int iNode : {2, 3, 4})
        pManager->m_mapZWaveNode_ByID[uint8_t(iNode)] = ZWaveNode::GetZWaveNode(
            pManager, m_pEngine->m_hxc_Device_Hubrix_Find(100 + iNode), uint8_t(iNode), iNode == 2 ? 0x53 : 0xD3,
            iNode == 2 ? 0x00 : 0x1C, 0, 4, 0x10, 0x01, nullptr);
    Device(103)->SetVariable("urn:domovia-com:serviceId:ZWaveDevice1", "PollCommands", "X");
    ZWaveNode* pSecure = pManager->m_mapZWaveNode_ByID[4];
    pSecure->m_bIsSecure = true;
    pSecure->m_mapCommandClasses[0x98] = new HX::CommandClassInfo(0x98, HX::CommandClass_Plain);

    auto pHeal = std::make_unique<HX::ZWJob_HealNetwork>(pManager, nullptr, "heal network", 0, 1, false, false, 0, 7, 7);
    ASSERT_EQ(pHeal->m_iStage, 7);
    // Node information is taken away only while the stress test runs.
    std::vector<uint8_t> nif = {0x84, 3, 3, 4, 0x10, 0x01};
    HX::ZW_ApplicationUpdate update(pManager, "nif", 0, nif.data(), unsigned(nif.size()));
    pHeal->m_iStage = 6;
    EXPECT_FALSE(pHeal->ReceivedFrame(&update));
    pHeal->m_iStage = 7;
    EXPECT_TRUE(pHeal->ReceivedFrame(&update));

    std::vector<std::string> vectSteps;
    for (int i = 0; i < 20 && !pHeal->IsDone(); ++i)
    {
        pHeal->Run();
        if (pHeal->m_pZWJob_Base_Current)
        {
            const std::string& s = pHeal->m_pZWJob_Base_Current->m_sName;
            vectSteps.push_back(s.substr(0, s.find(" N:")));
        }
    }
    EXPECT_TRUE(pHeal->IsDone());
    EXPECT_EQ(vectSteps, (std::vector<std::string>{"heal_noptest 3", "gnd_heal_stress 3", "heal_noptest 4",
                                                   "heal_basic_get 4", "heal_secure_commands 4",
                                                   "gnd_heal_stress 4"}));
    // Steps not ended when read count as failed.
    EXPECT_EQ(pHeal->m_mapHealNetworkStressTest[pManager->m_mapZWaveNode_ByID[3]].size(), 2u);
    const auto& records = pHeal->m_mapHealNetworkStressTest[pSecure];
    ASSERT_EQ(records.size(), 4u);
    int iStep = 0;
    for (const HealNetworkStressTest* p : records)
    {
        EXPECT_EQ(p->m_iStep, iStep++);
        EXPECT_FALSE(p->m_bSuccess);
    }
    EXPECT_EQ(pHeal->m_mapHealNetworkStage[7].m_listMessages.back().second, "Stress test Done");

    // No cycles: over at once.
    auto pNone = std::make_unique<HX::ZWJob_HealNetwork>(pManager, nullptr, "heal network", 0, 0, false, false, 0, 7, 7);
    pNone->Run();
    EXPECT_TRUE(pNone->IsDone());
    EXPECT_EQ(pNone->m_mapHealNetworkStage[7].m_listMessages.back().second, "No stress test");
}
}  // namespace
