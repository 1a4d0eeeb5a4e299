#include "Insteon/InsteonNode.h"

#include "NotBuilt.h"

namespace HX
{
bool InsteonNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction)
{
    HX_NOT_BUILT("InsteonNode::ReceivedMessage_Remove");
    return false;
}

int InsteonNode::HandlePollUpdate(InsteonFrame* pFrame)
{
    HX_NOT_BUILT("InsteonNode::HandlePollUpdate");
    return 0;
}

void InsteonNode::ReadALDB()
{
    HX_NOT_BUILT("InsteonNode::ReadALDB");
}
}  // namespace HX
