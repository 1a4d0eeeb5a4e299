#include "Zigbee/ZigbeeDeviceTable.h"

#include "NotBuilt.h"

namespace HX
{
void ZigbeeDeviceTable::load()
{
    HX_NOT_BUILT("ZigbeeDeviceTable::load");
}
}  // namespace HX
