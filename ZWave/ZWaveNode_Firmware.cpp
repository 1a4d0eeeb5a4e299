// The node's firmware: the nightly upgrade check and the wait for a sleeping node.
#include "NotBuilt.h"
#include "ZWave/ZWaveNode.h"

namespace HX
{
bool ZWaveNode::UpgradeFirmware(bool bForce)
{
    HX_NOT_BUILT("ZWaveNode::UpgradeFirmware");
    return false;
}

void ZWaveNode::m_bWaitingForUpgrade_set(bool bWaiting, ZWJob_UpdateFirmware* pZWJob_UpdateFirmware)
{
    HX_NOT_BUILT("ZWaveNode::m_bWaitingForUpgrade_set");
}
}  // namespace HX
