// HX::ZWJob_GenericSendFrame: sends a list of serial API frames to the controller, once, or once
// for each node of a node list (node mode), one frame per run.
//
// Failed frames are tried again in later passes over the list until each has succeeded or used
// its JobTries (MaxJobRetries: 3 further sends by default); the job never blocks the manager, so
// other jobs may run between two of its frames. The final notes name every frame that did not
// succeed. Subclasses (the start-up and node-details jobs) hook in at the end of each node and of
// the whole list.
//
// Ownership: the job owns its frames; the nodes of node mode are the manager's.
#ifndef ZWAVE_ZWJOB_GENERICSENDFRAME_H
#define ZWAVE_ZWJOB_GENERICSENDFRAME_H

#include <atomic>
#include <list>
#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class Device_Basic;
class ZWaveFrame;
class ZWaveNode;

class ZWJob_GenericSendFrame : public ZWJob_Base
{
public:
    // The frames are pFrame (may be null) followed by those of pListFrames (may be null), all
    // taken over. pListNodes (may be null) is copied; bAllNodes without a list takes every node of
    // the manager, healthy ones first (a network without nodes makes the job Successful at once,
    // notes "ERROR: No nodes"). Node mode is on when the node list is not empty. pDevice null: the
    // Z-Wave network device.
    ZWJob_GenericSendFrame(ZWaveFrame* pFrame, std::list<ZWaveFrame*>* pListFrames, std::list<ZWaveNode*>* pListNodes,
                           bool bAllNodes, bool bLowerPriorityOnFailure, bool bAbortOnFailure,
                           ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, const std::string& sKey,
                           Device_Basic* pDevice);
    // Makes the link let go of every frame and deletes them, under the link's send-and-receive mutex.
    ~ZWJob_GenericSendFrame() override;

    // Sends the current frame, then finds the next one (Queued), or ends the job.
    void Run() override;
    // The job's text, and in node mode " node " and the current node's id.
    std::string ToString() override;
    bool LoseNode(ZWaveNode* pNode) override;
    // Releases a send in progress and stops the module's transmission; with bRequeue (manager not
    // quitting) the job goes back to Queued and the answer is false.
    bool Abort(bool bRequeue) override;
    void JobFailed() override {}
    void JobDone() override {}
    std::string GetType() override { return "ZWJob_GenericSendFrame"; }

    // Node mode: the list of pNode ended with a successful send, before the next node.
    virtual void JobDone(ZWaveNode* pNode) {}
    // Every frame succeeded and m_bWaitAfterSend is set: called instead of JobDone().
    virtual void AllFramesSent() {}

    // Moves to the next frame not done and with tries left (first moving one place with
    // bAdvance); false, the current frame at the end, when none is left.
    bool FindNextFrameToSend(bool bAdvance);
    // Clears every frame's replies, done and ACK flags and try counter for the next node.
    void ResetFramesForNextNode();

    std::list<ZWaveFrame*> m_listZWaveFrame;               // owned, in sending order
    std::list<ZWaveFrame*>::iterator m_itCurrentFrame;
    bool m_bSendToAllNodes = false;                        // node mode
    std::list<ZWaveNode*> m_listZWaveNode;                 // not owned
    std::list<ZWaveNode*>::iterator m_itCurrentNode;
    bool m_bLowerPriorityOnFailure;
    bool m_bAbortOnFailure;
    std::atomic<bool> m_bBreakOut{false};                  // an Abort stops the frame being sent
    std::atomic<bool> m_bAborting{false};
    bool m_bWaitAfterSend = false;                         // AllFramesSent instead of JobDone()
    bool m_bWaitingAfterSend = false;

private:
    // Waits iMs on the engine's clock (tests move it).
    static void ClockSleep(int iMs);
};
}  // namespace HX

#endif
