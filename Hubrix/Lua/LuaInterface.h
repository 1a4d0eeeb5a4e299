// HX::LuaInterface: one Lua 5.1 state with everything the engine attaches to it.
//
// An interface owns its state, the recursive "Lua" mutex that every entry into the state holds,
// and an alarm manager of its own that delivers the Lua timers (alarm type 7). The state has the
// `hubl` module (its functions, its six sub-tables and the data tables describing the
// installation, filled once at construction: a snapshot), a registry entry "hubl_LuaInterface"
// leading back to the interface, and a `require` that falls back to `hubl.require`.
//
// Calls into Lua (CallFunction_*) all follow one protocol: take "Lua", empty the stack, push the
// global function and its arguments, lua_pcall, read every result while "Lua" is still held (a
// nested call from Lua back into the same interface on the same thread re-enters the recursive
// mutex and empties the stack), release "Lua", then release a port lock that Lua intercepted
// during the outermost call, log calls of 5 s or more and log Lua errors. Lua errors never
// propagate: each operation turns them into its own result.
//
// Lock order: "Lua" before "Variable". Callers should not hold "Variable" when they call in.
#ifndef HUBRIX_LUA_LUAINTERFACE_H
#define HUBRIX_LUA_LUAINTERFACE_H

#include <pthread.h>

#include <set>
#include <string>

#include "AlarmEvent.h"
#include "hxc.h"
#include "kolder_pthread_mutex_t.h"

struct lua_State;
class KolderLock;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class AlarmManager;
class Child_Devices;
class Device_Hubrix;
class Device_Variable;
class Event;
class JobHandler_Hubrix;
class LuaInterface;
class Scene;

// The data of alarm type 7: a Lua timer. Made by hubl.call_delay and hubl.call_timer and posted on
// the interface's own alarm manager; the alarm callback owns and deletes it. A record still
// pending when its interface is destroyed is deleted without running.
struct LuaTimer
{
    LuaInterface* m_pLuaInterface = nullptr;
    std::string m_sFunction;  // the global Lua function to call
    std::string m_sText;      // its one argument; "" when none was given
};

class LuaInterface : public AlarmEvent
{
public:
    // The alarm type of the Lua timers on the interface's own alarm manager.
    static constexpr int ALARM_LUA_TIMER = 7;

    // A new state with the hubl module, its data tables and the replaced require; the interface's
    // alarm thread runs. pJobHandler_Hubrix may be null (the data tables are then empty), a null
    // pDevice_Hubrix makes an interface without device; sName (may be null) is only logged and
    // kept as the interface's name in m_hxc_LuaInterface. Takes "Variable" while it reads the user
    // data, never "Lua": nothing else reaches the state before the constructor returns.
    LuaInterface(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Hubrix* pDevice_Hubrix, const char* sName);

    // Stops the alarm manager (timers not yet due never run; their records are freed), empties
    // the interface's slot in m_hxc_LuaInterface and closes the state. No call may be in progress.
    ~LuaInterface() override;

    LuaInterface(const LuaInterface&) = delete;
    LuaInterface& operator=(const LuaInterface&) = delete;

    // Alarm type 7 (a LuaTimer, deleted here) calls CallFunction_Timer; other types are ignored.
    // Runs on the interface's own alarm thread.
    void AlarmCallback(int iType, void* pData) override;

    // Fills the data tables of the hubl module on top of the stack; called once by the constructor.
    void BuildDeviceIds();

    // Compiles sCode as one chunk under "Lua" and keeps it in the registry for StartEngine: calls
    // made into the state meanwhile (scenes, requests) empty the stack and cannot lose it. On a
    // compile error logs the message and the numbered code and returns false.
    bool LoadCode(const char* sCode);

    // Runs the chunk that LoadCode kept, under "Lua". False on a Lua error or when the chunk's last
    // result is false. Without a kept chunk (it ran already: a scene started it) it answers what
    // that run gave; without any loaded code it logs and answers false.
    virtual bool StartEngine();

    // Compiles and runs sCode in one step under "Lua" (a chunk kept by LoadCode stays kept).
    bool LoadAndStart(const char* sCode);

    // LoadAndStart.
    bool RunCode(const char* sCode);

    // Runs a chunk that LoadCode kept and no StartEngine has run yet, so that a scene or trigger
    // called before the start (on another thread) finds the functions the code defines: it waits
    // for a start in progress on the "Lua" lock, or makes the start itself.
    void StartIfPending();

    // True when the module sName was asked for before (whole names compared); otherwise records it
    // and returns false.
    bool ModuleLoaded(const char* sName);

    // Writes sCode to the log (level 25), each line preceded by its number counting from 1.
    void LogCode(const char* sCode);

    // ---- Calls into Lua ----

    // An action's run function (no job) or a Lua job's _job and _incoming functions. Arguments: the
    // device's number (none at all without device), then with a job or settings a table of the
    // settings (pSettings: names with value texts, later names win), then the job as light
    // userdata, then pData of iLength bytes when given. Returns the Lua error status (never 1 or
    // -1) on an error. With a job: applies the status (-1..5), the next-run time and returns the
    // consumed flag (1, 0) when data was passed, else 0; a function that returns nothing ends the
    // job Successful. Without a job: -1 when the first result is false, the second result copied
    // into *psOut (may be null) when the first is a boolean; else 0.
    int CallFunction_Job(const char* sFunction, nsJobHandler::Job* pJob, Device_Hubrix* pDevice, hxc* pSettings,
                         const char* pData, int iLength, std::string* psOut);

    // A job watch: calls sFunction with a table describing pJob (device_num, status, type, name,
    // notes). iEvent is only logged.
    virtual void CallFunction_JobEvent(const char* sFunction, int iEvent, nsJobHandler::Job* pJob);

    // A device's start-up function, called with the device number. 0 on success, -1 when it
    // returned false (the device is marked failed and gets a "System Failure" message), the Lua
    // error status on an error. Three results replace the start-up task line at iSlot. Takes
    // "Variable" after "Lua" is released.
    int CallFunction_Startup(const char* sFunction, Device_Hubrix* pDevice, int iSlot);

    // Data received on a device's port: "hx_incoming"(device number, data). 0 or the error status.
    int CallFunction(Device_Hubrix* pDevice, const char* pData, int iLength);

    // A registered data request: sFunction(request name, parameter table, output format). True
    // when the first result is a text (or number): pAnswer (malloc'd, the caller frees it; left
    // untouched for an empty text) and iAnswerLength hold it, a second text result replaces
    // sAnswerType. False when nothing usable came back or on a Lua error.
    virtual bool CallFunction_Request(const char* sFunction, const char* sRequestName, std::string& sAnswerType,
                                      hxc* pParameters, char*& pAnswer, int& iAnswerLength);

    // A Lua timer: sFunction(sText, or "" for null). False only on a Lua error.
    bool CallFunction_Timer(const char* sFunction, const char* sText);

    // Hook kind 2: sFunction(device number, service id, variable, old value, new value); its
    // results are ignored. Returns 1.
    virtual int CallFunction_Variable(Device_Variable* pVariable, const char* sFunction, int iDevice_Num,
                                      const char* sOldValue, const char* sNewValue);

    // A plug-and-play probe: sFunction(iNumber, the nine texts of psTexts; a null text is nil).
    // True exactly when the last result is true.
    bool CallFunction_Pnp(int iNumber, const char* sFunction, const char* const* psTexts);

    // A scene trigger's Lua: "event_<number>"(sText). A boolean last result is the verdict; no
    // usable result and a Lua error count as true.
    bool CallFunction_Event(Event* pEvent, const char* sText);

    // A scene's Lua: "scene_<number>"(). As CallFunction_Event; false without state or scene.
    bool CallFunction_Scene(Scene* pScene);

    // Run by hubl.io.intercept inside a Lua call ("Lua" held): takes the incoming-data lock of
    // pDevice's port for the rest of the outermost Lua call, waiting up to 30 s for the port to
    // connect and trying the lock for 5 s. Pushes true or false onto the state; returns 1.
    int hx_iop_intercept_incoming(Device_Hubrix* pDevice);

    // The interface's own device number, 0 without device.
    int DeviceNumber() const;

    // ---- Fields ----

    lua_State* m_pLuaState;                   // owned; null after the destructor closed it
    kolder_pthread_mutex_t m_mutexLua;        // "Lua": recursive, without condition
    pthread_mutexattr_t m_attrLua;            // the recursive attribute "Lua" was made with
    JobHandler_Hubrix* m_pJobHandler_Hubrix;  // the engine; not owned, may be null in tests
    AlarmManager* m_pAlarmManager;            // owned; carries only alarm type 7
    Device_Hubrix* m_pDevice_Hubrix;          // the device whose Lua this is; null for a global interface
    bool m_bStartupTaskSet;                   // Lua wrote the device's start-up task line itself
    KolderLock* m_pInterceptedPortLock;       // owned; a port's incoming-data lock held for Lua, or null
    std::string m_sModulesLoaded;             // every module asked for, each followed by "\n"
    // Child-device collectors that hubl.chdev.start made and no hubl.chdev.sync has used up yet;
    // owned, guarded by "Lua". Only these are accepted back from Lua.
    std::set<Child_Devices*> m_setChildCollectors;

    // The registry reference of the chunk LoadCode kept (LUA_NOREF: none), whether any code was
    // loaded and what the last start gave; guarded by "Lua".
    int m_iPendingChunk;
    bool m_bCodeLoaded;
    bool m_bStartResult;

    // Every interface of the process, keyed by device number (0 without device) and named by the
    // interface's name; the engine binds it to "Variable". A destroyed interface leaves its slot
    // empty.
    static hxc m_hxc_LuaInterface;

private:
    // Compiles sCode onto the stack ("Lua" held by the caller); on an error logs as LoadCode does.
    bool Compile(const char* sCode);

    // Runs the chunk on top of the stack ("Lua" held by the caller) and logs as StartEngine does.
    bool RunChunk();

    // What one call under the protocol reports back.
    struct CallResult
    {
        int iStatus = 0;       // lua_pcall's result
        int iSeconds = 0;      // time the call took, on KolderClock
        std::string sError;    // the error message when iStatus != 0
    };

    // Steps 1-6 of the calling protocol: pushes sFunction, lets push() push the arguments (returns
    // their count), calls with iResults (LUA_MULTRET or 0), and lets read(count of results) read
    // them while "Lua" is still held. sOperation (may be null) names the operation in the level-20
    // "mutex_unlock" line logged when an intercepted port lock is released. The caller logs its
    // "took" and "failed" lines.
    template <typename Push, typename Read>
    CallResult Call(const char* sFunction, int iResults, Push push, Read read, const char* sOperation);

    // Under "Lua", at the end of a call: hands out the intercepted port lock when this was the
    // outermost call (null otherwise).
    KolderLock* LeaveCall();

    // Gives back a port lock handed out by LeaveCall; with sOperation logs its "mutex_unlock" line.
    void ReleaseInterceptedPortLock(KolderLock* pLock, const char* sOperation);

    int m_iCallDepth;  // Lua calls in progress on the thread holding "Lua"; guarded by "Lua"
};

// Finds the interface of the Lua state L through its registry entry "hubl_LuaInterface"; null
// (logged) for a state not made by LuaInterface. With ppDevice and iIndex >= 0 the Lua argument at
// iIndex names a device: a number is a device number (0 returns at once without touching
// *ppDevice, so callers initialise it to null), a string a UDN, anything else the interface's own
// device. *ppDevice receives the device or null (logged). Used by every hubl function.
LuaInterface* GetLuaInterface(lua_State* L, Device_Hubrix** ppDevice, int iIndex);
}  // namespace HX

#endif
