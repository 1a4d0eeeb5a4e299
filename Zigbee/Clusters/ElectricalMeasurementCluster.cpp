#include "Zigbee/Clusters/ElectricalMeasurementCluster.h"

#include <stdio.h>

#include <string>

#include "StringUtils.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{

ZigbeeCommand* ElectricalMeasurementCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand(
                             {0x0000, 0x0106, 0x0205, 0x0204, 0x0304, 0x0403, 0x0402, 0x050B, 0x0604, 0x0605})
                       : nullptr;
}

ZigbeeCommand* ElectricalMeasurementCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{0x0000, 0x1B, 0, 0xFFFF, 0},
                                      {0x0106, 0x29, 0, 0xFFFF, 1},
                                      {0x0304, 0x2B, 0, 0xFFFF, 1},
                                      {0x050B, 0x29, 0, 0xFFFF, 1}});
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
        {{0x0000, 0x1B, 4},
         {0x0106, 0x29, 2},
         {0x0204, 0x21, 2},
         {0x0205, 0x21, 2},
         {0x0304, 0x2B, 4},
         {0x0402, 0x23, 4},
         {0x0403, 0x23, 4},
         {0x050B, 0x29, 2},
         {0x0604, 0x21, 2},
         {0x0605, 0x21, 2}},
        [&](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
            const unsigned char* p = r.m_pValue;
            switch (rule.iAttrId)
            {
            case 0x0000:
            {
                char sType[16];
                snprintf(sType, sizeof(sType), "%08x", ZclU32(p));
                SetVariable(kZigbeeDevice, "MeasureType", sType);
                Log(10, kTag, "meassure type %s", sType);
                return true;
            }
            case 0x0106:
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
            case 0x0204:
            case 0x0205:
            {
                const bool bMultiplier = rule.iAttrId == 0x0204;
                const uint16_t iValue = ZclU16(p);
                SetVariable(kZigbeeDevice, bMultiplier ? "DCPowerMultiplier" : "DCPowerDivisor", std::to_string(iValue));
                Log(10, kTag, "dc %s = %d", bMultiplier ? "multiplier" : "divisor", iValue);
                return true;
            }
            case 0x0304:
            {
                const double fValue = Scaled((int32_t)ZclU32(p), "ACPowerMultiplier", "ACPowerDivisor", false);
                SetVariable("urn:domovia-com:serviceId:EnergyMetering1", "Watts", StringUtils::ftos(fValue, 2));
                Log(10, kTag, "ac power %f", fValue);
                return true;
            }
            case 0x0402:
            case 0x0403:
            {
                const bool bMultiplier = rule.iAttrId == 0x0402;
                const uint32_t iValue = ZclU32(p);
                SetVariable(kZigbeeDevice, bMultiplier ? "ACPowerMultiplier" : "ACPowerDivisor", std::to_string(iValue));
                Log(10, kTag, "ac %s = %d", bMultiplier ? "multiplier" : "divisor", (int)iValue);
                return true;
            }
            case 0x050B:
            {
                const double fValue =
                    Scaled((int16_t)ZclU16(p), "ActivePowerMultiplier", "ActivePowerDivisor", true);
                SetVariable("urn:domovia-com:serviceId:EnergyMetering1", "Watts", StringUtils::ftos(fValue, 2));
                Log(10, kTag, "active power %f", fValue);
                return true;
            }
            default:  // 0x0604, 0x0605
            {
                const bool bMultiplier = rule.iAttrId == 0x0604;
                const uint16_t iValue = ZclU16(p);
                SetVariable(kZigbeeDevice, bMultiplier ? "ActivePowerMultiplier" : "ActivePowerDivisor", std::to_string(iValue));
                Log(10, kTag, "ac %s = %d", bMultiplier ? "multiplier" : "divisor", iValue);
                return true;
            }
            }
        });
}
}  // namespace HX
