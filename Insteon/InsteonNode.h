// HX::InsteonNode: one Insteon device that the modem knows, bound to its engine device.
//
// The node keeps what the stack learned of the device (category and subcategory, link records,
// poll history, failure state) and persists it in the device's variables; while the device does
// not exist yet its variables live in the job handler's temporary store. Device actions become
// Insteon commands, incoming messages become variable changes. HX::InsteonMultiEmbedded is a
// device that users see as two devices: two part nodes with the same id stand for the children.
//
// Locking: the node has no lock of its own. Its fields are written under the engine's "Variable"
// or on the thread that owns the operation; ConfigureNode and SendFailedCommands take the
// handler's job mutex before "Variable". No serial send runs under "Variable".
#ifndef INSTEON_INSTEONNODE_H
#define INSTEON_INSTEONNODE_H

#include <stdint.h>
#include <time.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Insteon/ALDB_Record.h"

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Child_Devices;
class Device_Basic;
class Device_Hubrix;
class Event_Entry;
class INJob_Base;
class INJob_ConfigureNode;
class InsteonCommand;
class InsteonFrame;
class IN_IncomingMessage;
class InsteonJobHandler;
class InsteonNode_JobCallBack;
class UPnPActionWrapper;

class InsteonNode;
typedef std::list<std::pair<InsteonNode*, InsteonCommand*>> InsteonNodeCommandList;

class InsteonNode
{
public:
    // A node for the device pDevice (may be null: its variables then go to the handler's temporary
    // store). The type, file and description texts are constants (not owned). The device's record
    // points back at the node; a device without a name takes the description; the node restores
    // itself from the device (SetInitialValues).
    // A bare node: no handler, no device, nothing restored (for lookups keyed by id).
    InsteonNode() = default;
    InsteonNode(InsteonJobHandler* pHandler, Device_Hubrix* pDevice, const char* sDeviceType, const char* sDeviceFile,
                const char* sDescription, int iNodeID, uint8_t cCategory, uint8_t cSubCategory, InsteonNode* pParent,
                uint8_t cEmbeddedIndex);
    // Deletes the kept failed commands and the link records and clears the device's pointer back
    // to the node.
    virtual ~InsteonNode();

    InsteonNode(const InsteonNode&) = delete;
    InsteonNode& operator=(const InsteonNode&) = delete;

    // ---- Construction and lookup ----

    // The node for a device of this category and subcategory (an InsteonMultiEmbedded with its two
    // parts for the multi-part devices). pLast is ignored.
    static InsteonNode* GetInsteonNode(InsteonJobHandler* pHandler, Device_Hubrix* pDevice, int iNodeID,
                                       uint8_t cCategory, uint8_t cSubCategory, InsteonNode* pLast);
    // The device type and file of a new device of this category and subcategory.
    static void GetDeviceType(uint8_t cCategory, uint8_t cSubCategory, const char** psDeviceType,
                              const char** psDeviceFile);
    // The text read as hexadecimal; 0 when it does not begin with a hexadecimal digit.
    static int ConvertStringToNodeId(const char* sText);

    // ---- Node data ----

    // ReverseOnOff, AutoConfigure, the handler's by-device map, Capabilities and the configured
    // state from the device; nothing without a device.
    virtual void SetInitialValues();
    virtual void SetCustomSettings() {}
    virtual int ResetLastLevel() { return m_cLastLevel = -1; }
    // True when "cat,sub" names the node's category and subcategory; otherwise the node's data is
    // cleared (ClearNodeSpecificData) and false is returned.
    bool UpdateCapabilities(std::string sCapabilities);
    // "cat,sub" in decimal.
    std::string GetCapabilitiesAsString();
    // Writes PollSettings and Capabilities (to the temporary store without a device).
    void SaveDataInDatabase(int iDeviceNumber);
    // Returns the device to "not configured": category 255/255, LastUpdate and the node's
    // InsteonDevice1 variables emptied, manufacturer and model cleared. Only with a device.
    void ClearNodeSpecificData();
    // Adds the node (and its parts) to the handler's child-device list.
    void ReportChildDevices(Child_Devices* pChildren);
    // Only a change, and only with a device: HaDevice1 CommFailure "1"/"0" and the network's
    // LastError "Node <id> failed".
    void m_bLastContactFailed_set(bool bFailed);
    // Records one poll outcome (1 answered, 2 wrong node, 3 no reply), newest first.
    void m_cPollHistory_set(uint8_t cCode);
    void GetNodePollHistory(int* piAnswered, int* piWrongNode, int* piNoReply);
    // Queues a configure job for the node, or restarts the one queued; null when automatic
    // configuration is off for the network and the node, or when the job could not be queued.
    INJob_ConfigureNode* ConfigureNode(bool bUrgent, bool bKeepAwake);

    // ---- Variables: the device's, or the handler's temporary store without a device ----

    // The value; "" and *pbPresent false when missing.
    std::string GetVariable(const char* sServiceId, const char* sVariable, bool* pbPresent = nullptr);
    int GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault);
    void SetVariable(const char* sServiceId, const char* sVariable, const std::string& sValue);
    int m_iDevice_Num_get();
    // Hands the configured state to the device (not silent); nothing without a device.
    void m_eConfigured_set(int eConfigured, const char* sReason);

    // ---- Device actions ----

    // A device action: each handler whose service and action match runs; a command it produced
    // gets its callback chain and goes to listCommand with this node. False when nothing took the
    // action (error -115 unless a handler set its own).
    virtual bool ReceivedMessage(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                 std::string& sDescription);
    // The command-building handlers: 1 with a command in pCommand and its chain in pCallBack, 0
    // when they refused (with error -911 and a text for a bad argument).
    virtual int ReceivedMessage_SetTarget(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                          std::string& sDescription, InsteonCommand*& pCommand,
                                          InsteonNode_JobCallBack*& pCallBack);
    virtual int ReceivedMessage_SetLoadLevelTarget(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                                   std::string& sDescription, InsteonCommand*& pCommand,
                                                   InsteonNode_JobCallBack*& pCallBack);
    virtual int ReceivedMessage_ToggleState(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                            std::string& sDescription, InsteonCommand*& pCommand,
                                            InsteonNode_JobCallBack*& pCallBack);
    virtual int ReceivedMessage_SetHvacFanMode(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                               std::string& sDescription, InsteonCommand*& pCommand,
                                               InsteonNode_JobCallBack*& pCallBack);
    virtual int ReceivedMessage_SetHvacMode(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                            std::string& sDescription, InsteonCommand*& pCommand,
                                            InsteonNode_JobCallBack*& pCallBack);
    virtual int ReceivedMessage_SetHvacSetPoint(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                                std::string& sDescription, InsteonCommand*& pCommand,
                                                InsteonNode_JobCallBack*& pCallBack);
    virtual int ReceivedMessage_SetArmed(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                         std::string& sDescription, InsteonCommand*& pCommand,
                                         InsteonNode_JobCallBack*& pCallBack);
    // HaDevice1 "Remove" (pAction may be null on a purge): asks the modem to drop the device's
    // link (unless it is an X10 device) and on success deletes the device; 0 when the modem
    // refused ("Node does not exist" into pAction when there is one).
    virtual int ReceivedMessage_Remove(UPnPActionWrapper* pAction);
    // HaDevice1 "Poll": queues a forced poll (priority 20) and answers its job id.
    virtual int ReceivedMessage_Poll(UPnPActionWrapper* pAction);
    // HaDevice1 "Reconfigure": clears the node's data and configures it again, urgently.
    virtual int ReceivedMessage_Reconfigure(UPnPActionWrapper* pAction);

    // The X10 code of an X10 device from its altid (house letter A-P, unit 1-16): the house's
    // four-bit code shifted left by 4, plus the unit's unless bHouseOnly; 0 for a bad altid.
    static int GetX10Code(Device_Basic* pDevice, bool bHouseOnly);
    // An action on an X10 device: Remove deletes it; SetTarget and SetLoadLevelTarget set its
    // variables at once and queue the address and function frames (0x63). False when unhandled.
    static bool ReceivedX10Message(InsteonJobHandler* pHandler, Device_Basic* pDevice, UPnPActionWrapper* pAction);

    // ---- Link database ----

    // Reads the device's link database into the cache (new addresses only); returns 1.
    virtual int ReadALDB();
    // Writes one record linking pOther (null: the modem) as controller or responder of cGroup;
    // true when the device confirmed the write.
    bool SetALDB(InsteonNode* pOther, bool bController, uint8_t cGroup, uint8_t cData1, uint8_t cData2,
                 uint8_t cData3);
    // Configuration stages: 0 failed, 1 done.
    int config_ConfirmAldb(INJob_ConfigureNode* pJob, std::list<INJob_Base*>& listPending, int& iStage, bool bFailed);
    int config_ProgramScenes(INJob_ConfigureNode* pJob, std::list<INJob_Base*>& listPending, int& iStage,
                             bool bFailed);
    // The record address SetALDB writes for (pOther, cGroup) and the cached record found there
    // (null for a new one). The caller holds "Variable".
    int ChooseRecordAddress(InsteonNode* pOther, uint8_t cGroup, ALDB_Record** ppRecord);

    // ---- Incoming messages ----

    // An incoming standard or extended message from this node; non-zero when handled. A message
    // that was not parsed completely is logged and ignored.
    virtual int HandlePollUpdate(InsteonFrame* pFrame);
    virtual int HandleApplicationUpdate() { return 1; }
    // A set-button broadcast: category and subcategory from the to-address.
    virtual int HandlePollUpdate_ProductInfo(IN_IncomingMessage* pMessage);
    // ON (0x11) of a switch or dimmer: Status and LoadLevelStatus.
    virtual int HandlePollUpdate_On(IN_IncomingMessage* pMessage);
    virtual int HandlePollUpdate_ThermostatControl(IN_IncomingMessage* pMessage) { return 1; }
    // ON/OFF of a sensor: SecuritySensor1 Tripped.
    virtual int HandlePollUpdate_Tripped(IN_IncomingMessage* pMessage);
    // ON/OFF of a scene controller: the button number into sl_SceneActivated/sl_SceneDeactivated.
    virtual int HandlePollUpdate_SceneControllerOnOff(IN_IncomingMessage* pMessage);
    // The reply to a light-status poll (pSent's command) and to a thermostat poll.
    virtual int HandlePollUpdate_LightStatus(InsteonCommand* pSent, IN_IncomingMessage* pReply);
    virtual int HandlePollUpdate_ThermostatReply(InsteonCommand* pSent, IN_IncomingMessage* pReply);

    // ---- Jobs ----

    // The end of a send job: on success each variable-setting step of the chain sets its
    // variable; on failure nothing is set. True when every step could run.
    virtual bool JobCallBack(nsJobHandler::Job* pJob, bool bSuccess, InsteonNode_JobCallBack* pCallBack);
    // The end of a configuration: the device becomes configured and gets LastUpdate (and
    // FirstConfigured) when it has none.
    virtual void NodeConfigured(bool bComplete);
    virtual bool IsRemoteControl() { return false; }
    // Keeps a command whose send failed (takes pCommand); purge mode 1 drops older ones with the
    // same two command bytes.
    virtual void QueueFailedCommand(InsteonCommand* pCommand);
    // Queues a send job for every kept command and empties the list.
    virtual void SendFailedCommands();
    // Appends the commands that poll the device (the parts' first); the caller owns them.
    virtual void AddPollingCommand(InsteonNodeCommandList& listCommand);

    // ---- Texts ----

    // One line at level 5: <Event Description=... Time=... Node=... NodeType=...
    // NodeDescription=... name="value".../>.
    virtual void LogEvent(const char* sDescription, const std::vector<std::pair<std::string, std::string>>& pairs);
    virtual std::string GetClassName() { return "InsteonNode"; }
    // "Node <hex id>", then " Device <number>" with a device.
    virtual std::string ToString();

    // The device's model device, or null.
    Device_Basic* DeviceBasic();
    std::string DeviceName();
    // Switches on or off: command 0x11 0xFF / 0x11 0x00, Target at once in sService, Status on
    // success.
    int SetTargetValue(const char* sService, bool bOn, std::string& sDescription, InsteonCommand*& pCommand,
                       InsteonNode_JobCallBack*& pCallBack);
    time_t m_tLastPolled_get() const { return m_tLastPolled; }

    static const int kPollHistorySize = 50;

    InsteonJobHandler* m_pInsteonJobHandler = nullptr;  // not owned
    InsteonNode* m_pParentNode = nullptr;    // the multi-part node of a part node; not owned
    int m_iNodeID = 0;  // the 24-bit Insteon address, first address byte in bits 16-23
    uint8_t m_cCategory = 255;               // 255 until learned
    uint8_t m_cSubCategory = 255;
    uint8_t m_cEmbeddedIndex = 0;            // 1 scene-controller part, 2 load part, else 0
    signed char m_cAutoConfigure = -1;       // HaDevice1 AutoConfigure; -1 unset
    signed char m_cLastLevel = -1;           // last brightness in percent seen; -1 none
    const char* m_sDeviceType = "";          // constants of the factory; not owned
    const char* m_sDeviceFile = "";
    const char* m_sDescription = nullptr;
    time_t m_tLastPolled = 0;                // last poll; 0 never
    time_t m_tLastConfigAttempt = 0;         // when a message last started a configuration
    uint8_t m_cPollHistory[kPollHistorySize] = {};  // newest first: 1 answered, 2 wrong node, 3 no reply
    uint8_t m_cPollHistoryCount = 0;         // stops at 49
    bool m_bLastContactFailed = false;
    bool m_bPollBypass = false;              // the node offered nothing to poll: the poll loop skips it
    bool m_bReverseOnOff = false;            // HaDevice1 ReverseOnOff is 1
    bool m_bALDBRead = false;                // ReadALDB has run
    std::vector<std::unique_ptr<ALDB_Record>> m_vectALDB;  // link records in the order learned
    std::vector<Event_Entry*> m_vectSceneTriggers;         // sl_SceneActivated criteria; not owned
    int m_iPollFrequency = -1;               // seconds between polls; -1 the network's, 0 never
    time_t m_tLastProductReload = 0;         // last reload asked for by a category change
    std::list<std::pair<InsteonNode*, InsteonCommand*>> m_listFailedCommands;  // commands owned
    std::map<uint8_t, InsteonNode*> m_mapEmbedded;  // 0 scene-controller part, 1 load part
    Device_Hubrix* m_pDevice_Hubrix = nullptr;  // not owned; null while there is no device
};

// A device that shows itself as two devices: the parts (owned) carry the same id.
class InsteonMultiEmbedded : public InsteonNode
{
public:
    InsteonMultiEmbedded(InsteonJobHandler* pHandler, Device_Hubrix* pDevice, const char* sDeviceType,
                         const char* sDeviceFile, const char* sDescription, int iNodeID, uint8_t cCategory,
                         uint8_t cSubCategory, InsteonNode* pParent);
    // Deletes the parts first.
    ~InsteonMultiEmbedded() override;
    std::string GetClassName() override { return "InsteonMultiEmbedded"; }
    // Offers the message to the parts in key order; the first that takes it ends the offer.
    int HandlePollUpdate(InsteonFrame* pFrame) override;
};
}  // namespace HX

#endif
