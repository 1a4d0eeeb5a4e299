// Door locks: programming and clearing user codes in the lock, the validity windows of codes and
// the schedule processing that keeps the lock in line with them (the manager's alarm 62), and the
// windows a JSON code request brings once its code is in the lock.
//
// PINs are secrets: no line here carries one.
#include <string.h>
#include <time.h>

#include <json-c/json.h>

#include <memory>
#include <string>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "hxc.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// tNow's local day at hh:mm:00, iDays days later.
time_t LocalAt(const struct tm& now, int iDays, int iHour, int iMinute)
{
    struct tm t = now;
    t.tm_mday += iDays;
    t.tm_hour = iHour;
    t.tm_min = iMinute;
    t.tm_sec = 0;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Runs a DoorLock1 action of the lock's device with the given (name, value) arguments.
void RunLockAction(ZWaveNode* pNode, const char* sAction,
                   const std::vector<std::pair<const char*, std::string>>& vectArguments)
{
    NetworkHost* pEngine = pNode->Engine();
    Device_Basic* pDevice = pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pEngine || !pDevice)
        return;
    hxc arguments(nullptr, false, int(vectArguments.size()));
    for (const auto& argument : vectArguments)
        arguments.Assign(strdup(argument.second.c_str()), -1, argument.first, false, -1);
    pEngine->RunActionAndRelease(pDevice, kDoorLock, sAction, &arguments);
    arguments.Free(true);
}

std::string JsonText(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    if (!pObject || !json_object_object_get_ex(pObject, sKey, &pValue) || !pValue)
        return std::string();
    const char* s = json_object_get_string(pValue);
    return s ? s : "";
}

bool JsonHas(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    return pObject && json_object_object_get_ex(pObject, sKey, &pValue) && pValue;
}
}  // namespace

void ZWaveDoorlock::ProgramUserCode(UserCodeInfo* pUserCodeInfo, bool bEnable)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pUserCodeInfo)
        return;
    pLog->Write(2, "ZWaveDoorlock::ProgramUserCode node %d code %d now %d", m_cNodeID, pUserCodeInfo->m_cUserID,
                int(bEnable));
    ZWaveCommand* pCommand = nullptr;
    std::string sJobText;
    if (bEnable)
    {
        // The command builder names the job through the action job text; this is no action, so
        // whatever the thread held there is given back.
        const std::string sSaved = ActionJobText();
        NodeCommandList list;
        const bool bMade = ReceivedMessage_SetDoorLockPin_CreateCommand(pUserCodeInfo, list);
        sJobText = ActionJobText() + "_timed";
        ActionJobText() = sSaved;
        for (auto& pair : list)
        {
            if (!pCommand)
                pCommand = pair.second;
            else
                delete pair.second;
        }
        if (!bMade || !pCommand)
        {
            pLog->Write(1, "ZWaveDoorlock::ProgramUserCode node %d code %d failed to create", m_cNodeID,
                        pUserCodeInfo->m_cUserID);
            delete pCommand;
            return;
        }
    }
    else
    {
        pUserCodeInfo->m_bRemoving_set(true);
        pUserCodeInfo->m_bPending_set(true);
        pUserCodeInfo->m_eCodeActive_set(UserCodeInfo::CodeActive_PlacedByWindow);
        const uint8_t data[] = {pUserCodeInfo->m_cUserID, USER_ID_STATUS_AVAILABLE};
        pCommand = new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_SET, "PINCLEAR", data, 2, ZWaveCommand::ppc_None,
                                    m_bNotListening);
        pCommand->m_pZWaveNode_JobCallBack_set(
            new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UserCode, pUserCodeInfo->m_cUserID, 0, "", "", ""));
        sJobText = "Clear timed pin " + std::to_string(pUserCodeInfo->m_cUserID);
    }
    if (!m_pZWaveJobHandler)
    {
        delete pCommand;
        return;
    }
    auto* pJob = new ZWJob_SendData(this, pCommand, m_pZWaveJobHandler, sJobText, "", ZWJob_SendData::sm_Ack, 0, 0,
                                    nullptr);
    pJob->m_tNextRunAttempt_set(long(KolderClock::Now()) + 5);
    const std::string sJob = pJob->ToString();
    m_pZWaveJobHandler->AddJob(pJob, false, false);
    pLog->Write(24, "ZWaveDoorlock::ProgramUserCode node %d code %d active %d job %s", m_cNodeID,
                pUserCodeInfo->m_cUserID, int(bEnable), sJob.c_str());
}

void ZWaveDoorlock::JobCallBack_UserCodeJson(json_object* pJson, UserCodeInfo* pUserCodeInfo)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "JobCallBack_UserCodeJson");
    // Released on every path.
    std::unique_ptr<json_object, int (*)(json_object*)> pOwned(pJson, json_object_put);
    json_object* pUserCode = nullptr;
    if (pJson)
        json_object_object_get_ex(pJson, "user_code", &pUserCode);
    const bool bNamed = JsonHas(pUserCode, "user");
    std::string sUser = bNamed ? JsonText(pUserCode, "user") : std::string();
    if (!bNamed)
    {
        if (!pUserCodeInfo)
        {
            pLog->Write(1, "ZWaveDoorlock::JobCallBack_UserCodeJson NO USER");
            return;
        }
        sUser = std::to_string(pUserCodeInfo->m_cUserID);
    }
    json_object* pWeekly = nullptr;
    if (pJson && json_object_object_get_ex(pJson, "weekly_schedules", &pWeekly) &&
        json_object_is_type(pWeekly, json_type_array))
        for (size_t i = 0; i < json_object_array_length(pWeekly); ++i)
        {
            json_object* pElement = json_object_array_get_idx(pWeekly, i);
            if (!JsonHas(pElement, "day_of_week") || !JsonHas(pElement, "from_time") || !JsonHas(pElement, "to_time"))
                continue;
            const std::string sFrom = JsonText(pElement, "from_time").substr(0, 19);
            const std::string sTo = JsonText(pElement, "to_time").substr(0, 19);
            const size_t iFrom = sFrom.find(':'), iTo = sTo.find(':');
            if (iFrom == std::string::npos || iTo == std::string::npos)
                continue;
            RunLockAction(this, "SetPinValidityWeekly",
                          {{"UserCode", sUser},
                           {"DayOfWeek", JsonText(pElement, "day_of_week")},
                           {"StartHour", sFrom.substr(0, iFrom)},
                           {"StartMinute", sFrom.substr(iFrom + 1)},
                           {"StopHour", sTo.substr(0, iTo)},
                           {"StopMinute", sTo.substr(iTo + 1)},
                           {"IgnoreActive", "1"}});
        }
    json_object* pDaily = nullptr;
    if (pJson && json_object_object_get_ex(pJson, "daily_schedules", &pDaily) &&
        json_object_is_type(pDaily, json_type_array))
        for (size_t i = 0; i < json_object_array_length(pDaily); ++i)
        {
            json_object* pElement = json_object_array_get_idx(pDaily, i);
            if (!JsonHas(pElement, "start_date") || !JsonHas(pElement, "stop_date"))
                continue;
            std::vector<std::pair<const char*, std::string>> args = {{"UserCode", sUser},
                                                                      {"StartDate", JsonText(pElement, "start_date")},
                                                                      {"StopDate", JsonText(pElement, "stop_date")}};
            if (bNamed)
                args.push_back({"Replace", sUser});
            args.push_back({"IgnoreActive", "1"});
            RunLockAction(this, "SetPinValidityDate", args);
        }
}

bool ZWaveDoorlock::GetTimeRestrictionActive_Weekly(UserCodeTimeRestriction* pWindow, time_t& tNext)
{
    const time_t tNow = KolderClock::Now();
    struct tm now;
    localtime_r(&tNow, &now);
    const int iDay = now.tm_wday == 0 ? 7 : now.tm_wday;
    const int h = now.tm_hour, m = now.tm_min;
    const int sh = pWindow->m_cStartHour, sm = pWindow->m_cStartMinute;
    const int eh = pWindow->m_cStopHour, em = pWindow->m_cStopMinute;
    const std::string& sDays = pWindow->m_sDaysOfWeek;
    if (sDays.find(char('0' + iDay)) != std::string::npos)
    {
        const bool bOpen = (h > sh && h < eh) || (h == sh && m >= sm && (eh > sh || (eh == sh && m < em))) ||
                           (h == eh && m < em && sh < eh);
        if (bOpen)
        {
            tNext = LocalAt(now, 0, eh, em);
            return true;
        }
        if (h < sh || (h == sh && m < sm))
        {
            tNext = LocalAt(now, 0, sh, sm);
            return false;
        }
    }
    for (int i = 1; i <= 7; ++i)
    {
        const int iOther = (iDay - 1 + i) % 7 + 1;
        if (sDays.find(char('0' + iOther)) != std::string::npos)
        {
            tNext = LocalAt(now, i, sh, sm);
            return false;
        }
    }
    tNext = 0;
    return false;
}

bool ZWaveDoorlock::GetTimeRestrictionActive(UserCodeTimeRestriction* pWindow, time_t& tNext)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pWindow)
        return false;
    if (pWindow->IsWeekly())
    {
        const bool bActive = GetTimeRestrictionActive_Weekly(pWindow, tNext);
        pLog->Write(2, "ZWaveDoorlock::GetTimeRestrictionActive weekly for %d dow %s/%d:%d/%d:%d ret %d/%d",
                    m_iDevice_Num_get(), pWindow->m_sDaysOfWeek.c_str(), pWindow->m_cStartHour,
                    pWindow->m_cStartMinute, pWindow->m_cStopHour, pWindow->m_cStopMinute, int(bActive), int(tNext));
        return bActive;
    }
    const time_t tNow = KolderClock::Now();
    if (pWindow->m_tStop && tNow >= pWindow->m_tStop)
        return false;
    const std::string sStart = StringUtils::SQLDateTime(long(pWindow->m_tStart));
    const std::string sStop = StringUtils::SQLDateTime(long(pWindow->m_tStop));
    if (!pWindow->m_tStart || pWindow->m_tStart <= tNow)
    {
        tNext = pWindow->m_tStop;
        pLog->Write(1, "xxx GetTimeRestrictionActive NODE %d return stop from %s to %s", m_cNodeID, sStart.c_str(),
                    sStop.c_str());
        return true;
    }
    pLog->Write(1, "xxx GetTimeRestrictionActive NODE %d return start from %s to %s", m_cNodeID, sStart.c_str(),
                sStop.c_str());
    tNext = pWindow->m_tStart;
    return false;
}

time_t ZWaveDoorlock::ProcessLockCodeSchedules(UserCodeInfo* pUserCodeInfo)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pUserCodeInfo->m_mapUserCodeTimeRestriction.empty())
    {
        pLog->Write(2, "ZWaveDoorlock::ProcessLockCodeSchedules node %d no restrictions", m_cNodeID);
        if (pUserCodeInfo->m_eCodeActive == UserCodeInfo::CodeActive_AwaitingWindow)
            ProgramUserCode(pUserCodeInfo, true);
        return 0;
    }
    bool bShouldBeActive = false;
    time_t tEarliest = 0;
    for (const auto& entry : pUserCodeInfo->m_mapUserCodeTimeRestriction)
    {
        time_t tNext = 0;
        if (GetTimeRestrictionActive(entry.second, tNext))
            bShouldBeActive = true;
        if (tNext && (!tEarliest || tNext < tEarliest))
            tEarliest = tNext;
    }
    const UserCodeInfo::CodeActive eState = pUserCodeInfo->m_eCodeActive;
    pLog->Write(2,
                "ZWaveDoorlock::ProcessLockCodeSchedules node %d GetTimeRestrictionActive code %s active sb %d is %d "
                "next event %d #ofrest: %d",
                m_cNodeID, pUserCodeInfo->m_sName.c_str(), int(bShouldBeActive), int(eState), int(tEarliest),
                int(pUserCodeInfo->m_mapUserCodeTimeRestriction.size()));
    const bool bInLock = eState == UserCodeInfo::CodeActive_InLock || eState == UserCodeInfo::CodeActive_PlacedByWindow;
    if (bShouldBeActive && !bInLock)
        ProgramUserCode(pUserCodeInfo, true);
    else if (!bShouldBeActive && bInLock)
        ProgramUserCode(pUserCodeInfo, false);
    return tEarliest;
}

void ZWaveDoorlock::ProcessLockCodeSchedules()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(10, "ZWaveDoorlock::ProcessLockCodeSchedules node %d", m_cNodeID);
    NetworkHost* pEngine = Engine();
    if (!m_pDevice_Hubrix || !m_pZWaveJobHandler || !pEngine || !pEngine->m_pUserData_get())
        return;
    // A clock that was not set when the user data was loaded makes every window meaningless.
    const time_t tLoad = pEngine->m_pUserData_get()->m_tLoadTime;
    if (tLoad < KolderClock::kMinValidTime || tLoad >= KolderClock::kMaxValidTime)
        return;
    if (m_pDevice_Hubrix->m_pDevice_Basic && m_pZWaveJobHandler->ContainsActiveJob(m_pDevice_Hubrix->m_pDevice_Basic))
    {
        pLog->Write(2, "ZWaveDoorlock::ProcessLockCodeSchedules postponing %d", m_iDevice_Num_get());
        m_pZWaveJobHandler->PostAlarm(5, ZWAVE_ALARM_LOCK_SCHEDULES, this, false);
        return;
    }
    KolderLock lockJobs(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
    time_t tEarliest = 0;
    for (const auto& entry : m_mapUserCodeInfo)
    {
        UserCodeInfo* pCode = entry.second;
        pLog->Write(2, "ZWaveDoorlock::ProcessLockCodeSchedules node %d-%d code %d=%d", m_cNodeID, int(entry.first),
                    pCode ? int(pCode->m_cUserID) : -1, pCode ? int(pCode->m_eCodeActive) : -1);
        if (!pCode || pCode->m_eCodeActive == UserCodeInfo::CodeActive_LockSchedules ||
            pCode->m_eCodeActive == UserCodeInfo::CodeActive_LockDateWindow ||
            pCode->m_eCodeActive == UserCodeInfo::CodeActive_EngineOnly)
            continue;
        const time_t tNext = ProcessLockCodeSchedules(pCode);
        if (tNext && (!tEarliest || tNext < tEarliest))
            tEarliest = tNext;
    }
    if (tEarliest)
    {
        pLog->Write(2, "ZWaveDoorlock::ProcessLockCodeSchedules node %d next active at %s", m_cNodeID,
                    StringUtils::SQLDateTime(long(tEarliest)).c_str());
        if (AlarmManager* pAlarms = m_pZWaveJobHandler->m_pAlarmManager_get())
            pAlarms->AddAbsoluteAlarm(long(tEarliest), m_pZWaveJobHandler, ZWAVE_ALARM_LOCK_SCHEDULES, this, false,
                                      false);
    }
}
}  // namespace HX
