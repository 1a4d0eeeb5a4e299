#include "ZWave/ZWJob_TestNode.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_TestNode::ZWJob_TestNode(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, uint8_t cTestNodeID,
                               uint8_t cPowerLevel, int iFrameCount)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_TestNode::ZWJob_TestNode");
}

ZWJob_TestNode::~ZWJob_TestNode() {}

void ZWJob_TestNode::Run()
{
    HX_NOT_BUILT("ZWJob_TestNode::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

}  // namespace HX
