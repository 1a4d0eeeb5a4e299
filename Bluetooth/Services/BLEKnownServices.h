// HX::BLEKnownServices: the factory of service handlers by service UUID.
#ifndef BLUETOOTH_BLEKNOWNSERVICES_H
#define BLUETOOTH_BLEKNOWNSERVICES_H

#include <string>

namespace HX
{
class BluetoothService;
class BLE_ServiceHandler;

class BLEKnownServices
{
public:
    BLEKnownServices() = delete;

    // A new handler for sUUID (0x1800, 0x180A, 0xFFF0, 0x180D in any case) serving pService, which
    // the caller owns; null for any other UUID or without a service.
    static BLE_ServiceHandler* GetServiceHandler(const std::string& sUUID, BluetoothService* pService);
};
}  // namespace HX

#endif
