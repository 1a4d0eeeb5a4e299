// engine_lifecycle: makes and destroys the engine object three times under a temporary root, then
// frees the log and lives on for a while (10 s by default, or the seconds given as the argument).
// Exits 0 when nothing the objects started outlived them: a shutdown watchdog left armed kills the
// process 7.1 s after a stop, and a thread still writing to the freed log crashes it.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderRoot.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"

int main(int argc, char** argv)
{
    const int iLive = argc > 1 ? atoi(argv[1]) : 10;
    char tmpl[] = "/tmp/hx_lifecycle_XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    const std::string sDir = tmpl;
    KolderRoot::Set(sDir);
    std::filesystem::create_directories(sDir + "/tmp/log/vesk");
    std::filesystem::create_directories(sDir + "/etc/vesk");
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/tmp/log/vesk/Hubrix.log");
    HX::LoggerWrapper::m_pLogger->ReloadLogLevels();

    for (int i = 0; i < 3; ++i)
    {
        auto* pEngine = new HX::JobHandler_Hubrix(false);
        pEngine->m_pUserData = new HX::UserData(pEngine);
        pEngine->m_bUserDataReady = true;
        auto* pDevice = new HX::Device_Basic(pEngine, 1, nullptr);
        pEngine->m_pUserData->m_hxc_Device_Basic.Assign(pDevice, 1, nullptr, false, 0);
        pDevice->GetDevice_Variable("urn:upnp-org:serviceId:SwitchPower1", "Status", true)
            ->m_szValue_set(i % 2 ? "1" : "0", false, false);
        delete pEngine;
        if (g_WatchDogFlag)
        {
            fprintf(stderr, "engine_lifecycle: a watchdog is still armed after object %d\n", i + 1);
            return 1;
        }
    }

    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    sleep(unsigned(iLive));
    KolderRoot::Set("");
    std::filesystem::remove_all(sDir);
    printf("engine_lifecycle: three engine objects made and destroyed, lived %d s after\n", iLive);
    return 0;
}
