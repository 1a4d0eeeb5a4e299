#include "Zigbee/ZigbeeNode.h"

#include <stdio.h>

#include "NotBuilt.h"

namespace HX
{
bool ZigbeeNode::RemoveFromNetwork()
{
    HX_NOT_BUILT("ZigbeeNode::RemoveFromNetwork");
    return false;
}

bool ZigbeeNode::HandleMessage(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand, uint16_t* pCluster,
                               std::map<uint16_t, bool>* pAttributes)
{
    HX_NOT_BUILT("ZigbeeNode::HandleMessage");
    return false;
}

std::string ZigbeeNode::eui64ToHexString(const unsigned char* pEui64)
{
    if (!pEui64)
        return "";
    char sText[17];
    for (int i = 0; i < 8; i++)
        snprintf(sText + 2 * i, 3, "%02x", pEui64[7 - i]);
    return sText;
}
}  // namespace HX
