// The node-details job over the real link, the module played on a pseudo-terminal: which requests
// each command sends, what the answers change on the node, the probe-only variant and the wait for
// a node information that never comes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveLine.h"
#include "ZWave/tests/ZWaveScriptedModule.h"

namespace
{
using Status = nsJobHandler::Job::JobStatus;
using zwtest::Bytes;
using zwtest::Frame;
using Reply = zwtest::ScriptedModule::Reply;

// The controller: routing information (node 2 neighbours 1 and 3), node information of node 2 (a
// binary switch announcing 0x25 and 0x86), send-data answered but no node information after it.
std::vector<Reply> Controller(const Bytes& frame)
{
    const uint8_t cFunction = frame[3];
    const uint8_t cCallback = frame[frame.size() - 2];
    if (cFunction == 0x80)
    {
        Bytes mask(29, 0);
        mask[0] = 0x05;
        return {{0, {0x06}}, {0, Frame(0x01, 0x80, mask)}};
    }
    if (cFunction == 0x60)
        return {{0, {0x06}}, {0, Frame(0x01, 0x60, {0x01})},
                {0, Frame(0x00, 0x49, {0x84, 2, 5, 0x04, 0x10, 0x01, 0x25, 0x86})}};
    if (cFunction == 0x13 || cFunction == 0x19)
        return {{0, {0x06}}, {0, Frame(0x01, cFunction, {0x01})}, {0, Frame(0x00, cFunction, {cCallback, 0x00})}};
    return {{0, {0x06}}};
}

class ZWaveGetNodeDetailsTest : public ZWaveSerialTest
{
protected:
    void SetUp() override
    {
        ZWaveSerialTest::SetUp();
        m_pLine = Line();
        m_pModule.reset(new zwtest::ScriptedModule(m_pLine.get(), [](int, const Bytes& f) { return Controller(f); }));
        m_pManager.reset(new HX::ZWaveJobHandler(nullptr));
        m_pManager->m_cNodeID = 1;
        m_pManager->m_bAutoConfigure = true;
        m_pNode.reset(new HX::ZWaveNode(m_pManager.get(), "", nullptr, 2, 0, 0, 0, 0, 0, 0, nullptr, nullptr));
        m_pNode->m_bAutoConfigure = 0;
        m_pManager->m_mapZWaveNode_ByID[2] = m_pNode.get();
        m_pLink.reset(new HX::ZWaveSerial_CSerial(m_pManager.get(), "/dev/ttyS0"));
        ASSERT_EQ(m_pLink->Connect(), 1);
        m_pManager->m_pZWaveSerial = m_pLink.get();
    }
    void TearDown() override
    {
        m_pLink->Disconnect();
        m_pManager->m_pZWaveSerial = nullptr;
        m_pManager->m_mapZWaveNode_ByID.clear();
        m_pLink.reset();
        m_pNode.reset();
        m_pManager.reset();
        m_pModule.reset();
        m_pLine.reset();
        ZWaveSerialTest::TearDown();
    }

    // Runs the job until it leaves Queued (at most 20 runs).
    void RunOut(HX::ZWJob_GetNodeDetails& job)
    {
        for (int i = 0; i < 20 && job.m_eJobStatus == Status::JOBSTATUS_QUEUED; ++i)
            job.Run();
    }

    // The data frames the module got, as function and payload.
    std::vector<Bytes> Wire()
    {
        std::vector<Bytes> v;
        for (const auto& f : m_pModule->Frames())
            v.emplace_back(f.second.begin() + 3, f.second.end() - 1);
        return v;
    }

    std::unique_ptr<PtyPair> m_pLine;
    std::unique_ptr<zwtest::ScriptedModule> m_pModule;
    std::unique_ptr<HX::ZWaveJobHandler> m_pManager;
    std::unique_ptr<HX::ZWaveNode> m_pNode;
    std::unique_ptr<HX::ZWaveSerial_CSerial> m_pLink;
};

TEST_F(ZWaveGetNodeDetailsTest, RoutingInformationAloneNeverAssignsReturnRoutes)
{
    m_pNode->m_bAutoConfigure = 1;
    HX::ZWJob_GetNodeDetails job(m_pManager.get(), HX::ZWJob_GetNodeDetails::cmd_RoutingInfo, m_pNode.get(),
                                 "getnodedetails_ri_poll 2", false);
    RunOut(job);
    EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Wire(), std::vector<Bytes>({{0x80, 2, 0, 0, 1}}));
    EXPECT_EQ(LinesWith("node 2 routing info received").size(), 1u);
}

TEST_F(ZWaveGetNodeDetailsTest, NodeInformationReachesTheNodeUnlessProbeOnly)
{
    for (bool bProbe : {true, false})
    {
        SCOPED_TRACE(bProbe ? "probe only" : "applied");
        HX::ZWJob_GetNodeDetails job(m_pManager.get(), HX::ZWJob_GetNodeDetails::cmd_NodeInfo, m_pNode.get(),
                                     "getnodedetails 2", bProbe);
        RunOut(job);
        EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        ASSERT_FALSE(Wire().empty());
        EXPECT_EQ(Wire().back(), Bytes({0x60, 2}));
        EXPECT_EQ(m_pNode->m_mapCommandClasses_Find(0x25) != nullptr, !bProbe);
    }
    EXPECT_EQ(Wire().size(), 2u) << "one request each, no return routes for a node not auto-configured";
}

TEST_F(ZWaveGetNodeDetailsTest, ANodeInformationAskedBySendDataIsAwaitedTenSeconds)
{
    m_pManager->m_bUseMR = true;
    HX::ZWJob_GetNodeDetails job(m_pManager.get(), HX::ZWJob_GetNodeDetails::cmd_NodeInfo, m_pNode.get(),
                                 "getnodedetails 2", false);
    RunOut(job);
    ASSERT_EQ(job.m_eJobStatus, Status::JOBSTATUS_WAITING);
    KolderClock::Freeze(KolderClock::Now());
    const std::vector<Bytes> wire = Wire();
    ASSERT_EQ(wire.size(), 1u);
    ASSERT_GE(wire[0].size(), 5u);
    EXPECT_EQ(Bytes(wire[0].begin() + 2, wire[0].begin() + 5), Bytes({0x02, 0x01, 0x02})) << "node information get";
    KolderClock::Advance(8000);
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_WAITING);
    KolderClock::Advance(3000);
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_EQ(m_pNode->m_mapCommandClasses_Find(0x25), nullptr);
}
}  // namespace
