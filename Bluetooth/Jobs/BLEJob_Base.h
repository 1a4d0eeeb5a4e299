// HX::BLEJob_Base: the base of every Bluetooth job: the handler and network object it runs for,
// the node it works on, its entry in the node's connect callbacks, the follow-up record run after
// success, and whether the node hands it the node's notifications.
//
#ifndef BLUETOOTH_BLEJOB_BASE_H
#define BLUETOOTH_BLEJOB_BASE_H

#include <string>
#include <thread>

#include "Job.h"

namespace HX
{
class Bluetooth;
class BluetoothJobHandler;
class BluetoothNode;
class BluetoothCommand;
class BluetoothNode_JobCallBack;
class Device_Basic;
struct BluetoothConnectCallbackPair;

class BLEJob_Base : public nsJobHandler::Job
{
public:
    BLEJob_Base(BluetoothJobHandler* pBluetoothJobHandler, const std::string& sName, const std::string& sNotes,
                Device_Basic* pDevice);
    // Leaves the node's connect callbacks first.
    ~BLEJob_Base() override;

    void Run() override {}
    bool Abort(bool bRequeue) override;
    void JobFailed() override;
    void JobDone() override;

    // The job's node connected (true) or dropped its link; the base accepts both.
    virtual bool Connected() { return true; }
    virtual bool Disconnected() { return true; }
    // Under the handler's mutex: removes and frees the job's connect-callback pair from pNode.
    virtual void RemoveConnectCallback(BluetoothNode* pNode);
    virtual void SetNotesAndMessage(const std::string& sNotes, int iSeconds, nsJobHandler::Job::JobStatus eStatus);
    // A notification of the job's node; true when the job took it (the base takes none).
    // Deletes what an ending from another thread left for Run (see RunningElsewhere); the base has
    // nothing.
    virtual void EndedElsewhere() {}
    virtual bool HandleNotification(unsigned short iHandle, unsigned short iLength, unsigned char* pData)
    {
        return false;
    }

    // Under the handler's mutex, released while the node runs it: the follow-up record after
    // success; a record that fails fails the job.
    void RunJobCallback();

    // The connect callback a job registers with its node (pJob is the job).
    static bool ConnectCallback(BluetoothNode* pNode, bool bConnected, void* pJob);

    // A job fails after this many retries, whatever maximum its creator gave (that one is only
    // shown).
    static constexpr unsigned int kRetryLimit = 3;

    // Run is under way on some thread (both under the handler's mutex). An ending that comes from
    // another thread meanwhile must not delete what Run may be using while it has given the
    // mutex back (a command inside Execute): it leaves that to Run's end or to the destructor.
    bool RunningElsewhere() { return m_bInRun && m_RunThread != std::this_thread::get_id(); }
    // Deletes the job's own command rpCommand (finished as failed first with bFinish, or while it
    // waits) and clears it; from another thread while Run is under way only finishes it.
    void DropJobCommand(BluetoothCommand*& rpCommand, bool bFinish);
    bool m_bInRun = false;
    std::thread::id m_RunThread;

    BluetoothJobHandler* m_pBluetoothJobHandler;  // not owned
    Bluetooth* m_pBluetooth;                      // not owned
    int m_eMessageStatus = -1;
    BluetoothNode* m_pBluetoothNode = nullptr;    // not owned
    BluetoothConnectCallbackPair* m_pConnectCallbackPair = nullptr;  // owned
    BluetoothNode_JobCallBack* m_pJobCallBack = nullptr;
    bool m_bHandleNotifications = false;
    bool m_bAborting = false;

private:
    // Logs sWhat, then under the handler's mutex sets eStatus and leaves the node's callbacks.
    void Ending(const char* sWhat, JobStatus eStatus);
};

// Marks a job's Run under way for its scope (taken under the handler's mutex); at its end a job
// that has ended meanwhile has its command deleted by its ending, now on Run's own thread.
class RunScope
{
public:
    explicit RunScope(BLEJob_Base* pJob);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    BLEJob_Base* m_pJob;
};

// The node's configuration job named sName, ending with a poll when bPoll; null without a node.
BLEJob_Base* NewBLEJob_ConfigDevice(BluetoothNode* pNode, const char* sName, bool bPoll);
}  // namespace HX

#endif
