// HX::Scene_Entry: one action of a scene.
//
// Built by the scene parse from one element of a group's "actions" (or by the conversion of the
// older scene form) and owned by its scene, which deletes it. Alarms that run or restore the entry
// hold plain pointers to it, and so do the hooks of the variable it watches: it lives as long as
// the scene, and whoever deletes a scene at run time cancels those alarms and removes those hooks
// first.
#ifndef HUBRIX_USERDATA_SCENE_ENTRY_H
#define HUBRIX_USERDATA_SCENE_ENTRY_H

#include <stdint.h>
#include <time.h>

#include <string>

#include "hxc.h"

namespace HX
{
class Device_Basic;
class Device_Variable;
class Scene;

class Scene_Entry
{
public:
    // An empty entry; the arguments list uses pMutex ("Variable", may be null) as its list mutex.
    explicit Scene_Entry(kolder_pthread_mutex_t* pMutex = nullptr) : m_hxc_Arguments(pMutex, false, 5) {}

    // Releases the service and action texts and every argument value (the names are the list's).
    ~Scene_Entry();

    Scene_Entry(const Scene_Entry&) = delete;
    Scene_Entry& operator=(const Scene_Entry&) = delete;

    // The entry as "scene,slot,device,group,command,due" in decimal (device 0 when there is none);
    // the pending-command store keeps entries in this form.
    std::string ToString() const;

    // True when the entry's device was not operated directly since the scene last ran: only then is
    // its pending run worth keeping across a restart. False for an entry without device.
    bool IsCurrent();

    // Chooses the watched variable by the action and hooks the entry to it.
    void RegisterDeviceVariable();
    // Hooks the entry to that variable of its device; sValue null: the first argument's value.
    void RegisterDeviceVariable(const char* sServiceId, const char* sVariable, const char* sValue);

    // Updates the entry's "current" flag and the scene's active state after pVariable changed to
    // sNewValue; called with "Variable" held.
    void RegisteredVariableChanged(Device_Variable* pVariable, const char* sNewValue);

    Device_Basic* m_pDevice_Basic = nullptr;  // target; null for the controller itself ("device": "0")
    Scene* m_pScene = nullptr;                // the owning scene
    char* m_sServiceId = nullptr;             // owned (malloc'd); may be null for a revert entry
    char* m_sAction = nullptr;                // owned (malloc'd); null for a revert entry
    const char* m_sWatchedValue = nullptr;    // not owned; null when nothing is watched
    hxc m_hxc_Arguments;                      // value: owned (malloc'd) argument value; name: argument name
    int32_t m_iSlot = 0;                      // index of the action in its group's "actions"
    int32_t m_iGroup = 0;                     // group of the older form; 0 for the current form
    int32_t m_iCommand = 0;                   // command of the older form; 0 for the current form
    int32_t m_iDelay = 0;                     // the group's delay; 0 for a revert entry
    int32_t m_iRevertDelay = 0;               // for a revert entry the group's delay, else 0
    time_t m_tDue = 0;                        // when the pending delayed run or restore is due
    bool m_bCurrent = false;                  // the watched variable holds the watched value
};
}  // namespace HX

#endif
