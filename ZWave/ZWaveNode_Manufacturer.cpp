// The maker's name for a node's Z-Wave manufacturer id.
#include "NotBuilt.h"
#include "ZWave/ZWaveNode.h"

namespace HX
{
std::string ZWaveNode::GetManufacturerDescription()
{
    HX_NOT_BUILT("ZWaveNode::GetManufacturerDescription");
    return std::string();
}
}  // namespace HX
