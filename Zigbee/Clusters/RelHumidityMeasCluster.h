// HX::RelHumidityMeasCluster: the cluster object of cluster 0x0405, Relative Humidity Measurement: the humidity in percent.
#ifndef ZIGBEE_RELHUMIDITYMEASCLUSTER_H
#define ZIGBEE_RELHUMIDITYMEASCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class RelHumidityMeasCluster : public ZigbeeCluster
{
public:
    explicit RelHumidityMeasCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_RELATIVE_HUMIDITY; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
