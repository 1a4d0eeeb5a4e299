// A lock's user-code validity windows: the free window ids and schedule slots, the Schedule Entry
// Lock reports, the actions SetPinValidityWeekly, SetPinValidityDate and ClearPinValidity, the
// removal of old windows and the builders of windows the controller runs itself.
//
// Windows live in the lock (Schedule Entry Lock) unless the lock lacks the class or is of a maker
// whose locks cannot hold them; the controller then opens and closes the code itself (alarm 62).
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <json-c/json.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Node/ZWaveNode_LockCodes.h"
#include "ZWave/Link/ZW_Transport.h"

namespace HX
{
namespace
{
const char kBusy[] = "The lock is busy. Please try again in 1 minute.";
const char kInvalidDate[] = "ERROR: Invalid date";
const char kNoPin[] =
    "Check 'Keep a copy of my PIN codes' from the Control tab, then Save. Next delete the code. Next re-add the code, "
    "and then retry adding the schedule.";
const char kCannotMix[] = "GET_LANG(cannot_mix_types,ERROR: You cannot mix daily & weekly schedules)";
const char kNoSlots[] = "ERROR: No slots are available";

int TimePart(const char* s)
{
    return s ? atoi(s) : 0;
}

// A window of eType may be added to the code: the controller needs the PIN to run windows itself,
// and a code's windows are all of one kind. Sets the action's error when not.
bool WindowAllowed(ZWaveNode* pNode, UPnPActionWrapper* pAction, UserCodeInfo* pCode, bool bEngineRun,
                   UserCodeTimeRestriction::eTypeOfRestriction eType)
{
    if (bEngineRun && pCode->m_sPin.find('*') != std::string::npos)
    {
        pNode->SetActionError(pAction, ACTION_REFUSED, kNoPin);
        return false;
    }
    for (const auto& entry : pCode->m_mapUserCodeTimeRestriction)
        if (entry.second && entry.second->m_eTypeOfRestriction != eType)
        {
            pNode->SetActionError(pAction, ACTION_REFUSED, kCannotMix);
            return false;
        }
    return true;
}

time_t DateOf(const char* s)
{
    if (!s || !*s)
        return 0;
    const time_t t = StringUtils::SQLDateTime(std::string(s));
    return t > 0 ? t : 0;
}
}  // namespace

namespace LockCodes
{
void Message(ZWaveNode* pNode, int iStatus, const char* sText)
{
    if (pNode->m_pDevice_Hubrix && pNode->m_pDevice_Hubrix->m_pDevice_Basic)
        pNode->m_pDevice_Hubrix->m_pDevice_Basic->AddMessage(
            new System_Message(iStatus, sText, 60, System_Message::InternTag("Lock Message")), nullptr);
}

bool EngineRunWindows(ZWaveNode* pNode)
{
    return pNode->m_iManufacturer == MAKER_ASSA || pNode->m_iManufacturer == MAKER_VISION ||
           !pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK);
}

bool Busy(ZWaveNode* pNode)
{
    return pNode->m_pZWaveJobHandler && pNode->m_pDevice_Hubrix && pNode->m_pDevice_Hubrix->m_pDevice_Basic &&
           pNode->m_pZWaveJobHandler->ContainsActiveJob(pNode->m_pDevice_Hubrix->m_pDevice_Basic);
}

ZWaveCommand* ScheduleCommand(ZWaveNode* pNode, uint8_t cUserID, const UserCodeTimeRestriction* pWindow, bool bErase)
{
    uint8_t data[13] = {uint8_t(bErase ? SCHEDULE_ACTION_ERASE : SCHEDULE_ACTION_MODIFY), cUserID,
                        pWindow->m_cScheduleSlot};
    uint8_t cCommand = 0, iLength = 0;
    switch (pWindow->m_eTypeOfRestriction)
    {
    case UserCodeTimeRestriction::tor_WeekDay:
        cCommand = SCHEDULE_ENTRY_LOCK_WEEK_DAY_SET;
        iLength = 8;
        if (!bErase)
        {
            const int iDay = pWindow->m_sDaysOfWeek.empty() ? 0 : pWindow->m_sDaysOfWeek[0] - '0';
            data[3] = uint8_t(iDay == 7 ? 0 : iDay);
            data[4] = pWindow->m_cStartHour;
            data[5] = pWindow->m_cStartMinute;
            data[6] = pWindow->m_cStopHour;
            data[7] = pWindow->m_cStopMinute;
        }
        break;
    case UserCodeTimeRestriction::tor_YearDay:
        cCommand = SCHEDULE_ENTRY_LOCK_YEAR_DAY_SET;
        iLength = 13;
        if (!bErase)
        {
            const time_t times[2] = {pWindow->m_tStart, pWindow->m_tStop};
            for (int i = 0; i < 2; ++i)
            {
                struct tm t;
                localtime_r(&times[i], &t);
                uint8_t* p = data + 3 + 5 * i;
                p[0] = uint8_t(t.tm_year + 1900 - 2000);
                p[1] = uint8_t(t.tm_mon + 1);
                p[2] = uint8_t(t.tm_mday);
                p[3] = uint8_t(t.tm_hour);
                p[4] = uint8_t(t.tm_min);
            }
        }
        break;
    case UserCodeTimeRestriction::tor_DailyRepeating:
        // The controller never makes these; it only erases them.
        if (!bErase)
            return nullptr;
        cCommand = SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_SET;
        iLength = 8;
        break;
    default:
        return nullptr;
    }
    const char* sName = bErase ? "LEVEL" : cCommand == SCHEDULE_ENTRY_LOCK_WEEK_DAY_SET ? "LWEEK" : "LYEAR";
    auto* pCommand = new ZWaveCommand(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK, cCommand, sName, data, iLength,
                                      ZWaveCommand::ppc_None, false);
    pCommand->m_pZWaveNode_JobCallBack_set(
        new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_ScheduleEntryLock, cUserID, pWindow->m_cID, "", "", ""));
    return pCommand;
}

void QueueSend(ZWaveNode* pNode, ZWaveCommand* pCommand, const std::string& sJobName, uint8_t cExpectedClass,
               uint8_t cExpectedCommand, long iDelay, bool bForce)
{
    if (!pCommand)
        return;
    if (!pNode->m_pZWaveJobHandler)
    {
        delete pCommand;
        return;
    }
    auto* pJob = new ZWJob_SendData(pNode, pCommand, pNode->m_pZWaveJobHandler, sJobName, "", ZWJob_SendData::sm_Ack,
                                    cExpectedClass, cExpectedCommand, nullptr);
    if (iDelay)
        pJob->m_tNextRunAttempt_set(long(KolderClock::Now()) + iDelay);
    pNode->m_pZWaveJobHandler->AddJob(pJob, false, bForce);
}

void AddWindow(UserCodeInfo* pCode, UserCodeTimeRestriction* pWindow)
{
    auto it = pCode->m_mapUserCodeTimeRestriction.find(pWindow->m_cID);
    if (it != pCode->m_mapUserCodeTimeRestriction.end())
    {
        delete it->second;
        it->second = pWindow;
    }
    else
        pCode->m_mapUserCodeTimeRestriction[pWindow->m_cID] = pWindow;
}

// Drops the code's windows whose id fOld picks: at once, or for a code in state 2 or 5 by an
// erase in the lock (the window goes when the lock confirms).
void DropWindows(ZWaveNode* pNode, UserCodeInfo* pCode, const std::function<bool(int)>& fOld)
{
    const bool bLockHeld = pCode->m_eCodeActive == UserCodeInfo::CodeActive_LockSchedules ||
                           pCode->m_eCodeActive == UserCodeInfo::CodeActive_LockDateWindow;
    std::vector<int> vectGone;
    for (const auto& entry : pCode->m_mapUserCodeTimeRestriction)
    {
        if (!fOld(entry.first) || !entry.second)
            continue;
        if (!bLockHeld)
        {
            vectGone.push_back(entry.first);
            continue;
        }
        UserCodeTimeRestriction* pWindow = entry.second;
        pWindow->m_bSchedulePending = true;
        pWindow->m_bScheduleRemoving = true;
        QueueSend(pNode, ScheduleCommand(pNode, pCode->m_cUserID, pWindow, true),
                  "clear old sch " + std::to_string(pNode->m_cNodeID) + "." + std::to_string(pCode->m_cUserID) + "." +
                      std::to_string(pWindow->m_cScheduleSlot),
                  0, 0, 0, true);
    }
    for (int iID : vectGone)
        RemoveWindow(pCode, iID);
}

void ReplaceWindows(ZWaveNode* pNode, UserCodeInfo* pCode, int iFirstNewID)
{
    DropWindows(pNode, pCode, [iFirstNewID](int iID) { return iID < iFirstNewID; });
}

void RemoveWindow(UserCodeInfo* pCode, int iWindowID)
{
    auto it = pCode->m_mapUserCodeTimeRestriction.find(iWindowID);
    if (it == pCode->m_mapUserCodeTimeRestriction.end())
        return;
    delete it->second;
    pCode->m_mapUserCodeTimeRestriction.erase(it);
}
}  // namespace LockCodes

UserCodeInfo* ZWaveNode::m_mapUserCodeInfo_Find(uint8_t cUserID)
{
    auto it = m_mapUserCodeInfo.find(cUserID);
    return it == m_mapUserCodeInfo.end() ? nullptr : it->second;
}

bool ZWaveNode::ReceivedMessage_GetAvailableSlot(UserCodeInfo* pUserCodeInfo, int iType, bool bControllerKept,
                                                 int& iID, int& iSlot)
{
    int iSlots = 0;
    if (!bControllerKept)
        iSlots = iType == UserCodeTimeRestriction::tor_WeekDay   ? m_cWeekDaySlots
                 : iType == UserCodeTimeRestriction::tor_YearDay ? m_cYearDaySlots
                                                                 : 0;
    iID = 1;
    std::set<int> setTaken;
    if (pUserCodeInfo)
        for (const auto& entry : pUserCodeInfo->m_mapUserCodeTimeRestriction)
        {
            if (entry.first >= iID)
                iID = entry.first + 1;
            if (entry.second && entry.second->m_eTypeOfRestriction == iType)
                setTaken.insert(entry.second->m_cScheduleSlot);
        }
    // Window ids are stored in 8 bits.
    if (iID > 255)
        iID = 0;
    if (bControllerKept)
    {
        iSlot = 1;
        return iID != 0;
    }
    iSlot = 0;
    for (int i = 1; i <= iSlots; ++i)
        if (!setTaken.count(i))
        {
            iSlot = i;
            break;
        }
    if (!iSlot)
        LoggerWrapper::GetInstance()->Write(
            2, "ZWaveNode::ReceivedMessage_GetAvailableSlot no slots for node %d code %d type %d max week: %d year: %d",
            m_cNodeID, pUserCodeInfo ? pUserCodeInfo->m_cUserID : 0, iType, m_cWeekDaySlots, m_cYearDaySlots);
    return iID != 0 && iSlot != 0;
}

bool ZWaveNode::HandlePollUpdate_Schedule_Report(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const unsigned iLen = pCommand && pCommand->m_pParams ? pCommand->m_cParamsLen : 0;
    const uint8_t cCmd = pCommand ? pCommand->m_cCommand : 0;
    const unsigned iNeeded = cCmd == SCHEDULE_ENTRY_LOCK_YEAR_DAY_REPORT ? 12 : 7;
    if (iLen < iNeeded || (cCmd != SCHEDULE_ENTRY_LOCK_WEEK_DAY_REPORT && cCmd != SCHEDULE_ENTRY_LOCK_YEAR_DAY_REPORT &&
                         cCmd != SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_REPORT))
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Schedule_Report node %d device %d report too short", m_cNodeID,
                    m_iDevice_Num_get());
        return false;
    }
    const uint8_t* p = pCommand->m_pParams;
    const int iType = cCmd == SCHEDULE_ENTRY_LOCK_WEEK_DAY_REPORT ? 0 : cCmd == SCHEDULE_ENTRY_LOCK_YEAR_DAY_REPORT ? 1 : 2;
    auto pLock = LockVariable(__FILE__, __LINE__);
    UserCodeInfo* pCode = m_mapUserCodeInfo_Find(p[0]);
    UserCodeTimeRestriction* pWindow = nullptr;
    if (pCode)
        for (const auto& entry : pCode->m_mapUserCodeTimeRestriction)
            if (entry.second && entry.second->m_eTypeOfRestriction == iType && entry.second->m_cScheduleSlot == p[1])
            {
                pWindow = entry.second;
                break;
            }
    if (!pWindow)
    {
        pLog->Write(1, "ZWaveNode::HandlePollUpdate_Schedule_Report node %d cannot find user %d slot %d in %p", m_cNodeID,
                    p[0], p[1], static_cast<void*>(pCode));
        return true;
    }
    if (!pWindow->m_bSchedulePending)
        return true;
    const bool bEmpty = p[5] == 0xFF;
    if (pWindow->m_bScheduleRemoving ? bEmpty : !bEmpty)
        pWindow->m_bScheduleConfirmed = true;
    else
        pLog->Write(1,
                    pWindow->m_bScheduleRemoving ? "ZWaveNode::HandlePollUpdate_Schedule_Report node %d failed to remove %d/%d"
                                                 : "ZWaveNode::HandlePollUpdate_Schedule_Report node %d failed to add %d/%d",
                    m_cNodeID, p[0], p[1]);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Schedule_Number_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 2, "ZWaveNode::HandlePollUpdate_Schedule_Number_Report"))
        return false;
    const unsigned iLen = pCommand->m_cParamsLen;
    const uint8_t* p = pCommand->m_pParams;
    m_cWeekDaySlots = p[0];
    m_cYearDaySlots = p[1];
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::HandlePollUpdate_Schedule_Number_Report node %d device %d week: %d year: %d daily: %d", m_cNodeID,
        m_iDevice_Num_get(), p[0], p[1], iLen >= 3 ? p[2] : 0);
    return true;
}

void ZWaveNode::ClearOldPinSchedules(UserCodeInfo* pUserCodeInfo, int iWindowID)
{
    if (!pUserCodeInfo)
        return;
    LockCodes::DropWindows(this, pUserCodeInfo, [iWindowID](int iID) { return iID > iWindowID; });
    SaveDataInDatabase(0, false);
}

bool ZWaveNode::AddSoftwareRestrictions_daily_json(UserCodeInfo* pUserCodeInfo, json_object* pJson)
{
    if (!pUserCodeInfo || !json_object_is_type(pJson, json_type_array))
        return false;
    for (size_t i = 0; i < json_object_array_length(pJson); ++i)
    {
        json_object* pElement = json_object_array_get_idx(pJson, i);
        json_object *pStart = nullptr, *pStop = nullptr;
        if (!json_object_is_type(pElement, json_type_object) ||
            !json_object_object_get_ex(pElement, "start_date", &pStart) ||
            !json_object_object_get_ex(pElement, "stop_date", &pStop))
            continue;
        const time_t tStart = DateOf(json_object_get_string(pStart)), tStop = DateOf(json_object_get_string(pStop));
        int iID = 0, iSlot = 0;
        if (!tStart || !tStop || !ReceivedMessage_GetAvailableSlot(pUserCodeInfo, 1, true, iID, iSlot))
            continue;
        LockCodes::AddWindow(pUserCodeInfo, new UserCodeTimeRestriction(uint8_t(iID), uint8_t(iSlot), tStart, tStop));
    }
    return true;
}

bool ZWaveNode::AddSoftwareRestrictions_weekly_json(UserCodeInfo* pUserCodeInfo, json_object* pJson)
{
    if (!pUserCodeInfo || !json_object_is_type(pJson, json_type_array))
        return false;
    for (size_t i = 0; i < json_object_array_length(pJson); ++i)
    {
        json_object* pElement = json_object_array_get_idx(pJson, i);
        json_object *pDays = nullptr, *pFrom = nullptr, *pTo = nullptr;
        if (!json_object_is_type(pElement, json_type_object) ||
            !json_object_object_get_ex(pElement, "day_of_week", &pDays) ||
            !json_object_object_get_ex(pElement, "from_time", &pFrom) ||
            !json_object_object_get_ex(pElement, "to_time", &pTo))
            continue;
        const char* sDays = json_object_get_string(pDays);
        const char* sFrom = json_object_get_string(pFrom);
        const char* sTo = json_object_get_string(pTo);
        const char* pFromColon = sFrom ? strchr(sFrom, ':') : nullptr;
        const char* pToColon = sTo ? strchr(sTo, ':') : nullptr;
        int iID = 0, iSlot = 0;
        if (!sDays || !*sDays || !pFromColon || !pToColon ||
            !ReceivedMessage_GetAvailableSlot(pUserCodeInfo, 0, true, iID, iSlot))
            continue;
        LockCodes::AddWindow(pUserCodeInfo,
                             new UserCodeTimeRestriction(uint8_t(iID), uint8_t(iSlot), UserCodeTimeRestriction::tor_WeekDay,
                                                         sDays, uint8_t(atoi(sFrom)), uint8_t(atoi(pFromColon + 1)),
                                                         uint8_t(atoi(sTo)), uint8_t(atoi(pToColon + 1))));
    }
    return true;
}

bool ZWaveNode::AddSoftwareRestrictions_daily(UserCodeInfo* pUserCodeInfo, const char* sStart, const char* sStop)
{
    const time_t tStart = DateOf(sStart), tStop = DateOf(sStop);
    int iID = 0, iSlot = 0;
    if (!pUserCodeInfo || (!tStart && !tStop) || !ReceivedMessage_GetAvailableSlot(pUserCodeInfo, 1, true, iID, iSlot))
        return false;
    LockCodes::AddWindow(pUserCodeInfo, new UserCodeTimeRestriction(uint8_t(iID), uint8_t(iSlot), tStart, tStop));
    return true;
}

bool ZWaveNode::AddSoftwareRestrictions_weekly(UserCodeInfo* pUserCodeInfo, const char* sDays, const char* sStartHour,
                                               const char* sStartMinute, const char* sStopHour,
                                               const char* sStopMinute)
{
    int iID = 0, iSlot = 0;
    if (!pUserCodeInfo || !sDays || !sStartHour || !sStartMinute || !sStopHour || !sStopMinute ||
        !ReceivedMessage_GetAvailableSlot(pUserCodeInfo, 0, true, iID, iSlot))
        return false;
    LockCodes::AddWindow(pUserCodeInfo,
                         new UserCodeTimeRestriction(uint8_t(iID), uint8_t(iSlot), UserCodeTimeRestriction::tor_WeekDay,
                                                     sDays, uint8_t(TimePart(sStartHour)), uint8_t(TimePart(sStartMinute)),
                                                     uint8_t(TimePart(sStopHour)), uint8_t(TimePart(sStopMinute))));
    return true;
}

bool ZWaveNode::ReceivedMessage_SetPinValidity_Week(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sIgnore = pAction ? pAction->m_Variable_Find("IgnoreActive", true) : "";
    if (sIgnore[0] != '1' && LockCodes::Busy(this))
    {
        SetActionError(pAction, ACTION_REFUSED, kBusy);
        return false;
    }
    const int iUser = ZWaveActionArgs::Int(pAction, "UserCode", -1);
    const char* sDays = pAction ? pAction->m_Variable_Find("DayOfWeek", false) : nullptr;
    const char* sSH = pAction ? pAction->m_Variable_Find("StartHour", false) : nullptr;
    const char* sSM = pAction ? pAction->m_Variable_Find("StartMinute", false) : nullptr;
    const char* sEH = pAction ? pAction->m_Variable_Find("StopHour", false) : nullptr;
    const char* sEM = pAction ? pAction->m_Variable_Find("StopMinute", false) : nullptr;
    auto pLock = LockVariable(__FILE__, __LINE__);
    UserCodeInfo* pCode = iUser >= 1 && iUser <= 255 ? m_mapUserCodeInfo_Find(uint8_t(iUser)) : nullptr;
    if (!pCode || !sDays || !*sDays || !sSH || !sSM || !sEH || !sEM)
    {
        SetActionError(pAction, ACTION_REFUSED, kInvalidDate);
        return false;
    }
    const bool bEngineRun = LockCodes::EngineRunWindows(this);
    if (!WindowAllowed(this, pAction, pCode, bEngineRun, UserCodeTimeRestriction::tor_WeekDay))
        return false;
    int iLastID = 0, iFirstID = 0;
    if (bEngineRun)
    {
        int iID = 0, iSlot = 0;
        if (!ReceivedMessage_GetAvailableSlot(pCode, 0, true, iID, iSlot))
        {
            SetActionError(pAction, ACTION_REFUSED, kNoSlots);
            return false;
        }
        auto* pWindow = new UserCodeTimeRestriction(uint8_t(iID), uint8_t(iSlot), UserCodeTimeRestriction::tor_WeekDay,
                                                    sDays, uint8_t(TimePart(sSH)), uint8_t(TimePart(sSM)),
                                                    uint8_t(TimePart(sEH)), uint8_t(TimePart(sEM)));
        pWindow->m_bSchedulePending = true;
        LockCodes::AddWindow(pCode, pWindow);
        iLastID = iFirstID = iID;
    }
    else
    {
        for (const char* p = sDays; *p; ++p)
        {
            int iID = 0, iSlot = 0;
            if (!ReceivedMessage_GetAvailableSlot(pCode, 0, false, iID, iSlot))
            {
                // Windows made for earlier days stay; their commands are on the list already.
                SetActionError(pAction, ACTION_REFUSED, kNoSlots);
                return false;
            }
            auto* pWindow = new UserCodeTimeRestriction(uint8_t(iID), uint8_t(iSlot),
                                                        UserCodeTimeRestriction::tor_WeekDay, std::string(1, *p),
                                                        uint8_t(TimePart(sSH)), uint8_t(TimePart(sSM)),
                                                        uint8_t(TimePart(sEH)), uint8_t(TimePart(sEM)));
            pWindow->m_bSchedulePending = true;
            LockCodes::AddWindow(pCode, pWindow);
            AddActionCommand(listNodeCommand, LockCodes::ScheduleCommand(this, pCode->m_cUserID, pWindow, false),
                             nullptr);
            ActionJobText() = "Set TimeRest Week " + std::to_string(iUser) + "." + std::to_string(iSlot);
            iLastID = iID;
            if (!iFirstID)
                iFirstID = iID;
        }
    }
    if (ZWaveActionArgs::Int(pAction, "Replace", 0) != 0)
        LockCodes::ReplaceWindows(this, pCode, iFirstID);
    if (pAction)
        pAction->AddResponse("slotID", std::to_string(iLastID).c_str());
    SaveDataInDatabase(0, true);
    if (bEngineRun && m_pZWaveJobHandler)
        m_pZWaveJobHandler->PostAlarm(1, ZWAVE_ALARM_LOCK_SCHEDULES, this, false);
    return true;
}

bool ZWaveNode::ReceivedMessage_SetPinValidity_Date(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sIgnore = pAction ? pAction->m_Variable_Find("IgnoreActive", true) : "";
    if (sIgnore[0] != '1' && LockCodes::Busy(this))
    {
        SetActionError(pAction, ACTION_REFUSED, kBusy);
        return false;
    }
    const time_t tStart = DateOf(pAction ? pAction->m_Variable_Find("StartDate", false) : nullptr);
    const time_t tStop = DateOf(pAction ? pAction->m_Variable_Find("StopDate", false) : nullptr);
    const int iUser = ZWaveActionArgs::Int(pAction, "UserCode", -1);
    auto pLock = LockVariable(__FILE__, __LINE__);
    UserCodeInfo* pCode = iUser >= 1 && iUser <= 255 ? m_mapUserCodeInfo_Find(uint8_t(iUser)) : nullptr;
    if (!pCode || (!tStart && !tStop) || (tStart && tStop && tStop < tStart))
    {
        SetActionError(pAction, ACTION_REFUSED, kInvalidDate);
        return false;
    }
    const bool bEngineRun = LockCodes::EngineRunWindows(this);
    if (!WindowAllowed(this, pAction, pCode, bEngineRun, UserCodeTimeRestriction::tor_YearDay))
        return false;
    int iID = 0, iSlot = 0;
    if (!ReceivedMessage_GetAvailableSlot(pCode, 1, bEngineRun, iID, iSlot))
    {
        SetActionError(pAction, ACTION_REFUSED, kNoSlots);
        return false;
    }
    if (m_iManufacturer == MAKER_ASSA && (pCode->m_eCodeActive == UserCodeInfo::CodeActive_LockSchedules ||
                                          pCode->m_eCodeActive == UserCodeInfo::CodeActive_LockDateWindow))
        pCode->m_eCodeActive_set(UserCodeInfo::CodeActive_InLock);
    auto* pWindow = new UserCodeTimeRestriction(uint8_t(iID), uint8_t(iSlot), tStart, tStop);
    pWindow->m_bSchedulePending = true;
    LockCodes::AddWindow(pCode, pWindow);
    if (bEngineRun)
    {
        SaveDataInDatabase(0, true);
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->PostAlarm(1, ZWAVE_ALARM_LOCK_SCHEDULES, this, false);
        return true;
    }
    pCode->m_eCodeActive_set(UserCodeInfo::CodeActive_LockDateWindow);
    AddActionCommand(listNodeCommand, LockCodes::ScheduleCommand(this, pCode->m_cUserID, pWindow, false), nullptr);
    ActionJobText() = "Set TimeRest Date " + std::to_string(iUser);
    if (ZWaveActionArgs::Int(pAction, "Replace", 0) != 0)
        LockCodes::ReplaceWindows(this, pCode, iID);
    if (pAction)
        pAction->AddResponse("slotID", std::to_string(iID).c_str());
    SaveDataInDatabase(0, true);
    return true;
}

bool ZWaveNode::ReceivedMessage_ClearPinValidity(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    if (LockCodes::Busy(this))
    {
        SetActionError(pAction, ACTION_REFUSED, kBusy);
        return false;
    }
    const int iUser = ZWaveActionArgs::Int(pAction, "UserCode", -1);
    const int iWindowID = ZWaveActionArgs::Int(pAction, "slotID", -1);
    auto pLock = LockVariable(__FILE__, __LINE__);
    UserCodeInfo* pCode = iUser >= 1 && iUser <= 255 ? m_mapUserCodeInfo_Find(uint8_t(iUser)) : nullptr;
    auto it = pCode ? pCode->m_mapUserCodeTimeRestriction.find(iWindowID)
                    : std::map<int, UserCodeTimeRestriction*>::iterator();
    if (!pCode || it == pCode->m_mapUserCodeTimeRestriction.end() || !it->second)
    {
        SetActionError(pAction, ACTION_REFUSED, "ERROR: Invalid ID");
        return false;
    }
    UserCodeTimeRestriction* pWindow = it->second;
    if (pCode->m_eCodeActive == UserCodeInfo::CodeActive_LockSchedules ||
        pCode->m_eCodeActive == UserCodeInfo::CodeActive_LockDateWindow)
    {
        pWindow->m_bSchedulePending = true;
        pWindow->m_bScheduleRemoving = true;
        SaveDataInDatabase(0, false);
        if (ZWaveCommand* pCommand = LockCodes::ScheduleCommand(this, pCode->m_cUserID, pWindow, true))
        {
            AddActionCommand(listNodeCommand, pCommand, nullptr);
            ActionJobText() = "Clear TimeRest " + std::to_string(iUser);
        }
        return true;
    }
    LockCodes::RemoveWindow(pCode, iWindowID);
    SaveDataInDatabase(0, false);
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->PostAlarm(1, ZWAVE_ALARM_LOCK_SCHEDULES, this, false);
    return true;
}
}  // namespace HX
