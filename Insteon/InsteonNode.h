// HX::InsteonNode: a node of the Insteon network, bound to its device's HX::Device_Hubrix.
//
// Built so far: the contact state (CommFailure and the network's LastError), the end of a send
// job (its callback chain), the failed-command list, the removal used by a purging device
// deletion, the link-database read of the "readaldb" request, the incoming-message entry and the
// fields the poll loop reads.
#ifndef INSTEON_INSTEONNODE_H
#define INSTEON_INSTEONNODE_H

#include <time.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Device_Basic;
class Device_Hubrix;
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
    InsteonNode() = default;
    InsteonNode(InsteonJobHandler* pHandler, int iNodeID, Device_Hubrix* pDevice);
    // Deletes the kept failed commands and clears the device's pointer back to the node.
    virtual ~InsteonNode();

    InsteonNode(const InsteonNode&) = delete;
    InsteonNode& operator=(const InsteonNode&) = delete;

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

    // The X10 code of an X10 device from its altid (house letter A-P, unit 1-16): the house's
    // four-bit code shifted left by 4, plus the unit's unless bHouseOnly; 0 for a bad altid.
    static int GetX10Code(Device_Basic* pDevice, bool bHouseOnly);
    // An action on an X10 device: Remove deletes it; SetTarget and SetLoadLevelTarget set its
    // variables at once and queue the address and function frames (0x63). False when unhandled.
    static bool ReceivedX10Message(InsteonJobHandler* pHandler, Device_Basic* pDevice, UPnPActionWrapper* pAction);

    // HaDevice1 "Remove" (pAction may be null on a purge): asks the modem to drop the device's
    // link and on success deletes the device; false when the modem refused (the error goes into
    // pAction when there is one).
    virtual bool ReceivedMessage_Remove(UPnPActionWrapper* pAction);

    // Reads the node's link database from the modem.
    virtual void ReadALDB();

    // An incoming standard or extended message from this node; non-zero when handled. A message
    // that was not parsed completely is logged and ignored.
    virtual int HandlePollUpdate(InsteonFrame* pFrame);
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

    // The end of a send job: on success each variable-setting step of the chain sets its
    // variable on the device; on failure nothing is set. True when every step could run.
    virtual bool JobCallBack(nsJobHandler::Job* pJob, bool bSuccess, InsteonNode_JobCallBack* pCallBack);
    // Keeps a copy of a command whose send failed (takes pCommand) for a later resend.
    virtual void QueueFailedCommand(InsteonCommand* pCommand);
    virtual std::string GetClassName() { return "InsteonNode"; }

    // Only a change, and only with a device: HaDevice1 CommFailure "1"/"0" and the network's
    // LastError "Node <id> failed".
    void m_bLastContactFailed_set(bool bFailed);

    // One line for the log: the description, then name="value" for each pair.
    virtual void LogEvent(const char* sDescription, const std::vector<std::pair<std::string, std::string>>& pairs);

    // The device's model device, or null.
    Device_Basic* DeviceBasic();
    std::string DeviceName();
    // Switches on or off: command 0x11 0xFF / 0x11 0x00, Target at once in sService, Status on
    // success.
    int SetTargetValue(const char* sService, bool bOn, std::string& sDescription, InsteonCommand*& pCommand,
                       InsteonNode_JobCallBack*& pCallBack);
    int DeviceNumber();
    // A variable of the device ("" and *pbPresent false without it or without a device).
    std::string Var(const char* sService, const char* sVariable, bool* pbPresent = nullptr);
    // Sets a variable of the device; nothing without a device.
    void SetVar(const char* sService, const char* sVariable, const std::string& sValue);

    time_t m_tLastPolled_get() const { return m_tLastPolled; }

    InsteonJobHandler* m_pInsteonJobHandler = nullptr;  // not owned
    int m_iNodeID = 0;  // the 24-bit Insteon address, first address byte in bits 16-23
    time_t m_tLastPolled = 0;          // last poll; 0 never
    bool m_bLastContactFailed = false;
    bool m_bPollBypass = false;        // the node offered nothing to poll: the poll loop skips it
    int m_iPollFrequency = -1;         // seconds between polls; -1 the network's, 0 never
    unsigned char m_cCategory = 255;        // 255 until learned
    unsigned char m_cSubCategory = 255;
    signed char m_cLastLevel = -1;          // last brightness in percent seen; -1 none
    bool m_bReverseOnOff = false;           // HaDevice1 ReverseOnOff is 1
    time_t m_tLastProductReload = 0;        // last reload asked for by a category change
    std::list<std::pair<InsteonNode*, InsteonCommand*>> m_listFailedCommands;  // commands owned
    Device_Hubrix* m_pDevice_Hubrix = nullptr;  // not owned; null while there is no device
};
}  // namespace HX

#endif
