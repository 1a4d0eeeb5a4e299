#include "Bluetooth/BluetoothJobHandler.h"

#include "Bluetooth/Bluetooth.h"
#include "NotBuilt.h"

namespace HX
{
BluetoothJobHandler::BluetoothJobHandler(Bluetooth* pBluetooth)
    : nsJobHandler::JobHandler(pBluetooth ? pBluetooth->m_pJobHandler_Hubrix : nullptr), m_pBluetooth(pBluetooth)
{
    m_bMultiThreaded = false;
    m_bSortByPriority = true;
    m_eBluetoothStatus_set(BluetoothStatus_Starting);
}

void BluetoothJobHandler::m_eBluetoothStatus_set(BluetoothStatus eStatus)
{
    m_eBluetoothStatus = eStatus;
    HX_NOT_BUILT("BluetoothJobHandler::m_eBluetoothStatus_set NetStatusID and NetStatusText");
}

void BluetoothJobHandler::SetBlinking(char cOn, long l2, char c3)
{
    HX_NOT_BUILT("BluetoothJobHandler::SetBlinking");
}

BluetoothCustomDeviceType* BluetoothJobHandler::FindCustomDeviceType(const std::string& sManufacturer,
                                                                     const std::string& sModel,
                                                                     const std::set<std::string>& setServices)
{
    HX_NOT_BUILT("BluetoothJobHandler::FindCustomDeviceType");
    return nullptr;
}
}  // namespace HX
