// The engine's start-up sequence and the entry into its job loop.
#include <curl/curl.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <upnp/ixml.h>

#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/Network.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/RAServerSync.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "ZWave/ZWaveServiceIds.h"

namespace
{
struct IxmlDocumentFree
{
    void operator()(IXML_Document* pDoc) const { ixmlDocument_free(pDoc); }
};

// The program break and its growth since main noted it.
void* ProgramBreak()
{
    return sbrk(0);
}

int BreakGrowth(void* pBreak)
{
    return int(static_cast<char*>(pBreak) - static_cast<char*>(g_pMem_start));
}

// The number of filled slots of a list.
int CountFilled(const HX::hxc& list)
{
    int iCount = 0;
    for (int i = 0; i < list.m_iCount; ++i)
        if (list.m_pPointers[i])
            ++iCount;
    return iCount;
}

// A tag that is present and holds a non-zero number.
bool TagIsNonZero(const char* sValue)
{
    return sValue && atoi(sValue) != 0;
}
}  // namespace

namespace HX
{
bool JobHandler_Hubrix::BuildChanged() const
{
    return m_pUserData && m_pUserData->m_bBuildChanged;
}

void JobHandler_Hubrix::LogMemory(const char* sStep)
{
    void* pBreak = ProgramBreak();
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::Run %s pMem %p/%d diff: %d", sStep, pBreak,
                                        int(reinterpret_cast<intptr_t>(pBreak)), BreakGrowth(pBreak));
}

namespace
{
// The process's surroundings before the user data: curl, the first clock reading, the pid file,
// the hardware key and the temporaries a killed write left behind.
void PrepareRun(JobHandler_Hubrix& hx)
{
    Logger* pLog = LoggerWrapper::GetInstance();

    CURLcode eCurl = curl_global_init(CURL_GLOBAL_ALL);
    if (eCurl != 0)
        pLog->Write(1, "JobHandler_Hubrix::Run curl init %d", int(eCurl));

    hx.m_tLastTimeCheck = KolderClock::Now();
    {
        // The offset the timers are about to be placed by: the first clock check compares with it.
        tzset();
        struct tm tmLocal;
        localtime_r(&hx.m_tLastTimeCheck, &tmLocal);
        g_iLastUtcOffset = tmLocal.tm_gmtoff;
        g_bUtcOffsetKnown = true;
        KolderClock::WallStepSince(g_iCheckWallMs, g_iCheckMonoMs);
    }

    // A pid file that is still there means the last process did not end in order.
    {
        uint32_t iSize = 0;
        char* pOldPid = FileUtils::ReadFileIntoBuffer("/var/run/hubrix.pid", iSize);
        if (pOldPid)
        {
            pLog->Write(2, "JobHandler_Hubrix::Run: pid %s didn't exit", pOldPid);
            free(pOldPid);
        }
        FileUtils::WritePidIntoFile("/var/run/hubrix.pid");
    }

    void* pBreak = ProgramBreak();
    pLog->Write(10, "JobHandler_Hubrix::Run curl:%s pMem %p/%d diff: %d", curl_version(), pBreak,
                int(reinterpret_cast<intptr_t>(pBreak)), BreakGrowth(pBreak));

    {
        uint32_t iSize = 0;
        char* pKey = FileUtils::ReadFileIntoBuffer("/etc/vesk/HW_Key", iSize);
        if (pKey)
        {
            std::string sKey(pKey);
            free(pKey);
            StringUtils::TrimSpaces(sKey);
            hx.m_sHW_Key = sKey;
        }
    }

    // Writes killed half way (a power cut, a kill during a save) leave their temporary files on
    // the flash and in /tmp; nothing will ever rename them, so they go now.
    FileUtils::RemoveStaleTemporaries("/etc/vesk/");
    FileUtils::RemoveStaleTemporaries("/tmp/");
}

// The UPnP scanning and discovery interval tags and whether the sync provisioning changed.
void ReadDiscoverySettings(JobHandler_Hubrix& hx)
{
    const char* sScanning = hx.m_pUserData->GetTag("UpnpScanning");
    if (sScanning && sScanning[0] == '1')
    {
        hx.m_bUpnpScanning = true;
        hx.m_pAlarmManager->AddRelativeAlarm(120, &hx, JobHandler_Hubrix::ALARM_UPNP_SEARCH, nullptr, false, true);
    }
    else
        hx.m_bUpnpScanning = false;

    const char* sInterval = hx.m_pUserData->GetTag("UpnpDiscoveryInterval");
    if (!sInterval)
    {
        hx.m_pUserData->SetTag("UpnpDiscoveryInterval", "600", false);
        hx.m_iUpnpDiscoveryInterval = 600;
    }
    else if (sInterval[0])
        hx.m_iUpnpDiscoveryInterval = atoi(sInterval);

    hx.m_sSyncProvision = hx.m_ZellConfig_Services.m_mapParameters_Find("sync_provision");
    const char* sProvisioned = hx.m_pUserData->GetTag("sync_provision");
    hx.m_bReprovision = !hx.m_sSyncProvision.empty() && (!sProvisioned || hx.m_sSyncProvision != sProvisioned);
}

// The alarms of the running engine: periodic checks, provisioning, plugin syncs and the clock check.
void AddRunningAlarms(JobHandler_Hubrix& hx)
{
    Logger* pLog = LoggerWrapper::GetInstance();

    hx.m_pAlarmManager->AddRelativeAlarm(15, &hx, JobHandler_Hubrix::ALARM_SUBSCRIBE_UPNP, nullptr, false, true);
    hx.m_pAlarmManager->AddRelativeAlarm(15, &hx, JobHandler_Hubrix::ALARM_NOTIFY_MASTERS, nullptr, false, true);
    hx.m_pAlarmManager->AddRelativeAlarm(300, &hx, JobHandler_Hubrix::ALARM_CHECK_LEAKS, nullptr, false, false);
    hx.m_pAlarmManager->AddRelativeAlarm(60, &hx, JobHandler_Hubrix::ALARM_CHECK_TIME, nullptr, false, false);
    hx.m_pAlarmManager->AddRelativeAlarm(60, &hx, JobHandler_Hubrix::ALARM_MEMORY, nullptr, false, false);
    hx.m_pAlarmManager->AddRelativeAlarm(120, &hx, JobHandler_Hubrix::ALARM_PERSISTENT_NOTIFICATIONS, nullptr, false,
                                         true);
    hx.m_pAlarmManager->AddRelativeAlarm(5, &hx, JobHandler_Hubrix::ALARM_AUTO_INSTALL, nullptr, false, true);
    hx.m_pAlarmManager->AddRelativeAlarm(1, &hx, JobHandler_Hubrix::ALARM_IR_CODESETS, nullptr, false, true);
    // A controller without its number or hardware key asks for them once it runs (and again every
    // half hour while that fails).
    if (hx.m_iPK_AccessPoint < 2 || hx.m_sHW_Key.empty())
        hx.m_pAlarmManager->AddRelativeAlarm(10, &hx, JobHandler_Hubrix::ALARM_PROVISION, nullptr, true, true);
    if (!TagIsNonZero(hx.m_pUserData->GetTag("PluginsSynced")))
        hx.m_pAlarmManager->AddRelativeAlarm(2, &hx, JobHandler_Hubrix::ALARM_SYNC_PLUGINS, nullptr, false, true);
    if (!TagIsNonZero(hx.m_pUserData->GetTag("PluginsSyncedBrulo")))
        hx.m_pAlarmManager->AddRelativeAlarm(2, &hx, JobHandler_Hubrix::ALARM_SYNC_PLUGINS_BRULO, nullptr, false, true);

    // A clock that was not set when the engine started: the engine restarts once it is.
    if (!KolderClock::IsValidTime(hx.m_pUserData->m_tLoadTime))
    {
        pLog->Write(1, "JobHandler_Hubrix::Run started with invalid time");
        hx.m_pAlarmManager->AddRelativeAlarm(60, &hx, JobHandler_Hubrix::ALARM_VALID_TIME, nullptr, false, false);
    }
}
}  // namespace

void JobHandler_Hubrix::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();

    PrepareRun(*this);

    m_pUserData = new UserData(this);
    if (!m_pUserData->Load())
    {
        pLog->Write(1, "JobHandler_Hubrix::Run no user data");
        std::string sRefusal = m_pUserData->LoadRefusal();
        m_sStartupEnd = "no user data: " + KolderRoot::Path("/etc/vesk/user_data.json.lzo") + " is " +
                        (sRefusal.empty() ? "missing" : sRefusal) + " and no backup of it loads";
        m_iExitStatus = 1;
        return;
    }

    m_pRAServerSync->SetAltEventServer();

    if (g_bRunningOnBatteries && !BuildChanged())
    {
        RunOnBatteries();
        return;
    }

    // A reload asked for while loading only set the quit flag; stop here unless the build changed,
    // in which case the version fix-ups must still run.
    if (m_bQuit && !BuildChanged())
    {
        m_sStartupEnd = "a reload was asked while the user data loaded; ending for the next start";
        return;
    }

    LogMemory("loaded user data");

    FetchMissingFiles();

    CreateDevice_Hubrix();
    LogMemory("created devices");
    if (CountFilled(m_hxc_Device_Hubrix) == 0)
    {
        pLog->Write(1, "JobHandler_Hubrix::Run no devices");
        AddStartupTask("OEM Test 1", 0, "ERROR");
    }

    CreateAllServices();
    LogMemory("created services");
    ParseAllServices();
    LogMemory("parsed services");
    CreateAllImplementations();
    LogMemory("created implementations");
    ParseAllImplementations();
    LogMemory("parsed implementations");
    {
        // From here on a device made by a network or a request is brought up as it is made.
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        m_bDevicesBuilt = true;
    }

    m_pUserData->ParseScenes2();
    m_pUserData->BuildShortData();
    LogMemory("parsed scene");

    std::unique_ptr<IXML_Document, IxmlDocumentFree> pDescription(BuildDeviceSpecification());
    if (!pDescription)
    {
        pLog->Write(1, "JobHandler_Hubrix::Run cannot BuildDeviceSpecification");
        if (!BuildChanged())
        {
            m_sStartupEnd = "cannot build the device description";
            m_iExitStatus = 1;
            return;
        }
    }
    // Only its printed text is used from here on (served, and registered once the devices and
    // Lua have started). The tree is freed now, before the longer-lived start-up allocations
    // that follow would sit between its nodes and leave its memory in holes the heap cannot
    // hand back.
    char* pPrinted = PrintDeviceSpecification(pDescription.get());
    pDescription.reset();
    std::unique_ptr<char, decltype(&free)> pPrintedDescription(pPrinted, &free);
    LogMemory("built device spec");

    m_bUserDataReady = true;
    m_pUserData->CleanupDevices();
    m_pUserData->CheckDeviceSync();

    if (!StartPlugins())
    {
        pLog->Write(1, "JobHandler_Hubrix::Run cannot start plugins");
        Reload("StartPlugins", true);
        // Not a failure of the process: a network device was made or removed, and the start
        // script's next start takes it up.
        if (!BuildChanged())
        {
            m_sStartupEnd = "the start-up made or removed a network device; ending so that the next start takes it up";
            return;
        }
    }
    LogMemory("started plugins");

    CreateLuaInterfaces();
    LogMemory("setup lua");

    if (m_bQuit)
    {
        pLog->Write(2, "JobHandler_Hubrix::Run Lua initiated a quit");
        Reload("CreateLuaInterfaces2", true);
        if (!BuildChanged())
        {
            m_sStartupEnd = "Lua asked for a reload during the start-up; ending for the next start";
            return;
        }
    }

    m_pUserData->CreateStaticData();
    ParsePnPFile();
    LogMemory("lumo7 started lua");

    if (BuildChanged())
    {
        VersionFixup();
        FileUtils::DelFile("/etc/vesk/version.fixup");
    }

    m_bStartupComplete = true;
    m_bStartupDone = true;

    if (m_bExitAfterInit || m_bQuit)
    {
        pLog->Write(3, "JobHandler_Hubrix::Run exit startup");
        Reload("m_bExitAfterInit", true);
        m_sStartupEnd = m_bExitAfterInit ? "the start-up is done and zwave_id asks to stop there"
                                         : "a reload was asked during the start-up; ending for the next start";
        return;
    }

    m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_DELAY_ARM, nullptr, false, false);
    m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_FETCH_KITS, nullptr, false, true);
    m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_HOUSE_MODES, nullptr, false, true);
    m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_COUNT_DEVICES, nullptr, false, false);
    m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_UPGRADE_DONE, nullptr, false, true);
    m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_IR_CODESETS, nullptr, false, true);
    m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_READ_ALERTS, nullptr, false, true);

    if (!StartUPnPServices(pPrintedDescription.release()))
    {
        pLog->Write(1, "JobHandler_Hubrix::Run cannot start services");
        Reload("StartUPnPServices", true);
        if (!BuildChanged())
        {
            m_sStartupEnd = "cannot start the UPnP services";
            m_iExitStatus = 1;
            return;
        }
    }
    LogMemory("started upnp");

    StartMongoose();

    LogDevicesAndScenes();

    GetPendingSceneCommands();
    GetDayNight();

    ReadDiscoverySettings(*this);

    LogReady();

    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pLogCodes = nullptr;
        if (m_pUserData->m_pJson_Root && json_object_object_get_ex(m_pUserData->m_pJson_Root, "log_codes", &pLogCodes))
            ParseLogCodes(pLogCodes);
    }

    m_pAlarmManager->AddRelativeAlarm(m_sMissingFile.empty() ? 600 : 0, this, ALARM_DOWNLOAD_FILES, nullptr, true,
                                      true);

    for (Network* pNetwork : Networks())
        pNetwork->ShowRunning(true);

    FileUtils::WriteBufferIntoFile("/tmp/zwave_state", "1", 1);
    SignalNetworkMonitor();

    AddRunningAlarms(*this);

    SetNightlyMaintenanceCallback();
    pLog->m_bCheckForLeaks_set(true);
    m_pUserData->AddDownTime();

    nsJobHandler::JobHandler::Run();

    pLog->Write(10, "JobHandler_Hubrix::Run end");
}

void JobHandler_Hubrix::RunOnBatteries()
{
    m_bUserDataReady = true;

    Device_Basic* pZWaveDevice = nullptr;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount && !pZWaveDevice; ++i)
        {
            Device_Basic* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (pDevice && !pDevice->m_pDevice_Basic_Parent && pDevice->m_sDeviceType == kZWaveNetworkType)
                pZWaveDevice = pDevice;
        }
    }

    // Started outside "Variable": the start waits for the network's thread, which takes it.
    if (pZWaveDevice)
    {
        Device_Hubrix* pDevice_Hubrix = new Device_Hubrix(pZWaveDevice);
        // Kept in the engine's list so that the engine frees it with the others.
        m_hxc_Device_Hubrix.Assign(pDevice_Hubrix, pZWaveDevice->m_iDevice_Num, nullptr, false, -1);
        m_pZWave = new ZWave(this, pDevice_Hubrix);
        if (!m_pZWave->Start())
        {
            LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::Run ZWave failed to start");
            pZWaveDevice->m_iLastContactFailed_set(1, "jhr zw fts1", false);
        }
        else
            pZWaveDevice->m_iLastContactFailed_set(0, "jhr zw fts2", false);
    }

    nsJobHandler::JobHandler::Run();
}

void JobHandler_Hubrix::LogDevicesAndScenes()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    hxc& devices = m_pUserData->m_hxc_Device_Basic;
    for (int i = 0; i < devices.m_iCount; ++i)
    {
        Device_Basic* p = static_cast<Device_Basic*>(devices.m_pPointers[i]);
        if (!p)
            continue;
        pLog->Write(9,
                    "JobHandler_Hubrix::Run device %d %s room %d type %s cat %d:%d id %s parent %d/%p upnp: %d "
                    "plugin:%d pnp:%d mac:%s ip:%s",
                    p->m_iDevice_Num, p->m_sDescription.c_str(), p->m_iRoom_Num, p->m_sDeviceType.c_str(),
                    p->m_iCategory_Num, p->m_iSubCategory_Num, p->m_sID.c_str(), p->m_iDevice_Num_Parent,
                    static_cast<void*>(p->m_pDevice_Basic_Parent), int(p->m_pUPnPDevice != nullptr), p->m_iPlugin_Num,
                    p->m_iPnpID, p->m_sMacAddress.c_str(), p->m_sIP.c_str());
    }
    hxc& scenes = m_pUserData->m_hxc_Scene;
    for (int i = 0; i < scenes.m_iCount; ++i)
    {
        Scene* p = static_cast<Scene*>(scenes.m_pPointers[i]);
        if (p)
            pLog->Write(9, "JobHandler_Hubrix::Run scene %d %s room %d", p->m_iScene_Num, p->m_sName.c_str(),
                        p->m_iRoom_Num);
    }
}

void JobHandler_Hubrix::LogReady()
{
    time_t tNow = KolderClock::Now();
    tzset();
    struct tm tmLocal;
    localtime_r(&tNow, &tmLocal);
    LoggerWrapper::GetInstance()->Write(
        3,
        "JobHandler_Hubrix::Run ready %d devices serial %d missing %s version %d scanning %d netpnp %d reprovision "
        "%d secure %d timezone %ld now %ld dst %d gmtoff %ld tz %s/%s temp %s changed %d pMem %p",
        CountFilled(m_hxc_Device_Hubrix), m_iPK_AccessPoint, m_sMissingFile.c_str(),
        m_pUserData->m_iDataVersion_UserData, int(m_bUpnpScanning), int(m_pUserData->m_bNetPnP), int(m_bReprovision),
        int(m_pUserData->m_bSecureUnit),
        long(timezone), long(tNow), tmLocal.tm_isdst, long(tmLocal.tm_gmtoff), tzname[0], tzname[1],
        m_pUserData->m_bFahrenheit ? "F" : "C", int(BuildChanged()), ProgramBreak());
}
}  // namespace HX
