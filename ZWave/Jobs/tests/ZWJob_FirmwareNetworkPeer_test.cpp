// Node tools against the firmware network of tests/zwave/firmware.cjs (run under
// tests/zwave/run.sh with a peer of its own; skipped otherwise): firmware updates with images from a
// local HTTP server, an AV control point's action, the stress test and the power-level test.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "KolderUtils/tests/LocalHttpServer.h"
#include "Md5.h"
#include "ZWave/Jobs/ZWJob_StressNode.h"
#include "ZWave/Jobs/ZWJob_TestNode.h"
#include "ZWave/Jobs/ZWJob_UpdateFirmware.h"
#include "ZWave/Jobs/tests/ZWJobPeerFixture.h"

namespace
{
using namespace zwjobtest;

// The firmware network (tests/zwave/firmware.cjs, a peer of its own: ctest sets
// HX_ZWAVE_NETWORK=firmware): the switch 2 (device 5), an AV control point 5 (device 7), the
// firmware node 6 (device 8), the deaf node 7 (device 9); real nodes in the manager's table, and a
// local HTTP server for the firmware images.
class ZWaveFirmwareNetworkTest : public ZWaveSendDataManagerPeerTest
{
protected:
    void SetUp() override
    {
        m_sExtraDevices =
            ",{\"id\":7,\"name\":\"AV\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_AvMisc1.xml\"}"
            ",{\"id\":8,\"name\":\"Firmware\",\"id_parent\":1,\"altid\":\"6\",\"device_file\":\"D_BinaryLight1.xml\"}"
            ",{\"id\":9,\"name\":\"Deaf\",\"id_parent\":1,\"altid\":\"7\",\"device_file\":\"D_BinaryLight1.xml\"}";
        // The base fixture first, even when skipping: its TearDown runs either way and restores
        // the log it installed.
        ZWaveSendDataManagerPeerTest::SetUp();
        const char* sNetwork = getenv("HX_ZWAVE_NETWORK");
        if (!sNetwork || std::string(sNetwork) != "firmware")
            GTEST_SKIP() << "runs against the firmware network (tests/zwave/firmware.cjs)";
        if (Stopped())
            return;
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        delete m_pSwitch;
        delete m_pGone;
        m_pSwitch = m_pGone = nullptr;
        struct
        {
            int iDevice;
            uint8_t cNode, cGeneric;
            std::vector<uint8_t> vectClasses;
        } nodes[] = {{5, 2, 0x10, {0x20, 0x25, 0x72, 0x86}}, {6, 9, 0x10, {0x25, 0x72, 0x86}},
                     {7, 5, 0x03, {0x94, 0x72, 0x86}}, {8, 6, 0x10, {0x7A, 0x72, 0x86}}, {9, 7, 0x10, {0x20, 0x25}}};
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        for (const auto& n : nodes)
        {
            HX::ZWaveNode* pNode = HX::ZWaveNode::GetZWaveNode(m_pLoop.get(), Wrapper(n.iDevice), n.cNode, 0xD3, 0x1C,
                                                               0, 4, n.cGeneric, 0x01, nullptr);
            for (uint8_t c : n.vectClasses)
                pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
            m_pLoop->m_mapZWaveNode_ByID[n.cNode] = pNode;
        }
    }

    HX::ZWaveNode* NodeOf(uint8_t cNode) { return m_pLoop->m_mapZWaveNode_ByID_Find(cNode); }

    // The Send Data requests to cNode since log began that carry the command starting with sHex
    // ("86 11").
    static size_t Sends(const zwtest::PeerFrameLog& log, uint8_t cNode, const std::string& sCommand)
    {
        char ac[16];
        snprintf(ac, sizeof(ac), "00 13 %02X ", cNode);
        size_t n = 0;
        for (const std::string& sLine : log.Lines("H>C"))
        {
            const size_t i = sLine.find(ac);
            // node, length byte, then the command
            if (i != std::string::npos && sLine.compare(i + 12, sCommand.size(), sCommand) == 0)
                ++n;
        }
        return n;
    }

    // The update job the node recorded; the manager owns it.
    HX::ZWJob_UpdateFirmware* StartUpdate(HX::ZWaveNode* pNode)
    {
        EXPECT_TRUE(pNode->UpgradeFirmware(true));
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        return pNode->m_pZWJob_UpdateFirmware;
    }

    // An image served at /files/<sName>: iSize pseudo-random bytes; its MD5.
    std::string ServeImage(const std::string& sName, size_t iSize)
    {
        std::string sImage(iSize, '\0');
        uint32_t x = 12345;
        for (char& c : sImage)
            c = char((x = x * 1103515245 + 12345) >> 16);
        std::ofstream(m_files.path + "/" + sName, std::ios::binary) << sImage;
        if (m_server.Port() == 0)
        {
            EXPECT_TRUE(m_server.StartScript(std::string(HX_TEST_DATA_DIR) + "/../../../KolderUtils/tests/data/http_test_server.py",
                                             {"--files", m_files.path}, m_files.path + "/server.log"));
        }
        m_mapImages[sName] = sImage;
        return Md5::Hex(sImage);
    }
    std::string Url(const std::string& sName) { return "http://127.0.0.1:" + std::to_string(m_server.Port()) + "/files/" + sName; }

    static std::string ReadFile(const std::string& sPath)
    {
        std::ifstream in(sPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    hxtest::TempDir m_files;
    hxtest::LocalHttpServer m_server;
    std::map<std::string, std::string> m_mapImages;
};

TEST_F(ZWaveFirmwareNetworkTest, DoUpgradeReadsTheVersionOnceAndASilentNodeCostsThreeGetsWithAborts)
{
    const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
    HX::ZWaveNode* pSwitch = NodeOf(2);
    Device(5)->SetVariable(kZWaveDevice, "FirmwareUpgrade",
                           "3.22;;http://127.0.0.1:1/none;0123456789abcdef0123456789abcdef;0");
    // The nightly check: one Version Get, the mock's report fills VersionInfo, the offer waits.
    zwtest::PeerFrameLog log;
    EXPECT_FALSE(pSwitch->UpgradeFirmware(false));
    EXPECT_EQ(Sends(log, 2, "86 11"), 1u);
    EXPECT_EQ(Var(5, kZWaveDevice, "VersionInfo"), pSwitch->GetVersionAsString());
    EXPECT_EQ(int(pSwitch->m_cApplicationVersion), 3);
    EXPECT_EQ(int(pSwitch->m_cApplicationSubVersion), 22);
    EXPECT_EQ(Var(5, kZWaveDevice, "PendingUpgrade"), "http://127.0.0.1:1/none");
    EXPECT_GE(Device(5)->m_hxc_System_Message.m_iCount, 1);

    // DoUpgrade forces the offer: a job, which ends at once on a node without 0x7A.
    hxtest::ActionRequest request("urn:domovia-com:serviceId:HaDevice1", "DoUpgrade",
                                  hxtest::ActionRequest::Document("DoUpgrade", "urn:schemas-x:service:X:1", "").c_str());
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    HX::NodeCommandList list;
    std::string sText;
    EXPECT_TRUE(pSwitch->ReceivedMessage(&wrapper, list, sText, nullptr, nullptr));
    HX::ZWJob_UpdateFirmware* pJob = nullptr;
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        pJob = pSwitch->m_pZWJob_UpdateFirmware;
    }
    // The manager's thread may already have run the job, which then failed and let the node go of it.
    if (pJob)
    {
        RunJob(pJob, false);
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_FAILED);
    }
    EXPECT_EQ(LinesWith("ZWJob_UpdateFirmware::JobFailed").size(), 1u);

    // A node the network lacks: three Version Gets, each followed by a Send Data Abort, no job.
    HX::ZWaveNode* pGone = NodeOf(9);
    PeerMode(9, "fail");
    Device(6)->SetVariable(kZWaveDevice, "FirmwareUpgrade",
                           "0.0;;http://127.0.0.1:1/none;0123456789abcdef0123456789abcdef;1");
    zwtest::PeerFrameLog logGone;
    EXPECT_FALSE(pGone->UpgradeFirmware(true));
    EXPECT_EQ(Sends(logGone, 9, "86 11"), 3u);
    std::vector<std::string> vectOrder;
    for (const std::string& sLine : logGone.Lines("H>C 01 "))
    {
        std::vector<uint8_t> b = zwtest::PeerFrameLog::Bytes(sLine);
        if (b.size() > 4 && b[2] == 0x00 && (b[3] == 0x13 || b[3] == 0x16))
            vectOrder.push_back(b[3] == 0x13 ? "get" : "abort");
    }
    EXPECT_EQ(vectOrder, (std::vector<std::string>{"get", "abort", "get", "abort", "get", "abort"}));
    EXPECT_EQ(pGone->m_pZWJob_UpdateFirmware, nullptr);
    EXPECT_EQ(Var(6, kZWaveDevice, "VersionInfo"), "(missing)");
}

TEST_F(ZWaveFirmwareNetworkTest, AnAvControlPointsActionReachesTheNodeAsASimpleAvControlSet)
{
    HX::ZWaveNode* pAv = NodeOf(5);
    ASSERT_STREQ(pAv->GetClassName(), "ZWaveAvControlPoint");
    zwtest::PeerFrameLog log;
    std::vector<ZWJob_SendData*> vectJobs = Act(pAv, "urn:domovia-com:serviceId:DiscretePower1", "On", "");
    ASSERT_EQ(vectJobs.size(), 1u);
    RunJob(vectJobs[0]);
    EXPECT_EQ(vectJobs[0]->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    ASSERT_EQ(Sends(log, 5, "94 01"), 1u);
    EXPECT_EQ(log.Lines(" 00 00 00 00 F8 ").size(), 1u);
}

TEST_F(ZWaveFirmwareNetworkTest, AnImageFromALocalServerReachesTheNodeByteForByte)
{
    const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
    HX::ZWaveNode* pNode = NodeOf(6);
    pNode->m_cLibraryType = 3;  // version known: the update starts at once
    pNode->m_cApplicationVersion = 1;
    const std::string sMD5 = ServeImage("fw.bin", 64 * 1024);
    Device(8)->SetVariable(kZWaveDevice, "VersionInfo", pNode->GetVersionAsString().c_str());
    Device(8)->SetVariable(kZWaveDevice, "PendingUpgrade", Url("fw.bin").c_str());
    Device(8)->SetVariable(kZWaveDevice, "FirmwareUpgrade", ("1.0;;" + Url("fw.bin") + ";" + sMD5 + ";1").c_str());
    const std::string sLog = getenv("HX_ZWAVE_LOG");
    std::remove((sLog + ".image").c_str());
    HX::ZWJob_UpdateFirmware* pJob = StartUpdate(pNode);
    ASSERT_NE(pJob, nullptr);
    RunJob(pJob, false, 2, 300, 10);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL) << pJob->m_sNotes_get();
    if (HasFailure())
        for (const std::string& sLine : LinesWith("ZWJob_UpdateFirmware"))
            fprintf(stderr, "%s\n", sLine.substr(0, 300).c_str());
    const std::string sImage = ReadFile(sLog + ".image");
    EXPECT_EQ(sImage.size(), m_mapImages["fw.bin"].size());
    EXPECT_TRUE(sImage == m_mapImages["fw.bin"]);
    const std::string sSummary = ReadFile(sLog + ".fw.json");
    EXPECT_NE(sSummary.find("\"reports\":1639,\"crcErrors\":0,\"bytes\":65536"), std::string::npos) << sSummary;
    EXPECT_EQ(Var(8, kZWaveDevice, "PendingUpgrade"), "");
    // Interviewed anew: what the node said before the update is forgotten.
    EXPECT_EQ(Var(8, kZWaveDevice, "FirmwareInfo"), "");
    EXPECT_EQ(pNode->m_pZWJob_UpdateFirmware, nullptr);
}

TEST_F(ZWaveFirmwareNetworkTest, ABadImageIsRefusedBeforeAnythingGoesToTheNode)
{
    const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
    HX::ZWaveNode* pNode = NodeOf(6);
    pNode->m_cLibraryType = 3;
    pNode->m_cApplicationVersion = 1;
    Device(8)->SetVariable(kZWaveDevice, "VersionInfo", pNode->GetVersionAsString().c_str());
    std::string sUpper = ServeImage("good.bin", 4096);
    for (char& c : sUpper)
        c = char(toupper(c));
    struct Case
    {
        std::string sName;
        std::string sMD5;
    } cases[] = {{"good.bin", sUpper}, {"short.bin", ServeImage("short.bin", 99)}, {"missing.bin", sUpper}};
    for (const Case& c : cases)
    {
        Device(8)->SetVariable(kZWaveDevice, "FirmwareUpgrade", ("1.0;;" + Url(c.sName) + ";" + c.sMD5 + ";1").c_str());
        zwtest::PeerFrameLog log;
        HX::ZWJob_UpdateFirmware* pJob = StartUpdate(pNode);
        ASSERT_NE(pJob, nullptr);
        RunJob(pJob, false);
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_FAILED) << c.sName;
        EXPECT_EQ(pJob->m_sNotes_get(), "GET_LANG(downloading_firmware_failed,Firmware download failed)");
        EXPECT_EQ(Sends(log, 6, "7A"), 0u) << c.sName;
    }
}

TEST_F(ZWaveFirmwareNetworkTest, TheStressTestCountsWhatTheNodeAcknowledgedAndAnswered)
{
    struct Case
    {
        uint8_t cNode;
        const char* sDirect;
        const char* sPolls;
    } cases[] = {{2, "Sent 10 direct pings, 10 were ok", "Sent 10 polls, 10 were ok"},
                 {7, "Sent 10 direct pings, 0 were ok", "Sent 10 polls, 0 were ok"}};
    for (const Case& c : cases)
    {
        zwtest::PeerFrameLog log;
        auto* pJob = new HX::ZWJob_StressNode(m_pLoop.get(), "stress node", NodeOf(c.cNode));
        // The deaf node answers none of the polls, each of which waits five seconds for its report
        // within the job's run: the clock is moved through those waits.
        RunJob(pJob, true, 20, 120, 200, c.cNode == 7);
        const std::string sNotes = pJob->m_sNotes_get();
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(sNotes.rfind("Starting stress test of node " + std::to_string(c.cNode) + "\n", 0), 0u) << sNotes;
        EXPECT_NE(sNotes.find(c.sDirect), std::string::npos) << sNotes;
        EXPECT_NE(sNotes.find(std::string("Sent 10 pings, ") + (c.cNode == 2 ? "10" : "0") + " were ok"),
                  std::string::npos) << sNotes;
        EXPECT_NE(sNotes.find(c.sPolls), std::string::npos) << sNotes;
        EXPECT_EQ(Sends(log, c.cNode, "F0 01"), 20u);
        EXPECT_EQ(Sends(log, c.cNode, "20 02"), 10u);
    }
}

TEST_F(ZWaveFirmwareNetworkTest, APowerLevelTestSendsItsFramesBetweenTheTwoSettings)
{
    const char kNetworkService[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
    for (int iCount : {0, 5})
    {
        zwtest::PeerFrameLog log;
        auto* pJob = new HX::ZWJob_TestNode(m_pLoop.get(), "test_node", 2, 1, iCount);
        RunJob(pJob);
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        std::vector<std::string> vectOrder;
        for (const std::string& sLine : log.Lines("H>C 01 "))
        {
            std::vector<uint8_t> b = zwtest::PeerFrameLog::Bytes(sLine);
            if (b.size() > 5 && b[3] == 0x17)
                vectOrder.push_back("level " + std::to_string(b[4]));
            else if (b.size() > 9 && b[3] == 0x13 && b[4] == 2 && b[6] == 0xF0)
                vectOrder.push_back("test " + std::to_string(b[8]));
        }
        std::vector<std::string> vectWanted = {"level 1"};
        for (int i = 0; i < iCount; ++i)
            vectWanted.push_back("test 1");
        vectWanted.push_back("level 0");
        EXPECT_EQ(vectOrder, vectWanted) << iCount;
        EXPECT_EQ(Var(1, kNetworkService, "TestNode"), iCount ? "2,1,5" : "2,0,0");
    }
    // No such node: failed before it runs, and the variable says the test did not run.
    HX::ZWJob_TestNode missing(m_pLoop.get(), "test_node", 99, 1, 5);
    EXPECT_EQ(missing.m_eJobStatus, Status::JOBSTATUS_FAILED);
    EXPECT_EQ(Var(1, kNetworkService, "TestNode"), "99,0x00");
}
}  // namespace
