#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "KolderRoot.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "Recorder/Logger.h"
#include "Vidkeep/tests/ReadWhole.h"

namespace
{
using vktest::ReadWhole;

class RecorderLogTest : public ::testing::Test
{
protected:
    void SetUp() override { KolderRoot::Set(m_dir.path); }
    void TearDown() override { KolderRoot::Set(""); }
    hxtest::TempDir m_dir;
};

TEST_F(RecorderLogTest, FirstMessageNamesTheFileAndLinesAreCutAndFiltered)
{
    quelo::Logger log(6);
    EXPECT_EQ(log.GetLogLevel(), 5);
    EXPECT_EQ(log.FileName(), "");
    log.Write(6, "never %d", 6);
    log.Write(0, "never %d", 0);
    EXPECT_EQ(log.FileName(), "");  // nothing written yet: no file chosen
    log.Write(5, "level %d", 5);
    const std::string sFile = log.FileName();
    EXPECT_TRUE(std::regex_match(sFile, std::regex(m_dir.path + "/var/log/vesk/Vidkeep_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log")))
        << sFile;
    struct stat st;
    ASSERT_EQ(stat((m_dir.path + "/var/log/vesk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(stat(sFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadWhole(sFile), "level 5\n");  // on disk when Write returns

    const std::string sLong(12000, 'x');
    log.Write(1, "%s", sLong.c_str());
    EXPECT_EQ(ReadWhole(sFile), "level 5\n" + std::string(9999, 'x') + "\n");
}

TEST_F(RecorderLogTest, SetLogLevelIsCappedAndAnnounced)
{
    quelo::Logger log(3);
    log.Write(4, "dropped");
    log.SetLogLevel(9);
    EXPECT_EQ(log.GetLogLevel(), 5);
    log.Write(4, "kept");
    log.SetLogLevel(5);  // unchanged: no line
    EXPECT_EQ(ReadWhole(log.FileName()), "Set max log level to 5\nkept\n");
}

TEST_F(RecorderLogTest, MacroPutsTheSourcePositionInFront)
{
    quelo::LoggerWrapper::GetInstance();  // the process's logger; its file lies under this root
    const int iLine = __LINE__ + 1;
    QUELO_LOG(1, "hello %s", "there");
    const std::string sText = ReadWhole(quelo::LoggerWrapper::GetInstance()->FileName());
    EXPECT_NE(sText.find(std::string(__FILE__) + ": " + std::to_string(iLine) + ": hello there\n"), std::string::npos)
        << sText;
}

TEST_F(RecorderLogTest, APlantedLinkIsNotFollowed)
{
    // Every name a run could choose in the next seconds is a link to a file outside the folder.
    std::filesystem::create_directories(m_dir.path + "/var/log/vesk");
    const std::string sTarget = m_dir.path + "/target";
    std::ofstream(sTarget) << "keep\n";
    const time_t now = time(nullptr);
    for (int i = 0; i < 5; ++i)
    {
        const time_t t = now + i;
        struct tm tmLocal;
        localtime_r(&t, &tmLocal);
        char s[64];
        strftime(s, sizeof(s), "_%Y-%m-%d_%H-%M-%S", &tmLocal);
        ASSERT_EQ(symlink(sTarget.c_str(), (m_dir.path + "/var/log/vesk/Vidkeep" + s + ".log").c_str()), 0);
    }
    quelo::Logger log(5);
    log.Write(1, "secret-free line");
    EXPECT_EQ(ReadWhole(sTarget), "keep\n");
}
}  // namespace
