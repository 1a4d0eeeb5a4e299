// Zigbee/: the Zigbee network on the controller's radio: the radio library's adapter, the frames,
// the nodes and their clusters, and the network's jobs; the engine reaches it through this class
// alone.
//
// HX::Zigbee: the one object that stands for the controller's Zigbee network.
//
// It belongs to the Zigbee network device, opens the coordinator through EmberWrapper, forms or
// resumes the network and keeps its parameters in the network device's variables, runs the tick
// thread that drives the radio library, and owns the network's job handler and node table.
//
// Threads and locks: the engine's main thread creates, starts, reloads and deletes it; the tick
// thread runs LoopThread; job, alarm and request threads open and close joining and reset the
// network. Every call into the radio library is made under the job handler's mutex
// (m_ThreadMutex), which comes before "Variable". The tick loop holds that mutex only while it
// ticks.
#ifndef ZIGBEE_ZIGBEE_H
#define ZIGBEE_ZIGBEE_H

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "Engine/Network.h"

namespace HX
{
class Device_Basic;
class Device_Hubrix;
class Event;
class Scene_Entry;
class UPnPActionWrapper;
class NetworkHost;
class ZigbeeDeviceTable;
class ZigbeeFrame;
class ZigbeeJobHandler;

// One sender that the network does not know: found by its short address, asked for its EUI-64 by
// the rediscover loop.
struct UnknownNodeStruct
{
    bool m_bProcessing = false;  // a rediscover job works on it; not kept
    time_t m_tTime = 0;          // last contact
    int m_iFailCount = 0;        // rediscover attempts that got no answer
    time_t m_tLastTry = 0;       // when a rediscover was last asked for it; not kept
};

class Zigbee : public Network
{
public:
    Zigbee(const Zigbee&) = delete;
    Zigbee& operator=(const Zigbee&) = delete;

    // The singleton for the network device pDevice_Hubrix (not owned; may be null in tests); an
    // earlier instance is destroyed first.
    static Zigbee* createInstance(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix);

    // Deletes the singleton (engine teardown); harmless when there is none.
    static void deleteInstance();

    // The singleton, or null.
    static Zigbee* getInstance() { return pZigbee; }

    // The engine of pInstance; null when pInstance or its engine is missing (objects of a test).
    static NetworkHost* EngineOf(Zigbee* pInstance)
    {
        return pInstance ? pInstance->m_pHost : nullptr;
    }

    // The default that tells an integer device variable that is not there.
    static constexpr int kAbsent = -99999;

    // Sends one message through the radio library under the job handler's mutex and logs it;
    // returns the library's status (0: accepted, its APS sequence written to pSeqBuf[0]).
    static int sendMessage(uint16_t iDestination, uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint,
                           uint8_t cDstEndpoint, uint8_t cTag, uint8_t* pSeqBuf, uint8_t cLength, uint8_t* pPayload);
    // The radio library's reports (installed as EmberWrapper's handlers): each becomes a frame that
    // goes to the job handler's receiveFrame and is destroyed when that returns.
    static void receiveMessage(uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint, uint8_t cDstEndpoint,
                               uint16_t iExtra1, uint16_t iExtra2, uint8_t cSequence, uint16_t iSender,
                               uint16_t iLength, uint8_t* pPayload);
    static void receiveAck(uint8_t cStatus, uint16_t iDestination, uint16_t iProfileId, uint16_t iClusterId,
                           uint8_t cSrcEndpoint, uint8_t cDstEndpoint, uint8_t cTag, uint8_t cSequence,
                           uint16_t iLength, uint8_t* pPayload);
    static void receiveJoin(uint16_t iShortAddr, uint8_t* pEui64, uint16_t iParent, uint8_t cStatus,
                            uint8_t cDecision);

    // Opens the coordinator, waits (at most 10 s) for the tick loop, starts the job handler's
    // thread and loads the unknown and pending-remove lists. False, with the network status set
    // (5 no dongle, 4 failure), when a step fails.
    bool Start() override;
    // Opens the coordinator on the network device's ComPort, forms or resumes the network (the
    // stored PAN id and extended PAN id win over what the coordinator holds), stores the network's
    // parameters and starts the tick thread. Runs under the job handler's mutex. False on failure.
    bool initDongle();
    // Starts the job handler's thread; its result.
    bool initJobHandler();
    // The tick thread's entry (pZigbee: the network object) and its loop.
    static void* ZigbeeThread(void* pZigbee);
    void LoopThread();
    // Ends the tick loop and tells the job handler to quit; returns once the loop has ended.
    void Stop(const char* sReason);
    // Engine reload: status 3 (unless 5), the tick loop ended, every job aborted, the job handler's
    // thread stopped.
    void Reload() override;
    // Engine stop: deletes the singleton (this object).
    void Shutdown() override;
    // Takes the action of the network device or of any device below it.
    bool RouteAction(const NetworkAction& action) override;
    // True for the network device and every device below it.
    bool OwnsDevice(Device_Basic* pDevice) const override;
    // A Zigbee device with a node: the node is asked to leave, and the device goes once it has.
    bool RemoveDevice(Device_Basic* pDevice, bool& bResult) override;
    // The radio's LED: steady while the engine runs, off when it reloads.
    void ShowRunning(bool bRunning) override;
    // The scene iScene_Num became active or inactive: the job handler updates the scene
    // controllers' indicators on its own alarm thread. False when there is no job handler.
    bool ShowSceneActive(int iScene_Num);
    // Opens joining for cSeconds (0 closes, 255 without limit), under the job handler's mutex.
    void EnableJoin(unsigned char cSeconds);
    void DisableJoin();
    // Forms a new network with the values given (in/out). When that worked and bClear is set,
    // empties the pending-remove and unknown-node lists. The restart's result.
    bool ResetNetwork(uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppEpanId, bool bClear);

    // Carries out an action on the network device or one of its children (pDevice_Hubrix): a
    // child's node turns it into commands, each sent by a job that waits for the one before; the
    // answer carries the last job's id. Refused (-116) while the network is neither OK nor
    // configuring. The outcome is in pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                             Scene_Entry* pScene_Entry);
    // The network device's own actions (OpenJoin, FormNetwork, ResetNetwork, ClearPendingForRemove,
    // ClearUnknownDevices, SendData).
    void HandleActionRequest(UPnPActionWrapper* pWrapper);
    // SendData: one ZCL frame of the caller's to a node; every argument checked, a refusal answers
    // -911 naming the argument and sends nothing.
    void HandleActionRequest_SendData(UPnPActionWrapper* pWrapper);
    // A frame that no waiting job took: joins and leaves, unknown senders, and messages for the
    // sender's node. True when the frame was consumed.
    bool handleGenericMessage(ZigbeeFrame* pFrame);

    // The unknown and pending-remove lists, kept in the network device's ZigbeeDevice1 variables
    // UnknownDevices ("1a2b-<time>-<fails>,...") and PendingRemoveDevices ("<eui64>-1a2b,...");
    // guarded by "Variable". With bSave a change is written at once. Entries of a text that do not
    // parse are skipped with a level-2 line. The unknown map holds at most kMaxUnknownNodes.
    static constexpr size_t kMaxUnknownNodes = 100;
    std::map<uint16_t, UnknownNodeStruct>& m_mUnknownShortAddressMap_get() { return m_mUnknownShortAddressMap; }
    void LoadPendingForRemoveNodes();
    void LoadUnknownNodes();
    void SavePendingForRemoveNodes();
    void SaveUnknownNodes();
    void ClearPendingForRemoveNodes();
    void ClearUnkownNodes();
    bool IsUnknownNode(uint16_t iShortAddr, UnknownNodeStruct& entry);
    // True when the entry is new (an existing one only takes the time). A new entry past the bound
    // drops the one heard from longest ago.
    bool AddUnknownNode(uint16_t iShortAddr, time_t tTime, bool bSave);
    bool EditUnknownNode(uint16_t iShortAddr, time_t tTime, bool bSave);
    bool EditUnknownNode(uint16_t iShortAddr, bool bProcessing);
    // The new fail count; -1 when absent.
    int IncrementUnknownNodeFail(uint16_t iShortAddr, bool bSave);
    // Forgets an unknown sender; false when it was not in the list.
    bool RemoveUnknownNode(uint16_t iShortAddr, bool bSave);
    // A sender the network does not know (pEui64 null when only its short address is known): one
    // pending removal asks again (alarm 305); else its entry is refreshed, and a rediscovery
    // (alarm 306) is asked unless one is under way or was asked within the rediscovery interval.
    void ProcessUnknownNode(uint16_t iShortAddr, const unsigned char* pEui64);
    // True when the EUI-64 was not listed before.
    bool AddNodeWaitingForRemove(uint16_t iShortAddr, const std::string& sEui64, bool bSave);
    bool RemoveNodeWaitingForRemove(const std::string& sEui64, bool bSave);
    // Whether the EUI-64 (text form) waits for its removal; iShortAddr gets its address (0 when not).
    bool IsWaitingForRemove(const std::string& sEui64, uint16_t& iShortAddr);
    // The first listed EUI-64 (in text order) with that short address ("" when none).
    bool IsWaitingForRemove(uint16_t iShortAddr, std::string& sEui64);

    static Zigbee* pZigbee;              // the one object, null when there is none

    ZigbeeDeviceTable* m_pZigbeeDeviceTable;   // owned
    Device_Hubrix* m_pDevice_Hubrix;           // the network device; not owned
    NetworkHost* m_pHost;                      // the engine's face; not owned
    ZigbeeJobHandler* m_pZigbeeJobHandler;     // owned
    uint8_t m_CoordinatorMac[8] = {0};         // the coordinator's EUI-64, byte 0 the least significant
    uint8_t m_EPanID[8] = {0};                 // extended PAN id of the running network
    uint16_t m_iPanID = 0;
    uint8_t m_cChannel = 0;
    // Set by the tick thread when its loop starts, cleared when it ends; Start waits for it.
    std::atomic<bool> m_bLoopRunning{false};
    std::atomic<bool> m_bStopLoop{false};      // asks the tick loop to end
    std::map<uint16_t, UnknownNodeStruct> m_mUnknownShortAddressMap;
    std::map<std::string, uint16_t> m_mPendingRemove;  // EUI-64 text -> short address

private:
    Zigbee(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix);
    ~Zigbee() override;
    // The body of initDongle once the handlers are in; the caller holds the handler's mutex.
    bool OpenAndFormNetwork(const std::string& sPort);
    // Reads a variable of the network device; null when absent (or without a device).
    const char* NetworkVariable(const char* sService, const char* sVariable);
    void SetNetworkVariable(const char* sService, const char* sVariable, const std::string& sValue);

    std::thread m_TickThread;  // joined by Stop once the loop has ended
};
}  // namespace HX

#endif
