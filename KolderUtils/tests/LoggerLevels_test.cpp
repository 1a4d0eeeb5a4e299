// Log levels and flushing from the settings file.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "TempLog.h"

namespace
{
class LogLevelsTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        m_bSavedFlush = g_bFlushLog;
    }
    void TearDown() override
    {
        g_bFlushLog = m_bSavedFlush;
        TempLogTest::TearDown();
    }
    void Conf(const std::string& s)
    {
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        std::ofstream(m_sDir + "/etc/vesk/vesk.conf") << s;
    }
    bool m_bSavedFlush = true;
};

TEST_F(LogLevelsTest, LevelListDecidesWhatIsWritten)
{
    struct Case
    {
        const char* conf;  // nullptr: no settings file
        std::vector<int> written;
        std::vector<int> dropped;
    } cases[] = {
        {nullptr, {0, 1, 4, 101, -1}, {}},
        {"Other=1\n", {0, 1, 4, 101}, {}},
        {"LogLevels=\n", {0, 1, 4, 101}, {}},
        {"LogLevels=0\n", {0, 1, 4, 101}, {}},
        {"LogLevels=1,2,3\n", {1, 2, 3, -1, -7}, {0, 4, 5, 100}},
        {"LogLevels=abc,5,-3\n", {5, -3}, {0, 1, 3, 4, 6}},
        {"LogLevels = 2, 10 ,,x // comment\n", {2, 10}, {1, 3, 9, 11}},
        {"LogLevels=1,99999999999\n", {1}, {2, 100}},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove(m_sDir + "/etc/vesk/vesk.conf");
        if (c.conf)
            Conf(c.conf);
        m_pLog->ReloadLogLevels();
        for (int i : c.written)
            EXPECT_TRUE(m_pLog->LogLevel(i)) << (c.conf ? c.conf : "none") << " level " << i;
        for (int i : c.dropped)
            EXPECT_FALSE(m_pLog->LogLevel(i)) << (c.conf ? c.conf : "none") << " level " << i;
    }
    Conf("LogLevels=1,2,3\n");
    m_pLog->ReloadLogLevels();
    m_pLog->Write(4, "level four");
    m_pLog->Write(3, "level three");
    EXPECT_TRUE(LinesWith("level four").empty());
    EXPECT_EQ(LinesWith("level three").size(), 1u);
}

TEST_F(LogLevelsTest, OnlyOneTurnsImmediateFlushOn)
{
    struct Case
    {
        const char* value;
        bool flush;
    } cases[] = {{"1", true}, {"yes", false}, {"true", false}, {"0", false}, {" 1 ", true}};
    for (const Case& c : cases)
    {
        Conf(std::string("ImmediatelyFlushLog=") + c.value + "\n");
        g_bFlushLog = !c.flush;
        m_pLog->ReloadLogLevels();
        EXPECT_EQ(g_bFlushLog, c.flush) << c.value;
    }
    std::filesystem::remove(m_sDir + "/etc/vesk/vesk.conf");
    g_bFlushLog = true;
    m_pLog->ReloadLogLevels();
    EXPECT_FALSE(g_bFlushLog);
}

TEST_F(LogLevelsTest, ReloadWhileOtherThreadsLog)
{
    // As a SIGUSR2 does: the levels are reloaded from the file while other threads keep writing.
    std::atomic<bool> bStop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!bStop)
                for (int level = 0; level < 12; ++level)
                    m_pLog->Write(level, "busy %d", level);
        });
    for (int i = 0; i < 100; ++i)
    {
        Conf(i % 2 ? "LogLevels=1,2,3\n" : "LogLevels=1,5,10\nImmediatelyFlushLog=1\n");
        m_pLog->ReloadLogLevels();
    }
    bStop = true;
    for (std::thread& th : writers)
        th.join();
    Conf("LogLevels=1,2,3\n");
    m_pLog->ReloadLogLevels();
    size_t n = Lines().size();
    m_pLog->Write(4, "dropped");
    m_pLog->Write(2, "kept");
    EXPECT_EQ(Lines().size(), n + 1);
    for (const std::string& s : Lines())
        EXPECT_EQ(s.back(), '>');  // every line whole
}
}  // namespace
