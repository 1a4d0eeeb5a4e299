// The network's roster and linking against the modem simulator: a rebuilt roster retires the old
// nodes (a frame or a job that still holds one stays safe), and an add job nobody answers ends on
// the moved clock with the modem taken out of all-linking mode.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Insteon/INJob_AddRemoveNodes.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/tests/InsteonHandlerFixture.h"
#include "KolderUtils/tests/WaitFor.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "Devices/Device_Variable.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/UserData.h"

#include <json-c/json.h>

namespace
{
const char kDeviceId[] = "urn:domovia-com:serviceId:InsteonDevice1";
const char kSwitchId[] = "urn:upnp-org:serviceId:SwitchPower1";

class InsteonNetworkTest : public InsteonHandlerTest
{
protected:
    // The network device and device 2 (altid 1a2b3c, a dimmer by its Capabilities) on a modem
    // without faults; auto-configure off, so the roster sends nothing by itself.
    void Up()
    {
        std::string sTable = m_sDir + "/table.json";
        std::ofstream(sTable) << R"({"modem": {"id": "11.22.33"}, "devices": [{"id": "1a.2b.3c", "category": 1,
            "subcategory": 32, "answers": {"0x11": {"cmd2": 255}}}]})";
        Modem(0, sTable);
        Make({State(kInsteonId, "ComPort", "/dev/ttyUSB0"), State("urn:domovia-com:serviceId:HaDevice1", "AutoConfigure", "0")},
             {Child(Entry(2, "urn:schemas-upnp-org:device:DimmableLight:1", {State(kDeviceId, "Capabilities", "1,32")}))});
        Device(2)->m_sID = "1a2b3c";
        RunHandler();
        ASSERT_FALSE(m_pHandler->m_bAutoConfigure);
    }
    // The entry as a child of the network device.
    static std::string Child(std::string s)
    {
        s.replace(s.find("\"id_parent\":0"), 13, "\"id_parent\":1");
        return s;
    }
    void Records(std::initializer_list<int> ids)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pHandler->m_listIN_AllLinkRecordResponse.clear();
        for (int id : ids)
        {
            const unsigned char c[8] = {0xE2, 0x01, (unsigned char)(id >> 16), (unsigned char)(id >> 8), (unsigned char)id, 0, 0, 0};
            m_pHandler->m_listIN_AllLinkRecordResponse.emplace_back(
                new HX::IN_AllLinkRecordResponse(m_pHandler.get(), "rec", c, sizeof(c), 0));
        }
    }
    HX::InsteonNode* NodeOfDevice(int iDevice) { return m_pEngine->m_hxc_Device_Hubrix_Find(iDevice)->m_pInsteonNode; }
    void TearDown() override
    {
        if (m_pHandler)
            m_pHandler->AbortAllJobs();
        InsteonHandlerTest::TearDown();
    }
};

TEST_F(InsteonNetworkTest, ARebuiltRosterRetiresItsOldNodesAndWhatHeldThemStaysSafe)
{
    Up();
    // Two records of one device (two groups) and one of an unknown id: two nodes.
    Records({0x1A2B3C, 0x1A2B3C, 0x445566});
    ASSERT_TRUE(m_pHandler->UpdateNodes());
    ASSERT_EQ(m_pHandler->m_mapInsteonNode.size(), 2u);
    HX::InsteonNode* pOld = NodeOfDevice(2);
    ASSERT_NE(pOld, nullptr);
    EXPECT_EQ(pOld->m_cCategory, 1);
    EXPECT_EQ(pOld->m_cSubCategory, 32);
    EXPECT_EQ(m_pHandler->m_mapInsteonNode[0x445566]->m_cCategory, 255);

    // A send for the old node waiting for its time, and a message parsed while it was current.
    auto* pCommand = new HX::InsteonCommand(0x11, 0xFF, "on", nullptr, HX::InsteonCommand::ppc_Keep, false);
    // The handler's (it is deleted with the handler, long before a done job's 180 s run out).
    auto* pJob = new HX::INJob_SendData(pOld, pCommand, m_pHandler.get(), "childcmd", "",
                                        HX::INJob_SendData::mt_ReplyIfExpected, 0, 0);
    pJob->m_tNextRunAttempt_set(long(KolderClock::Now()) + 3600);
    ASSERT_TRUE(m_pHandler->AddJob(pJob));
    const unsigned char cMessage[9] = {0x1A, 0x2B, 0x3C, 0x11, 0x22, 0x33, 0x0F, 0x11, 0xFF};
    HX::InsteonFrame* pFrame = HX::InsteonFrame::GetInsteonFrame(m_pHandler.get(), 0x50, cMessage, 9, 0);
    ASSERT_EQ(pFrame->m_pInsteonNode, pOld);

    Records({0x1A2B3C});
    ASSERT_TRUE(m_pHandler->UpdateNodes());
    HX::InsteonNode* pNew = NodeOfDevice(2);
    ASSERT_NE(pNew, nullptr);
    EXPECT_NE(pNew, pOld);
    EXPECT_EQ(m_pHandler->m_mapInsteonNode.size(), 1u);
    EXPECT_EQ(m_pHandler->m_listInsteonNode_Retired.size(), 2u);
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(m_pHandler->CurrentNode(pOld), pNew);
    // The message reaches the current node of its id (the old one is still there to be read).
    m_pHandler->DoReceivedFrame(pFrame);
    const char* sStatus = Device(2)->GetVariable(kSwitchId, "Status", false);
    EXPECT_STREQ(sStatus ? sStatus : "", "1");
    EXPECT_EQ(pNew->m_cLastLevel, 100);
    EXPECT_EQ(pOld->m_cLastLevel, -1);
    // Nothing went on the wire: the aborted send never ran.
    EXPECT_EQ(m_sim.Control("log").find("0262"), std::string::npos);
}

TEST_F(InsteonNetworkTest, AnAddNobodyAnswersEndsFailedAfterTheStopCommand)
{
    Up();
    KolderClock::Freeze(KolderClock::Now());
    // The handler's, as above.
    auto* pJob = new HX::INJob_AddRemoveNodes(m_pHandler.get(), "addn", true);
    ASSERT_TRUE(m_pHandler->AddJob(pJob));
    ASSERT_TRUE(hxtest::WaitFor([&] { return pJob->m_eJobStatus == nsJobHandler::Job::JOBSTATUS_WAITING; }));
    EXPECT_NE(m_sim.Control("log").find("02640301"), std::string::npos);
    // A link report with a payload of the wrong length is not taken.
    const unsigned char cShort[7] = {0x01, 0x01, 0x1A, 0x2B, 0x3C, 0x01, 0x20};
    std::unique_ptr<HX::InsteonFrame> pShort(HX::InsteonFrame::GetInsteonFrame(m_pHandler.get(), 0x53, cShort, 7, 0));
    EXPECT_FALSE(pJob->ReceivedFrame(pShort.get()));

    KolderClock::Advance(59000);
    m_pHandler->WakeUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_WAITING);
    KolderClock::Advance(2000);
    m_pHandler->WakeUp();
    EXPECT_TRUE(hxtest::WaitFor([&] { return pJob->m_eJobStatus == nsJobHandler::Job::JOBSTATUS_FAILED; }));
    std::string sLog = m_sim.Control("log");
    EXPECT_NE(sLog.find("026403010265"), std::string::npos) << sLog;
}
}  // namespace

namespace
{
// A scene controller's trigger edited since its node was configured (it has no "Timestamp"):
// the node is handed the sl_SceneActivated criterion and its device must be configured again.
TEST_F(InsteonNetworkTest, SceneControllerTriggersGoToTheirNodesAndAnEditedOneUnconfiguresIt)
{
    Up();
    HX::Device_Basic* pDevice = Device(2);
    pDevice->m_iCategory_Num = 14;
    pDevice->m_eConfigured_set(HX::Device_Basic::CONFIGURED_YES, "test", true);
    pDevice->SetVariable("urn:domovia-com:serviceId:HaDevice1", "LastUpdate", "12345");
    auto* pEvent = new HX::Event();
    pEvent->m_pDevice_Basic = pDevice;
    pEvent->m_pJson = json_object_new_object();
    for (const char* sVariable : {"sl_SceneActivated", "sl_SceneDeactivated"})
    {
        auto* pEntry = new HX::Event_Entry();
        pEntry->m_pDevice_Variable =
            pDevice->GetDevice_Variable("urn:domovia-com:serviceId:SceneController1", sVariable, true);
        pEntry->m_sValue = "3";
        pEntry->m_pEvent = pEvent;
        pEvent->m_hxc_Event_Entry.Assign(pEntry, -1, nullptr, false, -1);
    }
    m_pUserData->m_hxc_Event.Assign(pEvent, -1, nullptr, false, -1);
    Records({0x1A2B3C});
    ASSERT_TRUE(m_pHandler->UpdateNodes());
    HX::InsteonNode* pNode = NodeOfDevice(2);
    ASSERT_NE(pNode, nullptr);
    ASSERT_EQ(pNode->m_vectSceneTriggers.size(), 1u);
    EXPECT_EQ(pNode->m_vectSceneTriggers[0]->m_pDevice_Variable->m_sName, "sl_SceneActivated");
    EXPECT_EQ(pDevice->m_eConfigured, HX::Device_Basic::CONFIGURED_NO);
    const char* sLastUpdate = pDevice->GetVariable("urn:domovia-com:serviceId:HaDevice1", "LastUpdate", false);
    EXPECT_STREQ(sLastUpdate ? sLastUpdate : "(missing)", "");
}
}  // namespace
