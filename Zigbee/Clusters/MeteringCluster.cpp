#include "Zigbee/Clusters/MeteringCluster.h"

#include "Devices/Device_Basic.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Devices/ServiceIds.h"
#include "Zigbee/ZigbeeServiceIds.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{
const char kMeteringTag[] = "ZB_MeteringCluster::HandleMessage_ReadOrReportAttr_MeteringCluster";
}  // namespace

// The unit, multiplier, divisor and formatting bytes come before the summation, so one answer
// stores the scale before it converts the summation.
ZigbeeCommand* MeteringCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0
               ? ReadAttributesCommand({ZCL_ATTR_METERING_UNIT_OF_MEASURE, ZCL_ATTR_METERING_MULTIPLIER,
                                        ZCL_ATTR_METERING_DIVISOR, ZCL_ATTR_METERING_SUMMATION_FORMATTING,
                                        ZCL_ATTR_METERING_DEMAND_FORMATTING, ZCL_ATTR_METERING_HISTORICAL_FORMATTING,
                                        ZCL_ATTR_METERING_SUMMATION_DELIVERED})
               : nullptr;
}

ZigbeeCommand* MeteringCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_METERING_INSTANTANEOUS_DEMAND, ZCL_TYPE_INT24, 30, 60, 1}});
}

bool MeteringCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    return ReadOrReport(
        pFrame, pResults, kMeteringTag,
        {{ZCL_ATTR_METERING_SUMMATION_DELIVERED, ZCL_TYPE_UINT48, 6},
         {ZCL_ATTR_METERING_UNIT_OF_MEASURE, ZCL_TYPE_ENUM8, 1},
         {ZCL_ATTR_METERING_MULTIPLIER, ZCL_TYPE_UINT24, 3},
         {ZCL_ATTR_METERING_DIVISOR, ZCL_TYPE_UINT24, 3},
         {ZCL_ATTR_METERING_SUMMATION_FORMATTING, ZCL_TYPE_BITMAP8, 1},
         {ZCL_ATTR_METERING_DEMAND_FORMATTING, ZCL_TYPE_BITMAP8, 1},
         {ZCL_ATTR_METERING_HISTORICAL_FORMATTING, ZCL_TYPE_BITMAP8, 1},
         {ZCL_ATTR_METERING_INSTANTANEOUS_DEMAND, ZCL_TYPE_INT24, 3},
         {ZCL_ATTR_METERING_DAY_CONSUMPTION, ZCL_TYPE_UINT24, 3}},
        [this](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
            const unsigned char* p = r.m_pValue;
            const int iMultiplier = GetVariable_int(kZigbeeDevice, "Multiplier", 0);
            const int iDivisor = GetVariable_int(kZigbeeDevice, "Divisor", 0);
            switch (rule.iAttrId)
            {
            case ZCL_ATTR_METERING_SUMMATION_DELIVERED:
            {
                const uint64_t iSummation = (uint64_t)ZclU24(p) | ((uint64_t)ZclU24(p + 3) << 24);
                if (iMultiplier == 0 || iDivisor == 0)
                {
                    Log(27, kMeteringTag, "summation %llu dropped: multiplier %d, divisor %d",
                        (unsigned long long)iSummation, iMultiplier, iDivisor);
                    return true;
                }
                // In double precision: a summation beyond 2^24 units keeps all its digits.
                const double fKWh = (double)iSummation * iMultiplier / iDivisor;
                Log(27, kMeteringTag, "summation %llu, multiplier %d, divisor %d: %f kWh",
                    (unsigned long long)iSummation, iMultiplier, iDivisor, fKWh);
                SetVariable(kEnergyMetering, "KWH", StringUtils::ftos(fKWh, 3));
                return true;
            }
            case ZCL_ATTR_METERING_UNIT_OF_MEASURE:
                LoggerWrapper::GetInstance()->Write(
                    27, "ZB_MeteringCluster::HandleMessage_ReadOrReportAttr unit of measure is 0x%02x", p[0]);
                if (p[0] == 0)
                {
                    LoggerWrapper::GetInstance()->Write(
                        27, "ZB_MeteringCluster::HandleMessage_ReadOrReportAttr unit of measure is KWh");
                    SetVariable(kZigbeeDevice, "UnitOfMeasure", "KWh");
                }
                return true;
            case ZCL_ATTR_METERING_MULTIPLIER:
            case ZCL_ATTR_METERING_DIVISOR:
                SetVariable(kZigbeeDevice, rule.iAttrId == ZCL_ATTR_METERING_MULTIPLIER ? "Multiplier" : "Divisor",
                            std::to_string(ZclU24(p)));
                return true;
            case ZCL_ATTR_METERING_SUMMATION_FORMATTING:
            case ZCL_ATTR_METERING_DEMAND_FORMATTING:
            case ZCL_ATTR_METERING_HISTORICAL_FORMATTING:
            {
                static const char* const kNames[] = {"SummationFmt", "DemandFmt", "HistoricalConsumptionFmt"};
                SetVariable(kZigbeeDevice, kNames[rule.iAttrId - ZCL_ATTR_METERING_SUMMATION_FORMATTING],
                            std::to_string((unsigned)p[0]));
                return true;
            }
            case ZCL_ATTR_METERING_INSTANTANEOUS_DEMAND:
            {
                // Signed 24 bits: energy fed back shows as a negative demand.
                uint32_t iRaw = ZclU24(p);
                const int32_t iDemand = (iRaw & 0x800000) ? (int32_t)(iRaw | 0xFF000000u) : (int32_t)iRaw;
                Log(10, kMeteringTag, "measuredValue cluster attribute 0, value %d", iDemand);
                if (iMultiplier == 0 || iDivisor == 0)
                {
                    Log(27, kMeteringTag, "demand %d dropped: multiplier %d, divisor %d", iDemand, iMultiplier,
                        iDivisor);
                    return true;
                }
                double fWatts = 0;
                if (GetVariable(kZigbeeDevice, "UnitOfMeasure") == "KWh")
                {
                    Device_Basic* pDevice = m_pZigbeeNode ? m_pZigbeeNode->DeviceBasic() : nullptr;
                    const double fFactor = pDevice && pDevice->m_sManufacturer == "Jasco Products" ? 1000 : 0.001;
                    fWatts = (double)iDemand * iMultiplier / iDivisor * fFactor;
                    // A node that reports its electrical measurement gives its watts from there.
                    if (m_pZigbeeNode && !m_pZigbeeNode->IsClusterReportConfigured(ZCL_CLUSTER_ELECTRICAL_MEASUREMENT))
                        SetVariable(kEnergyMetering, "Watts", StringUtils::ftos(fWatts, 3));
                }
                Log(27, kMeteringTag, "demand %d, multiplier %d, divisor %d: %f W", iDemand, iMultiplier, iDivisor,
                    fWatts);
                return true;
            }
            default:  // ZCL_ATTR_METERING_DAY_CONSUMPTION
                Log(10, kMeteringTag, "measuredValue cluster attribute 0, value 0x%04x", ZclU24(p));
                return true;
            }
        });
}
}  // namespace HX
