// Infrared codesets, code resolution, overrides, multi-code records, learning and identification,
// and the request "ir", on a real engine object with the local HTTPS server as codeset and
// plug-in server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KolderClock.h"
#include "KolderRoot.h"
#include "USB_UIRT/tests/IrFixture.h"

namespace
{
using irtest::IrCode;
using irtest::IrTest;

const char kCodeset1200[] = "/codesets/I_Codeset_1200.xml.lzo";

// Codeset 1200: buttons 1, 5 (with a toggle alternative) and 8.
std::string Codeset1200()
{
    return IrTest::CodesetFile({{1, "A1", "", ""}, {5, "A5", "T5", ""}, {8, "A8", "", ""}});
}

std::string ReadFile(const std::string& sPath)
{
    std::ifstream in(sPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(IrTest, CodesetIsDownloadedOnceAndKept)
{
    Serve({{kCodeset1200, Codeset1200()}});
    HX::hxc* pList = m_pEngine->FetchIrCodeset(1200, nullptr, false);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->m_iCount, 3);
    EXPECT_TRUE(FileUtils::FileExists("/etc/vesk-hxdl/I_Codeset_1200.xml.lzo"));
    EXPECT_EQ(Requests("/codesets/"), std::vector<std::string>{kCodeset1200});

    // The second fetch reads nothing, from the server or the disk.
    Serve({});
    unlink(KolderRoot::Path("/etc/vesk-hxdl/I_Codeset_1200.xml.lzo").c_str());
    EXPECT_EQ(m_pEngine->FetchIrCodeset(1200, nullptr, false), pList);
    EXPECT_EQ(Requests("/codesets/").size(), 1u);
    EXPECT_EQ(Code(0, 1200, 8, false), "A8");
}

TEST_F(IrTest, UnavailableCodesetHasNoServicesThenAnEmptyList)
{
    Serve({});
    EXPECT_EQ(m_pEngine->FetchIrCodeset(1300, nullptr, false), nullptr);
    EXPECT_FALSE(LinesWith("FetchIrCodeset codeset:1300 has no services").empty());
    EXPECT_FALSE(LinesWith("JobHandler_Hubrix::DownloadCodeset I_Codeset_1300.xml.lzo").empty());
    HX::hxc* pList = m_pEngine->FetchIrCodeset(1300, nullptr, false);
    ASSERT_NE(pList, nullptr);
    EXPECT_TRUE(pList->IsEmpty());
    EXPECT_EQ(Code(0, 1300, 1, false), "(null)");
    // Codeset numbers that cannot name a file ask nobody.
    EXPECT_EQ(m_pEngine->FetchIrCodeset(0, nullptr, false), nullptr);
    EXPECT_EQ(m_pEngine->FetchIrCodeset(-4, nullptr, false), nullptr);
    EXPECT_EQ(Requests("/codesets/").size(), 1u);
}

// A codeset server cannot run code in the engine: a file with Lua, or that is no compressed XML,
// is refused and never written.
TEST_F(IrTest, CodesetFileWithLuaOrBadAnswerIsRefused)
{
    struct Case
    {
        const char* sWhat;
        std::string sBody;   // the file's text
        bool bPacked;        // served as a compressed container
    } cases[] = {
        {"functions", CodesetFile({{1, "A1", "", ""}}, "<functions>os.exit(1)</functions>"), true},
        {"startup", CodesetFile({{1, "A1", "", ""}}, "<startup>go</startup>"), true},
        {"incoming", CodesetFile({{1, "A1", "", ""}}, "<incoming><lua>x()</lua></incoming>"), true},
        {"run", CodesetFile({{1, "A1", "", "<run>os.exit(1)</run>"}}), true},
        {"job", CodesetFile({{1, "A1", "", "<job>os.exit(1)</job>"}}), true},
        {"not xml", "<implementation><actionList>", true},
        {"not compressed", Codeset1200(), false},
    };
    int iCodeset = 1400;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sWhat);
        const std::string sFile = "I_Codeset_" + std::to_string(++iCodeset) + ".xml.lzo";
        if (c.bPacked)
            Serve({{"/codesets/" + sFile, c.sBody}});
        else
            Serve({}, {{"/codesets/" + sFile, c.sBody}});
        EXPECT_EQ(m_pEngine->FetchIrCodeset(iCodeset, nullptr, false), nullptr);
        EXPECT_FALSE(FileUtils::FileExists("/etc/vesk-hxdl/" + sFile));
        EXPECT_FALSE(LinesWith("DownloadCodeset " + sFile).empty());
    }
    // A file with Lua already in the download folder is not used either.
    WriteFile("I_Codeset_1500.xml", CodesetFile({{1, "A1", "", "<run>x()</run>"}}), true, true);
    EXPECT_EQ(m_pEngine->FetchIrCodeset(1500, nullptr, false), nullptr);
    EXPECT_FALSE(LinesWith("I_Codeset_1500.xml carries Lua, refused").empty());
}

TEST_F(IrTest, BasicCodesetsFillListsAndCacheTheFile)
{
    const std::string sText =
        "1234,1=C1=\r\n1234,-1=layout=6\r\n1234,0=zero=\r\n1234,3==\r\n\r\nx,1=bad=\r\n1234,5=C5=C5T\r\n"
        "1235,1=D1\r\n1235,1=D1second\r\n";
    Serve({{"/codesets/6_12.cs.lzo", sText}});
    EXPECT_EQ(m_pEngine->FetchBasicIrCodesets(6, 12), "1234,1235,");
    EXPECT_EQ(Code(0, 1234, 1, false), "C1");
    EXPECT_EQ(Code(0, 1234, 3, false), "C1");  // no button 3: the power toggle
    EXPECT_EQ(Code(0, 1234, 5, false), "C5T");
    EXPECT_EQ(Code(0, 1234, 5, false), "C5");
    EXPECT_EQ(Code(0, 1235, 1, false), "D1");  // the first entry of a button is found first
    EXPECT_EQ(Code(0, 1234, 99, false), "(null)");
    HX::hxc* pList = m_pEngine->FetchIrCodeset(1234, nullptr, false);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->m_iCount, 3);  // 1, -1 and 5; button 0 and the empty code are skipped

    // The cached file is used while it is there.
    Serve({});
    EXPECT_EQ(m_pEngine->FetchBasicIrCodesets(6, 12), "1234,1235,");
    EXPECT_EQ(Requests("/codesets/").size(), 1u);
    EXPECT_EQ(m_pEngine->FetchBasicIrCodesets(6, 99), "");
}

TEST_F(IrTest, BasicCodesetLineOfButtonMinusOneGivesTheLayout)
{
    Serve({{"/codesets/6_12.cs.lzo", "1600,-1=layout=6\r\n1600,1=P1\r\n"}});
    EXPECT_EQ(m_pEngine->FetchBasicIrCodesets(6, 12), "1600,");
    HX::hxc* pList = m_pEngine->FetchIrCodeset(1600, nullptr, false);
    ASSERT_NE(pList, nullptr);
    int iSlot = -1;
    ASSERT_NE(pList->GetInt(-1, &iSlot), nullptr);
    EXPECT_STREQ(static_cast<const char*>(pList->m_pPointers[iSlot]), "6");
}

TEST_F(IrTest, PlantedCacheLinkIsReplacedNotFollowed)
{
    const std::string sOutside = m_sDir + "/outside.txt";
    std::ofstream(sOutside) << "keep";
    std::filesystem::create_directories(m_sDir + "/tmp");
    ASSERT_EQ(symlink(sOutside.c_str(), (m_sDir + "/tmp/6_13.cs.lzo").c_str()), 0);
    Serve({{"/codesets/6_13.cs.lzo", "1700,1=E1\r\n"}});
    EXPECT_EQ(m_pEngine->FetchBasicIrCodesets(6, 13), "1700,");
    EXPECT_EQ(ReadFile(sOutside), "keep");
    struct stat st;
    ASSERT_EQ(lstat((m_sDir + "/tmp/6_13.cs.lzo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(IrTest, ResolvingButtonsWithOverrides)
{
    Serve({{kCodeset1200, Codeset1200()}, {"/codesets/I_Codeset_1201.xml.lzo", CodesetFile({{7, "B7", "", ""}})}});
    SetOverrides("[{\"button\":6,\"buttonsource\":5},{\"button\":7,\"codeset\":1201},{\"button\":8},"
                 "{\"button\":9,\"code\":\"OWN\",\"toggle\":\"OWNT\"},{\"button\":1,\"buttonsource\":2},"
                 "{\"button\":12,\"code\":\"TWELVE\"}]");
    struct Case
    {
        int iButton;
        bool bUseDeviceCodes;
        const char* sExpected;
    } cases[] = {
        // The toggle bit is one for all codes: the override's use flips it, and so does the
        // codeset's code with an alternative, so that here both flips cancel.
        {6, true, "A5"},        // buttonsource 5
        {6, true, "A5"},
        {7, true, "B7"},        // looked up in codeset 1201
        {8, true, "A8"},        // an override with only "button" falls through
        {9, true, "OWNT"},      // the device's own toggle first
        {9, true, "OWN"},
        {12, false, "(null)"},  // without the device's codes
        {12, true, "TWELVE"},
        {1, true, "A1"},        // 1 -> 2, missing: back to 1 without overrides; no loop
        {3, true, "A1"},        // discrete power off falls back to the power toggle
        {2, false, "A1"},
        {4, true, "(null)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iButton);
        EXPECT_EQ(Code(4, 0, c.iButton, c.bUseDeviceCodes), c.sExpected);
    }
    EXPECT_FALSE(LinesWith("FetchIrCode failed code 4 in codeset 1200 count 3").empty());
}

TEST_F(IrTest, AssignCodeKeepsEarlierMembers)
{
    Serve({{kCodeset1200, Codeset1200()}});
    KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
    m_pEngine->AssignCode(m_pIr, 12, "LEARNED", nullptr, 0, 0);
    m_pEngine->AssignCode(m_pIr, 12, "", nullptr, 5, 0);
    m_pEngine->AssignCode(m_pIr, 13, nullptr, nullptr, 8, 0);
    json_object* pIr = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(m_pIr->m_pJson_UserData, "ir", &pIr));
    EXPECT_STREQ(json_object_to_json_string_ext(pIr, JSON_C_TO_STRING_PLAIN),
                 "[{\"button\":12,\"code\":\"LEARNED\",\"buttonsource\":5},{\"button\":13,\"buttonsource\":8}]");
    EXPECT_EQ(Code(4, 0, 12, true), "LEARNED");
    EXPECT_EQ(Code(4, 0, 13, true), "A8");

    // An "ir" that is no array is left alone.
    json_object_object_add(m_pIr->m_pJson_UserData, "ir", json_object_new_string("x"));
    m_pEngine->AssignCode(m_pIr, 1, "C", nullptr, 0, 0);
    ASSERT_TRUE(json_object_object_get_ex(m_pIr->m_pJson_UserData, "ir", &pIr));
    EXPECT_STREQ(json_object_get_string(pIr), "x");
}

TEST_F(IrTest, MultiCodeRecordsPauseAndEnd)
{
    // The pause is read back as seconds from now: a clock left running can turn a second
    // between setting the alarm and reading it.
    KolderClock::Freeze(1700000000);
    // Only commas: the record ends at once (the sanitizer sees it freed).
    m_pEngine->DoMultiCodeIr(new HX::MultiCodeIr(4, 0, ",,,"));
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_MULTI_IR).second, nullptr);

    auto* pRecord = new HX::MultiCodeIr(4, 0, "7,P_3");
    m_pEngine->DoMultiCodeIr(pRecord);
    auto [iDelay, pData] = TakeAlarm(HX::JobHandler_Hubrix::ALARM_MULTI_IR);
    EXPECT_EQ(iDelay, 3);
    EXPECT_EQ(pData, pRecord);
    m_pEngine->DoMultiCodeIr(pRecord);  // nothing left: deleted
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_MULTI_IR).second, nullptr);

    // A pause that is no number waits 0 s.
    pRecord = new HX::MultiCodeIr(4, 0, "P_x,5");
    m_pEngine->DoMultiCodeIr(pRecord);
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_MULTI_IR), std::make_pair(0L, static_cast<void*>(pRecord)));
    m_pEngine->DoMultiCodeIr(pRecord);
}

TEST_F(IrTest, SimulatedLearnStepsAndIdentifyStates)
{
    const time_t tOdd = 1700000001;
    KolderClock::Freeze(tOdd - 7);
    m_pEngine->SimulateIrLearn(0);
    EXPECT_EQ(m_pEngine->m_cIrLearning, 1);
    EXPECT_EQ(m_pEngine->m_iIrLearnProgress, 10u);
    EXPECT_EQ(m_pEngine->m_iIrLearnQuality, 40u);
    EXPECT_EQ(m_pEngine->m_iIrLearnFrequency, 38400u);
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_IR_SIMULATE), std::make_pair(2L, reinterpret_cast<void*>(1)));
    m_pEngine->SimulateIrLearn(1);
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_IR_SIMULATE), std::make_pair(2L, reinterpret_cast<void*>(2)));
    m_pEngine->SimulateIrLearn(2);
    EXPECT_EQ(m_pEngine->m_iIrLearnProgress, 99u);
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_IR_SIMULATE), std::make_pair(3L, reinterpret_cast<void*>(3)));

    // An even second fails the learn; while identifying, the identification fails with it.
    m_pEngine->m_cIrIdentify = 1;
    m_pEngine->m_sIrIdentify = "1234";
    KolderClock::Freeze(tOdd + 1);
    m_pEngine->SimulateIrLearn(3);
    EXPECT_EQ(m_pEngine->m_cIrLearning, 2);
    EXPECT_EQ(m_pEngine->m_cIrIdentify, 2);
    EXPECT_EQ(m_pEngine->m_sIrIdentify, "");

    // An odd second learns the fixed code and starts the identification.
    m_pEngine->m_cIrIdentify = 1;
    KolderClock::Freeze(tOdd);
    m_pEngine->SimulateIrLearn(3);
    EXPECT_EQ(m_pEngine->m_cIrLearning, 3);
    EXPECT_EQ(m_pEngine->m_iIrLearnProgress, 100u);
    EXPECT_EQ(m_pEngine->m_sLastLearnedIr.substr(0, 24), "0000 006D 0022 0002 0157");
    EXPECT_EQ(m_pEngine->m_cIrIdentify, 4);
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_IR_IDENTIFY).first, 0);
    m_pEngine->SimulateIrLearn(4);  // nothing
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_IR_SIMULATE).second, nullptr);
}

TEST_F(IrTest, IdentificationEncodesItsQueryAndTakesOnlyAJsonObject)
{
    const std::string sCode = "0000 006D 0001 0000";
    struct Case
    {
        const char* sAnswer;   // null: the server has nothing
        int iState;
        const char* sResult;
    } cases[] = {
        {"{ \"codesets\": [1234, 1235], \"name\": \"TV\" }", 3, "{\"codesets\":[1234,1235],\"name\":\"TV\"}"},
        {"[1234]", 5, ""},
        {"{ \"open\": ", 5, ""},
        {"{}", 5, ""},  // shorter than 5 bytes
        {nullptr, 5, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sAnswer ? c.sAnswer : "none");
        if (c.sAnswer)
            Serve({}, {{"/identify_code.php:" + sCode, c.sAnswer}});
        else
            Serve({});
        std::ofstream(m_sDir + "/srv/record.jsonl").close();
        m_pEngine->m_cIrLearning = 3;
        m_pEngine->m_sLastLearnedIr = sCode;
        m_pEngine->m_cIrIdentify = 4;
        m_pEngine->m_sIrIdentify = "12 34&x=1,1235";
        m_pEngine->IdentifyLearned();
        EXPECT_EQ(m_pEngine->m_cIrIdentify, c.iState);
        if (c.iState == 3)
        {
            EXPECT_EQ(m_pEngine->m_sIrIdentify, c.sResult);
        }
        EXPECT_EQ(Requests("/identify_code.php"),
                  std::vector<std::string>{"/identify_code.php?code=0000%20006D%200001%200000&codesets=12%2034%26x%3D1%2C1235"});
    }
    // Without a learned code nobody is asked.
    m_pEngine->m_cIrLearning = 2;
    m_pEngine->IdentifyLearned();
    EXPECT_EQ(m_pEngine->m_cIrIdentify, 5);
}

TEST_F(IrTest, RequestAnswers)
{
    Serve({{kCodeset1200, Codeset1200()}, {"/codesets/6_12.cs.lzo", "1234,1=C1=\r\n1235,1=D1\r\n"}});
    struct Case
    {
        const char* sQuery;
        const char* sAnswer;
    } cases[] = {
        {"action=learnstatus", "ERROR: NO IR BLASTER"},
        {"action=button&device=4&button=5", "ERROR: NO IR BLASTER"},  // device 4 has no transmitter
        {"simulate=1&action=learnstatus", "{ \"status\": 0, \"progress\": 0, \"quality\": 0, \"frequency\": 0 }"},
        {"simulate=1", "ERROR"},
        {"simulate=1&action=lastlearn", "ERROR"},
        {"simulate=1&action=identifystatus", "{ \"status\": 0, \"progress\": 0, \"quality\": 0, \"frequency\": 0 }"},
        {"simulate=1&action=button&device=4&button=C=5", "OK"},
        {"simulate=1&action=button&device=4&code=8", "OK"},
        {"simulate=1&action=button&device=4&button=0", "ERROR"},
        {"simulate=1&action=button&device=4&button=4", "ERROR"},
        {"simulate=1&action=button&device=4&button=abc", "ERROR"},
        {"simulate=1&action=button&device=4&button=C=", "ERROR"},
        {"simulate=1&action=button&device=4&button=99999999999", "ERROR"},
        {"simulate=1&action=button&device=4&button=5&codeset=12x", "ERROR"},
        {"simulate=1&action=button&device=4&button=5&repeat=-1", "ERROR"},
        {"simulate=1&action=button&device=x4&button=5", "ERROR"},
        {"simulate=1&action=button&device=4", "ERROR"},
        {"simulate=1&action=button_up&device=4", "ERROR"},
        {"simulate=1&action=assign&device=4&button=6", "ERROR"},
        {"simulate=1&action=assign&device=4&button=0&buttonsource=5", "ERROR"},
        {"simulate=1&action=assign&device=4&button=6&buttonsource=x", "ERROR"},
        {"simulate=1&action=assign&device=4&button=C=6&buttonsource=5", "OK"},
        {"simulate=1&action=assignlearn&device=4&button=7", "ERROR"},
        {"simulate=1&action=testlearn", "ERROR"},
        {"simulate=1&action=test", "ERROR"},
        {"simulate=1&action=test&code=12&codeset=1200", "ERROR"},  // button 12 is not in codeset 1200
        {"simulate=1&action=test&code=8&codeset=1200", "ERROR"},   // found, but no transceiver sends it
        {"simulate=1&action=refetch", "ERROR"},
        {"simulate=1&action=refetch&codeset=1200", "OK"},
        {"simulate=1&action=refetch&codeset=1300", "ERROR"},
        {"simulate=1&action=nonsense", "ERROR"},
        {"action=fetch_basic&type=6&manufacturer=12", "OK:1234,1235,"},
        {"action=fetch_basic&type=6&manufacturer=13", "ERROR"},
        {"action=fetch_basic&type=6", "ERROR"},
        {"action=fetch_basic&type=6x&manufacturer=12", "ERROR"},
        {"action=assigncodeset&device=4&codeset=1300", "OK"},
        {"action=assigncodeset&device=4&codeset=0", "ERROR"},
        {"action=assigncodeset&device=77&codeset=1300", "ERROR"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sQuery);
        EXPECT_EQ(Ir(c.sQuery), c.sAnswer);
    }
    EXPECT_EQ(m_pIr->GetVariable_int(irtest::kIrDevice, "Codeset", 0), 1300);
    EXPECT_EQ(Code(4, 1200, 6, true), "T5");  // the assigned buttonsource 5
    EXPECT_FALSE(LinesWith("JobHandler_Hubrix::REQ_IR action button_up").empty());
    EXPECT_FALSE(LinesWith("JobHandler_Hubrix::REQ_IR codeset (null) can't refetch").empty());
}

TEST_F(IrTest, RequestLearnIdentifyAndMultiCode)
{
    KolderClock::Freeze(1700000001);  // the alarms' delays are read back against now
    EXPECT_EQ(Ir("simulate=1&action=identify&codesets=1234,1235"), "OK");
    EXPECT_EQ(m_pEngine->m_cIrIdentify, 1);
    EXPECT_EQ(m_pEngine->m_sIrIdentify, "1234,1235");
    EXPECT_EQ(TakeAlarm(HX::JobHandler_Hubrix::ALARM_IR_SIMULATE), std::make_pair(0L, static_cast<void*>(nullptr)));

    m_pEngine->m_cIrLearning_set(3);
    m_pEngine->m_szLastLearnedIr_set("0000 0001");
    EXPECT_EQ(m_pEngine->m_cIrIdentify, 4);
    EXPECT_EQ(Ir("simulate=1&action=lastlearn"), "{ \"pronto\": \"0000 0001\" }");
    m_pEngine->m_cIrIdentify = 3;
    m_pEngine->m_sIrIdentify = "{\"a\":1}";
    m_pEngine->m_iIrLearnProgress = 100;
    EXPECT_EQ(Ir("simulate=1&action=identifystatus"),
              "{ \"status\": 3, \"progress\": 100, \"quality\": 0, \"frequency\": 0, \"result\": {\"a\":1} }");

    EXPECT_EQ(Ir("simulate=1&action=assignlearn&device=4&button=C=21"), "OK");
    EXPECT_EQ(Code(4, 0, 21, true), "0000 0001");

    EXPECT_EQ(Ir("simulate=1&action=button&device=4&button=M=12,P_1,13"), "OK");
    auto [iDelay, pData] = TakeAlarm(HX::JobHandler_Hubrix::ALARM_MULTI_IR);
    EXPECT_EQ(iDelay, 0);
    auto* pRecord = static_cast<HX::MultiCodeIr*>(pData);
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->m_iDevice, 4);
    EXPECT_EQ(pRecord->m_sCodes, "12,P_1,13");
    m_pEngine->DoMultiCodeIr(pRecord);
    auto [iPause, pSame] = TakeAlarm(HX::JobHandler_Hubrix::ALARM_MULTI_IR);
    EXPECT_EQ(iPause, 1);
    EXPECT_EQ(pSame, pRecord);
    m_pEngine->DoMultiCodeIr(pRecord);
}
}  // namespace
