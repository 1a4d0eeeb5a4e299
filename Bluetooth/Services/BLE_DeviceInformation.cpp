#include "Bluetooth/Services/BLE_DeviceInformation.h"

#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "LoggerWrapper.h"

namespace HX
{
namespace
{
// The string characteristics in the order they are registered, with their line and their setter.
struct StringRow
{
    uint32_t iUUID;
    const char* sLine;
    void (*fSet)(BluetoothNode* pNode, const std::string& sText);
};

const StringRow kStrings[] = {
    {BLE_CHAR_MANUFACTURER_NAME, "BLE_DeviceInformation::DeviceInformationHandler Manufacturer Name %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sManufacturer_set(s, true); }},
    {BLE_CHAR_MODEL_NUMBER, "BLE_DeviceInformation::DeviceInformationHandler Model Number %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sModelNumber_set(s, true); }},
    {BLE_CHAR_SERIAL_NUMBER, "BLE_DeviceInformation::DeviceInformationHandler Serial Number %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sSerialNumber_set(s, true); }},
    {BLE_CHAR_HARDWARE_REVISION, "BLE_DeviceInformation::DeviceInformationHandler Hardware Revision %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sHardwareRevision_set(s, true); }},
    {BLE_CHAR_FIRMWARE_REVISION, "BLE_DeviceInformation::DeviceInformationHandler Firmware Revision %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sFirmwareRevision_set(s, true); }},
    {BLE_CHAR_SOFTWARE_REVISION, "BLE_DeviceInformation::DeviceInformationHandler Software Revision %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sSoftwareRevision_set(s, true); }},
};
const uint32_t kSystemId = BLE_CHAR_SYSTEM_ID;
}  // namespace

std::string BLE_DeviceInformation::GetUUID()
{
    return hex2stdUUID(BLE_SERVICE_DEVICE_INFORMATION);
}

void BLE_DeviceInformation::RegisterCharacteristics()
{
    LoggerWrapper::GetInstance()->Write(28, "BLE_DeviceInformation::RegisterCharacteristics");
    for (const StringRow& row : kStrings)
        RegisterCharacteristic(hex2stdUUID(row.iUUID), &DeviceInformationHandler, false, true, true);
    RegisterCharacteristic(hex2stdUUID(kSystemId), &DeviceInformationHandler, false, true, true);
}

bool BLE_DeviceInformation::DeviceInformationHandler(BluetoothCharacteristic* pCharacteristic)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pCharacteristic)
    {
        pLog->Write(2, "BLE_DeviceInformation::DeviceInformationHandler no characteristic");
        return false;
    }
    BluetoothNode* pNode = pCharacteristic->m_pBluetoothNode;
    if (!pNode)
    {
        pLog->Write(2, "BLE_DeviceInformation::DeviceInformationHandler characteristic %s no bluetooth node",
                    pCharacteristic->m_sUUID.c_str());
        return false;
    }
    const unsigned char* pValue = pCharacteristic->m_pValue.get();
    for (const StringRow& row : kStrings)
    {
        if (!CompareUUIDs(pCharacteristic->m_sUUID, hex2stdUUID(row.iUUID)))
            continue;
        const std::string sText = ValueText(pValue, pCharacteristic->m_iValueSize);
        pLog->Write(28, row.sLine, pValue ? sText.c_str() : "null");
        if (!sText.empty())
            row.fSet(pNode, sText);
        return true;
    }
    if (CompareUUIDs(pCharacteristic->m_sUUID, hex2stdUUID(kSystemId)))
    {
        // Formatted from the bytes present, however many arrived.
        if (pValue)
        {
            const std::string sText = HexBytes(pValue, pCharacteristic->m_iValueSize);
            pNode->m_sSystemID_set(sText, true);
            pLog->Write(28, "BLE_DeviceInformation::DeviceInformationHandler System ID 0x2a23 %s", sText.c_str());
        }
        return true;
    }
    return false;
}
}  // namespace HX
