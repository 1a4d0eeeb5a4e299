// HX::Lua_Job: the job part of an implementation action, run on the engine's job loop. Its Lua
// functions decide what happens next: finished, run again after N seconds, or waiting N seconds for
// data from the device's port (which goes to the action's _incoming function). A waiting job whose
// time runs out fails.
//
// Threads: Run on the job loop (main thread); IncomingData on the port's receive thread while it
// holds the handler's job lock. Both enter Lua through CallFunction_Job, under the interface's
// "Lua" mutex. The settings are guarded by "Variable".
#ifndef HUBRIX_LUA_LUA_JOB_H
#define HUBRIX_LUA_LUA_JOB_H

#include <string>

#include "Job.h"
#include "hxc.h"

struct _IXML_Node;

namespace HX
{
class Device_Hubrix;
class ImplAction;
class JobHandler_Hubrix;
class LuaInterface;

class Lua_Job : public nsJobHandler::Job
{
public:
    // A Queued job named sName with second text sKey for pDevice (its model device is the job's
    // device), pAction's job part. Takes the Lua interface of the device's Lua side (none when the
    // device has none) and copies the arguments: pFirstArgument and its following siblings, each
    // element whose first child is a text node, up to the first one without.
    Lua_Job(JobHandler_Hubrix* pJobHandler_Hubrix, const std::string& sName, const std::string& sKey,
            Device_Hubrix* pDevice, _IXML_Node* pFirstArgument, ImplAction* pAction);
    // Frees the settings.
    ~Lua_Job() override;

    // A waiting job: nothing before its deadline, ReturnMessageNotReceived at it. Otherwise runs the
    // action's _job function, whose results move the job; a Lua error fails it. A job without action
    // or Lua interface fails ("nothing to do").
    void Run() override;

    std::string GetType() override { return "Lua_Job"; }

    // Offers port data to the job's _incoming function; true when the function took it (its third
    // result was true). A finished job takes nothing.
    virtual bool IncomingData(int iPort, const char* pData, int iLength);

    // Ends a waiting job whose time ran out: Failed. No Lua function is called.
    virtual void ReturnMessageNotReceived();

    JobHandler_Hubrix* m_pJobHandler_Hubrix;  // not owned
    Device_Hubrix* m_pDevice_Hubrix;          // not owned
    ImplAction* m_pImplAction;                // not owned; may be null
    LuaInterface* m_pLuaInterface;            // the device's Lua state, or null; not owned
    hxc m_hxc_Settings;                       // strdup'd value by setting name; guarded by "Variable"
};
}  // namespace HX

#endif
