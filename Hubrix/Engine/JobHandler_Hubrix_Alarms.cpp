// The engine's alarm dispatcher.
//
// Everything the engine does later than "now" or again and again arrives here on the main alarm
// manager's thread (type 38 on the second manager's). Most types hand their work to the
// subsystem that owns it; the clock checks, the keep-alive, the peer registration, the
// upgrade page and the sensor-trip timing are the engine's own.
#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <upnp/upnp.h>

#include <cstdlib>
#include <string>

#include "Devices/DelayedActionRequest.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/PendingSubscription.h"
#include "Devices/UPnPDevice.h"
#include "Engine/Device_Interface.h"
#include "Engine/EngineGlobals.h"
#include "Engine/EngineHooks.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/LuaInterface.h"
#include "UserData/Energy.h"
#include "UserData/ForeignQuelo.h"
#include "UserData/RAServerSync.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "UserData/Timer.h"
#include "UserData/UserData.h"
#include "Web/MacIP.h"
#include "Web/hxvd.h"
#include "ZWave/ZWave.h"
#include "Devices/ServiceIds.h"

namespace
{
const char* const kUpgradePage = "/www/vesk/upgrade.html";

// A clock that moved this far (in seconds, either way) between two checks has jumped.
const long kTimeJump = 301;

int Number(void* pData)
{
    return int(reinterpret_cast<intptr_t>(pData));
}

// Timer::KeepNextRunOnClock for every interval of every scene; the document is marked changed
// when one was written.
void KeepIntervalTimersOnClock(HX::UserData* pUserData)
{
    if (!pUserData)
        return;
    KolderLock lock(pUserData->MutexVariable(), __FILE__, __LINE__);
    bool bChanged = false;
    for (int i = 0; i < pUserData->m_hxc_Scene.m_iCount; ++i)
        if (auto* pScene = static_cast<HX::Scene*>(pUserData->m_hxc_Scene.m_pPointers[i]))
            bChanged |= pScene->KeepIntervalTimersOnClock();
    if (bChanged)
        pUserData->DataIsDirty("RunInterval", true);
}
}  // namespace

namespace HX
{
void JobHandler_Hubrix::AlarmCallback(int iType, void* pData)
{
    switch (iType)
    {
    case ALARM_SCENE_ENTRY:
    {
        Scene_Entry* pEntry = static_cast<Scene_Entry*>(pData);
        if (pEntry && pEntry->m_pScene)
            pEntry->m_pScene->RunSceneEntry(pEntry, true, nullptr, false);
        break;
    }
    case ALARM_SCENE_CONTINUE:
    {
        Scene_Entry* pMarker = static_cast<Scene_Entry*>(pData);
        Scene* pScene = pMarker ? pMarker->m_pScene : nullptr;
        if (!pScene)
            break;
        for (int i = 0; i < pScene->m_hxc_Scene_Entry.m_iCount; ++i)
            if (pScene->m_hxc_Scene_Entry.m_pPointers[i] == pMarker)
            {
                pScene->RunScene(i + 1, nullptr, false);
                break;
            }
        break;
    }
    case ALARM_GLOBAL_LUA:
        AlarmGlobalLua();
        break;
    case ALARM_DEVICE_LUA:
        if (pData)
            static_cast<Device_Interface*>(pData)->StartLua();
        break;
    case ALARM_SCENE_TIMER:
        AlarmSceneTimer(static_cast<Timer*>(pData));
        break;
    case ALARM_VALID_TIME:
        AlarmValidTime();
        break;
    case ALARM_DELAYED_RELOAD:
        Reload(pData ? static_cast<const char*>(pData) : "DelayReload", true);
        break;
    case ALARM_DOWNLOAD_FILES:
        DownloadFiles();
        break;
    case ALARM_CHECK_LEAKS:
        hxvd_check_for_leaks();
        m_pAlarmManager->AddRelativeAlarm(300, this, ALARM_CHECK_LEAKS, nullptr, false, false);
        break;
    case ALARM_MEMORY:
        g_pMem_running = sbrk(0);
        g_pMem_LastCheck = g_pMem_running;
        LoggerWrapper::GetInstance()->Write(10, "LOG_STARTING_MEMORY pMem start %p diff: %d", g_pMem_running,
                                            int(static_cast<char*>(g_pMem_running) - static_cast<char*>(g_pMem_start)));
        break;
    case ALARM_CHECK_TIME:
        AlarmCheckTime();
        break;
    case ALARM_UPNP_SEARCH:
        AlarmUpnpSearch();
        break;
    case ALARM_SUBSCRIBE_UPNP:
        SubscribeUpnp();
        break;
    case ALARM_PROVISION:
        Provision();
        break;
    case ALARM_DAY_NIGHT:
        GetDayNight();
        LoggerWrapper::GetInstance()->Write(10, "CALLBACK_GETDAYHNIGHT Night=%d", int(m_bNight));
        break;
    case ALARM_NOTIFY_MASTERS:
        NotifyForeignMasters();
        break;
    case ALARM_REGISTER_PEER:
        AlarmRegisterWithPeer(static_cast<UPnPDevice*>(pData));
        break;
    case ALARM_FETCH_PEER:
    {
        ForeignQuelo* pPeer = static_cast<ForeignQuelo*>(pData);
        Device_Basic* pDevice = pPeer ? pPeer->m_pDevice_Basic : nullptr;
        UPnPDevice* pUPnPDevice = pDevice ? pDevice->m_pUPnPDevice : nullptr;
        LoggerWrapper::GetInstance()->Write(35, "XXXXX-CallbackFetchDataFromSlave %p, %p, %p", pData,
                                            static_cast<void*>(pDevice), static_cast<void*>(pUPnPDevice));
        if (pUPnPDevice)
            FetchForeignSlaveStatus(pUPnPDevice);
        break;
    }
    case ALARM_SYSTEM_MESSAGES:
        UpdateSystemMessagesTasks();
        break;
    case ALARM_IR_CODESETS:
        FetchIrCodesets();
        break;
    case ALARM_IR_IDENTIFY:
        IdentifyLearned();
        break;
    case ALARM_IR_SIMULATE:
        SimulateIrLearn(Number(pData));
        break;
    case ALARM_ADD_BUTTON:
        if (m_pZWave)
            m_pZWave->ZWaveButtonPressed(true, Number(pData));
        break;
    case ALARM_REMOVE_BUTTON:
        if (m_pZWave)
            m_pZWave->ZWaveButtonPressed(false, Number(pData));
        break;
    case ALARM_ENERGY_TEXT:
        if (m_pEnergy)
            m_pEnergy->LogEnergyUsageOnServer(static_cast<char*>(pData));
        free(pData);
        break;
    case ALARM_MULTI_IR:
        DoMultiCodeIr(static_cast<MultiCodeIr*>(pData));
        break;
    case ALARM_PERSISTENT_NOTIFICATIONS:
        if (m_pRAServerSync)
            m_pRAServerSync->FetchPersistantVariablesNotifications();
        break;
    case ALARM_SYNC_PLUGINS:
        if (m_pRAServerSync)
            m_pRAServerSync->SyncPlugins();
        break;
    case ALARM_UPGRADE_DONE:
        AlarmUpgradeDone();
        break;
    case ALARM_ADD_BUTTON_HELD:
        LoggerWrapper::GetInstance()->Write(10, "ZWAVE_ADD_BUTTON_CHECKPRESS");
        if (m_pZWave)
            m_pZWave->ZWaveButtonPressed(true, 3);
        break;
    case ALARM_LOG_IP_REQUEST:
        LogIpRequest(static_cast<MacIP*>(pData));
        break;
    case ALARM_DELAYED_ACTION:
    {
        auto* p = static_cast<DelayedActionRequest*>(pData);
        RunActionAndRelease(p->m_pDevice, p->m_sServiceId.c_str(), p->m_sAction.c_str(), &p->m_hxc_Arguments);
        delete p;
        break;
    }
    case ALARM_ACCEPT_SUBSCRIPTION:
    {
        auto* p = static_cast<PendingSubscription*>(pData);
        if (p)
            AcceptSubscription(*p);
        delete p;
        break;
    }
    case ALARM_ENERGY_DOCUMENT:
        if (m_pEnergy)
            m_pEnergy->LogEnergyUsageOnServer(static_cast<json_object*>(pData));
        break;
    case ALARM_NIGHTLY:
        NightlyMaintenance();
        SetNightlyMaintenanceCallback();
        break;
    case ALARM_FETCH_KITS:
        FetchKits();
        break;
    case ALARM_CHECK_KITS:
        CheckKits();
        break;
    case ALARM_HOUSE_MODES:
        CheckHouseModes();
        break;
    case ALARM_COUNT_DEVICES:
        CountDevices();
        break;
    case ALARM_READ_ALERTS:
        if (m_pRAServerSync)
            m_pRAServerSync->ReadAlerts();
        break;
    case ALARM_DELAY_ARM:
        CallBackDelayArm();
        break;
    case ALARM_SENSOR_TRIP:
    {
        Device_Variable* pVariable = static_cast<Device_Variable*>(pData);
        if (Device_Basic* pDevice = pVariable ? pVariable->GetDevice() : nullptr)
            pDevice->ProcessSensorTrip(pVariable, true);
        break;
    }
    case ALARM_RESET_TRIP:
        AlarmResetTrip(static_cast<Device_Basic*>(pData));
        break;
    case ALARM_FORCE_SUCCESS:
        if (pData)
            static_cast<Scene*>(pData)->ForceSuccessExpired();
        break;
    case ALARM_SYNC_PLUGINS_BRULO:
        if (m_pRAServerSync)
            m_pRAServerSync->SyncPluginsBrulo(false);
        break;
    case ALARM_KEEP_ALIVE:
        AlarmKeepAlive();
        break;
    case ALARM_RESTART_WEB:
        LoggerWrapper::GetInstance()->Write(10, "CALLBACK_RESTART_MONGOOSE");
        StopMongoose();
        StartMongoose();
        LoggerWrapper::GetInstance()->Write(10, "CALLBACK_RESTART_MONGOOSE DONE");
        break;
    case ALARM_RUN_SCENE:
        if (pData)
            static_cast<Scene*>(pData)->RunScene(false, nullptr, nullptr, nullptr);
        break;
    case ALARM_TRIP_FILTER_END:
        AlarmTripFilterEnd(static_cast<Device_Basic*>(pData));
        break;
    case ALARM_AUTO_INSTALL:
        AutoInstallPlugins();
        break;
    case ALARM_RETRY_MONGOOSE:
        RetryStartMongoose();
        break;
    default:
        break;
    }
}

void JobHandler_Hubrix::AlarmGlobalLua()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_sGlobalLua_ScenesEvents.empty() && m_pLuaInterface_Global)
    {
        if (!m_pLuaInterface_Global->StartEngine())
        {
            pLog->Write(1, "JobHandler_Hubrix::AlarmCallback EXECUTE_GLOBAL_LUA failed:\n%s",
                        m_sGlobalLua_ScenesEvents.c_str());
            AddStartupTask("Error in lua for scenes and events", 2, "ERROR");
        }
        else
            pLog->Write(25, "JobHandler_Hubrix::AlarmCallback EXECUTE_GLOBAL_LUA done:\n%s",
                        m_sGlobalLua_ScenesEvents.c_str());
    }
    for (int i = 0; i < m_hxc_LuaInterface_Global.m_iCount; ++i)
    {
        LuaInterface* pInterface = static_cast<LuaInterface*>(m_hxc_LuaInterface_Global.m_pPointers[i]);
        if (!pInterface)
            continue;
        const char* sName = m_hxc_LuaInterface_Global.m_pszNames ? m_hxc_LuaInterface_Global.m_pszNames[i] : nullptr;
        if (!sName)
            sName = "";
        bool bResult = pInterface->StartEngine();
        pLog->Write(25, "JobHandler_Hubrix::AlarmCallback EXECUTE_GLOBAL_LUA %s returned %d", sName, int(bResult));
        if (!bResult)
            AddStartupTask("Lua error", 2, sName);
    }
}

void JobHandler_Hubrix::AlarmSceneTimer(Timer* pTimer)
{
    if (!pTimer)
        return;
    Logger* pLog = LoggerWrapper::GetInstance();
    time_t tNow = KolderClock::Now();
    pTimer->m_iDueMs = 0;
    // A jump of the clock makes a time of day's next time meaningless; the clock check (alarm 15)
    // reloads the engine, which arms every timer afresh. An interval was due on elapsed time,
    // which no setting of the clock moves.
    if (pTimer->m_iType != 1 && std::labs(long(tNow - m_tLastTimeCheck)) >= kTimeJump)
    {
        pLog->Write(2, "JobHandler_Hubrix::AlarmCallback skip timer: %s because of time jump", pTimer->m_sName.c_str());
        return;
    }
    Scene* pScene = pTimer->m_pScene;
    {
        // A scene that a request replaced or deleted while this alarm was on its way is out of the
        // list: its timer neither runs nor comes back.
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (pScene && m_pUserData && m_pUserData->m_hxc_Scene_Find(pScene->m_iScene_Num) != pScene)
        {
            pLog->Write(2, "JobHandler_Hubrix::AlarmCallback skip timer: %s of a removed scene",
                        pTimer->m_sName.c_str());
            return;
        }
    }
    if (pScene)
    {
        if (!pScene->IsHouseModeValid())
            pLog->Write(2, "JobHandler_Hubrix::AlarmCallback skip timer: %s because of house mode %d/%s",
                        pTimer->m_sName.c_str(), m_pUserData ? int(m_pUserData->m_cHouseMode) : 0,
                        pScene->m_sModes.c_str());
        else if (!pScene->CheckAndOperator(nullptr))
            pLog->Write(2, "JobHandler_Hubrix::AlarmCallback skip timer: %s because of and operator",
                        pTimer->m_sName.c_str());
        else
            pScene->RunScene(false, nullptr, nullptr, nullptr);
    }

    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (pTimer->m_pJson)
            json_object_object_add(pTimer->m_pJson, "last_run", json_object_new_int64(int64_t(tNow)));
        pTimer->m_tLastRun = int32_t(tNow);
    }
    time_t tNext = pTimer->NextTime();
    pLog->Write(8, "JobHandler_Hubrix::AlarmCallback Ran scene:%d %s / timer:%s next at %d now %d",
                pScene ? pScene->m_iScene_Num : 0, pScene ? pScene->m_sName.c_str() : "", pTimer->m_sName.c_str(),
                int(tNext), int(tNow));
    if (tNow < tNext)
        pTimer->Arm(tNext, tNow);
    if (m_pUserData)
        m_pUserData->DataIsDirty("RunInterval", true);
}

void JobHandler_Hubrix::AlarmValidTime()
{
    // The engine started with a clock that was not set: restart once it is plausible, so that
    // everything computed from the clock at start-up is computed again.
    if (KolderClock::IsValidTime(KolderClock::Now()))
        Reload("valid_time", false);
    else
        m_pAlarmManager->AddRelativeAlarm(60, this, ALARM_VALID_TIME, nullptr, false, false);
}

void JobHandler_Hubrix::AlarmCheckTime()
{
    if (const char* sNeedReload = g_szNeedReload)
    {
        Reload(sNeedReload, true);
        return;
    }
    time_t tNow = KolderClock::Now();
    // Intervals run on elapsed time: after a setting of the clock their next runs read differently
    // on the wall clock, and are written so, that the reload a jump causes (or any restart) keeps
    // each where it was.
    KeepIntervalTimersOnClock(m_pUserData);
    // A jump is a wall clock far from the last check's, or one set by that much against the
    // monotonic clock since then: a clock set back 301 s is a jump though 30 s passed meanwhile.
    const bool bSeen = g_iCheckMonoMs != 0;
    const int64_t iStepMs = KolderClock::WallStepSince(g_iCheckWallMs, g_iCheckMonoMs);
    if (std::labs(long(tNow - m_tLastTimeCheck)) >= kTimeJump ||
        (bSeen && (iStepMs >= kTimeJump * 1000 || iStepMs <= -kTimeJump * 1000)))
    {
        Reload("TimeJump", true);
        return;
    }
    m_tLastTimeCheck = tNow;

    tzset();
    struct tm tmLocal;
    localtime_r(&tNow, &tmLocal);
    int32_t iLocal = tmLocal.tm_mday * 86400 + tmLocal.tm_hour * 3600 + tmLocal.tm_min * 60 + tmLocal.tm_sec;
    LoggerWrapper::GetInstance()->Write(10, "CHECK_TIME_CHANGE %d/%d now:%d last:%d", int(iLocal), int(g_iLastLocalTime),
                                        int(tNow), int(m_tLastTimeCheck));
    // The local clock moved while the universal clock did not: a new time zone or daylight-saving
    // time. Compared through the UTC offset, so that the turn of a month is no change.
    bool bChanged = (g_iLastLocalTime != 0 || g_bUtcOffsetKnown) &&
                    std::labs(tmLocal.tm_gmtoff - g_iLastUtcOffset) >= kTimeJump;
    g_iLastLocalTime = iLocal;
    g_iLastUtcOffset = tmLocal.tm_gmtoff;
    g_bUtcOffsetKnown = true;
    if (bChanged)
        Reload("TimeChange", true);
    m_pAlarmManager->AddRelativeAlarm(30, this, ALARM_CHECK_TIME, nullptr, false, false);
}

void JobHandler_Hubrix::AlarmUpnpSearch()
{
    // Once discovery has added a device, or the user data refused one, the searches stop until the
    // engine restarts.
    if (m_bUpnpDeviceAdded || m_bAbortUPnP)
        return;
    int iResult = UpnpSearchAsync(m_iUpnpClientHandle, 30, "upnp:rootdevice", this);
    if (iResult != UPNP_E_SUCCESS)
        LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::AlarmCallback UpnpSearchAsync %d", iResult);
    m_pAlarmManager->AddRelativeAlarm(3600, this, ALARM_UPNP_SEARCH, nullptr, false, false);
}

void JobHandler_Hubrix::AlarmRegisterWithPeer(UPnPDevice* pPeer)
{
    if (!pPeer || pPeer->m_bRegistered)
        return;
    const std::string sIp = PeerIp(pPeer);
    std::string sUrl = "http://" + sIp + ":3480/data_request?id=master_registering&PK_AccessPoint=" +
                       std::to_string(m_iPK_AccessPoint);
    unsigned int iSize = 0;
    char* pAnswer = sIp.empty() ? nullptr : FileUtils::ReadURL(sUrl, iSize, true);
    if (!pAnswer || !strstr(pAnswer, "OK"))
    {
        // Only the answer's start: a peer's answer is not ours to copy into the log whole.
        LoggerWrapper::GetInstance()->Write(2, "REGISTER_WITH_FOREIGN_QUELO_SLAVE no response from %s buffer %.40s",
                                            sUrl.c_str(), pAnswer ? pAnswer : "");
        m_pAlarmManager->AddRelativeAlarm(180, this, ALARM_REGISTER_PEER, pPeer, false, false);
    }
    else
    {
        LoggerWrapper::GetInstance()->Write(10, "REGISTER_WITH_FOREIGN_QUELO_SLAVE %d OK buffer %.40s",
                                            pPeer->m_pDevice_Basic ? pPeer->m_pDevice_Basic->m_iDevice_Num : 0, pAnswer);
        pPeer->m_bRegistered = true;
    }
    free(pAnswer);
}

void JobHandler_Hubrix::AlarmUpgradeDone()
{
    uint32_t iSize = 0;
    char* pPage = FileUtils::ReadFileIntoBuffer(kUpgradePage, iSize);
    if (pPage && strstr(pPage, "UPGRADE_PENDING"))
    {
        LoggerWrapper::GetInstance()->Write(3, "SET_UPGRADE_FILE setting %s", kUpgradePage);
        FileUtils::WriteBufferIntoFile(kUpgradePage, "Success\n", 8);
    }
    free(pPage);
}

void JobHandler_Hubrix::AlarmResetTrip(Device_Basic* pDevice)
{
    LoggerWrapper::GetInstance()->Write(10, "CALLBACK_RESET_TRIP %d", pDevice ? pDevice->m_iDevice_Num : -1);
    if (pDevice)
        pDevice->SetVariable(kSecuritySensor, "Tripped", "0");
}

void JobHandler_Hubrix::AlarmTripFilterEnd(Device_Basic* pDevice)
{
    if (!pDevice)
        return;
    int iTripped = pDevice->GetVariable_int(kSecuritySensor, "Tripped", -99999);
    int iHidden = pDevice->m_cHiddenTrip;
    // What the sensor shows; without any Tripped nothing is shown, so the held value always differs.
    int iPublished = iTripped == 1 ? 1 : iTripped == -99999 ? !iHidden : 0;
    LoggerWrapper::GetInstance()->Write(10, "CALLBACK_CHECK_TRIP %d. HiddenTrip %d, Trip: %d", pDevice->m_iDevice_Num,
                                        iHidden, iPublished);
    pDevice->m_bTripFiltering = false;
    if (iHidden != iPublished)
    {
        pDevice->m_bTripFilterExpired = true;
        pDevice->SetVariable(kSecuritySensor, "Tripped", iHidden ? "1" : "0");
    }
}

void JobHandler_Hubrix::AlarmKeepAlive()
{
    if (m_pUserData)
        m_pUserData->SetTag("HubrixAlive", std::to_string(long(KolderClock::Now())).c_str(), false);
    m_pAlarmManager->AddRelativeAlarm(5, this, ALARM_KEEP_ALIVE, nullptr, false, false);
}
}  // namespace HX
