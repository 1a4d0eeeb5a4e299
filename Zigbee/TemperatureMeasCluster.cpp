#include "Zigbee/TemperatureMeasCluster.h"

#include "NotBuilt.h"

namespace HX
{
ZigbeeCommand* TemperatureMeasCluster::GetConfigCommand(int iIndex)
{
    HX_NOT_BUILT("TemperatureMeasCluster::GetConfigCommand");
    return nullptr;
}

ZigbeeCommand* TemperatureMeasCluster::GetReportConfigCommand()
{
    HX_NOT_BUILT("TemperatureMeasCluster::GetReportConfigCommand");
    return nullptr;
}

bool TemperatureMeasCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    HX_NOT_BUILT("TemperatureMeasCluster::HandleMessage_ReadOrReportAttr");
    return false;
}
}  // namespace HX
