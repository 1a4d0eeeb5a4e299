// The sub-tables of the hubl module: ir, chdev, io, job, xj and inet.
//
// As in the main functions, every argument is copied off the Lua stack before the engine is
// called, and results are pushed afterwards. Pointers that Lua hands back (child-device
// collectors, jobs) are checked against what the engine knows before they are used.
#include "Lua/LuaInterface_hubl.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <optional>
#include <string>

#include "Devices/Child_Devices.h"
#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/IOPort.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/LuaArgs.h"
#include "Lua/LuaInterface.h"
#include "Lua/Lua_Job.h"
#include "Devices/ProntoCodes.h"

namespace HX
{
namespace
{
using namespace LuaArgs;

void* Ptr(const void* p)
{
    return const_cast<void*>(p);
}

// Only a real Lua string; numbers do not count.
OptText String(lua_State* L, int iIndex)
{
    if (iIndex > lua_gettop(L) || lua_type(L, iIndex) != LUA_TSTRING)
        return std::nullopt;
    return Text(L, iIndex);
}

// The level-1 argument line "<function> %p args %d" (interface, count); no results.
int ArgsLine(const char* sFormat, LuaInterface* p, int iCount)
{
    Log()->Write(1, sFormat, Ptr(p), iCount);
    return 0;
}

// ---- ir ----

int hubl_ir_pronto_to_gc100(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    OptText sCode = Text(L, 1);
    if (!p || n != 1 || !sCode)
        return ArgsLine("hubl_ir_pronto_to_gc100 interface %p args %d", p, n);
    const std::string sInput = *sCode;
    std::string sGc100;
    if (!ConvertPronto(*sCode, sGc100))
    {
        Log()->Write(1, "hubl_ir_pronto_to_gc100 can't convert %s", sInput.c_str());
        return 0;
    }
    Log()->Write(25, "hubl_ir_pronto_to_gc100 %s=%s", sInput.c_str(), sGc100.c_str());
    lua_pushlstring(L, sGc100.data(), sGc100.size());
    return 1;
}

// ---- chdev ----

// The collector at iIndex when this interface made it and it was not synchronised yet.
Child_Devices* Collector(lua_State* L, LuaInterface* p, int iIndex)
{
    if (lua_type(L, iIndex) != LUA_TLIGHTUSERDATA)
        return nullptr;
    auto* pCollector = static_cast<Child_Devices*>(lua_touserdata(L, iIndex));
    return p->m_setChildCollectors.count(pCollector) ? pCollector : nullptr;
}

int hubl_chdev_start(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 1);
    if (!p || n != 1 || !pDevice || !pDevice->m_pDevice_Basic)
        return ArgsLine("hubl_chdev_start %p args %d", p, n);
    auto* pCollector = new Child_Devices(p->m_pJobHandler_Hubrix, pDevice->m_pDevice_Basic);
    p->m_setChildCollectors.insert(pCollector);
    lua_pushlightuserdata(L, pCollector);
    return 1;
}

int hubl_chdev_append(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 1);
    if (!p || n < 9 || n > 10 || !pDevice)
        return ArgsLine("hubl_chdev_append %p args %d", p, n);
    Child_Devices* pCollector = Collector(L, p, 2);
    if (!pCollector)
    {
        Log()->Write(1, "hubl_chdev_append %p no child", Ptr(p));
        return 0;
    }
    const OptText sID = Text(L, 3), sDescription = Text(L, 4), sDeviceType = Text(L, 5), sDeviceFile = Text(L, 6),
                  sImplFile = Text(L, 7), sParameters = Text(L, 8);
    const bool bEmbedded = IsTrue(L, 9);
    const bool bInvisible = IsTrue(L, 10);
    pCollector->AddChild("", CStr(sID), CStr(sDescription), "", CStr(sDeviceType), CStr(sDeviceFile), nullptr,
                         CStr(sImplFile), CStr(sParameters), 0, bEmbedded, bInvisible);
    return 0;
}

int hubl_chdev_sync(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 1);
    if (!p || n != 2 || !pDevice)
        return ArgsLine("hubl_chdev_sync %p args %d", p, n);
    Child_Devices* pCollector = Collector(L, p, 2);
    if (!pCollector)
    {
        Log()->Write(1, "hubl_chdev_sync %p no child", Ptr(p));
        return 0;
    }
    // Out of the list first: Lua must not use the collector after this call.
    p->m_setChildCollectors.erase(pCollector);
    std::unique_ptr<Child_Devices> collector(pCollector);
    collector->Synchronize(true);
    return 0;
}

// ---- io ----

IOPort* PortOf(Device_Hubrix* pDevice)
{
    return pDevice ? pDevice->m_pIOPort : nullptr;
}

int hubl_io_open(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 1);
    if (!p || n != 3)
        return ArgsLine("hubl_iop_open %p args %d", p, n);
    const OptText sHost = Text(L, 2);
    const int iPort = Int(L, 3);
    if (!pDevice || !sHost || iPort == 0)
        return ArgsLine("hubl_iop_open %p args %d bad device/ip/port", p, n);
    pDevice->StartIOPort(DeviceNum(pDevice), sHost->c_str(), iPort);
    return 0;
}

int hubl_io_intercept(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 1);
    if (!p || n > 1)
        return ArgsLine("hubl_io_intercept %p args %d", p, n);
    Log()->Write(25, "hubl_io_intercept %d", DeviceNum(pDevice));
    lua_settop(L, 0);
    return p->hx_iop_intercept_incoming(pDevice);
}

int hubl_io_write(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 2);
    if (!p || n < 1 || n > 2)
        return ArgsLine("hubl_io_write %p args %d", p, n);
    const OptText sData = Text(L, 1);
    const int iSize = sData ? int(sData->size()) : 0;
    IOPort* pPort = PortOf(pDevice);
    if (pPort && iSize > 0)
    {
        Log()->Write(25, "hubl_io_write %d size: %d", DeviceNum(pDevice), iSize);
        char* pCopy = static_cast<char*>(malloc(size_t(iSize) + 1));
        if (!pCopy)
            return 0;
        memcpy(pCopy, sData->data(), size_t(iSize));
        pCopy[iSize] = 0;
        const bool bResult = pPort->Send(&pCopy, iSize);
        free(pCopy);
        Log()->Write(25, "hubl_io_write %d result: %d", DeviceNum(pDevice), bResult ? 1 : 0);
        lua_pushboolean(L, bResult);
        return 1;
    }
    Log()->Write(1, "hubl_io_write NULL port %p size %d", Ptr(pPort), iSize);
    // A device that writes without a port is cut off from its equipment: it is marked failed once,
    // until its failure is cleared. An empty write to a port that exists is only logged.
    Device_Interface* pLuaSide = pDevice ? pDevice->m_pDevice_Interface : nullptr;
    if (!pPort && pDevice && pDevice->m_pDevice_Basic && !pDevice->m_pDevice_Basic->m_pDevice_Basic_Parent &&
        pLuaSide && !pLuaSide->m_bCommFailure)
    {
        pLuaSide->m_bCommFailure = true;
        pDevice->m_pDevice_Basic->m_iLastContactFailed_set(1, "hubl_io", false);
        pDevice->m_pDevice_Basic->AddMessage(new System_Message(2, "Missing port", 0, "Serial Port"), nullptr);
    }
    return 0;
}

int hubl_io_read(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 2);
    if (!p || n > 2)
        return ArgsLine("hx_io_read %p args %d", p, n);
    const int iTimeout = n >= 1 ? Int(L, 1) : 10;
    IOPort* pPort = PortOf(pDevice);
    if (!pPort)
    {
        Log()->Write(1, "hx_io_read NULL port %p", Ptr(pDevice));
        return 0;
    }
    Log()->Write(25, "hx_io_read starting");
    KolderDataBlock block;
    bool bResult = false;
    {
        // After io.intercept this is a second hold of the same (recursive) lock; without it, the
        // read takes the lock for its wait, so the hand-over is still made under the lock.
        KolderLock lock(&pPort->m_ThreadMutex, __FILE__, __LINE__);
        bResult = pPort->GetIncomingData(&block, iTimeout, &pPort->m_ThreadCond, &pPort->m_ThreadMutex);
    }
    Log()->Write(25, "hx_io_read result %d bytes %d", bResult ? 1 : 0, block.m_iSize);
    if (!bResult || !block.m_pData)
    {
        free(block.m_pData);
        return 0;
    }
    lua_pushlstring(L, block.m_pData, size_t(block.m_iSize));
    free(block.m_pData);
    return 1;
}

int hubl_io_is_connected(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 1);
    IOPort* pPort = PortOf(pDevice);
    if (p && n == 1 && pPort && pPort->m_ucConnectState == IOPort::kConnected)
    {
        lua_pushboolean(L, 1);
        return 1;
    }
    Log()->Write(1, "hx_io_connected %p args %d %p", Ptr(p), n, Ptr(pDevice));
    lua_pushboolean(L, 0);
    return 1;
}

// ---- job ----

// The Lua job at iIndex when the engine's job handler still holds it (queued, or done and not yet
// purged); null otherwise. A job found there is not freed for minutes, so it can be used after the
// handler's lock is given back.
Lua_Job* JobArgument(lua_State* L, LuaInterface* p, int iIndex)
{
    JobHandler_Hubrix* pEngine = p->m_pJobHandler_Hubrix;
    if (!pEngine || lua_type(L, iIndex) != LUA_TLIGHTUSERDATA)
        return nullptr;
    void* pGiven = lua_touserdata(L, iIndex);
    KolderLock lock(&pEngine->m_ThreadMutex, __FILE__, __LINE__);
    nsJobHandler::Job* pFound = nullptr;
    for (nsJobHandler::Job* pJob : pEngine->m_listJob)
        if (pJob == pGiven)
            pFound = pJob;
    for (auto& entry : pEngine->m_listJob_Delete)
        if (entry.second == pGiven)
            pFound = entry.second;
    if (!pFound || pFound->GetType() != "Lua_Job")
        return nullptr;
    return static_cast<Lua_Job*>(pFound);
}

int hubl_job_set(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n != 3)
        return ArgsLine("hubl_job_set %p args %d", p, n);
    Lua_Job* pJob = JobArgument(L, p, 1);
    const OptText sName = Text(L, 2), sValue = Text(L, 3);
    if (!pJob || !sName || !sValue)
        return ArgsLine("hubl_job_set %p args %d", p, n);
    char* sCopy = strdup(sValue->c_str());
    if (pJob->m_hxc_Settings.Assign(sCopy, -1, sName->c_str(), false, -1) < 0)
        free(sCopy);
    int iCount = 0;
    {
        KolderLock lock(&p->m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        iCount = pJob->m_hxc_Settings.m_iCount;
    }
    Log()->Write(25, "hubl_job_set job %d count %d %s=%s", pJob->m_iJobID, iCount, sName->c_str(), sValue->c_str());
    return 0;
}

int hubl_job_setting(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n != 2)
        return ArgsLine("hubl_job_setting %p args %d", p, n);
    Lua_Job* pJob = JobArgument(L, p, 1);
    const OptText sName = Text(L, 2);
    if (!pJob || !sName)
        return ArgsLine("hubl_job_setting %p args %d", p, n);
    OptText sValue;
    int iCount = 0;
    {
        KolderLock lock(&p->m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        hxc& settings = pJob->m_hxc_Settings;
        iCount = settings.m_iCount;
        for (int i = 0; i < settings.m_iCount && !sValue; ++i)
            if (settings.m_pPointers[i] && settings.m_pszNames[i] && *sName == settings.m_pszNames[i])
                sValue = static_cast<const char*>(settings.m_pPointers[i]);
    }
    Log()->Write(25, "hubl_job_setting job %d count %d %s=%s", pJob->m_iJobID, iCount, sName->c_str(),
                 sValue ? sValue->c_str() : "(null)");
    if (!sValue)
        return 0;
    lua_pushlstring(L, sValue->data(), sValue->size());
    return 1;
}

int hubl_job_status(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 2);
    if (!p || n != 2 || !pDevice || !pDevice->m_pDevice_Basic || !p->m_pJobHandler_Hubrix)
        return ArgsLine("hubl_job_status interface %p args %d", p, n);
    const int iJobID = Int(L, 1);
    // What the job holds is read under its handler's lock: the purge may delete it right after.
    int iStatus = 0;
    std::string sNotes;
    const bool bFound = p->m_pJobHandler_Hubrix->FindJob(pDevice->m_pDevice_Basic, iJobID, [&](nsJobHandler::Job* pJob) {
        if (!pJob)
            return;
        iStatus = int(pJob->m_eJobStatus.load());
        sNotes = pJob->m_sNotes_get();
    });
    if (!bFound)
    {
        lua_pushnumber(L, -1);
        return 1;
    }
    lua_pushnumber(L, iStatus);
    lua_pushlstring(L, sNotes.data(), sNotes.size());
    return 2;
}

// ---- xj ----

int hubl_xj_xml_node_text(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n != 3)
        return ArgsLine("hubl_xj_xml_node_text interface %p args %d", p, n);
    const OptText sFirst = Text(L, 1);
    Log()->Write(1, "LuaInterface::hx_GetXmlNodeText unknown %s", sFirst ? sFirst->c_str() : "(null)");
    return 0;
}

// ---- inet ----

int hubl_inet_wget(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n < 1 || n > 4)
        return ArgsLine("hubl_inet_wget interface %p args %d", p, n);
    const OptText sUrl = Text(L, 1);
    const int iTimeout = lua_type(L, 2) == LUA_TNUMBER ? Int(L, 2) : -1;
    const OptText sUser = String(L, 3), sPassword = String(L, 4);
    int iCode = 0;
    std::string sBody;
    bool bGot = false;
    if (sUrl)
    {
        // Only http and https URLs are fetched; anything else fails in the fetch itself.
        unsigned int iSize = 0;
        char* pBody = FileUtils::ReadURL(*sUrl, iSize, false, sUser ? *sUser : "", sPassword ? *sPassword : "",
                                         iTimeout, 0, &iCode);
        if (pBody && iSize > 0)
        {
            sBody.assign(pBody, iSize);
            bGot = true;
        }
        free(pBody);
    }
    lua_pushnumber(L, bGot ? 0 : -1);
    lua_pushlstring(L, sBody.data(), sBody.size());
    lua_pushnumber(L, iCode);
    return 3;
}

const luaL_Reg g_hubl_ir[] = {
    {"pronto_to_gc100", hubl_ir_pronto_to_gc100},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_chdev[] = {
    {"start", hubl_chdev_start},
    {"append", hubl_chdev_append},
    {"sync", hubl_chdev_sync},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_io[] = {
    {"open", hubl_io_open},
    {"intercept", hubl_io_intercept},
    {"write", hubl_io_write},
    {"read", hubl_io_read},
    {"is_connected", hubl_io_is_connected},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_job[] = {
    {"set", hubl_job_set},
    {"setting", hubl_job_setting},
    {"status", hubl_job_status},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_xj[] = {
    {"xml_node_text", hubl_xj_xml_node_text},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_inet[] = {
    {"wget", hubl_inet_wget},
    {nullptr, nullptr}};

}  // namespace

const HublSubTable g_hubl_SubTables[] = {
    {"ir", g_hubl_ir},
    {"chdev", g_hubl_chdev},
    {"io", g_hubl_io},
    {"job", g_hubl_job},
    {"xj", g_hubl_xj},
    {"inet", g_hubl_inet},
    {nullptr, nullptr}};
}  // namespace HX
