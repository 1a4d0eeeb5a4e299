#include "Zigbee/Clusters/TemperatureMeasCluster.h"

#include "StringUtils.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
// Nothing is read: the sensor reports by itself.
ZigbeeCommand* TemperatureMeasCluster::GetConfigCommand(int iIndex) { return nullptr; }

// A change of half a degree, or every 16 s at the latest.
ZigbeeCommand* TemperatureMeasCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_MEASURED_VALUE, ZCL_TYPE_INT16, 0, 16, 50}});
}

bool TemperatureMeasCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_TemperatureMeasCluster::HandleMessage_ReadOrReportAttr_TemperatureMeasCluster";
    return ReadOrReport(pFrame, pResults, kTag, {{ZCL_ATTR_MEASURED_VALUE, ZCL_TYPE_INT16, 2}},
                        [this](const AttributeRule&, const ZigbeeZCLAttrStatus& r) {
                            const uint16_t iRaw = ZclU16(r.m_pValue);
                            Log(10, kTag, "measuredValue cluster attribute 0, value 0x%02x", iRaw);
                            SetVariable(kTemperatureSensor, "CurrentTemperature",
                                        StringUtils::ftos(InInstallationUnit((int16_t)iRaw / 100.0), 2));
                            return true;
                        });
}
}  // namespace HX
