// HX::BLEJob_ConfigDevice: brings one Bluetooth LE device into the system (pairing) or re-reads a
// known one, one step per run: find or create the node, connect, discover the primary services,
// look up the included services and then read and configure the characteristics of every service
// that has a handler, run a poll job, queue and wait for the handlers' custom configuration jobs.
// The outcome goes to the node's configured state and last configuration attempt, the engine's
// pairing status and the network's LED.
//
// Ownership: the job owns its current command. A node that a pairing job creates is the job's
// until its device exists; then it goes to the device table. A pairing job that ends without a
// device deletes its node (when the job itself goes, on the handler's thread, so that no callback
// still running can meet a freed node).
#ifndef BLUETOOTH_BLEJOB_CONFIGDEVICE_H
#define BLUETOOTH_BLEJOB_CONFIGDEVICE_H

#include <bluetooth/bluetooth.h>
#include <time.h>

#include <string>
#include <vector>

#include "Bluetooth/Jobs/BLEJob_Base.h"
#include "Bluetooth/Node/BluetoothNode.h"

namespace HX
{
class BLEJob_PollNode;
class BluetoothCommand;
class BluetoothService;

class BLEJob_ConfigDevice : public BLEJob_Base
{
public:
    // Pairing: the device of sAddress, on the network device; a reload follows a successful
    // pairing that added a device when bReloadAfterAdd. iSeconds is kept only.
    BLEJob_ConfigDevice(BluetoothJobHandler* pBluetoothJobHandler, const std::string& sName,
                        const std::string& sNotes, const std::string& sAddress, bool bReloadAfterAdd, int iSeconds);
    // A known node; bPolling makes step 8 wait for the poll job.
    BLEJob_ConfigDevice(BluetoothNode* pNode, const std::string& sName, bool bPolling);
    // Deletes the command, and a node the job created that never got a device.
    ~BLEJob_ConfigDevice() override;

    void Init(BluetoothNode* pNode, const std::string& sAddress, int iSeconds, bool bPairing, bool bPolling,
              bool bReloadAfterAdd);
    void SetNextState(BluetoothNode::BLEConfigStep eStep, bool bResetRetries, bool bNewStart);
    void SetWaitForCallback(int iSeconds, bool bNewStart);

    void Run() override;
    bool Abort(bool bRequeue) override;
    void JobFailed() override;
    void JobDone() override;
    // Reports pairing status 4 (Successful) or 2 (Failed, Aborted) before the status is stored.
    void m_eJobStatus_set(JobStatus eStatus) override;
    std::string GetType() override { return "BLEJob_ConfigDevice"; }
    void EndedElsewhere() override { DropCommand(false); }
    bool Connected() override;
    bool Disconnected() override;
    // The completion of the job's command.
    virtual void Receive(bool bSuccess, BluetoothCommand* pCommand);

    // The completion function of the job's commands (pJob is the job); always false.
    static bool CallbackHandler(bool bSuccess, BluetoothNode* pNode, BluetoothCommand* pCommand, void* pJob,
                                void* pResultData);

    // The engine's pairing status for this job (protocol 5, "add", the job's id), also logged.
    void ReportPairingStatus(int iStatus, int iDevice, int iDeviceStatus, int iPK_KitDevice);

    std::string m_sAddress;
    bdaddr_t m_bdAddress{};
    BluetoothNode::BLEConfigStep m_eStep = BluetoothNode::bleConfigStepInit;
    bool m_bConnectRequested = false;
    bool m_bConnected = false;
    bool m_bPrimaryServicesRequested = false;
    bool m_bPrimaryServicesReceived = false;
    std::vector<BluetoothService*> m_vServices;  // the node's; not owned
    unsigned int m_iServiceIndex = 0;
    bool m_bIncludedServicesRequested = false;
    bool m_bIncludedServicesReceived = false;
    bool m_bCustomJobsQueued = false;
    bool m_bServicesChanged = false;
    BluetoothCommand* m_pBluetoothCommand = nullptr;  // owned
    BLEJob_PollNode* m_pPollJob = nullptr;            // the handler's once queued; see m_iPollJobID
    int m_iPollJobID = 0;
    std::vector<BLEJob_Base*> m_vCustomJobs;          // the handler's once queued; see m_vCustomJobIDs
    std::vector<int> m_vCustomJobIDs;
    time_t m_tWaitStart = 0;
    int m_iWaitSeconds = 5;
    unsigned int m_iRetries = 0;
    int m_iAddedDevices = 0;
    bool m_bPairing = false;
    bool m_bReloadAfterAdd = false;
    bool m_bPolling = true;
    int m_iSeconds = 5;
    bool m_bOwnsNode = false;  // a node this pairing job made, without a device yet

private:
    // Steps, each run under the handler's mutex (pLock, released where the step says).
    void StepInit();
    void StepConnect(KolderLock& lock);
    void StepGetPrimaryServices(KolderLock& lock);
    void StepGetIncludedServices(KolderLock& lock);
    void StepGetCharacteristics(KolderLock& lock);
    void StepPoll(KolderLock& lock);
    void StepCustomConfig(KolderLock& lock);
    // Starts pCommand as the job's command (the previous one deleted, finished); false when it
    // could not be started (the step then counts a retry).
    bool StartCommand(BluetoothCommand* pCommand, bool& rbRequested);
    // Deletes the job's command, finishing it as failed first with bFinish.
    void DropCommand(bool bFinish);
    // The node got its device: the device table owns it from now on.
    void HandOverNode();
    // The node's device number, 2 when it is configured else 3, and the kit number for the
    // pairing-status rows that name a device.
    void ReportDevice(int iPK_KitDevice);
};
}  // namespace HX

#endif
