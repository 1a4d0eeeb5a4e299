#include "Bluetooth/BluetoothCustomDeviceType.h"

#include <cstdlib>

#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/BluetoothNode.h"
#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"

namespace HX
{
bool BluetoothCustomDeviceType::FillServiceVector(const std::string& sServices)
{
    m_vServices.clear();
    std::vector<std::string> vectTokens;
    StringUtils::Tokenize(sServices, ",", vectTokens);
    bool bAll = true;
    for (std::string sToken : vectTokens)
    {
        sToken = StringUtils::TrimSpaces(sToken);
        if (sToken.empty())
            continue;
        std::string sCanonical;
        if (sToken.find('-') == std::string::npos)
        {
            char* pEnd = nullptr;
            const unsigned long iValue = strtoul(sToken.c_str(), &pEnd, 16);
            if (!pEnd || *pEnd || iValue > 0xFFFFFFFFul)
            {
                bAll = false;
                continue;
            }
            m_vServices.push_back(Bluetooth::hex2stdUUID(uint32_t(iValue)));
        }
        else if (Bluetooth::IsValidUUID(sToken.c_str(), sCanonical))
            // Nodes keep their services in upper case.
            m_vServices.push_back(StringUtils::ToUpper(sCanonical));
        else
            bAll = false;
    }
    return bAll;
}

void BluetoothCustomDeviceType::SetupNewDevice(BluetoothJobHandler* pJobHandler, BluetoothNode* pNode)
{
    Device_Basic* pDevice = pNode ? pNode->m_pDeviceBasic_get() : nullptr;
    if (!pDevice)
        return;
    UserData* pUserData = pDevice->m_pJobHandler_Hubrix ? pDevice->m_pJobHandler_Hubrix->m_pUserData : nullptr;
    // The setters change and store only what differs.
    pDevice->m_iPnpID_set(m_iPK_KitDevice, true);
    if (!m_sManufacturer.empty())
        pDevice->m_sManufacturer_set(m_sManufacturer, true);
    if (!m_sModelNumber.empty())
        pDevice->m_sModel_set(m_sModelNumber, true);
    if (!m_sName.empty())
        pDevice->m_sDescription_set(m_sName, true);
    if (pDevice->m_bInvisible != m_bInvisible)
    {
        pDevice->m_bInvisible = m_bInvisible;
        if (pUserData)
            pUserData->SetDeviceAttributeInDB(pDevice, "invisible", m_bInvisible ? "1" : "0");
    }
    if (m_iCategory != 0)
        pDevice->m_iCategory_Num_set(m_iCategory, true);
    if (m_iSubCategory != 0)
        pDevice->m_iSubCategory_Num_set(m_iSubCategory, true);
    if (!m_sDeviceFile.empty())
        pDevice->m_sUpnpDevFilename_set(m_sDeviceFile, true);
    if (!m_sJsonFile.empty())
        pDevice->m_sDevJsonFilename_set(m_sJsonFile, true);
    if (!m_sVariables.empty())
        pDevice->SetVariables(m_sVariables.c_str(), false, true);
    if (pUserData)
        pUserData->DataVersion_Static_Changed();
}
}  // namespace HX
