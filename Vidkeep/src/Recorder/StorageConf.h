// quelo::StorageConf: who the controller is and where its clips are stored, as read by
// quelo::Conf::Parse. Copied by value into every uploader.
#ifndef VIDKEEP_RECORDER_STORAGECONF_H
#define VIDKEEP_RECORDER_STORAGECONF_H

#include <string>

namespace quelo
{
struct StorageConf
{
    bool isDevice = true;  // the program always logs in as the controller
    bool reauth = false;   // the next session is fetched afresh, never from the cache
    std::string authServersPath = "/etc/vesk/";
    std::string HW_Key;  // a secret: never logged
    std::string HW_Key_File = "/etc/vesk/HW_Key";
    std::string PK_AccessPoint;
    std::string PK_AccessPoint_File = "/etc/vesk/PK_AccessPoint";
    std::string PK_Account;
    std::string PK_Account_File = "/etc/vesk/PK_Account";
    std::string user;  // never filled: sent empty where a user number is asked for
    std::string StorageServer;
    std::string BackupStorageServer;
};
}  // namespace quelo

#endif
