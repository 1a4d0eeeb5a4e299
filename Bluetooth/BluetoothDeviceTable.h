// HX::BluetoothDeviceTable: the Bluetooth nodes of the network object and the last scan's results.
//
// The table owns its nodes, keyed by the upper-cased address, so the lower- and upper-case forms
// of an address name one entry. It has no lock of its own: it is filled on the job handler's
// thread before any job runs, and the scan results are read and written under "Variable".
#ifndef BLUETOOTH_BLUETOOTHDEVICETABLE_H
#define BLUETOOTH_BLUETOOTHDEVICETABLE_H

#include <bluetooth/bluetooth.h>

#include <map>
#include <string>

namespace HX
{
class Bluetooth;
class BluetoothNode;

class BluetoothDeviceTable
{
public:
    explicit BluetoothDeviceTable(Bluetooth* pBluetooth);
    BluetoothDeviceTable(const BluetoothDeviceTable&) = delete;
    BluetoothDeviceTable& operator=(const BluetoothDeviceTable&) = delete;
    // Deletes every node and forgets the scan results.
    ~BluetoothDeviceTable();

    // Deletes every node; the scan results stay.
    void Clear();
    // Takes pNode (not null) under its upper-cased address. A different node stored there before
    // has its queued jobs aborted and is deleted.
    void Add(BluetoothNode* pNode);
    // One node for each child device of the network device that has a run-time object (a node of
    // the same address is replaced). True.
    bool Load();
    // Whether a node is stored under the address, whatever its case.
    bool exist(const std::string& sAddress);
    bool exist(BluetoothNode* pNode);
    // The node stored under the address, or null.
    BluetoothNode* FindNode(const std::string& sAddress);
    BluetoothNode* FindNode(const bdaddr_t& bdAddress);

    Bluetooth* m_pBluetooth;                              // not owned
    std::map<std::string, BluetoothNode*> m_mapNodes;     // owned, by upper-case address
    std::map<std::string, std::string> m_mapScanResults;  // address -> advertised name; "Variable"

private:
    // Aborts the jobs of the network's handler that work on pNode.
    void AbortJobsOf(BluetoothNode* pNode);
};
}  // namespace HX

#endif
