#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{

bool ZWaveNode::ReceivedMessage_SetDoorLockPin(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetDoorLockPin");
    return false;
}

bool ZWaveNode::ReceivedMessage_ClearDoorLockPin(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_ClearDoorLockPin");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetPinValidity_Date(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetPinValidity_Date");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetPinValidity_Week(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetPinValidity_Week");
    return false;
}

bool ZWaveNode::ClearOldPinSchedules(int iCode, int iWindowID)
{
    HX_NOT_BUILT("ZWaveNode::ClearOldPinSchedules");
    return false;
}

int ZWaveNode::ReceivedMessage_GetAvailableSlot(const char* sCode, int iType, bool bControllerKept, int& iID,
                                                int& iSlot)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_GetAvailableSlot");
    return 0;
}

bool ZWaveNode::AddSoftwareRestrictions_daily_json(UserCodeInfo* pUserCodeInfo, json_object* pJson)
{
    HX_NOT_BUILT("ZWaveNode::AddSoftwareRestrictions_daily_json");
    return false;
}

bool ZWaveNode::AddSoftwareRestrictions_weekly_json(UserCodeInfo* pUserCodeInfo, json_object* pJson)
{
    HX_NOT_BUILT("ZWaveNode::AddSoftwareRestrictions_weekly_json");
    return false;
}

bool ZWaveNode::AddSoftwareRestrictions_daily(UPnPActionWrapper* pAction, UserCodeInfo* pUserCodeInfo,
                                              NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::AddSoftwareRestrictions_daily");
    return false;
}

bool ZWaveNode::AddSoftwareRestrictions_weekly(UPnPActionWrapper* pAction, UserCodeInfo* pUserCodeInfo,
                                               NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::AddSoftwareRestrictions_weekly");
    return false;
}

bool ZWaveNode::ReceivedMessage_ClearPinValidity(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_ClearPinValidity");
    return false;
}

}  // namespace HX
