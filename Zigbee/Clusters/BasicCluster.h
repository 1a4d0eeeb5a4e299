// HX::BasicCluster: the Basic cluster (0x0000): the device's manufacturer, model
// and power source, as the configuration job reads them. It has no commands of its own.
#ifndef ZIGBEE_BASICCLUSTER_H
#define ZIGBEE_BASICCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class BasicCluster : public ZigbeeCluster
{
public:
    explicit BasicCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_BASIC; }
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
