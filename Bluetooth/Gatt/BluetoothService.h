// HX::BluetoothService: one GATT service of a Bluetooth node: its UUID and handle range, the
// characteristics found in that range (owned), the services it includes, and the service handler
// (owned) that gives it meaning.
//
// The service has no lock of its own: the node guards its services with the Bluetooth job
// handler's mutex, and the handler's registrations are made in the constructor before any other
// thread can reach the service.
#ifndef BLUETOOTH_BLUETOOTHSERVICE_H
#define BLUETOOTH_BLUETOOTHSERVICE_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Bluetooth/Node/BluetoothNode.h"

namespace HX
{
class BluetoothCharacteristic;
class BLE_ServiceHandler;
class BLEJob_Base;

class BluetoothService
{
public:
    // Stores the UUID text and the range, both flags cleared, and binds pHandler (owned from here
    // on), or with null the handler known for the UUID (none for an unknown service).
    BluetoothService(BluetoothNode* pNode, const std::string& sUUID, unsigned short iStartHandle,
                     unsigned short iEndHandle, bool bPrimary, BLE_ServiceHandler* pHandler);
    // Deletes its characteristics, the included services it alone held (unless primary), its
    // handler; services that include it forget it.
    ~BluetoothService();
    BluetoothService(const BluetoothService&) = delete;
    BluetoothService& operator=(const BluetoothService&) = delete;

    // Keeps pHandler when it serves this UUID (then lets it register its characteristics and
    // actions); deletes it otherwise. Called from the constructor.
    void SetHandler(BLE_ServiceHandler* pHandler);

    // Takes pCharacteristic under its upper-cased UUID; an earlier object with that UUID is
    // deleted (the same object twice is kept once). False for null.
    bool AddCharacteristic(BluetoothCharacteristic* pCharacteristic);
    // Deletes the characteristic stored under the UUID (any case); nothing when there is none.
    void RemoveCharacteristic(const std::string& sUUID);
    void ClearCharacteristics();
    BluetoothCharacteristic* GetCharacteristicByUUID(const std::string& sUUID);
    bool GetCharValueHandlerbyUUID(const std::string& sUUID, unsigned short& iHandle);
    // The first characteristic (in UUID order) whose range holds iHandle: declaration to end
    // handle, or to the value handle while the end is not known (0 or not above the declaration).
    BluetoothCharacteristic* GetCharacteristicByHandler(unsigned short iHandle);
    bool GetCharUUIDbyHandler(unsigned short iHandle, std::string& sUUID);
    // The characteristics in ascending order of their upper-cased UUID.
    void GetCharacteristicsVector(std::vector<BluetoothCharacteristic*>& vectCharacteristics);

    // Discovers the characteristics and then the descriptors of the range, each command waiting up
    // to iTimeout seconds; on success marks the characteristics read and saves the service list.
    // Called on the job thread without the job handler's mutex held.
    bool ReadCharacteristics(int iTimeout);
    // Discovers the descriptors of the range alone (waiting up to iTimeout seconds): what
    // characteristics rebuilt from the stored list lack.
    bool ReadDescriptors(int iTimeout);
    // True when a characteristic that the handler handles can notify or indicate but its client
    // configuration descriptor is not known: rebuilt from the stored list, it cannot be switched
    // on until the descriptors are discovered again.
    bool NeedsDescriptors();
    // Lets the handler configure each characteristic it handles; false without a handler or when
    // one of them failed.
    bool Configure();
    // Hands a characteristic whose value just changed to the handler; its answer, false without one.
    bool NotifyHandler(BluetoothCharacteristic* pCharacteristic);

    // Hands an action to the service handler; false without one.
    bool HandleRequest(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                       std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry, bool& bHandled);
    void GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands);
    void GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs);

    // ---- Included services (no part of the engine adds any so far) ----
    bool AddIncludedService(BluetoothService* pService);
    bool AddIncludedIn(BluetoothService* pService);
    // Forgets pService; deletes it when this was its only includer and it is not primary.
    void RemoveIncludedService(BluetoothService* pService);
    bool RemoveIncldedIn(BluetoothService* pService);
    void ClearIncludedServices();
    void ClearIncludedIn();
    BluetoothService* GetIncludedServiceByHandler(unsigned short iHandle);
    BluetoothService* GetIncludedServiceByUUID(const std::string& sUUID);
    void GetIncludedServicesVector(std::vector<BluetoothService*>& vectServices);
    // The same on two services; nothing when either is null.
    static bool AddIncludedService(BluetoothService* pIncluder, BluetoothService* pIncluded);
    static void RemoveIncludedService(BluetoothService* pIncluder, BluetoothService* pIncluded);

    std::string m_sUUID;
    unsigned short m_iStartHandle;
    unsigned short m_iEndHandle;
    std::map<std::string, BluetoothCharacteristic*> m_mapCharacteristics;  // owned, by upper-case UUID
    std::set<BluetoothService*> m_setIncludedServices;
    bool m_bPrimary;
    BLE_ServiceHandler* m_pServiceHandler = nullptr;  // owned
    std::set<BluetoothService*> m_setIncludedIn;
    BluetoothNode* m_pBluetoothNode;  // not owned
    bool m_bCharacteristicsRead = false;
    bool m_bIncludedServicesRead = false;
};
}  // namespace HX

#endif
