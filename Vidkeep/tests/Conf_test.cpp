#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "KolderRoot.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "Recorder/Conf.h"
#include "Recorder/Logger.h"
#include "Vidkeep/tests/ReadWhole.h"

namespace
{
using vktest::ReadWhole;

struct Case
{
    const char* name;
    const char* missing;  // identity file left out, or nullptr
    const char* account;  // PK_Account's text
    const char* servers;  // servers.conf, or nullptr for none
    bool ok;
    const char* line;  // the expected level-1 line ("" when ok)
};
}  // namespace

TEST(Conf, ParseTable)
{
    const Case cases[] = {
        {"all present", nullptr, "7\n", "Server_Storage= st1.example \r\nServer_Storage_Alt=st2.example\n", true, ""},
        {"no HW_Key", "HW_Key", "7\n", "Server_Storage=a\nServer_Storage_Alt=b\n", false, "HW_Key_File not found."},
        {"no serial", "PK_AccessPoint", "7\n", "Server_Storage=a\nServer_Storage_Alt=b\n", false,
         "PK_AccessPoint_File not found."},
        {"no account", "PK_Account", "7\n", "Server_Storage=a\nServer_Storage_Alt=b\n", false,
         "PK_Account_File not found."},
        {"empty account", nullptr, "", "Server_Storage=a\nServer_Storage_Alt=b\n", false, "PK_Account_File is empty."},
        {"account not a number", nullptr, "7&x=1\n", "Server_Storage=a\nServer_Storage_Alt=b\n", false,
         "PK_Account is not a number."},
        {"no servers.conf", nullptr, "7\n", nullptr, false, "Failed to parse servers.conf file."},
        {"blank before =", nullptr, "7\n", "Server_Storage =a\nServer_Storage_Alt=b\n", false,
         "Main storage server not found in servers.conf"},
        {"no alternate", nullptr, "7\n", "Server_Storage=a\n", false,
         "Backup storage server not found in servers.conf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        hxtest::TempDir dir;
        KolderRoot::Set(dir.path);
        std::filesystem::create_directories(dir.path + "/etc/vesk");
        const std::pair<const char*, std::string> files[] = {
            {"HW_Key", "hw-secret-123\n"}, {"PK_AccessPoint", "35007001\r\nsecond line\n"}, {"PK_Account", c.account}};
        for (const auto& f : files)
            if (!c.missing || std::string(c.missing) != f.first)
                std::ofstream(dir.path + "/etc/vesk/" + f.first) << f.second;
        if (c.servers)
            std::ofstream(dir.path + "/etc/vesk/servers.conf") << c.servers;

        quelo::Logger* pOld = quelo::LoggerWrapper::m_pLogger;
        quelo::LoggerWrapper::m_pLogger = new quelo::Logger(5);
        quelo::StorageConf conf;
        EXPECT_EQ(quelo::Conf::Parse(conf), c.ok);
        const std::string sLog = ReadWhole(quelo::LoggerWrapper::GetInstance()->FileName());
        delete quelo::LoggerWrapper::m_pLogger;
        quelo::LoggerWrapper::m_pLogger = pOld;
        KolderRoot::Set("");

        EXPECT_EQ(sLog.find("hw-secret-123"), std::string::npos);
        if (c.ok)
        {
            EXPECT_EQ(conf.HW_Key, "hw-secret-123");
            EXPECT_EQ(conf.PK_AccessPoint, "35007001\r");  // the first line whole, nothing trimmed
            EXPECT_EQ(conf.PK_Account, "7");
            EXPECT_EQ(conf.StorageServer, "st1.example");
            EXPECT_EQ(conf.BackupStorageServer, "st2.example");
            EXPECT_NE(sLog.find(": Found HW_Key: ***.\n"), std::string::npos) << sLog;
            EXPECT_NE(sLog.find(": Found StorageServer: st1.example.\n"), std::string::npos) << sLog;
        }
        else
        {
            EXPECT_NE(sLog.find(std::string(": ") + c.line + "\n"), std::string::npos) << sLog;
        }
    }
}
