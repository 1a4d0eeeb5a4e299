// HX::BLE_ServiceHandler: what gives one GATT service its meaning: the characteristics the engine
// cares about (each polled, polled once or notified, with the function that takes its values),
// the device actions that belong to the service, and the jobs and commands it adds to the device's
// configuration and poll cycle.
//
// The registrations are made once, while the owning service is constructed, before any other
// thread can reach the handler; afterwards they are only read, so the handler has no lock.
#ifndef BLUETOOTH_BLE_SERVICEHANDLER_H
#define BLUETOOTH_BLE_SERVICEHANDLER_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Bluetooth/Node/BluetoothNode.h"

namespace HX
{
class BluetoothService;
class BluetoothCharacteristic;
class BluetoothCommand;
class BLEJob_Base;

class BLE_ServiceHandler
{
public:
    // Called with a characteristic whose value just changed; true when the value was used.
    typedef bool (*CharacteristicValueHandler)(BluetoothCharacteristic* pCharacteristic);

    struct CharacteristicConfiguration
    {
        CharacteristicValueHandler m_pHandler = nullptr;
        bool m_bPoll = false;
        bool m_bNotify = false;
        bool m_bPollOnce = false;
    };

    // Serves pService (not owned; its node is taken from it, null without a service).
    explicit BLE_ServiceHandler(BluetoothService* pService);
    BLE_ServiceHandler(const BLE_ServiceHandler&) = delete;
    BLE_ServiceHandler& operator=(const BLE_ServiceHandler&) = delete;

    // Keeps the record under the upper-cased UUID; a second registration replaces the first.
    virtual void RegisterCharacteristic(const std::string& sUUID, CharacteristicValueHandler pHandler, bool bNotify,
                                        bool bPoll, bool bPollOnce);
    // Accepts sAction of sServiceId from now on (both compared exactly, case counts).
    virtual void RegisterAction(const std::string& sServiceId, const std::string& sAction);
    // Carries out an accepted action: appends the commands it built and names the job; the base
    // does nothing and answers false.
    virtual bool HandleAction(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                              std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry);
    // True when the characteristic's service is this handler's and its UUID is registered.
    virtual bool IsCharacteristicHandled(BluetoothCharacteristic* pCharacteristic);
    virtual ~BLE_ServiceHandler();
    // Sets the poll flags and (for a notifiable one) the device's notification as registered; true
    // for a handled characteristic whatever those steps answered.
    virtual bool ConfigureCharacteristic(BluetoothCharacteristic* pCharacteristic);
    // Calls the registered value function; bResult gets its answer. False when there is none.
    virtual bool HandleCharacteristic(BluetoothCharacteristic* pCharacteristic, bool& bResult);
    // The UUID of the service served, in the 128-bit upper-case form; empty for the base.
    virtual std::string GetUUID();
    virtual void RegisterCharacteristics();
    virtual void RegisterActions();
    // Replace the contents with the handler's own jobs or commands; the caller owns them.
    virtual void GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs);
    virtual void GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands);

    // True when the action's service id and name are registered: bResult then gets HandleAction's
    // answer. False (bResult untouched) for no action, an empty id or name, or an unknown pair.
    bool HandleRequest(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands, std::string& sJobName,
                       Event* pEvent, Scene_Entry* pScene_Entry, bool& bResult);

    // A value's text for the node: the bytes up to the first zero byte, invalid UTF-8 replaced by
    // U+FFFD so that it can go into the user data and JSON answers. Empty for no value.
    static std::string ValueText(const unsigned char* pData, unsigned int iSize);

    std::map<std::string, CharacteristicConfiguration> m_mapCharacteristicConfiguration;
    std::set<std::string> m_setActions;
    BluetoothNode* m_pBluetoothNode;        // not owned
    BluetoothService* m_pBluetoothService;  // not owned
};
}  // namespace HX

#endif
