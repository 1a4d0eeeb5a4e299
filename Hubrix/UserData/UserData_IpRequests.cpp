// The log of address requests of the home network's devices ("ip_requests"): one element per
// MAC with its latest IP and the time of its latest request.
#include <json-c/json.h>
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Web/MacIP.h"

namespace HX
{
namespace
{
const char kIpRequests[] = "ip_requests";

using SceneJson::TextMember;

bool IpTextEquals(const char* a, const char* b)
{
    return a && b && strcmp(a, b) == 0;
}

bool InArray(json_object* pArray, json_object* pElement)
{
    for (size_t i = 0; i < json_object_array_length(pArray); ++i)
    {
        if (json_object_array_get_idx(pArray, i) == pElement)
            return true;
    }
    return false;
}
}  // namespace

Device_Basic* UserData::LogIpRequest(const char* sIp, const char* sMac, time_t* ptPrevious)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!MacIP::IsIPv4(sIp) || !MacIP::IsMac(sMac))
    {
        pLog->Write(1, "UserData::LogIpRequest refusing ip %s mac %s", sIp ? sIp : "(null)", sMac ? sMac : "(null)");
        return nullptr;
    }
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Root)
        return nullptr;
    json_object* pRequests = nullptr;
    if (!json_object_object_get_ex(m_pJson_Root, kIpRequests, &pRequests) ||
        !json_object_is_type(pRequests, json_type_array))
    {
        pRequests = json_object_new_array();
        json_object_object_add(m_pJson_Root, kIpRequests, pRequests);
    }

    // The MAC's element (the last one wins); every other element that held this IP goes.
    json_object* pElement = nullptr;
    size_t i = 0;
    while (i < json_object_array_length(pRequests))
    {
        json_object* p = json_object_array_get_idx(pRequests, i);
        if (IpTextEquals(TextMember(p, "mac"), sMac))
        {
            pElement = p;
            json_object* pDate = nullptr;
            if (ptPrevious && json_object_object_get_ex(p, "date", &pDate))
                *ptPrevious = time_t(json_object_get_int64(pDate));
            ++i;
        }
        else if (IpTextEquals(TextMember(p, "ip"), sIp))
            json_object_array_del_idx(pRequests, i, 1);
        else
            ++i;
    }
    if (!pElement)
    {
        pElement = json_object_new_object();
        json_object_object_add(pElement, "mac", json_object_new_string(sMac));
        json_object_array_add(pRequests, pElement);
    }
    json_object_object_add(pElement, "ip", json_object_new_string(sIp));
    json_object_object_add(pElement, "date", json_object_new_int64(int64_t(KolderClock::Now())));

    // A device that gives up this IP takes its address out of the log (Device_Basic::m_sIP_set),
    // and the element that names it now is this request's own: it is held here and put back, so
    // that the request just logged stays in the log.
    json_object_get(pElement);
    Device_Basic* pResult = nullptr;
    bool bRestart = false;
    for (int iSlot = 0; iSlot < m_hxc_Device_Basic.m_iCount; ++iSlot)
    {
        auto* pDevice = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[iSlot]);
        if (!pDevice)
            continue;
        if (pDevice->m_sMacAddress == sMac && !pDevice->m_bDeleted)
        {
            pResult = pDevice;
            if (pDevice->m_sIP != sIp)
            {
                pLog->Write(10, "UserData::LogIpRequest Device %d was %s now %s", pDevice->m_iDevice_Num,
                            pDevice->m_sIP.c_str(), sIp);
                pDevice->m_sIP_set(sIp, true);
                bRestart = true;
            }
        }
        else if (pDevice->m_sMacAddress.empty() && pDevice->m_sIP == sIp)
        {
            pDevice->m_sMacAddress_set(sMac, true);
            pLog->Write(10, "UserData::LogIpRequest Device %d got mac %s", pDevice->m_iDevice_Num, sMac);
        }
        else if (!pDevice->m_bDeleted && pDevice->m_sIP == sIp && pDevice->m_sMacAddress != sMac)
            pDevice->m_sIP_set("", true);
    }
    if (!InArray(pRequests, pElement))
        json_object_array_add(pRequests, pElement);
    else
        json_object_put(pElement);

    DataIsDirty("LogIpRequest", true);
    lock.Release();
    // The restart is asked for without "Variable": the orderly stop reaches into other components.
    if (bRestart && m_pJobHandler)
        m_pJobHandler->Reload("LogIpRequest", false);
    return pResult;
}

bool UserData::DeleteIpRequest(const char* sIp, const char* sMac)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    json_object* pRequests = nullptr;
    if (!m_pJson_Root || !json_object_object_get_ex(m_pJson_Root, kIpRequests, &pRequests) ||
        !json_object_is_type(pRequests, json_type_array))
        return false;
    for (size_t i = 0; i < json_object_array_length(pRequests); ++i)
    {
        json_object* p = json_object_array_get_idx(pRequests, i);
        const char* sElementIp = TextMember(p, "ip");
        const char* sElementMac = TextMember(p, "mac");
        if (!IpTextEquals(sElementMac, sMac) && !IpTextEquals(sElementIp, sIp))
            continue;
        LoggerWrapper::GetInstance()->Write(2, "UserData::DeleteIpRequest %s=%s %s=%s", sIp ? sIp : "(null)",
                                            sElementIp ? sElementIp : "-1", sMac ? sMac : "(null)",
                                            sElementMac ? sElementMac : "-1");
        json_object_array_del_idx(pRequests, i, 1);
        return true;
    }
    return false;
}
}  // namespace HX
