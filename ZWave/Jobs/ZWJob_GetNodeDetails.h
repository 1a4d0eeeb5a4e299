// HX::ZWJob_GetNodeDetails: refreshes what the controller knows of one node: its return routes, its
// routing information (neighbours) and its node information (command classes), as a frame list
// addressed to the node. A probe-only job sends the same requests but applies nothing, so that a
// caller can see whether the node answers.
#ifndef ZWAVE_ZWJOB_GETNODEDETAILS_H
#define ZWAVE_ZWJOB_GETNODEDETAILS_H

#include <string>

#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;

class ZWJob_GetNodeDetails : public ZWJob_GenericSendFrame
{
public:
    enum enumCommand
    {
        cmd_ReturnRoutes = 0,              // return routes (if allowed)
        cmd_NodeInfo = 1,                  // return routes (if allowed), node information
        cmd_RoutingInfo = 2,               // routing information, never return routes
        cmd_All = 3                        // return routes (if allowed), routing information, node information
    };

    // Builds the frame list for pNode (not owned; the manager's). Priority stays the job's default
    // unless the caller sets it.
    ZWJob_GetNodeDetails(ZWaveJobHandler* pZWaveJobHandler, enumCommand eCommand, ZWaveNode* pNode,
                         const std::string& sName, bool bProbeOnly);
    ~ZWJob_GetNodeDetails() override;

    // Aborted when the manager quits; the node-information wait ends on its deadline; else one frame.
    void Run() override;
    std::string GetType() override { return "ZWJob_GetNodeDetails"; }
    // While waiting for the node's information: its application update ends the job.
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    bool LoseNode(ZWaveNode* pNode) override;
    // Hands the node and routing information the frames got to the node (unless probe-only).
    void JobDone(ZWaveNode* pNode) override;
    // The node-information request went out as a send-data: wait 10 s for the answer, alone.
    void AllFramesSent() override;
    void ReturnMessageNotReceived();

    bool m_bProbeOnly;
    enumCommand m_eCommand;
    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
};
}  // namespace HX

#endif
