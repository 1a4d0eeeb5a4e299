// HX::BLE_DeviceInformation: the handler of the standard service Device Information (0x180A): manufacturer, model, serial number, revisions and system id into the node.
#ifndef BLUETOOTH_BLE_DEVICEINFORMATION_H
#define BLUETOOTH_BLE_DEVICEINFORMATION_H

#include "Bluetooth/Services/BLE_ServiceHandler.h"

namespace HX
{
class BLE_DeviceInformation : public BLE_ServiceHandler
{
public:
    using BLE_ServiceHandler::BLE_ServiceHandler;
    ~BLE_DeviceInformation() override = default;

    std::string GetUUID() override;
    void RegisterCharacteristics() override;

    static bool DeviceInformationHandler(BluetoothCharacteristic* pCharacteristic);
};
}  // namespace HX

#endif
