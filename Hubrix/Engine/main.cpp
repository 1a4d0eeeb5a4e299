// The engine program.
//
// Usage: Hubrix [--root DIR] [zwave_id]
//   --root DIR  off the board: every fixed path of the system lies under DIR.
//   zwave_id    run the whole start-up, then stop (only when it is the first own argument).
//   --help      print this usage and exit 0; an unknown option ("--...") prints it and exits 2.
//   --after-kill PID  (the watchdog's own helper, not for users) see Engine/AfterKill.h.
//   Any other word is passed over and the engine starts as usual.
//
// main builds the process's log, creates the one engine object, runs it on the main thread until
// it stops, deletes it and exits with 0, or 1 when the start-up stopped on a failure; a start-up
// that ended before the job loop is named in one line on standard error. Restarting after a stop
// is the outside start script's job; the process never restarts itself.
#include <malloc.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Engine/AfterKill.h"
#include "Engine/EngineGlobals.h"
#include "Engine/EngineHooks.h"
#include "Engine/EngineSignals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "ProcessUtils.h"
#include "ToolUsage.h"
#include "ZellConfig.h"

namespace
{
const char kUsage[] =
    "usage: Hubrix [--root DIR] [zwave_id]\n"
    "  runs the engine (off the board every fixed path lies under DIR); zwave_id runs its start-up\n"
    "  and stops";

void FillCategoryNames()
{
    static const char* const kNames[30] = {nullptr,
                                           "Interface",
                                           "Dimmable Switch",
                                           "On/Off Switch",
                                           "Sensor",
                                           "Thermostat",
                                           "Camera",
                                           "Doorlock",
                                           "Window covering",
                                           "Remote",
                                           "IR TX",
                                           "Generic IO",
                                           "Generic Sensor",
                                           "Serial Port",
                                           "Scene Controller",
                                           "Audio/Video",
                                           "Humidity Sensor",
                                           "Temperature Sensor",
                                           "Light Sensor",
                                           "Z-Wave",
                                           "Insteon",
                                           "Power meter",
                                           "Alarm panel",
                                           "Alarm area",
                                           "Siren",
                                           "Weather",
                                           "Philips Controller",
                                           "Appliance",
                                           "UV Sensor",
                                           "Mouse Trap"};
    for (int i = 0; i < 30; ++i)
        g_DeviceCategoryName[i] = kNames[i];
}
}  // namespace

int main(int argc, char** argv)
{
    // The web server serves each request on a worker thread of a pool that grows under load and
    // shrinks when idle. By default the allocator gives such threads arenas of their own, up to
    // eight per core, and what they free is kept: the process stayed 20 MB larger after a burst.
    // With more than one arena, the few blocks a request leaves behind (a variable's new value, a
    // scene, the saved user data) end up scattered over every arena and each pins pages that are
    // otherwise free, so what the engine holds at rest grew with the requests it served. One arena
    // keeps them closer together: bench_soak's growth at rest fell by a third and its size under
    // load by about 3 MB. The threads keep their own small caches, so bench_status's answers
    // (sdata, status and the user data under 32 connections) come as fast; only bench_soak's
    // saturating mix with Z-Wave served about a tenth fewer, far above what a home asks.
    mallopt(M_ARENA_MAX, 1);

    if (ToolUsage::AsksHelp(argc, argv))
        return ToolUsage::Help(kUsage);
    int iArg = 1;
    if (argc > 2 && strcmp(argv[1], "--root") == 0)
    {
        KolderRoot::Set(argv[2]);
        iArg = 3;
    }
    const bool bAfterKill = iArg + 1 < argc && strcmp(argv[iArg], "--after-kill") == 0;
    for (int i = bAfterKill ? argc : iArg; i < argc; ++i)
        if (strncmp(argv[i], "--", 2) == 0)
            return ToolUsage::Wrong(kUsage);
    // Off the board the root must be laid out: without its log folder every line of a start that
    // cannot succeed would land on the terminal instead of one line that says why.
    if (iArg == 3)
    {
        struct stat st;
        if (stat(argv[2], &st) != 0 || !S_ISDIR(st.st_mode))
        {
            fprintf(stderr, "Hubrix: the root %s is not a folder\n", argv[2]);
            return 1;
        }
        if (stat(KolderRoot::Path("/tmp/log/vesk").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        {
            fprintf(stderr,
                    "Hubrix: the root %s is not laid out (it has no tmp/log/vesk for the log); "
                    "bash scripts/demo.sh --layout %s lays one out\n",
                    argv[2], argv[2]);
            return 1;
        }
    }

    // The log comes first: a line written before it exists would start a log file in the
    // working folder, outside the root.
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/tmp/log/vesk/Hubrix.log");
    HX::LoggerWrapper::m_pLogger->ReloadLogLevels();
    HX::Logger* pLog = HX::LoggerWrapper::m_pLogger;
    if (bAfterKill)
        return HX::AfterKill::Run(pid_t(atoi(argv[iArg + 1])));
    HX::AfterKill::Enable();

    g_tAddPressed.tv_sec = 0;
    g_tAddReleased.tv_sec = 0;
    g_tRemovePressed.tv_sec = 0;
    g_tRemoveReleased.tv_sec = 0;

    FillCategoryNames();

    if (EngineSignals::TrustedMarker("/tmp/.running_on_batteries"))
        g_bRunningOnBatteries = true;

    if (!EngineSignals::Install())
        fprintf(stderr, "Hubrix: cannot install the signal handlers\n");

    bool bExitAfterInit = iArg < argc && strcmp(argv[iArg], "zwave_id") == 0;

    FileUtils::WriteBufferIntoFile("/etc/host_ip", "127.0.0.1", 9);

    g_pDeadlockHandler = DeadlockHandler;
    // This process ends with its engine object: the watchdog of a stop stays until exit.
    g_bWatchDogUntilExit = true;

    ZellConfig* pConfig = new ZellConfig("/etc/vesk/vesk.conf");
    bool bLogUPnP = pConfig->ReadString("LogUPnP", "") == "1";

    g_pMem_start = sbrk(0);
    pLog->Write(10, "sbrk Main g_pMem_start %p", g_pMem_start);
    pLog->Write(3, "HubriX: starting bLogUPnP %d", int(bLogUPnP));
    pLog->Write(35, "PIDLOG %d start main", int(getpid()));

    // The UPnP library as Debian builds it has no print hook to hand its messages to the log.
    if (bLogUPnP)
        pLog->Write(2, "HubriX: LogUPnP is set, but the UPnP library offers no print hook");

    // The signals' work needs the log; signals that came before now are handled here.
    EngineSignals::StartThread();

    ProcessUtils::ResetMsTime();

    HX::JobHandler_Hubrix* pEngine = new HX::JobHandler_Hubrix(bExitAfterInit);
    pEngine->Run();
    const int iExitStatus = pEngine->m_iExitStatus;
    // A start that ends before the job loop says why where the one who started it looks: the
    // start script's console or the terminal (the details are in the log).
    if (!pEngine->m_sStartupEnd.empty())
    {
        if (iExitStatus != 0)
            fprintf(stderr, "Hubrix: %s (log: %s)\n", pEngine->m_sStartupEnd.c_str(),
                    KolderRoot::Path("/tmp/log/vesk/Hubrix.log").c_str());
        else
            fprintf(stderr, "Hubrix: %s\n", pEngine->m_sStartupEnd.c_str());
    }

    // The signals' work reaches the engine: it ends before the engine goes.
    EngineSignals::StopThread();
    delete pEngine;

    pLog->Write(3, "HubriX: ending");
    pLog->Write(35, "PIDLOG %d stop main", int(getpid()));
    FileUtils::DelFile("/var/run/hubrix.pid");

    delete pConfig;
    return iExitStatus;
}
