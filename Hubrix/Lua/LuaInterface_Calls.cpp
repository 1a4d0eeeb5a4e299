// The calls from the engine into Lua, each over the one calling protocol (LuaInterface::Call), and
// the port interception that hubl.io.intercept asks for.
#include <stdlib.h>
#include <string.h>

#include <lua.hpp>
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/IOPort.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/LuaInterface.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"

namespace HX
{
namespace
{
// Calls that take longer are reported (never interrupted).
const int kSlowCallSeconds = 4;

int CalledDeviceNum(Device_Hubrix* pDevice)
{
    return pDevice && pDevice->m_pDevice_Basic ? pDevice->m_pDevice_Basic->m_iDevice_Num : 0;
}

bool IsText(lua_State* L, int iIndex)
{
    int t = lua_type(L, iIndex);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// The value at iIndex as text, for logging and out texts: strings and numbers as Lua writes them,
// booleans as "true"/"false", anything else by its type name.
std::string ResultText(lua_State* L, int iIndex)
{
    if (IsText(L, iIndex))
    {
        size_t iLen = 0;
        const char* s = lua_tolstring(L, iIndex, &iLen);
        return std::string(s, iLen);
    }
    if (lua_type(L, iIndex) == LUA_TBOOLEAN)
        return lua_toboolean(L, iIndex) ? "true" : "false";
    return lua_typename(L, lua_type(L, iIndex));
}

// A Lua number truncated to an int; values beyond the int range are clamped.
int ToInt(lua_State* L, int iIndex)
{
    lua_Number f = lua_tonumber(L, iIndex);
    if (!(f > -2147483648.0))
        return f != f ? 0 : -2147483647 - 1;
    if (f >= 2147483647.0)
        return 2147483647;
    return int(f);
}

int NoArguments(lua_State*)
{
    return 0;
}

void NoResults(lua_State*, int) {}

// What a boolean verdict (events, scenes) reads: the count of results and the last one.
struct Verdict
{
    int iResults = 0;
    bool bBoolean = false;
    bool bValue = false;
};
}  // namespace

template <typename Push, typename Read>
LuaInterface::CallResult LuaInterface::Call(const char* sFunction, int iResults, Push push, Read read,
                                            const char* sOperation)
{
    CallResult result;
    const time_t tStart = KolderClock::Now();
    KolderLock* pIntercepted = nullptr;
    {
        KolderLock lock(&m_mutexLua, __FILE__, __LINE__);
        lua_State* L = m_pLuaState;
        ++m_iCallDepth;
        lua_settop(L, 0);
        lua_getglobal(L, sFunction ? sFunction : "");
        const int iArgs = push(L);
        result.iStatus = lua_pcall(L, iArgs, iResults, 0);
        // Everything is read before "Lua" is released: a nested call on this thread would empty
        // the stack, and another thread may enter as soon as the lock is gone.
        if (result.iStatus != 0)
        {
            const char* s = lua_tostring(L, -1);
            result.sError = s ? s : "(error object is not a string)";
        }
        else
            read(L, lua_gettop(L));
        lua_settop(L, 0);
        pIntercepted = LeaveCall();
    }
    ReleaseInterceptedPortLock(pIntercepted, sOperation);
    result.iSeconds = int(KolderClock::Now() - tStart);
    return result;
}

int LuaInterface::CallFunction_Job(const char* sFunction, nsJobHandler::Job* pJob, Device_Hubrix* pDevice,
                                   hxc* pSettings, const char* pData, int iLength, std::string* psOut)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iDevice = CalledDeviceNum(pDevice);
    const bool bData = pJob && pData && iLength > 0;

    struct
    {
        int iCount = 0;
        bool bStatus = false, bSeconds = false, bConsumed = false;
        int iStatus = -1, iSeconds = -1;
        bool bConsumedValue = false;
        bool bFirstBoolean = false, bFirstValue = false, bOutText = false;
        std::string sOut, sLast;
    } r;

    auto push = [&](lua_State* L) {
        if (!pDevice)
            return 0;
        int iArgs = 1;
        lua_pushnumber(L, iDevice);
        if (pJob || (pSettings && !pSettings->IsEmpty()))
        {
            lua_newtable(L);
            if (pSettings)
            {
                // A job's settings are guarded by "Variable", which comes after "Lua".
                auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
                for (int i = 0; i < pSettings->m_iCount; ++i)
                {
                    if (!pSettings->m_pPointers[i] || !pSettings->m_pszNames[i])
                        continue;
                    lua_pushstring(L, pSettings->m_pszNames[i]);
                    lua_pushstring(L, static_cast<const char*>(pSettings->m_pPointers[i]));
                    lua_rawset(L, -3);
                }
            }
            ++iArgs;
        }
        if (pJob)
        {
            lua_pushlightuserdata(L, pJob);
            ++iArgs;
            if (bData)
            {
                lua_pushlstring(L, pData, size_t(iLength));
                ++iArgs;
            }
        }
        return iArgs;
    };
    auto read = [&](lua_State* L, int iCount) {
        r.iCount = iCount;
        if (iCount < 1)
            return;
        if (pJob)
        {
            if ((r.bStatus = lua_type(L, 1) == LUA_TNUMBER))
                r.iStatus = ToInt(L, 1);
            if ((r.bSeconds = iCount >= 2 && lua_type(L, 2) == LUA_TNUMBER))
                r.iSeconds = ToInt(L, 2);
            if ((r.bConsumed = iCount >= 3 && lua_type(L, 3) == LUA_TBOOLEAN))
                r.bConsumedValue = lua_toboolean(L, 3) != 0;
            return;
        }
        if ((r.bFirstBoolean = lua_type(L, 1) == LUA_TBOOLEAN))
        {
            r.bFirstValue = lua_toboolean(L, 1) != 0;
            if ((r.bOutText = iCount >= 2 && IsText(L, 2)))
                r.sOut = ResultText(L, 2);
            r.sLast = ResultText(L, iCount);
        }
    };
    CallResult result = Call(sFunction, LUA_MULTRET, push, read, "CallFunction_Job");

    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_Job device %d function %s took %d seconds", DeviceNumber(),
                    sFunction, result.iSeconds);
    if (result.iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::CallFunction_Job device %d function %s failed %s", iDevice, sFunction,
                    result.sError.c_str());
        return result.iStatus;
    }

    if (pJob)
    {
        if (r.iCount < 1)
        {
            pLog->Write(25, "LuaInterface::CallFunction_Job device %d function %s didn't return a value", iDevice,
                        sFunction);
            pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
            return 0;
        }
        // The next run first: a job made runnable again by its status must not run at the old time.
        if (r.bSeconds)
            pJob->m_tNextRunAttempt_set(long(KolderClock::Now()) + r.iSeconds);
        // -1 is kept as it is: a status no job handler runs or counts as finished.
        if (r.bStatus && r.iStatus >= -1 && r.iStatus <= nsJobHandler::Job::JOBSTATUS_WAITING)
            pJob->m_eJobStatus_set(nsJobHandler::Job::JobStatus(r.iStatus));
        pLog->Write(25, "LuaInterface::CallFunction_Job device %d job %d set to status %d seconds %d proc %d", iDevice,
                    pJob->m_iJobID, r.bStatus ? r.iStatus : -1, r.bSeconds ? r.iSeconds : -1, r.bConsumedValue ? 1 : 0);
        if (bData && r.bConsumed)
            return r.bConsumedValue ? 1 : 0;
        return 0;
    }

    if (r.iCount >= 1 && r.bFirstBoolean)
    {
        if (psOut && r.bOutText)
            *psOut = r.sOut;
        if (!r.bFirstValue)
        {
            pLog->Write(1, "LuaInterface::CallFunction_Job2 device %d function %s failed %s with return false", iDevice,
                        sFunction, r.sLast.c_str());
            return -1;
        }
    }
    return 0;
}

void LuaInterface::CallFunction_JobEvent(const char* sFunction, int iEvent, nsJobHandler::Job* pJob)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pJob)
        return;
    const int iDevice = pJob->m_pDevice_Basic ? pJob->m_pDevice_Basic->m_iDevice_Num : 0;
    const int iStatus = int(pJob->m_eJobStatus.load());
    const std::string sType = pJob->GetType();
    const std::string sNotes = pJob->m_sNotes_get();

    auto push = [&](lua_State* L) {
        lua_newtable(L);
        lua_pushstring(L, "device_num");
        lua_pushnumber(L, iDevice);
        lua_rawset(L, -3);
        lua_pushstring(L, "status");
        lua_pushnumber(L, iStatus);
        lua_rawset(L, -3);
        lua_pushstring(L, "type");
        lua_pushlstring(L, sType.data(), sType.size());
        lua_rawset(L, -3);
        lua_pushstring(L, "name");
        lua_pushlstring(L, pJob->m_sName.data(), pJob->m_sName.size());
        lua_rawset(L, -3);
        lua_pushstring(L, "notes");
        lua_pushlstring(L, sNotes.data(), sNotes.size());
        lua_rawset(L, -3);
        return 1;
    };
    CallResult result = Call(sFunction, 0, push, NoResults, "CallFunction_JobEvent");

    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_JobEvent function %s took %d seconds", sFunction, result.iSeconds);
    if (result.iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::CallFunction_JobEvent function %s failed %s function %s", sFunction,
                    result.sError.c_str(), sFunction);
        return;
    }
    pLog->Write(25, "LuaInterface::CallFunction_JobEvent job %d %s status %d event %d function %s", pJob->m_iJobID,
                pJob->Description().c_str(), iStatus, iEvent, sFunction);
}

int LuaInterface::CallFunction_Startup(const char* sFunction, Device_Hubrix* pDevice, int iSlot)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iDevice = CalledDeviceNum(pDevice);

    struct
    {
        int iCount = 0;
        bool bFirstBoolean = false, bFirstValue = false;
        bool bMessage = false, bName = false;
        std::string sMessage, sName, sLast;
    } r;

    auto push = [&](lua_State* L) {
        lua_pushnumber(L, iDevice);
        return 1;
    };
    auto read = [&](lua_State* L, int iCount) {
        r.iCount = iCount;
        if (iCount < 1 || lua_type(L, 1) != LUA_TBOOLEAN)
            return;
        r.bFirstBoolean = true;
        r.bFirstValue = lua_toboolean(L, 1) != 0;
        r.sLast = ResultText(L, iCount);
        if ((r.bMessage = iCount >= 2 && IsText(L, 2)))
            r.sMessage = ResultText(L, 2);
        if ((r.bName = iCount >= 3 && IsText(L, 3)))
            r.sName = ResultText(L, 3);
    };
    CallResult result = Call(sFunction, LUA_MULTRET, push, read, "CallFunction_Startup-1");

    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_Startup device %d function %s took %d seconds", DeviceNumber(),
                    sFunction, result.iSeconds);
    if (result.iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::CallFunction_Startup-1 device %d function %s failed %s", iDevice, sFunction,
                    result.sError.c_str());
        return result.iStatus;
    }
    if (!r.bFirstBoolean)
        return 0;

    if (!r.bFirstValue)
        pLog->Write(1, "LuaInterface::CallFunction_Startup-2 device %d function %s failed %s with return false",
                    iDevice, sFunction, r.sLast.c_str());

    if (r.iCount == 3)
    {
        if (!r.bMessage || !r.bName)
            pLog->Write(
                1, "LuaInterface::CallFunction_Startup-3 device %d can't update info panel with NULL messages %s/%s",
                iDevice, r.bMessage ? r.sMessage.c_str() : "(null)", r.bName ? r.sName.c_str() : "(null)");
        if (m_pJobHandler_Hubrix)
        {
            KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
            hxc* pTasks = m_pJobHandler_Hubrix->m_hxc_StartupTasks_getincr();
            if (iSlot >= 0 && iSlot < pTasks->m_iCount)
            {
                char* sOld = static_cast<char*>(
                    pTasks->UpdateSlot(iSlot, strdup(r.sMessage.c_str()), r.bFirstValue ? 4 : 2, r.sName.c_str(), 0));
                free(sOld);
            }
        }
        m_bStartupTaskSet = true;
    }

    if (r.bFirstValue)
        return 0;
    if (pDevice && pDevice->m_pDevice_Basic)
    {
        Device_Basic* pBasic = pDevice->m_pDevice_Basic;
        pBasic->m_iLastContactFailed_set(1, "hubl cfs", false);
        if (pDevice->m_pDevice_Interface)
            pDevice->m_pDevice_Interface->m_bCommFailure_set(true);
        const std::string sText = r.iCount == 3 && !r.sName.empty() ? r.sName : "Lua Startup Failure";
        pBasic->AddMessage(new System_Message(2, sText.c_str(), 0, "System Failure"), nullptr);
    }
    return -1;
}

int LuaInterface::CallFunction(Device_Hubrix* pDevice, const char* pData, int iLength)
{
    auto* pLog = LoggerWrapper::GetInstance();
    auto push = [&](lua_State* L) {
        lua_pushnumber(L, CalledDeviceNum(pDevice));
        lua_pushlstring(L, pData ? pData : "", pData && iLength > 0 ? size_t(iLength) : 0);
        return 2;
    };
    CallResult result = Call("hx_incoming", 0, push, NoResults, nullptr);
    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction device %d took %d seconds", DeviceNumber(), result.iSeconds);
    if (result.iStatus != 0)
        pLog->Write(1, "LuaInterface::CallFunction-2 hx_incoming failed %s", result.sError.c_str());
    return result.iStatus;
}

bool LuaInterface::CallFunction_Request(const char* sFunction, const char* sRequestName, std::string& sAnswerType,
                                        hxc* pParameters, char*& pAnswer, int& iAnswerLength)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sRequest = sRequestName ? sRequestName : "";
    struct
    {
        bool bBody = false, bType = false;
        std::string sBody, sType;
    } r;

    auto push = [&](lua_State* L) {
        lua_pushstring(L, sRequest);
        lua_newtable(L);
        for (int i = 0; pParameters && i < pParameters->m_iCount; ++i)
        {
            if (!pParameters->m_pPointers[i] || !pParameters->m_pszNames[i])
                continue;
            lua_pushstring(L, pParameters->m_pszNames[i]);
            lua_pushstring(L, static_cast<const char*>(pParameters->m_pPointers[i]));
            lua_rawset(L, -3);
        }
        lua_pushlstring(L, sAnswerType.data(), sAnswerType.size());
        return 3;
    };
    auto read = [&](lua_State* L, int iCount) {
        if (iCount < 1 || !IsText(L, 1))
            return;
        r.bBody = true;
        r.sBody = ResultText(L, 1);
        if ((r.bType = iCount >= 2 && lua_type(L, 2) == LUA_TSTRING))
            r.sType = ResultText(L, 2);
    };
    CallResult result = Call(sFunction, LUA_MULTRET, push, read, "CallFunction_Request");

    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_Request device %d %s/%s took %d seconds", DeviceNumber(), sFunction,
                    sRequest, result.iSeconds);
    if (result.iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::CallFunction_Request function %s name %s failed %s", sFunction, sRequest,
                    result.sError.c_str());
        return false;
    }
    if (!r.bBody)
    {
        pLog->Write(25, "LuaInterface::CallFunction_Request function %s name %s didn't return anything", sFunction,
                    sRequest);
        return false;
    }
    iAnswerLength = int(r.sBody.size());
    if (!r.sBody.empty())
    {
        char* pCopy = static_cast<char*>(malloc(r.sBody.size()));
        if (pCopy)
        {
            memcpy(pCopy, r.sBody.data(), r.sBody.size());
            free(pAnswer);
            pAnswer = pCopy;
        }
        else
            iAnswerLength = 0;
    }
    if (r.bType)
        sAnswerType = r.sType;
    return true;
}

bool LuaInterface::CallFunction_Timer(const char* sFunction, const char* sText)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "LuaInterface::CallFunction_Timer func:%s device:%d", sFunction, DeviceNumber());
    auto push = [&](lua_State* L) {
        lua_pushstring(L, sText ? sText : "");
        return 1;
    };
    CallResult result = Call(sFunction, 0, push, NoResults, "CallFunction_Timer-5");
    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_Timer device %d %s took %d seconds", DeviceNumber(), sFunction,
                    result.iSeconds);
    if (result.iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::CallFunction_Timer-5 function %s failed %s", sFunction, result.sError.c_str());
        return false;
    }
    return true;
}

int LuaInterface::CallFunction_Variable(Device_Variable* pVariable, const char* sFunction, int iDevice_Num,
                                        const char* sOldValue, const char* sNewValue)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sServiceId =
        pVariable && pVariable->m_pDevice_Service ? pVariable->m_pDevice_Service->m_sServiceId.c_str() : "";
    const char* sVariable = pVariable ? pVariable->m_sName.c_str() : "";
    auto push = [&](lua_State* L) {
        lua_pushnumber(L, iDevice_Num);
        lua_pushstring(L, sServiceId);
        lua_pushstring(L, sVariable);
        lua_pushstring(L, sOldValue);  // a missing value is nil
        lua_pushstring(L, sNewValue);
        return 5;
    };
    CallResult result = Call(sFunction, 0, push, NoResults, nullptr);
    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_Variable func: %s Device_Variable %d %s:%s took %d seconds",
                    sFunction, iDevice_Num, sServiceId, sVariable, result.iSeconds);
    if (result.iStatus != 0)
        pLog->Write(1, "LuaInterface::CallFunction_Variable func: %s Device_Variable %d %s:%s failed %s", sFunction,
                    iDevice_Num, sServiceId, sVariable, result.sError.c_str());
    return 1;
}

bool LuaInterface::CallFunction_Pnp(int iNumber, const char* sFunction, const char* const* psTexts)
{
    auto* pLog = LoggerWrapper::GetInstance();
    struct
    {
        int iCount = 0, iLastType = LUA_TNONE;
        bool bValue = false;
    } r;
    auto push = [&](lua_State* L) {
        lua_pushnumber(L, iNumber);
        for (int i = 0; i < 9; ++i)
            lua_pushstring(L, psTexts ? psTexts[i] : nullptr);  // a null text is nil
        return 10;
    };
    auto read = [&](lua_State* L, int iCount) {
        r.iCount = iCount;
        if (iCount < 1)
            return;
        r.iLastType = lua_type(L, iCount);
        r.bValue = lua_toboolean(L, iCount) != 0;
    };
    CallResult result = Call(sFunction, LUA_MULTRET, push, read, nullptr);
    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_Job device %d pnp %d took %d seconds", DeviceNumber(), iNumber,
                    result.iSeconds);
    if (result.iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::CallFunction_Pnp func: %s failed %s", sFunction, result.sError.c_str());
        return false;
    }
    if (r.iLastType == LUA_TBOOLEAN)
    {
        pLog->Write(35, "LuaInterface::CallFunction_Pnp func: %s returned %d", sFunction, r.bValue ? 1 : 0);
        return r.bValue;
    }
    pLog->Write(1, "LuaInterface::CallFunction_Pnp func: %s returned nothing %d/%d", sFunction, r.iCount, r.iLastType);
    return false;
}

bool LuaInterface::CallFunction_Event(Event* pEvent, const char* sText)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iEvent = pEvent ? pEvent->m_iEvent_Num : 0;
    const std::string sFunction = "event_" + std::to_string(iEvent);
    // A trigger that fires before the code that defines its function has run would count the
    // missing function as an error, and an error lets the trigger fire.
    StartIfPending();
    Verdict r;
    auto push = [&](lua_State* L) {
        lua_pushstring(L, sText);
        return 1;
    };
    auto read = [&](lua_State* L, int iCount) {
        r.iResults = iCount;
        if ((r.bBoolean = iCount >= 1 && lua_type(L, iCount) == LUA_TBOOLEAN))
            r.bValue = lua_toboolean(L, iCount) != 0;
    };
    CallResult result = Call(sFunction.c_str(), LUA_MULTRET, push, read, nullptr);
    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_Event device %d %d took %d seconds", DeviceNumber(), iEvent,
                    result.iSeconds);
    // A trigger whose Lua fails still fires: the error is the plug-in author's, not the user's.
    if (result.iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::CallFunction_Event Event  %d failed %s", iEvent, result.sError.c_str());
        return true;
    }
    if (!r.bBoolean)
    {
        pLog->Write(25, "LuaInterface::CallFunction_Event Event %d didn't return anything", iEvent);
        return true;
    }
    pLog->Write(25, "LuaInterface::CallFunction_Event Event %d returned %d", iEvent, r.bValue ? 1 : 0);
    return r.bValue;
}

bool LuaInterface::CallFunction_Scene(Scene* pScene)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pLuaState || !pScene)
    {
        pLog->Write(1, "LuaInterface::CallFunction_Scene lua state %p or/and scene %p is null",
                    static_cast<void*>(m_pLuaState), static_cast<void*>(pScene));
        return false;
    }
    const int iScene = pScene->m_iScene_Num;
    const std::string sFunction = "scene_" + std::to_string(iScene);
    StartIfPending();  // as for triggers: the scene's function must exist before it is called
    Verdict r;
    auto read = [&](lua_State* L, int iCount) {
        r.iResults = iCount;
        if ((r.bBoolean = iCount >= 1 && lua_type(L, iCount) == LUA_TBOOLEAN))
            r.bValue = lua_toboolean(L, iCount) != 0;
    };
    CallResult result = Call(sFunction.c_str(), LUA_MULTRET, NoArguments, read, nullptr);
    if (result.iSeconds > kSlowCallSeconds)
        pLog->Write(1, "LuaInterface::CallFunction_Scene device %d %d took %d seconds", DeviceNumber(), iScene,
                    result.iSeconds);
    // As for triggers: a scene whose Lua fails still runs.
    if (result.iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::CallFunction_Scene Scene  %d failed %s", iScene, result.sError.c_str());
        return true;
    }
    if (!r.bBoolean)
    {
        pLog->Write(25, "LuaInterface::CallFunction_Scene Scene %d didn't return anything", iScene);
        return true;
    }
    pLog->Write(25, "LuaInterface::CallFunction_Scene Scene %d returned %d", iScene, r.bValue ? 1 : 0);
    return r.bValue;
}

int LuaInterface::hx_iop_intercept_incoming(Device_Hubrix* pDevice)
{
    auto* pLog = LoggerWrapper::GetInstance();
    lua_State* L = m_pLuaState;
    IOPort* pPort = pDevice ? pDevice->m_pIOPort : nullptr;
    if (m_pInterceptedPortLock || !pPort)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    kolder_pthread_mutex_t* pMutex = &pPort->m_ThreadMutex;
    pLog->Write(20, "LuaInterface::hx_iop_intercept_incoming %p mutex_lock %p", static_cast<void*>(this),
                static_cast<void*>(pMutex));
    if (!pPort->ConfirmSocketHandle())
    {
        pLog->Write(1, "LuaInterface::hx_iop_intercept_incoming NULL port %p", static_cast<void*>(pPort));
        lua_pushboolean(L, 0);
        return 1;
    }
    // Tried every 10 ms for 5 s; the lock stays with this thread until the outermost Lua call
    // returns (LeaveCall), so the port's receive thread cannot hand the answer elsewhere.
    auto* pLock = new KolderLock(pMutex, __FILE__, __LINE__, "hx_iop_intercept_incoming", true, 5);
    if (!pLock->m_bGotLock)
    {
        delete pLock;
        pLog->Write(1, "LuaInterface::hx_iop_intercept_incoming %p couldn't get lock %p", static_cast<void*>(this),
                    static_cast<void*>(pMutex));
        lua_pushboolean(L, 0);
        return 1;
    }
    pLog->Write(20, "LuaInterface::hx_iop_intercept_incoming acquired %p got lock %p", static_cast<void*>(this),
                static_cast<void*>(pMutex));
    m_pInterceptedPortLock = pLock;
    lua_pushboolean(L, 1);
    return 1;
}
}  // namespace HX
