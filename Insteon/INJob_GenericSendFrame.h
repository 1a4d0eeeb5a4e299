// HX::INJob_GenericSendFrame: sends a list of frames to the modem, one frame per run, each tried
// again a bounded number of times, optionally once for every node of a node list.
//
// A frame that got no echo is sent again only after the frames behind it had their turn. The job
// owns its frames and withdraws each from the link before deleting it.
#ifndef INSTEON_INJOB_GENERICSENDFRAME_H
#define INSTEON_INJOB_GENERICSENDFRAME_H

#include <atomic>
#include <list>
#include <string>

#include "Insteon/INJob_Base.h"

namespace HX
{
class InsteonNode;

class INJob_GenericSendFrame : public INJob_Base
{
public:
    // Takes pFrame and the frames of pListFrame (either may be null). bSendToAllNodes without a
    // node list sends to every node the handler knows, those whose last contact failed last.
    INJob_GenericSendFrame(InsteonFrame* pFrame, std::list<InsteonFrame*>* pListFrame,
                           std::list<InsteonNode*>* pListNode, bool bSendToAllNodes, bool bLowerPriorityOnFailure,
                           bool bAbortOnFailure, InsteonJobHandler* pHandler, const std::string& sName,
                           const std::string& sKey, Device_Basic* pDevice);
    ~INJob_GenericSendFrame() override;

    void Run() override;
    std::string ToString() override;
    bool Abort(bool bRequeue) override;
    std::string GetType() override { return "INJob_GenericSendFrame"; }
    bool UsesNodes() override { return m_bSendToAllNodes || !m_listInsteonNode.empty(); }
    // Called with a node once its frames went out and the last send succeeded.
    virtual void NodeDone(InsteonNode* pNode) {}

    // Moves to the next frame that still needs sending (one frame on first with bAdvance).
    bool FindNextFrameToSend(bool bAdvance);
    // Every frame starts afresh for the next node.
    void ResetFramesForNextNode();

    std::list<InsteonFrame*> m_listInsteonFrame;  // owned
    std::list<InsteonFrame*>::iterator m_itCurrentFrame;
    bool m_bSendToAllNodes = false;
    bool m_bLowerPriorityOnFailure;
    bool m_bAbortOnFailure;
    std::atomic<bool> m_bBreakOut{false};
    std::atomic<bool> m_bAborting{false};
    std::list<InsteonNode*> m_listInsteonNode;    // not owned
    std::list<InsteonNode*>::iterator m_itCurrentNode;
};
}  // namespace HX

#endif
