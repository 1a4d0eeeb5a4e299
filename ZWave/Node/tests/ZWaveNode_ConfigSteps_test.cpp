// The configuration stages one by one, driven as the configuration job drives them (the step kept
// between calls, the queued jobs in the stage's list, their replies handed to them): parameters,
// names, version, Multi Instance endpoints, the wake-up interval and the final actions.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "StringUtils.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_ConfigSteps_test {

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
        BuildNodes(Devices());
        m_pManager->m_bKeepJobs = true;
        m_pManager->m_cNodeID = 1;
        m_pNode = MakeNode<HX::ZWaveNode>({0x25, 0x70, 0x72, 0x77, 0x84, 0x86});
    }
    // The user data's devices, a JSON array.
    virtual std::string Devices() { return kDevices; }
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
            if (p->GetType() != "ZWJob_SendData")
            {
                vect.push_back(p->m_sName);
                continue;
            }
            const HX::ZWaveCommand* c = static_cast<HX::ZWJob_SendData*>(p)->m_pZWaveCommand;
            // The send job names its node after the given name (" N:5").
            std::string s = p->m_sName.substr(0, p->m_sName.rfind(" N:")) + ":" +
                            StringUtils::Format(" %02X %02X", c->m_cCommandClass, c->m_cCommand);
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

// The queuing line names the configuration job first and the new send job second, as the other
// stages' lines do (here the stage runs without a configuration job: its text is empty).
TEST_F(ZWaveConfigStepsTest, TheNameStagesLogTheConfigJobThenTheQueuedJob)
{
    struct Row
    {
        const char* sStage;
        Stage pStage;
        const char* sInitialName;
    };
    const Row kRows[] = {
        {"config_GetNaming", &HX::ZWaveNode::config_GetNaming, ""},
        {"config_SetName", &HX::ZWaveNode::config_SetName, "Unnamed"},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.sStage);
        Device(5)->m_sDescription_set("Kitchen", false);
        Set(5, "InitialName", row.sInitialName);
        NextStage();
        ASSERT_EQ(Call(row.pStage), 2);
        ASSERT_EQ(m_listJobs.size(), 1u);
        const std::vector<std::string> lines = LinesWith(std::string("ZWaveNode::") + row.sStage + " node 5 added to ");
        ASSERT_FALSE(lines.empty());
        const std::string sTail = "added to  config job " + Job(0)->ToString() + " jobsize 1";
        EXPECT_NE(lines.back().find(sTail), std::string::npos) << lines.back();
    }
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

// The maker stage, one scene per row of calls: each call's result and the jobs it queued.
class ZWaveMakerStageTest : public ZWaveConfigStepsTest
{
protected:
    // One call: "result: job; job; ..." of the jobs this call added.
    std::string Step(HX::ZWaveNode* pNode, bool bFailed = false)
    {
        const size_t iBefore = m_listJobs.size();
        const int iResult = pNode->config_GetManufacturer(nullptr, m_listJobs, m_iStep, bFailed);
        std::string s = std::to_string(iResult) + ":";
        const std::vector<std::string> vect = Listed();
        for (size_t i = iBefore; i < vect.size(); ++i)
            s += " " + vect[i] + ";";
        return s;
    }
    // Sets "<sObject>" of device 5's node in the user data from a JSON text.
    void DeviceJson(const char* sObject, const char* sJson)
    {
        json_object_object_add(Device(5)->m_pJson_UserData, sObject, json_tokener_parse(sJson));
    }
};

TEST_F(ZWaveMakerStageTest, AsksOnlyWhatIsMissingInTheStepOrder)
{
    // Everything known: done at once.
    HX::ZWaveNode* pKnown = MakeNode<HX::ZWaveNode>({0x25, 0x72, 0x86});
    pKnown->m_iManufacturer = 0x10;
    EXPECT_EQ(Step(pKnown), "1:");

    // No device: only the maker is asked for.
    auto* pBare = new HX::ZWaveNode(m_pManager.get(), "", nullptr, 7, 0xD3, 0x1C, 0, 4, 0x10, 1, nullptr, nullptr);
    m_vectNodes.emplace_back(pBare);
    for (uint8_t c : {0x32, 0x71, 0x72})
        pBare->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
    NextStage();
    EXPECT_EQ(Step(pBare), "2: manufacturer node 7: 72 04;");
    EXPECT_EQ(Step(pBare), "1:");

    // A meter and notifications: versions first, then what the versions allow; the answers go
    // through the node's own handlers.
    HX::ZWaveNode* pNode = MakeNode<HX::ZWaveNode>({0x32, 0x71, 0x72, 0x86});
    pNode->m_iManufacturer = 0x10;
    for (uint8_t c : {0x32, 0x71})
        pNode->m_mapCommandClasses_Find(c)->m_cVersion = 255;
    NextStage();
    EXPECT_EQ(Step(pNode), "2: meter ver node 5: 86 13 32;");
    Answer(0, {0x86, 0x14, 0x32, 1}, pNode);
    EXPECT_EQ(Step(pNode), "2: alarm ver node 5: 86 13 71;") << "a version 1 meter has no Supported Get";
    Answer(1, {0x86, 0x14, 0x71, 8}, pNode);
    EXPECT_EQ(Step(pNode), "2: alarm supp node 5: 71 07;");
    Set(5, "AlarmType", "0x1,0x7,0xa,zz,0x123,");
    Set(5, "SubscribedAlarms", ",0x1,");
    EXPECT_EQ(Step(pNode), "2: subscribe alarm node 5.0x7: 71 06 07 FF; subscribe alarm node 5.0xa: 71 06 0A FF;");
    EXPECT_EQ(Get(5, "SubscribedAlarms"), ",0x1,0x7,0xa,");
    EXPECT_EQ(LinesWith("is no type: skipped").size(), 2u);
    EXPECT_EQ(Step(pNode), "1:");
    // Subscribed already: a second configuration subscribes nothing.
    NextStage();
    EXPECT_EQ(Step(pNode), "1:");
    Set(5, "SubscribedAlarms", "");
    Set(5, "AlarmType", "0x6,");
    NextStage();
    EXPECT_EQ(Step(pNode), "2: subscribe alarm node 5.0x6: 71 06 06 FF;");
    EXPECT_EQ(Get(5, "SubscribedAlarms"), ",0x6,");
    // A failed request of the stage fails it at its end.
    EXPECT_EQ(Step(pNode, true), "0:");

    // Multilevel sensor types: the scale of a type whose child knows it is not asked for; a
    // multilevel switch of plug-and-play type 2099 is never asked for its version.
    HX::ZWaveNode* pSensor = MakeNode<HX::ZWaveNode>({0x26, 0x31, 0x72, 0x86});
    pSensor->m_iManufacturer = 0x10;
    pSensor->m_mapCommandClasses_Find(0x26)->m_cVersion = 255;
    pSensor->m_mapCommandClasses_Find(0x31)->m_cVersion = 5;
    Device(5)->m_iPnpID_set(2099, false);
    Set(5, "SensorMlType", "1,5");
    Set(6, "SensorMlType", "1");
    Set(6, "SensorMlScale", "0");
    NextStage();
    EXPECT_EQ(Step(pSensor), "2: sensml scale node 5.5: 31 03 05;");
    EXPECT_EQ(Step(pSensor), "1:");
}

TEST_F(ZWaveMakerStageTest, IrrigationAndSchedulesAreReadWithinTheirCounts)
{
    HX::ZWaveNode* pNode = MakeNode<HX::ZWaveNode>({0x53, 0x6B, 0x72, 0x86});
    pNode->m_iManufacturer = 0x10;
    // Irrigation read before: a call without a job, then the schedules.
    DeviceJson("irrigation", "{\"timestamp\":1700000000}");
    EXPECT_EQ(Step(pNode), "2:");
    EXPECT_EQ(Step(pNode), "2: schsg_ 5: 53 01 01;");
    DeviceJson("schedule", "{\"schedule_supported\":{\"number_of_supported_schedule_blocks\":1,"
                           "\"number_of_schedule_ids\":3}}");
    EXPECT_EQ(Step(pNode), "2: schg_ 5: 53 04 01 01 00; schg_ 5: 53 04 02 01 00; schg_ 5: 53 04 03 01 00;");
    EXPECT_EQ(Step(pNode), "2: schsg_ 5: 53 08 01;");
    EXPECT_EQ(Step(pNode), "1:");

    // Two blocks of two ids: ids inside blocks.
    DeviceJson("schedule", "{\"schedule_supported\":{\"number_of_supported_schedule_blocks\":2,"
                           "\"number_of_schedule_ids\":2}}");
    m_iStep = 29;
    EXPECT_EQ(Step(pNode), "2: schsg_ 5: 53 01 02;");
    EXPECT_EQ(Step(pNode), "2: schg_ 5: 53 04 01 01 00; schg_ 5: 53 04 02 01 00; schg_ 5: 53 04 01 02 00; "
                           "schg_ 5: 53 04 02 02 00;");
    // Counts the command's byte cannot carry are absent; too many requests are refused.
    for (const char* sSupported : {"{\"number_of_supported_schedule_blocks\":300,\"number_of_schedule_ids\":2}",
                                   "{\"number_of_supported_schedule_blocks\":1,\"number_of_schedule_ids\":0}",
                                   "{\"number_of_supported_schedule_blocks\":200,\"number_of_schedule_ids\":200}"})
    {
        SCOPED_TRACE(sSupported);
        DeviceJson("schedule", (std::string("{\"schedule_supported\":") + sSupported + "}").c_str());
        m_iStep = 30;
        EXPECT_EQ(Step(pNode), "0:");
    }

    // Not read before: info, status, configuration, then one Get per valve table.
    DeviceJson("irrigation", "{}");
    DeviceJson("schedule", "{\"timestamp\":1}");
    NextStage();
    EXPECT_EQ(Step(pNode), "2: irrsi 5: 6B 01;");
    EXPECT_EQ(Step(pNode), "2: irrss 5: 6B 03;");
    EXPECT_EQ(Step(pNode), "2: irrss 5: 6B 06;");
    DeviceJson("irrigation", "{\"system_info\":{\"number_of_valve_tables\":2}}");
    EXPECT_EQ(Step(pNode), "2: irvtg_ 1_5: 6B 0F 01; irvtg_ 2_5: 6B 0F 02;");
    EXPECT_EQ(Step(pNode), "2:") << "the schedules were read before";
    EXPECT_EQ(Step(pNode), "1:");
    // 300 valve tables count as none; a failed info request ends the stage before the status.
    DeviceJson("irrigation", "{\"system_info\":{\"number_of_valve_tables\":300}}");
    m_iStep = 27;
    EXPECT_EQ(Step(pNode), "0:");
    EXPECT_EQ(LinesWith("no system_info or valvetables -1").size(), 1u);
    DeviceJson("irrigation", "{}");
    NextStage();
    EXPECT_EQ(Step(pNode), "2: irrsi 5: 6B 01;");
    EXPECT_EQ(Step(pNode, true), "0:");
}

// The association stages with the controller (node 1 of device 1, the network device), the nodes
// of devices 12 (node 12) and 15 (node 15) known to the manager, and the clock standing still.
class ZWaveAssociationStageTest : public ZWaveConfigStepsTest
{
protected:
    void SetUp() override
    {
        ZWaveConfigStepsTest::SetUp();
        m_pZWave = std::make_unique<HX::ZWave>(m_pEngine.get(), Wrapper(1));
        m_pManager->m_pZWave = m_pZWave.get();
        m_pNode->m_mapCommandClasses_Add(0x85, HX::CommandClass_Plain, nullptr);
        for (int i : {12, 15})
        {
            auto* pTarget = new HX::ZWaveNode(m_pManager.get(), "", nullptr, uint8_t(i), 0xD3, 0x1C, 0, 4, 0x10, 1,
                                              nullptr, nullptr);
            m_vectNodes.emplace_back(pTarget);
            m_pManager->m_mapZWaveNode_ByID[uint8_t(i)] = pTarget;
            m_pManager->m_mapZWaveNode_ByDevice[i] = pTarget;
        }
    }
    void TearDown() override
    {
        m_pManager->m_mapZWaveNode_ByID.clear();
        m_pManager->m_mapZWaveNode_ByDevice.clear();
        m_pManager->m_pZWave = nullptr;
        ZWaveConfigStepsTest::TearDown();
        m_pZWave.reset();
    }
    // Each listed job's earliest start, from now.
    std::vector<time_t> Starts()
    {
        std::vector<time_t> vect;
        for (nsJobHandler::Job* p : m_listJobs)
            vect.push_back(p->m_tNextRunAttempt.load() - kNow);
        return vect;
    }
    std::unique_ptr<HX::ZWave> m_pZWave;
};

TEST_F(ZWaveAssociationStageTest, GroupsAreEmptiedThenGivenTheControllerAndReadBack)
{
    EXPECT_EQ(Call(&HX::ZWaveNode::config_PurgeAssoc), 2);
    EXPECT_EQ(Listed(), std::vector<std::string>{"getnum_assoc_group 5: 85 05"});
    Answer(0, {0x85, 0x06, 3});
    ASSERT_EQ(m_pNode->m_cAssociationGroupings, 3);
    EXPECT_EQ(Call(&HX::ZWaveNode::config_PurgeAssoc), 2);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"getnum_assoc_group 5: 85 05", "assoc remove 5 grp 1: 85 04 01",
                                                  "assoc remove 5 grp 2: 85 04 02", "assoc remove 5 grp 3: 85 04 03"}));
    EXPECT_EQ(Call(&HX::ZWaveNode::config_PurgeAssoc), 1);
    EXPECT_EQ(Call(&HX::ZWaveNode::config_PurgeAssoc, true), 0);

    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialAssoc), 2);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"reset_return_route 5 to 1,", "assoc set 5grp 1: 85 01 01 01",
                                                  "assoc get 5grp 1: 85 02 01", "assoc set 5grp 2: 85 01 02 01",
                                                  "assoc get 5grp 2: 85 02 02", "assoc set 5grp 3: 85 01 03 01",
                                                  "assoc get 5grp 3: 85 02 03"}));
    EXPECT_EQ(int(m_listJobs.front()->m_cPriority), 30);
    for (size_t i : {2, 4, 6})
        Answer(i, {0x85, 0x03, uint8_t(i / 2), 5, 0, 1});
    Set(5, "AssociationSet", "1,z");
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialAssoc), 1);
    EXPECT_EQ(Get(5, "ConfiguredAssoc"), "1,z");
    // Routes once per configuration; a report without the controller fails the stage.
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialAssoc), 2);
    EXPECT_EQ(Listed().front(), "assoc set 5grp 1: 85 01 01 01");
    Answer(3, {0x85, 0x03, 2, 5, 0, 7});
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialAssoc), 0);
    EXPECT_EQ(m_pNode->m_tLastReset, 0);
    // Written and configured before: all three stages are skipped.
    Set(5, "ConfiguredAssoc", "1,z");
    Set(5, "FirstConfigured", "1700000000", kHaDevice);
    for (Stage pStage : {&HX::ZWaveNode::config_PurgeAssoc, &HX::ZWaveNode::config_SetUserAssoc,
                         &HX::ZWaveNode::config_SetSpecialAssoc})
    {
        NextStage();
        EXPECT_EQ(Call(pStage), 1);
        EXPECT_TRUE(m_listJobs.empty());
    }
}

TEST_F(ZWaveAssociationStageTest, ManyGroupsDelaysAndTheGroupsAUserNames)
{
    // 40 groups: 18 emptied; with a delay of 4 s the removals take turns, the name Gets share
    // their slot; the writes start now and follow 4 s apart.
    m_pNode->m_mapCommandClasses_Add(0x59, HX::CommandClass_Plain, nullptr);
    m_pNode->m_cAssociationGroupings = 40;
    m_pNode->m_cAssociationDelay = 4;
    m_pNode->m_tNextAssociationJob = kNow - 100;
    EXPECT_EQ(Call(&HX::ZWaveNode::config_PurgeAssoc), 2);
    ASSERT_EQ(m_listJobs.size(), 37u);
    EXPECT_EQ(Listed()[35], "agi_name_get 5 grp 18: 59 01 12");
    EXPECT_EQ(Listed()[36], "api_get 5: 59 03 40 00");
    const std::vector<time_t> vectPurge = Starts();
    EXPECT_EQ(std::vector<time_t>(vectPurge.begin(), vectPurge.begin() + 4), (std::vector<time_t>{-100, -100, -96, -96}));
    EXPECT_EQ(vectPurge.back(), -100 + 18 * 4);
    NextStage();
    m_pNode->m_tNextAssociationJob = kNow - 100;
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialAssoc), 2);
    ASSERT_EQ(m_listJobs.size(), 1u + 2 * 18);
    const std::vector<time_t> vectWrite = Starts();
    EXPECT_EQ(std::vector<time_t>(vectWrite.begin(), vectWrite.begin() + 5), (std::vector<time_t>{0, 4, 8, 12, 16}));

    struct Row
    {
        const char* sGroups;
        std::vector<std::string> vectSets;
    };
    const Row kRows[] = {{"1,3", {"assoc set 5grp 1: 85 01 01 01", "assoc set 5grp 3: 85 01 03 01"}},
                         {"0", {}},
                         {"256,x", {}}};
    m_pNode->m_cAssociationDelay = 0;
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.sGroups);
        Set(5, "AssociationGroups", row.sGroups);
        NextStage();
        const int iResult = Call(&HX::ZWaveNode::config_SetSpecialAssoc);
        std::vector<std::string> vectSets;
        for (const std::string& s : Listed())
            if (s.find("assoc set") == 0)
                vectSets.push_back(s);
        EXPECT_EQ(vectSets, row.vectSets);
        EXPECT_EQ(iResult, row.vectSets.empty() ? 1 : 2);
    }
    // This product gets no default associations.
    m_pNode->m_iManufacturer = 0x0064;
    m_pNode->m_iProductType = 0x4001;
    m_pNode->m_iProduct = 0;
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetSpecialAssoc), 1);
    EXPECT_TRUE(m_listJobs.empty());
}

TEST_F(ZWaveAssociationStageTest, TheUsersAssociationsNameDevicesTheControllerAndEndpoints)
{
    // The controller's own node, of the network device.
    auto* pController = new HX::ZWaveNode(m_pManager.get(), "", Wrapper(1), 1, 0xD3, 0x1C, 0, 2, 2, 1, nullptr, nullptr);
    m_vectNodes.emplace_back(pController);
    m_pManager->m_mapZWaveNode_ByID[1] = pController;
    m_pNode->m_tLastReset = kNow;  // routes assigned already
    struct Row
    {
        bool bMulti;
        std::vector<std::string> vectJobs;
    };
    const Row kRows[] = {
        {false, {"assoc set 5grp 1: 85 01 01 01", "assoc get 5grp 1: 85 02 01", "assoc set 5grp 2: 85 01 02 0C",
                 "assoc get 5grp 2: 85 02 02"}},
        {true, {"assoc set 5grp 1: 85 01 01 01", "assoc get 5grp 1: 85 02 01", "assoc set 5grp 2: 8E 01 02 0C 00 0F 01",
                "mc assoc get 5grp 2: 8E 02 02"}},
    };
    Set(5, "AssociationSet", "1,z;2,12,15.1");
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.bMulti);
        if (row.bMulti)
            m_pNode->m_mapCommandClasses_Add(0x8E, HX::CommandClass_Plain, nullptr);
        NextStage();
        EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserAssoc), 2);
        EXPECT_EQ(Listed(), row.vectJobs);
    }
    EXPECT_EQ(LinesWith("invalid 1,z;2,12,15.1 token 15.1").size(), 1u);
    // The network device's number names the controller; bad groups and endpoints are skipped.
    Set(5, "AssociationSet", "1,1;0,12;3,12.0,12.200,12.2");
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserAssoc), 2);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"assoc set 5grp 1: 85 01 01 01", "assoc get 5grp 1: 85 02 01",
                                                  "assoc set 5grp 3: 8E 01 03 00 0C 02", "mc assoc get 5grp 3: 8E 02 03"}));
    // 70 targets do not fit one command: nothing queued, the stage fails.
    std::string sMany = "1";
    for (int i = 0; i < 70; ++i)
        sMany += ",12";
    Set(5, "AssociationSet", sMany.c_str());
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserAssoc), 0);
    EXPECT_TRUE(m_listJobs.empty());

    // No target at all: one empty round, then the groups as reported.
    Set(5, "AssociationSet", "4,999");
    NextStage();
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserAssoc), 2);
    EXPECT_TRUE(m_listJobs.empty());
    m_pNode->m_mapAssociation[2] = {{12, 0}, {15, 1}};
    m_pNode->m_mapAssociation[3] = {{-1, 0}};
    EXPECT_EQ(Call(&HX::ZWaveNode::config_SetUserAssoc), 1);
    EXPECT_EQ(Get(5, "AssociationGet"), "2,12,15.1,;3,-1,;");
}

TEST_F(ZWaveAssociationStageTest, TheReadBackComparesWrittenNodesWithTheReport)
{
    // Node 12 has a device here, so what the node reported into m_mapAssociation counts.
    HX::ZWaveNode* pKnown = m_pManager->m_mapZWaveNode_ByID[12];
    pKnown->m_pDevice_Hubrix = Wrapper(6);
    m_pNode->m_tLastReset = kNow;
    struct Row
    {
        const char* sWhat;
        uint8_t cWritten;
        Bytes report;                                      // after 85 03
        std::list<std::pair<int32_t, int32_t>> listGroup;  // m_mapAssociation[1]; empty: no entry
        bool bEqual;
    };
    const Row kRows[] = {
        {"listed", 5, {1, 5, 0, 7, 5}, {}, true},
        {"another node", 5, {1, 5, 0, 7}, {}, false},
        {"two bytes: empty", 5, {1, 5}, {}, false},
        {"maximum 0 forgives a known node", 12, {1, 0, 0}, {{-1, 0}}, true},
        {"not an unknown one", 5, {1, 0, 0}, {{-1, 0}}, false},
        {"a group holding it must report it", 12, {1, 5, 0}, {{6, 0}}, false},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.sWhat);
        NextStage();
        EXPECT_TRUE(m_pNode->AddAssociationToConfigure(nullptr, m_listJobs, 1, &row.cWritten, 1, nullptr, 0, true));
        Bytes reply = {0x85, 0x03};
        reply.insert(reply.end(), row.report.begin(), row.report.end());
        Answer(1, reply);
        m_pNode->m_mapAssociation.clear();
        if (!row.listGroup.empty())
            m_pNode->m_mapAssociation[1] = row.listGroup;
        EXPECT_EQ(m_pNode->GetSetAssociationIsEqual(m_listJobs), row.bEqual);
    }
    pKnown->m_pDevice_Hubrix = nullptr;
}

// A scene controller (node 5 of device 5, Scene Controller Configuration) and actuators: the nodes
// of devices 20 and up, with the same numbers, supporting Scene Actuator Configuration and
// Association, except node 22.
class ZWaveSceneControllerStageTest : public ZWaveAssociationStageTest
{
protected:
    static constexpr int kActuators = 65;
    std::string Devices() override
    {
        std::string s = kDevices;
        s.pop_back();
        for (int i = 20; i < 20 + kActuators; ++i)
            s += ",{\"id\":" + std::to_string(i) + ",\"name\":\"Lamp\",\"id_parent\":1,\"altid\":\"" +
                 std::to_string(i) + "\",\"device_file\":\"D_BinaryLight1.xml\"}";
        return s + "]";
    }
    void SetUp() override
    {
        ZWaveAssociationStageTest::SetUp();
        m_pController = MakeNode<HX::ZWaveController>({0x2D, 0x85});
        m_pController->m_tLastReset = kNow;  // routes assigned already
        for (int i = 20; i < 20 + kActuators; ++i)
        {
            auto* pActuator = new HX::ZWaveNode(m_pManager.get(), "", Wrapper(i), uint8_t(i), 0xD3, 0x1C, 0, 4, 0x10,
                                                1, nullptr, nullptr);
            m_vectNodes.emplace_back(pActuator);
            for (uint8_t c : {0x2C, 0x85})
                if (i != 22)
                    pActuator->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
            pActuator->m_tLastReset = kNow;
        }
        m_pScene = new HX::Scene();
        m_pScene->m_iScene_Num = 1;
        m_pScene->m_sName = "Evening";
        m_pScene->m_tTimestamp = 1000;
        m_pUserData->m_hxc_Scene.Assign(m_pScene, 1, nullptr, false, 0);
    }
    // One action of the scene: service (SwitchPower1 or Dimming1 by its last word), action and at
    // most one argument; a null action makes a restore point.
    HX::Scene_Entry* Action(int iDevice, const char* sService, const char* sAction, const char* sArgument = nullptr,
                            const char* sValue = nullptr)
    {
        auto* pEntry = new HX::Scene_Entry();
        pEntry->m_pDevice_Basic = Device(iDevice);
        pEntry->m_pScene = m_pScene;
        pEntry->m_sServiceId = strdup((std::string("urn:upnp-org:serviceId:") + sService).c_str());
        pEntry->m_sAction = sAction ? strdup(sAction) : nullptr;
        if (sArgument)
            pEntry->m_hxc_Arguments.Assign(strdup(sValue), 0, sArgument, false, 0);
        m_pScene->m_hxc_Scene_Entry.Assign(pEntry, 0, nullptr, false, 0);
        return pEntry;
    }
    // A trigger of the scene on the controller's button, kept by the user data; the controller
    // keeps its criterion with the network scene id, as the scene assignments leave it.
    HX::Event* Trigger(int iButton, int iZWaveScene)
    {
        auto* pEvent = new HX::Event();
        pEvent->m_pScene = m_pScene;
        pEvent->m_pDevice_Basic = Device(5);
        pEvent->m_pJson = json_object_new_object();
        auto* pCriterion = new HX::Event_Entry();
        pCriterion->m_sValue = std::to_string(iButton);
        pCriterion->m_pEvent = pEvent;
        pEvent->m_hxc_Event_Entry.Assign(pCriterion, 1, nullptr, false, 0);
        m_pUserData->m_hxc_Event.Assign(pEvent, m_pUserData->m_hxc_Event.m_iCount + 1, nullptr, false, 0);
        m_pController->m_hxcSceneIDs.Assign(pCriterion, iButton, nullptr, false, iZWaveScene);
        return pEvent;
    }
    // A button with only its network scene id (as inclusion hands them out).
    void Bare(int iButton, int iZWaveScene, intptr_t iMarker = 1)
    {
        m_pController->m_hxcSceneIDs.Assign(reinterpret_cast<void*>(iMarker), iButton, nullptr, false, iZWaveScene);
    }
    int CallController(bool bFailed = false)
    {
        return Call(&HX::ZWaveNode::config_SetSpecialAssoc, bFailed, m_pController);
    }

    HX::ZWaveController* m_pController = nullptr;
    HX::Scene* m_pScene = nullptr;
};

TEST_F(ZWaveSceneControllerStageTest, ButtonsAreProgrammedWithTheActuatorsOfTheirScenes)
{
    // Button 1 (group 4 by NumButtons) with id 3 and no scene; two entries without id; button 2
    // (no item: its own number as group) with id 7 runs the scene.
    Set(5, "NumButtons", "3,1-4-11", "urn:domovia-com:serviceId:SceneController1");
    Bare(1, 3);
    Bare(0, 9);
    Bare(3, 0);
    HX::Event* pTrigger = Trigger(2, 7);
    Action(20, "SwitchPower1", "SetTarget", "newTargetValue", "1");
    Action(21, "Dimming1", "SetLoadLevelTarget", "newLoadlevelTarget", "40");
    Action(20, "SwitchPower1", "SetTarget");         // no level: skipped
    Action(22, "SwitchPower1", "SetTarget", "newTargetValue", "0");  // no Scene Actuator Configuration
    Action(21, "Dimming1", "SetLoadLevelTarget", "newLoadlevelTarget", "99")->m_iDelay = 30;
    Action(20, "SwitchPower1", nullptr);              // a restore point
    struct Row
    {
        int iManufacturer;
        std::vector<std::string> vectJobs;
    };
    const Row kRows[] = {
        {0x0086,
         {"ass_scene 5.4: 2D 01 04 03 FF", "assoc set 5grp 4: 85 01 04 01", "assoc get 5grp 4: 85 02 04",
          "ass_scene 5.2: 2D 01 02 07 FF", "conf_scene_act 5.20: 2C 01 07 FF 80 FF", "assoc set 20grp 1: 85 01 01 05",
          "conf_scene_act 5.21: 2C 01 07 FF 80 28", "assoc set 21grp 1: 85 01 01 05",
          "assoc set 5grp 2: 85 01 02 14 15 01", "assoc get 5grp 2: 85 02 02"}},
        // This maker's controller keeps itself out of its buttons' groups and takes its own set-up.
        {0x001D,
         {"ass_scene 5.4: 2D 01 04 03 FF", "assoc get 5grp 4: 85 02 04", "ass_scene 5.2: 2D 01 02 07 FF",
          "conf_scene_act 5.20: 2C 01 07 FF 80 FF", "assoc set 20grp 1: 85 01 01 05",
          "conf_scene_act 5.21: 2C 01 07 FF 80 28", "assoc set 21grp 1: 85 01 01 05",
          "assoc set 5grp 2: 85 01 02 14 15", "assoc get 5grp 2: 85 02 02",
          "leviton_scene 5: 91 00 1D 07 00 08 01 01"}},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.iManufacturer);
        m_pController->m_iManufacturer = row.iManufacturer;
        NextStage();
        EXPECT_EQ(CallController(), 2);
        EXPECT_EQ(Listed(), row.vectJobs);
    }
    EXPECT_EQ(LinesWith("node 5 scene 1 skipping unknown urn:upnp-org:serviceId:SwitchPower1/SetTarget").size(), 2u);
    EXPECT_EQ(LinesWith("node 5 scene 1 skipping non-scene node 22").size(), 2u);
    EXPECT_EQ(LinesWith("node 5 scene -1 no id 9 for button 0").size(), 2u);
    EXPECT_EQ(LinesWith("node 5 scene -1 no id 0 for button 3").size(), 2u);

    // The end: the trigger takes its scene's time stamp, which tells the scene assignments the
    // controller was set up for this state of the scene.
    json_object* pStamp = nullptr;
    EXPECT_FALSE(json_object_object_get_ex(pTrigger->m_pJson, "Timestamp", &pStamp));
    Set(5, "AssociationSet", "1,z");
    EXPECT_EQ(CallController(), 1);
    ASSERT_TRUE(json_object_object_get_ex(pTrigger->m_pJson, "Timestamp", &pStamp));
    EXPECT_TRUE(json_object_is_type(pStamp, json_type_int));
    EXPECT_EQ(json_object_get_int(pStamp), 1000);
    EXPECT_EQ(Get(5, "ConfiguredAssoc"), "1,z");
    // A failed job of a controller's stage fails it, with the routes to be assigned again.
    NextStage();
    EXPECT_EQ(CallController(), 2);
    EXPECT_EQ(CallController(true), 0);
    EXPECT_EQ(m_pController->m_tLastReset, 0);
}

TEST_F(ZWaveSceneControllerStageTest, AButtonWhoseTargetsDoNotFitIsRefused)
{
    // 64 actuators and the controller: one node more than an Association Set holds.
    for (int i = 20; i < 20 + kActuators; ++i)
        Action(i, "SwitchPower1", "SetTarget", "newTargetValue", "1");
    Trigger(2, 7);
    NextStage();
    EXPECT_EQ(CallController(), 0);
    EXPECT_EQ(LinesWith("ZWaveNode::AddAssociationToConfigure node 5 group 2 has 65 nodes").size(), 1u);
    for (const std::string& s : Listed())
        EXPECT_EQ(s.find("assoc set 5grp"), std::string::npos) << s;

    // A criterion the user data no longer holds (the scenes were parsed again) is not followed:
    // its button keeps its id, and no scene of it is programmed or stamped.
    m_pController->m_hxcSceneIDs.Free(false);
    HX::Event gone;
    gone.m_pScene = m_pScene;
    gone.m_pJson = json_object_new_object();
    HX::Event_Entry criterion;
    criterion.m_sValue = "2";
    criterion.m_pEvent = &gone;
    m_pController->m_hxcSceneIDs.Assign(&criterion, 2, nullptr, false, 7);
    NextStage();
    EXPECT_EQ(CallController(), 2);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ass_scene 5.2: 2D 01 02 07 FF", "assoc set 5grp 2: 85 01 02 01",
                                                  "assoc get 5grp 2: 85 02 02"}));
    EXPECT_EQ(LinesWith("node 5 button 2: its trigger is gone").size(), 1u);
    EXPECT_EQ(CallController(), 1);
    EXPECT_FALSE(json_object_object_get_ex(gone.m_pJson, "Timestamp", nullptr));
    m_pController->m_hxcSceneIDs.Free(false);

    // A controller with nothing to program goes straight to the end.
    NextStage();
    EXPECT_EQ(CallController(), 1);
    EXPECT_TRUE(m_listJobs.empty());
}
}  // namespace

}  // namespace hxt_ZWaveNode_ConfigSteps_test
