// Telling the network-monitor daemon that the controller comes up or goes down.
//
// The daemon is found by its process name in "/proc" (under the root) and sent SIGHUP directly:
// no shell and no outside program is involved. Off the board the root holds no "/proc" of its
// own, so nothing on the machine is signalled.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <string>

#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"

namespace
{
const char* const kNetworkMonitor = "Uplinkd";

// The highest process id whose name is sName, or 0 when none runs (the newest such process, as
// the board's pidof lists it first).
pid_t FindProcess(const std::string& sName)
{
    pid_t iFound = 0;
    DIR* pDir = opendir(KolderRoot::Path("/proc").c_str());
    if (!pDir)
        return 0;
    while (struct dirent* pEntry = readdir(pDir))
    {
        char* pEnd = nullptr;
        long iPid = strtol(pEntry->d_name, &pEnd, 10);
        if (iPid <= 0 || *pEnd != '\0' || iPid <= iFound)
            continue;
        std::string sComm;
        if (!FileUtils::ReadTextFile(std::string("/proc/") + pEntry->d_name + "/comm", sComm))
            continue;
        while (!sComm.empty() && (sComm.back() == '\n' || sComm.back() == '\r'))
            sComm.pop_back();
        if (sComm == sName)
            iFound = pid_t(iPid);
    }
    closedir(pDir);
    return iFound;
}
}  // namespace

namespace HX
{
void JobHandler_Hubrix::SignalNetworkMonitor()
{
    pid_t iPid = FindProcess(kNetworkMonitor);
    if (iPid <= 0)
    {
        LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::SignalNetworkMonitor %s not running",
                                            kNetworkMonitor);
        return;
    }
    if (kill(iPid, SIGHUP) != 0)
        LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::SignalNetworkMonitor cannot signal %s %d",
                                            kNetworkMonitor, int(iPid));
}
}  // namespace HX
