// HX::ThermostatCluster: the cluster object of cluster 0x0201, Thermostat: temperature, setpoints and system mode.
//
// Declared so far with the base's behaviour: its attributes, commands and reports are still to
// come, and until then it applies nothing and builds no command.
#ifndef ZIGBEE_THERMOSTATCLUSTER_H
#define ZIGBEE_THERMOSTATCLUSTER_H

#include "Zigbee/ZigbeeCluster.h"

namespace HX
{
class ThermostatCluster : public ZigbeeCluster
{
public:
    explicit ThermostatCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return 0x0201; }
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;
};
}  // namespace HX

#endif
