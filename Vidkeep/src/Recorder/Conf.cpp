#include "Recorder/Conf.h"

#include <fstream>
#include <map>

#include "KolderRoot.h"
#include "Recorder/Logger.h"
#include "SessionKey.h"

namespace quelo
{
namespace
{
// The first line of the file, without its line feed. False when the file cannot be opened.
bool ReadFirstLine(const std::string& sPath, std::string& sLine)
{
    std::ifstream in(KolderRoot::Path(sPath), std::ios::binary);
    if (!in)
        return false;
    sLine.clear();
    std::getline(in, sLine);
    return true;
}

// Reads one identity file; a missing or empty one is refused with a line naming it.
bool ReadIdentity(const std::string& sPath, const char* sName, std::string& sValue)
{
    if (!ReadFirstLine(sPath, sValue))
    {
        QUELO_LOG(1, "%s not found.", sName);
        return false;
    }
    if (sValue.empty())
    {
        QUELO_LOG(1, "%s is empty.", sName);
        return false;
    }
    return true;
}
}  // namespace

bool Conf::Parse(StorageConf& conf)
{
    if (!ReadIdentity(conf.HW_Key_File, "HW_Key_File", conf.HW_Key) ||
        !ReadIdentity(conf.PK_AccessPoint_File, "PK_AccessPoint_File", conf.PK_AccessPoint) ||
        !ReadIdentity(conf.PK_Account_File, "PK_Account_File", conf.PK_Account))
        return false;
    // The account number goes into URLs and JSON as it stands: only digits are taken.
    if (conf.PK_Account.find_first_not_of("0123456789") != std::string::npos)
    {
        QUELO_LOG(1, "PK_Account is not a number.");
        return false;
    }

    std::map<std::string, std::string> values;
    if (!SessionKey::ParseFile(conf.authServersPath + "/" + "servers.conf", values))
    {
        QUELO_LOG(1, "Failed to parse servers.conf file.");
        return false;
    }
    auto main = values.find("Server_Storage");
    if (main == values.end())
    {
        QUELO_LOG(1, "Main storage server not found in servers.conf");
        return false;
    }
    conf.StorageServer = SessionKey::TrimSpaces(main->second);
    auto backup = values.find("Server_Storage_Alt");
    if (backup == values.end())
    {
        QUELO_LOG(1, "Backup storage server not found in servers.conf");
        return false;
    }
    conf.BackupStorageServer = SessionKey::TrimSpaces(backup->second);

    QUELO_LOG(3, "Found isDevice: %d.", conf.isDevice ? 1 : 0);
    QUELO_LOG(3, "Found reatuhenticate: %d.", conf.reauth ? 1 : 0);
    QUELO_LOG(3, "Found authServersPath: %s.", conf.authServersPath.c_str());
    QUELO_LOG(3, "Found HW_Key: %s.", "***");
    QUELO_LOG(3, "Found PK_AccessPoint: %s.", conf.PK_AccessPoint.c_str());
    QUELO_LOG(3, "Found PK_Account: %s.", conf.PK_Account.c_str());
    QUELO_LOG(3, "Found StorageServer: %s.", conf.StorageServer.c_str());
    QUELO_LOG(3, "Found BackupStorageServer: %s.", conf.BackupStorageServer.c_str());
    return true;
}
}  // namespace quelo
