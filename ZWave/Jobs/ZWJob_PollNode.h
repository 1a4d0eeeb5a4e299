// HX::ZWJob_PollNode: reads the current state of one node. Its poll commands (the Gets the node's
// AddPollingCommand chooses) go out one at a time; each report goes through the node's report
// dispatcher marked as a poll's answer, and the outcome lands in the node's poll statistics and
// its device ("LastPollSuccess", "ConsecutivePollFails", the poll list).
//
// A routine poll (priority 100) or a report-triggered one (32) registers itself with the manager
// when it runs, so that a more urgent job cancels it (alarm 64): the routine one is aborted, the
// report-triggered one requeued to finish its current command first. "POLL" jobs write no notes;
// "FORCE_POLL" jobs (a user's or a script's) do.
//
// Ownership: the job owns the commands of m_listPollCommands and its current send frame, never the
// nodes.
#ifndef ZWAVE_ZWJOB_POLLNODE_H
#define ZWAVE_ZWJOB_POLLNODE_H

#include <time.h>

#include <list>
#include <string>
#include <utility>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZWaveCommand;
class ZWaveFrame;
class ZWaveNode;
class ZW_Send_Data;

class ZWJob_PollNode : public ZWJob_Base
{
public:
    // A poll of pNode (may be null: the job then aborts when it runs), key "POLL" when bPoll (a
    // routine poll), else "FORCE_POLL"; priority 100. Born Aborted when the device's
    // "PollingEnabled" begins with '0'.
    ZWJob_PollNode(ZWaveNode* pNode, ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, bool bPoll);
    // Leaves the manager's registration, frees the commands and the current frame.
    ~ZWJob_PollNode() override;

    void Run() override;
    // " Node", " NodeType" and " NodeDescription".
    std::string XMLAttributes() override;
    bool LoseNode(ZWaveNode* pNode) override;
    // Stops a send still awaiting the node's acknowledgement (then requeues or aborts as asked);
    // otherwise aborts without requeue. False while an earlier stop is in progress.
    bool Abort(bool bRequeue) override;
    // Registers a routine (100) or report-triggered (32) poll as the one more urgent jobs cancel.
    bool ReadyToRun() override;
    // Stores the status and its time; none of the framework's notifications are made.
    void m_eJobStatus_set(JobStatus eStatus) override;
    std::string GetType() override { return "ZWJob_PollNode"; }
    // Takes its node's reports (as poll answers) and its frame's transmit callback while Waiting.
    bool ReceivedFrame(ZWaveFrame* pFrame) override;

    // The three endings: a failed poll, no reply in time, and the records of a successful one.
    void PollFailed();
    void ReturnMessageNotReceived();
    void PollFinished();

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
    std::list<std::pair<ZWaveNode*, ZWaveCommand*>> m_listPollCommands;  // commands owned
    std::list<std::pair<ZWaveNode*, ZWaveCommand*>>::iterator m_itPollCommand;
    ZW_Send_Data* m_pZW_Send_Data = nullptr;  // owned; the current command's frame
    bool m_bAborting = false;                 // an abort stopped the send; never cleared
    bool m_bWaitingForApplicationCommandHandler = false;  // the node acknowledged: only the report is awaited
    time_t m_tCommandSent = 0;
    int m_iRefusals = 0;                      // refusals of the module in a row (its queue full)
    bool m_bRoutine = true;                   // "POLL": no notes

private:
    // Notes only for a FORCE_POLL job.
    void Note(const std::string& sNotes);
    // Frees the current frame (and a command the link substituted in it).
    void DropFrame();
};
}  // namespace HX

#endif
