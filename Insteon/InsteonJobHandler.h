// HX::InsteonJobHandler: the Insteon network manager.
//
// Its thread finds and opens the modem's serial port (the stored "ComPort", a serial-port device
// named by "IODevice", or a search of the USB-serial ports), checks that the modem answers, then
// runs the Insteon jobs one at a time, lowest priority value first. It owns the serial link and
// the nodes, mirrors the network's status into the network device's variables, and receives the
// engine alarms 81 to 91: the poll loop, received frames, and the configuration cycle.
//
// Locking: the job mutex (the base's recursive m_ThreadMutex) guards the job list and the
// replacement of m_pInsteonSerial; the engine's "Variable" guards the node maps and the start-up
// tasks. The job mutex is always taken before "Variable", and no serial send runs under
// "Variable".
#ifndef INSTEON_INSTEONJOBHANDLER_H
#define INSTEON_INSTEONJOBHANDLER_H

#include <stdint.h>
#include <time.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AlarmEvent.h"
#include "JobHandler.h"
#include "Insteon/InsteonServiceIds.h"

namespace HX
{
class AlarmManager;
}  // namespace HX
class KolderLock;
namespace HX
{
class NetworkHost;
class Device_Basic;
class Device_Hubrix;
class IN_AllLinkRecordResponse;
class IN_IncomingX10Message;
class Insteon;
class InsteonCommand;
class InsteonFrame;
class InsteonNode;
class InsteonSerial;
class INJob_SendData;

// The published X10 encoding of the 4-bit house and unit codes, indexed by the code.
extern const char cX10HouseCode[17];
extern const unsigned char cX10UnitCode[16];
// Letter A..P to the 4-bit house code.
extern const unsigned char cX10HouseEnc[16];

class InsteonJobHandler : public nsJobHandler::JobHandler, public AlarmEvent
{
public:
    enum InsteonStatus
    {
        is_OK = 1,
        is_Resetting = 2,
        is_WaitingForJob = 3,
        is_NoPLM = 4,
        is_Configuring = 5,
        is_Failure = 6
    };
    enum AlarmType
    {
        ALARM_POLL_LOOP = 81,
        ALARM_RECEIVED_FRAME = 82,
        ALARM_REPORT_CHILD_DEVICES = 83,
        ALARM_SET_DEVICE_STATUS = 85,
        ALARM_RECONFIGURE_NODES = 87,
        ALARM_NETWORK_UPDATE = 89,
        ALARM_SEND_FRAME = 90,
        ALARM_ABORT_JOB = 91,
        ALARM_RETRY_GET_NODES = 92
    };

    // The handler of the network object pInsteon (not owned; may be null in tests, then there is
    // no engine and no network device). Reads the network device's settings and sets the first
    // status and start-up task.
    explicit InsteonJobHandler(Insteon* pInsteon);
    // Stops the thread, aborts the jobs (up to 5 s), deletes the link and the nodes.
    ~InsteonJobHandler() override;

    // The thread: port choice, connection, poll settings, then the job loop.
    void Run() override;
    void m_bQuit_set(bool bQuit, const char* sReason) override;
    // Queues the job unless the handler quits (then the caller keeps it); false when not queued.
    bool AddJob(nsJobHandler::Job* pJob, bool bFirst = false, bool bForceEvenIfQuiting = false) override;
    void QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason) override;
    // Alarms 81 to 91 on the engine's alarm thread; the handler owns pData from then on.
    void AlarmCallback(int iType, void* pData) override;

    // Sends "cisv" (get modem info) over pLink; true when the modem answered.
    bool ConnectionIsValid(InsteonSerial* pLink);
    // The free USB-serial ports with the modem's identifiers, separated by commas.
    std::string FindAlternatePorts();
    void ClearComPort();

    // Stores the status and mirrors it into "NetStatusID" and "NetStatusText".
    virtual void m_eInsteonStatus_set(int iStatus);
    std::string m_eInsteonStatus_string();
    // Sets the network's start-up task line (when the engine keeps one for the network device).
    void SetStartupTask(const char* sText, int iStatus, int iExtra = 0);

    // The network device's variables. GetVariable gives "" for a missing variable and tells
    // through pbPresent whether it was there.
    std::string GetVariable(const char* sServiceId, const char* sVariable, bool* pbPresent = nullptr);
    int GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault);
    void SetVariable(const char* sServiceId, const char* sVariable, const char* sValue);
    AlarmManager* m_pAlarmManager_get();
    // The engine's face; null without an engine (tests). The base keeps the engine itself, so the
    // two never disagree.
    NetworkHost* Host() const;
    // The network device; null without one.
    Device_Basic* NetworkDevice();

    // Sends pFrame and deletes it.
    void SendFrame(InsteonFrame* pFrame);
    void SendDataAbort();

    // Received frames (on the link's receive thread): passed on as alarm 82. The handler owns
    // pFrame and deletes it exactly once, also when it quits.
    virtual void ReceivedFrame(InsteonFrame* pFrame);
    // Alarm 82: the waiting jobs first, then the node or the X10 handling.
    void DoReceivedFrame(InsteonFrame* pFrame);
    void ReceivedX10Message(IN_IncomingX10Message* pMessage);
    // Alarm 81: queues a poll of the most overdue node and re-arms itself.
    void ServicePollLoop();
    // Aborts queued sends of the same command to the same node (purge mode 1).
    void PurgeSendData(InsteonCommand* pCommand, InsteonNode* pNode, INJob_SendData* pNewJob);
    // The link dropped an incomplete message; nothing to do.
    virtual void FailedToReceiveFrame();
    // The link's port ended under it (called on the link's receive thread): after a pause of up
    // to 500 ms, "LastError", the status "no modem" and the start-up task "No INSTEON", then the
    // engine's reload "INSTEON removed"; true. When bLinkStopping (the link is being stopped) is
    // set, or the handler or the engine stops, by then (the pause ends as soon as it is), the port
    // ended with the stop: only the status and the task, no "LastError", no reload; false.
    bool PortDied(const std::atomic<bool>& bLinkStopping);
    void NetworkUpdate() {}

    // The node with this Insteon id, or null. Takes "Variable".
    InsteonNode* m_mapInsteonNode_ByID_Find(int iNodeID);
    // The node roster after a read of the modem's link database: the old nodes go, one node per id
    // of the records (category from its device's "Capabilities"), the modem's own node hidden,
    // scene assignments added, the others asked to configure; alarm 85 follows in 2 s.
    bool UpdateNodes();
    // Hands each sl_SceneActivated criterion of a scene controller's triggers to its node.
    void AddSceneAssignments();
    // Alarm 85: configuring while node jobs run, else OK, the child report and alarm 87 in 300 s.
    void SetDeviceStatus();
    // Alarm 87: configures the nodes that are not configured; again in 6 h when any was.
    void ReConfigureNodes();
    // A link-database walk that did not end as the modem ends one: the network shows the failure
    // (status 6, a failed start-up task, "LastError") and the walk is queued again after a pause
    // that doubles with each failure in a row (alarm 92).
    void GetNodesFailed();
    // A complete walk after failed ones: the failure is over and the network configures again.
    void GetNodesSucceeded();
    // Alarm 92: a new walk of the link database.
    void RetryGetNodes();
    // Seconds before the walk is asked again after this many failures in a row.
    static int GetNodesRetrySeconds(int iFailures);
    // Alarm 83: the nodes' devices synchronised with the network device's children.
    void CheckReportChildDevices();
    void ReportChildDevices_Delayed();
    // Empties both node maps. The nodes are retired, not deleted (they go with the handler): a
    // frame in the alarm queue, an action or a job may still point at one. Queued jobs of nodes
    // are aborted. Takes the job mutex, then "Variable".
    void m_mapInsteonNode_Clear();
    // The modem's link records read so far are dropped.
    void m_hxc_IN_AllLinkRecordResponse_Clear();
    // The node of iNodeID leaves the roster when its device goes: retired like the nodes of a
    // rebuild and detached from its devices, so that the next child report (the one due after
    // start-up, say) does not make the device again and reload. With bLinkDropped the modem no
    // longer holds the id, and its records leave the copy of the link database too (a new link of
    // the id is then written again). Takes "Variable" only, so any caller may hold the job mutexes.
    void ForgetNode(int iNodeID, bool bLinkDropped);
    // A device just linked by its set button (pDevice, made for it) gets its node in the roster,
    // as a walk would give it: the child report then keeps the device instead of deleting it and
    // reloading, and its actions reach it. Configured at the next start, like every node. Takes
    // "Variable" only.
    void AddLinkedNode(int iNodeID, Device_Basic* pDevice, uint8_t cCategory, uint8_t cSubCategory);
    // pNode when it is in the current roster; for a retired node the current node of its id (or
    // null). Takes "Variable".
    InsteonNode* CurrentNode(InsteonNode* pNode);
    // The first child of pParent with a run-time record whose altid is sAltID; with bSkipEmbedded
    // embedded children are passed over. Null when none. The caller holds "Variable".
    Device_Hubrix* GetDeviceForNode(Device_Hubrix* pParent, const char* sAltID, bool bSkipEmbedded);
    // Makes sure the modem holds a responder link for pNode's id (or iNodeID without a node): a
    // record already read from the modem is enough, else 0x6F 41 A2 01 <id> 00 00 00 is sent.
    // True when the link is there or the modem acknowledged it.
    bool SetALDB(InsteonNode* pNode, int iNodeID);
    // Sends the modem's "manage all-link record" (0x6F) for iNodeID, group 1, data 0: cControl
    // says what to do with the record (0x41 add a responder, 0x80 delete), cFlags its flags. True
    // when the modem acknowledged it; *piResult gets the link's send result and *ppResponse the
    // address the modem's reply had (null when none came), for a log line only: the reply is gone
    // by the time the caller sees it.
    bool ManageModemLink(const char* sName, unsigned char cControl, unsigned char cFlags, int iNodeID,
                         int* piResult = nullptr, const void** ppResponse = nullptr);
    // The engine's "Variable" for the caller's scope; none without a handler or an engine (tests).
    static std::unique_ptr<KolderLock> LockVariable(InsteonJobHandler* pHandler);

    // The variables of nodes that have no device yet, kept until the device exists. Each takes
    // "Variable". GetVariable_tmp gives "" and *pbPresent false for a missing one.
    std::string GetVariable_tmp(InsteonNode* pNode, const char* sServiceId, const char* sVariable,
                                bool* pbPresent = nullptr);
    int GetVariable_int_tmp(InsteonNode* pNode, const char* sServiceId, const char* sVariable, int iDefault);
    void SetVariable_tmp(InsteonNode* pNode, const char* sServiceId, const char* sVariable, const std::string& sValue);
    // (service id, variable, value) of every temporary variable of iNodeID, in the order created.
    std::vector<std::array<std::string, 3>> Variables_tmp(int iNodeID);

    bool m_bReloadAfterChildDevice = false;
    bool m_bChildDevicesReported = false;
    InsteonSerial* m_pInsteonSerial = nullptr;        // owned; replaced under the job mutex
    Insteon* m_pInsteon;                               // not owned
    std::atomic<time_t> m_tLastFrameSent{0};           // last send of a frame that is not a poll
    int m_iPollDelayInitial = 20;
    int m_iPollDelayDeadTime = 10;
    int m_iPollMinDelay = 10;
    int m_iPollFrequency = 60;
    bool m_bPollingEnabled = true;
    bool m_bConfiguring = false;
    // Link-database walks that failed in a row; a complete walk sets it back to 0.
    std::atomic<int> m_iGetNodesFailures{0};
    std::atomic<bool> m_bInitialStatus{false};        // Run connected or gave up
    bool m_bAutoConfigure = true;
    bool m_bLockComPort = false;
    unsigned char m_cX10Unit[16];                      // last unit per house A..P, all 1 at first
    std::map<int, InsteonNode*> m_mapInsteonNode;      // by 24-bit id; owned; guarded by "Variable"
    std::map<long, InsteonNode*> m_mapInsteonNode_ByDevice;  // by device number
    // Node id -> (service id, variable, value) of nodes without a device; guarded by "Variable".
    std::map<int, std::vector<std::array<std::string, 3>>> m_mapDevice_Service_tmp;
    // The modem's link records as last read; owned; guarded by "Variable".
    std::vector<std::unique_ptr<IN_AllLinkRecordResponse>> m_listIN_AllLinkRecordResponse;
    // The list above holds the modem's whole database: set only by a walk that ended with the
    // modem's NAK. A walk cut short leaves the list empty and this false, and no link is placed
    // from it (a link the list misses would be written a second time); guarded by "Variable".
    bool m_bALDBComplete = false;
    std::atomic<int> m_iDongleId{0};                   // the modem's own id
    // Nodes of earlier rosters, kept alive for whoever still holds them; owned; guarded by "Variable".
    std::vector<std::unique_ptr<InsteonNode>> m_listInsteonNode_Retired;
    std::atomic<int> m_eInsteonStatus{0};

private:
    // One connect attempt on sPort: the link is kept as m_pInsteonSerial when it answers.
    bool TryPort(const std::string& sPort);
    void DeleteLink();
    void LogHeap();
};
}  // namespace HX

#endif
