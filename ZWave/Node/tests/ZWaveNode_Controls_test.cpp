// Remotes, scene controllers, covers, barriers, protection, colour and irrigation on nodes made by
// the factory: what each report writes, and the exact bytes, names, job texts and end-of-job
// records each action hands to the send jobs.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Engine/JsonDoc.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "KolderClock.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "ZWave/ZWave.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Manager/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

namespace
{
const char kSceneController[] = "urn:domovia-com:serviceId:SceneController1";
const char kLED[] = "urn:domovia-com:serviceId:SceneControllerLED1";
const char kNetwork[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
const char kWindowCovering[] = "urn:upnp-org:serviceId:WindowCovering1";
const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
const char kProtection[] = "urn:domovia-com:serviceId:Protection1";
const char kColor[] = "urn:domovia-com:serviceId:Color1";
const char kIrrigation[] = "urn:domovia-com:serviceId:Irrigation1";
const char kSchedule[] = "urn:domovia-com:serviceId:Schedule1";

// The network device 1, a remote (device 7) and an actuator (device 8).
const char kDevices[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":7,\"name\":\"Remote\",\"id_parent\":1,\"altid\":\"7\",\"device_file\":\"D_SceneController1.xml\"},"
    "{\"id\":8,\"name\":\"Actuator\",\"id_parent\":1,\"altid\":\"8\",\"device_file\":\"D_WindowCovering1.xml\"}]";

// "cc cc dd dd ..." in upper-case hexadecimal.
std::string Bytes(const HX::ZWaveCommand* p)
{
    std::vector<uint8_t> vect = {p->m_cCommandClass, p->m_cCommand};
    vect.insert(vect.end(), p->m_cData, p->m_cData + p->m_cLength);
    std::string s;
    char ac[4];
    for (uint8_t c : vect)
    {
        snprintf(ac, sizeof(ac), "%02X", c);
        s += (s.empty() ? "" : " ") + std::string(ac);
    }
    return s;
}

// What an action operation produced: each command's bytes and name, its record, the job text.
struct Outcome
{
    bool bResult = false;
    std::vector<std::string> vectBytes;
    std::vector<std::string> vectNames;
    std::string sCallback;  // "service variable value" of the first command's record
    std::string sJobText;
    int iErrCode = 0;
    std::string sErrStr;
    int iRequeue = 0;  // commands kept for a sleeping node's wake-up
    std::string Wire() const
    {
        std::string s;
        for (const std::string& b : vectBytes)
            s += (s.empty() ? "" : " | ") + b;
        return s;
    }
};

class ZWaveNodeControlsTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kDevices);
    }

    // The remote: a controller of the factory (generic 0x01), maker as given.
    std::unique_ptr<HX::ZWaveNode> Remote(int iManufacturer = 0, int iProductType = 0, uint8_t cGroups = 0)
    {
        auto p = Node(7, 7, 0x01, 0x01);
        p->m_iManufacturer = iManufacturer;
        p->m_iProductType = iProductType;
        p->m_cAssociationGroupings = cGroups;
        return p;
    }

    // The command as the link hands it over: class, command, then the parameter bytes.
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> Cmd(const std::vector<uint8_t>& vectCommand, HX::ZWaveNode* pNode)
    {
        std::vector<uint8_t> vect = {0x00, pNode->m_cNodeID, uint8_t(vectCommand.size())};
        vect.insert(vect.end(), vectCommand.begin(), vectCommand.end());
        auto p = std::make_unique<HX::ZW_ApplicationCommandHandler>(m_pManager.get(), "test", 0, 0x04, vect.data(),
                                                                    unsigned(vect.size()));
        p->m_pZWaveNode = pNode;
        return p;
    }

    // Runs one action operation of pNode on an action of sService/sAction with the arguments
    // (pairs of name and value) and frees the commands after reading them.
    template <typename F>
    Outcome Act(HX::ZWaveNode* pNode, const char* sService, const char* sAction,
                const std::vector<std::pair<std::string, std::string>>& vectArguments, F operation)
    {
        std::string sArguments;
        for (const auto& arg : vectArguments)
            sArguments += "<" + arg.first + ">" + arg.second + "</" + arg.first + ">";
        hxtest::ActionRequest request(sService, sAction,
                                      hxtest::ActionRequest::Document(sAction, sService, sArguments).c_str());
        HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        HX::ZWaveNode::ActionJobText().clear();
        Outcome out;
        out.bResult = operation(pNode, &action, list);
        out.sJobText = HX::ZWaveNode::ActionJobText();
        for (auto& pair : list)
        {
            EXPECT_EQ(pair.first, pNode);
            out.vectBytes.push_back(Bytes(pair.second));
            out.vectNames.push_back(pair.second->m_sName);
            out.iRequeue += pair.second->m_bRequeueOnFailure ? 1 : 0;
            if (const HX::ZWaveNode_JobCallBack* pCb = pair.second->m_pZWaveNode_JobCallBack)
            {
                EXPECT_EQ(pCb->m_eCallBackType, HX::ZWaveNode_JobCallBack::cbt_UpdateVariableState);
                if (out.sCallback.empty())
                    out.sCallback = pCb->m_sText1 + " " + pCb->m_sText2 + " " + pCb->m_sText3;
            }
            delete pair.second;
        }
        out.iErrCode = request.ErrCode();
        out.sErrStr = request.ErrStr();
        return out;
    }
};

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
            EXPECT_EQ(out.sErrStr, "ERROR: Level is out of range");
        if (row.bResult)
            EXPECT_EQ(out.sJobText, "scene_ind_7");
        if (!out.vectNames.empty())
            EXPECT_EQ(out.vectNames[0], "");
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

TEST_F(ZWaveNodeControlsTest, IrrigationAndScheduleActions)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        if (a->ActionEquals("Shutoff"))
            return p->ReceivedMessage_Shutoff(a, l);
        if (a->ActionEquals("RemoveSchedule"))
            return p->ReceivedMessage_RemoveSchedule(a, l);
        return p->ReceivedMessage_SetScheduleState(a, l);
    };
    struct Row
    {
        const char* sService;
        const char* sAction;
        std::vector<std::pair<std::string, std::string>> vectArguments;
        bool bResult;
        const char* sWire;
        const char* sNames;
    } rows[] = {
        {kIrrigation, "Shutoff", {{"Duration", "0"}}, true, "6B 12 00", "VALVE_TABLE_SET"},
        {kIrrigation, "Shutoff", {{"Duration", "300"}}, true, "6B 12 2C", "VALVE_TABLE_SET"},
        {kIrrigation, "Shutoff", {}, false, "", ""},
        {kIrrigation, "Shutoff", {{"Duration", "-1"}}, false, "", ""},
        {kIrrigation, "Shutoff", {{"Duration", "10min"}}, false, "", ""},
        {kSchedule, "SetScheduleState", {{"ScheduleId", "1"}, {"ScheduleBlockId", "0"}, {"ScheduleState", "2"}}, true,
         "53 07 01 02 00 | 53 08 00", "SET_SCHEDULE_STATE GET_SCHEDULE_STATE"},
        {kSchedule, "SetScheduleState", {{"ScheduleId", "1"}, {"ScheduleBlockId", "0"}}, false, "", ""},
        {kSchedule, "RemoveSchedule", {{"ScheduleId", "4"}, {"ScheduleBlockId", "1"}}, true, "53 06 04 01", "SCHEDULE_REMOVE"},
        {kSchedule, "RemoveSchedule", {{"ScheduleId", "4"}}, false, "", ""},
        {kSchedule, "RemoveSchedule", {{"ScheduleId", "4"}, {"ScheduleBlockId", ""}}, false, "", ""},
    };
    auto pNode = Node(8, 8, 0x10, 0x01);
    for (const Row& row : rows)
    {
        const Outcome out = Act(pNode.get(), row.sService, row.sAction, row.vectArguments, run);
        std::string sNames;
        for (const std::string& s : out.vectNames)
            sNames += (sNames.empty() ? "" : " ") + s;
        EXPECT_EQ(out.bResult, row.bResult) << row.sAction << " " << row.vectArguments.size();
        EXPECT_EQ(out.Wire(), row.sWire) << row.sAction;
        EXPECT_EQ(sNames, row.sNames);
        EXPECT_EQ(out.sJobText, "");
        EXPECT_EQ(out.iErrCode, 0);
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
}  // namespace

namespace
{
const char kSetpoint[] = "urn:upnp-org:serviceId:TemperatureSetpoint1";
const char kOperatingMode[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";
const char kFan[] = "urn:upnp-org:serviceId:HVAC_FanOperatingMode1";

TEST_F(ZWaveNodeControlsTest, SetpointsInEitherUnit)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        return p->ReceivedMessage_SetHvacSetPoint(a, l);
    };
    struct Row
    {
        bool bFahrenheit;
        const char* sScale;       // TemperatureScale; "" none
        const char* sModeStatus;  // null: absent
        const char* sAutoOffset;  // TemperatureSetpoint1 AutoMode
        const char* sService;
        const char* sValue;
        bool bResult;
        const char* sWire;
        const char* sTarget;
        const char* sAll;
    } rows[] = {
        {true, "", "HeatOn", "", kSetpoint, "21C", true, "43 01 01 09 46", "69.80", "69.80,0.00,34.90"},
        {false, "1,0,2", "HeatOn", "", kSetpoint, "20.5", true, "43 01 01 22 00 CD", "20.50", "20.50,0.00,10.25"},
        {false, "1,0,1", "CoolOn", "", kSetpoint, "20.5", true, "43 01 02 22 00 CD", "20.50", "0.00,20.50,10.25"},
        {false, "0,0,1", "AutoChangeOver", "2", kSetpoint, "21", true, "43 01 02 01 17 | 43 01 01 01 13", "21.00",
         "19.00,23.00,21.00"},
        {false, "0,0,1", nullptr, "", kSetpoint, "21", true, "43 01 02 01 15 | 43 01 0A 01 15 | 43 01 01 01 15", "21.00",
         "21.00,21.00,21.00"},
        {false, "0,0,1", "CoolOn", "", "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat", "18", true, "43 01 01 01 12",
         "18.00", "18.00,0.00,9.00"},
        {false, "0,0,2", "HeatOn", "", kSetpoint, "-5", true, "43 01 01 02 FF FB", "-5.00", "-5.00,0.00,-2.50"},
        {false, "0,0,1", "HeatOn", "", kSetpoint, "300", false, "", "(missing)", "(missing)"},
        {false, "0,0,1", "HeatOn", "", kSetpoint, "nan", false, "", "(missing)", "(missing)"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        m_pEngine->m_pUserData->m_bFahrenheit = row.bFahrenheit;
        auto pNode = Node(8, 8, 0x08, 0x06);
        if (*row.sScale)
            Set(8, "TemperatureScale", row.sScale);
        if (row.sModeStatus)
            Set(8, "ModeStatus", row.sModeStatus, kOperatingMode);
        if (*row.sAutoOffset)
            Set(8, "AutoMode", row.sAutoOffset, kSetpoint);
        const Outcome out = Act(pNode.get(), row.sService, "SetCurrentSetpoint", {{"NewCurrentSetpoint", row.sValue}}, run);
        EXPECT_EQ(out.bResult, row.bResult) << row.sValue;
        EXPECT_EQ(out.Wire(), row.sWire) << row.sValue << " " << row.sScale;
        EXPECT_EQ(Get(8, "SetpointTarget", kSetpoint), row.sTarget) << row.sValue;
        EXPECT_EQ(Get(8, "AllSetpoints", kSetpoint), row.sAll) << row.sValue;
        if (row.bResult)
        {
            EXPECT_EQ(out.sJobText, std::string("ThermSP ") + row.sValue);
            EXPECT_EQ(out.vectNames[0], "LEVEL");
            EXPECT_EQ(out.iRequeue, int(out.vectNames.size()));
        }
        else
            EXPECT_EQ(out.sErrStr, "ERROR: Level is out of range");
    }
}

TEST_F(ZWaveNodeControlsTest, ThermostatModesFanAndEnergy)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        if (a->ActionEquals("SetModeTarget"))
            return p->ReceivedMessage_SetHvacMode(a, l);
        if (a->ActionEquals("SetEnergyModeTarget"))
            return p->ReceivedMessage_SetHvacEnergyMode(a, l);
        return p->ReceivedMessage_SetHvacFanMode(a, l);
    };
    struct Row
    {
        std::vector<uint8_t> vectClasses;
        int iManufacturer;
        int iCategory;
        const char* sAutoMode;  // HVAC_UserOperatingMode1 AutoMode
        const char* sService;
        const char* sAction;
        const char* sArgument;
        const char* sValue;
        const char* sWire;
        const char* sCallback;
        const char* sError;
        const char* sPolled;  // the set-point poll queued, "" none
    } rows[] = {
        {{0x40}, 0, 8, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "CoolOn", "40 01 02",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 ModeStatus CoolOn", "", "autopoll mode 8"},
        {{0x40}, 0, 8, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "Away", "40 01 0D",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 ModeStatus Away", "", ""},
        {{0x40}, 0, 8, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "Off", "40 01 00",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 ModeStatus Off", "", ""},
        {{0x40}, 0, 8, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "Warp", "", "",
         "ERROR: Thermostat does not support this mode", ""},
        {{0x40}, 0, 8, "0", kOperatingMode, "SetModeTarget", "NewModeTarget", "AutoChangeOver", "", "",
         "GET_LANG(thermostat_no_auto,ERROR Thermostat does not support auto)", ""},
        {{}, 0, 5, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "HeatOn", "", "",
         "ERROR: Thermostat is not configured. Please setup thermostat and try again.", ""},
        {{}, 2, 5, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "Off", "46 06 01 7A",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 ModeStatus Off", "", ""},
        {{0x44}, 0, 5, "", kFan, "SetMode", "NewMode", "Circulate", "44 01 00",
         "urn:upnp-org:serviceId:HVAC_FanOperatingMode1 Mode Auto", "", ""},
        {{0x44}, 0, 5, "", kFan, "SetMode", "NewMode", "PeriodicOn", "44 01 06",
         "urn:upnp-org:serviceId:HVAC_FanOperatingMode1 Mode PeriodicOn", "", ""},
        {{}, 0x39, 5, "", kOperatingMode, "SetEnergyModeTarget", "NewModeTarget", "Normal", "20 01 FF",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 EnergyModeStatus Normal", "", ""},
        {{}, 0x8B, 5, "", kOperatingMode, "SetEnergyModeTarget", "NewModeTarget", "EnergySavingsMode", "20 01 00",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 EnergyModeStatus EnergySavingsMode", "", ""},
        {{}, 0x10, 5, "", kOperatingMode, "SetEnergyModeTarget", "NewModeTarget", "Eco", "", "",
         "ERROR: Thermostat does not support this mode", ""},
        {{}, 0x77, 5, "", kOperatingMode, "SetEnergyModeTarget", "NewModeTarget", "Normal", "", "",
         "ERROR: Thermostat does not support this mode", ""},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        m_pManager->m_vectQueued.clear();
        Device(8)->m_iCategory_Num = row.iCategory;
        Set(8, "AllSetpoints", "20,24,22", kSetpoint);
        if (*row.sAutoMode)
            Set(8, "AutoMode", row.sAutoMode, kOperatingMode);
        auto pNode = Node(8, 8, 0x08, 0x06);
        pNode->m_iManufacturer = row.iManufacturer;
        for (uint8_t c : row.vectClasses)
            pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        const Outcome out = Act(pNode.get(), row.sService, row.sAction, {{row.sArgument, row.sValue}}, run);
        EXPECT_EQ(out.bResult, *row.sError == 0) << row.sValue;
        EXPECT_EQ(out.Wire(), row.sWire) << row.sValue;
        EXPECT_EQ(out.sCallback, row.sCallback) << row.sValue;
        EXPECT_EQ(out.sErrStr, row.sError) << row.sValue;
        if (*row.sError)
            EXPECT_EQ(out.iErrCode, -911);
        std::string sPolled;
        for (const auto& q : m_pManager->m_vectQueued)
            sPolled += q.m_sName.substr(0, q.m_sName.find(" N:"));
        EXPECT_EQ(sPolled, row.sPolled) << row.sValue;
        if (std::string(row.sPolled) == "autopoll mode 8")
            EXPECT_EQ(Get(8, "CurrentSetpoint", kSetpoint), "24");
    }
}

TEST_F(ZWaveNodeControlsTest, ThermostatReports)
{
    auto pNode = Node(8, 8, 0x08, 0x06);
    const char kState[] = "urn:domovia-com:serviceId:HVAC_OperatingState1";
    struct Row
    {
        std::vector<uint8_t> vectCommand;
        const char* sService;
        const char* sVariable;
        const char* sValue;
    } rows[] = {
        {{0x40, 0x03, 7}, kOperatingMode, "ModeStatus", "AutoChangeOver"},
        {{0x40, 0x03, 13}, kOperatingMode, "ModeStatus", "AutoChangeOver"},
        {{0x40, 0x03, 11}, kOperatingMode, "ModeStatus", "EconomyHeatOn"},
        {{0x42, 0x03, 1}, kState, "ModeState", "Heating"},
        {{0x42, 0x03, 9}, kState, "ModeState", "Heating"},
        {{0x42, 0x03, 6}, kState, "ModeStateForEnergy", "1"},
        {{0x43, 0x05, 0x86, 0x24}, zwtest::kZWaveDevice, "SetPointInfo", "H1,C1,F1,AC,AH,"},
        {{0x43, 0x05, 0x02}, zwtest::kZWaveDevice, "SetPointInfo", "H1,"},
        {{0x44, 0x03, 6}, kFan, "Mode", "PeriodicOn"},
        {{0x44, 0x03, 2}, kFan, "Mode", "PeriodicOn"},
    };
    for (const Row& row : rows)
    {
        auto pCmd = Cmd(row.vectCommand, pNode.get());
        bool b = false;
        switch (row.vectCommand[0])
        {
        case 0x40: b = pNode->HandlePollUpdate_ThermostatModeReport(pCmd.get()); break;
        case 0x42: b = pNode->HandlePollUpdate_ThermostatStateReport(pCmd.get()); break;
        case 0x43: b = pNode->HandlePollUpdate_ThermostatSetpointSupportedReport(pCmd.get()); break;
        case 0x44: b = pNode->HandlePollUpdate_ThermostatFanReport(pCmd.get()); break;
        }
        EXPECT_TRUE(b);
        EXPECT_EQ(Get(8, row.sVariable, row.sService), row.sValue) << int(row.vectCommand[2]);
    }
    // Mode 7 asked for the auto changeover set point; the repeated mode asked for nothing.
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 2u);
    for (const std::vector<uint8_t>& v : std::vector<std::vector<uint8_t>>{{0x40, 0x03}, {0x42, 0x03}, {0x43, 0x05}, {0x44, 0x03}, {0x46, 0x08, 1}})
    {
        auto pCmd = Cmd(v, pNode.get());
        EXPECT_FALSE(v[0] == 0x40   ? pNode->HandlePollUpdate_ThermostatModeReport(pCmd.get())
                     : v[0] == 0x42 ? pNode->HandlePollUpdate_ThermostatStateReport(pCmd.get())
                     : v[0] == 0x43 ? pNode->HandlePollUpdate_ThermostatSetpointSupportedReport(pCmd.get())
                     : v[0] == 0x44 ? pNode->HandlePollUpdate_ThermostatFanReport(pCmd.get())
                                    : pNode->HandlePollUpdate_ClimateScheduleOverride(pCmd.get()));
    }

    // The schedule override of maker 2's thermostats switches them, reversed by ReverseOnOff.
    Device(8)->m_iCategory_Num = 5;
    pNode->m_iManufacturer = 2;
    EXPECT_TRUE(pNode->HandlePollUpdate_ClimateScheduleOverride(Cmd({0x46, 0x08, 1, 0x7A}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Status", kSwitchPower), "0");
    pNode->m_bReverseOnOff = true;
    EXPECT_TRUE(pNode->HandlePollUpdate_ClimateScheduleOverride(Cmd({0x46, 0x08, 1, 0x7A}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Status", kSwitchPower), "1");

    // A set point reaching the node: heating shown as the current one while heating.
    Set(8, "ModeStatus", "HeatOn", kOperatingMode);
    pNode->ThermostatSPChange(1, 19.5, 1);
    EXPECT_EQ(Get(8, "CurrentSetpoint", "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat"), "19.5");
    EXPECT_EQ(Get(8, "CurrentSetpoint", kSetpoint), "19.5");
    pNode->ThermostatSPChange(2, 25, -1);
    EXPECT_EQ(Get(8, "CurrentSetpoint", "urn:upnp-org:serviceId:TemperatureSetpoint1_Cool"), "25");
    EXPECT_EQ(Get(8, "CurrentSetpoint", kSetpoint), "19.5");
    EXPECT_EQ(Get(8, "AllSetpoints", kSetpoint), "19.500000,25.000000,0.000000");
}
}  // namespace

#include "ZWave/Node/UserCodeInfo.h"

namespace
{
const char kSecurity[] = "urn:domovia-com:serviceId:SecuritySensor1";
const char kLock[] = "urn:domovia-com:serviceId:DoorLock1";
const char kEnergy[] = "urn:domovia-com:serviceId:EnergyMetering1";

TEST_F(ZWaveNodeControlsTest, AlarmRuleLists)
{
    auto pNode = Node(8, 8, 0x20, 0x01);
    struct V1
    {
        const char* sTypes;
        int iType, iLevel;
        bool bMatched, bTrip, bIgnore, bUpdate;
        const char* sCode;
    } v1[] = {
        {"", 2, 0xFF, false, true, false, true, ""},
        {"", 2, 0x00, false, false, false, true, ""},
        {"XX:FF:GENERIC:1", 2, 0x00, true, false, false, true, "GENERIC"},
        {"XX:FF:GENERIC:2", 2, 0xFF, true, true, true, false, "GENERIC"},
        {"XX:FF:GENERIC:0", 2, 0xFF, true, true, false, false, "GENERIC"},
        {"05:FF:GENERIC:1", 2, 0xFF, false, true, false, true, ""},
        {"01-03:10-20,!0:RANGE:1;XX:FF:ANY:1", 3, 0x15, true, true, false, true, "RANGE"},
        {"01-03:10-20:RANGE:1;XX:FF:ANY:1", 4, 0xFF, true, true, false, true, "ANY"},
    };
    for (const V1& row : v1)
    {
        std::string sCode;
        bool bTrip = true, bIgnore = true, bUpdate = false;
        EXPECT_EQ(pNode->GetCodeAndTripValue(row.sTypes, row.iType, row.iLevel, sCode, bTrip, bIgnore, bUpdate), row.bMatched)
            << row.sTypes;
        EXPECT_EQ(bTrip, row.bTrip) << row.sTypes;
        EXPECT_EQ(bIgnore, row.bIgnore) << row.sTypes;
        EXPECT_EQ(bUpdate, row.bUpdate) << row.sTypes;
        EXPECT_EQ(sCode, row.sCode) << row.sTypes;
    }
    struct V2
    {
        const char* sTypes;
        std::vector<uint8_t> vectParams;  // v1 type, v1 level, source, status, type, event, ...
        bool bMatched, bTrip, bIgnore, bUpdate;
        const char* sCode;
    } v2[] = {
        {"XX:XX:XX:06:16:DOOR:1", {0, 0, 0, 0xFF, 6, 0x16, 0}, true, true, false, true, "DOOR"},
        {"XX:XX:XX:06:17:DOOR:0", {0, 0, 0, 0xFF, 6, 0x17, 0}, true, false, false, true, "DOOR"},
        {"XX:XX:XX:06:XX:ANY:X", {0, 0, 0, 0xFF, 6, 0x02, 0}, true, true, true, false, "ANY"},
        {"XX:XX:XX:06:XX:ANY:C", {0, 0, 0, 0xFF, 6, 0x02, 0}, true, true, false, false, "ANY"},
        {"XX:XX:XX:06:XX:ANY:1x", {0, 0, 0, 0xFF, 6, 0x02, 0}, true, true, false, true, "ANY"},
        {"XX:XX:XX:06:XX:E::;XX:XX:XX:06:XX:Q:Z;XX:XX:XX:06:XX:OK:0", {0, 0, 0, 0xFF, 6, 2, 0}, true, false, false, true, "OK"},
        {"XX:XX:XX:07:XX:T:1", {0, 0, 0, 0xFF, 6, 2, 0}, false, true, false, true, ""},
        {"XX:XX:XX:06:XX:T:1", {0, 0, 0, 0xFF, 6}, false, true, false, true, ""},
        {"", {0, 0, 0, 0xFF, 6, 2, 0}, false, true, false, true, ""},
    };
    for (const V2& row : v2)
    {
        std::string sCode;
        bool bTrip = true, bIgnore = true, bUpdate = false;
        EXPECT_EQ(pNode->GetCodeAndTripValueV2(row.sTypes, row.vectParams.data(), int(row.vectParams.size()), sCode, bTrip,
                                               bIgnore, bUpdate),
                  row.bMatched)
            << row.sTypes;
        EXPECT_EQ(bTrip, row.bTrip) << row.sTypes;
        EXPECT_EQ(bIgnore, row.bIgnore) << row.sTypes;
        EXPECT_EQ(bUpdate, row.bUpdate) << row.sTypes;
        if (row.bMatched)
            EXPECT_EQ(sCode, row.sCode) << row.sTypes;
    }
    EXPECT_EQ(LinesWith("ZWaveNode::GetCodeAndTripValueV2 TripValue empty").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveNode::GetCodeAndTripValueV2 TripValue unkown value Z").size(), 1u);
}

TEST_F(ZWaveNodeControlsTest, AlarmAndNotificationReports)
{
    const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
    struct Row
    {
        const char* sCase;
        std::vector<std::pair<std::string, std::string>> vectSet;  // "service|variable", value
        int iVersion;
        std::vector<uint8_t> vectCommand;
        bool bResult;
        std::vector<std::pair<std::string, std::string>> vectExpected;  // "service|variable", value
    } rows[] = {
        {"v1 level FF", {}, 1, {0x71, 0x05, 2, 0xFF}, true, {{"S|Tripped", "1"}, {"H|sl_Alarm", "(missing)"}}},
        {"v1 level 0", {{"S|Tripped", "1"}}, 1, {0x71, 0x05, 2, 0x00}, true, {{"S|Tripped", "0"}}},
        {"rule GENERIC", {{"H|AlarmTypes", "XX:FF:GENERIC:1"}, {"S|Tripped", "1"}}, 1, {0x71, 0x05, 2, 0x00}, true,
         {{"S|Tripped", "0"}, {"H|sl_Alarm", "GENERIC"}}},
        {"rule ignore", {{"H|AlarmTypes", "XX:FF:GENERIC:2"}}, 1, {0x71, 0x05, 2, 0xFF}, true,
         {{"S|Tripped", "(missing)"}, {"H|sl_Alarm", "(missing)"}}},
        {"no rule trips at FF", {{"H|AlarmTypes", "05:FF:GENERIC:1"}}, 1, {0x71, 0x05, 2, 0xFF}, true, {{"S|Tripped", "1"}}},
        {"no rule all clear", {{"H|AlarmTypes", "05:FF:GENERIC:1"}, {"S|Tripped", "1"}}, 1, {0x71, 0x05, 2, 0x00}, true, {{"S|Tripped", "0"}}},
        {"other class", {{"H|UsingClass", "37"}}, 1, {0x71, 0x05, 2, 0xFF}, false, {{"S|Tripped", "(missing)"}}},
        {"short", {}, 1, {0x71, 0x05, 2}, false, {{"S|Tripped", "(missing)"}}},
        {"empty", {}, 1, {0x71, 0x05}, false, {{"S|Tripped", "(missing)"}}},
        {"v2 rule", {{"Z|AlarmTypesV2", "XX:XX:XX:05:XX:LEAK:1"}}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 5, 2, 0}, true,
         {{"S|Tripped", "1"}, {"H|sl_Alarm", "LEAK"}}},
        {"smoke", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 1, 2, 0}, false, {{"S|Tripped", "1"}, {"H|sl_Alarm", "SMOKE"}}},
        {"smoke test", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 1, 3, 0}, false, {{"S|Tripped", "1"}}},
        {"co clear", {{"S|Tripped", "1"}}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 2, 0, 0}, false, {{"S|Tripped", "0"}, {"H|sl_Alarm", "CO"}}},
        {"water 5", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 5, 5, 0}, false, {{"S|Tripped", "(missing)"}, {"H|sl_Alarm", "(missing)"}}},
        {"door open", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 22, 0}, false, {{"S|Tripped", "1"}}},
        {"door closed", {{"S|Tripped", "1"}}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 23, 0}, false, {{"S|Tripped", "0"}}},
        {"jammed", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 11, 0}, false, {{"L|sl_LockFailure", "1"}}},
        {"bad pin", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 16, 0}, false, {{"L|sl_PinFailed", "1"}}},
        {"keypad user", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03, 3}, false,
         {{"L|sl_UserCode", "UserID=\"3\" UserName=\"Ann\""}, {"L|Status", "0"}}},
        {"keypad cut short", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03}, false,
         {{"L|sl_UserCode", "(missing)"}}},
        {"locked by Ann", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 1, 1, 3}, false,
         {{"L|Status", "1"}, {"L|sl_LockButton", "1"}, {"L|sl_UserCodeLocked", "UserID=\"3\" UserName=\"Ann\""}}},
        {"unlocked, user cut off", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 2, 1}, false,
         {{"L|Status", "0"}, {"L|sl_UserCode", "(missing)"}}},
        {"tamper v2 level", {}, 2, {0x71, 0x05, 0, 0xFF, 0, 0xFF, 7, 2, 0}, false, {{"S|Tripped", "1"}}},
        {"tamper v3 event 0", {{"S|Tripped", "1"}}, 3, {0x71, 0x05, 0, 0xFF, 0, 0xFF, 7, 0, 0}, false, {{"S|Tripped", "0"}}},
        {"supported", {}, 3, {0x71, 0x08, 0x82, 0x46, 0x00}, true, {{"Z|AlarmType", "0x1,0x2,0x6,"}, {"Z|AlarmVersion", "1,2"}}},
        {"supported cut", {}, 3, {0x71, 0x08, 0x82, 0x46}, true, {{"Z|AlarmType", "0x1,0x2,0x6,"}}},
    };
    auto service = [&](const std::string& s) {
        switch (s[0])
        {
        case 'S': return kSecurity;
        case 'H': return kHa;
        case 'L': return kLock;
        default: return zwtest::kZWaveDevice;
        }
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        Set(8, "IgnoreTripTime", "0", kSecurity);  // no filter time between the preset and the report
        for (const auto& v : row.vectSet)
            Set(8, v.first.substr(2).c_str(), v.second.c_str(), service(v.first));
        auto pNode = Node(8, 8, 0x20, 0x01);
        pNode->m_mapCommandClasses_Add(0x71, HX::CommandClass_Plain, nullptr)->m_cVersion = uint8_t(row.iVersion);
        auto* pCode = new HX::UserCodeInfo(pNode.get(), 3, HX::UserCodeInfo::CodeActive_1, "", "", false, 3);
        pCode->m_sName = "Ann";
        pNode->m_mapUserCodeInfo[3] = pCode;
        EXPECT_EQ(pNode->HandlePollUpdate_Alarm(Cmd(row.vectCommand, pNode.get()).get()), row.bResult) << row.sCase;
        for (const auto& v : row.vectExpected)
            EXPECT_EQ(Get(8, v.first.substr(2).c_str(), service(v.first)), v.second) << row.sCase << " " << v.first;
    }
    EXPECT_EQ(LinesWith("TEST SMOKE ALARM, it will Auto Untrip in 5 s").size(), 1u);
    EXPECT_FALSE(LinesWith("User Ann entered").empty());  // the lock's device message

    // The lock names a slot: a code elsewhere whose sequence number happens to equal it is not
    // the one entered.
    for (int iEvent : {1, 6})
    {
        BuildNodes(kDevices);
        auto pLock = Node(8, 8, 0x20, 0x01);
        pLock->m_mapCommandClasses_Add(0x71, HX::CommandClass_Plain, nullptr)->m_cVersion = 3;
        pLock->m_mapUserCodeInfo[2] = new HX::UserCodeInfo(pLock.get(), 2, HX::UserCodeInfo::CodeActive_1, "", "Bob", false, 3);
        pLock->m_mapUserCodeInfo[3] = new HX::UserCodeInfo(pLock.get(), 3, HX::UserCodeInfo::CodeActive_1, "", "Ann", false, 9);
        const std::vector<uint8_t> report = iEvent == 1 ? std::vector<uint8_t>{0x71, 0x05, 0, 0, 0, 0xFF, 6, 1, 1, 3}
                                                        : std::vector<uint8_t>{0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03, 3};
        pLock->HandlePollUpdate_Alarm(Cmd(report, pLock.get()).get());
        EXPECT_EQ(Get(8, iEvent == 1 ? "sl_UserCodeLocked" : "sl_UserCode", kLock), "UserID=\"3\" UserName=\"Ann\"") << iEvent;
    }
    EXPECT_TRUE(LinesWith("User Bob entered").empty());

    // A new user code is read back from the lock.
    BuildNodes(kDevices);
    m_pManager->m_vectQueued.clear();
    auto pLock = Node(8, 8, 0x40, 0x03);
    EXPECT_FALSE(pLock->HandlePollUpdate_Alarm(Cmd({0x71, 0x05, 0, 4, 0, 0xFF, 6, 14, 0}, pLock.get()).get()));
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName.substr(0, 18), "users_code_not 4.8");

    // Two tamper reports 10 s apart count once.
    auto pSensor = Node(8, 8, 0x20, 0x01);
    pSensor->HandlePollUpdate_Alarm(Cmd({0x71, 0x05, 0, 0, 0, 0xFF, 7, 3, 0}, pSensor.get()).get());
    EXPECT_EQ(Get(8, "LastTamper", kSecurity), std::to_string(kNow));
    KolderClock::Freeze(kNow + 10);
    Set(8, "sl_TamperAlarm", "0", kHa);
    pSensor->HandlePollUpdate_Alarm(Cmd({0x71, 0x05, 0, 0, 0, 0xFF, 7, 3, 0}, pSensor.get()).get());
    EXPECT_EQ(Get(8, "LastTamper", kSecurity), std::to_string(kNow));
    EXPECT_EQ(Get(8, "sl_TamperAlarm", kHa), "0");
}

TEST_F(ZWaveNodeControlsTest, SensorAlarmBatteryAndArming)
{
    const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
    auto pNode = Node(8, 8, 0x20, 0x01);
    // Battery levels in turn.
    EXPECT_TRUE(pNode->HandlePollUpdate_BatteryReport(Cmd({0x80, 0x03, 50}, pNode.get()).get()));
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_BatteryReport stray node 8").size(), 1u);
    EXPECT_EQ(Get(8, "BatteryLevel", kHa), "(missing)");
    pNode->m_mapCommandClasses_Add(0x80, HX::CommandClass_Plain, nullptr);
    Set(8, "sl_BatteryAlarm", "0", kHa);
    struct Battery
    {
        uint8_t cLevel;
        const char* sLevel;
        const char* sAlarm;
    } levels[] = {{50, "50", "0"}, {20, "20", "25"}, {5, "5", "10"}, {30, "30", "10"}, {60, "60", "0"}, {0xFF, "1", "10"}};
    for (const Battery& b : levels)
    {
        EXPECT_TRUE(pNode->HandlePollUpdate_BatteryReport(Cmd({0x80, 0x03, b.cLevel}, pNode.get()).get()));
        EXPECT_EQ(Get(8, "BatteryLevel", kHa), b.sLevel);
        EXPECT_EQ(Get(8, "sl_BatteryAlarm", kHa), b.sAlarm) << int(b.cLevel);
    }
    EXPECT_EQ(pNode->m_tLastBatteryReport, kNow);
    EXPECT_FALSE(pNode->HandlePollUpdate_BatteryReport(Cmd({0x80, 0x03}, pNode.get()).get()));

    // Sensor Alarm: the trip type filter, and maker 0x010F's tamper within 16 s.
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 1, 0xFF, 0, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Tripped", kSecurity), "1");
    EXPECT_EQ(Get(8, "LastTripType", kSecurity), "1");
    Set(8, "TripType", "2", kSecurity);
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 1, 0x00, 0, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Tripped", kSecurity), "1");
    EXPECT_FALSE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 1, 0x00, 0}, pNode.get()).get()));
    pNode->m_iManufacturer = 0x010F;
    Set(8, "LastTamper", std::to_string(kNow - 10).c_str(), kSecurity);
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 0, 0xFF, 0, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "sl_TamperAlarm", kHa), "(missing)");
    KolderClock::Freeze(kNow + 20);
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 0, 0xFF, 0, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "sl_TamperAlarm", kHa), "1");

    auto arm = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        return p->ReceivedMessage_SetArmed(a, l);
    };
    EXPECT_TRUE(Act(pNode.get(), kSecurity, "SetArmed", {{"newArmedValue", "7"}}, arm).bResult);
    EXPECT_EQ(Get(8, "Armed", kSecurity), "1");
    EXPECT_TRUE(Act(pNode.get(), kSecurity, "SetArmed", {{"newArmedValue", "0"}}, arm).bResult);
    EXPECT_EQ(Get(8, "Armed", kSecurity), "0");
    EXPECT_FALSE(Act(pNode.get(), kSecurity, "SetArmed", {}, arm).bResult);
}

TEST_F(ZWaveNodeControlsTest, MeterReportsAndReset)
{
    auto pNode = Node(8, 8, 0x31, 0x01);
    EXPECT_TRUE(pNode->HandlePollUpdate_MeterSupportedReport(Cmd({0x32, 0x04, 0xA1, 0x05}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "MeterType"), "1");
    EXPECT_EQ(Get(8, "MeterScale"), "5");
    EXPECT_TRUE(pNode->HandlePollUpdate_MeterPulseReport(Cmd({0x35, 0x05, 0x00, 0x01, 0x00, 0x02}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Pulse", kEnergy), "65538");
    EXPECT_FALSE(pNode->HandlePollUpdate_MeterPulseReport(Cmd({0x35, 0x05, 0x00, 0x01, 0x00}, pNode.get()).get()));

    // Header of 12 bytes, then groups of precision/scale and four value bytes.
    std::vector<uint8_t> table = {0x3D, 0x0D, 0, 0x01, 1, 2, 3, 0x07, 0xE6, 12, 14, 10, 30, 0};
    for (const std::vector<uint8_t>& g : std::vector<std::vector<uint8_t>>{{0x40, 0x00, 0x01, 0xE2, 0x40}, {0x67, 0, 0, 0x05, 0xDC}})
        table.insert(table.end(), g.begin(), g.end());
    table.push_back(0x11);  // a partial group is not read
    EXPECT_TRUE(pNode->HandlePollUpdate_MeterTblMonitorReport(Cmd(table, pNode.get()).get()));
    EXPECT_EQ(Get(8, "KWH", kEnergy), "1234.56");
    EXPECT_EQ(Get(8, "KWHReading", kEnergy), std::to_string(kNow));
    EXPECT_EQ(Get(8, "Watts", kEnergy), "1500.000");
    EXPECT_EQ(Get(8, "ActualUsage", kEnergy), "1");
    Set(8, "KWH", "none", kEnergy);
    table[3] = 0x02;  // rate type 2
    EXPECT_TRUE(pNode->HandlePollUpdate_MeterTblMonitorReport(Cmd(table, pNode.get()).get()));
    EXPECT_EQ(Get(8, "KWH", kEnergy), "none");
    for (size_t n = 2; n < 19; ++n)
        EXPECT_FALSE(pNode->HandlePollUpdate_MeterTblMonitorReport(
            Cmd(std::vector<uint8_t>(table.begin(), table.begin() + n), pNode.get()).get()));

    auto reset = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        return p->ReceivedMessage_ResetKwh(a, l);
    };
    pNode->m_mapCommandClasses_Add(0x32, HX::CommandClass_Plain, nullptr)->m_cVersion = 1;
    Outcome out = Act(pNode.get(), kEnergy, "ResetKWH", {}, reset);
    EXPECT_FALSE(out.bResult);
    EXPECT_EQ(out.iErrCode, -911);
    EXPECT_EQ(out.sErrStr, "ERROR: meter2 not supported");
    EXPECT_EQ(out.Wire(), "");
    pNode->m_mapCommandClasses_Find(0x32)->m_cVersion = 2;
    HX::NodeCommandList list;
    hxtest::ActionRequest request(kEnergy, "ResetKWH", nullptr);
    HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
    ASSERT_TRUE(pNode->ReceivedMessage_ResetKwh(&action, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Bytes(list.front().second), "32 05");
    EXPECT_EQ(Bytes(list.back().second), "32 01 00");
    EXPECT_EQ(list.back().second->m_sName, "RESETKWH");
    ASSERT_NE(list.back().second->m_pZWaveNode_JobCallBack, nullptr);
    EXPECT_EQ(list.back().second->m_pZWaveNode_JobCallBack->m_eCallBackType, HX::ZWaveNode_JobCallBack::cbt_ResetKwh);
    EXPECT_EQ(HX::ZWaveNode::ActionJobText(), "ResetKwh");
    for (auto& pair : list)
        delete pair.second;
}
}  // namespace

namespace
{
// Every prefix of the sensor, alarm, battery, meter and thermostat reports reaches its handler
// under the sanitizers; none reads past its end.
TEST_F(ZWaveNodeControlsTest, EveryPrefixOfASensorOrThermostatReportIsSafe)
{
    std::vector<uint8_t> table = {0x3D, 0x0D, 0, 0x01, 1, 2, 3, 0x07, 0xE6, 12, 14, 10, 30, 0, 0x40, 0x00, 0x01, 0xE2, 0x40};
    const std::vector<std::vector<uint8_t>> reports = {
        {0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03, 3},
        {0x71, 0x05, 0, 0, 0, 0xFF, 6, 1, 1, 3},
        {0x71, 0x05, 0, 0xFF, 0, 0xFF, 7, 3, 0},
        {0x71, 0x08, 0x83, 0x46, 0x00, 0x01},
        {0x9C, 0x02, 8, 0, 0xFF, 0, 0},
        {0x80, 0x03, 0x20},
        {0x32, 0x04, 0xA1, 0x05},
        {0x35, 0x05, 0, 1, 0, 2},
        table,
        {0x40, 0x03, 0x01},
        {0x42, 0x03, 0x01},
        {0x43, 0x05, 0x86, 0x24},
        {0x44, 0x03, 0x06},
        {0x46, 0x08, 0x01, 0x7A},
    };
    for (const auto& report : reports)
        for (size_t n = 2; n <= report.size(); ++n)
        {
            auto pNode = Node(8, 8, 0x08, 0x06);
            pNode->m_mapCommandClasses_Add(0x80, HX::CommandClass_Plain, nullptr);
            pNode->m_iManufacturer = report[0] == 0x9C ? 0x010F : 2;
            auto pCmd = Cmd(std::vector<uint8_t>(report.begin(), report.begin() + n), pNode.get());
            switch (report[0])
            {
            case 0x71: pNode->HandlePollUpdate_Alarm(pCmd.get()); break;
            case 0x9C: pNode->HandlePollUpdate_Sensor_Alarm_Report(pCmd.get()); break;
            case 0x80: pNode->HandlePollUpdate_BatteryReport(pCmd.get()); break;
            case 0x32: pNode->HandlePollUpdate_MeterSupportedReport(pCmd.get()); break;
            case 0x35: pNode->HandlePollUpdate_MeterPulseReport(pCmd.get()); break;
            case 0x3D: pNode->HandlePollUpdate_MeterTblMonitorReport(pCmd.get()); break;
            case 0x40: pNode->HandlePollUpdate_ThermostatModeReport(pCmd.get()); break;
            case 0x42: pNode->HandlePollUpdate_ThermostatStateReport(pCmd.get()); break;
            case 0x43: pNode->HandlePollUpdate_ThermostatSetpointSupportedReport(pCmd.get()); break;
            case 0x44: pNode->HandlePollUpdate_ThermostatFanReport(pCmd.get()); break;
            case 0x46: pNode->HandlePollUpdate_ClimateScheduleOverride(pCmd.get()); break;
            }
        }
}
}  // namespace

namespace
{
// The schedule and irrigation objects of the actuator's JSON node.
class ZWaveNodeSchedulesTest : public ZWaveNodeControlsTest
{
protected:
    // Hands each report (class, command, parameters) to the node's report dispatcher.
    void Feed(HX::ZWaveNode* pNode, const std::vector<std::vector<uint8_t>>& vectReports)
    {
        for (const auto& report : vectReports)
        {
            auto pCmd = Cmd(report, pNode);
            bool bHandled = false;
            pNode->HandlePollUpdate(pCmd.get(), &bHandled);
        }
    }

    // The member's JSON text; "(none)" when the node has no such member.
    std::string Member(const char* sName)
    {
        json_object* p = HX::JsonDoc::Get(sName, Device(8)->m_pJson_UserData, false);
        return p ? json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN) : "(none)";
    }

    // Whether the member equals the JSON text sExpected, members in any order.
    ::testing::AssertionResult MemberIs(const char* sName, const char* sExpected)
    {
        HX::JsonDoc expected(sExpected);
        json_object* p = HX::JsonDoc::Get(sName, Device(8)->m_pJson_UserData, false);
        if (expected.m_pRoot && p && json_object_equal(expected.m_pRoot, p))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << sName << " is " << Member(sName) << ", expected " << sExpected;
    }
};

const std::vector<uint8_t> kScheduleReport = {0x53, 0x05, 0x03, 0x01, 0x18, 0x05, 0x0A, 0x02, 0x47,
                                              0x1E, 0x00, 0x3C, 0x00, 0x01, 0x03, 0x25, 0x01, 0xFF};

TEST_F(ZWaveNodeSchedulesTest, ReportsWriteTheJsonNodeFieldByField)
{
    struct Row
    {
        std::vector<std::vector<uint8_t>> vectReports;
        const char* sMember;
        const char* sExpected;
    } rows[] = {
        {{{0x53, 0x02, 0x04, 0xC5, 0x01, 0x25, 0x03, 0x81, 0x02, 0x03, 0x07}},
         "schedule",
         R"({"schedule_supported":{"number_of_schedule_ids":4,"number_of_supported_schedule_blocks":3,
             "schedule_block_7":{"start_time_support":5,"fall_back_support":true,"enable_disable_support":true,
             "number_of_supported_cc":1,"supported_cc_1":{"cc_id":37,"supported_command":3},
             "supported_override_types":1,"override_support":true,"schedule_id_block":2}}})"},
        // No class list: the override byte is p[3].
        {{{0x53, 0x02, 0x02, 0x00, 0xFF, 0x83, 0x01, 0x02, 0x09}},
         "schedule",
         R"({"schedule_supported":{"number_of_schedule_ids":2,"number_of_supported_schedule_blocks":2,
             "schedule_block_9":{"start_time_support":0,"fall_back_support":false,"enable_disable_support":false,
             "number_of_supported_cc":255,"supported_override_types":3,"override_support":true,"schedule_id_block":1}}})"},
        {{kScheduleReport},
         "schedule",
         R"({"schedule_info":{"schedule_block_1":{"schedule_3":{"start_year":24,"start_month":5,"aid_ro":0,
             "start_day_of_month":10,"recurrence_mode":0,"aid_ro_ctl":0,"start_weekday":2,"start_hour":7,
             "duration_type":2,"start_minute":30,"relative":0,"duration":60,"report_to_follow":0,
             "number_of_cmd_to_follow":1,"commands":[{"cmd_length":3,"cmd_class_id":37,"cmd_id":1,"cmd_params":[255]}]}}}})"},
        // The second report replaces the schedule whole: its commands are gone.
        {{kScheduleReport, {0x53, 0x05, 0x03, 0x01, 0x19, 0x05, 0x0A, 0x02, 0x47, 0x5E, 0x00, 0x3C, 0x00, 0x00}},
         "schedule",
         R"({"schedule_info":{"schedule_block_1":{"schedule_3":{"start_year":25,"start_month":5,"aid_ro":0,
             "start_day_of_month":10,"recurrence_mode":0,"aid_ro_ctl":0,"start_weekday":2,"start_hour":7,
             "duration_type":2,"start_minute":30,"relative":1,"duration":60,"report_to_follow":0,
             "number_of_cmd_to_follow":0}}}})"},
        // A command of length 1, or one running past the report, ends the list.
        {{{0x53, 0x05, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x02, 0x25, 0x01, 0x01, 0x20, 0x07}},
         "schedule",
         R"({"schedule_info":{"schedule_block_2":{"schedule_1":{"start_year":0,"start_month":0,"aid_ro":0,
             "start_day_of_month":0,"recurrence_mode":0,"aid_ro_ctl":0,"start_weekday":0,"start_hour":0,
             "duration_type":0,"start_minute":0,"relative":0,"duration":0,"report_to_follow":0,
             "number_of_cmd_to_follow":3,"commands":[{"cmd_length":2,"cmd_class_id":37,"cmd_id":1,"cmd_params":[]}]}}}})"},
        {{{0x53, 0x09, 0x03, 0x05, 0x21, 0x04, 0x02, 0x00}},
         "schedule",
         R"({"schedule_state":{"schedule_block_2":{"number_of_supported_schedule_id":3,"override":1,
             "reports_to_follow":2,"active_id_1":1,"active_id_2":2,"active_id_3":4,"active_id_4":0}}})"},
        {{{0x6B, 0x02, 0x01, 0x04, 0x02, 0x03},
          {0x6B, 0x10, 0x02, 0x01, 0x00, 0x3C, 0x03, 0x01, 0x2C},
          {0x6B, 0x10, 0x05, 0x01, 0x00},
          {0x6B, 0x10, 0x07}},
         "irrigation",
         R"({"system_info":{"master_valve":true,"number_of_valves":4,"number_of_valve_tables":2,"valve_table_max_size":3},
             "valve_tables":{"valve_table_2":{"valve_1":{"duration":60},"valve_3":{"duration":300}},"valve_table_5":{},
             "valve_table_7":{"valve_1":{"duration":0},"valve_2":{"duration":0},"valve_3":{"duration":0}}}})"},
        {{{0x6B, 0x09, 0x03, 0x05, 0x10, 0x00}, {0x6B, 0x09, 0x00, 0x05, 0x11, 0x01}},
         "irrigation",
         R"({"valve_info":{"valve_0":{"connected":2,"nominal_current":16,"error_status":0},
             "valve_5":{"connected":0,"nominal_current":17,"error_status":1}}})"},
        {{{0x6B, 0x04, 0x0C, 0x01, 0x22, 0x01, 0x5E, 0x01, 0x02, 0x03, 0x00, 0x01, 0x04}},
         "irrigation",
         R"({"system_status":{"system_voltage":12,"sensor_status":1,"flow_precision":1,"flow_scale":0,"flow_size":2,
             "flow_value":350,"pressure_value":2,"shutoff_duration":3,"system_error_status":0,"master_valve":true,"valve_id":4}})"},
        // Low pressure size 0 reads one byte; polarity bit 7 set.
        {{{0x6B, 0x07, 0x05, 0x22, 0x01, 0x5E, 0x00, 0x07, 0x83}},
         "irrigation",
         R"({"system_config":{"master_valve_delay":5,"high_pressure_precision":1,"high_pressure_scale":0,
             "high_pressure_size":2,"high_pressure_value":350,"low_pressure_precision":0,"low_pressure_scale":0,
             "low_pressure_size":1,"low_pressure_value":7,"rain_sensor_polarity":1,"moisture_sensor_polarity":1}})"},
        // Polarity bit 7 clear: no polarity keys.
        {{{0x6B, 0x07, 0x05, 0x22, 0x01, 0x5E, 0x01, 0x07, 0x03}},
         "irrigation",
         R"({"system_config":{"master_valve_delay":5,"high_pressure_precision":1,"high_pressure_scale":0,
             "high_pressure_size":2,"high_pressure_value":350,"low_pressure_precision":0,"low_pressure_scale":0,
             "low_pressure_size":1,"low_pressure_value":7}})"},
        {{{0x6B, 0x0C, 0x00, 0x02, 0x0A, 0x01, 0x01, 0x32, 0x09, 0x02, 0x02, 0x00, 0x64, 0x05}},
         "irrigation",
         R"({"valve_config":{"valve_2":{"nominal_current_high_threshold":10,"nominal_current_low_threshold":1,
             "maximum_flow_precision":0,"maximum_flow_scale":0,"maximum_flow_size":1,"maximum_flow_value":50,
             "flow_high_threshold_precision":0,"flow_high_threshold_scale":1,"flow_high_threshold_size":1,
             "flow_high_threshold_value":2,"flow_low_threshold_precision":0,"flow_low_threshold_scale":0,
             "flow_low_threshold_size":2,"flow_low_threshold_value":100,"sensor_usage":5}}})"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        auto pNode = Node(8, 8, 0x10, 0x01);
        Feed(pNode.get(), row.vectReports);
        EXPECT_TRUE(MemberIs(row.sMember, row.sExpected)) << row.vectReports.size();
    }
}

// Every prefix of every report, handed to its handler without the dispatcher's length check:
// under the sanitizers no byte past the report is read, and a value whose bytes are cut is not
// written.
TEST_F(ZWaveNodeSchedulesTest, EveryPrefixOfAReportIsSafe)
{
    const std::vector<std::vector<uint8_t>> reports = {
        {0x53, 0x02, 0x04, 0xC5, 0x02, 0x25, 0x03, 0x26, 0x01, 0x81, 0x02, 0x03, 0x07},
        kScheduleReport,
        {0x53, 0x09, 0x05, 0x05, 0x21, 0x04, 0x03, 0x02, 0x00},
        {0x6B, 0x02, 0x01, 0x04, 0x02, 0x03},
        {0x6B, 0x04, 0x0C, 0x01, 0x24, 0x00, 0x00, 0x01, 0x5E, 0x03, 0x00, 0x00, 0x02, 0x03, 0x00, 0x01, 0x04},
        {0x6B, 0x07, 0x05, 0x24, 0x00, 0x00, 0x01, 0x5E, 0x00, 0x07, 0x83},
        {0x6B, 0x09, 0x03, 0x05, 0x10, 0x00},
        {0x6B, 0x0C, 0x00, 0x02, 0x0A, 0x01, 0x04, 0, 0, 0, 0x32, 0x09, 0x02, 0x02, 0x00, 0x64, 0x05},
        {0x6B, 0x10, 0x02, 0x01, 0x00, 0x3C, 0x03, 0x01, 0x2C},
    };
    BuildNodes(kDevices);
    auto pNode = Node(8, 8, 0x10, 0x01);
    Feed(pNode.get(), {{0x6B, 0x02, 0x01, 0x04, 0x02, 0x03}});
    for (const auto& report : reports)
        for (size_t n = 2; n <= report.size(); ++n)
        {
            // The copy on the heap ends where the prefix ends, so a read past it is caught.
            auto pCmd = Cmd(std::vector<uint8_t>(report.begin(), report.begin() + n), pNode.get());
            bool bResult = false;
            switch (report[0] << 8 | report[1])
            {
            case 0x5302: bResult = pNode->HandlePollUpdate_ScheduleSupportedReport(pCmd.get()); break;
            case 0x5305: bResult = pNode->HandlePollUpdate_ScheduleReport(pCmd.get()); break;
            case 0x5309: bResult = pNode->HandlePollUpdate_ScheduleStateReport(pCmd.get()); break;
            case 0x6B02: bResult = pNode->HandlePollUpdate_IrrigationSystemInfoReport(pCmd.get()); break;
            case 0x6B04: bResult = pNode->HandlePollUpdate_IrrigationSystemStatusReport(pCmd.get()); break;
            case 0x6B07: bResult = pNode->HandlePollUpdate_IrrigationSystemConfigReport(pCmd.get()); break;
            case 0x6B09: bResult = pNode->HandlePollUpdate_ValveInfoReport(pCmd.get()); break;
            case 0x6B0C: bResult = pNode->HandlePollUpdate_ValveConfigurationReport(pCmd.get()); break;
            case 0x6B10: bResult = pNode->HandlePollUpdate_ValveTableReport(pCmd.get()); break;
            }
            EXPECT_TRUE(bResult) << std::hex << (report[0] << 8 | report[1]) << " " << std::dec << n;
            if (report[1] == 0x04 && report[0] == 0x6B && n < report.size())
            {
                // The flow value's four bytes end at 7: a shorter report has no flow value.
                const std::string sStatus = Member("irrigation");
                EXPECT_EQ(sStatus.find("flow_value") != std::string::npos, n >= 9) << n;
                EXPECT_EQ(sStatus.find("valve_id") != std::string::npos, false) << n;
            }
            if (report == kScheduleReport)
            {
                EXPECT_EQ(Member("schedule").find("cmd_params") != std::string::npos, n == report.size()) << n;
            }
        }
}

TEST_F(ZWaveNodeSchedulesTest, ActionsBuildTheirCommandsWithinTheLimits)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        if (a->ActionEquals("SetConfig"))
            return p->ReceivedMessage_SetIrrigationConfig(a, l);
        if (a->ActionEquals("SetValveConfig"))
            return p->ReceivedMessage_SetValveConfig(a, l);
        if (a->ActionEquals("RunValve"))
            return p->ReceivedMessage_RunValve(a, l);
        if (a->ActionEquals("SetValveTable"))
            return p->ReceivedMessage_SetValveTable(a, l);
        if (a->ActionEquals("RunValveTable"))
            return p->ReceivedMessage_RunValveTable(a, l);
        return p->ReceivedMessage_SetSchedule(a, l);
    };
    const std::vector<uint8_t> kFour = {0x6B, 0x02, 0x00, 0x04, 0x02, 0x03};
    const std::vector<uint8_t> kThree = {0x6B, 0x02, 0x00, 0x03, 0x01, 0x03};
    const std::vector<uint8_t> kMaster = {0x6B, 0x02, 0x01, 0x04, 0x02, 0x03};
    const std::vector<uint8_t> kMany = {0x6B, 0x02, 0x00, 0x16, 0x01, 0x03};  // 22 valves
    const std::vector<uint8_t> kNone;
    std::string s66;
    for (int i = 0; i < 66; ++i)
        s66 += (i ? "," : "") + std::to_string(i);
    std::string s17 = "53 03 03 01 00 00 00 00 00 00 00 00 00 11";
    for (int i = 0; i < 17 * 3; ++i)
        s17 += " 00";
    s17 += " | 53 04 03 01 00";
    struct Row
    {
        std::vector<uint8_t> vectInfo;  // a System Info Report first, when not empty
        const char* sService;
        const char* sAction;
        std::vector<std::pair<std::string, std::string>> vectArguments;
        const char* sWire;  // "" when refused
        const char* sNames;
    } rows[] = {
        {kFour, kIrrigation, "RunValve", {{"ValveId", "3"}, {"Duration", "600"}}, "6B 0D 00 03 02 58", "VALVE_RUN"},
        {kFour, kIrrigation, "RunValve", {{"ValveId", "5"}, {"Duration", "600"}}, "", ""},
        {kFour, kIrrigation, "RunValve", {{"ValveId", "0"}, {"Duration", "600"}}, "", ""},
        {kNone, kIrrigation, "RunValve", {{"ValveId", "1"}}, "", ""},
        {kMaster, kIrrigation, "RunValve", {{"ValveId", "1"}, {"MasterValve", "1"}, {"Duration", "10"}},
         "6B 0D 01 01 00 0A", "VALVE_RUN"},
        {kThree, kIrrigation, "SetValveTable", {{"ValveTableId", "1"}, {"ValveTable", R"({"valve_2":{"duration":90}})"}},
         "6B 0E 01 01 00 00 02 00 5A 03 00 00 | 6B 0F 01", "VALVE_TABLE_SET VALVE_TABLE_GET"},
        {kThree, kIrrigation, "SetValveTable", {{"ValveTableId", "2"}, {"ValveTable", "{}"}}, "", ""},
        {kNone, kIrrigation, "SetValveTable", {{"ValveTableId", "0"}, {"ValveTable", "{}"}}, "", ""},
        {kMany, kIrrigation, "SetValveTable", {{"ValveTableId", "1"}, {"ValveTable", "{}"}}, "", ""},
        {kThree, kIrrigation, "SetValveTable", {{"ValveTableId", "1"}, {"ValveTable", "[1]"}}, "", ""},
        {kNone, kIrrigation, "SetConfig",
         {{"SystemConfig", R"({"high_pressure_precision":1,"high_pressure_size":2,"high_pressure_value":350})"}},
         "6B 05 00 22 01 5E 00 00 | 6B 06", "IRRIGATION_SET_CONFIG IRRIGATION_GET_CONFIG"},
        {kNone, kIrrigation, "SetConfig", {{"SystemConfig", R"({"moisture_sensor_polarity":1})"}},
         "6B 05 00 00 00 82 | 6B 06", "IRRIGATION_SET_CONFIG IRRIGATION_GET_CONFIG"},
        {kNone, kIrrigation, "SetConfig", {{"SystemConfig", R"({"low_pressure_size":5})"}}, "", ""},
        {kNone, kIrrigation, "SetConfig", {{"SystemConfig", "not json"}}, "", ""},
        {kNone, kIrrigation, "SetConfig", {}, "", ""},
        {kMaster, kIrrigation, "SetValveConfig",
         {{"ValveId", "2"},
          {"MasterValve", "1"},
          {"ValveConfig", R"({"nominal_current_high_threshold":10,"maximum_flow_size":1,"maximum_flow_value":50,"sensor_usage":5})"}},
         "6B 0A 01 02 0A 00 01 32 00 00 05 | 6B 0B 01 02", "IRRIGATION_VALVE_SET_CONFIG IRRIGATION_VALVE_GET_CONFIG"},
        {kNone, kIrrigation, "SetValveConfig", {{"ValveId", "0"}, {"ValveConfig", "{}"}}, "", ""},
        {kFour, kIrrigation, "SetValveConfig", {{"ValveId", "1"}, {"ValveConfig", R"({"flow_low_threshold_size":7})"}}, "", ""},
        {kNone, kIrrigation, "RunValveTable", {{"ValveTablesToRun", R"({"valve_table_ids":[1,3]})"}}, "6B 11 01 03",
         "VALVE_TABLE_RUN"},
        {kNone, kIrrigation, "RunValveTable", {{"ValveTablesToRun", "{\"valve_table_ids\":[" + s66 + "]}"}}, "", ""},
        {kNone, kIrrigation, "RunValveTable", {{"ValveTablesToRun", "[1]"}}, "", ""},
        {kNone, kSchedule, "SetSchedule", {{"ScheduleId", "3"}, {"ScheduleBlockId", "0"}, {"Schedule", "{}"}}, "", ""},
        {kNone, kSchedule, "SetSchedule",
         {{"ScheduleId", "3"}, {"ScheduleBlockId", "1"}, {"Schedule", R"({"relative":1,"start_minute":30})"}},
         "53 03 03 01 00 00 00 00 00 5E 00 00 00 00 | 53 04 03 01 00", "SCHEDULE_SET SCHEDULE_GET"},
        // 12 bytes and 18 missing commands of three zero bytes: 66 bytes do not fit.
        {kNone, kSchedule, "SetSchedule",
         {{"ScheduleId", "3"}, {"ScheduleBlockId", "1"}, {"Schedule", R"({"number_of_cmd_to_follow":18,"commands":[]})"}},
         "", ""},
        {kNone, kSchedule, "SetSchedule",
         {{"ScheduleId", "3"}, {"ScheduleBlockId", "1"}, {"Schedule", R"({"number_of_cmd_to_follow":17,"commands":[]})"}},
         s17.c_str(), "SCHEDULE_SET SCHEDULE_GET"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        auto pNode = Node(8, 8, 0x10, 0x01);
        if (!row.vectInfo.empty())
            Feed(pNode.get(), {row.vectInfo});
        const Outcome out = Act(pNode.get(), row.sService, row.sAction, row.vectArguments, run);
        std::string sNames;
        for (const std::string& s : out.vectNames)
            sNames += (sNames.empty() ? "" : " ") + s;
        const std::string sArgs = row.vectArguments.empty() ? "" : row.vectArguments.back().second;
        EXPECT_EQ(out.bResult, *row.sWire != 0) << row.sAction << " " << sArgs;
        EXPECT_EQ(out.Wire(), row.sWire) << row.sAction << " " << sArgs;
        EXPECT_EQ(sNames, row.sNames) << row.sAction;
    }

    // A schedule read from a report goes back byte for byte.
    BuildNodes(kDevices);
    auto pNode = Node(8, 8, 0x10, 0x01);
    Feed(pNode.get(), {kScheduleReport});
    json_object* pSchedule = HX::JsonDoc::Get(
        "schedule_3",
        HX::JsonDoc::Get("schedule_block_1",
                         HX::JsonDoc::Get("schedule_info", HX::JsonDoc::Get("schedule", Device(8)->m_pJson_UserData, false), false),
                         false),
        false);
    ASSERT_NE(pSchedule, nullptr);
    const Outcome out = Act(pNode.get(), kSchedule, "SetSchedule",
                            {{"ScheduleId", "3"}, {"ScheduleBlockId", "1"},
                             {"Schedule", json_object_to_json_string_ext(pSchedule, JSON_C_TO_STRING_PLAIN)}},
                            run);
    EXPECT_EQ(out.Wire(), "53 03 03 01 18 05 0A 02 47 1E 00 3C 00 01 03 25 01 FF | 53 04 03 01 00");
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
            EXPECT_EQ(LinesWith(c.sLogged).size(), iLogged + 1) << c.sLogged;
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
