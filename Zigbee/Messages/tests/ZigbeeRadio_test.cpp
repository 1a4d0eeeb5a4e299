// The radio link end to end: EmberWrapper and libZB_quelo on a pseudo-terminal, the coordinator
// simulator (tests/zbsim) on the other end, its answers encoded by zigpy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KolderRoot.h"
#include "KolderUtils/tests/TempLog.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Messages/EmberWrapper.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Messages/ZigbeeZDOHandler.h"
#include "Zigbee/tests/ZigbeeTestNode.h"
#include "tests/zbsim/ZbSim.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZigbeeRadio_test {

namespace
{
using Bytes = std::vector<uint8_t>;

const char kPort[] = "/dev/ttyZB0";
const char kLight[] = "0022a30000001111";
const char kDevices[] = R"([
 {"eui64": "0022a30000001111", "short": "0x1a2b",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0100", "version": 1, "in": ["0x0000", "0x0006"], "out": []}],
  "attributes": {"0x0006": {"0x0000": {"type": "0x10", "value": 1}},
                 "0x0000": {"0x0005": {"type": "0x42", "value": "Lamp"}, "0x0007": {"type": "0x30", "value": 1}}}},
 {"eui64": "0022a30000002222", "short": "0x3c4d", "joined": false,
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0402", "in": ["0x0500"], "out": []}]}
])";

// What the library reported through the engine's callbacks, with payloads copied.
struct Report
{
    int iKind;  // 1 message, 2 ack, 4 join
    uint16_t iAddr, iProfile, iCluster;
    uint8_t cSrc, cDst, cSequence, cTag, cStatus;
    Bytes payload;
    Bytes eui64;
};
std::vector<Report> g_reports;

void OnMessage(uint16_t iProfile, uint16_t iCluster, uint8_t cSrc, uint8_t cDst, uint16_t, uint16_t, uint8_t cSeq,
               uint16_t iSender, uint16_t iLength, uint8_t* p)
{
    g_reports.push_back({1, iSender, iProfile, iCluster, cSrc, cDst, cSeq, 0, 0, Bytes(p, p + iLength), {}});
}
void OnAck(uint8_t cStatus, uint16_t iDest, uint16_t iProfile, uint16_t iCluster, uint8_t cSrc, uint8_t cDst,
           uint8_t cTag, uint8_t cSeq, uint16_t iLength, uint8_t* p)
{
    g_reports.push_back({2, iDest, iProfile, iCluster, cSrc, cDst, cSeq, cTag, cStatus, Bytes(p, p + iLength), {}});
}
void OnJoin(uint16_t iShort, uint8_t* pEui, uint16_t, uint8_t cStatus, uint8_t)
{
    g_reports.push_back({4, iShort, 0, 0, 0, 0, 0, 0, cStatus, {}, Bytes(pEui, pEui + 8)});
}

class ZigbeeRadioTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/dev");
        g_reports.clear();
        EmberWrapper* w = EmberWrapper::Instance();
        w->m_pMessageReceivedHandler = OnMessage;
        w->m_pMessageSentHandler = OnAck;
        w->m_pJoinHandler = OnJoin;
    }
    void TearDown() override
    {
        m_sim.Stop();
        EmberWrapper* w = EmberWrapper::Instance();
        w->m_pMessageReceivedHandler = nullptr;
        w->m_pMessageSentHandler = nullptr;
        w->m_pJoinHandler = nullptr;
        TempLogTest::TearDown();
    }

    // Starts the simulator and opens the coordinator through the adapter.
    void Open()
    {
        ASSERT_TRUE(m_sim.Start(m_sDir, KolderRoot::Path(kPort), kDevices));
        ASSERT_EQ(EmberWrapper::Instance()->Init(kPort, false), 0);
    }

    // Ticks every 5 ms until the condition holds or 10 s have passed.
    bool TickUntil(const std::function<bool()>& fnDone)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            EmberWrapper::Instance()->Tick();
            if (fnDone())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Ticks for a while and gives the reports of a kind that came in.
    std::vector<Report> Drain(int iKind, int iMs = 300)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
        while (std::chrono::steady_clock::now() < end)
        {
            EmberWrapper::Instance()->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<Report> v;
        for (const Report& r : g_reports)
            if (r.iKind == iKind)
                v.push_back(r);
        return v;
    }
    // The bytes the simulator has written to the line so far.
    long Written() { return long(m_sim.Command(R"({"cmd": "state"})")["written"].getInt()); }
    // Waits (up to 10 s, without reading) until iBytes wait unread on the adapter's end of the line:
    // what the simulator wrote has crossed the pair of pseudo-terminals. A pseudo-terminal shows at
    // most its 4 KiB read buffer this way, so a caller waits for less than that at a time.
    bool WaitOnLine(long iBytes)
    {
        std::error_code ec;
        const std::filesystem::path line = std::filesystem::canonical(KolderRoot::Path(kPort), ec);
        int iFd = -1;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        {
            std::error_code ecLink;
            if (std::filesystem::read_symlink(entry.path(), ecLink) == line && !ecLink)
                iFd = atoi(entry.path().filename().c_str());
        }
        if (ec || iFd < 0)
            return false;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            int iWaiting = 0;
            if (ioctl(iFd, FIONREAD, &iWaiting) != 0)
                return false;
            if (iWaiting >= iBytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    size_t Count(int iKind)
    {
        size_t n = 0;
        for (const Report& r : g_reports)
            n += r.iKind == iKind;
        return n;
    }

    struct Network
    {
        uint8_t cState = 0, cChannel = 0;
        uint16_t iPanId = 0;
        std::string sMac, sEpan;
    };
    Network Info()
    {
        Network n;
        uint8_t *pMac = nullptr, *pEpan = nullptr;
        EXPECT_TRUE(EmberWrapper::Instance()->GetNetworkInfo(n.cState, n.cChannel, n.iPanId, &pMac, &pEpan));
        n.sMac = HX::eui64ToHexString(pMac);
        n.sEpan = HX::eui64ToHexString(pEpan);
        free(pMac);
        free(pEpan);
        return n;
    }

    hxtest::ZbSim m_sim;
};

TEST_F(ZigbeeRadioTest, FormResumeAndReformAcrossRestarts)
{
    Open();
    EmberWrapper* w = EmberWrapper::Instance();
    EXPECT_EQ(w->GetStackVersion(), "zbsim 1.0");
    EXPECT_EQ(Info().cState, 0);

    // A new network, its values chosen by the coordinator.
    uint8_t cChannel = 0;
    uint16_t iPanId = 0;
    uint8_t* pEpan = nullptr;
    ASSERT_EQ(EmberWrapper::FormNewNetwork(cChannel, iPanId, &pEpan), 0);
    ASSERT_NE(pEpan, nullptr);
    std::string sEpan = HX::eui64ToHexString(pEpan);
    free(pEpan);
    Network formed = Info();
    EXPECT_EQ(formed.cState, 1);
    EXPECT_EQ(formed.cChannel, cChannel);
    EXPECT_GE(cChannel, 11);
    EXPECT_LE(cChannel, 26);
    EXPECT_EQ(formed.iPanId, iPanId);
    EXPECT_EQ(formed.sEpan, sEpan);
    EXPECT_EQ(formed.sMac, m_sim.Command(R"({"cmd": "state"})")["eui64"].getString());

    // Restart both ends: the coordinator resumes what it formed.
    m_sim.Stop();
    Open();
    EXPECT_EQ(Info().iPanId, iPanId);
    uint8_t cResumedChannel = 0;
    uint16_t iResumedPan = 0;
    pEpan = nullptr;
    ASSERT_EQ(EmberWrapper::FormNetwork(cResumedChannel, iResumedPan, &pEpan), 0);
    EXPECT_EQ(cResumedChannel, cChannel);
    EXPECT_EQ(iResumedPan, iPanId);
    EXPECT_EQ(HX::eui64ToHexString(pEpan), sEpan);
    free(pEpan);
    ASSERT_EQ(m_sim.Entries("form").size(), 1u);
    EXPECT_EQ(m_sim.Entries("form")[0]["mode"].getString(), "resume");

    // Re-form with given values (a bad channel is only warned about), then restart again.
    uint8_t cNewChannel = 5;
    uint16_t iNewPan = 0x4321;
    uint8_t epan[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    pEpan = epan;
    EXPECT_TRUE(w->RestartNetwork(cNewChannel, iNewPan, &pEpan));
    EXPECT_EQ(LinesWith("EmberWrapper::RestartNetwork passed BAD channel of 5 for restart nwk").size(), 1u);
    EXPECT_EQ(pEpan, epan);
    m_sim.Stop();
    Open();
    Network reformed = Info();
    EXPECT_EQ(reformed.iPanId, 0x4321);
    EXPECT_EQ(reformed.sEpan, "8877665544332211");
    EXPECT_EQ(reformed.cChannel, cNewChannel);

    // The network key stays in the state file (owner only) and out of every log.
    struct stat st;
    ASSERT_EQ(stat((m_sDir + "/zbsim_state.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream state(m_sDir + "/zbsim_state.json"), frames(m_sDir + "/zbsim_frames.jsonl");
    std::stringstream stateText, framesText;
    stateText << state.rdbuf();
    framesText << frames.rdbuf();
    std::string sKey = json::JsonObject::parse(stateText.str())["network"]["network_key"].getString();
    ASSERT_EQ(sKey.size(), 32u);
    EXPECT_EQ(framesText.str().find(sKey), std::string::npos);
    for (const std::string& s : Lines())
        EXPECT_EQ(s.find(sKey), std::string::npos);
}

TEST_F(ZigbeeRadioTest, SendCarriesTheSequenceOfTheDeliveryReportAndTheAnswerParses)
{
    Open();
    EmberWrapper* w = EmberWrapper::Instance();
    uint8_t cChannel = 0;
    uint16_t iPan = 0;
    uint8_t* pEpan = nullptr;
    ASSERT_EQ(EmberWrapper::FormNewNetwork(cChannel, iPan, &pEpan), 0);
    free(pEpan);

    // Read On/Off of the light, then Basic's model text and an attribute it lacks.
    uint8_t readOnOff[] = {0x10, 0x01, 0x00, 0x00, 0x00};
    uint8_t readBasic[] = {0x10, 0x02, 0x00, 0x05, 0x00, 0x09, 0x00, 0x07, 0x00};
    uint8_t seq[2] = {0, 0};
    ASSERT_EQ(w->SendMessage(0x1a2b, 0x0104, 0x0006, 1, 1, 3, &seq[0], sizeof(readOnOff), readOnOff), 0);
    ASSERT_EQ(w->SendMessage(0x1a2b, 0x0104, 0x0000, 1, 1, 4, &seq[1], sizeof(readBasic), readBasic), 0);
    EXPECT_EQ((uint8_t)(seq[0] + 1), seq[1]);
    ASSERT_TRUE(TickUntil([&] { return Count(2) == 2 && Count(1) == 2; }));

    std::vector<json::JsonObject> sends = m_sim.Entries("send");
    ASSERT_EQ(sends.size(), 2u);
    for (int i = 0; i < 2; i++)
    {
        Report ack = Drain(2, 0)[i];
        EXPECT_EQ(sends[i]["seq"].getInt(), seq[i]);
        EXPECT_EQ(ack.cSequence, seq[i]);
        EXPECT_EQ(ack.cStatus, 0);
        EXPECT_EQ(ack.cTag, 0);
        EXPECT_EQ(ack.iAddr, 0x1a2b);
        EXPECT_EQ(sends[i]["tag"].getInt(), 3 + i);
        // The ack matches the command as sent.
        HX::ZigbeeCommand cmd;
        cmd.m_iDestAddr = 0x1a2b;
        cmd.m_iProfileId = 0x0104;
        cmd.m_iClusterId = i == 0 ? 0x0006 : 0x0000;
        cmd.m_cSrcEndpoint = cmd.m_cDstEndpoint = 1;
        cmd.m_cApsSequence = seq[i];
        cmd.m_bSent = true;
        Bytes sent = i == 0 ? Bytes(readOnOff, readOnOff + 5) : Bytes(readBasic, readBasic + 9);
        EXPECT_EQ(Bytes(ack.payload), sent);
        cmd.m_iDataLength = (uint16_t)sent.size();
        cmd.m_pData = new unsigned char[sent.size()];
        std::copy(sent.begin(), sent.end(), cmd.m_pData);
        Bytes ackPayload = ack.payload;
        HX::ZigbeeFrame ackFrame(HX::ZIGBEE_FRAME_ACK, ack.iAddr, ack.iProfile, ack.iCluster, ack.cSrc, ack.cDst, 0, 0,
                                 ack.cSequence, ack.cTag, ack.cStatus, (uint16_t)ackPayload.size(), ackPayload.data());
        EXPECT_TRUE(ackFrame.CompareAckWithCommand(&cmd));
    }

    // The answers, encoded by zigpy, parse into the device table's values.
    std::vector<Report> answers = Drain(1, 0);
    Bytes a0 = answers[0].payload, a1 = answers[1].payload;
    HX::ZigbeeFrame onOff(HX::ZIGBEE_FRAME_MESSAGE, answers[0].iAddr, answers[0].iProfile, answers[0].iCluster,
                          answers[0].cSrc, answers[0].cDst, 0, 0, answers[0].cSequence, 0, 0, (uint16_t)a0.size(),
                          a0.data());
    ASSERT_TRUE(onOff.m_bParseResult);
    EXPECT_EQ(onOff.m_cZCLCommand, 0x01);
    EXPECT_EQ(onOff.m_iTransactionSequence, 0x01);
    ASSERT_EQ(onOff.m_vZCLAttrStatus.size(), 1u);
    EXPECT_EQ(onOff.m_vZCLAttrStatus[0]->m_eDataType, 0x10);
    EXPECT_EQ(HX::ZigbeeMsg2String(onOff.m_vZCLAttrStatus[0]->m_iSize, onOff.m_vZCLAttrStatus[0]->m_pValue),
              " 01");
    HX::ZigbeeFrame basic(HX::ZIGBEE_FRAME_MESSAGE, answers[1].iAddr, answers[1].iProfile, answers[1].iCluster,
                          answers[1].cSrc, answers[1].cDst, 0, 0, answers[1].cSequence, 0, 0, (uint16_t)a1.size(),
                          a1.data());
    ASSERT_TRUE(basic.m_bParseResult);
    ASSERT_EQ(basic.m_vZCLAttrStatus.size(), 3u);
    EXPECT_EQ(basic.m_vZCLAttrStatus[0]->m_iAttrId, 0x0005);
    EXPECT_EQ(std::string((const char*)basic.m_vZCLAttrStatus[0]->m_pValue + 1, 4), "Lamp");
    EXPECT_EQ(basic.m_vZCLAttrStatus[1]->m_cStatus, 0x86);
    EXPECT_EQ(basic.m_vZCLAttrStatus[2]->m_eDataType, 0x30);

    // A report with an invalid first value still yields its second attribute.
    json::JsonObject report = m_sim.Command(std::string(R"({"cmd": "report", "eui64": ")") + kLight +
                                            R"(", "cluster": "0x0402", "attributes": {"0": {"type": "0x29", "value": -32768}, "1": {"type": "0x29", "value": 2150}}})");
    ASSERT_TRUE(report["ok"].getBoolean());
    ASSERT_TRUE(TickUntil([&] { return Count(1) == 3; }));
    Bytes r = Drain(1, 0)[2].payload;
    HX::ZigbeeFrame temp(HX::ZIGBEE_FRAME_MESSAGE, 0x1a2b, 0x0104, 0x0402, 1, 1, 0, 0, 0, 0, 0, (uint16_t)r.size(),
                         r.data());
    ASSERT_EQ(temp.m_vZCLAttrStatus.size(), 2u);
    EXPECT_FALSE(temp.m_vZCLAttrStatus[0]->m_bValid);
    EXPECT_TRUE(temp.m_vZCLAttrStatus[1]->m_bValid);
    EXPECT_EQ(HX::ZigbeeMsg2String(2, temp.m_vZCLAttrStatus[1]->m_pValue), " 66 08");

    // A message to a device that is not in the network is reported undelivered (0x66).
    uint8_t cSeq = 0;
    ASSERT_EQ(w->SendMessage(0x3c4d, 0x0104, 0x0500, 1, 1, 0, &cSeq, sizeof(readOnOff), readOnOff), 0);
    ASSERT_TRUE(TickUntil([&] { return Count(2) == 3; }));
    EXPECT_EQ(Drain(2, 0)[2].cStatus, 0x66);
    EXPECT_EQ(Drain(2, 0)[2].cSequence, cSeq);
}

TEST_F(ZigbeeRadioTest, JoinsOnlyWhileJoiningIsOpen)
{
    Open();
    EmberWrapper* w = EmberWrapper::Instance();
    const std::string sJoin = R"({"cmd": "join", "eui64": "0022a30000002222"})";
    EXPECT_FALSE(m_sim.Command(sJoin)["ok"].getBoolean());
    EXPECT_TRUE(Drain(4).empty());

    EXPECT_EQ(w->OpenPairing(255), 0);
    EXPECT_EQ(LinesWith("EmberWrapper::OpenPairing pairTime=255, ENABLE pairing indefinitely").size(), 1u);
    EXPECT_TRUE(m_sim.Command(sJoin)["ok"].getBoolean());
    ASSERT_TRUE(TickUntil([&] { return Count(4) == 1 && Count(1) == 1; }));
    Report join = Drain(4, 0)[0];
    EXPECT_EQ(join.iAddr, 0x3c4d);
    EXPECT_EQ(HX::eui64ToHexString(join.eui64.data()), "0022a30000002222");
    EXPECT_EQ(join.cStatus, 0);
    // The device announcement follows in the ZDO layout: sequence, address, IEEE address, capability.
    Report announce = Drain(1, 0)[0];
    EXPECT_EQ(announce.iProfile, 0);
    EXPECT_EQ(announce.iCluster, 0x0013);
    ASSERT_EQ(announce.payload.size(), 12u);
    EXPECT_EQ(HX::ZigbeeMsg2String(11, announce.payload.data() + 1), " 4d 3c 22 22 00 00 00 a3 22 00 8e");

    EXPECT_EQ(w->OpenPairing(0), 0);
    EXPECT_EQ(LinesWith("EmberWrapper::OpenPairing pairTime=0, DISABLE pairing").size(), 1u);
    EXPECT_FALSE(m_sim.Command(sJoin)["ok"].getBoolean());
    // A coordinator that reports a join anyway is not believed while joining is closed.
    EXPECT_TRUE(m_sim.Command(R"({"cmd": "join", "eui64": "0022a30000002222", "force": true})")["ok"].getBoolean());
    EXPECT_EQ(Drain(4).size(), 1u);
    EXPECT_EQ(LinesWith("join of 0x3c4d while joining is closed dropped").size(), 1u);
    EXPECT_EQ(w->OpenPairing(30), 0);
    EXPECT_EQ(LinesWith("EmberWrapper::OpenPairing ENABLE pairing for 30 seconds").size(), 1u);
    std::vector<json::JsonObject> permits = m_sim.Entries("permit_join");
    ASSERT_EQ(permits.size(), 3u);
    EXPECT_EQ(permits[0]["seconds"].getInt(), 255);
    EXPECT_EQ(permits[1]["seconds"].getInt(), 0);
    EXPECT_EQ(permits[2]["seconds"].getInt(), 30);
}

// Bad bytes on the line are dropped; ticks never wait for a silent coordinator; a coordinator
// that never answers fails Init after a bounded wait.
TEST_F(ZigbeeRadioTest, HostileLineAndSilentCoordinator)
{
    Open();
    // A torn frame, a frame too short for its CRC and a frame with a bad CRC, then a good message.
    ASSERT_TRUE(m_sim.Command(R"({"cmd": "raw", "hex": "7ec1040106007e55aa7ec2341201020304050607080000000000ffff7e"})")["ok"].getBoolean());
    ASSERT_TRUE(m_sim.Command(R"({"cmd": "incoming", "sender": "0x1a2b", "cluster": 6, "hex": "18010a0000100100"})")["ok"].getBoolean());
    ASSERT_TRUE(TickUntil([&] { return Count(1) == 1; }));
    EXPECT_EQ(Drain(1).size(), 1u);
    EXPECT_TRUE(Drain(4, 0).empty());
    EXPECT_EQ(LinesWith("ZBQuelo: frame dropped").size(), 3u);

    // Truncated messages of every length reach the callback whole and parse or fail, nothing more:
    // a report of four attributes (ends of its records at bytes 8, 13, 20 and 27 after the 3-byte
    // header) parses exactly when it is cut at a record's end, and keeps the records that fit.
    const std::string sFull = "18010a000029008001002110000500420341424303004302000102";
    const std::vector<size_t> kRecordEnds = {3, 8, 13, 20, 27};
    for (size_t n = 0; n <= sFull.size(); n += 2)
        ASSERT_TRUE(m_sim.Command(R"({"cmd": "incoming", "sender": "0x1a2b", "cluster": 6, "hex": ")" +
                                  sFull.substr(0, n) + "\"}")["ok"].getBoolean());
    ASSERT_TRUE(TickUntil([&] { return Count(1) == 2 + sFull.size() / 2; }));
    const std::vector<Report> truncated = Drain(1, 0);
    for (size_t n = 0; n <= sFull.size() / 2; ++n)
    {
        SCOPED_TRACE(n);
        const Report& r = truncated[n + 1];  // after the good message above
        ASSERT_EQ(r.payload.size(), n);
        Bytes copy = r.payload;
        HX::ZigbeeFrame frame(HX::ZIGBEE_FRAME_MESSAGE, r.iAddr, r.iProfile, r.iCluster, r.cSrc, r.cDst, 0, 0,
                              r.cSequence, 0, 0, (uint16_t)copy.size(), copy.data());
        EXPECT_EQ(frame.m_bParseResult, std::count(kRecordEnds.begin(), kRecordEnds.end(), n) == 1);
        const size_t iWhole = std::count_if(kRecordEnds.begin() + 1, kRecordEnds.end(), [n](size_t e) { return e <= n; });
        EXPECT_EQ(frame.m_vZCLAttrStatus.size(), iWhole);
    }

    ASSERT_TRUE(m_sim.Command(R"({"cmd": "silent", "on": true})")["ok"].getBoolean());
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; i++)
        EmberWrapper::Instance()->Tick();
    // A tick never waits for the silent coordinator: one that waited even 25 ms would take 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_NE(EmberWrapper::Instance()->Init(kPort, false), 0);
    EXPECT_EQ(LinesWith("EmberWrapper::Init no answer from the coordinator status 0x01").size(), 1u);
}

// Reports that arrive while no one ticks wait in a bounded queue: the oldest are dropped, with
// one line for the burst, and the next tick hands on the rest.
TEST_F(ZigbeeRadioTest, ReportsWaitingForATickAreBounded)
{
    Open();
    const int kSent = 300;
    // In two halves, each waited for on the adapter's end of the line: the first is read by a
    // request (which hands no report on), the second by the one tick, so all 300 wait at once.
    EmberWrapper::Instance()->Tick();
    for (int iHalf = 0; iHalf < 2; iHalf++)
    {
        const long iBefore = Written();
        for (int i = 0; i < kSent / 2; i++)
            ASSERT_TRUE(m_sim.Command(R"({"cmd": "incoming", "sender": "0x1a2b", "cluster": 6, "hex": "18"})")["ok"].getBoolean());
        ASSERT_TRUE(WaitOnLine(Written() - iBefore));
        if (iHalf == 0)
            Info();
    }
    EXPECT_EQ(Count(1), 0u);
    EmberWrapper::Instance()->Tick();
    EXPECT_EQ(Count(1), 256u);
    EXPECT_EQ(LinesWith("ZBQuelo: more than 256 reports waiting for a tick, dropping the oldest").size(), 1u);
    EXPECT_EQ(LinesWith("ZBQuelo: 44 reports dropped while the queue was full").size(), 1u);
    // The newest survived: the last one carries the simulator's last APS sequence.
    EXPECT_EQ(g_reports.back().cSequence, uint8_t(kSent));
    EXPECT_TRUE(Drain(1, 50).size() == 256u);
}

// A burst larger than the line holds while the engine is slow to read: the simulator waits for
// room and delivers every byte in order, and keeps running.
TEST_F(ZigbeeRadioTest, SimulatorWaitsForRoomOnAFullLine)
{
    ASSERT_TRUE(m_sim.Start(m_sDir, KolderRoot::Path(kPort), kDevices));
    std::string sSent, sHex;
    for (int i = 0; i < 64 * 1024; i++)
        sSent.push_back(char(i * 7 % 251));
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned char c : sSent)
        sHex += {kDigits[c >> 4], kDigits[c & 15]};
    int fd = open(KolderRoot::Path(kPort).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    struct termios tio;
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    // Nobody reads the line while the burst goes out: it fills after a few kilobytes.
    bool bOk = false;
    std::thread burst([&] { bOk = m_sim.Command(R"({"cmd": "raw", "hex": ")" + sHex + "\"}")["ok"].getBoolean(); });
    std::string sGot;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sGot.size() < sSent.size() && std::chrono::steady_clock::now() < end)
    {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0)
            sGot.append(buf, size_t(n));
    }
    burst.join();
    close(fd);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(sGot.size(), sSent.size());
    EXPECT_TRUE(sGot == sSent);
    EXPECT_TRUE(m_sim.Command(R"({"cmd": "state"})")["ok"].getBoolean());
}

// Commands through the radio: the network object sends, and the library's reports are offered to
// the command as the job handler would offer them.
class ZigbeeCommandRadioTest : public ZigbeeRadioTest
{
protected:
    void SetUp() override
    {
        ZigbeeRadioTest::SetUp();
        m_pZigbee = HX::Zigbee::createInstance(nullptr, nullptr);
        HX::ZigbeeCommand::m_cGeneralStaticTag = 0;
        HX::ZigbeeCommand::m_cGeneralStaticZDOSequence = 0;
        HX::ZigbeeCommand::m_cGeneralStaticZCLSequence = 0;
    }
    void TearDown() override
    {
        HX::Zigbee::deleteInstance();
        ZigbeeRadioTest::TearDown();
    }

    // Opens the coordinator with a network formed and keeps its EUI-64 in the network object.
    void OpenNetwork()
    {
        Open();
        uint8_t cChannel = 0;
        uint16_t iPan = 0;
        uint8_t* pEpan = nullptr;
        ASSERT_EQ(EmberWrapper::FormNewNetwork(cChannel, iPan, &pEpan), 0);
        free(pEpan);
        uint8_t cState = 0;
        uint8_t *pMac = nullptr, *pEpan2 = nullptr;
        ASSERT_TRUE(EmberWrapper::Instance()->GetNetworkInfo(cState, cChannel, iPan, &pMac, &pEpan2));
        memcpy(m_pZigbee->m_CoordinatorMac, pMac, 8);
        free(pMac);
        free(pEpan2);
    }

    // Sends the command, then ticks for up to iMs, offering every report to it, until it is done.
    bool SendAndWait(HX::ZigbeeCommand* pCmd, int iMs = 3000)
    {
        if (!pCmd->send(m_pZigbee, 5))
            return false;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
        while (std::chrono::steady_clock::now() < end)
        {
            EmberWrapper::Instance()->Tick();
            for (; m_iOffered < g_reports.size(); m_iOffered++)
            {
                Report& r = g_reports[m_iOffered];
                if (r.iKind == 4)
                    continue;
                HX::ZigbeeFrame frame(r.iKind == 1 ? HX::ZIGBEE_FRAME_MESSAGE : HX::ZIGBEE_FRAME_ACK, r.iAddr,
                                      r.iProfile, r.iCluster, r.cSrc, r.cDst, 0, 0, r.cSequence, r.cTag, r.cStatus,
                                      (uint16_t)r.payload.size(), r.payload.data());
                pCmd->HandleResponse(&frame);
            }
            if (pCmd->IsCommandDone())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The last request the simulator received, as zigpy read it.
    json::JsonObject LastSend() { return m_sim.Entries("send").back(); }

    HX::Zigbee* m_pZigbee = nullptr;
    size_t m_iOffered = 0;
};

TEST_F(ZigbeeCommandRadioTest, ZclCommandsDoneFailedOrWaiting)
{
    OpenNetwork();
    hxtest::ZigbeeTestNode light(0x1a2b, 1);
    // A Read Attributes: the first ZCL command carries sequence 1 and tag 0; its answer is handed on.
    uint8_t onOff[] = {0x00, 0x00};
    HX::ZigbeeCommand read(&light, 0x0006, 0x10, 0x00, onOff, sizeof(onOff));
    ASSERT_TRUE(SendAndWait(&read));
    EXPECT_FALSE(read.HasErrors());
    EXPECT_EQ(read.m_cTag, 0);
    EXPECT_EQ(LastSend()["tag"].getInt(), 0);
    EXPECT_EQ(LastSend()["decoded"]["tsn"].getInt(), 1);
    ASSERT_EQ(light.m_vHandled.size(), 1u);
    EXPECT_EQ(light.m_vHandled[0].cZCLCommand, 0x01);
    EXPECT_EQ(light.m_vHandled[0].iRecords, 1u);

    // A cluster-specific On without the disable-default-response bit is done at its ack (the
    // Default Response that follows is not awaited).
    HX::ZigbeeCommand on(&light, 0x0006, 0x01, 0x01, nullptr, 0);
    ASSERT_TRUE(SendAndWait(&on));
    EXPECT_FALSE(on.HasErrors());
    EXPECT_EQ(LastSend()["decoded"]["tsn"].getInt(), 2);
    EXPECT_EQ(LastSend()["tag"].getInt(), 1);

    // A Write to a light that never answers stays waiting, acked.
    ASSERT_TRUE(m_sim.Command(std::string(R"({"cmd": "set_reply", "eui64": ")") + kLight +
                              R"(", "request": "zcl:0x0006:0x02", "reply": {"mode": "silent"}})")["ok"].getBoolean());
    uint8_t write[] = {0x00, 0x40, 0x10, 0x01};
    HX::ZigbeeCommand silent(&light, 0x0006, 0x10, 0x02, write, sizeof(write));
    EXPECT_FALSE(SendAndWait(&silent, 500));
    EXPECT_TRUE(silent.m_bAckRcv);
    EXPECT_FALSE(silent.m_bMsgRcv);
    EXPECT_FALSE(silent.IsCommandDone());

    // A device that is not in the network: delivery fails (0x66), done and failed.
    hxtest::ZigbeeTestNode gone(0x3c4d, 1);
    HX::ZigbeeCommand lost(&gone, 0x0006, 0x10, 0x00, onOff, sizeof(onOff));
    ASSERT_TRUE(SendAndWait(&lost));
    EXPECT_TRUE(lost.HasErrors());
    EXPECT_TRUE(gone.m_vHandled.empty());

    // A radio that refuses five attempts: 0, one line each, nothing sent.
    ASSERT_TRUE(m_sim.Command(R"({"cmd": "refuse_sends", "count": 5})")["ok"].getBoolean());
    HX::ZigbeeCommand refused(&light, 0x0006, 0x10, 0x00, onOff, sizeof(onOff));
    EXPECT_EQ(refused.send(m_pZigbee, 5), 0);
    EXPECT_FALSE(refused.m_bSent);
    EXPECT_EQ(LinesWith("ZigbeeCommand::send Failed to send, status: 0x01, retries: ").size(), 5u);
    EXPECT_EQ(LinesWith("ZigbeeCommand::send Failed to send, status: 0x01, retries: 4").size(), 1u);
}

TEST_F(ZigbeeCommandRadioTest, ZdoRequestsAndTheirAnswers)
{
    OpenNetwork();
    hxtest::ZigbeeTestNode light(0x1a2b, 1);
    const uint8_t eui[8] = {0x11, 0x11, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00};
    memcpy(light.m_eui64, eui, 8);

    // The IEEE address request goes to a bare address: its answer is read from the frame.
    std::unique_ptr<HX::ZigbeeCommand> ieee(HX::ZigbeeZDOHandler::SendIEEEAddressRequest(0x1a2b));
    EXPECT_FALSE(SendAndWait(ieee.get(), 100));
    ASSERT_TRUE(TickUntil([&] { return Count(1) == 1; }));
    EXPECT_EQ(LastSend()["hex"].getString(), "012b1a00");  // the first ZDO request: sequence 1
    Report answer = Drain(1, 0).back();
    HX::ZigbeeFrame frame(HX::ZIGBEE_FRAME_MESSAGE, answer.iAddr, answer.iProfile, answer.iCluster, 0, 0, 0, 0, 0, 0, 0,
                          (uint16_t)answer.payload.size(), answer.payload.data());
    ASSERT_TRUE(frame.m_bParseResult);
    EXPECT_EQ(HX::eui64ToHexString(frame.m_ZigbeeZDOHandler.m_IEEEAddr), kLight);
    EXPECT_EQ(frame.m_iShortAddr, 0x1a2b);

    std::unique_ptr<HX::ZigbeeCommand> power(HX::ZigbeeZDOHandler::SendPowerDescriptorRequest(&light));
    ASSERT_TRUE(SendAndWait(power.get()));
    std::unique_ptr<HX::ZigbeeCommand> simple(HX::ZigbeeZDOHandler::SendSimpleDescriptorRequest(&light, 1));
    ASSERT_TRUE(SendAndWait(simple.get()));
    std::unique_ptr<HX::ZigbeeCommand> active(HX::ZigbeeZDOHandler::SendActiveEndpointsRequest(&light));
    ASSERT_TRUE(SendAndWait(active.get()));
    ASSERT_EQ(light.m_vHandled.size(), 3u);
    const auto& p = light.m_vHandled[0];
    EXPECT_EQ(p.iCluster, 0x8003);
    EXPECT_EQ(p.cPowerMode, 0);
    EXPECT_EQ(p.cPowerSources, 1);
    EXPECT_EQ(p.iPowerSource, 0);
    EXPECT_EQ(p.iPowerLevel, 0);
    const auto& s = light.m_vHandled[1];
    EXPECT_EQ(s.cEndpoint, 1);
    EXPECT_EQ(s.iProfile, 0x0104);
    EXPECT_EQ(s.iDevice, 0x0100);
    EXPECT_EQ(s.in, (std::vector<uint16_t>{0x0000, 0x0006}));
    EXPECT_TRUE(s.out.empty());
    EXPECT_EQ(light.m_vHandled[2].endpoints, (std::vector<uint8_t>{1}));
    EXPECT_EQ(light.m_vHandled[2].iNwkAddr, 0x1a2b);

    // Bind: the 22 bytes, as zigpy reads them; done on its answer.
    std::unique_ptr<HX::ZigbeeCommand> bind(HX::ZigbeeZDOHandler::SendBindRequest(&light, m_pZigbee, 0x0006));
    ASSERT_TRUE(SendAndWait(bind.get()));
    EXPECT_FALSE(bind->HasErrors());
    json::JsonObject sent = LastSend();
    std::string sCoordinator = HX::ZigbeeMsg2String(8, m_pZigbee->m_CoordinatorMac);
    sCoordinator.erase(std::remove(sCoordinator.begin(), sCoordinator.end(), ' '), sCoordinator.end());
    EXPECT_EQ(sent["hex"].getString(), std::string("05" "1111000000a32200" "01" "0600" "03") + sCoordinator + "01");
    EXPECT_EQ(sent["decoded"]["fields"]["SrcAddress"].getString(), "00:22:a3:00:00:00:11:11");
    EXPECT_EQ(sent["decoded"]["fields"]["ClusterID"].getString(), "6");
    std::string sDst = sent["decoded"]["fields"]["DstAddress"].getString();
    EXPECT_NE(sDst.find("addrmode=3"), std::string::npos) << sDst;
    EXPECT_NE(sDst.find("endpoint=1"), std::string::npos) << sDst;
    EXPECT_EQ(sent["decoded"]["rest"].getString(), "");

    // Management Leave asking to remove the children; the device leaves.
    std::unique_ptr<HX::ZigbeeCommand> leave(HX::ZigbeeZDOHandler::SendLeaveRequest(&light, 0x40));
    ASSERT_TRUE(SendAndWait(leave.get()));
    sent = LastSend();
    EXPECT_EQ(sent["hex"].getString(), "061111000000a3220040");
    EXPECT_EQ(sent["decoded"]["fields"]["DeviceAddress"].getString(), "00:22:a3:00:00:00:11:11");
    EXPECT_EQ(sent["decoded"]["fields"]["Options"].getString(), "64");
    EXPECT_EQ(light.m_vHandled.back().iCluster, 0x8034);
}
}  // namespace

}  // namespace hxt_ZigbeeRadio_test
