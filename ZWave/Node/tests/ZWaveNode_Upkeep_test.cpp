// A node's network upkeep as the jobs it queues show it: the schedule of neighbour updates and
// return-route assignments, the Assign Return Route sends built from the route texts, and the
// removal and replacement of a failed node.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

namespace
{
using zwtest::kZWaveDevice;

const char kTwoNodes[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":12,\"name\":\"Node\",\"id_parent\":1,\"altid\":\"12\",\"device_file\":\"D_BinaryLight1.xml\"}]";

class ZWaveNodeUpkeepTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kTwoNodes);
        m_pManager->m_cNodeID = 1;
        // What each queued job carries: the function of its first frame, or the probe's command.
        m_pManager->m_pInspect = [this](nsJobHandler::Job* pJob) {
            if (auto* pFrames = dynamic_cast<HX::ZWJob_GenericSendFrame*>(pJob))
            {
                HX::ZWaveFrame* pFrame = pFrames->m_listZWaveFrame.front();
                m_vectWhat.push_back(std::string(pFrame->m_sName) + " " + std::to_string(pFrame->GetFunctionID()) +
                                     (pFrames->m_bAbortOnFailure ? " stop" : " all"));
            }
            else if (auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(pJob))
            {
                const HX::ZWaveCommand* p = pSend->m_pZWaveCommand;
                m_vectWhat.push_back(p->m_sName + " " + std::to_string(p->m_cCommandClass) + "." +
                                     std::to_string(p->m_cCommand) + "." + std::to_string(p->m_cData[0]) + " tries " +
                                     std::to_string(pSend->m_iMaxRetries) + " method " +
                                     std::to_string(int(pSend->m_enumSendMethod)));
            }
        };
    }

    std::vector<std::string> m_vectWhat;
};

TEST_F(ZWaveNodeUpkeepTest, NeighbourUpdatesAndReturnRoutesFollowTheirSchedule)
{
    auto pNode = Node(12, 12, 0x10, 0x01);
    const time_t kHour = 3600;
    struct Row
    {
        const char* sLastNnu;  // null: empty
        const char* sLastArr;
        int iDelay;
        const char* sJob;      // "": nothing queued
        const char* sNewNnu;
        const char* sNewArr;
    };
    const std::string sNow = std::to_string(kNow);
    const std::string s23 = std::to_string(kNow - 23 * kHour) + ",4";
    const std::string s25 = std::to_string(kNow - 25 * kHour) + ",4";
    const std::string s26 = std::to_string(kNow - 26 * kHour) + ",4";
    const std::string s2 = std::to_string(kNow - 2 * kHour) + ",2";
    const std::string s30m = std::to_string(kNow - 1800) + ",1";
    const std::string n1 = sNow + ",1", n3 = sNow + ",3", n5 = sNow + ",5";
    const Row rows[] = {
        // Nothing recorded: the neighbour update first, then the return routes, then nothing.
        {nullptr, nullptr, 0, "update nnu 12", n1.c_str(), nullptr},
        {n1.c_str(), nullptr, 0, "update arr 12", n1.c_str(), n1.c_str()},
        {n1.c_str(), n1.c_str(), 0, "", n1.c_str(), n1.c_str()},
        // Four updates made 23 hours ago: none due yet; at 25 hours one is, when the assignment is
        // not older than it; an older assignment goes first.
        {s23.c_str(), s23.c_str(), 0, "", s23.c_str(), s23.c_str()},
        {s25.c_str(), s25.c_str(), 0, "update nnu 12", n5.c_str(), s25.c_str()},
        {s25.c_str(), s26.c_str(), 0, "update arr 12", s25.c_str(), n5.c_str()},
        // Fewer than four: due again after an hour.
        {s2.c_str(), s2.c_str(), 0, "update nnu 12", n3.c_str(), s2.c_str()},
        {s30m.c_str(), s2.c_str(), 0, "update arr 12", s30m.c_str(), n3.c_str()},
        // A delay sets the job's first run.
        {nullptr, nullptr, 30, "update nnu 12", n1.c_str(), nullptr},
    };
    // An emptied variable counts as absent.
    auto Value = [&](const char* sVariable) {
        const std::string s = Get(12, sVariable);
        return s == "(missing)" ? std::string() : s;
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.sLastNnu ? row.sLastNnu : "-") + " / " + (row.sLastArr ? row.sLastArr : "-"));
        Set(12, "LastNnu", row.sLastNnu);
        Set(12, "LastArr", row.sLastArr);
        m_pManager->m_vectQueued.clear();
        m_vectWhat.clear();
        EXPECT_EQ(pNode->CheckARR_NNU(row.iDelay), *row.sJob != 0);
        EXPECT_EQ(Value("LastNnu"), row.sNewNnu ? row.sNewNnu : "");
        EXPECT_EQ(Value("LastArr"), row.sNewArr ? row.sNewArr : "");
        if (!*row.sJob)
        {
            EXPECT_TRUE(m_pManager->m_vectQueued.empty());
            continue;
        }
        ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
        const auto& queued = m_pManager->m_vectQueued[0];
        EXPECT_EQ(queued.m_sName, row.sJob);
        EXPECT_EQ(queued.m_iPriority, 101);
        EXPECT_EQ(queued.m_tNextRun, row.iDelay ? kNow + row.iDelay : 0);
        EXPECT_EQ(m_vectWhat[0], std::string(row.sJob).find("nnu") != std::string::npos ? "nnu 72 stop"
                                                                                          : "update arr 70 stop");
    }
}

TEST_F(ZWaveNodeUpkeepTest, AssignReturnRouteSendsComeFromManualThenAutoRoute)
{
    auto pNode = Node(12, 12, 0x10, 0x01);
    // Each send: the command's parameter bytes in hexadecimal, then its route bytes.
    auto Sends = [&](std::list<HX::ZWaveFrame*>& frames) {
        std::vector<std::string> vect;
        for (HX::ZWaveFrame* pFrame : frames)
        {
            auto* pSend = dynamic_cast<HX::ZW_Send_Data*>(pFrame);
            EXPECT_NE(pSend, nullptr);
            if (!pSend)
                continue;
            const HX::ZWaveCommand* p = pSend->m_pZWaveCommand;
            std::string s = std::string(pSend->m_sName) + " " + std::to_string(pSend->m_cTxOptions) + " " +
                            std::to_string(p->m_cCommandClass) + "." + std::to_string(p->m_cCommand) + ":";
            char sHex[4];
            for (int i = 0; i < p->m_cLength; ++i)
            {
                snprintf(sHex, sizeof(sHex), " %02X", p->m_cData[i]);
                s += sHex;
            }
            s += " r" + std::to_string(pSend->m_cRoute[0]);
            vect.push_back(s);
            delete pFrame;
        }
        frames.clear();
        return vect;
    };
    std::list<HX::ZWaveFrame*> frames;
    Set(12, "ManualRoute", "4.9");
    Set(12, "AutoRoute", "0-10,7-15x,3-20");
    EXPECT_FALSE(pNode->AddAssignReturnRoutes(&frames)) << "only in explicit-route mode";
    EXPECT_TRUE(frames.empty());

    m_pManager->m_bUseMR = true;
    EXPECT_TRUE(pNode->AddAssignReturnRoutes(&frames));
    EXPECT_EQ(Sends(frames), (std::vector<std::string>{"marr 5 1.12: 01 02 09 04 r0", "marr 5 1.12: 01 10 r0",
                                                       "marr 5 1.12: 01 21 03 r0"}));

    // At most four (routes 0 to 3); items that name no route are passed over; a current route
    // carries the sends.
    Set(12, "ManualRoute", nullptr);
    Set(12, "AutoRoute", "0-1,abc-2,2.300-3,5-4,6.7.8-5,9-6,10-7");
    pNode->m_cManualRoute[0] = 5;
    EXPECT_TRUE(pNode->AddAssignReturnRoutes(&frames));
    EXPECT_EQ(Sends(frames),
              (std::vector<std::string>{"marr 5 1.12: 01 00 r5", "marr 5 1.12: 01 11 05 r5",
                                        "marr 5 1.12: 01 23 08 07 06 r5", "marr 5 1.12: 01 31 09 r5"}));
    Set(12, "AutoRoute", "x");
    EXPECT_FALSE(pNode->AddAssignReturnRoutes(&frames));
    EXPECT_EQ(pNode->AddAssignReturnRoutes("1,2,3", 4, &frames), 0);
    EXPECT_TRUE(frames.empty());
}

TEST_F(ZWaveNodeUpkeepTest, RemovingReplacingAndAResetNodeQueueTheirJobsInOrder)
{
    auto pNode = Node(12, 12, 0x10, 0x01);
    HX::UPnPActionWrapper action(nullptr, nullptr);
    EXPECT_TRUE(pNode->ReceivedMessage_Remove(&action));
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 2u);
    const auto& probe = m_pManager->m_vectQueued[0];
    const auto& removal = m_pManager->m_vectQueued[1];
    EXPECT_EQ(probe.m_sName, "rfni_bs_12 N:12") << "a send job names its node";
    EXPECT_EQ(probe.m_iPriority, 9);
    EXPECT_TRUE(probe.m_bForced);
    EXPECT_EQ(removal.m_sName, "CMD_RemoveDead 12");
    EXPECT_EQ(removal.m_sKey, "REMOVE");
    EXPECT_EQ(removal.m_iPriority, 10);
    EXPECT_TRUE(removal.m_bForced);
    EXPECT_EQ(action.m_iJobID, removal.m_iJobID);
    EXPECT_EQ(m_vectWhat, (std::vector<std::string>{"rfni_set 240.1.255 tries 0 method 2", "rfni 97 all"}));
    EXPECT_EQ(m_pManager->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_PleaseWait) << "quits to reload";
    EXPECT_EQ(LinesWith("ZWaveJobHandler::QuitAfterThisJob 1/0 zwave remove").size(), 1u);

    // A node reset at the device is removed, whatever the manager is about to do.
    m_pManager->m_vectQueued.clear();
    m_vectWhat.clear();
    EXPECT_TRUE(pNode->HandlePollUpdate_Device_Reset_Locally(nullptr));
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "CMD_RemoveDead 12");
    EXPECT_TRUE(m_pManager->m_vectQueued[0].m_bForced);
    EXPECT_EQ(m_vectWhat, std::vector<std::string>{"rfni_reset 97 all"});
    EXPECT_EQ(LinesWith("ZWaveJobHandler::QuitAfterThisJob 1/0 zwave reset locally").size(), 1u);

    // A replacement keeps the engine running and answers no job id.
    m_pManager->m_vectQueued.clear();
    m_vectWhat.clear();
    HX::UPnPActionWrapper replace(nullptr, nullptr);
    EXPECT_TRUE(pNode->ReceivedMessage_ReplaceFailedNode(&replace));
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 2u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "rfn_bs_12 N:12");
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_iPriority, 9);
    EXPECT_EQ(m_pManager->m_vectQueued[1].m_sName, "rfn");
    EXPECT_EQ(m_pManager->m_vectQueued[1].m_sKey, "rfn");
    EXPECT_FALSE(m_pManager->m_vectQueued[1].m_bForced);
    EXPECT_EQ(m_vectWhat, (std::vector<std::string>{"rfn_set 240.1.255 tries 0 method 2", "rfn 99 stop"}));
    EXPECT_EQ(replace.m_iJobID, 0);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::QuitAfterThisJob").size(), 2u);
}
}  // namespace
