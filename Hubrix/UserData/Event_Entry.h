// HX::Event_Entry: one criterion of a scene trigger, a device variable compared with a value.
#ifndef HUBRIX_USERDATA_EVENT_ENTRY_H
#define HUBRIX_USERDATA_EVENT_ENTRY_H

#include <stdint.h>

#include <optional>
#include <string>

namespace HX
{
class Device_Variable;
class Event;

class Event_Entry
{
public:
    Event_Entry() = default;
    Event_Entry(const Event_Entry&) = delete;
    Event_Entry& operator=(const Event_Entry&) = delete;

    Device_Variable* m_pDevice_Variable = nullptr;  // the variable tested; the device's
    std::string m_sValue;                           // the value compared with
    std::optional<std::string> m_sTag;              // compare only the tag of that name in the value
    char m_cOperator = '=';                         // "=", "~", ">", "<", "@"; anything else is always true
    Event* m_pEvent = nullptr;                      // its trigger
    int32_t m_iHouseMode = 0;                       // the trigger's "house_mode"
};
}  // namespace HX

#endif
