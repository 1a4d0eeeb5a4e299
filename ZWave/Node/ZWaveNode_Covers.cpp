// Window coverings, barriers (garage doors, gates) and protection: the actions that move them and
// lock a node's local or RF control. The node's reverse flag swaps every direction on the wire;
// Target and Status always follow the request.
#include <cstdint>
#include <cstring>
#include <string>

#include "Devices/UPnPActionWrapper.h"
#include "LoggerWrapper.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
ZWaveCommand* Command(uint8_t cClass, uint8_t cCommand, const char* sName, std::initializer_list<uint8_t> bytes)
{
    const uint8_t* pData = bytes.size() ? bytes.begin() : nullptr;
    return new ZWaveCommand(cClass, cCommand, sName, pData, uint8_t(bytes.size()), ZWaveCommand::ppc_SameCommand,
                            false);
}

ZWaveNode_JobCallBack* StatusCallback(const char* sService, const char* sValue)
{
    return new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UpdateVariableState, 0, 0, sService, "Status", sValue);
}
}  // namespace

bool ZWaveNode::ReceivedMessage_WindowCovering(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::ReceivedMessage_WindowCovering node %d dev %d reverse %d", m_cNodeID,
                                        m_iDevice_Num_get(), int(m_bReverseOnOff));
    if (!pAction)
        return true;
    const bool bUp = pAction->ActionEquals("Up");
    const bool bDown = pAction->ActionEquals("Down");
    const bool bStop = pAction->ActionEquals("Stop");
    if (!bUp && !bDown && !bStop)
        return true;
    // The direction on the wire; the variables keep the one asked for.
    const bool bWireUp = bUp != m_bReverseOnOff;
    const char* sService = ZWaveActionArgs::Service(pAction);
    ZWaveNode_JobCallBack* pCallback = nullptr;
    if (bStop)
        ActionJobText() = "Stop";
    else
    {
        const char* sValue = bUp ? "0" : "1";
        SetVariable(kWindowCovering, "Target", sValue);
        pCallback = StatusCallback(sService, sValue);
        ActionJobText() = bUp ? "Up" : "Down";
    }

    ZWaveCommand* pCommand;
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_SWITCH_MULTILEVEL))
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_WindowCovering node %d dev %d setting %s",
                                            m_cNodeID, m_iDevice_Num_get(),
                                            GetVariable(kZWaveDevice, "SwitchMlSettings", true));
        if (bStop)
            pCommand = Command(COMMAND_CLASS_SWITCH_MULTILEVEL, SWITCH_MULTILEVEL_STOP_LEVEL_CHANGE, "STOP", {});
        else
            pCommand = Command(COMMAND_CLASS_SWITCH_MULTILEVEL, SWITCH_MULTILEVEL_START_LEVEL_CHANGE,
                               bWireUp ? "UP" : "DOWN", {uint8_t(bWireUp ? 0x20 : 0x60), 0x00});
    }
    else if (m_mapCommandClasses_Supported(COMMAND_CLASS_BASIC_WINDOW_COVERING))
    {
        if (bStop)
            pCommand = Command(COMMAND_CLASS_BASIC_WINDOW_COVERING, BASIC_WINDOW_COVERING_STOP_LEVEL_CHANGE, "OFF", {});
        else
            pCommand = Command(COMMAND_CLASS_BASIC_WINDOW_COVERING, BASIC_WINDOW_COVERING_START_LEVEL_CHANGE,
                               bWireUp ? "ON" : "OFF", {uint8_t(bWireUp ? 0x00 : 0x40)});
    }
    else if (bStop)
        pCommand = Command(COMMAND_CLASS_SWITCH_MULTILEVEL, SWITCH_MULTILEVEL_STOP_LEVEL_CHANGE, "OFF", {});
    else  // Set is 0x01 in each class that stands for basic
        pCommand = Command(m_cBasicClass, BASIC_SET, bWireUp ? "ON" : "OFF", {uint8_t(bWireUp ? 0x63 : 0x00)});
    ZWaveActionArgs::Queue(listNodeCommand, this, pCommand, pCallback);
    return true;
}

bool ZWaveNode::ReceivedMessage_SetTarget_BasicWindowCovering(UPnPActionWrapper* pAction,
                                                              NodeCommandList& listNodeCommand)
{
    const bool bClose = pAction && pAction->VariableEquals("newTargetValue", "1");
    const char* sValue = bClose ? "1" : "0";
    const char* sService = ZWaveActionArgs::Service(pAction);
    SetVariable(sService, "Target", sValue);
    ActionJobText() = bClose ? "CLOSE" : "OPEN";
    // Here "1" closes; the Up/Down actions use the opposite bit sense.
    const uint8_t cByte = bClose == m_bReverseOnOff ? 0x40 : 0x00;
    ZWaveActionArgs::Queue(listNodeCommand, this,
                           Command(COMMAND_CLASS_BASIC_WINDOW_COVERING, BASIC_WINDOW_COVERING_START_LEVEL_CHANGE,
                                   bClose ? "CLOSE" : "OPEN", {cByte}),
                           StatusCallback(sService, sValue));
    return true;
}

bool ZWaveNode::ReceivedMessage_SetTarget_BarrierOperator(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const std::string sService = ZWaveActionArgs::Service(pAction);
    bool bOpen = false;
    if (!pAction)
        bOpen = false;
    else if (sService == kDimming)
    {
        const char* sLevel = pAction->m_Variable_Find("newLoadlevelTarget", false);
        bOpen = sLevel && *sLevel && strcmp(sLevel, "0") != 0;
    }
    else if (sService == kWindowCovering)
        bOpen = pAction->ActionEquals("Up");
    else
        bOpen = pAction->ActionEquals("SetTarget") && pAction->VariableEquals("newTargetValue", "1");
    const char* sValue = bOpen ? "1" : "0";
    SetVariable(kSwitchPower, "Target", sValue);
    ActionJobText() = bOpen ? "OPEN" : "CLOSE";
    const uint8_t cByte = bOpen != m_bReverseOnOff ? 0xFF : 0x00;
    ZWaveActionArgs::Queue(
        listNodeCommand, this,
        Command(COMMAND_CLASS_BARRIER_OPERATOR, BARRIER_OPERATOR_SET, bOpen ? "OPEN" : "CLOSE", {cByte}),
        StatusCallback(kSwitchPower, sValue));
    return true;
}

bool ZWaveNode::ReceivedMessage_SetProtectionState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sState = pAction ? pAction->m_Variable_Find("newTargetValue", false) : nullptr;
    if (!sState)
        sState = "0";
    const bool bLocal = pAction && pAction->ActionEquals("SetLocalProtectionState");
    SetVariable(kProtection, bLocal ? "LocalProtectionStateTarget" : "RFProtectionStateTarget", sState);
    const int iLocal = GetVariable_int(kProtection, "LocalProtectionStateTarget", 0);
    const int iRF = GetVariable_int(kProtection, "RFProtectionStateTarget", 0);
    ActionJobText() = "PROTECT";
    ZWaveActionArgs::Queue(
        listNodeCommand, this,
        Command(COMMAND_CLASS_PROTECTION, PROTECTION_SET, "PROTECT", {uint8_t(iLocal), uint8_t(iRF)}),
        new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UpdateVariableState, 0, 0, kProtection,
                                  bLocal ? "LocalProtectionState" : "RFProtectionState", sState));
    return true;
}
}  // namespace HX
