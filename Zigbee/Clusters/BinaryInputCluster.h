// HX::BinaryInputCluster: the Binary Input cluster (0x000F): PresentValue is the
// switch's SwitchPower1 Status.
#ifndef ZIGBEE_BINARYINPUTCLUSTER_H
#define ZIGBEE_BINARYINPUTCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class BinaryInputCluster : public ZigbeeCluster
{
public:
    explicit BinaryInputCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_BINARY_INPUT; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
