// The Lua interface itself: its state and module, the data tables, loading and starting code,
// modules, Lua timers and the way hubl functions find their interface. The calls into Lua are in
// LuaInterface_Calls.cpp.
#include "Lua/LuaInterface.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <lua.hpp>
#include <memory>
#include <vector>

#include "AlarmManager.h"
#include "Devices/Child_Devices.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineJobListener.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/LuaInterface_hubl.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"

namespace HX
{
hxc LuaInterface::m_hxc_LuaInterface(nullptr, false, 5);

namespace
{
const char kRegistryKey[] = "hubl_LuaInterface";

// Keeps the standard require and falls back to hubl.require, which loads the module's file from
// the plug-in folders; the second standard require then finds what that file registered.
const char kRequireChunk[] =
    "local std_require = require\n"
    "function require(module)\n"
    "  local ok, result = pcall(std_require, module)\n"
    "  if ok then return result end\n"
    "  hubl.require(module)\n"
    "  local ok2, result2 = pcall(std_require, module)\n"
    "  return result2\n"
    "end\n";

// Raw sets into the table at iTable (an absolute index).
void SetNumber(lua_State* L, int iTable, const char* sKey, lua_Number fValue)
{
    lua_pushstring(L, sKey);
    lua_pushnumber(L, fValue);
    lua_rawset(L, iTable);
}

void SetString(lua_State* L, int iTable, const char* sKey, const std::string& sValue)
{
    lua_pushstring(L, sKey);
    lua_pushlstring(L, sValue.data(), sValue.size());
    lua_rawset(L, iTable);
}

void SetBoolean(lua_State* L, int iTable, const char* sKey, bool bValue)
{
    lua_pushstring(L, sKey);
    lua_pushboolean(L, bValue ? 1 : 0);
    lua_rawset(L, iTable);
}

// The number member sName of the user data's root, when it is a number.
bool RootNumber(UserData* pUserData, const char* sName, double& fValue)
{
    json_object* p = nullptr;
    if (!pUserData->m_pJson_Root || !json_object_object_get_ex(pUserData->m_pJson_Root, sName, &p) || !p)
        return false;
    json_type t = json_object_get_type(p);
    if (t != json_type_double && t != json_type_int)
        return false;
    fValue = json_object_get_double(p);
    return true;
}
}  // namespace

LuaInterface::LuaInterface(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Hubrix* pDevice_Hubrix, const char* sName)
    : m_pLuaState(nullptr),
      m_mutexLua("Lua", false),
      m_pJobHandler_Hubrix(pJobHandler_Hubrix),
      m_pAlarmManager(nullptr),
      m_pDevice_Hubrix(pDevice_Hubrix),
      m_bStartupTaskSet(false),
      m_pInterceptedPortLock(nullptr),
      m_iPendingChunk(LUA_NOREF),
      m_bCodeLoaded(false),
      m_bStartResult(false),
      m_iCallDepth(0)
{
    // The interface's job watches are called through the engine's job listener.
    EngineJobListener::Install();
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sShownName = sName ? sName : "";
    pLog->Write(25, "LuaInterface::LuaInterface %p device %d %s", static_cast<void*>(this), DeviceNumber(), sShownName);

    pthread_mutexattr_init(&m_attrLua);
    pthread_mutexattr_settype(&m_attrLua, PTHREAD_MUTEX_RECURSIVE);
    m_mutexLua.Init(&m_attrLua, nullptr);

    m_pAlarmManager = new AlarmManager();
    m_pAlarmManager->Start(1, 1);

    m_pLuaState = luaL_newstate();
    lua_State* L = m_pLuaState;
    luaL_openlibs(L);
    luaL_openlib(L, "hubl", g_hubl_Functions, 0);  // the module table stays on the stack
    const int iHubl = lua_gettop(L);

    m_hxc_LuaInterface.Assign(this, DeviceNumber(), sShownName, false, 0);

    lua_pushstring(L, kRegistryKey);
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);

    BuildDeviceIds();
    pLog->Write(25, "LuaInterface::LuaInterface build device id's %p device %d %s", static_cast<void*>(this),
                DeviceNumber(), sShownName);

    for (const HublSubTable* pSub = g_hubl_SubTables; pSub->sName; ++pSub)
    {
        lua_pushstring(L, pSub->sName);
        lua_newtable(L);
        luaL_register(L, nullptr, pSub->pFunctions);
        lua_rawset(L, iHubl);
    }
    lua_settop(L, 0);

    // A state without the fall-back still runs code that needs no plug-in module: a failure here
    // is ignored.
    if (luaL_loadstring(L, kRequireChunk) == 0)
        lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);

    pLog->Write(25, "LuaInterface::LuaInterface done %p device %d %s", static_cast<void*>(this), DeviceNumber(),
                sShownName);
}

LuaInterface::~LuaInterface()
{
    LoggerWrapper::GetInstance()->Write(25, "LuaInterface::~LuaInterface %p", static_cast<void*>(this));
    for (Child_Devices* pCollector : m_setChildCollectors)
        delete pCollector;
    m_setChildCollectors.clear();

    if (m_pAlarmManager)
    {
        m_pAlarmManager->m_bRunning = false;
        m_pAlarmManager->Stop();
        // The manager never frees the data of an alarm it did not deliver: the Lua timers still
        // pending are ours, and they must not run against a closed state.
        {
            KolderLock lock(&m_pAlarmManager->m_AlarmMutex);
            for (AlarmInfo& info : m_pAlarmManager->m_listAlarmInfo)
            {
                if (info.m_pAlarmEvent == this && info.m_iType == ALARM_LUA_TIMER)
                    delete static_cast<LuaTimer*>(info.m_pData);
            }
            m_pAlarmManager->m_listAlarmInfo.clear();
        }
        delete m_pAlarmManager;
        m_pAlarmManager = nullptr;
    }

    {
        std::unique_ptr<KolderLock> pLock;
        if (m_hxc_LuaInterface.m_pMutex)
            pLock.reset(new KolderLock(m_hxc_LuaInterface.m_pMutex, __FILE__, __LINE__));
        int iSlot = m_hxc_LuaInterface.Exists(this);
        if (iSlot >= 0)
            m_hxc_LuaInterface.UpdateSlot(iSlot, nullptr, -1, nullptr, 0);
    }

    if (m_pLuaState)
        lua_close(m_pLuaState);
    m_pLuaState = nullptr;
    m_sModulesLoaded.clear();
    pthread_mutexattr_destroy(&m_attrLua);
}

int LuaInterface::DeviceNumber() const
{
    return m_pDevice_Hubrix && m_pDevice_Hubrix->m_pDevice_Basic ? m_pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num : 0;
}

void LuaInterface::BuildDeviceIds()
{
    lua_State* L = m_pLuaState;
    const int iHubl = lua_gettop(L);
    JobHandler_Hubrix* pEngine = m_pJobHandler_Hubrix;
    UserData* pUserData = pEngine ? pEngine->m_pUserData : nullptr;
    auto pLock = LockVariable(pEngine, __FILE__, __LINE__);

    lua_pushstring(L, "devices");
    lua_newtable(L);
    if (pUserData)
    {
        hxc& list = pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < list.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(list.m_pPointers[i]);
            if (!pDevice)
                continue;
            lua_pushnumber(L, pDevice->m_iDevice_Num);
            lua_newtable(L);
            const int t = lua_gettop(L);
            SetNumber(L, t, "room_num", pDevice->m_iRoom_Num);
            SetString(L, t, "device_type", pDevice->m_sDeviceType);
            SetNumber(L, t, "category_num", pDevice->m_iCategory_Num);
            SetNumber(L, t, "subcategory_num", pDevice->m_iSubCategory_Num);
            SetNumber(L, t, "device_num_parent", pDevice->m_iDevice_Num_Parent);
            SetString(L, t, "ip", pDevice->m_sIP_get(true));
            SetString(L, t, "mac", pDevice->m_sMacAddress);
            SetString(L, t, "user", pDevice->m_sUsername);
            SetString(L, t, "pass", pDevice->m_sPassword);
            SetString(L, t, "id", pDevice->m_sID);
            SetString(L, t, "description", pDevice->m_sDescription);
            SetBoolean(L, t, "embedded", pDevice->m_bEmbedded);
            SetBoolean(L, t, "hidden", pDevice->m_bHidden);
            SetBoolean(L, t, "invisible", pDevice->m_bInvisible);
            if (pDevice->m_pDevice_Hubrix)
                SetString(L, t, "udn", pDevice->m_pDevice_Hubrix->m_sUDN);
            lua_rawset(L, t - 2);
        }
    }
    lua_rawset(L, iHubl);

    lua_pushstring(L, "rooms");
    lua_newtable(L);
    if (pUserData)
    {
        hxc& list = pUserData->m_hxc_Room;
        for (int i = 0; i < list.m_iCount; ++i)
        {
            if (!list.m_pPointers[i])
                continue;
            lua_pushnumber(L, list.m_piKeys[i]);
            lua_pushstring(L, list.m_pszNames[i] ? list.m_pszNames[i] : "");
            lua_rawset(L, -3);
        }
    }
    lua_rawset(L, iHubl);

    lua_pushstring(L, "scenes");
    lua_newtable(L);
    if (pUserData)
    {
        hxc& list = pUserData->m_hxc_Scene;
        for (int i = 0; i < list.m_iCount; ++i)
        {
            auto* pScene = static_cast<Scene*>(list.m_pPointers[i]);
            if (!pScene)
                continue;
            lua_pushnumber(L, pScene->m_iScene_Num);
            lua_newtable(L);
            const int t = lua_gettop(L);
            SetNumber(L, t, "room_num", pScene->m_iRoom_Num);
            SetString(L, t, "description", pScene->m_sName);
            SetBoolean(L, t, "hidden", pScene->m_bHidden);
            SetBoolean(L, t, "paused", pScene->m_bPaused);
            SetNumber(L, t, "remote", pScene->m_iRemote);
            SetNumber(L, t, "page", pScene->m_iPage);
            lua_rawset(L, t - 2);
        }
    }
    lua_rawset(L, iHubl);

    if (pUserData)
    {
        if (const char* sBuild = pUserData->GetTag("BuildVersion"))
        {
            std::string sVersion;
            for (const char* p = sBuild; *p; ++p)
            {
                if (*p != '*')
                    sVersion += *p;
            }
            // "1.7.3232": branch, major, minor; a missing part reads as 0.
            int aParts[3] = {0, 0, 0};
            size_t iPos = 0;
            for (int iPart = 0; iPart < 3 && iPos <= sVersion.size(); ++iPart)
            {
                size_t iDot = sVersion.find('.', iPos);
                aParts[iPart] =
                    atoi(sVersion.substr(iPos, iDot == std::string::npos ? std::string::npos : iDot - iPos).c_str());
                if (iDot == std::string::npos)
                    break;
                iPos = iDot + 1;
            }
            SetString(L, iHubl, "version", sVersion);
            SetNumber(L, iHubl, "version_branch", aParts[0]);
            SetNumber(L, iHubl, "version_major", aParts[1]);
            SetNumber(L, iHubl, "version_minor", aParts[2]);
        }
    }

    if (pEngine)
    {
        SetNumber(L, iHubl, "pk_accesspoint", pEngine->m_iPK_AccessPoint);
        SetString(L, iHubl, "hw_key", pEngine->m_sHW_Key);
        SetString(L, iHubl, "ra_server", pEngine->m_ZellConfig_Servers.ReadString("Server_Relay", ""));
        SetString(L, iHubl, "ra_server_backup", pEngine->m_ZellConfig_Servers.ReadString("Server_Relay_Alt", ""));
        SetString(L, iHubl, "event_server", pEngine->m_ZellConfig_Servers.ReadString("Server_Event", ""));
        SetString(L, iHubl, "event_server_backup", pEngine->m_ZellConfig_Servers.ReadString("Server_Event_Alt", ""));
    }

    if (pUserData)
    {
        double fValue = 0;
        if (RootNumber(pUserData, "longitude", fValue))
            SetNumber(L, iHubl, "longitude", fValue);
        if (RootNumber(pUserData, "latitude", fValue))
            SetNumber(L, iHubl, "latitude", fValue);
        if (const char* sOffset = pUserData->GetTag("gmt_offset"))
            SetString(L, iHubl, "timezone", sOffset);
        if (const char* sCity = pUserData->GetTag("City_description"))
            SetString(L, iHubl, "city", sCity);
    }

    if (m_pDevice_Hubrix)
        SetNumber(L, iHubl, "device", DeviceNumber());
}

bool LuaInterface::Compile(const char* sCode)
{
    lua_State* L = m_pLuaState;
    if (luaL_loadstring(L, sCode ? sCode : "") == 0)
        return true;
    const char* sError = lua_tostring(L, -1);
    LoggerWrapper::GetInstance()->Write(1, "LuaInterface::LoadCode: %s", sError ? sError : "(no message)");
    lua_pop(L, 1);
    LogCode(sCode);
    return false;
}

bool LuaInterface::LoadCode(const char* sCode)
{
    KolderLock lock(&m_mutexLua, __FILE__, __LINE__);
    if (!Compile(sCode))
        return false;
    lua_State* L = m_pLuaState;
    luaL_unref(L, LUA_REGISTRYINDEX, m_iPendingChunk);
    m_iPendingChunk = luaL_ref(L, LUA_REGISTRYINDEX);
    m_bCodeLoaded = true;
    return true;
}

void LuaInterface::LogCode(const char* sCode)
{
    std::vector<std::string> vectLines;
    StringUtils::Tokenize(sCode ? sCode : "", "\r\n", vectLines);
    std::string sNumbered;
    for (size_t i = 0; i < vectLines.size(); ++i)
        sNumbered += std::to_string(i + 1) + vectLines[i] + "\n";
    LoggerWrapper::GetInstance()->Write(25, "Code:\n%s", sNumbered.c_str());
}

bool LuaInterface::StartEngine()
{
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_mutexLua, __FILE__, __LINE__);
    if (m_iPendingChunk == LUA_NOREF)
    {
        if (!m_bCodeLoaded)
            pLog->Write(1, "LuaInterface::StartEngine no code loaded: %d", DeviceNumber());
        return m_bCodeLoaded && m_bStartResult;
    }
    lua_State* L = m_pLuaState;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_iPendingChunk);
    luaL_unref(L, LUA_REGISTRYINDEX, m_iPendingChunk);
    m_iPendingChunk = LUA_NOREF;
    m_bStartResult = RunChunk();
    return m_bStartResult;
}

void LuaInterface::StartIfPending()
{
    KolderLock lock(&m_mutexLua, __FILE__, __LINE__);
    if (m_iPendingChunk != LUA_NOREF)
    {
        LoggerWrapper::GetInstance()->Write(20, "LuaInterface::StartIfPending %p device %d starts its code now",
                                            static_cast<void*>(this), DeviceNumber());
        StartEngine();
    }
}

bool LuaInterface::LoadAndStart(const char* sCode)
{
    KolderLock lock(&m_mutexLua, __FILE__, __LINE__);
    return Compile(sCode) && RunChunk();
}

bool LuaInterface::RunChunk()
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(20, "LuaInterface::StartEngine %p device %d", static_cast<void*>(this), DeviceNumber());

    int iStatus = 0;
    bool bReturnedFalse = false;
    std::string sError;
    KolderLock* pIntercepted = nullptr;
    {
        KolderLock lock(&m_mutexLua, __FILE__, __LINE__);
        lua_State* L = m_pLuaState;
        ++m_iCallDepth;
        const int iBase = lua_gettop(L) - 1;  // below the chunk
        iStatus = lua_pcall(L, 0, LUA_MULTRET, 0);
        if (iStatus != 0)
        {
            const char* s = lua_tostring(L, -1);
            sError = s ? s : "(error object is not a string)";
        }
        else if (lua_gettop(L) > iBase)
            bReturnedFalse = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
        lua_settop(L, iBase < 0 ? 0 : iBase);
        pIntercepted = LeaveCall();
    }
    ReleaseInterceptedPortLock(pIntercepted, nullptr);

    if (iStatus != 0)
    {
        pLog->Write(1, "LuaInterface::StartEngine failed run: %d %s", DeviceNumber(), sError.c_str());
        return false;
    }
    if (bReturnedFalse)
    {
        pLog->Write(1, "LuaInterface::StartEngine returned false: %d", DeviceNumber());
        return false;
    }
    return true;
}

bool LuaInterface::RunCode(const char* sCode)
{
    return LoadAndStart(sCode);
}

bool LuaInterface::ModuleLoaded(const char* sName)
{
    std::string sEntry = std::string(sName ? sName : "") + "\n";
    // Whole entries: "lib" asked for after "mylib" is a module of its own.
    if (m_sModulesLoaded.compare(0, sEntry.size(), sEntry) == 0 ||
        m_sModulesLoaded.find("\n" + sEntry) != std::string::npos)
        return true;
    m_sModulesLoaded += sEntry;
    return false;
}

void LuaInterface::AlarmCallback(int iType, void* pData)
{
    if (iType != ALARM_LUA_TIMER)
        return;
    std::unique_ptr<LuaTimer> pTimer(static_cast<LuaTimer*>(pData));
    if (pTimer)
        CallFunction_Timer(pTimer->m_sFunction.c_str(), pTimer->m_sText.c_str());
}

KolderLock* LuaInterface::LeaveCall()
{
    if (--m_iCallDepth > 0)
        return nullptr;
    KolderLock* pLock = m_pInterceptedPortLock;
    m_pInterceptedPortLock = nullptr;
    return pLock;
}

void LuaInterface::ReleaseInterceptedPortLock(KolderLock* pLock, const char* sOperation)
{
    if (!pLock)
        return;
    kolder_pthread_mutex_t* pMutex = pLock->m_pMutex;
    delete pLock;
    if (sOperation)
        LoggerWrapper::GetInstance()->Write(20, "LuaInterface::%s %p mutex_unlock %p", sOperation,
                                            static_cast<void*>(this), static_cast<void*>(pMutex));
}

LuaInterface* GetLuaInterface(lua_State* L, Device_Hubrix** ppDevice, int iIndex)
{
    auto* pLog = LoggerWrapper::GetInstance();
    lua_pushstring(L, kRegistryKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* pInterface = static_cast<LuaInterface*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!pInterface)
    {
        pLog->Write(1, "GetLuaInterface can't find %p", static_cast<void*>(L));
        return nullptr;
    }
    if (!ppDevice || iIndex < 0)
        return pInterface;

    Device_Hubrix* pDevice = nullptr;
    JobHandler_Hubrix* pEngine = pInterface->m_pJobHandler_Hubrix;
    const int iType = lua_type(L, iIndex);
    if (iType == LUA_TNUMBER)
    {
        // Truncated; a number no device can have (beyond the int range) finds none.
        const lua_Number f = lua_tonumber(L, iIndex);
        const int iDevice_Num = (f > -2147483648.0 && f < 2147483648.0) ? int(f) : -1;
        if (iDevice_Num == 0)
            return pInterface;
        if (pEngine)
        {
            KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
            pDevice = pEngine->m_hxc_Device_Hubrix_Find(iDevice_Num);
        }
    }
    else if (iType == LUA_TSTRING)
    {
        if (pEngine)
        {
            KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
            pDevice = pEngine->m_hxc_Device_Hubrix_ByUDN(lua_tostring(L, iIndex));
        }
    }
    else
        pDevice = pInterface->m_pDevice_Hubrix;

    *ppDevice = pDevice;
    if (!pDevice)
    {
        // Only strings and numbers have a text form; lua_tostring leaves other values alone.
        const char* sArg = (iType == LUA_TSTRING || iType == LUA_TNUMBER) ? lua_tostring(L, iIndex) : nullptr;
        pLog->Write(1, "GetLuaInterface can't find device type: %d/%p str: %s", iType, static_cast<void*>(L),
                    sArg ? sArg : "(null)");
    }
    return pInterface;
}
}  // namespace HX
