// Small lookups over the engine's lists, the missing-file record and the UDNs.
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPDevice.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "StringUtils.h"
#include "UserData/UserData.h"

namespace
{
// Lower-case hexadecimal padded on the left with "0" to iWidth digits; longer stays whole.
std::string PaddedHex(int iValue, size_t iWidth)
{
    std::string s = StringUtils::itoh(iValue);
    if (s.size() < iWidth)
        s.insert(0, iWidth - s.size(), '0');
    return s;
}
}  // namespace

namespace HX
{
Device_Hubrix* JobHandler_Hubrix::FindDeviceByDeviceType(const char* sDeviceType, bool bTopLevelOnly)
{
    if (!sDeviceType || !sDeviceType[0])
        return nullptr;
    for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
    {
        Device_Hubrix* pDevice_Hubrix = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
        if (!pDevice_Hubrix || !pDevice_Hubrix->m_pDevice_Basic)
            continue;
        Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
        if (bTopLevelOnly && pDevice->m_pDevice_Basic_Parent)
            continue;
        if (pDevice->m_sDeviceType == sDeviceType)
            return pDevice_Hubrix;
    }
    return nullptr;
}

int JobHandler_Hubrix::GetVariable_int(int iDevice_Num, const char* sServiceId, const char* sVariable, int iDefault)
{
    Device_Basic* pDevice = m_pUserData ? m_pUserData->m_hxc_Device_Basic_Find(iDevice_Num) : nullptr;
    if (!pDevice)
        return iDefault;
    return pDevice->GetVariable_int(sServiceId, sVariable, iDefault);
}

UPnPDevice* JobHandler_Hubrix::m_hxc_UPnPDevice_FindByIp(const char* sIp)
{
    if (!sIp)
        return nullptr;
    for (int i = 0; i < m_hxc_UPnPDevice.m_iCount; ++i)
    {
        UPnPDevice* pDevice = static_cast<UPnPDevice*>(m_hxc_UPnPDevice.m_pPointers[i]);
        if (!pDevice)
            continue;
        const char* sDeviceIp = pDevice->m_szIp_get();
        if (sDeviceIp && strcmp(sDeviceIp, sIp) == 0)
            return pDevice;
    }
    return nullptr;
}

HxImplementation* JobHandler_Hubrix::m_hxc_HxImplementation_Find(const char* sFileName, bool bCreate)
{
    if (!sFileName)
        return nullptr;
    // A name and its compressed twin denote one implementation.
    std::string sName(sFileName);
    if (sName.size() >= 5 && sName.compare(sName.size() - 4, 4, ".lzo") == 0)
        sName.resize(sName.size() - 4);

    HxImplementation* pImplementation =
        static_cast<HxImplementation*>(m_hxc_HxImplementation.GetString(sName.c_str()));
    if (!pImplementation && bCreate)
    {
        pImplementation = new HxImplementation(this, sName.c_str());
        if (m_hxc_HxImplementation.Assign(pImplementation, -1, sName.c_str(), false, -1) < 0)
        {
            delete pImplementation;
            pImplementation = nullptr;
        }
    }
    return pImplementation;
}

UPnPVariable* JobHandler_Hubrix::UPnPVariable_Find(const char* sServiceId, const char* sVariable)
{
    UPnPService* pService = static_cast<UPnPService*>(m_hxc_UPnPService.GetString(sServiceId));
    if (!pService)
        return nullptr;
    return static_cast<UPnPVariable*>(pService->m_hxc_UPnPVariable.GetString(sVariable));
}

void JobHandler_Hubrix::m_sMissingFile_set(const char* sFileName)
{
    LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::m_sMissingFile_set %s", sFileName ? sFileName : "");
    m_sMissingFile = sFileName ? sFileName : "";
}

std::string JobHandler_Hubrix::GenerateUUID(int iPK_AccessPoint, int iNumber, bool bScene)
{
    return std::string(bScene ? "52485a51-4b54-574e-" : "52485a51-4b54-574d-") + PaddedHex(iNumber, 4) + "-" +
           PaddedHex(iPK_AccessPoint, 12);
}
}  // namespace HX
