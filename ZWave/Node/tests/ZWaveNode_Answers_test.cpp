// The controller's answers to node requests: a real manager (its thread not started, so queued
// jobs stay in its queue to be read) with the Z-Wave network device, a node sending requests.
#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "StringUtils.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/tests/ZWaveManagerFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_Answers_test {

namespace
{
using Bytes = std::vector<uint8_t>;
const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";

std::string Hex(const Bytes& v)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < v.size(); ++i)
    {
        snprintf(b, sizeof(b), i ? " %02X" : "%02X", v[i]);
        s += b;
    }
    return s;
}

// The wall-clock second of a local time.
time_t Local(int iYear, int iMonth, int iDay, int iHour, int iMinute)
{
    return StringUtils::MakeTime(iYear - 1900, iMonth - 1, iDay, iHour, iMinute, 0);
}

class ZWaveAnswersTest : public zwtest::ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        Make({});
        if (HasFatalFailure())
            return;
        m_pManager_ = Manage();
        m_pNode = std::make_unique<HX::ZWaveNode>(m_pManager_, "", nullptr, 2, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr,
                                                  nullptr);
    }
    void TearDown() override
    {
        // The queued jobs point at the node, and the node at the manager.
        if (m_pManager_)
        {
            for (nsJobHandler::Job* pJob : m_pManager_->m_listJob_get())
                delete pJob;
            m_pManager_->m_listJob_get().clear();
        }
        m_pNode.reset();
        ZWaveManagerTest::TearDown();
    }

    // The node's request; its result goes to *pbResult.
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> Request(const Bytes& command)
    {
        return std::unique_ptr<HX::ZW_ApplicationCommandHandler>(zwtest::Command(m_pNode.get(), command));
    }

    // Hands the request to its handler; the answer queued meanwhile as "JOBNAME: HEX" ("none"),
    // the handler's result in m_bResult.
    std::string Ask(const Bytes& command, HX::ZW_ApplicationCommandHandler* pRequest = nullptr)
    {
        std::unique_ptr<HX::ZW_ApplicationCommandHandler> pOwn;
        if (!pRequest)
        {
            pOwn = Request(command);
            pRequest = pOwn.get();
        }
        std::set<nsJobHandler::Job*> before(m_pManager_->m_listJob_get().begin(), m_pManager_->m_listJob_get().end());
        m_bResult = Dispatch(pRequest);
        for (nsJobHandler::Job* pJob : m_pManager_->m_listJob_get())
            if (!before.count(pJob))
            {
                m_pLast = dynamic_cast<HX::ZWJob_SendData*>(pJob);
                if (!m_pLast)
                    return pJob->m_sName;
                Bytes v = {m_pLast->m_pZWaveCommand->m_cCommandClass, m_pLast->m_pZWaveCommand->m_cCommand};
                v.insert(v.end(), m_pLast->m_pZWaveCommand->m_cData,
                         m_pLast->m_pZWaveCommand->m_cData + m_pLast->m_pZWaveCommand->m_cLength);
                EXPECT_EQ(int(m_pLast->m_cPriority), 5);
                return m_pLast->m_sName.substr(0, m_pLast->m_sName.find(" N:")) + ": " + Hex(v);
            }
        return "none";
    }

    // The handler of the request, as the report dispatcher picks it.
    bool Dispatch(HX::ZW_ApplicationCommandHandler* p)
    {
        HX::ZWaveNode* n = m_pNode.get();
        switch (p->m_cCommandClass << 8 | p->m_cCommand)
        {
        case 0x8505: return n->HandlePollUpdate_Association_GroupingsGET(p);
        case 0x850B: return n->HandlePollUpdate_Association_SG_Get(p);
        case 0x8502: return n->HandlePollUpdate_Association_Get(p);
        case 0x8501: return n->HandlePollUpdate_Association_Set(p);
        case 0x8504: return n->HandlePollUpdate_Association_Remove(p);
        case 0x5901: return n->HandlePollUpdate_Assocation_Group_Name_Get(p);
        case 0x5903: return n->HandlePollUpdate_Assocation_Group_Info_Get(p);
        case 0x5905: return n->HandlePollUpdate_Assocation_Group_Info_Command_Get(p);
        case 0x5E01: return n->HandlePollUpdate_Plus_Get(p);
        case 0x7204: return n->HandlePollUpdate_Manufacturer_Specific_Get(p);
        case 0x7206: return n->HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet(p);
        case 0x8611: return n->HandlePollUpdate_Version_Get(p);
        case 0x8613: return n->HandlePollUpdate_Version_Command_Class_Get(p);
        case 0x8A01: return n->HandlePollUpdate_Time_Get(p);
        case 0x8A03: return n->HandlePollUpdate_Date_Get(p);
        case 0x8B02: return n->HandlePollUpdate_TimeParm_Get(p);
        case 0x8105: return n->HandlePollUpdate_Clock_Get(p);
        case 0x2002: return n->HandlePollUpdate_Basic_Get(p);
        case 0x7302: return n->HandlePollUpdate_PowerLevel_Get(p);
        case 0x7301: return n->HandlePollUpdate_PowerLevel_Set(p);
        case 0x7304: return n->HandlePollUpdate_PowerLevel_TestNodeSet(p);
        case 0x7305: return n->HandlePollUpdate_PowerLevel_TestNodeGet(p);
        case 0x2C02: return n->HandlePollUpdate_SceneActuatorConfGet(p);
        case 0x9802: return n->HandlePollUpdate_Security_Commands_Get(p);
        }
        ADD_FAILURE() << "no handler";
        return false;
    }

    void SetAssociations(const char* s) { Device(1)->SetVariable(kZWaveDevice, "AssociationSet", s); }
    std::string Associations() { return Var("AssociationSet", kZWaveDevice); }

    HX::ZWaveJobHandler* m_pManager_ = nullptr;
    std::unique_ptr<HX::ZWaveNode> m_pNode;
    HX::ZWJob_SendData* m_pLast = nullptr;
    bool m_bResult = false;
};

TEST_F(ZWaveAnswersTest, EachRequestIsAnsweredWithItsBytes)
{
    // The module's version as the start-up keeps it.
    m_pManager_->m_pVersionReply = new HX::ZW_Version(m_pManager_, "in_v");
    m_pManager_->m_pVersionReply->m_cLibraryType = 1;
    m_pManager_->m_pVersionReply->m_iMajorVersion = 4;
    m_pManager_->m_pVersionReply->m_iMinorVersion = 5;
    m_pUserData->m_iModel = 0x21;
    SetAssociations("1,5");
    struct Case
    {
        Bytes request;
        std::string sAnswer;
        bool bResult;
    };
    const std::vector<Case> cases = {
        {{0x85, 0x05}, "ass_grp_get: 85 06 01", true},
        {{0x85, 0x0B}, "ass_sg_get: 85 0C 01", true},
        {{0x85, 0x02, 0x01}, "ass_get: 85 03 01 05 00 01 05", true},
        {{0x85, 0x02}, "none", false},
        {{0x59, 0x01, 0x01}, "ass_grpname: 59 02 01 08 4C 69 66 65 6C 69 6E 65", true},
        {{0x59, 0x01, 0x02}, "none", false},
        {{0x59, 0x03, 0x40, 0x07}, "agi: 59 04 81 01 00 00 01 00 00 00", true},
        {{0x59, 0x03, 0x00, 0x01}, "agi: 59 04 01 01 00 00 01 00 00 00", true},
        {{0x59, 0x03, 0x00, 0x02}, "none", false},
        {{0x59, 0x05, 0x00, 0x01}, "agi_list: 59 06 01 01 5A", true},
        {{0x59, 0x05, 0x00, 0x02}, "none", false},
        {{0x5E, 0x01}, "zwp_get: 5E 02 01 00 00 05 00 05 00", true},
        {{0x72, 0x04}, "mfr_get: 72 05 FF FF 00 01 00 21", true},
        {{0x72, 0x06, 0x00}, "mfr_dev_spec_get: 72 07 00 05 4B 52 37 34 30", true},
        {{0x72, 0x06, 0x02}, "mfr_dev_spec_get: 72 07 02 05 50 53 45 55 4F", true},
        {{0x72, 0x06, 0x01}, "mfr_dev_spec_get: 72 07 01 00 00 00 00 00 00", true},
        {{0x72, 0x06, 0x03}, "none", false},
        {{0x72, 0x06}, "none", false},
        {{0x86, 0x11}, "version_rep: 86 12 01 04 05 04 05 04 01 03 07", true},
        {{0x86, 0x13, 0x85}, "version_class_rep: 86 14 85 02", true},
        {{0x86, 0x13, 0x60}, "version_class_rep: 86 14 60 04", true},
        {{0x86, 0x13, 0x25}, "version_class_rep: 86 14 25 00", true},
        {{0x20, 0x02}, "bas_rep: 20 03 00", true},
        {{0x2C, 0x02, 0x00}, "act_conf_rep: 2C 03 00 00 00", true},
        {{0x2C, 0x02, 0x05}, "none", true},
        {{0x98, 0x02}, "sec_cmd_rep: 98 03 00 98 EF 62 63", true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Ask(c.request), c.sAnswer) << Hex(c.request);
        EXPECT_EQ(m_bResult, c.bResult) << Hex(c.request);
    }
    SetAssociations("");
    EXPECT_EQ(Ask({0x85, 0x02, 0x01}), "ass_get: 85 03 01 05 00");
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_Assocation_Group_Name_Get node 2 device 0 unknown").size(), 1u);
    EXPECT_EQ(LinesWith("DeviceIDType invalid").size(), 1u);
    EXPECT_EQ(LinesWith("can't respond to node 2 scene 5").size(), 1u);

    delete m_pManager_->m_pVersionReply;
    m_pManager_->m_pVersionReply = nullptr;
    EXPECT_EQ(Ask({0x86, 0x11}), "none") << "no version of the module held";
}

TEST_F(ZWaveAnswersTest, DateTimeAndClockFromTheClock)
{
    KolderClock::Freeze(Local(2026, 12, 13, 13, 5));  // a Sunday
    EXPECT_EQ(Ask({0x81, 0x05}), "clock_rep: 81 06 ED 05");
    KolderClock::Freeze(Local(2026, 12, 12, 8, 30) + 7);
    EXPECT_EQ(Ask({0x8A, 0x03}), "date_rep: 8A 04 07 EA 0C 0C");
    EXPECT_EQ(Ask({0x8A, 0x01}), "time_rep: 8A 02 08 1E 07");
    KolderClock::Freeze(1796041200);  // 2026-11-30 12:20:00 UTC
    EXPECT_EQ(Ask({0x8B, 0x02}), "timeparm_rep: 8B 03 07 EA 0B 1E 0C 14 00");
}

TEST_F(ZWaveAnswersTest, AssociationSetAndRemoveKeepGroupOne)
{
    struct Case
    {
        const char* sBefore;
        Bytes request;
        const char* sAfter;
        bool bResult;
    };
    const std::vector<Case> cases = {
        {"1", {0x85, 0x01, 0x01, 0x01, 0x05}, "1,5", true},
        {"", {0x85, 0x01, 0x01, 0x07}, "7", true},
        {"2,3,4,6,7", {0x85, 0x01, 0x01, 0x01, 0x05}, "2,3,4,6,7", true},
        {"1", {0x85, 0x01, 0x02, 0x05}, "1", false},
        {"1,5", {0x85, 0x04, 0x01, 0x05}, "1", true},
        {"1,5", {0x85, 0x04, 0x00, 0x01}, "5", true},
        {"1,5", {0x85, 0x04, 0xFF}, "", true},
        {"1,5", {0x85, 0x04, 0x01}, "", true},
        {"1,5", {0x85, 0x04, 0x03, 0x05}, "1,5", true},
    };
    for (const Case& c : cases)
    {
        SetAssociations(c.sBefore);
        EXPECT_EQ(Ask(c.request), "none");
        EXPECT_EQ(m_bResult, c.bResult) << Hex(c.request);
        EXPECT_EQ(Associations(), c.sAfter) << c.sBefore << " + " << Hex(c.request);
    }
    EXPECT_EQ(LinesAtLevel(1).size() >= 8, true);
    EXPECT_EQ(LinesWith("HandlePollUpdate_Association_Set node 2 device 0 unknown 2").size(), 1u);
    EXPECT_EQ(LinesWith("HandlePollUpdate_Association_Remove node 2 device 0 grouping identifier 3").size(), 1u);
}

TEST_F(ZWaveAnswersTest, PowerLevelSetGetAndTheTestNode)
{
    const int iRestores = Pending(75);
    EXPECT_EQ(Ask({0x73, 0x01, 12, 60}), "none");
    EXPECT_TRUE(m_bResult);
    EXPECT_EQ(LinesWith("invalid level 12 timeout 60, ignoring command").size(), 1u);
    EXPECT_EQ(Pending(75), iRestores);

    EXPECT_EQ(Ask({0x73, 0x01, 3, 60}), "POWERLEVEL_SET 2");
    EXPECT_EQ(m_pZWave->m_cPowerLevel, 3);
    EXPECT_EQ(Due(75), std::vector<long>{60});
    EXPECT_EQ(Due(55), std::vector<long>{2});
    KolderClock::Advance(10000);
    EXPECT_EQ(Ask({0x73, 0x02}), "powerl_rep: 73 03 03 32");

    EXPECT_EQ(Ask({0x73, 0x01, 0, 60}), "POWERLEVEL_SET 2");
    EXPECT_EQ(Pending(75), 1) << "level 0 arms no restore";
    EXPECT_EQ(m_pZWave->m_cPowerLevel, 0);

    // A test of a node the network has: in progress until the job has run.
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pManager_->m_mapZWaveNode_ByID[5] = m_pNode.get();
    }
    EXPECT_EQ(Ask({0x73, 0x04, 5, 2, 0x00, 0x0A}), "test_node");
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pManager_->m_mapZWaveNode_ByID.erase(5);
    }
    EXPECT_EQ(Var("TestNode"), "5,0x02");
    EXPECT_EQ(Ask({0x73, 0x05}), "powerltn_rep: 73 06 05 02 00 00");
    // Of a node it lacks: the test does not run, and the answer says so.
    EXPECT_EQ(Ask({0x73, 0x04, 6, 2, 0x00, 0x0A}), "test_node");
    EXPECT_EQ(Var("TestNode"), "6,0x00");
    EXPECT_EQ(Ask({0x73, 0x05}), "powerltn_rep: 73 06 06 00 00 00");
    Device(1)->SetVariable("urn:domovia-com:serviceId:ZWaveNetwork1", "TestNode", "5,0x00,300");
    EXPECT_EQ(Ask({0x73, 0x05}), "powerltn_rep: 73 06 05 00 01 2C");
    EXPECT_EQ(Ask({0x73, 0x04, 5, 2}), "none") << "too short";
}

// Every prefix of each request that carries parameters reaches its handler without a read past
// its end (the sanitizers watch); one without the parameters the request needs is not answered.
TEST_F(ZWaveAnswersTest, EveryPrefixOfARequestIsSafe)
{
    const struct
    {
        Bytes request;
        size_t iNeeded;  // parameter bytes the handler needs
    } rows[] = {
        {{0x85, 0x01, 0x01, 0x05, 0x06}, 2}, {{0x85, 0x02, 0x01}, 1},       {{0x85, 0x04, 0x01, 0x05}, 1},
        {{0x59, 0x01, 0x01}, 1},             {{0x59, 0x03, 0x00, 0x01}, 2}, {{0x59, 0x05, 0x00, 0x01}, 2},
        {{0x72, 0x06, 0x01}, 1},             {{0x86, 0x13, 0x20}, 1},       {{0x73, 0x01, 0x03, 0x3C}, 2},
        {{0x73, 0x04, 0x05, 0x02, 0x00, 0x0A}, 4}, {{0x2C, 0x02, 0x01}, 1},
    };
    for (const auto& row : rows)
        for (size_t n = 2; n < row.request.size(); ++n)
        {
            const std::string sAnswer = Ask(Bytes(row.request.begin(), row.request.begin() + n));
            if (n - 2 < row.iNeeded)
            {
                EXPECT_EQ(sAnswer, "none") << Hex(row.request) << " " << n;
                EXPECT_FALSE(m_bResult) << Hex(row.request) << " " << n;
            }
        }
}

TEST_F(ZWaveAnswersTest, AnswersGoOutAsTheRequestCame)
{
    auto pPlain = Request({0x20, 0x02});
    EXPECT_EQ(Ask({}, pPlain.get()), "bas_rep: 20 03 00");
    EXPECT_FALSE(m_pLast->m_bSecure);
    EXPECT_TRUE(m_pLast->m_bForceUnsecure);
    EXPECT_EQ(m_pLast->m_pZWaveCommand->m_iRespondAs, 0);

    auto pSecure = Request({0x98, 0x02});
    pSecure->m_bSecure = true;
    EXPECT_EQ(Ask({}, pSecure.get()), "sec_cmd_rep: 98 03 00 98 EF 62 63");
    EXPECT_TRUE(m_pLast->m_bSecure);
    EXPECT_FALSE(m_pLast->m_bForceUnsecure);

    auto pCrc = Request({0x86, 0x13, 0x98});
    pCrc->m_iRespondAs = 1;
    EXPECT_EQ(Ask({}, pCrc.get()), "version_class_rep: 86 14 98 01");
    EXPECT_EQ(m_pLast->m_pZWaveCommand->m_iRespondAs, 1);
}
}  // namespace

}  // namespace hxt_ZWaveNode_Answers_test
