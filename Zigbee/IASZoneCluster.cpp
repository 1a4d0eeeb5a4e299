#include "Zigbee/IASZoneCluster.h"

#include "NotBuilt.h"

namespace HX
{
ZigbeeCommand* IASZoneCluster::GetConfigCommand(int iIndex)
{
    HX_NOT_BUILT("IASZoneCluster::GetConfigCommand");
    return nullptr;
}

ZigbeeCommand* IASZoneCluster::GetReportConfigCommand()
{
    HX_NOT_BUILT("IASZoneCluster::GetReportConfigCommand");
    return nullptr;
}

bool IASZoneCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    HX_NOT_BUILT("IASZoneCluster::HandleMessage_ReadOrReportAttr");
    return false;
}

bool IASZoneCluster::HandleClusterSpecific(ZigbeeFrame* pFrame)
{
    HX_NOT_BUILT("IASZoneCluster::HandleClusterSpecific");
    return false;
}
}  // namespace HX
