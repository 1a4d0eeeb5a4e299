#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{

bool ZWaveNode::ReceivedMessage_Send_AV_Code(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_Send_AV_Code");
    return false;
}

bool ZWaveNode::ReceivedMessage_StressTest(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_StressTest");
    return false;
}

}  // namespace HX
