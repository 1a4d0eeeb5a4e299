// quelo::Conf: reads the controller's identity files and the storage servers of servers.conf.
#ifndef VIDKEEP_RECORDER_CONF_H
#define VIDKEEP_RECORDER_CONF_H

#include "Recorder/StorageConf.h"

namespace quelo
{
class Conf
{
public:
    Conf() = delete;

    // Fills HW_Key, PK_AccessPoint and PK_Account with the first line of their files (line end
    // removed, nothing trimmed) and both storage servers from servers.conf (trimmed). False, after
    // one level-1 line, when a file is missing or empty, PK_Account is not all digits, or a
    // server is absent; the steps after the failure are skipped. Paths go through the root.
    static bool Parse(StorageConf& conf);
};
}  // namespace quelo

#endif
