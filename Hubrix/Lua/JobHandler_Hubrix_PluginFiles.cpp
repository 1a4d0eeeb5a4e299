// The plug-in files: the start-up scan that registers the installed plug-ins and their files and
// records what is missing, and the maintenance job (alarm 10) that fetches missing plug-ins and
// files, updates plug-ins and remote layouts, and reloads the engine to use what came.
//
// m_hxc_Files holds a json-c reference of each file entry, so a record replaced by an update
// while the job runs leaves the list valid. A downloaded file is written under a temporary name
// and renamed (FileUtils::WriteBufferIntoFile), so an interrupted transfer never leaves a part
// file that would count as present.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/PluginServer.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
const char* const kTaskTag = "Hubl";
const int kRetrySeconds = 600;
const int kIdleSeconds = 86400;
const int kFileTimeout = 20;

using HX::SceneJson::Member;
}  // namespace

bool JobHandler_Hubrix::HublFileExists(const char* sPath)
{
    if (!sPath || !PluginServer::NoParentComponent(sPath))
        return false;
    const std::string sDownload = std::string(PluginServer::kDownloadFolder) + sPath;
    const std::string sBuiltin = std::string(PluginServer::kBuiltinFolder) + sPath;
    return FileUtils::FileExists(sDownload) || FileUtils::FileExists(sBuiltin) ||
           FileUtils::FileExists(sDownload + ".lzo") || FileUtils::FileExists(sBuiltin + ".lzo");
}

void JobHandler_Hubrix::FetchMissingFiles()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pUserData || !m_pUserData->m_pJson_Root)
        return;
    std::vector<int> vectDependencies;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pArray = PluginServer::InstalledPlugins(m_pUserData, false);
        const size_t iCount = pArray ? json_object_array_length(pArray) : 0;
        for (size_t i = 0; i < iCount; ++i)
        {
            json_object* pRecord = json_object_array_get_idx(pArray, i);
            json_object* pId = Member(pRecord, "id");
            if (!pId)
                continue;  // null elements are deleted plug-ins
            const int iPlugin = json_object_get_int(pId);
            if (m_hxc_Plugins.GetInt(iPlugin))
            {
                pLog->Write(1, "JobHandler_Hubrix::FetchMissingFiles Plugin %d existed twice", iPlugin);
                json_object_array_put_idx(pArray, i, nullptr);
                continue;
            }
            m_hxc_Plugins.Assign(json_object_get(pRecord), iPlugin, PluginServer::Text(pRecord, "Title").c_str(), false,
                                0);
            json_object_object_foreach(pRecord, sKey, pValue)
            {
                if (strcmp(sKey, "Files") == 0)
                    FetchMissingFiles_Files(iPlugin, pValue);
                else if (strcmp(sKey, "static_data") == 0 && json_object_is_type(pValue, json_type_string))
                    FetchMissingPlugin_Static_Data(json_object_get_string(pValue));
            }
        }
        std::set<int> setSeen;
        for (size_t i = 0; i < iCount; ++i)
        {
            json_object* pDependencies = Member(json_object_array_get_idx(pArray, i), "Dependencies");
            const size_t n = json_object_is_type(pDependencies, json_type_array) ? json_object_array_length(pDependencies) : 0;
            for (size_t j = 0; j < n; ++j)
            {
                const int iPlugin = json_object_get_int(json_object_array_get_idx(pDependencies, j));
                if (iPlugin && !m_hxc_Plugins.GetInt(iPlugin) && setSeen.insert(iPlugin).second)
                    vectDependencies.push_back(iPlugin);
            }
        }
    }
    bool bDownloaded = false;
    for (int iPlugin : vectDependencies)
        bDownloaded = DownloadPlugin(iPlugin, nullptr, nullptr, true) || bDownloaded;
    if (bDownloaded)
        Reload("PluginDeps", false);

    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    hxc& devices = m_pUserData->m_hxc_Device_Basic;
    for (int i = 0; i < devices.m_iCount; ++i)
    {
        auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
        if (!pDevice || pDevice->m_bDeleted || !pDevice->m_iPlugin_Num || pDevice->m_pUPnPDevice ||
            m_hxc_Plugins.GetInt(pDevice->m_iPlugin_Num))
            continue;
        pLog->Write(2, "JobHandler_Hubrix::FetchMissingFiles need to download plugin %d", pDevice->m_iPlugin_Num);
        m_iStartupTask_Download = AddStartupTask("Downloading Hubl Plugins", 0, kTaskTag);
        m_sMissingFile_set("plugin");
        return;
    }
    for (int i = 0; i < m_hxc_Files.m_iCount; ++i)
    {
        const char* sName = m_hxc_Files.m_pszNames[i];
        if (!m_hxc_Files.m_pPointers[i] || !sName || HublFileExists(sName))
            continue;
        pLog->Write(2, "JobHandler_Hubrix::FetchMissingFiles need to download %s", sName);
        m_iStartupTask_Download = AddStartupTask("Downloading Hubl Plugins", 0, kTaskTag);
        m_sMissingFile_set(sName);
        m_setFilesToDownload.insert(sName);
    }
}

void JobHandler_Hubrix::FetchMissingFiles_Files(int iPlugin, json_object* pFiles)
{
    if (!json_object_is_type(pFiles, json_type_array) || !m_pUserData)
        return;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const size_t iCount = json_object_array_length(pFiles);
    for (size_t i = 0; i < iCount; ++i)
    {
        json_object* pFile = json_object_array_get_idx(pFiles, i);
        const std::string sName = PluginServer::LocalName(pFile);
        if (sName.empty())
            continue;
        std::string sRole = PluginServer::Text(pFile, "Role");
        if (sRole.empty())
            sRole = "E";
        std::string sPath;
        const bool bSafe = PluginServer::RelativePath(pFile, sPath);
        // A refused path stays listed: it is never found, so each run counts it as a failed file.
        m_hxc_Files.Assign(json_object_get(pFile), iPlugin, sPath.c_str(), false, 0);
        if (!bSafe)
        {
            LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::FetchMissingFiles_Files plugin %d refuses the path %s",
                                                iPlugin, sPath.c_str());
            continue;
        }
        if (sRole[0] != 'D' && sRole[0] != 'I')
            continue;
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int j = 0; j < devices.m_iCount; ++j)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[j]);
            if (!pDevice || pDevice->m_bDeleted || pDevice->m_iPlugin_Num != iPlugin)
                continue;
            if (sRole[0] == 'D' && pDevice->m_sUpnpDevFilename.empty())
                pDevice->m_sUpnpDevFilename_set(sName, true);
            else if (sRole[0] == 'I' && pDevice->m_sUpnpImplFilename.empty())
                pDevice->m_sUpnpImplFilename_set(sName, true);
        }
    }
}

void JobHandler_Hubrix::FetchMissingPlugin_Static_Data(const char* sFileName)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!sFileName || !*sFileName || !m_pUserData)
        return;
    if (sFileName[0] == '/' || !PluginServer::NoParentComponent(sFileName))
    {
        pLog->Write(1, "JobHandler_Hubrix::FetchMissingPlugin_Static_Data refuses the name %s", sFileName);
        return;
    }
    uint32_t iSize = 0;
    char* pBuffer = nullptr;
    for (const char* sFolder : {PluginServer::kDownloadFolder, PluginServer::kBuiltinFolder})
    {
        pBuffer = FileUtils::ReadFileIntoBuffer(std::string(sFolder) + sFileName, iSize, true);
        if (pBuffer)
            break;
    }
    if (!pBuffer)
        return;
    json_tokener_error eError = json_tokener_success;
    json_object* pData = json_tokener_parse_verbose(pBuffer, &eError);
    free(pBuffer);
    if (!pData)
    {
        pLog->Write(1, "JobHandler_Hubrix::FetchMissingPlugin_Static_Data failed to convert %s resp %d", sFileName,
                    int(eError));
        return;
    }
    // The static data goes out with every user-data export, which must stay JSON that any
    // client reads.
    if (UserData::AdmitTree("JobHandler_Hubrix::FetchMissingPlugin_Static_Data", pData))
    {
        json_object_put(pData);
        return;
    }
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    if (json_object_is_type(pData, json_type_array))
    {
        const size_t iCount = json_object_array_length(pData);
        for (size_t i = 0; i < iCount; ++i)
            json_object_array_add(m_pUserData->m_pJson_StaticData, json_object_get(json_object_array_get_idx(pData, i)));
        json_object_put(pData);
    }
    else
        json_object_array_add(m_pUserData->m_pJson_StaticData, pData);
}

// Sets the download task's text and status, when the start-up scan made one.
static void SetDownloadTask(JobHandler_Hubrix* pEngine, const std::string& sText, int iStatus)
{
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    const int iSlot = pEngine->m_iStartupTask_Download;
    if (iSlot < 0 || iSlot >= pEngine->m_hxc_StartupTasks.m_iCount)
        return;
    free(pEngine->m_hxc_StartupTasks_getincr()->UpdateSlot(iSlot, strdup(sText.c_str()), iStatus, nullptr, 0));
}

bool JobHandler_Hubrix::DownloadFile(int iIndex)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    int iPlugin = 0;
    int iVersion = 0;
    json_object* pFile = nullptr;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (iIndex < 0 || iIndex >= m_hxc_Files.m_iCount || !m_hxc_Files.m_pPointers[iIndex])
            return false;
        pFile = json_object_get(static_cast<json_object*>(m_hxc_Files.m_pPointers[iIndex]));
        iPlugin = m_hxc_Files.m_piKeys[iIndex];
        if (!GetPluginVersionJson(static_cast<json_object*>(m_hxc_Plugins.GetInt(iPlugin)), iVersion))
        {
            pLog->Write(1, "JobHandler_Hubrix::DownloadFile iSlot: %d / PI: %d can't get pi version", iIndex, iPlugin);
            json_object_put(pFile);
            return false;
        }
    }
    const std::string sSource = PluginServer::Text(pFile, "SourceName");
    std::string sPath;
    const bool bSafe = PluginServer::RelativePath(pFile, sPath);
    json_object* pCompress = Member(pFile, "Compress");
    const std::string sSuffix = pCompress && json_object_get_int(pCompress) == 0 ? "" : ".lzo";
    const std::string sSourcePath = PluginServer::Text(pFile, "SourcePath");
    json_object_put(pFile);
    if (sSource.empty())
        return false;
    if (!bSafe || !PluginServer::NoParentComponent(sSource))
    {
        pLog->Write(1, "JobHandler_Hubrix::DownloadFile iSlot: %d refuses the path %s", iIndex, sPath.c_str());
        return false;
    }
    SetDownloadTask(this, "Downloading file: " + sSource, 5);

    const std::string sQuery = "/plugins/" + std::to_string(iPlugin) + "/" + std::to_string(iVersion) + "/" +
                               (sSourcePath.empty() ? "" : sSourcePath + "/") + sSource + sSuffix;
    unsigned iSize = 0;
    char* pBuffer = PluginServer::Request(this, sQuery, sQuery, iSize, kFileTimeout);
    if (!pBuffer || !iSize)
    {
        pLog->Write(1, "JobHandler_Hubrix::DownloadFile iSlot: %d buffer: %s", iIndex, pBuffer ? "empty" : "null");
        free(pBuffer);
        return false;
    }
    const bool bWritten =
        FileUtils::WriteBufferIntoFile(std::string(PluginServer::kDownloadFolder) + sPath + sSuffix, pBuffer, iSize);
    free(pBuffer);
    return bWritten;
}

namespace
{
// The plug-ins that devices use but that are not installed (logs the job's start).
std::vector<int> PluginsDevicesNeed(JobHandler_Hubrix& hx)
{
    std::vector<int> vectNeeded;
    KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
    int iPlugins = 0;
    for (int i = 0; i < hx.m_hxc_Plugins.m_iCount; ++i)
        iPlugins += hx.m_hxc_Plugins.m_pPointers[i] != nullptr;
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::DownloadFiles starting %d plugins %d prov:%s/%d",
                                        hx.m_hxc_Files.m_iCount, iPlugins, hx.m_sSyncProvision.c_str(),
                                        int(hx.m_bReprovision));
    hxc& devices = hx.m_pUserData->m_hxc_Device_Basic;
    for (int i = 0; i < devices.m_iCount; ++i)
    {
        auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
        if (pDevice && !pDevice->m_bDeleted && pDevice->m_iPlugin_Num &&
            !hx.m_hxc_Plugins.GetInt(pDevice->m_iPlugin_Num))
            vectNeeded.push_back(pDevice->m_iPlugin_Num);
    }
    return vectNeeded;
}

// The installed plug-ins that follow the server's current version: neither pinned to a target
// version nor kept from automatic updates by their record or the user's plug-in settings.
std::vector<int> PluginsThatFollowUpdates(JobHandler_Hubrix& hx)
{
    std::vector<int> vectInstalled;
    KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
    std::set<int> setExcluded;
    json_object* pSettings = Member(hx.m_pUserData->m_pJson_Root, "PluginSettings");
    const size_t n = json_object_is_type(pSettings, json_type_array) ? json_object_array_length(pSettings) : 0;
    for (size_t i = 0; i < n; ++i)
    {
        json_object* pSetting = json_object_array_get_idx(pSettings, i);
        json_object* pAuto = Member(pSetting, "AutoUpdate");
        json_object* pId = Member(pSetting, "plugin_id");
        if (pId && json_object_get_int(pId) && pAuto && json_object_get_int(pAuto) == 0)
            setExcluded.insert(json_object_get_int(pId));
    }
    hxc& plugins = hx.m_hxc_Plugins;
    for (int i = 0; i < plugins.m_iCount; ++i)
    {
        auto* pRecord = static_cast<json_object*>(plugins.m_pPointers[i]);
        json_object* pAuto = Member(pRecord, "AutoUpdate");
        if (!pRecord || Member(pRecord, "TargetVersion") || (pAuto && json_object_get_int(pAuto) == 0) ||
            setExcluded.count(plugins.m_piKeys[i]))
            continue;
        vectInstalled.push_back(plugins.m_piKeys[i]);
    }
    return vectInstalled;
}

// Downloads the plug-ins the devices need; bDownloaded set when one came. False when the engine
// began to quit (the job ends at once).
bool DownloadNeededPlugins(JobHandler_Hubrix& hx, const std::vector<int>& vectNeeded, bool& bDownloaded)
{
    for (int iPlugin : vectNeeded)
    {
        if (hx.m_bQuit)
            return false;
        SetDownloadTask(&hx, "Downloading plugin #" + std::to_string(iPlugin), 5);
        const bool bResult = hx.DownloadPlugin(iPlugin, nullptr, nullptr, true);
        LoggerWrapper::GetInstance()->Write(bResult ? 10 : 1,
                                            "JobHandler_Hubrix::DownloadFiles new plugin %d returned %d", iPlugin,
                                            int(bResult));
        bDownloaded = bDownloaded || bResult;
    }
    return true;
}

// Downloads the installed plug-ins whose version on the server differs (all of them when the
// controller is provisioned again); bDownloaded set when one came. False when the engine began to
// quit.
bool UpdateInstalledPlugins(JobHandler_Hubrix& hx, const std::vector<int>& vectInstalled, bool& bDownloaded)
{
    for (int iPlugin : vectInstalled)
    {
        if (hx.m_bQuit)
            return false;
        int iCurrent = 0;
        int iInstalled = 0;
        const bool bCurrent = hx.GetPluginVersionOnline(iPlugin, iCurrent);
        {
            KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
            JobHandler_Hubrix::GetPluginVersionJson(static_cast<json_object*>(hx.m_hxc_Plugins.GetInt(iPlugin)),
                                                    iInstalled);
        }
        if (!hx.m_bReprovision && (!bCurrent || iCurrent == iInstalled))
            continue;
        SetDownloadTask(&hx, "Downloading plugin #" + std::to_string(iPlugin), 5);
        const bool bResult = hx.DownloadPlugin(iPlugin, nullptr, nullptr, true);
        LoggerWrapper::GetInstance()->Write(bResult ? 10 : 1,
                                            "JobHandler_Hubrix::DownloadFiles plugin %d version %d %d returned %d",
                                            iPlugin, iCurrent, iInstalled, int(bResult));
        bDownloaded = bDownloaded || bResult;
    }
    return true;
}

// Downloads the plug-in files that are not on the flash; counts what came and what failed. False
// when the engine began to quit.
bool DownloadMissingFiles(JobHandler_Hubrix& hx, int& iNew, int& iFailures)
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::vector<std::pair<int, std::string>> vectMissing;
    {
        KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
        for (int i = 0; i < hx.m_hxc_Files.m_iCount; ++i)
        {
            const char* sName = hx.m_hxc_Files.m_pszNames[i];
            if (hx.m_hxc_Files.m_pPointers[i] && sName && !JobHandler_Hubrix::HublFileExists(sName))
                vectMissing.emplace_back(i, sName);
        }
    }
    for (const auto& missing : vectMissing)
    {
        if (hx.m_bQuit)
            return false;
        const bool bResult = hx.DownloadFile(missing.first);
        pLog->Write(bResult ? 10 : 1, "JobHandler_Hubrix::DownloadFiles %s returned %d", missing.second.c_str(),
                    int(bResult));
        if (bResult)
        {
            ++iNew;
            continue;
        }
        SetDownloadTask(&hx, "Failed to download Hubl files", 2);
        pLog->Write(1, "JobHandler_Hubrix::DownloadFiles can't get file %s", missing.second.c_str());
        ++iFailures;
    }
    return true;
}

// Fetches the layout of remote iRemote for scene iScene when the server has another version than
// the scene's, and puts it in the scene; counts what came and what failed.
void UpdateRemoteLayout(JobHandler_Hubrix& hx, int iScene, int iRemote, int& iNew, int& iFailures)
{
    auto* pLog = LoggerWrapper::GetInstance();
    int iCurrent = 0;
    int iInstalled = 0;
    const bool bCurrent = hx.GetRemoteVersionOnline(iRemote, iCurrent);
    bool bInstalled = false;
    {
        KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
        Scene* pScene = hx.m_pUserData->m_hxc_Scene_Find(iScene);
        bInstalled = pScene && JobHandler_Hubrix::GetRemoteVersionJson(pScene->m_pJson, iInstalled);
    }
    if (bCurrent && bInstalled && iCurrent == iInstalled)
        return;
    char* pBuffer = nullptr;
    if (bCurrent)
    {
        const std::string sQuery = "/get_remote_json.php?PK_Remote=" + std::to_string(iRemote);
        unsigned iSize = 0;
        pBuffer = PluginServer::Request(&hx, sQuery, sQuery, iSize, -1);
        pLog->Write(pBuffer ? 10 : 1, "JobHandler_Hubrix::DownloadFiles remote %d version %d %d returned %p", iRemote,
                    iCurrent, iInstalled, static_cast<void*>(pBuffer));
    }
    if (!pBuffer)
    {
        SetDownloadTask(&hx, "Failed to download Hubl files", 2);
        pLog->Write(1, "JobHandler_Hubrix::DownloadFiles can't get remote %d", iRemote);
        ++iFailures;
        return;
    }
    json_tokener_error eError = json_tokener_success;
    json_object* pLayout = json_tokener_parse_verbose(pBuffer, &eError);
    free(pBuffer);
    if (!json_object_is_type(pLayout, json_type_object))
    {
        pLog->Write(1, "JobHandler_Hubrix::DownloadFiles failed to convert remote %d resp %d", iRemote, int(eError));
        json_object_put(pLayout);
        return;
    }
    json_object_object_add(pLayout, "Version", json_object_new_int(iCurrent));
    json_object_object_add(pLayout, "Edited", json_object_new_int(iCurrent));
    KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
    Scene* pScene = hx.m_pUserData->m_hxc_Scene_Find(iScene);
    if (pScene && json_object_is_type(pScene->m_pJson, json_type_object))
    {
        json_object_object_add(pScene->m_pJson, "Remote", pLayout);
        ++iNew;
    }
    else
        json_object_put(pLayout);
}

// Updates the layouts of the scenes that are remotes. False when the engine began to quit.
bool UpdateRemoteLayouts(JobHandler_Hubrix& hx, int& iNew, int& iFailures)
{
    std::vector<std::pair<int, int>> vectRemotes;  // scene number, remote number
    {
        KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
        hxc& scenes = hx.m_pUserData->m_hxc_Scene;
        for (int i = 0; i < scenes.m_iCount; ++i)
        {
            auto* pScene = static_cast<Scene*>(scenes.m_pPointers[i]);
            int iRemote = 0;
            if (pScene && SceneJson::Number(Member(Member(pScene->m_pJson, "Remote"), "PK_Remote"), iRemote))
                vectRemotes.emplace_back(pScene->m_iScene_Num, iRemote);
        }
    }
    for (const auto& remote : vectRemotes)
    {
        if (hx.m_bQuit)
            return false;
        UpdateRemoteLayout(hx, remote.first, remote.second, iNew, iFailures);
    }
    return true;
}
}  // namespace

void JobHandler_Hubrix::DownloadFiles()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // A quitting engine ends the job at once, without arming it again.
    if (!m_pUserData || m_bQuit)
        return;
    const std::vector<int> vectNeeded = PluginsDevicesNeed(*this);

    // Plug-ins the devices need.
    bool bDownloaded = false;
    if (!DownloadNeededPlugins(*this, vectNeeded, bDownloaded))
        return;

    // Updates of the installed plug-ins that follow the server's current version.
    if (!UpdateInstalledPlugins(*this, PluginsThatFollowUpdates(*this), bDownloaded))
        return;
    if (m_bReprovision)
        m_pUserData->SetTag("sync_provision", m_sSyncProvision.c_str(), true);

    if (bDownloaded)
    {
        // The new records' own files are fetched after the restart: their old copies are gone.
        m_pUserData->DataIsDirty("DownloadFiles1", true);
        m_pUserData->CommitToDatabase(false, true);
        Reload("Downloaded Plugin", false);
        return;
    }

    // Files, then remote layouts.
    int iFailures = 0;
    int iNew = 0;
    if (!DownloadMissingFiles(*this, iNew, iFailures) || !UpdateRemoteLayouts(*this, iNew, iFailures))
        return;

    if (m_bQuit)
        return;
    if (iNew)
        m_pUserData->DataIsDirty("DownloadFiles2", true);
    pLog->Write(10, "JobHandler_Hubrix::DownloadFiles done failures %d gotnew %d slot %d", iFailures, iNew,
                m_iStartupTask_Download);
    if (iFailures)
    {
        SetDownloadTask(this, "Failed to download all plugins.  Will retry in 10 minutes.", 2);
        m_pAlarmManager->AddRelativeAlarm(kRetrySeconds, this, ALARM_DOWNLOAD_FILES, nullptr, true, true);
    }
    else if (iNew)
    {
        m_pUserData->CommitToDatabase(false, true);
        Reload("Downloaded Files", false);
    }
    else
    {
        SetDownloadTask(this, "OK", 4);
        m_pAlarmManager->AddRelativeAlarm(kIdleSeconds, this, ALARM_DOWNLOAD_FILES, nullptr, true, true);
    }
}

}  // namespace HX
