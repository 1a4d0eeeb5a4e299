// HX::IASZoneCluster: the cluster object of cluster 0x0500, IAS Zone: zone state, type and status, the
// tripped, tamper and low-battery variables, and the zone's own commands.
#ifndef ZIGBEE_IASZONECLUSTER_H
#define ZIGBEE_IASZONECLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class IASZoneCluster : public ZigbeeCluster
{
public:
    explicit IASZoneCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_IAS_ZONE; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
    bool HandleClusterSpecific(ZigbeeFrame* pFrame) override;

    // A Zone Status Change Notification; false when it is too short to hold the status.
    bool HandleMessage_IAS_ZoneStatusChange(ZigbeeFrame* pFrame);
    // Applies a zone status: tripped (alarm bits), tamper and the low-battery alarm.
    void ZoneStatusChange(unsigned short iStatus);
};
}  // namespace HX

#endif
