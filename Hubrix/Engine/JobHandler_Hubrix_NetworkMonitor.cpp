// Telling the network-monitor daemon that the controller comes up or goes down.
//
// The daemon is found by its process name in "/proc" (under the root) and sent SIGHUP directly:
// no shell and no outside program is involved. Off the board the root holds no "/proc" of its
// own, so nothing on the machine is signalled.
#include <signal.h>
#include <sys/types.h>

#include <string>

#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "ProcessTable.h"

namespace
{
const char* const kNetworkMonitor = "Uplinkd";
}  // namespace

namespace HX
{
void JobHandler_Hubrix::SignalNetworkMonitor()
{
    pid_t iPid = ProcessTable::FindNewest(kNetworkMonitor);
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
