#include "Insteon/INJob_PollNode.h"

#include "NotBuilt.h"

namespace HX
{
INJob_PollNode::INJob_PollNode(InsteonNode* pNode, InsteonJobHandler* pHandler, const std::string& sName,
                               bool bRegularPoll)
    : INJob_Base(pHandler, sName, std::string(), nullptr), m_pInsteonNode(pNode)
{
    m_cPriority_set(bRegularPoll ? 100 : 20);
}

void INJob_PollNode::Run()
{
    HX_NOT_BUILT("INJob_PollNode::Run");
    // Until polls are built the job ends at once, so the poll loop is not held up by it.
    m_eJobStatus_set(JOBSTATUS_FAILED);
}
}  // namespace HX
