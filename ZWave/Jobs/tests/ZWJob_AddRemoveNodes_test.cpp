// The inclusion job without a module: its mode bytes, callback ids and time-outs, the callbacks it
// is handed (as the frame dispatch hands them) on the test clock, the kit devices that end it and
// the shutdown of a unit on batteries; and the frames the learn-mode job is handed while it waits
// for the including controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes_Exchange.h"
#include "ZWave/Jobs/ZWJob_Download.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/tests/S0Reference.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveScriptedLink.h"

namespace
{
using namespace zwtest;
using HX::ZWJob_AddRemoveNodes;
using nsJobHandler::Job;
using Bytes = std::vector<uint8_t>;

class ZWJobAddRemoveNodesTest : public ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        Make({}, 12,
             ",{\"id\":102,\"name\":\"N2\",\"id_parent\":1,\"altid\":\"2\",\"device_file\":\"D_BinaryLight1.xml\"}");
        ASSERT_FALSE(HasFatalFailure());
        m_pManager = Manage();
    }
    void TearDown() override
    {
        g_bRunningOnBatteries = false;
        m_pJob.reset();
        ZWaveManagerTest::TearDown();
    }

    ZWJob_AddRemoveNodes* NewJob(bool bAdd, int iTimeout = -1, const std::string& sKit = "")
    {
        m_pJob.reset(new ZWJob_AddRemoveNodes(m_pManager, 1, bAdd, false, false, false, iTimeout,
                                              bAdd ? "addn" : "remn", false, sKit));
        return m_pJob.get();
    }
    // A node the manager has, with device 102.
    void HaveNode2()
    {
        auto* pNode = new HX::ZWaveNode(m_pManager, "D_BinaryLight1.xml", m_pEngine->m_hxc_Device_Hubrix_Find(102), 2,
                                        0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr);
        m_pManager->AddNode(pNode, 102);
    }
    // An add (0x4A) or remove (0x4B) callback as the module sends it.
    bool Offer(uint8_t cFunction, const Bytes& payload)
    {
        std::unique_ptr<HX::ZWaveFrame> pFrame(
            HX::ZWaveFrame::GetZWaveFrame(m_pManager, 0, cFunction, payload.data(), unsigned(payload.size())));
        return m_pJob->ReceivedFrame(pFrame.get());
    }
    int PairingStatus() { return m_pEngine->m_mapPairingStatus[1].m_iStatus; }
    int PairingDeviceStatus(int iDevice) { return m_pEngine->m_mapPairingStatus[1].m_mapDevices[iDevice].m_iStatus; }
    int ChildCount()
    {
        int i = 0;
        for (int iDevice = 103; iDevice < 120; ++iDevice)
            if (HX::Device_Basic* p = Device(iDevice))
                i += !p->m_bDeleted;
        return i;
    }

    HX::ZWaveJobHandler* m_pManager = nullptr;
    std::unique_ptr<ZWJob_AddRemoveNodes> m_pJob;
};

TEST_F(ZWJobAddRemoveNodesTest, TimeoutsModeBytesAndCallbackIDs)
{
    for (auto [iGiven, iStored] : {std::pair{-5, 60}, {0, 1800}, {45, 45}})
        EXPECT_EQ(NewJob(true, iGiven)->m_iTimeout, iStored) << iGiven;
    EXPECT_EQ(NewJob(true)->m_cPriority, 10);
    EXPECT_EQ(PairingStatus(), 1);

    struct Case
    {
        int iMajor, iMinor;  // 0, 0: no version record
        bool bAdd, bShift;
        uint8_t cMode;
    };
    const Case cases[] = {
        {7, 17, true, false, 0xC1}, {2, 78, true, false, 0x81}, {0, 0, true, false, 0x81},
        {7, 17, true, true, 0xC2},  {7, 17, false, false, 0xC1}, {2, 78, false, true, 0x81},
    };
    for (const Case& c : cases)
    {
        delete m_pManager->m_pVersionReply;
        m_pManager->m_pVersionReply = nullptr;
        if (c.iMajor)
        {
            m_pManager->m_pVersionReply = new HX::ZW_Version(m_pManager, "v");
            m_pManager->m_pVersionReply->m_iMajorVersion = c.iMajor;
            m_pManager->m_pVersionReply->m_iMinorVersion = c.iMinor;
        }
        m_pJob.reset(new ZWJob_AddRemoveNodes(m_pManager, 1, c.bAdd, false, false, c.bShift, -1, "x", false, ""));
        EXPECT_EQ(int(m_pJob->ModeByte()), int(c.cMode)) << c.iMajor << "." << c.iMinor << " shift " << c.bShift;
    }

    ZWJob_AddRemoveNodes::g_cNextCallbackID = 254;
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(ZWJob_AddRemoveNodes::TakeCallbackID());
    EXPECT_EQ(ids, (std::vector<int>{254, 255, 1, 2}));
}

TEST_F(ZWJobAddRemoveNodesTest, AddingCreatesNodeAndDeviceAndMovesTheDeadline)
{
    ZWJob_AddRemoveNodes* pJob = NewJob(true);
    pJob->m_tNextRunAttempt_set(kNow + 60);  // a node 2 minutes before a 3-minute deadline
    EXPECT_FALSE(Offer(0x4A, {0x05, 0x02, 0x00, 0x00}));
    EXPECT_FALSE(Offer(0x4A, {0x05, 0x03, 0x07, 0x08, 0x04, 0x10, 0x01, 0x25, 0x86, 0x72, 0xEF, 0x20}));
    HX::ZWaveNode* pNode = m_pManager->m_mapZWaveNode_ByID_Find(7);
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(pJob->m_pZWaveNode, pNode);
    std::vector<int> classes;
    for (auto& entry : pNode->m_mapCommandClasses)
        classes.push_back(entry.first);
    EXPECT_EQ(classes, (std::vector<int>{0x25, 0x72, 0x86}));
    ASSERT_NE(pJob->m_pDevice, nullptr);
    EXPECT_EQ(pJob->m_pDevice->m_sID, "7");
    EXPECT_EQ(pJob->m_pDevice->m_iDevice_Num_Parent, 1);
    EXPECT_EQ(pNode->m_iDevice_Num_get(), pJob->m_pDevice->m_iDevice_Num);
    EXPECT_NE(pNode->GetVariable("urn:domovia-com:serviceId:ZWaveDevice1", "Capabilities", true), std::string());
    EXPECT_EQ(pJob->m_sNotes_get(), "Added node 7 Device: " + std::to_string(pJob->m_pDevice->m_iDevice_Num) + "\n");
    EXPECT_EQ(PairingStatus(), 3);
    EXPECT_EQ(PairingDeviceStatus(pJob->m_pDevice->m_iDevice_Num), 1);
    EXPECT_EQ(pJob->m_tNextRunAttempt, kNow + 180);
    EXPECT_TRUE(pJob->m_bAddedRemovedNodes);

    // Protocol done: the set-up is due at once.
    EXPECT_TRUE(Offer(0x4A, {0x05, 0x05, 0x07, 0x00}));
    EXPECT_TRUE(pJob->m_bProtocolDone);
    EXPECT_EQ(pJob->m_tNextRunAttempt, 0);
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_WAITING);
}

TEST_F(ZWJobAddRemoveNodesTest, HostileOrKnownAddingAddsNothing)
{
    HaveNode2();
    ZWJob_AddRemoveNodes* pJob = NewJob(true);
    const int iChildren = ChildCount();
    struct Case
    {
        const char* sWhat;
        Bytes payload;
    };
    const Case cases[] = {
        {"length 40 in 10 bytes", {0x05, 0x03, 0x08, 40, 0x04, 0x10, 0x01, 0x25, 0x26, 0x27}},
        {"node id 0", {0x05, 0x03, 0x00, 0x04, 0x04, 0x10, 0x01, 0x25}},
        {"node id 240", {0x05, 0x03, 240, 0x04, 0x04, 0x10, 0x01, 0x25}},
        {"no node id", {0x05, 0x03}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sWhat);
        EXPECT_FALSE(Offer(0x4A, c.payload));
        EXPECT_EQ(pJob->m_pZWaveNode, nullptr);
        EXPECT_EQ(ChildCount(), iChildren);
    }
    EXPECT_EQ(m_pManager->m_mapZWaveNode_ByID.size(), 1u);

    // A node the network already has: taken, nothing new, device status 4.
    EXPECT_TRUE(Offer(0x4A, {0x05, 0x03, 0x02, 0x04, 0x04, 0x10, 0x01, 0x25}));
    EXPECT_EQ(pJob->m_sNotes_get(), "Found an existing node\n");
    EXPECT_EQ(PairingDeviceStatus(102), 4);
    EXPECT_EQ(pJob->m_pZWaveNode, nullptr);
    EXPECT_EQ(ChildCount(), iChildren);
    EXPECT_EQ(m_pManager->m_mapZWaveNode_ByID.size(), 1u);
}

// Every prefix of an add and a remove callback, each in a heap block of its own length (the
// sanitizers watch for a read past it). Some modules end a status early (2 to 6 bytes: no node
// information), so only a prefix without a status, or one whose length byte runs past its end, is
// malformed: that one is logged and dropped, and nothing is added or removed.
TEST_F(ZWJobAddRemoveNodesTest, EveryTruncatedCallbackIsDroppedOrTakenWithoutReadingPastIt)
{
    struct Case
    {
        bool bAdd;
        Bytes callback;
        size_t iShortForms;  // prefixes from 2 to this length are the short forms
    };
    const Case cases[] = {
        {true, {0x05, 0x03, 0x07, 0x08, 0x04, 0x10, 0x01, 0x25, 0x86, 0x72, 0xEF, 0x20}, 6},
        {false, {0x05, 0x03, 0x1E, 0x04, 0x04, 0x10, 0x01, 0x25}, 6},
    };
    for (const Case& c : cases)
        for (size_t n = 0; n < c.callback.size(); ++n)
        {
            SCOPED_TRACE(testing::Message() << (c.bAdd ? "add" : "remove") << " prefix " << n);
            ZWJob_AddRemoveNodes* pJob = NewJob(c.bAdd);
            const size_t iNodes = m_pManager->m_mapZWaveNode_ByID.size();
            const int iChildren = ChildCount();
            const char* sDrop = c.bAdd ? "malformed callback 0x4a: dropped" : "malformed callback 0x4b: dropped";
            const size_t iDrops = LinesWith(sDrop).size();
            Offer(c.bAdd ? 0x4A : 0x4B, Bytes(c.callback.begin(), c.callback.begin() + n));
            const bool bMalformed = n < 2 || n > c.iShortForms;
            EXPECT_EQ(LinesWith(sDrop).size(), iDrops + (bMalformed ? 1 : 0));
            if (bMalformed)
            {
                EXPECT_EQ(pJob->m_sNotes_get(), "");
                EXPECT_EQ(pJob->m_pZWaveNode, nullptr);
                EXPECT_EQ(pJob->m_iNodesDone, 0);
                EXPECT_EQ(m_pManager->m_mapZWaveNode_ByID.size(), iNodes);
                EXPECT_EQ(ChildCount(), iChildren);
            }
        }
}

// After the key exchange the node's information is read again and replaces its classes; a
// "request failed" update from the module carries no classes and leaves them as they were.
TEST_F(ZWJobAddRemoveNodesTest, OnlyTheNodesOwnInformationReplacesItsClassesAfterTheKeyExchange)
{
    ASSERT_TRUE(WriteKeyFile(m_sDir));
    auto* pLink = new ScriptedLink();  // the manager's
    m_pManager->m_pZWaveSerial = pLink;
    m_pManager->m_cNodeID = 1;
    ASSERT_TRUE(pLink->ConfirmSecurity(false));
    auto* pNode = new HX::ZWaveNode(m_pManager, "", nullptr, 9, 0, 0, 0, 4, 0x10, 0x01, nullptr, nullptr);
    m_pManager->AddNode(pNode, 0);
    struct Case
    {
        Bytes update;
        std::vector<int> classes;
    };
    const Case cases[] = {
        {{0x81, 0x00, 0x00}, {0x25, 0x98}},
        {{0x84, 0x09, 0x06, 0x04, 0x10, 0x01, 0x26, 0x98, 0x62}, {0x26, 0x62, 0x98}},
    };
    for (const Case& c : cases)
    {
        pNode->m_mapCommandClasses_clear();
        pNode->m_mapCommandClasses_Add(0x25, HX::CommandClass_Plain, nullptr);
        pNode->m_mapCommandClasses_Add(0x98, HX::CommandClass_Plain, nullptr);
        // The node answers the scheme get and the key at once; the module answers the node
        // information request with c.update.
        pLink->m_fnDuring = [&](HX::ZWaveFrame* pFrame) {
            if (dynamic_cast<HX::ZW_Request_Node_Info*>(pFrame))
            {
                pFrame->m_pReq = new HX::ZW_ApplicationUpdate(m_pManager, "upd", 0, c.update.data(),
                                                              unsigned(c.update.size()));
                return;
            }
            auto* pSend = dynamic_cast<HX::ZW_Send_Data*>(pFrame);
            if (!pSend || !pSend->m_pZWaveCommand || pSend->m_pZWaveCommand->m_cCommandClass != 0x98)
                return;
            const uint8_t cCommand = pSend->m_pZWaveCommand->m_cCommand;
            const Bytes answer = cCommand == 0x04 ? Bytes{0x00, 0x09, 0x03, 0x98, 0x05, 0x00}
                                                  : Bytes{0x00, 0x09, 0x02, 0x98, 0x07};
            pLink->ReceivedFrame(
                new HX::ZW_ApplicationCommandHandler(m_pManager, "in", 0, 0x04, answer.data(), unsigned(answer.size())));
        };
        ZWJob_AddRemoveNodes* pJob = NewJob(true);
        EXPECT_EQ(pJob->ExchangeKeys(pNode), 1);
        std::vector<int> classes;
        for (auto& entry : pNode->m_mapCommandClasses)
            classes.push_back(entry.first);
        EXPECT_EQ(classes, c.classes) << int(c.update[0]);
    }
    pLink->m_fnDuring = nullptr;
}

TEST_F(ZWJobAddRemoveNodesTest, RemovingDeletesTheDeviceAndKeepsTheNode)
{
    HaveNode2();
    ZWJob_AddRemoveNodes* pJob = NewJob(false);
    EXPECT_FALSE(Offer(0x4B, {0x05, 0x03, 0x02, 0x04, 0x04, 0x10, 0x01, 0x25}));
    EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Removed node 2 Device 102\n");
    EXPECT_TRUE(Device(102)->m_bDeleted);
    EXPECT_NE(m_pManager->m_mapZWaveNode_ByID_Find(2), nullptr);
    EXPECT_EQ(pJob->m_iNodesDone, 1);

    EXPECT_FALSE(Offer(0x4B, {0x05, 0x03, 0x1E, 0x00}));
    EXPECT_EQ(pJob->m_sNotes_get(), "SUCCESS! Removed unknown node\n");
    EXPECT_EQ(pJob->m_iNodesDone, 2);

    // A REMOVING for node 0 counts nothing.
    pJob->m_bAddedRemovedNodes = false;
    EXPECT_FALSE(Offer(0x4B, {0x05, 0x03, 0x00, 0x00}));
    EXPECT_EQ(pJob->m_iNodesDone, 2);
    EXPECT_FALSE(pJob->m_bAddedRemovedNodes);
}

TEST_F(ZWJobAddRemoveNodesTest, NotesAfterAFinalNoteChangeNothing)
{
    ZWJob_AddRemoveNodes* pJob = NewJob(true);
    pJob->AddToNotes("one\n", Job::JOBSTATUS_RUNNING);
    EXPECT_EQ(pJob->m_sNotes_get(), "one\n");
    pJob->AddToNotes("ERROR: x\n", Job::JOBSTATUS_FAILED);
    pJob->AddToNotes("later\n", Job::JOBSTATUS_RUNNING);
    EXPECT_EQ(pJob->m_sNotes_get(), "ERROR: x\n");
    EXPECT_EQ(pJob->m_eLastNoteStatus, int(Job::JOBSTATUS_FAILED));
}

TEST_F(ZWJobAddRemoveNodesTest, TimeOutWaitsForANodeEventAndHaltsOnBatteries)
{
    ZWJob_AddRemoveNodes* pJob = NewJob(true);
    pJob->m_eJobStatus_set(Job::JOBSTATUS_WAITING);
    pJob->m_tLastNode = kNow - 2;
    pJob->ReturnMessageNotReceived();
    EXPECT_EQ(pJob->m_tNextRunAttempt, kNow + 5);
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_WAITING);

    // Without a node event the job ends (no link: the stop is not acknowledged).
    pJob->m_tLastNode = 0;
    pJob->ReturnMessageNotReceived();
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(PairingStatus(), 4);

    Recorder("/sbin/halt");
    g_bRunningOnBatteries = true;
    pJob = NewJob(true);
    pJob->ReturnMessageNotReceived();
    EXPECT_TRUE(std::filesystem::exists(m_sDir + "/tmp/battery.shutdown"));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"halt "}));
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
}

TEST_F(ZWJobAddRemoveNodesTest, AConfiguredKitDeviceEndsTheJob)
{
    ZWJob_AddRemoveNodes* pJob = NewJob(true, -1, "12,34");
    EXPECT_TRUE(pJob->PnPMatches(34));
    EXPECT_TRUE(pJob->PnPMatches(12));
    EXPECT_FALSE(pJob->PnPMatches(3));
    Device(102)->m_iPnpID = 34;
    pJob->m_pDevice = Device(102);
    pJob->m_bWaitingForConfig = true;
    EXPECT_TRUE(pJob->ReadyToRun() == false || pJob->IsDone());
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_FALSE(pJob->m_bWaitingForConfig);

    pJob = NewJob(true);
    EXPECT_FALSE(pJob->PnPMatches(0));
    pJob->m_pDevice = Device(102);
    pJob->m_bWaitingForConfig = true;
    EXPECT_TRUE(pJob->ReadyToRun());
    EXPECT_EQ(pJob->m_eJobStatus, Job::JOBSTATUS_QUEUED);
}

TEST(ZWJobAddRemoveNodesRules, LevitonLoadsAndExchangeTiming)
{
    struct Case
    {
        uint8_t cGeneric;
        int iProductType, iLoads;
    };
    const Case cases[] = {{1, 0x11A0, 2}, {1, 0x1300, 1}, {1, 0x1400, 0}, {1, 0x10FF, 0}, {2, 0x11A0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(HX::addremove::LevitonLoads(c.cGeneric, c.iProductType), c.iLoads)
            << int(c.cGeneric) << " " << c.iProductType;
    // Each answer of the key exchange must come within 10 whole seconds of the step before.
    EXPECT_TRUE(HX::addremove::InTime(1000, 1010));
    EXPECT_FALSE(HX::addremove::InTime(1000, 1011));
}

TEST_F(ZWJobAddRemoveNodesTest, NoScenesForASceneControllerAndNoNameWithoutATab)
{
    ZWJob_AddRemoveNodes* pJob = NewJob(true);
    auto* pNode = new HX::ZWaveNode(m_pManager, "", nullptr, 12, 0, 0, 0, 2, 1, 0, nullptr, nullptr);
    m_pManager->AddNode(pNode, 0);
    pNode->m_mapCommandClasses_Add(0x21, HX::CommandClass_Plain, nullptr);
    pNode->m_mapCommandClasses_Add(0x2D, HX::CommandClass_Plain, nullptr);
    pJob->m_pZWaveNode = pNode;
    pJob->TransferScenes();
    EXPECT_EQ(pJob->m_sNotes_get(), "");
    EXPECT_EQ(pJob->TransferSceneName(3, "no tab"), 1);
    EXPECT_EQ(pJob->TransferSceneName(3, "label\t"), 1);
    EXPECT_EQ(pJob->m_sNotes_get(), "");
}

// The learn-mode job on the same network.
class ZWJobDownloadTest : public ZWJobAddRemoveNodesTest
{
protected:
    void TearDown() override
    {
        m_pDownload.reset();
        ZWJobAddRemoveNodesTest::TearDown();
    }

    std::unique_ptr<HX::ZWJob_Download> m_pDownload;
};

// Every prefix of a learn-mode callback and of the including controller's commands, each in a heap
// block of its own length (the sanitizers watch for a read past it): each is logged and dropped,
// the old network's devices stay and no exchange begins.
TEST_F(ZWJobDownloadTest, EveryTruncatedFrameIsLoggedAndDropped)
{
    struct Case
    {
        const char* sWhat;
        uint8_t cFunction;
        Bytes frame;
        bool bAfterDownload;  // offered once the module has its new node id
        const char* sDrop;
        bool bTaken;
    };
    const char kShortCallback[] = "learn-mode report too short: dropped";
    const char kMalformed[] = "malformed command: dropped";
    const Case cases[] = {
        {"learn mode started", 0x50, {0x01, 0x01, 0x00, 0x00}, false, kShortCallback, true},
        {"learn mode done", 0x50, {0x01, 0x06, 0x0C, 0x02, 0xAA, 0xBB}, false, kShortCallback, true},
        {"group replication", 0x04, {0x00, 0x05, 0x04, 0x21, 0x31, 0x01, 0x02}, false, kMalformed, false},
        {"scheme get", 0x04, {0x00, 0x05, 0x03, 0x98, 0x04, 0x00}, true, kMalformed, false},
    };
    for (const Case& c : cases)
    {
        m_pDownload.reset(new HX::ZWJob_Download(m_pManager, "download"));
        m_pDownload->m_eJobStatus_set(Job::JOBSTATUS_WAITING);
        m_pDownload->m_bDownloadDone = c.bAfterDownload;
        const std::string sNotes = m_pDownload->m_sNotes_get();
        for (size_t n = 0; n < c.frame.size(); ++n)
        {
            SCOPED_TRACE(testing::Message() << c.sWhat << " prefix " << n);
            const size_t iDrops = LinesWith(c.sDrop).size();
            const Bytes prefix(c.frame.begin(), c.frame.begin() + n);
            std::unique_ptr<HX::ZWaveFrame> pFrame(
                HX::ZWaveFrame::GetZWaveFrame(m_pManager, 0, c.cFunction, prefix.data(), unsigned(n)));
            ASSERT_NE(pFrame, nullptr);
            EXPECT_EQ(m_pDownload->ReceivedFrame(pFrame.get()), c.bTaken);
            EXPECT_EQ(LinesWith(c.sDrop).size(), iDrops + 1);
            EXPECT_EQ(m_pDownload->m_eJobStatus, Job::JOBSTATUS_WAITING);
            EXPECT_EQ(m_pDownload->m_sNotes_get(), sNotes);
            EXPECT_EQ(m_pDownload->m_bDownloadDone, c.bAfterDownload);
            EXPECT_FALSE(m_pDownload->m_bSecurityStarted);
            EXPECT_EQ(m_pDownload->m_tLastSecurityFrame, 0);
            EXPECT_EQ(m_pDownload->m_pZWaveNode_Inclusion, nullptr);
            EXPECT_FALSE(Device(102)->m_bDeleted);
        }
    }
}
}  // namespace
