// HX::Event: one scene trigger.
//
// Only what the device model calls is declared so far: the evaluation after a watched variable
// changed (hook kind 1).
#ifndef HUBRIX_USERDATA_EVENT_H
#define HUBRIX_USERDATA_EVENT_H

namespace HX
{
class Device_Variable;

class Event
{
public:
    Event() = default;
    virtual ~Event() = default;

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Evaluates the trigger after pVariable changed to sNewValue.
    void Evaluate(Device_Variable* pVariable, const char* sNewValue);

    int m_iEvent_Num = 0;  // the trigger's number; its Lua condition is the global "event_<number>"
};
}  // namespace HX

#endif
