#include "Bluetooth/Services/BLE_DeviceInformation.h"

#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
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
    {0x2A29, "BLE_DeviceInformation::DeviceInformationHandler Manufacturer Name %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sManufacturer_set(s, true); }},
    {0x2A24, "BLE_DeviceInformation::DeviceInformationHandler Model Number %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sModelNumber_set(s, true); }},
    {0x2A25, "BLE_DeviceInformation::DeviceInformationHandler Serial Number %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sSerialNumber_set(s, true); }},
    {0x2A27, "BLE_DeviceInformation::DeviceInformationHandler Hardware Revision %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sHardwareRevision_set(s, true); }},
    {0x2A26, "BLE_DeviceInformation::DeviceInformationHandler Firmware Revision %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sFirmwareRevision_set(s, true); }},
    {0x2A28, "BLE_DeviceInformation::DeviceInformationHandler Software Revision %s",
     [](BluetoothNode* p, const std::string& s) { p->m_sSoftwareRevision_set(s, true); }},
};
const uint32_t kSystemId = 0x2A23;
}  // namespace

std::string BLE_DeviceInformation::GetUUID()
{
    return Bluetooth::hex2stdUUID(0x180A);
}

void BLE_DeviceInformation::RegisterCharacteristics()
{
    LoggerWrapper::GetInstance()->Write(28, "BLE_DeviceInformation::RegisterCharacteristics");
    for (const StringRow& row : kStrings)
        RegisterCharacteristic(Bluetooth::hex2stdUUID(row.iUUID), &DeviceInformationHandler, false, true, true);
    RegisterCharacteristic(Bluetooth::hex2stdUUID(kSystemId), &DeviceInformationHandler, false, true, true);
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
        if (!Bluetooth::CompareUUIDs(pCharacteristic->m_sUUID, Bluetooth::hex2stdUUID(row.iUUID)))
            continue;
        const std::string sText = ValueText(pValue, pCharacteristic->m_iValueSize);
        pLog->Write(28, row.sLine, pValue ? sText.c_str() : "null");
        if (!sText.empty())
            row.fSet(pNode, sText);
        return true;
    }
    if (Bluetooth::CompareUUIDs(pCharacteristic->m_sUUID, Bluetooth::hex2stdUUID(kSystemId)))
    {
        // Formatted from the bytes present, however many arrived.
        if (pValue)
        {
            const std::string sText = Bluetooth::HexBytes(pValue, pCharacteristic->m_iValueSize);
            pNode->m_sSystemID_set(sText, true);
            pLog->Write(28, "BLE_DeviceInformation::DeviceInformationHandler System ID 0x2a23 %s", sText.c_str());
        }
        return true;
    }
    return false;
}
}  // namespace HX
