// HX::Device_Variable: one state variable of a device's service, and the change path.
//
// Every change of a device's state goes through m_szValue_set: it stores the value, raises the
// variables data version that clients poll, writes the saved "states" list and calls the watchers
// (hooks) in the order they were registered, then posts the alert, delayed turn-off and UPnP event
// alarms. The value is text, or none (a new variable has none).
//
// Locking: the value, the hooks list and the data version are guarded by the variable's mutex:
// the engine's recursive "Variable", or the mutex given to the second constructor (the temporary
// variables of network nodes without a device). m_szValue_set takes it only around the store and
// the scene-state hooks; the other hooks run with this call's hold released.
#ifndef HUBRIX_DEVICES_DEVICE_VARIABLE_H
#define HUBRIX_DEVICES_DEVICE_VARIABLE_H

#include <time.h>

#include <optional>
#include <string>

#include "hxc.h"
#include "kolder_pthread_mutex_t.h"

namespace HX
{
class Device_Basic;
class Device_Service;
class UPnPVariable;

// The kinds of watchers, the integer key of a slot of Device_Variable::m_hxc_Hooks.
enum VariableHookType
{
    VVTYPE_EVENT = 1,        // scene trigger, HX::Event
    VVTYPE_LUA = 2,          // Lua watch, HX::LuaInterface; the slot's name is the Lua function
    VVTYPE_CALLBACK = 3,     // C callback, HX::VVCallback
    VVTYPE_SCENE_STATE = 4,  // scene state, HX::Scene_Entry (called under "Variable")
    VVTYPE_ENERGY = 5        // energy meter, HX::Energy
};

class Device_Variable
{
public:
    // A variable of pDevice_Service named sName, described by pUPnPVariable (may be null); its
    // lock is the engine's "Variable" (none when the service has no device or engine).
    Device_Variable(UPnPVariable* pUPnPVariable, Device_Service* pDevice_Service, const char* sName);

    // The same with pMutex as its lock (may be null); for variables kept before their device exists.
    Device_Variable(kolder_pthread_mutex_t* pMutex, UPnPVariable* pUPnPVariable, Device_Service* pDevice_Service,
                    const char* sName);

    // Frees the name, value and hook list; the watchers are not freed.
    ~Device_Variable();

    Device_Variable(const Device_Variable&) = delete;
    Device_Variable& operator=(const Device_Variable&) = delete;

    // The change path. sValue may be null (no value; stored as ""). bSilent stores the value only
    // (no data version, states list, hooks, alert or event), as during start-up. bPnp marks the
    // "states" entry as set by a plug-and-play definition. Reports nothing.
    void m_szValue_set(const char* sValue, bool bSilent, bool bPnp);

    // Replaces the value with a copy of sValue (not null) and updates the "states" list; no change
    // time, data version, hooks or events.
    void m_szValue_silent_set(const char* sValue);

    // Copies sValue (null: "") into the device's short-data entry under the description's short
    // code ("setpoint" also sets "heat" and "cool"); after start-up the device takes the current
    // data version. Does nothing without a short code or short-data entry.
    void StoreShortCode(const char* sValue);

    // The value, null when there is none. Valid while the caller holds the lock and no change runs.
    const char* m_szValue_get() const { return m_sValue ? m_sValue->c_str() : nullptr; }

    // The device of the owning service, or null.
    Device_Basic* GetDevice() const;

    // Takes the hooks that hold pWatcher as kind iType out of the list and closes it up, in order:
    // a switch whose watchers come and go for months (scenes edited, energy counting restarted)
    // would otherwise keep a slot for each, and every change would walk them all. A change in
    // progress walks a copy of the list, so the slots may move. The caller holds the lock.
    void RemoveHooks(void* pWatcher, int iType);

    // The mutex that guards this variable (may be null).
    kolder_pthread_mutex_t* GetMutex() const { return m_hxc_Hooks.m_pMutex; }

    Device_Service* m_pDevice_Service;        // the owning service
    std::string m_sName;
    std::optional<std::string> m_sValue;      // none until first set
    UPnPVariable* m_pUPnPVariable;            // description, may be null; not owned
    hxc m_hxc_Hooks;                          // watcher, key VariableHookType, name the Lua function
    time_t m_tChanged = 0;                    // last change that passed the trip handling
    int m_iDataVersion = 0;                   // variables data version of the last change

private:
    // Steps 2 and 3 of the change path: the delayed turn-off and the last dim level.
    void AutoTurnoffAndLastLevel(Device_Basic* pDevice, const char* sValue);
};
}  // namespace HX

#endif
