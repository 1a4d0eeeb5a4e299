// HX::BluetoothCustomDeviceType: a Bluetooth device type of the kit-device table, matched by
// manufacturer, model and primary services.
//
// Only what the node's device-type lookup uses is declared so far; the table comes later.
#ifndef BLUETOOTH_BLUETOOTHCUSTOMDEVICETYPE_H
#define BLUETOOTH_BLUETOOTHCUSTOMDEVICETYPE_H

namespace HX
{
class BluetoothJobHandler;
class BluetoothNode;

class BluetoothCustomDeviceType
{
public:
    // Gives a node that just matched this type the type's variables and settings.
    static void SetupNewDevice(BluetoothJobHandler* pJobHandler, BluetoothNode* pNode);

    int m_iPK_KitDevice = 0;
};
}  // namespace HX

#endif
