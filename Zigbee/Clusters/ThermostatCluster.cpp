#include "Zigbee/Clusters/ThermostatCluster.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "StringUtils.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char kThermostatTag[] = "ZB_ThermostatCluster::HandleMessage_ReadOrReportAttr_ThermostatCluster";
}  // namespace

ZigbeeCommand* ThermostatCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0
               ? ReadAttributesCommand({ZCL_ATTR_THERMOSTAT_LOCAL_TEMPERATURE, ZCL_ATTR_THERMOSTAT_COOLING_SETPOINT,
                                        ZCL_ATTR_THERMOSTAT_HEATING_SETPOINT, ZCL_ATTR_THERMOSTAT_SYSTEM_MODE})
               : nullptr;
}

ZigbeeCommand* ThermostatCluster::GetReportConfigCommand()
{
    if (m_pZigbeeNode && m_pZigbeeNode->IsStelproThermostat())
        return ConfigureReportingCommand({{ZCL_ATTR_THERMOSTAT_LOCAL_TEMPERATURE, ZCL_TYPE_INT16, 10, 76, 1},
                                          {ZCL_ATTR_THERMOSTAT_COOLING_SETPOINT, ZCL_TYPE_INT16, 10, 76, 1},
                                          {ZCL_ATTR_THERMOSTAT_HEATING_SETPOINT, ZCL_TYPE_INT16, 10, 76, 1},
                                          {ZCL_ATTR_THERMOSTAT_SYSTEM_MODE, ZCL_TYPE_ENUM8, 10, 76, 0},
                                          {ZCL_ATTR_THERMOSTAT_ECO_MODE, ZCL_TYPE_ENUM8, 10, 30, 0},
                                          {ZCL_ATTR_THERMOSTAT_PI_HEATING_DEMAND, ZCL_TYPE_UINT8, 10, 30, 1}});
    return ConfigureReportingCommand({{ZCL_ATTR_THERMOSTAT_LOCAL_TEMPERATURE, ZCL_TYPE_INT16, 10, 76, 1},
                                      {ZCL_ATTR_THERMOSTAT_COOLING_SETPOINT, ZCL_TYPE_INT16, 10, 76, 1},
                                      {ZCL_ATTR_THERMOSTAT_HEATING_SETPOINT, ZCL_TYPE_INT16, 10, 76, 1},
                                      {ZCL_ATTR_THERMOSTAT_SYSTEM_MODE, ZCL_TYPE_ENUM8, 10, 76, 0}});
}

bool ThermostatCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    return ReadOrReport(
        pFrame, pResults, kThermostatTag,
        {{ZCL_ATTR_THERMOSTAT_LOCAL_TEMPERATURE, ZCL_TYPE_INT16, 2},
         {ZCL_ATTR_THERMOSTAT_PI_HEATING_DEMAND, ZCL_TYPE_UINT8, 1},
         {ZCL_ATTR_THERMOSTAT_COOLING_SETPOINT, ZCL_TYPE_INT16, 2},
         {ZCL_ATTR_THERMOSTAT_HEATING_SETPOINT, ZCL_TYPE_INT16, 2},
         {ZCL_ATTR_THERMOSTAT_CONTROL_SEQUENCE, ZCL_TYPE_ENUM8, 1},
         {ZCL_ATTR_THERMOSTAT_SYSTEM_MODE, ZCL_TYPE_ENUM8, 1},
         {ZCL_ATTR_THERMOSTAT_ECO_MODE, ZCL_TYPE_ENUM8, 1}},
        [this](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
            const unsigned char* p = r.m_pValue;
            switch (rule.iAttrId)
            {
            case ZCL_ATTR_THERMOSTAT_LOCAL_TEMPERATURE:
            {
                const int16_t iValue = (int16_t)ZclU16(p);
                if (iValue < -27315)
                {
                    Log(1, kThermostatTag, "temp in invalid range, is lower than -273.15: %d", iValue);
                    return false;
                }
                SetVariable(kTemperatureSensor, "CurrentTemperature", StringUtils::ftos(InInstallationUnit(iValue / 100.0), 2));
                ThermostatModeStatus_set();
                return true;
            }
            case ZCL_ATTR_THERMOSTAT_PI_HEATING_DEMAND:
                if (p[0] <= 100)
                    SetVariable(kOperatingState, "PiHeatingDemand", StringUtils::itos(p[0]));
                return false;
            case ZCL_ATTR_THERMOSTAT_COOLING_SETPOINT:
            case ZCL_ATTR_THERMOSTAT_HEATING_SETPOINT:
                ThermostatSPChange((int16_t)ZclU16(p) / 100.0,
                                   rule.iAttrId == ZCL_ATTR_THERMOSTAT_HEATING_SETPOINT ? 1 : 2);
                ThermostatModeStatus_set();
                return true;
            case ZCL_ATTR_THERMOSTAT_CONTROL_SEQUENCE:
                Log(2, kThermostatTag, "control sequence of operation 0x%02x not handled", p[0]);
                if (p[0] < 6)
                    return true;
                Log(2, kThermostatTag, "control sequence of operation 0x%02x unknown", p[0]);
                return false;
            case ZCL_ATTR_THERMOSTAT_SYSTEM_MODE:
            {
                if (p[0] == 2 || p[0] > 7)
                {
                    Log(2, kThermostatTag, "system mode 0x%02x unknown", p[0]);
                    return false;
                }
                Log(2, kThermostatTag, "system mode 0x%02x", p[0]);
                const bool bMapped = ThermostatMode_set(p[0]);
                ThermostatModeStatus_set();
                return bMapped;
            }
            default:  // ZCL_ATTR_THERMOSTAT_ECO_MODE, the economy mode of the one thermostat that has it
            {
                if (!m_pZigbeeNode || !m_pZigbeeNode->IsStelproThermostat())
                    return false;
                const std::string sStatus = GetVariable(kHvacUserMode, "ModeStatus");
                if (p[0] == 5)
                {
                    SetVariable(kHvacUserMode, "EnergyModeStatus", "EnergySavingsMode");
                    if (sStatus == "HeatOn")
                        SetVariable(kHvacUserMode, "ModeStatus", "EconomyHeatOn");
                }
                else
                {
                    SetVariable(kHvacUserMode, "EnergyModeStatus", "Normal");
                    if (sStatus == "EconomyHeatOn")
                        SetVariable(kHvacUserMode, "ModeStatus", "HeatOn");
                }
                return false;
            }
            }
        });
}

void ThermostatCluster::ThermostatSPChange(double fCelsius, int iWhich)
{
    if (!m_pZigbeeNode)
        return;
    const std::string sValue = StringUtils::ftos(InInstallationUnit(fCelsius), 2);
    // Only the reported mode counts: a mode asked for but not yet confirmed does not.
    int iMode = 0;
    m_pZigbeeNode->ThermostatMode_get(iMode, false);
    double af[3];
    ZigbeeNode::ReadAllSetpoints(m_pZigbeeNode->GetVariable(kSetpoint, "AllSetpoints", false), af);
    if (iWhich == 1 || iWhich == 2)
    {
        if (iMode == iWhich)
            SetVariable(kSetpoint, "CurrentSetpoint", sValue);
        SetVariable(iWhich == 1 ? kSetpointHeat : kSetpointCool, "CurrentSetpoint", sValue);
        af[iWhich - 1] = fCelsius;
    }
    char sAll[128];
    snprintf(sAll, sizeof(sAll), "%f,%f,%f", af[0], af[1], af[2]);
    SetVariable(kSetpoint, "AllSetpoints", sAll);
}

bool ThermostatCluster::ThermostatMode_set(uint8_t cMode)
{
    if (!m_pZigbeeNode)
        return false;
    double af[3];
    ZigbeeNode::ReadAllSetpoints(m_pZigbeeNode->GetVariable(kSetpoint, "AllSetpoints", false), af);
    for (double& f : af)
        f = InInstallationUnit(f);
    std::string sStatus, sSetpoint;
    switch (cMode)
    {
    case ZCL_SYSTEM_MODE_OFF: sStatus = "Off", sSetpoint = "0"; break;
    case ZCL_SYSTEM_MODE_AUTO: sStatus = "AutoChangeOver", sSetpoint = StringUtils::ftos(af[2], -1); break;
    case ZCL_SYSTEM_MODE_COOL:
    case ZCL_SYSTEM_MODE_PRECOOLING:
    case ZCL_SYSTEM_MODE_FAN_ONLY: sStatus = "CoolOn", sSetpoint = StringUtils::ftos(af[1], -1); break;
    case ZCL_SYSTEM_MODE_HEAT:
    case ZCL_SYSTEM_MODE_EMERGENCY_HEATING:
        sStatus = m_pZigbeeNode->IsStelproThermostat() &&
                          GetVariable(kHvacUserMode, "EnergyModeStatus") == "EnergySavingsMode"
                      ? "EconomyHeatOn"
                      : "HeatOn";
        sSetpoint = StringUtils::ftos(af[0], -1);
        break;
    default: return false;
    }
    SetVariable(kHvacUserMode, "ModeStatus", sStatus);
    SetVariable(kSetpoint, "CurrentSetpoint", sSetpoint);
    return true;
}

void ThermostatCluster::ThermostatModeStatus_set()
{
    if (!m_pZigbeeNode)
        return;
    const char* sStatus = m_pZigbeeNode->GetVariable(kHvacUserMode, "ModeStatus", false);
    const char* sTemperature = m_pZigbeeNode->GetVariable(kTemperatureSensor, "CurrentTemperature", false);
    const char* sAll = m_pZigbeeNode->GetVariable(kSetpoint, "AllSetpoints", false);
    if (!sStatus || !sTemperature || !sAll)
        return;
    const std::string sMode = sStatus;
    const float t = (float)strtod(sTemperature, nullptr);
    double af[3];
    ZigbeeNode::ReadAllSetpoints(sAll, af);
    const double h = InInstallationUnit(af[0]), c = InInstallationUnit(af[1]);
    const char* sState = nullptr;
    if (sMode == "HeatOn" || sMode == "EconomyHeatOn")
        sState = t < h ? "Heating" : "Idle";
    else if (sMode == "CoolOn")
        sState = t > c ? "Cooling" : "Idle";
    else if (sMode == "AutoChangeOver")
    {
        if (t < h)
            sState = "Heating";
        else if (t > c)
            sState = "Cooling";
        else if (h < t && t < c)
            sState = "Idle";
        // exactly on a setpoint: the state stays as it was
    }
    else if (sMode == "Off")
        sState = "Idle";
    if (sState)
        SetVariable(kOperatingState, "ModeState", sState);
}
}  // namespace HX
