#include "Zigbee/FanControlCluster.h"

#include "NotBuilt.h"

namespace HX
{
ZigbeeCommand* FanControlCluster::GetConfigCommand(int iIndex)
{
    HX_NOT_BUILT("FanControlCluster::GetConfigCommand");
    return nullptr;
}

ZigbeeCommand* FanControlCluster::GetReportConfigCommand()
{
    HX_NOT_BUILT("FanControlCluster::GetReportConfigCommand");
    return nullptr;
}

bool FanControlCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    HX_NOT_BUILT("FanControlCluster::HandleMessage_ReadOrReportAttr");
    return false;
}
}  // namespace HX
