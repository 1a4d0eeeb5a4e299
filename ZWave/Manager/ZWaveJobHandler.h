// HX::ZWaveJobHandler: the Z-Wave network manager.
//
// It owns the serial link to the controller module and the nodes of the network, runs the Z-Wave
// jobs one at a time on its own thread (in priority order), receives its alarms (types 51 to 76
// and 9999) on the engine's main alarm manager, and keeps the network's settings and status in the
// variables of the Z-Wave network device.
//
// Its member functions are spread over source files named after what they do (settings and
// status, link supervision, received frames, polling, routes, ...); this header is their one
// declaration.
//
// Lock order: the manager's job mutex (m_ThreadMutex) before "Variable".
#ifndef ZWAVE_ZWAVEJOBHANDLER_H
#define ZWAVE_ZWAVEJOBHANDLER_H

#include <stdint.h>
#include <time.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "AlarmEvent.h"
#include "JobHandler.h"
#include "ZWave/Link/ZWaveLinkHost.h"
#include "ZWave/Manager/StressTestInfo.h"
#include "ZWave/ZWaveNumbers.h"
#include "hxc.h"

namespace HX
{
class AlarmManager;
class CustomDeviceType;
class Device_Basic;
class Device_Hubrix;
class Device_Service;
class Scene;
class UPnPActionWrapper;
class ZWave;
class ZWaveCommand;
class ZWaveFrame;
class ZWaveNode;
class ZWaveSerial;
class ZWJob_PollNode;
class ZWJob_SendData;
class ZW_Version;
class GetFramePending;
class NetworkHost;
class ZWaveRouteList;
struct RouteInfo;

// The key with which stored door-lock PINs beginning ".e1." are unscrambled; built at run time by
// the manager's constructor, empty before.
extern std::string g_sPinEncryption;

class ZWaveJobHandler : public nsJobHandler::JobHandler, public AlarmEvent, public ZWaveLinkHost
{
public:
    // ---- what the frames of the link ask (ZWaveJobHandler_Frames.cpp) ----

    uint8_t LinkOwnNodeID() override;
    // Routed while explicit routes are in use, bridge when the module runs the bridge library,
    // plain otherwise.
    ZWaveSendForm LinkSendForm() override;
    ZWaveNode* LinkFindNode(uint8_t cNodeID) override;
    ZWaveNodeAddress LinkAddressOf(ZWaveNode* pNode) override;

    // ---- what the serial link tells and asks (ZWaveJobHandler_Link.cpp) ----

    // Hands the frame to ReceivedFrame; deletes it while the manager quits.
    void LinkReceivedFrame(ZWaveFrame* pFrame) override;
    // Sending stamps m_tLastSend; the others go to ReceivedACK, ReceivedNAK, ReceivedCAN and
    // FailedToReceiveFrame.
    void LinkEvent(ZWaveLinkEvent eEvent) override;
    bool LinkQuitting() override;
    // The manager or the engine quits.
    bool LinkStopping() override;
    // The network service's "LastError".
    void LinkSetLastError(const char* sError) override;
    bool LinkConnectionIsValid(ZWaveSerial* pLink) override;
    bool LinkSoftReset() override;
    // The engine's reload "vrek reset"; nothing without an engine.
    void LinkReload() override;
    // The status ZWaveStatus_NoHardware.
    void LinkNoHardware() override;
    // PortDied.
    void LinkPortDied() override;
    int LinkBoardModel() override;
    bool LinkIs500Series() override;
    // The engine's g_pMem_start.
    void* LinkMemoryStart() override;
    // Asks the root node of the frame's node (an endpoint's parent) whether the command must
    // travel under S0, and has it encrypt the command (an endpoint's in its multi-channel envelope).
    ZWaveEncryptResult LinkEncrypt(ZW_Send_Data* pFrame, ZWaveCommand* pCommand) override;
    // The node's DecryptMessage.
    ZW_ApplicationCommandHandler* LinkDecrypt(ZWaveNode* pNode, ZW_ApplicationCommandHandler* pEnvelope) override;

    // The network's status as clients see it.
    // Of type int: a status the manager does not know (a newer module's) is a value, not undefined.
    enum ZWaveStatus : int
    {
        ZWaveStatus_None = 0,
        ZWaveStatus_OK = 1,             // "OK"
        ZWaveStatus_Resetting = 2,      // "Resetting ZWave Network"
        ZWaveStatus_PleaseWait = 3,     // "Please wait for request to finish."
        ZWaveStatus_NoHardware = 4,     // "This device does not appear to offer Z-Wave communications."
        ZWaveStatus_Configuring = 5,    // "Configuring Z-Wave devices in your system."
        ZWaveStatus_Failure = 6,        // "Failure"
        ZWaveStatus_Starting = 7        // "Starting the Z-Wave network"
    };

    // The manager of the network device pZWave (not owned); its engine is pZWave's.
    explicit ZWaveJobHandler(ZWave* pZWave);
    ~ZWaveJobHandler() override;

    // ---- thread, job queue, alarms ----

    // Connects the link (the configured port, then the alternatives), reads the poll settings and
    // runs the job loop until the manager quits.
    void Run() override;
    void m_bQuit_set(bool bQuit, const char* sReason) override;
    // Queues a Z-Wave job, aborting a running poll that the new job would wait for.
    bool AddJob(nsJobHandler::Job* pJob, bool bFirst = false, bool bForceEvenIfQuiting = false) override;
    // Logs, sets status 3, then quits after the current work as the job handler does.
    void QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason) override;
    // The manager's alarms (types 51 to 76 and 9999).
    void AlarmCallback(int iType, void* pData) override;
    // The engine the manager was made with, as the networks see it; null without engine.
    NetworkHost* Engine() const;
    // The engine's main alarm manager, on which every Z-Wave alarm is posted; null without engine.
    AlarmManager* m_pAlarmManager_get();
    // Posts alarm iType with pData on that manager (second flag clear); without a manager a
    // received frame (ZWAVE_ALARM_RECEIVED_FRAME) is deleted and other data left to its owner.
    void PostAlarm(long lSeconds, int iType, void* pData, bool bFlag1);
    // Removes this manager's pending alarms of type iType (enumZWaveAlarm); alarms of the same
    // number posted for another receiver (the engine's own types 51 to 56) stay. Only for types
    // whose data the manager does not own.
    void CancelOwnAlarms(int iType);
    // The next 03:00 local time after tNow: the same day before 02:00, else the next day.
    static time_t NextThreeAM(time_t tNow);

    // ---- settings, variables and status ----

    void m_eZWaveStatus_set(ZWaveStatus eZWaveStatus);
    std::string m_eZWaveStatus_string();
    // Variables of the Z-Wave network device.
    const char* GetVariable(const char* sServiceID, const char* sVariable, bool bEmptyIfMissing);
    int GetVariable_int(const char* sServiceID, const char* sVariable, int iDefault);
    void SetVariable(const char* sServiceID, const char* sVariable, const char* sValue);
    // Variables kept for a node that has no device yet.
    const char* GetVariable_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable, bool bEmptyIfMissing);
    int GetVariable_int_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable, int iDefault);
    double GetVariable_double_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable, double dDefault);
    void SetVariable_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable, const char* sValue);
    // The network's LEDs; returns 0.
    int SetBlinking(char cState, char cTemporaryState);
    // Empties the network device's "ComPort" unless the port is locked.
    void ClearComPort();

    // ---- the link ----

    // The serial link of pManager; null for a null manager or one not connected.
    static ZWaveSerial* LinkOf(ZWaveJobHandler* pManager) { return pManager ? pManager->m_pZWaveSerial : nullptr; }
    // Tests the link by asking for the home id; stores home id and node id; true when answered.
    bool ConnectionIsValid(ZWaveSerial* pZWaveSerial);
    // Candidate ports, comma-separated; "" when none is known.
    std::string FindAlternatePorts();
    // Disconnects and deletes the link: the one place a link ends. The manager owns the link; it
    // is deleted only here, on the manager's own thread (its connect loop) or by the destructor
    // once that thread has ended. Deleting joins the link's receive thread, so that thread never
    // waits for this one: a port's death only asks for the reload (PortDied). Call it without the
    // job mutex held: the receive thread may need that mutex to finish what it is doing.
    void DisconnectSerial();
    // Called on the link's receive thread when the port ended under it: asks for the engine's
    // reload "ZWave removed" on the alarm thread, unless a stop is already under way. Never waits:
    // the reload stops this manager's thread, which may be deleting the link and so joining the
    // thread that calls this.
    void PortDied();
    bool SendSoftReset();
    // Stops the module's running transmission; the frame used (the caller deletes it) or null.
    ZWaveFrame* SendDataAbort();
    // Sends one frame, logs the outcome and deletes the frame.
    void SendFrame(ZWaveFrame* pFrame);
    // Hooks of the link; they do nothing.
    void ReceivedACK();
    void ReceivedNAK();
    void ReceivedCAN();
    void FailedToReceiveFrame();
    // The periodic check of the 500-series fault: 0 when found (a restore is queued), else 1.
    int CheckKR740Issue();
    // Makes sure the link has its key material and derives m_DerivedKey from the controller.
    void SetupSecurity();
    // The engine's own questions to nodes whose security is not decided (ZWaveNode::AskSecurity):
    // AskSecurityOf schedules pNode's next step in lSeconds unless one is scheduled already (a
    // sleeping node is asked at its wake-up instead); AskSecurityOfAll does so for every node that
    // is undecided or has PIN removals waiting; AskSecurityStep runs one step (alarm
    // ZWAVE_ALARM_ASK_SECURITY, data the node id) and schedules the next while one is due.
    void AskSecurityOf(ZWaveNode* pNode, long lSeconds);
    void AskSecurityOfAll();
    void AskSecurityStep(uint8_t cNodeID);
    // Writes one byte of the module's memory.
    bool PutByte(int iAddress, uint8_t cValue);
    bool ChangeHouseID(uint32_t iHomeID);
    bool Convert502sp3_to_452();
    // Waits iMs milliseconds of KolderClock (so tests can move the time), ending early when the
    // manager quits.
    void ClockSleep(int iMs);

    // ---- received frames ----

    // Takes over a frame that nothing awaited and hands it to the alarm thread (alarm 52).
    void ReceivedFrame(ZWaveFrame* pFrame);
    // The dispatch of alarm 52: waiting jobs first, then the node.
    void DoReceivedFrame(ZWaveFrame* pFrame);
    // Every node object (endpoints too) is known from its construction (NodeMade) to its
    // destruction (NodeFreed, whatever frees it): a received frame is posted, held back and
    // delivered only while the node it names is known. NodeFreed also drops (logs and frees) the
    // frames naming the node that still wait for alarm 52.
    static void NodeMade(ZWaveNode* pNode);
    static void NodeFreed(ZWaveNode* pNode);
    // Posts a received frame as alarm 52 due in lSeconds, or drops it when the node it names is gone.
    void PostFrame(long lSeconds, ZWaveFrame* pFrame);
    // Aborts queued sends that pZWJob_SendData replaces.
    void PurgeSendData(ZWaveCommand* pZWaveCommand, ZWaveNode* pNode, ZWJob_SendData* pZWJob_SendData);

    // ---- nodes ----

    // The node with that id, looked up under "Variable"; null when there is none.
    ZWaveNode* m_mapZWaveNode_ByID_Find(uint8_t cNodeID);
    // Deletes every node and empties both node maps.
    void m_mapZWaveNode_Clear();
    void AddNode(ZWaveNode* pNode, int iDevice);
    // Rebuilds the node table from the module's node list; false when the list is empty.
    bool UpdateNodes(std::list<ZWaveFrame*>* pListNodeProtocolInfo);
    int AddTestNodes(int iFirstNodeID, ZWaveNode* pZWaveNode_Controller);
    // The child device of the network device whose altid is the node id, or null.
    Device_Hubrix* GetDeviceForNode(Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID);
    CustomDeviceType* FindCustomDeviceType(uint8_t cNodeID, int iManufacturer, int iProductType, int iProduct,
                                           uint8_t cBasic, uint8_t cGeneric, uint8_t cSpecific,
                                           const std::string& sChild);
    // Fills m_hxc_CustomDeviceType from the kit device list.
    void ParseCustomDeviceType();
    // Appends the kit types' default variables (and fixes existing devices when the build changed).
    void ParseCustomDeviceVariables();
    void CheckReportChildDevices();
    void ReportChildDevices_Delayed();
    bool VersionFixup();

    // ---- polling, configuration status, upkeep ----

    void ServicePollLoop();
    void HandleActionRequest_SetPolling(UPnPActionWrapper* pAction);
    void SetDeviceStatus();
    void ReConfigureNodes();
    // pNode's configuration ended without success while the network runs: it is started again
    // after a pause that doubles with each restart in a row (kFirstRestartSeconds up to
    // kMaxRestartSeconds), so that no listening node stays unconfigured while its module answers.
    void ScheduleReconfigure(ZWaveNode* pNode);
    // The restart itself: the node with id cNodeID, when it still exists, listens, is not
    // configured and has no configuration under way, is configured again.
    void RestartConfiguration(uint8_t cNodeID);
    void CheckDoubleConfigure();
    void CheckBatteryDevices();
    void NetworkUpdate();
    void UpdateDeviceTimes();
    void StressTest(StressTestInfo* pStressTestInfo);

    // ---- scene controllers ----

    void AddSceneAssignments();
    void UpdateSceneIndicator(Scene* pScene, bool bActive);
    // Alarm 66: the indicators of scene iScene (its number, never a pointer: the scene may have
    // been deleted since the alarm was posted) show its active state as it is now.
    void SceneActiveChanged(int iScene);
    void UpdateSceneIndicator(int iScene, bool bActive);
    // The criteria of the user data's triggers as they are now; the caller holds "Variable". The
    // scenes may be parsed again after the assignments were made, so whoever follows a criterion
    // kept since checks it against these first.
    std::set<void*> LiveSceneCriteria();

    // ---- routes ----

    // Writes the route lists to "/etc/vesk/route.data" (through a temporary file), sorting each
    // list; a write that fails is logged and leaves the old file.
    void SerializeRouteData();
    // Replaces the route lists with those of the route file. A file that cannot be read, is cut
    // short, holds bytes beyond its lists or names an owner outside the network is logged and
    // leaves the lists as they were; a link to a node outside the network is dropped.
    void LoadRouteData();
    // Computes the routes of every node that has a route list and writes its AutoRoute,
    // AllRoutesFailed and, unless its ManualRoute rules, its current route.
    void RecalculateAllRoutes();
    // The route search from pList (depth repeaters already in pRoute, cost iCost so far): adds to
    // pRoutes (room for iMax) every route to the controller that can beat the worst held.
    void RecurseRouteCalculation(ZWaveRouteList* pList, RouteInfo* pRoutes, uint8_t cSource, uint8_t* pRoute, int iMax,
                                 int iCost, int iDepth, int& iFound, int& iWorst);
    // Holds the route of the first iLength bytes of pRoute with cost iCost: appended while fewer
    // than iMax are held, else in place of the costliest. Returns (and sets) the worst cost held.
    int AppendToRouteInfoList(RouteInfo* pRoutes, uint8_t* pRoute, int iLength, int iCost, int iMax, int& iFound,
                              int& iWorst);
    // Takes over iCount lists (the array and the lists; null for none), freeing the old set; lists
    // without owner are freed and left out.
    void m_pZWaveRouteList_set(ZWaveRouteList** ppLists, int iCount);
    // The route list of pNode, or null.
    ZWaveRouteList* FindRouteList(ZWaveNode* pNode);
    // The repeaters of a route: its leading ids from 1 to 254, at most four.
    static int RouteHops(const uint8_t* pRoute);
    bool ProfileRoute(uint8_t* pRoute, ZWaveNode* pNode, int iAttempts, int& iTotal, int& iMax, int& iSuccesses,
                      int& iAttemptsMade, int& iFailedTime, int& iScore);

    // ---- members ----

    ZWaveSerial* m_pZWaveSerial = nullptr;     // owned; null until connected
    ZWave* m_pZWave = nullptr;                 // the network device object; not owned
    time_t m_tLastSend = 0;                    // last transmitted frame that was not a poll
    int m_iRole = 0;                           // 0 master, 1 secondary, 2 SUC
    int m_iRegion = 0;                         // from "/etc/vesk/zwave_locale"; 0 unknown
    int m_iPollDelayInitial = 20;
    int m_iPollDelayDeadTime = 10;
    int m_iPollMinDelay = 30;
    int m_iPollFrequency = 60;
    bool m_bPollingEnabled = true;
    bool m_bHealing = false;
    bool m_bConfiguring = false;
    bool m_bConnected = false;
    bool m_bAutoConfigure = false;
    bool m_bLearnMode = false;
    bool m_bLockComPort = false;
    bool m_bSetState = false;
    bool m_bUse45 = false;
    bool m_bUseMR = false;
    bool m_b500Series = false;
    hxc m_hxc_TmpServices;                   // Device_Service* by node id and service id; "Variable"
    hxc m_hxc_SceneIndicators;                 // trigger criteria by scene number
    hxc m_hxc_CustomDeviceType;                // kit device types by PK_KitDevice
    char m_cLEDState = 0;
    GetFramePending* m_pNonceGetPending = nullptr;
    std::map<uint8_t, ZWaveNode*> m_mapZWaveNode_ByID;   // every node, the controller's own included
    std::map<int, ZWaveNode*> m_mapZWaveNode_ByDevice;   // the same nodes by device number
    uint32_t m_iHomeID = 0;
    uint8_t m_cNodeID = 0;                     // the controller's own node id
    uint8_t m_cSUCNodeID = 0;
    uint8_t m_DerivedKey[16] = {};
    uint8_t m_acSceneNode[256] = {};           // node of Z-Wave scene id i+1; 0 free
    uint8_t m_acSceneButton[256] = {};         // button of Z-Wave scene id i+1
    bool m_bCapSecondary = false;
    bool m_bCapOtherNetwork = false;
    bool m_bCapSUC = false;
    bool m_bCapSISPresent = false;
    bool m_bCapRealPrimary = false;
    ZW_Version* m_pVersionReply = nullptr;     // owned
    ZWaveStatus m_eZWaveStatus = ZWaveStatus_None;
    ZWaveRouteList** m_pZWaveRouteList = nullptr;  // the measured route lists (array and lists owned)
    int m_iZWaveRouteList = 0;                 // how many
    ZWJob_PollNode* m_pCurrentPoll = nullptr;  // the poll being run; not owned
    bool m_bAutoHeal = false;                  // arms the daily heal at 03:00; set with m_bUseMR

    // The network device's own record; null without one.
    Device_Basic* NetworkDevice();

private:
    // The unit's hardware model code; 0 without user data.
    int Model();

public:
    // The running network stress tests; each lives until the manager goes, which first cancels the
    // alarms that carry them.
    std::list<std::unique_ptr<StressTestInfo>> m_listStressTestInfo;

    // The devices of the nodes are made once no configuration work is left; one node that cannot
    // be configured must not hold them back for ever. When the work began (0: none going), and
    // whether the devices were made without waiting for its end.
    time_t m_tConfigureWaitSince = 0;
    bool m_bDevicesMadeEarly = false;
    static const int kConfigureWaitSeconds = 60;

    // Z-Wave's protocol number in the kit files and the pairing status.
    static constexpr int kProtocolZWave = 1;
    // The home id and node id that a controller with damaged memory reports.
    static constexpr uint32_t kBadHomeID = 0x02010000;
    static constexpr uint8_t kBadNodeID = 0xA5;
    // The file that holds a running heal's progress line, so that a restart resumes the heal.
    static constexpr const char* kHealInProgress = "/etc/vesk/heal.in.progress";
    // Routing information, and the network update asked of another SUC, are refreshed twice a day.
    static constexpr time_t kRouteCheckSeconds = 43200;
    static constexpr long kNetworkUpdateSeconds = 43200;
    // An integer action argument or device variable that is not there.
    static constexpr int kMissing = -99999;
};
}  // namespace HX

#endif
