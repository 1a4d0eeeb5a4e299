#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
bool ZWaveNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_Remove");
    return false;
}
}  // namespace HX
