#include "Devices/UPnPDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>

#include <memory>

#include <json-c/json.h>
#include <upnp.h>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace HX
{
UPnPDevice::UPnPDevice(JobHandler_Hubrix* pJobHandler_Hubrix, const char* sUDN, const char* sDeviceType,
                       const char* sURL, const char* sIP, const char* sFriendlyName, Device_Basic* pDevice_Basic)
    : m_sUDN(sUDN ? sUDN : ""),
      m_sDeviceType(sDeviceType ? sDeviceType : ""),
      m_sURL(sURL ? sURL : ""),
      m_sIP(sIP ? sIP : ""),
      m_sFriendlyName(sFriendlyName ? sFriendlyName : ""),
      m_pDevice_Basic(pDevice_Basic),
      m_pJobHandler_Hubrix(pJobHandler_Hubrix)
{
}

UPnPDevice::~UPnPDevice()
{
    m_pJson_set(nullptr);
}

void UPnPDevice::m_pJson_set(json_object* pJson)
{
    if (pJson)
        json_object_get(pJson);
    if (m_pJson)
        json_object_put(m_pJson);
    m_pJson = pJson;
}

void UPnPDevice::WriteNode(const char* sKey, const std::string& sValue)
{
    if (m_pJson)
        json_object_object_add(m_pJson, sKey, json_object_new_string(sValue.c_str()));
}

const char* UPnPDevice::m_szIp_get()
{
    if (!m_sIP.empty())
        return m_sIP.c_str();
    if (m_pUPnPDevice_Parent)
    {
        const char* sParent = m_pUPnPDevice_Parent->m_szIp_get();
        if (sParent && sParent[0])
            return sParent;
    }
    if (!m_pDevice_Basic)
        return nullptr;
    m_sIpInherited = m_pDevice_Basic->m_sIP_get(true);
    return m_sIpInherited.c_str();
}

const char* UPnPDevice::m_szUrlBase_get()
{
    // The embedding chain is short and acyclic (a child's parent is set from the description
    // that embeds it), so the walk ends.
    for (UPnPDevice* p = this; p; p = p->m_pUPnPDevice_Parent)
    {
        if (!p->m_sUrlBase.empty())
            return p->m_sUrlBase.c_str();
    }
    return nullptr;
}

void UPnPDevice::m_szName_set(const char* sName)
{
    if (!sName || m_sFriendlyName == sName)
        return;
    m_sFriendlyName = sName;
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
    WriteNode("name", m_sFriendlyName);
}

void UPnPDevice::m_szDeviceType_set(const char* sDeviceType)
{
    if (!sDeviceType || !sDeviceType[0] || m_sDeviceType == sDeviceType)
        return;
    m_sDeviceType = sDeviceType;
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
    WriteNode("device_type", m_sDeviceType);
    if (m_pDevice_Basic && m_pDevice_Basic->m_sDeviceType.empty())
        m_pDevice_Basic->m_sDeviceType_set(m_sDeviceType, true);
}

void UPnPDevice::Update(const UpnpDiscovery* pDiscovery)
{
    if (!pDiscovery)
        return;
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);

    const char* sType = UpnpDiscovery_get_DeviceType_cstr(pDiscovery);
    if (sType && sType[0] && m_sDeviceType != sType)
    {
        m_sDeviceType = sType;
        WriteNode("device_type", m_sDeviceType);
        if (m_pDevice_Basic && m_pDevice_Basic->m_sDeviceType.empty())
            m_pDevice_Basic->m_sDeviceType_set(m_sDeviceType, true);
    }
    const char* sLocation = UpnpDiscovery_get_Location_cstr(pDiscovery);
    if (sLocation && (m_sURL.empty() || m_sURL != sLocation))
    {
        m_sURL = sLocation;
        WriteNode("url", m_sURL);
    }
    const sockaddr_storage* pAddress = UpnpDiscovery_get_DestAddr(pDiscovery);
    if (pAddress && pAddress->ss_family == AF_INET)
    {
        const auto* pIn = reinterpret_cast<const sockaddr_in*>(pAddress);
        const auto* b = reinterpret_cast<const unsigned char*>(&pIn->sin_addr.s_addr);
        char sIP[32];
        snprintf(sIP, sizeof(sIP), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        LoggerWrapper::GetInstance()->Write(35, "UPnPDevice::Update IP %s", sIP);
        if (m_sIP != sIP)
        {
            m_sIP = sIP;
            WriteNode("ip", m_sIP);
            if (m_pDevice_Basic)
                m_pDevice_Basic->m_sIP_set(m_sIP, true);
        }
    }
    if (m_pJson)
        json_object_object_add(m_pJson, "discovery_date", json_object_new_int64(int64_t(m_tDiscoveryDate)));
}
}  // namespace HX
