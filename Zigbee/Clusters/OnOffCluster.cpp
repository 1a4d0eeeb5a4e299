#include "Zigbee/Clusters/OnOffCluster.h"

#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
ZigbeeCommand* OnOffCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand({ZCL_ATTR_ON_OFF}) : nullptr;
}

ZigbeeCommand* OnOffCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_ON_OFF, ZCL_TYPE_BOOLEAN, 0, 16, 0}});
}

bool OnOffCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_OnOffCluster::HandleMessage_ReadOrReportAttr_OnOffCluster";
    return ReadOrReport(pFrame, pResults, kTag, {{ZCL_ATTR_ON_OFF, ZCL_TYPE_BOOLEAN, 1}},
                        [this](const AttributeRule&, const ZigbeeZCLAttrStatus& r) {
                            const uint8_t cValue = r.m_pValue[0];
                            Log(10, kTag, "on/off cluster attribute 0, value 0x%02x", cValue);
                            if (cValue > 1)
                            {
                                Log(2, kTag, "UNKNOWN on/off value 0x%02x", cValue);
                                return false;
                            }
                            SetVariable(kSwitchPower, "Status", cValue ? "1" : "0");
                            return true;
                        });
}
}  // namespace HX
