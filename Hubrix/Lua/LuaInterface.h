// HX::LuaInterface: one Lua state with the hubl interface.
//
// Only what the job framework and the engine use is declared so far: the device the interface
// belongs to, the call of a job-watch function and the process-wide list of interfaces.
#ifndef HUBRIX_LUA_LUAINTERFACE_H
#define HUBRIX_LUA_LUAINTERFACE_H

#include <string>

#include "hxc.h"

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class JobHandler_Hubrix;
class Device_Hubrix;
class Device_Variable;

class LuaInterface
{
public:
    // A new interface; a null pDevice_Hubrix makes a global one (no device). sName may be null.
    LuaInterface(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Hubrix* pDevice_Hubrix, const char* sName);
    virtual ~LuaInterface();

    LuaInterface(const LuaInterface&) = delete;
    LuaInterface& operator=(const LuaInterface&) = delete;

    // Calls the global Lua function sFunction with a table describing pJob (device number,
    // status, type, name, notes) under the interface's "Lua" lock. iEvent is the job event.
    virtual void CallFunction_JobEvent(const char* sFunction, int iEvent, nsJobHandler::Job* pJob);

    // Runs the loaded chunk under the interface's lock; false on an error or a false result.
    virtual bool StartEngine();

    // Hook kind 2: calls the Lua watch sFunction with the device number, service, variable, old
    // and new value of pVariable under the interface's "Lua" lock.
    virtual void CallFunction_Variable(Device_Variable* pVariable, const char* sFunction, int iDevice_Num,
                                       const char* sOldValue, const char* sNewValue);

    // Calls the global Lua function sFunction with the request name, a table of the parameters and
    // the requested output format, under the interface's "Lua" lock. True when it ran and answered:
    // pAnswer (malloc'd, the caller frees it) and iAnswerLength hold the body, sAnswerType the type
    // the function gave. False on a Lua error.
    virtual bool CallFunction_Request(const char* sFunction, const char* sRequestName, std::string& sAnswerType,
                                      hxc* pParameters, char*& pAnswer, int& iAnswerLength);

    Device_Hubrix* m_pDevice_Hubrix;  // the device whose Lua this is; null for a global interface

    // Every interface of the process; the engine binds it to "Variable" at construction.
    static hxc m_hxc_LuaInterface;
};
}  // namespace HX

#endif
