// A lock's PIN table from the user's side: PinCodes texts of every version (and hostile ones) read
// back, the actions SetPin and ClearPin, and the validity-window actions, each as a table of
// requests and the commands or refusals they give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "StringUtils.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/tests/ZWaveDoorlockFixture.h"

namespace
{
using zwtest::kDoorLock;
using HX::UserCodeInfo;
using HX::UserCodeTimeRestriction;

class ZWaveLockPinsTest : public zwtest::ZWaveUserCodesTest
{
protected:
    void SetUp() override
    {
        ZWaveUserCodesTest::SetUp();
        m_pUserData->m_tLoadTime = int32_t(kNow);
        HX::g_sPinEncryption = "0123456789abcde";
        LockHeld();
        RecordSends();
    }
    // A lock that keeps its own schedules (User Code and Schedule Entry Lock).
    void LockHeld()
    {
        m_pLock->m_mapCommandClasses_clear();
        m_pLock->m_mapCommandClasses_Add(0x63, HX::enumCommandClass_Support(1), nullptr);
        m_pLock->m_mapCommandClasses_Add(0x4E, HX::enumCommandClass_Support(1), nullptr);
        m_pLock->m_iManufacturer = 0;
        m_pLock->m_cWeekDaySlots = 3;
        m_pLock->m_cYearDaySlots = 1;
    }
    // A lock whose windows the controller runs (no Schedule Entry Lock).
    void EngineRun()
    {
        m_pLock->m_mapCommandClasses_clear();
        m_pLock->m_mapCommandClasses_Add(0x63, HX::enumCommandClass_Support(1), nullptr);
    }
    void Empty(std::initializer_list<int> slots)
    {
        for (int i : slots)
            m_pLock->m_mapUserCodeInfo[uint8_t(i)] = nullptr;
    }
    void Clear()
    {
        for (auto& entry : m_pLock->m_mapUserCodeInfo)
            delete entry.second;
        m_pLock->m_mapUserCodeInfo.clear();
    }
    UserCodeInfo* At(int i) { return m_pLock->m_mapUserCodeInfo_Find(uint8_t(i)); }
};

TEST_F(ZWaveLockPinsTest, PinCodesOfEveryVersionReadBack)
{
    // Version 2: four-field head, the field after a window's kind is skipped; stored as 3 at once.
    EXPECT_TRUE(m_pLock->UpdateUserCodes("<VERSION=2>1,2,4321,Front;1,2,w,skip,12345,8,0,17,30;\t2,0;\t"));
    ASSERT_NE(At(1), nullptr);
    EXPECT_EQ(At(1)->m_eCodeActive, UserCodeInfo::CodeActive_LockSchedules);
    EXPECT_EQ(At(1)->m_sPin, "4321");
    EXPECT_EQ(At(1)->m_sName, "Front");
    ASSERT_EQ(At(1)->m_mapUserCodeTimeRestriction.size(), 1u);
    const UserCodeTimeRestriction* pW = At(1)->m_mapUserCodeTimeRestriction[1];
    EXPECT_EQ(pW->m_sDaysOfWeek, "12345");
    EXPECT_EQ(pW->m_cScheduleSlot, 2);
    EXPECT_EQ(std::to_string(pW->m_cStartHour) + ":" + std::to_string(pW->m_cStartMinute) + "-" +
                  std::to_string(pW->m_cStopHour) + ":" + std::to_string(pW->m_cStopMinute),
              "8:0-17:30");
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(2), 1u);
    EXPECT_EQ(Lock("PinCodes").substr(0, 11), "<VERSION=3>");
    EXPECT_EQ(Lock("PinCodes").find("4321"), std::string::npos);

    // Version 1: bare ids with names, *EMPTY*, a date window from start and stop.
    Clear();
    EXPECT_TRUE(m_pLock->UpdateUserCodes(
        "1,5678,,,Back\t2,*EMPTY*,,,x\t3\tNamed\t4\t\t5,1111,2023-11-01 10:00:00,2023-12-01 10:00:00,Dated"));
    EXPECT_EQ(At(1)->m_sPin, "5678");
    EXPECT_EQ(At(1)->m_eCodeActive, UserCodeInfo::CodeActive_InLock);
    EXPECT_TRUE(At(1)->m_mapUserCodeTimeRestriction.empty());
    EXPECT_EQ(At(2), nullptr);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(2), 1u);
    EXPECT_EQ(At(3)->m_sName, "Named");
    EXPECT_EQ(At(3)->m_sPin, "");
    EXPECT_EQ(At(4), nullptr);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(4), 1u);
    ASSERT_EQ(At(5)->m_mapUserCodeTimeRestriction.size(), 1u);
    EXPECT_EQ(At(5)->m_mapUserCodeTimeRestriction[1]->m_tStart,
              StringUtils::SQLDateTime(std::string("2023-11-01 10:00:00")));
    EXPECT_EQ(Lock("PinCodes").substr(0, 11), "<VERSION=3>");

    // Nothing, or an unknown version: false and nothing changes.
    Clear();
    EXPECT_FALSE(m_pLock->UpdateUserCodes(""));
    EXPECT_FALSE(m_pLock->UpdateUserCodes("<VERSION=4>1\t1,1,,,1234,A;\t"));
    EXPECT_TRUE(m_pLock->m_mapUserCodeInfo.empty());

    // KeepPinCodes "0": only state 4 keeps its PIN (scrambled).
    Set(5, "KeepPinCodes", "0", kDoorLock);
    EXPECT_TRUE(m_pLock->UpdateUserCodes("<VERSION=3>3\t1,1,,,1234,A;\t2,4,,,5678,B;\t"));
    EXPECT_EQ(Lock("KeepPinCodes"), "0");
    const std::string s = m_pLock->GetUserCodes();
    EXPECT_NE(s.find("1,1,,,****,A;"), std::string::npos) << s;
    EXPECT_EQ(s.find("5678"), std::string::npos);
    EXPECT_NE(s.find("2,4,,,.e1."), std::string::npos);

    // Hostile texts never read past their end (ASan) and never crash.
    std::string sMany = "<VERSION=3>1\t";
    for (int i = 0; i < 300; ++i)
        sMany += std::to_string(i) + ",1,,,9" + std::to_string(i) + ",N" + std::to_string(i) + ";1,1,w;\t";
    const std::vector<std::string> vectHostile = {
        "<VERSION=3>", "<VERSION=", "<VERSION=3>x\t1,1", "<VERSION=2>,,,;;;,", "<VERSION=3>5\t1,1,a,b,c,d;1,1,w",
        "<VERSION=3>5\t1,1,a,b,c,d;1", "<VERSION=2>1,1;2", "1", "\t\t,", ",,,,,,,", "<VERSION=3>1\t1,1,,,12;7,1,t,x",
        "<VERSION=3>99999999999999999999\t-5,-1,,,,;", sMany.substr(0, sMany.size() / 2 + 3), sMany};
    for (const std::string& sText : vectHostile)
    {
        Clear();
        m_pLock->UpdateUserCodes(sText.c_str());
        m_pLock->GetUserCodes();
    }
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.size(), 256u) << "300 records, user ids in 8 bits";
    for (const std::string& sLine : SecretScanLines())
        EXPECT_EQ(sLine.find("5678"), std::string::npos) << sLine;

    // Maker 297: schedules the lock holds are erased and the code moves to state 1.
    Clear();
    m_pLock->m_iManufacturer = 297;
    m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    EXPECT_TRUE(m_pLock->UpdateUserCodes("<VERSION=3>1\t1,2,,,1234,A;\t2,5,,,****,B;\t"));
    EXPECT_EQ(m_vectSent, std::vector<std::string>{"convert assa hw sch 4.1 N:4: 4E 10 00 01 01 00 00 00 00 00"});
    EXPECT_EQ(At(1)->m_eCodeActive, UserCodeInfo::CodeActive_InLock);
    EXPECT_EQ(At(2)->m_eCodeActive, UserCodeInfo::CodeActive_LockDateWindow);
    EXPECT_EQ(Due(62), std::vector<long>{5});
}

TEST_F(ZWaveLockPinsTest, SetPinAndClearPinAnswerOrRefuse)
{
    const std::string kShortLong = "-911 The PIN entered is too long or short. Please enter a PIN of the specified length.";
    const std::string kTaken = "-911 Sorry, this PIN is not available. Please try a different PIN.";
    struct Row
    {
        const char* sCase;
        std::function<void()> fSetup;
        const char* sAction;
        std::string sArgs;
        std::string sExpected;
    };
    const std::vector<Row> rows = {
        {"no slot", [&] {}, "SetPin", "<newPin>1234</newPin>", "-911 ERROR: There is no available user code"},
        {"lowest slot",
         [&] {
             Empty({1, 2, 3});
         },
         "SetPin", "<newPin>1234</newPin>", "63 01 01 01 31 32 33 34 PINSET | Set user code 1"},
        {"same name code_0", [&] {}, "SetPin", "<newPin>5678</newPin>", kTaken},
        {"same PIN", [&] {}, "SetPin", "<user>2</user><newPin>1234</newPin>", kTaken},
        {"min length", [&] {}, "SetPin", "<user>2</user><newPin>2345</newPin>",
         "63 01 02 01 32 33 34 35 PINSET | Set user code 2"},
        {"one short", [&] {}, "SetPin", "<user>3</user><newPin>234</newPin>", kShortLong},
        {"max length", [&] { Set(5, "MaxPinSize", "6", kDoorLock); }, "SetPin", "<user>3</user><newPin>987654</newPin>",
         "63 01 03 01 39 38 37 36 35 34 PINSET | Set user code 3"},
        {"one long", [&] {}, "SetPin", "<user>3</user><newPin>9876543</newPin>", kShortLong},
        {"absent", [&] {}, "SetPin", "<user>3</user>", kShortLong},
        {"letters", [&] {}, "SetPin", "<user>3</user><newPin>12a4</newPin>", "-911 Pin has invalid characters"},
        {"name", [&] {}, "SetPin", "<user>3</user><newPin>1357</newPin><UserCodeName>Guest's</UserCodeName>",
         "-911 Please create a unique User Code, using letters and numbers."},
        {"json", [&] {}, "SetPin", "<json>{nope</json>", "-911 JSON is invalid"},
        {"stored PIN unknown", [&] { Code(9, UserCodeInfo::CodeActive_InLock, "****", "Hidden"); }, "SetPin",
         "<user>9</user><newPin>8642</newPin>", "-911 The PIN entered is not numeric. Please re-enter a numeric PIN."},
        {"not configured", [&] { m_pLock->m_mapCommandClasses_clear(); }, "SetPin", "<newPin>1234</newPin>",
         "-911 ERROR: Lock is not configured. Please setup lock and try again."},
        {"engine-run, no window: lock path",
         [&]
         {
             EngineRun();
             Empty({10});
         },
         "SetPin", "<user>10</user><newPin>4444</newPin><UserCodeName>Ten</UserCodeName>",
         "63 01 0A 01 34 34 34 34 PINSET | Set user code 10"},
        {"engine-run with a window: held", [&] { Empty({11}); }, "SetPin",
         "<user>11</user><newPin>4455</newPin><UserCodeName>Eleven</UserCodeName><DayOfWeek>135</DayOfWeek>"
         "<StartHour>8</StartHour><StartMinute>0</StartMinute><StopHour>17</StopHour><StopMinute>0</StopMinute>",
         "| "},
        {"keypad digits",
         [&]
         {
             m_pLock->m_iManufacturer = 151;
             m_pLock->m_mapCommandClasses_Add(0x6F, HX::enumCommandClass_Support(1), nullptr);
             Empty({12});
         },
         "SetPin", "<user>12</user><newPin>1235</newPin>", "-911 Pin has invalid characters"},
        {"keypad code", [&] {}, "SetPin", "<user>12</user><newPin>1243</newPin>", "| "},
        {"clear held", [&] { Code(13, UserCodeInfo::CodeActive_AwaitingWindow, "7777", "Thirteen"); }, "ClearPin",
         "<UserCode>13</UserCode>", "| "},
        {"clear unknown", [&] {}, "ClearPin", "<UserCode>200</UserCode>", "63 01 C8 00 PINCLEAR | Clear pin 200"},
        {"clear nothing", [&] {}, "ClearPin", "<UserCode>0</UserCode>", "-911 ERROR: Invalid user code"},
    };
    for (const Row& r : rows)
    {
        r.fSetup();
        EXPECT_EQ(Do(r.sAction, r.sArgs), r.sExpected) << r.sCase;
    }
    EXPECT_EQ(At(1)->m_sName, "code_0");
    EXPECT_EQ(At(1)->m_eCodeActive, UserCodeInfo::CodeActive_LockSchedules);
    EXPECT_TRUE(At(1)->m_bPending);
    EXPECT_EQ(At(10)->m_eCodeActive, UserCodeInfo::CodeActive_InLock);
    EXPECT_EQ(At(11)->m_eCodeActive, UserCodeInfo::CodeActive_AwaitingWindow);
    ASSERT_EQ(At(11)->m_mapUserCodeTimeRestriction.size(), 1u);
    EXPECT_EQ(At(11)->m_mapUserCodeTimeRestriction[1]->m_sDaysOfWeek, "135");
    EXPECT_EQ(At(12)->m_eCodeActive, UserCodeInfo::CodeActive_EngineOnly);
    EXPECT_EQ(m_pLock->m_mapUserCodeInfo.count(13), 0u);
    EXPECT_EQ(At(9)->m_sPin, "****") << "a refused request changes nothing";
    EXPECT_EQ(Lock("LastProgram"), std::to_string(kNow));

    // A lock-held code with a window for later carries the window document on its record.
    Clear();
    LockHeld();
    Empty({1});
    EXPECT_EQ(Do("SetPin", "<newPin>2468</newPin><StartDate>2023-11-20 10:00:00</StartDate>"),
              "63 01 01 01 32 34 36 38 PINSET | Set user code 1");
    EXPECT_EQ(m_vectRecords, std::vector<std::string>{"0 1 0 json"});
    EXPECT_NE(m_sAnswer.find("<UserCode>1</UserCode>"), std::string::npos) << m_sAnswer;
    // A busy lock refuses ClearPin.
    m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    auto* pJob = new HX::ZWJob_SendData(m_pLock.get(),
                                        new HX::ZWaveCommand(0x62, 0x02, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
                                        m_pManager.get(), "busy", "", HX::ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    m_pManager->m_listJob_get().push_back(pJob);
    EXPECT_EQ(Do("ClearPin", "<UserCode>1</UserCode>"), "-911 The lock is busy. Please try again in 1 minute.");
    m_pManager->m_listJob_get().clear();
    delete pJob;
    EXPECT_EQ(Do("ClearPin", "<UserCode>1</UserCode>"), "63 01 01 00 PINCLEAR | Clear pin 1");
    EXPECT_TRUE(At(1)->m_bRemoving);
    for (const std::string& s : SecretScanLines())
        for (const char* sPin : {"2468", "4455", "1243", "987654", "0x32 0x34"})
            EXPECT_EQ(s.find(sPin), std::string::npos) << s;
}

TEST_F(ZWaveLockPinsTest, ValidityWindowsGoToTheLockOrStayWithTheController)
{
    m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    UserCodeInfo* pCode = Code(3, UserCodeInfo::CodeActive_LockSchedules, "1234", "Three");
    const std::string kWeek = "<StartHour>8</StartHour><StartMinute>0</StartMinute><StopHour>17</StopHour>"
                              "<StopMinute>0</StopMinute>";
    EXPECT_EQ(Do("SetPinValidityWeekly", "<UserCode>3</UserCode><DayOfWeek>135</DayOfWeek>" + kWeek),
              "4E 03 01 03 01 01 08 00 11 00 LWEEK 4E 03 01 03 02 03 08 00 11 00 LWEEK "
              "4E 03 01 03 03 05 08 00 11 00 LWEEK | Set TimeRest Week 3.3");
    EXPECT_EQ(m_vectRecords, (std::vector<std::string>{"4 3 1", "4 3 2", "4 3 3"}));
    EXPECT_NE(m_sAnswer.find("<slotID>3</slotID>"), std::string::npos) << m_sAnswer;
    EXPECT_EQ(Do("SetPinValidityWeekly", "<UserCode>3</UserCode><DayOfWeek>7</DayOfWeek>" + kWeek),
              "-911 ERROR: No slots are available");
    EXPECT_EQ(Do("SetPinValidityDate", "<UserCode>3</UserCode><StopDate>2023-12-01 10:00:00</StopDate>"),
              "-911 GET_LANG(cannot_mix_types,ERROR: You cannot mix daily & weekly schedules)");
    EXPECT_EQ(Do("ClearPinValidity", "<UserCode>3</UserCode><slotID>2</slotID>"),
              "4E 03 00 03 02 00 00 00 00 00 LEVEL | Clear TimeRest 3");
    EXPECT_TRUE(pCode->m_mapUserCodeTimeRestriction[2]->m_bScheduleRemoving);
    EXPECT_EQ(Do("ClearPinValidity", "<UserCode>3</UserCode><slotID>9</slotID>"), "-911 ERROR: Invalid ID");

    // Two slots: the second day's window is made and listed, the third refused.
    Code(4, UserCodeInfo::CodeActive_LockSchedules, "4321", "Four");
    m_pLock->m_cWeekDaySlots = 2;
    EXPECT_EQ(Do("SetPinValidityWeekly", "<UserCode>4</UserCode><DayOfWeek>367</DayOfWeek>" + kWeek),
              "LISTED 4E 03 01 04 01 03 08 00 11 00 LWEEK 4E 03 01 04 02 06 08 00 11 00 LWEEK "
              "-911 ERROR: No slots are available");
    // Sunday (7) goes as day 0.
    Code(5, UserCodeInfo::CodeActive_LockSchedules, "5432", "Five");
    EXPECT_EQ(Do("SetPinValidityWeekly", "<UserCode>5</UserCode><DayOfWeek>7</DayOfWeek>" + kWeek),
              "4E 03 01 05 01 00 08 00 11 00 LWEEK | Set TimeRest Week 5.1");
    // Dates: only a stop is accepted; a stop before the start, or nothing, is not.
    Code(6, UserCodeInfo::CodeActive_LockSchedules, "6543", "Six");
    EXPECT_EQ(Do("SetPinValidityDate", "<UserCode>6</UserCode><StartDate>2023-12-02 10:00:00</StartDate>"
                                       "<StopDate>2023-12-01 10:00:00</StopDate>"),
              "-911 ERROR: Invalid date");
    EXPECT_EQ(Do("SetPinValidityDate", "<UserCode>6</UserCode>"), "-911 ERROR: Invalid date");
    EXPECT_EQ(Do("SetPinValidityDate", "<UserCode>6</UserCode><StartDate>2023-11-20 08:30:00</StartDate>"
                                       "<StopDate>2023-12-01 10:00:00</StopDate>"),
              "4E 06 01 06 01 17 0B 14 08 1E 17 0C 01 0A 00 LYEAR | Set TimeRest Date 6");
    EXPECT_EQ(At(6)->m_eCodeActive, UserCodeInfo::CodeActive_LockDateWindow);
    EXPECT_EQ(Do("SetPinValidityWeekly", "<UserCode>6</UserCode><DayOfWeek>1</DayOfWeek>" + kWeek),
              "-911 GET_LANG(cannot_mix_types,ERROR: You cannot mix daily & weekly schedules)");
    EXPECT_EQ(Do("SetPinValidityWeekly", "<UserCode>66</UserCode><DayOfWeek>1</DayOfWeek>"), "-911 ERROR: Invalid date");

    // Maker 297 keeps every window itself: one window with all days, no command, alarm 62 in 1 s.
    DrainAlarms();
    m_pLock->m_iManufacturer = 297;
    Code(7, UserCodeInfo::CodeActive_InLock, "7654", "Seven");
    EXPECT_EQ(Do("SetPinValidityWeekly", "<UserCode>7</UserCode><DayOfWeek>135</DayOfWeek>" + kWeek), "| ");
    EXPECT_EQ(At(7)->m_mapUserCodeTimeRestriction.size(), 1u);
    EXPECT_EQ(At(7)->m_mapUserCodeTimeRestriction[1]->m_sDaysOfWeek, "135");
    EXPECT_EQ(Due(62), std::vector<long>{1});
    EXPECT_EQ(Do("ClearPinValidity", "<UserCode>7</UserCode><slotID>1</slotID>"), "| ");
    EXPECT_TRUE(At(7)->m_mapUserCodeTimeRestriction.empty());
    EXPECT_EQ(Due(62), (std::vector<long>{1, 1}));
    Code(8, UserCodeInfo::CodeActive_InLock, "****", "Eight");
    EXPECT_EQ(Do("SetPinValidityDate", "<UserCode>8</UserCode><StopDate>2023-12-01 10:00:00</StopDate>"),
              "-911 Check 'Keep a copy of my PIN codes' from the Control tab, then Save. Next delete the code. Next "
              "re-add the code, and then retry adding the schedule.");
    // A busy lock refuses unless told to ignore it.
    auto* pJob = new HX::ZWJob_SendData(m_pLock.get(),
                                        new HX::ZWaveCommand(0x62, 0x02, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
                                        m_pManager.get(), "busy", "", HX::ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    m_pManager->m_listJob_get().push_back(pJob);
    EXPECT_EQ(Do("SetPinValidityDate", "<UserCode>7</UserCode><StopDate>2023-12-01 10:00:00</StopDate>"),
              "-911 The lock is busy. Please try again in 1 minute.");
    EXPECT_EQ(Do("SetPinValidityDate",
                  "<UserCode>7</UserCode><StopDate>2023-12-01 10:00:00</StopDate><IgnoreActive>1</IgnoreActive>"),
              "| ");
    EXPECT_EQ(Do("ClearPinValidity", "<UserCode>7</UserCode><slotID>1</slotID>"),
              "-911 The lock is busy. Please try again in 1 minute.");
    m_pManager->m_listJob_get().clear();
    delete pJob;
}
}  // namespace
