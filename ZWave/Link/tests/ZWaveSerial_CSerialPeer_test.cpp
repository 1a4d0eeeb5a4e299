// The serial port and the Z-Wave transport over it against the mock controller, whose line is
// "/dev/ttyS0" under the test root.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "CSerialPort.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderRoot.h"
#include "KolderUtils/tests/TempLog.h"
#include "KolderUtils/tests/WaitFor.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveLine.h"
#include "ZWave/tests/ZWaveRecordingTransport.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using zwtest::RecordingTransport;
}  // namespace

namespace
{
// Against the zwave-js mock controller (tests/zwave/run.sh sets HX_ZWAVE_PTY; skipped otherwise):
// the default network has home id 0xC0FFEE01 and controller node 1.
class ZWavePeerTest : public ZWaveSerialTest
{
protected:
    void SetUp() override
    {
        ZWaveSerialTest::SetUp();
        // The engine opens "/dev/ttyS0" under its root; here that is the peer's line.
        if (!zwtest::LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
    }

    // Waits up to 5 s for a line of the peer's frame log that contains sText.
    static bool PeerLogged(const std::string& sText) { return zwtest::PeerLogsMore(sText, 0); }
};

TEST_F(ZWavePeerTest, MemoryGetIdIsAnsweredWithTheConfiguredHomeId)
{
    RecordingTransport link(nullptr, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    const Bytes request = {0x01, 0x03, 0x00, 0x20, 0xDC};
    ASSERT_EQ(link.Send(request.data(), unsigned(request.size())), 5);
    const Bytes expected = {0x06, 0x01, 0x08, 0x01, 0x20, 0xC0, 0xFF, 0xEE, 0x01, 0x01, 0x07};
    EXPECT_EQ(link.Received(expected.size(), 20000), expected);
    const uint8_t ack = 0x06;
    link.Send(&ack, 1);

    // The peer saw it too.
    EXPECT_TRUE(PeerLogged("C>H 01 08 01 20 C0 FF EE 01 01 07 RES GetControllerId"));
    link.Disconnect();
}
}  // namespace

namespace
{
// The link itself against the mock controller: what Send gets back parses to the peer's network
// (controller 1 of home 0xC0FFEE01; a binary switch 2, a multilevel switch 3 and an S0 door lock 4
// that is frequently listening).
class ZWaveLinkPeerTest : public ZWavePeerTest
{
protected:
    void SetUp() override
    {
        ZWavePeerTest::SetUp();
        if (IsSkipped())
            return;
        m_pLink.reset(new HX::ZWaveSerial_CSerial(nullptr, "/dev/ttyS0"));
        ASSERT_EQ(m_pLink->Connect(), 1);
    }
    void TearDown() override
    {
        if (m_pLink)
            m_pLink->Disconnect();
        m_pLink.reset();
        ZWavePeerTest::TearDown();
    }
    std::unique_ptr<HX::ZWaveSerial_CSerial> m_pLink;
};

TEST_F(ZWaveLinkPeerTest, TheControllersAnswersParseToItsNetwork)
{
    HX::ZW_MemoryGetID id(nullptr, "mgi");
    ASSERT_EQ(m_pLink->Send(&id), HX::ZWaveSerial::sr_OK);
    auto* pId = dynamic_cast<HX::ZW_MemoryGetID*>(id.m_pRes);
    ASSERT_NE(pId, nullptr);
    EXPECT_EQ(pId->m_iHomeID, 0xC0FFEE01u);
    EXPECT_EQ(pId->m_cNodeID, 1);

    HX::ZW_Version version(nullptr, "gv");
    ASSERT_EQ(m_pLink->Send(&version), HX::ZWaveSerial::sr_OK);
    auto* pVersion = dynamic_cast<HX::ZW_Version*>(version.m_pRes);
    ASSERT_NE(pVersion, nullptr);
    ASSERT_TRUE(pVersion->m_bValid);
    EXPECT_EQ(pVersion->m_cLibraryType, 1) << "a static controller";
    EXPECT_EQ(pVersion->m_iMajorVersion, 7);
    EXPECT_EQ(pVersion->m_iMinorVersion, 17);

    HX::ZW_Get_Init_Data init(nullptr, "gid");
    ASSERT_EQ(m_pLink->Send(&init), HX::ZWaveSerial::sr_OK);
    auto* pInit = dynamic_cast<HX::ZW_Get_Init_Data*>(init.m_pRes);
    ASSERT_NE(pInit, nullptr);
    ASSERT_TRUE(pInit->m_bValid);
    std::vector<int> nodes;
    for (int i = 0; i < 232; ++i)
        if (pInit->m_abNodePresent[i])
            nodes.push_back(i + 1);
    EXPECT_EQ(nodes, std::vector<int>({1, 2, 3, 4}));

    struct Expected
    {
        uint8_t cNode;
        bool bListening;
        bool bFrequent;
        uint8_t cBasic, cGeneric, cSpecific;
    };
    for (const Expected& e : {Expected{2, true, false, 0x04, 0x10, 0x01}, Expected{3, true, false, 0x04, 0x11, 0x01},
                              Expected{4, false, true, 0x04, 0x40, 0x03}})
    {
        SCOPED_TRACE(int(e.cNode));
        HX::ZW_Get_Node_Protocol_Info info(nullptr, "gnpi", e.cNode);
        ASSERT_EQ(m_pLink->Send(&info), HX::ZWaveSerial::sr_OK);
        auto* pInfo = dynamic_cast<HX::ZW_Get_Node_Protocol_Info*>(info.m_pRes);
        ASSERT_NE(pInfo, nullptr);
        ASSERT_TRUE(pInfo->m_bValid);
        EXPECT_EQ((pInfo->m_cCapability & 0x80) != 0, e.bListening);
        EXPECT_EQ((pInfo->m_cSecurity & 0x60) != 0, e.bFrequent);
        EXPECT_EQ(pInfo->m_cBasic, e.cBasic);
        EXPECT_EQ(pInfo->m_cGeneric, e.cGeneric);
        EXPECT_EQ(pInfo->m_cSpecific, e.cSpecific);
    }
}

TEST_F(ZWaveLinkPeerTest, ASendDataReachesTheNodeWithResponseAndCallback)
{
    HX::ZWaveJobHandler manager(nullptr);
    manager.m_cNodeID = 1;
    HX::ZWaveNode node(&manager, "", nullptr, 2, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    const uint8_t cOn = 0xFF;
    auto* pCommand = new HX::ZWaveCommand(0x25, 0x01, "on", &cOn, 1, HX::ZWaveCommand::ppc_None, false);
    HX::ZW_Send_Data frame(&manager, "sd", &node, pCommand, 0x25, nullptr, true, true);
    ASSERT_EQ(m_pLink->Send(&frame), HX::ZWaveSerial::sr_OK);
    auto* pRes = dynamic_cast<HX::ZW_Send_Data*>(frame.m_pRes);
    auto* pReq = dynamic_cast<HX::ZW_Send_Data*>(frame.m_pReq);
    ASSERT_NE(pRes, nullptr);
    ASSERT_NE(pReq, nullptr);
    EXPECT_EQ(pRes->m_cReturnValue, 1) << "the module took the frame";
    EXPECT_EQ(pReq->m_cCallbackID, frame.m_cCallbackID);
    EXPECT_EQ(pReq->m_cTxStatus, 0) << "the node acknowledged";

    EXPECT_TRUE(PeerLogged("H>C 01 0A 00 13 02 03 25 01 FF 25")) << "the peer saw the Binary Switch Set to node 2";
}
}  // namespace

namespace
{
// A stop ends the receive thread (the manager quits) while jobs still have frames to send: their
// abort frames go out, but no reply is waited for, since nothing reads the port any more. The
// clock is held still, so any wait for a reply (they are all measured on it) would never end:
// the abort has to come back without waiting at all.
TEST_F(ZWaveSerialTest, AfterTheReceiveThreadEndedAnAbortIsWrittenWithoutWaitingForAReply)
{
    auto line = Line();
    HX::ZWaveJobHandler manager(nullptr);
    auto* pLink = new HX::ZWaveSerial_CSerial(&manager, "/dev/ttyS0");
    manager.m_pZWaveSerial = pLink;
    ASSERT_EQ(pLink->Connect(), 1);
    EXPECT_TRUE(pLink->IsReceiving());

    manager.m_bQuit_set(true, "test stop");
    ASSERT_TRUE(hxtest::WaitFor([&] { return !pLink->m_bRunning; })) << "the receive thread ends with the manager";
    EXPECT_FALSE(pLink->IsReceiving());

    KolderClock::Freeze(1700000000);
    auto abort = std::async(std::launch::async, [&] { return manager.SendDataAbort(); });
    const bool bReturned = abort.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Let a wait that did start end, so that the test ends either way.
    KolderClock::Reset();
    EXPECT_TRUE(bReturned) << "the abort waited for a reply nobody reads";
    delete abort.get();
    // The frame itself still went out to the module.
    EXPECT_EQ(line->ReadA(5, 5000), Bytes({0x01, 0x03, 0x00, 0x16, 0xEA}));
    EXPECT_EQ(LinesWith("written, nothing receives: no wait").size(), 1u);
    // Nothing went on to test the link with more frames that nobody would answer.
    EXPECT_TRUE(line->ReadA(1, 300).empty());

    manager.m_pZWaveSerial = nullptr;
    delete pLink;
}
}  // namespace
