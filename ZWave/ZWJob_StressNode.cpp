#include "ZWave/ZWJob_StressNode.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_StressNode::ZWJob_StressNode(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, ZWaveNode* pNode)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_StressNode::ZWJob_StressNode");
}

ZWJob_StressNode::~ZWJob_StressNode() {}

void ZWJob_StressNode::Run()
{
    HX_NOT_BUILT("ZWJob_StressNode::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

}  // namespace HX
