#include "Zigbee/ZigbeeZDOHandler.h"

#include "NotBuilt.h"

namespace HX
{
int ZigbeeZDOHandler::HandleZDOMessage(ZigbeeFrame* pFrame)
{
    HX_NOT_BUILT("ZigbeeZDOHandler::HandleZDOMessage");
    return 0;
}
}  // namespace HX
