// HX::ZWJob_SendData: carries one command-class command to one node (or, with extra nodes, to a
// node list), follows the controller's transmit callback and, when asked, the node's reply,
// retries, records the node's contact state and runs the command's end-of-job action.
//
// Each Run sends one Send Data frame in status PendingData (with the manager's mutex and
// "Variable" given back around the link's Send), then waits in status Waiting, blocking the
// manager's other jobs, for what the frame dispatch offers to ReceivedFrame. A Run that finds the
// job still Waiting after its deadline handles the time-out (ReturnMessageNotReceived).
//
// Ownership: the job owns its command, the frame of the current attempt, the reply it took and
// the extra-node text.
#ifndef ZWAVE_ZWJOB_SENDDATA_H
#define ZWAVE_ZWJOB_SENDDATA_H

#include <stdint.h>

#include <atomic>
#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZWaveCommand;
class ZWaveFrame;
class ZWaveNode;
class ZW_ApplicationCommandHandler;
class ZW_Send_Data;

class ZWJob_SendData : public ZWJob_Base
{
public:
    // How the command goes out, and the transmit options of each attempt.
    enum enumSendMethod
    {
        sm_NoAck = 0,          // once, without acknowledgement (0x04, automatic routing)
        sm_NoAckThenAck = 1,   // without acknowledgement; once that was sent OK, again with it (0x04, then 0x05)
        sm_Ack = 2,            // with acknowledgement (0x05)
        sm_AckRouted = 3       // stored as 2
    };

    // A job sending pZWaveCommand (taken over) to pNode (not null; not owned) on pZWaveJobHandler.
    // sKey empty: the command's name. An expected reply (cExpectedClass/cExpectedCommand not both
    // 0) or a command the node must get encrypted makes the method 2; priority 35 for method 2,
    // else 25. pRequest (may be null; not kept) is the node's request this command answers: its
    // encryption and encapsulation are answered in kind.
    ZWJob_SendData(ZWaveNode* pNode, ZWaveCommand* pZWaveCommand, ZWaveJobHandler* pZWaveJobHandler,
                   const std::string& sName, const std::string& sKey, enumSendMethod eSendMethod,
                   uint8_t cExpectedClass, uint8_t cExpectedCommand, ZW_ApplicationCommandHandler* pRequest);
    // Makes the link let go of the current frame, then deletes it, the reply, the command and the
    // extra-node text.
    ~ZWJob_SendData() override;

    void Run() override;
    // " Node", " NodeType" and " NodeDescription" attributes.
    std::string XMLAttributes() override;
    bool LoseNode(ZWaveNode* pNode) override;
    // Stops the send (a Send Data Abort to the module when it may still be transmitting), then
    // aborts as any job. False, changing nothing, while another Abort is in progress.
    bool Abort(bool bRequeue) override;
    // Keeps a copy of a requeue-flagged command for the node's wake-up, else runs the end-of-job
    // action with failure.
    void JobFailed() override;
    std::string GetType() override { return "ZWJob_SendData"; }
    // Takes the expected reply of the node and the transmit callback of the current frame.
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    // The Waiting deadline passed: stops the module's transmission, then retries or fails.
    virtual void ReturnMessageNotReceived();

    ZWaveCommand* m_pZWaveCommand;             // owned
    ZWaveNode* m_pZWaveNode;                   // not owned
    ZW_Send_Data* m_pZW_Send_Data = nullptr;   // owned; the current attempt's frame
    int m_iRetries = 0;                        // failed attempts so far
    int m_iMaxRetries = 5;                     // failed attempts allowed; 0 a single try
    enumSendMethod m_enumSendMethod;
    std::atomic<bool> m_bAborting{false};      // an Abort is in progress
    bool m_bGotResponse = false;               // the expected reply was taken
    bool m_bWaitingForReq = false;             // the current frame's transmit callback is awaited
    bool m_bSecure = false;                    // send under S0
    bool m_bForceUnsecure = false;             // never encrypt: answers an unencrypted request
    bool m_bLowerPriorityOnRetry = true;       // a retried job gets priority 70
    // Whether the job leaves the manager's blocking list when it goes back to the queue; a job
    // that transmitted blocks the manager until its callback and reply wait end either way.
    bool m_bBlockOtherJobs = true;
    std::atomic<bool> m_bFrameSent{false};     // the current attempt's frame went out (the module took it)
    int m_iRefusals = 0;                       // refusals of the module in a row (Transmit Queue Full)
    // The job failed without sending: the node's secure classes were not known and the command is
    // never sent in the clear. The user was told it failed; nothing may send it later in its place.
    bool m_bNotSentInTheClear = false;
    std::atomic<bool> m_bNonceCollision{false};  // the node asked for a nonce while this job sent to it
    uint8_t m_cExpectedClass;                  // both 0: no reply expected
    uint8_t m_cExpectedCommand;
    ZWaveFrame* m_pReplyFrame = nullptr;       // owned; the reply taken
    char* m_pExtraNodes = nullptr;             // owned (malloc); comma-separated decimal node ids, or null

private:
    // Runs the end-of-job action chain through the node: true when it took the job over. Once the
    // chain has ended the job (returned false) it is not run again: every path that ends the job
    // may ask for it, and a second run would repeat the chain's work (retry counts, documents).
    bool RunJobCallBack(bool bSuccess);
    // Whether the controller's library is 3.20 or later, which can explore routes (option 0x20).
    bool ControllerCanExplore();
    // Whether m_pExtraNodes is a list the node-list frame can carry: decimal ids 1-232 separated
    // by commas, no more than fit beside the command.
    bool ExtraNodesValid();
    // Frees the link's S0-encapsulated copy of the command, when it made one for the frame.
    void DropEncapsulatedCopy();

    // The steps of Run. Why the command cannot go out as asked (extra nodes that are no plain
    // list, or a command the node takes only under S0 about to go in the clear), logged; empty
    // when it can.
    std::string SendRefusal();
    // Drops the previous attempt's frame and builds this attempt's (transmit options, route,
    // node list, S0), kept in m_pZW_Send_Data.
    ZW_Send_Data* StartAttempt();
    // The module took pFrame: the job waits for its callback and the node's reply. False when an
    // Abort ended the job meanwhile; true leaves it Waiting with its deadline and notes.
    bool AwaitReply(ZW_Send_Data* pFrame, uint64_t tStart);
    // After a refusal of the module: true when the job went back to the queue for a pause.
    bool PauseAfterRefusal(bool bRefused);
    // The attempts are used up (or the job quits): the node's contact failed and the job fails.
    void GiveUp(int iResult);
    // Back to the queue for the next attempt, at a lower priority when so set.
    void RequeueForRetry();

    bool m_bCallBackDone = false;  // the end-of-job action chain ended the job
};
}  // namespace HX

#endif
