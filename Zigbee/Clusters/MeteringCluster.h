// HX::MeteringCluster: the cluster object of cluster 0x0702, Metering: summation and demand turned into
// kWh and watts with the meter's own multiplier and divisor.
#ifndef ZIGBEE_METERINGCLUSTER_H
#define ZIGBEE_METERINGCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class MeteringCluster : public ZigbeeCluster
{
public:
    explicit MeteringCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_METERING; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
