// Door locks made by the factory (generic 0x40): the makers' keypad Alarm reports, the Door Lock
// operation report with LockArgs, SetTarget and ToggleState, and Entry Control notifications.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "KolderClock.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveDoorlockFixture.h"

namespace
{
using zwtest::kDoorLock;
using zwtest::ZWaveDoorlockTest;
using zwtest::ZWaveUserCodesTest;

TEST_F(ZWaveDoorlockTest, MakersAlarmReportsSetTheLocksVariables)
{
    auto* pGuest = new HX::UserCodeInfo(m_pLock.get(), 3, HX::UserCodeInfo::CodeActive_InLock, "", "", false, 1);
    pGuest->m_sName = "Guest \"<&";
    m_pLock->m_mapUserCodeInfo[3] = pGuest;
    struct Case
    {
        int iMaker;
        std::vector<uint8_t> alarm;
        const char* sVariable;
        const char* sValue;
    };
    const std::vector<Case> cases = {
        {0x0090, {0x18, 0x01}, "Status", "1"},
        {0x0090, {0x19, 0x01}, "Status", "0"},
        {0x0090, {0x12, 0x01}, "sl_LockButton", "1"},
        {0x0090, {0x11, 0x01}, "sl_LockFailure", "1"},
        {0x0090, {0x13, 0x03}, "sl_UserCode", "UserID=\"3\" UserName=\"Guest &quot;&lt;&amp;\""},
        {0x0090, {0x13, 0x09}, "sl_UserCode", "UserID=\"9\" UserName=\"\""},
        {0x0090, {0xA1, 0x00}, "sl_PinFailed", "1"},
        {0x0090, {0xA2, 0x03}, "sl_UnauthUser", "UserID=\"3\" UserName=\"Guest &quot;&lt;&amp;\""},
        {0x0090, {0xA7, 0x00}, "sl_LowBattery", "1"},
        {0x0129, {0xA9, 0x00}, "sl_VeryLowBattery", "1"},
        {0x0129, {0x09, 0x00}, "sl_LockFailure", "1"},
        {0x003B, {0x10, 0x03}, "sl_UserCode", "UserID=\"3\" UserName=\"Guest &quot;&lt;&amp;\""},
        {0x010E, {0x60, 0x00}, "sl_PinFailed", "1"},
    };
    for (const Case& c : cases)
    {
        Set(5, c.sVariable, "", kDoorLock);
        m_pLock->m_iManufacturer = c.iMaker;
        std::vector<uint8_t> command = {0x71, 0x05};
        command.insert(command.end(), c.alarm.begin(), c.alarm.end());
        EXPECT_TRUE(Report(command));
        EXPECT_EQ(Lock(c.sVariable), c.sValue) << std::hex << c.iMaker << " " << int(c.alarm[0]);
    }
    EXPECT_FALSE(pGuest->m_sLastUsed.empty());
    EXPECT_EQ(LinesWith("pin_entered 9 no code info").size(), 1u);

    // Twice locked: written once.
    m_pLock->m_iManufacturer = 0x0090;
    Report({0x71, 0x05, 0x18, 0x01});
    Report({0x71, 0x05, 0x18, 0x01});
    EXPECT_EQ(Lock("Status"), "1");
    EXPECT_EQ(LinesWith("door_lock bLocked 1 Locked 1").size(), 1u);

    // Three bytes: both "unknown" lines, then the generic dispatcher.
    Report({0x71, 0x05, 0x18, 0x01, 0x00});
    EXPECT_EQ(LinesWith("B&D node 4 device 5 unknown alarm 0x18").size(), 1u);
    EXPECT_EQ(LinesWith("node 4 device 5 unknown alarm code 24").size(), 1u);
}

TEST_F(ZWaveDoorlockTest, CodeChangesQueryTheSlotAndPowerCyclesResetTheClock)
{
    m_pLock->m_iManufacturer = 0x0090;
    Set(5, "LastProgram", std::to_string(kNow - 5).c_str(), kDoorLock);
    Report({0x71, 0x05, 0x70, 0x03});
    EXPECT_EQ(Lock("sl_LockChanged"), "(missing)") << "the controller programmed it moments ago";
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName.rfind("users_code_alarm 3.4", 0), 0u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_tNextRun, kNow + 5);
    KolderClock::Advance(20000);
    Report({0x71, 0x05, 0x21, 0x04});
    EXPECT_EQ(Lock("sl_LockChanged"), "4");

    m_pLock->m_iManufacturer = 0x0129;
    Report({0x71, 0x05, 0x82, 0x00});
    EXPECT_EQ(Lock("LastTimeCheck", kHaDevice), "0");
    EXPECT_EQ(Lock("LastTimeOffset", kHaDevice), "0");
    EXPECT_EQ(Due(65), std::vector<long>{10});
}

TEST_F(ZWaveDoorlockTest, OperationReportsAndActionsFollowLockArgs)
{
    m_pLock->m_mapCommandClasses_Add(0x62, HX::enumCommandClass_Support(1), nullptr);
    Set(5, "LockArgs", "0,1", kDoorLock);
    Report({0x62, 0x03, 0x01});
    EXPECT_EQ(Lock("Status"), "1");
    Report({0x62, 0x03, 0xFF});
    EXPECT_EQ(Lock("Status"), "0");
    EXPECT_EQ(Act("SetTarget", "<newTargetValue>0</newTargetValue>"), "62 01 00 OFF Unlock");
    EXPECT_EQ(Lock("Target"), "0");
    EXPECT_EQ(Act("SetTarget", "<newTargetValue>1</newTargetValue>"), "62 01 01 ON Lock");
    EXPECT_EQ(Lock("Target"), "1");

    Set(5, "LockArgs", "", kDoorLock);
    Set(5, "Status", "1", kDoorLock);
    EXPECT_EQ(Act("ToggleState", ""), "62 01 00 OFF Unlock");
    Set(5, "Status", "0", kDoorLock);
    EXPECT_EQ(Act("ToggleState", ""), "62 01 FF ON Lock");

    m_pLock->m_mapCommandClasses_clear();
    EXPECT_EQ(Act("SetTarget", "<newTargetValue>1</newTargetValue>"),
              "-911 ERROR: Lock is not configured. Please setup lock and try again.");
}

TEST_F(ZWaveDoorlockTest, EntryControlCodesCountOnlyWithinTheirArmingWindow)
{
    // Arming (event 5) is kept; a code 40 s later is past its window.
    Report({0x6F, 0x01, 0x01, 0x01, 0x05, 0x00});
    EXPECT_EQ(Lock("EntryControlCmd"), "5," + std::to_string(kNow));
    KolderClock::Advance(40000);
    Report({0x6F, 0x01, 0x02, 0x01, 0x02, 0x04, '1', '2', '3', '4'});
    EXPECT_EQ(LinesWith("ignoring because 40 secs past since 5").size(), 1u);
    // Within the window, a length that disagrees with the frame.
    Report({0x6F, 0x01, 0x03, 0x01, 0x05, 0x00});
    Report({0x6F, 0x01, 0x04, 0x01, 0x02, 0x09, '1', '2'});
    EXPECT_EQ(LinesWith("ignoring because length is wrong 13/6").size(), 1u);
    Report({0x6F, 0x01, 0x04, 0x01});
    EXPECT_EQ(LinesWith("short notification of 2 bytes").size(), 1u);
    for (const std::string& s : SecretScanLines())
        EXPECT_EQ(s.find("0x31 0x32"), std::string::npos) << s;
}
}  // namespace

namespace
{
using zwtest::kDoorLock;
using zwtest::ZWaveUserCodesTest;
TEST_F(ZWaveUserCodesTest, PinCodesTextAndItsScrambledPins)
{
    m_pLock->m_iUserCodeSequence = 7;
    Code(1, HX::UserCodeInfo::CodeActive_InLock, "918273", "Guest");
    m_pLock->m_mapUserCodeInfo[2] = nullptr;
    EXPECT_EQ(m_pLock->GetUserCodes(), "<VERSION=3>7\t1,1,2015-03-01 10:00:00,,****,Guest;\t2,0;\t");
    EXPECT_EQ(m_pLock->ReceivedMessage_SetDoorLockPin_GetAvailableCode(), 2);
    EXPECT_EQ(m_pLock->FindUserCodeByPin("918273"), m_pLock->m_mapUserCodeInfo[1]);
    EXPECT_EQ(m_pLock->FindUserCodeByPin("1"), nullptr);

    // Held by the controller, or kept on request: the PIN is written scrambled, and read back.
    HX::g_sPinEncryption = "0123456789abcde";
    Code(3, HX::UserCodeInfo::CodeActive_AwaitingWindow, "564738", "Held");
    const std::string s = m_pLock->GetUserCodes();
    EXPECT_EQ(s.find("564738"), std::string::npos);
    const size_t i = s.find(".e1.");
    ASSERT_NE(i, std::string::npos);
    const std::string sStored = s.substr(i, s.find(',', i) - i);
    EXPECT_EQ(HX::UserCodeInfo::DecryptPin(sStored), "564738");
    Set(5, "KeepPinCodes", "1", kDoorLock);
    EXPECT_EQ(m_pLock->GetUserCodes().find("918273"), std::string::npos);
    EXPECT_EQ(HX::UserCodeInfo::DecryptPin("1234"), "1234");
    EXPECT_EQ(HX::UserCodeInfo::DecryptPin(".e1."), ".e1.");

    m_pLock->m_mapUserCodeInfo[2] =
        new HX::UserCodeInfo(m_pLock.get(), 2, HX::UserCodeInfo::CodeActive_InLock, "", "", true, 0);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo[2]->m_iSequence, 7);
    EXPECT_EQ(m_pLock->m_iUserCodeSequence, 8);
    EXPECT_EQ(m_pLock->ReceivedMessage_SetDoorLockPin_GetAvailableCode(), 0);
}

TEST_F(ZWaveUserCodesTest, UserCodeSetCommandsAndRenames)
{
    struct Case
    {
        int iMaker;
        int iAppVersion;
        const char* sPin;
        std::string sBytes;  // "" when refused
    };
    const std::vector<Case> cases = {
        {0, 0, "1234", "63 01 05 01 31 32 33 34"},
        {0x003B, 41, "1234", "63 01 05 01 01 02 03 04"},
        {0x003B, 42, "1234", "63 01 05 01 31 32 33 34"},
        {0, 0, "12a4", ""},
        {0, 0, "1234567890123456789", ""},
    };
    HX::UserCodeInfo* pCode = Code(5, HX::UserCodeInfo::CodeActive_InLock, "", "Guest");
    for (const Case& c : cases)
    {
        m_pLock->m_iManufacturer = c.iMaker;
        m_pLock->m_cApplicationVersion = uint8_t(c.iAppVersion);
        pCode->m_sPin = c.sPin;
        HX::NodeCommandList list;
        const bool bMade = m_pLock->ReceivedMessage_SetDoorLockPin_CreateCommand(pCode, list);
        EXPECT_EQ(bMade, !c.sBytes.empty()) << c.sPin;
        std::string s;
        for (auto& pair : list)
        {
            std::vector<uint8_t> v = {pair.second->m_cCommandClass, pair.second->m_cCommand};
            v.insert(v.end(), pair.second->m_cData, pair.second->m_cData + pair.second->m_cLength);
            for (uint8_t b : v)
            {
                char t[4];
                snprintf(t, sizeof(t), "%02X", b);
                s += (s.empty() ? "" : " ") + std::string(t);
            }
            EXPECT_EQ(pair.second->m_sName, "PINSET");
            delete pair.second;
        }
        EXPECT_EQ(s, c.sBytes) << c.sPin;
    }
    EXPECT_EQ(HX::ZWaveNode::ActionJobText(), "Set user code 5");

    auto rename = [&](const char* sArgs) {
        hxtest::ActionRequest request(kDoorLock, "RenamePin",
                                      hxtest::ActionRequest::Document("RenamePin", kDoorLock, sArgs).c_str());
        HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        return m_pLock->ReceivedMessage_RenamePin(&action, list) ? std::string("ok")
                                                                 : std::to_string(request.ErrCode()) + " " + request.ErrStr();
    };
    EXPECT_EQ(rename("<UserCode>5</UserCode><UserCodeName>Front door 2</UserCodeName>"), "ok");
    EXPECT_EQ(pCode->m_sName, "Front door 2");
    EXPECT_EQ(rename("<UserCode>5</UserCode><UserCodeName>Guest's</UserCodeName>"),
              "-911 Please create a unique User Code, using letters and numbers.");
    EXPECT_EQ(rename("<UserCode>9</UserCode><UserCodeName>X</UserCodeName>"), "-911 ERROR: Invalid user code");
    EXPECT_EQ(rename("<UserCode>5x</UserCode><UserCodeName>X</UserCodeName>"), "-911 ERROR: Invalid user code");
    for (const std::string& s : SecretScanLines())
    {
        EXPECT_EQ(s.find("1234"), std::string::npos) << s;
        EXPECT_EQ(s.find("0x31 0x32 0x33"), std::string::npos) << s;
        EXPECT_EQ(s.find("564738"), std::string::npos) << s;
    }
}
}  // namespace
