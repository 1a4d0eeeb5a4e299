// Device_Basic::MatchKit: whether a device fills a slot of a kit the device server lists.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "StringUtils.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
using HX::SceneJson::Member;

// A template number: 0 (or absent) matches anything, else it must equal iValue.
bool NumberFits(json_object* pTemplate, const char* sKey, int iValue)
{
    json_object* p = Member(pTemplate, sKey);
    if (!p)
        return true;
    const int iWanted = json_object_get_int(p);
    return iWanted == 0 || iWanted == iValue;
}
}  // namespace

bool Device_Basic::MatchKit(json_object* pTemplate)
{
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!pTemplate || !pUserData)
        return false;
    const char* sAssigned = pUserData->GetDeviceAttributeInDB(this, "PK_KitDevice");
    if (sAssigned && sAssigned[0])
        return false;

    json_object* pMacs = Member(pTemplate, "MacAddress");
    json_object* pKey = Member(pTemplate, "PK_KitDevice");
    bool bMatch = false;
    if (json_object_is_type(pMacs, json_type_array) && json_object_array_length(pMacs) > 0)
    {
        for (size_t i = 0; i < json_object_array_length(pMacs) && !m_sMacAddress.empty() && !bMatch; ++i)
        {
            const char* s = json_object_get_string(json_object_array_get_idx(pMacs, i));
            bMatch = s && m_sMacAddress == s;
        }
    }
    else
    {
        json_object* pProtocol = Member(pTemplate, "Protocol");
        const int iProtocol = pProtocol ? json_object_get_int(pProtocol) : -1;
        const bool bKnownType = iProtocol == 1 && pKey && m_iPnpID != 0 && json_object_get_int(pKey) == m_iPnpID;
        if (!bKnownType)
        {
            json_object* pType = Member(pTemplate, "DeviceType");
            if (pType && m_sDeviceType != json_object_get_string(pType))
                return false;
            if (!NumberFits(pTemplate, "Category", m_iCategory_Num) ||
                !NumberFits(pTemplate, "SubCategory", m_iSubCategory_Num) ||
                !NumberFits(pTemplate, "PK_KitDevice", m_iPnpID))
                return false;
        }
        ZWave* pZWave = m_pJobHandler_Hubrix->m_pZWave;
        Device_Basic* pTop = m_pDevice_Basic_TopMost();
        const bool bZWave = pZWave && pZWave->HasManager() && pZWave->m_pDevice_Hubrix &&
                            pTop == pZWave->m_pDevice_Hubrix->m_pDevice_Basic;
        if (iProtocol != 1)
            bMatch = !bZWave;
        else
        {
            const char* sInfo = GetVariable(kZWaveDevice, "ManufacturerInfo", false);
            if (!sInfo)
                return false;
            const std::string sText = sInfo;
            int iNumbers[3] = {0, 0, 0};
            size_t iStart = 0;
            for (int& iNumber : iNumbers)
            {
                const size_t iComma = sText.find(',', iStart);
                iNumber = StringUtils::BoundedInt(sText.substr(iStart, iComma - iStart).c_str());
                if (iComma == std::string::npos)
                    break;
                iStart = iComma + 1;
            }
            bMatch = NumberFits(pTemplate, "MfrId", iNumbers[0]) && NumberFits(pTemplate, "ProductType", iNumbers[1]) &&
                     NumberFits(pTemplate, "ProductID", iNumbers[2]);
        }
    }
    if (bMatch)
        pUserData->SetDeviceAttributeInDB(this, "PK_KitDevice", pKey ? json_object_get_string(pKey) : "-1");
    return bMatch;
}
}  // namespace HX
