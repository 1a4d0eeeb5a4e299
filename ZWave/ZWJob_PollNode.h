// HX::ZWJob_PollNode: polls one node with its poll command set ("POLL", or "FORCE_POLL" when bPoll is false).
#ifndef ZWAVE_ZWJOB_POLLNODE_H
#define ZWAVE_ZWJOB_POLLNODE_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;

class ZWJob_PollNode : public ZWJob_Base
{
public:
    ZWJob_PollNode(ZWaveNode* pNode, ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, bool bPoll);
    ~ZWJob_PollNode() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_PollNode"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
};
}  // namespace HX

#endif
