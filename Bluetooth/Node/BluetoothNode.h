// HX::BluetoothNode: one Bluetooth LE peripheral, bound to a child device of the Bluetooth network
// device, with its GATT services and characteristics, its identity texts, its link and its live
// commands.
//
// The discovered services and characteristics are kept in the device's "ServiceList" and
// "CharacteristicList" so that a restart brings them back without a new discovery.
#ifndef BLUETOOTH_BLUETOOTHNODE_H
#define BLUETOOTH_BLUETOOTHNODE_H

#include <glib.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Devices/Device_Basic.h"
#include "gattrib.h"
#include "uuid.h"
#include "kolder_pthread_mutex_t.h"

namespace HX
{
class Bluetooth;
class BluetoothJobHandler;
class BluetoothCommand;
class BluetoothService;
class BluetoothCharacteristic;
class BLEJob_Base;
class Device_Hubrix;
class NetworkHost;
class Event;
class Scene_Entry;
class UPnPActionWrapper;
class BluetoothNode;

// Told when a node's link comes up (true) or drops (false); belongs to whoever inserted it.
struct BluetoothConnectCallbackPair
{
    bool (*m_pFunction)(BluetoothNode* pNode, bool bConnected, void* pData);
    void* m_pData;
};

// The follow-up action of a Bluetooth job, run by the node when the job ends; owns its chain.
class BluetoothNode_JobCallBack
{
public:
    enum CallBackType
    {
        cbt_UpdateVariableState = 0,
        cbt_TimeParm = 1,
        cbt_PollNode = 2,
    };

    BluetoothNode_JobCallBack(CallBackType eType, int iParm1, int iParm2, const std::string& sParm1,
                              const std::string& sParm2, const std::string& sParm3)
        : m_eType(eType), iParm1(iParm1), iParm2(iParm2), sParm1(sParm1), sParm2(sParm2), sParm3(sParm3)
    {
    }
    ~BluetoothNode_JobCallBack() { delete m_pNext; }
    BluetoothNode_JobCallBack(const BluetoothNode_JobCallBack&) = delete;
    BluetoothNode_JobCallBack& operator=(const BluetoothNode_JobCallBack&) = delete;

    CallBackType m_eType;
    int iParm1;
    int iParm2;
    std::string sParm1;
    std::string sParm2;
    std::string sParm3;
    BluetoothNode_JobCallBack* m_pNext = nullptr;  // owned
};

class BluetoothNode
{
public:
    // The steps of the configuration job.
    enum BLEConfigStep
    {
        bleConfigStepInit = 0,
        bleConfigStepConnect = 1,
        bleConfigStepGetPrimaryServices = 2,
        bleConfigStepGetIncludedServices = 3,
        bleConfigStepGetCharacteristics = 4,
        bleConfigStepPoll = 8,
        bleConfigStepCustomConfig = 9,
    };

    typedef std::vector<std::pair<BluetoothNode*, BluetoothCommand*>> CommandList;

    // The node of an existing device; its address is the device's altid.
    BluetoothNode(Bluetooth* pBluetooth, Device_Hubrix* pDevice_Hubrix);
    // The node of sAddress; with bLookUp bound to the device with that MAC, or to a new one.
    BluetoothNode(Bluetooth* pBluetooth, std::string sAddress, bool bLookUp);
    // Finishes the live commands with false, then deletes the services it owns. The owner
    // disconnects the node first.
    virtual ~BluetoothNode();
    BluetoothNode(const BluetoothNode&) = delete;
    BluetoothNode& operator=(const BluetoothNode&) = delete;

    // Binds to pDevice when it belongs to the Bluetooth network (and loads from it), else makes a
    // device when bCreate.
    void init(Bluetooth* pBluetooth, Device_Basic* pDevice, bool bCreate);
    // Makes the node's device as a child of the network device; false when it has one already or
    // none could be made.
    bool CreateDeviceBasic();
    // Reads the node's state from its device; false without one.
    bool LoadFromDevice();

    // ---- Variables of the node's device (writes are dropped without a device) ----
    void SetVariable(const char* sService, const char* sName, const char* sValue, bool bSilent);
    const char* GetVariable(const char* sService, const char* sName, bool bEmpty);
    int GetVariable_int(const char* sService, const char* sName, int iDefault);
    int m_iDeviceNum_get();
    Device_Basic* m_pDeviceBasic_get();
    // The engine's face through the node's network; null without a network or an engine.
    NetworkHost* Engine();

    // ---- Identity texts: each acts only when the text changes ----
    void m_sSystemID_set(const std::string& sValue, bool bSave);
    void m_sSoftwareRevision_set(const std::string& sValue, bool bSave);
    void m_sFirmwareRevision_set(const std::string& sValue, bool bSave);
    void m_sHardwareRevision_set(const std::string& sValue, bool bSave);
    void m_sSerialNumber_set(const std::string& sValue, bool bSave);
    void m_sDeviceName_set(const std::string& sValue, bool bForce, bool bSave);
    // Both return the PnP id after a change (the device type is looked up again), else the old one.
    int m_sModelNumber_set(const std::string& sValue, bool bSave);
    int m_sManufacturer_set(const std::string& sValue, bool bSave);

    void m_bPrimaryServicesComplete_set(bool bValue);
    void m_eConfigured_set(Device_Basic::enumConfigured eState, const char* sReason);
    void m_tLastConfigAttempt_set(time_t tValue, bool bSave);
    void m_bLastContactFailed_set(bool bFailed, const char* sReason, bool bForce);
    bool m_bLastContactFailed_get();
    void m_iPollFreq_set(int iSeconds);
    void m_tLastPolled_set(time_t tValue, bool bSave);

    // ---- Lists for the jobs (under "Variable"; the output is cleared first) ----
    void m_vSupportedServices_get(std::vector<BluetoothService*>& vectServices);
    void GetPrimaryServices(std::set<std::string>& setUUIDs);
    void GetPollableCharacteristics(std::vector<BluetoothCharacteristic*>& vectCharacteristics);
    // These two take the job handler's mutex before "Variable": the handlers build commands.
    void GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands);
    void GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs);

    // ---- Lookups (callers hold the job handler's mutex) ----
    BluetoothService* FindServiceByHandler(unsigned short iHandle);
    BluetoothCharacteristic* FindCharacteristicByHandler(unsigned short iHandle);

    // ---- Persistence ----
    void SaveServices();
    void SaveCharacteristics();
    // Replaces the services (and their characteristics) with those of the variables; a malformed
    // entry is skipped with a warning.
    void LoadServices();
    void LoadCharacteristics();
    // The matching Bluetooth device type's PK_KitDevice (0 for none); with bSave also on the device.
    int FindPnPId(bool bSave);

    // ---- Actions ----
    virtual void ReceiveMessage(UPnPActionWrapper* pAction, CommandList& listCommands, std::string& sJobName,
                                Event* pEvent, Scene_Entry* pScene_Entry);
    void ReceivedMessage_Poll(UPnPActionWrapper* pAction);
    void ReceivedMessage_Reconfigure(UPnPActionWrapper* pAction);
    // Deletes the node's device (also on a purging device deletion, where pAction is null) and asks
    // the job handler to quit after its job. True when a device was deleted.
    bool ReceivedMessage_Remove(UPnPActionWrapper* pAction);
    void InvalidAction(UPnPActionWrapper* pAction);
    // Runs a finished job's follow-up chain; false when a time check could not be recorded.
    bool JobCallBack(BLEJob_Base* pJob, bool bSuccess, BluetoothNode_JobCallBack* pCallBack);

    // ---- Link and command table ----
    // Starts a link (registering pCallback, which is told of the next change); true when it is up
    // or under way. A connected node only registers the callback.
    bool Connect(BluetoothConnectCallbackPair* pCallback);
    // Drops the link of a connected node and tells every registered callback false (with the job
    // handler's mutex dropped around each call), then forgets them.
    void Disconect();
    // False for a null pair.
    bool InsertConnectCallback(BluetoothConnectCallbackPair* pCallback);
    // True when the pair was registered.
    bool RemoveConnectCallback(BluetoothConnectCallbackPair* pCallback);
    // Adds the command or changes its waiting mark; true when it was not there before.
    bool InsertCommand(BluetoothCommand* pCommand, bool bWaiting);
    bool RemoveCommand(BluetoothCommand* pCommand);
    // True when the node has the command; bWaiting gets its mark.
    bool ExistCommand(BluetoothCommand* pCommand, bool& bWaiting);
    // Finishes every waiting command with false and cancels the requests under way on the link.
    bool CancelCommands();
    // The library's connect-done callback: finds the node by channel (a channel no longer known is
    // ignored) and brings the link up or, on an error, leaves no trace of the attempt.
    static void ConnectCallback(GIOChannel* pChannel, GError* pError, void* pData);
    // The hang-up watch of a link (pNode the node); always false (the watch ends).
    static gboolean ChannelWatcher(GIOChannel* pChannel, GIOCondition eCondition, void* pNode);

    // ---- GATT operations: false when the request could not be started ----
    bool GetPrimaryServices(BluetoothCommand* pCommand);
    bool FindServices(BluetoothCommand* pCommand);
    bool CharacteristicsDiscovery(BluetoothCommand* pCommand);
    bool CharacteristicsDescriptorsDiscovery(BluetoothCommand* pCommand);
    bool CharacteristicReadByHandler(BluetoothCommand* pCommand);
    bool CharacteristicReadByUUID(BluetoothCommand* pCommand);
    bool CharacteristicWriteRequest(BluetoothCommand* pCommand);
    bool CharacteristicWriteCommand(BluetoothCommand* pCommand);

    // The result data of a read by handle: the value, valid during the command's callback only.
    struct ReadResult
    {
        unsigned char* m_pData;
        unsigned int m_iLength;
    };

    // ---- Answers, on the GLib loop thread (pData is a record of node and command) ----
    static void PrimaryServicesAllCallback(guint8 iStatus, GSList* pList, void* pData);
    static void PrimaryServicesByUUIDCallback(guint8 iStatus, GSList* pList, void* pData);
    static void FindServicesCallback(guint8 iStatus, GSList* pList, void* pData);
    static void CharacteristicCallback(guint8 iStatus, GSList* pList, void* pData);
    static void CharacteristicDescriptorsCallback(guint8 iStatus, GSList* pList, void* pData);
    static void CharacteristicReadCallback(guint8 iStatus, const guint8* pPdu, guint16 iLength, gpointer pData);
    static void CharacteristicReadByUUIDCallback(guint8 iStatus, const guint8* pPdu, guint16 iLength, gpointer pData);
    static void CharacteristicWriteRequestCallback(guint8 iStatus, const guint8* pPdu, guint16 iLength,
                                                   gpointer pData);
    // Notifications and indications of the link (pNode the node); an indication is confirmed
    // before its value goes anywhere.
    static void EventsHandler(const guint8* pPdu, guint16 iLength, gpointer pNode);

    // ---- Storing results, under the job handler's mutex; each true ----
    bool HandlePrimaryServices(GSList* pList);
    bool HandlePrimaryUUIDServices(bt_uuid_t uuid, GSList* pList);
    bool HandleIncludedServices(GSList* pList);
    bool HandleCharacteristics(GSList* pList);
    bool HandleCharacteristicDescriptors(GSList* pList);
    // The characteristic that holds iHandle takes the value (the caller keeps the data).
    bool HandleRead(unsigned short iHandle, const unsigned char* pData, unsigned int iSize);
    // A notification (0x1B) or indication (0x1D): to the characteristic, then to the node's jobs
    // that take notifications, in list order, until one takes it. False for another opcode.
    bool HandleNotification(unsigned char iOpcode, unsigned short iHandle, unsigned char* pData, unsigned int iSize);

    // The mutex that guards the node's commands and discovery results: the Bluetooth job
    // handler's, or the node's own when it has no handler.
    kolder_pthread_mutex_t* JobMutex();

    GIOChannel* m_pChannel = nullptr;
    GError* m_pConnectError = nullptr;
    GAttrib* m_pAttrib = nullptr;
    bool m_bConnected = false;
    bool m_bConnecting = false;
    std::string m_sAddress;
    int m_iPollFreq = 60;
    time_t m_tLastPolled = 0;
    time_t m_tLastConfigAttempt = 0;
    std::string m_sManufacturer = "Unknown";
    std::string m_sModelNumber = "Unknown";
    std::string m_sSerialNumber;
    std::string m_sHardwareRevision;
    std::string m_sFirmwareRevision;
    std::string m_sSoftwareRevision;
    std::string m_sSystemID;
    std::string m_sDeviceName;
    int m_iPnPId = 0;
    Device_Basic::enumConfigured m_eConfigured = Device_Basic::CONFIGURED_NO;
    bool m_bPrimaryServicesComplete = false;
    // Set by an expected-response function (under the job handler's mutex) when the device's
    // answer says it refused the command; the send job clears it before each call.
    bool m_bAnswerRefused = false;
    Bluetooth* m_pBluetooth = nullptr;                    // not owned
    BluetoothJobHandler* m_pBluetoothJobHandler = nullptr;  // not owned
    Device_Hubrix* m_pDevice_Hubrix = nullptr;            // not owned; null without a device
    std::map<BluetoothCommand*, bool> m_mapCommands;      // live commands -> waiting
    std::set<BluetoothConnectCallbackPair*> m_setConnectCallbacks;  // not owned
    std::map<std::string, BluetoothService*> m_mapServices;         // owned, by upper-case UUID
    guint m_iChannelWatch = 0;  // the hang-up watch of m_pChannel, 0 when none

    // Only one link is being started at a time, and the connect-done callback finds its node here.
    // Taken after the job handler's mutex, never before it.
    static kolder_pthread_mutex_t m_ConnectMutex;
    static std::map<GIOChannel*, BluetoothNode*> m_mapChannelNodeMap;  // under m_ConnectMutex

    static const char* const s_sServiceId;  // kBluetoothDevice

private:
    // Takes the link down: channel unregistered, shut down and released, watch removed.
    void DropChannel();
    // Checks that an operation may start on this node; logs its refusal.
    bool CanStart(BluetoothCommand* pCommand, const char* sOperation);
    // The link is gone (or never came): state cleared, channel dropped, every registered callback
    // told false with the job handler's mutex dropped around each call, then forgotten.
    void LinkDown();
    // Frees the answer records of pCommand's requests (of every command of the node for null): an
    // answer that still comes for one of them is dropped.
    void ForgetRequests(BluetoothCommand* pCommand);
    // Deletes the services after everything the node holds that points at them.
    void ClearServices();

    kolder_pthread_mutex_t m_mutexOwn{"BluetoothNode", false};
};
}  // namespace HX

#endif
