#include "Zigbee/Clusters/FanControlCluster.h"

#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"

namespace HX
{
ZigbeeCommand* FanControlCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand({0x0000}) : nullptr;
}

ZigbeeCommand* FanControlCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{0x0000, 0x30, 10, 76, 0}});
}

bool FanControlCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_FanControlCluster::HandleMessage_ReadOrReportAttr_FanControlCluster";
    return ReadOrReport(pFrame, pResults, kTag, {{0x0000, 0x30, 1}, {0x0001, 0x30, 1}},
                        [this](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
                            const uint8_t cValue = r.m_pValue[0];
                            if (rule.iAttrId == 0x0000)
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
