// The log of address requests of the home network's devices: the gateway action "LogIpRequest",
// its processing step (engine alarm 38 on the second alarm manager, or at once), network
// plug-and-play for a MAC the controller does not know, and the request "iprequests".
#include <arpa/inet.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/UPnPDevice.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Devices/PnPDefinition.h"
#include "StringUtils.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Web/JsonXmlConversion.h"
#include "Web/MacIP.h"

namespace HX
{
namespace
{
// A request is processed this long after it came, so that a device has its address by then.
const int kProcessDelay = 45;
// A UPnP device counts as present at an address when discovery saw it this recently.
const time_t kUPnPSeen = 43200;

using HX::SceneJson::Member;
}  // namespace

void JobHandler_Hubrix::LogIpRequest(UPnPActionWrapper* pWrapper)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pUserData || !m_pUserData->m_bNetPnP)
        return;
    const char* sIp = pWrapper->m_Variable_Find("IpAddress", false);
    const char* sMac = pWrapper->m_Variable_Find("MacAddress", false);
    if (!sIp || !sMac)
        return;
    // The address re-points devices and may restart the engine: only well-formed ones count.
    if (!MacIP::IsIPv4(sIp) || !MacIP::IsMac(sMac))
    {
        pLog->Write(2, "JobHandler_Hubrix::LogIpRequest ignoring ip %s mac %s", sIp, sMac);
        return;
    }
    auto* pMacIP = new MacIP;
    pMacIP->m_sIP = sIp;
    pMacIP->m_sMAC = StringUtils::ToUpper(sMac);

    bool bAtOnce = false;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        Device_Basic* pDevice = m_pUserData->m_hxc_Device_Basic_FindByMac(pMacIP->m_sMAC.c_str());
        bAtOnce = pDevice && !pDevice->m_bDeleted && pDevice->m_sIP != pMacIP->m_sIP;
    }
    pLog->Write(10, "JobHandler_Hubrix::LogIpRequest ip %s mac %s now %d", pMacIP->m_sIP.c_str(),
                pMacIP->m_sMAC.c_str(), int(bAtOnce));
    // A stopped manager refuses the delayed look: it is done now (and frees the record).
    if (bAtOnce || !m_pAlarmManager2 ||
        m_pAlarmManager2->AddRelativeAlarm(kProcessDelay, this, ALARM_LOG_IP_REQUEST, pMacIP, false, false) < 0)
        LogIpRequest(pMacIP);
}

void JobHandler_Hubrix::LogIpRequest(MacIP* pMacIP)
{
    if (!pMacIP)
        return;
    std::unique_ptr<MacIP> owned(pMacIP);
    if (!m_pUserData)
        return;
    time_t tPrevious = 0;
    Device_Basic* pDevice = m_pUserData->LogIpRequest(pMacIP->m_sIP.c_str(), pMacIP->m_sMAC.c_str(), &tPrevious);
    // A known device, or a MAC already probed since the user data was loaded: nothing to match.
    if (pDevice || tPrevious > time_t(m_pUserData->m_tLoadTime))
        return;

    std::string sUser, sPassword;
    PnPDefinition* pDefinition = FindPnPDefinition(pMacIP->m_sIP.c_str(), pMacIP->m_sMAC.c_str(), "", "", "", "",
                                                   "", sUser, sPassword);
    if (!pDefinition)
        return;
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::LogIpRequest creating pnp %d for %s %s",
                                        pDefinition->m_iPK_KitDevice, pMacIP->m_sIP.c_str(), pMacIP->m_sMAC.c_str());
    Device_Basic* pCreated =
        CreateDevice("", "", pDefinition->m_sName.c_str(), pDefinition->m_sDeviceFile.c_str(),
                     pDefinition->m_sJsonFile.c_str(), pDefinition->m_sImplFile.c_str(), pMacIP->m_sIP.c_str(),
                     pMacIP->m_sMAC.c_str(), nullptr, nullptr, 0, 0, pDefinition->m_iPlugin_Num,
                     pDefinition->m_sVariables.c_str(), pDefinition->m_iPK_KitDevice, nullptr, nullptr, true, true);
    if (!pCreated)
        return;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    if (!sUser.empty())
        pCreated->m_sUsername_set(sUser, true);
    if (!sPassword.empty())
        pCreated->m_sPassword_set(sPassword, true);
}

int JobHandler_Hubrix::REQ_IpRequests(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                      char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    const char* sTimeout = pParameters ? static_cast<const char*>(pParameters->GetString("timeout")) : nullptr;
    const time_t tNow = KolderClock::Now();
    const bool bCutOff = sTimeout && sTimeout[0];
    const time_t tCutOff = bCutOff ? tNow - time_t(StringUtils::BoundedInt(sTimeout)) : 0;

    json_object* pRoot = json_object_new_object();
    json_object* pList = json_object_new_array();
    json_object_object_add(pRoot, "ip_requests", pList);
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        std::vector<std::pair<int64_t, json_object*>> vectEntries;
        json_object* pRequests = Member(m_pUserData->m_pJson_Root, "ip_requests");
        for (size_t i = 0; json_object_is_type(pRequests, json_type_array) && i < json_object_array_length(pRequests);
             ++i)
        {
            json_object* pEntry = json_object_array_get_idx(pRequests, i);
            json_object* pDate = Member(pEntry, "date");
            if (!pDate)
                continue;
            const int64_t iDate = json_object_get_int64(pDate);
            if (!bCutOff || iDate >= int64_t(tCutOff))
                vectEntries.emplace_back(iDate, pEntry);
        }
        // Newest first; entries of one date keep their order in the log.
        std::stable_sort(vectEntries.begin(), vectEntries.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [iDate, pEntry] : vectEntries)
        {
            json_object* pIp = Member(pEntry, "ip");
            if (!pIp)
                continue;
            const std::string sIp = json_object_get_string(pIp);
            json_object* pOut = json_object_new_object();
            json_object_object_add(pOut, "ip", json_object_new_string(sIp.c_str()));
            if (json_object* pMac = Member(pEntry, "mac"))
            {
                const std::string sMac = StringUtils::ToUpper(json_object_get_string(pMac));
                json_object_object_add(pOut, "mac", json_object_new_string(sMac.c_str()));
            }
            json_object_object_add(pOut, "date", json_object_new_int64(iDate));
            Device_Basic* pDevice = m_pUserData->m_hxc_Device_Basic_FindByIp(sIp.c_str());
            if (pDevice)
            {
                json_object_object_add(pOut, "device_num", json_object_new_int(pDevice->m_iDevice_Num));
                json_object_object_add(pOut, "name", json_object_new_string(pDevice->m_sDescription.c_str()));
            }
            UPnPDevice* pUPnPDevice = m_hxc_UPnPDevice_FindByIp(sIp.c_str());
            if (pUPnPDevice && tNow - pUPnPDevice->m_tDiscoveryDate < kUPnPSeen)
            {
                json_object_object_add(pOut, "udn", json_object_new_string(pUPnPDevice->m_sUDN.c_str()));
                if (!pDevice)
                    json_object_object_add(pOut, "name",
                                           json_object_new_string(pUPnPDevice->m_sFriendlyName.c_str()));
            }
            json_object_array_add(pList, pOut);
        }
    }

    AnswerJsonOrXml(pRoot, pAnswer, iAnswerLength, sAnswerType);
    json_object_put(pRoot);
    return 1;
}
}  // namespace HX
