#include "Zigbee/Clusters/MeteringCluster.h"

#include "Devices/Device_Basic.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Devices/ServiceIds.h"
#include "Zigbee/ZigbeeServiceIds.h"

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
    return iIndex == 0 ? ReadAttributesCommand({0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0305, 0x0000}) : nullptr;
}

ZigbeeCommand* MeteringCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{0x0400, 0x2A, 30, 60, 1}});
}

bool MeteringCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    return ReadOrReport(
        pFrame, pResults, kMeteringTag,
        {{0x0000, 0x25, 6},
         {0x0300, 0x30, 1},
         {0x0301, 0x22, 3},
         {0x0302, 0x22, 3},
         {0x0303, 0x18, 1},
         {0x0304, 0x18, 1},
         {0x0305, 0x18, 1},
         {0x0400, 0x2A, 3},
         {0x0401, 0x22, 3}},
        [this](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
            const unsigned char* p = r.m_pValue;
            const int iMultiplier = GetVariable_int(kZigbeeDevice, "Multiplier", 0);
            const int iDivisor = GetVariable_int(kZigbeeDevice, "Divisor", 0);
            switch (rule.iAttrId)
            {
            case 0x0000:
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
            case 0x0300:
                LoggerWrapper::GetInstance()->Write(
                    27, "ZB_MeteringCluster::HandleMessage_ReadOrReportAttr unit of measure is 0x%02x", p[0]);
                if (p[0] == 0)
                {
                    LoggerWrapper::GetInstance()->Write(
                        27, "ZB_MeteringCluster::HandleMessage_ReadOrReportAttr unit of measure is KWh");
                    SetVariable(kZigbeeDevice, "UnitOfMeasure", "KWh");
                }
                return true;
            case 0x0301:
            case 0x0302:
                SetVariable(kZigbeeDevice, rule.iAttrId == 0x0301 ? "Multiplier" : "Divisor", std::to_string(ZclU24(p)));
                return true;
            case 0x0303:
            case 0x0304:
            case 0x0305:
            {
                static const char* const kNames[] = {"SummationFmt", "DemandFmt", "HistoricalConsumptionFmt"};
                SetVariable(kZigbeeDevice, kNames[rule.iAttrId - 0x0303], std::to_string((unsigned)p[0]));
                return true;
            }
            case 0x0400:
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
                    if (m_pZigbeeNode && !m_pZigbeeNode->IsClusterReportConfigured(0x0B04))
                        SetVariable(kEnergyMetering, "Watts", StringUtils::ftos(fWatts, 3));
                }
                Log(27, kMeteringTag, "demand %d, multiplier %d, divisor %d: %f W", iDemand, iMultiplier, iDivisor,
                    fWatts);
                return true;
            }
            default:  // 0x0401
                Log(10, kMeteringTag, "measuredValue cluster attribute 0, value 0x%04x", ZclU24(p));
                return true;
            }
        });
}
}  // namespace HX
