// The Insteon node model on a real engine and user data under a temporary root: the factory by
// category, child-device reports, persisted node data, the temporary variables of nodes without a
// device, contact failure, poll history, configuration requests, failed commands, poll commands
// and the remove, poll and reconfigure actions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/Child_Device.h"
#include "Devices/Child_Devices.h"
#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "Insteon/INJob_ConfigureNode.h"
#include "Insteon/INJob_PollNode.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/tests/InsteonHandlerFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_InsteonNode_test {

namespace
{
const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
const char kInsteonDevice[] = "urn:domovia-com:serviceId:InsteonDevice1";
const char kDimmable[] = "urn:schemas-upnp-org:device:DimmableLight:1";

class InsteonNodeTest : public InsteonHandlerTest
{
protected:
    // The network device (1) and devices 2.. with the given states; a handler that is not running.
    void Start(const std::vector<std::vector<std::string>>& devices, const std::vector<std::string>& network = {})
    {
        std::vector<std::string> others;
        for (size_t i = 0; i < devices.size(); ++i)
            others.push_back(Entry(int(i) + 2, kDimmable, devices[i]));
        Make(network, others);
        m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
        m_pInsteon->m_pInsteonJobHandler = m_pHandler.get();
    }
    // A node kept by the handler (deleted with it), for the device iDevice (0: none).
    HX::InsteonNode* Node(int iId, int iDevice, uint8_t cCategory = 1, uint8_t cSub = 0x20)
    {
        HX::Device_Hubrix* pDevice = iDevice ? m_pEngine->m_hxc_Device_Hubrix_Find(iDevice) : nullptr;
        HX::InsteonNode* pNode = HX::InsteonNode::GetInsteonNode(m_pHandler.get(), pDevice, iId, cCategory, cSub, nullptr);
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pHandler->m_mapInsteonNode[iId] = pNode;
        return pNode;
    }
    std::string V(int iDevice, const char* sService, const char* sVariable)
    {
        const char* s = Device(iDevice)->GetVariable(sService, sVariable, false);
        return s ? s : "(missing)";
    }
    std::vector<nsJobHandler::Job*> Jobs(const std::string& sType)
    {
        std::vector<nsJobHandler::Job*> out;
        for (nsJobHandler::Job* p : m_pHandler->m_listJob)
            if (p->GetType() == sType)
                out.push_back(p);
        return out;
    }
    // An action on the node; its outcome stays in m_pRequest.
    bool Act(HX::InsteonNode* pNode, const char* sService, const char* sAction, HX::InsteonNodeCommandList& list,
             int* piJobID = nullptr)
    {
        m_pRequest = std::make_unique<hxtest::ActionRequest>(
            sService, sAction, hxtest::ActionRequest::Document(sAction, "urn:x", "").c_str());
        HX::UPnPActionWrapper action(m_pRequest->m_pRequest, nullptr);
        std::string sDescription;
        bool b = pNode->ReceivedMessage(&action, list, sDescription);
        if (piJobID)
            *piJobID = action.m_iJobID;
        return b;
    }
    std::unique_ptr<hxtest::ActionRequest> m_pRequest;
};

TEST_F(InsteonNodeTest, TheFactoryPicksTheNodeByCategoryAndMultiPartNodesReportThreeChildren)
{
    Start({});
    struct Case
    {
        uint8_t cCategory, cSub;
        const char* sClass;
        const char* sType;
        const char* sDescription;  // "" for none
        int iParts;
    } cases[] = {
        {0x01, 0x09, "InsteonMultiEmbedded", "urn:schemas-domovia-com:device:ComboDevice:1", "_Dimmer + Scene Controller", 2},
        {0x01, 0x20, "InsteonNode", kDimmable, "", 0},
        {0x02, 0x0F, "InsteonMultiEmbedded", "urn:schemas-domovia-com:device:ComboDevice:1", "_Switch + Scene Controller", 2},
        {0x00, 0x0B, "InsteonNode", "urn:schemas-domovia-com:device:SceneController:1", "_Access Point", 0},
        {0x07, 0x00, "InsteonMultiEmbedded", "urn:schemas-domovia-com:device:ComboDevice:1", "IOLinc", 2},
        {0x07, 0x01, "InsteonNode", "urn:schemas-domovia-com:device:MotionSensor:1", "", 0},
        {0x05, 0x0B, "InsteonNode", "urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1", "", 0},
        {0x03, 0x15, "InsteonNode", "urn:schemas-domovia-com:device:GenericIO:1", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cCategory) + "/" + std::to_string(c.cSub));
        std::unique_ptr<HX::InsteonNode> pNode(
            HX::InsteonNode::GetInsteonNode(m_pHandler.get(), nullptr, 0x0A0B02, c.cCategory, c.cSub, nullptr));
        EXPECT_EQ(pNode->GetClassName(), c.sClass);
        EXPECT_STREQ(pNode->m_sDeviceType, c.sType);
        EXPECT_STREQ(pNode->m_sDescription ? pNode->m_sDescription : "", c.sDescription);
        EXPECT_EQ(int(pNode->m_mapEmbedded.size()), c.iParts);
        EXPECT_EQ(pNode->m_pParentNode, nullptr);
        for (auto& part : pNode->m_mapEmbedded)
        {
            EXPECT_EQ(part.second->m_iNodeID, 0x0A0B02);
            EXPECT_EQ(part.second->m_pParentNode, pNode.get());
            EXPECT_EQ(part.second->m_cEmbeddedIndex, part.first + 1);
        }
    }

    // The dimmer with scene buttons: the combo device and its two embedded parts, with the
    // temporary variables of the node that has no device yet.
    std::unique_ptr<HX::InsteonNode> pCombo(
        HX::InsteonNode::GetInsteonNode(m_pHandler.get(), nullptr, 0x0A0B02, 0x01, 0x09, nullptr));
    pCombo->SetVariable(kHa, "Configured", "0");
    EXPECT_EQ(pCombo->GetVariable(kHa, "Configured"), "0");
    HX::Child_Devices children(m_pEngine.get(), Device(1));
    pCombo->ReportChildDevices(&children);
    ASSERT_EQ(children.m_hxc_Child_Device.m_iCount, 3);
    struct Child
    {
        const char* sParent;
        const char* sID;
        const char* sDescription;
        bool bEmbedded;
    } expected[] = {{"", "a0b02", "_Dimmer + Scene Controller", false},
                    {"a0b02", "1", "_Scene Controller", true},
                    {"a0b02", "2", "_Dimmer", true}};
    for (int i = 0; i < 3; ++i)
    {
        auto* p = static_cast<HX::Child_Device*>(children.m_hxc_Child_Device.m_pPointers[i]);
        EXPECT_EQ(p->m_sParentID, expected[i].sParent);
        EXPECT_EQ(p->m_sID, expected[i].sID);
        EXPECT_EQ(p->m_sDescription, expected[i].sDescription);
        EXPECT_EQ(p->m_bEmbedded, expected[i].bEmbedded);
        ASSERT_GE(p->m_vectChild_Variable.size(), 1u);
        EXPECT_EQ(p->m_vectChild_Variable[0].m_sValue, "1,9");
    }
    auto* pTop = static_cast<HX::Child_Device*>(children.m_hxc_Child_Device.m_pPointers[0]);
    ASSERT_EQ(pTop->m_vectChild_Variable.size(), 2u);
    EXPECT_EQ(pTop->m_vectChild_Variable[1].m_sVariable, "Configured");

    // Device types of new devices.
    struct Type
    {
        uint8_t cCategory, cSub;
        const char* sFile;
    } types[] = {{0x01, 0x09, "D_DimmableLight1.xml"}, {0x02, 0x0F, "D_ComboDevice1.xml"}, {0x02, 0x01, "D_BinaryLight1.xml"},
                 {0x07, 0x00, "D_ComboDevice1.xml"},   {0x07, 0x02, "D_MotionSensor1.xml"}, {0x10, 0x01, "D_MotionSensor1.xml"},
                 {0x0E, 0x00, "D_WindowCovering1.xml"}, {0x09, 0x00, "D_GenericIO1.xml"}};
    for (const Type& t : types)
    {
        const char* sType = nullptr;
        const char* sFile = nullptr;
        HX::InsteonNode::GetDeviceType(t.cCategory, t.cSub, &sType, &sFile);
        EXPECT_STREQ(sFile, t.sFile) << int(t.cCategory) << "/" << int(t.cSub);
    }
}

TEST_F(InsteonNodeTest, IdsCapabilitiesAndPollHistory)
{
    Start({});
    struct Id
    {
        const char* sText;
        int iId;
    } ids[] = {{"1a2b3c", 0x1A2B3C}, {"1A2B3C", 0x1A2B3C}, {"f", 15}, {"zz", 0}, {"", 0}, {" 1a", 0}, {"1a.2b", 0x1A}};
    for (const Id& id : ids)
        EXPECT_EQ(HX::InsteonNode::ConvertStringToNodeId(id.sText), id.iId) << id.sText;
    EXPECT_EQ(HX::InsteonNode::ConvertStringToNodeId(nullptr), 0);

    HX::InsteonNode* pNode = Node(0x0A0B02, 0, 255, 255);
    EXPECT_EQ(pNode->GetCapabilitiesAsString(), "255,255");
    EXPECT_EQ(pNode->ToString(), "Node a0b02");
    for (int i = 0; i < 60; ++i)
        pNode->m_cPollHistory_set(i < 10 ? 2 : (i % 2 ? 1 : 3));
    EXPECT_EQ(pNode->m_cPollHistoryCount, 49);
    int iAnswered = 0, iWrong = 0, iNoReply = 0;
    pNode->GetNodePollHistory(&iAnswered, &iWrong, &iNoReply);
    EXPECT_EQ(iAnswered + iWrong + iNoReply, 50);
    EXPECT_EQ(iWrong, 0);  // the ten oldest were pushed out
    EXPECT_EQ(iAnswered, 25);
    EXPECT_EQ(pNode->m_cPollHistory[0], 1);
}

TEST_F(InsteonNodeTest, TheDeviceRestoresTheNodeAndADifferentCategoryClearsIt)
{
    Start({{State(kHa, "LastUpdate", "1700000000"), State(kHa, "ReverseOnOff", "1"), State(kHa, "AutoConfigure", "1"),
            State(kInsteonDevice, "Capabilities", "1,32")},
           {State(kHa, "LastUpdate", "1700000000"), State(kInsteonDevice, "Capabilities", "2,5"),
            State(kInsteonDevice, "PollSettings", "30")}});
    HX::InsteonNode* pKept = Node(0x0A0B02, 2);
    EXPECT_TRUE(pKept->m_bReverseOnOff);
    EXPECT_EQ(pKept->m_cAutoConfigure, 1);
    EXPECT_EQ(Device(2)->m_eConfigured, HX::Device_Basic::CONFIGURED_YES);
    EXPECT_EQ(m_pHandler->m_mapInsteonNode_ByDevice[2], pKept);
    EXPECT_EQ(V(2, kHa, "LastUpdate"), "1700000000");

    HX::InsteonNode* pChanged = Node(0x0A0B03, 3);
    EXPECT_EQ(pChanged->GetCapabilitiesAsString(), "255,255");
    EXPECT_EQ(V(3, kInsteonDevice, "Capabilities"), "");
    EXPECT_EQ(V(3, kInsteonDevice, "PollSettings"), "");
    EXPECT_EQ(V(3, kHa, "LastUpdate"), "");
    EXPECT_NE(Device(3)->m_eConfigured, HX::Device_Basic::CONFIGURED_YES);

    // Saving writes what the node knows; the end of a configuration stamps the device.
    pChanged->m_cCategory = 2;
    pChanged->m_cSubCategory = 5;
    pChanged->SaveDataInDatabase(0);
    EXPECT_EQ(V(3, kInsteonDevice, "Capabilities"), "2,5");
    EXPECT_EQ(V(3, kInsteonDevice, "PollSettings"), "");
    pChanged->NodeConfigured(true);
    EXPECT_EQ(Device(3)->m_eConfigured, HX::Device_Basic::CONFIGURED_YES);
    EXPECT_EQ(V(3, kHa, "LastUpdate"), std::to_string(long(KolderClock::Now())));
    EXPECT_EQ(V(3, kHa, "FirstConfigured"), V(3, kHa, "LastUpdate"));

    // The event line.
    pKept->LogEvent("BASIC_REPORT", {{"Value", "255"}});
    auto lines = LinesWith("<Event Description=\"BASIC_REPORT\" Time=\"");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\" Node=\"a0b02\" NodeType=\"InsteonNode\" NodeDescription=\"" + std::string(kDimmable) +
                            "\" Value=\"255\"/>"),
              std::string::npos)
        << lines[0];
}

TEST_F(InsteonNodeTest, ContactFailureIsWrittenOnChangesOnly)
{
    Start({{}});
    HX::InsteonNode* pNode = Node(0x0A0B02, 2);
    pNode->m_bLastContactFailed_set(false);
    EXPECT_EQ(V(2, kHa, "CommFailure"), "(missing)");
    EXPECT_EQ(Var("LastError"), "(missing)");
    pNode->m_bLastContactFailed_set(true);
    EXPECT_EQ(V(2, kHa, "CommFailure"), "1");
    EXPECT_EQ(Var("LastError"), "Node 658178 failed");
    Device(1)->SetVariable(kInsteonId, "LastError", "");
    pNode->m_bLastContactFailed_set(false);
    EXPECT_EQ(V(2, kHa, "CommFailure"), "0");
    EXPECT_EQ(Var("LastError"), "Node 658178 failed");
}

TEST_F(InsteonNodeTest, ConfigureNodeQueuesOneJobRestartsItAndAbortsTheNodesPoll)
{
    Start({{}, {State(kHa, "AutoConfigure", "1")}, {State(kHa, "LastUpdate", "1700000000")}},
          {State(kHa, "AutoConfigure", "0")});
    ASSERT_FALSE(m_pHandler->m_bAutoConfigure);
    EXPECT_EQ(Node(0x0A0B02, 2)->ConfigureNode(false, false), nullptr);

    HX::InsteonNode* pNode = Node(0x0A0B03, 3);
    auto* pPoll = new HX::INJob_PollNode(pNode, m_pHandler.get(), "pollnode #1", true);
    ASSERT_TRUE(m_pHandler->AddJob(pPoll));
    HX::INJob_ConfigureNode* pJob = pNode->ConfigureNode(false, false);
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->m_sName, "conf_jh#a0b03");
    EXPECT_EQ(pJob->m_sKey, "CONFIG");
    EXPECT_EQ(int(pJob->m_cPriority), 40);
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_QUEUED);
    EXPECT_EQ(pPoll->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);

    // Asked again, urgently: the same job, first in line; a poll before it in the list goes, one
    // after it stays.
    auto* pPoll2 = new HX::INJob_PollNode(pNode, m_pHandler.get(), "pollnode #2", true);
    auto* pPoll3 = new HX::INJob_PollNode(pNode, m_pHandler.get(), "pollnode #3", true);
    m_pHandler->m_listJob.push_front(pPoll2);
    m_pHandler->m_listJob.push_back(pPoll3);
    pJob->m_iCurrentStage = 2;
    pJob->m_iStageCalled = 2;
    EXPECT_EQ(pNode->ConfigureNode(true, false), pJob);
    EXPECT_EQ(int(pJob->m_cPriority), 15);
    EXPECT_EQ(pPoll2->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(pPoll3->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_QUEUED);
    EXPECT_EQ(pJob->m_iStageCalled, 0);
    EXPECT_EQ(pJob->m_iCurrentStage, 2);
    EXPECT_EQ(Jobs("INJob_ConfigureNode").size(), 1u);

    // A configured device: the job ends at once.
    HX::InsteonNode* pDone = Node(0x0A0B04, 4);
    m_pHandler->m_bAutoConfigure = true;
    HX::INJob_ConfigureNode* pNone = pDone->ConfigureNode(false, false);
    ASSERT_NE(pNone, nullptr);
    EXPECT_EQ(pNone->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(pNone->m_sNotes_get(), "Node already configured");
}

TEST_F(InsteonNodeTest, AMessageFromAnUnconfiguredDeviceStartsAConfigurationAtMostEveryTenSeconds)
{
    Start({{}});
    HX::InsteonNode* pNode = Node(0x0A0B02, 2);
    Bytes b = {0x0A, 0x0B, 0x02, 0x11, 0x22, 0x33, 0x2B, 0x11, 0xFF};
    std::unique_ptr<HX::InsteonFrame> pOn(HX::InsteonFrame::GetInsteonFrame(m_pHandler.get(), 0x50, b.data(), 9, 0));
    pNode->HandlePollUpdate(pOn.get());
    ASSERT_EQ(Jobs("INJob_ConfigureNode").size(), 1u);
    auto* pJob = static_cast<HX::INJob_ConfigureNode*>(Jobs("INJob_ConfigureNode")[0]);
    EXPECT_TRUE(pJob->m_bKeepAwake);
    EXPECT_EQ(int(pJob->m_cPriority), 15);
    pJob->m_iStageCalled = 2;
    pNode->HandlePollUpdate(pOn.get());
    EXPECT_EQ(pJob->m_iStageCalled, 2);  // not asked again within 10 s
    KolderClock::Advance(11000);
    pNode->HandlePollUpdate(pOn.get());
    EXPECT_EQ(pJob->m_iStageCalled, 0);
    EXPECT_EQ(Jobs("INJob_ConfigureNode").size(), 1u);
    EXPECT_EQ(V(2, Sid("SwitchPower1").c_str(), "Status"), "1");  // the message itself was handled
}

TEST_F(InsteonNodeTest, FailedCommandsArePurgedByCommandAndResentAsJobs)
{
    Start({{}});
    HX::InsteonNode* pNode = Node(0x0A0B02, 2);
    using C = HX::InsteonCommand;
    pNode->QueueFailedCommand(new C(0x11, 0xFF, "on", nullptr, C::ppc_Purge, true));
    pNode->QueueFailedCommand(new C(0x11, 0x00, "off", nullptr, C::ppc_Purge, true));
    pNode->QueueFailedCommand(new C(0x11, 0xFF, "on again", nullptr, C::ppc_Purge, true));
    pNode->QueueFailedCommand(new C(0x11, 0x00, "off kept", nullptr, C::ppc_Keep, true));
    std::vector<std::string> held;
    for (auto& e : pNode->m_listFailedCommands)
        held.push_back(e.second->m_sDescription);
    EXPECT_EQ(held, std::vector<std::string>({"off", "on again", "off kept"}));
    pNode->SendFailedCommands();
    EXPECT_TRUE(pNode->m_listFailedCommands.empty());
    auto jobs = Jobs("INJob_SendData");
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0]->m_sName, "send failed node 658178 N:658178");
    EXPECT_EQ(static_cast<HX::INJob_SendData*>(jobs[1])->m_pInsteonCommand->m_sDescription, "on again");
}

TEST_F(InsteonNodeTest, PollCommandsByCategory)
{
    Start({{}, {}, {}});
    struct Case
    {
        int iDevice;
        uint8_t cCategory, cSub;
        std::vector<std::string> names;
    } cases[] = {
        {2, 0x01, 0x20, {"GET_LIGHT_STATUS"}},
        {3, 0x05, 0x0B, {"GET_MODE", "GET_AMBIENT", "GET_EQUIP_STATE", "GET_FAN_SPEED"}},
        {4, 0x02, 0x01, {}},
        {0, 0x01, 0x20, {}},  // no device
    };
    int iId = 0x0A0B00;
    for (const Case& c : cases)
    {
        HX::InsteonNode* pNode = Node(++iId, c.iDevice, c.cCategory, c.cSub);
        HX::InsteonNodeCommandList list;
        pNode->AddPollingCommand(list);
        std::vector<std::string> names;
        for (auto& e : list)
        {
            names.push_back(e.second->m_sDescription);
            EXPECT_EQ(e.second->m_ePurgePriorCommand, HX::InsteonCommand::ppc_Keep);
            delete e.second;
        }
        EXPECT_EQ(names, c.names) << int(c.cCategory);
    }
}

TEST_F(InsteonNodeTest, PollReconfigureAndRemoveActions)
{
    Start({{State(kInsteonDevice, "Capabilities", "1,32"), State(kHa, "LastUpdate", "1700000000")}, {}});
    m_pHandler->m_bAutoConfigure = true;
    HX::InsteonNode* pNode = Node(0x0A0B02, 2);
    HX::InsteonNodeCommandList list;
    int iJobID = 0;
    ASSERT_TRUE(Act(pNode, kHa, "Poll", list, &iJobID));
    auto polls = Jobs("INJob_PollNode");
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0]->m_iJobID, iJobID);
    EXPECT_EQ(int(polls[0]->m_cPriority), 20);
    EXPECT_EQ(polls[0]->m_sName.rfind("pollnode_sms2 #a0b02", 0), 0u);

    ASSERT_TRUE(Act(pNode, kHa, "Reconfigure", list));
    EXPECT_EQ(V(2, kInsteonDevice, "Capabilities"), "");
    EXPECT_EQ(V(2, kHa, "LastUpdate"), "");
    auto configs = Jobs("INJob_ConfigureNode");
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(int(configs[0]->m_cPriority), 15);
    EXPECT_EQ(polls[0]->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_TRUE(list.empty());

    // Without a modem the link cannot be dropped: the device stays.
    ASSERT_FALSE(Act(pNode, kHa, "Remove", list));
    EXPECT_EQ(m_pRequest->ErrStr(), "Node does not exist");
    EXPECT_FALSE(Device(2)->m_bDeleted);
    // The failure line names the node, the device, the modem's reply (none came) and the link's result.
    EXPECT_EQ(LinesWith("InsteonNode::ReceivedMessage_Remove failed a0b02 device 2 resp (nil) ").size(), 1u);
    // An X10 device has no modem link: it just goes.
    HX::InsteonNode* pX10 = Node(0x0A0B03, 3);
    Device(3)->m_bNoChildSync = true;
    ASSERT_TRUE(Act(pX10, kHa, "Remove", list));
    EXPECT_TRUE(Device(3)->m_bDeleted);
    // Without a device nothing is polled, reconfigured or removed.
    HX::InsteonNode* pBare = Node(0x0A0B04, 0);
    EXPECT_FALSE(Act(pBare, kHa, "Poll", list));
    EXPECT_FALSE(Act(pBare, kHa, "Reconfigure", list));
    EXPECT_FALSE(Act(pBare, kHa, "Remove", list));
}

TEST_F(InsteonNodeTest, ChildDeviceActionsBecomeSendJobsOnlyWhileTheNetworkIsReady)
{
    Start({{}, {}});
    Device(2)->m_sID = "a0b02";
    Node(0x0A0B02, 2);
    auto act = [&](int iDevice, const char* sArgs) {
        m_pRequest = std::make_unique<hxtest::ActionRequest>(
            Sid("SwitchPower1").c_str(), "SetTarget", hxtest::ActionRequest::Document("SetTarget", "urn:x", sArgs).c_str());
        HX::UPnPActionWrapper action(m_pRequest->m_pRequest, nullptr);
        m_pInsteon->HandleActionRequest(m_pEngine->m_hxc_Device_Hubrix_Find(iDevice), &action, nullptr);
        return action.m_iJobID;
    };
    ASSERT_EQ(int(m_pHandler->m_eInsteonStatus), 5);
    int iOn = act(2, "<newTargetValue>1</newTargetValue>");
    int iOff = act(2, "<newTargetValue>0</newTargetValue>");
    int iAgain = act(2, "<newTargetValue>1</newTargetValue>");
    auto jobs = Jobs("INJob_SendData");
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0]->m_iJobID, iOn);
    EXPECT_EQ(jobs[0]->m_sName, "ON node a0b02 N:658178");
    EXPECT_EQ(jobs[1]->m_iJobID, iOff);
    EXPECT_EQ(jobs[2]->m_iJobID, iAgain);
    // The newer ON replaces the queued one of the same command.
    EXPECT_EQ(jobs[0]->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(jobs[1]->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_QUEUED);
    EXPECT_EQ(act(3, "<newTargetValue>1</newTargetValue>"), 0);  // a device without a node
    for (int iStatus : {2, 3, 4, 6})
    {
        m_pHandler->m_eInsteonStatus_set(iStatus);
        EXPECT_EQ(act(2, "<newTargetValue>1</newTargetValue>"), 0);
        EXPECT_EQ(m_pRequest->ErrStr(), "Insteon not ready") << iStatus;
    }
    EXPECT_EQ(Jobs("INJob_SendData").size(), 3u);
}

// The fixture's suites are per file: this file's own name for the simulator fixture.
class NodeOnSimulatorTest : public SendDataTest
{
};

TEST_F(NodeOnSimulatorTest, RemovingADeviceDropsItsModemLinkFirst)
{
    hxtest::ActionRequest request("urn:domovia-com:serviceId:HaDevice1", "Remove",
                                  hxtest::ActionRequest::Document("Remove", "urn:x", "").c_str());
    HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
    HX::InsteonNodeCommandList list;
    std::string sDescription;
    ASSERT_TRUE(m_pLight->ReceivedMessage(&action, list, sDescription));
    EXPECT_NE(m_sim.Control("log").find("026f8000011a2b3c000000"), std::string::npos);
    EXPECT_TRUE(Device(2)->m_bDeleted);
}
}  // namespace

}  // namespace hxt_InsteonNode_test
