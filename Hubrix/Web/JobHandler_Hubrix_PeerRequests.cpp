// Small requests for plug-ins, peer controllers and maintenance tools: "provision",
// "master_registering", "slave_data_changed", "resync", "deviceip" and "find_upnp".
#include <stdlib.h>
#include <string.h>

#include <string>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/ForeignQuelo.h"
#include "UserData/UserData.h"
#include "Engine/RequestParameters.h"
#include "Web/mongoose_internal.h"

namespace HX
{
namespace
{
// Any host of the LAN may register as master and nothing prunes the list, so it is held to this
// many masters; a master already listed may always move to a new address.
const int kMaxForeignMasters = 10;
const int kNotifyMastersDelay = 3;
const int kFetchSlaveDelay = 2;
const int kResyncDelay = 5;
}  // namespace

int JobHandler_Hubrix::REQ_Provision(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                     char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    const char* sPlugin = Parameter(pParameters, "PluginNum");
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    auto* pRecord = sPlugin ? static_cast<json_object*>(m_hxc_Plugins.GetInt(StringUtils::BoundedInt(sPlugin)))
                            : nullptr;
    if (!pRecord)
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "BAD_PLUGIN", "text");
        return 1;
    }
    json_object* pProvision = nullptr;
    if (!json_object_is_type(pRecord, json_type_object) ||
        !json_object_object_get_ex(pRecord, "Provision", &pProvision))
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "NO_PROVISION", "text");
        return 1;
    }
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType,
                     json_object_to_json_string_ext(pProvision, JSON_C_TO_STRING_PLAIN), "json");
    return 1;
}

int JobHandler_Hubrix::REQ_MasterRegistering(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                             char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                             mg_connection* pConnection)
{
    auto* pLog = LoggerWrapper::GetInstance();
    char sCaller[32] = "";
    if (pConnection)
        mg_ip_from_conn(sCaller, &pConnection->request_info);
    const char* sSerial = Parameter(pParameters, "PK_AccessPoint");
    const int iSerial = sSerial ? StringUtils::BoundedInt(sSerial) : 0;
    if (iSerial == 0 || !sCaller[0] || !m_pUserData)
    {
        pLog->Write(2, "JobHandler_Hubrix::REQ_MasterRegistering refused serial %d from %s", iSerial,
                    sCaller[0] ? sCaller : "(no connection)");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERR", "text");
        return 1;
    }
    const std::string sKey = "AP_" + std::to_string(iSerial);
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pRoot = m_pUserData->m_pJson_Root;
        if (!pRoot)
        {
            SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERR", "text");
            return 1;
        }
        json_object* pMasters = nullptr;
        if (!json_object_object_get_ex(pRoot, "foreign_master", &pMasters) ||
            !json_object_is_type(pMasters, json_type_object))
        {
            pMasters = json_object_new_object();
            json_object_object_add(pRoot, "foreign_master", pMasters);
        }
        if (!json_object_object_get_ex(pMasters, sKey.c_str(), nullptr) &&
            json_object_object_length(pMasters) >= kMaxForeignMasters)
        {
            pLog->Write(2, "JobHandler_Hubrix::REQ_MasterRegistering %d masters already, refusing %d from %s",
                        kMaxForeignMasters, iSerial, sCaller);
            SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERR", "text");
            return 1;
        }
        json_object_object_add(pMasters, sKey.c_str(), json_object_new_string(sCaller));
        m_pUserData->DataIsDirty("foreign_quelo", false);
    }
    pLog->Write(10, "JobHandler_Hubrix::REQ_MasterRegistering master %d at %s", iSerial, sCaller);
    if (m_pAlarmManager)
        m_pAlarmManager->AddRelativeAlarm(kNotifyMastersDelay, this, ALARM_NOTIFY_MASTERS, nullptr, false, false);
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
    return 1;
}

int JobHandler_Hubrix::REQ_SlaveDataChanged(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                            char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                            mg_connection* pConnection)
{
    const char* sUDN = Parameter(pParameters, "UDN");
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    ForeignQuelo* pPeer = m_pUserData ? m_pUserData->m_hxc_ForeignQuelo_getByUdn(sUDN) : nullptr;
    if (!pPeer || !pPeer->m_pDevice_Basic)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_SlaveDataChanged unknown %s",
                                            sUDN ? sUDN : "(null)");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERROR", "text");
        return 1;
    }
    if (m_pAlarmManager)
        m_pAlarmManager->AddRelativeAlarm(kFetchSlaveDelay, this, ALARM_FETCH_PEER, pPeer, false, false);
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::REQ_SlaveDataChanged UDN %s device %d", sUDN,
                                        pPeer->m_pDevice_Basic->m_iDevice_Num);
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
    return 1;
}

int JobHandler_Hubrix::REQ_ReSync(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                  int& iAnswerLength, std::string& sAnswerType)
{
    if (m_bPermissions_Event && m_pUserData)
    {
        m_pUserData->ResyncDevices(kResyncDelay);
        // Saved a moment later: the request does not wait for the flash.
        m_pUserData->SaveSoon();
    }
    LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::REQ_ReSync %d dev:%d sec:%d room:%d",
                                        int(m_bPermissions_Event), 0, 0, 0);
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
    return 1;
}

int JobHandler_Hubrix::REQ_DeviceIP(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                    char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    const char* sDevice = Parameter(pParameters, "DeviceNum");
    const char* sUDN = Parameter(pParameters, "UDN");
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    Device_Hubrix* pDevice_Hubrix = sDevice ? m_hxc_Device_Hubrix_Find(StringUtils::BoundedInt(sDevice)) : nullptr;
    if (!pDevice_Hubrix && sUDN)
        pDevice_Hubrix = m_hxc_Device_Hubrix_ByUDN(sUDN);
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pDevice)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_DeviceIP can't find device");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: no device", "text");
        return 1;
    }
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, pDevice->m_sIP_get(false).c_str(), "text");
    return 1;
}

int JobHandler_Hubrix::REQ_FindUPnPDevices(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                           char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                           mg_connection* pConnection)
{
    if (m_pAlarmManager)
    {
        m_pAlarmManager->CancelAlarmByType(ALARM_UPNP_SEARCH);
        m_pAlarmManager->AddRelativeAlarm(0, this, ALARM_UPNP_SEARCH, nullptr, false, false);
    }
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::REQ_FindUPnPDevices searching now");
    return 0;
}
}  // namespace HX
