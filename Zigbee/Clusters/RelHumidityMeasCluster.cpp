#include "Zigbee/Clusters/RelHumidityMeasCluster.h"

#include "StringUtils.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
// Nothing is read: the sensor reports by itself.
ZigbeeCommand* RelHumidityMeasCluster::GetConfigCommand(int iIndex) { return nullptr; }

// A change of one percent, or every 16 s at the latest.
ZigbeeCommand* RelHumidityMeasCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_MEASURED_VALUE, ZCL_TYPE_UINT16, 0, 16, 100}});
}

bool RelHumidityMeasCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_RelHumidityMeasCluster::HandleMessage_ReadOrReportAttr_RelHumidityMeasCluster";
    return ReadOrReport(pFrame, pResults, kTag, {{ZCL_ATTR_MEASURED_VALUE, ZCL_TYPE_UINT16, 2}},
                        [this](const AttributeRule&, const ZigbeeZCLAttrStatus& r) {
                            const uint16_t iRaw = ZclU16(r.m_pValue);
                            Log(10, kTag, "measuredValue cluster attribute 0, value 0x%02x", iRaw);
                            SetVariable(kHumiditySensor, "CurrentLevel",
                                        StringUtils::ftos(iRaw / 100.0, 2));
                            return true;
                        });
}
}  // namespace HX
