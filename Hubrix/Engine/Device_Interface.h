// HX::Device_Interface: the Lua side of a top-level device that has one, shared by its children.
//
// It holds the family's implementations, compiles their Lua into one state at start-up and starts
// it 5 s later on the engine's alarm thread (alarm 5); actions are refused until that succeeded.
#ifndef HUBRIX_ENGINE_DEVICE_INTERFACE_H
#define HUBRIX_ENGINE_DEVICE_INTERFACE_H

#include <string>

#include "hxc.h"

namespace HX
{
class Device_Hubrix;
class JobHandler_Hubrix;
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

    // Appends the Lua text of each implementation of the family's list, in list order; true.
    bool GenerateLua(std::string& sCode);

    // Main thread, at start-up, for a top-level device: compiles the family's Lua in a state of its
    // own (none when the text is empty) and posts engine alarm 5 with this Lua side, due in 5 s.
    // Returns the state; null when none was made. Code that does not compile leaves no state, marks
    // the start-up task "Lua Engine Failed to Load" and posts no alarm. A second call returns the
    // existing state and does nothing else.
    LuaInterface* CreateLuaInterface();

    // Engine alarm thread: runs the compiled chunk, then starts each implementation in list order
    // (the first failure ends it), updating the family's start-up task line. Sets m_bReady and
    // returns true when all of it succeeded.
    bool StartLua();

    // Logs the change and stores the flag.
    void m_bCommFailure_set(bool bCommFailure);

    // Sets the family's start-up task line: the first call adds the entry, named after the
    // top-level device ("name[number]"), later calls replace its text and status in place.
    // Takes "Variable".
    void SetStartupTask(const char* sText, int iStatus);
    // Rewrites this device's start-up task when it has one; never adds a slot (a network's status
    // change must not create a task its start did not).
    void UpdateStartupTask(JobHandler_Hubrix* pEngine, const char* sText, int iStatus);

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
