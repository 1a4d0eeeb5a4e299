// The action dispatcher of a node and the end-of-job records: an action chooses one action
// operation by service id and action name; the commands it builds become send jobs, and when such
// a job ends its command's records update variables, check the time parameters, poll the node,
// wait for a meter reset or reset the network.
#include <stdlib.h>
#include <string.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <upnp/upnp.h>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/HandledActions.h"
#include "ZWave/ZWaveServiceIds.h"
// The infrared devices' service, whose SendCode an AV node also takes.
#include "USB_UIRT/IrServiceIds.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// The job text of the action being dispatched on this thread: ReceivedMessage points it at its
// caller's text for the time of the operation it calls. Action operations run on the thread that
// delivers the action, so no other action can see it.
thread_local std::string* t_pActionJobText = nullptr;

class JobTextScope
{
public:
    explicit JobTextScope(std::string* pText) : m_pPrevious(t_pActionJobText) { t_pActionJobText = pText; }
    ~JobTextScope() { t_pActionJobText = m_pPrevious; }
    JobTextScope(const JobTextScope&) = delete;
    JobTextScope& operator=(const JobTextScope&) = delete;

private:
    std::string* m_pPrevious;
};

// One action being dispatched: the request and what the node's operation adds to.
struct NodeActionCall
{
    UPnPActionWrapper* pAction;
    NodeCommandList& listNodeCommand;
    Event* pEvent;
    Scene_Entry* pScene_Entry;
    const char* sActionName;
};

typedef bool (*NodeActionHandler)(ZWaveNode& node, NodeActionCall& call);

// The (service, action) pair a node carries out and the operation that carries it out.
struct NodeActionRow
{
    const char* sService;
    const char* sAction;
    NodeActionHandler pHandler;
};

// The operations that take the request and the command list and nothing else.
template <bool (ZWaveNode::*Operation)(UPnPActionWrapper*, NodeCommandList&)>
bool Plain(ZWaveNode& node, NodeActionCall& call)
{
    return (node.*Operation)(call.pAction, call.listNodeCommand);
}

// The operations that add no command of their own.
template <bool (ZWaveNode::*Operation)(UPnPActionWrapper*)>
bool RequestOnly(ZWaveNode& node, NodeActionCall& call)
{
    return (node.*Operation)(call.pAction);
}

// A scene run by a scene controller's own button sets no switch or dimmer of that controller:
// the device did it already when the button was pressed.
bool FromSceneController(ZWaveNode& node, NodeActionCall& call)
{
    if (!call.pEvent || !call.pScene_Entry || !node.IsSceneControllerEvent(call.pEvent))
        return false;
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage node %d device %d skipping %s because it's a scene controller",
                                        node.m_cNodeID, node.m_iDevice_Num_get(),
                                        call.sActionName ? call.sActionName : "");
    return true;
}

bool SwitchSetTarget(ZWaveNode& node, NodeActionCall& call)
{
    if (FromSceneController(node, call))
        return true;
    if (node.m_mapCommandClasses_Supported(COMMAND_CLASS_BASIC_WINDOW_COVERING))
        return node.ReceivedMessage_SetTarget_BasicWindowCovering(call.pAction, call.listNodeCommand);
    if (node.m_mapCommandClasses_Supported(COMMAND_CLASS_BARRIER_OPERATOR))
        return node.ReceivedMessage_SetTarget_BarrierOperator(call.pAction, call.listNodeCommand);
    if (strcmp(node.GetClassName(), "ZWaveDimmableLight") == 0)
        return node.ReceivedMessage_SetLoadLevelTarget(call.pAction, call.listNodeCommand);
    return node.ReceivedMessage_SetTarget(call.pAction, call.listNodeCommand);
}

bool DimmingSetLoadLevelTarget(ZWaveNode& node, NodeActionCall& call)
{
    if (FromSceneController(node, call))
        return true;
    if (node.m_mapCommandClasses_Supported(COMMAND_CLASS_BARRIER_OPERATOR))
        return node.ReceivedMessage_SetTarget_BarrierOperator(call.pAction, call.listNodeCommand);
    return node.ReceivedMessage_SetLoadLevelTarget(call.pAction, call.listNodeCommand);
}

// Up, Down and Stop: a barrier (a garage door) or a cover.
bool WindowCoveringMove(ZWaveNode& node, NodeActionCall& call)
{
    return node.m_mapCommandClasses_Supported(COMMAND_CLASS_BARRIER_OPERATOR)
               ? node.ReceivedMessage_SetTarget_BarrierOperator(call.pAction, call.listNodeCommand)
               : node.ReceivedMessage_WindowCovering(call.pAction, call.listNodeCommand);
}

bool DoUpgrade(ZWaveNode& node, NodeActionCall&)
{
    return node.UpgradeFirmware(true);
}

// Every action a node carries out, with its operation: the dispatcher runs the first row whose
// service and action are the request's (no two rows share a pair) and turns away the rest, and the
// description check reads the same rows.
constexpr NodeActionRow kZWaveNodeActions[] = {
    {kSwitchPower, "SetTarget", &SwitchSetTarget},
    {kDimming, "SetLoadLevelTarget", &DimmingSetLoadLevelTarget},
    {kColor, "SetColor", &Plain<&ZWaveNode::ReceivedMessage_SetTarget_Color>},
    {kColor, "SetColorRGB", &Plain<&ZWaveNode::ReceivedMessage_SetTarget_ColorRGB>},
    {kColor, "SetColorTemp", &Plain<&ZWaveNode::ReceivedMessage_SetTarget_ColorTemperature>},
    {kProtection, "SetLocalProtectionState", &Plain<&ZWaveNode::ReceivedMessage_SetProtectionState>},
    {kProtection, "SetRFProtectionState", &Plain<&ZWaveNode::ReceivedMessage_SetProtectionState>},
    {kWindowCovering, "Up", &WindowCoveringMove},
    {kWindowCovering, "Down", &WindowCoveringMove},
    {kWindowCovering, "Stop", &WindowCoveringMove},
    {kFanMode, "SetMode", &Plain<&ZWaveNode::ReceivedMessage_SetHvacFanMode>},
    {kHvacUserMode, "SetModeTarget", &Plain<&ZWaveNode::ReceivedMessage_SetHvacMode>},
    {kHvacUserMode, "SetEnergyModeTarget", &Plain<&ZWaveNode::ReceivedMessage_SetHvacEnergyMode>},
    {kSetpoint, "SetCurrentSetpoint", &Plain<&ZWaveNode::ReceivedMessage_SetHvacSetPoint>},
    {kSetpointHeat, "SetCurrentSetpoint", &Plain<&ZWaveNode::ReceivedMessage_SetHvacSetPoint>},
    {kSetpointCool, "SetCurrentSetpoint", &Plain<&ZWaveNode::ReceivedMessage_SetHvacSetPoint>},
    {kDoorLock, "SetTarget", &Plain<&ZWaveNode::ReceivedMessage_SetDoorLockTarget>},
    {kDoorLock, "SetPin", &Plain<&ZWaveNode::ReceivedMessage_SetDoorLockPin>},
    {kDoorLock, "ClearPin", &Plain<&ZWaveNode::ReceivedMessage_ClearDoorLockPin>},
    {kDoorLock, "SetPinValidityDate", &Plain<&ZWaveNode::ReceivedMessage_SetPinValidity_Date>},
    {kDoorLock, "SetPinValidityWeekly", &Plain<&ZWaveNode::ReceivedMessage_SetPinValidity_Week>},
    {kDoorLock, "ClearPinValidity", &Plain<&ZWaveNode::ReceivedMessage_ClearPinValidity>},
    {kDoorLock, "RenamePin", &Plain<&ZWaveNode::ReceivedMessage_RenamePin>},
    {kSceneControllerLED, "SetLight", &Plain<&ZWaveNode::ReceivedMessage_SetLight>},
    {kSecuritySensor, "SetArmed", &Plain<&ZWaveNode::ReceivedMessage_SetArmed>},
    {kEnergyMetering, "ResetKWH", &Plain<&ZWaveNode::ReceivedMessage_ResetKwh>},
    {kIrDevice, "SendCode", &Plain<&ZWaveNode::ReceivedMessage_Send_AV_Code>},
    {kHaDevice, "Reconfigure", &Plain<&ZWaveNode::ReceivedMessage_Reconfigure>},
    {kHaDevice, "ReplaceFailedNode", &RequestOnly<&ZWaveNode::ReceivedMessage_ReplaceFailedNode>},
    {kHaDevice, "ToggleState", &Plain<&ZWaveNode::ReceivedMessage_ToggleState>},
    {kHaDevice, "StressTest", &Plain<&ZWaveNode::ReceivedMessage_StressTest>},
    {kHaDevice, "Remove", &RequestOnly<&ZWaveNode::ReceivedMessage_Remove>},
    {kHaDevice, "Poll", &Plain<&ZWaveNode::ReceivedMessage_Poll>},
    {kHaDevice, "SetPollFrequency", &Plain<&ZWaveNode::ReceivedMessage_SetPollFrequency>},
    {kHaDevice, "AllowPairing", &Plain<&ZWaveNode::ReceivedMessage_AllowPairing>},
    {kHaDevice, "DoUpgrade", &DoUpgrade},
    {kIrrigation, "SetConfig", &Plain<&ZWaveNode::ReceivedMessage_SetIrrigationConfig>},
    {kIrrigation, "SetValveConfig", &Plain<&ZWaveNode::ReceivedMessage_SetValveConfig>},
    {kIrrigation, "RunValve", &Plain<&ZWaveNode::ReceivedMessage_RunValve>},
    {kIrrigation, "SetValveTable", &Plain<&ZWaveNode::ReceivedMessage_SetValveTable>},
    {kIrrigation, "RunValveTable", &Plain<&ZWaveNode::ReceivedMessage_RunValveTable>},
    {kIrrigation, "Shutoff", &Plain<&ZWaveNode::ReceivedMessage_Shutoff>},
    {kSchedule, "SetSchedule", &Plain<&ZWaveNode::ReceivedMessage_SetSchedule>},
    {kSchedule, "RemoveSchedule", &Plain<&ZWaveNode::ReceivedMessage_RemoveSchedule>},
    {kSchedule, "SetScheduleState", &Plain<&ZWaveNode::ReceivedMessage_SetScheduleState>},
};
// The pairs alone, in the shape every network's list of handled actions has.
constexpr auto kZWaveNodePairs = HandledPairsOf(kZWaveNodeActions);

const NodeActionRow* FindNodeAction(UPnPActionWrapper* pAction)
{
    for (const NodeActionRow& row : kZWaveNodeActions)
        if (pAction->ServiceEquals(row.sService) && pAction->ActionEquals(row.sAction))
            return &row;
    return nullptr;
}
}  // namespace

const HandledActionTable g_ZWaveNodeActions = {"ZWaveNode", kZWaveNodePairs.data(), kZWaveNodePairs.size()};

std::string& ZWaveNode::ActionJobText()
{
    static thread_local std::string s_sOutsideDispatch;
    return t_pActionJobText ? *t_pActionJobText : s_sOutsideDispatch;
}

void ZWaveNode::SetActionError(UPnPActionWrapper* pAction, int iCode, const char* sText)
{
    if (!pAction || !pAction->m_pUpnp_Action_Request)
        return;
    UpnpActionRequest_set_ErrCode(pAction->m_pUpnp_Action_Request, iCode);
    UpnpActionRequest_strcpy_ErrStr(pAction->m_pUpnp_Action_Request, sText);
}

void ZWaveNode::AddActionCommand(NodeCommandList& listNodeCommand, ZWaveCommand* pCommand,
                                 ZWaveNode_JobCallBack* pRecord)
{
    if (!pCommand)
    {
        delete pRecord;
        return;
    }
    if (pRecord)
        pCommand->m_pZWaveNode_JobCallBack_set(pRecord);
    listNodeCommand.push_back({this, pCommand});
}

bool ZWaveNode::ReceivedMessage(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand, std::string& sJobName,
                                Event* pEvent, Scene_Entry* pScene_Entry)
{
    if (!pAction || !pAction->m_pUpnp_Action_Request)
        return false;
    UpnpActionRequest* pRequest = pAction->m_pUpnp_Action_Request;
    const char* sActionName = UpnpActionRequest_get_ActionName_cstr(pRequest);
    const char* sServiceID = UpnpActionRequest_get_ServiceID_cstr(pRequest);
    // What the node answers for an action it does not carry out: a pair missing from its table, or
    // one whose operation turned it down.
    auto Unhandled = [&]() {
        if (UpnpActionRequest_get_ErrCode(pRequest) == ACTION_OK)
            UpnpActionRequest_set_ErrCode(pRequest, ACTION_NOT_HANDLED);
        const char* sError = UpnpActionRequest_get_ErrStr_cstr(pRequest);
        if (!sError || !*sError)
            UpnpActionRequest_strcpy_ErrStr(pRequest, "Device does not handle service/action");
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage serv %s action %s unhandled",
                                            sServiceID ? sServiceID : "", sActionName ? sActionName : "");
        return false;
    };
    const NodeActionRow* pRow = FindNodeAction(pAction);
    if (!pRow)
        return Unhandled();
    JobTextScope scope(&sJobName);
    // The pairs the operation adds; the last one of this node is the command it built, whose
    // records the immediate-state option shows at once.
    const size_t iBefore = listNodeCommand.size();
    NodeActionCall call{pAction, listNodeCommand, pEvent, pScene_Entry, sActionName};
    const bool bHandled = pRow->pHandler(*this, call);

    // With the immediate-state option the variables show the wished state before the node
    // confirms it; the records still run when the job ends.
    if (m_pZWaveJobHandler && m_pZWaveJobHandler->m_bSetState && listNodeCommand.size() > iBefore)
    {
        const auto& pair = listNodeCommand.back();
        ZWaveNode_JobCallBack* pRecord =
            pair.first == this && pair.second ? pair.second->m_pZWaveNode_JobCallBack : nullptr;
        if (pRecord && pRecord->m_eCallBackType == ZWaveNode_JobCallBack::cbt_UpdateVariableState)
        {
            SetVariable(pRecord->m_sText1.c_str(), pRecord->m_sText2.c_str(), pRecord->m_sText3.c_str(), false);
            ZWaveNode_JobCallBack* pNext = pRecord->m_pNext;
            if (pNext && pNext->m_eCallBackType == ZWaveNode_JobCallBack::cbt_UpdateVariableState)
                SetVariable(pNext->m_sText1.c_str(), pNext->m_sText2.c_str(), pNext->m_sText3.c_str(), false);
        }
    }

    if (!bHandled)
        return Unhandled();
    return true;
}

bool ZWaveNode::JobCallBack(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pZWaveNode_JobCallBack)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveNode_JobCallBack* pRecord = pZWaveNode_JobCallBack;
    if (!pRecord)
        return false;
    const std::string sJob = pZWJob_Base ? pZWJob_Base->ToString() : std::string("*none*");
    switch (pRecord->m_eCallBackType)
    {
    case ZWaveNode_JobCallBack::cbt_UpdateVariableState:
        if (!bSuccess)
            break;
        SetVariable(pRecord->m_sText1.c_str(), pRecord->m_sText2.c_str(), pRecord->m_sText3.c_str(), false);
        if (auto* pSendData = dynamic_cast<ZWJob_SendData*>(pZWJob_Base))
            if (pSendData->m_pExtraNodes && m_pZWaveJobHandler)
                for (const std::string& sID : StringUtils::Split(pSendData->m_pExtraNodes, ",", true))
                {
                    const int iID = atoi(sID.c_str());
                    if (iID < 1 || iID > 232)
                        continue;
                    if (ZWaveNode* pNode = m_pZWaveJobHandler->m_mapZWaveNode_ByID_Find(uint8_t(iID)))
                        pNode->SetVariable(pRecord->m_sText1.c_str(), pRecord->m_sText2.c_str(),
                                           pRecord->m_sText3.c_str(), false);
                }
        break;
    case ZWaveNode_JobCallBack::cbt_TimeParm:
    {
        if (!m_pZWaveJobHandler)
            break;
        KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        if (!bSuccess)
        {
            pLog->Write(2, "ZWaveNode::JobCallBack cbt_TimeParm node %d not updating %s failed", m_cNodeID, sJob.c_str());
            return false;
        }
        if (pRecord->m_iValue1)
        {
            nsJobHandler::Job* pJob = m_pZWaveJobHandler->FindJob(pRecord->m_iValue1);
            if (!pJob || pJob->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_SUCCESSFUL)
            {
                pLog->Write(2, "ZWaveNode::JobCallBack cbt_TimeParm node %d not updating %s because %d/%p isn't done",
                            m_cNodeID, sJob.c_str(), pRecord->m_iValue1, static_cast<void*>(pJob));
                return false;
            }
        }
        SetVariable(kHaDevice, "LastTimeCheck", std::to_string(KolderClock::Now()).c_str(), false);
        SetVariable(kHaDevice, "LastTimeOffset", std::to_string(pRecord->m_iValue2).c_str(), false);
        break;
    }
    case ZWaveNode_JobCallBack::cbt_ResetKwh:
        if (!bSuccess || !pZWJob_Base || !m_pZWaveJobHandler)
            break;
        pLog->Write(24, "ZWaveNode::JobCallBack cbt_ResetKwh %d", m_cNodeID);
        m_pZWaveJobHandler->PostAlarm(10, ZWAVE_ALARM_METER_RESET_CHECK, pZWJob_Base, false);
        pZWJob_Base->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_WAITING);
        pZWJob_Base->m_sNotes_set("Waiting for meter to reset");
        pZWJob_Base->m_tNextRunAttempt_set(KolderClock::Now() + 20);
        return true;
    case ZWaveNode_JobCallBack::cbt_PollAfterwards:
        if (m_pZWaveJobHandler)
        {
            auto* pPoll =
                new ZWJob_PollNode(this, m_pZWaveJobHandler, "pollnode_callb #" + std::to_string(m_cNodeID), true);
            pPoll->m_cPriority = ZWAVE_PRIORITY_POLL_ASKED;
            if (pRecord->m_iValue1)
                pPoll->m_tNextRunAttempt_set(KolderClock::Now() + pRecord->m_iValue1);
            m_pZWaveJobHandler->AddJob(pPoll);
        }
        break;
    case ZWaveNode_JobCallBack::cbt_ResetNetwork:
        if (m_pZWaveJobHandler && m_pZWaveJobHandler->m_pZWave)
            m_pZWaveJobHandler->m_pZWave->DoResetNetwork(pRecord->m_sText1.c_str(), pRecord->m_sText2.c_str(),
                                                         pRecord->m_iValue1 != 0);
        break;
    default:
        // User codes and lock schedules: the lock's own override handles them.
        break;
    }
    if (pRecord->m_pNext)
        JobCallBack(pZWJob_Base, bSuccess, pRecord->m_pNext);
    return false;
}

bool ZWaveNode::ReceivedMessage_Reconfigure(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    m_bReconfigure = true;
    ClearNodeSpecificData();
    if (m_pDevice_Hubrix && m_pDevice_Hubrix->m_pDevice_Basic)
    {
        // The endpoint nodes go before their devices: a node's destructor still reaches its device.
        DeleteChildren();
        m_pDevice_Hubrix->m_pDevice_Basic->PurgeChildDevices();
    }
    // The job mutex keeps the manager from deleting the job while its id is read.
    std::unique_ptr<KolderLock> pLock = ZWJob_Base::LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    ZWJob_ConfigureNode* pJob = ConfigureNode(true, true, false, false, true);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage_Reconfigure node %d created job %s", m_cNodeID,
                                        pJob ? pJob->ToString().c_str() : "*none*");
    if (pJob && pAction)
        pAction->m_iJobID = pJob->m_iJobID;
    return true;
}
}  // namespace HX
