#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
bool ZWaveNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_Remove");
    return false;
}

int ZWaveNode::NodeID()
{
    HX_NOT_BUILT("ZWaveNode::NodeID");
    return 0;
}

bool ZWaveNode::IsSecure()
{
    HX_NOT_BUILT("ZWaveNode::IsSecure");
    return false;
}

bool ZWaveNode::SupportsCommandClass(int iCommandClass)
{
    HX_NOT_BUILT("ZWaveNode::SupportsCommandClass");
    return false;
}
}  // namespace HX
