// A node's information from the controller peer (run under tests/zwave/run.sh): the mock binary
// switch's node information, asked for through the link, fills the node's map, and survives a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "KolderClock.h"
#include "StringUtils.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveNodeFixture.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace
{
class ZWavePeerNodeTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        if (!zwtest::LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
    }
};

TEST_F(ZWavePeerNodeTest, TheMockBinarySwitchsNodeInformationFillsTheMapAndSurvivesARestart)
{
    // Node 2 of the peer's network is a binary switch (basic 4, generic 0x10, specific 0x01).
    BuildNodes(
        "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0},"
        "{\"id\":5,\"name\":\"Switch\",\"id_parent\":1,\"altid\":\"2\",\"device_file\":\"D_BinaryLight1.xml\"}]");
    auto pNode = Node(5, 2, 0x10, 0x01);

    // The link's waits run on the clock: let it run while the peer is asked.
    KolderClock::Reset();
    HX::ZWaveSerial_CSerial link(nullptr, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    // The link has no manager here, so the update names no node object: asked for any node, the
    // request takes the node's information as its callback.
    std::unique_ptr<HX::ZWaveFrame> pFrame;
    {
        HX::ZW_Request_Node_Info request(m_pManager.get(), "rni", pNode.get(), true);
        EXPECT_EQ(link.Send(&request), 1);
        pFrame.reset(request.m_pReq);
        request.m_pReq = nullptr;
    }
    link.Disconnect();
    KolderClock::Freeze(kNow);
    ASSERT_NE(pFrame, nullptr) << "no node information came through the link";
    auto* pUpdate = dynamic_cast<HX::ZW_ApplicationUpdate*>(pFrame.get());
    ASSERT_NE(pUpdate, nullptr);
    EXPECT_TRUE(pNode->HandleApplicationUpdate(pUpdate, true));

    // NodeInfo lists the announced classes (up to the mark) in ascending order, in hexadecimal.
    std::vector<uint8_t> vectClasses;
    for (uint8_t cClass : pUpdate->m_vectCommandClasses)
    {
        if (cClass == 0xEF)
            break;
        vectClasses.push_back(cClass);
    }
    std::sort(vectClasses.begin(), vectClasses.end());
    vectClasses.erase(std::unique(vectClasses.begin(), vectClasses.end()), vectClasses.end());
    std::string sExpected;
    for (uint8_t cClass : vectClasses)
        sExpected += StringUtils::Format("%x,", cClass);
    EXPECT_EQ(Get(5, "NodeInfo"), sExpected);
    EXPECT_NE(sExpected.find("25,"), std::string::npos);
    const std::string sMap = Map(pNode.get());
    pNode->SaveDataInDatabase(0, true);
    EXPECT_EQ(Fire(HX::UserData::ALARM_WRITE), 1);
    pNode.reset();

    RestartFromFile();
    EXPECT_EQ(Map(Node(5, 2, 0x10, 0x01).get()), sMap);
}
}  // namespace
