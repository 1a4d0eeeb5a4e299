#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
bool ZWaveNode::ReceivedMessage(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand, std::string& sJobName,
                                Event* pEvent, Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetTarget(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetTarget");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetLoadLevelTarget(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetLoadLevelTarget");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetHvacFanMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetHvacFanMode");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetHvacMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetHvacMode");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetHvacEnergyMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetHvacEnergyMode");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetHvacSetPoint(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetHvacSetPoint");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetArmed(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetArmed");
    return false;
}

bool ZWaveNode::ReceivedMessage_ResetKwh(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_ResetKwh");
    return false;
}

bool ZWaveNode::ReceivedMessage_Send_AV_Code(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_Send_AV_Code");
    return false;
}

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

bool ZWaveNode::ReceivedMessage_Reconfigure(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_Reconfigure");
    return false;
}

bool ZWaveNode::ReceivedMessage_ReplaceFailedNode(UPnPActionWrapper* pAction)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_ReplaceFailedNode");
    return false;
}

bool ZWaveNode::ReceivedMessage_ToggleState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_ToggleState");
    return false;
}

bool ZWaveNode::ReceivedMessage_StressTest(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_StressTest");
    return false;
}

bool ZWaveNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_Remove");
    return false;
}

bool ZWaveNode::ReceivedMessage_Poll(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_Poll");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetPollFrequency(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetPollFrequency");
    return false;
}

bool ZWaveNode::ReceivedMessage_AllowPairing(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_AllowPairing");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetIrrigationConfig(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetIrrigationConfig");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetValveConfig(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetValveConfig");
    return false;
}

bool ZWaveNode::ReceivedMessage_RunValve(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_RunValve");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetValveTable(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetValveTable");
    return false;
}

bool ZWaveNode::ReceivedMessage_RunValveTable(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_RunValveTable");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetSchedule(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::ReceivedMessage_SetSchedule");
    return false;
}

void ZWaveNode::ThermostatModeChange(const char* sMode, int iPrecision)
{
    HX_NOT_BUILT("ZWaveNode::ThermostatModeChange");
}

void ZWaveNode::ThermostatSPChange(int iType, double dValue, int iPrecision)
{
    HX_NOT_BUILT("ZWaveNode::ThermostatSPChange");
}

bool ZWaveNode::JobCallBack(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pZWaveNode_JobCallBack)
{
    HX_NOT_BUILT("ZWaveNode::JobCallBack");
    return false;
}
}  // namespace HX
