// The engine's side of the Lua host: creating the interfaces, and the request handlers and job
// watches that plug-in Lua registers.
#include "Engine/JobHandler_Hubrix.h"

#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Insteon/Insteon.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "Lua/LuaInterface.h"
#include "StringUtils.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
using HX::SceneJson::Member;

// Reads a plug-in Lua file from the download folder, then the built-in one (each also as ".lzo").
// A name with a folder or ".." is never read: it counts as missing. sBuiltinPath gets the
// built-in path for the messages.
bool ReadLuaFile(const char* sName, std::string& sText, std::string& sBuiltinPath)
{
    uint32_t iSize = 0;
    char* pText = Device_Hubrix::ReadDeviceFile(sName ? sName : "", sBuiltinPath, iSize);
    if (!pText)
        return false;
    sText.assign(pText, iSize);
    free(pText);
    return true;
}
}  // namespace

bool JobHandler_Hubrix::CreateLuaInterfaces()
{
    auto* pLog = LoggerWrapper::GetInstance();

    // 1. Each device's I/O link, and the Lua state of each top-level device.
    for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
    {
        auto* pDevice_Hubrix = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
        Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
        if (!pDevice)
            continue;
        const int iIODevice = pDevice->GetVariable_int(kHaDevice, "IODevice", 0);
        if (iIODevice)
            pDevice->m_pIODevice = m_pUserData ? m_pUserData->m_hxc_Device_Basic_Find(iIODevice) : nullptr;
        if (!pDevice->m_pDevice_Basic_Parent && pDevice_Hubrix->m_pDevice_Interface)
            pDevice_Hubrix->m_pDevice_Interface->CreateLuaInterface();
    }

    // 2. Every state holds its code now: the parsed implementation documents are not needed again.
    for (int i = 0; i < m_hxc_HxImplementation.m_iCount; ++i)
        if (auto* pImplementation = static_cast<HxImplementation*>(m_hxc_HxImplementation.m_pPointers[i]))
            pImplementation->FreeDocs();

    // 3. The names the installed plug-ins load, so that an extra file does not load them twice.
    std::set<std::string> setLoaded;
    json_object* pRoot = m_pUserData ? m_pUserData->m_pJson_Root : nullptr;

    // 4. One state per installed plug-in that brings plug-in-wide Lua files.
    json_object* pPlugins = Member(pRoot, "InstalledPlugins2");
    if (!pPlugins && pRoot && json_object_is_type(pRoot, json_type_object))
    {
        pPlugins = json_object_new_array();
        json_object_object_add(pRoot, "InstalledPlugins2", pPlugins);
    }
    const size_t iPlugins = pPlugins && json_object_is_type(pPlugins, json_type_array) ? json_object_array_length(pPlugins) : 0;
    for (size_t i = 0; i < iPlugins; ++i)
    {
        json_object* pPlugin = json_object_array_get_idx(pPlugins, i);
        json_object* pId = Member(pPlugin, "id");
        json_object* pFiles = Member(pPlugin, "Lua");
        if (!pId || !pFiles || !json_object_is_type(pFiles, json_type_array))
            continue;
        const int iId = json_object_get_int(pId);
        json_object* pTitle = Member(pPlugin, "Title");
        const std::string sName = pTitle ? json_object_get_string(pTitle) : "Plugin " + std::to_string(iId);

        std::string sCode;
        bool bFailed = false;
        for (size_t j = 0, n = json_object_array_length(pFiles); j < n; ++j)
        {
            json_object* pFileName = Member(json_object_array_get_idx(pFiles, j), "FileName");
            if (!pFileName)
                continue;
            const char* sFile = json_object_get_string(pFileName);
            pLog->Write(25, "JobHandler_Hubrix::CreateLuaInterfaces plugin id %d loading %s", iId, sFile);
            setLoaded.insert(sFile);
            std::string sText, sBuiltinPath;
            if (!ReadLuaFile(sFile, sText, sBuiltinPath))
            {
                pLog->Write(1, "JobHandler_Hubrix::CreateLuaInterfaces can't load plugin %s", sBuiltinPath.c_str());
                bFailed = true;
                continue;
            }
            sCode += sText + "\n";
        }
        if (bFailed)
        {
            AddStartupTask("Lua error", 2, sName.c_str());
            continue;
        }
        if (sCode.empty())
            continue;
        auto* pLua = new LuaInterface(this, nullptr, sName.c_str());
        const bool bLoaded = pLua->LoadCode(sCode.c_str());
        pLog->Write(25, "JobHandler_Hubrix::CreateLuaInterfaces plugin %s returned %d", sName.c_str(), int(bLoaded));
        if (bLoaded && m_hxc_LuaInterface_Global.Assign(pLua, -1, sName.c_str(), false, -1) >= 0)
            continue;
        delete pLua;
        AddStartupTask("Lua error", 2, sName.c_str());
    }

    // 5. One state per extra Lua file; an entry that a plug-in loads already is dropped for good.
    json_object* pExtra = Member(pRoot, "ExtraLuaFiles");
    const size_t iExtra = pExtra && json_object_is_type(pExtra, json_type_array) ? json_object_array_length(pExtra) : 0;
    for (size_t i = 0; i < iExtra; ++i)
    {
        json_object* pFile = json_object_array_get_idx(pExtra, i);
        if (!pFile || !json_object_is_type(pFile, json_type_string))
            continue;
        const std::string sFile = json_object_get_string(pFile);
        if (setLoaded.count(sFile))
        {
            pLog->Write(2, "JobHandler_Hubrix::CreateLuaInterfaces Removing old %s", sFile.c_str());
            json_object_array_put_idx(pExtra, i, nullptr);
            continue;
        }
        std::string sText, sBuiltinPath;
        if (!ReadLuaFile(sFile.c_str(), sText, sBuiltinPath))
        {
            pLog->Write(1, "JobHandler_Hubrix::CreateLuaInterfaces can't find: %s", sBuiltinPath.c_str());
            AddStartupTask("Missing plugin", 2, sFile.c_str());
            continue;
        }
        auto* pLua = new LuaInterface(this, nullptr, sFile.c_str());
        const bool bLoaded = pLua->LoadCode(sText.c_str());
        pLog->Write(25, "JobHandler_Hubrix::CreateLuaInterfaces plugin %s returned %d", sBuiltinPath.c_str(),
                    int(bLoaded));
        if (bLoaded && m_hxc_LuaInterface_Global.Assign(pLua, -1, sFile.c_str(), false, -1) >= 0)
            continue;
        AddStartupTask("Lua error", 2, sFile.c_str());
        delete pLua;
    }

    // 6. The user's start-up code runs with the scene and trigger functions.
    json_object* pStartup = Member(pRoot, "StartupCode");
    const char* sStartup = pStartup ? json_object_get_string(pStartup) : nullptr;
    if (sStartup && *sStartup)
    {
        json_object* pEncoded = Member(pRoot, "encoded_lua");
        const std::string sCode =
            pEncoded && json_object_get_int(pEncoded) >= 1 ? StringUtils::Base64Decode(sStartup) : std::string(sStartup);
        m_sGlobalLua_ScenesEvents += sCode;
        pLog->Write(25, "JobHandler_Hubrix::CreateLuaInterfaces startup code:\n%s", sCode.c_str());
    }

    // 7. The global state "scenes" exists even without code: scenes and triggers call into it.
    delete m_pLuaInterface_Global;
    m_pLuaInterface_Global = new LuaInterface(this, nullptr, "scenes");
    if (!m_sGlobalLua_ScenesEvents.empty())
    {
        if (m_pLuaInterface_Global->LoadCode(m_sGlobalLua_ScenesEvents.c_str()))
            pLog->Write(25, "JobHandler_Hubrix::CreateLuaInterfaces created global %p code size %d",
                        static_cast<void*>(m_pLuaInterface_Global), int(m_sGlobalLua_ScenesEvents.size()));
        else
        {
            AddStartupTask("Error in lua for scenes and events", 2, "ERROR");
            pLog->Write(1, "JobHandler_Hubrix::Run cannot start lua with code:\n%s", m_sGlobalLua_ScenesEvents.c_str());
            // Emptied, so that alarm 4 runs no half-loaded chunk.
            m_sGlobalLua_ScenesEvents.clear();
        }
    }

    // 8. The global and plug-in-wide code runs 3 s from now, before the devices' start-up functions.
    m_pAlarmManager->AddRelativeAlarm(3, this, ALARM_GLOBAL_LUA, nullptr, false, true);
    return true;
}

void JobHandler_Hubrix::RegisterHandler(LuaInterface* pLuaInterface, const char* sFunction, const char* sRequestName)
{
    auto* pHandler = new LuaRequestHandler;
    pHandler->m_pLuaInterface = pLuaInterface;
    pHandler->m_sFunction = sFunction ? sFunction : "";
    const std::string sId = std::string("hr_") + (sRequestName ? sRequestName : "");
    // No check for an earlier entry: the dispatcher answers with the first slot of a name.
    if (m_hxc_RequestHandler.Assign(pHandler, -1, sId.c_str(), false, -1) < 0)
        delete pHandler;
}

int JobHandler_Hubrix::RegisterWatch(int iDevice, LuaInterface* pLuaInterface, const char* sFunction)
{
    int iSlot = nsJobHandler::JobHandler::RegisterWatch(iDevice, pLuaInterface, sFunction);
    // The device networks run their own job handlers; Zigbee and Bluetooth jobs are not watched.
    if (nsJobHandler::JobHandler* pZWaveJobs = m_pZWave ? m_pZWave->Jobs() : nullptr)
        pZWaveJobs->RegisterWatch(iDevice, pLuaInterface, sFunction);
    if (nsJobHandler::JobHandler* pInsteonJobs = m_pInsteon ? m_pInsteon->Jobs() : nullptr)
        pInsteonJobs->RegisterWatch(iDevice, pLuaInterface, sFunction);
    return iSlot;
}
}  // namespace HX
