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

int ZWaveNode::m_iManufacturer_get()
{
    HX_NOT_BUILT("ZWaveNode::m_iManufacturer_get");
    return 0;
}

int ZWaveNode::m_iProductType_get()
{
    HX_NOT_BUILT("ZWaveNode::m_iProductType_get");
    return 0;
}

int ZWaveNode::m_iProduct_get()
{
    HX_NOT_BUILT("ZWaveNode::m_iProduct_get");
    return 0;
}
}  // namespace HX
