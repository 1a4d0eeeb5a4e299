#include "Zigbee/Clusters/PowerConfigCluster.h"

#include "KolderClock.h"
#include "StringUtils.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Devices/ServiceIds.h"
#include "Zigbee/ZigbeeServiceIds.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{
const char kPowerConfigTag[] = "ZB_PowerConfigCluster::HandleMessage_ReadOrReportAttr_PowerConfigCluster";
}  // namespace

ZigbeeCommand* PowerConfigCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand({ZCL_ATTR_POWER_BATTERY_VOLTAGE, ZCL_ATTR_POWER_BATTERY_VOLTAGE_MIN})
                       : nullptr;
}

ZigbeeCommand* PowerConfigCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_POWER_BATTERY_VOLTAGE, ZCL_TYPE_UINT8, 10, 76, 1}});
}

bool PowerConfigCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    // Records apply in frame order, so a read answer (voltage, then rated voltage) computes the
    // level twice, the second time with the new rate.
    return ReadOrReport(
        pFrame, pResults, kPowerConfigTag,
        {{ZCL_ATTR_POWER_BATTERY_VOLTAGE, ZCL_TYPE_UINT8, 1}, {ZCL_ATTR_POWER_BATTERY_VOLTAGE_MIN, ZCL_TYPE_UINT8, 1}},
        [this](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
            const uint8_t cValue = r.m_pValue[0];
            const bool bLevel = rule.iAttrId == ZCL_ATTR_POWER_BATTERY_VOLTAGE;
            SetVariable(kZigbeeDevice, bLevel ? "VoltageLevel" : "VoltageRate", StringUtils::itos(cValue));
            if ((bLevel && cValue == 0xFF) || (!bLevel && cValue == 0))
                Log(2, kPowerConfigTag, "Unknown Voltage");
            else
                CalculateBatteryLevel();
            return true;
        });
}

void PowerConfigCluster::CalculateBatteryLevel()
{
    const int iRate = GetVariable_int(kZigbeeDevice, "VoltageRate", -1);
    const int iLevel = GetVariable_int(kZigbeeDevice, "VoltageLevel", -1);
    if (iRate < 1 || iLevel < 0)
        return;
    double p = (double)iLevel / iRate * 100;
    if (p > 100)
        p = 100;
    if (p < 0)
        p = 0;
    SetVariable(kHaDevice, "BatteryLevel", StringUtils::itos((int)p));
    SetVariable(kHaDevice, "BatteryDate", std::to_string((long long)KolderClock::Now()));
    const int iAlarm = GetVariable_int(kHaDevice, "sl_BatteryAlarm", 0);
    if (p <= 10)
    {
        if (iAlarm != 10)
            SetVariable(kHaDevice, "sl_BatteryAlarm", "10");
    }
    else if (p <= 25)
    {
        if (iAlarm == 0)  // a very low alarm stays very low
            SetVariable(kHaDevice, "sl_BatteryAlarm", "25");
    }
    else if (p > 40 && iAlarm != 0)
        SetVariableSilent(kHaDevice, "sl_BatteryAlarm", "0");
}
}  // namespace HX
