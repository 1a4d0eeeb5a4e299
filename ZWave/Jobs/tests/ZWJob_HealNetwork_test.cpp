// The network heal: the stages its settings call for and the progress file after each, the route
// search over a table of route tests, the neighbour-update rules, the battery wait, resuming and
// the controller memory patch. The heal runs step by step on a manager without thread; its
// sub-jobs stay queued, and a test ends them where it needs their outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Manager/ZWaveRouteList.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveScriptedLink.h"

namespace
{
using namespace zwtest;
using HX::ZWJob_HealNetwork;
using HX::ZWaveNode;
using nsJobHandler::Job;

// A job the heal must wait for while it is queued.
class ConfigureStandIn : public Job
{
public:
    ConfigureStandIn() : Job(nullptr, "configure", "", nullptr) {}
    std::string GetType() override { return "ZWJob_ConfigureNode"; }
};

class ZWaveHealTest : public ZWaveManagerTest
{
protected:
    // The network device 1 with these states, devices 100 + id for the nodes, and a manager whose
    // own node is 1 and which holds the nodes: listening routing nodes unless listed in battery.
    void Network(const std::vector<int>& vectNodes, const std::vector<std::string>& states = {},
                 const std::vector<int>& vectBattery = {})
    {
        std::string sOthers;
        for (int iNode : vectNodes)
            sOthers += ",{\"id\":" + std::to_string(100 + iNode) + ",\"name\":\"N" + std::to_string(iNode) +
                       "\",\"id_parent\":1,\"altid\":\"" + std::to_string(iNode) +
                       "\",\"device_file\":\"D_BinaryLight1.xml\"}";
        Make(states, 12, sOthers);
        ASSERT_FALSE(HasFatalFailure());
        Manage();
        m_pManager->m_cNodeID = 1;
        m_pManager->m_bUseMR = Var("UseMR") == "1";
        m_pManager->m_mapZWaveNode_ByID[1] = ZWaveNode::GetZWaveNode(m_pManager.get(), nullptr, 1, 0xD3, 0x1C, 0, 2,
                                                                      0x02, 0x01, nullptr);
        for (int iNode : vectNodes)
        {
            const bool bBattery = std::find(vectBattery.begin(), vectBattery.end(), iNode) != vectBattery.end();
            m_pManager->m_mapZWaveNode_ByID[uint8_t(iNode)] = ZWaveNode::GetZWaveNode(
                m_pManager.get(), m_pEngine->m_hxc_Device_Hubrix_Find(100 + iNode), uint8_t(iNode),
                bBattery ? 0x53 : 0xD3, bBattery ? 0x00 : 0x1C, 0, 4, 0x10, 0x01, nullptr);
        }
    }
    ZWaveNode* N(int iNode) { return m_pManager->m_mapZWaveNode_ByID[uint8_t(iNode)]; }

    std::unique_ptr<ZWJob_HealNetwork> Heal(ZWaveNode* pNode, int iMinutes, int iCycles, bool bConfigure,
                                            int iStart, int iStop, bool bManualOnly = false, int iRetry = 0)
    {
        std::unique_ptr<ZWJob_HealNetwork> pHeal(new ZWJob_HealNetwork(m_pManager.get(), pNode, "heal network",
                                                                        iMinutes, iCycles, bConfigure, bManualOnly,
                                                                        iRetry, iStart, iStop));
        pHeal->m_fnProfileRoute = [this](uint8_t* pRoute, ZWaveNode* pNode2, int, int& iTotal, int& iMax,
                                         int& iSuccesses, int& iAttempts, int&, int& iScore) {
            return Profile(pRoute, pNode2, iTotal, iMax, iSuccesses, iAttempts, iScore);
        };
        return pHeal;
    }

    // The route tests: "node:r1.r2.r3.r4" -> score; a missing entry passes with 50, a negative
    // score fails (no success in three attempts). Each test is recorded.
    bool Profile(uint8_t* pRoute, ZWaveNode* pNode, int& iTotal, int& iMax, int& iSuccesses, int& iAttempts,
                 int& iScore)
    {
        std::string sKey = std::to_string(pNode->m_cNodeID) + ":" + std::to_string(pRoute[0]) + "." +
                           std::to_string(pRoute[1]) + "." + std::to_string(pRoute[2]) + "." +
                           std::to_string(pRoute[3]);
        m_vectTested.push_back(sKey);
        auto it = m_mapScores.find(sKey);
        const int iWanted = it == m_mapScores.end() ? 50 : it->second;
        if (iWanted < 0)
        {
            iAttempts = 3;
            iSuccesses = 0;
            iScore = 0;
            return false;
        }
        iAttempts = iSuccesses = 10;
        iTotal = 1000;
        iMax = 150;
        iScore = iWanted;
        return true;
    }

    // Runs the heal until it is done or iMax runs were made; the stages it worked in, in order.
    // After each run the progress file must name the stage the heal is in (sPrefix: the values
    // before the stage, sSuffix: the stop stage).
    std::vector<int> RunToEnd(ZWJob_HealNetwork* pHeal, const std::string& sPrefix = "",
                              const std::string& sSuffix = "", int iMax = 400)
    {
        for (int i = 0; i < iMax && !pHeal->IsDone(); ++i)
        {
            pHeal->Run();
            if (!sPrefix.empty() && !pHeal->IsDone())
            {
                EXPECT_EQ(ReadRootFile("/etc/vesk/heal.in.progress"),
                          sPrefix + std::to_string(pHeal->m_iStage) + sSuffix);
            }
        }
        std::vector<int> stages;
        for (const auto& entry : pHeal->m_mapHealNetworkStage)
            stages.push_back(entry.first);
        return stages;
    }

    std::string RouteFile() { return ReadRootFile("/etc/vesk/route.data"); }
    std::string NodeVar(int iNode, const char* sVariable)
    {
        const char* s = Device(100 + iNode)->GetVariable("urn:domovia-com:serviceId:ZWaveDevice1", sVariable, false);
        return s ? s : "(missing)";
    }

    std::map<std::string, int> m_mapScores;
    std::vector<std::string> m_vectTested;
    std::vector<std::string> m_vectFiles;
};

TEST_F(ZWaveHealTest, TheStagesFollowTheSettingsAndTheProgressFileFollowsTheStages)
{
    const struct
    {
        const char* sLimit;  // LimitNeighbors
        const char* sUseMR;
        bool bConfigure;
        int iStart, iStop;
        bool bOneNode;
        std::vector<int> stages;
    } rows[] = {
        {"1", "1", true, 0, 0, false, {1, 2, 3, 4, 5, 6, 7}},
        {"1", "0", true, 0, 0, false, {1, 2, 3, 5, 6, 7}},
        {"1", "0", false, 0, 0, false, {1, 2, 3, 6, 7}},
        {"0", "1", false, 0, 0, false, {4, 6, 7}},
        {"0", "1", false, 2, 0, true, {4, 6, 7}},
        {"1", "1", false, 0, 3, false, {1, 2, 3}},
        {"1", "1", true, 2, 4, true, {2, 3, 4}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.sLimit) + "/" + row.sUseMR + " configure " + std::to_string(row.bConfigure) +
                     " " + std::to_string(row.iStart) + "-" + std::to_string(row.iStop) +
                     (row.bOneNode ? " node 2" : ""));
        Fresh();
        Network({2, 3}, {State(kNetwork, "LimitNeighbors", row.sLimit), State(kNetwork, "UseMR", row.sUseMR)});
        m_vectFiles.clear();
        auto pHeal = Heal(row.bOneNode ? N(2) : nullptr, 0, 2, row.bConfigure, row.iStart, row.iStop);
        const std::string sPrefix = std::string(row.bOneNode ? "2" : "0") + " 0 2 " +
                                    std::to_string(int(row.bConfigure)) + " 0 0 ";
        const std::string sSuffix = " " + std::to_string(row.iStop);
        EXPECT_EQ(ReadRootFile("/etc/vesk/heal.in.progress"), sPrefix + std::to_string(pHeal->m_iStage) + sSuffix);
        EXPECT_EQ(RunToEnd(pHeal.get(), sPrefix, sSuffix), row.stages);
        EXPECT_EQ(pHeal->m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(ReadRootFile("/etc/vesk/heal.in.progress"), "(none)") << "gone at the end";
        // A one-node heal leaves the network's device status alone.
        EXPECT_EQ(Pending(55), row.bOneNode ? 0 : 1);
        EXPECT_EQ(m_pManager->m_bHealing, true);
        pHeal.reset();
        EXPECT_EQ(m_pManager->m_bHealing, false);
    }
}

TEST_F(ZWaveHealTest, AWholeNetworkHealWaitsForConfigurationAndShowsItsStage)
{
    Network({2, 3}, {State(kNetwork, "LimitNeighbors", "1")});
    auto* pConfigure = new ConfigureStandIn();
    ASSERT_TRUE(m_pManager->AddJob(pConfigure));
    auto pHeal = Heal(nullptr, 0, 0, false, 0, 0);
    EXPECT_EQ(pHeal->m_iStage, 0);
    for (int i = 0; i < 3; ++i)
    {
        pHeal->Run();
        EXPECT_EQ(pHeal->m_iStage, 0);
        EXPECT_EQ(pHeal->m_eJobStatus, Job::JOBSTATUS_QUEUED);
        EXPECT_EQ(long(pHeal->m_tNextRunAttempt), long(KolderClock::Now() + 5));
    }
    // The configuration ends and leaves the queue.
    pConfigure->m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    m_pManager->DeleteJob(pConfigure);
    pHeal->Run();
    EXPECT_EQ(pHeal->m_iStage, 2) << "stage 1 skips without a SUC";
    pHeal->Run();
    ASSERT_NE(pHeal->m_pZWJob_Base_Current, nullptr);
    EXPECT_EQ(pHeal->StatusAsText(), "Heal stage 2 of 7  Neighbor Node Update for 2 - Pass 0 of 5");
    EXPECT_EQ(pHeal->m_pZWJob_Base_Current->m_sName, "heal_neighbor_node 2");
    EXPECT_EQ(int(pHeal->m_pZWJob_Base_Current->m_cPriority), int(pHeal->m_cPriority) - 1);
    EXPECT_EQ(Var("LastHeal"), "");
    EXPECT_EQ(pHeal->m_sNotes_get(), "Stage 2 of 7Pass 0/5 Updating neighbors for node 2");
}

TEST_F(ZWaveHealTest, TheRouteSearchTestsEachRouteOnceAndHandsTheBestToTheManager)
{
    // Every node's direct route is best.
    Network({2, 3, 4, 5}, {State(kNetwork, "UseMR", "1")}, {5});
    m_mapScores = {{"2:255.0.0.0", 12}, {"3:255.0.0.0", 13}, {"4:255.0.0.0", 14}, {"3:2.0.0.0", 300}};
    auto pHeal = Heal(nullptr, 0, 0, false, 0, 4);
    RunToEnd(pHeal.get());
    // Round 0: each listening node directly; round 1: through every valid edge; round 2 builds only
    // routes tested before and ends the search. The battery node is never tested.
    EXPECT_EQ(m_vectTested, (std::vector<std::string>{"2:255.0.0.0", "3:255.0.0.0", "4:255.0.0.0", "2:3.0.0.0",
                                                      "2:4.0.0.0", "3:2.0.0.0", "3:4.0.0.0", "4:2.0.0.0",
                                                      "4:3.0.0.0"}));
    EXPECT_EQ(pHeal->m_iRouteRound, 2);
    // Per node its direct link and one through each edge node, sorted by cost (300 handed over as
    // 254).
    EXPECT_EQ(RouteFile(), std::string("\x03"
                                       "\x02\x03\x00\x0c\x03\x32\x04\x32"
                                       "\x03\x03\x00\x0d\x04\x32\x02\xfe"
                                       "\x04\x03\x00\x0e\x02\x32\x03\x32",
                                       25));
    EXPECT_EQ(NodeVar(2, "AutoRoute"), "0-12,3-63,4-64,3.4-113");
    EXPECT_EQ(pHeal->m_mapEdgeNodeProfile[2].find(
                  "Edge node: 0 score: 12 route: 1->0.0.0.0->2 num hops: 0 Latency avg: 100 max: 150 success 10 of 10\n"
                  "Edge node: 3 score: 50 route: 1->3.0.0.0->2 num hops: 1"),
              0u);
    // Without Configure every listening node gets its return routes.
    KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
    EXPECT_TRUE(m_pManager->ContainsJobName("gnd_heal_arr 2"));
    EXPECT_TRUE(m_pManager->ContainsJobName("gnd_heal_arr 4"));
    EXPECT_FALSE(m_pManager->ContainsJobName("gnd_heal_arr 5"));
}

TEST_F(ZWaveHealTest, AFailedNodeKeepsNoListAndLimitNeighborsKeepsEdgesToNeighbours)
{
    // Node 4 listens frequently: no edge without beaming serves it, and its direct test fails.
    Network({2, 3, 4}, {State(kNetwork, "UseMR", "1"), State(kNetwork, "LimitNeighbors", "1")});
    N(4)->m_cCapability = 0x53;
    N(4)->m_cSecurity = 0x20;
    N(2)->m_cSecurity = 0x00;
    N(3)->m_cSecurity = 0x00;
    // Node 2 sees only 3; node 3 sees nobody listed, so any edge will do.
    N(2)->UpdateNeighbors("3");
    m_mapScores = {{"4:255.0.0.0", -1}};
    auto pHeal = Heal(nullptr, 0, 0, false, 4, 4);
    ASSERT_EQ(pHeal->m_iStage, 4);
    RunToEnd(pHeal.get());
    EXPECT_EQ(m_vectTested, (std::vector<std::string>{"2:255.0.0.0", "3:255.0.0.0", "4:255.0.0.0", "2:3.0.0.0",
                                                      "3:2.0.0.0"}));
    EXPECT_EQ(m_pManager->m_iZWaveRouteList, 2);
    EXPECT_EQ(m_pManager->FindRouteList(N(4)), nullptr);
    EXPECT_FALSE(LinesWith("AddTestCases XXXX5 will not test node 4 via 2").empty());
    EXPECT_EQ(LinesWith("AddTestCases XXXX5 will not test node 2 via 4").size(), 0u) << "4 has no route";
}

TEST_F(ZWaveHealTest, RoutesAreBuiltFromTheBestRoutesWithoutPassingANodeTwice)
{
    uint8_t acRoute[5] = {255, 0, 0, 0, 0};
    for (uint8_t c : {7, 8, 9, 10})
        EXPECT_TRUE(ZWJob_HealNetwork::AppendToRoute(acRoute, c));
    EXPECT_FALSE(ZWJob_HealNetwork::AppendToRoute(acRoute, 11)) << "a fifth repeater";
    EXPECT_EQ(std::vector<uint8_t>(acRoute, acRoute + 5), (std::vector<uint8_t>{7, 8, 9, 10, 0}));

    Network({2, 3, 4});
    // 2 is best reached through 3, 3 through 2 (a loop), 4 through 3.
    HX::EdgeNodeResults r2(N(2)), r3(N(3)), r4(N(4));
    auto Case = [](HX::EdgeNodeResults& owner, HX::EdgeNodeResults* pVia, int iScore) {
        owner.m_vectTestCases.emplace_back(new HX::EdgeNodeTestCase(&owner, pVia));
        owner.m_vectTestCases.back()->m_iAttempts = 10;
        owner.m_vectTestCases.back()->m_iScore = iScore;
    };
    Case(r2, nullptr, 40);
    Case(r2, &r3, 10);
    Case(r3, nullptr, 30);
    Case(r3, &r2, 5);
    Case(r4, &r3, 1);
    uint8_t acVisited[5] = {9, 0, 0, 0, 0};
    uint8_t acBuilt[5] = {255, 0, 0, 0, 0};
    ASSERT_NE(r4.GetBestRouteEdge(acBuilt, acVisited), nullptr);
    // 4 through 3; 3's best (through 2) is taken, 2 may not go back through 3: direct.
    EXPECT_EQ(std::vector<uint8_t>(acBuilt, acBuilt + 5), (std::vector<uint8_t>{2, 3, 4, 0, 0}));

    std::set<std::array<uint8_t, 5>> tested;
    const uint8_t acOne[4] = {2, 3, 0, 0};
    EXPECT_FALSE(ZWJob_HealNetwork::RouteAlreadyTested(tested, acOne, 4));
    EXPECT_TRUE(ZWJob_HealNetwork::RouteAlreadyTested(tested, acOne, 4));
    EXPECT_FALSE(ZWJob_HealNetwork::RouteAlreadyTested(tested, acOne, 5));
}

TEST_F(ZWaveHealTest, NeighbourUpdatesSkipNodesThatAnsweredAndBatteryNodesThatFailed)
{
    Network({2, 5}, {State(kNetwork, "LimitNeighbors", "1")}, {5});
    const struct
    {
        std::vector<bool> outcomes;
        bool bBattery;
        bool bAsked;
    } rows[] = {
        {{}, false, true},
        {{true}, false, true},
        {{true, true}, false, false},
        {{false, true}, false, true},
        {{false, true, true}, false, false},
        {{true, false, true}, false, true},
        {{false}, true, false},
        {{true}, true, true},
    };
    for (const auto& row : rows)
    {
        auto pHeal = Heal(nullptr, 0, 0, false, 2, 0);
        pHeal->Run();  // stage 2, first node: 2
        pHeal->m_pZWJob_Base_Current_assign(nullptr);
        ZWaveNode* pNode = row.bBattery ? N(5) : N(2);
        int iJob = 1;
        for (bool b : row.outcomes)
            pHeal->m_mapNeighborUpdates[pNode].emplace_back(iJob++, b);
        pHeal->m_itNode = pHeal->m_mapZWaveNode.find(pNode->m_cNodeID);
        pHeal->NeighborUpdate();
        const bool bAsked = pHeal->m_pZWJob_Base_Current &&
                            pHeal->m_pZWJob_Base_Current->m_sName ==
                                "heal_neighbor_node " + std::to_string(pNode->m_cNodeID);
        EXPECT_EQ(bAsked, row.bAsked) << row.outcomes.size() << " battery " << row.bBattery;
    }
    int iFailures = 0, iInARow = 0;
    auto pHeal = Heal(nullptr, 0, 0, false, 2, 0);
    pHeal->m_mapNeighborUpdates[N(2)] = {{1, false}, {2, true}, {3, true}};
    EXPECT_EQ(pHeal->SuccessfulNeighborNodeUpdates(N(2), &iFailures, &iInARow), 2);
    EXPECT_EQ(iFailures, 1);
    EXPECT_EQ(iInARow, 2);
    EXPECT_EQ(pHeal->SuccessfulNeighborNodeUpdates(N(5), nullptr, nullptr), 0);
}

TEST_F(ZWaveHealTest, TheBatteryWaitEndsWhenAllWokeOrTheMinutesPassed)
{
    Network({2, 5, 6}, {State(kNetwork, "LimitNeighbors", "1")}, {5, 6});
    // No wait asked for; no battery node to heal; every battery node awake.
    {
        auto pHeal = Heal(nullptr, 0, 0, false, 6, 6);
        RunToEnd(pHeal.get());
        EXPECT_EQ(pHeal->m_mapHealNetworkStage[6].m_listMessages.back().second, "No battery test");
    }
    {
        auto pHeal = Heal(N(2), 30, 0, false, 6, 6);
        RunToEnd(pHeal.get());
        EXPECT_EQ(pHeal->m_mapHealNetworkStage[6].m_listMessages.back().second, "No battery nodes");
    }
    auto pHeal = Heal(nullptr, 30, 0, false, 6, 6);
    pHeal->Run();
    EXPECT_EQ(pHeal->m_iStage, 6);
    EXPECT_EQ(pHeal->StatusAsText(), "Heal stage 6 of 7  Waiting 30 minutes for battery nodes");
    EXPECT_EQ(long(pHeal->m_tNextRunAttempt), long(KolderClock::Now() + 60));
    // Node 5 wakes three times: each time a neighbour update once the last has ended.
    for (int i = 0; i < 3; ++i)
    {
        pHeal->Wakeup(N(5));
        ASSERT_NE(pHeal->m_pZWJob_Base_Current, nullptr);
        EXPECT_EQ(pHeal->m_pZWJob_Base_Current->m_sName, "heal_neighbor_node 5");
        pHeal->Wakeup(N(5));  // busy: the update has not run
        pHeal->m_pZWJob_Base_Current->m_eJobStatus_set(Job::JOBSTATUS_FAILED);
    }
    EXPECT_EQ(pHeal->m_mapWakeups[N(5)], 3);
    EXPECT_EQ(pHeal->m_mapNeighborUpdates[N(5)].size(), 2u) << "the third's outcome is read by the next check";
    EXPECT_EQ(LinesWith("ZWJob_HealNetwork::Wakeup 5 job").size(), 3u);
    // Node 6 never wakes: the wait ends on the first check after 30 minutes.
    KolderClock::Freeze(KolderClock::Now() + 30 * 60);
    pHeal->Run();
    EXPECT_EQ(pHeal->m_iStage, 6);
    EXPECT_EQ(pHeal->m_mapNeighborUpdates[N(5)].size(), 3u);
    KolderClock::Freeze(KolderClock::Now() + 61);
    pHeal->Run();
    EXPECT_TRUE(pHeal->IsDone());
    EXPECT_EQ(pHeal->m_mapHealNetworkStage[6].m_listMessages.back().second, "Battery Done");

    // Both woken: over at once.
    auto pAwake = Heal(nullptr, 30, 0, false, 6, 6);
    pAwake->m_iStage = 6;
    pAwake->m_mapWakeups[N(5)] = 1;
    pAwake->m_mapWakeups[N(6)] = 1;
    pAwake->Run();
    EXPECT_TRUE(pAwake->IsDone());
    EXPECT_EQ(pAwake->m_mapHealNetworkStage[6].m_listMessages.back().second, "Battery devices awoke");
}

TEST_F(ZWaveHealTest, AResumedHealCountsItsRetryAndAManualRouteHealEndsAfterTheSearch)
{
    // A first child report settles the nodes' devices; with nothing changed the next one goes on
    // to the resume.
    Network({});
    m_pManager->CheckReportChildDevices();
    WriteRootFile("/etc/vesk/heal.in.progress", "0 30 2 0 0 1 3 0");
    m_pManager->CheckReportChildDevices();
    {
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        EXPECT_TRUE(m_pManager->ContainsJobName("heal network resume"));
    }
    // Retry 2, and the route search first (LimitNeighbors is not 1).
    EXPECT_EQ(ReadRootFile("/etc/vesk/heal.in.progress"), "0 30 2 0 0 2 4 0");

    Fresh();
    Network({2});
    auto pHeal = Heal(nullptr, 0, 0, false, 0, 0, true);
    RunToEnd(pHeal.get());
    EXPECT_EQ(pHeal->m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(pHeal->m_iStage, 4);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: manual route update").size(), 1u);
}

TEST_F(ZWaveHealTest, TheMemoryPatchIsMadeOnceBySecondHeal)
{
    Network({2, 3}, {State(kNetwork, "LimitNeighbors", "1")});
    m_pManager->m_bCapRealPrimary = true;
    m_pManager->m_pVersionReply = new HX::ZW_Version(m_pManager.get(), "v");
    m_pManager->m_pVersionReply->m_iMajorVersion = 3;
    m_pManager->m_pVersionReply->m_iMinorVersion = 20;
    auto pHeal = Heal(nullptr, 0, 0, false, 0, 1);
    EXPECT_EQ(Var("TO3066"), "1");
    EXPECT_EQ(pHeal->m_iStressCycles, 3);
    RunToEnd(pHeal.get());
    EXPECT_EQ(Var("TO3066"), "2");
    {
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        EXPECT_TRUE(m_pManager->ContainsJobName("heal networkq 3066"));
    }

    // The follow-up heal writes 29 zero bytes per node (the controller's own included).
    auto* pLink = new ScriptedLink();
    std::vector<std::string> vectWrites;
    pLink->m_fnDuring = [&](HX::ZWaveFrame* pFrame) {
        if (auto* p = dynamic_cast<HX::ZW_MemoryPutBuffer*>(pFrame))
            vectWrites.push_back(std::to_string(p->m_iOffset) + "/" + std::to_string(p->m_vectBuffer.size()));
    };
    m_pManager->m_pZWaveSerial = pLink;
    auto pSecond = Heal(nullptr, 0, 0, false, 0, 1);
    EXPECT_EQ(int(pSecond->m_cTO3066), 2);
    // The soft reset after the patch waits seconds on the clock: a ticker moves it meanwhile.
    std::atomic<bool> bDone{false};
    std::thread ticker([&] {
        while (!bDone)
        {
            KolderClock::Advance(500);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    RunToEnd(pSecond.get());
    bDone = true;
    ticker.join();
    EXPECT_EQ(vectWrites, (std::vector<std::string>{std::to_string(0xD980) + "/29", std::to_string(0xD980 + 29) + "/29",
                                                    std::to_string(0xD980 + 58) + "/29"}));
    EXPECT_EQ(Var("TO3066"), "0");
}
}  // namespace
