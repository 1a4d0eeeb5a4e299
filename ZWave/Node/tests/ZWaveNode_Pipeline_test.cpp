// The node's side of its configuration: when ConfigureNode makes, restarts or refuses a job,
// NodeConfigured's records, FindSendDataConfig, and the jobs of a node that is deleted.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Jobs/ZWJob_StressNode.h"
#include "ZWave/Jobs/ZWJob_TestNode.h"
#include "ZWave/Jobs/ZWJob_UpdateFirmware.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_Pipeline_test {

namespace
{
const char kDevices[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":5,\"name\":\"Load\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\"}]";

class ZWavePipelineTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kDevices);
    }
    std::unique_ptr<HX::ZWaveNode> MakeNode()
    {
        return std::make_unique<HX::ZWaveNode>(m_pManager.get(), "", Wrapper(5), 5, 0xD3, 0x1C, 0, 4, 0x10, 1, nullptr,
                                               nullptr);
    }
};

TEST_F(ZWavePipelineTest, ConfigureNodeFollowsTheSwitchesAndRestartsTheJobUnderWay)
{
    struct Row
    {
        bool bNetwork;
        int iNode;  // m_bAutoConfigure
        bool bForce;
        bool bJob;
    };
    const Row kRows[] = {
        {true, -1, false, true},  {false, -1, false, false}, {false, -1, true, true}, {false, 1, false, true},
        {true, 0, false, false},  {true, 0, true, true},     {false, 0, false, false},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(StringUtils::Format("network %d node %d force %d", row.bNetwork, row.iNode, row.bForce));
        m_pManager->m_vectQueued.clear();
        m_pManager->m_bAutoConfigure = row.bNetwork;
        auto pNode = MakeNode();
        pNode->m_bAutoConfigure = int8_t(row.iNode);
        EXPECT_EQ(pNode->ConfigureNode(false, false, false, false, row.bForce) != nullptr, row.bJob);
        ASSERT_EQ(m_pManager->m_vectQueued.size(), row.bJob ? 1u : 0u);
        if (row.bJob)
        {
            EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "conf_jh#5");
            EXPECT_EQ(m_pManager->m_vectQueued[0].m_iPriority, 40);
        }
    }

    // A job under way is restarted (raised to 15 when urgent), or left alone on a wake-up; a queued
    // poll of the node is aborted either way.
    m_pManager->m_bAutoConfigure = true;
    auto pNode = MakeNode();
    auto* pPoll = new HX::ZWJob_PollNode(pNode.get(), m_pManager.get(), "pollnode #5", true);
    auto* pJob = new HX::ZWJob_ConfigureNode(m_pManager.get(), pNode.get(), false, false, "conf_jh#5", false);
    pJob->m_iConfigStage = 10;
    pJob->m_iStageCalled = 10;
    m_pManager->m_listJob = {pPoll, pJob};
    m_pManager->m_vectQueued.clear();
    EXPECT_EQ(pNode->ConfigureNode(false, true, false, true, false), nullptr);
    EXPECT_EQ(pJob->m_iConfigStage, 10);
    EXPECT_EQ(pNode->ConfigureNode(true, true, false, false, false), pJob);
    EXPECT_EQ(pJob->m_iConfigStage, 1);
    EXPECT_EQ(pJob->m_iStageCalled, 0);
    EXPECT_EQ(int(pJob->m_cPriority), 15);
    EXPECT_TRUE(m_pManager->m_vectQueued.empty());
    EXPECT_EQ(LinesWith("ZWaveNode::ConfigureNode aborting poll").size(), 2u);
    EXPECT_TRUE(pNode->NodeIsBeingConfigured());
    pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_FALSE(pNode->NodeIsBeingConfigured());
    m_pManager->m_listJob.clear();
    DrainAlarms();
    delete pPoll;
    delete pJob;
}

TEST_F(ZWavePipelineTest, NodeConfiguredRecordsTheFirstConfigurationOnce)
{
    auto pNode = MakeNode();
    pNode->m_bReconfigure = true;
    pNode->NodeConfigured(true);
    EXPECT_EQ(pNode->m_eConfigured_get(), 1);
    EXPECT_FALSE(pNode->m_bReconfigure);
    EXPECT_EQ(Get(5, "LastUpdate", kHaDevice), std::to_string(kNow));
    EXPECT_EQ(Get(5, "FirstConfigured", kHaDevice), std::to_string(kNow));

    // A positive LastUpdate stays, and so does FirstConfigured.
    KolderClock::Freeze(kNow + 100);
    pNode->NodeConfigured(true);
    EXPECT_EQ(Get(5, "LastUpdate", kHaDevice), std::to_string(kNow));
    EXPECT_EQ(Get(5, "FirstConfigured", kHaDevice), std::to_string(kNow));
    // Partly configured only when not configured.
    pNode->NodeConfigured(false);
    EXPECT_EQ(pNode->m_eConfigured_get(), 1);
    pNode->m_eConfigured_set(0, "test");
    pNode->NodeConfigured(false);
    EXPECT_EQ(pNode->m_eConfigured_get(), 2);
}

TEST_F(ZWavePipelineTest, FindSendDataConfigReturnsTheEarlierOfTwoMatches)
{
    auto pNode = MakeNode();
    auto Send = [&](uint8_t cClass, uint8_t cCommand) {
        return new HX::ZWJob_SendData(pNode.get(),
                                      new HX::ZWaveCommand(cClass, cCommand, "x", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
                                      m_pManager.get(), "x", "", HX::ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    };
    std::list<nsJobHandler::Job*> listJobs = {Send(0x86, 0x11), Send(0x84, 0x04), Send(0x84, 0x04)};
    auto it = listJobs.begin();
    EXPECT_EQ(HX::ZWaveNode::FindSendDataConfig(0x84, 0x04, listJobs), *std::next(it));
    EXPECT_EQ(HX::ZWaveNode::FindSendDataConfig(0x84, 0x09, listJobs), nullptr);
    for (nsJobHandler::Job* p : listJobs)
        delete p;
}
TEST_F(ZWavePipelineTest, EveryJobKindOfADeletedNodeLosesItAndTheQueuedOnesEnd)
{
    auto pNode = MakeNode();
    HX::ZWaveJobHandler* pManager = m_pManager.get();
    pManager->m_mapZWaveNode_ByID[5] = pNode.get();
    HX::ZWaveNode* pRaw = pNode.get();
    std::vector<nsJobHandler::Job*> vectQueued = {
        new HX::ZWJob_ConfigureNode(pManager, pRaw, false, false, "conf", false),
        new HX::ZWJob_PollNode(pRaw, pManager, "poll", true),
        new HX::ZWJob_SendData(pRaw, new HX::ZWaveCommand(0x25, 0x02, "get", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
                               pManager, "send", "", HX::ZWJob_SendData::sm_Ack, 0, 0, nullptr),
        new HX::ZWJob_GetNodeDetails(pManager, HX::ZWJob_GetNodeDetails::cmd_NodeInfo, pRaw, "details", false),
        new HX::ZWJob_StressNode(pManager, "stress", pRaw),
        new HX::ZWJob_TestNode(pManager, "test", 5, 0, 1),
        new HX::ZWJob_UpdateFirmware(pRaw, pManager, "firmware", "http://127.0.0.1/f.bin", ""),
        // A heal of the node, and a heal of the whole network, which lists the node among the rest.
        new HX::ZWJob_HealNetwork(pManager, pRaw, "heal node", 0, 0, false, false, 0, 0, 0),
        new HX::ZWJob_HealNetwork(pManager, nullptr, "heal network", 0, 0, false, false, 0, 0, 0),
    };
    // An inclusion that made the node and is still setting it up.
    auto* pInclusion = new HX::ZWJob_AddRemoveNodes(pManager, 1, true, false, false, false, 60, "include", false, "");
    pInclusion->m_pZWaveNode = pRaw;
    vectQueued.push_back(pInclusion);
    for (nsJobHandler::Job* pJob : vectQueued)
        ASSERT_TRUE(pManager->HX::ZWaveJobHandler::AddJob(pJob));
    // A heal under way is not aborted from outside: it ends at its next step.
    auto* pHealing = new HX::ZWJob_HealNetwork(pManager, nullptr, "healing", 0, 0, false, false, 0, 0, 0);
    ASSERT_TRUE(pManager->HX::ZWaveJobHandler::AddJob(pHealing));
    pHealing->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_RUNNING);
    // A done job still waiting for its deletion names the node too.
    auto* pDone = new HX::ZWJob_UpdateFirmware(pRaw, pManager, "done", "http://127.0.0.1/f.bin", "");
    pDone->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_FAILED);
    pManager->DeleteJob(pDone);

    pNode.reset();
    for (nsJobHandler::Job* pJob : vectQueued)
    {
        SCOPED_TRACE(pJob->m_sName);
        EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
        // Neither their texts nor their destructors reach the node (AddressSanitizer watches).
        EXPECT_EQ(pJob->ToXML().find("Node=\"5\""), std::string::npos);
    }
    pDone->ToString();
    EXPECT_EQ(pHealing->m_pCurrentNode, nullptr);
    pHealing->Run();
    EXPECT_EQ(pHealing->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
    EXPECT_EQ(LinesWith("a node was deleted during the heal").size(), 1u);
    pManager->PurgeCompletedJobs(true);  // the done ones leave the queue
    pManager->PurgeCompletedJobs(true);  // and are deleted
    EXPECT_FALSE(pManager->HasJobs());
    EXPECT_TRUE(pManager->m_listJob_Delete.empty());
}
}  // namespace

}  // namespace hxt_ZWaveNode_Pipeline_test
