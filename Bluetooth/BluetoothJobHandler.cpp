#include "Bluetooth/BluetoothJobHandler.h"

#include "NotBuilt.h"

namespace HX
{
void BluetoothJobHandler::SetBlinking(char cOn, long l2, char c3)
{
    HX_NOT_BUILT("BluetoothJobHandler::SetBlinking");
}
}  // namespace HX
