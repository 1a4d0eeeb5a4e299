// The poll loop on the frozen clock (one node per turn, intervals, the routing check, the quiet
// link, jobs that hold it back), its settings, a node's poll record and actions, and the
// configuration status with the upkeep that follows it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "ZWave/ZWJob_Base.h"
#include "ZWave/ZWJob_GetNodeDetails.h"
#include "ZWave/tests/ZWaveManagerFixture.h"

namespace
{
using zwtest::kNetwork;
using zwtest::State;
using Job = nsJobHandler::Job;
const char kZWaveDevice1[] = "urn:domovia-com:serviceId:ZWaveDevice1";

// A queued job of a given kind that never runs.
class KindJob : public HX::ZWJob_Base
{
public:
    KindJob(HX::ZWaveJobHandler* h, const std::string& sType, const std::string& sKey = "")
        : HX::ZWJob_Base(h, "kind", sKey, nullptr), m_sType(sType)
    {
    }
    std::string GetType() override { return m_sType; }
    void Run() override {}
    std::string m_sType;
};

class ZWavePollingTest : public zwtest::ZWaveManagerTest
{
protected:
    // Nodes 5 and 9 (listening switches with configured devices 5 and 9) and the controller 1.
    HX::ZWaveJobHandler* Network(const std::vector<std::string>& states = {})
    {
        std::string sChildren;
        for (int i : {5, 9})
            sChildren += ",{\"id\":" + std::to_string(i) + ",\"name\":\"N" + std::to_string(i) +
                         "\",\"id_parent\":1,\"altid\":\"" + std::to_string(i) +
                         "\",\"device_file\":\"D_BinaryLight1.xml\",\"category_num\":3}";
        Make(states, 12, sChildren);
        HX::ZWaveJobHandler* h = Manage();
        h->m_cNodeID = 1;
        h->m_mapZWaveNode_ByID[1] = new HX::ZWaveNode(h, "", nullptr, 1, 0xD3, 0, 0, 2, 2, 1, nullptr, nullptr);
        for (int i : {5, 9})
        {
            HX::Device_Hubrix* pDevice = m_pEngine->m_hxc_Device_Hubrix_Find(i);
            auto* pNode = new HX::ZWaveNode(h, "", pDevice, uint8_t(i), 0xD3, 0, 0, 4, 0x10, 1, nullptr, nullptr);
            pDevice->m_pDevice_Basic->m_eConfigured = HX::Device_Basic::CONFIGURED_YES;
            pNode->m_iPollFrequency = -1;
            pNode->m_tLastRouteUpdate = kNow;
            h->m_mapZWaveNode_ByID[uint8_t(i)] = pNode;
        }
        return h;
    }
    HX::ZWaveNode* Node(int i) { return m_pManager->m_mapZWaveNode_ByID[uint8_t(i)]; }
    // One turn of the loop: the names of the jobs it queued (which are then taken out again) and
    // the delay of the next turn.
    std::vector<std::string> Turn(long* plNext = nullptr)
    {
        DrainAlarms();
        m_pManager->ServicePollLoop();
        std::vector<std::string> names;
        {
            KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
            for (Job* pJob : m_pManager->m_listJob)
                if (!pJob->IsDone() && pJob->m_sName != "kind")
                    names.push_back(pJob->m_sName);
        }
        std::vector<long> due = Due(51);
        if (plNext)
            *plNext = due.size() == 1 ? due[0] : -1;
        for (const std::string& s : names)
            if (Job* pJob = m_pManager->FindJob(s))
            {
                pJob->Abort(false);
                m_pManager->RemoveJobFromList(pJob);
            }
        return names;
    }
    std::unique_ptr<hxtest::ActionRequest> Act(const char* sAction, const std::string& sArguments)
    {
        return std::make_unique<hxtest::ActionRequest>(
            kNetwork, sAction,
            hxtest::ActionRequest::Document(sAction, "urn:schemas-domovia-com:service:ZWaveNetwork:1", sArguments)
                .c_str());
    }
};

TEST_F(ZWavePollingTest, OneNodePerTurnByIntervalRoutingCheckAndQuietLink)
{
    HX::ZWaveJobHandler* h = Network();
    h->m_iPollFrequency = 60;
    h->m_iPollMinDelay = 30;
    h->m_iPollDelayDeadTime = 10;
    h->m_iPollDelayInitial = 20;
    long lNext = 0;

    // Never polled: 5 first, then 9.
    EXPECT_EQ(Turn(&lNext), std::vector<std::string>{"pollnode #5"});
    EXPECT_EQ(lNext, 30);
    Node(5)->m_tLastPolled = kNow;
    EXPECT_EQ(Turn(), std::vector<std::string>{"pollnode #9"});

    // The network's interval: 60 s after the last poll is not due, 61 s is.
    Node(9)->m_tLastPolled = kNow - 60;
    Node(5)->m_tLastPolled = kNow - 60;
    EXPECT_TRUE(Turn().empty());
    Node(9)->m_tLastPolled = kNow - 61;
    EXPECT_EQ(Turn(), std::vector<std::string>{"pollnode #9"});
    Node(9)->m_tLastPolled = kNow;

    // A routing check 13 hours old goes ahead of an older poll; without automatic configuration
    // the node is polled instead and stays due for its check.
    Node(5)->m_tLastPolled = kNow - 1000;
    Node(9)->m_tLastRouteUpdate = kNow - 13 * 3600;
    h->m_bAutoConfigure = false;
    EXPECT_EQ(Turn(), std::vector<std::string>{"pollnode #9"});
    EXPECT_EQ(Node(9)->m_tLastRouteUpdate, kNow - 13 * 3600);
    h->m_bAutoConfigure = true;
    EXPECT_EQ(Turn(), std::vector<std::string>{"getnodedetails_ri_poll 9"});
    EXPECT_EQ(Node(9)->m_tLastRouteUpdate, kNow);

    // The link was used 5 s ago: wait for the dead time; a dead time of 0 does not wait.
    h->m_tLastSend = kNow - 5;
    EXPECT_TRUE(Turn(&lNext).empty());
    EXPECT_EQ(lNext, 10);
    h->m_iPollDelayDeadTime = 0;
    EXPECT_EQ(Turn(), std::vector<std::string>{"pollnode #5"});

    // A queued configuration holds the loop back for the initial delay.
    auto* pConfig = new KindJob(h, "ZWJob_ConfigureNode");
    h->AddJob(pConfig);
    EXPECT_TRUE(Turn(&lNext).empty());
    EXPECT_EQ(lNext, 20);
    pConfig->Abort(false);
    h->RemoveJobFromList(pConfig);

    // Nodes that may not be polled: bypass, interval 0, sleeping, not configured.
    Node(5)->m_bPollBypass = true;
    Node(9)->m_iPollFrequency = 0;
    EXPECT_TRUE(Turn().empty());
    Node(9)->m_iPollFrequency = -1;
    Node(9)->m_bNotListening = true;
    EXPECT_TRUE(Turn().empty());
    Node(9)->m_bNotListening = false;
    Node(9)->m_pDevice_Hubrix->m_pDevice_Basic->m_eConfigured = HX::Device_Basic::CONFIGURING;
    EXPECT_TRUE(Turn().empty());

    // Polling disabled: no turn and no next one.
    h->m_bPollingEnabled = false;
    EXPECT_TRUE(Turn(&lNext).empty());
    EXPECT_EQ(lNext, -1);
}

TEST_F(ZWavePollingTest, SetPollingChangesTheSettingsAndWritesThemOnlyWhenAsked)
{
    HX::ZWaveJobHandler* h = Network({State(kNetwork, "PollMinDelay", "30")});
    {
        auto pRequest = Act("SetPolling", "<PollMinDelay>45</PollMinDelay>");
        HX::UPnPActionWrapper wrapper(pRequest->m_pRequest, m_pEngine.get());
        DrainAlarms();
        h->HandleActionRequest_SetPolling(&wrapper);
    }
    EXPECT_EQ(h->m_iPollMinDelay, 45);
    EXPECT_EQ(Var("PollMinDelay"), "30") << "temporary unless IsTemporary is 0";
    ASSERT_EQ(Due(51).size(), 1u);
    EXPECT_NEAR(Due(51)[0], 45, 1);
    {
        auto pRequest = Act("SetPolling", "<IsTemporary>0</IsTemporary><PollingEnabled>0</PollingEnabled>"
                                          "<PollFrequency>300</PollFrequency>");
        HX::UPnPActionWrapper wrapper(pRequest->m_pRequest, m_pEngine.get());
        DrainAlarms();
        h->HandleActionRequest_SetPolling(&wrapper);
    }
    EXPECT_FALSE(h->m_bPollingEnabled);
    EXPECT_TRUE(Due(51).empty()) << "no turn while disabled";
    EXPECT_EQ(Var("PollingEnabled"), "0");
    EXPECT_EQ(Var("PollMinDelay"), "45");
    EXPECT_EQ(Var("PollFrequency"), "300");
}

TEST_F(ZWavePollingTest, ANodeKeepsItsLastFiftyOutcomesAndItsPollActions)
{
    HX::ZWaveJobHandler* h = Network();
    HX::ZWaveNode* pNode = Node(5);
    for (int i = 0; i < 60; ++i)
        pNode->m_cPollHistory_set(uint8_t(i % 3 + 1));
    EXPECT_EQ(pNode->m_cPollHistoryCount, 49);
    EXPECT_EQ(pNode->m_cPollHistory[0], 3) << "newest first";
    EXPECT_EQ(pNode->m_cPollHistory[49], 2);
    EXPECT_EQ(pNode->GetVariable_int(kZWaveDevice1, "PollOk", 0), 20);
    EXPECT_EQ(pNode->GetVariable_int(kZWaveDevice1, "PollTxFail", 0), 20);
    EXPECT_EQ(pNode->GetVariable_int(kZWaveDevice1, "PollNoReply", 0), 20);

    const struct
    {
        int iBefore;
        const char* sArguments;
        int iAfter;
    } kFrequency[] = {
        {300, "<PollingEnabled>0</PollingEnabled>", -1},
        {-1, "<PollingEnabled>1</PollingEnabled>", 30},
        {300, "<PollingEnabled>1</PollingEnabled>", 300},
        {-1, "<PollingEnabled>1</PollingEnabled><PollMinDelay>120</PollMinDelay>", 120},
        {300, "", 300},
    };
    HX::NodeCommandList list;
    for (const auto& c : kFrequency)
    {
        SCOPED_TRACE(c.sArguments);
        pNode->m_iPollFrequency = c.iBefore;
        auto pRequest = Act("SetPollFrequency", c.sArguments);
        HX::UPnPActionWrapper wrapper(pRequest->m_pRequest, m_pEngine.get());
        EXPECT_TRUE(pNode->ReceivedMessage_SetPollFrequency(&wrapper, list));
        EXPECT_EQ(pNode->m_iPollFrequency, c.iAfter);
    }
    {
        auto pRequest = Act("AllowPairing", "<Seconds>90</Seconds>");
        HX::UPnPActionWrapper wrapper(pRequest->m_pRequest, m_pEngine.get());
        EXPECT_TRUE(pNode->ReceivedMessage_AllowPairing(&wrapper, list));
        EXPECT_EQ(pNode->m_tAllowPairingUntil, kNow + 90);
    }
    {
        auto pRequest = Act("Poll", "");
        HX::UPnPActionWrapper wrapper(pRequest->m_pRequest, m_pEngine.get());
        EXPECT_TRUE(pNode->ReceivedMessage_Poll(&wrapper, list));
        Job* pJob = h->FindJob("pollnode_sms2 #5");
        ASSERT_NE(pJob, nullptr);
        EXPECT_EQ(int(pJob->m_cPriority), 20);
        EXPECT_EQ(wrapper.m_iJobID, pJob->m_iJobID);
        EXPECT_TRUE(list.empty());
    }
}

TEST_F(ZWavePollingTest, TheConfigurationStatusFollowsTheQueueAndStartsTheUpkeep)
{
    HX::ZWaveJobHandler* h = Network();
    h->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus_OK);

    // Only a routing check queued: no configuration work, the upkeep starts.
    h->AddJob(new HX::ZWJob_GetNodeDetails(h, HX::ZWJob_GetNodeDetails::cmd_RoutingInfo, Node(5), "ri", false));
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(h->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_OK);
    EXPECT_FALSE(h->m_bConfiguring);
    for (int iType : {71, 57, 65, 76})
        EXPECT_EQ(Pending(iType), 1) << iType;
    EXPECT_EQ(Pending(HX::JobHandler_Hubrix::ALARM_CHECK_KITS), 1);
    h->AbortAllJobs();

    // A heal running: status 5 once, looked at again every 60 s.
    auto* pHeal = new KindJob(h, "ZWJob_HealNetwork");
    h->AddJob(pHeal);
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(h->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_Configuring);
    EXPECT_TRUE(h->m_bConfiguring);
    ASSERT_EQ(Due(55).size(), 1u);
    EXPECT_NEAR(Due(55)[0], 60, 1);
    EXPECT_EQ(Pending(71), 0);
    h->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus_OK);
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(h->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_OK) << "set once while it lasts";
    h->AbortAllJobs();

    // A failure is not covered up by "configuring"; a backup is looked at every 10 s.
    h->m_bConfiguring = false;
    h->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus_Failure);
    h->AddJob(new KindJob(h, "ZWJob_BackupDongle"));
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(h->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_Failure);
    EXPECT_NEAR(Due(55)[0], 10, 1);
    h->AbortAllJobs();

    // The retry of unconfigured nodes leaves a sleeping one to its wake-up; a queued background
    // configuration makes it look again later.
    Node(5)->m_pDevice_Hubrix->m_pDevice_Basic->m_eConfigured = HX::Device_Basic::CONFIGURED_NO;
    Node(9)->m_pDevice_Hubrix->m_pDevice_Basic->m_eConfigured = HX::Device_Basic::CONFIGURED_NO;
    Node(9)->m_bNotListening = true;
    DrainAlarms();
    h->ReConfigureNodes();
    EXPECT_EQ(LinesWith("ZWaveJobHandler::ReConfigureNodes node 5").size(), 1u);
    EXPECT_TRUE(LinesWith("ZWaveJobHandler::ReConfigureNodes node 9").empty());
    EXPECT_NEAR(Due(57)[0], 21600, 1);
    h->AddJob(new KindJob(h, "ZWJob_ConfigureNode", "CONFIG"));
    DrainAlarms();
    h->ReConfigureNodes();
    EXPECT_EQ(LinesWith("ZWaveJobHandler::ReConfigureNodes node 5").size(), 1u);
    EXPECT_NEAR(Due(57)[0], 600, 1);
    h->AbortAllJobs();

    // A second configuration is asked once, after the first one has finished.
    Node(5)->SetVariable(zwtest::kHaDevice1, "DoubleConfigure", "1");
    Node(5)->m_pDevice_Hubrix->m_pDevice_Basic->m_eConfigured = HX::Device_Basic::CONFIGURING;
    h->CheckDoubleConfigure();
    EXPECT_EQ(Node(5)->GetVariable_int(zwtest::kHaDevice1, "DoubleConfigure", 0), 1) << "still configuring";
    Node(5)->m_pDevice_Hubrix->m_pDevice_Basic->m_eConfigured = HX::Device_Basic::CONFIGURED_YES;
    h->CheckDoubleConfigure();
    EXPECT_EQ(Node(5)->GetVariable_int(zwtest::kHaDevice1, "DoubleConfigure", 1), 0);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::CheckDoubleConfigure 5").size(), 1u);
    EXPECT_NE(Node(5)->m_eConfigured_get(), 1);

    // Network updates from the other SUC, every 12 hours.
    DrainAlarms();
    h->NetworkUpdate();
    Job* pUpdate = h->FindJob("network_update");
    ASSERT_NE(pUpdate, nullptr);
    EXPECT_EQ(pUpdate->m_sKey, "HEAL");
    EXPECT_NEAR(Due(59)[0], 43200, 1);
    h->AbortAllJobs();
}
}  // namespace
