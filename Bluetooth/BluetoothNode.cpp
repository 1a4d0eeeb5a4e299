#include "Bluetooth/BluetoothNode.h"

#include "NotBuilt.h"

namespace HX
{
bool BluetoothNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction, Device_Basic* pDevice)
{
    HX_NOT_BUILT("BluetoothNode::ReceivedMessage_Remove");
    return false;
}
}  // namespace HX
