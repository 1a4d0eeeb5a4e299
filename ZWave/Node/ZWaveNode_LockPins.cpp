// A lock's user-code table: reading the stored PinCodes text back (versions 1 to 3), the actions
// SetPin and ClearPin, and the reports that keep the table in line with the lock (User Code,
// Users Number) and turn keypad codes into house modes.
//
// PINs and tags are secrets: no line here carries one, nor the PinCodes text. The PinCodes text is
// read as untrusted: missing fields read as empty or 0, and nothing in it can make a parser read
// past its end.
#include <stdlib.h>
#include <string.h>

#include <json-c/json.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/JsonPtr.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "hxc.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Node/ZWaveNode_LockCodes.h"
#include "ZWave/Link/ZW_Transport.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char kNotConfigured[] = "ERROR: Lock is not configured. Please setup lock and try again.";

// Fields split at cSep, empty ones kept (none for an empty text).
std::vector<std::string> Fields(const std::string& s, char cSep)
{
    return StringUtils::Split(s, std::string(1, cSep));
}

std::string At(const std::vector<std::string>& v, size_t i)
{
    return i < v.size() ? v[i] : std::string();
}

int Num(const std::vector<std::string>& v, size_t i)
{
    return atoi(At(v, i).c_str());
}

void Store(ZWaveNode* pNode, uint8_t cUserID, UserCodeInfo* pCode)
{
    auto it = pNode->m_mapUserCodeInfo.find(cUserID);
    if (it != pNode->m_mapUserCodeInfo.end())
    {
        delete it->second;
        it->second = pCode;
    }
    else
        pNode->m_mapUserCodeInfo[cUserID] = pCode;
}

// The window items of a version 2 or 3 record (items after the head), bSkipFourth for version 2.
void ReadWindows(UserCodeInfo* pCode, const std::vector<std::string>& vectItems, bool bSkipFourth)
{
    for (size_t i = 1; i < vectItems.size(); ++i)
    {
        if (vectItems[i].empty())
            continue;
        const std::vector<std::string> f = Fields(vectItems[i], ',');
        const size_t o = bSkipFourth ? 4 : 3;
        const uint8_t cID = uint8_t(Num(f, 0)), cSlot = uint8_t(Num(f, 1));
        const std::string sKind = At(f, 2);
        UserCodeTimeRestriction* pWindow;
        if (sKind == "w" || sKind == "d")
            pWindow = new UserCodeTimeRestriction(
                cID, cSlot, sKind == "w" ? UserCodeTimeRestriction::tor_WeekDay : UserCodeTimeRestriction::tor_DailyRepeating,
                At(f, o), uint8_t(Num(f, o + 1)), uint8_t(Num(f, o + 2)), uint8_t(Num(f, o + 3)), uint8_t(Num(f, o + 4)));
        else
            pWindow = new UserCodeTimeRestriction(cID, cSlot, time_t(atol(At(f, o).c_str())),
                                                  time_t(atol(At(f, o + 1).c_str())));
        LockCodes::AddWindow(pCode, pWindow);
    }
}

// A tag's bytes as text: two hexadecimal digits per byte, and the older form without leading zeros
// that paired tags may still be stored in.
std::string TagText(const uint8_t* p, unsigned iLen, bool bShort)
{
    std::string s;
    char b[4];
    for (unsigned i = 0; i < iLen; ++i)
    {
        snprintf(b, sizeof(b), bShort ? "%x" : "%02x", p[i]);
        s += b;
    }
    return s;
}

UserCodeInfo* FindTag(ZWaveNode* pNode, const uint8_t* p, unsigned iLen)
{
    if (UserCodeInfo* pCode = pNode->FindUserCodeByPin(TagText(p, iLen, false)))
        return pCode;
    return pNode->FindUserCodeByPin(TagText(p, iLen, true));
}

void Refused(ZWaveNode* pNode)
{
    LockCodes::Message(pNode, 2, "Incorrect PIN code entered. Access denied.");
    pNode->SetVariable(kDoorLock, "sl_PinFailed", "1");
}

bool NameOk(const std::string& s)
{
    for (char c : s)
        if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

std::string JsonString(json_object* pObject, const char* sKey, bool* pbHas = nullptr)
{
    json_object* pValue = nullptr;
    const bool bHas = pObject && json_object_object_get_ex(pObject, sKey, &pValue) && pValue;
    if (pbHas)
        *pbHas = bHas;
    const char* s = bHas ? json_object_get_string(pValue) : nullptr;
    return s ? s : "";
}

json_object* JsonArray(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    if (!pObject || !json_object_object_get_ex(pObject, sKey, &pValue) || !json_object_is_type(pValue, json_type_array))
        return nullptr;
    return pValue;
}

// The records of a version 2 or 3 text (after its header and, for 3, the sequence field): a head
// of user id, state, [added, last used,] PIN and name, then window items.
void ReadRecords(ZWaveNode* pNode, const std::vector<std::string>& vectRecords, size_t iFirst, bool bV2)
{
    const size_t iPin = bV2 ? 2 : 4;
    for (size_t i = iFirst; i < vectRecords.size(); ++i)
    {
        if (vectRecords[i].empty())
            continue;
        const std::vector<std::string> vectItems = Fields(vectRecords[i], ';');
        const std::vector<std::string> h = Fields(At(vectItems, 0), ',');
        const uint8_t cUserID = uint8_t(Num(h, 0));
        const int iState = Num(h, 1);
        // A state the table does not know reads as an empty slot, as a missing one does.
        if (iState < 1 || iState > 6)
        {
            Store(pNode, cUserID, nullptr);
            continue;
        }
        // The name is the rest of the head.
        std::string sName;
        for (size_t j = iPin + 1; j < h.size(); ++j)
            sName += (j > iPin + 1 ? "," : "") + h[j];
        auto* pCode = new UserCodeInfo(pNode, cUserID, UserCodeInfo::CodeActive(iState), At(h, iPin), sName, false, 0);
        if (!bV2)
        {
            pCode->m_sAdded = At(h, 2);
            pCode->m_sLastUsed = At(h, 3);
        }
        Store(pNode, cUserID, pCode);
        ReadWindows(pCode, vectItems, bV2);
    }
}
}  // namespace

bool ZWaveNode::UpdateUserCodesV3(const std::string& sBody)
{
    auto pLock = LockVariable(__FILE__, __LINE__);
    if (!GetVariable(kDoorLock, "KeepPinCodes", false))
        SetVariable(kDoorLock, "KeepPinCodes", "1");
    const std::vector<std::string> vectRecords = Fields(sBody, '\t');
    m_iUserCodeSequence = Num(vectRecords, 0);
    ReadRecords(this, vectRecords, 1, false);
    return true;
}

bool ZWaveNode::UpdateUserCodesV2(const std::string& sBody)
{
    auto pLock = LockVariable(__FILE__, __LINE__);
    ReadRecords(this, Fields(sBody, '\t'), 0, true);
    return true;
}

bool ZWaveNode::UpdateUserCodesV1(const std::string& sText)
{
    auto pLock = LockVariable(__FILE__, __LINE__);
    const std::vector<std::string> vectRecords = Fields(sText, '\t');
    for (size_t i = 0; i < vectRecords.size(); ++i)
    {
        const std::string& sRecord = vectRecords[i];
        if (sRecord.empty())
            continue;
        if (sRecord.find(',') == std::string::npos)
        {
            // A bare user id: the next record is its name.
            const uint8_t cUserID = uint8_t(atoi(sRecord.c_str()));
            const std::string sName = At(vectRecords, ++i);
            Store(this, cUserID,
                  sName.empty()
                      ? nullptr
                      : new UserCodeInfo(this, cUserID, UserCodeInfo::CodeActive_InLock, "", sName, false, 0));
            continue;
        }
        const std::vector<std::string> f = Fields(sRecord, ',');
        const uint8_t cUserID = uint8_t(Num(f, 0));
        if (At(f, 1) == "*EMPTY*")
        {
            Store(this, cUserID, nullptr);
            continue;
        }
        std::string sName;
        for (size_t j = 4; j < f.size(); ++j)
            sName += (j > 4 ? "," : "") + f[j];
        auto* pCode = new UserCodeInfo(this, cUserID, UserCodeInfo::CodeActive_InLock, At(f, 1), sName, false, 0);
        time_t tStart = At(f, 2).empty() ? 0 : StringUtils::SQLDateTime(At(f, 2));
        time_t tStop = At(f, 3).empty() ? 0 : StringUtils::SQLDateTime(At(f, 3));
        if (tStart < 0)
            tStart = 0;
        if (tStop < 0)
            tStop = 0;
        if (tStart || tStop)
            LockCodes::AddWindow(pCode, new UserCodeTimeRestriction(1, 1, tStart, tStop));
        Store(this, cUserID, pCode);
    }
    const std::string sPinCodes = GetUserCodes();
    if (!sPinCodes.empty())
        SetVariable(kDoorLock, "PinCodes", sPinCodes.c_str());
    return true;
}

bool ZWaveNode::UpdateUserCodes(const char* sPinCodes)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    auto pLock = LockVariable(__FILE__, __LINE__);
    const std::string s = sPinCodes ? sPinCodes : "";
    if (s.empty())
        return false;
    bool bParsed = false;
    if (s.compare(0, 9, "<VERSION=") == 0)
    {
        const int iVersion = atoi(s.c_str() + 9);
        const std::string sBody = s.size() > 11 ? s.substr(11) : std::string();
        if (iVersion == 2)
        {
            bParsed = UpdateUserCodesV2(sBody);
            SaveDataInDatabase(0, false);
        }
        else if (iVersion == 3)
            bParsed = UpdateUserCodesV3(sBody);
    }
    else
    {
        bParsed = UpdateUserCodesV1(s);
        SaveDataInDatabase(0, false);
    }
    // Locks of maker 297 run every window in the controller: schedules the lock still holds go.
    if (m_iManufacturer == MAKER_ASSA)
    {
        bool bConverted = false;
        for (const auto& entry : m_mapUserCodeInfo)
        {
            UserCodeInfo* pCode = entry.second;
            if (!pCode || pCode->m_sPin.find('*') != std::string::npos ||
                (pCode->m_eCodeActive != UserCodeInfo::CodeActive_LockSchedules &&
                 pCode->m_eCodeActive != UserCodeInfo::CodeActive_LockDateWindow))
                continue;
            const uint8_t data[8] = {SCHEDULE_ACTION_ERASE, pCode->m_cUserID, 0x01, 0, 0, 0, 0, 0};
            LockCodes::QueueSend(
                this,
                new ZWaveCommand(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK, SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_SET, "LEVEL",
                                 data, 8, ZWaveCommand::ppc_None, false),
                "convert assa hw sch " + std::to_string(m_cNodeID) + "." + std::to_string(pCode->m_cUserID), 0, 0, 0,
                true);
            pCode->m_eCodeActive_set(UserCodeInfo::CodeActive_InLock);
            bConverted = true;
        }
        if (bConverted && m_pZWaveJobHandler)
            m_pZWaveJobHandler->PostAlarm(5, ZWAVE_ALARM_LOCK_SCHEDULES, this, true);
    }
    if (!bParsed)
    {
        // The text holds PINs: only its size is logged.
        pLog->Write(1, "ZWaveNode::UpdateUserCodes node %d failed to parse %s (%d characters)", m_cNodeID, "***",
                    int(s.size()));
        return false;
    }
    return !m_mapUserCodeInfo.empty();
}

bool ZWaveNode::ReceivedMessage_SetDoorLockPin(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_mapCommandClasses_Supported(COMMAND_CLASS_USER_CODE))
    {
        pLog->Write(1, "ZWaveNode::ReceivedMessage_SetDoorLockPin node %d lock not configured", m_cNodeID);
        SetActionError(pAction, ACTION_REFUSED, kNotConfigured);
        ClearNodeSpecificData();
        ConfigureNode(false, false, false, false, false);
        return false;
    }
    auto arg = [&](const char* sName) { return pAction ? pAction->m_Variable_Find(sName, false) : nullptr; };
    int iUser = atoi(arg("user") ? arg("user") : "0") & 0xFF;
    const char* sPurge = arg("purge");
    const bool bPurge = !sPurge || sPurge[0] == '1';
    bool bHasName = arg("UserCodeName") != nullptr;
    std::string sName = bHasName ? arg("UserCodeName") : "";
    bool bHasPin = arg("newPin") != nullptr;
    std::string sPin = bHasPin ? arg("newPin") : "";
    JsonPtr pJson;
    json_object *pDaily = nullptr, *pWeekly = nullptr;
    if (const char* sJson = arg("json"))
    {
        pJson.reset(json_tokener_parse(sJson));
        if (!pJson)
        {
            SetActionError(pAction, ACTION_REFUSED, "JSON is invalid");
            return false;
        }
        json_object* pUserCode = nullptr;
        if (json_object_object_get_ex(pJson.get(), "user_code", &pUserCode) &&
            json_object_is_type(pUserCode, json_type_object))
        {
            json_object* pSlot = nullptr;
            if (json_object_object_get_ex(pUserCode, "slot", &pSlot) && pSlot)
                iUser = json_object_get_int(pSlot) & 0xFF;
            bool bHas = false;
            const std::string sJsonName = JsonString(pUserCode, "name", &bHas);
            if (bHas)
            {
                bHasName = true;
                sName = sJsonName;
            }
            const std::string sJsonPin = JsonString(pUserCode, "code", &bHas);
            if (bHas)
            {
                bHasPin = true;
                sPin = sJsonPin;
            }
            pDaily = JsonArray(pUserCode, "daily_schedules");
            if (!pDaily)
                pDaily = JsonArray(pJson.get(), "daily_schedules");
            pWeekly = JsonArray(pUserCode, "weekly_schedules");
            if (!pWeekly)
                pWeekly = JsonArray(pJson.get(), "weekly_schedules");
        }
    }
    if (bHasName && !NameOk(sName))
    {
        SetActionError(pAction, ACTION_REFUSED, "Please create a unique User Code, using letters and numbers.");
        return false;
    }
    if (!bHasName)
        sName = "code_" + std::to_string(iUser);
    const bool bKeypadMaker = m_iManufacturer == MAKER_WINTOP || m_iManufacturer == MAKER_WINTOP_KEYPAD;
    int iMin = GetVariable_int(kDoorLock, "MinPinSize", 4);
    int iMax = GetVariable_int(kDoorLock, "MaxPinSize", 8);
    // A User Code Set carries at most 18 digits.
    if (iMax > 18)
        iMax = 18;
    if (iMax < iMin)
        iMax = iMin;
    if (!bHasPin || int(sPin.size()) < iMin || int(sPin.size()) > iMax)
    {
        SetActionError(pAction, ACTION_REFUSED,
                       "The PIN entered is too long or short. Please enter a PIN of the specified length.");
        return false;
    }
    const char* sAllowed = bKeypadMaker ? "1234" : "1234567890";
    for (char c : sPin)
        if (!strchr(sAllowed, c) || c == 0)
        {
            SetActionError(pAction, ACTION_REFUSED, "Pin has invalid characters");
            return false;
        }

    auto pLock = LockVariable(__FILE__, __LINE__);
    UserCodeInfo* pCode = nullptr;
    if (iUser)
        pCode = m_mapUserCodeInfo_Find(uint8_t(iUser));
    else
    {
        iUser = ReceivedMessage_SetDoorLockPin_GetAvailableCode();
        if (!iUser)
        {
            SetActionError(pAction, ACTION_REFUSED, "ERROR: There is no available user code");
            return false;
        }
    }
    for (const auto& entry : m_mapUserCodeInfo)
        if (entry.first != iUser && entry.second && (entry.second->m_sPin == sPin || entry.second->m_sName == sName))
        {
            SetActionError(pAction, ACTION_REFUSED, "Sorry, this PIN is not available. Please try a different PIN.");
            return false;
        }
    // Checks passed: from here on the table changes.
    if (pCode && bPurge)
        ClearOldPinSchedules(pCode, 0);
    const bool bEngineRun = LockCodes::EngineRunWindows(this);
    const bool bKeypad = bKeypadMaker && m_mapCommandClasses_Supported(COMMAND_CLASS_ENTRY_CONTROL);
    const bool bNew = !pCode;
    if (bNew)
    {
        pCode = new UserCodeInfo(this, uint8_t(iUser),
                                 bEngineRun ? UserCodeInfo::CodeActive_InLock : UserCodeInfo::CodeActive_LockSchedules,
                                 "", sName, true, 0);
        pCode->m_sPin = sPin;
        pCode->m_sAdded = StringUtils::SQLDateTime(long(KolderClock::Now()));
        Store(this, uint8_t(iUser), pCode);
    }
    const char* sStartDate = arg("StartDate");
    const char* sStopDate = arg("StopDate");
    const char* sDays = arg("DayOfWeek");
    const bool bWindows = pDaily || pWeekly || sStartDate || sStopDate || sDays;
    if (pAction)
        pAction->AddResponse("UserCode", std::to_string(iUser).c_str());
    if (bKeypad || (bEngineRun && bWindows))
    {
        if (pDaily)
            AddSoftwareRestrictions_daily_json(pCode, pDaily);
        if (pWeekly)
            AddSoftwareRestrictions_weekly_json(pCode, pWeekly);
        if (sStartDate || sStopDate)
            AddSoftwareRestrictions_daily(pCode, sStartDate, sStopDate);
        if (sDays)
            AddSoftwareRestrictions_weekly(pCode, sDays, arg("StartHour"), arg("StartMinute"), arg("StopHour"),
                                           arg("StopMinute"));
        if (bKeypad)
            pCode->m_eCodeActive_set(UserCodeInfo::CodeActive_EngineOnly);
        else if (bNew)
            pCode->m_eCodeActive_set(UserCodeInfo::CodeActive_AwaitingWindow);
        SaveDataInDatabase(0, false);
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->PostAlarm(1, ZWAVE_ALARM_LOCK_SCHEDULES, this, false);
        return true;
    }
    const size_t iBefore = listNodeCommand.size();
    if (!ReceivedMessage_SetDoorLockPin_CreateCommand(pCode, listNodeCommand) || listNodeCommand.size() == iBefore)
    {
        SetActionError(pAction, ACTION_REFUSED, "The PIN entered is not numeric. Please re-enter a numeric PIN.");
        return false;
    }
    SetVariable(kDoorLock, "LastProgram", std::to_string(long(KolderClock::Now())).c_str());
    if (!pJson && (sStartDate || sStopDate || sDays))
    {
        pJson.reset(json_object_new_object());
        json_object_object_add(pJson.get(), "user_code", json_object_new_object());
        if (sStartDate)
        {
            json_object* pItem = json_object_new_object();
            json_object_object_add(pItem, "start_date", json_object_new_string(sStartDate));
            if (sStopDate)
                json_object_object_add(pItem, "stop_date", json_object_new_string(sStopDate));
            json_object* pArray = json_object_new_array();
            json_object_array_add(pArray, pItem);
            json_object_object_add(pJson.get(), "daily_schedules", pArray);
        }
        const char *sSH = arg("StartHour"), *sSM = arg("StartMinute"), *sEH = arg("StopHour"), *sEM = arg("StopMinute");
        if (sDays && sSH && sSM && sEH && sEM)
        {
            json_object* pItem = json_object_new_object();
            json_object_object_add(pItem, "day_of_week", json_object_new_string(sDays));
            json_object_object_add(pItem, "from_time", json_object_new_string((std::string(sSH) + ":" + sSM).c_str()));
            json_object_object_add(pItem, "to_time", json_object_new_string((std::string(sEH) + ":" + sEM).c_str()));
            json_object* pArray = json_object_new_array();
            json_object_array_add(pArray, pItem);
            json_object_object_add(pJson.get(), "weekly_schedules", pArray);
        }
    }
    if (ZWaveNode_JobCallBack* pRecord = listNodeCommand.back().second->m_pZWaveNode_JobCallBack)
    {
        if (pRecord->m_bOwnsJson && pRecord->m_pJson)
            json_object_put(pRecord->m_pJson);
        pRecord->m_pJson = pJson.release();
        pRecord->m_bOwnsJson = pRecord->m_pJson != nullptr;
    }
    return true;
}

bool ZWaveNode::ReceivedMessage_ClearDoorLockPin(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    if (LockCodes::Busy(this))
    {
        SetActionError(pAction, ACTION_REFUSED, "The lock is busy. Please try again in 1 minute.");
        return false;
    }
    const int iUser = ZWaveActionArgs::Int(pAction, "UserCode", 0);
    if (iUser < 1 || iUser > 255)
    {
        SetActionError(pAction, ACTION_REFUSED, "ERROR: Invalid user code");
        return false;
    }
    auto pLock = LockVariable(__FILE__, __LINE__);
    if (UserCodeInfo* pCode = m_mapUserCodeInfo_Find(uint8_t(iUser)))
    {
        if (pCode->m_eCodeActive == UserCodeInfo::CodeActive_AwaitingWindow)
        {
            m_mapUserCodeInfo.erase(uint8_t(iUser));
            delete pCode;
            SaveDataInDatabase(0, false);
            return true;
        }
        for (auto& entry : pCode->m_mapUserCodeTimeRestriction)
            delete entry.second;
        pCode->m_mapUserCodeTimeRestriction.clear();
        pCode->m_bRemoving_set(true);
    }
    SetVariable(kDoorLock, "LastProgram", std::to_string(long(KolderClock::Now())).c_str());
    const uint8_t data[] = {uint8_t(iUser), USER_ID_STATUS_AVAILABLE};
    AddActionCommand(listNodeCommand,
                     new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_SET, "PINCLEAR", data, 2,
                                      ZWaveCommand::ppc_None, m_bNotListening),
                     new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UserCode, iUser, 0, "", "", ""));
    ActionJobText() = "Clear pin " + std::to_string(iUser);
    return true;
}

std::vector<int> ZWaveNode::PendingPinRemovals()
{
    std::vector<int> vectUsers;
    const std::string sList = StringUtils::Text(GetVariable(kDoorLock, "PinRemovePending", false));
    size_t iPos = 0;
    while (iPos < sList.size())
    {
        const size_t iComma = sList.find(',', iPos);
        const std::string sItem = sList.substr(iPos, iComma == std::string::npos ? std::string::npos : iComma - iPos);
        const int iUser = atoi(sItem.c_str());
        if (iUser >= 1 && iUser <= 255)
            vectUsers.push_back(iUser);
        if (iComma == std::string::npos)
            break;
        iPos = iComma + 1;
    }
    return vectUsers;
}

void ZWaveNode::PendingPinRemoval_set(int iUser, bool bPending)
{
    auto pLock = LockVariable(__FILE__, __LINE__);
    std::vector<int> vectUsers = PendingPinRemovals();
    const bool bListed = std::find(vectUsers.begin(), vectUsers.end(), iUser) != vectUsers.end();
    if (bListed == bPending)
        return;
    if (bPending)
        vectUsers.push_back(iUser);
    else
        vectUsers.erase(std::remove(vectUsers.begin(), vectUsers.end(), iUser), vectUsers.end());
    std::string sList;
    for (int i : vectUsers)
        sList += (sList.empty() ? "" : ",") + std::to_string(i);
    LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::PendingPinRemoval_set node %d code %d removal %s", m_cNodeID,
                                        iUser, bPending ? "pending" : "no longer pending");
    SetVariable(kDoorLock, "PinRemovePending", sList.c_str());
}

void ZWaveNode::MarkPendingPinRemovals()
{
    auto pLock = LockVariable(__FILE__, __LINE__);
    for (int iUser : PendingPinRemovals())
        if (UserCodeInfo* pCode = m_mapUserCodeInfo_Find(uint8_t(iUser)))
        {
            pCode->m_bRemoving_set(true);
            pCode->m_bPending_set(true);
        }
}

bool ZWaveNode::ResendPendingPinRemovals()
{
    if (!m_pZWaveJobHandler)
        return false;
    const std::vector<int> vectUsers = PendingPinRemovals();
    for (int iUser : vectUsers)
    {
        const std::string sJob = "Clear pin " + std::to_string(iUser) + " (pending)";
        if (nsJobHandler::Job* pJob = m_pZWaveJobHandler->FindJob(sJob + " N:" + std::to_string(m_cNodeID)))
            if (!pJob->IsDone())
                continue;
        {
            auto pLock = LockVariable(__FILE__, __LINE__);
            if (UserCodeInfo* pCode = m_mapUserCodeInfo_Find(uint8_t(iUser)))
            {
                pCode->m_bRemoving_set(true);
                pCode->m_bPending_set(true);
            }
        }
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ResendPendingPinRemovals node %d code %d: sent now",
                                            m_cNodeID, iUser);
        const uint8_t data[] = {uint8_t(iUser), USER_ID_STATUS_AVAILABLE};
        auto* pClear = new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_SET, "PINCLEAR", data, 2,
                                        ZWaveCommand::ppc_None, m_bNotListening);
        pClear->m_pZWaveNode_JobCallBack_set(
            new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UserCode, iUser, 0, "", "", ""));
        LockCodes::QueueSend(this, pClear, sJob, 0, 0, 0, false);
    }
    return !vectUsers.empty();
}

bool ZWaveNode::HandlePollUpdate_User_Code_Report(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (ReportTooShort(pCommand, 2, "ZWaveNode::HandlePollUpdate_User_Code_Report"))
        return false;
    const unsigned iLen = pCommand->m_cParamsLen;
    const uint8_t* p = pCommand->m_pParams;
    const uint8_t cUserID = p[0], cStatus = p[1];
    // The code bytes never reach the log.
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_User_Code_Report node %d user %d status %d code ***", m_cNodeID, cUserID,
                cStatus);
    auto pLock = LockVariable(__FILE__, __LINE__);
    const bool bKeypadMaker = m_iManufacturer == MAKER_WINTOP || m_iManufacturer == MAKER_WINTOP_KEYPAD;
    if (cUserID == 0)
    {
        if (cStatus != 0 || !bKeypadMaker)
            return true;
        if (iLen != 12)
        {
            pLog->Write(2, "ZWaveNode::HandlePollUpdate_User_Code_Report node %d tag report of %d bytes dropped",
                        m_cNodeID, int(iLen));
            return true;
        }
        if (m_tAllowPairingUntil <= KolderClock::Now())
        {
            Refused(this);
            return true;
        }
        m_tAllowPairingUntil = 0;
        const std::string sTag = TagText(p + 2, 10, false);
        UserCodeInfo* pCode = FindTag(this, p + 2, 10);
        if (!pCode)
            if (const int iSlot = ReceivedMessage_SetDoorLockPin_GetAvailableCode())
            {
                pCode = new UserCodeInfo(this, uint8_t(iSlot), UserCodeInfo::CodeActive_InLock, "", "RFID " + sTag,
                                         false, 0);
                pCode->m_sPin = sTag;
                pCode->m_sAdded = StringUtils::SQLDateTime(long(KolderClock::Now()));
                Store(this, uint8_t(iSlot), pCode);
            }
        if (pCode)
        {
            uint8_t data[12];
            memcpy(data, p, 12);
            data[0] = pCode->m_cUserID;
            data[1] = USER_ID_STATUS_OCCUPIED;
            LockCodes::QueueSend(this,
                                 new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_SET, "WINTOP_RFID", data, 12,
                                                  ZWaveCommand::ppc_None, m_bNotListening),
                                 "WINTOP_RFID " + std::to_string(m_cNodeID) + "." + std::to_string(cUserID), 0, 0, 0,
                                 true);
        }
        SaveDataInDatabase(0, false);
        return true;
    }
    UserCodeInfo* pCode = m_mapUserCodeInfo_Find(cUserID);
    if (cStatus == 0 && (pCommand->m_bSecure || m_eSecureInclusion == SecureInclusion_NoKey))
    {
        // The slot is free in the lock: a removal that waited is done. Only the lock's own word
        // counts (under the key when it holds one).
        PendingPinRemoval_set(cUserID, false);
    }
    if (cStatus == 0)
    {
        if (!pCode)
            Store(this, cUserID, nullptr);
        else
        {
            const UserCodeInfo::CodeActive eState = pCode->m_eCodeActive;
            bool bLater = false;
            if (eState == UserCodeInfo::CodeActive_InLock || eState == UserCodeInfo::CodeActive_PlacedByWindow ||
                eState == UserCodeInfo::CodeActive_AwaitingWindow)
                for (const auto& entry : pCode->m_mapUserCodeTimeRestriction)
                    if (entry.second && (entry.second->IsWeekly() || entry.second->m_tStart > KolderClock::Now()))
                        bLater = true;
            if ((pCode->m_bPending && !pCode->m_bRemoving) || bLater)
            {
                if (eState == UserCodeInfo::CodeActive_PlacedByWindow || bLater)
                    pCode->m_eCodeActive_set(UserCodeInfo::CodeActive_AwaitingWindow);
                else
                    pCode->m_bFailed_set(true);
            }
            else
                Store(this, cUserID, nullptr);
        }
    }
    else if (cStatus == 1)
    {
        if (!pCode)
        {
            pCode = new UserCodeInfo(this, cUserID, UserCodeInfo::CodeActive_InLock, "",
                                     "Code " + std::to_string(cUserID), false, 0);
            Store(this, cUserID, pCode);
        }
        std::string sDigits;
        unsigned iRead = 0;
        bool bDigits = true;
        for (unsigned i = 2; i < iLen; ++i)
        {
            ++iRead;
            if (p[i] == 0)
                break;
            if (p[i] < '0' || p[i] > '9')
                bDigits = false;
            sDigits += char(p[i]);
        }
        if (iRead >= 4 && bDigits)
            pCode->m_sPin = sDigits;
    }
    else if (cStatus == 2)
    {
        auto it = m_mapUserCodeInfo.find(cUserID);
        if (it != m_mapUserCodeInfo.end())
        {
            delete it->second;
            m_mapUserCodeInfo.erase(it);
        }
    }
    SaveDataInDatabase(0, false);
    return true;
}

bool ZWaveNode::HandlePollUpdate_User_Code_Number_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 1, "ZWaveNode::HandlePollUpdate_User_Code_Number_Report"))
        return false;
    auto pLock = LockVariable(__FILE__, __LINE__);
    for (int i = 1; i <= pCommand->m_pParams[0]; ++i)
        if (!m_mapUserCodeInfo.count(uint8_t(i)))
            m_mapUserCodeInfo[uint8_t(i)] = nullptr;
    return true;
}

bool ZWaveNode::HandlePollUpdate_EntryControlNotification2(ZW_ApplicationCommandHandler* pCommand, int iSequence,
                                                           int iDataType, int iEvent, int iLength, int iPending)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const unsigned iCount = pCommand && pCommand->m_pParams ? pCommand->m_cParamsLen : 0;
    if (iLength <= 0 || unsigned(iLength) + 4 > iCount)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_EntryControlNotification2 node %d length %d of %d dropped",
                    m_cNodeID, iLength, int(iCount));
        return true;
    }
    const uint8_t* pData = pCommand->m_pParams + 4;
    const bool bTag = iEvent == 14;
    const std::string sPin = bTag ? TagText(pData, unsigned(iLength), false)
                                  : std::string(reinterpret_cast<const char*>(pData), size_t(iLength));
    auto pLock = LockVariable(__FILE__, __LINE__);
    UserCodeInfo* pCode = bTag ? FindTag(this, pData, unsigned(iLength)) : FindUserCodeByPin(sPin);
    if (pCode)
    {
        // Only a code that the lock would take now arms the house.
        bool bUsable =
            pCode->m_eCodeActive != UserCodeInfo::CodeActive_AwaitingWindow && !pCode->m_bRemoving && !pCode->m_bFailed;
        if (bUsable && !pCode->m_mapUserCodeTimeRestriction.empty())
        {
            auto* pLockNode = dynamic_cast<ZWaveDoorlock*>(this);
            bool bOpen = false;
            for (const auto& entry : pCode->m_mapUserCodeTimeRestriction)
            {
                time_t tNext = 0;
                if (pLockNode && entry.second && pLockNode->GetTimeRestrictionActive(entry.second, tNext))
                    bOpen = true;
            }
            bUsable = bOpen;
        }
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_EntryControlNotification2 node %d seq %d type %d event %d user %d usable %d",
                    m_cNodeID, iSequence, iDataType, iEvent, pCode->m_cUserID, int(bUsable));
        if (!bUsable)
        {
            Refused(this);
            return true;
        }
        SetVariable(kDoorLock, "sl_UserCode", UserCodeText(pCode->m_cUserID, pCode->m_sName).c_str());
        pLock.reset();
        if (NetworkHost* pEngine = Engine())
        {
            hxc arguments(nullptr, false, 2);
            arguments.Assign(strdup(iPending == 6 ? "1" : "2"), -1, "Mode", false, -1);
            pEngine->RunActionAndRelease(nullptr, kGateway, "SetHouseMode", &arguments);
            arguments.Free(true);
        }
        return true;
    }
    if (m_tAllowPairingUntil > KolderClock::Now())
    {
        m_tAllowPairingUntil = 0;
        if (const int iSlot = ReceivedMessage_SetDoorLockPin_GetAvailableCode())
        {
            // A typed code is not written into the name, which is shown and logged.
            const std::string sName = bTag ? "RFID " + sPin : "Code " + std::to_string(iSlot);
            pCode = new UserCodeInfo(this, uint8_t(iSlot), UserCodeInfo::CodeActive_EngineOnly, "", sName, false, 0);
            pCode->m_sPin = sPin;
            pCode->m_sAdded = StringUtils::SQLDateTime(long(KolderClock::Now()));
            Store(this, uint8_t(iSlot), pCode);
            SaveDataInDatabase(0, false);
            return true;
        }
    }
    Refused(this);
    return true;
}
}  // namespace HX
