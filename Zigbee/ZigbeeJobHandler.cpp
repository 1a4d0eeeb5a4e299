#include "Zigbee/ZigbeeJobHandler.h"

#include "NotBuilt.h"

namespace HX
{
void ZigbeeJobHandler::SetBlinking(char cOn, long l2, char c3)
{
    HX_NOT_BUILT("ZigbeeJobHandler::SetBlinking");
}

void ZigbeeJobHandler::receiveFrame(ZigbeeFrame* pFrame)
{
    HX_NOT_BUILT("ZigbeeJobHandler::receiveFrame");
}
}  // namespace HX
