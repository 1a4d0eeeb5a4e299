#include "Bluetooth/Services/BLEKnownServices.h"

#include "Bluetooth/Services/BLE_DeviceInformation.h"
#include "Bluetooth/Services/BLE_GenericAccess.h"
#include "Bluetooth/Services/BLE_HeartRate.h"
#include "Bluetooth/Services/BLE_Revogi.h"
#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Gatt/BluetoothService.h"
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
    auto Is = [&](uint32_t iUUID) { return Bluetooth::CompareUUIDs(sUUID, Bluetooth::hex2stdUUID(iUUID)); };
    if (Is(0x1800))
    {
        pLog->Write(28, "BLEKnownServices::GetServiceHandler Generic Access");
        return new BLE_GenericAccess(pService);
    }
    if (Is(0x180A))
    {
        pLog->Write(28, "BLEKnownServices::GetServiceHandler Device Information");
        return new BLE_DeviceInformation(pService);
    }
    if (Is(0xFFF0))
    {
        pLog->Write(28, "BLEKnownServices::GetServiceHandler Revogi");
        auto* pRevogi = new BLE_Revogi(pService);
        pRevogi->Config();
        return pRevogi;
    }
    if (Is(0x180D))
    {
        pLog->Write(28, "BLEKnownServices::GetServiceHandler HeartRate");
        return new BLE_HeartRate(pService);
    }
    return nullptr;
}
}  // namespace HX
