// Peer controllers over their request interface on port 3480. The master registers with each
// slave it knows (engine alarms 17 and 22), a slave tells its masters when its variables change
// (alarm 21), and the master then fetches the slave's status (alarm 23) and, after a restart of
// the slave, its device list, which the master's mirrored children follow.
//
// "Variable" is held only while the engine's records are read or written, never across an HTTP
// request. Answers of peers are logged by length and first bytes only: a device-list answer holds
// the devices' passwords.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <json-c/json.h>

#include "Devices/Child_Devices.h"
#include "Devices/Device_Basic.h"
#include "Devices/ForeignQueloSlaveDevice.h"
#include "Devices/UPnPDevice.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/ForeignQuelo.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// A slave seen restarting is asked for its status again this long after its device list.
const int kRefetchDelay = 1;

using HX::SceneJson::ArrayMember;
using HX::SceneJson::Member;
using HX::SceneJson::TextMember;

// Members of a peer's answer are taken only with the type they should have.
bool IntMember(json_object* pObject, const char* sKey, int& iValue)
{
    json_object* pValue = Member(pObject, sKey);
    if (!json_object_is_type(pValue, json_type_int))
        return false;
    iValue = json_object_get_int(pValue);
    return true;
}

// The answer, parsed when it is a JSON object; null otherwise.
json_object* ParseObject(const char* pAnswer, unsigned int iSize)
{
    json_tokener* pTokener = json_tokener_new();
    if (!pTokener)
        return nullptr;
    json_object* pRoot = json_tokener_parse_ex(pTokener, pAnswer, int(iSize));
    if (json_tokener_get_error(pTokener) != json_tokener_success || !json_object_is_type(pRoot, json_type_object))
    {
        json_object_put(pRoot);
        pRoot = nullptr;
    }
    json_tokener_free(pTokener);
    return pRoot;
}
}  // namespace

std::string JobHandler_Hubrix::PeerIp(UPnPDevice* pPeer)
{
    if (!pPeer)
        return "";
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    if (!pPeer->m_sIP.empty())
        return pPeer->m_sIP;
    return pPeer->m_pDevice_Basic ? pPeer->m_pDevice_Basic->m_sIP : "";
}

void JobHandler_Hubrix::SubscribeUpnp()
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    for (int i = 0; i < m_hxc_UPnPDevice.m_iCount; ++i)
    {
        auto* pDevice = static_cast<UPnPDevice*>(m_hxc_UPnPDevice.m_pPointers[i]);
        if (!pDevice || pDevice->m_bRegistered || !pDevice->m_pDevice_Basic ||
            pDevice->m_pDevice_Basic->m_sDeviceType != kGatewayType)
            continue;
        LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::SubscribeUpnp dev %d",
                                            pDevice->m_pDevice_Basic->m_iDevice_Num);
        if (m_pAlarmManager)
            m_pAlarmManager->AddRelativeAlarm(0, this, ALARM_REGISTER_PEER, pDevice, false, false);
    }
}

void JobHandler_Hubrix::NotifyForeignMasters()
{
    if (!m_pUserData)
        return;
    std::vector<std::string> vectMasters;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pMasters = Member(m_pUserData->m_pJson_Root, "foreign_master");
        if (!json_object_is_type(pMasters, json_type_object))
            return;
        json_object_object_foreach(pMasters, sKey, pValue)
        {
            (void)sKey;
            m_bNotifyForeignMasters = true;
            if (json_object_is_type(pValue, json_type_string))
                vectMasters.emplace_back(json_object_get_string(pValue));
        }
    }
    for (const std::string& sIp : vectMasters)
    {
        const std::string sUrl = "http://" + sIp + ":3480/data_request?id=slave_data_changed&PK_AccessPoint=" +
                                 std::to_string(m_iPK_AccessPoint) + "&UDN=" + m_szUDN;
        unsigned int iSize = 0;
        char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true);
        if (!pAnswer || !strstr(pAnswer, "OK"))
            LoggerWrapper::GetInstance()->Write(2, "NotifyForeignMasters no response from %s buffer %d:%.40s",
                                                sUrl.c_str(), int(iSize), pAnswer ? pAnswer : "");
        free(pAnswer);
    }
}

void JobHandler_Hubrix::FetchForeignSlaveStatus(UPnPDevice* pPeer)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "JobHandler_Hubrix::FetchForeignSlaveStatus start device");
    if (!pPeer || !m_pUserData)
        return;
    ForeignQuelo* pForeignQuelo = nullptr;
    std::string sUrl;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (pPeer->m_pDevice_Basic)
            pForeignQuelo = static_cast<ForeignQuelo*>(
                m_pUserData->m_hxc_ForeignQuelo.GetInt(pPeer->m_pDevice_Basic->m_iDevice_Num));
        if (!pForeignQuelo)
        {
            pLog->Write(1, "JobHandler_Hubrix::FetchForeignSlaveStatus foreign quelo null");
            return;
        }
        if (pForeignQuelo->m_bFetching)
        {
            pLog->Write(1, "JobHandler_Hubrix::FetchForeignSlaveStatus activeFetch");
            return;
        }
        pForeignQuelo->m_bFetching = true;
        sUrl = "http://" + PeerIp(pPeer) + ":3480/data_request?id=status&DataVersion=" +
               std::to_string(pPeer->m_iPeerDataVersion) + "&LoadTime=" + std::to_string(pPeer->m_iPeerLoadTime) +
               "&SkipForeign=1";
    }
    auto Done = [&]() {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        pForeignQuelo->m_bFetching = false;
    };

    unsigned int iSize = 0;
    char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true);
    const int iVersionWas = pPeer->m_iPeerDataVersion;
    pLog->Write(10, "JobHandler_Hubrix::FetchForeignSlaveStatus start device %d with version %d and %s %p=%d",
                pForeignQuelo->m_pDevice_Basic ? pForeignQuelo->m_pDevice_Basic->m_iDevice_Num : 0, iVersionWas,
                sUrl.c_str(), static_cast<void*>(pAnswer), int(iSize));
    pLog->Write(22, "XXXX-B1 %s=%d %p", sUrl.c_str(), int(iSize), static_cast<void*>(pAnswer));

    int iDevices = -1;
    int iProcessed = 0;
    if (!pAnswer)
        m_pUserData->m_iDataVersion_Variables_incr("FetchForeignSlaveStatus");
    else
    {
        json_object* pRoot = ParseObject(pAnswer, iSize);
        if (!pRoot)
        {
            pLog->Write(1, "JobHandler_Hubrix::FetchForeignSlaveStatus failed to parse");
            free(pAnswer);
            Done();
            return;
        }
        int iLoadTime = 0;
        if (IntMember(pRoot, "LoadTime", iLoadTime) && iLoadTime != pPeer->m_iPeerLoadTime)
        {
            // The slave restarted (or this is the first fetch): its devices may differ, so the
            // list comes first and the status, from version 0, a moment later.
            pLog->Write(10, "JobHandler_Hubrix::FetchForeignSlaveStatus start device %d loadtime was %d now %d",
                        pForeignQuelo->m_pDevice_Basic ? pForeignQuelo->m_pDevice_Basic->m_iDevice_Num : 0,
                        pPeer->m_iPeerLoadTime, iLoadTime);
            json_object_put(pRoot);
            free(pAnswer);
            FetchForeignSlaveUserData(pPeer, pForeignQuelo);
            {
                KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
                pPeer->m_iPeerDataVersion = 0;
                pForeignQuelo->m_bFetching = false;
            }
            if (m_pAlarmManager)
                m_pAlarmManager->AddRelativeAlarm(kRefetchDelay, this, ALARM_FETCH_PEER, pForeignQuelo, false, false);
            return;
        }
        int iDataVersion = 0;
        if (IntMember(pRoot, "DataVersion", iDataVersion))
            pPeer->m_iPeerDataVersion = iDataVersion;
        json_object* pDevices = ArrayMember(pRoot, "devices");
        if (pDevices)
        {
            iDevices = int(json_object_array_length(pDevices));
            for (int i = 0; i < iDevices; ++i)
            {
                json_object* pDevice = json_object_array_get_idx(pDevices, size_t(i));
                int iId = 0;
                if (!IntMember(pDevice, "id", iId) || iId == 0)
                    continue;
                ForeignQueloSlaveDevice* pMirror = nullptr;
                {
                    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
                    pMirror = static_cast<ForeignQueloSlaveDevice*>(
                        pForeignQuelo->m_hxc_ForeignQueloSlaveDevice.GetInt(iId));
                }
                if (!pMirror)
                    continue;
                ProcessForeignSlaveStatus(pMirror, pDevice);
                ++iProcessed;
            }
        }
        // An empty list says that nothing changed on the slave.
        if (!pDevices || iDevices != 0)
            m_pUserData->m_iDataVersion_Variables_incr("FetchForeignSlaveStatus");
        json_object_put(pRoot);
    }
    pLog->Write(10, "JobHandler_Hubrix::FetchForeignSlaveStatus stop buffer %p/%d version was %d now %d devices %d",
                static_cast<void*>(pAnswer), int(iSize), iVersionWas, pPeer->m_iPeerDataVersion, iDevices);
    pLog->Write(1,
                "XXXX-B2 JobHandler_Hubrix::FetchForeignSlaveStatus stop buffer %p/%d version was %d now %d devices %d "
                "XXXX %d",
                static_cast<void*>(pAnswer), int(iSize), iVersionWas, pPeer->m_iPeerDataVersion, iDevices, iProcessed);
    free(pAnswer);
    Done();
}

int JobHandler_Hubrix::ProcessForeignSlaveStatus(ForeignQueloSlaveDevice* pMirror, json_object* pDevice)
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> vectStates;
    json_object* pStates = ArrayMember(pDevice, "states");
    Device_Basic* pLocal = nullptr;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pTooltip = Member(pDevice, "tooltip");
        const char* sTag1 = TextMember(pTooltip, "tag1");
        const char* sTag2 = TextMember(pTooltip, "tag2");
        pMirror->m_sTag1 = sTag1 ? std::optional<std::string>(sTag1) : std::nullopt;
        pMirror->m_sTag2 = sTag2 ? std::optional<std::string>(sTag2) : std::nullopt;
        pMirror->m_iDisplay = 0;
        IntMember(pTooltip, "display", pMirror->m_iDisplay);
        pMirror->m_iStatus = -1;
        IntMember(pDevice, "status", pMirror->m_iStatus);
        pLocal = pMirror->m_pDevice_Basic;
        int iId = 0;
        IntMember(pDevice, "id", iId);
        pLog->Write(1, "ZZZZ ProcessForeignSlaveStatus %d = %d tooltip %p tag1 %p=%s tag2 %p=%s disp %p=%d stat %p=%d",
                    iId, pLocal ? pLocal->m_iDevice_Num : 0, static_cast<void*>(pTooltip),
                    static_cast<const void*>(sTag1), sTag1 ? sTag1 : "", static_cast<const void*>(sTag2),
                    sTag2 ? sTag2 : "", static_cast<void*>(Member(pTooltip, "display")),
                    pMirror->m_iDisplay, static_cast<void*>(Member(pDevice, "status")), pMirror->m_iStatus);
        pLog->Write(10, "JobHandler_Hubrix::ProcessForeignSlaveStatus upupdev local %d states %d",
                    pLocal ? pLocal->m_iDevice_Num : 0, pStates ? int(json_object_array_length(pStates)) : -1);
        for (size_t i = 0; pStates && i < json_object_array_length(pStates); ++i)
        {
            json_object* pState = json_object_array_get_idx(pStates, i);
            const char* sService = TextMember(pState, "service");
            const char* sVariable = TextMember(pState, "variable");
            const char* sValue = TextMember(pState, "value");
            if (sService && sVariable && sValue)
                vectStates.push_back({sService, {sVariable, sValue}});
        }
    }
    // Outside "Variable": the change path runs the variable's hooks (scenes, Lua watches).
    for (const auto& [sService, state] : vectStates)
    {
        if (pLocal)
            pLocal->SetVariable(sService.c_str(), state.first.c_str(), state.second.c_str());
    }
    const int iVersion = m_pUserData->m_iDataVersion_Variables_incr("ProcessForeignSlaveStatus");
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    pMirror->m_iDataVersion = iVersion;
    return iVersion;
}

void JobHandler_Hubrix::FetchForeignSlaveUserData(UPnPDevice* pPeer, ForeignQuelo* pForeignQuelo)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pPeer || !pForeignQuelo || !m_pUserData)
        return;
    const std::string sUrl = "http://" + PeerIp(pPeer) + ":3480/data_request?id=sud";
    pLog->Write(22, "XXXX-A0 %s", sUrl.c_str());
    unsigned int iSize = 0;
    char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true);
    if (!pAnswer)
    {
        pLog->Write(1, "jobHandler_Hubrix::FetchForeignSlaveUserData failed %s", sUrl.c_str());
        return;
    }
    json_object* pRoot = ParseObject(pAnswer, iSize);
    free(pAnswer);
    if (!pRoot)
    {
        pLog->Write(1, "JobHandler_Hubrix::FetchForeignSlaveUserData failed to parse");
        return;
    }

    KolderLock jobLock(&m_ThreadMutex, __FILE__, __LINE__);
    if (m_bQuit || m_bForeignReloadPending)
    {
        pLog->Write(2, "JobHandler_Hubrix::FetchForeignSlaveUserData quit %d reload when flag cleared %d", int(m_bQuit),
                    int(m_bForeignReloadPending));
        json_object_put(pRoot);
        return;
    }
    int iLoadTime = 0;
    IntMember(pRoot, "LoadTime", iLoadTime);
    if (iLoadTime != 0 && iLoadTime == pPeer->m_iPeerLoadTime)
    {
        pLog->Write(10, "JobHandler_Hubrix::FetchForeignSlaveUserData no change in loadtime %d", iLoadTime);
        json_object_put(pRoot);
        return;
    }

    Device_Basic* pGateway = pForeignQuelo->m_pDevice_Basic;
    bool bChanged = false;
    int iChildren = 0;
    json_object* pDevices = ArrayMember(pRoot, "devices");
    if (pDevices && pGateway)
    {
        Child_Devices children(this, pGateway);
        for (size_t i = 0; i < json_object_array_length(pDevices); ++i)
        {
            json_object* pDevice = json_object_array_get_idx(pDevices, i);
            int iId = 0;
            IntMember(pDevice, "id", iId);
            const char* sDeviceType = TextMember(pDevice, "device_type");
            const char* sDeviceFile = TextMember(pDevice, "device_file");
            if (iId == 0 || !sDeviceType || !sDeviceFile)
            {
                pLog->Write(2,
                            "JobHandler_Hubrix::FetchForeignSlaveUserData nothing to do i=%d id=%d devtype=%p "
                            "devfile=%p",
                            int(i), iId, static_cast<const void*>(sDeviceType),
                            static_cast<const void*>(sDeviceFile));
                continue;
            }
            ++iChildren;
            int iParent = 0;
            IntMember(pDevice, "id_parent", iParent);
            int iInvisible = 0;
            IntMember(pDevice, "invisible", iInvisible);
            const std::string sParent = std::to_string(iParent);
            const std::string sId = std::to_string(iId);
            children.AddChild(iParent ? sParent.c_str() : nullptr, sId.c_str(), TextMember(pDevice, "name"), "",
                              sDeviceType, sDeviceFile, "", "", "", 0, iInvisible == 1, false);

            KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
            auto* pMirror =
                static_cast<ForeignQueloSlaveDevice*>(pForeignQuelo->m_hxc_ForeignQueloSlaveDevice.GetInt(iId));
            Device_Basic* pLocal = pMirror ? pMirror->m_pDevice_Basic : nullptr;
            if (!pLocal)
            {
                pLog->Write(2, "JobHandler_Hubrix::FetchForeignSlaveUserData id=%d foreing quelo slave device null",
                            iId);
                continue;
            }
            if (pLocal->m_sDeviceType != sDeviceType)
                pLocal->m_sDeviceType_set(sDeviceType, true);
            const char* sIp = TextMember(pDevice, "ip");
            if (sIp && pLocal->m_sIP != sIp)
                pLocal->m_sIP_set(sIp, true);
            json_object* pCategory = Member(pDevice, "category");
            json_object* pSubCategory = Member(pDevice, "subcategory");
            int iCategory = 0, iSubCategory = 0;
            if (IntMember(pDevice, "category", iCategory) && iCategory > 0 && iCategory != pLocal->m_iCategory_Num)
                pLocal->m_iCategory_Num_set(iCategory, true);
            if (IntMember(pDevice, "subcategory", iSubCategory) && iSubCategory > 0 &&
                iSubCategory != pLocal->m_iSubCategory_Num)
                pLocal->m_iSubCategory_Num_set(iSubCategory, true);
            pLog->Write(35, "JobHandler_Hubrix::FetchForeignSlaveUserData dev %d name %s category %d/%p subcat %d/%p",
                        pLocal->m_iDevice_Num, pLocal->m_sDescription.c_str(), iCategory, static_cast<void*>(pCategory),
                        iSubCategory, static_cast<void*>(pSubCategory));
        }
        bChanged = children.Synchronize(false);
        pLog->Write(22, "XXXX-A1 %d", int(bChanged));
    }
    pLog->Write(10, "JobHandler_Hubrix::FetchForeignSlaveUserData device %d reload %d updated %d children and %d URLs",
                pGateway ? pGateway->m_iDevice_Num : 0, int(bChanged), iChildren, 0);
    if (iLoadTime != 0)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        pPeer->m_iPeerLoadTime = iLoadTime;
    }
    pLog->Write(22, "XXXX-A2");
    json_object_put(pRoot);
    if (!bChanged)
        return;
    m_bForeignReloadPending = true;
    jobLock.Release();
    m_pUserData->CommitToDatabase(false, true);
    Reload("FetchForeignSlaveUserData", false);
}
}  // namespace HX
