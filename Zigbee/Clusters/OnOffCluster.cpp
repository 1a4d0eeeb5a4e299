#include "Zigbee/Clusters/OnOffCluster.h"

#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"

namespace HX
{
ZigbeeCommand* OnOffCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand({0x0000}) : nullptr;
}

ZigbeeCommand* OnOffCluster::GetReportConfigCommand() { return ConfigureReportingCommand({{0x0000, 0x10, 0, 16, 0}}); }

bool OnOffCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_OnOffCluster::HandleMessage_ReadOrReportAttr_OnOffCluster";
    return ReadOrReport(pFrame, pResults, kTag, {{0x0000, 0x10, 1}},
                        [this](const AttributeRule&, const ZigbeeZCLAttrStatus& r) {
                            const uint8_t cValue = r.m_pValue[0];
                            Log(10, kTag, "on/off cluster attribute 0, value 0x%02x", cValue);
                            if (cValue > 1)
                            {
                                Log(2, kTag, "UNKNOWN on/off value 0x%02x", cValue);
                                return false;
                            }
                            SetVariable("urn:upnp-org:serviceId:SwitchPower1", "Status", cValue ? "1" : "0");
                            return true;
                        });
}
}  // namespace HX
