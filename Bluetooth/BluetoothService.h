// HX::BluetoothService: one GATT service of a Bluetooth node, owning its characteristics.
//
// Only what the node's model and persistence use is built so far; the rest of the object model
// (reads, configuration, the service handlers) follows.
#ifndef BLUETOOTH_BLUETOOTHSERVICE_H
#define BLUETOOTH_BLUETOOTHSERVICE_H

#include <map>
#include <string>
#include <vector>

#include "Bluetooth/BluetoothNode.h"

namespace HX
{
class BluetoothCharacteristic;
class BLE_ServiceHandler;
class BLEJob_Base;

class BluetoothService
{
public:
    // Stores the UUID text, the range and the flags; with a null handler the one known for the UUID.
    BluetoothService(BluetoothNode* pNode, const std::string& sUUID, unsigned short iStartHandle,
                     unsigned short iEndHandle, bool bPrimary, BLE_ServiceHandler* pHandler);
    // Deletes its characteristics.
    ~BluetoothService();
    BluetoothService(const BluetoothService&) = delete;
    BluetoothService& operator=(const BluetoothService&) = delete;

    // Takes pCharacteristic under its upper-cased UUID; an earlier one with that UUID is deleted.
    // False for null.
    bool AddCharacteristic(BluetoothCharacteristic* pCharacteristic);
    // The characteristics in ascending order of their upper-cased UUID.
    void GetCharacteristicsVector(std::vector<BluetoothCharacteristic*>& vectCharacteristics);
    // The first characteristic (in that order) whose range holds iHandle; null when none.
    BluetoothCharacteristic* GetCharacteristicByHandler(unsigned short iHandle);

    // Hands an action to the service handler; false without one.
    bool HandleRequest(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                       std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry, bool& bHandled);
    void GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands);
    void GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs);

    BluetoothNode* m_pNode;  // not owned
    std::string m_sUUID;
    unsigned short m_iStartHandle;
    unsigned short m_iEndHandle;
    bool m_bPrimary;
    bool m_bCharacteristicsComplete = false;
    bool m_bIncludedServicesComplete = false;
    BLE_ServiceHandler* m_pServiceHandler = nullptr;
    std::map<std::string, BluetoothCharacteristic*> m_mapCharacteristics;  // owned, by upper-case UUID
};
}  // namespace HX

#endif
