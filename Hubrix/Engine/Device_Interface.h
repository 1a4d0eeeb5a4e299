// HX::Device_Interface: the Lua side of a top-level device that has one.
//
// Only what the engine's alarm 5 calls and what the device model reads are declared so far.
#ifndef HUBRIX_ENGINE_DEVICE_INTERFACE_H
#define HUBRIX_ENGINE_DEVICE_INTERFACE_H

#include "hxc.h"

namespace HX
{
class Device_Interface
{
public:
    Device_Interface() = default;
    virtual ~Device_Interface() = default;

    Device_Interface(const Device_Interface&) = delete;
    Device_Interface& operator=(const Device_Interface&) = delete;

    // Starts the device's Lua (engine alarm 5, 5 s after its interface was made); true on success.
    bool StartLua();

    hxc m_hxc_HxImplementation{nullptr, false, 5};  // the device's implementation files; not owned
    bool m_bFailedToLoad = false;  // loading the device's Lua implementation failed
    bool m_bReady = false;         // the Lua side has finished its start; actions wait for it
    bool m_bCommFailure = false;   // the Lua side reports a communication failure
    int m_iStartupTask = -1;       // slot of the device's line in the start-up tasks, -1 for none
};
}  // namespace HX

#endif
