// HX::Event: one scene trigger.
//
// A trigger names a device and one of the event templates of the device's type; its criteria
// (the template's state table and the user's arguments) are tests of device variables. It hooks
// itself (kind 1) to each variable it tests, and the device model calls Evaluate whenever one of
// them is set. The trigger may also be limited to days and a time window, to the scene's house
// modes and to a Lua condition. It remembers its last result across restarts ("last_eval").
//
// Triggers are owned by the user data's trigger list and live as long as the user data; the
// device variables hold no reference on them.
#ifndef HUBRIX_USERDATA_EVENT_H
#define HUBRIX_USERDATA_EVENT_H

#include <stdint.h>

#include <optional>
#include <string>

#include "hxc.h"

struct json_object;

namespace HX
{
class Device_Basic;
class Device_Variable;
class Event_Entry;
class Scene;

class Event
{
public:
    // A trigger without scene or device (for callers that fill the fields themselves).
    Event() = default;
    // A trigger of pScene on pDevice for its object pJson in the scene's "triggers" (one reference
    // is held). Takes the next trigger number.
    Event(Scene* pScene, Device_Basic* pDevice, json_object* pJson);
    // Frees the criteria and gives the JSON reference back; the variables' hooks are not touched.
    ~Event();

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Adds a criterion on the variable sVariable of the trigger's service (created when missing):
    // sComparison's first character is the operator ("&g"/"&G" read as ">", any other "&x" as
    // "<"), sTag (may be null) selects a tag of the value. Hooks the trigger to the variable once.
    // False when the variable cannot be had.
    bool AddCriteria(const char* sVariable, const char* sValue, const char* sComparison, const char* sTag,
                     int iHouseMode);

    // Evaluates the trigger after pChanged was set to sValue; runs the scene when every condition
    // holds. True when the scene was run. The caller holds no lock.
    bool Evaluate(Device_Variable* pChanged, const char* sValue);

    // The criterion's comparison on the current value (sValue for the changed variable, else the
    // criterion variable's own value; false when that has none).
    bool IsEqual(Event_Entry* pEntry, Device_Variable* pChanged, const char* sValue);

    // True when there are no days or the local time now lies in the trigger's days and window.
    bool IsTimeFrameValid();

    // Stores the result and writes it as "last_eval" into the trigger's JSON.
    void m_cLastEval_set(signed char cValue);

    // Deletes every trigger of the list and empties it.
    static void DeleteAll(hxc& list);

    static int32_t m_iEvent_Num_next;  // number of the next trigger parsed; starts at 1

    Scene* m_pScene = nullptr;
    Device_Basic* m_pDevice_Basic = nullptr;
    std::string m_sServiceId;               // the template's "serviceId"
    std::string m_sName;                    // "name"
    std::optional<std::string> m_sDays;     // "days_of_week": digits 1 (Monday) to 7 (Sunday)
    int32_t m_iEvent_Num = 0;               // its Lua condition is the global "event_<number>"
    int32_t m_iStartTime = 0;               // "start_time" in minutes of the day
    int32_t m_iStopTime = 0;                // "stop_time" in minutes of the day
    bool m_bContainsLua = false;            // "lua"
    bool m_bNoRepeat = false;               // the template's "norepeat" 1
    signed char m_cLastEval = -1;           // -1 not evaluated yet, 0 false, 1 true
    hxc m_hxc_Event_Entry{nullptr, false, 5};  // Event_Entry*; owned
    json_object* m_pJson = nullptr;         // the trigger's object (reference held)
};
}  // namespace HX

#endif
