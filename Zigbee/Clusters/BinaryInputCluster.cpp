#include "Zigbee/Clusters/BinaryInputCluster.h"

#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
ZigbeeCommand* BinaryInputCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand({ZCL_ATTR_BINARY_PRESENT_VALUE}) : nullptr;
}

ZigbeeCommand* BinaryInputCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_BINARY_PRESENT_VALUE, ZCL_TYPE_BOOLEAN, 10, 76, 0},
                                      {ZCL_ATTR_BINARY_STATUS_FLAGS, ZCL_TYPE_BITMAP8, 10, 76, 0}});
}

bool BinaryInputCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_BinaryInputCluster::HandleMessage_ReadOrReportAttr_BinaryInputCluster";
    return ReadOrReport(pFrame, pResults, kTag,
                        {{ZCL_ATTR_BINARY_PRESENT_VALUE, ZCL_TYPE_BOOLEAN, 1},
                         {ZCL_ATTR_BINARY_STATUS_FLAGS, ZCL_TYPE_BITMAP8, 1},
                         {ZCL_ATTR_BINARY_OUT_OF_SERVICE, ZCL_TYPE_BOOLEAN, 1}},
                        [this](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
                            const uint8_t cValue = r.m_pValue[0];
                            switch (rule.iAttrId)
                            {
                            case ZCL_ATTR_BINARY_PRESENT_VALUE:
                                if (cValue > 1)
                                {
                                    Log(2, kTag, "PresentValue attr: 0x%04x= 0x%02x Unknown", rule.iAttrId, cValue);
                                    return false;
                                }
                                SetVariable(kSwitchPower, "Status", cValue ? "1" : "0");
                                Log(2, kTag, "PresentValue attr: 0x%04x=%s", rule.iAttrId, cValue ? "true" : "false");
                                return true;
                            case ZCL_ATTR_BINARY_STATUS_FLAGS:
                                if (cValue >= 15)
                                {
                                    Log(2, kTag, "StatusFlags attr: 0x%04x= 0x%02x Unknown", rule.iAttrId, cValue);
                                    return false;
                                }
                                Log(2, kTag, "StatusFlags attr: 0x%04x=0x%02x not handled", rule.iAttrId, cValue);
                                return true;
                            default:
                                if (cValue > 1)
                                {
                                    Log(2, kTag, "OutOfService attr: 0x%04x= 0x%02x Unknown", rule.iAttrId, cValue);
                                    return false;
                                }
                                Log(2, kTag, "OutOfService attr: 0x%04x=%s Not handled", rule.iAttrId,
                                    cValue ? "true" : "false");
                                return true;
                            }
                        });
}
}  // namespace HX
