// The configuration job against the controller peer (run under tests/zwave/run.sh): fifteen
// scripted stages on the real manager, their sub-jobs sent to the mock switch or to a node the
// network lacks; and whole configurations by the engine's own stages against the mock network of
// tests/zwave/configure.cjs.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/tests/ZWJobPeerFixture.h"

namespace
{
using namespace zwjobtest;

// A node whose fifteen configuration steps are scripted: each records its stage and returns 1,
// unless the script says otherwise for the stage (0, or 2 after queueing a send to a node).
class ScriptedNode : public HX::ZWaveNode
{
public:
    ScriptedNode(HX::ZWaveJobHandler* pManager, HX::Device_Hubrix* pDevice, uint8_t cNodeID)
        : ZWaveNode(pManager, "D_BinaryLight1.xml", pDevice, cNodeID, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr)
    {
        for (uint8_t c : {0x25, 0x72, 0x86})
            m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
    }
    struct Script
    {
        int iResult = 1;                  // the result of the stage's first call
        HX::ZWaveNode* pTarget = nullptr;  // with result 2: the node the sub-job goes to
        bool bHold = false;               // the sub-job waits far in the future
    };
    int Step(int iStage, HX::ZWJob_ConfigureNode* pJob, std::list<nsJobHandler::Job*>& listJobs, bool bFailed)
    {
        m_vectStages.push_back(iStage);
        m_vectFailed.push_back(bFailed);
        if (iStage == 10)
            m_vectNetStatus.push_back(m_pZWaveJobHandler->GetVariable("urn:domovia-com:serviceId:ZWaveNetwork1",
                                                                      "NetStatusText", true));
        auto it = m_mapScript.find(iStage);
        if (it == m_mapScript.end() || ++m_mapCalls[iStage] > 1)
            return 1;
        if (it->second.iResult != 2)
            return it->second.iResult;
        auto* pSend = new HX::ZWJob_SendData(it->second.pTarget,
                                             new HX::ZWaveCommand(0x25, 0x02, "get", nullptr, 0,
                                                                  HX::ZWaveCommand::ppc_None, false),
                                             m_pZWaveJobHandler, "cfg get", "", HX::ZWJob_SendData::sm_Ack, 0x25, 0x03,
                                             nullptr);
        if (it->second.bHold)
            pSend->m_tNextRunAttempt_set(long(KolderClock::Now() + 100000));
        m_pZWaveJobHandler->AddJob(pSend, false, true);
        listJobs.push_back(pSend);
        m_vectSubJobs.push_back(pSend->m_iJobID);
        return 2;
    }
#define STEP(name, n)                                                                                        \
    int name(HX::ZWJob_ConfigureNode* pJob, std::list<nsJobHandler::Job*>& listJobs, int&, bool bFailed) override \
    {                                                                                                        \
        return Step(n, pJob, listJobs, bFailed);                                                             \
    }
    STEP(config_GetNaming, 1)
    STEP(config_GetLocation, 2)
    STEP(config_GetSecureClasses, 3)
    STEP(config_GetVersion, 4)
    STEP(config_GetManufacturer, 5)
    STEP(config_GetMultiChannel, 6)
    STEP(config_SetName, 7)
    STEP(config_SetLocation, 8)
    STEP(config_SetGroup, 9)
    STEP(config_PurgeAssoc, 10)
    STEP(config_SetUserAssoc, 11)
    STEP(config_SetSpecialConfig, 12)
    STEP(config_SetSpecialAssoc, 13)
    STEP(config_SetUserConfig, 14)
    STEP(config_FinalStep, 15)
#undef STEP
    void NodeConfigured(bool bConfigured) override { m_vectConfigured.push_back(bConfigured); }

    std::map<int, Script> m_mapScript;
    std::map<int, int> m_mapCalls;
    std::vector<int> m_vectStages;
    std::vector<bool> m_vectFailed;
    std::vector<std::string> m_vectNetStatus;
    std::vector<int> m_vectSubJobs;
    std::vector<bool> m_vectConfigured;
};

// The configuration job on the real manager, its sub-jobs sent to the mock switch (node 2) or to
// a node the network lacks (9).
class ZWaveConfigureManagerPeerTest : public ZWaveSendDataManagerPeerTest
{
protected:
    void SetUp() override
    {
        ZWaveSendDataManagerPeerTest::SetUp();
        if (Stopped())
            return;
        m_pNode = ReplaceSwitch<ScriptedNode>();
        Device(5)->SetVariable(zwtest::kZWaveDevice, "NodeInfo", "25,72,86,");
    }
    // A configuration of the node, run to its end.
    HX::ZWJob_ConfigureNode* Configure(bool bPartial = false)
    {
        auto* pJob = new HX::ZWJob_ConfigureNode(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", bPartial);
        RunJob(pJob);
        return pJob;
    }
    int Configured() { return m_pNode->m_eConfigured_get(); }
    nsJobHandler::Job* Queued(const std::string& sName)
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        return m_pLoop->FindJob(sName);
    }
    static std::vector<int> Range(int iFrom, int iTo)
    {
        std::vector<int> v;
        for (int i = iFrom; i <= iTo; ++i)
            v.push_back(i);
        return v;
    }
    ScriptedNode* m_pNode = nullptr;  // the manager's
};

TEST_F(ZWaveConfigureManagerPeerTest, AFullConfigurationWalksTheFifteenStages)
{
    // Stage 10 waits for a Get to the mock switch.
    m_pNode->m_mapScript[10] = {2, m_pNode, false};
    zwtest::PeerFrameLog log;
    const time_t tStart = KolderClock::Now();
    HX::ZWJob_ConfigureNode* pJob = Configure();
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Node Successfully Configured");
    std::vector<int> vectExpected = Range(1, 10);
    vectExpected.push_back(10);
    for (int i = 11; i <= 15; ++i)
        vectExpected.push_back(i);
    EXPECT_EQ(m_pNode->m_vectStages, vectExpected);
    EXPECT_EQ(m_pNode->m_vectNetStatus, (std::vector<std::string>{"#2: Purging associations", "#2: Purging associations"}));
    EXPECT_GE(log.Lines("00 13 02 02 25 02").size(), 1u);
    EXPECT_EQ(m_pNode->m_vectConfigured, std::vector<bool>{true});
    EXPECT_EQ(m_pLoop->GetVariable("urn:domovia-com:serviceId:ZWaveNetwork1", "NetStatusText", true),
              std::string("#2: GET_LANG(final_step,Final step)"));
    // The poll after the configuration (it ends at once: the node has no poll commands).
    bool bPoll40 = false;
    for (const std::string& sLine : LinesWith("ZWJob_PollNode:pollnode_conf #2 dev:5"))
        bPoll40 = bPoll40 || sLine.find(" P:40 ") != std::string::npos;
    EXPECT_TRUE(bPoll40);
    // No neighbours: the routing information follows a minute later.
    nsJobHandler::Job* pRouting = Queued("getnodedetails_ri 2");
    ASSERT_NE(pRouting, nullptr);
    EXPECT_EQ(int(pRouting->m_cPriority), 110);
    EXPECT_GE(pRouting->m_tNextRunAttempt.load(), tStart + 60);

    // Configured already: the next job does nothing.
    m_pNode->m_eConfigured_set(1, "test");
    m_pNode->m_vectStages.clear();
    HX::ZWJob_ConfigureNode again(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", false);
    EXPECT_EQ(again.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(again.m_sNotes_get(), "WARNING: This node is already configured");
}

TEST_F(ZWaveConfigureManagerPeerTest, AFailedSubJobAbortsUnlessFailuresAreAcceptable)
{
    PeerMode(9, "fail");
    m_pNode->m_mapScript[10] = {2, m_pGone, false};
    HX::ZWJob_ConfigureNode* pJob = Configure();
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_EQ(m_pNode->m_vectStages, Range(1, 10));
    EXPECT_EQ(Configured(), 0);

    Device(5)->SetVariable(kHaDevice, "IgnoreConfigFails", "1");
    m_pNode->m_vectStages.clear();
    m_pNode->m_mapCalls.clear();
    pJob = Configure();
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(m_pNode->m_vectStages.size(), 16u);
    EXPECT_FALSE(m_pNode->m_vectFailed[10]) << "the step is told nothing failed";
}

TEST_F(ZWaveConfigureManagerPeerTest, AFailingStepEndsTheJobAtItsStage)
{
    for (bool bSleeping : {false, true})
    {
        SCOPED_TRACE(bSleeping);
        m_pNode->m_bNotListening = bSleeping;
        m_pNode->m_vectStages.clear();
        m_pNode->m_mapCalls.clear();
        m_pNode->m_mapScript[7] = {0, nullptr, false};
        HX::ZWJob_ConfigureNode* pJob = Configure();
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
        EXPECT_EQ(pJob->m_sNotes_get(), "Failed at: Setting the name");
        EXPECT_EQ(Configured(), bSleeping ? -1 : -3);
        EXPECT_EQ(m_pNode->m_vectStages, Range(1, 7));
        m_pNode->m_eConfigured_set(0, "test");
    }
}

TEST_F(ZWaveConfigureManagerPeerTest, APartialConfigurationStopsAfterStageSix)
{
    HX::ZWJob_ConfigureNode* pJob = Configure(true);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(m_pNode->m_vectStages, Range(1, 6));
    EXPECT_EQ(Configured(), 2);
    EXPECT_TRUE(m_pNode->m_vectConfigured.empty());
    EXPECT_TRUE(LinesWith("pollnode_conf #2").empty());
}

TEST_F(ZWaveConfigureManagerPeerTest, MissingNodeInformationIsAskedForAndItsAbsenceEndsTheJob)
{
    // Without NodeInfo the node's details are asked for first, just ahead of the configuration.
    Device(5)->SetVariable(zwtest::kZWaveDevice, "NodeInfo", "");
    auto* pJob = new HX::ZWJob_ConfigureNode(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", false);
    ASSERT_TRUE(m_pLoop->AddJob(pJob));
    // The job names the details job before it writes its notes, on the manager's thread.
    ASSERT_TRUE(hxtest::WaitFor([&] { return pJob->m_pZWJob_GetNodeDetails && !pJob->m_sNotes_get().empty(); }));
    EXPECT_EQ(pJob->m_pZWJob_GetNodeDetails->m_sName, "getnodedetails 2");
    EXPECT_EQ(int(pJob->m_pZWJob_GetNodeDetails->m_cPriority), 38);
    EXPECT_EQ(pJob->m_sNotes_get(), "Please wait! Getting the name");
    EXPECT_TRUE(pJob->Abort(false, nullptr));
    EXPECT_EQ(Configured(), 0) << "an abort of a configuration under way";
    EXPECT_TRUE(hxtest::WaitFor([&] { return pJob->m_pZWJob_GetNodeDetails->IsDone(); }));
    EXPECT_TRUE(m_pNode->m_vectStages.empty());
    // The node information the aborted details job asked for may still come, with Manufacturer
    // Specific in it.
    Settle();

    // Details that came but lack Manufacturer Specific end the job before its first stage.
    Device(5)->SetVariable(zwtest::kZWaveDevice, "NodeInfo", "25,86,");
    for (bool bSleeping : {false, true})
    {
        SCOPED_TRACE(bSleeping);
        m_pNode->m_bNotListening = bSleeping;
        {
            KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            delete m_pNode->m_mapCommandClasses[0x72];
            m_pNode->m_mapCommandClasses.erase(0x72);
        }
        auto* pNoMaker = new HX::ZWJob_ConfigureNode(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", false);
        auto* pDetails = new HX::ZWJob_GetNodeDetails(m_pLoop.get(), HX::ZWJob_GetNodeDetails::cmd_NodeInfo, m_pNode,
                                                      "getnodedetails 2", false);
        pDetails->m_eJobStatus_set(Status::JOBSTATUS_SUCCESSFUL);
        pNoMaker->m_pZWJob_GetNodeDetails = pDetails;
        RunJob(pNoMaker);
        EXPECT_EQ(pNoMaker->m_eJobStatus, Status::JOBSTATUS_ABORTED);
        EXPECT_EQ(pNoMaker->m_sNotes_get(), "ERROR: Unable to get any information on node");
        EXPECT_EQ(Configured(), bSleeping ? -1 : -3);
        EXPECT_TRUE(m_pNode->m_vectStages.empty());
        m_pNode->m_eConfigured_set(0, "test");
    }
}

TEST_F(ZWaveConfigureManagerPeerTest, RestartingDuringStageTenDisposesOfItsSubJobs)
{
    m_pNode->m_mapScript[10] = {2, m_pNode, true};
    auto* pJob = new HX::ZWJob_ConfigureNode(m_pLoop.get(), m_pNode, false, false, "conf_jh#2", false);
    ASSERT_TRUE(m_pLoop->AddJob(pJob));
    ASSERT_TRUE(hxtest::WaitFor([&] { return !m_pNode->m_vectSubJobs.empty(); }));
    ASSERT_EQ(m_pNode->m_vectSubJobs.size(), 1u);
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        pJob->RestartAtBeginning();
        EXPECT_TRUE(pJob->m_listPendingJobs.empty());
    }
    EXPECT_EQ(Fire(61), 1);
    Status eSub = Status::JOBSTATUS_QUEUED;
    EXPECT_TRUE(!m_pLoop->JobStatusByID(m_pNode->m_vectSubJobs[0], &eSub) || eSub == Status::JOBSTATUS_ABORTED);
    RunJob(pJob, false);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    std::vector<int> vectExpected = Range(1, 10);
    for (int i = 1; i <= 15; ++i)
        vectExpected.push_back(i);
    EXPECT_EQ(m_pNode->m_vectStages, vectExpected);
}

// Whole configurations by the engine's own stages against the mock network of
// tests/zwave/configure.cjs (its own ctest entry): node 2, a binary switch with Configuration, Node
// Naming and Association.
class CourseNode : public HX::ZWaveNode
{
public:
    CourseNode(HX::ZWaveJobHandler* pManager, HX::Device_Hubrix* pDevice, uint8_t cNodeID)
        : ZWaveNode(pManager, "D_BinaryLight1.xml", pDevice, cNodeID, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr)
    {
        for (uint8_t c : {0x25, 0x32, 0x70, 0x71, 0x72, 0x77, 0x85, 0x86})
            m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
    }
};

class ZWaveConfigCourseTest : public ZWaveSendDataManagerPeerTest
{
protected:
    void SetUp() override
    {
        ZWaveSendDataManagerPeerTest::SetUp();
        if (Stopped())
            return;
        m_pNode = ReplaceSwitch<CourseNode>();
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        m_pLoop->m_bAutoConfigure = true;
        m_pLoop->m_cNodeID = 1;  // the mock controller's, as the start learns it
        m_pLoop->m_mapZWaveNode_ByDevice[5] = m_pNode;
        m_pLoop->m_mapZWaveNode_ByDevice[6] = m_pGone;
        Device(5)->SetVariable(zwtest::kZWaveDevice, "NodeInfo", "25,32,70,71,72,77,85,86,");
    }
    // ConfigureNode as a user's Reconfigure calls it, run to the job's end.
    HX::ZWJob_ConfigureNode* Configure()
    {
        HX::ZWJob_ConfigureNode* pJob = m_pNode->ConfigureNode(true, true, false, false, true);
        EXPECT_NE(pJob, nullptr);
        if (pJob)
            RunJob(pJob, false);
        return pJob;
    }
    CourseNode* m_pNode = nullptr;  // the manager's
};

TEST_F(ZWaveConfigCourseTest, TheMockSwitchIsInterviewedAndSetUpThroughTheStages)
{
    Device(5)->SetVariable(zwtest::kZWaveDevice, "VariablesSet", "3,1,5,4,2h,012c,7,d,");
    Device(5)->SetVariable(zwtest::kZWaveDevice, "AssociationSet", "1,6");
    Device(5)->SetVariable(kHaDevice, "ConfigActions", "0x25 0x01 0xFF");
    zwtest::PeerFrameLog log;
    HX::ZWJob_ConfigureNode* pJob = Configure();
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL) << pJob->m_sNotes_get();
    EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Node Successfully Configured");
    EXPECT_EQ(Var(5, kHaDevice, "Configured"), "1");
    // The node's own name, its versions, the parameters read back, the name written once.
    EXPECT_EQ(Device(5)->m_sDescription, "Kitchen");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "InitialName"), "Kitchen");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "ConfiguredName"), "Kitchen");
    EXPECT_NE(m_pNode->m_cLibraryType, 0);
    EXPECT_NE(Var(5, zwtest::kZWaveDevice, "VersionInfo"), "(missing)");
    EXPECT_EQ(log.Lines("00 13 02 02 72 04").size(), 1u) << "the maker asked for";
    EXPECT_NE(m_pNode->m_iManufacturer, 0);
    // What the mock's meter (electric, kWh and W) and notifications (types 1 and 7) told.
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "MeterType"), "1");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "MeterScale"), "5");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "AlarmType"), "0x1,0x7,");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "SubscribedAlarms"), ",0x1,0x7,");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "ManufacturerInfo"), "65535,65535,65534");
    EXPECT_EQ(log.Lines("00 13 02 04 71 06 07 FF").size(), 1u);
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "VariablesGet"), "3,5,4,300,7,9,");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "ConfiguredVariable"), "3,1,5,4,2h,012c,7,d,");
    EXPECT_EQ(log.Lines("00 13 02 06 70 04 04 02 01 2C").size(), 1u);
    EXPECT_EQ(log.Lines("00 13 02 03 25 01 FF").size(), 1u) << "the final action";
    EXPECT_EQ(log.Lines("00 13 02 13 77 01 00 4B 69 74 63 68 65 6E 00").size(), 1u) << "the name written";
    // The user's association (device 6 is node 9) and the controller in both groups, read back.
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "AssociationGet"), "1,6,;");
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "ConfiguredAssoc"), "1,6");
    const std::string sState = zwtest::PeerControl("{\"cmd\":\"state\",\"node\":2}");
    EXPECT_NE(sState.find("\"assoc_1\":[9,1]"), std::string::npos) << sState;
    EXPECT_NE(sState.find("\"assoc_2\":[1]"), std::string::npos) << sState;

    // Configured again: the associations are written and the notifications subscribed already.
    m_pNode->m_eConfigured_set(0, "test");
    zwtest::PeerFrameLog again;
    pJob = Configure();
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Node Successfully Configured");
    for (const std::string& sLine : again.Lines("H>C"))
    {
        EXPECT_EQ(sLine.find(" 85 0"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find(" 71 06 "), std::string::npos) << "subscribed once: " << sLine;
    }
}

TEST_F(ZWaveConfigCourseTest, ANodeThatDoesNotAnswerFailsAtItsStage)
{
    // The name is known already, so the Version request is the first send: it fails. A failed
    // sub-job would abort the job; with failures hidden the stage itself finds the report missing.
    Device(5)->SetVariable(zwtest::kZWaveDevice, "InitialName", "Kitchen");
    Device(5)->SetVariable(kHaDevice, "IgnoreConfigFails", "1");
    PeerMode(2, "fail");
    HX::ZWJob_ConfigureNode* pJob = Configure();
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_EQ(pJob->m_sNotes_get(), "Failed at: Please wait! Getting the manufacturer");
    EXPECT_EQ(Var(5, kHaDevice, "Configured"), "-3");
}
}  // namespace
#undef STEP
