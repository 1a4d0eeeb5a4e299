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

// One row of the alarm table: an engine alarm type and what runs when it is due. The handler
// takes over pData where the type owns its data.
using EngineAlarmHandler = void (*)(HX::JobHandler_Hubrix& hx, void* pData);
struct EngineAlarmRoute
{
    int iType;
    EngineAlarmHandler fnHandler;
};

using HxEngine = HX::JobHandler_Hubrix;

void OnSceneEntry(HxEngine&, void* pData)
{
    auto* pEntry = static_cast<HX::Scene_Entry*>(pData);
    if (pEntry && pEntry->m_pScene)
        pEntry->m_pScene->RunSceneEntry(pEntry, true, nullptr, false);
}

// A scene that paused at the marker entry goes on with the entry after it.
void OnSceneContinue(HxEngine&, void* pData)
{
    auto* pMarker = static_cast<HX::Scene_Entry*>(pData);
    HX::Scene* pScene = pMarker ? pMarker->m_pScene : nullptr;
    if (!pScene)
        return;
    for (int i = 0; i < pScene->m_hxc_Scene_Entry.m_iCount; ++i)
        if (pScene->m_hxc_Scene_Entry.m_pPointers[i] == pMarker)
        {
            pScene->RunScene(i + 1, nullptr, false);
            return;
        }
}

void OnCheckLeaks(HxEngine& hx, void*)
{
    hxvd_check_for_leaks();
    hx.m_pAlarmManager->AddRelativeAlarm(300, &hx, HxEngine::ALARM_CHECK_LEAKS, nullptr, false, false);
}

void OnMemory(HxEngine&, void*)
{
    g_pMem_running = sbrk(0);
    g_pMem_LastCheck = g_pMem_running;
    HX::LoggerWrapper::GetInstance()->Write(10, "LOG_STARTING_MEMORY pMem start %p diff: %d", g_pMem_running,
                                            int(static_cast<char*>(g_pMem_running) - static_cast<char*>(g_pMem_start)));
}

void OnFetchPeer(HxEngine& hx, void* pData)
{
    auto* pPeer = static_cast<HX::ForeignQuelo*>(pData);
    HX::Device_Basic* pDevice = pPeer ? pPeer->m_pDevice_Basic : nullptr;
    HX::UPnPDevice* pUPnPDevice = pDevice ? pDevice->m_pUPnPDevice : nullptr;
    HX::LoggerWrapper::GetInstance()->Write(35, "XXXXX-CallbackFetchDataFromSlave %p, %p, %p", pData,
                                            static_cast<void*>(pDevice), static_cast<void*>(pUPnPDevice));
    if (pUPnPDevice)
        hx.FetchForeignSlaveStatus(pUPnPDevice);
}

// The energy text is the alarm's own (malloc'd); it is freed whether or not it could be sent.
void OnEnergyText(HxEngine& hx, void* pData)
{
    if (hx.m_pEnergy)
        hx.m_pEnergy->LogEnergyUsageOnServer(static_cast<char*>(pData));
    free(pData);
}

void OnDelayedAction(HxEngine& hx, void* pData)
{
    auto* p = static_cast<HX::DelayedActionRequest*>(pData);
    hx.RunActionAndRelease(p->m_pDevice, p->m_sServiceId.c_str(), p->m_sAction.c_str(), &p->m_hxc_Arguments);
    delete p;
}

void OnAcceptSubscription(HxEngine& hx, void* pData)
{
    auto* p = static_cast<HX::PendingSubscription*>(pData);
    if (p)
        hx.AcceptSubscription(*p);
    delete p;
}

void OnSensorTrip(HxEngine&, void* pData)
{
    auto* pVariable = static_cast<HX::Device_Variable*>(pData);
    if (HX::Device_Basic* pDevice = pVariable ? pVariable->GetDevice() : nullptr)
        pDevice->ProcessSensorTrip(pVariable, true);
}

void OnRestartWeb(HxEngine& hx, void*)
{
    HX::LoggerWrapper::GetInstance()->Write(10, "CALLBACK_RESTART_MONGOOSE");
    hx.StopMongoose();
    hx.StartMongoose();
    HX::LoggerWrapper::GetInstance()->Write(10, "CALLBACK_RESTART_MONGOOSE DONE");
}

void PressZWaveButton(HxEngine& hx, bool bAdd, int iPressed)
{
    if (hx.m_pZWave)
        hx.m_pZWave->ZWaveButtonPressed(bAdd, iPressed);
}

// Every engine alarm type and its handler; a type not listed is ignored. The short ones are
// written in place, the longer ones above.
const EngineAlarmRoute kAlarmRoutes[] = {
    {HxEngine::ALARM_SCENE_ENTRY, OnSceneEntry},
    {HxEngine::ALARM_SCENE_CONTINUE, OnSceneContinue},
    {HxEngine::ALARM_GLOBAL_LUA, [](HxEngine& hx, void*) { hx.AlarmGlobalLua(); }},
    {HxEngine::ALARM_DEVICE_LUA,
     [](HxEngine&, void* pData) {
         if (pData)
             static_cast<HX::Device_Interface*>(pData)->StartLua();
     }},
    {HxEngine::ALARM_SCENE_TIMER, [](HxEngine& hx, void* pData) { hx.AlarmSceneTimer(static_cast<HX::Timer*>(pData)); }},
    {HxEngine::ALARM_VALID_TIME, [](HxEngine& hx, void*) { hx.AlarmValidTime(); }},
    {HxEngine::ALARM_DELAYED_RELOAD,
     [](HxEngine& hx, void* pData) { hx.Reload(pData ? static_cast<const char*>(pData) : "DelayReload", true); }},
    {HxEngine::ALARM_DOWNLOAD_FILES, [](HxEngine& hx, void*) { hx.DownloadFiles(); }},
    {HxEngine::ALARM_CHECK_LEAKS, OnCheckLeaks},
    {HxEngine::ALARM_MEMORY, OnMemory},
    {HxEngine::ALARM_CHECK_TIME, [](HxEngine& hx, void*) { hx.AlarmCheckTime(); }},
    {HxEngine::ALARM_UPNP_SEARCH, [](HxEngine& hx, void*) { hx.AlarmUpnpSearch(); }},
    {HxEngine::ALARM_SUBSCRIBE_UPNP, [](HxEngine& hx, void*) { hx.SubscribeUpnp(); }},
    {HxEngine::ALARM_PROVISION, [](HxEngine& hx, void*) { hx.Provision(); }},
    {HxEngine::ALARM_DAY_NIGHT,
     [](HxEngine& hx, void*) {
         hx.GetDayNight();
         HX::LoggerWrapper::GetInstance()->Write(10, "CALLBACK_GETDAYHNIGHT Night=%d", int(hx.m_bNight));
     }},
    {HxEngine::ALARM_NOTIFY_MASTERS, [](HxEngine& hx, void*) { hx.NotifyForeignMasters(); }},
    {HxEngine::ALARM_REGISTER_PEER,
     [](HxEngine& hx, void* pData) { hx.AlarmRegisterWithPeer(static_cast<HX::UPnPDevice*>(pData)); }},
    {HxEngine::ALARM_FETCH_PEER, OnFetchPeer},
    {HxEngine::ALARM_SYSTEM_MESSAGES, [](HxEngine& hx, void*) { hx.UpdateSystemMessagesTasks(); }},
    {HxEngine::ALARM_IR_CODESETS, [](HxEngine& hx, void*) { hx.FetchIrCodesets(); }},
    {HxEngine::ALARM_IR_IDENTIFY, [](HxEngine& hx, void*) { hx.IdentifyLearned(); }},
    {HxEngine::ALARM_IR_SIMULATE, [](HxEngine& hx, void* pData) { hx.SimulateIrLearn(Number(pData)); }},
    {HxEngine::ALARM_ADD_BUTTON, [](HxEngine& hx, void* pData) { PressZWaveButton(hx, true, Number(pData)); }},
    {HxEngine::ALARM_REMOVE_BUTTON, [](HxEngine& hx, void* pData) { PressZWaveButton(hx, false, Number(pData)); }},
    {HxEngine::ALARM_ENERGY_TEXT, OnEnergyText},
    {HxEngine::ALARM_MULTI_IR, [](HxEngine& hx, void* pData) { hx.DoMultiCodeIr(static_cast<HX::MultiCodeIr*>(pData)); }},
    {HxEngine::ALARM_PERSISTENT_NOTIFICATIONS,
     [](HxEngine& hx, void*) {
         if (hx.m_pRAServerSync)
             hx.m_pRAServerSync->FetchPersistantVariablesNotifications();
     }},
    {HxEngine::ALARM_SYNC_PLUGINS,
     [](HxEngine& hx, void*) {
         if (hx.m_pRAServerSync)
             hx.m_pRAServerSync->SyncPlugins();
     }},
    {HxEngine::ALARM_UPGRADE_DONE, [](HxEngine& hx, void*) { hx.AlarmUpgradeDone(); }},
    {HxEngine::ALARM_ADD_BUTTON_HELD,
     [](HxEngine& hx, void*) {
         HX::LoggerWrapper::GetInstance()->Write(10, "ZWAVE_ADD_BUTTON_CHECKPRESS");
         PressZWaveButton(hx, true, 3);
     }},
    {HxEngine::ALARM_LOG_IP_REQUEST, [](HxEngine& hx, void* pData) { hx.LogIpRequest(static_cast<HX::MacIP*>(pData)); }},
    {HxEngine::ALARM_DELAYED_ACTION, OnDelayedAction},
    {HxEngine::ALARM_ACCEPT_SUBSCRIPTION, OnAcceptSubscription},
    {HxEngine::ALARM_ENERGY_DOCUMENT,
     [](HxEngine& hx, void* pData) {
         if (hx.m_pEnergy)
             hx.m_pEnergy->LogEnergyUsageOnServer(static_cast<json_object*>(pData));
     }},
    {HxEngine::ALARM_NIGHTLY,
     [](HxEngine& hx, void*) {
         hx.NightlyMaintenance();
         hx.SetNightlyMaintenanceCallback();
     }},
    {HxEngine::ALARM_FETCH_KITS, [](HxEngine& hx, void*) { hx.FetchKits(); }},
    {HxEngine::ALARM_CHECK_KITS, [](HxEngine& hx, void*) { hx.CheckKits(); }},
    {HxEngine::ALARM_HOUSE_MODES, [](HxEngine& hx, void*) { hx.CheckHouseModes(); }},
    {HxEngine::ALARM_COUNT_DEVICES, [](HxEngine& hx, void*) { hx.CountDevices(); }},
    {HxEngine::ALARM_READ_ALERTS,
     [](HxEngine& hx, void*) {
         if (hx.m_pRAServerSync)
             hx.m_pRAServerSync->ReadAlerts();
     }},
    {HxEngine::ALARM_DELAY_ARM, [](HxEngine& hx, void*) { hx.CallBackDelayArm(); }},
    {HxEngine::ALARM_SENSOR_TRIP, OnSensorTrip},
    {HxEngine::ALARM_RESET_TRIP, [](HxEngine& hx, void* pData) { hx.AlarmResetTrip(static_cast<HX::Device_Basic*>(pData)); }},
    {HxEngine::ALARM_FORCE_SUCCESS,
     [](HxEngine&, void* pData) {
         if (pData)
             static_cast<HX::Scene*>(pData)->ForceSuccessExpired();
     }},
    {HxEngine::ALARM_SYNC_PLUGINS_BRULO,
     [](HxEngine& hx, void*) {
         if (hx.m_pRAServerSync)
             hx.m_pRAServerSync->SyncPluginsBrulo(false);
     }},
    {HxEngine::ALARM_KEEP_ALIVE, [](HxEngine& hx, void*) { hx.AlarmKeepAlive(); }},
    {HxEngine::ALARM_RESTART_WEB, OnRestartWeb},
    {HxEngine::ALARM_RUN_SCENE,
     [](HxEngine&, void* pData) {
         if (pData)
             static_cast<HX::Scene*>(pData)->RunScene(false, nullptr, nullptr, nullptr);
     }},
    {HxEngine::ALARM_TRIP_FILTER_END,
     [](HxEngine& hx, void* pData) { hx.AlarmTripFilterEnd(static_cast<HX::Device_Basic*>(pData)); }},
    {HxEngine::ALARM_AUTO_INSTALL, [](HxEngine& hx, void*) { hx.AutoInstallPlugins(); }},
    {HxEngine::ALARM_RETRY_MONGOOSE, [](HxEngine& hx, void*) { hx.RetryStartMongoose(); }},
};
}  // namespace

namespace HX
{
void JobHandler_Hubrix::AlarmCallback(int iType, void* pData)
{
    for (const EngineAlarmRoute& route : kAlarmRoutes)
        if (route.iType == iType)
        {
            route.fnHandler(*this, pData);
            return;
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
