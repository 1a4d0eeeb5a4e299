// HX::ThermostatCluster: the cluster object of cluster 0x0201, Thermostat: temperature, setpoints,
// system mode, the operating state derived from them and the economy mode of the one thermostat
// model that has it. Every value lives in the device's variables, so a cluster object made anew
// carries on from them.
#ifndef ZIGBEE_THERMOSTATCLUSTER_H
#define ZIGBEE_THERMOSTATCLUSTER_H

#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class ThermostatCluster : public ZigbeeCluster
{
public:
    explicit ThermostatCluster(ZigbeeNode* pNode) : ZigbeeCluster(pNode) {}

    uint16_t GetClusterId() override { return ZCL_CLUSTER_THERMOSTAT; }
    // Index 0: a read of local temperature, both setpoints and system mode.
    ZigbeeCommand* GetConfigCommand(int iIndex) override;
    // Temperature, setpoints and system mode; the economy thermostat also reports its economy
    // mode and heating demand.
    ZigbeeCommand* GetReportConfigCommand() override;
    bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults) override;

    // Records a reported setpoint (degrees Celsius); iWhich 1 heating, 2 cooling.
    void ThermostatSPChange(double fCelsius, int iWhich);
    // Applies a reported system mode to ModeStatus and CurrentSetpoint; false for a mode it does
    // not map (nothing changes).
    bool ThermostatMode_set(uint8_t cMode);
    // Recomputes ModeState from ModeStatus, CurrentTemperature and AllSetpoints (nothing while one
    // of them is missing).
    void ThermostatModeStatus_set();
};
}  // namespace HX

#endif
