#include "Zigbee/Clusters/ElectricalMeasurementCluster.h"

#include <stdio.h>

#include <string>

#include "StringUtils.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeServiceIds.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{

ZigbeeCommand* ElectricalMeasurementCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand(
                             {ZCL_ATTR_ELECTRICAL_MEASUREMENT_TYPE, ZCL_ATTR_ELECTRICAL_TOTAL_ACTIVE_POWER,
                              ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_DIVISOR, ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_MULTIPLIER,
                              ZCL_ATTR_ELECTRICAL_TOTAL_APPARENT_POWER, ZCL_ATTR_ELECTRICAL_DC_POWER_DIVISOR,
                              ZCL_ATTR_ELECTRICAL_DC_POWER_MULTIPLIER, ZCL_ATTR_ELECTRICAL_ACTIVE_POWER,
                              ZCL_ATTR_ELECTRICAL_AC_POWER_MULTIPLIER, ZCL_ATTR_ELECTRICAL_AC_POWER_DIVISOR})
                       : nullptr;
}

ZigbeeCommand* ElectricalMeasurementCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_ELECTRICAL_MEASUREMENT_TYPE, ZCL_TYPE_BITMAP32, 0, 0xFFFF, 0},
                                      {ZCL_ATTR_ELECTRICAL_TOTAL_ACTIVE_POWER, ZCL_TYPE_INT16, 0, 0xFFFF, 1},
                                      {ZCL_ATTR_ELECTRICAL_TOTAL_APPARENT_POWER, ZCL_TYPE_INT32, 0, 0xFFFF, 1},
                                      {ZCL_ATTR_ELECTRICAL_ACTIVE_POWER, ZCL_TYPE_INT16, 0, 0xFFFF, 1}});
}

bool ElectricalMeasurementCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame,
                                                                  std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_ElectricalMeasurementCluster::HandleMessage_ReadOrReportAttr";
    // reading × multiplier / divisor, each read from its variable (default 1, 0 counts as 1),
    // unsigned and, with bLow16, cut to its low 16 bits.
    auto Scaled = [this](double fReading, const char* sMultiplier, const char* sDivisor, bool bLow16) {
        uint32_t iMultiplier = (uint32_t)GetVariable_int(kZigbeeDevice, sMultiplier, 1);
        uint32_t iDivisor = (uint32_t)GetVariable_int(kZigbeeDevice, sDivisor, 1);
        if (bLow16)
        {
            iMultiplier &= 0xFFFF;
            iDivisor &= 0xFFFF;
        }
        if (iMultiplier == 0)
            iMultiplier = 1;
        if (iDivisor == 0)
            iDivisor = 1;
        return fReading * (double)iMultiplier / (double)iDivisor;
    };
    return ReadOrReport(
        pFrame, pResults, kTag,
        {{ZCL_ATTR_ELECTRICAL_MEASUREMENT_TYPE, ZCL_TYPE_BITMAP32, 4},
         {ZCL_ATTR_ELECTRICAL_TOTAL_ACTIVE_POWER, ZCL_TYPE_INT16, 2},
         {ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_MULTIPLIER, ZCL_TYPE_UINT16, 2},
         {ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_DIVISOR, ZCL_TYPE_UINT16, 2},
         {ZCL_ATTR_ELECTRICAL_TOTAL_APPARENT_POWER, ZCL_TYPE_INT32, 4},
         {ZCL_ATTR_ELECTRICAL_DC_POWER_MULTIPLIER, ZCL_TYPE_UINT32, 4},
         {ZCL_ATTR_ELECTRICAL_DC_POWER_DIVISOR, ZCL_TYPE_UINT32, 4},
         {ZCL_ATTR_ELECTRICAL_ACTIVE_POWER, ZCL_TYPE_INT16, 2},
         {ZCL_ATTR_ELECTRICAL_AC_POWER_MULTIPLIER, ZCL_TYPE_UINT16, 2},
         {ZCL_ATTR_ELECTRICAL_AC_POWER_DIVISOR, ZCL_TYPE_UINT16, 2}},
        [&](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
            const unsigned char* p = r.m_pValue;
            switch (rule.iAttrId)
            {
            case ZCL_ATTR_ELECTRICAL_MEASUREMENT_TYPE:
            {
                char sType[16];
                snprintf(sType, sizeof(sType), "%08x", ZclU32(p));
                SetVariable(kZigbeeDevice, "MeasureType", sType);
                Log(10, kTag, "meassure type %s", sType);
                return true;
            }
            case ZCL_ATTR_ELECTRICAL_TOTAL_ACTIVE_POWER:
            {
                const int16_t iRaw = (int16_t)ZclU16(p);
                if ((uint16_t)iRaw == 0x8000)
                {
                    Log(2, kTag, "invalid dc power %f", (double)iRaw);
                    return true;
                }
                const double fValue = Scaled(iRaw, "DCPowerMultiplier", "DCPowerDivisor", true);
                SetVariable(kZigbeeDevice, "DCPower", StringUtils::ftos(fValue, 2));
                Log(10, kTag, "dc power %f", fValue);
                return true;
            }
            case ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_MULTIPLIER:
            case ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_DIVISOR:
            {
                const bool bMultiplier = rule.iAttrId == ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_MULTIPLIER;
                const uint16_t iValue = ZclU16(p);
                SetVariable(kZigbeeDevice, bMultiplier ? "DCPowerMultiplier" : "DCPowerDivisor", std::to_string(iValue));
                Log(10, kTag, "dc %s = %d", bMultiplier ? "multiplier" : "divisor", iValue);
                return true;
            }
            case ZCL_ATTR_ELECTRICAL_TOTAL_APPARENT_POWER:
            {
                const double fValue = Scaled((int32_t)ZclU32(p), "ACPowerMultiplier", "ACPowerDivisor", false);
                SetVariable(kEnergyMetering, "Watts", StringUtils::ftos(fValue, 2));
                Log(10, kTag, "ac power %f", fValue);
                return true;
            }
            case ZCL_ATTR_ELECTRICAL_DC_POWER_MULTIPLIER:
            case ZCL_ATTR_ELECTRICAL_DC_POWER_DIVISOR:
            {
                const bool bMultiplier = rule.iAttrId == ZCL_ATTR_ELECTRICAL_DC_POWER_MULTIPLIER;
                const uint32_t iValue = ZclU32(p);
                SetVariable(kZigbeeDevice, bMultiplier ? "ACPowerMultiplier" : "ACPowerDivisor", std::to_string(iValue));
                Log(10, kTag, "ac %s = %d", bMultiplier ? "multiplier" : "divisor", (int)iValue);
                return true;
            }
            case ZCL_ATTR_ELECTRICAL_ACTIVE_POWER:
            {
                const double fValue =
                    Scaled((int16_t)ZclU16(p), "ActivePowerMultiplier", "ActivePowerDivisor", true);
                SetVariable(kEnergyMetering, "Watts", StringUtils::ftos(fValue, 2));
                Log(10, kTag, "active power %f", fValue);
                return true;
            }
            default:  // ZCL_ATTR_ELECTRICAL_AC_POWER_MULTIPLIER, ZCL_ATTR_ELECTRICAL_AC_POWER_DIVISOR
            {
                const bool bMultiplier = rule.iAttrId == ZCL_ATTR_ELECTRICAL_AC_POWER_MULTIPLIER;
                const uint16_t iValue = ZclU16(p);
                SetVariable(kZigbeeDevice, bMultiplier ? "ActivePowerMultiplier" : "ActivePowerDivisor", std::to_string(iValue));
                Log(10, kTag, "ac %s = %d", bMultiplier ? "multiplier" : "divisor", iValue);
                return true;
            }
            }
        });
}
}  // namespace HX
