// A lock's user codes over time: validity windows on the frozen clock, the schedule processing
// that programs and clears codes (alarm 62), the PinCodes text with its windows read back, the
// PIN and window actions, the user-code reports and the lock's end-of-job chain.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

#include "KolderClock.h"
#include "StringUtils.h"
#include "ZWave/UserCodeInfo.h"
#include "ZWave/ZWJob_ConfigureNode.h"
#include "ZWave/tests/ZWaveDoorlockFixture.h"

namespace
{
using zwtest::kDoorLock;
using HX::UserCodeInfo;
using HX::UserCodeTimeRestriction;

time_t Local(int iYear, int iMonth, int iDay, int iHour, int iMinute)
{
    struct tm t = {};
    t.tm_year = iYear - 1900;
    t.tm_mon = iMonth - 1;
    t.tm_mday = iDay;
    t.tm_hour = iHour;
    t.tm_min = iMinute;
    t.tm_isdst = -1;
    return mktime(&t);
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
    UserCodeInfo* pEnded = Code(1, UserCodeInfo::CodeActive_1, "1111", "Ended");
    pEnded->m_mapUserCodeTimeRestriction[1] = new UserCodeTimeRestriction(1, 1, kNow - 2 * 86400, kNow - 86400);
    // 2: held, window opens in an hour -> stays, alarm 62 then.
    UserCodeInfo* pComing = Code(2, UserCodeInfo::CodeActive_4, "2222", "Coming");
    pComing->m_mapUserCodeTimeRestriction[1] = new UserCodeTimeRestriction(1, 1, kNow + 3600, 0);
    // 3: held without windows -> programmed; 4: held with a PIN that cannot be sent -> nothing.
    Code(3, UserCodeInfo::CodeActive_4, "1234", "Held");
    Code(4, UserCodeInfo::CodeActive_4, "12a4", "Bad");
    // 5: kept in the lock's own schedules -> left alone; 6: open window, held -> programmed.
    Code(5, UserCodeInfo::CodeActive_2, "5555", "Own");
    UserCodeInfo* pOpen = Code(6, UserCodeInfo::CodeActive_4, "6666", "Open");
    pOpen->m_mapUserCodeTimeRestriction[1] = new UserCodeTimeRestriction(1, 1, kNow - 60, kNow + 600);
    m_pLock->m_mapUserCodeInfo[7] = nullptr;

    m_pDoorlock->ProcessLockCodeSchedules();
    EXPECT_EQ(m_vectSent, (std::vector<std::string>{"Clear timed pin 1 N:4: 63 01 01 00",
                                                    "Set user code 3_timed N:4: 63 01 03 01 31 32 33 34",
                                                    "Set user code 6_timed N:4: 63 01 06 01 36 36 36 36"}));
    for (const auto& q : m_pManager->m_vectQueued)
        EXPECT_EQ(q.m_tNextRun, kNow + 5) << q.m_sName;
    EXPECT_EQ(pEnded->m_eCodeActive, UserCodeInfo::CodeActive_3);
    EXPECT_TRUE(pEnded->m_bRemoving && pEnded->m_bPending);
    EXPECT_EQ(LinesWith("ZWaveDoorlock::ProgramUserCode node 4 code 4 failed to create").size(), 1u);
    EXPECT_EQ(LinesWith("ProcessLockCodeSchedules node 4-7 code -1=-1").size(), 1u);
    // The earliest change: code 6's window closes in 600 s.
    EXPECT_EQ(Due(62), std::vector<long>{600});
    DrainAlarms();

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
    EXPECT_EQ(Due(62), std::vector<long>{5});
    DrainAlarms();

    // A clock that was not set at load time: nothing; a load time past 2027 is a set clock.
    m_pUserData->m_tLoadTime = 1000;
    m_pDoorlock->ProcessLockCodeSchedules();
    EXPECT_TRUE(m_vectSent.empty());
    m_pUserData->m_tLoadTime = 1900000000;
    m_pDoorlock->ProcessLockCodeSchedules();
    EXPECT_FALSE(m_vectSent.empty());
    for (const std::string& s : Lines())
        for (const char* sPin : {"1111", "2222", "1234", "6666", "0x31 0x32"})
            EXPECT_EQ(s.find(sPin), std::string::npos) << s;
}

TEST_F(ZWaveLockCodesTest, PinCodesWithWindowsReadBackTheSame)
{
    HX::g_sPinEncryption = "0123456789abcde";
    m_pLock->m_iUserCodeSequence = 7;
    UserCodeInfo* pGuest = Code(1, UserCodeInfo::CodeActive_1, "1234", "Guest");
    pGuest->m_mapUserCodeTimeRestriction[1] = Weekly("135", 8, 0, 17, 30);
    pGuest->m_mapUserCodeTimeRestriction[2] =
        new UserCodeTimeRestriction(2, 3, UserCodeTimeRestriction::tor_DailyRepeating, "7", 1, 2, 3, 4);
    UserCodeInfo* pHeld = Code(3, UserCodeInfo::CodeActive_4, "98765", "Held");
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

    UserCodeInfo* pCode = Code(1, UserCodeInfo::CodeActive_2, "1234", "Guest");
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
}  // namespace
