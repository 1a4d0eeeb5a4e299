// The report dispatcher: every application command a node sends reaches exactly one handler,
// chosen by class, command and parameter length. A few classes are handled here in place
// (Controller Replication, Hail, Wake Up Notification, Security Message Encapsulation).
//
// Every frame comes from the radio: the length bound of each row is checked before its handler
// runs, and handlers read only within the parameter count.
#include <string>

#include "Engine/IOUtils.h"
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
        switch (cClass)
        {
        case COMMAND_CLASS_BASIC:
        case COMMAND_CLASS_SWITCH_BINARY:
        case COMMAND_CLASS_SWITCH_MULTILEVEL:
            if (cClass == COMMAND_CLASS_BASIC && cCmd == 0x02)
                return HandlePollUpdate_Basic_Get(pCommand);
            if (cCmd == 0x01)
                return HandlePollUpdate_Basic_Set(pCommand);
            if (cCmd == 0x03 && iLen >= 1)
                return HandlePollUpdate_Basic_Report(pCommand);
            if (cClass == COMMAND_CLASS_SWITCH_MULTILEVEL && cCmd == 0x07 && iLen == 2)
                return HandlePollUpdate_SwitchMlSupportedReport(pCommand);
            break;
        case COMMAND_CLASS_CONTROLLER_REPLICATION:
        {
            // A replication is never taken part in: it is ended at once.
            int iResult = 0;
            if (m_pZWaveJobHandler && m_pZWaveJobHandler->m_pZWaveSerial)
            {
                ZW_ReplicationCommandComplete complete(m_pZWaveJobHandler, "unex_rcc");
                iResult = m_pZWaveJobHandler->m_pZWaveSerial->Send(&complete);
            }
            pLog->Write(1, "ZWaveNode::HandlePollUpdate node %d invalid COMMAND_CLASS_CONTROLLER_REPLICATION %d",
                        m_cNodeID, iResult);
            return true;
        }
        case COMMAND_CLASS_APPLICATION_STATUS: return HandlePollUpdate_Application_Status(pCommand);
        case COMMAND_CLASS_SCENE_ACTIVATION:
            if (cCmd == 0x01 && iLen == 2)
                return HandlePollUpdate_SceneActivation(pCommand);
            break;
        case COMMAND_CLASS_SCENE_ACTUATOR_CONF:
            if (cCmd == 0x02 && iLen == 1)
                return HandlePollUpdate_SceneActuatorConfGet(pCommand);
            if (cCmd == 0x03 && iLen == 3)
                return HandlePollUpdate_SceneActuatorConfReport(pCommand);
            break;
        case COMMAND_CLASS_SENSOR_BINARY:
            if (cCmd == 0x03 && iLen >= 1)
                return HandlePollUpdate_Sensor_Binary_Report(pCommand);
            if (cCmd == 0x04 && iLen >= 1)
                return HandlePollUpdate_SensorBinary_SupportedSensor(pCommand);
            break;
        case COMMAND_CLASS_SENSOR_MULTILEVEL:
            if (cCmd == 0x05 && iLen >= 3)
                return HandlePollUpdate_SensorMultiLevel_MeterReport(pCommand);
            if (cCmd == 0x02 && iLen >= 1)
                return HandlePollUpdate_SensorMultiLevel_SupportedSensor(pCommand);
            if (cCmd == 0x06 && iLen >= 2)
                return HandlePollUpdate_SensorMultiLevel_SupportedScale(pCommand);
            break;
        case COMMAND_CLASS_METER:
            if (cCmd == 0x02 && iLen >= 3)
                return HandlePollUpdate_SensorMultiLevel_MeterReport(pCommand);
            if (cCmd == 0x04 && iLen >= 2)
                return HandlePollUpdate_MeterSupportedReport(pCommand);
            break;
        case COMMAND_CLASS_SWITCH_COLOR:
            if (cCmd == 0x02 && iLen >= 2)
                return HandlePollUpdate_ColorSupported_Report(pCommand);
            if (cCmd == 0x04 && iLen >= 2)
                return HandlePollUpdate_Color_Report(pCommand);
            break;
        case COMMAND_CLASS_METER_PULSE:
            if (cCmd == 0x05 && iLen == 4)
                return HandlePollUpdate_MeterPulseReport(pCommand);
            break;
        case COMMAND_CLASS_METER_TBL_MONITOR:
            if (cCmd == 0x0D && iLen >= 17)
                return HandlePollUpdate_MeterTblMonitorReport(pCommand);
            break;
        case COMMAND_CLASS_THERMOSTAT_MODE:
            if (cCmd == 0x03 && iLen == 1)
                return HandlePollUpdate_ThermostatModeReport(pCommand);
            if (cCmd == 0x05 && iLen >= 1)
                return HandlePollUpdate_ThermostatSupportedReport(pCommand);
            break;
        case COMMAND_CLASS_THERMOSTAT_OPERATING_STATE:
            if (cCmd == 0x03 && iLen == 1)
                return HandlePollUpdate_ThermostatStateReport(pCommand);
            break;
        case COMMAND_CLASS_THERMOSTAT_SETPOINT:
            if (cCmd == 0x03 && iLen >= 3)
                return HandlePollUpdate_ThermostatSetpointReport(pCommand);
            if (cCmd == 0x05)
                return HandlePollUpdate_ThermostatSetpointSupportedReport(pCommand);
            break;
        case COMMAND_CLASS_THERMOSTAT_FAN_MODE:
            if (cCmd == 0x03 && iLen >= 1)
                return HandlePollUpdate_ThermostatFanReport(pCommand);
            break;
        case COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE:
            if (cCmd == 0x08 && iLen == 2)
                return HandlePollUpdate_ClimateScheduleOverride(pCommand);
            break;
        case COMMAND_CLASS_SCHEDULE_ENTRY_LOCK:
            if ((cCmd == 0x05 || cCmd == 0x0F) && iLen == 7)
                return HandlePollUpdate_Schedule_Report(pCommand);
            if (cCmd == 0x08 && iLen == 12)
                return HandlePollUpdate_Schedule_Report(pCommand);
            if (cCmd == 0x0A && iLen >= 2)
                return HandlePollUpdate_Schedule_Number_Report(pCommand);
            break;
        case COMMAND_CLASS_SCHEDULE:
            if (cCmd == 0x02 && iLen >= 3)
                return HandlePollUpdate_ScheduleSupportedReport(pCommand);
            if (cCmd == 0x05 && iLen >= 12)
                return HandlePollUpdate_ScheduleReport(pCommand);
            if (cCmd == 0x09 && iLen >= 2)
                return HandlePollUpdate_ScheduleStateReport(pCommand);
            break;
        case COMMAND_CLASS_CRC_16_ENCAP:
            if (cCmd == 0x01 && iLen >= 4)
                return HandlePollUpdate_CRC16Encap(pCommand);
            break;
        case COMMAND_CLASS_ASSOCIATION_GRP_INFO:
            if (cCmd == 0x01 && iLen == 1)
                return HandlePollUpdate_Assocation_Group_Name_Get(pCommand);
            if (cCmd == 0x03 && iLen == 2)
                return HandlePollUpdate_Assocation_Group_Info_Get(pCommand);
            if (cCmd == 0x05 && iLen == 2)
                return HandlePollUpdate_Assocation_Group_Info_Command_Get(pCommand);
            if (cCmd == 0x04 && iLen >= 2)
                return HandlePollUpdate_Assocation_Group_Info_Command_Report(pCommand);
            if (cCmd == 0x06 && iLen >= 2)
                return HandlePollUpdate_Assocation_Group_Command_List_Report(pCommand);
            break;
        case COMMAND_CLASS_DEVICE_RESET_LOCALLY:
            if (cCmd == 0x01)
                return HandlePollUpdate_Device_Reset_Locally(pCommand);
            break;
        case COMMAND_CLASS_CENTRAL_SCENE:
            if (cCmd == 0x03 && iLen == 3)
                return HandlePollUpdate_CentralSceneNotification(pCommand);
            break;
        case COMMAND_CLASS_ZWAVEPLUS_INFO:
            if (cCmd == 0x01)
                return HandlePollUpdate_Plus_Get(pCommand);
            if (cCmd == 0x02 && iLen >= 7)
                return HandlePollUpdate_Plus_Report(pCommand);
            break;
        case COMMAND_CLASS_MULTI_CHANNEL:
            if (cCmd == 0x0D && iLen >= 4)
                return HandlePollUpdate_Multi_Channel_Cmd(pCommand, nullptr);
            if (cCmd == 0x08 && iLen >= 2)
                return HandlePollUpdate_Multi_Channel_Endpoint_Report(pCommand);
            if (cCmd == 0x0A && iLen >= 3)
                return HandlePollUpdate_Multi_Channel_Capability_Report(pCommand);
            if (cCmd == 0x06 && iLen >= 3)
                return HandlePollUpdate_Multi_Instance_Cmd(pCommand, nullptr);
            if (cCmd == 0x05 && iLen >= 2)
                return HandlePollUpdate_Multi_Instance_Report(pCommand);
            break;
        case COMMAND_CLASS_DOOR_LOCK:
            if (cCmd == 0x03 && iLen >= 1)
                return HandlePollUpdate_LockReport(pCommand);
            break;
        case COMMAND_CLASS_USER_CODE:
            if (cCmd == 0x05 && iLen >= 1)
                return HandlePollUpdate_User_Code_Number_Report(pCommand);
            if (cCmd == 0x03 && iLen >= 2)
                return HandlePollUpdate_User_Code_Report(pCommand);
            break;
        case COMMAND_CLASS_BARRIER_OPERATOR:
            // The barrier's state byte reads as a Basic value.
            if (cCmd == 0x03 && iLen == 1)
                return HandlePollUpdate_Basic_Report(pCommand);
            break;
        case COMMAND_CLASS_IRRIGATION:
            if (cCmd == 0x02 && iLen >= 4)
                return HandlePollUpdate_IrrigationSystemInfoReport(pCommand);
            if (cCmd == 0x04 && iLen >= 10)
                return HandlePollUpdate_IrrigationSystemStatusReport(pCommand);
            if (cCmd == 0x07 && iLen >= 6)
                return HandlePollUpdate_IrrigationSystemConfigReport(pCommand);
            if (cCmd == 0x09 && iLen >= 4)
                return HandlePollUpdate_ValveInfoReport(pCommand);
            if (cCmd == 0x0C && iLen >= 11)
                return HandlePollUpdate_ValveConfigurationReport(pCommand);
            if (cCmd == 0x10 && iLen >= 1)
                return HandlePollUpdate_ValveTableReport(pCommand);
            break;
        case COMMAND_CLASS_ENTRY_CONTROL:
            if (cCmd == 0x01 && iLen >= 4)
                return HandlePollUpdate_EntryControlNotification(pCommand);
            break;
        case COMMAND_CLASS_CONFIGURATION:
            if (cCmd == 0x06)
                return HandlePollUpdate_Configuration(pCommand);
            break;
        case COMMAND_CLASS_NOTIFICATION: return HandlePollUpdate_Alarm(pCommand);
        case COMMAND_CLASS_MANUFACTURER_SPECIFIC:
            if (cCmd == 0x05 && iLen == 6)
                return HandlePollUpdate_Manufacturer_Specific_Report(pCommand);
            if (cCmd == 0x04)
                return HandlePollUpdate_Manufacturer_Specific_Get(pCommand);
            if (cCmd == 0x06)
                return HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet(pCommand);
            break;
        case COMMAND_CLASS_POWERLEVEL:
            if (cCmd == 0x01 && iLen >= 2)
                return HandlePollUpdate_PowerLevel_Set(pCommand);
            if (cCmd == 0x02)
                return HandlePollUpdate_PowerLevel_Get(pCommand);
            if (cCmd == 0x04 && iLen >= 4)
                return HandlePollUpdate_PowerLevel_TestNodeSet(pCommand);
            if (cCmd == 0x05)
                return HandlePollUpdate_PowerLevel_TestNodeGet(pCommand);
            break;
        case COMMAND_CLASS_FIRMWARE_UPDATE_MD:
            if (cCmd == 0x02 && iLen >= 6)
                return HandlePollUpdate_FirmwareMD_Report(pCommand);
            break;
        case COMMAND_CLASS_BATTERY:
            if (cCmd == 0x03)
                return HandlePollUpdate_BatteryReport(pCommand);
            break;
        case COMMAND_CLASS_CLOCK:
            if (cCmd == 0x05)
                return HandlePollUpdate_Clock_Get(pCommand);
            break;
        case COMMAND_CLASS_HAIL: HandleHail(); return true;
        case COMMAND_CLASS_WAKE_UP:
            if (cCmd == 0x07)
            {
                Wakeup();
                return true;
            }
            break;
        case COMMAND_CLASS_ASSOCIATION:
            if (cCmd == 0x03)
                return HandlePollUpdate_Association(pCommand);
            if (cCmd == 0x01 && iLen >= 2)
                return HandlePollUpdate_Association_Set(pCommand);
            if (cCmd == 0x02 && iLen >= 1)
                return HandlePollUpdate_Association_Get(pCommand);
            if (cCmd == 0x04 && iLen >= 1)
                return HandlePollUpdate_Association_Remove(pCommand);
            if (cCmd == 0x0B)
                return HandlePollUpdate_Association_SG_Get(pCommand);
            if (cCmd == 0x06 && iLen >= 1)
                return HandlePollUpdate_Association_GroupingsReport(pCommand);
            if (cCmd == 0x05)
                return HandlePollUpdate_Association_GroupingsGET(pCommand);
            break;
        case COMMAND_CLASS_VERSION:
            if (cCmd == 0x12 && iLen >= 5)
                return HandlePollUpdate_Version_Report(pCommand);
            if (cCmd == 0x14 && iLen >= 2)
                return HandlePollUpdate_Version_Command_Class_Report(pCommand);
            if (cCmd == 0x13 && iLen >= 1)
                return HandlePollUpdate_Version_Command_Class_Get(pCommand);
            if (cCmd == 0x11)
                return HandlePollUpdate_Version_Get(pCommand);
            break;
        case COMMAND_CLASS_TIME:
            if (cCmd == 0x01)
                return HandlePollUpdate_Time_Get(pCommand);
            if (cCmd == 0x03)
                return HandlePollUpdate_Date_Get(pCommand);
            break;
        case COMMAND_CLASS_TIME_PARAMETERS:
            if (cCmd == 0x02)
                return HandlePollUpdate_TimeParm_Get(pCommand);
            break;
        case COMMAND_CLASS_MULTI_CHANNEL_ASSOCIATION:
            if (cCmd == 0x03)
                return HandlePollUpdate_MCAssociation(pCommand);
            break;
        case COMMAND_CLASS_MULTI_CMD:
            if (cCmd == 0x01 && iLen >= 4)
                return HandlePollUpdate_MultiCmd(pCommand);
            break;
        case COMMAND_CLASS_MANUFACTURER_PROPRIETARY: return HandlePollUpdate_ManufacturerProprietary(pCommand);
        case COMMAND_CLASS_SECURITY:
            if (cCmd == 0x40)
                return HandlePollUpdate_Security_Nonce_Get(pCommand);
            if (cCmd == 0x81)
            {
                // Decrypted, the command goes through the link's routing again, so that a job
                // awaiting it sees it and otherwise this dispatcher gets it with its secure flag.
                ZW_ApplicationCommandHandler* pPlain = DecryptMessage(pCommand, false);
                if (!pPlain)
                    return true;
                pPlain->m_bSecure = true;
                if (m_pZWaveJobHandler && m_pZWaveJobHandler->m_pZWaveSerial)
                    m_pZWaveJobHandler->m_pZWaveSerial->ReceivedFrame(pPlain);
                else
                    delete pPlain;
                return true;
            }
            if (cCmd == 0x03)
                return HandlePollUpdate_Security_Commands_Supported(pCommand);
            if (cCmd == 0x02)
                return HandlePollUpdate_Security_Commands_Get(pCommand);
            break;
        case COMMAND_CLASS_SENSOR_ALARM:
            if (cCmd == 0x02 && iLen == 5)
                return HandlePollUpdate_Sensor_Alarm_Report(pCommand);
            break;
        default:
            break;
        }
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
        pPoll->m_cPriority = 32;
        m_pZWaveJobHandler->AddJob(pPoll);
    }
    // From now on the node's unasked node information no longer starts polls.
    m_bHail = true;
}
}  // namespace HX
