// HX::FanControlCluster: the cluster object of cluster 0x0202, Fan Control: the fan mode.
#ifndef ZIGBEE_FANCONTROLCLUSTER_H
#define ZIGBEE_FANCONTROLCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class FanControlCluster : public ZigbeeCluster
{
public:
    explicit FanControlCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_FAN_CONTROL; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
