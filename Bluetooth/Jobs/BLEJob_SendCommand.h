// HX::BLEJob_SendCommand: carries one GATT command to one node. It makes sure the node is connected
// (first through a configuration job when asked), starts the command, waits for its completion
// and, when the command expects answers, for the notification that answers it; a time-out or a
// failed start is retried, and the third ends the job Failed. The job owns its command.
//
// Run and its helpers run on the handler's thread; the completion, the connect callbacks and the
// notifications arrive on the GATT loop thread. Both sides work under the handler's mutex, and the
// callbacks only set flags, make the job due and wake the handler.
#ifndef BLUETOOTH_BLEJOB_SENDCOMMAND_H
#define BLUETOOTH_BLEJOB_SENDCOMMAND_H

#include <time.h>

#include <memory>
#include <string>

#include "Bluetooth/Jobs/BLEJob_Base.h"

namespace HX
{
class BLEJob_ConfigDevice;
class BluetoothCommand;
class BluetoothNode;
class BluetoothNode_JobCallBack;

class BLEJob_SendCommand : public BLEJob_Base
{
public:
    // Takes pCommand. iTimeout is the wait for the completion and for the answer, in seconds.
    BLEJob_SendCommand(BluetoothNode* pNode, BluetoothCommand* pCommand, const std::string& sName,
                       bool bConfigureFirst, int iTimeout, unsigned int iMaxRetries);
    // Deletes the command if an ending has not.
    ~BLEJob_SendCommand() override;

    void Init(BluetoothNode* pNode, BluetoothCommand* pCommand, const std::string& sName, bool bConfigureFirst,
              int iTimeout, unsigned int iMaxRetries);
    void Run() override;
    bool Abort(bool bRequeue) override;
    void JobFailed() override;
    void JobDone() override;
    void EndedElsewhere() override { DropCommand(); }
    bool Connected() override;
    bool Disconnected() override;
    bool HandleNotification(unsigned short iHandle, unsigned short iLength, unsigned char* pData) override;

    // The command's completion (pJob is the job); false for a null job or another node.
    static bool CallbackHandler(bool bSuccess, BluetoothNode* pNode, BluetoothCommand* pCommand, void* pJob,
                                void* pResultData);
    void Receive(bool bSuccess, BluetoothCommand* pCommand);
    // Due again at once; the retries start over (bResetRetries) or grow by one.
    void ResetState(bool bResetRetries);
    // Waiting until iSeconds after the wait's start (now with bNewStart).
    void SetWaitForCallback(int iSeconds, bool bNewStart);

    BluetoothCommand* m_pBluetoothCommand = nullptr;  // owned
    bool m_bConnectRequested = false;
    bool m_bConnected = false;
    bool m_bStarted = false;
    bool m_bAcknowledged = false;
    bool m_bResponseReceived = false;
    bool m_bConfigureFirst = false;
    bool m_bConfigured = false;
    int m_iTimeout = 10;
    int m_iWaitSeconds = 10;
    unsigned int m_iMaxRetries = 3;
    unsigned int m_iRetries = 0;
    time_t m_tWaitStart = 0;
    // The configure-first job, the handler's once queued: known by its id, never touched after it
    // may have been deleted.
    BLEJob_ConfigDevice* m_pConfigJob = nullptr;
    int m_iConfigJobID = 0;
    // The command's follow-up chain, taken over from it (m_pJobCallBack points here until the job
    // ends); freed with the job.
    std::unique_ptr<BluetoothNode_JobCallBack> m_pOwnedJobCallBack;

private:
    // Whether the node still holds the job's command.
    bool CommandAlive();
    // Deletes the command (finished as failed first when still waiting).
    void DropCommand();
    // Due now and Queued; the handler is woken.
    void WakeNow();
};
}  // namespace HX

#endif
