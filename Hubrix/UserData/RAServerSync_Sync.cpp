// The inventory and plug-in uploads, the choice of the alternative event server, and the storage
// of alert files.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <list>
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "Engine/IOPort.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "Storage/Storage.h"
#include "TimedStore.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/RAServerSync.h"
#include "UserData/CloudUpload.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
using namespace CloudUpload;

// A value of the Z-Wave device service, null when the variable is missing or empty.
const char* ZWaveValue(Device_Basic* pDevice, const char* sVariable)
{
    const char* s = pDevice->GetVariable(kZWaveDevice, sVariable, false);
    return s && *s ? s : nullptr;
}

// The same, falling back to the general device service when the Z-Wave service or its variable
// is missing.
const char* ValueWithFallback(Device_Basic* pDevice, const char* sVariable)
{
    Device_Variable* pVariable = pDevice->GetDevice_Service(kZWaveDevice, false)
                                     ? pDevice->GetDevice_Variable(kZWaveDevice, sVariable, false)
                                     : nullptr;
    const char* s = pVariable ? pDevice->GetVariable(kZWaveDevice, sVariable, false)
                              : pDevice->GetVariable(kHaDevice, sVariable, false);
    return s && *s ? s : nullptr;
}

json_object* DeviceObject(UserData* pUserData, Device_Basic* pDevice)
{
    json_object* p = json_object_new_object();
    AddInt(p, "DeviceID", pDevice->m_iDevice_Num);
    AddText(p, "Description", pDevice->m_sDescription);
    AddText(p, "Type", pDevice->m_sDeviceType);
    AddInt(p, "Category", pDevice->m_iCategory_Num);
    AddInt(p, "SubCategory", pDevice->m_iSubCategory_Num);
    AddInt(p, "ParentCategory", pDevice->m_pDevice_Basic_Parent ? pDevice->m_pDevice_Basic_Parent->m_iCategory_Num : 0);
    AddText(p, "Manufacturer", pDevice->m_sManufacturer);
    AddText(p, "Model", pDevice->m_sModel);
    AddText(p, "AltID", pDevice->m_sID);
    AddInt(p, "Configured", int(pDevice->m_eConfigured));
    AddInt(p, "Failed", pDevice->m_iLastContactFailed);
    json_object* pKit = nullptr;
    AddInt(p, "KitDevice",
           json_object_object_get_ex(pDevice->m_pJson_UserData, "PK_KitDevice", &pKit) ? json_object_get_int(pKit) : 0);
    if (const char* sRoom = RoomName(pUserData, pDevice->m_iRoom_Num))
        AddText(p, "Room", sRoom);
    if (const char* s = ZWaveValue(pDevice, "Health"))
        AddInt(p, "Health", atoi(s));
    if (const char* s = ZWaveValue(pDevice, "HealthDate"))
        AddText(p, "HealthDate", StringUtils::SQLDateTime(atol(s)));
    if (const char* s = ValueWithFallback(pDevice, "ManufacturerInfo"))
        AddText(p, "ManufInfo", s);
    if (const char* s = ValueWithFallback(pDevice, "VersionInfo"))
        AddText(p, "VersInfo", s);
    if (const char* s = ZWaveValue(pDevice, "Neighbors"))
        AddText(p, "Neighbors", s);
    if (const char* s = ZWaveValue(pDevice, "Capabilities"))
        AddText(p, "Capab", s);
    const char* asPoll[] = {"PollOk", "PollTxFail", "PollNoReply"};
    for (const char* sPoll : asPoll)
        if (const char* s = ZWaveValue(pDevice, sPoll))
            AddInt(p, sPoll, atoi(s));
    return p;
}

json_object* SceneObject(UserData* pUserData, Scene* pScene)
{
    json_object* p = json_object_new_object();
    AddInt(p, "Id", pScene->m_iScene_Num);
    AddText(p, "Name", pScene->m_sName);
    AddInt(p, "Timestamp", pScene->m_tTimestamp);
    if (const char* sRoom = RoomName(pUserData, pScene->m_iRoom_Num))
        AddText(p, "Room", sRoom);
    json_object* pDevices = json_object_new_array();
    std::string sActions;
    for (int i = 0; i < pScene->m_hxc_Scene_Entry.m_iCount; ++i)
    {
        auto* pEntry = static_cast<Scene_Entry*>(pScene->m_hxc_Scene_Entry.m_pPointers[i]);
        if (!pEntry)
            continue;
        if (Device_Basic* pDevice = pEntry->m_pDevice_Basic)
        {
            json_object* pItem = json_object_new_object();
            AddInt(pItem, "DeviceID", pDevice->m_iDevice_Num);
            AddText(pItem, "Description", pDevice->m_sDescription);
            AddInt(pItem, "Category", pDevice->m_iCategory_Num);
            AddInt(pItem, "SubCategory", pDevice->m_iSubCategory_Num);
            json_object_array_add(pDevices, pItem);
        }
        if (pEntry->m_sServiceId && pEntry->m_sAction)
        {
            if (!sActions.empty())
                sActions += ",";
            sActions += std::to_string(pEntry->m_pDevice_Basic ? pEntry->m_pDevice_Basic->m_iDevice_Num : 0);
        }
    }
    json_object_object_add(p, "Devices", pDevices);
    AddText(p, "Actions", sActions);
    return p;
}

// The inventory document, with each device that has no node in the user data logged and left out.
// The caller holds "Variable".
std::string InventoryText(UserData* pUserData)
{
    auto* pLog = LoggerWrapper::GetInstance();
    JsonPtr pRoot(json_object_new_object());
    json_object_object_add(pRoot.get(), "Full", json_object_new_boolean(1));
    json_object* pDevices = json_object_new_array();
    json_object_object_add(pRoot.get(), "Devices", pDevices);
    for (int i = 0; i < pUserData->m_hxc_Device_Basic.m_iCount; ++i)
    {
        auto* pDevice = static_cast<Device_Basic*>(pUserData->m_hxc_Device_Basic.m_pPointers[i]);
        if (!pDevice)
            continue;
        if (!pDevice->m_pJson_UserData)
        {
            pLog->Write(2, "RAServerSync::SyncDevice can't sync %d without json", pDevice->m_iDevice_Num);
            continue;
        }
        json_object_array_add(pDevices, DeviceObject(pUserData, pDevice));
    }
    json_object* pScenes = json_object_new_array();
    json_object_object_add(pRoot.get(), "Scenes", pScenes);
    for (int i = 0; i < pUserData->m_hxc_Scene.m_iCount; ++i)
    {
        auto* pScene = static_cast<Scene*>(pUserData->m_hxc_Scene.m_pPointers[i]);
        if (pScene && !pScene->m_bHidden)
            json_object_array_add(pScenes, SceneObject(pUserData, pScene));
    }
    return json_object_to_json_string_ext(pRoot.get(), JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

// "Server_AltEvent" of the services configuration without one double quote at either end.
std::string ProvisionedAltEventServer(JobHandler_Hubrix* pEngine)
{
    std::string s = pEngine->m_ZellConfig_Services.m_mapParameters_Find("Server_AltEvent");
    if (!s.empty() && s.front() == '"')
        s.erase(0, 1);
    if (!s.empty() && s.back() == '"')
        s.pop_back();
    return s;
}
}  // namespace

void RAServerSync::SetAltEventServer()
{
    if (!m_pJobHandler)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sProvisioned = ProvisionedAltEventServer(m_pJobHandler);
    std::string sServer;
    UserData* pUserData = m_pJobHandler->m_pUserData;
    if (pUserData)
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        const char* sTag = pUserData->GetTag("AltEventServer");
        sServer = sTag ? sTag : "";
    }
    // Any client may write the tag, and the server it names would receive every alert, the
    // inventory and a session: it counts only for a host that provisioning names too.
    if (!sServer.empty())
    {
        bool bKnown = sServer == sProvisioned;
        for (const auto& entry : m_pJobHandler->m_ZellConfig_Servers.Parameters())
            bKnown = bKnown || entry.second == sServer;
        if (!bKnown)
        {
            pLog->Write(2, "RAServerSync::SetAltEventServer ignoring %s: not a provisioned server", sServer.c_str());
            sServer.clear();
        }
    }
    if (sServer.empty())
        sServer = sProvisioned;
    m_sAltEventServer = sServer;
    if (!m_sAltEventServer.empty())
        pLog->Write(2, "RAServerSync::SetAltEventServer using %s", m_sAltEventServer.c_str());
}

int RAServerSync::UploadToDeviceServer(const char* sWhat, bool bAlternative, const std::string& sBody,
                                       const char* sPath)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sSerial = std::to_string(m_pJobHandler->m_iPK_AccessPoint);
    int iStatus = 0;
    std::string sUrl;
    for (int iAttempt = 0; iAttempt < 2; ++iAttempt)
    {
        const bool bBackup = iAttempt == 1;
        const std::string sAsked =
            bAlternative ? m_sAltEventServer : bBackup ? "__DEVICE_BACKUP__" : "__DEVICE_PRIMARY__";
        std::string sSession, sServer;
        const GSKerr error = m_pJobHandler->GetDeviceSessionKey(sAsked, false, sSession, sServer);
        // Without a server name for the primary upload nothing is posted and the backup follows;
        // any other failure to get a session ends the upload.
        const bool bNoPrimary = sServer.empty() && !bAlternative && !bBackup;
        if (!bNoPrimary && (error != 0 || sSession.empty() || sServer.empty()))
        {
            // Without servers (said once by GetSessionKey) this is no fault of its own.
            pLog->Write(error == JobHandler_Hubrix::kNoAuthServer ? 10 : 1, "RAServerSync::%s cannot get session key%s",
                        sWhat, bBackup ? " for backup" : "");
            return -1;
        }
        if (!bNoPrimary)
        {
            sUrl = "https://" + sServer + "/device/device/device/" + sSerial + sPath;
            bool bAnswer = false;
            iStatus = PostJson(sUrl, sBody, sSession, bAnswer);
        }
        else
            iStatus = 0;
        if (iStatus == 200 || bAlternative)
            break;
    }
    pLog->Write(iStatus ? 2 : 10, "RAServerSync::%s alt %d response %d url %s with %d bytes", sWhat, int(bAlternative),
                iStatus, sUrl.c_str(), int(sBody.size()));
    return iStatus;
}

void RAServerSync::SyncDevice(bool bAlternative)
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pUserData || m_pJobHandler->m_bQuit || m_pJobHandler->m_iPK_AccessPoint < 2)
        return;
    std::string sBody;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        sBody = InventoryText(pUserData);
    }
    const int iStatus = UploadToDeviceServer("SyncDevice", bAlternative, sBody, "/localdevices");
    if (iStatus < 0 || bAlternative)
        return;
    // The alternative upload sends the same document.
    if (!m_sAltEventServer.empty())
        UploadToDeviceServer("SyncDevice", true, sBody, "/localdevices");
    if (iStatus == 200)
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        pUserData->SetTag("device_sync", pUserData->m_sSignature_Devices.c_str(), false);
        pUserData->SetTag("scene_sync", pUserData->m_sSignature_Scenes.c_str(), false);
        pUserData->SetTag("room_sync", pUserData->m_sSignature_Rooms.c_str(), false);
        pUserData->DataIsDirty("SyncDevice", false);
    }
    else
        LoggerWrapper::GetInstance()->Write(1, "RAServerSync::SyncDevice failed");
}

void RAServerSync::SyncPluginsBrulo(bool bAlternative)
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pUserData || m_pJobHandler->m_bQuit || m_pJobHandler->m_iPK_AccessPoint < 2)
        return;
    std::string sBody;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        json_object* pPlugins = nullptr;
        json_object_object_get_ex(pUserData->m_pJson_Root, "InstalledPlugins2", &pPlugins);
        sBody = std::string("{ \"Plugins\": ") +
                json_object_to_json_string_ext(pPlugins, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE) + "}";
        LoggerWrapper::GetInstance()->Write(35, "RAServerSync::SyncPluginsBrulo %s = %s", "json", sBody.c_str());
    }
    const int iStatus = UploadToDeviceServer("SyncPluginsBrulo", bAlternative, sBody, "/plugins");
    if (iStatus < 0 || bAlternative)
        return;
    // The alternative upload sends the same document.
    if (!m_sAltEventServer.empty())
        UploadToDeviceServer("SyncPluginsBrulo", true, sBody, "/plugins");
    if (iStatus == 200)
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        pUserData->SetTag("PluginsSyncedBrulo", "1", false);
        pUserData->DataIsDirty("SyncPluginsBrulo", false);
    }
    else
    {
        LoggerWrapper::GetInstance()->Write(1, "RAServerSync::SyncPluginsBrulo failed");
        if (m_pJobHandler->m_pAlarmManager)
            m_pJobHandler->m_pAlarmManager->AddRelativeAlarm(86400, m_pJobHandler,
                                                             JobHandler_Hubrix::ALARM_SYNC_PLUGINS_BRULO, nullptr,
                                                             false, true);
    }
}

void RAServerSync::SyncPlugins()
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pUserData)
        return;
    std::string sList;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        hxc& plugins = m_pJobHandler->m_hxc_Plugins;
        for (int i = 0; i < plugins.m_iCount; ++i)
            if (plugins.m_pPointers[i])
                sList += std::to_string(plugins.m_piKeys[i]) + ",";
    }
    const std::string sUrl = "https://" + m_pJobHandler->m_sPluginServer +
                             "/sync_plugins2.php?PK_AccessPoint=" + std::to_string(m_pJobHandler->m_iPK_AccessPoint) +
                             "&HW_Key=" + StringUtils::URLEncode(m_pJobHandler->m_sHW_Key) + "&Plugins=" + sList;
    unsigned int iSize = 0;
    char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true);
    const bool bOK = pAnswer && strstr(pAnswer, "OK");
    free(pAnswer);
    if (bOK)
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        pUserData->SetTag("PluginsSynced", "1", false);
        return;
    }
    LoggerWrapper::GetInstance()->Write(m_pJobHandler->PluginServerLevel(), "RAServerSync::SyncPlugins failed to sync %s",
                                        SecretMask::MaskTarget(sUrl).c_str());
    if (m_pJobHandler->m_pAlarmManager)
        m_pJobHandler->m_pAlarmManager->AddRelativeAlarm(1800, m_pJobHandler, JobHandler_Hubrix::ALARM_SYNC_PLUGINS,
                                                         nullptr, false, true);
}

bool RAServerSync::getACMData(int& iStorageMethod, const std::string& sServer, JobHandler_Hubrix* pJobHandler)
{
    if (!pJobHandler)
        return false;
    Logger* pLog = LoggerWrapper::GetInstance();
    util::TimedStore& store = util::TimedStore::getInstance();
    const std::string sDevice = std::to_string(pJobHandler->m_iPK_AccessPoint);
    for (int iAttempt = 0; iAttempt < 2; ++iAttempt)
    {
        const bool bReauth = iAttempt > 0;
        std::string sSessionId, sSessionServer;
        std::list<int> listPermissions;
        GSKerr error = 0;
        pJobHandler->GetSessionKey(error, sServer.c_str(), 1, sDevice.c_str(), pJobHandler->m_sHW_Key.c_str(),
                                   sSessionId, sSessionServer, listPermissions, bReauth);
        if (error != 0 || sSessionId.empty() || sSessionServer.empty())
        {
            if (bReauth)
            {
                pLog->Write(1, "RAServerSync::getACMData - GetSessionKey with reauth - authentication error");
                return false;
            }
            pLog->Write(2, "RAServerSync::getACMData - GetSessionKey authentication error -> will try to reauthenticate");
            continue;
        }
        std::string sAccessToken, sRefreshToken, sFolderId;
        int iMethod = 0, iHttpCode = 0;
        if (Storage::getExternalStorageData(pJobHandler->m_iPK_Account, sServer, sSessionId, sAccessToken,
                                            sRefreshToken, sFolderId, iMethod, iHttpCode))
        {
            store.storeData("AccessToken", sAccessToken);
            store.storeData("RefreshToken", sRefreshToken);
            store.storeData("FolderId", sFolderId);
            store.storeData("PK_StorageMethod", std::to_string(iMethod));
            iStorageMethod = iMethod;
            return true;
        }
        pLog->Write(10, "RAServerSync::getACMData FAILED to get external store data");
        if (iHttpCode >= 400 && iHttpCode <= 499 && iHttpCode != 404)
        {
            pLog->Write(10, "RAServerSync::getACMData - authentication failed -> will try to reauthenticate");
            continue;  // after the second refusal: false, nothing changed (the caller keeps its method)
        }
        if (iHttpCode == 404)
            pLog->Write(2, "RAServerSync::getACMData - account %s does not have 3rd party storage activated",
                        std::to_string(pJobHandler->m_iPK_Account).c_str());
        store.storeData("AccessToken", "");
        store.storeData("RefreshToken", "");
        store.storeData("FolderId", "");
        store.storeData("PK_StorageMethod", "2");
        return false;
    }
    return false;
}

void RAServerSync::StorageMethod_get(int& iStorageMethod, JobHandler_Hubrix* pJobHandler, const char* sWho)
{
    util::TimedStore& store = util::TimedStore::getInstance();
    if (!store.isTimeToRefresh("PK_StorageMethod", kStorageSettingsSeconds))
    {
        iStorageMethod = atoi(store.getData("PK_StorageMethod").c_str());
        return;
    }
    RAServerSync* pSync = pJobHandler ? pJobHandler->m_pRAServerSync : nullptr;
    const std::string sServer = pSync ? pSync->m_sStorageServer : "";
    const std::string sServer2 = pSync ? pSync->m_sStorageServer2 : "";
    if (!getACMData(iStorageMethod, sServer, pJobHandler) && !getACMData(iStorageMethod, sServer2, pJobHandler))
    {
        LoggerWrapper::GetInstance()->Write(1, "%s can't get acm data", sWho);
        // A 404 answer cached method 2: the files go to the media storage.
        if (!store.isTimeToRefresh("PK_StorageMethod", kStorageSettingsSeconds))
            iStorageMethod = atoi(store.getData("PK_StorageMethod").c_str());
    }
}

uint64_t RAServerSync::StoreFile(KolderDataBlock* pBlock, Device_Basic* pDevice, std::string sExtension,
                                 int iStorageType, std::string& sServer, std::string& sKey, int& iStorageMethod,
                                 bool /*bFlag1*/, bool /*bFlag2*/)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_pJobHandler->IsQuitting() || m_pJobHandler->m_iPK_AccessPoint < 2)
    {
        pLog->Write(1, "RAServerSync::StoreFile quit:%d", m_pJobHandler->IsQuitting() ? 1 : 0);
        return 0;
    }
    const uint64_t iStart = KolderClock::Milliseconds();
    StorageMethod_get(iStorageMethod, m_pJobHandler, "RAServerSync::StoreFile");

    std::unique_ptr<Storage> pStorage(Storage::NewInstance(m_pJobHandler, pDevice, 0, iStorageType, sExtension,
                                                           false, 0, iStorageMethod));
    if (!pStorage)
    {
        pLog->Write(1, "RAServerSync::StoreFile pStorage is NULL");
        sServer.clear();
        sKey.clear();
        return 0;
    }
    pStorage->Start(reinterpret_cast<const unsigned char*>(pBlock->m_pData), uint32_t(pBlock->m_iSize), {},
                    storage::CXCEData());
    pStorage->Finish();
    const uint64_t iPK_Store = pStorage->m_iPK_Store;
    if (!iPK_Store)
        pLog->Write(1, "RAServerSync::StoreFile failed");
    pLog->Write(22, "RAServerSync::StoreFile - Total time = %f seconds",
                double(KolderClock::Milliseconds() - iStart) / 1000.0);
    sKey = pStorage->m_sKey;
    sServer = pStorage->m_sStorageServer;
    return iPK_Store;
}
}  // namespace HX
