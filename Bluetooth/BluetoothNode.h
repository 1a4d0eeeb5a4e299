// HX::BluetoothNode: a node of the Bluetooth network, bound to its device's HX::Device_Hubrix.
//
// Only the removal used by a purging device deletion is declared so far.
#ifndef BLUETOOTH_BLUETOOTHNODE_H
#define BLUETOOTH_BLUETOOTHNODE_H

namespace HX
{
class Device_Basic;
class UPnPActionWrapper;

class BluetoothNode
{
public:
    virtual ~BluetoothNode() = default;

    // HaDevice1 "Remove" (pAction may be null on a purge): removes pDevice and the node.
    // True when the removal was taken over.
    virtual bool ReceivedMessage_Remove(UPnPActionWrapper* pAction, Device_Basic* pDevice);
};
}  // namespace HX

#endif
