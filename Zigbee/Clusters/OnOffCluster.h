// HX::OnOffCluster: the On/Off cluster (0x0006): its OnOff attribute is the switch's
// SwitchPower1 Status.
#ifndef ZIGBEE_ONOFFCLUSTER_H
#define ZIGBEE_ONOFFCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class OnOffCluster : public ZigbeeCluster
{
public:
    explicit OnOffCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_ON_OFF; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
