#include "Bluetooth/BluetoothCustomDeviceType.h"

#include <cstdlib>

#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Devices/Device_Basic.h"
#include "Engine/NetworkHost.h"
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
            m_vServices.push_back(hex2stdUUID(uint32_t(iValue)));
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
    if (pNode)
        ApplyTo(pNode->m_pDeviceBasic_get());
}
}  // namespace HX
