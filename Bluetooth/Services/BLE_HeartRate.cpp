#include "Bluetooth/Services/BLE_HeartRate.h"

#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "LoggerWrapper.h"

namespace HX
{
std::string BLE_HeartRate::GetUUID()
{
    return hex2stdUUID(BLE_SERVICE_HEART_RATE);
}

void BLE_HeartRate::RegisterCharacteristics()
{
    LoggerWrapper::GetInstance()->Write(28, "BLE_HeartRate::RegisterCharacteristics");
    RegisterCharacteristic(hex2stdUUID(BLE_CHAR_HEART_RATE_MEASUREMENT), &HeartRateMeassurement, true, false, false);
}

bool BLE_HeartRate::HeartRateMeassurement(BluetoothCharacteristic*)
{
    LoggerWrapper::GetInstance()->Write(28, "HeartRateMeassurement reached");
    return true;
}
}  // namespace HX
