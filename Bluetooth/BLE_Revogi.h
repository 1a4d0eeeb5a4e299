// HX::BLE_Revogi: the handler of the RGB bulb's vendor service 0xFFF0.
//
// Only the class and its service binding exist so far: the bulb's frames, actions and variables
// come with the bulb's own protocol work.
#ifndef BLUETOOTH_BLE_REVOGI_H
#define BLUETOOTH_BLE_REVOGI_H

#include "Bluetooth/BLE_ServiceHandler.h"

namespace HX
{
class BLE_Revogi : public BLE_ServiceHandler
{
public:
    using BLE_ServiceHandler::BLE_ServiceHandler;
    ~BLE_Revogi() override = default;

    bool HandleAction(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands, std::string& sJobName,
                      Event* pEvent, Scene_Entry* pScene_Entry) override;
    std::string GetUUID() override;
    void RegisterCharacteristics() override;
    void RegisterActions() override;
    void GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs) override;
    void GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands) override;

    // Makes the bulb's device a dimmable RGB light; called once at creation.
    void Config();
};
}  // namespace HX

#endif
