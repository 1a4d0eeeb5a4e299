// The gateway's own service: device-name uniqueness.
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "StringUtils.h"
#include "UserData/UserData.h"

namespace HX
{
bool JobHandler_Hubrix::CheckAndGetNameIfExist(const std::string& sName, std::string& sNewName, Device_Basic* pDevice)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    bool bExists = false;
    long iHighest = 0;
    hxc* pDevices = m_pUserData ? &m_pUserData->m_hxc_Device_Basic : nullptr;
    for (int i = 0; pDevices && i < pDevices->m_iCount; ++i)
    {
        Device_Basic* pOther = static_cast<Device_Basic*>(pDevices->m_pPointers[i]);
        // A deleted device waits in memory for the restart only: its name is free again.
        if (!pOther || pOther == pDevice || pOther->m_bDeleted)
            continue;
        if (pOther->m_sDescription == sName)
            bExists = true;
        std::string sBase;
        long iNumber = 0;
        StringUtils::GetBaseAndNumber(pOther->m_sDescription, sBase, iNumber);
        if (sBase == sName && iNumber > iHighest)
            iHighest = iNumber;
    }
    sNewName = bExists ? StringUtils::GetNewName(sName, iHighest) : sName;
    return bExists;
}
}  // namespace HX
