// HX::PowerConfigCluster: the cluster object of cluster 0x0001, Power Configuration: battery voltages
// turned into a battery percentage and low-battery alarm levels.
#ifndef ZIGBEE_POWERCONFIGCLUSTER_H
#define ZIGBEE_POWERCONFIGCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class PowerConfigCluster : public ZigbeeCluster
{
public:
    explicit PowerConfigCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_POWER_CONFIG; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;

    // Recomputes BatteryLevel, BatteryDate and sl_BatteryAlarm from VoltageLevel and VoltageRate
    // (nothing while either is missing or not positive).
    void CalculateBatteryLevel();
};
}  // namespace HX

#endif
