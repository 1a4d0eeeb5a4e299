#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
bool ZWaveNode::HandlePollUpdate_User_Code_Number_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_User_Code_Number_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_User_Code_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_User_Code_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Schedule_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Schedule_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_Schedule_Number_Report(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_Schedule_Number_Report");
    return false;
}

bool ZWaveNode::HandlePollUpdate_EntryControlNotification2(ZW_ApplicationCommandHandler* pCommand)
{
    HX_NOT_BUILT("ZWaveNode::HandlePollUpdate_EntryControlNotification2");
    return false;
}
}  // namespace HX
