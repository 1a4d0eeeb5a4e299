// HX::DelayedActionRequest: an action to run later on the engine's alarm thread (engine alarm
// 39), posted for a device's automatic turn-off. Owned by the alarm that carries it.
#ifndef HUBRIX_DEVICES_DELAYEDACTIONREQUEST_H
#define HUBRIX_DEVICES_DELAYEDACTIONREQUEST_H

#include "hxc.h"

namespace HX
{
class Device_Basic;

struct DelayedActionRequest
{
    hxc* m_pArguments = nullptr;              // argument names and values (malloc'd); owned
    char* m_sServiceId = nullptr;             // malloc'd; owned
    char* m_sAction = nullptr;                // malloc'd; owned
    Device_Basic* m_pDevice_Basic = nullptr;  // the target; not owned
};
}  // namespace HX

#endif
