// A lock's user codes over time: validity windows on the frozen clock, the schedule processing
// that programs and clears codes (alarm 62), the PinCodes text with its windows read back, the
// PIN and window actions, the user-code reports and the lock's end-of-job chain.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

#include "KolderClock.h"
#include "StringUtils.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/tests/ZWaveDoorlockFixture.h"

namespace
{
using zwtest::kDoorLock;
using HX::UserCodeInfo;
using HX::UserCodeTimeRestriction;

// Local time of a date and time of day.
time_t Local(int iYear, int iMonth, int iDay, int iHour, int iMinute)
{
    return StringUtils::MakeTime(iYear - 1900, iMonth - 1, iDay, iHour, iMinute, 0);
}

class ZWaveLockCodesTest : public zwtest::ZWaveUserCodesTest
{
protected:
    void SetUp() override
    {
        ZWaveUserCodesTest::SetUp();
        m_pDoorlock = dynamic_cast<HX::ZWaveDoorlock*>(m_pLock.get());
        m_pUserData->m_tLoadTime = int32_t(kNow);
        m_pLock->m_mapCommandClasses_Add(0x63, HX::enumCommandClass_Support(1), nullptr);
        RecordSends();
    }
    static UserCodeTimeRestriction* Weekly(const char* sDays, int sh, int sm, int eh, int em, int iID = 1)
    {
        return new UserCodeTimeRestriction(uint8_t(iID), 1, UserCodeTimeRestriction::tor_WeekDay, sDays, uint8_t(sh),
                                           uint8_t(sm), uint8_t(eh), uint8_t(em));
    }
    // A frame from the lock to the node's report dispatcher.
    bool Report(const std::vector<uint8_t>& command)
    {
        std::vector<uint8_t> v = {0x00, 4, uint8_t(command.size())};
        v.insert(v.end(), command.begin(), command.end());
        HX::ZW_ApplicationCommandHandler frame(m_pManager.get(), "test", 0, 0x04, v.data(), unsigned(v.size()));
        frame.m_pZWaveNode = m_pLock.get();
        return m_pLock->HandlePollUpdate(&frame, nullptr);
    }
    // The lock lists Security and its secure classes are not known yet: nothing of Door Lock or
    // User Code goes to it in the clear. The engine is the manager's, for the jobs it hands on.
    void LockUndecided()
    {
        m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
        if (!m_pLock->m_mapCommandClasses.count(0x98))
            m_pLock->m_mapCommandClasses[0x98] = new HX::CommandClassInfo(0x98, HX::CommandClass_Plain);
        m_pLock->m_bIsSecure = true;
        m_pLock->m_bSecureClassesKnown = false;
    }
    // Ends a send job carrying pRecord (the lock's end-of-job handler), then frees the record.
    bool End(HX::ZWaveNode_JobCallBack* pRecord, bool bSuccess)
    {
        const bool b = m_pLock->JobCallBack(nullptr, bSuccess, pRecord);
        delete pRecord;
        return b;
    }
    HX::ZWaveDoorlock* m_pDoorlock = nullptr;
};

TEST_F(ZWaveLockCodesTest, WeeklyWindowsOpenAndCloseOnTheLocalClock)
{
    struct Row
    {
        const char* sDays;
        int sh, sm, eh, em;
        time_t tNow;
        bool bOpen;
        std::string sNext;  // "" for 0
    };
    const std::vector<Row> rows = {
        {"135", 8, 0, 17, 0, Local(2023, 11, 15, 12, 0), true, "2023-11-15 17:00:00"},   // Wednesday noon
        {"135", 8, 0, 17, 0, Local(2023, 11, 15, 18, 0), false, "2023-11-17 08:00:00"},  // Wednesday evening
        {"135", 8, 0, 17, 0, Local(2023, 11, 14, 7, 0), false, "2023-11-15 08:00:00"},   // Tuesday morning
        {"135", 8, 30, 17, 0, Local(2023, 11, 15, 8, 29), false, "2023-11-15 08:30:00"},
        {"135", 8, 30, 17, 0, Local(2023, 11, 15, 8, 30), true, "2023-11-15 17:00:00"},
        {"3", 8, 0, 17, 0, Local(2023, 11, 15, 17, 0), false, "2023-11-22 08:00:00"},  // a week on
        {"7", 8, 0, 17, 0, Local(2023, 11, 19, 9, 0), true, "2023-11-19 17:00:00"},    // Sunday is 7
        {"1234567", 8, 0, 8, 0, Local(2023, 11, 15, 8, 0), false, "2023-11-16 08:00:00"},
        {"1234567", 22, 0, 6, 0, Local(2023, 11, 15, 23, 0), false, "2023-11-16 22:00:00"},
        {"1234567", 22, 0, 6, 0, Local(2023, 11, 15, 3, 0), false, "2023-11-15 22:00:00"},
        {"", 8, 0, 17, 0, Local(2023, 11, 15, 12, 0), false, ""},
    };
    for (const Row& r : rows)
    {
        KolderClock::Freeze(r.tNow);
        std::unique_ptr<UserCodeTimeRestriction> pWindow(Weekly(r.sDays, r.sh, r.sm, r.eh, r.em));
        time_t tNext = 12345;
        EXPECT_EQ(m_pDoorlock->GetTimeRestrictionActive(pWindow.get(), tNext), r.bOpen) << r.sDays << " " << r.tNow;
        EXPECT_EQ(tNext ? StringUtils::SQLDateTime(long(tNext)) : "", r.sNext) << r.sDays << " " << r.tNow;
    }
    // Date windows: an ended one leaves next alone, an open one ends at its stop, a coming one
    // starts later; an open side counts as always.
    KolderClock::Freeze(kNow);
    UserCodeTimeRestriction ended(1, 1, kNow - 7200, kNow - 3600), open(2, 1, 0, kNow + 60),
        coming(3, 1, kNow + 3600, 0);
    time_t tNext = 7;
    EXPECT_FALSE(m_pDoorlock->GetTimeRestrictionActive(&ended, tNext));
    EXPECT_EQ(tNext, 7);
    EXPECT_TRUE(m_pDoorlock->GetTimeRestrictionActive(&open, tNext));
    EXPECT_EQ(tNext, kNow + 60);
    EXPECT_FALSE(m_pDoorlock->GetTimeRestrictionActive(&coming, tNext));
    EXPECT_EQ(tNext, kNow + 3600);
}

TEST_F(ZWaveLockCodesTest, ScheduleProcessingProgramsAndClearsCodesAndRearms)
{
    // 1: in the lock, its only window ended yesterday -> cleared.
    UserCodeInfo* pEnded = Code(1, UserCodeInfo::CodeActive_InLock, "1111", "Ended");
    pEnded->m_mapUserCodeTimeRestriction[1] = new UserCodeTimeRestriction(1, 1, kNow - 2 * 86400, kNow - 86400);
    // 2: held, window opens in an hour -> stays, alarm 62 then.
    UserCodeInfo* pComing = Code(2, UserCodeInfo::CodeActive_AwaitingWindow, "2222", "Coming");
    pComing->m_mapUserCodeTimeRestriction[1] = new UserCodeTimeRestriction(1, 1, kNow + 3600, 0);
    // 3: held without windows -> programmed; 4: held with a PIN that cannot be sent -> nothing.
    Code(3, UserCodeInfo::CodeActive_AwaitingWindow, "1234", "Held");
    Code(4, UserCodeInfo::CodeActive_AwaitingWindow, "12a4", "Bad");
    // 5: kept in the lock's own schedules -> left alone; 6: open window, held -> programmed.
    Code(5, UserCodeInfo::CodeActive_LockSchedules, "5555", "Own");
    UserCodeInfo* pOpen = Code(6, UserCodeInfo::CodeActive_AwaitingWindow, "6666", "Open");
    pOpen->m_mapUserCodeTimeRestriction[1] = new UserCodeTimeRestriction(1, 1, kNow - 60, kNow + 600);
    m_pLock->m_mapUserCodeInfo[7] = nullptr;

    m_pDoorlock->ProcessLockCodeSchedules();
    EXPECT_EQ(m_vectSent, (std::vector<std::string>{"Clear timed pin 1 N:4: 63 01 01 00",
                                                    "Set user code 3_timed N:4: 63 01 03 01 31 32 33 34",
                                                    "Set user code 6_timed N:4: 63 01 06 01 36 36 36 36"}));
    for (const auto& q : m_pManager->m_vectQueued)
        EXPECT_EQ(q.m_tNextRun, kNow + 5) << q.m_sName;
    EXPECT_EQ(pEnded->m_eCodeActive, UserCodeInfo::CodeActive_PlacedByWindow);
    EXPECT_TRUE(pEnded->m_bRemoving && pEnded->m_bPending);
    EXPECT_EQ(LinesWith("ZWaveDoorlock::ProgramUserCode node 4 code 4 failed to create").size(), 1u);
    EXPECT_EQ(LinesWith("ProcessLockCodeSchedules node 4-7 code -1=-1").size(), 1u);
    // The earliest change: code 6's window closes in 600 s.
    EXPECT_EQ(Due(62), std::vector<long>{600});

    // A job for the lock still pending: postponed by 5 s, as long as it is there.
    m_vectSent.clear();
    auto* pJob = new HX::ZWJob_SendData(m_pLock.get(),
                                        new HX::ZWaveCommand(0x62, 0x02, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
                                        m_pManager.get(), "busy", "", HX::ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    m_pManager->m_listJob_get().push_back(pJob);
    m_pDoorlock->ProcessLockCodeSchedules();
    m_pManager->m_listJob_get().clear();
    delete pJob;
    EXPECT_TRUE(m_vectSent.empty());
    EXPECT_EQ(Due(62), (std::vector<long>{600, 5}));

    // A clock that was not set at load time: nothing; a load time past 2027 is a set clock.
    m_pUserData->m_tLoadTime = 1000;
    m_pDoorlock->ProcessLockCodeSchedules();
    EXPECT_TRUE(m_vectSent.empty());
    m_pUserData->m_tLoadTime = 1900000000;
    m_pDoorlock->ProcessLockCodeSchedules();
    EXPECT_FALSE(m_vectSent.empty());
    for (const std::string& s : SecretScanLines())
        for (const char* sPin : {"1111", "2222", "1234", "6666", "0x31 0x32"})
            EXPECT_EQ(s.find(sPin), std::string::npos) << s;
    // A lock that goes takes its pending processing with it.
    m_pLock.reset();
    EXPECT_TRUE(Due(62).empty());
}

TEST_F(ZWaveLockCodesTest, PinCodesWithWindowsReadBackTheSame)
{
    HX::g_sPinEncryption = "0123456789abcde";
    m_pLock->m_iUserCodeSequence = 7;
    UserCodeInfo* pGuest = Code(1, UserCodeInfo::CodeActive_InLock, "1234", "Guest");
    pGuest->m_mapUserCodeTimeRestriction[1] = Weekly("135", 8, 0, 17, 30);
    pGuest->m_mapUserCodeTimeRestriction[2] =
        new UserCodeTimeRestriction(2, 3, UserCodeTimeRestriction::tor_DailyRepeating, "7", 1, 2, 3, 4);
    UserCodeInfo* pHeld = Code(3, UserCodeInfo::CodeActive_AwaitingWindow, "98765", "Held");
    pHeld->m_mapUserCodeTimeRestriction[4] = new UserCodeTimeRestriction(4, 1, 1700000000, 1700003600);
    m_pLock->m_mapUserCodeInfo[2] = nullptr;
    const std::string sText = m_pLock->GetUserCodes();
    EXPECT_EQ(sText.substr(0, sText.find("\t3,4,")),
              "<VERSION=3>7\t1,1,2015-03-01 10:00:00,,****,Guest;1,1,w,135,8,0,17,30;2,3,d,7,1,2,3,4;\t2,0;");
    EXPECT_NE(sText.find(";4,1,t,1700000000,1700003600;\t"), std::string::npos);
    EXPECT_EQ(sText.find("98765"), std::string::npos);

    // A restart reads it back: the same codes, states, names and windows; the held PIN in clear.
    m_pLock->m_mapUserCodeInfo.clear();
    delete pGuest;
    delete pHeld;
    EXPECT_TRUE(m_pLock->UpdateUserCodes(sText.c_str()));
    EXPECT_EQ(Lock("KeepPinCodes"), "1");
    UserCodeInfo* p3 = m_pLock->m_mapUserCodeInfo_Find(3);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->m_sPin, "98765");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(1)->m_sPin, "****");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(2), 1u);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo[2], nullptr);
    Set(5, "KeepPinCodes", "0", kDoorLock);
    std::string sAgain = m_pLock->GetUserCodes();
    // The sequence grows by one per code read; the rest is the same text.
    EXPECT_EQ(sAgain.substr(0, 13), "<VERSION=3>9\t");
    sAgain.replace(0, 13, "<VERSION=3>7\t");
    EXPECT_EQ(sAgain, sText);
}
TEST_F(ZWaveLockCodesTest, ScheduleReportsConfirmOnlyWhatWasSentAndSlotsRunOut)
{
    m_pLock->m_mapCommandClasses_Add(0x4E, HX::enumCommandClass_Support(1), nullptr);
    EXPECT_TRUE(Report({0x4E, 0x0A, 0x02, 0x05, 0x01}));
    EXPECT_EQ(m_pLock->m_cWeekDaySlots, 2);
    EXPECT_EQ(m_pLock->m_cYearDaySlots, 5);
    EXPECT_EQ(LinesWith("week: 2 year: 5 daily: 1").size(), 1u);

    UserCodeInfo* pCode = Code(1, UserCodeInfo::CodeActive_LockSchedules, "1234", "Guest");
    int iID = 0, iSlot = 0;
    EXPECT_TRUE(m_pLock->ReceivedMessage_GetAvailableSlot(pCode, 0, false, iID, iSlot));
    EXPECT_EQ(iID, 1);
    EXPECT_EQ(iSlot, 1);
    UserCodeTimeRestriction* pAdded = Weekly("3", 8, 0, 17, 0, 1);
    pCode->m_mapUserCodeTimeRestriction[1] = pAdded;
    UserCodeTimeRestriction* pErased = Weekly("4", 8, 0, 17, 0, 2);
    pErased->m_cScheduleSlot = 2;
    pCode->m_mapUserCodeTimeRestriction[2] = pErased;
    EXPECT_FALSE(m_pLock->ReceivedMessage_GetAvailableSlot(pCode, 0, false, iID, iSlot));
    EXPECT_EQ(iID, 3);
    EXPECT_EQ(iSlot, 0);
    EXPECT_EQ(LinesWith("no slots for node 4 code 1 type 0 max week: 2 year: 5").size(), 1u);
    EXPECT_TRUE(m_pLock->ReceivedMessage_GetAvailableSlot(pCode, 1, false, iID, iSlot));
    EXPECT_EQ(iSlot, 1);
    EXPECT_TRUE(m_pLock->ReceivedMessage_GetAvailableSlot(pCode, 0, true, iID, iSlot));
    EXPECT_EQ(iSlot, 1);

    // Never sent: nothing changes, nothing is logged.
    Report({0x4E, 0x05, 0x01, 0x01, 0x03, 0x08, 0x00, 0x11, 0x00});
    EXPECT_FALSE(pAdded->m_bScheduleConfirmed);
    pAdded->m_bSchedulePending = true;
    pErased->m_bSchedulePending = pErased->m_bScheduleRemoving = true;
    // An erase answered by a schedule: not confirmed; then by none (0xFF): confirmed.
    Report({0x4E, 0x05, 0x01, 0x02, 0x04, 0x08, 0x00, 0x11, 0x00});
    EXPECT_FALSE(pErased->m_bScheduleConfirmed);
    EXPECT_EQ(LinesWith("node 4 failed to remove 1/2").size(), 1u);
    Report({0x4E, 0x05, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(pErased->m_bScheduleConfirmed);
    Report({0x4E, 0x05, 0x01, 0x01, 0x03, 0x08, 0x00, 0x11, 0x00});
    EXPECT_TRUE(pAdded->m_bScheduleConfirmed);
    // A year-day report of a slot no window has; a short report.
    Report({0x4E, 0x08, 0x01, 0x04, 23, 1, 1, 0, 0, 23, 1, 2, 0, 0});
    EXPECT_EQ(LinesWith("cannot find user 1 slot 4").size(), 1u);
    EXPECT_FALSE(m_pLock->HandlePollUpdate_Schedule_Report(nullptr));
    EXPECT_FALSE(m_pLock->HandlePollUpdate_Schedule_Number_Report(nullptr));
}
TEST_F(ZWaveLockCodesTest, UserCodeReportsKeepTheTableInLine)
{
    m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    Code(4, UserCodeInfo::CodeActive_InLock, "1111", "Hidden");
    UserCodeInfo* pPending = Code(5, UserCodeInfo::CodeActive_InLock, "5555", "Pending");
    pPending->m_bPending = true;
    UserCodeInfo* pRemoving = Code(6, UserCodeInfo::CodeActive_InLock, "6666", "Removing");
    pRemoving->m_bRemoving = pRemoving->m_bPending = true;
    UserCodeInfo* pHeld = Code(7, UserCodeInfo::CodeActive_PlacedByWindow, "7777", "Weekly");
    pHeld->m_mapUserCodeTimeRestriction[1] = Weekly("1", 8, 0, 9, 0);
    Code(8, UserCodeInfo::CodeActive_InLock, "8888", "Reserved");

    EXPECT_TRUE(Report({0x63, 0x03, 0x03, 0x01, '4', '3', '2', '1'}));  // unknown slot, occupied
    EXPECT_TRUE(Report({0x63, 0x03, 0x04, 0x01, '*', '*', '*', '*'}));  // hidden digits
    EXPECT_TRUE(Report({0x63, 0x03, 0x09, 0x01, '1', '2', 0x00}));      // too short a code
    EXPECT_TRUE(Report({0x63, 0x03, 0x05, 0x00}));                      // the set did not take
    EXPECT_TRUE(Report({0x63, 0x03, 0x06, 0x00}));                      // the clear took
    EXPECT_TRUE(Report({0x63, 0x03, 0x07, 0x00}));                      // waits for its window
    EXPECT_TRUE(Report({0x63, 0x03, 0x08, 0x02}));                      // reserved: gone
    EXPECT_TRUE(Report({0x63, 0x03, 0x0A, 0x00}));                      // a free slot learnt
    EXPECT_FALSE(m_pLock->HandlePollUpdate_User_Code_Report(nullptr));
    ASSERT_NE(m_pLock->m_mapUserCodeInfo_Find(3), nullptr);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(3)->m_sName, "Code 3");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(3)->m_sPin, "4321");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(4)->m_sPin, "1111");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(9)->m_sPin, "");
    EXPECT_TRUE(pPending->m_bFailed);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(6), 1u);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(6), nullptr);
    EXPECT_EQ(pHeld->m_eCodeActive, UserCodeInfo::CodeActive_AwaitingWindow);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(8), 0u);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(10), 1u);

    // Users Number: every unknown slot up to the count becomes a free slot.
    EXPECT_TRUE(Report({0x63, 0x05, 30}));
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.size(), 30u);
    EXPECT_EQ(m_pLock->ReceivedMessage_SetDoorLockPin_GetAvailableCode(), 1);

    // A keypad's RFID tag: paired within the window (and written to the keypad), refused after.
    m_pLock->m_iManufacturer = 151;
    const std::vector<uint8_t> tag = {0x63, 0x03, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0x0A};
    m_pLock->m_tAllowPairingUntil = kNow + 60;
    EXPECT_TRUE(Report(tag));
    ASSERT_NE(m_pLock->m_mapUserCodeInfo_Find(1), nullptr);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(1)->m_sName, "RFID 0123456789abcdef000a");
    EXPECT_EQ(m_vectSent, std::vector<std::string>{
                              "WINTOP_RFID 4.0 N:4: 63 01 01 01 01 23 45 67 89 AB CD EF 00 0A"});
    EXPECT_EQ(m_pLock->m_tAllowPairingUntil, 0);
    EXPECT_TRUE(Report(tag));
    EXPECT_EQ(Lock("sl_PinFailed"), "1");
    EXPECT_EQ(m_vectSent.size(), 1u);
    Report({0x63, 0x03, 0x00, 0x00, 0x01});
    EXPECT_EQ(LinesWith("tag report of 3 bytes dropped").size(), 1u);
    for (const std::string& s : SecretScanLines())
        for (const char* sPin : {"4321", "0x34 0x33", "5555"})
            EXPECT_EQ(s.find(sPin), std::string::npos) << s;
}

TEST_F(ZWaveLockCodesTest, KeypadCodesArmTheHouseOnlyWhenUsable)
{
    m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    m_pLock->m_mapCommandClasses_Add(0x6F, HX::enumCommandClass_Support(1), nullptr);
    Code(1, UserCodeInfo::CodeActive_EngineOnly, "1234", "Anna");
    Code(2, UserCodeInfo::CodeActive_AwaitingWindow, "2222", "Held");
    UserCodeInfo* pLate = Code(3, UserCodeInfo::CodeActive_EngineOnly, "3333", "Late");
    pLate->m_mapUserCodeTimeRestriction[1] = new UserCodeTimeRestriction(1, 1, kNow + 3600, 0);
    m_pLock->m_mapUserCodeInfo[4] = nullptr;
    auto enter = [&](uint8_t cArm, const std::string& sCode) {
        Set(5, "sl_UserCode", "", kDoorLock);
        Set(5, "sl_PinFailed", "", kDoorLock);
        Report({0x6F, 0x01, 0x01, 0x01, cArm, 0x00});
        std::vector<uint8_t> v = {0x6F, 0x01, 0x02, 0x01, 0x02, uint8_t(sCode.size())};
        v.insert(v.end(), sCode.begin(), sCode.end());
        Report(v);
        return Lock("sl_UserCode") + "|" + Lock("sl_PinFailed");
    };
    EXPECT_EQ(enter(5, "1234"), "UserID=\"1\" UserName=\"Anna\"|");
    EXPECT_EQ(int(m_pUserData->m_cHouseMode), 2) << "away after Arm Away";
    EXPECT_EQ(enter(6, "1234"), "UserID=\"1\" UserName=\"Anna\"|");
    EXPECT_EQ(int(m_pUserData->m_cHouseMode), 1) << "home after Arm Home";
    EXPECT_EQ(enter(5, "2222"), "|1") << "held by the controller only";
    EXPECT_EQ(enter(5, "3333"), "|1") << "outside its window";
    EXPECT_EQ(enter(5, "9753"), "|1");
    // Within the pairing window an unknown code becomes a keypad code.
    m_pLock->m_tAllowPairingUntil = kNow + 60;
    EXPECT_EQ(enter(5, "9753"), "|");
    ASSERT_NE(m_pLock->m_mapUserCodeInfo_Find(4), nullptr);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(4)->m_eCodeActive, UserCodeInfo::CodeActive_EngineOnly);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(4)->m_sName, "Code 4");
    for (const std::string& s : SecretScanLines())
        for (const char* sPin : {"1234", "2222", "3333", "9753"})
            EXPECT_EQ(s.find(sPin), std::string::npos) << s;
}

// A PIN refused at once because the lock's secure classes were not known yet (nothing goes to a lock
// in the clear): the user was told it failed, so nothing installs it later, once the classes are
// known: no confirming Get, no re-send, no schedule pass.
TEST_F(ZWaveLockCodesTest, ARefusedPinIsNeverInstalledByARetry)
{
    LockUndecided();
    using CB = HX::ZWaveNode_JobCallBack;
    UserCodeInfo* pCode = Code(2, UserCodeInfo::CodeActive_EngineOnly, "2468", "Guest");
    pCode->m_bPending = true;

    const uint8_t data[] = {2, 1, '2', '4', '6', '8'};
    auto* pSet = new HX::ZWaveCommand(0x63, 0x01, "PINSET", data, sizeof(data), HX::ZWaveCommand::ppc_None, false);
    pSet->m_pZWaveNode_JobCallBack_set(new CB(CB::cbt_UserCode, 2, 0, "2468", "", ""));
    HX::ZWJob_SendData job(m_pLock.get(), pSet, m_pManager.get(), "Set user code 2", "", HX::ZWJob_SendData::sm_Ack,
                           0, 0, nullptr);
    m_pManager->m_vectQueued.clear();
    m_pManager->m_bKeepJobs = true;
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
    EXPECT_EQ(job.m_sNotes_get(), "ERROR: The device's secure set-up is not finished; the command was not sent in the clear");
    EXPECT_TRUE(m_pManager->m_vectQueued.empty()) << "neither a confirming Get nor a re-send";
    EXPECT_EQ(Lock("sl_PinProgramFail"), "Guest");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(2), nullptr);

    // The lock's secure set-up ends: the schedule pass has no such code to program.
    m_pLock->m_bSecureClassesKnown = true;
    m_pDoorlock->ProcessLockCodeSchedules();
    m_pManager->m_bKeepJobs = false;
    for (const auto& queued : m_pManager->m_vectQueued)
        EXPECT_EQ(queued.m_sName.find("user code 2"), std::string::npos) << queued.m_sName;
    for (nsJobHandler::Job* pJob : m_pManager->m_vectKept)
        delete pJob;
    m_pManager->m_vectKept.clear();
}

// A PIN clear refused at once because the lock's security was not decided yet is a revocation
// that must not be lost: the code stays marked for removal, the job and DoorLock1
// "PinRemovePending" say the removal is pending (also after a restart), and once the lock is
// decided the clear is sent; the lock's report of the free slot ends it.
TEST_F(ZWaveLockCodesTest, ARefusedPinClearStaysPendingAndIsSentOnceTheLockIsDecided)
{
    LockUndecided();
    using CB = HX::ZWaveNode_JobCallBack;
    Code(2, UserCodeInfo::CodeActive_InLock, "2468", "Guest");
    ASSERT_EQ(Do("ClearPin", "<UserCode>2</UserCode>"), "63 01 02 00 PINCLEAR | Clear pin 2");

    const uint8_t data[] = {2, 0};
    auto* pClear = new HX::ZWaveCommand(0x63, 0x01, "PINCLEAR", data, sizeof(data), HX::ZWaveCommand::ppc_None, false);
    pClear->m_pZWaveNode_JobCallBack_set(new CB(CB::cbt_UserCode, 2, 0, "", "", ""));
    HX::ZWJob_SendData job(m_pLock.get(), pClear, m_pManager.get(), "Clear pin 2", "", HX::ZWJob_SendData::sm_Ack, 0,
                           0, nullptr);
    m_vectSent.clear();
    job.Run();
    EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
    EXPECT_EQ(job.m_sNotes_get(),
              "ERROR: The device's secure set-up is not finished; the PIN removal is pending and is sent encrypted once it is");
    EXPECT_TRUE(m_vectSent.empty()) << "nothing in the clear, no confirming Get";
    UserCodeInfo* pCode = m_pLock->m_mapUserCodeInfo_Find(2);
    ASSERT_NE(pCode, nullptr) << "the code is still valid in the lock";
    EXPECT_TRUE(pCode->m_bRemoving);
    EXPECT_TRUE(pCode->m_bPending);
    EXPECT_EQ(Lock("PinRemovePending"), "2");
    EXPECT_EQ(Lock("sl_PinProgramFail"), "(missing)");

    // Read back at a restart, the mark is put on the code again.
    pCode->m_bRemoving = false;
    m_pLock->MarkPendingPinRemovals();
    EXPECT_TRUE(pCode->m_bRemoving);

    // Still undecided: the engine's question, not the clear.
    EXPECT_GT(m_pLock->AskSecurity(), 0);
    ASSERT_EQ(m_vectSent.size(), 1u);
    EXPECT_EQ(m_vectSent[0], "sec_ask 4 N:4: 98 02");
    // Decided (here: no key, so the lock is commanded in the clear): the clear goes out.
    m_pLock->SecureInclusion_set(HX::ZWaveNode::SecureInclusion_NoKey, "a test");
    m_vectSent.clear();
    EXPECT_EQ(m_pLock->AskSecurity(), 0);
    ASSERT_EQ(m_vectSent.size(), 1u);
    EXPECT_EQ(m_vectSent[0], "Clear pin 2 (pending) N:4: 63 01 02 00");
    // The lock reports the slot free: the removal is done.
    EXPECT_TRUE(Report({0x63, 0x03, 0x02, 0x00}));
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(2), nullptr);
    EXPECT_EQ(Lock("PinRemovePending"), "");
    m_vectSent.clear();
    EXPECT_EQ(m_pLock->AskSecurity(), 0);
    EXPECT_TRUE(m_vectSent.empty());
}

TEST_F(ZWaveLockCodesTest, EndOfJobChainConfirmsRetriesAndGivesUp)
{
    m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    using CB = HX::ZWaveNode_JobCallBack;
    UserCodeInfo* pCode = Code(2, UserCodeInfo::CodeActive_LockSchedules, "2468", "Guest");
    pCode->m_bPending = true;

    // Set ended: the User Code Get follows 5 s later (15 on maker 59), carrying the document.
    auto* pSet = new CB(CB::cbt_UserCode, 2, 0, "2468", "", "");
    pSet->m_pJson = json_tokener_parse(
        R"({"user_code":{},"weekly_schedules":[{"day_of_week":"1","from_time":"8:30","to_time":"17:00"}]})");
    pSet->m_bOwnsJson = true;
    HX::ZWaveNode_JobCallBack* pConfirm = nullptr;
    m_pManager->m_bKeepJobs = true;
    End(pSet, true);
    ASSERT_EQ(m_pManager->m_vectKept.size(), 1u);
    auto* pGet = dynamic_cast<HX::ZWJob_SendData*>(m_pManager->m_vectKept[0]);
    ASSERT_NE(pGet, nullptr);
    EXPECT_EQ(Hex(pGet->m_pZWaveCommand), "63 02 02");
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "conf_users_code 2.4 N:4");
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_tNextRun, kNow + 5);
    pConfirm = pGet->m_pZWaveCommand->m_pZWaveNode_JobCallBack;
    ASSERT_TRUE(pConfirm && pConfirm->m_eCallBackType == CB::cbt_UserCode_confirm && pConfirm->m_pJson);
    m_pManager->m_bKeepJobs = false;

    // The lock reported the slot empty: re-sent five times with the document kept, then given up.
    for (int i = 1; i <= 6; ++i)
    {
        pCode->m_bFailed = true;
        m_pManager->m_vectQueued.clear();
        m_pManager->m_bKeepJobs = true;
        m_pLock->JobCallBack(nullptr, true, pConfirm);
        m_pManager->m_bKeepJobs = false;
        if (i <= 5)
        {
            ASSERT_EQ(m_pManager->m_vectKept.size(), size_t(2 * i)) << i;
            auto* pResend = dynamic_cast<HX::ZWJob_SendData*>(m_pManager->m_vectKept.back());
            EXPECT_EQ(Hex(pResend->m_pZWaveCommand), "63 01 02 01 32 34 36 38");
            EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName, "Set user code 2 N:4");
            EXPECT_EQ(pCode->m_iProgramRetries, i);
            HX::ZWaveNode_JobCallBack* pRecord = pResend->m_pZWaveCommand->m_pZWaveNode_JobCallBack;
            ASSERT_TRUE(pRecord && pRecord->m_pJson) << "the document survives the re-send";
            EXPECT_EQ(pConfirm->m_pJson, nullptr);
            // The re-sent set ends: its Get carries the document on.
            m_pManager->m_bKeepJobs = true;
            m_pLock->JobCallBack(nullptr, true, pRecord);
            m_pManager->m_bKeepJobs = false;
            pConfirm = dynamic_cast<HX::ZWJob_SendData*>(m_pManager->m_vectKept.back())
                           ->m_pZWaveCommand->m_pZWaveNode_JobCallBack;
        }
    }
    EXPECT_EQ(Lock("sl_PinProgramFail"), "Guest");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(2), 1u);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo_Find(2), nullptr);
    for (nsJobHandler::Job* pJob : m_pManager->m_vectKept)
        delete pJob;
    m_pManager->m_vectKept.clear();

    // A set that took: success; a clear that took: the code is gone, success of the removal.
    UserCodeInfo* pHeld = Code(3, UserCodeInfo::CodeActive_AwaitingWindow, "1357", "Held");
    pHeld->m_bPending = true;
    End(new CB(CB::cbt_UserCode_confirm, 3, 0, "", "", ""), true);
    EXPECT_EQ(pHeld->m_eCodeActive, UserCodeInfo::CodeActive_PlacedByWindow);
    EXPECT_EQ(Lock("sl_PinProgramSuccess"), "Held");
    EXPECT_FALSE(pHeld->m_bPending);
    End(new CB(CB::cbt_UserCode_confirm, 9, 0, "", "", ""), true);
    EXPECT_EQ(Lock("sl_PinRemoveSuccess"), "9");
    // A failed set of a sleeping lock ends the chain.
    m_pManager->m_vectQueued.clear();
    m_pLock->m_bNotListening = true;
    EXPECT_FALSE(End(new CB(CB::cbt_UserCode, 3, 0, "1357", "", ""), false));
    EXPECT_TRUE(m_pManager->m_vectQueued.empty());
    m_pLock->m_bNotListening = false;

    // A lock schedule sent: read back; confirmed: enabled.
    UserCodeInfo* pSched = Code(4, UserCodeInfo::CodeActive_LockSchedules, "4444", "Sched");
    UserCodeTimeRestriction* pWindow = Weekly("1", 8, 0, 17, 0, 1);
    pWindow->m_cScheduleSlot = 2;
    pWindow->m_bSchedulePending = true;
    pSched->m_mapUserCodeTimeRestriction[1] = pWindow;
    End(new CB(CB::cbt_ScheduleEntryLock, 4, 1, "", "", ""), true);
    EXPECT_EQ(m_vectSent.back(), "conf_users_code_sch 4.4 N:4: 4E 04 04 02");
    Report({0x4E, 0x05, 0x04, 0x02, 0x01, 0x08, 0x00, 0x11, 0x00});
    End(new CB(CB::cbt_UserCodeSchedule, 4, 1, "", "", ""), true);
    EXPECT_EQ(m_vectSent.back(), "sched_enable 4 N:4: 4E 01 04 01");
    // A failed read-back drops the window.
    End(new CB(CB::cbt_UserCodeSchedule, 4, 1, "", "", ""), false);
    EXPECT_TRUE(pSched->m_mapUserCodeTimeRestriction.empty());
}

TEST_F(ZWaveLockCodesTest, ConfigurationReadsUsersCodesAndScheduleSlots)
{
    m_pLock->m_mapCommandClasses_Add(0x4E, HX::enumCommandClass_Support(1), nullptr);
    std::list<nsJobHandler::Job*> listJobs;
    auto step = [&](int& iStep) {
        m_pManager->m_vectQueued.clear();
        m_vectSent.clear();
        return m_pDoorlock->config_SetSpecialAssoc(nullptr, listJobs, iStep, false);
    };
    int iStep = 10;
    EXPECT_EQ(step(iStep), 2);
    EXPECT_EQ(m_vectSent, std::vector<std::string>{"users_numb 4 N:4: 63 04"});
    EXPECT_EQ(iStep, 11);
    // The skip list, unless reconfiguring.
    for (int iMaker : {297, 138, 151, 535, 560})
    {
        m_pLock->m_iManufacturer = iMaker;
        m_pLock->m_mapUserCodeInfo[1] = nullptr;
        int i = 11;
        EXPECT_EQ(step(i), 2) << iMaker;
        EXPECT_EQ(m_vectSent, std::vector<std::string>{"sched_numb 4 N:4: 4E 09"}) << iMaker;
        m_pLock->m_bReconfigure = true;
        i = 11;
        step(i);
        EXPECT_EQ(m_vectSent, std::vector<std::string>{"users_code 1.4 N:4: 63 02 01"}) << iMaker;
        m_pLock->m_bReconfigure = false;
    }
    // Maker 59 with 19 slots: configuration parameter 6 says which hold codes.
    m_pLock->m_iManufacturer = 59;
    for (int i = 1; i <= 19; ++i)
        m_pLock->m_mapUserCodeInfo[uint8_t(i)] = nullptr;
    iStep = 11;
    EXPECT_EQ(step(iStep), 2);
    EXPECT_EQ(m_vectSent, std::vector<std::string>{"schl_var6 4 N:4: 70 05 06"});
    iStep = 12;
    step(iStep);
    EXPECT_EQ(m_vectSent.size(), 19u) << "no stored value: a Get per slot";
    m_pLock->m_mapConfiguration[6] = 0x810001;
    iStep = 12;
    EXPECT_EQ(step(iStep), 2);
    EXPECT_EQ(iStep, 14);
    std::string sHeld;
    for (const auto& entry : m_pLock->m_mapUserCodeInfo)
        if (entry.second)
            sHeld += std::to_string(entry.first) + " ";
    EXPECT_EQ(sHeld, "1 8 17 ");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.size(), 19u);
    EXPECT_EQ(m_vectSent, std::vector<std::string>{"sched_numb 4 N:4: 4E 09"});
    // Without Schedule Entry Lock step 13 queues nothing; step 14 ends on what was queued.
    m_pLock->m_mapCommandClasses_clear();
    iStep = 13;
    EXPECT_EQ(step(iStep), 2);
    EXPECT_TRUE(m_vectSent.empty());
    EXPECT_EQ(step(iStep), 1);
    EXPECT_EQ(m_pDoorlock->config_SetSpecialAssoc(nullptr, listJobs, iStep, true), 0);
    listJobs.clear();
    EXPECT_EQ(step(iStep), 0);
}

// Every prefix of each lock report goes through the dispatcher to its handler: under the
// sanitizers none reads past its end (a tag, a code, a schedule or an embedded User Code Report
// cut anywhere), a cut code is never taken, and no code reaches the log.
TEST_F(ZWaveLockCodesTest, EveryPrefixOfALockReportIsSafe)
{
    m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    m_pLock->m_mapCommandClasses_Add(0x4E, HX::enumCommandClass_Support(1), nullptr);
    m_pLock->m_mapCommandClasses_Add(0x62, HX::enumCommandClass_Support(1), nullptr);
    m_pLock->m_mapCommandClasses_Add(0x6F, HX::enumCommandClass_Support(1), nullptr);
    m_pLock->m_mapCommandClasses_Add(0x71, HX::enumCommandClass_Support(1), nullptr)->m_cVersion = 3;
    const std::vector<std::vector<uint8_t>> reports = {
        {0x63, 0x03, 0x05, 0x01, '9', '7', '5', '3'},
        {0x63, 0x03, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0x0A},
        {0x63, 0x05, 0x10},
        {0x4E, 0x0A, 0x02, 0x05, 0x01},
        {0x4E, 0x05, 0x01, 0x01, 0x03, 0x08, 0x00, 0x11, 0x00},
        {0x4E, 0x08, 0x01, 0x01, 23, 1, 1, 0, 0, 23, 1, 2, 0, 0},
        {0x4E, 0x0F, 0x01, 0x01, 0x7F, 0x08, 0x00, 0x01, 0x00},
        {0x62, 0x03, 0xFF, 0x00, 0x00, 0xFE, 0xFE},
        {0x6F, 0x01, 0x02, 0x01, 0x02, 0x04, '9', '7', '5', '3'},
        {0x6F, 0x01, 0x02, 0x01, 0x0E, 0x04, 0x12, 0x34, 0x56, 0x78},
        {0x71, 0x05, 0x13, 0x01},
        {0x71, 0x05, 0x00, 0x00, 0x00, 0xFF, 0x06, 0x06, 0x03, 0x63, 0x03, 0x01},
        {0x71, 0x05, 0x00, 0x00, 0x00, 0xFF, 0x06, 0x01, 0x01, 0x01},
    };
    for (int iMaker : {0x0090, 151})
        for (const auto& report : reports)
            for (size_t n = 2; n < report.size(); ++n)
            {
                for (auto& entry : m_pLock->m_mapUserCodeInfo)
                    delete entry.second;
                m_pLock->m_mapUserCodeInfo.clear();
                Code(1, UserCodeInfo::CodeActive_EngineOnly, "1234", "Anna");
                m_pLock->m_mapUserCodeInfo[5] = nullptr;
                m_pLock->m_iManufacturer = iMaker;
                m_pLock->m_tAllowPairingUntil = kNow + 60;
                Set(5, "EntryControlCmd", (std::to_string(5) + "," + std::to_string(kNow)).c_str(), kDoorLock);
                Report(std::vector<uint8_t>(report.begin(), report.begin() + n));
                // A code cut short is not taken, nor is a cut one paired.
                for (const auto& entry : m_pLock->m_mapUserCodeInfo)
                    if (entry.second && entry.first != 1)
                    {
                        EXPECT_EQ(entry.second->m_sPin.find("975"), std::string::npos)
                            << std::hex << int(report[0]) << " " << int(report[1]) << std::dec << " " << n;
                    }
            }
    for (const std::string& s : SecretScanLines())
        for (const char* sPin : {"9753", "0x39 0x37", "39 37 35", "0123456789", "12345678"})
            EXPECT_EQ(s.find(sPin), std::string::npos) << s;
}
}  // namespace
