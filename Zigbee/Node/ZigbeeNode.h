// HX::ZigbeeNode: one Zigbee device of the network, bound to a child device of the Zigbee network
// device.
//
// It holds the device's network identity (short address, EUI-64), what the interview learned
// (endpoints, HA endpoint, manufacturer code, clusters and their configuration marks), the IAS
// zone data, and the polling and configuration bookkeeping. Everything it must remember across
// restarts is written to variables of "urn:domovia-com:serviceId:ZigbeeDevice1" (or device
// attributes) the moment it changes and read back at start (loadFromDevice).
//
// Locks: the node has none of its own. The cluster lists are changed and written under "Variable"
// (recursive), so a collection and its variable change together; everything else relies on its
// callers (the tick thread and the job handler's thread handle one network's frames and jobs one at
// a time). Every log line names the node as "0x%04x (%d)": short address and device number.
#ifndef ZIGBEE_ZIGBEENODE_H
#define ZIGBEE_ZIGBEENODE_H

#include <stdint.h>
#include <time.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace HX
{
class Device_Basic;
class Device_Hubrix;
class Event;
class Scene_Entry;
class UPnPActionWrapper;
class Zigbee;
class ZigbeeCluster;
class ZigbeeCommand;
class ZigbeeFrame;
class ZigbeeJobHandler;
class ZBJob_Base;
class ZBJob_ConfigNode;
class ZBJob_PollNode;
class ZigbeeNode_JobCallBack;

class ZigbeeNode
{
public:
    // The steps of a node's interview and configuration (ZBJob_ConfigNode); LastConfigStep holds
    // the number of the next one.
    enum ConfigState : int
    {
        ConfigStateEndpoints = 0,
        ConfigStateSimpleDescriptor = 1,
        ConfigStatePowerDescriptor = 2,
        ConfigStateGetDeviceInfo = 3,
        ConfigStateGetPowerInfo = 4,
        ConfigStateSetPowerInfo = 5,
        ConfigStateGetIASInformation = 6,
        ConfigStateSendCIEAddress = 7,
        ConfigStateZoneEnrollResponse = 8,
        ConfigStateClusterConfig = 9,
        ConfigStateBindRequest = 10,
        ConfigStateConfigureReporting = 11,
        ConfigStateDone = 12,
        ConfigStateNoMoreStep = 13,
    };

    // A node bound to nothing (tests set its identity themselves).
    ZigbeeNode() = default;
    // A device that joined: the user data's device with this EUI-64 as MAC, or a new child device
    // of the network device (altid the short address).
    ZigbeeNode(Zigbee* pZigbee, unsigned short iShortAddr, const unsigned char* pEui64);
    // The node of an existing child device: short address from its altid, EUI-64 from its MAC, its
    // state read back from its variables.
    ZigbeeNode(Zigbee* pZigbee, Device_Hubrix* pDevice);
    // Deletes the cluster objects. The device stays; the table that owns the node clears the
    // device's pointer to it.
    virtual ~ZigbeeNode();
    ZigbeeNode(const ZigbeeNode&) = delete;
    ZigbeeNode& operator=(const ZigbeeNode&) = delete;

    // Resets the fields and binds the node to pDevice when it is a descendant of the network
    // device (reading its state back), else to a device found or created for it.
    void init(Zigbee* pZigbee, Device_Basic* pDevice);
    // Reads the node's state from its device; true only when every value was there.
    bool loadFromDevice();

    // Handles a frame from the node; pCommand is the sent command it answers (null when none).
    // pCluster, when given, receives the frame's cluster; pAttributes, when given, whether each
    // attribute was applied. True when the frame was handled.
    virtual bool HandleMessage(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand, uint16_t* pCluster,
                               std::map<uint16_t, bool>* pAttributes);

    // The ZDO answers, each checking sender, profile and cluster and decoding the frame again;
    // true when it was this handler's and decoded. The bind answer learns the bound cluster from
    // pCommand (the Bind request it answers) or from the awaited bind.
    bool HandleMessage_ZDO_DeviceAnnounce(ZigbeeFrame* pFrame);
    bool HandleMessage_ZDO_LeaveResponse(ZigbeeFrame* pFrame);
    bool HandleMessage_ZDO_PowerDescriptorResponse(ZigbeeFrame* pFrame);
    bool HandleMessage_ZDO_IEEEAddressResponse(ZigbeeFrame* pFrame);
    bool HandleMessage_ZDO_NodeDescriptorResponse(ZigbeeFrame* pFrame);
    bool HandleMessage_ZDO_ActiveEndpointsResponse(ZigbeeFrame* pFrame);
    bool HandleMessage_ZDO_SimpleDescriptorResponse(ZigbeeFrame* pFrame);
    bool HandleMessage_ZDO_BindResponse(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand);
    // The general answers to Write Attributes (matched to the request pCommand) and Configure
    // Reporting; pAttributes gets per attribute whether it was written / will be reported.
    bool HandleMessage_WriteAttrResponse(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand,
                                         std::map<uint16_t, bool>* pAttributes);
    bool HandleMessage_ConfigureReportintResponse(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pAttributes);
    // An IAS Zone Enroll Request: zone type and manufacturer code stored; with bSendResponse the
    // enrol response is queued (and, while a configuration job enrols a zone that is not enrolled
    // yet, the engine reload asked for).
    bool HandleMessage_IAS_ZoneEnrollRequest(ZigbeeFrame* pFrame, bool bSendResponse);
    // Runs a command's end-of-job actions in chain order once its job has an outcome. False when a
    // time check refused to run.
    bool JobCallBack(ZBJob_Base* pJob, bool bSuccess, ZigbeeNode_JobCallBack* pAction);

    // ---- device actions ----

    // Turns an action on the node's device into commands (appended to commands, in sending order;
    // the caller's), the job name (sJobName, given empty) and, for an action refused, the
    // request's error code and text. A refused action appends nothing and writes no variable.
    // True when the action was taken.
    virtual bool ReceivedMessage(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                 std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry);
    bool ReceivedMessage_SetArmed(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                  std::string& sJobName);
    bool ReceivedMessage_SetSwitchTarget(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                         std::string& sJobName);
    bool ReceivedMessage_SetDimLevel(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                     std::string& sJobName);
    bool ReceivedMessage_SetHVACOperatingMode(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                              std::string& sJobName);
    bool ReceivedMessage_SetHVACEnergyMode(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                           std::string& sJobName);
    bool ReceivedMessage_SetHVACFanMode(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                        std::string& sJobName);
    bool ReceivedMessage_SetHVACSetpoint(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                         std::string& sJobName);
    // Queues a poll of the node.
    bool ReceivedMessage_Poll(UPnPActionWrapper* pWrapper);
    // Marks the request as an action the node does not know (-115).
    void InvalidAction(UPnPActionWrapper* pWrapper);
    // Appends the economy-mode write of the thermostat with its own economy attribute for
    // "Normal" or "EnergySavingsMode" (pWrapper, when given, gets the error of another text).
    bool SetStelproEcoMode(const std::string& sMode, std::list<ZigbeeCommand*>& commands, UPnPActionWrapper* pWrapper);
    // Whether fValue (hundredths of a degree Celsius) lies within the device's limits of the
    // service (the defaults where the device has none).
    bool GetHVACTemp(double fValue, double fDefaultMax, double fDefaultMin, const char* sService, const char* sMax,
                     const char* sMin);
    // The operating mode as a number (iHVACMode_get) into iMode, with a pending ModeTarget when
    // bPreferTarget; returns ModeStatus (null when absent).
    const char* ThermostatMode_get(int& iMode, bool bPreferTarget);
    // 0 off or unknown, 1 heat ("HeatOn", "EconomyHeatOn"), 2 cool, 3 automatic.
    static int iHVACMode_get(const char* sMode);
    // The fan Mode variable from a ZCL fan mode (6 and above change nothing).
    void FanMode_set(uint8_t cFanMode);
    // The one thermostat model with its own economy mode, known by its manufacturer and model.
    bool IsStelproThermostat();
    // Whether the installation shows temperatures in Fahrenheit (false without user data).
    bool TemperatureInFahrenheit();
    // The stored setpoints of AllSetpoints ("heat,cool,auto" in Celsius); all 0 without the text.
    static void ReadAllSetpoints(const char* sAll, double out[3]);

    // Queues a leave request (option 0x40) for the node; the remove job deletes the device after.
    // True: the removal was taken over.
    virtual bool RemoveFromNetwork();
    // Queues the remove job with this leave option, even while the handler quits.
    void leaveNetwork(unsigned char cOption);

    // ---- text forms ----

    // The inverse of eui64ToHexString (Zigbee/Messages/ZigbeeText.h): pOut's 8 bytes are zeroed,
    // then filled from the text's end two characters at a time (byte 0 first; with bTextOrder
    // byte 7 first). Only the last 16 characters count, so nothing is written past the 8 bytes; a
    // pair is read as hexadecimal up to its first character that is not a hexadecimal digit.
    static void stringToEui64(const std::string& sText, unsigned char* pOut, bool bTextOrder);
    static std::string shortIntToHexString(unsigned short iValue);  // "%04x"
    static std::string charToHexString(unsigned char cValue);       // "%02x"

    // ---- the device ----

    // The device's number, -1 without a device.
    int m_iDeviceNum_get();
    Device_Basic* DeviceBasic();
    // The device's variable; without a device null (or "" with bEmpty).
    const char* GetVariable(const char* sService, const char* sVariable, bool bEmpty);
    int GetVariable_int(const char* sService, const char* sVariable, int iDefault);
    double GetVariable_double(const char* sService, const char* sVariable, double fDefault);
    // An ordinary change of the device's variable; with bSilent the variable is found or created
    // and set without events, hooks or data-version change. Nothing without a device.
    void SetVariable(const char* sService, const char* sVariable, const char* sValue, bool bSilent = false);
    void m_eui64_get(unsigned char* pOut);

    // ---- persisting setters ----

    void m_cHaEndpoint_set(unsigned char cEndpoint);
    void m_bEnablePolling_set(bool bEnable);
    void m_iPollFreq_set(int iSeconds);
    void m_eNextConfigState_set(int eState);
    void m_tLastPolled_set(long tWhen, bool bWrite);
    void m_tLastConfigAttempt_set(long tWhen, bool bWrite);
    int m_iManufCode_set(unsigned short iCode);
    // AppTypeId "%04x", then UpdateTypeDescDevFile(true).
    int m_iAppTypeId_set(unsigned short iId);
    // The device file, UPnP device type and category (and for IAS zones the subcategory) that the
    // HA device id and zone type give, written to the device where they differ; with bResetJson the
    // device's "device_json" is removed first. Then the device-type table is consulted
    // (m_iPKDevice_FindSetAndGet(true, bResetJson)) and the user data written. Returns the kit
    // number found, 0 for none.
    int UpdateTypeDescDevFile(bool bResetJson);
    // The kit-device row for the node's maker code, maker, model and category: its number becomes
    // m_iPKDevice. With bUpdate and a device, the device's PnP id (and with bSetJson the row's JSON
    // file) is set and the row applied to the device (SetupNewDevice); without a row only the
    // static data is marked changed. Returns m_iPKDevice.
    int m_iPKDevice_FindSetAndGet(bool bUpdate, bool bSetJson);
    int m_sManufacturer_set(const std::string& sText);
    int m_sModelNumber_set(const std::string& sText);
    void m_iCIEAddr_set(const unsigned char* pAddr);
    void m_iShortAddr_set(unsigned short iShortAddr);

    // ---- zone data ----

    // Writes ZoneInfo "tttt,ssss,cc" when the node has a device.
    int CommitZoneInfo();
    void m_iZoneStatus_set(unsigned short iStatus, bool bCommit);
    void m_iZoneState_set(unsigned char cState, bool bCommit);
    // Stores the zone type; the subcategory becomes 1 for a door (0x0015) and 3 for a motion sensor
    // (0x000D) on an IAS zone node (AppTypeId 0x0402), else 0; then UpdateTypeDescDevFile(true).
    // With bCommit returns CommitZoneInfo(), else the kit number UpdateTypeDescDevFile gave.
    int m_iZoneType_set(unsigned short iType, bool bCommit);
    void SetZoneInfo(unsigned short iType, unsigned short iStatus, unsigned char cState);
    // SecuritySensor1 Tripped; always true.
    bool SetTripped(bool bTripped, int iFilterSeconds);
    // HaDevice1 sl_TamperAlarm (and LastTamper when tampered); a repeat within iFilterSeconds of
    // the last tamper, or no change, gives false.
    bool SetTampered(bool bTampered, int iFilterSeconds);

    // ---- contact, configuration, polling ----

    // Whether the poll loop may poll the node: never an IAS zone node.
    bool m_bEnablePolling_get();
    // A configuration job works on the node (configured state -2 or -1 with a job attached).
    bool IsBeingConfigured();
    // The node's device is marked as not responding.
    bool m_bLastContactFailed_get();
    // Marks the node's device as (not) responding; a battery node is marked failed only with
    // bForce.
    void m_bLastContactFailed_set(bool bFailed, const std::string& sReason, bool bForce);
    void m_eConfigured_set(int eState, const std::string& sReason);
    bool SetWaitingBindResponse(unsigned short iCluster);
    void ClearWaitingBindResponse();
    // LastWakeup = now.
    void WakeUp();
    // Returns the node and its device to the state of a device never interviewed.
    void ResetNode();

    // ---- cluster lists (each writer sets its variable from the whole collection) ----

    void SupportedClustersChange();
    void BindClustersChange();
    void ReportConfiguredClustersChange();
    void ConfiguredClustersChange();
    void ReportAttrChange();
    void SaveEndpointList();
    void LoadSupportedClusters();
    void LoadBindClusters();
    void LoadReportAttributes();
    void LoadReportConfiguredClusters();
    void LoadConfiguredClusters();
    void LoadEndpointList();
    void ClearConfiguredClusters();
    void ClearBindClusters();
    void ClearReportConfiguredClusters();
    void ClearReportAttributes();
    void ClearSupportedClusters();
    void ClearZigbeeClusters();
    bool IsClusterSupported(unsigned short iCluster);
    bool IsClusterBind(unsigned short iCluster);
    bool IsClusterReportConfigured(unsigned short iCluster);
    bool IsClusterConfigured(unsigned short iCluster);
    // Marks the cluster's configuration step; true when it had a mark already. Writes nothing.
    bool SetClusterConfigured(unsigned short iCluster, bool bDone);
    void m_vSupportedClusterList_get(std::vector<unsigned short>& out);
    ZigbeeCluster* GetKnownCluster(unsigned short iCluster);
    // The node's poll commands, the caller's to delete.
    std::list<ZigbeeCommand*> listZigbeeCommand_get();
    bool HasEndpoint(unsigned char cEndpoint);
    bool GetEndpointAt(int iPosition, unsigned char* pOut);

    Zigbee* m_pZigbee = nullptr;                   // not owned
    unsigned char m_eui64[8] = {0};                // IEEE address, byte 0 the least significant
    uint16_t m_iShortAddr = 0;                     // network (short) address
    std::set<uint16_t> m_setSupportedClusters;
    std::map<uint16_t, bool> m_mBindClusters;
    std::map<uint16_t, bool> m_mReportConfiguredClusters;
    std::map<uint16_t, bool> m_mConfiguredClusters;
    std::map<uint16_t, std::map<uint16_t, bool>> m_mReportAttributes;
    Device_Hubrix* m_pDeviceHubrix = nullptr;      // the node's device, null for none; not owned
    uint16_t m_iZoneType = 0;
    uint16_t m_iZoneStatus = 0;
    uint8_t m_iZoneState = 0;
    unsigned char m_iCIEAddr[8] = {0};
    uint16_t m_iManufCode = 0;
    std::vector<uint8_t> m_vEndpoints;             // active endpoints in the order received
    uint8_t m_cHaEndpoint = 0;                     // Home Automation endpoint
    bool m_bHaEndpointKnown = false;
    uint16_t m_iAppTypeId = 0;
    int m_eConfigured = 0;                         // the device's configured state (1 configured, 0 not, ...)
    ZigbeeJobHandler* m_pZigbeeJobHandler = nullptr;  // not owned
    std::string m_sManufacturer = "Unknown";
    std::string m_sModelNumber = "Unknown";
    int m_iPKDevice = 0;
    int m_iCategory = 0;
    int m_iSubCategory = 0;
    time_t m_tIgnoreMessagesUntil = 0;
    time_t m_tLastPolled = 0;                      // last successful poll
    int m_iPollFreq = 60;                          // poll period in seconds, -1 for the network's default
    bool m_bEnablePolling = true;
    bool m_bBatteryPowered = false;                // not polled, not configured by the loops
    int m_eNextConfigState = 0;
    time_t m_tLastConfigAttempt = 0;               // end of the last configuration job
    ZBJob_ConfigNode* m_pZBJob_ConfigNode = nullptr;  // set and cleared by that job
    ZBJob_PollNode* m_pZBJob_PollNode = nullptr;      // set and cleared by that job
    uint16_t m_iWaitingBindCluster = 0;
    bool m_bWaitingBindResponse = false;
    std::map<uint16_t, ZigbeeCluster*> m_mZigbeeClusters;  // owned

private:
    // Writes a ZigbeeDevice1 variable with no value (an existing one stays, without value).
    void ClearVariable(const char* sVariable);
    // Reads a map list ("cccc=1,...") from a variable; the caller holds "Variable".
    void LoadMap(const char* sVariable, const char* sWho, std::map<uint16_t, bool>& m);
    void WriteMap(const char* sVariable, const std::map<uint16_t, bool>& m);
};
}  // namespace HX

#endif
