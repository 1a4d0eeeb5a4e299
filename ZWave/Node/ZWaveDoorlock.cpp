// Door locks: the keypad Alarm reports of the lock makers, the Door Lock operation report, the
// SetTarget and ToggleState actions and the Entry Control notifications of keypads. State and
// events go to the lock device's DoorLock1 variables and to its "Lock Message" messages.
//
// Frames are hostile input: an Alarm report is acted on only with exactly its two bytes, an Entry
// Control notification only when its lengths agree; anything else is logged and handed on.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "IOUtils.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Devices/ActionRequest.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Node/ZWaveNode_LockCodes.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// The default that tells a Status variable that is not there.
const int kStatusAbsent = -99999;
// Seconds after which a keypad's arming command no longer covers a code or tag.
const time_t kEntryControlWindow = 31;
// Seconds during which a lock's code change is the controller's own programming.
const time_t kRecentProgramming = 15;

// The lock modes of LockArgs ("unlock,lock"); 0 and 255 when the variable or its comma is missing.
void LockModes(ZWaveNode* pNode, int& iUnlock, int& iLock)
{
    iUnlock = 0;
    iLock = 255;
    const char* s = pNode->GetVariable(kDoorLock, "LockArgs", false);
    const char* pComma = s ? strchr(s, ',') : nullptr;
    if (!pComma)
        return;
    iUnlock = atoi(s);
    iLock = atoi(pComma + 1);
}

// A keypad Alarm report of a lock maker, as its handlers read it.
struct KeypadAlarm
{
    ZWaveDoorlock* pLock;
    int iDevice;
    int iOld;             // DoorLock1 Status before the report
    bool bAssa;
    const char* sMaker;   // "assa" or "b&d" in the log lines
    uint8_t cType;
    uint8_t cLevel;
};

void KeypadLockState(const KeypadAlarm& a, bool bLocked)
{
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveDoorlock::HandlePollUpdate %s hx node %d device %d char 0x%x door_lock bLocked %d Locked %d", a.sMaker,
        a.pLock->m_cNodeID, a.iDevice, a.cType, int(bLocked), a.iOld);
    if (a.iOld != int(bLocked))
        a.pLock->SetVariable(kDoorLock, "Status", bLocked ? "1" : "0");
}

void KeypadBoltFailure(const KeypadAlarm& a)
{
    LockCodes::Message(a.pLock, 2, "Warning: The lock's bolt is not fully extended.");
    a.pLock->SetVariable(kDoorLock, "sl_LockFailure", "1");
}

void KeypadButton(const KeypadAlarm& a)
{
    LockCodes::Message(a.pLock, -1, "The lock was bolted shut at the keypad.");
    a.pLock->SetVariable(kDoorLock, "sl_LockButton", "1");
}

// sPrefix: "b&d ", "assa " or "" in the log lines.
void KeypadCodeEntered(const KeypadAlarm& a, const char* sPrefix, bool bMessage)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    UserCodeInfo* pCode = a.pLock->m_mapUserCodeInfo_Find(a.cLevel);
    pLog->Write(24, "ZWaveDoorlock::HandlePollUpdate %snode %d device %d pin_entered %d name: %s", sPrefix,
                a.pLock->m_cNodeID, a.iDevice, a.cLevel, pCode ? pCode->m_sName.c_str() : "NULL");
    if (pCode)
        pCode->m_sLastUsed = StringUtils::SQLDateTime(long(KolderClock::Now()));
    else
        pLog->Write(1, "ZWaveDoorlock::HandlePollUpdate %snode %d device %d pin_entered %d no code info", sPrefix,
                    a.pLock->m_cNodeID, a.iDevice, a.cLevel);
    a.pLock->SetVariable(kDoorLock, "sl_UserCode",
                         ZWaveNode::UserCodeText(a.cLevel, pCode ? pCode->m_sName : "").c_str());
    if (bMessage && pCode)
        LockCodes::Message(a.pLock, -1, ("User " + pCode->m_sName + " entered").c_str());
}

void KeypadWrongCode(const KeypadAlarm& a, const char* sPrefix)
{
    LoggerWrapper::GetInstance()->Write(2, "ZWaveDoorlock::HandlePollUpdate %snode %d device %d pin fail %d", sPrefix,
                                        a.pLock->m_cNodeID, a.iDevice, a.cLevel);
    LockCodes::Message(a.pLock, 2, "Incorrect PIN code entered. Access denied.");
    a.pLock->SetVariable(kDoorLock, "sl_PinFailed", "1");
}

// A code was added, changed or refused at the lock: the slot is read back in 5 s.
void KeypadCodeChanged(const KeypadAlarm& a)
{
    ZWaveDoorlock* pLock = a.pLock;
    if (!pLock->RecentlyProgrammedCodes() && (a.cType == LOCK_ALARM_CODE_ADDED || a.cType == LOCK_ALARM_CODE_DELETED))
        pLock->SetVariable(kDoorLock, "sl_LockChanged", std::to_string(a.cLevel).c_str());
    const uint8_t slot[] = {a.cLevel};
    auto* pGet = new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_GET, "", slot, 1, ZWaveCommand::ppc_SameCommand, false);
    auto* pJob = new ZWJob_SendData(pLock, pGet, pLock->m_pZWaveJobHandler,
                                    "users_code_alarm " + std::to_string(a.cLevel) + "." + std::to_string(pLock->m_cNodeID),
                                    "QUERY", ZWJob_SendData::sm_Ack, COMMAND_CLASS_USER_CODE, USER_CODE_REPORT, nullptr);
    pJob->m_tNextRunAttempt_set(long(KolderClock::Now()) + 5);
    const std::string sJob = pJob->ToString();
    if (pLock->m_pZWaveJobHandler)
        pLock->m_pZWaveJobHandler->AddJob(pJob, false, true);
    else
        delete pJob;
    if (a.cType == LOCK_ALARM_CODE_DUPLICATE)
        LockCodes::Message(pLock, 2, "Sorry! That PIN code cannot be used. Please try a different code.");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveDoorlock::HandlePollUpdate node %d added USER_CODE_GET %s %d %s",
                                        pLock->m_cNodeID, a.sMaker, a.cLevel, sJob.c_str());
}

void KeypadBattery(const KeypadAlarm& a, bool bVeryLow)
{
    LoggerWrapper::GetInstance()->Write(24,
                                        bVeryLow ? "ZWaveDoorlock::HandlePollUpdate %s node %d device %d very low battery"
                                                 : "ZWaveDoorlock::HandlePollUpdate %s node %d device %d low battery",
                                        a.sMaker, a.pLock->m_cNodeID, a.iDevice);
    a.pLock->SetVariable(kDoorLock, bVeryLow ? "sl_VeryLowBattery" : "sl_LowBattery", "1");
    LockCodes::Message(a.pLock, 2,
                       bVeryLow ? "WARNING: VERY low battery alarm! Change the battery IMMEDIATELY!"
                                : "WARNING: Low battery alarm!");
}

// A code entered outside its hours (B&D).
void KeypadUnscheduledCode(const KeypadAlarm& a)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    UserCodeInfo* pCode = a.pLock->m_mapUserCodeInfo_Find(a.cLevel);
    if (pCode)
        pLog->Write(24, "ZWaveDoorlock::HandlePollUpdate b&d node %d device %d unsched_pin_entered %d name: %s",
                    a.pLock->m_cNodeID, a.iDevice, a.cLevel, pCode->m_sName.c_str());
    else
        pLog->Write(1, "ZWaveDoorlock::HandlePollUpdate b&d node %d device %d unsched_pin_entered %d no code info",
                    a.pLock->m_cNodeID, a.iDevice, a.cLevel);
    a.pLock->SetVariable(kDoorLock, "sl_UnauthUser",
                         ZWaveNode::UserCodeText(a.cLevel, pCode ? pCode->m_sName : "").c_str());
    LockCodes::Message(a.pLock, 2, "Sorry! This lock can only be accessed during limited hours.");
}

// The B&D and Assa keypad alarm types (a report of exactly two bytes); false for a type the
// maker does not send.
bool HandleKeypadMakerAlarm(const KeypadAlarm& a)
{
    const bool bAssa = a.bAssa;
    const char* sPrefix = bAssa ? "assa " : "b&d ";
    ZWaveDoorlock* pLock = a.pLock;
    switch (a.cType)
    {
    case LOCK_ALARM_DEADBOLT_JAMMED:
        if (!bAssa)
            return false;
        KeypadLockState(a, false);
        KeypadBoltFailure(a);
        return true;
    case LOCK_ALARM_KEYPAD_JAMMED:
    case LOCK_ALARM_RF_JAMMED:
    case LOCK_ALARM_AUTO_RELOCK_JAMMED:
        if (bAssa)
            return false;
        KeypadLockState(a, false);
        KeypadBoltFailure(a);
        return true;
    case LOCK_ALARM_KEYPAD_LOCKED:
        KeypadLockState(a, true);
        KeypadButton(a);
        return true;
    case LOCK_ALARM_KEYPAD_UNLOCKED:
        KeypadLockState(a, false);
        KeypadCodeEntered(a, sPrefix, true);
        return true;
    case LOCK_ALARM_MANUAL_LOCKED:
        KeypadLockState(a, true);
        if (a.cLevel == 2)
        {
            pLock->SetVariable(kDoorLock, "sl_LockButton", "1");
            LockCodes::Message(pLock, -1, bAssa ? "The lock was bolted shut at the keypad." : "The lock is bolted shut.");
        }
        else if (bAssa)
            LockCodes::Message(pLock, -1, "The lock is bolted shut.");
        return true;
    case LOCK_ALARM_MANUAL_UNLOCKED:
    case LOCK_ALARM_RF_UNLOCKED:
        KeypadLockState(a, false);
        return true;
    case LOCK_ALARM_RF_LOCKED:
        KeypadLockState(a, true);
        return true;
    case LOCK_ALARM_AUTO_RELOCKED:
        KeypadLockState(a, true);
        if (!bAssa)
            pLock->SetVariable(kDoorLock, "sl_LockButton", "1");
        LockCodes::Message(pLock, -1, "The lock is bolted shut.");
        return true;
    case LOCK_ALARM_ALL_CODES_DELETED:
    case LOCK_ALARM_CODE_DELETED:
    case LOCK_ALARM_CODE_ADDED:
        KeypadCodeChanged(a);
        return true;
    case LOCK_ALARM_CODE_DUPLICATE:
        if (!bAssa)
            return false;
        KeypadCodeChanged(a);
        return true;
    case LOCK_ALARM_POWER_CYCLED:
        if (!bAssa)
            return false;
        LoggerWrapper::GetInstance()->Write(24, "ZWaveDoorlock::HandlePollUpdate assa node %d device %d power cycled",
                                            pLock->m_cNodeID, a.iDevice);
        pLock->SetVariable(kHaDevice, "LastTimeCheck", "0");
        pLock->SetVariable(kHaDevice, "LastTimeOffset", "0");
        if (pLock->m_pZWaveJobHandler)
            pLock->m_pZWaveJobHandler->PostAlarm(10, ZWAVE_ALARM_DEVICE_TIMES, nullptr, false);
        return true;
    case LOCK_ALARM_WRONG_CODE:
        KeypadWrongCode(a, bAssa ? "assa " : "B&D ");
        return true;
    case LOCK_ALARM_CODE_UNSCHEDULED:
        if (bAssa)
            return false;
        KeypadUnscheduledCode(a);
        return true;
    case LOCK_ALARM_BATTERY_LOW:
        KeypadBattery(a, false);
        return true;
    case LOCK_ALARM_BATTERY_CRITICAL:
        KeypadBattery(a, true);
        return true;
    case LOCK_ALARM_BATTERY_TOO_LOW:
        if (!bAssa)
            return false;
        KeypadBattery(a, true);
        return true;
    default:
        return false;
    }
}
}  // namespace

std::string ZWaveNode::UserCodeText(int iSlot, const std::string& sName)
{
    std::string sEscaped;
    for (char c : sName)
    {
        if (c == '&')
            sEscaped += "&amp;";
        else if (c == '"')
            sEscaped += "&quot;";
        else if (c == '<')
            sEscaped += "&lt;";
        else
            sEscaped += c;
    }
    return "UserID=\"" + std::to_string(iSlot) + "\" UserName=\"" + sEscaped + "\"";
}

bool ZWaveDoorlock::RecentlyProgrammedCodes()
{
    const char* s = GetVariable(kDoorLock, "LastProgram", false);
    const long tLast = s ? atol(s) : 0;
    const long tNow = long(KolderClock::Now());
    const bool bRecent = s && *s && tNow - tLast < kRecentProgramming && tNow >= tLast;
    LoggerWrapper::GetInstance()->Write(999, bRecent ? "ZWaveDoorlock::RecentlyProgrammedCodes ravaza-true"
                                                     : "ZWaveDoorlock::RecentlyProgrammedCodes ravaza-false");
    return bRecent;
}

bool ZWaveDoorlock::HandlePollUpdate(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = m_iDevice_Num_get();
    const int iOld = GetVariable_int(kDoorLock, "Status", kStatusAbsent);
    const int iCount = pCommand->m_pParams ? pCommand->m_cParamsLen : 0;
    pLog->Write(24, "ZWaveDoorlock::HandlePollUpdate node %d device %d class 0x%x command 0x%x Locked %d data %s",
                m_cNodeID, iDevice, pCommand->m_cCommandClass, pCommand->m_cCommand, iOld,
                CommandLogText(pCommand->m_cCommandClass, pCommand->m_cCommand, pCommand->m_pParams, unsigned(iCount)).c_str());
    if (pCommand->m_cCommandClass != COMMAND_CLASS_NOTIFICATION || pCommand->m_cCommand != NOTIFICATION_REPORT || !m_pDevice_Hubrix)
        return ZWaveNode::HandlePollUpdate(pCommand, pbHandled);

    const int iMaker = m_iManufacturer;
    const bool bAssa = iMaker == MAKER_ASSA;
    const KeypadAlarm alarm{this,
                            iDevice,
                            iOld,
                            bAssa,
                            bAssa ? "assa" : "b&d",
                            uint8_t(iCount >= 1 ? pCommand->m_pParams[0] : 0),
                            uint8_t(iCount >= 2 ? pCommand->m_pParams[1] : 0)};

    if (iMaker == MAKER_BLACK_DECKER || bAssa)
    {
        if (iCount == 2 && HandleKeypadMakerAlarm(alarm))
            return true;
        if (bAssa)
        {
            pLog->Write(2, "ZWaveDoorlock::HandlePollUpdate assa node %d device %d unknown alarm 0x%x", m_cNodeID,
                        iDevice, alarm.cType);
            return ZWaveNode::HandlePollUpdate(pCommand, pbHandled);
        }
        pLog->Write(2, "ZWaveDoorlock::HandlePollUpdate B&D node %d device %d unknown alarm 0x%x", m_cNodeID, iDevice,
                    alarm.cType);
    }
    else if (iMaker == MAKER_IR_SECURITY || iMaker == MAKER_POLY_CONTROL)
    {
        if (iCount == 2 && alarm.cType == LOCK_ALARM_CODE_UNLOCKED)
        {
            KeypadCodeEntered(alarm, "", false);
            return true;
        }
        if (iCount == 2 && alarm.cType == LOCK_ALARM_WRONG_CODE_ENTERED)
        {
            KeypadWrongCode(alarm, "");
            return true;
        }
        return ZWaveNode::HandlePollUpdate(pCommand, pbHandled);
    }
    pLog->Write(2, "ZWaveDoorlock::HandlePollUpdate node %d device %d unknown alarm code %d", m_cNodeID, iDevice,
                alarm.cType);
    return ZWaveNode::HandlePollUpdate(pCommand, pbHandled);
}

bool ZWaveNode::HandlePollUpdate_LockReport(ZW_ApplicationCommandHandler* pCommand)
{
    if (!pCommand->m_pParams || pCommand->m_cParamsLen < 1)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_LockReport node %d device %d short report",
                                            m_cNodeID, m_iDevice_Num_get());
        return true;
    }
    int iUnlock, iLock;
    LockModes(this, iUnlock, iLock);
    const uint8_t cMode = pCommand->m_pParams[0];
    const int iLocked = cMode == iLock ? 1 : 0;
    const int iOld = GetVariable_int(kDoorLock, "Status", kStatusAbsent);
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::HandlePollUpdate_LockReport node %d oprep device %d char 0x%x door_lock Locked %d LastLocked %d",
        m_cNodeID, m_iDevice_Num_get(), cMode, iLocked, iOld);
    if (iLocked != iOld || m_iManufacturer == MAKER_POLY_CONTROL)
        SetVariable(kDoorLock, "Status", iLocked ? "1" : "0");
    return true;
}

namespace
{
// SetTarget of DoorLock1 with the target given (lock or unlock), addressed to sService.
bool LockTarget(ZWaveNode* pNode, UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand, bool bLock,
                const char* sService)
{
    if (pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_DOOR_LOCK) == 0)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::ReceivedMessage_SetDoorLockTarget lock not configured");
        if (pAction)
            ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_REFUSED,
                                    "ERROR: Lock is not configured. Please setup lock and try again.");
        pNode->ClearNodeSpecificData();
        pNode->ConfigureNode(false, false, false, false, false);
        return false;
    }
    pNode->SetVariable(*sService ? sService : kDoorLock, "Target", bLock ? "1" : "0");
    if (pNode->m_pZWaveJobHandler && pNode->m_pZWaveJobHandler->m_bSetState)
        pNode->SetVariable(kDoorLock, "Status", bLock ? "1" : "0");
    ZWaveNode::ActionJobText() = bLock ? "Lock" : "Unlock";
    int iUnlock, iLock;
    LockModes(pNode, iUnlock, iLock);
    const uint8_t mode[] = {uint8_t(bLock ? iLock : iUnlock)};
    ZWaveActionArgs::Queue(listNodeCommand, pNode,
                           new ZWaveCommand(COMMAND_CLASS_DOOR_LOCK, DOOR_LOCK_OPERATION_SET, bLock ? "ON" : "OFF",
                                            mode, 1, ZWaveCommand::ppc_SameCommand, false),
                           new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_PollAfterwards, 10, 0, "", "", ""));
    return true;
}
}  // namespace

bool ZWaveNode::ReceivedMessage_SetDoorLockTarget(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sTarget = pAction ? pAction->m_Variable_Find("newTargetValue", false) : nullptr;
    return LockTarget(this, pAction, listNodeCommand, !(sTarget && strcmp(sTarget, "0") == 0),
                      ZWaveActionArgs::Service(pAction));
}

bool ZWaveDoorlock::ReceivedMessage_ToggleState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    if (!m_pDevice_Hubrix)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveDoorlock::ReceivedMessage_ToggleState node %d device %d can't toggle",
                                            m_cNodeID, m_iDevice_Num_get());
        if (pAction)
            ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_REFUSED, "Device cannot be toggled");
        return false;
    }
    // As SetTarget of DoorLock1: unlock a locked lock, lock an unlocked one (or one of no state).
    return LockTarget(this, pAction, listNodeCommand, GetVariable_int(kDoorLock, "Status", 0) == 0, kDoorLock);
}

bool ZWaveNode::HandlePollUpdate_EntryControlNotification(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iCount = pCommand->m_pParams ? pCommand->m_cParamsLen : 0;
    if (iCount < 4)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_EntryControlNotification node %d dev %d short notification of %d bytes",
                    m_cNodeID, m_iDevice_Num_get(), iCount);
        return true;
    }
    const uint8_t* p = pCommand->m_pParams;
    const int iSequence = p[0], iDataType = p[1] & 0x03, iLength = p[3];
    int iEvent = p[2];
    if (iEvent == 13 && (m_iManufacturer == MAKER_WINTOP || m_iManufacturer == MAKER_WINTOP_KEYPAD))
        iEvent = 14;
    // Only bytes inside the frame are shown; a code or tag is a secret.
    const int iShown = iLength < iCount - 4 ? iLength : iCount - 4;
    const std::string sPayload = iShown > 0 ? "***" : "*none*";
    char sHead[200];
    snprintf(sHead, sizeof(sHead),
             "ZWaveNode::HandlePollUpdate_EntryControlNotification node %d dev %d seq %d data_type %d event_type %d "
             "length %d payload %s",
             m_cNodeID, m_iDevice_Num_get(), iSequence, iDataType, iEvent, iLength, sPayload.c_str());
    pLog->Write(35, "%s", sHead);
    if (iEvent >= 3 && iEvent <= 13)
    {
        SetVariable(kDoorLock, "EntryControlCmd",
                    (std::to_string(iEvent) + "," + std::to_string(long(KolderClock::Now()))).c_str());
        return true;
    }
    const char* sPending = GetVariable(kDoorLock, "EntryControlCmd", false);
    long iPending = 0, tPending = 0;
    if (sPending && *sPending)
    {
        iPending = atol(sPending);
        if (const char* pComma = strchr(sPending, ','))
            tPending = atol(pComma + 1);
    }
    const long iPassed = long(KolderClock::Now()) - tPending;
    if (iPassed >= kEntryControlWindow)
    {
        pLog->Write(1, "%s ignoring because %d secs past since %d", sHead, int(iPassed), int(iPending));
        return true;
    }
    if (iLength + 4 != iCount)
    {
        pLog->Write(1, "%s ignoring because length is wrong %d/%d", sHead, iLength + 4, iCount);
        return true;
    }
    if ((iEvent == 2 || iEvent == 14) && iLength > 0)
        return HandlePollUpdate_EntryControlNotification2(pCommand, iSequence, iDataType, iEvent, iLength, int(iPending));
    pLog->Write(2, "%s unhandled", sHead);
    return true;
}
}  // namespace HX
