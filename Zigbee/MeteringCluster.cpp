#include "Zigbee/MeteringCluster.h"

#include "NotBuilt.h"

namespace HX
{
ZigbeeCommand* MeteringCluster::GetConfigCommand(int iIndex)
{
    HX_NOT_BUILT("MeteringCluster::GetConfigCommand");
    return nullptr;
}

ZigbeeCommand* MeteringCluster::GetReportConfigCommand()
{
    HX_NOT_BUILT("MeteringCluster::GetReportConfigCommand");
    return nullptr;
}

bool MeteringCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    HX_NOT_BUILT("MeteringCluster::HandleMessage_ReadOrReportAttr");
    return false;
}
}  // namespace HX
