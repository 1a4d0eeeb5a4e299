// HX::INJob_PollNode: asks one node for its current state with the first of its poll commands and
// waits up to 10 s for the answer, which the node turns into device variables. A regular poll
// (priority 100) comes from the handler's poll loop, a forced one (priority 20) from the node's
// poll action. While it waits it blocks every other Insteon job.
#ifndef INSTEON_INJOB_POLLNODE_H
#define INSTEON_INJOB_POLLNODE_H

#include <string>

#include "Insteon/INJob_Base.h"
#include "Insteon/InsteonNode.h"

namespace HX
{
class IN_Send_Data;

class INJob_PollNode : public INJob_Base
{
public:
    // Key "POLL" (regular) or "FORCE_POLL"; the label gets " N:" and the hexadecimal id.
    INJob_PollNode(InsteonNode* pNode, InsteonJobHandler* pHandler, const std::string& sName, bool bRegularPoll);
    // Deletes the poll commands, withdraws the poll frame from the link and deletes it.
    ~INJob_PollNode() override;

    void Run() override;
    std::string XMLAttributes() override;
    // Only stores the status, raises the "inpoll" data version for a forced poll and logs the
    // end; the steps that end the job wake the handler themselves.
    void m_eJobStatus_set(JobStatus eStatus) override;
    std::string GetType() override { return "INJob_PollNode"; }
    bool UsesNodes() override { return m_pInsteonNode != nullptr; }
    // The framework's text with the count of poll commands once the job has run.
    std::string ToString() override { return nsJobHandler::Job::ToString() + m_sNameSuffix; }
    // The job's name with the count of poll commands (" 2 cmds") once the job has run.
    std::string Name() const { return m_sName + m_sNameSuffix; }
    // The node's answer to the poll command, on the alarm thread with the job mutex held.
    bool ReceivedFrame(InsteonFrame* pFrame) override;
    // The node did not answer in 10 s.
    void ReturnMessageNotReceived();
    void PollFailed();

    InsteonNode* m_pInsteonNode;                  // not owned
    InsteonNodeCommandList m_listPollCommands;    // commands owned
    InsteonNodeCommandList::iterator m_itCurrentPollCommand;
    IN_Send_Data* m_pPollFrame = nullptr;         // owned
    std::string m_sNameSuffix;                    // " <n> cmds"; the framework's name is fixed
    static const int kReplyWaitSeconds = 10;
};
}  // namespace HX

#endif
