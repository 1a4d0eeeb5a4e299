// HX::TemperatureMeasCluster: the cluster object of cluster 0x0402, Temperature Measurement: the temperature in the installation's unit.
#ifndef ZIGBEE_TEMPERATUREMEASCLUSTER_H
#define ZIGBEE_TEMPERATUREMEASCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class TemperatureMeasCluster : public ZigbeeCluster
{
public:
    explicit TemperatureMeasCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_TEMPERATURE_MEASUREMENT; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
