#include "Bluetooth/Services/BLE_GenericAccess.h"

#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "LoggerWrapper.h"

namespace HX
{
std::string BLE_GenericAccess::GetUUID()
{
    return hex2stdUUID(BLE_SERVICE_GENERIC_ACCESS);
}

void BLE_GenericAccess::RegisterCharacteristics()
{
    LoggerWrapper::GetInstance()->Write(28, "BLE_GenericAccess::RegisterCharacteristics");
    // Read until a first value arrives, then no more.
    RegisterCharacteristic(hex2stdUUID(BLE_CHAR_DEVICE_NAME), &GenericAccessHandler, false, true, true);
    RegisterCharacteristic(hex2stdUUID(BLE_CHAR_APPEARANCE), &GenericAccessHandler, false, true, true);
}

bool BLE_GenericAccess::GenericAccessHandler(BluetoothCharacteristic* pCharacteristic)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pCharacteristic)
    {
        pLog->Write(2, "BLE_GenericAccess::GenericAccessHandler no characteristic");
        return false;
    }
    if (!pCharacteristic->m_pBluetoothNode)
    {
        pLog->Write(2, "BLE_GenericAccess::GenericAccessHandler characteristic %s no bluetooth node",
                    pCharacteristic->m_sUUID.c_str());
        return false;
    }
    const unsigned char* pValue = pCharacteristic->m_pValue.get();
    if (CompareUUIDs(pCharacteristic->m_sUUID, hex2stdUUID(BLE_CHAR_DEVICE_NAME)))
    {
        const std::string sName = ValueText(pValue, pCharacteristic->m_iValueSize);
        pLog->Write(28, "BLE_GenericAccess::GenericAccessHandler Device Name %s", pValue ? sName.c_str() : "null");
        if (!sName.empty())
            pCharacteristic->m_pBluetoothNode->m_sDeviceName_set(sName, false, true);
        return true;
    }
    if (CompareUUIDs(pCharacteristic->m_sUUID, hex2stdUUID(BLE_CHAR_APPEARANCE)))
    {
        pLog->Write(28, "BLE_GenericAccess::GenericAccessHandler Appearance %s",
                    pValue ? HexBytes(pValue, pCharacteristic->m_iValueSize).c_str() : "null");
        return true;
    }
    return false;
}
}  // namespace HX
