#include "Devices/UPnPDevice.h"

#include <json-c/json.h>

#include "NotBuilt.h"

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

const char* UPnPDevice::m_szIp_get()
{
    HX_NOT_BUILT("UPnPDevice::m_szIp_get");
    return nullptr;
}
}  // namespace HX
