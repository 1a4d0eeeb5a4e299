// Route lists and routes: the search that gives each node its AutoRoute, the move to the next
// route when one fails, the route file and what a hostile or cut file must not do, and the
// neighbour list a routing-info answer gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KolderClock.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Manager/ZWaveRouteList.h"
#include "ZWave/tests/ZWaveManagerFixture.h"

namespace
{
using namespace zwtest;
using HX::ZWaveNode;
const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";

// (neighbour node id, 0 for the controller; cost)
typedef std::vector<std::pair<int, int>> Links;

class ZWaveRoutesTest : public ZWaveManagerTest
{
protected:
    // The network device 1 and, for each node id, a device 100 + id (altid the id), then a manager
    // holding a node for each.
    void Network(const std::vector<int>& vectNodes)
    {
        std::string sOthers;
        for (int iNode : vectNodes)
            sOthers += ",{\"id\":" + std::to_string(100 + iNode) + ",\"name\":\"N" + std::to_string(iNode) +
                       "\",\"id_parent\":1,\"altid\":\"" + std::to_string(iNode) +
                       "\",\"device_file\":\"D_BinaryLight1.xml\"}";
        Make({}, 12, sOthers);
        ASSERT_FALSE(HasFatalFailure());
        Manage();
        m_pManager->m_cNodeID = 1;
        for (int iNode : vectNodes)
            AddNode(iNode);
    }

    // A node of the manager (which owns it) with its device when it has one.
    ZWaveNode* AddNode(int iNode, uint8_t cCapability = 0xD3, uint8_t cSecurity = 0x1C, bool bDevice = true)
    {
        ZWaveNode* pNode = ZWaveNode::GetZWaveNode(
            m_pManager.get(), bDevice ? m_pEngine->m_hxc_Device_Hubrix_Find(100 + iNode) : nullptr, uint8_t(iNode),
            cCapability, cSecurity, 0, 4, 0x10, 0x01, nullptr);
        m_pManager->m_mapZWaveNode_ByID[uint8_t(iNode)] = pNode;
        return pNode;
    }
    ZWaveNode* N(int iNode) { return m_pManager->m_mapZWaveNode_ByID[uint8_t(iNode)]; }

    // Hands the manager these route lists, as the heal does.
    void Install(const std::vector<std::pair<int, Links>>& lists)
    {
        auto** ppLists = new HX::ZWaveRouteList*[lists.size() ? lists.size() : 1];
        for (size_t i = 0; i < lists.size(); ++i)
        {
            ppLists[i] = new HX::ZWaveRouteList(N(lists[i].first));
            for (const auto& link : lists[i].second)
                ppLists[i]->AddLink(link.first ? N(link.first) : nullptr, uint8_t(link.second));
        }
        m_pManager->m_pZWaveRouteList_set(ppLists, int(lists.size()));
    }

    std::string NodeVar(int iNode, const char* sVariable)
    {
        const char* s = Device(100 + iNode)->GetVariable(kZWaveDevice, sVariable, false);
        return s ? s : "(missing)";
    }
    void SetNodeVar(int iNode, const char* sVariable, const char* sValue)
    {
        Device(100 + iNode)->SetVariable(kZWaveDevice, sVariable, sValue);
    }
    static std::string Route(ZWaveNode* pNode)
    {
        const uint8_t* c = pNode->m_cManualRoute;
        return std::to_string(c[0]) + "." + std::to_string(c[1]) + "." + std::to_string(c[2]) + "." +
               std::to_string(c[3]);
    }
    std::string RouteFile() { return ReadRootFile("/etc/vesk/route.data"); }
};

// The example network: node 20 reaches the controller directly (12), through 5 (3 + 10), through
// 7 and 5 (4 + 1 + 10) and through 7 (4 + 20).
const std::vector<std::pair<int, Links>> kExample = {
    {20, {{5, 3}, {7, 4}, {0, 12}}}, {5, {{0, 10}}}, {7, {{5, 1}, {0, 20}}}};

TEST_F(ZWaveRoutesTest, TheSearchGivesTheCheapestRoutesAndEachFailureMovesToTheNext)
{
    Network({5, 7, 20});
    Install(kExample);
    m_pManager->SerializeRouteData();
    m_pManager->RecalculateAllRoutes();
    EXPECT_EQ(NodeVar(20, "AutoRoute"), "0-12,5-13,5.7-15,7-24");
    EXPECT_EQ(NodeVar(5, "AutoRoute"), "0-10");
    EXPECT_EQ(NodeVar(7, "AutoRoute"), "5-11,0-20");
    EXPECT_EQ(NodeVar(20, "AllRoutesFailed"), "0");
    ZWaveNode* pNode = N(20);
    EXPECT_EQ(pNode->m_cRoutePosition, 1);
    EXPECT_EQ(Route(pNode), "255.0.0.0") << "direct";

    // Each failure marks the item in use and takes the next; the time of the failure is kept.
    const struct
    {
        const char* sAutoRoute;
        int iPosition;
        const char* sRoute;
    } steps[] = {{"0-12x,5-13,5.7-15,7-24", 7, "5.0.0.0"},
                 {"0-12x,5-13x,5.7-15,7-24", 13, "5.7.0.0"},
                 {"0-12x,5-13x,5.7-15x,7-24", 21, "7.0.0.0"},
                 {"0-12x,5-13x,5.7-15x,7-24x", 0, "0.0.0.0"}};
    for (const auto& step : steps)
    {
        KolderClock::Freeze(KolderClock::Now() + 60);
        pNode->CurrentRouteFailed(1);
        EXPECT_EQ(NodeVar(20, "AutoRoute"), step.sAutoRoute);
        EXPECT_EQ(pNode->m_cRoutePosition, step.iPosition) << step.sAutoRoute;
        EXPECT_EQ(Route(pNode), step.sRoute) << step.sAutoRoute;
        EXPECT_EQ(Var("LastRouteFailure"), std::to_string(KolderClock::Now()));
    }
    EXPECT_EQ(NodeVar(20, "AllRoutesFailed"), "1");
    // Without a route in use a failure changes nothing.
    pNode->CurrentRouteFailed(0);
    EXPECT_EQ(NodeVar(20, "AutoRoute"), "0-12x,5-13x,5.7-15x,7-24x");

    // The next heal's search starts afresh.
    m_pManager->RecalculateAllRoutes();
    EXPECT_EQ(NodeVar(20, "AutoRoute"), "0-12,5-13,5.7-15,7-24");
    EXPECT_EQ(NodeVar(20, "AllRoutesFailed"), "0");
    EXPECT_EQ(Route(pNode), "255.0.0.0");
}

TEST_F(ZWaveRoutesTest, AUsableManualRouteStaysThroughFailuresWhileAutoRouteCollectsTheMarks)
{
    Network({5, 7, 20});
    SetNodeVar(20, "ManualRoute", "9.3");
    Install(kExample);
    m_pManager->RecalculateAllRoutes();
    ZWaveNode* pNode = N(20);
    EXPECT_EQ(pNode->m_cRoutePosition, 0) << "the search leaves a node on its manual route";
    pNode->m_cRoutePosition = -pNode->UpdateManualRoute("9.3");
    for (int i = 0; i < 3; ++i)
    {
        pNode->CurrentRouteFailed(6);
        EXPECT_EQ(pNode->m_cRoutePosition, -1);
        EXPECT_EQ(Route(pNode), "9.3.0.0");
    }
    EXPECT_EQ(NodeVar(20, "AutoRoute"), "0-12x,5-13,5.7-15,7-24");
    EXPECT_EQ(NodeVar(20, "AllRoutesFailed"), "0");
}

TEST_F(ZWaveRoutesTest, TheSearchFollowsFourCheapLinksThreeRepeatersAndNoNodeTwice)
{
    Network({30, 31, 32, 33, 34, 35, 36, 40, 41, 42, 50, 51, 52, 53, 54, 60, 61});
    Install({// Six links, given out of order: the fifth cheapest (35, whose own link is cheapest of
             // all) is not followed.
             {30, {{36, 6}, {34, 4}, {31, 1}, {35, 5}, {33, 3}, {32, 2}}},
             {31, {{0, 100}}}, {32, {{0, 100}}}, {33, {{0, 100}}}, {34, {{0, 100}}},
             {35, {{0, 1}}}, {36, {{0, 1}}},
             // A ring: a route never comes back to its start or passes a node twice.
             {40, {{41, 1}}}, {41, {{40, 1}, {42, 1}}}, {42, {{41, 1}, {40, 1}, {0, 5}}},
             // A chain: four repeaters are one too many, however cheap.
             {50, {{51, 1}}}, {51, {{52, 1}}}, {52, {{53, 1}}}, {53, {{54, 1}, {0, 50}}}, {54, {{0, 1}}},
             // A neighbour without a list of its own leads nowhere; nothing found clears the route.
             {60, {{61, 1}}}});
    ZWaveNode* pLost = N(60);
    pLost->m_cManualRoute[0] = 0xFF;
    pLost->m_cRoutePosition = 1;
    m_pManager->RecalculateAllRoutes();
    EXPECT_EQ(NodeVar(30, "AutoRoute"), "31-101,32-102,33-103,34-104");
    EXPECT_EQ(NodeVar(40, "AutoRoute"), "42.41-7");
    EXPECT_EQ(NodeVar(50, "AutoRoute"), "53.52.51-53");
    EXPECT_EQ(NodeVar(60, "AutoRoute"), "");
    EXPECT_EQ(pLost->m_cRoutePosition, 0);
    EXPECT_EQ(pLost->m_cManualRoute[0], 0);
}

TEST_F(ZWaveRoutesTest, ARouteTextThatNamesNoRouteIsPassedOverAndNeverReadPast)
{
    Network({20});
    ZWaveNode* pNode = N(20);
    const struct
    {
        const char* sText;
        int iPosition;
        const char* sRoute;
    } rows[] = {{"0-12", 1, "255.0.0.0"},          {"12x,0", 5, "255.0.0.0"},
                {"abc,300-4,5.0-3,7-9", 17, "7.0.0.0"}, {"1.2.3.4.5-9,4.3.2.1", 13, "4.3.2.1"},
                {"232-1", 1, "232.0.0.0"},           {"233-1,07-1,,5", 0, "232.0.0.0"},
                {"", 0, "232.0.0.0"}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(pNode->UpdateManualRoute(row.sText), row.iPosition) << row.sText;
        EXPECT_EQ(Route(pNode), row.sRoute) << row.sText;
    }
    EXPECT_EQ(pNode->UpdateManualRoute(nullptr), 0);

    // A position past the end of AutoRoute (the text changed since) marks nothing, but the route
    // in use failed: the node moves on.
    SetNodeVar(20, "AutoRoute", "0-12,5-13");
    pNode->m_cRoutePosition = 40;
    pNode->CurrentRouteFailed(1);
    EXPECT_EQ(NodeVar(20, "AutoRoute"), "0-12,5-13");
    EXPECT_EQ(pNode->m_cRoutePosition, 1);
    // Nor is the middle of an item taken for one.
    pNode->m_cRoutePosition = 3;
    pNode->CurrentRouteFailed(1);
    EXPECT_EQ(NodeVar(20, "AutoRoute"), "0-12,5-13");
    // An item without cost is marked "-x".
    SetNodeVar(20, "AutoRoute", "0,5");
    pNode->m_cRoutePosition = 3;
    pNode->CurrentRouteFailed(1);
    EXPECT_EQ(NodeVar(20, "AutoRoute"), "0,5-x");
    EXPECT_EQ(pNode->m_cRoutePosition, 1);
}

TEST_F(ZWaveRoutesTest, TheRouteFileRoundTripsAndACutOrForeignFileLeavesTheLists)
{
    Network({5, 7, 20});
    m_pManager->SerializeRouteData();
    EXPECT_EQ(RouteFile(), std::string(1, '\0')) << "an empty set";

    Install({{20, {{0, 12}, {7, 4}, {5, 3}}}, {5, {{0, 10}}}, {7, {{5, 1}, {0, 20}}}});
    m_pManager->SerializeRouteData();
    // Each list sorted by cost: node 20's direct link goes last.
    const std::string sExpected("\x03"
                                "\x14\x03\x05\x03\x07\x04\x00\x0c"
                                "\x05\x01\x00\x0a"
                                "\x07\x02\x05\x01\x00\x14",
                                19);
    ASSERT_EQ(RouteFile(), sExpected);
    m_pManager->m_pZWaveRouteList_set(nullptr, 0);
    m_pManager->LoadRouteData();
    ASSERT_EQ(m_pManager->m_iZWaveRouteList, 3);
    m_pManager->SerializeRouteData();
    EXPECT_EQ(RouteFile(), sExpected) << "byte for byte after a load";
    m_pManager->RecalculateAllRoutes();
    EXPECT_EQ(NodeVar(20, "AutoRoute"), "0-12,5-13,5.7-15,7-24");

    // Cut at any byte, with a byte too many, with an owner outside the network (9) or with no
    // owner (0): the lists stay as they were.
    HX::ZWaveRouteList** ppBefore = m_pManager->m_pZWaveRouteList;
    std::vector<std::string> bad;
    for (size_t i = 0; i < sExpected.size(); ++i)
        bad.push_back(sExpected.substr(0, i));
    bad.push_back(sExpected + '\0');
    bad.push_back(std::string("\x01\x09\x01\x00\x05", 5));
    bad.push_back(std::string("\x01\x00\x01\x00\x05", 5));
    bad.push_back(std::string("\xff\x14\x00", 3));
    for (const std::string& s : bad)
    {
        WriteRootFile("/etc/vesk/route.data", s);
        m_pManager->LoadRouteData();
        EXPECT_EQ(m_pManager->m_pZWaveRouteList, ppBefore) << s.size();
        EXPECT_EQ(m_pManager->m_iZWaveRouteList, 3) << s.size();
    }
    EXPECT_EQ(LinesWith("ZWaveJobHandler::LoadRouteData fail").size(), bad.size());

    // A link to a node that left the network is dropped, not taken for the controller.
    WriteRootFile("/etc/vesk/route.data", std::string("\x01\x14\x02\x09\x01\x05\x03", 7));
    m_pManager->LoadRouteData();
    ASSERT_EQ(m_pManager->m_iZWaveRouteList, 1);
    ASSERT_EQ(m_pManager->m_pZWaveRouteList[0]->m_cLinkCount_get(), 1);
    EXPECT_EQ(m_pManager->m_pZWaveRouteList[0]->m_vectLinks[0]->m_pZWaveNode, N(5));

    // An empty set loaded from its file of one byte.
    WriteRootFile("/etc/vesk/route.data", std::string(1, '\0'));
    m_pManager->LoadRouteData();
    EXPECT_EQ(m_pManager->m_iZWaveRouteList, 0);
    EXPECT_EQ(m_pManager->m_pZWaveRouteList, nullptr);

    // A file that cannot be written is logged; the old one stays.
    Install(kExample);
    std::filesystem::remove(m_sDir + "/etc/vesk/route.data");
    std::filesystem::create_directories(m_sDir + "/etc/vesk/route.data");
    m_pManager->SerializeRouteData();
    EXPECT_EQ(LinesWith("ZWaveJobHandler::SerializeRouteData fail").size(), 1u);
}

TEST_F(ZWaveRoutesTest, ARoutingInfoAnswerGivesTheKnownNeighboursAndTheEdgeTestUsesThem)
{
    Network({2, 5});
    ZWaveNode* pNode = N(2);
    HX::ZW_GetRoutingInfo answer(m_pManager.get(), "gri", pNode, 0, 0, 0);
    answer.m_abNeighbor[5 - 1] = true;
    answer.m_abNeighbor[9 - 1] = true;  // not in the network
    answer.m_abNeighbor[1 - 1] = true;  // the controller has no node here
    EXPECT_TRUE(pNode->HandleRoutingUpdate(&answer));
    EXPECT_EQ(NodeVar(2, "Neighbors"), "5,");
    EXPECT_EQ(NodeVar(2, "LastRouteUpdate"), std::to_string(kNow));
    EXPECT_EQ(pNode->GetNeighborsAsString(), "5,");
    EXPECT_FALSE(pNode->HandleRoutingUpdate(nullptr));
    pNode->UpdateNeighbors("2,9,x,5");
    EXPECT_EQ(pNode->GetNeighborsAsString(), "5,2,5,") << "appended; unknown ids left out";

    // The edge test: (this node's security byte, candidate's capability and security, must be a
    // neighbour) -> valid.
    ZWaveNode* pNeighbor = N(5);
    ZWaveNode* pOther = AddNode(7, 0xD3, 0x1C, false);
    const struct
    {
        uint8_t cSecurity;
        ZWaveNode* pCandidate;
        uint8_t cCapability, cCandidateSecurity;
        bool bMustBeNeighbor, bValid;
    } rows[] = {
        {0x00, pNeighbor, 0xC0, 0x00, false, true},  {0x00, pNeighbor, 0x80, 0x00, false, false},  // no routing
        {0x00, pNeighbor, 0x40, 0x00, false, false},  // not listening
        {0x20, pNeighbor, 0xC0, 0x00, false, false},  // frequently listening needs a beaming edge
        {0x40, pNeighbor, 0xC0, 0x10, false, true},   {0x00, pOther, 0xC0, 0x00, true, false},
        {0x00, pNeighbor, 0xC0, 0x00, true, true},    {0x00, pOther, 0xC0, 0x00, false, true},
    };
    for (const auto& row : rows)
    {
        pNode->m_cSecurity = row.cSecurity;
        row.pCandidate->m_cCapability = row.cCapability;
        row.pCandidate->m_cSecurity = row.cCandidateSecurity;
        EXPECT_EQ(pNode->ValidEdgeNode(row.pCandidate, row.bMustBeNeighbor), row.bValid)
            << int(row.cSecurity) << " " << int(row.cCapability) << " " << int(row.cCandidateSecurity);
    }
    EXPECT_FALSE(pNode->ValidEdgeNode(nullptr, false));
    // Without neighbours any candidate will do.
    pNode->m_listNeighbors.clear();
    EXPECT_TRUE(pNode->ValidEdgeNode(pOther, true));

    // The poll history's counts.
    const uint8_t history[] = {1, 1, 2, 3, 3, 3, 0, 1, 9};
    std::copy(std::begin(history), std::end(history), pNode->m_cPollHistory);
    int iAnswered = -1, iTxFailed = -1, iNoReply = -1;
    pNode->GetNodePollHistory(&iAnswered, &iTxFailed, &iNoReply);
    EXPECT_EQ(iAnswered, 3);
    EXPECT_EQ(iTxFailed, 1);
    EXPECT_EQ(iNoReply, 3);
}
}  // namespace
