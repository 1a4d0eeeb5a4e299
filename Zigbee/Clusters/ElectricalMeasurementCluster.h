// HX::ElectricalMeasurementCluster: the Electrical Measurement cluster (0x0B04): power readings
// scaled by the device's multipliers and divisors, with the active power as EnergyMetering1 Watts.
#ifndef ZIGBEE_ELECTRICALMEASUREMENTCLUSTER_H
#define ZIGBEE_ELECTRICALMEASUREMENTCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class ElectricalMeasurementCluster : public ZigbeeCluster
{
public:
    explicit ElectricalMeasurementCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_ELECTRICAL_MEASUREMENT; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
