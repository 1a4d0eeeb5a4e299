// Remotes, scene controllers, covers, barriers, protection, colour and AV control points on nodes
// made by the factory: what each report writes, and the exact bytes, names, job texts and
// end-of-job records each action hands to the send jobs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "KolderClock.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "ZWave/ZWave.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Node/tests/ZWaveNodeControlsFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_Controls_test {

namespace
{
using namespace zwnodetest;

const char kSceneController[] = "urn:domovia-com:serviceId:SceneController1";
const char kLED[] = "urn:domovia-com:serviceId:SceneControllerLED1";
const char kNetwork[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
const char kWindowCovering[] = "urn:upnp-org:serviceId:WindowCovering1";
const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
const char kProtection[] = "urn:domovia-com:serviceId:Protection1";
const char kColor[] = "urn:domovia-com:serviceId:Color1";

TEST_F(ZWaveNodeControlsTest, SceneActivationDropsRepeatsWithinTwoSeconds)
{
    auto pNode = Remote();
    m_pManager->m_acSceneButton[3 - 1] = 5;  // scene id 3 belongs to button 5
    const time_t tStart = kNow;
    struct Step
    {
        int iSecondsLater;
        const char* sLastTime;
    } steps[] = {{0, "1700000000"}, {1, "1700000000"}, {3, "1700000003"}};
    for (const Step& step : steps)
    {
        KolderClock::Freeze(tStart + step.iSecondsLater);
        EXPECT_TRUE(pNode->HandlePollUpdate_SceneActivation(Cmd({0x2B, 0x01, 3, 0}, pNode.get()).get()));
        EXPECT_EQ(Get(7, "sl_SceneActivated", kSceneController), "5");
        EXPECT_EQ(Get(7, "LastSceneTime", kSceneController), step.sLastTime) << step.iSecondsLater;
        EXPECT_EQ(Get(7, "LastSceneID", kSceneController), "3");
    }
    EXPECT_EQ(LinesWith("HandlePollUpdate_SceneActivation scene_act node 7 device 7 scene 3 button 5 duration 0 last ID").size(), 2u);
    EXPECT_EQ(LinesWith("scene_act node 7 device 7 scene 3 duration 0 is a dup").size(), 1u);

    // ActivationMethod 1 ignores the device's Scene Activation Sets.
    Set(7, "ActivationMethod", "1", kSceneController);
    KolderClock::Freeze(tStart + 10);
    EXPECT_TRUE(pNode->HandlePollUpdate_SceneActivation(Cmd({0x2B, 0x01, 4, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(7, "LastSceneID", kSceneController), "3");
}

TEST_F(ZWaveNodeControlsTest, ScenesMapToButtons)
{
    auto pNode = Remote();
    Set(7, "NumButtons", "4,1-1-11,2-2-12,x-3-14,3-y-15", kSceneController);
    m_pManager->m_acSceneButton[13 - 1] = 9;
    struct Row
    {
        int iScene;
        int iButton;
    } rows[] = {{12, 2}, {11, 1}, {13, 9}, {14, 0}, {15, 3}, {0, 0}, {255, 0}};
    for (const Row& row : rows)
    {
        KolderClock::Freeze(kNow + 10 * row.iScene);
        EXPECT_TRUE(pNode->HandlePollUpdate_SceneActivation(Cmd({0x2B, 0x01, uint8_t(row.iScene), 0}, pNode.get()).get()));
        EXPECT_EQ(Get(7, "sl_SceneActivated", kSceneController), std::to_string(row.iButton)) << row.iScene;
    }
    EXPECT_EQ(LinesWith("ZWaveController::HandlePollUpdate_SceneActivation node 7 device 7 scene 14 button=0").size(), 1u);

    int iGroup = -5, iScene = -5;
    pNode->GetButtonInfo(2, iGroup, iScene);
    EXPECT_EQ(iGroup, 2);
    EXPECT_EQ(iScene, 12);
    iGroup = iScene = -5;
    pNode->GetButtonInfo(4, iGroup, iScene);  // no item: untouched
    EXPECT_EQ(iGroup, -5);
    EXPECT_EQ(iScene, -5);

    // Central Scene: the mapping of scene and key attribute, else the scene itself.
    struct Central
    {
        const char* sMapping;  // null: none
        std::vector<uint8_t> vectCommand;
        const char* sButton;
        const char* sAttr;
    } centrals[] = {
        {"1-3-7", {0x5B, 0x03, 9, 3, 1}, "7", "3"},
        {"1-3-7", {0x5B, 0x03, 10, 0, 1}, "1", "0"},
        {"x-3-8,1-3,2-3-zz,1-3-7", {0x5B, 0x03, 11, 3, 1}, "7", "3"},
        {nullptr, {0x5B, 0x03, 12, 3, 1}, "1", "3"},
    };
    for (const Central& c : centrals)
    {
        if (c.sMapping)
            Set(7, "ButtonMapping", c.sMapping, kSceneController);
        else
            Device(7)->SetVariable(kSceneController, "ButtonMapping", nullptr);
        EXPECT_TRUE(pNode->HandlePollUpdate_CentralSceneNotification(Cmd(c.vectCommand, pNode.get()).get()));
        EXPECT_EQ(Get(7, "sl_CentralScene", kSceneController), c.sButton) << (c.sMapping ? c.sMapping : "none");
        EXPECT_EQ(Get(7, "sl_CentralSceneAttr", kSceneController), c.sAttr);
    }
    // A Central Scene frame given to the Scene Activation handler reads its third byte.
    KolderClock::Freeze(kNow + 5000);
    EXPECT_TRUE(pNode->HandlePollUpdate_SceneActivation(Cmd({0x5B, 0x03, 1, 0, 12}, pNode.get()).get()));
    EXPECT_EQ(Get(7, "sl_SceneActivated", kSceneController), "2");
}

TEST_F(ZWaveNodeControlsTest, ProprietaryScenesOfMaker29)
{
    struct Row
    {
        int iProductType;
        uint8_t cButton;
        uint8_t cAction;
        const char* sVariable;
        const char* sButton;
    } rows[] = {
        {0, 5, 0, "sl_SceneDeactivated", "1"},
        {0, 2, 0, "sl_SceneActivated", "2"},
        {0x0701, 0, 2, "sl_SceneDeactivated", "1"},
        {0x0701, 0, 5, "sl_SceneActivated", "1"},
        {0x0802, 3, 5, "sl_SceneActivated", "4"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        auto pNode = Remote(29, row.iProductType, 4);
        EXPECT_TRUE(pNode->HandlePollUpdate_ManufacturerProprietary(
            Cmd({0x91, 0x00, 0x1D, 0x0C, row.cButton, row.cAction}, pNode.get()).get()));
        EXPECT_EQ(Get(7, row.sVariable, kSceneController), row.sButton) << row.iProductType << " " << int(row.cButton);
        EXPECT_EQ(Get(7, "ProprietaryScenes", "Leviton"), "1");
    }
    // From now on its Scene Activation Sets only record the scene.
    auto pNode = Remote(29, 0, 4);
    EXPECT_TRUE(pNode->HandlePollUpdate_SceneActivation(Cmd({0x2B, 0x01, 6, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(7, "LastSceneID", kSceneController), "6");
    EXPECT_EQ(Get(7, "sl_SceneActivated", kSceneController), "4");  // from the last row above
    EXPECT_EQ(LinesWith("skipping LEVITON proprietary").size(), 1u);

    // Other frames of the class are not taken and change nothing.
    pNode.reset();
    BuildNodes(kDevices);
    pNode = Remote(29, 0, 4);
    for (const std::vector<uint8_t>& v : std::vector<std::vector<uint8_t>>{
             {0x91, 0x00}, {0x91, 0x00, 0x1D}, {0x91, 0x00, 0x1D, 0x0C}, {0x91, 0x00, 0x1D, 0x0C, 1},
             {0x91, 0x01, 0x1D, 0x0C, 1, 0}, {0x91, 0x00, 0x1E, 0x0C, 1, 0}, {0x91, 0x00, 0x1D, 0x0D, 1, 0}})
        EXPECT_FALSE(pNode->HandlePollUpdate_ManufacturerProprietary(Cmd(v, pNode.get()).get())) << v.size();
    EXPECT_EQ(Get(7, "ProprietaryScenes", "Leviton"), "(missing)");
    EXPECT_EQ(Get(7, "sl_SceneActivated", kSceneController), "(missing)");
}

TEST_F(ZWaveNodeControlsTest, SetLightDrivesTheLedsOfMaker29)
{
    auto setLight = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        return p->ReceivedMessage_SetLight(a, l);
    };
    struct Row
    {
        int iManufacturer;
        const char* sIndicator;  // null: absent
        const char* sNewValue;
        bool bResult;
        const char* sWire;
        const char* sLights;
        int iErrCode;
    } rows[] = {
        {29, "2", "2", true, "91 00 1D 0D 01 FF 21 00", "33", 0},
        {29, "4", "3", true, "91 00 1D 0D 01 FF 89 00", "137", 0},
        {29, "1", "0", true, "91 00 1D 0D 01 FF 00 00", "0", 0},
        {29, "0", "1", false, "", "1", -911},
        {29, "5", "1", false, "", "1", -911},
        {29, "-1", "1", false, "", "1", -911},
        {29, "two", "1", false, "", "1", -911},
        {29, nullptr, "1", false, "", "1", 0},
        {12, "2", "2", true, "", "1", 0},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        auto pNode = Remote(row.iManufacturer);
        Set(7, "LightSettings", "1", kLED);
        std::vector<std::pair<std::string, std::string>> args = {{"newValue", row.sNewValue}};
        if (row.sIndicator)
            args.push_back({"Indicator", row.sIndicator});
        const Outcome out = Act(pNode.get(), kLED, "SetLight", args, setLight);
        EXPECT_EQ(out.bResult, row.bResult) << (row.sIndicator ? row.sIndicator : "none");
        EXPECT_EQ(out.Wire(), row.sWire) << (row.sIndicator ? row.sIndicator : "none");
        EXPECT_EQ(Get(7, "LightSettings", kLED), row.sLights);
        EXPECT_EQ(out.iErrCode, row.iErrCode);
        if (row.iErrCode)
        {
            EXPECT_EQ(out.sErrStr, "ERROR: Level is out of range");
        }
        if (row.bResult)
        {
            EXPECT_EQ(out.sJobText, "scene_ind_7");
        }
        if (!out.vectNames.empty())
        {
            EXPECT_EQ(out.vectNames[0], "");
        }
    }
}

TEST_F(ZWaveNodeControlsTest, NewInclusionHandsOutFreeSceneIds)
{
    HX::ZWave zwave(m_pEngine.get(), Wrapper(1));
    m_pManager->m_pZWave = &zwave;
    auto pNode = Remote();
    auto* pController = static_cast<HX::ZWaveController*>(pNode.get());
    ASSERT_STREQ(pNode->GetClassName(), "ZWaveController");

    for (int i = 0; i < 3; ++i)
        m_pManager->m_acSceneNode[i] = 3;
    Set(1, "SceneIDs", "3-1=1,3-2=2,3-3=3,", kNetwork);
    Set(7, "NumButtons", "4,1-1-11", kSceneController);
    pController->NewInclusion();
    EXPECT_EQ(Get(1, "SceneIDs", kNetwork), "3-1=1,3-2=2,3-3=3,7-1=4,7-2=5,7-3=6,7-4=7,");
    for (int iId = 4; iId <= 7; ++iId)
    {
        EXPECT_EQ(m_pManager->m_acSceneNode[iId - 1], 7);
        EXPECT_EQ(m_pManager->m_acSceneButton[iId - 1], iId - 3);
        int iExtra = 0;
        EXPECT_NE(pController->m_hxcSceneIDs.GetInt(iId - 3, nullptr, &iExtra), nullptr);
        EXPECT_EQ(iExtra, iId);
    }
    EXPECT_EQ(m_pManager->m_acSceneNode[7], 0);

    // Every id taken: none handed out, the text unchanged; a count that is not a number: nothing.
    for (int i = 0; i < 255; ++i)
        m_pManager->m_acSceneNode[i] = 3;
    pController->NewInclusion();
    EXPECT_EQ(Get(1, "SceneIDs", kNetwork), "3-1=1,3-2=2,3-3=3,7-1=4,7-2=5,7-3=6,7-4=7,");
    Set(7, "NumButtons", "four", kSceneController);
    Set(1, "SceneIDs", "", kNetwork);
    pController->NewInclusion();
    EXPECT_EQ(Get(1, "SceneIDs", kNetwork), "");
    m_pManager->m_pZWave = nullptr;
}

TEST_F(ZWaveNodeControlsTest, SceneControllerEventsAreFollowedDirectly)
{
    auto pController = Remote();
    pController->m_mapCommandClasses_Add(0x2D, HX::CommandClass_Plain, nullptr);
    auto pActuator = Node(8, 8, 0x10, 0x01);
    pActuator->m_mapCommandClasses_Add(0x2C, HX::CommandClass_Plain, nullptr);
    Wrapper(7)->m_pZWaveNode = pController.get();

    HX::Event event;
    event.m_pDevice_Basic = Device(7);
    auto* pEntry = new HX::Event_Entry();
    pEntry->m_pDevice_Variable = Device(7)->GetDevice_Variable(kSceneController, "sl_SceneActivated", true);
    event.m_hxc_Event_Entry.Assign(pEntry, 0, nullptr, false, 0);
    EXPECT_TRUE(pActuator->IsSceneControllerEvent(&event));

    Set(8, "IgnoreDirectScene", "1");
    EXPECT_FALSE(pActuator->IsSceneControllerEvent(&event));
    Set(8, "IgnoreDirectScene", "0");
    pController->m_bNotListening = true;
    EXPECT_FALSE(pActuator->IsSceneControllerEvent(&event));
    pController->m_bNotListening = false;
    pEntry->m_pDevice_Variable = Device(7)->GetDevice_Variable(kSceneController, "sl_CentralScene", true);
    EXPECT_FALSE(pActuator->IsSceneControllerEvent(&event));
    EXPECT_FALSE(pActuator->IsSceneControllerEvent(nullptr));
    Wrapper(7)->m_pZWaveNode = nullptr;
}

TEST_F(ZWaveNodeControlsTest, CoversAndBarriersMoveByClassAndReverseFlag)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        if (a->ServiceEquals(kWindowCovering) && !p->m_mapCommandClasses_Supported(0x66))
            return p->ReceivedMessage_WindowCovering(a, l);
        if (a->ServiceEquals(kSwitchPower) && p->m_mapCommandClasses_Supported(0x50))
            return p->ReceivedMessage_SetTarget_BasicWindowCovering(a, l);
        return p->ReceivedMessage_SetTarget_BarrierOperator(a, l);
    };
    struct Row
    {
        uint8_t cClass;  // 0: neither
        bool bReverse;
        const char* sService;
        const char* sAction;
        const char* sArgument;
        const char* sValue;
        const char* sWire;
        const char* sName;
        const char* sJobText;
        const char* sTarget;    // the Target written, "(missing)" when none
        const char* sCallback;
    } rows[] = {
        {0x26, false, kWindowCovering, "Up", "", "", "26 04 20 00", "UP", "Up", "0", "urn:upnp-org:serviceId:WindowCovering1 Status 0"},
        {0x26, true, kWindowCovering, "Up", "", "", "26 04 60 00", "DOWN", "Up", "0", "urn:upnp-org:serviceId:WindowCovering1 Status 0"},
        {0x26, false, kWindowCovering, "Down", "", "", "26 04 60 00", "DOWN", "Down", "1", "urn:upnp-org:serviceId:WindowCovering1 Status 1"},
        {0x26, false, kWindowCovering, "Stop", "", "", "26 05", "STOP", "Stop", "(missing)", ""},
        {0x50, false, kWindowCovering, "Up", "", "", "50 01 00", "ON", "Up", "0", "urn:upnp-org:serviceId:WindowCovering1 Status 0"},
        {0x50, true, kWindowCovering, "Up", "", "", "50 01 40", "OFF", "Up", "0", "urn:upnp-org:serviceId:WindowCovering1 Status 0"},
        {0x50, false, kWindowCovering, "Stop", "", "", "50 02", "OFF", "Stop", "(missing)", ""},
        {0, false, kWindowCovering, "Up", "", "", "20 01 63", "ON", "Up", "0", "urn:upnp-org:serviceId:WindowCovering1 Status 0"},
        {0, true, kWindowCovering, "Down", "", "", "20 01 63", "ON", "Down", "1", "urn:upnp-org:serviceId:WindowCovering1 Status 1"},
        {0, false, kWindowCovering, "Stop", "", "", "26 05", "OFF", "Stop", "(missing)", ""},
        {0, false, kWindowCovering, "Tilt", "", "", "", "", "", "(missing)", ""},
        {0x50, false, kSwitchPower, "SetTarget", "newTargetValue", "1", "50 01 00", "CLOSE", "CLOSE", "1", "urn:upnp-org:serviceId:SwitchPower1 Status 1"},
        {0x50, false, kSwitchPower, "SetTarget", "newTargetValue", "0", "50 01 40", "OPEN", "OPEN", "0", "urn:upnp-org:serviceId:SwitchPower1 Status 0"},
        {0x50, true, kSwitchPower, "SetTarget", "newTargetValue", "1", "50 01 40", "CLOSE", "CLOSE", "1", "urn:upnp-org:serviceId:SwitchPower1 Status 1"},
        {0x66, false, kSwitchPower, "SetTarget", "newTargetValue", "1", "66 01 FF", "OPEN", "OPEN", "1", "urn:upnp-org:serviceId:SwitchPower1 Status 1"},
        {0x66, true, kSwitchPower, "SetTarget", "newTargetValue", "1", "66 01 00", "OPEN", "OPEN", "1", "urn:upnp-org:serviceId:SwitchPower1 Status 1"},
        {0x66, false, kDimming, "SetLoadLevelTarget", "newLoadlevelTarget", "30", "66 01 FF", "OPEN", "OPEN", "1", "urn:upnp-org:serviceId:SwitchPower1 Status 1"},
        {0x66, false, kDimming, "SetLoadLevelTarget", "newLoadlevelTarget", "0", "66 01 00", "CLOSE", "CLOSE", "0", "urn:upnp-org:serviceId:SwitchPower1 Status 0"},
        {0x66, false, kWindowCovering, "Up", "", "", "66 01 FF", "OPEN", "OPEN", "1", "urn:upnp-org:serviceId:SwitchPower1 Status 1"},
        {0x66, false, kWindowCovering, "Stop", "", "", "66 01 00", "CLOSE", "CLOSE", "0", "urn:upnp-org:serviceId:SwitchPower1 Status 0"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        auto pNode = Node(8, 8, 0x11, 0x05);
        if (row.cClass)
            pNode->m_mapCommandClasses_Add(row.cClass, HX::CommandClass_Plain, nullptr);
        pNode->m_bReverseOnOff = row.bReverse;
        std::vector<std::pair<std::string, std::string>> args;
        if (*row.sArgument)
            args.push_back({row.sArgument, row.sValue});
        const Outcome out = Act(pNode.get(), row.sService, row.sAction, args, run);
        const std::string sCase = std::to_string(row.cClass) + " " + row.sAction + " " + row.sValue +
                                  (row.bReverse ? " reversed" : "");
        EXPECT_TRUE(out.bResult) << sCase;
        EXPECT_EQ(out.Wire(), row.sWire) << sCase;
        EXPECT_EQ(out.vectNames.empty() ? "" : out.vectNames[0], row.sName) << sCase;
        EXPECT_EQ(out.sJobText, row.sJobText) << sCase;
        const char* sTargetService = row.cClass == 0x66 ? kSwitchPower : row.sService;
        EXPECT_EQ(Get(8, "Target", sTargetService), row.sTarget) << sCase;
        EXPECT_EQ(out.sCallback, row.sCallback) << sCase;
        EXPECT_EQ(out.iRequeue, 0) << sCase;
    }
}

TEST_F(ZWaveNodeControlsTest, ProtectionSendsBothStates)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        return p->ReceivedMessage_SetProtectionState(a, l);
    };
    auto pNode = Node(8, 8, 0x10, 0x01);
    Set(8, "LocalProtectionStateTarget", "1", kProtection);
    Outcome out = Act(pNode.get(), kProtection, "SetRFProtectionState", {{"newTargetValue", "2"}}, run);
    EXPECT_TRUE(out.bResult);
    EXPECT_EQ(out.Wire(), "75 01 01 02");
    EXPECT_EQ(out.vectNames[0], "PROTECT");
    EXPECT_EQ(out.sJobText, "PROTECT");
    EXPECT_EQ(out.sCallback, "urn:domovia-com:serviceId:Protection1 RFProtectionState 2");
    EXPECT_EQ(Get(8, "RFProtectionStateTarget", kProtection), "2");

    out = Act(pNode.get(), kProtection, "SetLocalProtectionState", {}, run);
    EXPECT_EQ(out.Wire(), "75 01 00 02");
    EXPECT_EQ(out.sCallback, "urn:domovia-com:serviceId:Protection1 LocalProtectionState 0");
}

TEST_F(ZWaveNodeControlsTest, ColourLettersSetsAndReports)
{
    EXPECT_EQ(HX::ZWaveNode::GetColorComponentID('r'), 255);
    EXPECT_EQ(HX::ZWaveNode::GetColorComponentID('W'), 0);
    EXPECT_EQ(HX::ZWaveNode::GetColorCode(9), '\0');
    EXPECT_EQ(HX::ZWaveNode::GetColorCode(8), 'I');
    EXPECT_EQ(HX::ZWaveNode::ColorFlagToString(0), "");
    EXPECT_EQ(HX::ZWaveNode::ColorFlagToString(0xFE00), "");

    auto pNode = Node(8, 8, 0x11, 0x01);
    struct Supported
    {
        std::vector<uint8_t> vectCommand;
        const char* sColors;
    } supported[] = {{{0x33, 0x02, 0x1C, 0x00}, "R,G,B"}, {{0x33, 0x02, 0x1F, 0x01}, "W,D,R,G,B,I"}};
    for (const Supported& s : supported)
    {
        EXPECT_TRUE(pNode->HandlePollUpdate_ColorSupported_Report(Cmd(s.vectCommand, pNode.get()).get()));
        EXPECT_EQ(Get(8, "SupportedColors", kColor), s.sColors);
    }

    HX::NodeCommandList list;
    std::string sJobName;
    HX::ZWaveCommand* pCommand = nullptr;
    HX::ZWaveNode_JobCallBack* pCallback = nullptr;
    ASSERT_TRUE(pNode->SendColorCommands({{2, 128}}, list, sJobName, &pCommand, &pCallback));
    ASSERT_NE(pCommand, nullptr);
    EXPECT_EQ(Bytes(pCommand), "33 05 01 02 80");
    EXPECT_EQ(pCommand->m_sName, "SetColor");
    EXPECT_EQ(pCommand->m_ePurgePriorCommand, HX::ZWaveCommand::ppc_SameCommand);
    EXPECT_EQ(sJobName, "SetColor");
    EXPECT_EQ(Get(8, "TargetColor", kColor), "2=128");
    ASSERT_NE(pCallback, nullptr);
    EXPECT_EQ(pCallback->m_sText2 + " " + pCallback->m_sText3, "CurrentColor 2=128");
    EXPECT_TRUE(list.empty());
    delete pCommand;
    delete pCallback;
    pCommand = nullptr;
    EXPECT_FALSE(pNode->SendColorCommands({}, list, sJobName, &pCommand, &pCallback));
    EXPECT_EQ(pCommand, nullptr);

    struct Report
    {
        const char* sBefore;  // null: absent
        std::vector<uint8_t> vectCommand;
        bool bResult;
        const char* sAfter;
    } reports[] = {
        {"0=0,2=255,3=0", {0x33, 0x04, 3, 17}, true, "0=0,2=255,3=17"},
        {"", {0x33, 0x04, 3, 17}, true, ""},
        {nullptr, {0x33, 0x04, 3, 17}, true, ""},
        {"0=0,2=255", {0x33, 0x04, 3, 17}, true, "0=0,2=255"},
        {"x=1,3=0,3a=4,=5,,03=1", {0x33, 0x04, 3, 17}, true, "x=1,3=17,3a=4,=5,,03=17"},
        {"0=0,2=255,3=0", {0x33, 0x04, 9, 17}, false, "0=0,2=255,3=0"},
        {"0=0,2=255,3=0", {0x33, 0x04, 3}, false, "0=0,2=255,3=0"},
    };
    for (const Report& r : reports)
    {
        if (r.sBefore)
            Set(8, "CurrentColor", r.sBefore, kColor);
        else
            Device(8)->SetVariable(kColor, "CurrentColor", nullptr);
        EXPECT_EQ(pNode->HandlePollUpdate_Color_Report(Cmd(r.vectCommand, pNode.get()).get()), r.bResult);
        EXPECT_EQ(Get(8, "CurrentColor", kColor), r.sAfter) << (r.sBefore ? r.sBefore : "absent");
    }
}

// Every prefix of every report reaches its handler under the sanitizers: a prefix shorter than
// the report's minimum changes nothing and is not taken.
TEST_F(ZWaveNodeControlsTest, EveryPrefixOfAReportIsSafe)
{
    const std::vector<std::vector<uint8_t>> reports = {
        {0x2B, 0x01, 0x03, 0x00},           {0x5B, 0x03, 0x01, 0x00, 0x03},
        {0x91, 0x00, 0x1D, 0x0C, 0x02, 0x00}, {0x33, 0x02, 0x1C, 0x00},
        {0x33, 0x04, 0x02, 0x11},
    };
    for (const auto& report : reports)
        for (size_t n = 2; n <= report.size(); ++n)
        {
            BuildNodes(kDevices);
            auto pNode = Remote(29, 0, 4);
            Set(7, "CurrentColor", "2=0", kColor);
            const std::vector<uint8_t> prefix(report.begin(), report.begin() + n);
            auto pCmd = Cmd(prefix, pNode.get());
            const bool bComplete = n == report.size();
            bool bTaken = false;
            switch (report[0])
            {
            case 0x2B: bTaken = pNode->HandlePollUpdate_SceneActivation(pCmd.get()); break;
            case 0x5B:
                bTaken = pNode->HandlePollUpdate_CentralSceneNotification(pCmd.get());
                EXPECT_EQ(pNode->HandlePollUpdate_SceneActivation(pCmd.get()), bComplete);
                break;
            case 0x91: bTaken = pNode->HandlePollUpdate_ManufacturerProprietary(pCmd.get()); break;
            case 0x33:
                bTaken = report[1] == 0x02 ? pNode->HandlePollUpdate_ColorSupported_Report(pCmd.get())
                                           : pNode->HandlePollUpdate_Color_Report(pCmd.get());
                break;
            }
            EXPECT_EQ(bTaken, bComplete) << int(report[0]) << " " << n;
            if (!bComplete)
            {
                EXPECT_EQ(Get(7, "sl_SceneActivated", kSceneController), "(missing)") << n;
                EXPECT_EQ(Get(7, "sl_SceneDeactivated", kSceneController), "(missing)") << n;
                EXPECT_EQ(Get(7, "sl_CentralScene", kSceneController), "(missing)") << n;
                EXPECT_EQ(Get(7, "SupportedColors", kColor), "(missing)") << n;
                EXPECT_EQ(Get(7, "CurrentColor", kColor), "2=0") << n;
            }
        }
}

// The AV control point (generic class 0x03) on device 8, and the IR-style SendCode of any node.
class ZWaveAvControlPointTest : public ZWaveNodeControlsTest
{
protected:
    Outcome Dispatch(HX::ZWaveNode* pNode, const char* sService, const char* sAction,
                     const std::vector<std::pair<std::string, std::string>>& vectArgs)
    {
        return Act(pNode, sService, sAction, vectArgs,
                          [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
                              std::string sText;
                              return p->ReceivedMessage(a, l, sText, nullptr, nullptr);
                          });
    }
    Outcome SendCode(HX::ZWaveNode* pNode, const std::vector<std::pair<std::string, std::string>>& vectArgs)
    {
        return Act(pNode, "urn:domovia-com:serviceId:IrDevice1", "SendCode", vectArgs,
                   [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
                       return p->ReceivedMessage_Send_AV_Code(a, l);
                   });
    }
    // "sequence" byte of a Simple AV Control Set in its wire text.
    static int Sequence(const std::string& sWire) { return std::stoi(sWire.substr(6, 2), nullptr, 16); }
    // The wire text without its sequence byte.
    static std::string WithoutSequence(const std::string& sWire) { return sWire.substr(0, 6) + sWire.substr(9); }
};

TEST_F(ZWaveAvControlPointTest, TheTableHoldsThirteenServicesAndEachAvCommandOnce)
{
    auto pNode = Node(8, 8, 0x03, 0x01);
    ASSERT_STREQ(pNode->GetClassName(), "ZWaveAvControlPoint");
    HX::hxc& services = HX::ZWaveAvControlPoint::m_hxcServices;
    const char* kOrder[] = {"DiscretePower1", "InputSelection1", "MediaNavigation1", "MenuNavigation1", "Misc1",
                            "NumericEntry1", "PIP1", "TogglePower1", "Tuning1", "TV1", "VideoAdjustment1", "Volume1",
                            "WMC1"};
    ASSERT_EQ(services.m_iCount, 13);
    std::vector<int> vectSeen(378, 0);
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ(std::string(services.m_pszNames[i]), std::string("urn:domovia-com:serviceId:") + kOrder[i]);
        auto* pList = static_cast<HX::hxc*>(services.m_pPointers[i]);
        for (int k = 0; k < pList->m_iCount; ++k)
        {
            const int iCommand = pList->m_piExtras[k];
            ASSERT_TRUE(iCommand >= 1 && iCommand <= 377) << pList->m_pszNames[k];
            ++vectSeen[iCommand];
        }
    }
    for (int iCommand = 1; iCommand <= 377; ++iCommand)
        EXPECT_EQ(vectSeen[iCommand], 1) << iCommand;
    // A second AV control point does not build the table again.
    auto pOther = Node(7, 7, 0x03, 0x01);
    EXPECT_EQ(services.m_iCount, 13);

    const std::pair<int, int> kButtons[] = {{1, 39}, {2, 248}, {22, 38}, {23, 0}, {66, 358}, {67, 0},
                                            {71, 0}, {72, 190}, {0, 0},   {73, 0}, {-1, 0}};
    for (const auto& button : kButtons)
        EXPECT_EQ(HX::ZWaveAvControlPoint::ConvertButtonToZWave(button.first), button.second) << button.first;
}

TEST_F(ZWaveAvControlPointTest, ActionsBecomeSimpleAvControlSetsWithRisingSequenceNumbers)
{
    auto pNode = Node(8, 8, 0x03, 0x01);
    Outcome on = Dispatch(pNode.get(), "urn:domovia-com:serviceId:DiscretePower1", "On", {});
    ASSERT_TRUE(on.bResult);
    ASSERT_EQ(on.vectBytes.size(), 1u);
    EXPECT_EQ(WithoutSequence(on.vectBytes[0]), "94 01 00 00 00 00 F8");
    EXPECT_EQ(on.vectNames[0], "avcmd_1");
    Outcome again = Dispatch(pNode.get(), "urn:domovia-com:serviceId:DiscretePower1", "On", {});
    EXPECT_EQ(Sequence(again.vectBytes[0]), (Sequence(on.vectBytes[0]) + 1) % 256);

    struct Case
    {
        const char* sService;
        const char* sAction;
        const char* sWire;
        const char* sName;
    } cases[] = {
        {"urn:domovia-com:serviceId:Volume1", "Up", "94 01 00 00 00 00 03", "avcmd_2"},
        {"urn:domovia-com:serviceId:MenuNavigation1", "Up", "94 01 00 00 00 00 1E", "avcmd_2"},
        {"urn:domovia-com:serviceId:WMC1", "OEM2", "94 01 00 00 00 01 79", "avcmd_13"},
        {"urn:domovia-com:serviceId:Misc1", "LastChannel", "94 01 00 00 00 00 10", "avcmd_0"},
    };
    for (const Case& c : cases)
    {
        Outcome out = Dispatch(pNode.get(), c.sService, c.sAction, {});
        ASSERT_EQ(out.vectBytes.size(), 1u) << c.sAction;
        EXPECT_EQ(WithoutSequence(out.vectBytes[0]), c.sWire) << c.sService;
        EXPECT_EQ(out.vectNames[0], c.sName) << c.sService;
    }

    // Outside the table: logged as unhandled, then answered by the node's own dispatcher.
    const size_t iBefore = LinesWith("ZWaveAvControlPoint::ReceivedMessage serv urn:upnp-org:serviceId:SwitchPower1 action SetTarget unhandled").size();
    Outcome target = Dispatch(pNode.get(), "urn:upnp-org:serviceId:SwitchPower1", "SetTarget",
                              {{"newTargetValue", "1"}});
    EXPECT_EQ(LinesWith("ZWaveAvControlPoint::ReceivedMessage serv urn:upnp-org:serviceId:SwitchPower1 action SetTarget unhandled").size(),
              iBefore + 1);
    EXPECT_EQ(target.Wire(), "20 01 FF");
    // An action name of another service is not taken.
    Outcome wrong = Dispatch(pNode.get(), "urn:domovia-com:serviceId:Volume1", "OEM2", {});
    EXPECT_FALSE(wrong.bResult);
    EXPECT_EQ(wrong.iErrCode, -115);
}

TEST_F(ZWaveAvControlPointTest, SendCodeTurnsButtonsIntoAvCommandsAndProgramsARemotecCodesetFirst)
{
    auto pNode = Node(8, 8, 0x10, 0x01);
    Outcome one = SendCode(pNode.get(), {{"Button", "1"}});
    ASSERT_TRUE(one.bResult);
    EXPECT_EQ(WithoutSequence(one.Wire()), "94 01 00 00 00 00 27");
    EXPECT_EQ(one.vectNames[0], "avcmd_39");
    EXPECT_EQ(one.sJobText, "ZWaveCode#39");
    Outcome two = SendCode(pNode.get(), {{"Button", "72"}});
    EXPECT_EQ(WithoutSequence(two.Wire()), "94 01 00 00 00 00 BE");
    EXPECT_EQ(Sequence(two.vectBytes[0]), (Sequence(one.vectBytes[0]) + 1) % 256);
    for (const char* sButton : {"23", "0", "73", "x"})
    {
        Outcome none = SendCode(pNode.get(), {{"Button", sButton}});
        EXPECT_FALSE(none.bResult) << sButton;
        EXPECT_TRUE(none.vectBytes.empty()) << sButton;
    }
    EXPECT_FALSE(SendCode(pNode.get(), {}).bResult);

    // A Remotec node: the codeset goes to parameters 27, 28 and 29 first, unless it is already in.
    std::vector<std::string> vectQueued;
    m_pManager->m_pInspect = [&](nsJobHandler::Job* pJob) {
        auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(pJob);
        ASSERT_NE(pSend, nullptr);
        vectQueued.push_back(pJob->m_sName.substr(0, pJob->m_sName.find(' ')) + " " + Bytes(pSend->m_pZWaveCommand));
    };
    pNode->m_iManufacturer = 0x5254;
    Set(8, "CodesetProgrammed", "1234", "urn:domovia-com:serviceId:IrDevice1");
    Outcome known = SendCode(pNode.get(), {{"Button", "1"}, {"Codeset", "1234"}});
    EXPECT_TRUE(vectQueued.empty());
    EXPECT_EQ(known.sCallback, "");
    Device(8)->SetVariable("urn:domovia-com:serviceId:IrDevice1", "CodesetProgrammed", nullptr);
    Outcome fresh = SendCode(pNode.get(), {{"Button", "1"}, {"Codeset", "1234"}});
    ASSERT_EQ(vectQueued.size(), 3u);
    EXPECT_EQ(vectQueued[0], "remotec_cfg27 70 04 1B 02 04 D2");
    EXPECT_EQ(vectQueued[1], "remotec_cfg28 70 04 1C 01 FF");
    EXPECT_EQ(vectQueued[2], "remotec_cfg29 70 04 1D 01 01");
    EXPECT_EQ(WithoutSequence(fresh.Wire()), "94 01 00 00 00 00 27");
    EXPECT_EQ(fresh.sCallback, "urn:domovia-com:serviceId:IrDevice1 CodesetProgrammed 1234");
}

TEST_F(ZWaveAvControlPointTest, TheConfigurationStepAsksForTheReportsAndLogsTheSupportedCommands)
{
    auto pNode = Node(8, 8, 0x03, 0x01);
    m_pManager->m_bKeepJobs = true;
    std::list<nsJobHandler::Job*> listJobs;
    auto Reply = [&](const std::string& sName, const std::vector<uint8_t>& vectReply) {
        for (nsJobHandler::Job* pJob : listJobs)
            if (pJob->m_sName.find(sName) != std::string::npos)
                static_cast<HX::ZWJob_SendData*>(pJob)->m_pReplyFrame = Cmd(vectReply, pNode.get()).release();
    };
    auto Clear = [&]() {
        for (nsJobHandler::Job* pJob : m_pManager->m_vectKept)
            delete pJob;
        m_pManager->m_vectKept.clear();
        m_pManager->m_vectQueued.clear();
        listJobs.clear();
    };

    // Without Simple AV Control the step is done after the wake-up part.
    int iStep = 1;
    EXPECT_EQ(pNode->config_SetSpecialConfig(nullptr, listJobs, iStep, false), 1);
    EXPECT_TRUE(m_pManager->m_vectQueued.empty());

    pNode->m_mapCommandClasses_Add(0x94, HX::CommandClass_Plain, nullptr);
    struct Case
    {
        int iReports;
        std::vector<std::vector<uint8_t>> vectMasks;  // one Supported Report per entry
        bool bFailed;
        int iLast;                                    // result of the last call
        const char* sLogged;
    } cases[] = {
        {2, {{0x94, 0x05, 0x01, 0x05}, {0x94, 0x05, 0x02, 0x01}}, false, 1, "supports 1 3 9 "},
        {0, {}, false, 1, nullptr},
        {1, {{0x94, 0x03, 0x01}}, false, 0, "failed to get all reports"},
        {1, {{0x94, 0x05, 0x01, 0x01}}, true, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        Clear();
        iStep = 1;
        ASSERT_EQ(pNode->config_SetSpecialConfig(nullptr, listJobs, iStep, false), 2);
        ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
        EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName.substr(0, 13), "av_rept_get 8");
        EXPECT_FALSE(m_pManager->m_vectQueued[0].m_bForced);
        Reply("av_rept_get 8", {0x94, 0x03, uint8_t(c.iReports)});
        ASSERT_EQ(pNode->config_SetSpecialConfig(nullptr, listJobs, iStep, false), 2);
        ASSERT_EQ(m_pManager->m_vectQueued.size(), size_t(1 + c.iReports));
        for (int r = 1; r <= c.iReports; ++r)
        {
            EXPECT_EQ(m_pManager->m_vectQueued[r].m_sName.substr(0, 19), "av_rept_getrept_" + std::to_string(r) + " 8");
            Reply("av_rept_getrept_" + std::to_string(r), c.vectMasks[r - 1]);
        }
        const size_t iLogged = c.sLogged ? LinesWith(c.sLogged).size() : 0;
        EXPECT_EQ(pNode->config_SetSpecialConfig(nullptr, listJobs, iStep, c.bFailed), c.iLast) << c.iReports;
        if (c.sLogged)
        {
            EXPECT_EQ(LinesWith(c.sLogged).size(), iLogged + 1) << c.sLogged;
        }
    }
    // No report count: the step fails; a failed Get ends it as done.
    Clear();
    iStep = 1;
    ASSERT_EQ(pNode->config_SetSpecialConfig(nullptr, listJobs, iStep, false), 2);
    int iCopy = iStep;
    EXPECT_EQ(pNode->config_SetSpecialConfig(nullptr, listJobs, iCopy, false), 0);
    EXPECT_EQ(pNode->config_SetSpecialConfig(nullptr, listJobs, iStep, true), 1);
    Clear();
}
}  // namespace

}  // namespace hxt_ZWaveNode_Controls_test
