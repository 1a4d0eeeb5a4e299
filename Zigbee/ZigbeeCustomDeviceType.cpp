#include "Zigbee/ZigbeeCustomDeviceType.h"

#include "Zigbee/Node/ZigbeeNode.h"

namespace HX
{
void ZigbeeCustomDeviceType::SetupNewDevice(ZigbeeJobHandler* pHandler, ZigbeeNode* pNode)
{
    if (pNode)
        ApplyTo(pNode->DeviceBasic());
}
}  // namespace HX
