#include "Bluetooth/Services/BLEKnownServices.h"

#include "Bluetooth/Services/BLE_DeviceInformation.h"
#include "Bluetooth/Services/BLE_GenericAccess.h"
#include "Bluetooth/Services/BLE_HeartRate.h"
#include "Bluetooth/Services/BLE_Revogi.h"
#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "LoggerWrapper.h"

namespace HX
{
BLE_ServiceHandler* BLEKnownServices::GetServiceHandler(const std::string& sUUID, BluetoothService* pService)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLEKnownServices::GetServiceHandler uuid %s, service %p, uuid %s", sUUID.c_str(), pService,
                pService ? pService->m_sUUID.c_str() : "null");
    if (!pService)
        return nullptr;
    auto Is = [&](uint32_t iUUID) { return CompareUUIDs(sUUID, hex2stdUUID(iUUID)); };
    if (Is(BLE_SERVICE_GENERIC_ACCESS))
    {
        pLog->Write(28, "BLEKnownServices::GetServiceHandler Generic Access");
        return new BLE_GenericAccess(pService);
    }
    if (Is(BLE_SERVICE_DEVICE_INFORMATION))
    {
        pLog->Write(28, "BLEKnownServices::GetServiceHandler Device Information");
        return new BLE_DeviceInformation(pService);
    }
    if (Is(BLE_SERVICE_REVOGI))
    {
        pLog->Write(28, "BLEKnownServices::GetServiceHandler Revogi");
        auto* pRevogi = new BLE_Revogi(pService);
        pRevogi->Config();
        return pRevogi;
    }
    if (Is(BLE_SERVICE_HEART_RATE))
    {
        pLog->Write(28, "BLEKnownServices::GetServiceHandler HeartRate");
        return new BLE_HeartRate(pService);
    }
    return nullptr;
}
}  // namespace HX
