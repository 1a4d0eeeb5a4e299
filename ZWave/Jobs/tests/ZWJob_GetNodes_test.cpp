// The node enumeration against a module played by the test (nodes 1, 2, 3 and 7): one protocol
// information request per present node in ascending order, the answers making the node table; a
// module that stops answering ends the enumeration and reloads the engine; answers too short or
// hostile are refused by the frames that asked for them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EngineGlobals.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_GetNodes.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveScriptedModule.h"
#include "tests/PtyPair.h"

namespace
{
using Status = nsJobHandler::Job::JobStatus;
using zwtest::Bytes;
using zwtest::Frame;
using Reply = zwtest::ScriptedModule::Reply;

// The init data naming nodes 1, 2, 3 and 7.
Bytes InitData()
{
    Bytes answer = {0x05, 0x08, 29};
    Bytes mask(29, 0);
    mask[0] = 0x47;
    answer.insert(answer.end(), mask.begin(), mask.end());
    answer.push_back(0x05);
    answer.push_back(0x00);
    return answer;
}

class ZWaveGetNodesTest : public zwtest::ZWaveManagerTest
{
protected:
    void TearDown() override
    {
        if (m_pManager)
        {
            if (m_pLink)
                m_pLink->Disconnect();
            m_pManager->m_pZWaveSerial = nullptr;
        }
        m_pLink.reset();
        m_pModule.reset();
        m_pLine.reset();
        ZWaveManagerTest::TearDown();
    }
    // The manager's link to a module answering 0x41 for every node but iSilentNode.
    HX::ZWaveJobHandler* Connect(int iSilentNode)
    {
        Make({zwtest::State(zwtest::kNetwork, "ComPort", "/dev/ttyS0")});
        HX::ZWaveJobHandler* pManager = Manage();
        pManager->m_cNodeID = 1;
        m_pLine = std::make_unique<PtyPair>(m_sDir + "/module", m_sDir + "/dev/ttyS0");
        EXPECT_TRUE(m_pLine->Ok() && m_pLine->OpenA());
        m_pModule = std::make_unique<zwtest::ScriptedModule>(m_pLine.get(), [iSilentNode](int, const Bytes& f) {
            std::vector<Reply> replies = {{0, {0x06}}};
            if (f[3] == 0x41 && f[4] != iSilentNode)
            {
                // A listening switch, except the controller.
                const Bytes info = f[4] == 1 ? Bytes{0xD3, 0x1C, 0x00, 0x02, 0x02, 0x01}
                                             : Bytes{0xD3, 0x1C, 0x00, 0x04, 0x10, 0x01};
                replies.push_back({0, Frame(0x01, 0x41, info)});
            }
            return replies;
        });
        m_pLink = std::make_unique<HX::ZWaveSerial_CSerial>(pManager, "/dev/ttyS0");
        EXPECT_EQ(m_pLink->Connect(), 1);
        pManager->m_pZWaveSerial = m_pLink.get();
        return pManager;
    }
    std::vector<int> AskedNodes()
    {
        std::vector<int> vect;
        for (const auto& f : m_pModule->Frames())
            if (f.second.size() > 4 && f.second[3] == 0x41)
                vect.push_back(f.second[4]);
        return vect;
    }

    std::unique_ptr<PtyPair> m_pLine;
    std::unique_ptr<zwtest::ScriptedModule> m_pModule;
    std::unique_ptr<HX::ZWaveSerial_CSerial> m_pLink;
};

TEST_F(ZWaveGetNodesTest, EachPresentNodeIsAskedOnceInOrderAndTheAnswersMakeTheNodeTable)
{
    HX::ZWaveJobHandler* pManager = Connect(-1);
    const Bytes init = InitData();
    HX::ZW_Get_Init_Data reply(pManager, "gn_id", 0x01, init.data(), unsigned(init.size()));
    HX::ZWJob_GetNodes job(pManager, &reply, "getnodes");
    EXPECT_EQ(int(job.m_cPriority), 10);
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(AskedNodes(), (std::vector<int>{1, 2, 3, 7}));
    ASSERT_EQ(pManager->m_mapZWaveNode_ByID.size(), 4u);
    for (int iNode : {1, 2, 3, 7})
    {
        HX::ZWaveNode* pNode = pManager->m_mapZWaveNode_ByID[uint8_t(iNode)];
        ASSERT_NE(pNode, nullptr) << iNode;
        EXPECT_EQ(pNode->m_cGeneric, iNode == 1 ? 0x02 : 0x10) << iNode;
    }
    EXPECT_EQ(LinesWith("ZWJob_GetNodes::JobDone node 7 generic 0x10 basic 0x4 specific 0x1").size(), 1u);
    EXPECT_FALSE(g_bDidAReload);

    // No node present: nothing is asked and the empty list fails the network.
    HX::ZW_Get_Init_Data empty(pManager, "gn_id");
    HX::ZWJob_GetNodes none(pManager, &empty, "getnodes");
    none.Run();
    EXPECT_EQ(none.m_eJobStatus, Status::JOBSTATUS_FAILED);
    EXPECT_EQ(AskedNodes().size(), 4u);
    EXPECT_EQ(pManager->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_Failure);
}

// The job's priority is set as every job's is: with its level-10 line naming the old and new value.
TEST_F(ZWaveGetNodesTest, ThePrioritySetAtConstructionIsLogged)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    HX::ZW_Get_Init_Data empty(pManager, "gn_id");
    HX::ZWJob_GetNodes job(pManager, &empty, "getnodes");
    // The job as it was before the change: the framework's default priority 50.
    std::string sBefore = job.ToString();
    sBefore.replace(sBefore.find(" P:10 "), 6, " P:50 ");
    std::vector<std::string> lines;
    for (const std::string& s : LinesAtLevel(10))
        if (s.find("Job::m_cPriority_set ") != std::string::npos)
            lines.push_back(s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Job::m_cPriority_set " + sBefore + " was 50 now 10"), std::string::npos) << lines[0];
}

// The enumeration is the Z-Wave device's job: listed among its jobs as a client is shown them, and
// gone from the list with the job.
TEST_F(ZWaveGetNodesTest, TheJobIsListedUnderTheZWaveDevice)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    HX::Device_Basic* pNetwork = pManager->NetworkDevice();
    ASSERT_NE(pNetwork, nullptr);
    HX::ZW_Get_Init_Data empty(pManager, "gn_id");
    int iJobID = 0;
    {
        HX::ZWJob_GetNodes job(pManager, &empty, "getnodes");
        iJobID = job.m_iJobID;
        EXPECT_EQ(job.m_pDevice_Basic, pNetwork);
        EXPECT_EQ(ListedJobIDs(pNetwork), std::vector<std::string>{std::to_string(iJobID)});
    }
    EXPECT_TRUE(ListedJobIDs(pNetwork).empty());
}

TEST_F(ZWaveGetNodesTest, ANodeWithoutAnswerEndsTheEnumerationAndReloadsTheEngine)
{
    HX::ZWaveJobHandler* pManager = Connect(3);
    const Bytes init = InitData();
    HX::ZW_Get_Init_Data reply(pManager, "gn_id", 0x01, init.data(), unsigned(init.size()));
    HX::ZWJob_GetNodes job(pManager, &reply, "getnodes");
    {
        zwtest::ClockMover mover;  // the link's reply wait passes quickly
        job.Run();
    }
    EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_FAILED);
    std::vector<int> vectAsked = AskedNodes();
    ASSERT_FALSE(vectAsked.empty());
    EXPECT_EQ(vectAsked.back(), 3) << "node 7 is never asked";
    EXPECT_EQ(LinesWith("ZWJob_GetNodes::JobDone Failed to get node info for 3").size(), 1u);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: ZWave GetNodes2").size(), 1u);
    EXPECT_TRUE(g_bDidAReload);
    EXPECT_TRUE(pManager->m_mapZWaveNode_ByID.empty()) << "the node list is not applied";
}

// The answers the start-up reads are judged before use: short or hostile ones are refused.
TEST(ZWaveAnswerChecks, ShortOrHostileControllerAnswersAreRefusedWithAReason)
{
    Bytes init = InitData();
    Bytes hostile = {0x05, 0x08, 40};  // a node list of 40 bytes in a frame of 31 after it
    hostile.insert(hostile.end(), 31, 0xFF);
    Bytes noMask = {0x05, 0x08, 0, 0x05, 0x00};
    const struct
    {
        const char* sCase;
        std::function<HX::ZWaveFrame*()> request;
        uint8_t cFunction;
        Bytes answer;
        bool bOK;
        const char* sReason;
    } kCases[] = {
        {"init data", [] { return new HX::ZW_Get_Init_Data(nullptr, "gn_id"); }, 0x02, init, true, ""},
        {"init mask 40", [] { return new HX::ZW_Get_Init_Data(nullptr, "gn_id"); }, 0x02, hostile, false,
         "init data node list longer than the answer"},
        {"init no mask", [] { return new HX::ZW_Get_Init_Data(nullptr, "gn_id"); }, 0x02, noMask, false,
         "init data without node list"},
        {"init short", [] { return new HX::ZW_Get_Init_Data(nullptr, "gn_id"); }, 0x02, {0x05, 0x08, 29, 0x01}, false,
         "malformed init data"},
        {"version", [] { return new HX::ZW_Version(nullptr, "in_v"); }, 0x15,
         {'Z', '-', 'W', 'a', 'v', 'e', ' ', '4', '.', '0', '5', 0, 1}, true, ""},
        {"version no type", [] { return new HX::ZW_Version(nullptr, "in_v"); }, 0x15,
         {'Z', '-', 'W', 'a', 'v', 'e', ' ', '4', '.', '0', '5', 0}, false, "malformed version"},
        {"home id", [] { return new HX::ZW_MemoryGetID(nullptr, "in_mgi"); }, 0x20, {1, 2, 3, 4, 1}, true, ""},
        {"home id short", [] { return new HX::ZW_MemoryGetID(nullptr, "in_mgi"); }, 0x20, {1, 2, 3, 4}, false,
         "malformed home id"},
        {"protocol info short", [] { return new HX::ZW_Get_Node_Protocol_Info(nullptr, "gn_npi", 2); }, 0x41,
         {0xD3, 0x1C, 0x00, 0x04, 0x10}, false, "malformed node protocol information"},
        {"routing info short", [] { return new HX::ZW_GetRoutingInfo(nullptr, "gnd_gri", nullptr, 0, 0, 1); }, 0x80,
         Bytes(28, 0), false, "malformed routing information"},
        {"routing info", [] { return new HX::ZW_GetRoutingInfo(nullptr, "gnd_gri", nullptr, 0, 0, 1); }, 0x80,
         Bytes(29, 0), true, ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.sCase);
        std::unique_ptr<HX::ZWaveFrame> pRequest(c.request());
        std::string sReason;
        EXPECT_FALSE(pRequest->IsSuccess(sReason)) << "no answer yet";
        EXPECT_EQ(sReason, std::string("no ") + (c.cFunction == 0x02   ? "init data"
                                                 : c.cFunction == 0x15 ? "version"
                                                 : c.cFunction == 0x20 ? "home id"
                                                 : c.cFunction == 0x41 ? "node protocol information"
                                                                       : "routing information"));
        pRequest->m_pRes = HX::ZWaveFrame::GetZWaveFrame(nullptr, 0x01, c.cFunction, c.answer.data(),
                                                         unsigned(c.answer.size()));
        ASSERT_NE(pRequest->m_pRes, nullptr);
        sReason.clear();
        EXPECT_EQ(pRequest->IsSuccess(sReason), c.bOK);
        EXPECT_EQ(sReason, c.sReason);
    }
    // Bits beyond node 232 are never read: the node list has exactly 29 bytes.
    HX::ZW_Get_Init_Data parsed(nullptr, "gn_id", 0x01, hostile.data(), unsigned(hostile.size()));
    for (bool b : parsed.m_abNodePresent)
        EXPECT_FALSE(b);
}
}  // namespace
