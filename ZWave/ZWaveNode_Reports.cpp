#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
bool ZWaveNode::HandlePollUpdate(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Multi_Channel_SensorSupported(ZW_ApplicationCommandHandler* pCommand,
                                                               uint8_t cSourceEndpoint)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Multi_Channel_SensorSupported");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Version_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Version_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Version_Command_Class_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Version_Command_Class_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Manufacturer_Specific_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Manufacturer_Specific_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Plus_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Plus_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Device_Reset_Locally(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Device_Reset_Locally");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Command_List_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Assocation_Group_Command_List_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Basic_Set(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Basic_Set");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Basic_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Basic_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_SwitchMlSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_SwitchMlSupportedReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Sensor_Alarm_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Sensor_Alarm_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_SceneActuatorConfReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_SceneActuatorConfReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_FirmwareMD_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_FirmwareMD_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Alarm(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Alarm");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Multi_Channel_Endpoint_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Multi_Channel_Endpoint_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Multi_Channel_Capability_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Multi_Channel_Capability_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Multi_Instance_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Multi_Instance_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Configuration(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Configuration");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Association(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Association");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Association_GroupingsReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Association_GroupingsReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_MCAssociation(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_MCAssociation");
    return false;
}

bool ZWaveNode::HandlePollUpdate_BatteryReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_BatteryReport");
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

bool ZWaveNode::HandlePollUpdate_MeterSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_MeterSupportedReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_MeterPulseReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_MeterPulseReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_MeterTblMonitorReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_MeterTblMonitorReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Application_Status(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Application_Status");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ClimateScheduleOverride(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ClimateScheduleOverride");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ThermostatModeReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ThermostatModeReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ThermostatStateReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ThermostatStateReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ThermostatSetpointSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ThermostatSetpointSupportedReport");
    return false;
}

bool ZWaveNode::HandlePollUpdate_ThermostatFanReport(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_ThermostatFanReport");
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

bool ZWaveNode::HandlePollUpdate_EntryControlNotification2(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_EntryControlNotification2");
    return false;
}
}  // namespace HX
