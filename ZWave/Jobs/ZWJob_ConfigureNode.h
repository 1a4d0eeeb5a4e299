// HX::ZWJob_ConfigureNode: brings one node from known to configured. It makes sure the node's
// basic information is there (a node-details job when it is not), then walks the node through
// fifteen stages, each one of the node's config_* steps. A step finishes at once (1), fails (0) or
// queues sub-jobs (2) and is called again once they are all done; a failed sub-job aborts the
// whole configuration unless the device has "IgnoreConfigFails" 1. The stage being worked on shows
// on the network device's "NetStatusText"; the outcome lands in the device's configured state.
//
// Steps get the job's m_iStage by reference as their step counter (1 when the stage begins); a step
// advances it to remember where it is for its next call.
//
// Ownership: the job deletes its sub-jobs through the manager once their stage is done, and its
// node-details job when it is deleted; never the node.
#ifndef ZWAVE_ZWJOB_CONFIGURENODE_H
#define ZWAVE_ZWJOB_CONFIGURENODE_H

#include <list>
#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;
class ZWJob_GetNodeDetails;

class ZWJob_ConfigureNode : public ZWJob_Base
{
public:
    // A step of the node: (job, the stage's sub-jobs, step counter, a sub-job failed) -> 0 failed,
    // 1 stage done, 2 sub-jobs queued.
    typedef int (ZWaveNode::*ConfigFunc)(ZWJob_ConfigureNode*, std::list<nsJobHandler::Job*>&, int&, bool);

    // The configuration of pNode (not owned), key "USER_CONFIG" (bUserConfig) or "CONFIG",
    // priority 15 (bHighPriority) or 40; bPartial stops after stage 6. A node already configured,
    // or one that must not be configured automatically, gives a job that is Successful at once.
    ZWJob_ConfigureNode(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode, bool bHighPriority, bool bUserConfig,
                        const std::string& sName, bool bPartial);
    // Deletes the node-details job through the manager; the sub-jobs are not touched.
    ~ZWJob_ConfigureNode() override;

    void Run() override;
    // " Node", " NodeType" and " NodeDescription".
    std::string XMLAttributes() override;
    bool LoseNode(ZWaveNode* pNode) override;
    // A sub-job that failed or was aborted aborts the configuration (sparing that sub-job), unless
    // failures are acceptable for the device.
    void ChildChanged(nsJobHandler::Job* pChild, JobStatus eStatus) override;
    // False while the node-details job or a sub-job is still running.
    bool ReadyToRun() override;
    std::string GetType() override { return "ZWJob_ConfigureNode"; }
    using nsJobHandler::Job::Abort;
    // Aborts the sub-jobs (all but pSpare) and the node-details job, then the job itself (requeued
    // at stage 1 with bRequeue). False while an earlier abort is in progress.
    virtual bool Abort(bool bRequeue, nsJobHandler::Job* pSpare);

    // True while a sub-job is still running (the job is then Waiting); bFailed is set when a
    // finished sub-job did not succeed and failures count.
    bool WaitingOnPendingJobs(bool& bFailed);
    // The text of the current stage.
    std::string StageAsText();
    // The node's step for a stage; null outside 1-15.
    static ConfigFunc GetConfigFunc(int iStage);
    // Disposes of the current stage's sub-jobs (alarm 61) and starts again at stage 1 on the next
    // run, with the node-information check.
    void RestartAtBeginning();

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
    int m_iConfigStage = 1;             // 1-15; 16 once the last stage is done
    int m_iStageCalled = 0;             // the stage whose step was called last; 0 before the first
    int m_iStage = 1;                   // step counter inside the stage
    std::list<nsJobHandler::Job*> m_listPendingJobs;  // the stage's sub-jobs
    bool m_bAborting = false;
    bool m_bHighPriority = false;
    bool m_bPartial = false;
    bool m_bUserConfig = false;
    bool m_bIgnoreConfigFails = false;
    ZWJob_GetNodeDetails* m_pZWJob_GetNodeDetails = nullptr;  // deleted with this job

private:
    // The endings of a failed configuration: a step that failed, node information that is missing.
    void StepFailed();
    void InformationFailed();
    void ShowStage();
    bool Quitting();
};
}  // namespace HX

#endif
