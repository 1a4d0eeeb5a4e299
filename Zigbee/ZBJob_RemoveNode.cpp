#include "Zigbee/ZBJob_RemoveNode.h"

#include "NotBuilt.h"

namespace HX
{
ZBJob_RemoveNode::ZBJob_RemoveNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                                   const unsigned char* pEui64, unsigned short iShortAddr, unsigned char cOption,
                                   unsigned int iTimeout)
    : ZBJob_Base(pHandler, sName, sKey, nullptr)
{
    HX_NOT_BUILT("ZBJob_RemoveNode::ZBJob_RemoveNode");
}

void ZBJob_RemoveNode::Run()
{
    HX_NOT_BUILT("ZBJob_RemoveNode::Run");
    JobFailed();
}
}  // namespace HX
