// HX::BLE_HeartRate: the handler of the standard service Heart Rate (0x180D): measurements switched to notification and acknowledged.
#ifndef BLUETOOTH_BLE_HEARTRATE_H
#define BLUETOOTH_BLE_HEARTRATE_H

#include "Bluetooth/Services/BLE_ServiceHandler.h"

namespace HX
{
class BLE_HeartRate : public BLE_ServiceHandler
{
public:
    using BLE_ServiceHandler::BLE_ServiceHandler;
    ~BLE_HeartRate() override = default;

    std::string GetUUID() override;
    void RegisterCharacteristics() override;

    static bool HeartRateMeassurement(BluetoothCharacteristic* pCharacteristic);
};
}  // namespace HX

#endif
