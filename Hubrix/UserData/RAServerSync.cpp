// The server sync itself and its alert list: entering and leaving the list, the alert file, the
// status answer's "alerts", and the requests "add_alert" and "del_alert".
#include "UserData/RAServerSync.h"
#include "UserData/CloudUpload.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/IOPort.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/PendingAlarms.h"
#include "FileUtils.h"
#include "JobNotificationData.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Alert.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Web/RemoteAccess.h"
#include "Engine/RequestParameters.h"
#include "Web/mongoose.h"

namespace HX
{
namespace
{
using namespace CloudUpload;

const char kAlertFile[] = "/etc/vesk/alerts.json";

using SceneJson::Member;

// The member's value as text (SceneJson::MemberAsText); "" when there is none.
std::string MemberAsString(json_object* pObject, const char* sKey)
{
    const char* s = SceneJson::MemberAsText(pObject, sKey);
    return s ? s : "";
}

// One alert as the alert file and the status answer show it.
json_object* AlertObject(Alert* pAlert)
{
    json_object* p = json_object_new_object();
    if (Device_Basic* pDevice = pAlert->m_pDevice)
    {
        AddInt(p, "PK_Device", pDevice->m_iDevice_Num);
        AddInt(p, "Room", pDevice->m_iRoom_Num);
        AddText(p, "DeviceName", pDevice->m_sDescription);
        AddText(p, "DeviceType", pDevice->m_sDeviceType);
    }
    AddText(p, "PK_Alert", std::to_string(pAlert->m_iPK_Alert));
    AddText(p, "LocalDate", StringUtils::SQLDateTime(long(pAlert->m_tLocalTimestamp)));
    AddInt(p, "EventType", pAlert->m_iEventType);
    AddInt(p, "SourceType", pAlert->m_iSourceType);
    AddInt(p, "Argument", pAlert->m_iArgument);
    AddInt(p, "Filesize", pAlert->m_iFileSize);
    AddInt(p, "Severity", pAlert->m_iSeverity);
    json_object_object_add(p, "LocalTimestamp", json_object_new_int64(pAlert->m_tLocalTimestamp));
    AddText(p, "Code", pAlert->m_sCode);
    AddText(p, "NewValue", pAlert->m_sNewValue);
    AddText(p, "Description", pAlert->m_sDescription);
    AddText(p, "Users", pAlert->m_sUsers);
    AddText(p, "Server_Storage", pAlert->m_sServer_Storage);
    AddText(p, "Key", pAlert->m_sKey);
    AddText(p, "Icon", pAlert->m_sIcon);
    AddText(p, "PK_Store", std::to_string(pAlert->m_iPK_Store));
    if (pAlert->m_iFormat != 0)
    {
        std::string sExtension;
        int iStorageType = 0;
        RAServerSync::GetExtensionAndStorageType(sExtension, iStorageType, pAlert->m_iFormat);
        AddText(p, "Format", sExtension);
    }
    return p;
}

// True when the list alone holds the alert: it was sent, or its sending has ended without it.
bool ListOwns(const Alert* pAlert)
{
    return pAlert->m_iPK_Alert != 0 || pAlert->m_bSendingDone;
}

// An alert taken out of the list: freed when the list alone holds it, else given up to its sender.
void LeaveList(Alert* pAlert)
{
    if (!pAlert)
        return;
    if (ListOwns(pAlert))
    {
        delete pAlert;
        return;
    }
    pAlert->m_bListed = false;
    pAlert->m_bDropped = true;
}
}  // namespace

RAServerSync::RAServerSync(JobHandler_Hubrix* pJobHandler) : m_pJobHandler(pJobHandler)
{
    if (m_pJobHandler)
    {
        ZellConfig& servers = m_pJobHandler->m_ZellConfig_Servers;
        m_sEventServer = servers.m_mapParameters_Find("Server_Event");
        m_sEventServer2 = servers.m_mapParameters_Find("Server_Event_Alt");
        m_sStorageServer = servers.m_mapParameters_Find("Server_Storage");
        m_sStorageServer2 = servers.m_mapParameters_Find("Server_Storage_Alt");
        m_sDeviceServer = servers.m_mapParameters_Find("Server_Device");
        m_sDeviceServer2 = servers.m_mapParameters_Find("Server_Device_Alt");
    }
    LoggerWrapper::GetInstance()->Write(35, "RAServerSync::RAServerSync device:%s/%s event:%s/%s storage:%s/%s oem:%d",
                                        m_sDeviceServer.c_str(), m_sDeviceServer2.c_str(), m_sEventServer.c_str(),
                                        m_sEventServer2.c_str(), m_sStorageServer.c_str(), m_sStorageServer2.c_str(),
                                        0);
}

RAServerSync::~RAServerSync()
{
    // The engine stops its alarm manager first: what is still pending there, and every alert of
    // the list, belongs to no one else now. An alert can be in both (listed, waiting for a retry).
    std::set<Alert*> setAlerts;
    for (int i = 0; i < m_hxc_Alert.m_iCount; ++i)
        if (m_hxc_Alert.m_pPointers[i])
            setAlerts.insert(static_cast<Alert*>(m_hxc_Alert.m_pPointers[i]));
    m_hxc_Alert.Free(false);
    AlarmManager* pManager = m_pJobHandler ? m_pJobHandler->m_pAlarmManager : nullptr;
    if (pManager && !pManager->m_bRunning)
    {
        TakePendingAlarms(pManager, UserData::ALARM_SEND_ALERT, nullptr, [&setAlerts](void* p) {
            if (p)
                setAlerts.insert(static_cast<Alert*>(p));
        });
        TakePendingAlarms(pManager, UserData::ALARM_JOB_NOTIFICATION, nullptr,
                          [](void* p) { delete static_cast<JobNotificationData*>(p); });
    }
    for (Alert* pAlert : setAlerts)
        delete pAlert;
}

int RAServerSync::NewAlertDataVersion(const char* sReason)
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pUserData)
        return m_iDataVersion_Alerts;
    m_iDataVersion_Alerts = pUserData->m_iDataVersion_Variables_incr(sReason);
    return m_iDataVersion_Alerts;
}

Alert* RAServerSync::TakeAlert(int iSlot)
{
    if (iSlot < 0 || iSlot >= m_hxc_Alert.m_iCount)
        return nullptr;
    auto* pAlert = static_cast<Alert*>(m_hxc_Alert.m_pPointers[iSlot]);
    for (int i = iSlot; i + 1 < m_hxc_Alert.m_iCount; ++i)
        m_hxc_Alert.m_pPointers[i] = m_hxc_Alert.m_pPointers[i + 1];
    m_hxc_Alert.m_pPointers[m_hxc_Alert.m_iCount - 1] = nullptr;
    --m_hxc_Alert.m_iCount;
    return pAlert;
}

void RAServerSync::AddAlert(Alert* pAlert)
{
    if (!pAlert || !m_pJobHandler)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        if (pAlert->m_bListed)
            return;
        if (m_hxc_Alert.m_iCount >= kMaxAlerts)
        {
            auto* pOldest = static_cast<Alert*>(m_hxc_Alert.m_pPointers[0]);
            pLog->Write(10, "RAServerSync::AddAlert %d >= %d oldest value %p", m_hxc_Alert.m_iCount, kMaxAlerts,
                        static_cast<void*>(pOldest));
            if (pOldest && ListOwns(pOldest))
                pLog->Write(22, "RAServerSync::AddAlert deleting %p %d", static_cast<void*>(pOldest), 0);
            for (int i = 1; i < m_hxc_Alert.m_iCount; ++i)
                pLog->Write(999, "RAServerSync::AddAlert moving %d %p %p", i, m_hxc_Alert.m_pPointers[i - 1],
                            m_hxc_Alert.m_pPointers[i]);
            LeaveList(TakeAlert(0));
        }
        pAlert->m_bListed = true;
        const int iSlot = m_hxc_Alert.Assign(pAlert, -1, nullptr, false, 0);
        pLog->Write(10, "RAServerSync::AddAlert added to slot %d alert %p count: %d", iSlot,
                    static_cast<void*>(pAlert), m_hxc_Alert.m_iCount);
        pAlert->m_iDataVersion = NewAlertDataVersion("alert");
    }
    SaveAlerts();
}

void RAServerSync::AddAlertsToStatus(json_object* pAnswer, int iSince)
{
    if (!pAnswer || !m_pJobHandler)
        return;
    KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
    if (iSince >= m_iDataVersion_Alerts || m_hxc_Alert.IsEmpty())
        return;
    json_object* pArray = json_object_new_array();
    for (int i = 0; i < m_hxc_Alert.m_iCount; ++i)
    {
        auto* pAlert = static_cast<Alert*>(m_hxc_Alert.m_pPointers[i]);
        if (pAlert && pAlert->m_iDataVersion > iSince)
            json_object_array_add(pArray, AlertObject(pAlert));
    }
    json_object_object_add(pAnswer, "alerts", pArray);
}

void RAServerSync::SaveAlerts()
{
    if (!m_pJobHandler)
        return;
    std::lock_guard<std::mutex> save(m_mutexSaveAlerts);
    std::string sText;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        if (!m_hxc_Alert.IsEmpty())
        {
            JsonPtr pRoot(json_object_new_object());
            AddAlertsToStatus(pRoot.get(), 0);
            sText = json_object_to_json_string_ext(pRoot.get(), JSON_C_TO_STRING_PLAIN);
        }
    }
    if (sText.empty())
        FileUtils::DelFile(kAlertFile);
    else
        FileUtils::WriteBufferIntoFile(kAlertFile, sText.data(), unsigned(sText.size()));
}

void RAServerSync::ReadAlerts()
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pUserData)
        return;
    std::string sText;
    if (!FileUtils::ReadTextFile(kAlertFile, sText) || sText.empty())
        return;
    JsonPtr pRoot(json_tokener_parse(sText.c_str()));
    json_object* pAlerts = Member(pRoot.get(), "alerts");
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
    if (pAlerts && json_object_is_type(pAlerts, json_type_array))
    {
        const int iLength = int(json_object_array_length(pAlerts));
        for (int i = 0; i < iLength; ++i)
        {
            json_object* pItem = json_object_array_get_idx(pAlerts, size_t(i));
            if (!pItem || !json_object_is_type(pItem, json_type_object))
                continue;
            Device_Basic* pDevice = nullptr;
            if (Member(pItem, "PK_Device"))
            {
                const int iDevice = SceneJson::Int(pItem, "PK_Device", 0);
                pDevice = pUserData->m_hxc_Device_Basic_Find(iDevice);
                if (!pDevice && iDevice != 0)
                {
                    pLog->Write(2, "RAServerSync::ReadAlerts %d deleted", iDevice);
                    continue;
                }
            }
            auto* pAlert = new Alert(m_pJobHandler, pDevice, SceneJson::Int(pItem, "EventType", 0),
                                     SceneJson::Int(pItem, "SourceType", 0), SceneJson::Int(pItem, "Argument", 0), 0,
                                     MemberAsString(pItem, "Code"), SceneJson::Int(pItem, "Severity", 0),
                                     MemberAsString(pItem, "NewValue"), MemberAsString(pItem, "Description"),
                                     MemberAsString(pItem, "Users"), MemberAsString(pItem, "Icon"), false, true);
            pAlert->m_iPK_Alert = U64(MemberAsString(pItem, "PK_Alert").c_str());
            pAlert->m_iFileSize = SceneJson::Int(pItem, "Filesize", 0);
            json_object* pTime = Member(pItem, "LocalTimestamp");
            pAlert->m_tLocalTimestamp = pTime ? json_object_get_int64(pTime) : 0;
            pAlert->m_sKey = MemberAsString(pItem, "Key");
            pAlert->m_sServer_Storage = MemberAsString(pItem, "Server_Storage");
            pAlert->m_iPK_Store = U64(MemberAsString(pItem, "PK_Store").c_str());
            pAlert->m_bListed = true;
            pAlert->m_iDataVersion = pUserData->m_iDataVersion_UserData;
            pLog->Write(35, "RAServerSync::ReadAlerts alert %p pk_alert=%d pk_store=%llu", static_cast<void*>(pAlert),
                        int(pAlert->m_iPK_Alert), static_cast<unsigned long long>(pAlert->m_iPK_Store));
            // A file longer than the list keeps its newest alerts.
            if (m_hxc_Alert.m_iCount >= kMaxAlerts)
                LeaveList(TakeAlert(0));
            m_hxc_Alert.Assign(pAlert, -1, nullptr, false, 0);
            // An alert that was never sent is sent again.
            if (!pAlert->m_iPK_Alert &&
                (!m_pJobHandler->m_pAlarmManager ||
                 m_pJobHandler->m_pAlarmManager->AddRelativeAlarm(0, pUserData, UserData::ALARM_SEND_ALERT, pAlert,
                                                                  false, false) < 0))
                pAlert->m_bSendingDone = true;
        }
    }
    m_iDataVersion_Alerts = pUserData->m_iDataVersion_UserData;
}

int RAServerSync::AddAlert(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                           int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                           const mg_request_info* pRequest)
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    Device_Basic* pDevice = nullptr;
    const int iDevice = NumberParameter(pParameters, "device");
    if (pUserData && Parameter(pParameters, "device"))
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        pDevice = pUserData->m_hxc_Device_Basic_Find(iDevice);
    }
    auto* pAlert = new Alert(m_pJobHandler, pDevice, NumberParameter(pParameters, "type"),
                             NumberParameter(pParameters, "source"), NumberParameter(pParameters, "argument"),
                             NumberParameter(pParameters, "format"), TextParameter(pParameters, "code"),
                             NumberParameter(pParameters, "severity"), TextParameter(pParameters, "value"),
                             TextParameter(pParameters, "description"), TextParameter(pParameters, "users"),
                             TextParameter(pParameters, "icon"), false, true);
    if (pRequest && pRequest->post_data && pRequest->post_data_len > 0)
    {
        auto* pBlock = new KolderDataBlock;
        pBlock->m_pData = static_cast<char*>(malloc(size_t(pRequest->post_data_len)));
        if (pBlock->m_pData)
        {
            memcpy(pBlock->m_pData, pRequest->post_data, size_t(pRequest->post_data_len));
            pBlock->m_iSize = pRequest->post_data_len;
            pAlert->m_pDataBlock = pBlock;
        }
        else
            delete pBlock;
    }
    LoggerWrapper::GetInstance()->Write(35, "RAServerSync::AddAlert device %d size %d %p",
                                        pDevice ? pDevice->m_iDevice_Num : 0,
                                        pAlert->m_pDataBlock ? pAlert->m_pDataBlock->m_iSize : 0,
                                        static_cast<void*>(pAlert));
    Alert::Post(m_pJobHandler ? m_pJobHandler->m_pAlarmManager : nullptr, pUserData, pAlert);
    return 1;
}

int RAServerSync::DelAlert(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                           int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                           const mg_request_info* pRequest)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sList = TextParameter(pParameters, "pk_alert");
    std::string sDeleted;
    auto Append = [&sDeleted](uint64_t iNumber) {
        if (!sDeleted.empty())
            sDeleted += ",";
        sDeleted += std::to_string(iNumber);
    };
    if (m_pJobHandler)
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        if (sList == "*")
        {
            while (m_hxc_Alert.m_iCount > 0)
            {
                Alert* pAlert = TakeAlert(0);
                if (!pAlert)
                    continue;
                Append(pAlert->m_iPK_Alert);
                pLog->Write(10, "RAServerSync::DelAlert deleting wildcard %p %i", static_cast<void*>(pAlert),
                            int(pAlert->m_iPK_Alert));
                LeaveList(pAlert);
            }
        }
        else
        {
            for (const std::string& sItem : StringUtils::Split(sList, ",", true))
            {
                // Items that are not numbers name no alert.
                if (sItem.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                const uint64_t iNumber = strtoull(sItem.c_str(), nullptr, 10);
                pLog->Write(10, "RAServerSync::DelAlert alert pk =%i", int(iNumber));
                if (iNumber == 0)
                    continue;
                for (int i = 0; i < m_hxc_Alert.m_iCount;)
                {
                    auto* pAlert = static_cast<Alert*>(m_hxc_Alert.m_pPointers[i]);
                    if (pAlert && pAlert->m_iPK_Alert == iNumber)
                    {
                        pLog->Write(10, "RAServerSync::DelAlert deleting %p %i", static_cast<void*>(pAlert),
                                    int(iNumber));
                        delete TakeAlert(i);
                    }
                    else
                        ++i;
                }
                Append(iNumber);
            }
        }
        NewAlertDataVersion("alert");
    }
    SaveAlerts();
    RemoteAccess::SetAnswer(pAnswer, iAnswerLength, sAnswerType, "{\"deleted\":\"" + sDeleted + "\"}", "json");
    return 1;
}

void RAServerSync::GetExtensionAndStorageType(std::string& sExtension, int& iStorageType, int iFormat)
{
    static const struct
    {
        const char* sExtension;
        int iStorageType;
    } kFormats[] = {{"jpg", 3}, {"mjpg", 4}, {"mp4", 4}, {"tgz", 1}};
    if (iFormat < 1 || iFormat > 4)
        return;
    sExtension = kFormats[iFormat - 1].sExtension;
    iStorageType = kFormats[iFormat - 1].iStorageType;
}
}  // namespace HX
