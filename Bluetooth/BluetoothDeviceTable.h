// HX::BluetoothDeviceTable: the Bluetooth nodes of the network object and the last scan's results.
//
#ifndef BLUETOOTH_BLUETOOTHDEVICETABLE_H
#define BLUETOOTH_BLUETOOTHDEVICETABLE_H

#include <map>
#include <string>

namespace HX
{
class Bluetooth;
class BluetoothNode;

class BluetoothDeviceTable
{
public:
    explicit BluetoothDeviceTable(Bluetooth* pBluetooth) : m_pBluetooth(pBluetooth) {}
    BluetoothDeviceTable(const BluetoothDeviceTable&) = delete;
    BluetoothDeviceTable& operator=(const BluetoothDeviceTable&) = delete;
    // Deletes every node.
    ~BluetoothDeviceTable();

    // One node for each child device of the network device that has a run-time object (a node of
    // the same address is replaced). True.
    bool Load();

    Bluetooth* m_pBluetooth;                              // not owned
    std::map<std::string, BluetoothNode*> m_mapNodes;     // owned, by upper-case address
    std::map<std::string, std::string> m_mapScanResults;  // address -> advertised name
};
}  // namespace HX

#endif
