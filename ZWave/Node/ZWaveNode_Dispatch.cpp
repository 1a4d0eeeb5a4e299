// The report dispatcher: every application command a node sends reaches exactly one handler,
// chosen by class, command and parameter length. A few classes are handled here in place
// (Controller Replication, Hail, Wake Up Notification, Security Message Encapsulation).
//
// Every frame comes from the radio: the length bound of each row is checked before its handler
// runs, and handlers read only within the parameter count.
#include <optional>
#include <string>

#include "IOUtils.h"
#include "LoggerWrapper.h"
#include "Devices/ServiceIds.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace HX
{
namespace
{
// The report rows by area. Each class has its rows in exactly one of them; a row's handler result
// is returned, and a command without a row (nullopt) is logged as unhandled by the dispatcher.

// Switches, barriers, colours and scenes.
std::optional<bool> RouteSwitchOrSceneReport(ZWaveNode& node, ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t cClass = pCommand->m_cCommandClass;
    const uint8_t cCmd = pCommand->m_cCommand;
    const unsigned int iLen = pCommand->m_cParamsLen;
    switch (cClass)
    {
    case COMMAND_CLASS_BASIC:
    case COMMAND_CLASS_SWITCH_BINARY:
    case COMMAND_CLASS_SWITCH_MULTILEVEL:
        // The two switch classes number their Set and Report as Basic does.
        static_assert(SWITCH_BINARY_SET == BASIC_SET && SWITCH_MULTILEVEL_SET == BASIC_SET, "shared row");
        static_assert(SWITCH_BINARY_REPORT == BASIC_REPORT && SWITCH_MULTILEVEL_REPORT == BASIC_REPORT, "shared row");
        if (cClass == COMMAND_CLASS_BASIC && cCmd == BASIC_GET)
            return node.HandlePollUpdate_Basic_Get(pCommand);
        if (cCmd == BASIC_SET)
            return node.HandlePollUpdate_Basic_Set(pCommand);
        if (cCmd == BASIC_REPORT && iLen >= 1)
            return node.HandlePollUpdate_Basic_Report(pCommand);
        if (cClass == COMMAND_CLASS_SWITCH_MULTILEVEL && cCmd == SWITCH_MULTILEVEL_SUPPORTED_REPORT && iLen == 2)
            return node.HandlePollUpdate_SwitchMlSupportedReport(pCommand);
        break;
    case COMMAND_CLASS_BARRIER_OPERATOR:
        // The barrier's state byte reads as a Basic value.
        if (cCmd == BARRIER_OPERATOR_REPORT && iLen == 1)
            return node.HandlePollUpdate_Basic_Report(pCommand);
        break;
    case COMMAND_CLASS_SWITCH_COLOR:
        if (cCmd == SWITCH_COLOR_SUPPORTED_REPORT && iLen >= 2)
            return node.HandlePollUpdate_ColorSupported_Report(pCommand);
        if (cCmd == SWITCH_COLOR_REPORT && iLen >= 2)
            return node.HandlePollUpdate_Color_Report(pCommand);
        break;
    case COMMAND_CLASS_SCENE_ACTIVATION:
        if (cCmd == SCENE_ACTIVATION_SET && iLen == 2)
            return node.HandlePollUpdate_SceneActivation(pCommand);
        break;
    case COMMAND_CLASS_SCENE_ACTUATOR_CONF:
        if (cCmd == SCENE_ACTUATOR_CONF_GET && iLen == 1)
            return node.HandlePollUpdate_SceneActuatorConfGet(pCommand);
        if (cCmd == SCENE_ACTUATOR_CONF_REPORT && iLen == 3)
            return node.HandlePollUpdate_SceneActuatorConfReport(pCommand);
        break;
    case COMMAND_CLASS_CENTRAL_SCENE:
        if (cCmd == CENTRAL_SCENE_NOTIFICATION && iLen == 3)
            return node.HandlePollUpdate_CentralSceneNotification(pCommand);
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Sensors, meters, notifications and the battery.
std::optional<bool> RouteSensorReport(ZWaveNode& node, ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t cClass = pCommand->m_cCommandClass;
    const uint8_t cCmd = pCommand->m_cCommand;
    const unsigned int iLen = pCommand->m_cParamsLen;
    switch (cClass)
    {
    case COMMAND_CLASS_SENSOR_BINARY:
        if (cCmd == SENSOR_BINARY_REPORT && iLen >= 1)
            return node.HandlePollUpdate_Sensor_Binary_Report(pCommand);
        if (cCmd == SENSOR_BINARY_SUPPORTED_SENSOR_REPORT && iLen >= 1)
            return node.HandlePollUpdate_SensorBinary_SupportedSensor(pCommand);
        break;
    case COMMAND_CLASS_SENSOR_MULTILEVEL:
        if (cCmd == SENSOR_MULTILEVEL_REPORT && iLen >= 3)
            return node.HandlePollUpdate_SensorMultiLevel_MeterReport(pCommand);
        if (cCmd == SENSOR_MULTILEVEL_SUPPORTED_SENSOR_REPORT && iLen >= 1)
            return node.HandlePollUpdate_SensorMultiLevel_SupportedSensor(pCommand);
        if (cCmd == SENSOR_MULTILEVEL_SUPPORTED_SCALE_REPORT && iLen >= 2)
            return node.HandlePollUpdate_SensorMultiLevel_SupportedScale(pCommand);
        break;
    case COMMAND_CLASS_METER:
        if (cCmd == METER_REPORT && iLen >= 3)
            return node.HandlePollUpdate_SensorMultiLevel_MeterReport(pCommand);
        if (cCmd == METER_SUPPORTED_REPORT && iLen >= 2)
            return node.HandlePollUpdate_MeterSupportedReport(pCommand);
        break;
    case COMMAND_CLASS_METER_PULSE:
        if (cCmd == METER_PULSE_REPORT && iLen == 4)
            return node.HandlePollUpdate_MeterPulseReport(pCommand);
        break;
    case COMMAND_CLASS_METER_TBL_MONITOR:
        if (cCmd == METER_TBL_CURRENT_DATA_REPORT && iLen >= 17)
            return node.HandlePollUpdate_MeterTblMonitorReport(pCommand);
        break;
    case COMMAND_CLASS_SENSOR_ALARM:
        if (cCmd == SENSOR_ALARM_REPORT && iLen == 5)
            return node.HandlePollUpdate_Sensor_Alarm_Report(pCommand);
        break;
    case COMMAND_CLASS_NOTIFICATION: return node.HandlePollUpdate_Alarm(pCommand);
    case COMMAND_CLASS_BATTERY:
        if (cCmd == BATTERY_REPORT)
            return node.HandlePollUpdate_BatteryReport(pCommand);
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Thermostats, climate schedules and irrigation.
std::optional<bool> RouteClimateReport(ZWaveNode& node, ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t cClass = pCommand->m_cCommandClass;
    const uint8_t cCmd = pCommand->m_cCommand;
    const unsigned int iLen = pCommand->m_cParamsLen;
    switch (cClass)
    {
    case COMMAND_CLASS_THERMOSTAT_MODE:
        if (cCmd == THERMOSTAT_MODE_REPORT && iLen == 1)
            return node.HandlePollUpdate_ThermostatModeReport(pCommand);
        if (cCmd == THERMOSTAT_MODE_SUPPORTED_REPORT && iLen >= 1)
            return node.HandlePollUpdate_ThermostatSupportedReport(pCommand);
        break;
    case COMMAND_CLASS_THERMOSTAT_OPERATING_STATE:
        if (cCmd == THERMOSTAT_OPERATING_STATE_REPORT && iLen == 1)
            return node.HandlePollUpdate_ThermostatStateReport(pCommand);
        break;
    case COMMAND_CLASS_THERMOSTAT_SETPOINT:
        if (cCmd == THERMOSTAT_SETPOINT_REPORT && iLen >= 3)
            return node.HandlePollUpdate_ThermostatSetpointReport(pCommand);
        if (cCmd == THERMOSTAT_SETPOINT_SUPPORTED_REPORT)
            return node.HandlePollUpdate_ThermostatSetpointSupportedReport(pCommand);
        break;
    case COMMAND_CLASS_THERMOSTAT_FAN_MODE:
        if (cCmd == THERMOSTAT_FAN_MODE_REPORT && iLen >= 1)
            return node.HandlePollUpdate_ThermostatFanReport(pCommand);
        break;
    case COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE:
        if (cCmd == CLIMATE_CONTROL_SCHEDULE_OVERRIDE_REPORT && iLen == 2)
            return node.HandlePollUpdate_ClimateScheduleOverride(pCommand);
        break;
    case COMMAND_CLASS_IRRIGATION:
        if (cCmd == IRRIGATION_SYSTEM_INFO_REPORT && iLen >= 4)
            return node.HandlePollUpdate_IrrigationSystemInfoReport(pCommand);
        if (cCmd == IRRIGATION_SYSTEM_STATUS_REPORT && iLen >= 10)
            return node.HandlePollUpdate_IrrigationSystemStatusReport(pCommand);
        if (cCmd == IRRIGATION_SYSTEM_CONFIG_REPORT && iLen >= 6)
            return node.HandlePollUpdate_IrrigationSystemConfigReport(pCommand);
        if (cCmd == IRRIGATION_VALVE_INFO_REPORT && iLen >= 4)
            return node.HandlePollUpdate_ValveInfoReport(pCommand);
        if (cCmd == IRRIGATION_VALVE_CONFIG_REPORT && iLen >= 11)
            return node.HandlePollUpdate_ValveConfigurationReport(pCommand);
        if (cCmd == IRRIGATION_VALVE_TABLE_REPORT && iLen >= 1)
            return node.HandlePollUpdate_ValveTableReport(pCommand);
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Locks, user codes, their schedules and keypads.
std::optional<bool> RouteLockReport(ZWaveNode& node, ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t cClass = pCommand->m_cCommandClass;
    const uint8_t cCmd = pCommand->m_cCommand;
    const unsigned int iLen = pCommand->m_cParamsLen;
    switch (cClass)
    {
    case COMMAND_CLASS_DOOR_LOCK:
        if (cCmd == DOOR_LOCK_OPERATION_REPORT && iLen >= 1)
            return node.HandlePollUpdate_LockReport(pCommand);
        break;
    case COMMAND_CLASS_USER_CODE:
        if (cCmd == USER_CODE_USERS_NUMBER_REPORT && iLen >= 1)
            return node.HandlePollUpdate_User_Code_Number_Report(pCommand);
        if (cCmd == USER_CODE_REPORT && iLen >= 2)
            return node.HandlePollUpdate_User_Code_Report(pCommand);
        break;
    case COMMAND_CLASS_SCHEDULE_ENTRY_LOCK:
        if ((cCmd == SCHEDULE_ENTRY_LOCK_WEEK_DAY_REPORT || cCmd == SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_REPORT) &&
            iLen == 7)
            return node.HandlePollUpdate_Schedule_Report(pCommand);
        if (cCmd == SCHEDULE_ENTRY_LOCK_YEAR_DAY_REPORT && iLen == 12)
            return node.HandlePollUpdate_Schedule_Report(pCommand);
        if (cCmd == SCHEDULE_ENTRY_TYPE_SUPPORTED_REPORT && iLen >= 2)
            return node.HandlePollUpdate_Schedule_Number_Report(pCommand);
        break;
    case COMMAND_CLASS_SCHEDULE:
        if (cCmd == SCHEDULE_SUPPORTED_REPORT && iLen >= 3)
            return node.HandlePollUpdate_ScheduleSupportedReport(pCommand);
        if (cCmd == SCHEDULE_REPORT && iLen >= 12)
            return node.HandlePollUpdate_ScheduleReport(pCommand);
        if (cCmd == SCHEDULE_STATE_REPORT && iLen >= 2)
            return node.HandlePollUpdate_ScheduleStateReport(pCommand);
        break;
    case COMMAND_CLASS_ENTRY_CONTROL:
        if (cCmd == ENTRY_CONTROL_NOTIFICATION && iLen >= 4)
            return node.HandlePollUpdate_EntryControlNotification(pCommand);
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Associations and association group information.
std::optional<bool> RouteAssociationReport(ZWaveNode& node, ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t cClass = pCommand->m_cCommandClass;
    const uint8_t cCmd = pCommand->m_cCommand;
    const unsigned int iLen = pCommand->m_cParamsLen;
    switch (cClass)
    {
    case COMMAND_CLASS_ASSOCIATION:
        if (cCmd == ASSOCIATION_REPORT)
            return node.HandlePollUpdate_Association(pCommand);
        if (cCmd == ASSOCIATION_SET && iLen >= 2)
            return node.HandlePollUpdate_Association_Set(pCommand);
        if (cCmd == ASSOCIATION_GET && iLen >= 1)
            return node.HandlePollUpdate_Association_Get(pCommand);
        if (cCmd == ASSOCIATION_REMOVE && iLen >= 1)
            return node.HandlePollUpdate_Association_Remove(pCommand);
        if (cCmd == ASSOCIATION_SPECIFIC_GROUP_GET)
            return node.HandlePollUpdate_Association_SG_Get(pCommand);
        if (cCmd == ASSOCIATION_GROUPINGS_REPORT && iLen >= 1)
            return node.HandlePollUpdate_Association_GroupingsReport(pCommand);
        if (cCmd == ASSOCIATION_GROUPINGS_GET)
            return node.HandlePollUpdate_Association_GroupingsGET(pCommand);
        break;
    case COMMAND_CLASS_MULTI_CHANNEL_ASSOCIATION:
        if (cCmd == MULTI_CHANNEL_ASSOCIATION_REPORT)
            return node.HandlePollUpdate_MCAssociation(pCommand);
        break;
    case COMMAND_CLASS_ASSOCIATION_GRP_INFO:
        if (cCmd == ASSOCIATION_GROUP_NAME_GET && iLen == 1)
            return node.HandlePollUpdate_Assocation_Group_Name_Get(pCommand);
        if (cCmd == ASSOCIATION_GROUP_INFO_GET && iLen == 2)
            return node.HandlePollUpdate_Assocation_Group_Info_Get(pCommand);
        if (cCmd == ASSOCIATION_GROUP_COMMAND_LIST_GET && iLen == 2)
            return node.HandlePollUpdate_Assocation_Group_Info_Command_Get(pCommand);
        if (cCmd == ASSOCIATION_GROUP_INFO_REPORT && iLen >= 2)
            return node.HandlePollUpdate_Assocation_Group_Info_Command_Report(pCommand);
        if (cCmd == ASSOCIATION_GROUP_COMMAND_LIST_REPORT && iLen >= 2)
            return node.HandlePollUpdate_Assocation_Group_Command_List_Report(pCommand);
        break;
    default:
        break;
    }
    return std::nullopt;
}

// The encapsulations: CRC-16, Multi Channel and Multi Instance, Multi Command, S0.
std::optional<bool> RouteEncapsulatedReport(ZWaveNode& node, ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t cClass = pCommand->m_cCommandClass;
    const uint8_t cCmd = pCommand->m_cCommand;
    const unsigned int iLen = pCommand->m_cParamsLen;
    switch (cClass)
    {
    case COMMAND_CLASS_CRC_16_ENCAP:
        if (cCmd == CRC_16_ENCAP && iLen >= 4)
            return node.HandlePollUpdate_CRC16Encap(pCommand);
        break;
    case COMMAND_CLASS_MULTI_CHANNEL:
        if (cCmd == MULTI_CHANNEL_CMD_ENCAP && iLen >= 4)
            return node.HandlePollUpdate_Multi_Channel_Cmd(pCommand, nullptr);
        if (cCmd == MULTI_CHANNEL_END_POINT_REPORT && iLen >= 2)
            return node.HandlePollUpdate_Multi_Channel_Endpoint_Report(pCommand);
        if (cCmd == MULTI_CHANNEL_CAPABILITY_REPORT && iLen >= 3)
            return node.HandlePollUpdate_Multi_Channel_Capability_Report(pCommand);
        if (cCmd == MULTI_INSTANCE_CMD_ENCAP && iLen >= 3)
            return node.HandlePollUpdate_Multi_Instance_Cmd(pCommand, nullptr);
        if (cCmd == MULTI_INSTANCE_REPORT && iLen >= 2)
            return node.HandlePollUpdate_Multi_Instance_Report(pCommand);
        break;
    case COMMAND_CLASS_MULTI_CMD:
        if (cCmd == MULTI_CMD_ENCAP && iLen >= 4)
            return node.HandlePollUpdate_MultiCmd(pCommand);
        break;
    case COMMAND_CLASS_SECURITY:
        if (cCmd == SECURITY_NONCE_GET)
            return node.HandlePollUpdate_Security_Nonce_Get(pCommand);
        if (cCmd == SECURITY_MESSAGE_ENCAPSULATION)
        {
            // Decrypted, the command goes through the link's routing again, so that a job
            // awaiting it sees it and otherwise this dispatcher gets it with its secure flag.
            ZW_ApplicationCommandHandler* pPlain = node.DecryptMessage(pCommand, false);
            if (!pPlain)
                return true;
            pPlain->m_bSecure = true;
            if (node.m_pZWaveJobHandler && node.m_pZWaveJobHandler->m_pZWaveSerial)
                node.m_pZWaveJobHandler->m_pZWaveSerial->ReceivedFrame(pPlain);
            else
                delete pPlain;
            return true;
        }
        if (cCmd == SECURITY_COMMANDS_SUPPORTED_REPORT)
            return node.HandlePollUpdate_Security_Commands_Supported(pCommand);
        if (cCmd == SECURITY_COMMANDS_SUPPORTED_GET)
            return node.HandlePollUpdate_Security_Commands_Get(pCommand);
        break;
    default:
        break;
    }
    return std::nullopt;
}

// The node itself: replication, status, identity, versions, configuration, power level,
// firmware, time, wake-up and hail.
std::optional<bool> RouteNodeManagementReport(ZWaveNode& node, ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t cClass = pCommand->m_cCommandClass;
    const uint8_t cCmd = pCommand->m_cCommand;
    const unsigned int iLen = pCommand->m_cParamsLen;
    switch (cClass)
    {
    case COMMAND_CLASS_CONTROLLER_REPLICATION:
    {
        // A replication is never taken part in: it is ended at once.
        int iResult = 0;
        if (node.m_pZWaveJobHandler && node.m_pZWaveJobHandler->m_pZWaveSerial)
        {
            ZW_ReplicationCommandComplete complete(node.m_pZWaveJobHandler, "unex_rcc");
            iResult = node.m_pZWaveJobHandler->m_pZWaveSerial->Send(&complete);
        }
        LoggerWrapper::GetInstance()->Write(
            1, "ZWaveNode::HandlePollUpdate node %d invalid COMMAND_CLASS_CONTROLLER_REPLICATION %d", node.m_cNodeID,
            iResult);
        return true;
    }
    case COMMAND_CLASS_APPLICATION_STATUS: return node.HandlePollUpdate_Application_Status(pCommand);
    case COMMAND_CLASS_DEVICE_RESET_LOCALLY:
        if (cCmd == DEVICE_RESET_LOCALLY_NOTIFICATION)
            return node.HandlePollUpdate_Device_Reset_Locally(pCommand);
        break;
    case COMMAND_CLASS_ZWAVEPLUS_INFO:
        if (cCmd == ZWAVEPLUS_INFO_GET)
            return node.HandlePollUpdate_Plus_Get(pCommand);
        if (cCmd == ZWAVEPLUS_INFO_REPORT && iLen >= 7)
            return node.HandlePollUpdate_Plus_Report(pCommand);
        break;
    case COMMAND_CLASS_CONFIGURATION:
        if (cCmd == CONFIGURATION_REPORT)
            return node.HandlePollUpdate_Configuration(pCommand);
        break;
    case COMMAND_CLASS_MANUFACTURER_SPECIFIC:
        if (cCmd == MANUFACTURER_SPECIFIC_REPORT && iLen == 6)
            return node.HandlePollUpdate_Manufacturer_Specific_Report(pCommand);
        if (cCmd == MANUFACTURER_SPECIFIC_GET)
            return node.HandlePollUpdate_Manufacturer_Specific_Get(pCommand);
        if (cCmd == MANUFACTURER_SPECIFIC_DEVICE_SPECIFIC_GET)
            return node.HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet(pCommand);
        break;
    case COMMAND_CLASS_MANUFACTURER_PROPRIETARY: return node.HandlePollUpdate_ManufacturerProprietary(pCommand);
    case COMMAND_CLASS_POWERLEVEL:
        if (cCmd == POWERLEVEL_SET && iLen >= 2)
            return node.HandlePollUpdate_PowerLevel_Set(pCommand);
        if (cCmd == POWERLEVEL_GET)
            return node.HandlePollUpdate_PowerLevel_Get(pCommand);
        if (cCmd == POWERLEVEL_TEST_NODE_SET && iLen >= 4)
            return node.HandlePollUpdate_PowerLevel_TestNodeSet(pCommand);
        if (cCmd == POWERLEVEL_TEST_NODE_GET)
            return node.HandlePollUpdate_PowerLevel_TestNodeGet(pCommand);
        break;
    case COMMAND_CLASS_FIRMWARE_UPDATE_MD:
        if (cCmd == FIRMWARE_MD_REPORT && iLen >= 6)
            return node.HandlePollUpdate_FirmwareMD_Report(pCommand);
        break;
    case COMMAND_CLASS_CLOCK:
        if (cCmd == CLOCK_GET)
            return node.HandlePollUpdate_Clock_Get(pCommand);
        break;
    case COMMAND_CLASS_HAIL: node.HandleHail(); return true;
    case COMMAND_CLASS_WAKE_UP:
        if (cCmd == WAKE_UP_NOTIFICATION)
        {
            node.Wakeup();
            return true;
        }
        break;
    case COMMAND_CLASS_VERSION:
        if (cCmd == VERSION_REPORT && iLen >= 5)
            return node.HandlePollUpdate_Version_Report(pCommand);
        if (cCmd == VERSION_COMMAND_CLASS_REPORT && iLen >= 2)
            return node.HandlePollUpdate_Version_Command_Class_Report(pCommand);
        if (cCmd == VERSION_COMMAND_CLASS_GET && iLen >= 1)
            return node.HandlePollUpdate_Version_Command_Class_Get(pCommand);
        if (cCmd == VERSION_GET)
            return node.HandlePollUpdate_Version_Get(pCommand);
        break;
    case COMMAND_CLASS_TIME:
        if (cCmd == TIME_GET)
            return node.HandlePollUpdate_Time_Get(pCommand);
        if (cCmd == DATE_GET)
            return node.HandlePollUpdate_Date_Get(pCommand);
        break;
    case COMMAND_CLASS_TIME_PARAMETERS:
        if (cCmd == TIME_PARAMETERS_GET)
            return node.HandlePollUpdate_TimeParm_Get(pCommand);
        break;
    default:
        break;
    }
    return std::nullopt;
}

using ReportRoute = std::optional<bool> (*)(ZWaveNode&, ZW_ApplicationCommandHandler*);
const ReportRoute kReportRoutes[] = {RouteSwitchOrSceneReport, RouteSensorReport,      RouteClimateReport,
                                     RouteLockReport,          RouteAssociationReport, RouteEncapsulatedReport,
                                     RouteNodeManagementReport};
}  // namespace

std::string ZWaveNode::CommandLogText(uint8_t cCommandClass, uint8_t cCommand, const uint8_t* pParams,
                                      unsigned int iLength)
{
    if (!pParams)
        iLength = 0;
    std::string sCommand(2 + iLength, '\0');
    sCommand[0] = char(cCommandClass);
    sCommand[1] = char(cCommand);
    for (unsigned int i = 0; i < iLength; ++i)
        sCommand[2 + i] = char(pParams[i]);
    const auto* p = reinterpret_cast<const uint8_t*>(sCommand.data());
    const unsigned int iSecret = ZWaveFrame::SecretAt(p, 2 + iLength);
    if (iSecret >= 2 + iLength)
        return IOUtils::FormatHexAsciiBuffer(pParams, iLength, "33");
    // A user code or network key: the bytes before it in hexadecimal, then "***", no text column.
    std::string s = iSecret > 2 ? IOUtils::FormatHexBuffer(p + 2, iSecret - 2) : std::string();
    return s + (s.empty() ? "***" : " ***");
}

bool ZWaveNode::HandlePollUpdate(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pCommand)
        return true;
    const int iDevice = m_iDevice_Num_get();
    if (!pCommand->m_bValid || (pCommand->m_cParamsLen && !pCommand->m_pParams))
    {
        pLog->Write(1, "ZWaveNode::HandlePollUpdate node %d device %d m_iFrameID %d is invalid", m_cNodeID, iDevice,
                    pCommand->m_iFrameID);
        return true;
    }
    const uint8_t cClass = pCommand->m_cCommandClass;
    const uint8_t cCmd = pCommand->m_cCommand;
    const unsigned int iLen = pCommand->m_cParamsLen;
    const std::string sData = CommandLogText(cClass, cCmd, pCommand->m_pParams, iLen);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate node %d device %d class 0x%x command 0x%x m_iFrameID %d data %s",
                m_cNodeID, iDevice, cClass, cCmd, pCommand->m_iFrameID, sData.c_str());

    if (CheckIgnoreCommandClasses(cClass, cCmd))
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate node %d device %d ignoring class 0x%x command 0x%x m_iFrameID %d data %s",
                    m_cNodeID, iDevice, cClass, cCmd, pCommand->m_iFrameID, sData.c_str());
        return true;
    }

    if (cClass != COMMAND_CLASS_SECURITY)
    {
        ZWaveNode* pRoot = this;
        for (int i = 0; i < 8 && pRoot->m_pZWaveNode_Parent; ++i)
            pRoot = pRoot->m_pZWaveNode_Parent;
        // The node answers in the clear: its silence to a Nonce Get is not a lost way back.
        if (!pCommand->m_bSecure)
            pRoot->PlainFrameReceived();
        const int iSupport = pRoot->m_mapCommandClasses_Supported(cClass);
        if (iSupport == CommandClass_SecureOnly && !pCommand->m_bSecure)
        {
            // Anyone in radio range could otherwise fake a lock, user-code or barrier report.
            pLog->Write(2, "ZWaveNode::HandlePollUpdate node %d device %d unsecure command for secure class 0x%x command 0x%x m_iFrameID %d data %s: dropped",
                        m_cNodeID, iDevice, cClass, cCmd, pCommand->m_iFrameID, sData.c_str());
            return true;
        }
        if (iSupport == CommandClass_Plain && pCommand->m_bSecure)
            pLog->Write(2, "ZWaveNode::HandlePollUpdate node %d device %d secure command for unsecure class 0x%x command 0x%x m_iFrameID %d data %s",
                        m_cNodeID, iDevice, cClass, cCmd, pCommand->m_iFrameID, sData.c_str());
    }

    // Classes whose rows need the class in this node's own map.
    if ((cClass == COMMAND_CLASS_SENSOR_BINARY || cClass == COMMAND_CLASS_SENSOR_MULTILEVEL ||
         cClass == COMMAND_CLASS_MULTI_CHANNEL) &&
        !m_mapCommandClasses_Supported(cClass))
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate node %d device %d skipping bogus class 0x%02x", m_cNodeID, iDevice,
                    cClass);
    }
    else
    {
        // Each class has its rows in exactly one area.
        for (ReportRoute route : kReportRoutes)
            if (const std::optional<bool> bResult = route(*this, pCommand))
                return *bResult;
    }
    pLog->Write(24, "ZWaveNode::HandlePollUpdate node %d device %d unhandled class 0x%x command 0x%x data %s", m_cNodeID,
                iDevice, cClass, cCmd, sData.c_str());
    return false;
}

void ZWaveNode::HandleHail()
{
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate node %d device %d got hail", m_cNodeID,
                                        m_iDevice_Num_get());
    SetVariable(kHaDevice, "sl_Hail", "1", false);
    if (m_pZWaveJobHandler)
    {
        auto* pPoll = new ZWJob_PollNode(this, m_pZWaveJobHandler, "pollnode_hail#" + std::to_string(m_cNodeID), false);
        pPoll->m_cPriority = ZWAVE_PRIORITY_POLL_TRIGGERED;
        m_pZWaveJobHandler->AddJob(pPoll);
    }
    // From now on the node's unasked node information no longer starts polls.
    m_bHail = true;
}
}  // namespace HX
