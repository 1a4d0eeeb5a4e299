// HX::PowerConfigCluster: the cluster object of cluster 0x0001, Power Configuration: battery voltage and percentage.
//
// Declared so far with the base's behaviour: its attributes, commands and reports are still to
// come, and until then it applies nothing and builds no command.
#ifndef ZIGBEE_POWERCONFIGCLUSTER_H
#define ZIGBEE_POWERCONFIGCLUSTER_H

#include "Zigbee/ZigbeeCluster.h"

namespace HX
{
class PowerConfigCluster : public ZigbeeCluster
{
public:
    explicit PowerConfigCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return 0x0001; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
