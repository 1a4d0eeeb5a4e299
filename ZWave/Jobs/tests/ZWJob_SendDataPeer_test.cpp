// The send-data job against the controller peer (run under tests/zwave/run.sh): the real link to
// the mock controller and its nodes, the test playing the manager's loop and frame dispatch, or the
// real manager on its own thread. Outcomes, attempts and transmit options, the reply and callback
// that end a job, a sleeping node's wake-up queue, aborts, node lists and frame lists; and users'
// actions on the mock switches, dimmers, covers and colour lights, with the reports that come back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Jobs/tests/ZWJobPeerFixture.h"

namespace
{
using namespace zwjobtest;

TEST_F(ZWaveSendDataManagerPeerTest, OutcomesAttemptsAndOptionsByNodeCallbackMethodReplyAndRetries)
{
    struct Case
    {
        const char* sName;
        uint8_t cNode;            // 2 answers; 9 is not in the peer's network
        const char* sMode;        // the controller's Send Data behaviour for the node
        const char* sLibrary;
        ZWJob_SendData::enumSendMethod eMethod;
        bool bGet;                // a Get expecting the Report, else a Set without reply
        int iMaxRetries;
        Status eStatus;
        std::vector<int> vectOptions;  // one per Send Data frame on the wire
        const char* sNotes;            // the final notes begin with this
        int iPriority;
    };
    const Status kOk = Status::JOBSTATUS_SUCCESSFUL, kAborted = Status::JOBSTATUS_ABORTED;
    const auto m0 = ZWJob_SendData::sm_NoAck, m1 = ZWJob_SendData::sm_NoAckThenAck, m2 = ZWJob_SendData::sm_Ack;
    const Case cases[] = {
        {"set, method 2", 2, "normal", "Z-Wave 3.20", m2, false, 5, kOk, {0x05}, "SUCCESS! Transmit was OK", 35},
        {"set, method 0", 2, "normal", "Z-Wave 3.20", m0, false, 5, kOk, {0x04}, "SUCCESS! Transmit was OK", 25},
        {"set, method 1 sends twice", 2, "normal", "Z-Wave 3.20", m1, false, 5, kOk, {0x04, 0x05}, "SUCCESS! Transmit was OK", 35},
        {"get with its report", 2, "normal", "Z-Wave 3.20", m0, true, 5, kOk, {0x05}, "SUCCESS!", 35},
        {"callback failure, 6 tries, explore from the second", 2, "fail", "Z-Wave 3.20", m2, false, 5, kAborted,
         {0x05, 0x25, 0x25, 0x25, 0x25, 0x25}, "Cannot contact device, error code: 1", 70},
        {"callback failure before 3.20: no explore", 2, "fail", "Z-Wave 3.19", m2, false, 5, kAborted,
         {0x05, 0x05, 0x05, 0x05, 0x05, 0x05}, "Cannot contact device, error code: 1", 70},
        {"callback failure, single try", 2, "fail", "Z-Wave 3.20", m2, false, 0, kAborted, {0x05},
         "Cannot contact device, error code: 1", 35},
        {"silent callback times out", 2, "silent", "Z-Wave 3.20", m2, false, 5, kAborted,
         {0x05, 0x25, 0x25, 0x25, 0x25, 0x25}, "Timed out waiting for the node to reply", 70},
        {"silent callback, get, single try", 2, "silent", "Z-Wave 3.20", m2, true, 0, kAborted, {0x05},
         "Timed out waiting for the node to reply", 35},
        {"missing node", 9, "normal", "Z-Wave 3.20", m2, false, 5, kAborted, {0x05, 0x25, 0x25, 0x25, 0x25, 0x25},
         "Cannot contact device, error code: 1", 70},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        PeerMode(c.cNode, c.sMode);
        SetLibrary(m_pLoop.get(), m_pLoop->m_pZWaveSerial, c.sLibrary);
        TestNode* pNode = c.cNode == 2 ? m_pSwitch : m_pGone;
        pNode->m_vectCallBacks.clear();
        zwtest::PeerFrameLog log;
        auto* pJob = new ZWJob_SendData(pNode, c.bGet ? Command(0x02, {}) : Command(0x01, {0xFF}), m_pLoop.get(), "sd",
                                        "", c.eMethod, c.bGet ? 0x25 : 0, c.bGet ? 0x03 : 0, nullptr);
        pJob->m_iMaxRetries = c.iMaxRetries;
        RunJob(pJob);
        // Done jobs stay on the manager's delete list for 180 s of its clock, which this case no
        // longer moves.
        EXPECT_EQ(pJob->m_eJobStatus, c.eStatus);
        EXPECT_EQ(pJob->m_sNotes_get().rfind(c.sNotes, 0), 0u) << pJob->m_sNotes_get();
        EXPECT_EQ(Options(log, c.cNode), c.vectOptions);
        // Each missed callback stops the module's transmission once.
        EXPECT_EQ(log.Lines("H>C 01 03 00 16").size(), std::string(c.sMode) == "silent" ? c.vectOptions.size() : 0u);
        EXPECT_EQ(int(pJob->m_cPriority), c.iPriority);
        EXPECT_EQ(pNode->m_vectCallBacks, std::vector<bool>{c.eStatus == kOk});
        if (c.bGet && c.eStatus == kOk)
        {
            ASSERT_NE(pJob->m_pReplyFrame, nullptr);
            EXPECT_TRUE(pJob->m_bGotResponse);
        }
        EXPECT_EQ(Device(c.cNode == 2 ? 5 : 6)->m_iLastContactFailed, c.eStatus == kOk ? 0 : 1);
        PeerMode(c.cNode, "normal");
    }
}

TEST_F(ZWaveSendDataPeerTest, ReplyAndCallbackEndTheJobInEitherOrderAndOnlyTheRightOnesAreTaken)
{
    for (bool bReplyFirst : {true, false})
    {
        SCOPED_TRACE(bReplyFirst ? "reply first" : "callback first");
        m_pSwitch->m_vectCallBacks.clear();
        auto pJob = WaitingJob(Command(0x02, {}), 0x25, 0x03);
        if (bReplyFirst)
        {
            EXPECT_TRUE(Offer(pJob.get(), Report(2, {0x25, 0x03, 0xFF})));
            EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING);
            EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Response command received");
            EXPECT_TRUE(Offer(pJob.get(), Callback(pJob.get(), 0)));
        }
        else
        {
            EXPECT_TRUE(Offer(pJob.get(), Callback(pJob.get(), 0)));
            EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING);
            // A second callback of the same frame is not taken.
            EXPECT_FALSE(Offer(pJob.get(), Callback(pJob.get(), 0)));
            EXPECT_TRUE(Offer(pJob.get(), Report(2, {0x25, 0x03, 0xFF})));
        }
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(m_pSwitch->m_vectCallBacks, std::vector<bool>{true});
    }

    // Frames that are not the answer, while the job waits for both.
    auto pJob = WaitingJob(Command(0x02, {}), 0x25, 0x03);
    EXPECT_FALSE(Offer(pJob.get(), Report(9, {0x25, 0x03, 0xFF})));        // another node
    EXPECT_FALSE(Offer(pJob.get(), Report(2, {0x25, 0x02})));              // another command
    EXPECT_FALSE(Offer(pJob.get(), Received(0x04, {0, 2, 9, 0x25, 0x03})));  // length beyond the frame: not good data
    EXPECT_FALSE(Offer(pJob.get(), Callback(pJob.get(), 0, false, 1)));      // another frame's callback
    EXPECT_FALSE(Offer(pJob.get(), Callback(pJob.get(), 0, true)));          // no status byte
    EXPECT_FALSE(Offer(pJob.get(), Received(0x49, {0x84, 2, 0})));          // a node's information
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_WAITING);
    EXPECT_FALSE(pJob->m_bGotResponse);
    EXPECT_TRUE(pJob->m_bWaitingForReq);

    // A Configuration Set waits for the report of its own parameter number.
    auto pConfig = WaitingJob(new HX::ZWaveCommand(0x70, 0x04, "cfg", std::vector<uint8_t>{5, 1, 9}.data(), 3,
                                                   HX::ZWaveCommand::ppc_None, false),
                              0x70, 0x06);
    EXPECT_FALSE(Offer(pConfig.get(), Report(2, {0x70, 0x06, 6, 1, 9})));
    EXPECT_FALSE(Offer(pConfig.get(), Report(2, {0x70, 0x06})));
    EXPECT_TRUE(Offer(pConfig.get(), Report(2, {0x70, 0x06, 5, 1, 9})));
    EXPECT_TRUE(Offer(pConfig.get(), Callback(pConfig.get(), 0)));
    EXPECT_EQ(pConfig->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
}

TEST_F(ZWaveSendDataPeerTest, ATakenReplyIsLoggedWithoutTheCodeOrKeyItCarries)
{
    struct Case
    {
        uint8_t cClass, cCommand;
        std::vector<uint8_t> vectParams;
        const char* sShown;
    };
    const Case cases[] = {
        {0x63, 0x03, {1, 1, '9', '8', '7', '6'}, "data 63 03 ***"},
        {0x63, 0x01, {1, 1, '9', '8', '7', '6'}, "data 63 01 ***"},
        {0x98, 0x06, {0xA1, 0xB2, 0xC3, 0xD4}, "data 98 06 ***"},
        {0x25, 0x03, {0xFF}, "data 25 03 ff"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sShown);
        auto pJob = WaitingJob(new HX::ZWaveCommand(c.cClass, 0x02, "get", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
                               c.cClass, c.cCommand);
        std::vector<uint8_t> vectCommand = {c.cClass, c.cCommand};
        vectCommand.insert(vectCommand.end(), c.vectParams.begin(), c.vectParams.end());
        ASSERT_TRUE(Offer(pJob.get(), Report(2, vectCommand)));
        EXPECT_EQ(LinesWith(c.sShown).size(), 1u);
        for (const std::string& s : LinesWith("ZWJob_SendData::"))
        {
            EXPECT_EQ(s.find("39 38 37 36"), std::string::npos) << s;
            EXPECT_EQ(s.find("a1 b2 c3 d4"), std::string::npos) << s;
        }
    }
}

TEST_F(ZWaveSendDataPeerTest, ARequeueFlaggedCommandToASleepingNodeGoesToItsWakeUpQueueAfterOneTry)
{
    Peer("{\"cmd\":\"senddata\",\"node\":2,\"mode\":\"fail\"}");
    m_pSwitch->m_bNotListening = true;
    HX::ZWaveCommand* pCommand = Command(0x01, {0xFF}, true);
    json_object* pDocument = json_object_new_object();
    pCommand->m_pZWaveNode_JobCallBack->m_pJson = pDocument;
    pCommand->m_pZWaveNode_JobCallBack->m_pNext =
        new HX::ZWaveNode_JobCallBack(HX::ZWaveNode_JobCallBack::cbt_UpdateVariableState, 1, 2, "s", "v", "1");
    pCommand->m_iRespondAs = 1;
    zwtest::PeerFrameLog log;
    auto pJob = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), pCommand, m_pManager.get(), "sd", "",
                                                 ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    EXPECT_EQ(pJob->m_iMaxRetries, 0);
    Drive(pJob.get());
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_EQ(Options(log, 2).size(), 1u);
    EXPECT_EQ(pJob->m_sNotes_get(), "Waiting for wakeup to send commands");
    ASSERT_EQ(m_pSwitch->m_vectQueued.size(), 1u);
    HX::ZWaveCommand* pCopy = m_pSwitch->m_vectQueued[0].get();
    EXPECT_EQ(pCopy->m_cCommandClass, 0x25);
    EXPECT_EQ(pCopy->m_cCommand, 0x01);
    EXPECT_EQ(std::vector<uint8_t>(pCopy->m_cData, pCopy->m_cData + pCopy->m_cLength), std::vector<uint8_t>{0xFF});
    EXPECT_TRUE(pCopy->m_bRequeueOnFailure);
    EXPECT_EQ(pCopy->m_iRespondAs, 0);
    ASSERT_NE(pCopy->m_pZWaveNode_JobCallBack, nullptr);
    EXPECT_EQ(pCopy->m_pZWaveNode_JobCallBack->m_eCallBackType, HX::ZWaveNode_JobCallBack::cbt_PollAfterwards);
    EXPECT_EQ(pCopy->m_pZWaveNode_JobCallBack->m_pJson, nullptr);
    EXPECT_EQ(pCopy->m_pZWaveNode_JobCallBack->m_pNext, nullptr);
    // The action travels with the copy; this job's own chain did not run.
    EXPECT_TRUE(m_pSwitch->m_vectCallBacks.empty());
    pJob.reset();
    json_object_put(pDocument);  // the chain never owned it
}

TEST_F(ZWaveSendDataPeerTest, AbortWhileTheCallbackIsAwaitedStopsTheTransmissionOnce)
{
    zwtest::PeerFrameLog log;
    auto pJob = WaitingJob(Command(0x01, {0xFF}), 0, 0);
    EXPECT_TRUE(pJob->Abort(false));
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_FALSE(pJob->Abort(false));
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_TRUE(hxtest::WaitFor([&] { return !log.Lines("H>C 01 03 00 16").empty(); }));
    EXPECT_EQ(log.Lines("H>C 01 03 00 16").size(), 1u);
    // An abort is not an end of the send: the action does not run.
    EXPECT_TRUE(m_pSwitch->m_vectCallBacks.empty());

    // AbortSending: nothing for null; a frame whose ACK came is let go at once.
    pJob->AbortSending(nullptr);
    HX::ZW_Send_Data_Abort frame(m_pManager.get(), "x");
    frame.m_bGotAck = true;
    m_pLink->m_pZWaveFrame_Sending_set(&frame);
    const size_t iWaits = LinesWith("waiting for ACK").size();
    pJob->AbortSending(&frame);
    EXPECT_EQ(LinesWith("waiting for ACK").size(), iWaits);
    EXPECT_EQ(m_pLink->m_pZWaveFrame_Sending, nullptr);
    EXPECT_TRUE(frame.m_bAbort);
}

TEST_F(ZWaveSendDataManagerPeerTest, ASwitchSetThenGetReachTheMockNodeAndReportItOn)
{
    auto* pSet = new ZWJob_SendData(m_pSwitch, Command(0x01, {0xFF}), m_pLoop.get(), "on", "", ZWJob_SendData::sm_Ack,
                                    0, 0, nullptr);
    auto* pGet = new ZWJob_SendData(m_pSwitch, Command(0x02, {}), m_pLoop.get(), "get", "", ZWJob_SendData::sm_Ack,
                                    0x25, 0x03, nullptr);
    // The action path queues each command's job after the one before it.
    pGet->m_iWaitForJobID = pSet->m_iJobID;
    zwtest::PeerFrameLog log;
    ASSERT_TRUE(m_pLoop->AddJob(pSet));
    RunJob(pGet);
    EXPECT_EQ(pSet->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(pGet->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    std::vector<std::string> vectSends;
    for (const std::string& sLine : log.Lines("REQ SendData"))
        if (sLine.find("H>C") != std::string::npos)
            vectSends.push_back(sLine);
    ASSERT_EQ(vectSends.size(), 2u);
    EXPECT_NE(vectSends[0].find("00 13 02 03 25 01 FF"), std::string::npos);
    EXPECT_NE(vectSends[1].find("00 13 02 02 25 02"), std::string::npos);
    auto* pReport = dynamic_cast<HX::ZW_ApplicationCommandHandler*>(pGet->m_pReplyFrame);
    ASSERT_NE(pReport, nullptr);
    ASSERT_EQ(pReport->m_cParamsLen, 1);
    EXPECT_EQ(pReport->m_pParams[0], 0xFF);
    EXPECT_NE(zwtest::PeerControl("{\"cmd\":\"state\",\"node\":2}").find("\"BinarySwitch_currentValue\":true"),
              std::string::npos);
}

// A user's actions on the mock binary switch (node 2) and multilevel switch (node 3) through the
// nodes' action dispatcher, send jobs on the real manager and the link; the mock nodes' reports
// come back through the report dispatcher into the devices' variables.
TEST_F(ZWaveSendDataManagerPeerTest, SwitchesAndDimmersFollowActionsAndTheirReports)
{
    const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
    const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
    // Real nodes in place of the recording ones: the switch on device 5, the dimmer on device 6.
    HX::ZWaveNode* pSwitch = nullptr;
    HX::ZWaveNode* pDimmer = nullptr;
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        delete m_pSwitch;
        delete m_pGone;
        m_pSwitch = m_pGone = nullptr;
        pSwitch = HX::ZWaveNode::GetZWaveNode(m_pLoop.get(), Wrapper(5), 2, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr);
        pDimmer = HX::ZWaveNode::GetZWaveNode(m_pLoop.get(), Wrapper(6), 3, 0xD3, 0x1C, 0, 4, 0x11, 0x01, nullptr);
        for (uint8_t c : {0x25, 0x72, 0x86})
            pSwitch->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        for (uint8_t c : {0x26, 0x72, 0x86})
            pDimmer->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pLoop->m_mapZWaveNode_ByID[2] = pSwitch;
        m_pLoop->m_mapZWaveNode_ByID[3] = pDimmer;
    }
    // Switched on: Target at once, the mock receives 25 01 63, Status when the job has ended.
    zwtest::PeerFrameLog log;
    std::vector<ZWJob_SendData*> vectJobs = Act(pSwitch, kSwitch, "SetTarget", "<newTargetValue>1</newTargetValue>");
    ASSERT_EQ(vectJobs.size(), 1u);
    EXPECT_EQ(vectJobs[0]->m_sName, "ON node 2 N:2");
    EXPECT_EQ(Var(5, kSwitch, "Target"), "1");
    EXPECT_EQ(Var(5, kSwitch, "Status"), "(missing)");
    RunJob(vectJobs[0]);
    EXPECT_EQ(vectJobs[0]->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Var(5, kSwitch, "Status"), "1");
    EXPECT_EQ(log.Lines("00 13 02 03 25 01 63").size(), 1u);
    EXPECT_NE(zwtest::PeerControl("{\"cmd\":\"state\",\"node\":2}").find("\"BinarySwitch_currentValue\":true"),
              std::string::npos);

    // The mock switch reports itself off.
    EXPECT_NE(PeerSend(2, "send", {0x25, 0x03, 0x00}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(5, kSwitch, "Status") == "0"; }));

    // Dimmed to 40: 26 01 28 on the wire, LoadLevelStatus when the job ended; a Get's report
    // sets it again through the dispatcher.
    vectJobs = Act(pDimmer, kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>40</newLoadlevelTarget>");
    ASSERT_EQ(vectJobs.size(), 1u);
    EXPECT_EQ(vectJobs[0]->m_sName, "Level 40 node 3 N:3");
    EXPECT_EQ(Var(6, kDimming, "LoadLevelTarget"), "40");
    RunJob(vectJobs[0]);
    EXPECT_EQ(Var(6, kDimming, "LoadLevelStatus"), "40");
    EXPECT_EQ(Var(6, kSwitch, "Status"), "1");
    EXPECT_EQ(log.Lines("00 13 03 03 26 01 28").size(), 1u);
    Device(6)->SetVariable(kDimming, "LoadLevelStatus", "0");
    auto* pGet = new ZWJob_SendData(pDimmer, new HX::ZWaveCommand(0x26, 0x02, "get", nullptr, 0,
                                                                  HX::ZWaveCommand::ppc_None, false),
                                    m_pLoop.get(), "get", "", ZWJob_SendData::sm_Ack, 0x26, 0x03, nullptr);
    RunJob(pGet);
    EXPECT_EQ(Var(6, kDimming, "LoadLevelStatus"), "40");
    EXPECT_NE(PeerSend(3, "send", {0x26, 0x03, 0x63}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, kDimming, "LoadLevelStatus") == "100"; }));

    // A Version Get's reply fills the node's versions, which it stores in VersionInfo.
    auto* pVersion = new ZWJob_SendData(pSwitch, new HX::ZWaveCommand(0x86, 0x11, "version", nullptr, 0,
                                                                      HX::ZWaveCommand::ppc_None, false),
                                        m_pLoop.get(), "version node 2", "", ZWJob_SendData::sm_Ack, 0x86, 0x12,
                                        nullptr);
    RunJob(pVersion);
    EXPECT_EQ(pVersion->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_NE(pSwitch->m_cLibraryType, 0);
    pSwitch->SaveDataInDatabase(0, false);
    EXPECT_EQ(Var(5, zwtest::kZWaveDevice, "VersionInfo"), pSwitch->GetVersionAsString());
    EXPECT_NE(pSwitch->GetVersionAsString().find(std::to_string(pSwitch->m_cLibraryType)), std::string::npos);

    // Every prefix of reports, and forged ones, arrive unparsed from the radio: each is dropped or
    // taken without a read past its end, and a well-formed report still works after them.
    const std::vector<std::vector<int>> kReports = {
        {0x25, 0x03, 0xFF}, {0x70, 0x06, 0x03, 0x04, 0x00, 0x00, 0xFF, 0xFE}, {0x85, 0x03, 0x01, 0x05, 0x00, 0x02},
        {0x8E, 0x03, 0x01, 0x05, 0x00, 0x02, 0x00, 0x03, 0x01}, {0x72, 0x05, 0x01, 0x09, 0x00, 0x03, 0x00, 0x01},
        {0x86, 0x12, 3, 4, 5, 1, 2}, {0x60, 0x0D, 0x01, 0x00, 0x25, 0x03, 0xFF}, {0x8F, 0x01, 0x02, 0x03, 0x25},
        {0x56, 0x01, 0x25, 0x03, 0xFF, 0x00}, {0x22, 0x01, 0x00, 0x05},
    };
    int iSent = 0;
    for (const auto& report : kReports)
        for (size_t iLength = 1; iLength <= report.size(); ++iLength)
        {
            std::vector<int> vect(report.begin(), report.begin() + iLength);
            EXPECT_NE(PeerSend(2, "raw", vect).find("\"ok\":true"), std::string::npos);
            ++iSent;
        }
    EXPECT_GT(iSent, 40);
    EXPECT_NE(PeerSend(2, "raw", {0x25, 0x03, 0x00}).find("\"ok\":true"), std::string::npos);
    Device(5)->SetVariable(kSwitch, "Status", "1");
    EXPECT_TRUE(DeliverUntil([&] { return Var(5, kSwitch, "Status") == "0"; }));
    while (Fire(52, kOnlyDue) > 0)
    {
    }
}

// The mock multilevel switch (node 3) as a cover, a colour light, a sensor, a meter, a thermostat
// and a remote: actions go through the dispatcher, send jobs and the link to the mock node, and
// reports the mock controller passes on reach the handlers through the report dispatcher.
TEST_F(ZWaveSendDataManagerPeerTest, CoversColoursSensorsAndRemotesThroughTheMockNetwork)
{
    const char kCover[] = "urn:upnp-org:serviceId:WindowCovering1";
    const char kColor[] = "urn:domovia-com:serviceId:Color1";
    HX::ZWaveNode* pNode = nullptr;
    {
        KolderLock lock(&m_pLoop->m_ThreadMutex, __FILE__, __LINE__);
        delete m_pGone;
        m_pGone = nullptr;
        Device(6)->m_iCategory_Num = 17;  // a temperature sensor shows its own temperature
        pNode = HX::ZWaveNode::GetZWaveNode(m_pLoop.get(), Wrapper(6), 3, 0xD3, 0x1C, 0, 4, 0x11, 0x01, nullptr);
        for (uint8_t c : {0x26, 0x31, 0x32, 0x33, 0x43, 0x5B, 0x71, 0x72, 0x80, 0x86})
            pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        KolderLock lockVariable(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pLoop->m_mapZWaveNode_ByID[3] = pNode;
    }
    zwtest::PeerFrameLog log;

    // Up and Stop move the cover: Target at once, Status when the mock node took the command.
    std::vector<ZWJob_SendData*> vectJobs = Act(pNode, kCover, "Up", "");
    ASSERT_EQ(vectJobs.size(), 1u);
    EXPECT_EQ(vectJobs[0]->m_sName, "Up node 3 N:3");
    EXPECT_EQ(Var(6, kCover, "Target"), "0");
    RunJob(vectJobs[0]);
    EXPECT_EQ(vectJobs[0]->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Var(6, kCover, "Status"), "0");
    EXPECT_EQ(log.Lines("00 13 03 04 26 04 20 00").size(), 1u);
    vectJobs = Act(pNode, kCover, "Stop", "");
    ASSERT_EQ(vectJobs.size(), 1u);
    RunJob(vectJobs[0]);
    EXPECT_EQ(log.Lines("00 13 03 02 26 05").size(), 1u);

    // A colour merged with the supported components becomes one Switch Color Set.
    Device(6)->SetVariable(kColor, "SupportedColors", "R,G,B");
    vectJobs = Act(pNode, kColor, "SetColorRGB", "<newColorRGBTarget>FF8000</newColorRGBTarget>");
    ASSERT_EQ(vectJobs.size(), 1u);
    EXPECT_EQ(Var(6, kColor, "TargetColor"), "2=255,3=128,4=0");
    RunJob(vectJobs[0]);
    EXPECT_FALSE(log.Lines("00 13 03 09 33 05 03 02 FF 03 80 04 00").empty());
    // The mock multilevel switch has no colour class and never takes the command: the job fails
    // and the current colour stays as it was.
    EXPECT_NE(vectJobs[0]->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Var(6, kColor, "CurrentColor"), "(missing)");
    Device(6)->SetVariable(kColor, "CurrentColor", "2=255,3=128,4=0");

    // Reports: 72.5 F, 12.34 kWh, a heating set point of 21.0 C, a colour component and a
    // remote's button.
    m_pEngine->m_pUserData->m_bFahrenheit = false;
    EXPECT_NE(PeerSend(3, "raw", {0x31, 0x05, 0x01, 0x2A, 0x02, 0xD5}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:upnp-org:serviceId:TemperatureSensor1", "CurrentTemperature") == "22.50"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x32, 0x02, 0x01, 0x44, 0x00, 0x00, 0x04, 0xD2}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:domovia-com:serviceId:EnergyMetering1", "KWH") == "12.3400"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x43, 0x03, 0x01, 0x22, 0x00, 0xD2}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil(
        [&] { return Var(6, "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat", "CurrentSetpoint") == "21.00"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x33, 0x04, 0x03, 0x11}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, kColor, "CurrentColor") == "2=255,3=17,4=0"; }));
    Device(6)->SetVariable("urn:domovia-com:serviceId:SceneController1", "ButtonMapping", "2-0-7");
    EXPECT_NE(PeerSend(3, "raw", {0x5B, 0x03, 0x01, 0x00, 0x02}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:domovia-com:serviceId:SceneController1", "sl_CentralScene") == "7"; }));

    // A door opened and closed (Notification access control), and a battery level.
    const char kSecurity[] = "urn:domovia-com:serviceId:SecuritySensor1";
    Device(6)->SetVariable(kSecurity, "IgnoreTripTime", "0");
    EXPECT_NE(PeerSend(3, "raw", {0x71, 0x05, 0, 0, 0, 0xFF, 6, 22, 0}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, kSecurity, "Tripped") == "1"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x71, 0x05, 0, 0, 0, 0xFF, 6, 23, 0}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, kSecurity, "Tripped") == "0"; }));
    EXPECT_NE(PeerSend(3, "raw", {0x80, 0x03, 20}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:domovia-com:serviceId:HaDevice1", "BatteryLevel") == "20"; }));
    EXPECT_EQ(Var(6, "urn:domovia-com:serviceId:HaDevice1", "sl_BatteryAlarm"), "25");

    // Cut-short reports of these classes are dropped; a whole one still works after them.
    for (const std::vector<int>& report : std::vector<std::vector<int>>{
             {0x5B, 0x03, 0x01, 0x00, 0x02}, {0x33, 0x04, 0x03, 0x11}, {0x33, 0x02, 0x1C, 0x00}, {0x2B, 0x01, 0x03, 0x00},
             {0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03, 3}, {0x80, 0x03, 20}, {0x43, 0x03, 0x01, 0x22, 0x00, 0xD2},
             {0x60, 0x0A, 0x01, 0x10, 0x01, 0x25}})
        for (size_t iLength = 1; iLength < report.size(); ++iLength)
            EXPECT_NE(PeerSend(3, "raw", std::vector<int>(report.begin(), report.begin() + iLength)).find("\"ok\":true"),
                      std::string::npos);
    EXPECT_NE(PeerSend(3, "raw", {0x5B, 0x03, 0x02, 0x00, 0x05}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(DeliverUntil([&] { return Var(6, "urn:domovia-com:serviceId:SceneController1", "sl_CentralScene") == "5"; }));
    EXPECT_EQ(Var(6, kColor, "CurrentColor"), "2=255,3=17,4=0");
    while (Fire(52, kOnlyDue) > 0)
    {
    }
}

TEST_F(ZWaveSendDataPeerTest, ExtraNodesGoAsANodeListAndABadListSendsNothing)
{
    zwtest::PeerFrameLog log;
    auto pJob = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), Command(0x01, {0xFF}), m_pManager.get(), "multi", "",
                                                 ZWJob_SendData::sm_NoAckThenAck, 0, 0, nullptr);
    pJob->m_pExtraNodes = strdup("3,4");
    Drive(pJob.get());
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    // Method 1 is never used for a node list: one frame, acknowledged, to nodes 2, 3 and 4.
    const auto vectLines = log.Lines("H>C 01 0D 00 14 03 02 03 04 03 25 01 FF 05");
    EXPECT_EQ(vectLines.size(), 1u);
    EXPECT_EQ(log.Lines("00 13 ").size(), 0u);

    for (const char* sBad : {"3;rm", "0", "233", "3,,4", "3,", "-3", "1234", "3 ,4"})
    {
        SCOPED_TRACE(sBad);
        zwtest::PeerFrameLog before;
        m_pSwitch->m_vectCallBacks.clear();
        auto pBad = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), Command(0x01, {0xFF}), m_pManager.get(), "m", "",
                                                     ZWJob_SendData::sm_Ack, 0, 0, nullptr);
        pBad->m_pExtraNodes = strdup(sBad);
        pBad->Run();
        EXPECT_EQ(pBad->m_eJobStatus, Status::JOBSTATUS_FAILED);
        EXPECT_EQ(pBad->m_sNotes_get(), "ERROR: Bad ExtraNodes");
        EXPECT_EQ(m_pSwitch->m_vectCallBacks, std::vector<bool>{false});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(before.Lines("H>C").empty());
    }
    // More nodes than the node-list frame holds beside the command.
    std::string sMany;
    for (int i = 3; i < 63; ++i)
        sMany += std::to_string(i) + ",";
    sMany.pop_back();
    auto pMany = std::make_unique<ZWJob_SendData>(m_pSwitch.get(), Command(0x01, {0xFF}), m_pManager.get(), "m", "",
                                                  ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    pMany->m_pExtraNodes = strdup(sMany.c_str());
    pMany->Run();
    EXPECT_EQ(pMany->m_sNotes_get(), "ERROR: Bad ExtraNodes");
}

TEST_F(ZWaveSendDataPeerTest, AFrameListReachesTheControllerInOrder)
{
    zwtest::PeerFrameLog log;
    std::list<HX::ZWaveFrame*> listFrames = {new HX::ZW_Version(m_pManager.get(), "in_v"),
                                             new HX::ZW_MemoryGetID(m_pManager.get(), "in_mgi"),
                                             new HX::ZW_Get_Init_Data(m_pManager.get(), "gn_id")};
    HX::ZWJob_GenericSendFrame job(nullptr, &listFrames, nullptr, false, false, false, m_pManager.get(), "list", "",
                                   nullptr);
    for (int i = 0; i < 10 && !job.IsDone(); ++i)
        job.Run();
    EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    std::vector<int> vectFunctions;
    for (const std::string& sLine : log.Lines("H>C 01"))
        vectFunctions.push_back(zwtest::PeerFrameLog::Bytes(sLine).at(3));
    EXPECT_EQ(vectFunctions, (std::vector<int>{0x15, 0x20, 0x02}));
    // Each frame holds the controller's answer.
    for (HX::ZWaveFrame* pFrame : job.m_listZWaveFrame)
        EXPECT_TRUE(pFrame->m_bDone && pFrame->m_pRes) << pFrame->m_sName;
}
}  // namespace
