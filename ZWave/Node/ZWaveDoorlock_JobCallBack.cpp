// Door locks: the node class's construction, the end of the send jobs of user codes and lock
// schedules (read-back, confirmation, re-sends, the success and failure variables, enabling the
// schedules) and the lock's part of the node configuration (user count, codes, schedule slots).
//
// The user-code table is changed only under "Variable"; what a follow-up job needs is copied out
// under the lock, and no code or window is used after it is released.
#include <json-c/json.h>

#include <memory>
#include <string>

#include "AlarmManager.h"
#include "Devices/DeviceNumbers.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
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
// The record's JSON document with a reference of the caller's own (null when none): taken over
// when the record held it, else shared.
json_object* TakeJson(ZWaveNode_JobCallBack* pRecord)
{
    json_object* pJson = pRecord->m_pJson;
    if (pJson && !pRecord->m_bOwnsJson)
        return json_object_get(pJson);
    pRecord->m_pJson = nullptr;
    pRecord->m_bOwnsJson = false;
    return pJson;
}

// Hands pJson (with its reference) to the record.
void GiveJson(ZWaveNode_JobCallBack* pRecord, json_object* pJson)
{
    if (pRecord->m_bOwnsJson && pRecord->m_pJson)
        json_object_put(pRecord->m_pJson);
    pRecord->m_pJson = pJson;
    pRecord->m_bOwnsJson = pJson != nullptr;
}

// The window iWindowID of user iUser after its schedule job ended; when the job failed or the
// window is gone, the window is dropped (the node saved) and the result is null. Under "Variable".
UserCodeTimeRestriction* WindowOrDrop(ZWaveNode* pNode, bool bSuccess, int iUser, int iWindowID)
{
    UserCodeInfo* pCode = pNode->m_mapUserCodeInfo_Find(uint8_t(iUser));
    auto it = pCode ? pCode->m_mapUserCodeTimeRestriction.find(iWindowID)
                    : std::map<int, UserCodeTimeRestriction*>::iterator();
    if (bSuccess && pCode && it != pCode->m_mapUserCodeTimeRestriction.end() && it->second)
        return it->second;
    if (pCode)
        LockCodes::RemoveWindow(pCode, iWindowID);
    pNode->SaveDataInDatabase(0, false);
    return nullptr;
}

// The delay in seconds of a follow-up send: none for a node that is not listening (it is sent at its
// wake-up), else 5 s.
long SendDelay(const ZWaveNode* pNode)
{
    return pNode->m_bNotListening ? 0 : 5;
}

// Queues a configuration request at the end of the manager's queue and lists it for the stage.
void QueueConfigRequest(ZWaveNode* pNode, std::list<nsJobHandler::Job*>& listJobs, const std::string& sName,
                        ZWaveCommand* pCommand, uint8_t cReplyClass, uint8_t cReplyCommand, int iMaxRetries,
                        long iDelay, bool bForce)
{
    auto* pJob = new ZWJob_SendData(pNode, pCommand, pNode->m_pZWaveJobHandler, sName, "", ZWJob_SendData::sm_Ack,
                                    cReplyClass, cReplyCommand, nullptr);
    if (iMaxRetries >= 0)
        pJob->m_iMaxRetries = iMaxRetries;
    if (iDelay)
        pJob->m_tNextRunAttempt_set(long(KolderClock::Now()) + iDelay);
    pNode->m_pZWaveJobHandler->AddJob(pJob, false, bForce);
    listJobs.push_back(pJob);
}
}  // namespace

ZWaveDoorlock::ZWaveDoorlock(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile,
                             Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity,
                             uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric, uint8_t cSpecific,
                             CustomDeviceType* pCustomDeviceType, ZWaveNode* pZWaveNode_Parent)
    : ZWaveNode(pZWaveJobHandler, sDeviceFile, pDevice_Hubrix, cNodeID, cCapability, cSecurity, cReserved, cBasic,
                cGeneric, cSpecific, pCustomDeviceType, pZWaveNode_Parent)
{
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->PostAlarm(5, ZWAVE_ALARM_LOCK_SCHEDULES, this, false);
}

ZWaveDoorlock::~ZWaveDoorlock()
{
    // Alarm 62 carries the node itself: a pending one must not outlive it.
    AlarmManager* pAlarms = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pAlarmManager_get() : nullptr;
    if (!pAlarms)
        return;
    pAlarms->CancelAlarmsIf(
        [this](const AlarmInfo& info)
        { return info.m_iType == ZWAVE_ALARM_LOCK_SCHEDULES && info.m_pData == static_cast<void*>(this); });
}

bool ZWaveDoorlock::JobCallBack(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord)
{
    if (!pRecord)
        return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
    const int iUser = pRecord->m_iValue1 & 0xFF;
    switch (pRecord->m_eCallBackType)
    {
    case ZWaveNode_JobCallBack::cbt_UserCode:
        return UserCodeSent(pZWJob_Base, bSuccess, pRecord, iUser);
    case ZWaveNode_JobCallBack::cbt_UserCode_confirm:
        return UserCodeConfirmed(pZWJob_Base, bSuccess, pRecord, iUser);
    case ZWaveNode_JobCallBack::cbt_ScheduleEntryLock:
        return ScheduleSent(pZWJob_Base, bSuccess, pRecord, iUser);
    case ZWaveNode_JobCallBack::cbt_UserCodeSchedule:
        return ScheduleConfirmed(pZWJob_Base, bSuccess, pRecord, iUser);
    default:
        return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
    }
}

bool ZWaveDoorlock::UserCodeSent(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord, int iUser)
{
    auto* pSendData = dynamic_cast<ZWJob_SendData*>(pZWJob_Base);
    if (!bSuccess && pSendData && pSendData->m_bNotSentInTheClear)
    {
        UserCodeNotSentInTheClear(pSendData, iUser);
        json_object_put(TakeJson(pRecord));
        return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
    }
    {
        auto pLock = LockVariable(__FILE__, __LINE__);
        if (!bSuccess && m_bNotListening)
            return false;
        SaveDataInDatabase(0, false);
    }
    const uint8_t data[] = {uint8_t(iUser)};
    auto* pGet =
        new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_GET, "", data, 1, ZWaveCommand::ppc_None, false);
    auto* pNext = new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UserCode_confirm, iUser, 0,
                                            pRecord->m_sText1, "", "");
    GiveJson(pNext, TakeJson(pRecord));
    pGet->m_pZWaveNode_JobCallBack_set(pNext);
    LockCodes::QueueSend(this, pGet, "conf_users_code " + std::to_string(iUser) + "." + std::to_string(m_cNodeID),
                         COMMAND_CLASS_USER_CODE, USER_CODE_REPORT,
                         m_bNotListening ? 0 : (m_iManufacturer == MAKER_IR_SECURITY ? 15 : 5), true);
    return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
}

void ZWaveDoorlock::UserCodeNotSentInTheClear(ZWJob_SendData* pSendData, int iUser)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const bool bClear = pSendData->m_pZWaveCommand && pSendData->m_pZWaveCommand->m_sName == "PINCLEAR";
    {
        auto pLock = LockVariable(__FILE__, __LINE__);
        UserCodeInfo* pCode = m_mapUserCodeInfo_Find(uint8_t(iUser));
        if (bClear)
        {
            // A revocation is never dropped: the code stays valid in the lock until the
            // clear reaches it, so it stays marked for removal and is sent (encrypted)
            // once the lock's set-up is decided (AskSecurity).
            pLog->Write(1, "ZWaveDoorlock::JobCallBack node %d code %d: the clear was not sent in the clear; "
                           "its removal is pending",
                        m_cNodeID, iUser);
            if (pCode)
            {
                pCode->m_bRemoving_set(true);
                pCode->m_bPending_set(true);
            }
            PendingPinRemoval_set(iUser, true);
        }
        else if (pCode && pCode->m_bRemoving)
        {
            pCode->m_bRemoving_set(false);
            pCode->m_bPending_set(false);
        }
        else if (pCode)
        {
            // The user was told the code failed: no confirmation and no re-send may
            // program it later, once the lock's secure set-up is done; it is dropped as
            // one that failed its re-sends is.
            pLog->Write(1,
                        "ZWaveDoorlock::JobCallBack node %d code %d was not sent in the clear: it is not sent "
                        "again",
                        m_cNodeID, iUser);
            SetVariable(kDoorLock, "sl_PinProgramFail", pCode->m_sName.c_str());
            m_mapUserCodeInfo[uint8_t(iUser)] = nullptr;
            delete pCode;
        }
    }
    SaveDataInDatabase(0, false);
    if (bClear && m_pZWaveJobHandler)
        m_pZWaveJobHandler->AskSecurityOf(this, 0);
}

bool ZWaveDoorlock::UserCodeConfirmed(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord, int iUser)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const long iWait = SendDelay(this);
    auto pLock = LockVariable(__FILE__, __LINE__);
    UserCodeInfo* pCode = m_mapUserCodeInfo_Find(uint8_t(iUser));
    if (pCode && pCode->m_bRemoving)
    {
        if (pCode->m_eCodeActive != UserCodeInfo::CodeActive_AwaitingWindow)
            SetVariable(kDoorLock, "sl_PinProgramFail", pCode->m_sName.c_str());
        pCode->m_bFailed_set(false);
        pCode->m_bPending_set(false);
        pCode->m_bRemoving_set(false);
    }
    else if (pCode && (!bSuccess || pCode->m_bFailed))
    {
        if (pCode->m_iProgramRetries >= 5)
        {
            pLog->Write(1, "ZWaveDoorlock::JobCallBack node %d code %d gave up after %d re-sends", m_cNodeID, iUser,
                        pCode->m_iProgramRetries);
            SetVariable(kDoorLock, "sl_PinProgramFail", pCode->m_sName.c_str());
            m_bLastContactFailed_set(true, "zw dl jc", false);
            m_mapUserCodeInfo[uint8_t(iUser)] = nullptr;
            delete pCode;
            pLock.reset();
            SaveDataInDatabase(0, false);
            json_object_put(TakeJson(pRecord));
            return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
        }
        pCode->m_iProgramRetries++;
        pCode->m_bFailed_set(false);
        NodeCommandList list;
        const std::string sSaved = ActionJobText();
        const bool bMade = ReceivedMessage_SetDoorLockPin_CreateCommand(pCode, list);
        const std::string sJobName = ActionJobText();
        ActionJobText() = sSaved;
        pLock.reset();
        if (!bMade || list.empty())
        {
            pLog->Write(1, "ZWaveDoorlock::JobCallBack node %d code %d cannot build the set again", m_cNodeID, iUser);
            for (auto& pair : list)
                delete pair.second;
            return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
        }
        ZWaveCommand* pSet = list.front().second;
        for (auto it = std::next(list.begin()); it != list.end(); ++it)
            delete it->second;
        if (ZWaveNode_JobCallBack* pNext = pSet->m_pZWaveNode_JobCallBack)
        {
            GiveJson(pNext, TakeJson(pRecord));
        }
        LockCodes::QueueSend(this, pSet, sJobName, 0, 0, iWait, false);
        return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
    }
    else if (pCode)
    {
        if (pCode->m_eCodeActive == UserCodeInfo::CodeActive_AwaitingWindow)
            pCode->m_eCodeActive_set(UserCodeInfo::CodeActive_PlacedByWindow);
        SetVariable(kDoorLock, "sl_PinProgramSuccess", pCode->m_sName.c_str());
        pCode->m_bFailed_set(false);
        pCode->m_bPending_set(false);
        // A new code took the slot: the one whose removal waited is gone from the lock.
        PendingPinRemoval_set(iUser, false);
    }
    else
        SetVariable(kDoorLock, "sl_PinRemoveSuccess", std::to_string(iUser).c_str());
    if (json_object* pJson = TakeJson(pRecord))
        JobCallBack_UserCodeJson(pJson, pCode);
    SaveDataInDatabase(0, false);
    pLock.reset();
    return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
}

bool ZWaveDoorlock::ScheduleSent(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord, int iUser)
{
    const long iWait = SendDelay(this);
    UserCodeTimeRestriction::eTypeOfRestriction eType;
    uint8_t cSlot;
    {
        auto pLock = LockVariable(__FILE__, __LINE__);
        UserCodeTimeRestriction* pWindow = WindowOrDrop(this, bSuccess, iUser, pRecord->m_iValue2);
        if (!pWindow)
            return false;
        eType = pWindow->m_eTypeOfRestriction;
        cSlot = pWindow->m_cScheduleSlot;
    }
    const uint8_t cGet = eType == UserCodeTimeRestriction::tor_WeekDay   ? SCHEDULE_ENTRY_LOCK_WEEK_DAY_GET
                         : eType == UserCodeTimeRestriction::tor_YearDay ? SCHEDULE_ENTRY_LOCK_YEAR_DAY_GET
                                                                         : SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_GET;
    const uint8_t cReport = eType == UserCodeTimeRestriction::tor_WeekDay ? SCHEDULE_ENTRY_LOCK_WEEK_DAY_REPORT
                            : eType == UserCodeTimeRestriction::tor_YearDay
                                ? SCHEDULE_ENTRY_LOCK_YEAR_DAY_REPORT
                                : SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_REPORT;
    const uint8_t data[] = {uint8_t(iUser), cSlot};
    auto* pGet =
        new ZWaveCommand(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK, cGet, "", data, 2, ZWaveCommand::ppc_None, false);
    pGet->m_pZWaveNode_JobCallBack_set(new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UserCodeSchedule, iUser,
                                                                 pRecord->m_iValue2, "", "", ""));
    LockCodes::QueueSend(this, pGet,
                         "conf_users_code_sch " + std::to_string(iUser) + "." + std::to_string(m_cNodeID),
                         COMMAND_CLASS_SCHEDULE_ENTRY_LOCK,
                         cReport, iWait, true);
    return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
}

bool ZWaveDoorlock::ScheduleConfirmed(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pRecord, int iUser)
{
    const long iWait = SendDelay(this);
    auto pLock = LockVariable(__FILE__, __LINE__);
    UserCodeTimeRestriction* pWindow = WindowOrDrop(this, bSuccess, iUser, pRecord->m_iValue2);
    if (!pWindow)
        return false;
    UserCodeInfo* pCode = m_mapUserCodeInfo_Find(uint8_t(iUser));
    if (pWindow->m_bScheduleConfirmed && pWindow->m_bScheduleRemoving)
        LockCodes::RemoveWindow(pCode, pRecord->m_iValue2);
    else
    {
        pCode->m_bPending_set(false);
        if (pWindow->m_bScheduleConfirmed)
        {
            pWindow->m_bSchedulePending = false;
            const uint8_t data[] = {uint8_t(iUser), SCHEDULE_ENABLED};
            LockCodes::QueueSend(this,
                                 new ZWaveCommand(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK, SCHEDULE_ENTRY_LOCK_ENABLE_SET,
                                                  "", data, 2, ZWaveCommand::ppc_None, false),
                                 "sched_enable " + std::to_string(m_cNodeID), 0, 0, iWait, true);
        }
    }
    SaveDataInDatabase(0, false);
    pLock.reset();
    return ZWaveNode::JobCallBack(pZWJob_Base, bSuccess, pRecord);
}

int ZWaveDoorlock::config_SetSpecialAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                          std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (iStep < 10)
    {
        const int iResult = ZWaveNode::config_SetSpecialAssoc(pZWJob_ConfigureNode, listJobs, iStep, bFailed);
        if (iResult != 1 || !m_mapCommandClasses_Supported(COMMAND_CLASS_USER_CODE))
            return iResult;
        iStep = 10;
    }
    if (!m_pZWaveJobHandler)
        return 0;
    if (iStep == 10)
    {
        iStep = 11;
        QueueConfigRequest(
            this, listJobs, "users_numb " + std::to_string(m_cNodeID),
            new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_USERS_NUMBER_GET, "", nullptr, 0, ZWaveCommand::ppc_None, false),
            COMMAND_CLASS_USER_CODE, USER_CODE_USERS_NUMBER_REPORT, 2, m_iManufacturer == MAKER_ASSA ? 4 : 0, true);
        return 2;
    }
    if (iStep == 11)
    {
        iStep = 12;
        const int m = m_iManufacturer;
        bool bSkip = m == 138 || m == 151 || m == 297 || m == 535 || m == 560 ||
                     (m == 144 && !GetVariable(kHaDevice, "FirstConfigured", false));
        if (m_bReconfigure)
            bSkip = false;
        if (m_mapUserCodeInfo.empty() || bSkip)
        {
            pLog->Write(24, "ZWaveDoorlock::config_SetSpecialAssoc node %d not reading %d codes skip %d", m_cNodeID,
                        int(m_mapUserCodeInfo.size()), int(bSkip));
            iStep = 13;
        }
        else if (m == 59 && m_mapUserCodeInfo.size() == 19)
        {
            const uint8_t data[] = {6};
            QueueConfigRequest(this, listJobs, "schl_var6 " + std::to_string(m_cNodeID),
                               new ZWaveCommand(COMMAND_CLASS_CONFIGURATION, CONFIGURATION_GET, "", data, 1,
                                                ZWaveCommand::ppc_None, false),
                               COMMAND_CLASS_CONFIGURATION, CONFIGURATION_REPORT, 2, 0, false);
            return 2;
        }
    }
    if (iStep == 12)
    {
        iStep = 13;
        auto itParameter = m_mapConfiguration.find(6);
        if (m_iManufacturer == MAKER_IR_SECURITY && m_mapUserCodeInfo.size() == 19 &&
            itParameter != m_mapConfiguration.end())
        {
            // Users 1-8 are bits 16-23, 9-16 bits 8-15, 17-19 bits 0-2, lowest user at the lowest bit.
            const uint32_t iBits = uint32_t(itParameter->second);
            for (int iUser = 1; iUser <= 19; ++iUser)
            {
                const int iBit = iUser <= 8 ? 16 + iUser - 1 : iUser <= 16 ? 8 + iUser - 9 : iUser - 17;
                UserCodeInfo* pCode = m_mapUserCodeInfo_Find(uint8_t(iUser));
                if (iBits & (1u << iBit))
                {
                    if (!pCode)
                        m_mapUserCodeInfo[uint8_t(iUser)] =
                            new UserCodeInfo(this, uint8_t(iUser), UserCodeInfo::CodeActive_InLock, "",
                                             "Code " + std::to_string(iUser), false, 0);
                }
                else if (pCode && pCode->m_bPending)
                    pCode->m_bFailed_set(true);
                else
                {
                    delete pCode;
                    m_mapUserCodeInfo[uint8_t(iUser)] = nullptr;
                }
            }
        }
        else
        {
            bool bQueued = false;
            for (const auto& entry : m_mapUserCodeInfo)
            {
                if (!entry.first)
                    continue;
                const uint8_t data[] = {entry.first};
                QueueConfigRequest(this, listJobs,
                                   "users_code " + std::to_string(entry.first) + "." + std::to_string(m_cNodeID),
                                   new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_GET, "", data, 1,
                                                    ZWaveCommand::ppc_None, false),
                                   COMMAND_CLASS_USER_CODE, USER_CODE_REPORT, -1, 0, true);
                bQueued = true;
            }
            if (bQueued)
                return 2;
        }
    }
    if (iStep == 13)
    {
        iStep = 14;
        if (m_mapCommandClasses_Supported(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK))
            QueueConfigRequest(this, listJobs, "sched_numb " + std::to_string(m_cNodeID),
                               new ZWaveCommand(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK, SCHEDULE_ENTRY_TYPE_SUPPORTED_GET,
                                                "", nullptr, 0, ZWaveCommand::ppc_None, false),
                               COMMAND_CLASS_SCHEDULE_ENTRY_LOCK, SCHEDULE_ENTRY_TYPE_SUPPORTED_REPORT, 2, 0, true);
        return 2;
    }
    return listJobs.empty() || bFailed ? 0 : 1;
}
}  // namespace HX
