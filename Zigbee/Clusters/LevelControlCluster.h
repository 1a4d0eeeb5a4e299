// HX::LevelControlCluster: the Level Control cluster (0x0008): CurrentLevel becomes
// Dimming1 LoadLevelStatus in percent while the switch is on.
#ifndef ZIGBEE_LEVELCONTROLCLUSTER_H
#define ZIGBEE_LEVELCONTROLCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class LevelControlCluster : public ZigbeeCluster
{
public:
    explicit LevelControlCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_LEVEL_CONTROL; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
