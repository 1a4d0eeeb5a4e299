#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>

#include "TempLog.h"

namespace
{
time_t LocalTime(int iYear, int iMonth, int iDay, int iHour, int iMin, int iSec)
{
    struct tm tm = {};
    tm.tm_year = iYear - 1900;
    tm.tm_mon = iMonth - 1;
    tm.tm_mday = iDay;
    tm.tm_hour = iHour;
    tm.tm_min = iMin;
    tm.tm_sec = iSec;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

std::string ThisThread()
{
    char s[64];
    snprintf(s, sizeof(s), " <%p>", reinterpret_cast<void*>(pthread_self()));
    return s;
}

using LoggerTest = TempLogTest;
}  // namespace

TEST_F(LoggerTest, LineFormatPerLevel)
{
    KolderClock::Freeze(LocalTime(2013, 5, 7, 9, 5, 3));
    KolderClock::Advance(123);
    const std::string sDate = "05/07/13 9:05:03.123";
    struct Case
    {
        int iLevel;
        std::string sLine;  // without the thread id
    };
    const Case cases[] = {
        {0, "00\t" + sDate + "\tmsg 0"},
        {1, "01\t" + sDate + "\t\33[31;1mmsg 1\33[0m"},
        {2, "02\t" + sDate + "\t\33[33;1mmsg 2\33[0m"},
        {7, "07\t" + sDate + "\tmsg 7"},
        {100, "100\t" + sDate + "\tmsg 100"},
        {-3, "-3\t" + sDate + "\tmsg -3"},
    };
    for (const Case& c : cases)
        m_pLog->Write(c.iLevel, "msg %d", c.iLevel);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].sLine + ThisThread()) << "level " << cases[i].iLevel;
}

TEST_F(LoggerTest, AfternoonHourIsNotPaddedAndSecondsKeepTheirFraction)
{
    KolderClock::Freeze(LocalTime(2024, 12, 31, 23, 59, 9));
    KolderClock::Advance(7);
    m_pLog->Write(5, "x");
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "05\t12/31/24 23:59:09.007\tx" + ThisThread());
}

TEST_F(LoggerTest, TheYearHasTwoDigitsForAnyYearTheClockHolds)
{
    // A board boots at 1970 until its clock is set; the date must still read as one.
    struct
    {
        int iYear;
        const char* sDate;
    } cases[] = {{1970, "01/02/70 0:00:00.000"}, {1999, "01/02/99 0:00:00.000"}, {2026, "01/02/26 0:00:00.000"},
                 {2100, "01/02/00 0:00:00.000"}};
    for (const auto& c : cases)
    {
        KolderClock::Freeze(LocalTime(c.iYear, 1, 2, 0, 0, 0));
        m_pLog->Write(5, "y");
    }
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], std::string("05\t") + cases[i].sDate + "\ty" + ThisThread()) << cases[i].iYear;
}

TEST_F(LoggerTest, LevelTableFiltersAndNegativeLevelsAlwaysPass)
{
    EXPECT_TRUE(m_pLog->LogLevel(0));
    EXPECT_TRUE(m_pLog->LogLevel(5000));
    m_pLog->SetLevelTable({0, 1, 1, 1});  // levels 1, 2, 3
    struct Case
    {
        int iLevel;
        bool bWritten;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {1000, false}, {-1, true}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_pLog->LogLevel(c.iLevel), c.bWritten) << c.iLevel;
        m_pLog->Write(c.iLevel, "level %d", c.iLevel);
    }
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 3), "01\t");
    EXPECT_EQ(lines[3].substr(0, 3), "-1\t");

    m_pLog->SetLevelTable({});
    EXPECT_TRUE(m_pLog->LogLevel(0));
    EXPECT_TRUE(m_pLog->LogLevel(4));
}

TEST_F(LoggerTest, LongMessageIsCutButTheLineStaysComplete)
{
    std::string sLong(60000, 'x');
    m_pLog->Write(5, "%s", sLong.c_str());
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& s = lines[0];
    size_t iStart = s.find('\t', 3) + 1;
    size_t iEnd = s.rfind(" <");
    EXPECT_EQ(iEnd - iStart, 49999u);
    EXPECT_EQ(s.substr(iEnd), ThisThread());
}

TEST_F(LoggerTest, SuspendAndResume)
{
    m_pLog->Suspend();
    testing::internal::CaptureStderr();
    m_pLog->Suspend();
    m_pLog->Write(5, "while suspended");
    std::string sErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(sErr.find("Logger::Suspend already stderr"), std::string::npos);
    EXPECT_NE(sErr.find("while suspended"), std::string::npos);

    m_pLog->Resume();
    m_pLog->Resume();
    std::vector<std::string> lines = ReadLines(LogPath());
    m_pLog->Flush();
    lines = ReadLines(LogPath());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\33[33;1mLogger::Suspend\33[0m"), std::string::npos);
    EXPECT_NE(lines[1].find("\33[33;1mLogger::Resume\33[0m"), std::string::npos);
    EXPECT_NE(lines[2].find("\33[33;1mLogger::Resume already resumed\33[0m"), std::string::npos);
}

TEST_F(LoggerTest, RotateReopensTheNameAfterTheFileWasMoved)
{
    m_pLog->Write(5, "before");
    m_pLog->Flush();
    ASSERT_EQ(rename(LogPath().c_str(), (LogPath() + ".1").c_str()), 0);
    m_pLog->Write(5, "still old");
    m_pLog->Rotate();
    m_pLog->Write(5, "after");
    std::vector<std::string> old = ReadLines(LogPath() + ".1");
    std::vector<std::string> now = Lines();
    ASSERT_EQ(old.size(), 2u);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0].find("\tafter <"), std::string::npos);
}

TEST_F(LoggerTest, UnopenableFileFallsBackToStderrAndRotateKeepsIt)
{
    HX::Logger log("/no/such/folder/x.log");
    testing::internal::CaptureStderr();
    log.Rotate();
    log.Write(3, "to stderr");
    std::string sErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(sErr.find("\tto stderr <"), std::string::npos);
    EXPECT_STREQ(log.GetFilename(), "/no/such/folder/x.log");
}

TEST_F(LoggerTest, ThreadsLoggingAtOnceNeverMixLines)
{
    const int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            std::string sBody(300, char('a' + t));
            for (int i = 0; i < kLines; ++i)
                m_pLog->Write(10 + t, "T%d %s", t, sBody.c_str());
        });
    for (std::thread& th : threads)
        th.join();
    const std::regex re(R"((\d\d)\t\d\d/\d\d/\d\d \d{1,2}:\d\d:\d\d\.\d{3}\tT(\d) ([a-h]+) <0x[0-9a-f]+>)");
    std::map<int, int> counts;
    for (const std::string& s : Lines())
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(s, m, re)) << s.substr(0, 80);
        int t = std::stoi(m[2]);
        EXPECT_EQ(std::stoi(m[1]), 10 + t);
        EXPECT_EQ(m[3].str(), std::string(300, char('a' + t)));
        counts[t]++;
    }
    ASSERT_EQ(counts.size(), size_t(kThreads));
    for (auto& c : counts)
        EXPECT_EQ(c.second, kLines);
}

TEST_F(LoggerTest, LevelTableSwapWhileOtherThreadsWrite)
{
    std::atomic<bool> bStop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!bStop)
                for (int level = 0; level < 8; ++level)
                    m_pLog->Write(level, "swap %d", level);
        });
    for (int i = 0; i < 200; ++i)
        m_pLog->SetLevelTable(i % 2 ? std::vector<unsigned char>{0, 1} : std::vector<unsigned char>(6, 1));
    bStop = true;
    for (std::thread& th : writers)
        th.join();
    m_pLog->SetLevelTable({0, 1});
    size_t n = Lines().size();
    m_pLog->Write(3, "filtered");
    m_pLog->Write(1, "written");
    EXPECT_EQ(Lines().size(), n + 1);
}

TEST_F(LoggerTest, GetInstanceCreatesOneLoggerOnFoo)
{
    char sCwd[4096];
    ASSERT_NE(getcwd(sCwd, sizeof(sCwd)), nullptr);
    ASSERT_EQ(chdir(m_sDir.c_str()), 0);
    HX::LoggerWrapper::m_pLogger = nullptr;
    HX::Logger* p = HX::LoggerWrapper::GetInstance();
    EXPECT_EQ(HX::LoggerWrapper::GetInstance(), p);
    EXPECT_STREQ(p->GetFilename(), "foo");
    p->Write(5, "into foo");
    p->Flush();
    EXPECT_TRUE(std::filesystem::exists(m_sDir + "/foo"));
    HX::LoggerWrapper::m_pLogger = m_pLog;
    delete p;
    ASSERT_EQ(chdir(sCwd), 0);
}

namespace
{
HX::Logger* g_pExitLogger = nullptr;
}  // namespace

// Code that runs while the process exits (atexit handlers, static destructors) still logs, after
// the writing thread's own thread_local objects are gone.
TEST_F(LoggerTest, LinesWrittenWhileTheProcessExitsStillArrive)
{
    EXPECT_EXIT(
        {
            g_pExitLogger = m_pLog;
            m_pLog->Write(3, "before exit");
            atexit([] { g_pExitLogger->Write(3, "from an exit handler"); });
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("from an exit handler"), std::string::npos);
}

// The secret scan that the lock tests run must not find a test PIN inside a file time or a
// duration, and must still find one logged on its own or inside a longer number.
TEST_F(LoggerTest, SecretScanBlanksTimesButNotPins)
{
    struct Case
    {
        const char* sText;
        bool bPinSeen;
    };
    const Case cases[] = {
        {"-0644 162 1797352222 /etc/vesk/user_data.json.lzo", false},
        {"job took 2.222200000 s", false},
        {"parsed user data pMem 0x2222e00/0", false},
        {"parsed user data pMem 0x12222000/0", false},
        {"sbrk addjob pMem 0x55d1c000/1439822220 diff: -63122224 quit 0", false},
        {"code 2222 set pMem 0x55d1c000/1 diff: 5", true},
        {"code 2222 set", true},
        {"code 12222 set", true},
        {"code 17973522220 set", true},
    };
    for (const Case& c : cases)
        m_pLog->Write(5, "%s", c.sText);
    std::vector<std::string> lines = SecretScanLines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("2222") != std::string::npos, cases[i].bPinSeen) << lines[i];
}
