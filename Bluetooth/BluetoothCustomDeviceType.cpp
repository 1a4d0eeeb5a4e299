#include "Bluetooth/BluetoothCustomDeviceType.h"

#include "NotBuilt.h"

namespace HX
{
void BluetoothCustomDeviceType::SetupNewDevice(BluetoothJobHandler* pJobHandler, BluetoothNode* pNode)
{
    HX_NOT_BUILT("BluetoothCustomDeviceType::SetupNewDevice");
}
}  // namespace HX
