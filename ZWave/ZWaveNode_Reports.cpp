#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
bool ZWaveNode::HandlePollUpdate_Version_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Version_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Version_Command_Class_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Version_Command_Class_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Manufacturer_Specific_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Manufacturer_Specific_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Plus_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Plus_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Name_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Assocation_Group_Name_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Basic_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Basic_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_SceneActuatorConfGet(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_SceneActuatorConfGet");
    return false;
}

bool ZWaveNode::HandlePollUpdate_LockReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_LockReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Clock_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Clock_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_TimeParm_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_TimeParm_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Time_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Time_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Date_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Date_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Association_Set(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Association_Set");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Association_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Association_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Association_Remove(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Association_Remove");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Association_SG_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Association_SG_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Association_GroupingsGET(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Association_GroupingsGET");
    return false;
}

bool ZWaveNode::HandlePollUpdate_PowerLevel_Set(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_PowerLevel_Set");
    return false;
}

bool ZWaveNode::HandlePollUpdate_PowerLevel_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_PowerLevel_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_PowerLevel_TestNodeSet(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_PowerLevel_TestNodeSet");
    return false;
}

bool ZWaveNode::HandlePollUpdate_PowerLevel_TestNodeGet(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_PowerLevel_TestNodeGet");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Security_Nonce_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Security_Nonce_Get");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Security_Commands_Supported(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Security_Commands_Supported");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Security_Commands_Get(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Security_Commands_Get");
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
