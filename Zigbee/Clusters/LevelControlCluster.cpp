#include "Zigbee/Clusters/LevelControlCluster.h"

#include <math.h>
#include <stdlib.h>

#include <string>

#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
ZigbeeCommand* LevelControlCluster::GetConfigCommand(int iIndex)
{
    return iIndex == 0 ? ReadAttributesCommand({ZCL_ATTR_LEVEL_CURRENT_LEVEL}) : nullptr;
}

ZigbeeCommand* LevelControlCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_LEVEL_CURRENT_LEVEL, ZCL_TYPE_UINT8, 10, 76, 1}});
}

bool LevelControlCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_LevelControlCluster::HandleMessage_ReadOrReportAttr_LevelControlCluster";
    return ReadOrReport(pFrame, pResults, kTag, {{ZCL_ATTR_LEVEL_CURRENT_LEVEL, ZCL_TYPE_UINT8, 1}},
                        [this](const AttributeRule&, const ZigbeeZCLAttrStatus& r) {
                            const int iLevel = r.m_pValue[0] == 255 ? 254 : r.m_pValue[0];
                            int iPercent = (int)lround(iLevel * 100.0 / 254.0);
                            if (iPercent == 0 && iLevel != 0)
                                iPercent = 1;
                            Log(10, kTag, "level %d, percent level %d", iLevel, iPercent);
                            // Without a switch status the level is not shown: nothing says whether the
                            // load is on.
                            const char* sStatus = m_pZigbeeNode ? m_pZigbeeNode->GetVariable(
                                                                      kSwitchPower, "Status", false)
                                                                : nullptr;
                            const int iStatus = sStatus ? atoi(sStatus) : -1;
                            if (iStatus == 1)
                                SetVariable(kDimming, "LoadLevelStatus", std::to_string(iPercent));
                            else if (iStatus == 0)
                                SetVariable(kDimming, "LoadLevelStatus", "0");
                            return true;
                        });
}
}  // namespace HX
