// HX::ZWaveNode: the engine's object for one Z-Wave node, or for one endpoint of a multi-channel
// node, bound to the engine device (HX::Device_Hubrix) that stands for it.
//
// The network manager owns one root node per node id; endpoint nodes hang under their root in
// m_mapChildren. The node's member functions are spread over source files named after what they
// do (the report handlers, the action handlers, the interview and configuration steps, security and
// routing); this header is their one declaration, and the order of the virtual operations below is
// the order every subclass keeps.
//
// Ownership: a node owns the records of m_mapCommandClasses and m_mapUserCodeInfo and the commands
// of m_listFailedCommands. It never deletes its device; the device and the node point at each other.
#ifndef ZWAVE_ZWAVENODE_H
#define ZWAVE_ZWAVENODE_H

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AlarmEvent.h"
#include "Devices/Child_Variable.h"
#include "StringUtils.h"
#include "ZWave/Node/CommandClassInfo.h"
#include "ZWave/Link/ZWaveNonce.h"
#include "ZWave/ZWaveNumbers.h"
#include "hxc.h"
#include "kolder_pthread_mutex_t.h"

struct json_object;
class KolderLock;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Child_Devices;
class CustomDeviceType;
class Device_Basic;
class Device_Hubrix;
class Event;
class Event_Entry;
class JobHandler_Hubrix;
class NetworkHost;
class Scene_Entry;
class UPnPActionWrapper;
class UserCodeInfo;
class UserCodeTimeRestriction;
class ZWaveCommand;
class ZWaveJobHandler;
class ZWaveNode;
class ZWaveNode_JobCallBack;
class ZWJob_Base;
class ZWJob_ConfigureNode;
class ZWJob_SendData;
class ZWJob_UpdateFirmware;
class ZW_ApplicationCommandHandler;
class ZW_ApplicationUpdate;
class ZW_GetRoutingInfo;
class ZW_Send_Data;
class ZWaveFrame;

// The (node, command) pairs a device action produces; in list order they become send jobs, which
// take over the commands.
typedef std::list<std::pair<ZWaveNode*, ZWaveCommand*>> NodeCommandList;

class ZWaveNode : public AlarmEvent
{
public:
    // A node of pZWaveJobHandler with the device file sDeviceFile, bound to pDevice_Hubrix (may be
    // null), with the six protocol-information bytes, its kit device type (may be null) and, for an
    // endpoint, its root node. Restores itself from its device variables and builds its endpoint
    // nodes.
    ZWaveNode(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile, Device_Hubrix* pDevice_Hubrix,
              uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
              uint8_t cGeneric, uint8_t cSpecific, CustomDeviceType* pCustomDeviceType, ZWaveNode* pZWaveNode_Parent);

    ZWaveNode(const ZWaveNode&) = delete;
    ZWaveNode& operator=(const ZWaveNode&) = delete;

    // The factory: a new node of the class its kit type or generic class calls for (never null);
    // the caller owns it and enters it in the manager's maps.
    static ZWaveNode* GetZWaveNode(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID,
                                   uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
                                   uint8_t cGeneric, uint8_t cSpecific, ZWaveNode* pZWaveNode_Parent);
    // A node built from a matching kit device type, or null; the matched type goes to
    // *ppCustomDeviceType whenever one matches.
    static ZWaveNode* GetCustomZWaveNode(CustomDeviceType** ppCustomDeviceType, ZWaveJobHandler* pZWaveJobHandler,
                                         Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability,
                                         uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric,
                                         uint8_t cSpecific, ZWaveNode* pZWaveNode_Parent);
    // The device description file for a node of these device classes; cSensorType picks the file
    // of a binary (generic 0x20) or multilevel (0x21) sensor.
    static std::string GetDeviceFile(uint8_t cGeneric, uint8_t cSpecific, int cSensorType);
    // The file of a binary sensor type, or "" when the type has none of its own.
    static std::string GetBinarySensorDeviceFile(int cSensorType);
    static std::string GetMultiLevelSensorDeviceFile(int cSensorType);
    // Category and subcategory of a child sensor of that type; both 0 when the type has none.
    static void GetCategoryForSensorType(int cSensorType, bool bBinary, int& iCategory, int& iSubCategory);
    // True when the comma-separated sList holds the item "iMajor.iMinor" exactly.
    static bool ContainsVersion(const std::string& sList, int iMajor, int iMinor);
    // True when sSupportedMRTypes (";"-separated items "class-type,type,...", hexadecimal) is
    // absent or empty, or its item of cCommandClass lists cType.
    static bool IsValidSensorType(const char* sSupportedMRTypes, int cType, uint8_t cCommandClass);
    // A reading converted to the installation's unit: scale 1 (Fahrenheit) to Celsius when
    // bFahrenheit is false, scale 0 (Celsius) to Fahrenheit when it is true, else unchanged; then
    // rounded to 2 decimals.
    static double ConvertTemperature(double dValue, int iScale, bool bFahrenheit);

    // ---- virtual operations, in slot order ----

    // Nodes take no alarms of their own.
    void AlarmCallback(int iType, void* pData) override {}
    ~ZWaveNode() override;
    // Restores the node from its device variables; 0 for a node without device.
    virtual int SetInitialValues();
    // Applies per-model settings.
    virtual int SetCustomSettings();
    // The action dispatcher: fills listNodeCommand with the commands to send; may set a job name.
    virtual bool ReceivedMessage(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand, std::string& sJobName,
                                 Event* pEvent, Scene_Entry* pScene_Entry);
    // The action handlers, in dispatch order.
    virtual bool ReceivedMessage_SetTarget(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetTarget_BasicWindowCovering(UPnPActionWrapper* pAction,
                                                               NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetTarget_BarrierOperator(UPnPActionWrapper* pAction,
                                                           NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetLoadLevelTarget(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_WindowCovering(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetHvacFanMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetHvacMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetHvacEnergyMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetHvacSetPoint(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetArmed(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_ResetKwh(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_Send_AV_Code(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetLight(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetDoorLockTarget(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetDoorLockPin(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetDoorLockPin_CreateCommand(UserCodeInfo* pUserCodeInfo,
                                                              NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_ClearDoorLockPin(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetPinValidity_Date(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetPinValidity_Week(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    // Drops the code's windows whose id is above iWindowID: lock-held ones (codes in state 2 or 5)
    // are erased in the lock by a queued job, the others go at once. Saves the node.
    virtual void ClearOldPinSchedules(UserCodeInfo* pUserCodeInfo, int iWindowID);
    // The next free window id of the code (1 + its highest) and a free schedule slot of iType (1
    // for a controller-kept window; the lowest slot of the lock's week-day or year-day slots that no
    // window of that type of the code uses, 0 when none). True when both are non-zero.
    virtual bool ReceivedMessage_GetAvailableSlot(UserCodeInfo* pUserCodeInfo, int iType, bool bControllerKept,
                                                  int& iID, int& iSlot);
    // Controller-kept windows for a code; input that does not make a window is skipped.
    virtual bool AddSoftwareRestrictions_daily_json(UserCodeInfo* pUserCodeInfo, json_object* pJson);
    virtual bool AddSoftwareRestrictions_weekly_json(UserCodeInfo* pUserCodeInfo, json_object* pJson);
    virtual bool AddSoftwareRestrictions_daily(UserCodeInfo* pUserCodeInfo, const char* sStart, const char* sStop);
    virtual bool AddSoftwareRestrictions_weekly(UserCodeInfo* pUserCodeInfo, const char* sDays, const char* sStartHour,
                                                const char* sStartMinute, const char* sStopHour,
                                                const char* sStopMinute);
    virtual bool ReceivedMessage_ClearPinValidity(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_RenamePin(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_Reconfigure(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_ReplaceFailedNode(UPnPActionWrapper* pAction);
    virtual bool ReceivedMessage_ToggleState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_StressTest(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_Remove(UPnPActionWrapper* pAction);
    virtual bool ReceivedMessage_Poll(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetPollFrequency(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_AllowPairing(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetProtectionState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetTarget_Color(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetTarget_ColorRGB(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetTarget_ColorTemperature(UPnPActionWrapper* pAction,
                                                            NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetIrrigationConfig(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetValveConfig(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_RunValve(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetValveTable(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_RunValveTable(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_Shutoff(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetSchedule(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_RemoveSchedule(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual bool ReceivedMessage_SetScheduleState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand);
    virtual void ThermostatModeChange(const char* sMode, int iPrecision);
    // A set point of kind iType (1 heat, 2 cool, 3 auto) now has dValue, printed with iPrecision
    // decimals (-1: looked up).
    virtual void ThermostatSPChange(int iType, double dValue, int iPrecision);
    // Runs the end-of-job action chain when a job of the node ends; true when an action took the
    // job over (the job then neither finishes nor runs the chain again).
    virtual bool JobCallBack(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pZWaveNode_JobCallBack);
    // The class's name; other code compares it to tell node kinds apart.
    virtual const char* GetClassName();
    // "Node " and the id, then " Device " and the device number when there is one.
    virtual std::string ToString();
    // Node information.
    virtual bool HandleApplicationUpdate(ZW_ApplicationUpdate* pZW_ApplicationUpdate, bool bExpected);
    // The report dispatcher.
    virtual bool HandlePollUpdate(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled);
    // The report handlers, in dispatch order.
    // The encapsulations: CRC-16 and Multi Command are unwrapped into new commands handed to the
    // manager; Multi Instance and Multi Channel are unwrapped in place and dispatched at once to
    // the endpoint's node with the dispatcher's flag.
    virtual bool HandlePollUpdate_Multi_Channel_Cmd(ZW_ApplicationCommandHandler* pCommand,
                                                    bool* pbHandled = nullptr);
    virtual bool HandlePollUpdate_Multi_Channel_SensorSupported(ZW_ApplicationCommandHandler* pCommand,
                                                                uint8_t cSourceEndpoint);
    virtual bool HandlePollUpdate_Multi_Instance_Cmd(ZW_ApplicationCommandHandler* pCommand,
                                                     bool* pbHandled = nullptr);
    virtual bool HandlePollUpdate_Version_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Version_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Version_Command_Class_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Version_Command_Class_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Manufacturer_Specific_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Manufacturer_Specific_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Plus_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Plus_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Device_Reset_Locally(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Assocation_Group_Name_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Assocation_Group_Info_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Assocation_Group_Info_Command_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Assocation_Group_Info_Command_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Assocation_Group_Command_List_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Basic_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Basic_Set(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Basic_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_SwitchMlSupportedReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Sensor_Binary_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_SensorBinary_SupportedSensor(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Sensor_Alarm_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_SceneActivation(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_CentralSceneNotification(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_SceneActuatorConfGet(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_SceneActuatorConfReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_LockReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ManufacturerProprietary(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_FirmwareMD_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Alarm(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Clock_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_TimeParm_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Time_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Date_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Multi_Channel_Endpoint_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Multi_Channel_Capability_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Multi_Instance_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Configuration(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Association(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Association_Set(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Association_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Association_Remove(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Association_SG_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Association_GroupingsReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Association_GroupingsGET(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_MCAssociation(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_BatteryReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_PowerLevel_Set(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_PowerLevel_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_PowerLevel_TestNodeSet(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_PowerLevel_TestNodeGet(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Security_Nonce_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Security_Commands_Supported(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Security_Commands_Get(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_User_Code_Number_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_User_Code_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Schedule_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Schedule_Number_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_SensorMultiLevel_MeterReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_SensorMultiLevel_SupportedSensor(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_SensorMultiLevel_SupportedScale(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_MeterSupportedReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_MeterPulseReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_MeterTblMonitorReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Application_Status(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ClimateScheduleOverride(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_MultiCmd(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_CRC16Encap(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ThermostatModeReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ThermostatSupportedReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ThermostatStateReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ThermostatSetpointReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ThermostatSetpointSupportedReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ThermostatFanReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ColorSupported_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_Color_Report(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_IrrigationSystemInfoReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_IrrigationSystemStatusReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_IrrigationSystemConfigReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ValveInfoReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ValveConfigurationReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ValveTableReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ScheduleSupportedReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ScheduleReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_ScheduleStateReport(ZW_ApplicationCommandHandler* pCommand);
    virtual bool HandlePollUpdate_EntryControlNotification(ZW_ApplicationCommandHandler* pCommand);
    // A code or tag entered after an arming key (iPending, the key's event type): a usable code
    // sets the house mode, an unknown one may be paired, anything else is refused.
    virtual bool HandlePollUpdate_EntryControlNotification2(ZW_ApplicationCommandHandler* pCommand, int iSequence,
                                                            int iDataType, int iEvent, int iLength, int iPending);
    // Network and security helpers.
    virtual bool HandleRoutingUpdate(ZW_GetRoutingInfo* pZW_GetRoutingInfo);
    virtual void UpdateNeighbors(const char* sNeighbors);
    virtual void NodeConfigured(bool bConfigured);
    // True for remote controls, which need no configuration retries.
    virtual bool IsRemoteControl();
    virtual void Wakeup();
    virtual void DanfossWakeup();
    // Keeps pZWaveCommand (the node owns it from now on) for the node's next wake-up.
    virtual void QueueFailedCommand(ZWaveCommand* pZWaveCommand);
    virtual bool SendFailedCommands();
    virtual bool AddPollingCommand(NodeCommandList& listNodeCommand);
    virtual bool IsSecureCommand(ZWaveCommand* pZWaveCommand);
    virtual bool EncryptFrame(ZW_Send_Data* pZW_Send_Data, ZWaveCommand* pZWaveCommand);
    virtual ZW_ApplicationCommandHandler* DecryptMessage(ZW_ApplicationCommandHandler* pCommand,
                                                         bool bInclusionKeys);
    // The configuration stages: 0 failed, 1 done, 2 wait for the queued jobs and call again.
    virtual int config_GetNaming(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                 int& iStep, bool bFailed);
    virtual int config_GetLocation(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                   int& iStep, bool bFailed);
    virtual int config_GetSecureClasses(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                        std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
    virtual int config_GetVersion(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                  int& iStep, bool bFailed);
    virtual int config_GetManufacturer(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                       std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
    // The stage counter is the pipeline's, advanced here (1 when the stage begins).
    virtual int config_GetMultiChannel(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                       std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
    virtual int config_GetMultiInstance(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                        std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
    virtual int config_SetName(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                               int& iStep, bool bFailed);
    virtual int config_SetLocation(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                   int& iStep, bool bFailed);
    virtual int config_SetGroup(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                int& iStep, bool bFailed);
    virtual int config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                        std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
    virtual int config_SetSpecialAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                       std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
    virtual int config_SetUserConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                     std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
    virtual int config_SetUserAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                    std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
    virtual int config_PurgeAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                  int& iStep, bool bFailed);
    virtual int config_FinalStep(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                 int& iStep, bool bFailed);
    virtual int config_SetSpecialConfig_GenericWakeup(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                                      std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);

    // ---- helpers of the configuration stages ----

    // The configuration job's description for a log line; "" without one.
    static std::string ConfigJobText(ZWJob_ConfigureNode* pZWJob_ConfigureNode);

    // Queues an acknowledged request of this node at the end of the manager's queue (accepted
    // while it quits), expecting the reply class/command (both 0: none), allowed iMaxRetries failed
    // attempts (with bKeepPriority its retries keep their priority), and appends it to the stage's
    // list. Returns the job's description (and *piJobID its id) as it was before the manager took it.
    std::string QueueConfigJob(std::list<nsJobHandler::Job*>& listJobs, const std::string& sName, ZWaveCommand* pCommand,
                               uint8_t cReplyClass, uint8_t cReplyCommand, int iMaxRetries = 2, int* piJobID = nullptr,
                               bool bKeepPriority = false, time_t tNotBefore = 0);
    // Queues a Configuration Set of cParameter with the iLength - 1 bytes of pData (size byte and
    // value) unless bSkipSet, and with bConfirm a Configuration Get of it.
    void AddConfigurationSetToConfigure(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                        std::list<nsJobHandler::Job*>& listJobs, uint8_t cParameter,
                                        const uint8_t* pData, int iLength, bool bConfirm, bool bSkipSet);
    // True when every parameter a Configuration Set of the list wrote reads back the same in the
    // replies its Gets kept; false for an empty list. Parameters set to their default are not
    // compared.
    bool GetSetConfigurationIsEqual(std::list<nsJobHandler::Job*>& listJobs);
    // True when the device was configured before and VariablesSet equals ConfiguredVariable on the
    // node and every child.
    bool ConfigAlreadySet();
    // True when the device was configured before and AssociationSet equals ConfiguredAssoc.
    bool AssocAlreadySet();
    // Queues the jobs that write one group: the return routes to the iNodes targets (once per
    // configuration), the Association Set of the iNodes node ids (or, with iPairs (node, endpoint)
    // pairs, the Multi Channel Association Set) and with bVerify its Get, each in the node's
    // association time slot. False, queuing nothing, when the targets do not fit one command.
    bool AddAssociationToConfigure(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                   uint8_t cGroup, const uint8_t* pNodes, int iNodes, const uint8_t* pPairs, int iPairs,
                                   bool bVerify);
    // True when every node an Association Set of the list wrote is in the node's report of that
    // group (or may be missing there); true for an empty list.
    bool GetSetAssociationIsEqual(std::list<nsJobHandler::Job*>& listJobs);
    // Queues one send job per line of a command text ("pva node N"); true when at least one line
    // was queued and none was refused.
    bool ParseVariableActions(const std::string& sText, std::list<nsJobHandler::Job*>& listJobs);

    // ---- small accessors and helpers ----

    // The configured state of the node's device; 0 without device.
    int m_eConfigured_get();
    void m_eConfigured_set(int eConfigured, const char* sReason);
    // The node's own id when not 0, else its parent's answer up to the root; 0 when nobody knows.
    int m_iManufacturer_get();
    int m_iProductType_get();
    int m_iProduct_get();
    // The device number; 0 without device.
    int m_iDevice_Num_get();
    // Variables of the node's device, or the manager's temporary ones while it has none. A
    // missing variable reads "" with bEmptyIfMissing, else null.
    const char* GetVariable(const char* sServiceID, const char* sVariable, bool bEmptyIfMissing);
    int GetVariable_int(const char* sServiceID, const char* sVariable, int iDefault);
    double GetVariable_double(const char* sServiceID, const char* sVariable, double dDefault);
    // Through the change path (a null value clears); with bSilent created when missing and set
    // without hooks.
    void SetVariable(const char* sServiceID, const char* sVariable, const char* sValue, bool bSilent = false);
    // Records whether the last contact failed; a sleeping node's failure counts only with bForce.
    void m_bLastContactFailed_set(bool bFailed, const char* sReason, bool bForce);

    // ---- the command-class map; every access under "Variable" ----

    // Support kind of a class: 0 none, 1 plain, 2 S0 only, 3 both.
    int m_mapCommandClasses_Supported(uint8_t cCommandClass);
    CommandClassInfo* m_mapCommandClasses_Find(uint8_t cCommandClass);
    // The class's reported version as a signed byte (255, not reported yet, reads as -1);
    // iDefault when the node does not know the class.
    int ClassVersion(uint8_t cCommandClass, int iDefault);
    // Adds the class or merges its support (plain and secure make both); *pbChanged (when given)
    // is set when the map changed. Security is refused (null) without keys or after a failed
    // set-up; the device then shows a "System Failure" message.
    CommandClassInfo* m_mapCommandClasses_Add(uint8_t cCommandClass, enumCommandClass_Support eSupport,
                                              bool* pbChanged);
    void m_mapCommandClasses_clear();
    // Fills the map from a stored Capabilities text; false only when the text's device classes are
    // not the node's (its data are then cleared).
    bool UpdateCommandClasses(const char* sCapabilities);
    // True when the device's IgnoreCommandClass names this command.
    bool CheckIgnoreCommandClasses(uint8_t cCommandClass, uint8_t cCommand);

    // ---- stored state ----

    // Parse VersionInfo and ManufacturerInfo into the fields; false (nothing changed) when the
    // leading values are 0.
    bool UpdateVersion(const char* sVersionInfo);
    bool UpdateManufacturer(const char* sManufacturerInfo);
    // The stored text forms: VersionInfo, ManufacturerInfo, Capabilities and NodeInfo.
    std::string GetVersionAsString();
    std::string GetModelAsString();
    std::string GetCapabilitiesAsString();
    std::string GetNodeInfoAsString();
    // Step of SetInitialValues: sets the device not configured when what the node was configured
    // with changed while the engine was down, or configured when nothing did.
    void SetInitialConfiguredState(const std::string& sNodeInfo, const std::string& sLastUpdate, bool bHasLastUpdate);
    // Forgets what the interview learned: map, ids, versions and the stored variables.
    void ClearNodeSpecificData();
    // The maker's name for the node's manufacturer id; "" when unknown.
    std::string GetManufacturerDescription();
    // A lock's user codes as DoorLock1 PinCodes holds them, and back.
    std::string GetUserCodes();
    // The first free slot of the user-code table in slot order; 0 when none.
    int ReceivedMessage_SetDoorLockPin_GetAvailableCode();
    // The first code in slot order whose PIN is sPin, or null.
    UserCodeInfo* FindUserCodeByPin(const std::string& sPin);
    // Reads a stored PinCodes text (versions 1 to 3) into the user-code table under "Variable"; a
    // version 1 or 2 text is stored again as version 3. True when the text was understood and the
    // table is not empty.
    bool UpdateUserCodes(const char* sPinCodes);
    // PIN removals that could not be sent yet (the lock's secure set-up was not decided): the user
    // ids in DoorLock1 "PinRemovePending" ("2,5"; empty when none), kept across restarts. Marks
    // the codes of those ids as being removed (after the PinCodes are read back).
    std::vector<int> PendingPinRemovals();
    void PendingPinRemoval_set(int iUser, bool bPending);
    void MarkPendingPinRemovals();
    // Sends each pending removal again (encrypted where the lock takes User Code under S0), unless
    // one is already queued; true when there was any.
    bool ResendPendingPinRemovals();
    // The parsers of the three versions (sBody: the text after the header for 2 and 3).
    bool UpdateUserCodesV3(const std::string& sBody);
    bool UpdateUserCodesV2(const std::string& sBody);
    bool UpdateUserCodesV1(const std::string& sText);
    // The code of a user id; null when the slot is unknown or empty.
    UserCodeInfo* m_mapUserCodeInfo_Find(uint8_t cUserID);
    // True while a configuration job of the node is queued or running.
    bool NodeIsBeingConfigured();
    // Starts the node's configuration, or restarts the one under way (a wake-up leaves it alone):
    // the job, owned by the manager, or null when automatic configuration is off (unless forced)
    // or a wake-up found one running.
    ZWJob_ConfigureNode* ConfigureNode(bool bUserConfig, bool bHighPriority, bool bPartial, bool bWakeup, bool bForce);
    // Big-endian fields of commands. ConvertLongToPtr writes the low iCount bytes of iValue (taken
    // as an unsigned 32-bit number) when iCount is 2, 3 or 4, and for any other count only the
    // low byte into pData[0].
    static void ConvertLongToPtr(uint8_t* pData, long iValue, int iCount);
    // Reads a field of cSize bytes: 2 as 16 bits (sign-extended when bSigned), 3 as unsigned 24
    // bits, 4 as a two's-complement 32-bit number whatever bSigned says, any other size the first
    // byte (sign-extended when bSigned).
    static int ConvertPtrToSize(const uint8_t* pData, uint8_t cSize, bool bSigned);
    // ConvertPtrToSize divided by ten to the power of iPrecision.
    static double ConvertPtrToDouble(const uint8_t* pData, uint8_t cSize, int iPrecision, bool bSigned);
    // Writes the node's state into its device's variables; iDevice_Num only names the device in
    // the log (0: its own); bCommit also writes the user data to flash.
    void SaveDataInDatabase(int iDevice_Num, bool bCommit);
    // Reads the node's version with a Version Get sent straight on the link (at most three tries
    // of 2 s, each failure followed by a Send Data Abort; iAttempt counts them, callers pass 0);
    // 1 when a report came and VersionInfo was written, else 0.
    int GetVersionInfo(int iAttempt, const char* sName);
    // Compares the device's firmware offers with the node's version and firmware information; a
    // matching offer becomes an update job (automatic or bForce; true) or PendingUpgrade.
    bool UpgradeFirmware(bool bForce);
    // bWaiting: records pZWJob_UpdateFirmware (when given); not bWaiting: aborts a running job
    // and forgets it. Either way sets m_bWaitingForUpgrade. Takes the manager's mutex when it may
    // abort; the caller holds no node or job mutex.
    void m_bWaitingForUpgrade_set(bool bWaiting, ZWJob_UpdateFirmware* pZWJob_UpdateFirmware);
    // Forgets a recorded update job that has not started, aborting it through its manager.
    void RetireUpgradeJob();
    // Forgets pZWJob_UpdateFirmware and the waiting mark, only when it is the recorded job (an
    // ending job never clears a newer one).
    void ReleaseUpgradeJob(ZWJob_UpdateFirmware* pZWJob_UpdateFirmware);
    // The recorded update job while the node waits for it to go on at a wake-up, else null; the
    // caller holds the manager's mutex, so the job stays alive while it is used.
    ZWJob_UpdateFirmware* UpgradeJobToWake();
    bool HasUpgradeJob();
    // Records one poll outcome: 1 answered, 2 transmission failed, 3 no reply.
    void m_cPollHistory_set(uint8_t cOutcome);
    void GetNodePollHistory(int* piAnswered, int* piTxFailed, int* piNoReply);
    // Security.
    // What the node has shown of the network's S0 key. Listing Security (0x98) alone does not make
    // a node secure: many nodes offer S0 and are included plainly.
    enum enumSecureInclusion
    {
        SecureInclusion_Unknown = 0,  // not shown yet (user data kept before the fact was)
        SecureInclusion_Secure = 1,   // included securely, or answered with the network key
        SecureInclusion_NoKey = 2     // left Nonce Gets unanswered at separate times (NonceGetUnanswered),
                                      // or its key exchange at inclusion failed
    };
    // Records what the node showed, in ZWaveDevice1 "SecureInclusion" ("1" secure, "0" no key, with
    // "SecureNoKeyShown" "1" beside it: a "0" without it was kept by an earlier engine on weaker
    // evidence, and is read back as not decided) so that it survives a restart, and logs it once. A node without the key is commanded in the
    // clear (m_bIsSecure cleared). A node known secure stays secure: one that cannot be reached, or
    // that misses a nonce, never gets a command in the clear for it.
    void SecureInclusion_set(enumSecureInclusion eSecureInclusion, const char* sWhy);
    // Whether pCommand must not go out in the clear yet: this node offers Security (0x98) and its
    // secure classes are not known (no Security Commands Supported report taken, now or before a
    // restart, none stored), the command is of a class it may support only securely, and the node
    // is known secure or, not decided yet, is a lock or keypad (door-lock or user-code class, or
    // the entry-control device class): those may obey a command only under S0 while the job
    // reports success. Security's own commands, the protocol classes and answers to plain
    // requests (force-unsecure) are never held.
    bool HoldsPlainCommand(ZWaveCommand* pZWaveCommand);
    // Whether the classes this node supports under S0 are known.
    bool SecureClassesKnown();
    // "No key" is decided on strong evidence only: kNoKeyStrikes Nonce Gets, each acknowledged and
    // never answered, begun at least kNoKeyStrikeSpacingMs apart, with a plain frame from the node
    // heard after each of them but the last (so the way back from the node works). One lost
    // Nonce Report decides nothing.
    static const int kNoKeyStrikes = 3;
    static const int kNoKeyStrikeSpacingMs = 15000;
    // A Nonce Get the node acknowledged and never answered: counted as a strike when the rule
    // above allows, and the node decided "no key" at the last one.
    // iSentMs: KolderClock::Milliseconds when the Nonce Get went out.
    void NonceGetUnanswered(uint64_t iSentMs);
    // The counted silences are kept in ZWaveDevice1 "SecureNoKeyEvidence" (the wall-clock second
    // of each, joined by ","), so that a restart, a reload or a power cut continues the count:
    // StoreNoKeyEvidence sets them, with the decision when there is one, and has the user data
    // written at once (call it without "Variable" held); LoadNoKeyEvidence reads them back at the
    // node's start.
    void StoreNoKeyEvidence(const std::string& sEvidence);
    void LoadNoKeyEvidence();
    // Milliseconds GetNonce waits for the node's Nonce Report: a node known to hold the key is
    // waited for as long as a report may take; an undecided one, which holds the send thread for
    // every other node meanwhile, no longer than a node with the key takes to answer.
    int NonceReportWaitMs();
    // Whether a Nonce Get to this undecided node may go out now: not while one left unanswered
    // is younger than kNoKeyStrikeSpacingMs (another silence then decides nothing and costs the
    // send thread the wait).
    bool NonceGetWorthAsking();
    // "No key" rests on the node's silence alone (decided by NonceGetUnanswered, not seen at its
    // inclusion, where "SecurityFailed" is "1"): asked again once at each start, and no code goes
    // to it in the clear (CodeRefusal).
    bool NoKeyFromSilence();
    // Why a command may not go to the node in the clear although its security is decided, or
    // empty: a User Code Set carrying a code to a node that lists Security and is "no key" on
    // silence alone (a code is a secret; the node may hold the key and the report be suppressed).
    std::string CodeRefusal(ZWaveCommand* pZWaveCommand);
    // A plain (not S0) application command from the node was received.
    void PlainFrameReceived() { ++m_iPlainFrames; }
    // The node lists Security and it is not decided yet whether it holds the network key (or,
    // holding it, which classes it takes under S0): what it is commanded is held back as
    // HoldsPlainCommand says until it is.
    bool SecurityUndecided();
    // One step of the engine's own questions to an undecided node, or the removals of PINs that
    // wait for its decision once it is decided: queues at most one job (the encrypted Security
    // Commands Supported Get, or a plain Get between two unanswered Nonce Gets) and returns the
    // seconds after which the next step is due, 0 when there is nothing more to do now. Called
    // with the manager's job mutex and "Variable" held, or neither.
    int AskSecurity();
    // The encrypted Security Commands Supported Get as a send job named sName (its Nonce Get is the
    // question whether the node holds the key; its answer names the classes it takes under S0),
    // not queued yet.
    ZWJob_SendData* SecureClassesQuestion(const std::string& sName, int iMaxRetries);
    // pbRefused, when given, is set when the module refused the Nonce Get (return value 0).
    bool GetNonce(ZWaveNonce* pZWaveNonce, bool* pbRefused = nullptr);
    // Routes and neighbours. A route text holds items "<repeaters>-<cost>" separated by ",": the
    // repeater ids from the controller towards the node joined by "." ("0" for direct), an "x"
    // after an item that failed.
    //
    // Makes the first usable item of the text the current route (m_cManualRoute); returns 1 plus
    // the offset at which that item starts, or 0 (current route unchanged) when none is usable.
    int UpdateManualRoute(const char* sRoute);
    // A send over the current route failed with transmit status iStatus (0: no reply): marks the
    // item in AutoRoute failed and moves on to the next route; with none left the node sends
    // without route and AllRoutesFailed becomes "1".
    void CurrentRouteFailed(int iStatus);
    // The neighbour ids, each followed by ",".
    std::string GetNeighborsAsString();
    // Queues at most one due neighbour update or return-route assignment (next run in iDelay
    // seconds when not 0); true when it queued one.
    bool CheckARR_NNU(int iDelay);
    // Appends Assign Return Route sends built from ManualRoute and AutoRoute (only with the
    // manager's m_bUseMR; at most four); true when it added one.
    bool AddAssignReturnRoutes(std::list<ZWaveFrame*>* pListFrames);
    // Those of one text, numbered from iFirst up to 3; returns how many it added.
    int AddAssignReturnRoutes(const char* sRoutes, int iFirst, std::list<ZWaveFrame*>* pListFrames);
    // Whether pCandidate can be the node's neighbour on a route the heal tests: routing, listening,
    // beaming for a frequently listening node, and with bMustBeNeighbor among its neighbours
    // (when it has any).
    bool ValidEdgeNode(ZWaveNode* pCandidate, bool bMustBeNeighbor);
    // Whether a ManualRoute text takes precedence over AutoRoute: it begins with a digit and holds
    // no "x".
    static bool ManualRouteRules(const char* sManualRoute);
    // One item of a route text: "0" before the cost gives no repeaters, else one to four ids 1-232
    // joined by "." (in text order in acRoute, the rest 0). False for a failed item ("x") and for
    // anything else, which names no route.
    static bool ParseRouteItem(const std::string& sItem, uint8_t acRoute[4], int& iRepeaters);
    // A send job that sets the node's wake-up interval; not queued.
    ZWJob_SendData* WakeupJob(const char* sName);

    // The engine of the node's device, else of the manager's network device; null when neither
    // has one (nodes built in tests).
    NetworkHost* Engine();
    // The engine's "Variable" of that engine, or null.
    static kolder_pthread_mutex_t* VariableMutex(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix);
    // The same for pNode's device, else that of the engine of pNode's own manager (a job whose node
    // has no device yet, or a job without a manager of its own); null when none of them has one.
    static kolder_pthread_mutex_t* VariableMutexOrProcess(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode);
    // That "Variable" held until the result goes; null when there is none. sFile and iLine name
    // the taker in the lock registry: callers pass their own __FILE__ and __LINE__.
    static std::unique_ptr<KolderLock> LockVariable(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix,
                                                    const char* sFile, int iLine);
    // The same for this node's device and manager.
    std::unique_ptr<KolderLock> LockVariable(const char* sFile, int iLine);
    // pMutex held until the result goes; null for a null mutex (the optional hold every
    // "Variable" helper above is made of).
    static std::unique_ptr<KolderLock> LockMutex(kolder_pthread_mutex_t* pMutex, const char* sFile, int iLine);
    // The Device_Basic of pNode's device; null for a null node or a node without device.
    static Device_Basic* DeviceOf(ZWaveNode* pNode);
    // True when pCommand carries fewer than iNeeded parameter bytes (or none, or is null); the
    // handler then drops it, and this logs at level 2 "<sHandler> node N device D <sWhat>" (sHandler
    // with its class), with bShowLength followed by ": <n> bytes" (-1 without a command).
    bool ReportTooShort(ZW_ApplicationCommandHandler* pCommand, unsigned iNeeded, const char* sHandler,
                        bool bShowLength = false, const char* sWhat = "report too short");
    // Deletes the endpoint nodes (a root owns them, whatever its class) and empties m_mapChildren.
    void DeleteChildren();

    // The sensor node of a type: this node when its device category matches, a child, a new child
    // when bCreate, or null (children refused, type refused).
    virtual ZWaveNode* FindChildSensor(uint8_t cType, bool bBinary, bool bCreate);
    // Describes this node and, below it, its children and the endpoints that have no node yet to
    // the collector (placeholders in m_mapChildren keep an endpoint from being described twice).
    // The caller holds the manager's job mutex and "Variable".
    void ReportChildDevices(Child_Devices* pChildDevices);
    // Writes SecuritySensor1 Tripped "1" or "0"; returns 1.
    virtual int SetTripped(bool bTripped);
    // True when the installation shows temperatures in Fahrenheit (the default without user data).
    bool IsFahrenheit();
    // The child node of an alarm type ("a" and the type), else this node.
    ZWaveNode* GetAlarmChild(int iType);
    // The AlarmTypes rule (type:levels:code:update entries) of a version 1 Alarm report; false when
    // none matched (an empty list: trip when the level is 0xFF).
    bool GetCodeAndTripValue(const std::string& sTypes, int iType, int iLevel, std::string& sCode, bool& bTrip,
                             bool& bIgnore, bool& bUpdate);
    // The AlarmTypesV2 rule of a Notification report's iCount parameter bytes; false when none.
    bool GetCodeAndTripValueV2(const std::string& sTypes, const uint8_t* pParams, int iCount, std::string& sCode,
                               bool& bTrip, bool& bIgnore, bool& bUpdate);
    // The access-control events (notification type 6) of a report of iLen parameter bytes (at
    // least 7) for the alarm child pChild.
    void AccessControlNotification(ZWaveNode* pChild, const uint8_t* pParams, int iLen);
    // Precision, scale and size from ZWaveDevice1 TemperatureScale; false (outputs untouched)
    // when it is empty.
    bool ThermostatGetScale(int& iPrecision, int& iScale, int& iSize);
    // The last air temperature a multilevel report recorded (Celsius entry first), 0 when none.
    double LastAirTemperature();

    // Colour: the channel text ("R255,Gx80,...") merged with the device's colour and sent as one
    // Switch Color Set through SendColorCommands; false when no command was built.
    bool ProcessColorRequest(const std::string& sText, NodeCommandList& listNodeCommand, std::string& sJobName,
                             ZWaveCommand** ppCommand, ZWaveNode_JobCallBack** ppCallback);
    // The new channels merged with SupportedColors, CurrentColor and ColorChannelPriorities: every
    // supported channel, by channel id.
    std::map<uint8_t, uint8_t> GetColorValues(std::map<uint8_t, uint8_t> mapNewChannels);
    // The Switch Color Set of the channels in *ppCommand (job name "SetColor") and the end-of-job
    // action writing CurrentColor in *ppCallback; false when none was built.
    virtual bool SendColorCommands(const std::map<uint8_t, uint8_t>& mapChannels, NodeCommandList& listNodeCommand,
                                   std::string& sJobName, ZWaveCommand** ppCommand, ZWaveNode_JobCallBack** ppCallback);
    // The component id of a channel letter (W D R G B A C P I: 0-8), 255 for any other.
    static uint8_t GetColorComponentID(char cLetter);
    // The channel letter of a component id, '\0' above 8.
    static char GetColorCode(uint8_t cComponentID);
    // The letters of the components whose bits (0-8) are set in iMask, joined by ","; "" for none.
    static std::string ColorFlagToString(uint16_t iMask);

    // ---- scene controllers and remotes ----

    // The button whose SceneController1 NumButtons item names this scene; 0 when none does.
    int GetHardcodedButton(int iScene);
    // The button of the ButtonMapping item for this scene and key attribute; the scene when none.
    int GetButtonMapping(int iScene, int iAttribute);
    // The association group and scene of the button's NumButtons item; both untouched when the
    // button has no item.
    void GetButtonInfo(int iButton, int& iGroup, int& iScene);
    // The LED command of a button (1-4) in state 0 (off), 1, 2 or 3 for a manufacturer-29 scene
    // controller, storing the new LightSettings; null for other makers and other buttons.
    ZWaveCommand* SetSceneControllerIndicator(int iButton, int iState);
    // True when pEvent is a scene-controller trigger this node already follows directly (it
    // supports Scene Actuator Configuration and IgnoreDirectScene is 0), so the scene's switch
    // actions for it can be skipped.
    bool IsSceneControllerEvent(Event* pEvent);
    // The first send job of a stage's list carrying that class and command; null when none.
    static ZWJob_SendData* FindSendDataConfig(uint8_t cCommandClass, uint8_t cCommand,
                                              std::list<nsJobHandler::Job*>& listJobs);
    // The job text the last action operation run on this thread chose (the send job's name is made
    // of it); the action dispatcher clears it before an operation and reads it after.
    static std::string& ActionJobText();
    // The user-code text of a lock slot: UserID="slot" UserName="name", with &, " and < in the
    // name written as &amp;, &quot; and &lt;.
    static std::string UserCodeText(int iSlot, const std::string& sName);

    // ---- report and action dispatch helpers ----

    // A command's parameters for a log line: hexadecimal with their text, or, when the command
    // carries a user code or network key, the bytes before it and "***".
    static std::string CommandLogText(uint8_t cCommandClass, uint8_t cCommand, const uint8_t* pParams,
                                      unsigned int iLength);
    // A Hail: sl_Hail, a forced poll, and unasked node information no longer polls.
    void HandleHail();
    // One group of m_mapAssociation from an Association (or, bMultiChannel, a Multi Channel
    // Association) Report; a report shorter than its three header bytes is dropped.
    bool StoreAssociationReport(ZW_ApplicationCommandHandler* pCommand, bool bMultiChannel);
    // Refuses the action with iCode and sText.
    static void SetActionError(UPnPActionWrapper* pAction, int iCode, const char* sText);
    // The command an action operation built, with its end-of-job records (may be null), as the
    // pair (this node, command) at the end of the list; a null command deletes the records.
    void AddActionCommand(NodeCommandList& listNodeCommand, ZWaveCommand* pCommand, ZWaveNode_JobCallBack* pRecord);
    // Queues the controller's answer to pRequest (class, command, name, parameters) as a send job
    // named sJobName with priority 5, in the form the request came (S0, CRC-16, Multi Command or
    // plain); returns the job's description.
    std::string SendAnswer(ZW_ApplicationCommandHandler* pRequest, uint8_t cCommandClass, uint8_t cCommand,
                           const char* sCommandName, const uint8_t* pData, uint8_t iLength, const char* sJobName);

    // ---- fields ----

    ZWaveJobHandler* m_pZWaveJobHandler;       // the manager that owns the node
    ZWaveNode* m_pZWaveNode_Parent;            // root of an endpoint node; null on a root
    uint8_t m_cNodeID;                         // an endpoint carries its root's id
    uint8_t m_cCapability;                     // protocol information byte 1 (bit 7: listening)
    uint8_t m_cSecurity;                       // byte 2 (bits 5, 6: frequently listening)
    uint8_t m_cReserved;
    uint8_t m_cBasic;
    uint8_t m_cGeneric;
    uint8_t m_cSpecific;
    uint8_t m_cLastNodeInfoStatus = 0;
    uint8_t m_cLibraryType = 0;
    uint8_t m_cProtocolVersion = 0;
    uint8_t m_cProtocolSubVersion = 0;
    uint8_t m_cApplicationVersion = 0;
    uint8_t m_cApplicationSubVersion = 0;
    uint8_t m_cEndpoint = 0;                   // 0 on a root node
    uint8_t m_cBasicClass = 0x20;              // the class that stands in for Basic
    int8_t m_bAutoConfigure = -1;              // -1 network default, 0 never, 1 always
    std::string m_sDeviceFile;
    int32_t m_iUserCodeSequence = 0;
    time_t m_tLastPolled = 0;
    time_t m_tLastRouteUpdate = 0;
    time_t m_tLastConfigAttempt = 0;
    time_t m_tLastBatteryReport = 0;
    time_t m_tLastReset = 0;                   // return routes last assigned; 0 still to do
    time_t m_tNextAssociationJob = 0;
    time_t m_tAllowPairingUntil = 0;
    uint8_t m_cAssociationDelay = 0;
    uint8_t m_cPollHistory[50] = {};           // newest first
    uint8_t m_cPollHistoryCount = 0;           // stops at 49
    uint8_t m_cAssociationGroupings = 0;
    uint8_t m_cWeekDaySlots = 0;
    uint8_t m_cYearDaySlots = 0;
    bool m_bPollBypass = false;
    bool m_bIsSecure = false;                        // S0 is used with the node
    std::atomic<int> m_eSecureInclusion{SecureInclusion_Unknown};  // an enumSecureInclusion
    std::atomic<bool> m_bSecureClassesKnown{false};  // a Security Commands Supported report was taken
                                                     // (ZWaveDevice1 "SecureClassesRead" "1")
    int m_iConfigRestarts = 0;                       // configurations the running engine restarted since the last success
    // The evidence towards "no key" (see NonceGetUnanswered), under "Variable".
    int m_iNoKeyStrikes = 0;
    uint64_t m_iLastStrikeMs = 0;                    // KolderClock::Milliseconds of the last strike
    unsigned m_iPlainFramesAtStrike = 0;
    std::atomic<unsigned> m_iPlainFrames{0};         // plain application commands received
    std::string m_sNoKeyEvidence;                    // the counted silences as stored (see StoreNoKeyEvidence)
    uint64_t m_iLastUnansweredMs = 0;                // KolderClock::Milliseconds of the last Nonce Get
                                                     // heard and left unanswered (counted or not)
    bool m_bNoKeyAskedAgain = false;                 // a "no key" on silence was asked again this run
    int m_iSecurityQuestions = 0;                    // encrypted questions asked this run
    std::atomic<bool> m_bAskingSecurity{false};      // an AskSecurity step is scheduled
    bool m_bMultiChannel = false;              // endpoint of a root speaking Multi Channel v2+
    bool m_bReverseOnOff = false;
    bool m_bNotListening = false;              // neither listening nor frequently listening
    bool m_bNonceAck = false;
    bool m_bHail = false;
    bool m_bNonceGetPending = false;
    bool m_bReconfigure = false;
    uint8_t m_cManualRoute[4] = {};            // 255 first: direct; 0 ends the list
    int32_t m_cRoutePosition = 0;              // negative: from ManualRoute
    CustomDeviceType* m_pCustomDeviceType;     // not owned
    ZWJob_UpdateFirmware* m_pZWJob_UpdateFirmware = nullptr;  // not owned
    bool m_bWaitingForUpgrade = false;
    int32_t m_iPollFrequency = -1;             // seconds; 0 never, -1 network default
    int32_t m_iManufacturer = 0;
    int32_t m_iProductType = 0;
    int32_t m_iProduct = 0;
    std::map<uint8_t, CommandClassInfo*> m_mapCommandClasses;            // owned records
    std::list<std::pair<ZWaveNode*, ZWaveCommand*>> m_listFailedCommands;  // owned commands
    std::list<ZWaveNode*> m_listNeighbors;                               // not owned
    std::map<uint8_t, int32_t> m_mapConfiguration;
    std::map<uint8_t, std::list<std::pair<int32_t, int32_t>>> m_mapAssociation;  // group: (device, endpoint)
    std::map<std::string, ZWaveNode*> m_mapChildren;                     // endpoint nodes by altid
    ZWaveNonce m_ZWaveNonce_Internal;          // the nonce the engine gave the node
    ZWaveNonce m_ZWaveNonce_External;          // the nonce the node gave the engine
    std::map<uint8_t, UserCodeInfo*> m_mapUserCodeInfo;                  // owned records
    std::map<std::pair<uint8_t, uint8_t>, double> m_mapLastReading;      // (class, type) -> reading
    Device_Hubrix* m_pDevice_Hubrix;           // not owned
    // The engine's nonce handed out before m_ZWaveNonce_Internal; decryption falls back to it.
    StringUtils::SelfDeletingDataBlock m_BackupNonce;
    // A Nonce Report to this node is being sent directly on the link.
    bool m_bSendingNonceReport = false;
    // Non-zero only for a sub-node made for one sensor of another node; such devices stay out of
    // the failed-device count, their node's own device speaks for them.
    uint8_t m_cSensorType = 0;
    // When m_BackupNonce was handed out; a nonce of the controller is good for 10 seconds.
    time_t m_tBackupNonceCreated = 0;
    // The received encapsulation decrypted last (compared, never followed) with its frame id, and
    // what it carried (status, class, command, parameters): the same frame decrypted again gives
    // the same command, although its nonce is spent. Guarded by "Variable".
    const void* m_pDecryptedFrame = nullptr;
    int m_iDecryptedFrameID = -1;
    std::vector<uint8_t> m_vectDecrypted;
    // Guards m_pZWJob_UpdateFirmware and m_bWaitingForUpgrade; never held while another lock is
    // taken.
    std::mutex m_UpgradeMutex;
};

// The node kinds; each differs from a plain node only in the operations it overrides.
class ZWaveDoorlock : public ZWaveNode
{
public:
    ZWaveDoorlock(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile, Device_Hubrix* pDevice_Hubrix,
                  uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
                  uint8_t cGeneric, uint8_t cSpecific, CustomDeviceType* pCustomDeviceType,
                  ZWaveNode* pZWaveNode_Parent);
    ~ZWaveDoorlock() override;
    bool ReceivedMessage_ToggleState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand) override;
    bool JobCallBack(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pZWaveNode_JobCallBack) override;
    const char* GetClassName() override { return "ZWaveDoorlock"; }
    // Applies the user-code schedules that are due (the manager's alarm 62).
    virtual void ProcessLockCodeSchedules();
    // True when DoorLock1 LastProgram lies less than 15 s back: the controller changed the codes.
    bool RecentlyProgrammedCodes();
    bool HandlePollUpdate(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled) override;
    int config_SetSpecialAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                               int& iStep, bool bFailed) override;
    // Programs (bEnable) or clears the code in the lock by a send job due in 5 s; a PIN that
    // cannot be sent is logged and nothing is queued.
    void ProgramUserCode(UserCodeInfo* pUserCodeInfo, bool bEnable);
    // Runs SetPinValidityWeekly and SetPinValidityDate for the lists of a JSON code request whose
    // code is now in the lock. Takes pJson over (may be null).
    void JobCallBack_UserCodeJson(json_object* pJson, UserCodeInfo* pUserCodeInfo);
    // True when the window is open now; tNext gets its next opening or closing, and is left alone
    // when a date window has ended.
    bool GetTimeRestrictionActive(UserCodeTimeRestriction* pWindow, time_t& tNext);
    // The same for a weekly span (local time): a span whose stop is not after its start is never
    // open; tNext is 0 when no day is named.
    static bool GetTimeRestrictionActive_Weekly(UserCodeTimeRestriction* pWindow, time_t& tNext);
    // Brings one code in line with its windows; the earliest next change of its windows, 0 none.
    time_t ProcessLockCodeSchedules(UserCodeInfo* pUserCodeInfo);

private:
    // The ends of JobCallBack's send jobs by what they sent for user iUser (the low byte of the
    // record's first value; pRecord is never null): a code set or clear, the read-back of a code,
    // a schedule window, the read-back of a window. Each ends in the node's own handling as
    // JobCallBack does, and returns what JobCallBack returns.
    bool UserCodeSent(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord, int iUser);
    bool UserCodeConfirmed(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord, int iUser);
    bool ScheduleSent(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord, int iUser);
    bool ScheduleConfirmed(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord, int iUser);
    // A code set or clear that failed because the lock's set-up would have sent it unencrypted: a
    // clear stays pending until it can be sent encrypted, a set is dropped as failed. Takes
    // "Variable" and saves the node.
    void UserCodeNotSentInTheClear(ZWJob_SendData* pSendData, int iUser);
};

class ZWaveController : public ZWaveNode
{
public:
    ZWaveController(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile, Device_Hubrix* pDevice_Hubrix,
                    uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
                    uint8_t cGeneric, uint8_t cSpecific, CustomDeviceType* pCustomDeviceType,
                    ZWaveNode* pZWaveNode_Parent);
    ~ZWaveController() override;
    const char* GetClassName() override { return "ZWaveController"; }

    // A scene controller was just included.
    void NewInclusion();

    // The scene trigger criterion a slot of m_hxcSceneIDs holds, or null for a slot that holds
    // only the scene id.
    static Event_Entry* SceneTrigger(void* pSlot);
    // Programs the buttons of m_hxcSceneIDs into the controller (Scene Controller Configuration),
    // the actions of their scenes into the actuators that follow the controller directly (Scene
    // Actuator Configuration) and each button's group, then maker 0x001D's own set-up. False, with
    // a level-1 line, when a button's targets do not fit one Association Set.
    bool ProgramSceneButtons(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs);
    // Writes each programmed trigger's scene time stamp into the trigger's "Timestamp", so the
    // network manager sees later whether the scene changed since.
    void StampSceneTriggers();

    // button number -> scene id: key the button, extra the network scene id, pointer the
    // sl_SceneActivated criterion (Event_Entry) of a trigger that asked for the button, or, for a
    // button no trigger names yet (as inclusion hands them out), the scene id as a small number.
    // Guarded by "Variable".
    hxc m_hxcSceneIDs;
    bool m_bManageLeds = false;  // SceneController1 ManageLeds is 1
    std::string m_sSceneButtons;  // "Button #b-On=scene, " texts of its triggers, for SceneController1 "Scenes"
};

class ZWaveAvControlPoint : public ZWaveNode
{
public:
    ZWaveAvControlPoint(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile, Device_Hubrix* pDevice_Hubrix,
                        uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
                        uint8_t cGeneric, uint8_t cSpecific, CustomDeviceType* pCustomDeviceType,
                        ZWaveNode* pZWaveNode_Parent);
    ~ZWaveAvControlPoint() override;
    bool ReceivedMessage(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand, std::string& sJobName,
                         Event* pEvent, Scene_Entry* pScene_Entry) override;
    const char* GetClassName() override { return "ZWaveAvControlPoint"; }
    // The wake-up interval step (its own stages, entered at 2), then from stage 101 on: the
    // report count (101), the supported-command reports (102), their bits logged (103).
    int config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                int& iStep, bool bFailed) override;

    // The AV command number of an engine AV button (1..72); 0 outside that range or for a button
    // Simple AV Control has no key for.
    static int ConvertButtonToZWave(int iButton);
    // Builds m_hxcServices, once per process.
    static void BuildTable();

    // The AV services in a fixed order, each named by its service id and pointing to its action
    // list: actions named by action name, the AV command number as key and extra. Built by the
    // first AV control point, read-only afterwards.
    static hxc m_hxcServices;
};

class ZWaveMultiEmbedded : public ZWaveNode
{
public:
    using ZWaveNode::ZWaveNode;
    // Deletes its endpoint nodes first.
    ~ZWaveMultiEmbedded() override;
    const char* GetClassName() override { return "ZWaveMultiEmbedded"; }
    bool HandlePollUpdate(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled) override;
};

class ZWaveMultiLevelSensor : public ZWaveNode
{
public:
    using ZWaveNode::ZWaveNode;
    const char* GetClassName() override { return "ZWaveMultiLevelSensor"; }
    int config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                int& iStep, bool bFailed) override;
};

class ZWaveThermostat : public ZWaveMultiLevelSensor
{
public:
    using ZWaveMultiLevelSensor::ZWaveMultiLevelSensor;
    const char* GetClassName() override { return "ZWaveThermostat"; }
};

class ZWaveBinarySensor : public ZWaveNode
{
public:
    using ZWaveNode::ZWaveNode;
    const char* GetClassName() override { return "ZWaveBinarySensor"; }
    int config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                int& iStep, bool bFailed) override;
    // Per-model configuration parameters.
    virtual int config_SetModelParameters(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                          std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed);
};

class ZWaveDimmableLight : public ZWaveNode
{
public:
    using ZWaveNode::ZWaveNode;
    const char* GetClassName() override { return "ZWaveDimmableLight"; }
};

class ZWaveNonDimmableLight : public ZWaveNode
{
public:
    using ZWaveNode::ZWaveNode;
    const char* GetClassName() override { return "ZWaveNonDimmableLight"; }
};

class ZWaveWindowCovering : public ZWaveNode
{
public:
    using ZWaveNode::ZWaveNode;
    const char* GetClassName() override { return "ZWaveWindowCovering"; }
};
}  // namespace HX

#endif
