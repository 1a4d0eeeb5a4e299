// The action dispatcher of a node and the end-of-job records: an action chooses one action
// operation by service id and action name; the commands it builds become send jobs, and when such
// a job ends its command's records update variables, check the time parameters, poll the node,
// wait for a meter reset or reset the network.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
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

bool IsOneOf(UPnPActionWrapper* pAction, std::initializer_list<const char*> listServices)
{
    for (const char* s : listServices)
        if (pAction->ServiceEquals(s))
            return true;
    return false;
}
}  // namespace

namespace
{
const HandledAction kZWaveNodeActions[] = {
    {kSwitchPower, "SetTarget"},
    {kDimming, "SetLoadLevelTarget"},
    {kColor, "SetColor"},
    {kColor, "SetColorRGB"},
    {kColor, "SetColorTemp"},
    {kProtection, "SetLocalProtectionState"},
    {kProtection, "SetRFProtectionState"},
    {kWindowCovering, "Up"},
    {kWindowCovering, "Down"},
    {kWindowCovering, "Stop"},
    {kFanMode, "SetMode"},
    {kHvacUserMode, "SetModeTarget"},
    {kHvacUserMode, "SetEnergyModeTarget"},
    {kSetpoint, "SetCurrentSetpoint"},
    {kSetpointHeat, "SetCurrentSetpoint"},
    {kSetpointCool, "SetCurrentSetpoint"},
    {kDoorLock, "SetTarget"},
    {kDoorLock, "SetPin"},
    {kDoorLock, "ClearPin"},
    {kDoorLock, "SetPinValidityDate"},
    {kDoorLock, "SetPinValidityWeekly"},
    {kDoorLock, "ClearPinValidity"},
    {kDoorLock, "RenamePin"},
    {kSceneControllerLED, "SetLight"},
    {kSecuritySensor, "SetArmed"},
    {kEnergyMetering, "ResetKWH"},
    {kIrDevice, "SendCode"},
    {kHaDevice, "Reconfigure"},
    {kHaDevice, "ReplaceFailedNode"},
    {kHaDevice, "ToggleState"},
    {kHaDevice, "StressTest"},
    {kHaDevice, "Remove"},
    {kHaDevice, "Poll"},
    {kHaDevice, "SetPollFrequency"},
    {kHaDevice, "AllowPairing"},
    {kHaDevice, "DoUpgrade"},
    {kIrrigation, "SetConfig"},
    {kIrrigation, "SetValveConfig"},
    {kIrrigation, "RunValve"},
    {kIrrigation, "SetValveTable"},
    {kIrrigation, "RunValveTable"},
    {kIrrigation, "Shutoff"},
    {kSchedule, "SetSchedule"},
    {kSchedule, "RemoveSchedule"},
    {kSchedule, "SetScheduleState"},
};
}  // namespace

const HandledActionTable g_ZWaveNodeActions = {"ZWaveNode", kZWaveNodeActions,
                                               sizeof(kZWaveNodeActions) / sizeof(kZWaveNodeActions[0])};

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
    // What the node answers for an action it does not carry out. The node's table decides first,
    // so that every pair it accepts is listed (and described) in one place.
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
    if (!IsHandledAction(g_ZWaveNodeActions, pAction))
        return Unhandled();
    JobTextScope scope(&sJobName);
    // The pairs the operation adds; the last one of this node is the command it built, whose
    // records the immediate-state option shows at once.
    const size_t iBefore = listNodeCommand.size();
    bool bHandled = false;
    auto Action = [pAction](const char* sName) { return pAction->ActionEquals(sName); };
    auto FromSceneController = [&]() {
        if (!pEvent || !pScene_Entry || !IsSceneControllerEvent(pEvent))
            return false;
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage node %d device %d skipping %s because it's a scene controller",
                                            m_cNodeID, m_iDevice_Num_get(), sActionName ? sActionName : "");
        return true;
    };

    if (pAction->ServiceEquals(kSwitchPower) && Action("SetTarget"))
    {
        if (FromSceneController())
            bHandled = true;
        else if (m_mapCommandClasses_Supported(COMMAND_CLASS_BASIC_WINDOW_COVERING))
            bHandled = ReceivedMessage_SetTarget_BasicWindowCovering(pAction, listNodeCommand);
        else if (m_mapCommandClasses_Supported(COMMAND_CLASS_BARRIER_OPERATOR))
            bHandled = ReceivedMessage_SetTarget_BarrierOperator(pAction, listNodeCommand);
        else if (strcmp(GetClassName(), "ZWaveDimmableLight") == 0)
            bHandled = ReceivedMessage_SetLoadLevelTarget(pAction, listNodeCommand);
        else
            bHandled = ReceivedMessage_SetTarget(pAction, listNodeCommand);
    }
    if (pAction->ServiceEquals(kDimming) && Action("SetLoadLevelTarget"))
    {
        if (FromSceneController())
            bHandled = true;
        else if (m_mapCommandClasses_Supported(COMMAND_CLASS_BARRIER_OPERATOR))
            bHandled = ReceivedMessage_SetTarget_BarrierOperator(pAction, listNodeCommand);
        else
            bHandled = ReceivedMessage_SetLoadLevelTarget(pAction, listNodeCommand);
    }
    if (pAction->ServiceEquals(kColor))
    {
        if (Action("SetColor"))
            bHandled = ReceivedMessage_SetTarget_Color(pAction, listNodeCommand);
        else if (Action("SetColorRGB"))
            bHandled = ReceivedMessage_SetTarget_ColorRGB(pAction, listNodeCommand);
        else if (Action("SetColorTemp"))
            bHandled = ReceivedMessage_SetTarget_ColorTemperature(pAction, listNodeCommand);
    }
    if (pAction->ServiceEquals(kProtection) && (Action("SetLocalProtectionState") || Action("SetRFProtectionState")))
        bHandled = ReceivedMessage_SetProtectionState(pAction, listNodeCommand);
    if (pAction->ServiceEquals(kWindowCovering) && (Action("Up") || Action("Down") || Action("Stop")))
        bHandled = m_mapCommandClasses_Supported(COMMAND_CLASS_BARRIER_OPERATOR)
                       ? ReceivedMessage_SetTarget_BarrierOperator(pAction, listNodeCommand)
                       : ReceivedMessage_WindowCovering(pAction, listNodeCommand);
    if (pAction->ServiceEquals(kFanMode) && Action("SetMode"))
        bHandled = ReceivedMessage_SetHvacFanMode(pAction, listNodeCommand);
    if (pAction->ServiceEquals(kHvacUserMode))
    {
        if (Action("SetModeTarget"))
            bHandled = ReceivedMessage_SetHvacMode(pAction, listNodeCommand);
        else if (Action("SetEnergyModeTarget"))
            bHandled = ReceivedMessage_SetHvacEnergyMode(pAction, listNodeCommand);
    }
    if (IsOneOf(pAction, {kSetpoint, kSetpointHeat, kSetpointCool}) && Action("SetCurrentSetpoint"))
        bHandled = ReceivedMessage_SetHvacSetPoint(pAction, listNodeCommand);
    if (pAction->ServiceEquals(kDoorLock))
    {
        if (Action("SetTarget"))
            bHandled = ReceivedMessage_SetDoorLockTarget(pAction, listNodeCommand);
        else if (Action("SetPin"))
            bHandled = ReceivedMessage_SetDoorLockPin(pAction, listNodeCommand);
        else if (Action("ClearPin"))
            bHandled = ReceivedMessage_ClearDoorLockPin(pAction, listNodeCommand);
        else if (Action("SetPinValidityDate"))
            bHandled = ReceivedMessage_SetPinValidity_Date(pAction, listNodeCommand);
        else if (Action("SetPinValidityWeekly"))
            bHandled = ReceivedMessage_SetPinValidity_Week(pAction, listNodeCommand);
        else if (Action("ClearPinValidity"))
            bHandled = ReceivedMessage_ClearPinValidity(pAction, listNodeCommand);
        else if (Action("RenamePin"))
            bHandled = ReceivedMessage_RenamePin(pAction, listNodeCommand);
    }
    if (pAction->ServiceEquals(kSceneControllerLED) && Action("SetLight"))
        bHandled = ReceivedMessage_SetLight(pAction, listNodeCommand);
    if (pAction->ServiceEquals(kSecuritySensor) && Action("SetArmed"))
        bHandled = ReceivedMessage_SetArmed(pAction, listNodeCommand);
    if (pAction->ServiceEquals(kEnergyMetering) && Action("ResetKWH"))
        bHandled = ReceivedMessage_ResetKwh(pAction, listNodeCommand);
    if (pAction->ServiceEquals(kIrDevice) && Action("SendCode"))
        bHandled = ReceivedMessage_Send_AV_Code(pAction, listNodeCommand);
    if (pAction->ServiceEquals(kHaDevice))
    {
        if (Action("Reconfigure"))
            bHandled = ReceivedMessage_Reconfigure(pAction, listNodeCommand);
        else if (Action("ReplaceFailedNode"))
            bHandled = ReceivedMessage_ReplaceFailedNode(pAction);
        else if (Action("ToggleState"))
            bHandled = ReceivedMessage_ToggleState(pAction, listNodeCommand);
        else if (Action("StressTest"))
            bHandled = ReceivedMessage_StressTest(pAction, listNodeCommand);
        else if (Action("Remove"))
            bHandled = ReceivedMessage_Remove(pAction);
        else if (Action("Poll"))
            bHandled = ReceivedMessage_Poll(pAction, listNodeCommand);
        else if (Action("SetPollFrequency"))
            bHandled = ReceivedMessage_SetPollFrequency(pAction, listNodeCommand);
        else if (Action("AllowPairing"))
            bHandled = ReceivedMessage_AllowPairing(pAction, listNodeCommand);
        else if (Action("DoUpgrade"))
            bHandled = UpgradeFirmware(true);
    }
    if (pAction->ServiceEquals(kIrrigation))
    {
        if (Action("SetConfig"))
            bHandled = ReceivedMessage_SetIrrigationConfig(pAction, listNodeCommand);
        else if (Action("SetValveConfig"))
            bHandled = ReceivedMessage_SetValveConfig(pAction, listNodeCommand);
        else if (Action("RunValve"))
            bHandled = ReceivedMessage_RunValve(pAction, listNodeCommand);
        else if (Action("SetValveTable"))
            bHandled = ReceivedMessage_SetValveTable(pAction, listNodeCommand);
        else if (Action("RunValveTable"))
            bHandled = ReceivedMessage_RunValveTable(pAction, listNodeCommand);
        else if (Action("Shutoff"))
            bHandled = ReceivedMessage_Shutoff(pAction, listNodeCommand);
    }
    if (pAction->ServiceEquals(kSchedule))
    {
        if (Action("SetSchedule"))
            bHandled = ReceivedMessage_SetSchedule(pAction, listNodeCommand);
        else if (Action("RemoveSchedule"))
            bHandled = ReceivedMessage_RemoveSchedule(pAction, listNodeCommand);
        else if (Action("SetScheduleState"))
            bHandled = ReceivedMessage_SetScheduleState(pAction, listNodeCommand);
    }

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
    std::unique_ptr<KolderLock> pLock;
    if (m_pZWaveJobHandler)
        pLock = std::make_unique<KolderLock>(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    ZWJob_ConfigureNode* pJob = ConfigureNode(true, true, false, false, true);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage_Reconfigure node %d created job %s", m_cNodeID,
                                        pJob ? pJob->ToString().c_str() : "*none*");
    if (pJob && pAction)
        pAction->m_iJobID = pJob->m_iJobID;
    return true;
}
}  // namespace HX
