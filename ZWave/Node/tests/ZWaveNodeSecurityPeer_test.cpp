// S0 and the controller's answers against the controller peer (run under tests/zwave/run.sh): the
// mock S0 door lock (node 4, network key 01..10 as the link's key file holds it) and the mock
// binary switch (node 2). The test plays the report dispatcher and the manager's loop: frames the
// link hands over go to the node's handlers, answer jobs are run once each.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "KolderLock.h"
#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/tests/S0Reference.h"
#include "ZWave/tests/ZWaveNodeFixture.h"
#include "ZWave/tests/ZWavePeerLine.h"
#include "ZWave/tests/ZWaveTapLink.h"

namespace
{
using zwtest::Bytes;
using Status = nsJobHandler::Job::JobStatus;

// A node whose report dispatcher is the test's: the requests and the S0 envelope go to their
// handlers; everything else (decrypted commands included) is recorded.
class PeerNode : public HX::ZWaveNode
{
public:
    PeerNode(HX::ZWaveJobHandler* pManager, uint8_t cNodeID)
        : ZWaveNode(pManager, "", nullptr, cNodeID, 0x53, 0x1C, 0, 4, 0x40, 0x03, nullptr, nullptr)
    {
    }
    bool HandlePollUpdate(HX::ZW_ApplicationCommandHandler* p, bool* pbHandled) override
    {
        switch (p->m_cCommandClass << 8 | p->m_cCommand)
        {
        case 0x9840: return HandlePollUpdate_Security_Nonce_Get(p);
        case 0x9881:
            if (HX::ZW_ApplicationCommandHandler* pInner = DecryptMessage(p, false))
            {
                HandlePollUpdate(pInner, pbHandled);
                delete pInner;
            }
            else
                m_vectSeen.push_back("dropped");
            return true;
        case 0x5601: return HandlePollUpdate_CRC16Encap(p);
        case 0x8613: return HandlePollUpdate_Version_Command_Class_Get(p);
        case 0x8105: return HandlePollUpdate_Clock_Get(p);
        case 0x2002: return HandlePollUpdate_Basic_Get(p);
        }
        Bytes v = {p->m_cCommandClass, p->m_cCommand};
        if (p->m_pParams)
            v.insert(v.end(), p->m_pParams, p->m_pParams + p->m_cParamsLen);
        m_vectSeen.push_back(std::string(p->m_bSecure ? "s0 " : "") + zwtest::Hex(v));
        return true;
    }
    std::vector<std::string> m_vectSeen;
};

void Peer(const std::string& sRequest)
{
    EXPECT_EQ(zwtest::PeerControl(sRequest), "{\"ok\":true}") << sRequest;
}

// The Send Data commands to cNodeID (class, command, parameters, in hexadecimal) the host wrote
// since the log began.
std::vector<std::string> SentTo(const zwtest::PeerFrameLog& log, uint8_t cNodeID)
{
    std::vector<std::string> vect;
    for (const std::string& s : log.Lines("H>C"))
    {
        const Bytes b = zwtest::PeerFrameLog::Bytes(s);
        if (b.size() >= 9 && b[2] == 0 && b[3] == 0x13 && b[4] == cNodeID && size_t(6 + b[5]) < b.size())
            vect.push_back(zwtest::Hex(Bytes(b.begin() + 6, b.begin() + 6 + b[5])));
    }
    return vect;
}

class ZWaveS0PeerTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        if (!zwtest::LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
        BuildNodes("[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0},"
                   "{\"id\":5,\"name\":\"Door\",\"id_parent\":1,\"altid\":\"4\",\"device_file\":\"D_DoorLock1.xml\"}]");
        ASSERT_TRUE(zwtest::WriteKeyFile(m_sDir));
        KolderClock::Reset();
        m_pLink = std::make_unique<zwtest::TapLink>(m_pManager.get(), "/dev/ttyS0");
        ASSERT_EQ(m_pLink->Connect(), 1);
        m_pManager->m_pZWaveSerial = m_pLink.get();
        m_pManager->m_cNodeID = 1;
        // Frames a node's handler hands back to the manager come to the engine's alarm 52.
        m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
        m_pManager->m_bKeepJobs = true;
        ASSERT_TRUE(m_pLink->ConfirmSecurity(false));
        m_pLock = std::make_unique<PeerNode>(m_pManager.get(), 4);
        m_pLock->m_bIsSecure = true;
        m_pLock->m_bNonceAck = true;
        m_pLock->m_mapCommandClasses_Add(0x98, HX::enumCommandClass_Support(1), nullptr);
        m_pLock->m_mapCommandClasses_Add(0x62, HX::enumCommandClass_Support(2), nullptr);
        m_pSwitch = std::make_unique<PeerNode>(m_pManager.get(), 2);
        m_pManager->m_mapZWaveNode_ByID[4] = m_pLock.get();
        m_pManager->m_mapZWaveNode_ByID[2] = m_pSwitch.get();
    }

    void TearDown() override
    {
        if (m_pManager)
        {
            for (nsJobHandler::Job* pJob : m_pManager->m_vectKept)
                delete pJob;
            m_pManager->m_vectKept.clear();
            m_pManager->m_mapZWaveNode_ByID.clear();
            m_pManager->m_pZWaveSerial = nullptr;
            m_pManager->m_pJobHandler_Hubrix = nullptr;
        }
        m_pLink.reset();
        m_pLock.reset();
        m_pSwitch.reset();
        ZWaveNodeTest::TearDown();
    }

    // Plays the dispatcher for iMs: what the link hands over goes to its node (or to the job that
    // waits for it), frames handed back to the manager are delivered.
    void Pump(int iMs, HX::ZWJob_SendData* pJob = nullptr)
    {
        const uint64_t tEnd = KolderClock::Milliseconds() + uint64_t(iMs);
        while (KolderClock::Milliseconds() < tEnd)
        {
            std::unique_ptr<HX::ZWaveFrame> pFrame(m_pLink->Next(100));
            if (pFrame)
            {
                bool bTaken = false;
                if (pJob)
                {
                    KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
                    bTaken = pJob->m_eJobStatus == Status::JOBSTATUS_WAITING && pJob->ReceivedFrame(pFrame.get());
                }
                if (bTaken && !pFrame->m_bDeleteAfterDispatch)
                    pFrame.release();
                else if (!bTaken)
                    if (auto* pCommand = dynamic_cast<HX::ZW_ApplicationCommandHandler*>(pFrame.get()))
                        if (pCommand->m_pZWaveNode)
                            pCommand->m_pZWaveNode->HandlePollUpdate(pCommand, nullptr);
            }
            Fire(52);
            if (pJob && pJob->IsDone())
                return;
        }
    }

    // Runs the answer jobs queued so far once each, until each has its transmit callback.
    void RunAnswers()
    {
        std::vector<nsJobHandler::Job*> jobs;
        jobs.swap(m_pManager->m_vectKept);
        for (nsJobHandler::Job* pJob : jobs)
        {
            if (auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(pJob))
            {
                pSend->Run();
                Pump(3000, pSend);
            }
            delete pJob;
        }
    }

    // Sends inner to the lock as a send job's frame is sent.
    int SendToLock(const Bytes& inner)
    {
        auto* pCommand = new HX::ZWaveCommand(inner[0], inner[1], "lock", inner.data() + 2, uint8_t(inner.size() - 2),
                                              HX::ZWaveCommand::ppc_None, false);
        HX::ZW_Send_Data frame(m_pManager.get(), "lock", m_pLock.get(), pCommand, 0x05, nullptr, true, true);
        return m_pLink->Send(&frame);
    }

    std::string LockMode()
    {
        const std::string s = zwtest::PeerControl("{\"cmd\":\"state\",\"node\":4}");
        const std::string sKey = "\"DoorLock_currentMode\":";
        const size_t i = s.find(sKey);
        return i == std::string::npos ? "(none)" : s.substr(i + sKey.size(), s.find_first_of(",}", i) - i - sKey.size());
    }

    std::unique_ptr<zwtest::TapLink> m_pLink;
    std::unique_ptr<PeerNode> m_pLock;
    std::unique_ptr<PeerNode> m_pSwitch;
};

TEST_F(ZWaveS0PeerTest, TheMockLockLocksAndUnlocksAndItsEncryptedReportIsRead)
{
    zwtest::PeerFrameLog log;
    ASSERT_EQ(SendToLock({0x62, 0x01, 0xFF}), 1);
    Pump(500);
    EXPECT_EQ(LockMode(), "255");
    ASSERT_EQ(SendToLock({0x62, 0x01, 0x00}), 1);
    Pump(500);
    EXPECT_EQ(LockMode(), "0");

    // Asked under S0, the lock asks the controller for a nonce and reports under it.
    ASSERT_EQ(SendToLock({0x62, 0x02}), 1);
    Pump(3000);
    ASSERT_FALSE(m_pLock->m_vectSeen.empty());
    EXPECT_EQ(m_pLock->m_vectSeen.back().substr(0, 9), "s0 620300");

    // Every command to the lock went out as Nonce Get, Nonce Report or in the S0 envelope.
    const std::vector<std::string> sent = SentTo(log, 4);
    EXPECT_GE(sent.size(), 7u);
    for (const std::string& s : sent)
        EXPECT_TRUE(s == "9840" || s.rfind("9880", 0) == 0 || s.rfind("9881", 0) == 0) << s;
}

TEST_F(ZWaveS0PeerTest, ACodeHeldByTheControllerReachesTheMockLocksSlotAndIsConfirmed)
{
    const char kDoorLock[] = "urn:domovia-com:serviceId:DoorLock1";
    // The lock as the engine makes it, with its device; PinCodes holds slot 1 for the controller.
    std::unique_ptr<HX::ZWaveNode> pDoor(Node(5, 4, 0x40, 0x03));
    auto* pDoorlock = dynamic_cast<HX::ZWaveDoorlock*>(pDoor.get());
    ASSERT_NE(pDoorlock, nullptr);
    pDoor->m_bIsSecure = true;
    pDoor->m_bNonceAck = true;
    pDoor->m_mapCommandClasses_Add(0x98, HX::enumCommandClass_Support(1), nullptr);
    pDoor->m_mapCommandClasses_Add(0x62, HX::enumCommandClass_Support(2), nullptr);
    pDoor->m_mapCommandClasses_Add(0x63, HX::enumCommandClass_Support(2), nullptr);
    m_pManager->m_mapZWaveNode_ByID[4] = pDoor.get();
    m_pUserData->m_tLoadTime = int32_t(KolderClock::Now());
    ASSERT_TRUE(pDoor->UpdateUserCodes("<VERSION=3>1\t1,4,,,1234,Guest;\t"));

    zwtest::PeerFrameLog log;
    pDoorlock->ProcessLockCodeSchedules();
    RunAnswers();  // the User Code Set, then its confirming Get is queued
    const std::string sState = zwtest::PeerControl("{\"cmd\":\"state\",\"node\":4}");
    // The mock keeps the code as its bytes, "1234" in ASCII, and the slot occupied.
    EXPECT_NE(sState.find("\"UserCode_userCode_1\":{\"0\":49,\"1\":50,\"2\":51,\"3\":52}"), std::string::npos)
        << sState;
    EXPECT_NE(sState.find("\"UserCode_userIdStatus_1\":1"), std::string::npos) << sState;
    RunAnswers();  // the Get; the lock's report confirms the code
    Pump(1000);
    EXPECT_EQ(Get(5, "sl_PinProgramSuccess", kDoorLock), "Guest");
    HX::UserCodeInfo* pCode = pDoor->m_mapUserCodeInfo_Find(1);
    ASSERT_NE(pCode, nullptr);
    EXPECT_EQ(pCode->m_eCodeActive, HX::UserCodeInfo::CodeActive_PlacedByWindow);
    EXPECT_FALSE(pCode->m_bPending);
    // Under S0 only, and no PIN in the engine's log.
    for (const std::string& s : SentTo(log, 4))
        EXPECT_TRUE(s == "9840" || s.rfind("9880", 0) == 0 || s.rfind("9881", 0) == 0) << s;

    // Its window closed: the next processing clears it from the lock, and the lock's report of an
    // empty slot confirms the removal.
    pCode->m_mapUserCodeTimeRestriction[1] =
        new HX::UserCodeTimeRestriction(1, 1, KolderClock::Now() - 7200, KolderClock::Now() - 3600);
    pDoorlock->ProcessLockCodeSchedules();
    RunAnswers();
    EXPECT_NE(zwtest::PeerControl("{\"cmd\":\"state\",\"node\":4}").find("\"UserCode_userIdStatus_1\":0"),
              std::string::npos);
    RunAnswers();
    Pump(1000);
    EXPECT_EQ(Get(5, "sl_PinRemoveSuccess", kDoorLock), "1");
    EXPECT_EQ(pDoor->m_mapUserCodeInfo_Find(1), nullptr);

    // SetPin and ClearPin as the action dispatcher sends them: each is confirmed by the lock.
    auto act = [&](const char* sAction, const std::string& sArguments) {
        hxtest::ActionRequest request(kDoorLock, sAction,
                                      hxtest::ActionRequest::Document(sAction, kDoorLock, sArguments).c_str());
        HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        HX::ZWaveNode::ActionJobText().clear();
        const bool bDone = std::string(sAction) == "SetPin" ? pDoor->ReceivedMessage_SetDoorLockPin(&action, list)
                                                            : pDoor->ReceivedMessage_ClearDoorLockPin(&action, list);
        for (auto& pair : list)
            m_pManager->AddJob(new HX::ZWJob_SendData(pair.first, pair.second, m_pManager.get(),
                                                      HX::ZWaveNode::ActionJobText(), "", HX::ZWJob_SendData::sm_Ack,
                                                      0, 0, nullptr));
        RunAnswers();
        RunAnswers();
        Pump(1000);
        return bDone;
    };
    ASSERT_TRUE(act("SetPin", "<user>1</user><newPin>8642</newPin><UserCodeName>Ann</UserCodeName>"));
    EXPECT_NE(zwtest::PeerControl("{\"cmd\":\"state\",\"node\":4}")
                  .find("\"UserCode_userCode_1\":{\"0\":56,\"1\":54,\"2\":52,\"3\":50}"),
              std::string::npos);
    EXPECT_EQ(Get(5, "sl_PinProgramSuccess", kDoorLock), "Ann");
    ASSERT_TRUE(act("ClearPin", "<UserCode>1</UserCode>"));
    EXPECT_NE(zwtest::PeerControl("{\"cmd\":\"state\",\"node\":4}").find("\"UserCode_userIdStatus_1\":0"),
              std::string::npos);
    EXPECT_EQ(pDoor->m_mapUserCodeInfo_Find(1), nullptr);

    // A configuration reads the lock's user count and codes into PinCodes: the lock holds a code
    // the engine has forgotten.
    ASSERT_TRUE(act("SetPin", "<user>1</user><newPin>1357</newPin><UserCodeName>Bo</UserCodeName>"));
    for (auto& entry : pDoor->m_mapUserCodeInfo)
        delete entry.second;
    pDoor->m_mapUserCodeInfo.clear();
    std::list<nsJobHandler::Job*> listJobs;
    int iStep = 10;
    for (int i = 0; i < 6 && iStep < 14; ++i)
    {
        ASSERT_EQ(pDoorlock->config_SetSpecialAssoc(nullptr, listJobs, iStep, false), 2) << iStep;
        RunAnswers();
        Pump(500);
    }
    ASSERT_NE(pDoor->m_mapUserCodeInfo_Find(1), nullptr);
    EXPECT_EQ(pDoor->m_mapUserCodeInfo_Find(1)->m_sName, "Code 1");
    EXPECT_EQ(pDoor->m_mapUserCodeInfo_Find(1)->m_sPin, "1357");
    EXPECT_NE(Get(5, "PinCodes", kDoorLock).find("1,1,,,"), std::string::npos);
    for (const std::string& s : SecretScanLines())
        for (const char* sPin : {"1234", "8642", "1357"})
            EXPECT_EQ(s.find(sPin), std::string::npos) << s;
    m_pManager->m_mapZWaveNode_ByID[4] = m_pLock.get();
}

TEST_F(ZWaveS0PeerTest, ANonceGetForTheReportOfAGetAlreadySentLeavesTheGetWaiting)
{
    zwtest::PeerFrameLog log;
    // A Door Lock Operation Get as the configuration sends it: under S0, waiting for its report, in
    // the manager's job list, where the answer to the lock's Nonce Get looks.
    auto* pCommand = new HX::ZWaveCommand(0x62, 0x02, "lock get", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
    std::unique_ptr<HX::ZWJob_SendData> pJob(new HX::ZWJob_SendData(
        m_pLock.get(), pCommand, m_pManager.get(), "lock get", "", HX::ZWJob_SendData::sm_Ack, 0x62, 0x03, nullptr));
    pJob->m_bSecure = true;
    {
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        m_pManager->m_listJob_get().push_back(pJob.get());
    }
    pJob->Run();
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING);
    EXPECT_TRUE(pJob->m_bFrameSent);
    // The lock asks for a nonce to encrypt its report, gets it, and reports; then the line stays
    // quiet: the Get is not sent again.
    Pump(4000, pJob.get());
    Pump(3000);
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING) << "still the job that waits for the report";
    ASSERT_FALSE(m_pLock->m_vectSeen.empty());
    EXPECT_EQ(m_pLock->m_vectSeen.back().substr(0, 7), "s0 6203");
    EXPECT_TRUE(LinesWith("ZWaveNode::HandlePollUpdate_Security_Nonce_Get requeing").empty());
    const std::vector<std::string> sent = SentTo(log, 4);
    ASSERT_EQ(sent.size(), 3u) << "Nonce Get, the Get in its envelope, our Nonce Report";
    EXPECT_EQ(sent[0], "9840");
    EXPECT_EQ(sent[1].substr(0, 4), "9881");
    EXPECT_EQ(sent[2].substr(0, 4), "9880");

    pJob->Abort(false);
    m_pManager->RemoveBlockedJob(pJob.get());
    KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
    m_pManager->m_listJob_get().remove(pJob.get());
}

TEST_F(ZWaveS0PeerTest, RequestsOfTheNodesAreAnsweredOnTheLineAsTheyCame)
{
    zwtest::PeerFrameLog log;
    Peer("{\"cmd\":\"send\",\"node\":2,\"command\":[134,19,133]}");  // Version Command Class Get 0x85
    Peer("{\"cmd\":\"send\",\"node\":2,\"command\":[129,5]}");       // Clock Get
    // Basic Get in a CRC-16 envelope: 56 01 20 02 and the checksum over the four bytes.
    const uint8_t inner[] = {0x56, 0x01, 0x20, 0x02};
    const uint16_t iCrc = HX::ZW_CheckCrc16(0x1D0F, inner, 4);
    Peer("{\"cmd\":\"send\",\"node\":2,\"command\":[86,1,32,2," + std::to_string(iCrc >> 8) + "," +
         std::to_string(iCrc & 0xFF) + "]}");
    Pump(1500);
    RunAnswers();
    const std::vector<std::string> sent = SentTo(log, 2);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "86148502");
    EXPECT_EQ(sent[1].substr(0, 4), "8106");
    const uint8_t answer[] = {0x56, 0x01, 0x20, 0x03, 0x00};
    const uint16_t iAnswerCrc = HX::ZW_CheckCrc16(0x1D0F, answer, 5);
    EXPECT_EQ(sent[2], "5601200300" + zwtest::Hex(Bytes{uint8_t(iAnswerCrc >> 8), uint8_t(iAnswerCrc & 0xFF)}));

    // A request that came encrypted from the lock is answered encrypted.
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> pGet(new HX::ZW_ApplicationCommandHandler(m_pManager.get(), "g"));
    pGet->m_pZWaveNode = m_pLock.get();
    pGet->m_cCommandClass = 0x86;
    pGet->m_cCommand = 0x13;
    pGet->m_pParams = new uint8_t[1]{0x62};
    pGet->m_cParamsLen = 1;
    pGet->m_bSecure = true;
    EXPECT_TRUE(m_pLock->HandlePollUpdate_Version_Command_Class_Get(pGet.get()));
    RunAnswers();
    const std::vector<std::string> toLock = SentTo(log, 4);
    ASSERT_EQ(toLock.size(), 2u);
    EXPECT_EQ(toLock[0], "9840");
    EXPECT_EQ(toLock[1].substr(0, 4), "9881");
    EXPECT_EQ(toLock[1].size(), size_t(2 * (2 + 20 + 2))) << "86 14 62 xx in the envelope";
}
}  // namespace
