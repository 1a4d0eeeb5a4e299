// Plug-ins: the installed-plug-in records, the requests to the plug-in server, and installing,
// updating, deleting and converting plug-ins.
//
// A record lives in the user data's "InstalledPlugins2"; m_hxc_Plugins keeps one json-c reference
// of each installed record, so a record replaced meanwhile never leaves the list on freed memory.
// Every change of the document and of the list is made under "Variable"; requests to the server
// are made without it.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/PluginServer.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "USB_UIRT/IrServiceIds.h"

namespace HX
{
namespace
{
// The plug-ins every controller has, each optionally pinned to a version.
const char* const kAutoInstallList = "6196:34061,8840";

using HX::SceneJson::Member;

// A whole decimal number (an optional sign and digits, nothing else); anything else is "missing".
bool ParseNumber(const char* s, int& iValue)
{
    if (!s || !*s)
        return false;
    char* pEnd = nullptr;
    long l = strtol(s, &pEnd, 10);
    if (*pEnd || l < -2147483647L || l > 2147483647L)
        return false;
    iValue = int(l);
    return true;
}

// The plug-in list is about to change: it must be reported to the maker's servers again.
void MarkPluginsUnsynced(UserData* pUserData)
{
    if (!pUserData)
        return;
    pUserData->SetTag("PluginsSynced", "0", false);
    pUserData->SetTag("PluginsSyncedBrulo", "0", false);
}
}  // namespace

bool JobHandler_Hubrix::DownloadPlugin(int iPlugin, const char* sVersion, json_object** ppRecord, bool bForce)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const bool bVersion = sVersion && *sVersion;
    std::string sQuery = "/get_plugin_json2.php?plugin=" + std::to_string(iPlugin);
    if (bVersion)
        sQuery += "&version=" + StringUtils::URLEncode(sVersion);
    sQuery += "&ap=" + std::to_string(m_iPK_AccessPoint);
    // The hardware key travels in the query; what is logged shows "***" for it.
    const std::string sKeyPart = "&HW_Key=" + StringUtils::URLEncode(m_sHW_Key);
    std::string sDevices;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pArray = PluginServer::InstalledPlugins(m_pUserData, true);
        if (!pArray)
            return false;
        if (GetArrayWithId(pArray, iPlugin, nullptr) && !bForce)
        {
            pLog->Write(2, "JobHandler_Hubrix::DownloadPlugin iPlugin: %d already installed", iPlugin);
            return true;
        }
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (pDevice && !pDevice->m_bDeleted && pDevice->m_iPlugin_Num == iPlugin)
                sDevices += "&D_" + std::to_string(pDevice->m_iDevice_Num) + "=" + StringUtils::URLEncode(pDevice->m_sID);
        }
    }

    unsigned iSize = 0;
    char* pBuffer = PluginServer::Request(this, sQuery + sKeyPart + sDevices, sQuery + "&HW_Key=***" + sDevices,
                                          iSize, -1);
    pLog->Write(35, "JobHandler_Hubrix::DownloadPlugin iPlugin: %d buffer: %s", iPlugin, pBuffer ? pBuffer : "null");
    if (!pBuffer)
    {
        pLog->Write(PluginServerLevel(), "JobHandler_Hubrix::DownloadPlugin iPlugin: %d buffer: null", iPlugin);
        return false;
    }
    json_tokener_error eError = json_tokener_success;
    json_object* pNew = json_tokener_parse_verbose(pBuffer, &eError);
    free(pBuffer);
    if (!json_object_is_type(pNew, json_type_object))
    {
        pLog->Write(1, "JobHandler_Hubrix::DownloadPlugin %d failed to convert error %d: %s", iPlugin, int(eError),
                    json_tokener_error_desc(eError));
        json_object_put(pNew);
        return false;
    }

    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    json_object* pArray = PluginServer::InstalledPlugins(m_pUserData, true);
    if (!pArray)
    {
        json_object_put(pNew);
        return false;
    }
    int iIndex = -1;
    json_object* pOld = GetArrayWithId(pArray, iPlugin, &iIndex);
    json_object_object_add(pNew, "id", json_object_new_int(iPlugin));
    if (bVersion)
        json_object_object_add(pNew, "TargetVersion", json_object_new_string(sVersion));
    if (pOld)
    {
        json_object_object_add(pNew, "OldVersion",
                               json_object_new_string(PluginServer::Text(pOld, "Version").c_str()));
        json_object* pStamp = Member(pOld, "timestamp");
        json_object_object_add(pNew, "OldTimestamp", json_object_new_int64(pStamp ? json_object_get_int64(pStamp) : 0));
    }
    json_object_object_add(pNew, "timestamp", json_object_new_int64(int64_t(KolderClock::Now())));
    // The server's record goes into the document whole: it keeps the document's rules, and a
    // refused one leaves the installed record (or none) as it was.
    if (m_pUserData->AdmitJson("JobHandler_Hubrix::DownloadPlugin", pNew, pOld))
    {
        json_object_put(pNew);
        return false;
    }
    if (pOld)
        json_object_array_put_idx(pArray, size_t(iIndex), pNew);  // releases the old record
    else
        json_object_array_add(pArray, pNew);
    if (ppRecord)
        *ppRecord = pNew;

    int iSlot = -1;
    m_hxc_Plugins.GetInt(iPlugin, &iSlot);
    if (iSlot >= 0 && m_hxc_Plugins.m_pPointers[iSlot])
    {
        const std::string sTitle = PluginServer::Text(pNew, "Title");
        json_object_put(static_cast<json_object*>(
            m_hxc_Plugins.UpdateSlot(iSlot, json_object_get(pNew), iPlugin, sTitle.c_str(), 0)));
    }

    // The local copies of the files go, so that the next start finds them missing and fetches
    // the new version.
    json_object* pFiles = Member(pNew, "Files");
    const size_t iFiles = json_object_is_type(pFiles, json_type_array) ? json_object_array_length(pFiles) : 0;
    for (size_t i = 0; i < iFiles; ++i)
    {
        json_object* pFile = json_object_array_get_idx(pFiles, i);
        if (PluginServer::LocalName(pFile).empty())
            continue;
        std::string sPath;
        if (!PluginServer::RelativePath(pFile, sPath))
        {
            pLog->Write(1, "JobHandler_Hubrix::DownloadPlugin %d refuses the file path %s", iPlugin, sPath.c_str());
            continue;
        }
        const std::string sFull = std::string(PluginServer::kDownloadFolder) + sPath;
        FileUtils::DelFile(sFull);
        FileUtils::DelFile(sFull + ".lzo");
    }
    m_pUserData->DataIsDirty("DownloadPlugin", false);
    return true;
}

bool JobHandler_Hubrix::InstallPlugin(int iPlugin, const char* sVersion, const char* sVariables)
{
    bool bListed = false;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        bListed = m_hxc_Plugins.GetInt(iPlugin) != nullptr;
    }
    json_object* pRecord = nullptr;
    if (!DownloadPlugin(iPlugin, sVersion, &pRecord, true) || !pRecord)
        return false;
    if (!bListed)
        ListNewPlugin(iPlugin, sVariables, nullptr);
    m_pUserData->CommitToDatabase(false, false);
    return true;
}

bool JobHandler_Hubrix::ListNewPlugin(int iPlugin, const char* sVariables, const char* sDeviceFile)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    // Found again under the lock: another thread may have replaced it meanwhile.
    json_object* pRecord = GetArrayWithId(PluginServer::InstalledPlugins(m_pUserData, false), iPlugin, nullptr);
    if (!pRecord || m_hxc_Plugins.GetInt(iPlugin))
        return false;
    m_hxc_Plugins.Assign(json_object_get(pRecord), iPlugin, PluginServer::Text(pRecord, "Title").c_str(), false, 0);
    AddDevicesForPlugin(pRecord, sVariables, sDeviceFile);
    return true;
}

bool JobHandler_Hubrix::AddDevicesForPlugin(json_object* pRecord, const char* sVariables, const char* sDeviceFile)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    json_object* pId = Member(pRecord, "id");
    json_object* pDevices = Member(pRecord, "Devices");
    if (!pId || !json_object_is_type(pDevices, json_type_array) || !m_pUserData)
        return false;
    const int iPlugin = json_object_get_int(pId);
    // An empty device file names no device: it would match every entry over zero characters.
    const bool bSkipFile = sDeviceFile && *sDeviceFile;
    const size_t iCount = json_object_array_length(pDevices);
    for (size_t i = 0; i < iCount; ++i)
    {
        json_object* pEntry = json_object_array_get_idx(pDevices, i);
        const std::string sFile = PluginServer::Text(pEntry, "DeviceFileName");
        const std::string sType = PluginServer::Text(pEntry, "DeviceType");
        if (sFile.empty() || sType.empty())
            continue;
        if (bSkipFile && strncmp(sDeviceFile, sFile.c_str(), std::min(strlen(sDeviceFile), sFile.size())) == 0)
            continue;
        Device_Basic* pDevice = m_pUserData->CreateDevice(sType.c_str(), nullptr, nullptr, sFile.c_str(), nullptr,
                                                          nullptr, nullptr, nullptr, 0, 0, iPlugin, sVariables, 0);
        json_object* pInvisible = Member(pEntry, "Invisible");
        if (pDevice && pInvisible && json_object_get_int(pInvisible) == 1 && !pDevice->m_bInvisible)
        {
            pDevice->m_bInvisible = true;
            m_pUserData->SetDeviceAttributeInDB(pDevice, "invisible", "1");
        }
        LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::AddDevicesForPlugin created device %d for plugin %d",
                                            pDevice ? pDevice->m_iDevice_Num : -1, iPlugin);
    }
    return true;
}

bool JobHandler_Hubrix::CheckIfPluginExist(int iPlugin, const char* sVersion)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    json_object* pRecord = GetArrayWithId(PluginServer::InstalledPlugins(m_pUserData, false), iPlugin, nullptr);
    if (!pRecord)
        return false;
    const std::string sActual = PluginServer::Text(pRecord, "Version");
    if (sVersion && *sVersion)
    {
        if (sActual == sVersion)
        {
            pLog->Write(10, "JobHandler_Hubrix::CheckIfPluginExist iPlugin %d exists with the same version: %s", iPlugin,
                        sVersion);
            return true;
        }
        const int iActual = atoi(sActual.c_str());
        const int iRequired = atoi(sVersion);
        if (iActual < iRequired)
        {
            pLog->Write(2,
                        "JobHandler_Hubrix::CheckIfPluginExist iPlugin %d exists but with different version. actual: %d, "
                        "required: %d",
                        iPlugin, iActual, iRequired);
            return false;
        }
        pLog->Write(10,
                    "JobHandler_Hubrix::CheckIfPluginExist iPlugin %d exists but the required version is older. actual: "
                    "%d, required: %d",
                    iPlugin, iActual, iRequired);
        return true;
    }
    const std::string sTarget = PluginServer::Text(pRecord, "TargetVersion");
    if (!sTarget.empty())
    {
        pLog->Write(2, "JobHandler_Hubrix::CheckIfPluginExist iPlugin %d exists but removing target version: %s, actual: %s",
                    iPlugin, sTarget.c_str(), sActual.c_str());
        json_object_object_del(pRecord, "TargetVersion");
        // Kept with the next write, so the plug-in stays free of its pin after a restart.
        m_pUserData->DataIsDirty("CheckIfPluginExist", false);
    }
    return true;
}

bool JobHandler_Hubrix::DeletePlugin(int iPlugin)
{
    MarkPluginsUnsynced(m_pUserData);
    if (iPlugin == 0 || !m_pUserData)
        return false;
    {
        // Deleting a device takes the job mutex, which comes before "Variable".
        KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pArray = PluginServer::InstalledPlugins(m_pUserData, false);
        if (!GetArrayWithId(pArray, iPlugin, nullptr))
            return false;
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (pDevice && !pDevice->m_bDeleted && pDevice->m_iPlugin_Num == iPlugin)
                pDevice->Delete(false);
        }
        // The array keeps its length: the records become null, which every reader skips.
        const size_t iCount = json_object_array_length(pArray);
        for (size_t i = 0; i < iCount; ++i)
        {
            json_object* pId = Member(json_object_array_get_idx(pArray, i), "id");
            if (json_object_is_type(pId, json_type_int) && json_object_get_int(pId) == iPlugin)
                json_object_array_put_idx(pArray, i, nullptr);
        }
        for (int i = 0; i < m_hxc_Plugins.m_iCount; ++i)
            if (m_hxc_Plugins.m_pPointers[i] && m_hxc_Plugins.m_piKeys[i] == iPlugin)
                json_object_put(static_cast<json_object*>(m_hxc_Plugins.RemoveSlot(i)));
    }
    m_pUserData->CommitToDatabase(false, false);
    Reload("Removed Plugin", true);
    return true;
}

bool JobHandler_Hubrix::GetPluginVersionJson(json_object* pRecord, int& iVersion)
{
    json_object* pVersion = Member(pRecord, "Version");
    if (!pVersion)
        return false;
    iVersion = json_object_get_int(pVersion);
    return iVersion != 0;
}

bool JobHandler_Hubrix::GetRemoteVersionJson(json_object* pScene, int& iVersion)
{
    json_object* pVersion = Member(Member(pScene, "Remote"), "Version");
    if (!pVersion)
        return false;
    const char* s = json_object_get_string(pVersion);
    iVersion = s ? atoi(s) : 0;
    return true;
}

bool JobHandler_Hubrix::GetPluginVersionOnline(int iPlugin, int& iVersion)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // The platform file was read when the user data was loaded.
    std::string sPlatform, sFirmware;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (m_pUserData)
        {
            sPlatform = m_pUserData->m_sPlatform;
            sFirmware = m_pUserData->m_sBuildVersion;
        }
    }
    StringUtils::TrimSpaces(sPlatform);
    const std::string sQuery = "/get_plugin_version2.php?plugin=" + std::to_string(iPlugin) +
                               "&accesspoint=" + std::to_string(m_iPK_AccessPoint) +
                               "&platform=" + StringUtils::URLEncode(sPlatform) +
                               "&firmware=" + StringUtils::URLEncode(sFirmware) + "&oem=1";
    unsigned iSize = 0;
    char* pBuffer = PluginServer::Request(this, sQuery, sQuery, iSize, -1);
    if (!pBuffer || !iSize)
    {
        free(pBuffer);
        pLog->Write(1, "JobHandler_Hubrix::GetPluginVersionOnline iPlugin: %d buffer empty", iPlugin);
        return false;
    }
    json_object* pAnswer = json_tokener_parse(pBuffer);
    free(pBuffer);
    json_object* pVersion = Member(pAnswer, "FK_Version_Release");
    if (!pVersion)
    {
        pLog->Write(1, "JobHandler_Hubrix::GetPluginVersionOnline failed to convert %d", iPlugin);
        json_object_put(pAnswer);
        return false;
    }
    iVersion = json_object_get_int(pVersion);
    json_object_put(pAnswer);
    return iVersion != 0;
}

bool JobHandler_Hubrix::GetRemoteVersionOnline(int iRemote, int& iVersion)
{
    const std::string sQuery = "/get_remote_version.php?PK_Remote=" + std::to_string(iRemote);
    unsigned iSize = 0;
    char* pBuffer = PluginServer::Request(this, sQuery, sQuery, iSize, -1);
    if (!pBuffer)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::GetRemoteVersionOnline remote: %d", iRemote);
        return false;
    }
    iVersion = atoi(pBuffer);
    free(pBuffer);
    return true;
}

int JobHandler_Hubrix::REQ_UpdatePlugin(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                        char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    const char* sPlugin = pParameters ? static_cast<const char*>(pParameters->GetString("Plugin")) : nullptr;
    int iPlugin = 0;
    if (ParseNumber(sPlugin, iPlugin) && iPlugin != 0 && DownloadPlugin(iPlugin, nullptr, nullptr, true))
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
        if (m_pAlarmManager)
            m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_DELAYED_RELOAD, const_cast<char*>("UpdatePlugin"), false,
                                              false);
    }
    else
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "BAD_PLUGIN", "text");
    return 1;
}

void JobHandler_Hubrix::CreatePlugin(UPnPActionWrapper* pWrapper)
{
    MarkPluginsUnsynced(m_pUserData);
    int iPlugin = 0;
    const bool bNumber = ParseNumber(pWrapper->m_Variable_Find("PluginNum", false), iPlugin);
    const char* sVersion = pWrapper->m_Variable_Find("Version", false);
    if (sVersion && !*sVersion)
        sVersion = nullptr;
    const char* sVariables = pWrapper->m_Variable_Find("StateVariables", false);
    if (bNumber && iPlugin != 0 && InstallPlugin(iPlugin, sVersion, sVariables))
    {
        Reload("New Plugin", true);
        return;
    }
    const int iCodeset = bNumber ? Scene::ConvertPluginToCodeset(iPlugin) : 0;
    if (iCodeset && m_pUserData)
    {
        Device_Basic* pDevice =
            m_pUserData->CreateDevice("urn:schemas-domovia-com:device:IrDevice:1", nullptr, "IR Device",
                                      "D_IrDevice1.xml", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0);
        if (pDevice)
        {
            pDevice->SetVariable(kIrDevice, "Codeset", std::to_string(iCodeset).c_str());
            pDevice->SetVariable(kIrDevice, "Remote", "1");
            m_pUserData->CommitToDatabase(false, false);
            Reload("New IR Plugin", true);
            return;
        }
    }
    SetError(pWrapper, ACTION_BAD_REQUEST, "Failed to retrieve plugins");
}

void JobHandler_Hubrix::DeletePlugin(UPnPActionWrapper* pWrapper)
{
    int iPlugin = 0;
    if (!ParseNumber(pWrapper->m_Variable_Find("PluginNum", false), iPlugin) || !DeletePlugin(iPlugin))
        SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid plugin");
}

void JobHandler_Hubrix::CreatePluginDevice(UPnPActionWrapper* pWrapper)
{
    int iPlugin = 0;
    if (!ParseNumber(pWrapper->m_Variable_Find("PluginNum", false), iPlugin))
    {
        SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid plugin");
        return;
    }
    if (iPlugin != 0)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pRecord = GetArrayWithId(PluginServer::InstalledPlugins(m_pUserData, false), iPlugin, nullptr);
        if (pRecord)
            AddDevicesForPlugin(pRecord, pWrapper->m_Variable_Find("StateVariables", false), nullptr);
    }
    Reload("Created device for plugin", true);
}

void JobHandler_Hubrix::AutoInstallPlugins()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(10, "JobHandler_Hubrix::AutoInstallPlugins starting %s", kAutoInstallList);
    std::map<int, std::string> mapPlugins;
    for (const std::string& sEntry : StringUtils::Split(kAutoInstallList, ","))
    {
        const size_t iColon = sEntry.find(':');
        const std::string sNumber = sEntry.substr(0, iColon);
        const int iPlugin = atoi(sNumber.c_str());
        if (iPlugin == 0)
        {
            pLog->Write(1, "JobHandler_Hubrix::AutoInstallPlugins error in plugin number %s (%s)", sNumber.c_str(),
                        kAutoInstallList);
            continue;
        }
        mapPlugins[iPlugin] = iColon == std::string::npos ? "" : sEntry.substr(iColon + 1);
    }

    m_bReloadCriticalOnly_set(true);
    int iInstalled = 0;
    for (const auto& entry : mapPlugins)
    {
        const char* sVersion = entry.second.empty() ? nullptr : entry.second.c_str();
        if (!CheckIfPluginExist(entry.first, sVersion))
        {
            if (InstallPlugin(entry.first, sVersion, nullptr))
            {
                pLog->Write(10, "JobHandler_Hubrix::AutoInstallPlugins plugin %d:%s installed", entry.first,
                            entry.second.c_str());
                ++iInstalled;
            }
            else
                pLog->Write(PluginServerLevel(), "JobHandler_Hubrix::AutoInstallPlugins Error installing plugin %d:%s",
                            entry.first,
                            entry.second.c_str());
        }
        else
            pLog->Write(10, "JobHandler_Hubrix::AutoInstallPlugins plugin %d:%s is already installed", entry.first,
                        entry.second.c_str());
    }
    pLog->Write(10, "JobHandler_Hubrix::AutoInstallPlugins installed %d plugins", iInstalled);
    m_bReloadCriticalOnly_set(false);
    if (iInstalled)
        Reload("New Plugins", true);
}

void JobHandler_Hubrix::ConvertLumo4Plugins()
{
    if (!m_pUserData)
        return;
    std::vector<int> vectDownload;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            const int iCodeset = pDevice ? Scene::ConvertPluginToCodeset(pDevice->m_iPlugin_Num) : 0;
            if (!iCodeset || pDevice->m_bDeleted)
                continue;
            pDevice->m_iPlugin_Num_set(0, true);
            pDevice->SetVariable(kIrDevice, "Codeset", std::to_string(iCodeset).c_str());
            pDevice->SetVariable(kIrDevice, "Remote", "1");
            pDevice->m_sUpnpDevFilename_set("D_IrDevice1.xml", true);
            pDevice->m_sUpnpImplFilename_set("", true);
        }
        json_object* pOld = Member(m_pUserData->m_pJson_Root, "InstalledPlugins");
        const size_t iCount = json_object_is_type(pOld, json_type_array) ? json_object_array_length(pOld) : 0;
        for (size_t i = 0; i < iCount; ++i)
        {
            json_object* pId = Member(json_object_array_get_idx(pOld, i), "id");
            const int iPlugin = pId ? json_object_get_int(pId) : 0;
            if (iPlugin && !Scene::ConvertPluginToCodeset(iPlugin))
                vectDownload.push_back(iPlugin);
        }
    }
    for (int iPlugin : vectDownload)
        if (!DownloadPlugin(iPlugin, nullptr, nullptr, true))
            LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::ConvertLumo4Plugins DownloadPlugin %d", iPlugin);
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    if (m_pUserData->m_pJson_Root)
        json_object_object_del(m_pUserData->m_pJson_Root, "InstalledPlugins");
    m_pUserData->DataIsDirty("ConvertLumo4Plugins", false);
}
}  // namespace HX
