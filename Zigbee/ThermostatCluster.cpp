#include "Zigbee/ThermostatCluster.h"

#include "NotBuilt.h"

namespace HX
{
ZigbeeCommand* ThermostatCluster::GetConfigCommand(int iIndex)
{
    HX_NOT_BUILT("ThermostatCluster::GetConfigCommand");
    return nullptr;
}

ZigbeeCommand* ThermostatCluster::GetReportConfigCommand()
{
    HX_NOT_BUILT("ThermostatCluster::GetReportConfigCommand");
    return nullptr;
}

bool ThermostatCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    HX_NOT_BUILT("ThermostatCluster::HandleMessage_ReadOrReportAttr");
    return false;
}
}  // namespace HX
