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
#include "ZWave/Jobs/ZWJob_Base.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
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

TEST_F(ZWavePollingTest, AConfigurationThatNeverEndsHoldsTheDevicesBackOnlyForAMinute)
{
    HX::ZWaveJobHandler* h = Network();
    // One node's configuration that keeps going (its node never answers for good).
    h->AddJob(new KindJob(h, "ZWJob_ConfigureNode", "CONFIG"));
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(Pending(53), 0) << "the devices wait for the configuration at first";
    for (int iSeconds : {20, 39})
    {
        KolderClock::Advance(iSeconds * 1000);
        DrainAlarms();
        h->SetDeviceStatus();
        EXPECT_EQ(Pending(53), 0) << iSeconds;
    }
    KolderClock::Advance(1000);
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(Pending(53), 1) << "a minute on, the devices are made without it";
    EXPECT_EQ(Pending(55), 1) << "and the configuration is still watched";
    EXPECT_EQ(LinesWith("ZWaveJobHandler::SetDeviceStatus configuration still going after 60 s").size(), 1u);
    KolderClock::Advance(30000);
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(Pending(53), 0) << "once per wait";
    EXPECT_EQ(Pending(71), 0) << "the upkeep follows the end of the work";

    // The work ends: the upkeep starts, and the next configuration has its own minute.
    h->AbortAllJobs();
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(Pending(71), 1);
    h->AddJob(new KindJob(h, "ZWJob_ConfigureNode", "CONFIG"));
    DrainAlarms();
    h->SetDeviceStatus();
    KolderClock::Advance(59000);
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(Pending(53), 0);
    KolderClock::Advance(1000);
    DrainAlarms();
    h->SetDeviceStatus();
    EXPECT_EQ(Pending(53), 1);
    h->AbortAllJobs();
}

// A sleeping node 5 (Wake Up supported) on the network of the poll tests.
class ZWaveWakeupTest : public ZWavePollingTest
{
protected:
    HX::ZWaveNode* Sleeper()
    {
        Network();
        HX::ZWaveNode* pNode = Node(5);
        pNode->m_bNotListening = true;
        pNode->m_mapCommandClasses_Add(0x84, HX::CommandClass_Plain, nullptr);
        m_pUserData->m_iDevice_Num_Max = 9;
        // Neighbour update and return route done just now: no route work is due at a wake-up.
        const std::string sDone = std::to_string(kNow) + ",5";
        pNode->SetVariable(kZWaveDevice1, "LastNnu", sDone.c_str());
        pNode->SetVariable(kZWaveDevice1, "LastArr", sDone.c_str());
        return pNode;
    }
    // The not-done jobs queued: "name P:priority" each.
    std::vector<std::string> Queued()
    {
        std::vector<std::string> out;
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        for (Job* pJob : m_pManager->m_listJob)
            if (!pJob->IsDone() && pJob->m_sName != "kind")
                out.push_back(pJob->m_sName.substr(0, pJob->m_sName.find(" N:")) + " P:" +
                              std::to_string(int(pJob->m_cPriority)));
        return out;
    }
    static HX::ZWaveCommand* Command(uint8_t cClass, uint8_t cCommand, int iLength = 1, bool bPurge = true)
    {
        std::vector<uint8_t> data(size_t(iLength), 0x11);
        return new HX::ZWaveCommand(cClass, cCommand, "", data.data(), uint8_t(iLength),
                                    bPurge ? HX::ZWaveCommand::ppc_SameCommand : HX::ZWaveCommand::ppc_None, false);
    }
};

TEST_F(ZWaveWakeupTest, AWakeUpGetsKeptCommandsAPollWhenDueAndThenSleeps)
{
    HX::ZWaveNode* pNode = Sleeper();
    HX::ZWaveJobHandler* h = m_pManager.get();
    HX::Device_Basic* pDevice = pNode->m_pDevice_Hubrix->m_pDevice_Basic;
    pNode->m_iPollFrequency = 3600;
    pNode->m_tLastRouteUpdate = kNow;
    pDevice->m_iLastContactFailed_set(1, "test", true);

    // Right after a poll: only "Wakeup done", once, at the end of the queue.
    pNode->m_tLastPolled = kNow - 3000;
    pNode->Wakeup();
    EXPECT_EQ(Queued(), std::vector<std::string>{"Wakeup done 5 P:102"});
    EXPECT_EQ(pNode->GetVariable_int(kZWaveDevice1, "LastWakeup", 0), int(kNow));
    EXPECT_EQ(pDevice->m_iLastContactFailed, 0) << "a wake-up clears the failure";
    h->AbortAllJobs();

    // Failed commands: purge mode 1 keeps the newest of a kind, mode 0 keeps both; resent at the
    // wake-up, which then needs no poll of its own.
    pNode->QueueFailedCommand(Command(0x25, 0x01));
    pNode->QueueFailedCommand(Command(0x25, 0x01));
    EXPECT_EQ(pNode->m_listFailedCommands.size(), 1u);
    pNode->QueueFailedCommand(Command(0x70, 0x04, 1, false));
    pNode->QueueFailedCommand(Command(0x70, 0x04, 1, false));
    EXPECT_EQ(pNode->m_listFailedCommands.size(), 3u);
    EXPECT_EQ(pDevice->m_iPendingJobs, 3);
    pNode->m_tLastPolled = kNow - 4000;
    pNode->Wakeup();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"send failed node 5 P:35", "send failed node 5 P:35",
                                                  "send failed node 5 P:35", "Wakeup done 5 P:102"}));
    EXPECT_TRUE(pNode->m_listFailedCommands.empty());
    EXPECT_EQ(pDevice->m_iPendingJobs, 0);
    h->AbortAllJobs();

    // Nothing kept, the poll due: the poll, then "Wakeup done".
    pNode->Wakeup();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"pollnode_wake #5 P:20", "Wakeup done 5 P:102"}));
    h->AbortAllJobs();

    // Route work due takes the place of the poll.
    pNode->SetVariable(kZWaveDevice1, "LastNnu", nullptr);
    pNode->Wakeup();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"update nnu 5 P:101", "Wakeup done 5 P:102"}));
    h->AbortAllJobs();

    // A heal running takes the wake-up: nothing resent, no poll.
    pNode->QueueFailedCommand(Command(0x25, 0x01));
    h->AddJob(new HX::ZWJob_HealNetwork(h, nullptr, "heal network", 30, 2, false, false, 0, 0, 0));
    pNode->Wakeup();
    std::vector<std::string> queued = Queued();
    EXPECT_EQ(queued.back(), "Wakeup done 5 P:102");
    for (const std::string& s : queued)
        EXPECT_TRUE(s.rfind("send failed", 0) != 0 && s.rfind("pollnode", 0) != 0) << s;
    EXPECT_EQ(pNode->m_listFailedCommands.size(), 1u);
    h->AbortAllJobs();

    // A node that is still being included is only told to sleep.
    m_pUserData->m_iDevice_Num_Max = 4;
    pNode->Wakeup();
    EXPECT_EQ(Queued(), std::vector<std::string>{"Wakeup done new node 5 P:10"});
    h->AbortAllJobs();

    // A node that never wakes keeps only its newest 20 commands.
    for (int i = 0; i < 25; ++i)
        pNode->QueueFailedCommand(Command(0x70, 0x04, 1, false));
    EXPECT_EQ(pNode->m_listFailedCommands.size(), 20u);
    EXPECT_EQ(LinesWith("ZWaveNode::QueueFailedCommand node 5 dropping the oldest command").size(), 6u);
}

TEST_F(ZWaveWakeupTest, ADanfossThermostatGetsOneMultiCommandAndKeepsWhatDoesNotFit)
{
    HX::ZWaveNode* pNode = Sleeper();
    HX::ZWaveJobHandler* h = m_pManager.get();
    pNode->m_iManufacturer = 2;
    pNode->m_pDevice_Hubrix->m_pDevice_Basic->m_iCategory_Num = 5;
    pNode->SetVariable(kZWaveDevice1, "WakeupInterval", "600");
    pNode->QueueFailedCommand(Command(0x43, 0x01, 4));
    pNode->QueueFailedCommand(Command(0x40, 0x01, 1));
    pNode->m_tLastPolled = 0;
    pNode->Wakeup();
    EXPECT_TRUE(pNode->m_bPollBypass);
    ASSERT_EQ(Queued(), std::vector<std::string>{"danfoss wakeup 5 P:16"});
    auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(h->FindJob(h->m_listJob.front()->m_iJobID));
    ASSERT_NE(pSend, nullptr);
    const HX::ZWaveCommand* pMulti = pSend->m_pZWaveCommand;
    ASSERT_EQ(pMulti->m_cCommandClass, 0x8F);
    const std::vector<uint8_t> kExpected = {5,    6,    0x84, 0x04, 0x00, 0x02, 0x58, 0x01, 6,    0x43, 0x01,
                                            0x11, 0x11, 0x11, 0x11, 3,    0x40, 0x01, 0x11, 2,    0x46, 0x07,
                                            2,    0x84, 0x08};
    EXPECT_EQ(std::vector<uint8_t>(pMulti->m_cData, pMulti->m_cData + pMulti->m_cLength), kExpected);
    EXPECT_TRUE(pNode->m_listFailedCommands.empty());
    h->AbortAllJobs();

    // Three commands of 20 bytes: two fit beside the last two entries; the third waits for the
    // next wake-up, and the node is still told to sleep.
    for (int i = 0; i < 3; ++i)
        pNode->QueueFailedCommand(Command(0x70, 0x04, 20, false));
    pNode->DanfossWakeup();
    EXPECT_EQ(pNode->m_listFailedCommands.size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveNode::DanfossWakeup node 5 keeps 1 commands for the next wake-up").size(), 1u);
    auto* pFull = dynamic_cast<HX::ZWJob_SendData*>(h->FindJob(Queued().empty() ? 0 : h->m_listJob.back()->m_iJobID));
    ASSERT_NE(pFull, nullptr);
    EXPECT_EQ(pFull->m_pZWaveCommand->m_cData[0], 5) << "interval, two commands, poll, no more";
    EXPECT_EQ(pFull->m_pZWaveCommand->m_cData[pFull->m_pZWaveCommand->m_cLength - 1], 0x08);
    EXPECT_EQ(Queued(), std::vector<std::string>{"danfoss wakeup 5 P:16"});
    h->AbortAllJobs();
}

TEST_F(ZWaveWakeupTest, TheBatteryCheckMarksNodesThatMissedTheirWakeUps)
{
    HX::ZWaveNode* pNode = Sleeper();
    HX::ZWaveJobHandler* h = m_pManager.get();
    HX::Device_Basic* pDevice = pNode->m_pDevice_Hubrix->m_pDevice_Basic;
    const struct
    {
        const char* sCase;
        const char* sInterval;  // null: missing
        const char* sMax;
        long lLoaded;
        long lLastWakeup;  // seconds ago; -1: never
        long lCreated;     // seconds ago
        bool bFailed;
    } kCases[] = {
        {"7200 one second short", "7200", nullptr, 14700, 14699, 0, false},
        {"7200 exactly", "7200", nullptr, 14700, 14700, 0, true},
        {"7200 not loaded long enough", "7200", nullptr, 14699, 100000, 0, false},
        {"3600", "3600", nullptr, 7500, 14400, 0, true},
        {"3600 short", "3600", nullptr, 7500, 14399, 0, false},
        {"3600 not loaded", "3600", nullptr, 7499, 14400, 0, false},
        {"100", "100", nullptr, 500, 14400, 0, true},
        {"100 not loaded", "100", nullptr, 499, 14400, 0, false},
        {"both missing, created three days ago", nullptr, nullptr, 14400, -1, 259200, true},
        {"both missing, created two days ago", nullptr, nullptr, 14400, -1, 172800, false},
        {"MaxWakeup 0", "100", "0", 100000, 100000, 0, false},
        {"WakeupInterval 0", "0", nullptr, 100000, 100000, 0, false},
        {"MaxWakeup 1000", "100", "1000", 14400, 1000, 0, true},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.sCase);
        pDevice->m_iLastContactFailed_set(0, "test", true);
        pNode->SetVariable(kZWaveDevice1, "WakeupInterval", c.sInterval);
        pNode->SetVariable(kZWaveDevice1, "MaxWakeup", c.sMax);
        pNode->SetVariable(kZWaveDevice1, "LastWakeup",
                           c.lLastWakeup < 0 ? nullptr : std::to_string(kNow - c.lLastWakeup).c_str());
        pDevice->m_tCreated = c.lCreated ? kNow - c.lCreated : 0;
        m_pUserData->m_tLoadTime = int32_t(kNow - c.lLoaded);
        h->CheckBatteryDevices();
        EXPECT_EQ(pDevice->m_iLastContactFailed != 0, c.bFailed);
    }
    // A clock that was not set when the engine loaded judges nobody.
    pDevice->m_iLastContactFailed_set(0, "test", true);
    m_pUserData->m_tLoadTime = 1000;
    h->CheckBatteryDevices();
    EXPECT_EQ(pDevice->m_iLastContactFailed, 0);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::CheckBatteryDevices time not valid").size(), 1u);
}
}  // namespace
