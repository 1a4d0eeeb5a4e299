#include "Zigbee/ZBJob_PollNode.h"

#include "NotBuilt.h"

namespace HX
{
ZBJob_PollNode::ZBJob_PollNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                               ZigbeeNode* pNode)
    : ZBJob_Base(pHandler, sName, sKey, nullptr)
{
    HX_NOT_BUILT("ZBJob_PollNode::ZBJob_PollNode");
}

void ZBJob_PollNode::Run()
{
    HX_NOT_BUILT("ZBJob_PollNode::Run");
    JobFailed();
}
}  // namespace HX
