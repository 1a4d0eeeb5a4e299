#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
bool ZWaveNode::HandlePollUpdate_LockReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_LockReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_User_Code_Number_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_User_Code_Number_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_User_Code_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_User_Code_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Schedule_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Schedule_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Schedule_Number_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Schedule_Number_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_IrrigationSystemInfoReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_IrrigationSystemInfoReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_IrrigationSystemStatusReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_IrrigationSystemStatusReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_IrrigationSystemConfigReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_IrrigationSystemConfigReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ValveInfoReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ValveInfoReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ValveConfigurationReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ValveConfigurationReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ValveTableReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ValveTableReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ScheduleSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ScheduleSupportedReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ScheduleReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ScheduleReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ScheduleStateReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ScheduleStateReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_EntryControlNotification(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_EntryControlNotification");
    return false;
}

bool ZWaveNode::HandlePollUpdate_EntryControlNotification2(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_EntryControlNotification2");
    return false;
}
}  // namespace HX
