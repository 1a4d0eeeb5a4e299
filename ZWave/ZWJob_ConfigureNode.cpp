#include "ZWave/ZWJob_ConfigureNode.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_ConfigureNode::ZWJob_ConfigureNode(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode, bool bHighPriority,
                                         bool bUserConfig, const std::string& sName, bool bPartial)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_ConfigureNode::ZWJob_ConfigureNode");
}

ZWJob_ConfigureNode::~ZWJob_ConfigureNode() {}

void ZWJob_ConfigureNode::Run()
{
    HX_NOT_BUILT("ZWJob_ConfigureNode::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_ConfigureNode::ReadyToRun()
{
    HX_NOT_BUILT("ZWJob_ConfigureNode::ReadyToRun");
    return true;
}

bool ZWJob_ConfigureNode::Abort(bool bRequeue)
{
    HX_NOT_BUILT("ZWJob_ConfigureNode::Abort");
    return nsJobHandler::Job::Abort(bRequeue);
}

bool ZWJob_ConfigureNode::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_ConfigureNode::ReceivedFrame");
    return false;
}

bool ZWJob_ConfigureNode::WaitingOnPendingJobs(bool& bFailed)
{
    HX_NOT_BUILT("ZWJob_ConfigureNode::WaitingOnPendingJobs");
    return false;
}

void ZWJob_ConfigureNode::RestartAtBeginning()
{
    HX_NOT_BUILT("ZWJob_ConfigureNode::RestartAtBeginning");
}

std::string ZWJob_ConfigureNode::StageAsText()
{
    HX_NOT_BUILT("ZWJob_ConfigureNode::StageAsText");
    return std::string();
}

}  // namespace HX
