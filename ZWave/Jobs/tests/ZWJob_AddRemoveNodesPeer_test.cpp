// Inclusion and exclusion against the controller peer (run under tests/zwave/run.sh; skipped
// otherwise): a mock node joining through the mock controller's add mode, a scripted exclusion,
// and a controller that keeps failing to enter add mode.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "KolderUtils/tests/WaitFor.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/S0Reference.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace
{
using namespace zwtest;
using HX::ZWJob_AddRemoveNodes;
using nsJobHandler::Job;

class ZWaveAddRemovePeerTest : public ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        if (!LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
        KolderClock::Reset();
        const std::string sOthers = PeerNodeDevices();
        // The network key the peer's nodes are given, so that S0 nodes can be included.
        ASSERT_TRUE(WriteKeyFile(m_sDir));
        Make({State(kNetwork, "ComPort", "/dev/ttyS0")}, 12, sOthers + m_sMoreDevices);
        ASSERT_FALSE(HasFatalFailure());
        m_pManagerRun = Manage();
        // The version the start-up job reads (the peer's controller: 7.17).
        m_pManagerRun->m_pVersionReply = new HX::ZW_Version(m_pManagerRun, "v");
        m_pManagerRun->m_pVersionReply->m_iMajorVersion = 7;
        m_pManagerRun->m_pVersionReply->m_iMinorVersion = 17;
        ASSERT_TRUE(m_pManagerRun->StartThread());
        ASSERT_TRUE(WaitFor([&] { return m_pManagerRun->m_bConnected; }));
        for (int iNode : {2, 3, 4})
        {
            auto* pNode = new HX::ZWaveNode(m_pManagerRun, "D_BinaryLight1.xml",
                                            m_pEngine->m_hxc_Device_Hubrix_Find(100 + iNode), uint8_t(iNode), 0xD3,
                                            0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr);
            m_pManagerRun->AddNode(pNode, 100 + iNode);
        }
    }

    // Waits for pred, handing received frames to the jobs meanwhile (as the alarm thread does) and
    // noting every new note and pairing status of the job.
    template <typename F>
    bool WaitFor(F pred, int iMs = hxtest::kWaitForMs)
    {
        const bool bDone = hxtest::WaitFor(pred, iMs, [&] {
            while (Fire(52) > 0)
                Observe();
            Observe();
        });
        Observe();
        return bDone || pred();
    }
    void Observe()
    {
        if (!m_iJobID)
            return;
        {
            KolderLock lock(&m_pManagerRun->m_ThreadMutex, __FILE__, __LINE__);
            if (Job* pJob = m_pManagerRun->FindJob(m_iJobID))
            {
                const std::string sNote = pJob->m_sNotes_get();
                if (m_vectNotes.empty() || m_vectNotes.back() != sNote)
                    m_vectNotes.push_back(sNote);
                m_eStatus = pJob->m_eJobStatus;
            }
        }
        {
            // Queued, or done and handed to the delete list already (a quick configuration).
            KolderLock lock(&m_pManagerRun->m_ThreadMutex, __FILE__, __LINE__);
            std::vector<Job*> vectJobs(m_pManagerRun->m_listJob.begin(), m_pManagerRun->m_listJob.end());
            for (auto& entry : m_pManagerRun->m_listJob_Delete)
                vectJobs.push_back(entry.second);
            for (Job* pJob : vectJobs)
                if (pJob->GetType() == "ZWJob_ConfigureNode" && pJob->m_sName == "add_config" &&
                    std::find(m_vectConfigJobs.begin(), m_vectConfigJobs.end(), pJob->m_iJobID) == m_vectConfigJobs.end())
                {
                    m_vectConfigJobs.push_back(pJob->m_iJobID);
                    m_vectConfigPriorities.push_back(pJob->m_cPriority);
                }
        }
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        const int iStatus = m_pEngine->m_mapPairingStatus[1].m_iStatus;
        if (m_vectPairing.empty() || m_vectPairing.back() != iStatus)
            m_vectPairing.push_back(iStatus);
        for (auto& entry : m_pEngine->m_mapPairingStatus[1].m_mapDevices)
        {
            const std::string s = std::to_string(entry.first) + ":" + std::to_string(entry.second.m_iStatus);
            if (std::find(m_vectDeviceStatus.begin(), m_vectDeviceStatus.end(), s) == m_vectDeviceStatus.end())
                m_vectDeviceStatus.push_back(s);
        }
    }

    ZWJob_AddRemoveNodes* Start(bool bAdd, bool bMultiple = false, int iTimeout = 60)
    {
        auto* pJob =
            new ZWJob_AddRemoveNodes(m_pManagerRun, 1, bAdd, false, bMultiple, false, iTimeout, bAdd ? "addn" : "remn",
                                     false, "");
        m_iJobID = pJob->m_iJobID;
        m_eStatus = Job::JOBSTATUS_QUEUED;
        m_vectPairing = {m_pEngine->m_mapPairingStatus[1].m_iStatus};
        m_pManagerRun->AddJob(pJob);
        return pJob;
    }
    bool Done()
    {
        return WaitFor([&] { return Job::IsDone(m_eStatus); });
    }
    // Whether the job's note was s at some time: as Observe saw it, or, for a note that a loaded
    // machine replaced between two looks, in the line the job logs at each change of its note.
    bool Noted(const std::string& s)
    {
        if (std::find(m_vectNotes.begin(), m_vectNotes.end(), s) != m_vectNotes.end())
            return true;
        std::string sText = s;
        while (!sText.empty() && sText.back() == '\n')
            sText.pop_back();
        for (const std::string& sLine : LinesWith(" -to- " + sText))
            if (sLine.size() >= sText.size() && sLine.compare(sLine.size() - sText.size(), sText.size(), sText) == 0)
                return true;
        return false;
    }
    // Host requests of one function since the log was made, as their payload bytes.
    static std::vector<std::vector<uint8_t>> Requests(const PeerFrameLog& log, uint8_t cFunction)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const std::string& sLine : log.Lines("H>C 01 "))
        {
            std::vector<uint8_t> b = PeerFrameLog::Bytes(sLine);
            if (b.size() >= 5 && b[2] == 0x00 && b[3] == cFunction)
                out.emplace_back(b.begin() + 4, b.end() - 1);
        }
        return out;
    }
    HX::Device_Basic* ChildWithAltID(const std::string& sAltID)
    {
        for (int i = 100; i < 200; ++i)
            if (HX::Device_Basic* p = Device(i))
                if (p->m_sID == sAltID && p->m_iDevice_Num_Parent == 1 && !p->m_bDeleted)
                    return p;
        return nullptr;
    }

    HX::ZWaveJobHandler* m_pManagerRun = nullptr;
    std::string m_sMoreDevices;
    int m_iJobID = 0;
    Job::JobStatus m_eStatus = Job::JOBSTATUS_QUEUED;
    std::vector<std::string> m_vectNotes;
    std::vector<int> m_vectPairing;
    std::vector<std::string> m_vectDeviceStatus;  // "device:status" as each was first seen
    std::vector<int> m_vectConfigJobs;            // "add_config" jobs seen
    std::vector<int> m_vectConfigPriorities;      // and their priorities
};

// The Send Data commands to cNodeID (class, command, parameters, in hexadecimal) since the log began.
std::vector<std::string> SentTo(const PeerFrameLog& log, uint8_t cNodeID)
{
    std::vector<std::string> vect;
    for (const std::string& s : log.Lines("H>C"))
    {
        const Bytes b = PeerFrameLog::Bytes(s);
        if (b.size() >= 9 && b[2] == 0 && b[3] == 0x13 && b[4] == cNodeID && size_t(6 + b[5]) < b.size())
            vect.push_back(Hex(Bytes(b.begin() + 6, b.begin() + 6 + b[5])));
    }
    return vect;
}
size_t CountPrefix(const std::vector<std::string>& vect, const std::string& sPrefix)
{
    return size_t(std::count_if(vect.begin(), vect.end(), [&](const std::string& s) { return s.rfind(sPrefix, 0) == 0; }));
}

// The engine's log as it stands, lower case.
std::string EngineLog()
{
    std::ifstream in(KolderRoot::Path(HX::LoggerWrapper::GetInstance()->GetFilename()));
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    for (char& c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(ZWaveAddRemovePeerTest, AMockNodeJoinsWithItsDevice)
{
    ASSERT_NE(PeerControl(R"({"cmd":"include","node":{"id":7,"basic":4,"generic":16,"specific":1,)"
                          R"("commandClasses":[{"id":37},{"id":134},{"id":114},{"id":239},{"id":32}]}})"),
              "");
    PeerFrameLog log;
    Start(true);
    ASSERT_TRUE(Done());
    EXPECT_EQ(m_eStatus, Job::JOBSTATUS_SUCCESSFUL);

    std::vector<std::vector<uint8_t>> adds = Requests(log, 0x4A);
    ASSERT_GE(adds.size(), 2u);
    EXPECT_EQ(adds[0][0], 0xC1);
    EXPECT_NE(adds[0][1], 0x00);
    EXPECT_EQ(adds[1][0], 0x05);  // the stop

    HX::ZWaveNode* pNode = m_pManagerRun->m_mapZWaveNode_ByID_Find(7);
    ASSERT_NE(pNode, nullptr);
    std::vector<int> classes;
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        for (auto& entry : pNode->m_mapCommandClasses)
            classes.push_back(entry.first);
    }
    EXPECT_EQ(classes, (std::vector<int>{0x25, 0x72, 0x86}));
    HX::Device_Basic* pDevice = ChildWithAltID("7");
    ASSERT_NE(pDevice, nullptr);
    EXPECT_EQ(pNode->m_iDevice_Num_get(), pDevice->m_iDevice_Num);
    EXPECT_NE(std::string(pNode->GetVariable("urn:domovia-com:serviceId:ZWaveDevice1", "Capabilities", true)), "");
    EXPECT_TRUE(Noted("Added node 7 Device: " + std::to_string(pDevice->m_iDevice_Num) + "\n"));
    EXPECT_EQ(m_vectNotes.back(), "Done. Added 1 nodes");
    EXPECT_EQ(m_vectPairing, (std::vector<int>{1, 2, 3, 4}));
    // The device was reported new (1) as it joined.
    EXPECT_TRUE(std::find(m_vectDeviceStatus.begin(), m_vectDeviceStatus.end(),
                          std::to_string(pDevice->m_iDevice_Num) + ":1") != m_vectDeviceStatus.end());
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        const std::string sDevices = json_object_to_json_string(m_pUserData->m_pJson_Devices);
        EXPECT_NE(sDevices.find("\"altid\": \"7\""), std::string::npos) << sDevices.substr(0, 300);
    }
}

TEST_F(ZWaveAddRemovePeerTest, AnExclusionDeletesTheDeviceOfTheNodeThatLeft)
{
    // Ready, node found, removing node 2, done.
    ASSERT_NE(PeerControl(R"({"cmd":"script","function":75,"answers":[[[1,0,0],[2,0,0],[3,2,3,4,16,1],[6,2,0]]]})"),
              "");
    Start(false);
    ASSERT_TRUE(Done());
    EXPECT_EQ(m_eStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_TRUE(Noted("SUCCESS! Removed node 2 Device 102\n"));
    EXPECT_TRUE(Device(102)->m_bDeleted);
    EXPECT_NE(m_pManagerRun->m_mapZWaveNode_ByID_Find(2), nullptr);
    EXPECT_EQ(m_vectNotes.back(), "Done. Removed 1 nodes");
}

TEST_F(ZWaveAddRemovePeerTest, RepeatedControllerFailuresAbortAfterASoftReset)
{
    ASSERT_NE(PeerControl(R"({"cmd":"script","function":74,"answers":[[[7]],[[7]],[[7]],[[7]]]})"), "");
    PeerFrameLog log;
    Start(true);
    ASSERT_TRUE(Done());
    EXPECT_EQ(m_eStatus, Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(m_vectNotes.back(),
              "ERROR: Z-Wave network failed to go into learn mode. Please wait 1 minute and try again.");
    EXPECT_EQ(m_vectPairing.back(), 2);
    // Four add frames; the soft reset goes out between the second and the third.
    std::vector<std::string> order;
    for (const std::string& sLine : log.Lines("H>C 01 "))
    {
        std::vector<uint8_t> b = PeerFrameLog::Bytes(sLine);
        if (b.size() >= 5 && b[2] == 0x00 && b[3] == 0x08)
            order.push_back("reset");
        else if (b.size() >= 6 && b[2] == 0x00 && b[3] == 0x4A && b[4] != 0x05)
            order.push_back("add");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"add", "add", "reset", "add", "add"}));
}

// ---- the set-up of a new node ----

TEST_F(ZWaveAddRemovePeerTest, AnS0NodeGetsTheNetworkKeyAndItsConfiguration)
{
    // Node 19: the send tests that share the peer count on node 9 being absent.
    ASSERT_NE(PeerControl(R"({"cmd":"include","node":{"id":19,"secure":true,"basic":4,"generic":64,"specific":3,)"
                          R"("commandClasses":[{"id":152},{"id":98,"secure":true},{"id":114},{"id":134}]}})"),
              "");
    PeerFrameLog log;
    const size_t iLogBefore = EngineLog().size();
    Start(true);
    // Up to the configuration job; what that job then does is its own business.
    ASSERT_TRUE(WaitFor([&] { return !m_vectConfigJobs.empty(); }, 60000));
    m_pManagerRun->AbortAllJobs();
    const std::vector<std::string> sent = SentTo(log, 19);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "980400");                  // the scheme, in the clear
    EXPECT_EQ(CountPrefix(sent, "9806"), 0u);      // the key never in the clear
    EXPECT_GE(CountPrefix(sent, "9881"), 1u);      // but in its envelope
    EXPECT_TRUE(Noted("Successfully exchanged security keys\n"));
    HX::ZWaveNode* pNode = m_pManagerRun->m_mapZWaveNode_ByID_Find(19);
    ASSERT_NE(pNode, nullptr);
    EXPECT_STREQ(pNode->GetVariable("urn:domovia-com:serviceId:ZWaveDevice1", "SecurityFailed", true), "0");
    ASSERT_EQ(m_vectConfigPriorities.size(), 1u);
    EXPECT_EQ(m_vectConfigPriorities[0], 9);
    const std::string sLog = EngineLog().substr(iLogBefore);
    EXPECT_EQ(sLog.find(kNetworkKey), std::string::npos);
    EXPECT_EQ(sLog.find("01 02 03 04 05 06 07 08 09 0a 0b 0c"), std::string::npos);
}

TEST_F(ZWaveAddRemovePeerTest, AFailedKeyExchangeLeavesTheNodeUnconfigured)
{
    struct Case
    {
        int iNode;
        const char* sReplies;
        const char* sNote;
        size_t iEnvelopes;  // S0 envelopes sent to the node
    };
    const Case cases[] = {
        {10, R"([{"to":[152,4],"with":[152,5,1]}])", "ERROR adding the node.  Cannot setup security scheme.\n", 0},
        {11, R"([{"to":[152,6],"with":null}])", "ERROR: Cannot send network key\n", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iNode);
        m_vectNotes.clear();
        m_vectConfigPriorities.clear();
        ASSERT_NE(PeerControl(std::string(R"({"cmd":"include","node":{"id":)") + std::to_string(c.iNode) +
                              R"(,"secure":true,"basic":4,"generic":64,"specific":3,"commandClasses":[{"id":152},)"
                              R"({"id":98,"secure":true},{"id":114},{"id":134}],"replies":)" +
                              c.sReplies + "}}"),
                  "");
        PeerFrameLog log;
        Start(true);
        ASSERT_TRUE(WaitFor([&] { return Job::IsDone(m_eStatus); }, 60000));
        EXPECT_EQ(m_vectNotes.back(), c.sNote);
        HX::ZWaveNode* pNode = m_pManagerRun->m_mapZWaveNode_ByID_Find(uint8_t(c.iNode));
        ASSERT_NE(pNode, nullptr);
        EXPECT_STREQ(pNode->GetVariable("urn:domovia-com:serviceId:ZWaveDevice1", "SecurityFailed", true), "1");
        EXPECT_TRUE(m_vectConfigPriorities.empty());
        const std::vector<std::string> sent = SentTo(log, uint8_t(c.iNode));
        EXPECT_EQ(CountPrefix(sent, "9881"), c.iEnvelopes);
        EXPECT_EQ(CountPrefix(sent, "7204"), 0u);  // no further set-up
    }
}

TEST_F(ZWaveAddRemovePeerTest, BasicConfigurationTakesOnlyFittingReplies)
{
    // A Version Report of 4 bytes is no answer: asked three times; the manufacturer, learned at
    // once, only once.
    ASSERT_NE(PeerControl(R"({"cmd":"include","node":{"id":13,"basic":4,"generic":16,"specific":1,)"
                          R"("commandClasses":[{"id":37},{"id":114},{"id":134}],)"
                          R"("replies":[{"to":[134,17],"with":[134,18,3,7,0,1]}]}})"),
              "");
    PeerFrameLog log;
    Start(true);
    ASSERT_TRUE(WaitFor([&] { return CountPrefix(SentTo(log, 13), "8611") >= 3 && !m_vectConfigJobs.empty(); }, 60000));
    const std::vector<std::string> sent = SentTo(log, 13);
    EXPECT_EQ(CountPrefix(sent, "7204"), 1u);
    EXPECT_EQ(CountPrefix(sent, "8611"), 3u);

    // Facts already known are not asked; a node that never answers is given up after three tries.
    auto* pJob = new ZWJob_AddRemoveNodes(m_pManagerRun, 1, true, false, false, false, -1, "x", false, "");
    std::unique_ptr<ZWJob_AddRemoveNodes> pOwn(pJob);
    HX::ZWaveNode* pNode2 = m_pManagerRun->m_mapZWaveNode_ByID_Find(2);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        pNode2->m_mapCommandClasses_Add(0x72, HX::CommandClass_Plain, nullptr);
        pNode2->m_mapCommandClasses_Add(0x86, HX::CommandClass_Plain, nullptr);
    }
    pNode2->m_iManufacturer = 5;
    pNode2->m_cLibraryType = 3;
    PeerFrameLog log2;
    EXPECT_EQ(pJob->GetBasicConfig(pNode2, 0), 1);
    EXPECT_TRUE(SentTo(log2, 2).empty());

    pNode2->m_iManufacturer = 0;
    ASSERT_EQ(PeerControl(R"({"cmd":"senddata","node":2,"mode":"fail"})"), "{\"ok\":true}");
    PeerFrameLog log3;
    EXPECT_EQ(pJob->GetBasicConfig(pNode2, 0), 0);
    EXPECT_EQ(SentTo(log3, 2), (std::vector<std::string>{"7204", "7204", "7204"}));
    ASSERT_EQ(PeerControl(R"({"cmd":"senddata","node":2,"mode":"normal"})"), "{\"ok\":true}");
    pJob->Abort(false);
    m_pManagerRun->AbortAllJobs();
}

TEST_F(ZWaveAddRemovePeerTest, APortableControllerLearnsScenesOneToNine)
{
    // Controller node 12 (status 4) with Controller Replication only; every replication acknowledged.
    std::string sOk = R"({"response":[1],"callbacks":[[0]]})";
    std::string sAnswers;
    for (int i = 0; i < 9; ++i)
        sAnswers += (i ? "," : "") + sOk;
    ASSERT_NE(PeerControl(std::string(R"({"cmd":"script","function":69,"answers":[)") + sAnswers + "]}"), "");
    ASSERT_NE(PeerControl(R"({"cmd":"script","function":74,"answers":[[[1],[2],[4,12,4,2,1,0,33],[5]]]})"), "");
    PeerFrameLog log;
    Start(true);
    ASSERT_TRUE(WaitFor([&] { return Requests(log, 0x45).size() >= 9 && !m_vectConfigJobs.empty(); }, 60000));
    std::vector<std::vector<uint8_t>> sent = Requests(log, 0x45);
    ASSERT_EQ(sent.size(), 9u);
    for (uint8_t s = 1; s <= 9; ++s)
    {
        const std::vector<uint8_t>& p = sent[s - 1];
        ASSERT_GE(p.size(), 9u);
        EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 9),
                  (std::vector<uint8_t>{12, 6, 0x21, 0x33, 0x00, s, 1, s, 0x11}));
    }
    m_pManagerRun->AbortAllJobs();
}

TEST_F(ZWaveAddRemovePeerTest, AFailedSceneStopsTheTransfer)
{
    std::string sOk = R"({"response":[1],"callbacks":[[0]]})";
    ASSERT_NE(PeerControl(R"({"cmd":"script","function":69,"answers":[)" + sOk + "," + sOk +
                          R"(,{"response":[1],"callbacks":[[1]]}]})"),
              "");
    ASSERT_NE(PeerControl(R"({"cmd":"script","function":74,"answers":[[[1],[2],[4,14,4,2,1,0,33],[5]]]})"), "");
    PeerFrameLog log;
    Start(true);
    ASSERT_TRUE(WaitFor([&] { return Noted("Scene transfer failed.\n"); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return !m_vectConfigJobs.empty(); }, 30000));
    EXPECT_EQ(Requests(log, 0x45).size(), 3u);
    m_pManagerRun->AbortAllJobs();
}

TEST_F(ZWaveAddRemovePeerTest, SceneNamesAndTheAeonSetting)
{
    ASSERT_NE(PeerControl(R"({"cmd":"script","function":69,"answers":[{"response":[1],"callbacks":[[0]]}]})"), "");
    auto* pJob = new ZWJob_AddRemoveNodes(m_pManagerRun, 1, true, false, false, false, -1, "x", false, "");
    std::unique_ptr<ZWJob_AddRemoveNodes> pOwn(pJob);
    HX::ZWaveNode* pNode2 = m_pManagerRun->m_mapZWaveNode_ByID_Find(2);
    pJob->m_pZWaveNode = pNode2;
    PeerFrameLog log;
    EXPECT_EQ(pJob->TransferSceneName(5, "no tab here"), 1);
    EXPECT_EQ(pJob->TransferSceneName(5, "Label\tABCDEFGHIJKLMNOPQRST"), 1);
    std::vector<std::vector<uint8_t>> sent = Requests(log, 0x45);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint8_t> expected = {2, 20, 0x21, 0x34, 0x00, 5};
    for (char c : std::string("ABCDEFGHIJKLMNOP"))
        expected.push_back(uint8_t(c));
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 22), expected);

    // An Aeon remote with product id 22: parameter 250 is this controller's node id.
    pNode2->m_iManufacturer = 0x86;
    pNode2->m_iProduct = 22;
    PeerFrameLog log2;
    EXPECT_EQ(pJob->SetCustomSettings(pNode2), 1);
    EXPECT_EQ(SentTo(log2, 2), (std::vector<std::string>{"7004fa01" + Hex(Bytes{m_pManagerRun->m_cNodeID})}));
}
}  // namespace
