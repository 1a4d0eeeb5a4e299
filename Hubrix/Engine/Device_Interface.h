// HX::Device_Interface: the Lua side of a top-level device that has one, shared by its children.
//
// Only what the start-up, the engine's alarm 5 and the device model use is declared so far.
#ifndef HUBRIX_ENGINE_DEVICE_INTERFACE_H
#define HUBRIX_ENGINE_DEVICE_INTERFACE_H

#include "hxc.h"

namespace HX
{
class Device_Hubrix;
class LuaInterface;

class Device_Interface
{
public:
    // The Lua side that pDevice_Hubrix (not owned) makes; its list takes the engine's "Variable"
    // mutex when the companion's device has an engine. Flags false, port 0, no task, no Lua state.
    explicit Device_Interface(Device_Hubrix* pDevice_Hubrix);
    // Deletes the Lua state; the implementations belong to the engine.
    virtual ~Device_Interface();

    Device_Interface(const Device_Interface&) = delete;
    Device_Interface& operator=(const Device_Interface&) = delete;

    // Starts the device's Lua (engine alarm 5, 5 s after its interface was made); true on success.
    bool StartLua();

    LuaInterface* m_pLuaInterface = nullptr;     // the Lua state; null until one is made
    Device_Hubrix* m_pDevice_Hubrix = nullptr;   // the companion that made it; not owned
    hxc m_hxc_HxImplementation;                  // the family's implementation files; not owned
    bool m_bReady = false;                       // StartLua succeeded
    bool m_bFailedToLoad = false;                // the device's description failed to load
    bool m_bWaitingForDownload = false;          // ... and is still being downloaded
    bool m_bHandleChildren = false;              // the description's handleChildren
    bool m_bCommFailure = false;                 // the Lua side reports a communication failure
    int m_iIOPort = 0;                           // the description's ioPort; 0 for none
    int m_iStartupTask = -1;                     // slot in the engine's start-up tasks, -1 none
};
}  // namespace HX

#endif
