// HX::BLEJob_PollNode: reads the current values of a node: each pollable characteristic by handle,
// one command at a time with a 5 s wait and one retry, then the node's custom poll commands as
// send jobs of their own, waiting until they have all ended. The result is recorded as a poll of
// the node's device.
#ifndef BLUETOOTH_BLEJOB_POLLNODE_H
#define BLUETOOTH_BLEJOB_POLLNODE_H

#include <time.h>

#include <string>
#include <vector>

#include "Bluetooth/Jobs/BLEJob_Base.h"

namespace HX
{
class BluetoothCommand;

class BLEJob_PollNode : public BLEJob_Base
{
public:
    // Priority BLUETOOTH_PRIORITY_POLL; one read command per pollable characteristic, one send job per
    // custom command.
    BLEJob_PollNode(BluetoothNode* pNode, const std::string& sName, const std::string& sNotes);
    // Deletes the commands and the custom jobs not handed to the handler.
    ~BLEJob_PollNode() override;

    void Run() override;
    bool Abort(bool bRequeue) override;
    void JobFailed() override;
    void JobDone() override;
    std::string GetType() override { return "BLEJob_PollNode"; }
    void EndedElsewhere() override { DeleteCommands(); }

    // After a step: success clears the retries, failure counts one; the job runs again at once.
    void ResetState(bool bSuccess);
    // Waits iSeconds (from now with bRestart) in state Waiting.
    void SetWaitForCallback(int iSeconds, bool bRestart);
    // The answer to pCommand.
    void Receive(bool bSuccess, BluetoothCommand* pCommand);
    // The callback of the job's commands (pJob is the job); always false.
    static bool CallbackFunctionHandler(bool bSuccess, BluetoothNode* pNode, BluetoothCommand* pCommand, void* pJob,
                                        void* pResultData);
    // Finishes a waiting command with false and deletes every command (only finishes them from
    // another thread while Run is under way).
    void DeleteCommands();

    std::vector<BluetoothCommand*> m_vCommands;  // owned
    std::vector<BLEJob_Base*> m_vCustomJobs;     // owned until added to the handler
    int m_iStep = 0;
    bool m_bRegisterConnectCallback = true;
    bool m_bWaitingForCallback = false;
    bool m_bCommandSent = false;
    int m_iRetries = 0;
    bool m_bReadingCharacteristics = false;
    bool m_bCustomJobsQueued = false;
    time_t m_tWaitStart = 0;
    int m_iWaitTimeout = 3;
    BluetoothCommand* m_pCurrentCommand = nullptr;

private:
    // The device's poll record, then the commands go.
    void RecordPoll(bool bAnswered);
};

// The send job that runs pCommand on pNode and owns it; null without a node or a command (the
// command is then the caller's).
BLEJob_Base* NewBLEJob_SendCommand(BluetoothNode* pNode, BluetoothCommand* pCommand, const char* sName,
                                   bool bConfigureFirst, int iTimeout, int iRetries);
}  // namespace HX

#endif
