// HX::BLE_GenericAccess: the handler of the standard service Generic Access (0x1800): the device's name into the node, its appearance logged.
#ifndef BLUETOOTH_BLE_GENERICACCESS_H
#define BLUETOOTH_BLE_GENERICACCESS_H

#include "Bluetooth/Services/BLE_ServiceHandler.h"

namespace HX
{
class BLE_GenericAccess : public BLE_ServiceHandler
{
public:
    using BLE_ServiceHandler::BLE_ServiceHandler;
    ~BLE_GenericAccess() override = default;

    std::string GetUUID() override;
    void RegisterCharacteristics() override;

    static bool GenericAccessHandler(BluetoothCharacteristic* pCharacteristic);
};
}  // namespace HX

#endif
