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

void Device_Variable::m_szValue_set(const char* sGiven, bool bSilentAsked, bool bPnp)
{
    auto* pLog = LoggerWrapper::GetInstance();
    // A null value is stored as an empty text: the variable then still has a value to copy into
    // the states list and the UPnP event. Trip handling still sees that no value was given.
    const bool bHasValue = sGiven != nullptr;
    const char* sValue = sGiven ? sGiven : "";
    Device_Basic* pDevice = GetDevice();
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(pDevice);
    UserData* pUserData = pEngine ? pEngine->m_pUserData : nullptr;
    static const std::string s_sNoService;
    const std::string& sService = m_pDevice_Service ? m_pDevice_Service->m_sServiceId : s_sNoService;
    const int iDevice = pDevice ? pDevice->m_iDevice_Num : -1;

    // 1. Silent: asked for, no device, or the engine's devices are not ready yet.
    const bool bSilent = bSilentAsked || !pDevice || !pUserData || !pEngine->m_bUserDataReady;

    // The value goes into every status answer and, when the change persists, into the document's
    // states list: it keeps the document's rules, and a refused change changes nothing.
    if (bHasValue)
    {
        size_t iOld = 0;
        {
            ScopedHold hold(GetMutex(), __LINE__, false);
            iOld = m_sValue ? m_sValue->size() : 0;
        }
        const bool bRefused = bSilent ? !UserData::AdmitNames("Device_Variable::m_szValue_set", sValue, nullptr)
                                      : pUserData->AdmitText("Device_Variable::m_szValue_set", m_sName.c_str(), sValue,
                                                             iOld) != nullptr;
        if (bRefused)
            return;
    }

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
    const bool bRepeat = !bAllowRepeats && sOld && *sOld == sValue;

    // 5. House-mode setting and the trip filter.
    bool bArmedTrip = false;
    if (!bSilent)
    {
        uint8_t cMode = pUserData->m_cHouseMode;
        std::string sPart;
        if (!bRepeat && sService == kHaDevice && m_sName == "ModeSetting" && cMode >= 1 && cMode <= 4 &&
            JobHandler_Hubrix::GetHouseModeSetting(cMode, sValue, sPart))
            pDevice->SetHouseMode(cMode, sPart.c_str(), true);
        if (sService == kSecuritySensor && m_sName == "Tripped" && bHasValue)
        {
            if (!pDevice->ProcessTripAlarm(strcmp(sValue, "1") == 0, false))
                return;
            const char* sArmed = pDevice->GetVariable(kSecuritySensor, "Armed", false);
            bArmedTrip = sArmed && strcmp(sArmed, "1") == 0;
        }
    }

    // 6. The change time. 7. Whether the change is evented.
    {
        ScopedHold hold(GetMutex(), __LINE__, false);
        m_tChanged = KolderClock::Now();
    }
    const bool bEvented = pDevice && pDevice->m_pDevice_Hubrix && !LuaFailedToLoad(pDevice) &&
                          m_pDevice_Service->m_bHasSubscriptions;

    // 8. Log; secret values never reach it.
    const bool bSecret = UserData::IsSecretName(m_sName.c_str());
    const char* sShownNew = bSecret ? "***" : sValue;
    const char* sLogCode =
        m_pUPnPVariable && !m_pUPnPVariable->m_sLogCode.empty() ? m_pUPnPVariable->m_sLogCode.c_str() : "NONE";
    if (bSilent && pDevice)
        pLog->Write(10,
                    "Device_Variable::m_szValue_set device: %d service: %s variable: \x1b[35;1m%s\x1b[0m startup: %s "
                    "v:%p/%s",
                    iDevice, sService.c_str(), m_sName.c_str(), sShownNew, static_cast<void*>(m_pUPnPVariable),
                    sLogCode);
    else
        pLog->Write(6,
                    "Device_Variable::m_szValue_set device: %d service: %s variable: \x1b[35;1m%s\x1b[0m was: %s now: "
                    "%s #hooks: %d upnp: %d skip: %d v:%p/%s duplicate:%d",
                    iDevice, sService.c_str(), m_sName.c_str(), bSecret ? "***" : (sOld ? sOld->c_str() : "EMPTY"),
                    sShownNew, m_hxc_Hooks.m_iCount, int(bEvented), int(bArmedTrip),
                    static_cast<void*>(m_pUPnPVariable), sLogCode, int(bRepeat));

    // 9. A repeat ends here.
    if (bRepeat)
        return;

    const bool bShortCode = m_pUPnPVariable && !m_pUPnPVariable->m_sShortCode.empty();

    // 10. Silent: the value only.
    if (bSilent)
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
    {
        ScopedHold hold(GetMutex(), __LINE__);
        // Two threads setting the same value at once: the second one is a repeat of the first.
        if (!bAllowRepeats && m_sValue && *m_sValue == sValue)
            return;
        m_iDataVersion = pUserData->m_iDataVersion_Variables_incr(m_sName.c_str());
        sReplaced = std::move(m_sValue);
        m_sValue = sValue;
        if (bShortCode)
            StoreShortCode(sValue);
        vectHooks.reserve(size_t(m_hxc_Hooks.m_iCount));
        for (int i = 0; i < m_hxc_Hooks.m_iCount; ++i)
        {
            if (m_hxc_Hooks.m_pPointers[i])
                vectHooks.push_back({m_hxc_Hooks.m_pPointers[i], m_hxc_Hooks.m_piKeys[i],
                                     m_hxc_Hooks.m_pszNames[i] ? m_hxc_Hooks.m_pszNames[i] : ""});
        }
        for (const Hook& hook : vectHooks)
        {
            if (hook.iKind == VVTYPE_SCENE_STATE)
                static_cast<Scene_Entry*>(hook.pWatcher)->RegisteredVariableChanged(this, sValue);
            // A trigger's scene is held until its hook has run: a request may retire the scene
            // once the lock is let go, and only the last holder frees it.
            else if (hook.iKind == VVTYPE_EVENT)
                vectHeldScenes.Add(static_cast<Event*>(hook.pWatcher)->m_pScene);
        }
    }

    const char* sOldValue = sReplaced ? sReplaced->c_str() : nullptr;

    // 12. The saved "states" list.
    pUserData->UpdateStateList(iDevice, sService.c_str(), m_sName.c_str(), sValue, bPnp, false);

    // 13. The other hooks, in the order they were registered.
    for (const Hook& hook : vectHooks)
    {
        if (hook.iKind == VVTYPE_SCENE_STATE)
            continue;
        pLog->Write(35, "Device_Variable::m_szValue_set device: %d VV: %d", iDevice, hook.iKind);
        switch (hook.iKind)
        {
        case VVTYPE_EVENT:
            static_cast<Event*>(hook.pWatcher)->Evaluate(this, sValue);
            break;
        case VVTYPE_LUA:
            static_cast<LuaInterface*>(hook.pWatcher)
                ->CallFunction_Variable(this, hook.sFunction.c_str(), iDevice, sOldValue, sValue);
            break;
        case VVTYPE_CALLBACK:
        {
            auto* pCallback = static_cast<VVCallback*>(hook.pWatcher);
            if (pCallback->m_pFunction)
                pCallback->m_pFunction(pCallback, this, sOldValue, sValue);
            break;
        }
        case VVTYPE_ENERGY:
            static_cast<Energy*>(hook.pWatcher)->StateChanged(this, sOldValue, sValue);
            break;
        default:
            break;
        }
    }

    // 14. Energy.
    if (pEngine->m_pEnergy && sService == kEnergyMetering && m_sName == "Watts")
        pEngine->m_pEnergy->WattsChanged(this, sOldValue, sValue);

    // 15. Security sensors.
    int iSeverity = m_pUPnPVariable ? m_pUPnPVariable->m_cLogSeverity : 0;
    if ((pDevice->m_iCategory_Num == CATEGORY_SENSOR || pDevice->m_iCategory_Num == CATEGORY_GENERIC_SENSOR) &&
        sService == kSecuritySensor &&
        (m_sName == "Tripped" || m_sName == "ArmedTripped") && bHasValue && !bArmedTrip)
    {
        bool bBreachCheck = true;
        if (sValue[0] == '1')
        {
            bBreachCheck = false;
            if (pDevice->ProcessSensorTrip(this, false))
                bArmedTrip = true;
        }
        else if (sValue[0] == '0' && pDevice->GetVariable_int(kSecuritySensor, "Armed", 1) != 1)
            iSeverity = 0;
        if (bBreachCheck && pDevice->m_cBreachState != 0)
        {
            pLog->Write(10, "Device_Variable::m_szValue_set device: %d skipping untripped %d", iDevice,
                        int(pDevice->m_cBreachState));
            bArmedTrip = true;
            if (pDevice->m_cBreachState == 1)
                pDevice->m_cBreachState = 2;
        }
    }

    // 16. The device summary.
    const int iCategory = pDevice->m_iCategory_Num;
    if ((iCategory == CATEGORY_DIMMABLE_SWITCH || iCategory == CATEGORY_SWITCH || iCategory == CATEGORY_SENSOR ||
         iCategory == CATEGORY_DOOR_LOCK || m_sName == "Configured" ||
         m_sName == "CommFailure") &&
        pEngine->m_pAlarmManager)
        pEngine->m_pAlarmManager->AddRelativeAlarm(0, pEngine, JobHandler_Hubrix::ALARM_COUNT_DEVICES, nullptr, false,
                                                   true);

    // 17. The logCode alert.
    if (m_pUPnPVariable && !m_pUPnPVariable->m_sLogCode.empty() && pEngine->m_bPermissions_Event && !bArmedTrip &&
        pEngine->m_pAlarmManager)
    {
        auto* pAlert = new Alert(pEngine, pDevice, 4, 4, 0, 0, m_pUPnPVariable->m_sLogCode, iSeverity, sValue,
                                 pDevice->m_sDescription, "", m_pUPnPVariable->m_sLogIcon, false, true);
        pLog->Write(10, "Device_Variable::m_szValue_set device: %d service: %s variable: %s value: %s sending alert %p",
                    iDevice, sService.c_str(), m_sName.c_str(), sShownNew, static_cast<void*>(pAlert));
        if (pEngine->m_pAlarmManager->AddRelativeAlarm(0, pUserData, UserData::ALARM_SEND_ALERT, pAlert, false,
                                                       true) < 0)
            delete pAlert;
    }

    // 19. The UPnP event, with a copy of the stored value.
    if (bEvented && pEngine->m_pAlarmManager)
    {
        auto* pRequest = new VariableNotifyRequest;
        pRequest->m_pJobHandler_Hubrix = pEngine;
        const char* sUDN = pDevice->m_szUDN_get();
        pRequest->m_sUDN = sUDN ? sUDN : "";
        pRequest->m_sServiceID = sService;
        pRequest->m_sVariable = m_sName;
        pRequest->m_pValue = strdup(sValue);
        if (pEngine->m_pAlarmManager->AddRelativeAlarm(0, pUserData, UserData::ALARM_UPNP_NOTIFY, pRequest, false,
                                                       true) < 0)
        {
            free(pRequest->m_pValue);
            delete pRequest;
        }
    }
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
