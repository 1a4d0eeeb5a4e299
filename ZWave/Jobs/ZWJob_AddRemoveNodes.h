// HX::ZWJob_AddRemoveNodes: inclusion or exclusion of nodes.
//
// The job puts the controller into add mode (0x4A, or 0x4D for a controller change) or remove mode
// (0x4B) and follows the controller's status callbacks while the user presses the buttons of the
// devices: every node that joins gets its node object, its device and its registration with the
// manager, then its set-up (stop, scene transfer, S0 key exchange, basic configuration, maker
// settings, configuration job); every node that leaves loses its device. Progress goes to the job
// notes (mirrored as the "Add/Remove" system message), the engine's pairing status and the LEDs.
//
// Threads: Run and the set-up steps run on the manager's thread; ReceivedFrame on the alarm thread
// with the manager's job mutex held (it never sleeps there: a stop or soft reset that a FAILED
// callback calls for is sent by the next Run); Abort from any thread. The job mutex is re-entrant.
//
// The set-up (ZWJob_AddRemoveNodes_Setup.cpp), the S0 key exchange (_Security.cpp) and the scene
// transfer (_Scenes.cpp) live in sibling files.
#ifndef ZWAVE_ZWJOB_ADDREMOVENODES_H
#define ZWAVE_ZWJOB_ADDREMOVENODES_H

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <list>
#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class Device_Basic;
class ZWaveCommand;
class ZWaveFrame;
class ZWaveNode;
class ZWJob_ConfigureNode;
class ZW_AddNodeToNetwork;
class ZW_RemoveNodeFromNetwork;

class ZWJob_AddRemoveNodes : public ZWJob_Base
{
public:
    // An inclusion (bAdd) or exclusion job with the add/remove mode iNodeType (1 any, 2 controller,
    // 3 slave, 4 existing). A negative time-out means 60 s, 0 means 1800 s. sKit: comma-separated
    // plug-and-play numbers whose configuration ends the job. bFullPower changes nothing (the
    // frames always carry the high-power option). Priority 10; reports pairing status 1.
    ZWJob_AddRemoveNodes(ZWaveJobHandler* pZWaveJobHandler, int iNodeType, bool bAdd, bool bFullPower, bool bMultiple,
                         bool bControllerShift, int iTimeoutSeconds, const std::string& sName, bool bReload,
                         const std::string& sKit);
    // Deletes the add and remove frames; the nodes, devices and configuration jobs are not the job's.
    ~ZWJob_AddRemoveNodes() override;

    ZWJob_AddRemoveNodes(const ZWJob_AddRemoveNodes&) = delete;
    ZWJob_AddRemoveNodes& operator=(const ZWJob_AddRemoveNodes&) = delete;

    void Run() override;
    bool LoseNode(ZWaveNode* pNode) override;
    // Marks the job Aborted, cancels it (stop sent, other jobs unblocked) and aborts through the base.
    bool Abort(bool bRequeue) override;
    // Cancels the manager's pending child-report and device-status alarms while Queued; not ready
    // while configuration jobs of a new node remain.
    bool ReadyToRun() override;
    // Reports pairing status 4 for Successful, 2 for Failed or Aborted, then stores the status.
    void m_eJobStatus_set(JobStatus eStatus) override;
    std::string GetType() override { return "ZWJob_AddRemoveNodes"; }
    // The controller's add/remove callbacks and the new node's information while Waiting.
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    // The deadline has passed: ends the job (or, on batteries, the unit).
    virtual void ReturnMessageNotReceived();

    // ---- the steps of a cycle ----

    // Sends the add or remove frame with a fresh callback id (after a stop when bStopFirst), once
    // more after a failure; sets the deadline and the job Waiting. False when both sends failed
    // (the job is then Aborted and cancelled).
    bool SendAddRemoveNode(bool bStopFirst);
    // Takes the controller out of add or remove mode and waits up to 3 s for its DONE callback;
    // true when it came (or when the job has no frame).
    bool SendStop(bool bCancelOnFailure);
    // LEDs off, optional stop, off the blocking list; with bKeepOpen only the configuration jobs
    // are checked, else the job ends Successful (unless Aborted).
    void Cancel(bool bSendStop, bool bKeepOpen);
    // The end of one cycle (the DONE callback, or bFinal at the end of the job).
    void ARDone(bool bFinal);
    // After a node's set-up: counts the node and, in single mode, ends the job.
    void CheckForResend();
    // Deletes finished configuration jobs; true while some remain.
    bool CheckForConfigJobs();
    // Whether iPnp is one of the kit devices that end the job.
    bool PnPMatches(int iPnp);
    // Sets the note and posts it as the "Add/Remove" message, unless a Failed or Successful note
    // came before.
    void AddToNotes(const std::string& sText, JobStatus eStatus);

    // ---- the set-up of a new node (ZWJob_AddRemoveNodes_Setup.cpp) ----

    int SetupNewNode();
    int GetBasicConfig(ZWaveNode* pNode, int iAttempt);
    int SetCustomSettings(ZWaveNode* pNode);
    int SetCustomSettings_Leviton(ZWaveNode* pNode);
    int SetSis(ZWaveNode* pNode);

    // ---- S0 key exchange (ZWJob_AddRemoveNodes_Security.cpp) ----

    // 1 when the node got the network key, 0 otherwise.
    int ExchangeKeys(ZWaveNode* pNode);

    // ---- scene transfer (ZWJob_AddRemoveNodes_Scenes.cpp) ----

    void TransferScenes();
    int TransferScene(ZWaveCommand* pZWaveCommand);
    int TransferSceneName(int iSceneID, const std::string& sText);
    void AeonTransferScenes();

    // The mode byte of the add or remove frame: the mode from "NodeType" (2 for a controller
    // change), 0x80, and 0x40 when the controller's version is known and not 2.78.
    uint8_t ModeByte();
    // The next add/remove callback id: 1 to 255, never 0.
    static uint8_t TakeCallbackID();
    // The time-out the constructor stores for iTimeoutSeconds.
    static int EffectiveTimeout(int iTimeoutSeconds);

    static std::atomic<uint8_t> g_cNextCallbackID;  // initial value 1

    ZW_AddNodeToNetwork* m_pZW_AddNodeToNetwork = nullptr;            // owned; inclusion only
    ZW_RemoveNodeFromNetwork* m_pZW_RemoveNodeFromNetwork = nullptr;  // owned; exclusion only
    int m_iTimeout = 60;
    int m_iFailedCount = 0;
    int m_iNodesDone = 0;
    int m_iAddCount = 0;
    int m_iRemoveCount = 0;
    std::string m_sPK_KitDevice;
    int m_eLastNoteStatus = -1;
    uint8_t m_cMode = 1;
    bool m_bAdd = true;
    bool m_bMultiple = false;
    bool m_bController = false;
    bool m_bWaitingForConfig = false;
    bool m_bControllerShift = false;
    bool m_bProtocolDone = false;
    bool m_bNodeDone = false;
    bool m_bReload = false;
    bool m_bAddedRemovedNodes = false;
    bool m_bSetupDone = false;
    time_t m_tLastNode = 0;
    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
    Device_Basic* m_pDevice = nullptr;  // not owned
    std::list<ZWJob_ConfigureNode*> m_listConfigureNode;  // owned by the manager

    // What a FAILED callback asked the next Run to send before the retry: 0 nothing, 1 a stop,
    // 2 a soft reset (the alarm thread, where the callback arrives, must not wait for the module).
    int m_iRecovery = 0;

private:
    // Pairing-status report with the job's counts unless given.
    void Pairing(int iStatus, int iDevice, int iDeviceStatus, int iKit, int iAdded, int iRemoved);
    void Pairing(int iStatus, int iDevice, int iDeviceStatus, int iKit);
    void Leds(char cState, char cTemporary);
    void SetNetworkVariable(const char* sVariable, const char* sValue);
    // The parts of ReceivedFrame for a node that joins or leaves.
    bool NodeAdded(uint8_t cStatus, uint8_t cNodeID, uint8_t cBasic, uint8_t cGeneric, uint8_t cSpecific,
                   const uint8_t* pClasses, size_t iClasses);
    void NodeRemoved(uint8_t cNodeID);
    void ControllerFailed();
    // A node object for a joining node and its device under the network device; null (and the
    // node discarded) when the device cannot be created.
    Device_Basic* CreateNodeDevice(ZWaveNode* pNode, uint8_t cNodeID);
    // Once the job is done, the configuration jobs it still follows go back to the manager, which
    // deletes them when they are done.
    void HandBackConfigJobs();
};
}  // namespace HX

#endif
