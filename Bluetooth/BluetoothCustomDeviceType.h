// HX::BluetoothCustomDeviceType: a Bluetooth device type of the kit-device table, matched by
// manufacturer, model and primary services, and applied to a new peripheral's device.
#ifndef BLUETOOTH_BLUETOOTHCUSTOMDEVICETYPE_H
#define BLUETOOTH_BLUETOOTHCUSTOMDEVICETYPE_H

#include <string>
#include <vector>

#include "Devices/KitDeviceRow.h"

namespace HX
{
class BluetoothJobHandler;
class BluetoothNode;

class BluetoothCustomDeviceType : public KitDeviceRow
{
public:
    // Gives the node's device the type's number, texts, flags, files and default variables.
    void SetupNewDevice(BluetoothJobHandler* pJobHandler, BluetoothNode* pNode);
    // Services from "180D,0000180a-0000-1000-8000-00805f9b34fb,...": 16-bit forms on the base UUID;
    // all upper case; an entry that is no UUID is dropped. False when one was dropped.
    bool FillServiceVector(const std::string& sServices);

    std::vector<std::string> m_vServices;
};
}  // namespace HX

#endif
