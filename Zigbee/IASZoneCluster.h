// HX::IASZoneCluster: the cluster object of cluster 0x0500, IAS Zone: zone status and enrolment.
//
// Declared so far with the base's behaviour: its attributes, commands and reports are still to
// come, and until then it applies nothing and builds no command.
#ifndef ZIGBEE_IASZONECLUSTER_H
#define ZIGBEE_IASZONECLUSTER_H

#include "Zigbee/ZigbeeCluster.h"

namespace HX
{
class IASZoneCluster : public ZigbeeCluster
{
public:
    explicit IASZoneCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return 0x0500; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
    bool HandleClusterSpecific(ZigbeeFrame* pFrame) override;
};
}  // namespace HX

#endif
