#include "Zigbee/RelHumidityMeasCluster.h"

#include "NotBuilt.h"

namespace HX
{
ZigbeeCommand* RelHumidityMeasCluster::GetConfigCommand(int iIndex)
{
    HX_NOT_BUILT("RelHumidityMeasCluster::GetConfigCommand");
    return nullptr;
}

ZigbeeCommand* RelHumidityMeasCluster::GetReportConfigCommand()
{
    HX_NOT_BUILT("RelHumidityMeasCluster::GetReportConfigCommand");
    return nullptr;
}

bool RelHumidityMeasCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    HX_NOT_BUILT("RelHumidityMeasCluster::HandleMessage_ReadOrReportAttr");
    return false;
}
}  // namespace HX
