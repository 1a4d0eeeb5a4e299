// A device variable and the change path through which every state change of a device goes.
#include "Devices/Device_Variable.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "Devices/DelayedActionRequest.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/UPnPVariable.h"
#include "Devices/VVCallback.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/LuaInterface.h"
#include "UserData/Alert.h"
#include "UserData/Energy.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// Scenes held (Scene::Hold) while their triggers' hooks run, released when it goes.
class SceneHolds
{
public:
    SceneHolds() = default;
    SceneHolds(const SceneHolds&) = delete;
    SceneHolds& operator=(const SceneHolds&) = delete;
    ~SceneHolds()
    {
        for (Scene* pScene : m_vectScenes)
            pScene->Release();
    }
    void Add(Scene* pScene)
    {
        if (!pScene)
            return;
        pScene->Hold();
        m_vectScenes.push_back(pScene);
    }

private:
    std::vector<Scene*> m_vectScenes;
};

// The hold of a variable's mutex for one scope; nothing when the variable has none. A momentary
// hold that calls nothing (a copy, a store) is untracked: tracking costs ten times the lock.
class ScopedHold
{
public:
    ScopedHold(kolder_pthread_mutex_t* pMutex, int iLine, bool bTracked = true)
    {
        if (pMutex)
            m_pLock.reset(bTracked ? new KolderLock(pMutex, __FILE__, iLine) : new KolderLock(pMutex));
    }
    void Release()
    {
        if (m_pLock)
            m_pLock->Release();
    }

private:
    std::unique_ptr<KolderLock> m_pLock;
};

// One watcher taken from the hooks list while the mutex was held, so that the list may change
// while the watchers run.
struct Hook
{
    void* pWatcher;
    int iKind;
    std::string sFunction;
};

kolder_pthread_mutex_t* VariableMutex(Device_Service* pService)
{
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(pService ? pService->m_pDevice_Basic : nullptr);
    return pEngine ? &pEngine->m_mutexVariable : nullptr;
}

// True when the device's Lua side failed to load (such a device sends no UPnP events). A child has
// no Lua side of its own: its top-most device's counts.
bool LuaFailedToLoad(Device_Basic* pDevice)
{
    Device_Interface* pInterface = pDevice->m_pDevice_Hubrix ? pDevice->m_pDevice_Hubrix->m_pDevice_Interface : nullptr;
    if (!pInterface)
    {
        Device_Basic* pTop = pDevice->m_pDevice_Basic_TopMost();
        pInterface = pTop->m_pDevice_Hubrix ? pTop->m_pDevice_Hubrix->m_pDevice_Interface : nullptr;
    }
    return pInterface && pInterface->m_bFailedToLoad;
}
}  // namespace

Device_Variable::Device_Variable(UPnPVariable* pUPnPVariable, Device_Service* pDevice_Service, const char* sName)
    : Device_Variable(VariableMutex(pDevice_Service), pUPnPVariable, pDevice_Service, sName)
{
}

Device_Variable::Device_Variable(kolder_pthread_mutex_t* pMutex, UPnPVariable* pUPnPVariable,
                                 Device_Service* pDevice_Service, const char* sName)
    : m_pDevice_Service(pDevice_Service),
      m_sName(sName ? sName : ""),
      m_pUPnPVariable(pUPnPVariable),
      m_hxc_Hooks(pMutex, false, 5)
{
}

Device_Variable::~Device_Variable()
{
    m_hxc_Hooks.Free(false);
}

void Device_Variable::RemoveHooks(void* pWatcher, int iType)
{
    bool bRemoved = false;
    for (int i = m_hxc_Hooks.m_iCount - 1; i >= 0; --i)
        if (m_hxc_Hooks.m_pPointers[i] == pWatcher && m_hxc_Hooks.m_piKeys[i] == iType)
        {
            m_hxc_Hooks.RemoveSlot(i);
            bRemoved = true;
        }
    if (bRemoved)
        m_hxc_Hooks.Compact();
}

Device_Basic* Device_Variable::GetDevice() const
{
    return m_pDevice_Service ? m_pDevice_Service->m_pDevice_Basic : nullptr;
}

void Device_Variable::AutoTurnoffAndLastLevel(Device_Basic* pDevice, const char* sValue)
{
    const std::string& sService = m_pDevice_Service->m_sServiceId;
    if (sService == kSwitchPower && m_sName == "Status" && sValue[0] == '1')
    {
        JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(pDevice);
        int iSeconds = pDevice->GetVariable_int(kHaDevice, "AutoTurnoff", 0);
        if (iSeconds != 0 && pEngine && pEngine->m_pAlarmManager)
        {
            // Every switch-on posts its own turn-off; none is cancelled, so the first one counts.
            auto* pRequest = new DelayedActionRequest(pDevice, kSwitchPower, "SetTarget");
            pRequest->AddArgument("newTargetValue", "0");
            if (pEngine->m_pAlarmManager->AddRelativeAlarm(iSeconds, pEngine, JobHandler_Hubrix::ALARM_DELAYED_ACTION,
                                                           pRequest, false, true) < 0)
                delete pRequest;
        }
    }
    if (sService == kDimming && m_sName == "LoadLevelStatus" && atoi(sValue) > 0)
    {
        if (Device_Variable* pLast = m_pDevice_Service->GetDevice_Variable("LoadLevelLast", true))
            pLast->m_szValue_silent_set(sValue);
    }
}

namespace
{
// What the steps of one change share.
struct VariableChange
{
    const char* sValue;           // the value to store ("" when none was given)
    bool bHasValue;               // a value was given: trip handling needs to know
    Device_Basic* pDevice;
    JobHandler_Hubrix* pEngine;
    UserData* pUserData;
    const std::string& sService;
    int iDevice;
    bool bSilent;
    bool bRepeat = false;
    bool bArmedTrip = false;      // the trip handling took the change over: no alert
    bool bEvented = false;
    const char* sShownNew = "";   // the value as logs may show it
};

// Step 1: the value keeps the document's rules; false when it is refused.
bool ValueAdmitted(const Device_Variable& var, const VariableChange& c)
{
    size_t iOld = 0;
    {
        ScopedHold hold(var.GetMutex(), __LINE__, false);
        iOld = var.m_sValue ? var.m_sValue->size() : 0;
    }
    const bool bRefused = c.bSilent ? !UserData::AdmitNames("Device_Variable::m_szValue_set", c.sValue, nullptr)
                                    : c.pUserData->AdmitText("Device_Variable::m_szValue_set", var.m_sName.c_str(),
                                                             c.sValue, iOld) != nullptr;
    return !bRefused;
}

// Step 5: the house-mode setting and the trip filter; false when the filter drops the change.
bool HouseModeAndTripFilter(const Device_Variable& var, VariableChange& c)
{
    uint8_t cMode = c.pUserData->m_cHouseMode;
    std::string sPart;
    if (!c.bRepeat && c.sService == kHaDevice && var.m_sName == "ModeSetting" && cMode >= 1 && cMode <= 4 &&
        JobHandler_Hubrix::GetHouseModeSetting(cMode, c.sValue, sPart))
        c.pDevice->SetHouseMode(cMode, sPart.c_str(), true);
    if (c.sService == kSecuritySensor && var.m_sName == "Tripped" && c.bHasValue)
    {
        if (!c.pDevice->ProcessTripAlarm(strcmp(c.sValue, "1") == 0, false))
            return false;
        const char* sArmed = c.pDevice->GetVariable(kSecuritySensor, "Armed", false);
        c.bArmedTrip = sArmed && strcmp(sArmed, "1") == 0;
    }
    return true;
}

// Step 8: the change's log line; secret values never reach it.
void LogChange(const Device_Variable& var, const VariableChange& c, const std::optional<std::string>& sOld)
{
    const char* sLogCode = var.m_pUPnPVariable && !var.m_pUPnPVariable->m_sLogCode.empty()
                               ? var.m_pUPnPVariable->m_sLogCode.c_str()
                               : "NONE";
    auto* pLog = LoggerWrapper::GetInstance();
    if (c.bSilent && c.pDevice)
        pLog->Write(10,
                    "Device_Variable::m_szValue_set device: %d service: %s variable: \x1b[35;1m%s\x1b[0m startup: %s "
                    "v:%p/%s",
                    c.iDevice, c.sService.c_str(), var.m_sName.c_str(), c.sShownNew,
                    static_cast<void*>(var.m_pUPnPVariable), sLogCode);
    else
        pLog->Write(6,
                    "Device_Variable::m_szValue_set device: %d service: %s variable: \x1b[35;1m%s\x1b[0m was: %s now: "
                    "%s #hooks: %d upnp: %d skip: %d v:%p/%s duplicate:%d",
                    c.iDevice, c.sService.c_str(), var.m_sName.c_str(),
                    UserData::IsSecretName(var.m_sName.c_str()) ? "***" : (sOld ? sOld->c_str() : "EMPTY"),
                    c.sShownNew, var.m_hxc_Hooks.m_iCount, int(c.bEvented), int(c.bArmedTrip),
                    static_cast<void*>(var.m_pUPnPVariable), sLogCode, int(c.bRepeat));
}

// Step 11, under "Variable": the data version, the value, the short code, the copy of the hooks
// and the scene-state hooks. False when another thread stored the same value first.
bool StoreAndTakeHooks(Device_Variable& var, const VariableChange& c, bool bAllowRepeats, bool bShortCode,
                       std::optional<std::string>& sReplaced, std::vector<Hook>& vectHooks, SceneHolds& vectHeldScenes)
{
    ScopedHold hold(var.GetMutex(), __LINE__);
    // Two threads setting the same value at once: the second one is a repeat of the first.
    if (!bAllowRepeats && var.m_sValue && *var.m_sValue == c.sValue)
        return false;
    var.m_iDataVersion = c.pUserData->m_iDataVersion_Variables_incr(var.m_sName.c_str());
    sReplaced = std::move(var.m_sValue);
    var.m_sValue = c.sValue;
    if (bShortCode)
        var.StoreShortCode(c.sValue);
    const hxc& hooks = var.m_hxc_Hooks;
    vectHooks.reserve(size_t(hooks.m_iCount));
    for (int i = 0; i < hooks.m_iCount; ++i)
    {
        if (hooks.m_pPointers[i])
            vectHooks.push_back(
                {hooks.m_pPointers[i], hooks.m_piKeys[i], hooks.m_pszNames[i] ? hooks.m_pszNames[i] : ""});
    }
    for (const Hook& hook : vectHooks)
    {
        if (hook.iKind == VVTYPE_SCENE_STATE)
            static_cast<Scene_Entry*>(hook.pWatcher)->RegisteredVariableChanged(&var, c.sValue);
        // A trigger's scene is held until its hook has run: a request may retire the scene
        // once the lock is let go, and only the last holder frees it.
        else if (hook.iKind == VVTYPE_EVENT)
            vectHeldScenes.Add(static_cast<Event*>(hook.pWatcher)->m_pScene);
    }
    return true;
}

// Step 13: the hooks other than scene states, in the order they were registered.
void RunHooks(Device_Variable& var, const VariableChange& c, const std::vector<Hook>& vectHooks, const char* sOldValue)
{
    auto* pLog = LoggerWrapper::GetInstance();
    for (const Hook& hook : vectHooks)
    {
        if (hook.iKind == VVTYPE_SCENE_STATE)
            continue;
        pLog->Write(35, "Device_Variable::m_szValue_set device: %d VV: %d", c.iDevice, hook.iKind);
        switch (hook.iKind)
        {
        case VVTYPE_EVENT:
            static_cast<Event*>(hook.pWatcher)->Evaluate(&var, c.sValue);
            break;
        case VVTYPE_LUA:
            static_cast<LuaInterface*>(hook.pWatcher)
                ->CallFunction_Variable(&var, hook.sFunction.c_str(), c.iDevice, sOldValue, c.sValue);
            break;
        case VVTYPE_CALLBACK:
        {
            auto* pCallback = static_cast<VVCallback*>(hook.pWatcher);
            if (pCallback->m_pFunction)
                pCallback->m_pFunction(pCallback, &var, sOldValue, c.sValue);
            break;
        }
        case VVTYPE_ENERGY:
            static_cast<Energy*>(hook.pWatcher)->StateChanged(&var, sOldValue, c.sValue);
            break;
        default:
            break;
        }
    }
}

// Step 15: a security sensor's trip or untrip; may take the alert over and lower its severity.
void SecuritySensorTrip(Device_Variable& var, VariableChange& c, int& iSeverity)
{
    Device_Basic* pDevice = c.pDevice;
    if (!((pDevice->m_iCategory_Num == CATEGORY_SENSOR || pDevice->m_iCategory_Num == CATEGORY_GENERIC_SENSOR) &&
          c.sService == kSecuritySensor && (var.m_sName == "Tripped" || var.m_sName == "ArmedTripped") &&
          c.bHasValue && !c.bArmedTrip))
        return;
    bool bBreachCheck = true;
    if (c.sValue[0] == '1')
    {
        bBreachCheck = false;
        if (pDevice->ProcessSensorTrip(&var, false))
            c.bArmedTrip = true;
    }
    else if (c.sValue[0] == '0' && pDevice->GetVariable_int(kSecuritySensor, "Armed", 1) != 1)
        iSeverity = 0;
    if (bBreachCheck && pDevice->m_cBreachState != 0)
    {
        LoggerWrapper::GetInstance()->Write(10, "Device_Variable::m_szValue_set device: %d skipping untripped %d",
                                            c.iDevice, int(pDevice->m_cBreachState));
        c.bArmedTrip = true;
        if (pDevice->m_cBreachState == 1)
            pDevice->m_cBreachState = 2;
    }
}

// Step 16: the device summary is counted again when a change may alter it.
void CountDevicesSoon(const Device_Variable& var, const VariableChange& c)
{
    const int iCategory = c.pDevice->m_iCategory_Num;
    if ((iCategory == CATEGORY_DIMMABLE_SWITCH || iCategory == CATEGORY_SWITCH || iCategory == CATEGORY_SENSOR ||
         iCategory == CATEGORY_DOOR_LOCK || var.m_sName == "Configured" || var.m_sName == "CommFailure") &&
        c.pEngine->m_pAlarmManager)
        c.pEngine->m_pAlarmManager->AddRelativeAlarm(0, c.pEngine, JobHandler_Hubrix::ALARM_COUNT_DEVICES, nullptr,
                                                     false, true);
}

// Step 17: the alert of a variable described with a log code.
void PostLogCodeAlert(const Device_Variable& var, const VariableChange& c, int iSeverity)
{
    JobHandler_Hubrix* pEngine = c.pEngine;
    if (!(var.m_pUPnPVariable && !var.m_pUPnPVariable->m_sLogCode.empty() && pEngine->m_bPermissions_Event &&
          !c.bArmedTrip && pEngine->m_pAlarmManager))
        return;
    auto* pAlert = new Alert(pEngine, c.pDevice, 4, 4, 0, 0, var.m_pUPnPVariable->m_sLogCode, iSeverity, c.sValue,
                             c.pDevice->m_sDescription, "", var.m_pUPnPVariable->m_sLogIcon, false, true);
    LoggerWrapper::GetInstance()->Write(
        10, "Device_Variable::m_szValue_set device: %d service: %s variable: %s value: %s sending alert %p", c.iDevice,
        c.sService.c_str(), var.m_sName.c_str(), c.sShownNew, static_cast<void*>(pAlert));
    Alert::Post(pEngine->m_pAlarmManager, c.pUserData, pAlert);
}

// Step 19: the UPnP event, with a copy of the stored value.
void PostUPnPEvent(const Device_Variable& var, const VariableChange& c)
{
    JobHandler_Hubrix* pEngine = c.pEngine;
    if (!(c.bEvented && pEngine->m_pAlarmManager))
        return;
    auto* pRequest = new VariableNotifyRequest;
    pRequest->m_pJobHandler_Hubrix = pEngine;
    const char* sUDN = c.pDevice->m_szUDN_get();
    pRequest->m_sUDN = sUDN ? sUDN : "";
    pRequest->m_sServiceID = c.sService;
    pRequest->m_sVariable = var.m_sName;
    pRequest->m_pValue = strdup(c.sValue);
    if (pEngine->m_pAlarmManager->AddRelativeAlarm(0, c.pUserData, UserData::ALARM_UPNP_NOTIFY, pRequest, false,
                                                   true) < 0)
    {
        free(pRequest->m_pValue);
        delete pRequest;
    }
}
}  // namespace

void Device_Variable::m_szValue_set(const char* sGiven, bool bSilentAsked, bool bPnp)
{
    // A null value is stored as an empty text: the variable then still has a value to copy into
    // the states list and the UPnP event. Trip handling still sees that no value was given.
    Device_Basic* pDevice = GetDevice();
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(pDevice);
    UserData* pUserData = pEngine ? pEngine->m_pUserData : nullptr;
    static const std::string s_sNoService;
    // 1. Silent: asked for, no device, or the engine's devices are not ready yet.
    VariableChange c{sGiven ? sGiven : "",
             sGiven != nullptr,
             pDevice,
             pEngine,
             pUserData,
             m_pDevice_Service ? m_pDevice_Service->m_sServiceId : s_sNoService,
             pDevice ? pDevice->m_iDevice_Num : -1,
             bSilentAsked || !pDevice || !pUserData || !pEngine->m_bUserDataReady};
    const char* sValue = c.sValue;

    // The value goes into every status answer and, when the change persists, into the document's
    // states list: it keeps the document's rules, and a refused change changes nothing.
    if (c.bHasValue && !ValueAdmitted(*this, c))
        return;

    // 2-3. Delayed turn-off and the last dim level, for every call.
    if (pDevice)
        AutoTurnoffAndLastLevel(pDevice, sValue);

    // 4. Repeat test, on a copy of the old value taken under the lock.
    std::optional<std::string> sOld;
    {
        ScopedHold hold(GetMutex(), __LINE__, false);
        sOld = m_sValue;
    }
    const bool bAllowRepeats = m_pUPnPVariable && m_pUPnPVariable->m_bAllowRepeats;
    c.bRepeat = !bAllowRepeats && sOld && *sOld == sValue;

    // 5. House-mode setting and the trip filter.
    if (!c.bSilent && !HouseModeAndTripFilter(*this, c))
        return;

    // 6. The change time. 7. Whether the change is evented.
    {
        ScopedHold hold(GetMutex(), __LINE__, false);
        m_tChanged = KolderClock::Now();
    }
    c.bEvented = pDevice && pDevice->m_pDevice_Hubrix && !LuaFailedToLoad(pDevice) &&
                 m_pDevice_Service->m_bHasSubscriptions;

    // 8. Log; secret values never reach it.
    c.sShownNew = UserData::IsSecretName(m_sName.c_str()) ? "***" : sValue;
    LogChange(*this, c, sOld);

    // 9. A repeat ends here.
    if (c.bRepeat)
        return;

    const bool bShortCode = m_pUPnPVariable && !m_pUPnPVariable->m_sShortCode.empty();

    // 10. Silent: the value only.
    if (c.bSilent)
    {
        ScopedHold hold(GetMutex(), __LINE__);
        m_sValue = sValue;
        if (bShortCode)
            StoreShortCode(sValue);
        return;
    }

    // 11. Under "Variable": the data version, the value, the short code and the scene-state hooks.
    std::optional<std::string> sReplaced;
    std::vector<Hook> vectHooks;
    SceneHolds vectHeldScenes;
    if (!StoreAndTakeHooks(*this, c, bAllowRepeats, bShortCode, sReplaced, vectHooks, vectHeldScenes))
        return;

    const char* sOldValue = sReplaced ? sReplaced->c_str() : nullptr;

    // 12. The saved "states" list.
    pUserData->UpdateStateList(c.iDevice, c.sService.c_str(), m_sName.c_str(), sValue, bPnp, false);

    // 13. The other hooks, in the order they were registered.
    RunHooks(*this, c, vectHooks, sOldValue);

    // 14. Energy.
    if (pEngine->m_pEnergy && c.sService == kEnergyMetering && m_sName == "Watts")
        pEngine->m_pEnergy->WattsChanged(this, sOldValue, sValue);

    // 15. Security sensors.
    int iSeverity = m_pUPnPVariable ? m_pUPnPVariable->m_cLogSeverity : 0;
    SecuritySensorTrip(*this, c, iSeverity);

    // 16. The device summary. 17. The logCode alert. 19. The UPnP event.
    CountDevicesSoon(*this, c);
    PostLogCodeAlert(*this, c, iSeverity);
    PostUPnPEvent(*this, c);
}

void Device_Variable::m_szValue_silent_set(const char* sValue)
{
    if (!sValue)
        sValue = "";
    {
        ScopedHold hold(GetMutex(), __LINE__);
        m_sValue = sValue;
    }
    Device_Basic* pDevice = GetDevice();
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(pDevice);
    if (pEngine && pEngine->m_pUserData)
        pEngine->m_pUserData->UpdateStateList(pDevice->m_iDevice_Num, m_pDevice_Service->m_sServiceId.c_str(),
                                              m_sName.c_str(), sValue, false, false);
}

void Device_Variable::StoreShortCode(const char* sValue)
{
    Device_Basic* pDevice = GetDevice();
    if (!pDevice || !pDevice->m_pJson_ShortData || !m_pUPnPVariable || m_pUPnPVariable->m_sShortCode.empty())
        return;
    if (!sValue)
        sValue = "";
    ScopedHold hold(GetMutex(), __LINE__);
    const std::string& sCode = m_pUPnPVariable->m_sShortCode;
    json_object_object_add(pDevice->m_pJson_ShortData, sCode.c_str(), json_object_new_string(sValue));
    if (sCode == "setpoint")
    {
        json_object_object_add(pDevice->m_pJson_ShortData, "heat", json_object_new_string(sValue));
        json_object_object_add(pDevice->m_pJson_ShortData, "cool", json_object_new_string(sValue));
    }
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(pDevice);
    if (pEngine && pEngine->m_bUserDataReady)
        pDevice->m_iDataVersion_Variables_sync((std::string("shortcode") + sValue).c_str());
}
}  // namespace HX
