#include "Zigbee/ZigbeeCluster.h"

#include "NotBuilt.h"

namespace HX
{
ZigbeeCluster* ZigbeeKnownClusters::GetKnownCluster(unsigned short iCluster, ZigbeeNode* pNode)
{
    HX_NOT_BUILT("ZigbeeKnownClusters::GetKnownCluster");
    return nullptr;
}
}  // namespace HX
