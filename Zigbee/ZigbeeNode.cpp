#include "Zigbee/ZigbeeNode.h"

#include "NotBuilt.h"

namespace HX
{
bool ZigbeeNode::RemoveFromNetwork()
{
    HX_NOT_BUILT("ZigbeeNode::RemoveFromNetwork");
    return false;
}
}  // namespace HX
