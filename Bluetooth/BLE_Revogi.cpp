#include "Bluetooth/BLE_Revogi.h"

#include "Bluetooth/Bluetooth.h"
#include "NotBuilt.h"

namespace HX
{
bool BLE_Revogi::HandleAction(UPnPActionWrapper*, BluetoothNode::CommandList&, std::string&, Event*, Scene_Entry*)
{
    HX_NOT_BUILT("BLE_Revogi::HandleAction");
    return false;
}

std::string BLE_Revogi::GetUUID()
{
    return Bluetooth::hex2stdUUID(0xFFF0);
}

void BLE_Revogi::RegisterCharacteristics()
{
    HX_NOT_BUILT("BLE_Revogi::RegisterCharacteristics");
}

void BLE_Revogi::RegisterActions()
{
    HX_NOT_BUILT("BLE_Revogi::RegisterActions");
}

void BLE_Revogi::GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs)
{
    vectJobs.clear();
}

void BLE_Revogi::GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands)
{
    vectCommands.clear();
    HX_NOT_BUILT("BLE_Revogi::GetCustomPollCommands");
}

void BLE_Revogi::Config()
{
    HX_NOT_BUILT("BLE_Revogi::Config");
}
}  // namespace HX
