// The configuration stages one by one, driven as the configuration job drives them (the step kept
// between calls, the queued jobs in the stage's list, their replies handed to them): parameters,
// names, version, Multi Instance endpoints, the wake-up interval and the final actions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StringUtils.h"
#include "ZWave/ZWJob_SendData.h"
#include "ZWave/ZWaveCommand.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using Stage = int (HX::ZWaveNode::*)(HX::ZWJob_ConfigureNode*, std::list<nsJobHandler::Job*>&, int&, bool);
using Status = nsJobHandler::Job::JobStatus;

const char kDevices[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":5,\"name\":\"Load\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\"},"
    "{\"id\":6,\"name\":\"Load e1\",\"id_parent\":5,\"altid\":\"e1\",\"device_file\":\"D_BinaryLight1.xml\"}]";

class ZWaveConfigStepsTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kDevices);
        m_pManager->m_bKeepJobs = true;
        m_pManager->m_cNodeID = 1;
        m_pNode = MakeNode<HX::ZWaveNode>({0x25, 0x70, 0x72, 0x77, 0x84, 0x86});
    }
    // The jobs go before the nodes they name.
    void TearDown() override
    {
        for (nsJobHandler::Job* p : m_pManager->m_vectKept)
            delete p;
        m_vectNodes.clear();
        ZWaveNodeTest::TearDown();
    }
    // A node of device 5 with these classes (version 2), kept until the test's end.
    template <typename T>
    T* MakeNode(const Bytes& classes)
    {
        auto* pNode = new T(m_pManager.get(), "", Wrapper(5), 5, 0xD3, 0x1C, 0, 4, 0x10, 1, nullptr, nullptr);
        m_vectNodes.emplace_back(pNode);
        for (uint8_t c : classes)
            pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr)->m_cVersion = 2;
        return pNode;
    }
    // One call of a stage as the job makes it: the step as the stage left it, the failed flag.
    int Call(Stage pStage, bool bFailed = false, HX::ZWaveNode* pNode = nullptr)
    {
        return ((pNode ? pNode : m_pNode)->*pStage)(nullptr, m_listJobs, m_iStep, bFailed);
    }
    // A new stage: step 1 and an empty list (the jobs stay the manager's, freed at the end).
    void NextStage()
    {
        m_iStep = 1;
        m_listJobs.clear();
    }
    HX::ZWJob_SendData* Job(size_t i)
    {
        auto it = m_listJobs.begin();
        std::advance(it, i);
        return static_cast<HX::ZWJob_SendData*>(*it);
    }
    // "name: class command parameters" of each job of the stage, hexadecimal.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> vect;
        for (nsJobHandler::Job* p : m_listJobs)
        {
            const HX::ZWaveCommand* c = static_cast<HX::ZWJob_SendData*>(p)->m_pZWaveCommand;
            // The send job names its node after the given name (" N:5").
            std::string s = p->m_sName.substr(0, p->m_sName.rfind(" N:")) + ":" + StringUtils::Format(" %02X %02X", c->m_cCommandClass, c->m_cCommand);
            for (int i = 0; i < c->m_cLength; ++i)
                s += StringUtils::Format(" %02X", c->m_cData[i]);
            vect.push_back(s);
        }
        return vect;
    }
    // The node's answer kept by job i, passed to the node's handlers as the job does.
    void Answer(size_t i, const Bytes& command, HX::ZWaveNode* pNode = nullptr)
    {
        HX::ZWJob_SendData* pJob = Job(i);
        delete pJob->m_pReplyFrame;
        auto* pReply = zwtest::Command(pNode ? pNode : m_pNode, command);
        pJob->m_pReplyFrame = pReply;
        bool bHandled = false;
        (pNode ? pNode : m_pNode)->HandlePollUpdate(pReply, &bHandled);
    }
    void Succeed(size_t i) { Job(i)->m_eJobStatus_set(Status::JOBSTATUS_SUCCESSFUL); }

    std::vector<std::unique_ptr<HX::ZWaveNode>> m_vectNodes;
    HX::ZWaveNode* m_pNode = nullptr;
    std::list<nsJobHandler::Job*> m_listJobs;
    int m_iStep = 1;
};

TEST_F(ZWaveConfigStepsTest, UserParametersAreSetInOrderAndConfirmedByTheirReadBack)
{
    Set(5, "VariablesSet", "3,1,5,4,2h,00ff,7,d,");
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 2);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"cfg #5-0 p3: 70 04 03 01 05", "cfg get #5 p3: 70 05 03",
                                                  "cfg #5-0 p4: 70 04 04 02 00 FF", "cfg get #5 p4: 70 05 04",
                                                  "cfg #5-0 p7: 70 04 07 81 00", "cfg get #5 p7: 70 05 07"}));
    EXPECT_FALSE(Job(0)->m_bLowerPriorityOnRetry);
    EXPECT_EQ(Job(1)->m_cExpectedClass, 0x70);
    EXPECT_EQ(Job(1)->m_cExpectedCommand, 0x06);
    // The default of parameter 7 is 9: a default is never compared.
    Answer(1, {0x70, 0x06, 3, 1, 5});
    Answer(3, {0x70, 0x06, 4, 2, 0x00, 0xFF});
    Answer(5, {0x70, 0x06, 7, 1, 9});
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 1);
    EXPECT_EQ(Get(5, "VariablesGet"), "3,5,4,255,7,9,");
    EXPECT_EQ(Get(5, "ConfiguredVariable"), "3,1,5,4,2h,00ff,7,d,");

    // Read back different: the stage fails and nothing is marked configured.
    Set(5, "ConfiguredVariable", "");
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 2);
    Answer(1, {0x70, 0x06, 3, 1, 5});
    Answer(3, {0x70, 0x06, 4, 2, 0x00, 0xFE});
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 0);
    EXPECT_EQ(LinesWith("ZWaveNode::GetSetConfigurationIsEqual node 5 set 4 to 255 but it's 254").size(), 1u);
    EXPECT_EQ(Get(5, "ConfiguredVariable"), "");
    // A failed sub-job fails it too.
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig, true), 0);

    // What the user did not write in full is only read: an odd size, an empty or bad value; a
    // parameter that is no number is skipped.
    Set(5, "VariablesSet", "9,3,100,10,1,,11,1,x5,12,2h,zz,q,1,4,");
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 2);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"cfg get #5 p9: 70 05 09", "cfg get #5 p10: 70 05 0A",
                                                  "cfg get #5 p11: 70 05 0B", "cfg get #5 p12: 70 05 0C"}));
    Answer(0, {0x70, 0x06, 9, 1, 1});
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 1) << "nothing written, nothing to differ";
}

TEST_F(ZWaveConfigStepsTest, ParametersAlreadyConfiguredOnTheNodeAndItsEndpointsAreSkipped)
{
    // The node made its endpoint's node from device 6.
    HX::ZWaveNode* pChild = m_pNode->m_mapChildren["e1"];
    ASSERT_NE(pChild, nullptr);
    ASSERT_EQ(pChild->m_cEndpoint, 1);
    Set(5, "VariablesSet", "3,1,5,");
    Set(6, "VariablesSet", "8,1,1,");
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 2);
    // The endpoint first, its Get answered through Multi Channel.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"cfg #5-1 p8: 70 04 08 01 01", "cfg get #5-1 p8: 70 05 08",
                                                  "cfg #5-0 p3: 70 04 03 01 05", "cfg get #5 p3: 70 05 03"}));
    EXPECT_EQ(Job(1)->m_cExpectedClass, 0x60);
    EXPECT_EQ(Job(1)->m_cExpectedCommand, 0x0D);
    delete Job(1)->m_pReplyFrame;
    Job(1)->m_pReplyFrame = zwtest::Command(pChild, {0x60, 0x0D, 1, 0, 0x70, 0x06, 8, 1, 1});
    Answer(3, {0x70, 0x06, 3, 1, 5});
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 1);
    EXPECT_EQ(Get(6, "ConfiguredVariable"), "8,1,1,");
    EXPECT_EQ(Get(5, "ConfiguredVariable"), "3,1,5,");

    // Not configured before: set again. Configured and all equal: nothing. A child that differs: set.
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 2);
    Set(5, "FirstConfigured", "1700000000", kHaDevice);
    NextStage();
    EXPECT_TRUE(m_pNode->ConfigAlreadySet());
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserConfig), 1);
    EXPECT_TRUE(m_listJobs.empty());
    Set(6, "VariablesSet", "8,1,0,");
    EXPECT_FALSE(m_pNode->ConfigAlreadySet());
}

TEST_F(ZWaveConfigStepsTest, ABinarySensorModelGetsItsFourParameters)
{
    auto pSensor = MakeNode<HX::ZWaveBinarySensor>({0x70, 0x72, 0x86});
    auto Model = [&](bool bFailed) {
        return pSensor->config_SetModelParameters(nullptr, m_listJobs, m_iStep, bFailed);
    };
    EXPECT_EQ(Model(false), 2);
    ASSERT_EQ(m_listJobs.size(), 8u);
    EXPECT_EQ(Listed()[0], "cfg #5-0 p17: 70 04 11 01 02");
    EXPECT_EQ(Listed()[6], "cfg #5-0 p22: 70 04 16 01 2D");
    const Bytes kValues[] = {{17, 1, 2}, {18, 1, 0}, {19, 1, 1}, {22, 1, 45}};
    for (size_t i = 0; i < 4; ++i)
    {
        Bytes reply = {0x70, 0x06};
        reply.insert(reply.end(), kValues[i].begin(), kValues[i].end());
        Answer(2 * i + 1, reply, pSensor);
    }
    EXPECT_EQ(Model(false), 1);
    EXPECT_EQ(Model(true), 0);
    Answer(7, {0x70, 0x06, 22, 1, 44}, pSensor);
    EXPECT_EQ(Model(false), 0);
}

TEST_F(ZWaveConfigStepsTest, TheNodesNameIsTakenOnceAndOnlyAsCleanText)
{
    struct Row
    {
        const char* sWhat;
        Bytes report;  // after 77 03
        const char* sName;     // the device's name afterwards
        const char* sInitial;  // InitialName
    };
    const Row kRows[] = {
        {"a name", {0, 'K', 'i', 't', 'c', 'h', 'e', 'n'}, "Kitchen", "Kitchen"},
        {"hidden", {0, '_', 'x'}, "Load", "Unnamed"},
        {"empty", {0}, "Load", "Unnamed"},
        {"control bytes", {0, 'K', 'i', 't', 0x07, 'c', 'h', 0x1B, 'e', 'n', 0x7F}, "Kitchen", "Kitchen"},
        {"zero ends it", {0, 'A', 'B', 0, 'C'}, "AB", "AB"},
        {"not UTF-8", {0, 'A', 0xC3}, "Load", "Unnamed"},
        {"past 16 bytes", {0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r'},
         "abcdefghijklmnop", "abcdefghijklmnop"},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.sWhat);
        Device(5)->m_sDescription_set("Load", false);
        Set(5, "InitialName", "");
        NextStage();
        EXPECT_EQ(Call(&HX::ZWaveNode::config_GetNaming), 2);
        EXPECT_EQ(Listed(), std::vector<std::string>{"nameget node 5: 77 02"});
        Bytes reply = {0x77, 0x03};
        reply.insert(reply.end(), row.report.begin(), row.report.end());
        Answer(0, reply);
        EXPECT_EQ(Call(&HX::ZWaveNode::config_GetNaming), 1);
        EXPECT_EQ(Device(5)->m_sDescription, row.sName);
        EXPECT_EQ(Get(5, "InitialName"), row.sInitial);
    }
    // Known already: not asked again. No answer: asked again next time.
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_GetNaming), 1);
    Set(5, "InitialName", "");
    EXPECT_EQ(Call(&HX::ZWaveNode::config_GetNaming), 2);
    EXPECT_EQ(Call(&HX::ZWaveNode::config_GetNaming), 1);
    EXPECT_EQ(Get(5, "InitialName"), "");
}

TEST_F(ZWaveConfigStepsTest, TheDevicesNameIsWrittenWhenItChangedCutToWholeCharacters)
{
    Set(5, "InitialName", "Unnamed");
    struct Row
    {
        const char* sName;
        Bytes sent;  // the name bytes of the Name Set, without padding
    };
    const Row kRows[] = {
        {"Kitchen", {'K', 'i', 't', 'c', 'h', 'e', 'n'}},
        {"Living room lamp 2", {'L', 'i', 'v', 'i', 'n', 'g', ' ', 'r', 'o', 'o', 'm', ' ', 'l', 'a', 'm', 'p'}},
        // "é" takes bytes 16 and 17: it is left out whole.
        {"Salle à manger é", {'S', 'a', 'l', 'l', 'e', ' ', 0xC3, 0xA0, ' ', 'm', 'a', 'n', 'g', 'e', 'r', ' '}},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.sName);
        Device(5)->m_sDescription_set(row.sName, false);
        NextStage();
        EXPECT_EQ(Call(&HX::ZWaveNode::config_SetName), 2);
        ASSERT_EQ(m_listJobs.size(), 1u);
        EXPECT_EQ(Job(0)->m_sName, "nameset node 5 N:5");
        const HX::ZWaveCommand* c = Job(0)->m_pZWaveCommand;
        ASSERT_EQ(c->m_cLength, 17);
        Bytes expected = row.sent;
        expected.insert(expected.begin(), 0);
        expected.resize(17, 0);
        EXPECT_EQ(Bytes(c->m_cData, c->m_cData + 17), expected);
        EXPECT_EQ(Call(&HX::ZWaveNode::config_SetName), 1);
        EXPECT_EQ(Get(5, "ConfiguredName"), row.sName);
        NextStage();
        EXPECT_EQ(Call(&HX::ZWaveNode::config_SetName), 1) << "written already";
        EXPECT_TRUE(m_listJobs.empty());
    }
    // A failed Name Set fails the stage; a hidden name is never written.
    Device(5)->m_sDescription_set("Hall", false);
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetName), 2);
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetName, true), 0);
    Device(5)->m_sDescription_set("_Hall", false);
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetName), 1);
    EXPECT_TRUE(m_listJobs.empty());
}

TEST_F(ZWaveConfigStepsTest, VersionAndMultiInstanceAskOnceAndFailWithoutAnAnswer)
{
    EXPECT_EQ(Call(&HX::ZWaveNode::config_GetVersion), 2);
    EXPECT_EQ(Listed(), std::vector<std::string>{"version node 5: 86 11"});
    EXPECT_EQ(Job(0)->m_iMaxRetries, 2);
    EXPECT_EQ(Call(&HX::ZWaveNode::config_GetVersion), 0);
    m_pNode->m_cLibraryType = 3;
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_GetVersion), 1);
    EXPECT_TRUE(m_listJobs.empty());

    // Multi Instance: one Get per class, then N endpoints need N + 1 classes.
    auto pNode = MakeNode<HX::ZWaveNode>({0x25, 0x60, 0x86});
    Set(5, "MultiChEndpoint", "1");
    Set(5, "MultiChCapabilities", "x");
    m_iStep = 2;
    EXPECT_EQ(Call(&HX::ZWaveNode::config_GetMultiInstance, false, pNode), 1) << "known already";
    Set(5, "MultiChCapabilities", "");
    EXPECT_EQ(Call(&HX::ZWaveNode::config_GetMultiInstance, false, pNode), 2);
    EXPECT_EQ(m_iStep, 3);
    EXPECT_EQ(Get(5, "MultiChEndpoint"), "");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"multi inst cmd 5: 60 04 25", "multi inst cmd 5: 60 04 60",
                                                  "multi inst cmd 5: 60 04 86"}));
    struct Row
    {
        const char* sEndpoints;
        bool bFailed;
        int iResult;
    };
    for (const Row& row : {Row{"", false, 0}, Row{"1", false, 0}, Row{"2", false, 1}, Row{"2", true, 0}})
    {
        SCOPED_TRACE(row.sEndpoints);
        Set(5, "MultiChEndpoint", row.sEndpoints);
        EXPECT_EQ(Call(&HX::ZWaveNode::config_GetMultiInstance, row.bFailed, pNode), row.iResult);
    }
}

TEST_F(ZWaveConfigStepsTest, TheWakeUpIntervalIsKeptWithinTheNodesLimits)
{
    // Capabilities report: minimum, maximum, default, step (3 bytes each).
    const Bytes kFull = {0x84, 0x0A, 0x00, 0x02, 0x58, 0x01, 0x51, 0x80, 0x00, 0x0E, 0x10, 0x00, 0x01, 0x2C};
    const Bytes kShort = {0x84, 0x0A, 0x00, 0x02, 0x58, 0x01, 0x51, 0x80};
    const Bytes kStepZero = {0x84, 0x0A, 0x00, 0x02, 0x58, 0x01, 0x51, 0x80, 0x00, 0x0E, 0x10, 0x00, 0x00, 0x00};
    struct Row
    {
        const char* sWanted;
        Bytes reply;  // empty: no reply
        int iVersion;
        int iSent;  // the interval sent; 0 nothing
    };
    const Row kRows[] = {
        {"3600", kFull, 2, 3600},      {"3700", kFull, 2, 3600},      {"100", kFull, 2, 600},
        {"100000", kFull, 2, 86400},   {"3700", kShort, 2, 3700},     {"100", kShort, 2, 600},
        {"3700", kStepZero, 2, 3700},  {"", kFull, 2, 1800},          {"0", kFull, 2, 0},
        {"3700", {}, 1, 3700},         {"3700", {}, 2, 3700},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(StringUtils::Format("%s version %d reply %d", row.sWanted, row.iVersion, int(row.reply.size())));
        Set(5, "WakeupInterval", row.sWanted);
        Set(5, "ConfiguredWakeupInterval", "");
        m_pNode->m_mapCommandClasses_Find(0x84)->m_cVersion = uint8_t(row.iVersion);
        NextStage();
        int iResult = Call(&HX::ZWaveNode::config_SetSpecialConfig_GenericWakeup);
        if (!row.iSent)
        {
            EXPECT_EQ(iResult, 1);
            EXPECT_TRUE(m_listJobs.empty());
            continue;
        }
        ASSERT_EQ(iResult, 2);
        if (row.iVersion > 1)
        {
            EXPECT_EQ(Listed(), std::vector<std::string>{"wakeup cap get node 5: 84 09"});
            if (!row.reply.empty())
                Answer(0, row.reply);
            ASSERT_EQ(Call(&HX::ZWaveNode::config_SetSpecialConfig_GenericWakeup), 2);
        }
        const std::vector<std::string> vectListed = Listed();
        EXPECT_EQ(vectListed.back(),
                  StringUtils::Format("wake int set node 5: 84 04 %02X %02X %02X 01", (row.iSent >> 16) & 0xFF,
                                      (row.iSent >> 8) & 0xFF, row.iSent & 0xFF));
        Succeed(m_listJobs.size() - 1);
        EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialConfig_GenericWakeup), 1);
        EXPECT_EQ(Get(5, "ConfiguredWakeupInterval"), *row.sWanted ? std::to_string(row.iSent) : "");
    }
    // Set already: nothing to do. A failed set fails the stage.
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialConfig_GenericWakeup), 1);
    Set(5, "ConfiguredWakeupInterval", "");
    m_pNode->m_mapCommandClasses_Find(0x84)->m_cVersion = 1;
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialConfig_GenericWakeup), 2);
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialConfig_GenericWakeup, true), 0);

    // Version unknown: asked first; a thermostat of maker 0x0002 counts as version 2 unasked.
    m_pNode->m_mapCommandClasses_Find(0x84)->m_cVersion = 255;
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialConfig_GenericWakeup), 2);
    EXPECT_EQ(Listed(), std::vector<std::string>{"wakeup ver node 5: 86 13 84"});
    m_pNode->m_iManufacturer = 0x0002;
    Device(5)->m_iCategory_Num_set(5, false);
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialConfig_GenericWakeup), 2);
    EXPECT_EQ(Listed(), std::vector<std::string>{"wakeup cap get node 5: 84 09"});
}

TEST_F(ZWaveConfigStepsTest, ConfigActionsBecomeOneCommandPerLineAndBadLinesStopThem)
{
    struct Row
    {
        const char* sText;
        bool bResult;
        std::vector<std::string> vectJobs;
    };
    std::string sOversized = "112 4";
    for (int i = 0; i < 66; ++i)
        sOversized += " 1";
    const Row kRows[] = {
        {"0x20 0x01 0xFF\nx26_1_50", true, {"pva node 5: 20 01 FF", "pva node 5: 26 01 32"}},
        {"112-4-5-1-2\n", true, {"pva node 5: 70 04 05 01 02"}},
        {"32 1 255\n\n38 1 0", false, {"pva node 5: 20 01 FF"}},
        {"32 1 0\n32", false, {"pva node 5: 20 01 00"}},
        {"32 2", true, {"pva node 5: 20 02"}},
        {sOversized.c_str(), false, {}},
        {"", false, {}},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.sText);
        NextStage();
        EXPECT_EQ(m_pNode->ParseVariableActions(row.sText, m_listJobs), row.bResult);
        EXPECT_EQ(Listed(), row.vectJobs);
    }

    // The final step: the actions, waited for; a failure of theirs fails it.
    Set(5, "ConfigActions", "0x20 0x01 0xFF", kHaDevice);
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_FinalStep), 2);
    EXPECT_EQ(Call(&HX::ZWaveNode::config_FinalStep), 1);
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_FinalStep), 2);
    EXPECT_EQ(Call(&HX::ZWaveNode::config_FinalStep, true), 0);

    // One maker's locks lose their codes at their first configuration only.
    Set(5, "ConfigActions", "", kHaDevice);
    m_pNode->m_iManufacturer = 0x0129;
    m_pNode->m_mapCommandClasses_Add(0x63, HX::CommandClass_Plain, nullptr);
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_FinalStep), 2);
    EXPECT_EQ(Listed(), std::vector<std::string>{"purge_codes : 63 01 00 00"});
    EXPECT_EQ(Job(0)->m_sKey, "PURGE_CODES");
    EXPECT_EQ(Call(&HX::ZWaveNode::config_FinalStep), 1);
    Set(5, "FirstConfigured", "1700000000", kHaDevice);
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_FinalStep), 1);
    EXPECT_TRUE(m_listJobs.empty());
}
}  // namespace
