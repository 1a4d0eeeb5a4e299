#include "Zigbee/Clusters/FanControlCluster.h"

#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
ZigbeeCommand* FanControlCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand({ZCL_ATTR_FAN_MODE}) : nullptr;
}

ZigbeeCommand* FanControlCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_FAN_MODE, ZCL_TYPE_ENUM8, 10, 76, 0}});
}

bool FanControlCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_FanControlCluster::HandleMessage_ReadOrReportAttr_FanControlCluster";
    return ReadOrReport(pFrame, pResults, kTag,
                        {{ZCL_ATTR_FAN_MODE, ZCL_TYPE_ENUM8, 1}, {ZCL_ATTR_FAN_MODE_SEQUENCE, ZCL_TYPE_ENUM8, 1}},
                        [this](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
                            const uint8_t cValue = r.m_pValue[0];
                            if (rule.iAttrId == ZCL_ATTR_FAN_MODE)
                            {
                                if (cValue > 6)
                                {
                                    Log(2, kTag, "fan mode 0x%02x unknown", cValue);
                                    return false;
                                }
                                Log(2, kTag, "fan mode 0x%02x", cValue);
                                if (m_pZigbeeNode)
                                    m_pZigbeeNode->FanMode_set(cValue);
                                return true;
                            }
                            Log(2, kTag, "fan mode sequence 0x%02x not handled", cValue);
                            if (cValue < 5)
                                return true;
                            Log(2, kTag, "fan mode sequence 0x%02x unknown", cValue);
                            return false;
                        });
}
}  // namespace HX
