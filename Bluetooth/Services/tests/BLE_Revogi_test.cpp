// The RGB bulb's handler without a link: its frames, the checks and decoding of its answers, the
// state it reads back from the variables and the five light actions, each as a table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Bluetooth/Services/BLE_Revogi.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Bluetooth/tests/BluetoothNodeFixture.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"

using HX::BLE_Revogi;
using HX::BluetoothCommand;

namespace
{
const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
const char kColor[] = "urn:domovia-com:serviceId:Color1";
const unsigned short kWrite = 0x0032, kNotify = 0x0034;

std::string U(const char* sShort)
{
    return std::string("0000") + sShort + "-0000-1000-8000-00805F9B34FB";
}

std::string Hex(const unsigned char* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++)
    {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// A bulb frame: 0x0F, length, code, payload, checksum, 0xFF 0xFF.
std::vector<unsigned char> Frame(unsigned char iCode, const std::vector<unsigned char>& vectPayload)
{
    // Built in place of a three-byte list grown by insert, whose reallocation gcc's bounds check
    // cannot follow.
    std::vector<unsigned char> v;
    v.reserve(vectPayload.size() + 6);
    v.push_back(0x0F);
    v.push_back(static_cast<unsigned char>(vectPayload.size() + 2));
    v.push_back(iCode);
    v.insert(v.end(), vectPayload.begin(), vectPayload.end());
    unsigned int iSum = 1;
    for (size_t i = 2; i < v.size(); i++)
        iSum += v[i];
    v.push_back(static_cast<unsigned char>(iSum & 0xFF));
    v.push_back(0xFF);
    v.push_back(0xFF);
    return v;
}

std::vector<unsigned char> GetAnswer(unsigned char r, unsigned char g, unsigned char b, unsigned char iBright,
                                     unsigned char iWhite, unsigned char iMode)
{
    return Frame(0x04, {0, r, g, b, iBright, iWhite, iMode, 0, 0, 0, 0, 0});
}

class RevogiTest : public BluetoothNodeTest
{
protected:
    // The bulb's node, its 0xFFF0 service holding 0xFFF3 and (bNotify) 0xFFF4.
    BLE_Revogi* Bulb(bool bNotify = true)
    {
        SetList("ServiceList", U("FFF0") + ",0030,0035,1,0");
        std::string sCharacteristics = U("FFF3") + ",0031,0c,0032,0032";
        if (bNotify)
            sCharacteristics += ";" + U("FFF4") + ",0033,10,0034,0035";
        SetList("CharacteristicList", sCharacteristics);
        HX::BluetoothService* pService = Node()->m_mapServices[U("FFF0")];
        EXPECT_NE(pService, nullptr);
        return pService ? dynamic_cast<BLE_Revogi*>(pService->m_pServiceHandler) : nullptr;
    }
    void Set(const char* sService, const char* sName, const char* sValue)
    {
        m_pChild->SetVariable(sService, sName, sValue);
    }
    std::string Get(const char* sService, const char* sName)
    {
        const char* s = m_pChild->GetVariable(sService, sName, false);
        return s ? s : "(none)";
    }
    // The variables the handler writes, in one text.
    std::string State()
    {
        return Get(kColor, "CurrentColor") + "|" + Get(kColor, "ColorMode") + "|" + Get(kDimming, "LoadLevelStatus") +
               "|" + Get(kSwitch, "Status");
    }
    std::string Targets()
    {
        return Get(kColor, "TargetColor") + "|" + Get(kDimming, "LoadLevelTarget") + "|" + Get(kSwitch, "Target");
    }
    bool Answer(BLE_Revogi* pBulb, std::vector<unsigned char> v, unsigned short iHandle = kNotify)
    {
        return BLE_Revogi::HandleResponse(Node(), iHandle, static_cast<unsigned short>(v.size()), v.data(), pBulb);
    }
};

TEST_F(RevogiTest, ServiceConfiguresTheDeviceAsAColourLight)
{
    BLE_Revogi* pBulb = Bulb();
    ASSERT_NE(pBulb, nullptr);
    EXPECT_EQ(m_pChild->m_sUpnpDevFilename, "D_DimmableRGBLight1.xml");
    EXPECT_EQ(m_pChild->m_sDevJsonFilename, "D_DimmableRGBOnlyLight1.json");
    EXPECT_EQ(m_pChild->m_sDeviceType, "urn:schemas-upnp-org:device:DimmableRGBLight:1");
    EXPECT_EQ(m_pChild->m_iCategory_Num, 2);
    EXPECT_EQ(m_pChild->m_iSubCategory_Num, 4);
    EXPECT_EQ(LinesWith("set up a reload").size(), 1u);
    // Configured again (a second service object), nothing differs and nothing is written.
    pBulb->Config();
    EXPECT_EQ(LinesWith("set up a reload").size(), 1u);
    // 0xFFF4 is notified and never polled; the five actions are registered.
    const auto& config = pBulb->m_mapCharacteristicConfiguration.at(U("FFF4"));
    EXPECT_TRUE(config.m_bNotify);
    EXPECT_FALSE(config.m_bPoll || config.m_bPollOnce);
    EXPECT_EQ(pBulb->m_setActions.size(), 5u);
}

TEST_F(RevogiTest, GetRequestIsTheFixedFrameWithItsExpectedAnswer)
{
    BLE_Revogi* pBulb = Bulb();
    std::vector<BluetoothCommand*> vectCommands;
    pBulb->GetCustomPollCommands(vectCommands);
    ASSERT_EQ(vectCommands.size(), 1u);
    BluetoothCommand* pCommand = vectCommands[0];
    EXPECT_EQ(pCommand->m_eType, BluetoothCommand::bct_CharacteristicWriteRequest);
    EXPECT_EQ(pCommand->m_iHandle, kWrite);
    EXPECT_EQ(Hex(pCommand->m_pData.get(), pCommand->m_iDataLength), "0f050400000005ffff");
    ASSERT_NE(pCommand->GetExpectedResponese(kNotify), nullptr);
    EXPECT_EQ(pCommand->GetExpectedResponese(kNotify)->m_pResponseData, pBulb);
    BluetoothCommand::DeleteCommand(Node(), pCommand, false);
}

TEST_F(RevogiTest, SetFramesAndTheirTargets)
{
    BLE_Revogi* pBulb = Bulb();
    struct Case
    {
        uint8_t r, g, b, iBright, iWhite;
        const char* sFrame;
        const char* sTargets;  // TargetColor|LoadLevelTarget|Target, and the chained statuses
    } cases[] = {
        {255, 0, 0, 100, 50, "0f0d0300ff000064320000000000" "99ffff", "W=50,R=255,G=0,B=0|50|1"},
        {1, 2, 3, 199, 0, "0f0d0300010203c7000000000000" "d1ffff", "W=0,R=1,G=2,B=3|100|1"},
        {0, 0, 0, 201, 201, "0f0d0300000000c8c80000000000" "94ffff", "W=200,R=0,G=0,B=0|100|1"},
        {0, 0, 0, 254, 255, "0f0d0300000000c8c80000000000" "94ffff", "W=200,R=0,G=0,B=0|100|1"},
        {0, 0, 0, 255, 0, "0f0d030000000000000000000000" "04ffff", "W=0,R=0,G=0,B=0|0|0"},
        {0, 0, 0, 1, 0, "0f0d030000000001000000000000" "05ffff", "W=0,R=0,G=0,B=0|1|1"},
        {0, 0, 0, 0, 0, "0f0d030000000000000000000000" "04ffff", "W=0,R=0,G=0,B=0|0|0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sFrame);
        BluetoothCommand* pCommand = pBulb->ColorBrightnessSetRequest(c.r, c.g, c.b, c.iBright, c.iWhite);
        ASSERT_NE(pCommand, nullptr);
        EXPECT_EQ(Hex(pCommand->m_pData.get(), pCommand->m_iDataLength), c.sFrame);
        EXPECT_EQ(pCommand->m_iHandle, kWrite);
        EXPECT_NE(pCommand->GetExpectedResponese(kNotify), nullptr);
        EXPECT_EQ(Targets(), c.sTargets);
        // The chain: Status, LoadLevelStatus, CurrentColor with the values sent.
        HX::BluetoothNode_JobCallBack* p = pCommand->m_pJobCallBack;
        std::string sChain;
        for (; p; p = p->m_pNext)
            sChain += p->sParm2 + "=" + p->sParm3 + ";";
        const std::string sTargets = c.sTargets;
        const std::string sLevel = sTargets.substr(sTargets.find('|') + 1, sTargets.rfind('|') - sTargets.find('|') - 1);
        EXPECT_EQ(sChain, "Status=" + sTargets.substr(sTargets.rfind('|') + 1) + ";LoadLevelStatus=" + sLevel +
                              ";CurrentColor=" + sTargets.substr(0, sTargets.find('|')) + ";");
        BluetoothCommand::DeleteCommand(Node(), pCommand, false);
    }
}

TEST_F(RevogiTest, WithoutTheNotifyCharacteristicNoCommandAndNoChange)
{
    BLE_Revogi* pBulb = Bulb(false);
    std::vector<BluetoothCommand*> vectCommands;
    pBulb->GetCustomPollCommands(vectCommands);
    EXPECT_TRUE(vectCommands.empty());
    EXPECT_EQ(pBulb->ColorBrightnessSetRequest(1, 2, 3, 100, 100), nullptr);
    EXPECT_EQ(Targets(), "(none)|(none)|(none)");
    EXPECT_EQ(LinesWith("GetCustomPollCommands 2 (C4:7C:8D:6A:0B:01) no blueooth command").size(), 1u);
}

TEST_F(RevogiTest, AnswersAreCheckedWholeBeforeTheyAreUsed)
{
    BLE_Revogi* pBulb = Bulb();
    Set(kColor, "CurrentColor", "W=1,R=2,G=3,B=4");
    const std::string sBefore = State();
    std::vector<unsigned char> good = GetAnswer(10, 20, 30, 100, 100, 2);
    std::vector<unsigned char> shortFrame(good.begin(), good.begin() + 5);
    std::vector<unsigned char> badLength = good;
    badLength[1] = 13;
    std::vector<unsigned char> badSum = good;
    badSum[good.size() - 3]++;
    std::vector<unsigned char> badEnd = good;
    badEnd.back() = 0xFE;
    const std::vector<std::vector<unsigned char>> refused = {
        shortFrame, badLength, badSum, badEnd, Frame(0x05, {0, 0}), Frame(0x04, {0, 1, 2}), Frame(0x03, {0, 0, 0}), {}};
    for (const auto& v : refused)
    {
        SCOPED_TRACE(Hex(v.data(), v.size()));
        EXPECT_FALSE(Answer(pBulb, v));
        EXPECT_EQ(State(), sBefore);
    }
    // Another handle, another node, no handler: refused as well.
    EXPECT_FALSE(Answer(pBulb, good, kWrite));
    EXPECT_FALSE(Answer(pBulb, good, 0x0099));
    EXPECT_FALSE(BLE_Revogi::HandleResponse(Node(), kNotify, uint16_t(good.size()), good.data(), nullptr));
    EXPECT_FALSE(BLE_Revogi::HandleResponse(Node(), kNotify, uint16_t(good.size()), nullptr, pBulb));
    EXPECT_EQ(State(), sBefore);
}

TEST_F(RevogiTest, GetAnswersBecomeTheStatusVariables)
{
    BLE_Revogi* pBulb = Bulb();
    struct Case
    {
        uint8_t iBright, iWhite;
        const char* sState;
    } cases[] = {
        {255, 200, "W=255,R=10,G=20,B=30|3|0|0"}, {201, 100, "W=127,R=10,G=20,B=30|3|100|1"},
        {100, 0, "W=0,R=10,G=20,B=30|3|50|1"},    {1, 255, "W=255,R=10,G=20,B=30|3|1|1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sState);
        EXPECT_TRUE(Answer(pBulb, GetAnswer(10, 20, 30, c.iBright, c.iWhite, 3)));
        EXPECT_EQ(State(), c.sState);
    }
    // The same answer again changes nothing.
    EXPECT_TRUE(Answer(pBulb, GetAnswer(10, 20, 30, 1, 255, 3)));
    EXPECT_EQ(LinesWith("ColorBrightnessGetResponse 2 (C4:7C:8D:6A:0B:01) unchanged").size(), 1u);
}

TEST_F(RevogiTest, SetAnswerWithAnErrorStatusIsTakenAsARefusal)
{
    BLE_Revogi* pBulb = Bulb();
    for (unsigned char iStatus : {0, 1, 0x80})
    {
        SCOPED_TRACE(int(iStatus));
        Node()->m_bAnswerRefused = false;
        EXPECT_TRUE(Answer(pBulb, Frame(0x03, {0, iStatus})));
        EXPECT_EQ(Node()->m_bAnswerRefused, iStatus != 0);
    }
    EXPECT_EQ(State(), "(none)|(none)|(none)|(none)");
}

TEST_F(RevogiTest, StateReadBackFromTheVariables)
{
    BLE_Revogi* pBulb = Bulb();
    struct Case
    {
        const char* sColor;
        const char* sLevel;
        const char* sStatus;
        std::vector<int> expected;  // r, g, b, white, brightness
    } cases[] = {
        {nullptr, nullptr, nullptr, {255, 255, 255, 200, 254}},
        {nullptr, "50", nullptr, {255, 255, 255, 200, 100}},
        {nullptr, "0", nullptr, {255, 255, 255, 200, 255}},
        {nullptr, "150", nullptr, {255, 255, 255, 200, 254}},
        {nullptr, "-3", nullptr, {255, 255, 255, 200, 255}},
        {nullptr, "50", "0", {255, 255, 255, 200, 255}},
        {"W=255,R=10,G=20,B=30", "1", "1", {10, 20, 30, 200, 2}},
        {"D=128", nullptr, nullptr, {255, 255, 255, 100, 254}},
        {"R=300,X=5", nullptr, nullptr, {44, 255, 255, 200, 254}},
        {"W=100", nullptr, nullptr, {255, 255, 255, 78, 254}},
        {"W=127", nullptr, nullptr, {255, 255, 255, 99, 254}},
        // A key without "=" has the value 0; a huge number is held to a bound before its low byte.
        {",,=,R,G=99999999999999999999", nullptr, nullptr, {0, 64, 255, 200, 254}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.sColor ? c.sColor : "-") + "/" + (c.sLevel ? c.sLevel : "-"));
        // An empty variable counts as an absent one.
        Set(kColor, "CurrentColor", c.sColor ? c.sColor : "");
        Set(kDimming, "LoadLevelStatus", c.sLevel ? c.sLevel : "");
        Set(kSwitch, "Status", c.sStatus ? c.sStatus : "");
        uint8_t r, g, b, w, iBright;
        pBulb->GetActualValues(r, g, b, w, iBright);
        EXPECT_EQ((std::vector<int>{r, g, b, w, iBright}), c.expected);
    }
}

TEST_F(RevogiTest, LightActions)
{
    Bulb();
    struct Case
    {
        const char* sService;
        const char* sAction;
        const char* sArguments;   // argument elements
        const char* sStatus;      // Status variable before (null: absent)
        int iError;
        const char* sJob;         // null: no command
        const char* sRGBWB;       // the frame's red, green, blue, brightness, white bytes in hex
    } cases[] = {
        {kSwitch, "SetTarget", "<newTargetValue>1</newTargetValue>", "0", 0, "ble_revogi_on", "ff8000c864"},
        {kSwitch, "SetTarget", "<newTargetValue>on</newTargetValue>", nullptr, 0, "ble_revogi_off", "ff80000064"},
        {kSwitch, "SetTarget", "", nullptr, 0, "ble_revogi_off", "ff80000064"},
        {kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>50</newLoadlevelTarget>", nullptr, 0,
         "ble_revogi_dim_50", "ff80006464"},
        {kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>0</newLoadlevelTarget>", nullptr, 0, "ble_revogi_dim_0",
         "ff80000064"},
        {kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>99</newLoadlevelTarget>", nullptr, 0,
         "ble_revogi_dim_99", "ff8000c664"},
        {kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>255</newLoadlevelTarget>", nullptr, 0,
         "ble_revogi_dim_255", "ff8000c864"},
        {kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>101</newLoadlevelTarget>", nullptr, -911, nullptr, ""},
        {kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>-1</newLoadlevelTarget>", nullptr, -911, nullptr, ""},
        {kDimming, "SetLoadLevelTarget", "<newLoadlevelTarget>254</newLoadlevelTarget>", nullptr, -911, nullptr, ""},
        {kDimming, "SetLoadLevelTarget", "<newTargetValue>1</newTargetValue>", nullptr, 0, "ble_revogi_dim_30",
         "ff80003c64"},
        {kDimming, "SetLoadLevelTarget", "", nullptr, 0, "ble_revogi_dim_0", "ff80000064"},
        {kColor, "SetColorRGB", "<newColorRGBTarget>ff8000</newColorRGBTarget>", nullptr, 0,
         "ble_revogi_set_Rxff,Gx80,Bx00", "ff80006464"},
        {kColor, "SetColorRGB", "<newColorRGBTarget>255,128,0</newColorRGBTarget>", nullptr, 0,
         "ble_revogi_set_R255,G128,B0", "ff80006464"},
        {kColor, "SetColorRGB", "<newColorRGBTarget>255,128</newColorRGBTarget>", nullptr, 0,
         "ble_revogi_set_R255,G128,B", "ff80006464"},
        {kColor, "SetColorRGB", "<newColorRGBTarget>xff,x80,x00</newColorRGBTarget>", nullptr, 0,
         "ble_revogi_set_Rxff,Gx80,Bx00", "ff80006464"},
        {kColor, "SetColorRGB", "<newColorRGBTarget>#ff8000</newColorRGBTarget>", nullptr, 0, nullptr, ""},
        {kColor, "SetColorRGB", "<newColorRGBTarget>fff</newColorRGBTarget>", nullptr, 0, nullptr, ""},
        {kColor, "SetColorRGB", "", nullptr, 0, nullptr, ""},
        {kColor, "SetColor", "<newColorTarget>R10,G20,B30,W100</newColorTarget>", "0", 0,
         "ble_revogi_set_R10,G20,B30,W100", "0a141e007f"},
        {kColor, "SetColor", "<newColorTarget>R=10,Q5</newColorTarget>", nullptr, 0, "ble_revogi_set_R=10,Q5",
         "0080006464"},
        {kColor, "SetColor", "<newColorTarget>,,R,G300,</newColorTarget>", nullptr, 0, "ble_revogi_set_,,R,G300,",
         "ffff006464"},
        {kColor, "SetColor", "", nullptr, 0, nullptr, ""},
        {kColor, "SetColorTemp", "<newColorTempTarget>100,0</newColorTempTarget>", nullptr, 0,
         "ble_revogi_set_W100", "ff8000647f"},
        {kColor, "SetColorTemp", "<newColorTempTarget>200,0</newColorTempTarget>", nullptr, 0,
         "ble_revogi_set_W200", "ff800064c8"},
        {kColor, "SetColorTemp", "<newColorTempTarget>255,0</newColorTempTarget>", nullptr, 0,
         "ble_revogi_set_W255", "ff800064c8"},
        {kColor, "SetColorTemp", "<newColorTempTarget>100</newColorTempTarget>", nullptr, 0, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.sAction) + " " + c.sArguments);
        // The bulb's last known state: orange (255, 128, 0) at level 50 with white byte 100.
        Set(kColor, "CurrentColor", "W=128,R=255,G=128,B=0");
        Set(kDimming, "LoadLevelStatus", "50");
        Set(kDimming, "DefaultLoadLevel", "30");
        Set(kSwitch, "Status", c.sStatus ? c.sStatus : "");
        const std::string sTargetsBefore = Targets();
        hxtest::ActionRequest request(
            c.sService, c.sAction,
            hxtest::ActionRequest::Document(c.sAction, "urn:schemas-upnp-org:service:X:1", c.sArguments).c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
        HX::BluetoothNode::CommandList listCommands;
        std::string sJobName;
        Node()->ReceiveMessage(&wrapper, listCommands, sJobName, nullptr, nullptr);
        EXPECT_EQ(request.ErrCode(), c.iError);
        if (c.iError == -911)
        {
            EXPECT_EQ(request.ErrStr(), "ERROR: Level is out of range");
        }
        if (!c.sJob)
        {
            EXPECT_TRUE(listCommands.empty());
            EXPECT_EQ(Targets(), sTargetsBefore);
            continue;
        }
        ASSERT_EQ(listCommands.size(), 1u);
        EXPECT_EQ(listCommands[0].first, Node());
        BluetoothCommand* pCommand = listCommands[0].second;
        EXPECT_EQ(sJobName, c.sJob);
        EXPECT_EQ(Hex(pCommand->m_pData.get() + 4, 5), c.sRGBWB);
        BluetoothCommand::DeleteCommand(Node(), pCommand, false);
    }
}

TEST_F(RevogiTest, HostileColourTextsStayInsideTheirPieces)
{
    const std::vector<std::string> texts = {"", ",", ",,", "R", "x", "Rx", "Wx", "W-5", "R+", "G 7",
                                            std::string(300, 'R'), std::string(300, ','), "R" + std::string(300, '9'),
                                            "Rx" + std::string(300, 'f'), std::string("R\0G", 3)};
    for (const std::string& s : texts)
    {
        uint8_t r = 1, g = 2, b = 3, w = 4;
        BLE_Revogi::ProcessColorValueRequest(s, r, g, b, w);
        BLE_Revogi::GetColorValues(s, r, g, b, w);
    }
    uint8_t r = 1, g = 2, b = 3, w = 4;
    BLE_Revogi::ProcessColorValueRequest("R" + std::string(300, '9') + ",Gx" + std::string(50, 'f') + ",W-5,B7",
                                         r, g, b, w);
    EXPECT_EQ((std::vector<int>{r, g, b, w}), (std::vector<int>{255, 255, 7, 0}));
}
}  // namespace
