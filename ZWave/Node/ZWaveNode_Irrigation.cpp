// Irrigation shut-off and the Schedule class's remove and state actions. Arguments are whole
// decimal numbers; a missing, empty, non-numeric or negative one sends nothing and leaves the
// action unhandled.
#include <cstdint>

#include "Devices/UPnPActionWrapper.h"
#include "LoggerWrapper.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
namespace
{
ZWaveCommand* Command(uint8_t cClass, uint8_t cCommand, const char* sName, const uint8_t* pData, uint8_t cLength)
{
    return new ZWaveCommand(cClass, cCommand, sName, pData, cLength, ZWaveCommand::ppc_SameCommand, false);
}
}  // namespace

bool ZWaveNode::ReceivedMessage_Shutoff(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const int iDuration = ZWaveActionArgs::Int(pAction, "Duration", -1);
    if (iDuration < 0)
        return false;
    const uint8_t cDuration = uint8_t(iDuration & 0xFF);
    ZWaveActionArgs::Queue(
        listNodeCommand, this,
        Command(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_SHUTOFF, "VALVE_TABLE_SET", &cDuration, 1));
    return true;
}

bool ZWaveNode::ReceivedMessage_RemoveSchedule(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const int iSchedule = ZWaveActionArgs::Int(pAction, "ScheduleId", -1);
    const int iBlock = ZWaveActionArgs::Int(pAction, "ScheduleBlockId", -1);
    LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_RemoveSchedule cScheduleId %d cScheduleBlockId %d",
                                        iSchedule, iBlock);
    if (iSchedule < 0 || iBlock < 0)
        return false;
    const uint8_t acData[2] = {uint8_t(iSchedule & 0xFF), uint8_t(iBlock & 0xFF)};
    ZWaveActionArgs::Queue(listNodeCommand, this,
                           Command(COMMAND_CLASS_SCHEDULE, SCHEDULE_REMOVE, "SCHEDULE_REMOVE", acData, 2));
    LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_RemoveSchedule node %d dev %d", m_cNodeID,
                                        m_iDevice_Num_get());
    return true;
}

bool ZWaveNode::ReceivedMessage_SetScheduleState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const int iSchedule = ZWaveActionArgs::Int(pAction, "ScheduleId", -1);
    const int iBlock = ZWaveActionArgs::Int(pAction, "ScheduleBlockId", -1);
    const int iState = ZWaveActionArgs::Int(pAction, "ScheduleState", -1);
    if (iSchedule < 0 || iBlock < 0 || iState < 0)
        return false;
    const uint8_t acSet[3] = {uint8_t(iSchedule & 0xFF), uint8_t(iState & 0xFF), uint8_t(iBlock & 0xFF)};
    ZWaveActionArgs::Queue(listNodeCommand, this,
                           Command(COMMAND_CLASS_SCHEDULE, SCHEDULE_STATE_SET, "SET_SCHEDULE_STATE", acSet, 3));
    // Asked right after the Set, so the node reports its new state.
    const uint8_t cBlock = uint8_t(iBlock & 0xFF);
    ZWaveActionArgs::Queue(listNodeCommand, this,
                           Command(COMMAND_CLASS_SCHEDULE, SCHEDULE_STATE_GET, "GET_SCHEDULE_STATE", &cBlock, 1));
    return true;
}
}  // namespace HX
