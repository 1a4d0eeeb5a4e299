#include "ZWave/ZWJob_PollNode.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_PollNode::ZWJob_PollNode(ZWaveNode* pNode, ZWaveJobHandler* pZWaveJobHandler, const std::string& sName,
                               bool bPoll)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_PollNode::ZWJob_PollNode");
}

ZWJob_PollNode::~ZWJob_PollNode() {}

void ZWJob_PollNode::Run()
{
    HX_NOT_BUILT("ZWJob_PollNode::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_PollNode::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_PollNode::ReceivedFrame");
    return false;
}

}  // namespace HX
