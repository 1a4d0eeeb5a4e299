// HX::INJob_ConfigureNode: brings one node into line with the engine's model, in stages: the
// node's identity first (a node-details send), then the link to the modem and the scene links
// (the node's stage functions). A battery device that just woke up is asked to stay awake while
// the job works. The outcome is the device's configured state.
#ifndef INSTEON_INJOB_CONFIGURENODE_H
#define INSTEON_INJOB_CONFIGURENODE_H

#include <list>
#include <string>

#include "Insteon/INJob_Base.h"

namespace HX
{
class InsteonNode;

class INJob_ConfigureNode : public INJob_Base
{
public:
    // A stage of the node: 0 failed, 2 queued jobs into the list (called again once they ended),
    // anything else done. bFailed tells that a job it queued earlier did not succeed.
    typedef int (InsteonNode::*ConfigFunc)(INJob_ConfigureNode* pJob, std::list<INJob_Base*>& listPending, int& iStage,
                                           bool bFailed);

    // Priority 15 when bHighPriority, else 40; key "CONFIG". A device that is configured already
    // (or in a room while the node's auto-configure is 0) ends the job Successful at once.
    INJob_ConfigureNode(InsteonJobHandler* pHandler, InsteonNode* pNode, bool bHighPriority, const std::string& sName,
                        bool bKeepAwake);
    // Deletes the node-details job from the handler; the pending jobs are the handler's.
    ~INJob_ConfigureNode() override;

    void Run() override;
    std::string XMLAttributes() override;
    bool Abort(bool bRequeue) override;
    // False while the node-details job or a pending job has not ended.
    bool ReadyToRun() override;
    std::string GetType() override { return "INJob_ConfigureNode"; }
    bool UsesNodes() override { return m_pInsteonNode != nullptr; }

    // True (and the job Waiting) while a pending job has not ended; bFailed is set for every
    // ended one that was not successful.
    bool WaitingOnPendingJobs(bool& bFailed);
    std::string StageAsText();
    static ConfigFunc GetConfigFunc(int iStage);
    // A configuration asked for again: go on at the scene stage once the node's identity has been
    // looked at again; the pending jobs are withdrawn through the alarm thread.
    void RestartAtBeginning();
    // Queues the stop-staying-awake command when the stay-awake one was sent.
    void ResetBattery();

    bool m_bKeepAwake;
    bool m_bStayAwakeSent = false;
    InsteonNode* m_pInsteonNode;                // not owned
    int m_iCurrentStage = 1;                    // 1 link to the modem, 2 scenes, above 2 done
    int m_iStageCalled = 0;                     // the last stage whose function ran; 0 none
    int m_iStage = 1;                           // the step within the stage, for the stage function
    std::list<INJob_Base*> m_listPendingJobs;   // the handler's
    bool m_bAborting = false;
    bool m_bHighPriority;
    nsJobHandler::Job* m_pJob_NodeDetails = nullptr;  // owned by the handler

private:
    // A send of cmd1/cmd2 to the node that expects no reply, tried once.
    nsJobHandler::Job* MakeSend(unsigned char cCmd1, unsigned char cCmd2, const char* sCommand, const std::string& sName,
                                int iMessageType, unsigned char cExpected1, unsigned char cExpected2);
};
}  // namespace HX

#endif
