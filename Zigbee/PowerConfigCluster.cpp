#include "Zigbee/PowerConfigCluster.h"

#include "NotBuilt.h"

namespace HX
{
ZigbeeCommand* PowerConfigCluster::GetConfigCommand(int iIndex)
{
    HX_NOT_BUILT("PowerConfigCluster::GetConfigCommand");
    return nullptr;
}

ZigbeeCommand* PowerConfigCluster::GetReportConfigCommand()
{
    HX_NOT_BUILT("PowerConfigCluster::GetReportConfigCommand");
    return nullptr;
}

bool PowerConfigCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    HX_NOT_BUILT("PowerConfigCluster::HandleMessage_ReadOrReportAttr");
    return false;
}
}  // namespace HX
