// The node-details job over the real link against the mock controller's network.
#include <gtest/gtest.h>

#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveLine.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace
{
using Status = nsJobHandler::Job::JobStatus;

// Against the mock controller (tests/zwave/run.sh; skipped otherwise): its binary switch, node 2.
class ZWaveGetNodeDetailsPeerTest : public ZWaveSerialTest
{
protected:
    void SetUp() override
    {
        ZWaveSerialTest::SetUp();
        if (!zwtest::LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
    }
};

TEST_F(ZWaveGetNodeDetailsPeerTest, TheMockSwitchsNodeInformationReachesTheNode)
{
    HX::ZWaveJobHandler manager(nullptr);
    manager.m_cNodeID = 1;
    HX::ZWaveNode node(&manager, "", nullptr, 2, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    node.m_bAutoConfigure = 0;
    manager.m_mapZWaveNode_ByID[2] = &node;
    HX::ZWaveSerial_CSerial link(&manager, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    manager.m_pZWaveSerial = &link;
    {
        HX::ZWJob_GetNodeDetails job(&manager, HX::ZWJob_GetNodeDetails::cmd_NodeInfo, &node, "getnodedetails 2", false);
        for (int i = 0; i < 20 && job.m_eJobStatus == Status::JOBSTATUS_QUEUED; ++i)
            job.Run();
        EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    }
    link.Disconnect();
    manager.m_pZWaveSerial = nullptr;
    manager.m_mapZWaveNode_ByID.clear();
    EXPECT_NE(node.m_mapCommandClasses_Find(0x25), nullptr) << "the switch announces Binary Switch";
    EXPECT_TRUE(zwtest::PeerLogsMore("H>C 01 04 00 60 02", 0));
}
}  // namespace
