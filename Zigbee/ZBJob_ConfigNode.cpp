#include "Zigbee/ZBJob_ConfigNode.h"

#include "NotBuilt.h"

namespace HX
{
ZBJob_ConfigNode::ZBJob_ConfigNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                                   ZigbeeNode* pNode, bool bQuitAfterDone, bool bForced)
    : ZBJob_Base(pHandler, sName, sKey, nullptr)
{
    HX_NOT_BUILT("ZBJob_ConfigNode::ZBJob_ConfigNode");
}

void ZBJob_ConfigNode::Run()
{
    HX_NOT_BUILT("ZBJob_ConfigNode::Run");
    JobFailed();
}
}  // namespace HX
