// Insteon link databases, node configuration and polls against the modem simulator on a pty: the
// record address a write takes, the modem-link and scene-link stages on the wire, a corrupt
// database, the configure job's whole sequence and its failures, and the poll job.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Insteon/INJob_ConfigureNode.h"
#include "Insteon/INJob_GetNodes.h"
#include "Insteon/INJob_PollNode.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/tests/InsteonHandlerFixture.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"

namespace
{
const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";

// The simulator's devices: a keypad with an empty database, a dimmer with two links, a device
// whose database never ends, one that never confirms a write, one linked to the modem already,
// and one that knows nothing of ID requests.
const char kTable[] = R"({
  "modem": {"id": "11.22.33", "category": 3, "subcategory": 21, "firmware": 158, "links": []},
  "devices": [
    {"id": "0a.0b.02", "category": 2, "subcategory": 15, "aldb": []},
    {"id": "0a.0b.03", "category": 1, "subcategory": 32,
     "aldb": [{"flags": 226, "group": 1, "id": "44.55.66", "data": [1, 2, 3]},
              {"flags": 162, "group": 2, "id": "44.55.67", "data": [0, 0, 0]}]},
    {"id": "0a.0b.04", "category": 1, "subcategory": 32,
     "aldb": [{"flags": 226, "group": 1, "id": "44.55.66"}, {"flags": 162, "group": 1, "id": "44.55.67"}],
     "aldb_corrupt": {"repeat": 1000, "record_ms": 6}},
    {"id": "0a.0b.05", "category": 1, "subcategory": 32, "aldb": [], "write_ack": false},
    {"id": "0a.0b.06", "category": 1, "subcategory": 32, "aldb": [{"flags": 162, "group": 7, "id": "11.22.33"}]},
    {"id": "0a.0b.07", "aldb": []}
  ]
})";

class LinkDatabaseTest : public InsteonHandlerTest
{
protected:
    void SetUp() override
    {
        InsteonHandlerTest::SetUp();
        std::ofstream(m_sDir + "/sim.json") << Table();
        Modem(0, m_sDir + "/sim.json");
        std::vector<std::string> others;
        for (int i = 2; i <= 8; ++i)
            others.push_back(Entry(i, "urn:schemas-upnp-org:device:DimmableLight:1", {}));
        Make({State(kInsteonId, "ComPort", "/dev/ttyUSB0"), State(kHa, "AutoConfigure", "0")}, others);
        RunHandler();
        ASSERT_EQ(m_pHandler->m_eInsteonStatus, 5);
        m_pHandler->m_iDongleId = 0x112233;
        // As after a whole walk of the modem's (empty) link database: links may be placed.
        auto lock = HX::InsteonJobHandler::LockVariable(m_pHandler.get());
        m_pHandler->m_bALDBComplete = true;
    }
    void TearDown() override
    {
        if (m_pHandler)
            m_pHandler->AbortAllJobs();
        InsteonHandlerTest::TearDown();
    }
    virtual const char* Table() { return kTable; }
    // The node for device iDevice with id 0a.0b.<iDevice>, kept by the handler.
    HX::InsteonNode* Node(int iDevice, uint8_t cCategory = 1, uint8_t cSub = 32)
    {
        int iId = 0x0A0B00 + iDevice;
        HX::InsteonNode* pNode = HX::InsteonNode::GetInsteonNode(
            m_pHandler.get(), m_pEngine->m_hxc_Device_Hubrix_Find(iDevice), iId, cCategory, cSub, nullptr);
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pHandler->m_mapInsteonNode[iId] = pNode;
        return pNode;
    }
    std::string Wire() { return m_sim.Control("log"); }
    // The extended write of one record as the host sends it (without the check byte).
    static std::string Write(const std::string& sNode, const std::string& sAddress, const std::string& sRecord)
    {
        return "0262" + sNode + "1f2f000002" + sAddress + "08" + sRecord;
    }
    static size_t Count(const std::string& s, const std::string& sPart)
    {
        size_t n = 0;
        for (size_t i = s.find(sPart); i != std::string::npos; i = s.find(sPart, i + 1))
            ++n;
        return n;
    }
    std::vector<int> Addresses(HX::InsteonNode* pNode)
    {
        std::vector<int> v;
        for (auto& p : pNode->m_vectALDB)
            v.push_back(p->m_iAddress);
        return v;
    }
    // Runs the alarms that carry received frames until pDone says so (or 10 s of waiting).
    template <class F>
    bool Until(F pDone)
    {
        for (int i = 0; i < 1000 && !pDone(); ++i)
        {
            Fire(82);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pDone();
    }
};

TEST_F(LinkDatabaseTest, TheRecordAddressOfAWrite)
{
    HX::InsteonNode* pNode = Node(2);
    HX::InsteonNode* pOther = Node(3);
    struct Rec
    {
        int iAddress;
        unsigned char cFlags, cGroup;
        int iLinked;
    };
    struct Case
    {
        const char* sWhat;
        std::vector<Rec> records;
        bool bModem;  // the link asked for is the modem's, else pOther's
        int iAddress;
    } cases[] = {
        {"empty", {}, false, 0x0FFF},
        {"two in use", {{0x0FFF, 0xE2, 1, 0x445566}, {0x0FF7, 0xA2, 2, 0x0A0B03}}, false, 0x0FEF},
        {"a free one between", {{0x0FFF, 0xE2, 1, 0x445566}, {0x0FF7, 0x22, 1, 0x445567}, {0x0FEF, 0xE2, 1, 0x445568}},
         false, 0x0FF7},
        {"the same link after a free one", {{0x0FFF, 0x22, 1, 0x445566}, {0x0FF7, 0xA2, 1, 0x0A0B03}}, false, 0x0FF7},
        {"another device's link in the group", {{0x0FFF, 0xE2, 1, 0x445566}}, true, 0x0FF7},
        {"the modem's link in the group", {{0x0FFF, 0xE2, 1, 0x445566}, {0x0FF7, 0xE2, 1, 0x112233}}, true, 0x0FF7},
    };
    for (const Case& c : cases)
    {
        pNode->m_vectALDB.clear();
        for (const Rec& r : c.records)
        {
            pNode->m_vectALDB.emplace_back(new HX::ALDB_Record);
            HX::ALDB_Record* p = pNode->m_vectALDB.back().get();
            p->m_iAddress = r.iAddress;
            p->m_iLinkedID = r.iLinked;
            p->m_cRecord[0] = r.cFlags;
            p->m_cRecord[1] = r.cGroup;
        }
        EXPECT_EQ(pNode->ChooseRecordAddress(c.bModem ? nullptr : pOther, 1, nullptr), c.iAddress) << c.sWhat;
    }
}

TEST_F(LinkDatabaseTest, ConfirmingTheModemLinkWritesItOnceAndOnlyAConfirmedWriteCounts)
{
    // An empty database: the controller record for group 1 at 0x0FFF, with its check byte.
    HX::InsteonNode* pKeypad = Node(2, 2, 15);
    std::list<HX::INJob_Base*> pending;
    int iStage = 1;
    EXPECT_EQ(pKeypad->config_ConfirmAldb(nullptr, pending, iStage, false), 1);
    EXPECT_NE(Wire().find(Write("0a0b02", "0fff", "e201112233000000") + "70"), std::string::npos) << Wire();
    ASSERT_EQ(Addresses(pKeypad), std::vector<int>({0x0FFF}));
    EXPECT_EQ(pKeypad->m_vectALDB[0]->m_iLinkedID, 0x112233);

    // Two links to other devices: the new one goes below them.
    HX::InsteonNode* pDimmer = Node(3);
    EXPECT_EQ(pDimmer->config_ConfirmAldb(nullptr, pending, iStage, false), 1);
    EXPECT_NE(Wire().find(Write("0a0b03", "0fef", "e201112233000000")), std::string::npos);
    EXPECT_EQ(Addresses(pDimmer), std::vector<int>({0x0FFF, 0x0FF7, 0x0FEF}));

    // Linked to the modem already, in any group: nothing is written.
    HX::InsteonNode* pLinked = Node(6);
    EXPECT_EQ(pLinked->config_ConfirmAldb(nullptr, pending, iStage, false), 1);
    EXPECT_EQ(Count(Wire(), "02620a0b061f2f000002"), 0u);

    // The modem sends, the device never confirms: the stage fails and the cache stays empty.
    HX::InsteonNode* pMute = Node(5);
    EXPECT_EQ(pMute->config_ConfirmAldb(nullptr, pending, iStage, false), 0);
    EXPECT_EQ(Count(Wire(), "02620a0b051f2f000002"), 1u);
    EXPECT_TRUE(pMute->m_vectALDB.empty());
    EXPECT_TRUE(pMute->m_bALDBRead);
}

TEST_F(LinkDatabaseTest, TheReadaldbRequestFillsTheNodesRecords)
{
    HX::InsteonNode* pDimmer = Node(3);
    HX::hxc params(nullptr, false, 5);
    params.Assign(const_cast<char*>("3"), -1, "DeviceNum", false, 0);
    std::string sId = "readaldb";
    char* pAnswer = nullptr;
    int iLength = 0;
    std::string sType = "xml";
    EXPECT_EQ(m_pEngine->HandleRequest(sId, "", &params, "", pAnswer, iLength, sType, nullptr, nullptr), 1);
    free(pAnswer);
    params.Free(false);
    ASSERT_EQ(Addresses(pDimmer), std::vector<int>({0x0FFF, 0x0FF7}));
    EXPECT_EQ(pDimmer->m_vectALDB[0]->m_iLinkedID, 0x445566);
    EXPECT_EQ(pDimmer->m_vectALDB[1]->m_cRecord[0], 0xA2);
    EXPECT_EQ(pDimmer->m_vectALDB[0]->m_cRecord[5], 1);  // data 1
    EXPECT_NE(Wire().find("02620a0b031f2f00" + std::string(28, '0')), std::string::npos) << Wire();
}

TEST_F(LinkDatabaseTest, ACorruptDatabaseEndsTheReadAtTheCap)
{
    HX::InsteonNode* pNode = Node(4);
    auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(pNode->ReadALDB(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(30));
    EXPECT_EQ(LinesWith("InsteonNode::ReadALDB a0b04 device 4 gave up after 512 replies").size(), 1u);
    EXPECT_EQ(Addresses(pNode), std::vector<int>({0x0FFF, 0x0FF7}));
    EXPECT_TRUE(pNode->m_bALDBRead);
}

TEST_F(LinkDatabaseTest, AKeypadSceneProgramsBothDevicesAndTheButtonsReportToTheModem)
{
    HX::InsteonNode* pKeypad = Node(2, 0x02, 0x0F);
    HX::InsteonNode* pDimmer = Node(3);
    // Scene: button 2 of the keypad sets the dimmer on at once; later, it sets it again (a delayed
    // group) and switches device 8, which has no Insteon node.
    HX::Scene scene;
    scene.m_iScene_Num = 5;
    auto action = [&](int iDevice, int iDelay, const char* sService, const char* sAction, const char* sArg,
                      const char* sValue) {
        auto* p = new HX::Scene_Entry;
        p->m_pDevice_Basic = Device(iDevice);
        p->m_pScene = &scene;
        p->m_sServiceId = strdup(sService);
        p->m_sAction = strdup(sAction);
        p->m_hxc_Arguments.Assign(strdup(sValue), 0, sArg, false, 0);
        p->m_iDelay = iDelay;
        scene.m_hxc_Scene_Entry.Assign(p, 0, nullptr, false, 0);
    };
    const std::string kSwitch = Sid("SwitchPower1");
    action(3, 0, kSwitch.c_str(), "SetTarget", "newTargetValue", "1");
    action(3, 30, kSwitch.c_str(), "SetTarget", "newTargetValue", "0");
    action(8, 0, kSwitch.c_str(), "SetTarget", "newTargetValue", "1");
    HX::Event trigger;
    trigger.m_pScene = &scene;
    HX::Event_Entry button;
    button.m_pEvent = &trigger;
    button.m_sValue = "2";
    pKeypad->m_vectSceneTriggers.push_back(&button);

    std::list<HX::INJob_Base*> pending;
    int iStage = 1;
    EXPECT_EQ(pDimmer->config_ProgramScenes(nullptr, pending, iStage, false), 1);  // a dimmer programs nothing
    EXPECT_EQ(Count(Wire(), "0262"), 0u);
    EXPECT_EQ(pKeypad->config_ProgramScenes(nullptr, pending, iStage, false), 1);
    std::string sWire = Wire();
    size_t iKeypad = sWire.find(Write("0a0b02", "0fff", "e2040a0b03001b04"));
    size_t iDimmer = sWire.find(Write("0a0b03", "0fef", "a2040a0b02ff1b00"));
    EXPECT_NE(iKeypad, std::string::npos) << sWire;
    EXPECT_NE(iDimmer, std::string::npos) << sWire;
    EXPECT_LT(iKeypad, iDimmer);
    size_t iLast = iDimmer;
    const char* kAddresses[] = {"0ff7", "0fef", "0fe7", "0fdf"};
    for (int iGroup = 3; iGroup <= 6; ++iGroup)
    {
        char sRecord[32];
        snprintf(sRecord, sizeof(sRecord), "e2%02x112233001b%02x", iGroup, iGroup);
        size_t i = sWire.find(Write("0a0b02", kAddresses[iGroup - 3], sRecord));
        EXPECT_NE(i, std::string::npos) << iGroup << " " << sWire;
        EXPECT_GT(i, iLast);
        iLast = i;
    }
    EXPECT_EQ(Count(sWire, "026f41a2010a0b02000000"), 4u);  // the modem's link for the keypad
    EXPECT_EQ(Count(sWire, "02620a0b03"), 2u);                // the dimmer: one read, one write
    pKeypad->m_vectSceneTriggers.clear();
}

TEST_F(LinkDatabaseTest, AnAwakeDeviceIsConfiguredInSequenceAndEndsConfigured)
{
    m_pHandler->m_bAutoConfigure = true;
    HX::InsteonNode* pNode = Node(3, 255, 255);
    // The device wakes up and reports: configuration starts, urgent and keeping it awake.
    ASSERT_EQ(m_sim.Control("inject 02500a0b031122332b1100"), "ok\n");
    HX::INJob_ConfigureNode* pJob = nullptr;
    ASSERT_TRUE(Until([&] {
        for (nsJobHandler::Job* p : m_pHandler->m_listJob)
            if ((pJob = dynamic_cast<HX::INJob_ConfigureNode*>(p)))
                return true;
        return false;
    }));
    ASSERT_TRUE(Until([&] { return pJob->m_pJob_NodeDetails != nullptr; }));
    EXPECT_EQ(int(pJob->m_cPriority), 14);
    EXPECT_EQ(int(pJob->m_pJob_NodeDetails->m_cPriority), 13);
    ASSERT_TRUE(Until([&] { return pJob->IsDone(); }));
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL) << pJob->m_sNotes_get();
    EXPECT_EQ(pJob->m_sNotes_get(), "Node Successfully Configured");
    // The job is marked done first; the device's state follows on the job's thread.
    auto caps = [&] {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        const char* s = Device(3)->GetVariable("urn:domovia-com:serviceId:InsteonDevice1", "Capabilities", false);
        return std::string(s ? s : "");
    };
    EXPECT_TRUE(Until([&] { return Device(3)->m_eConfigured == HX::Device_Basic::CONFIGURED_YES; }));
    EXPECT_EQ(caps(), "1,32");
    EXPECT_EQ(pNode->GetCapabilitiesAsString(), "1,32");
    ASSERT_TRUE(Until([&] { return Wire().find("02620a0b030f2007") != std::string::npos; }));
    std::string sWire = Wire();
    size_t iAwake = sWire.find("02620a0b030f2006");
    size_t iDetails = sWire.find("02620a0b030f1000");
    size_t iRead = sWire.find("02620a0b031f2f000000");
    size_t iWrite = sWire.find(Write("0a0b03", "0fef", "e201112233000000"));
    size_t iSleep = sWire.find("02620a0b030f2007");
    EXPECT_LT(iAwake, iDetails);
    EXPECT_LT(iDetails, iRead);
    EXPECT_LT(iRead, iWrite);
    EXPECT_LT(iWrite, iSleep);
    EXPECT_NE(iSleep, std::string::npos) << sWire;
}

TEST_F(LinkDatabaseTest, ADeviceWithoutIdentityOrWithoutConfirmationFailsItsConfiguration)
{
    m_pHandler->m_bAutoConfigure = true;
    HX::InsteonNode* pUnknown = Node(7, 255, 255);
    HX::INJob_ConfigureNode* pJob = pUnknown->ConfigureNode(false, false);
    ASSERT_NE(pJob, nullptr);
    pJob->m_bAutoDelete_set(false);
    ASSERT_TRUE(Until([&] { return pJob->m_pJob_NodeDetails && pJob->m_pJob_NodeDetails->m_eJobStatus == 5; }));
    EXPECT_EQ(int(pJob->m_cPriority), 39);
    KolderClock::Advance(12000);  // the ID request is never answered
    ASSERT_TRUE(Until([&] { return pJob->IsDone(); }));
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(pJob->m_sNotes_get(), "Unable to get any information on node");
    EXPECT_STREQ(Device(7)->GetVariable(kHa, "LastUpdate", false), "-1");

    HX::InsteonNode* pMute = Node(5, 255, 255);
    HX::INJob_ConfigureNode* pMuteJob = pMute->ConfigureNode(false, false);
    ASSERT_NE(pMuteJob, nullptr);
    pMuteJob->m_bAutoDelete_set(false);
    ASSERT_TRUE(Until([&] { return pMuteJob->IsDone(); }));
    EXPECT_EQ(pMuteJob->m_sNotes_get(), "Failed at: Confirming ALDB");
    EXPECT_STREQ(Device(5)->GetVariable(kHa, "LastUpdate", false), "-1");
    EXPECT_NE(Device(5)->m_eConfigured, HX::Device_Basic::CONFIGURED_YES);
    m_pHandler->AbortAllJobs();
    m_pHandler->DeleteJob(pJob);
    m_pHandler->DeleteJob(pMuteJob);
}

// A node that offers two poll commands.
class TwoPolls : public HX::InsteonNode
{
public:
    using HX::InsteonNode::InsteonNode;
    void AddPollingCommand(HX::InsteonNodeCommandList& list) override
    {
        list.emplace_back(this, new HX::InsteonCommand(0x19, 0x00, "a", nullptr, HX::InsteonCommand::ppc_Keep, false));
        list.emplace_back(this, new HX::InsteonCommand(0x19, 0x01, "b", nullptr, HX::InsteonCommand::ppc_Keep, false));
    }
};

class PollTest : public SendDataTest
{
protected:
    HX::INJob_PollNode* Poll(HX::InsteonNode* pNode)
    {
        auto* pJob = new HX::INJob_PollNode(pNode, m_pHandler.get(), "pollnode #x", true);
        pJob->m_bAutoDelete_set(false);
        m_polls.emplace_back(pJob);
        EXPECT_TRUE(m_pHandler->AddJob(pJob));
        return pJob;
    }
    bool Reach(HX::INJob_PollNode* pJob, nsJobHandler::Job::JobStatus e)
    {
        for (int i = 0; i < 500 && pJob->m_eJobStatus != e; ++i)
        {
            Fire(82);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pJob->m_eJobStatus == e;
    }
    // A poll job withdraws its frame from the link when deleted: the jobs go before the handler.
    void TearDown() override
    {
        if (m_pHandler)
        {
            m_pHandler->m_bQuit_set(true, "test");
            m_pHandler->StopThread(-1);
            for (auto& p : m_polls)
                m_pHandler->RemoveJobFromList(p.get());
        }
        m_polls.clear();
        SendDataTest::TearDown();
    }
    std::vector<std::unique_ptr<HX::INJob_PollNode>> m_polls;
};

TEST_F(PollTest, ALiveDimmerIsUpdatedAndASilentOneFails)
{
    m_pLight->m_cCategory = 1;
    m_pSilent->m_cCategory = 1;
    HX::INJob_PollNode* pLive = Poll(m_pLight);
    ASSERT_TRUE(Reach(pLive, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(Status(2), "1");
    const char* sLevel = Device(2)->GetVariable(Sid("Dimming1").c_str(), "LoadLevelStatus", false);
    EXPECT_STREQ(sLevel ? sLevel : "", "50");
    EXPECT_EQ(m_pLight->m_cPollHistory[0], 1);
    EXPECT_NE(m_pLight->m_tLastPolled, 0);

    HX::INJob_PollNode* pSilent = Poll(m_pSilent);
    ASSERT_TRUE(Reach(pSilent, nsJobHandler::Job::JOBSTATUS_WAITING));
    // The live dimmer's answer is not the silent one's.
    ASSERT_EQ(m_sim.Control("inject 02501a2b3c1122332b1980"), "ok\n");
    for (int i = 0; i < 20; ++i)
    {
        Fire(82);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(pSilent->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_WAITING);
    KolderClock::Advance(11000);
    ASSERT_TRUE(Reach(pSilent, nsJobHandler::Job::JOBSTATUS_FAILED));
    EXPECT_EQ(pSilent->m_sNotes_get(), "Node never responded");
    EXPECT_EQ(Var("LastError"), "Poll failed");
    EXPECT_EQ(m_pSilent->m_cPollHistory[0], 3);
}

TEST_F(PollTest, OnlyTheFirstOfTwoPollCommandsIsSentAndANodeWithoutCommandsIsBypassed)
{
    TwoPolls* pNode = nullptr;
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        delete m_pHandler->m_mapInsteonNode[0x1A2B3C];
        pNode = new TwoPolls(m_pHandler.get(), m_pEngine->m_hxc_Device_Hubrix_Find(2), "", "", nullptr, 0x1A2B3C, 1, 32,
                             nullptr, 0);
        m_pHandler->m_mapInsteonNode[0x1A2B3C] = pNode;
        m_pLight = pNode;
    }
    HX::INJob_PollNode* pJob = Poll(pNode);
    ASSERT_TRUE(Reach(pJob, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(pJob->Name(), "pollnode #x N:1a2b3c 2 cmds");
    EXPECT_EQ(Sends(), std::vector<std::string>({"02621a2b3c0f1900"}));

    m_pSilent->m_cCategory = 2;  // a switch offers nothing to poll
    HX::INJob_PollNode* pNone = Poll(m_pSilent);
    ASSERT_TRUE(Reach(pNone, nsJobHandler::Job::JOBSTATUS_ABORTED));
    EXPECT_EQ(pNone->m_sNotes_get(), "No commands to poll");
    EXPECT_TRUE(m_pSilent->m_bPollBypass);
}
}  // namespace

namespace
{
// The modem holds links to two devices; its second record is withheld once, so the first walk
// stops after one record and the next one reads both.
const char kCutTable[] = R"({
  "modem": {"id": "11.22.33", "category": 3, "subcategory": 21, "firmware": 158,
            "links": [{"flags": 226, "group": 1, "id": "0a.0b.02"}, {"flags": 226, "group": 1, "id": "1a.2b.3c"}]},
  "devices": [],
  "faults": {"0x6A": {"no_record_times": 1}}
})";

class CutWalkTest : public LinkDatabaseTest
{
protected:
    const char* Table() override { return kCutTable; }
    bool Walk()
    {
        HX::INJob_GetNodes job(m_pHandler.get(), "getnodes");
        job.Run();
        auto lock = HX::InsteonJobHandler::LockVariable(m_pHandler.get());
        return m_pHandler->m_bALDBComplete;
    }
};

TEST_F(CutWalkTest, ACutWalkPlacesNoLinkFromItsPart)
{
    // The cut walk keeps nothing a link could be placed from: the link beyond the cut is not
    // written again.
    ASSERT_FALSE(Walk());
    {
        auto lock = HX::InsteonJobHandler::LockVariable(m_pHandler.get());
        EXPECT_TRUE(m_pHandler->m_listIN_AllLinkRecordResponse.empty());
    }
    EXPECT_FALSE(m_pHandler->SetALDB(nullptr, 0x1A2B3C));
    EXPECT_EQ(Count(Wire(), "026f41"), 0u) << Wire();

    // A whole walk: the link is known and nothing is written; a new device is linked once.
    ASSERT_TRUE(Walk());
    EXPECT_TRUE(m_pHandler->SetALDB(nullptr, 0x1A2B3C));
    EXPECT_EQ(Count(Wire(), "026f41"), 0u) << Wire();
    EXPECT_TRUE(m_pHandler->SetALDB(nullptr, 0x0A0B07));
    EXPECT_EQ(Count(Wire(), "026f41a2010a0b07"), 1u) << Wire();
}
}  // namespace
