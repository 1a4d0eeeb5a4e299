// Running a scene: the checks before a run, the users' alert, the scene's Lua, the entries now and
// later (engine alarms 2 and 3), revert entries, the AND and geofence conditions, the lights off,
// the force-success window and the pending records kept across a restart.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Devices/CategoryList.h"
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/UPnPVariable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/LuaInterface.h"
#include "UserData/Alert.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/Scene_Entry.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
int DeviceNumber(Device_Basic* pDevice)
{
    return pDevice ? pDevice->m_iDevice_Num : 0;
}

Scene_Entry* EntryAt(hxc& entries, int i)
{
    return static_cast<Scene_Entry*>(entries.m_pPointers[i]);
}

// The integer of a member, or iDefault when it is missing or JSON null (SceneJson::Int gives 0
// for a null one).
int IntOrDefault(json_object* pObject, const char* sKey, int iDefault)
{
    json_object* p = SceneJson::Member(pObject, sKey);
    return p ? json_object_get_int(p) : iDefault;
}

// A whole decimal number (an optional minus sign and at least one digit, nothing else).
bool ReadDecimal(const std::string& s, long long& iValue)
{
    if (s.empty())
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i >= s.size())
        return false;
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9')
            return false;
    if (s.size() - i > 18)
        return false;
    iValue = strtoll(s.c_str(), nullptr, 10);
    return true;
}

std::vector<std::string> Split(const std::string& s, char c)
{
    std::vector<std::string> vect;
    size_t iStart = 0;
    while (true)
    {
        const size_t iEnd = s.find(c, iStart);
        vect.push_back(s.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart));
        if (iEnd == std::string::npos)
            return vect;
        iStart = iEnd + 1;
    }
}
}  // namespace

int Scene::RunScene(bool bSkipDoorLocks, Event* pTrigger, Device_Variable* pVariable, const char* sValue)
{
    Held held(this);
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(8, "Scene::RunScene running %d %s", m_iScene_Num, m_sName.c_str());
    if (m_bPaused)
    {
        pLog->Write(35, "Scene::RunScene paused %d %s", m_iScene_Num, m_sName.c_str());
        return 0;
    }
    if (!m_pJobHandler_Hubrix)
        return 0;
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;

    // The users are told before the Lua decides: a scene that notifies does so even when refused.
    if (!m_sUsers.empty() && pUserData)
    {
        std::string sCode;
        std::string sIcon;
        int iSeverity = 0;
        if (pVariable)
        {
            UPnPVariable* pDescription = pVariable->m_pUPnPVariable;
            if (pDescription && !pDescription->m_sLogCode.empty())
                sCode = pDescription->m_sLogCode;
            else
                sCode = pVariable->m_sName;
            if (pDescription)
            {
                iSeverity = pDescription->m_cLogSeverity;
                sIcon = pDescription->m_sLogIcon;
            }
        }
        pLog->Write(35, "Scene::RunScene %d %s. Adding alert code %s", m_iScene_Num, m_sName.c_str(),
                    pVariable ? sCode.c_str() : "null");
        auto* pAlert = new Alert(m_pJobHandler_Hubrix, pTrigger ? pTrigger->m_pDevice_Basic : nullptr, 3, 3,
                                 pTrigger ? pTrigger->m_iEvent_Num : 0, 0, sCode, iSeverity, sValue ? sValue : "",
                                 m_sName, m_sUsers, sIcon, false, true);
        Alert::Post(m_pJobHandler_Hubrix->m_pAlarmManager, pUserData, pAlert);
        pLog->Write(35, "Scene::RunScene %d %s. Alert added code %s", m_iScene_Num, m_sName.c_str(),
                    pVariable ? sCode.c_str() : "null");
    }

    if (m_bContainsLua)
    {
        pLog->Write(35, "Scene::RunScene %d %s. Calling Lua", m_iScene_Num, m_sName.c_str());
        LuaInterface* pLua = m_pJobHandler_Hubrix->m_pLuaInterface_Global;
        if (!pLua)
        {
            pLog->Write(1, "Scene::RunScene jobhandler %p or lua interface %p null",
                        static_cast<void*>(m_pJobHandler_Hubrix), static_cast<void*>(pLua));
            return 0;
        }
        if (!pLua->CallFunction_Scene(this))
        {
            pLog->Write(10, "Scene::RunScene Aborting %d", m_iScene_Num);
            return 0;
        }
        pLog->Write(35, "Scene::RunScene %d %s. Lua Called", m_iScene_Num, m_sName.c_str());
    }

    m_tLastRun = int32_t(KolderClock::Now());
    pLog->Write(35, "Scene::RunScene %d %s. Adding last run to json", m_iScene_Num, m_sName.c_str());
    {
        // Runs start on web, alarm and variable-setting threads at once, and the document is shared.
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        if (m_pJson)
            json_object_object_add(m_pJson, "last_run", json_object_new_int(m_tLastRun));
    }
    if (pUserData)
        pUserData->DataIsDirty("RunScene", true);
    pLog->Write(35, "Scene::RunScene %d %s. Returning", m_iScene_Num, m_sName.c_str());
    return RunScene(0, pTrigger, bSkipDoorLocks);
}

int Scene::RunScene(int iFrom, Event* pTrigger, bool bSkipDoorLocks)
{
    Held held(this);
    if (m_bPaused || !m_pJobHandler_Hubrix)
        return 0;
    for (int i = iFrom < 0 ? 0 : iFrom; i < m_hxc_Scene_Entry.m_iCount; ++i)
    {
        Scene_Entry* pEntry = EntryAt(m_hxc_Scene_Entry, i);
        if (!pEntry)
            continue;
        if (pEntry->m_iDelay > 0)
        {
            pEntry->m_tDue = KolderClock::Now() + pEntry->m_iDelay;
            LoggerWrapper::GetInstance()->Write(10, "Scene::RunScene delay time %d for scene %d device %d group %d cmd %d",
                                                pEntry->m_iDelay, m_iScene_Num, DeviceNumber(pEntry->m_pDevice_Basic),
                                                pEntry->m_iGroup, pEntry->m_iCommand);
            // A delay is a span: posted relative, so that a wall clock set meanwhile does not move
            // it. m_tDue is what a stop saves.
            m_pJobHandler_Hubrix->m_pAlarmManager->AddRelativeAlarm(pEntry->m_iDelay, m_pJobHandler_Hubrix,
                                                                    JobHandler_Hubrix::ALARM_SCENE_ENTRY, pEntry, false,
                                                                    false);
        }
        else
            RunSceneEntry(pEntry, false, pTrigger, bSkipDoorLocks);
    }
    return 1;
}

bool Scene::RunSceneEntry(Scene_Entry* pEntry, bool bRestore, Event* pTrigger, bool bSkipDoorLocks)
{
    Held held(this);
    if (!pEntry || !m_pJobHandler_Hubrix)
        return false;
    auto* pLog = LoggerWrapper::GetInstance();
    if (pEntry->m_iRevertDelay != 0)
    {
        if (bRestore)
            DoRestorePoint(pEntry, pTrigger);
        else
            PrepareRestorePoint(pEntry, pTrigger);
        return true;
    }
    if (!pEntry->m_sServiceId || !pEntry->m_sAction)
        return false;
    Device_Basic* pDevice = pEntry->m_pDevice_Basic;
    if (bSkipDoorLocks && pDevice && pDevice->m_iCategory_Num == CATEGORY_DOOR_LOCK)
    {
        pLog->Write(2, "Scene::RunSceneEntry skipping secure device %d", pDevice->m_iDevice_Num);
        return false;
    }
    if (pEntry->m_iDelay > 0)
    {
        if (KolderClock::Now() < pEntry->m_tDue)
            return false;
        // A device operated directly after the scene started keeps the state it was given.
        if (pDevice && pDevice->m_pDevice_Hubrix && m_tLastRun < pDevice->m_pDevice_Hubrix->m_tLastAction)
        {
            pLog->Write(10, "Scene::RunSceneEntry device %d action %s/%s skipping because device changed",
                        pDevice->m_iDevice_Num, pEntry->m_sServiceId, pEntry->m_sAction);
            return false;
        }
        pEntry->m_tDue = 0;
    }

    return m_pJobHandler_Hubrix->RunActionAndRelease(pDevice, pEntry->m_sServiceId, pEntry->m_sAction,
                                                     &pEntry->m_hxc_Arguments, pTrigger, pEntry) == 0;
}

void Scene::PrepareRestorePoint(Scene_Entry* pEntry, Event* pTrigger)
{
    if (!pEntry || !pEntry->m_pDevice_Basic || !m_pJobHandler_Hubrix)
        return;
    const char* sServiceId = pEntry->m_sServiceId ? pEntry->m_sServiceId : kSwitchPower;
    {
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        if (Device_Service* pService = pEntry->m_pDevice_Basic->GetDevice_Service(sServiceId, true))
            pService->CreateRestorePoint();
    }
    pEntry->m_tDue = KolderClock::Now() + pEntry->m_iRevertDelay;
    m_pJobHandler_Hubrix->m_pAlarmManager->AddRelativeAlarm(pEntry->m_iRevertDelay, m_pJobHandler_Hubrix,
                                                            JobHandler_Hubrix::ALARM_SCENE_ENTRY, pEntry, false, false);
}

void Scene::DoRestorePoint(Scene_Entry* pEntry, Event* pTrigger)
{
    if (!pEntry || !pEntry->m_pDevice_Basic || !m_pJobHandler_Hubrix)
        return;
    if (KolderClock::Now() < pEntry->m_tDue)
        return;
    const char* sServiceId = pEntry->m_sServiceId ? pEntry->m_sServiceId : kSwitchPower;
    Device_Service* pService = nullptr;
    {
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        pService = pEntry->m_pDevice_Basic->GetDevice_Service(sServiceId, true);
    }
    // The restore runs an action, which takes its own locks: "Variable" is not held here.
    if (pService)
        pService->GotoRestorePoint();
}

void Scene::SceneOff()
{
    if (!m_pJobHandler_Hubrix)
        return;
    for (int i = 0; i < m_hxc_Scene_Entry.m_iCount; ++i)
    {
        Scene_Entry* pEntry = EntryAt(m_hxc_Scene_Entry, i);
        Device_Basic* pDevice = pEntry ? pEntry->m_pDevice_Basic : nullptr;
        if (!pEntry || pEntry->m_iDelay != 0 || !pDevice || !pDevice->m_pDevice_Hubrix ||
            (pDevice->m_iCategory_Num != CATEGORY_DIMMABLE_SWITCH && pDevice->m_iCategory_Num != CATEGORY_SWITCH))
            continue;
        hxc arguments(nullptr, false, 1);
        arguments.Assign(const_cast<char*>("0"), 0, "newTargetValue", false, 0);
        m_pJobHandler_Hubrix->RunActionAndRelease(pDevice, kSwitchPower, "SetTarget", &arguments);
        arguments.Free(false);
    }
}

void Scene::ForceSuccess(int iSeconds)
{
    m_tForceSuccess = KolderClock::Now() + iSeconds;
    if (m_pJobHandler_Hubrix && m_pJobHandler_Hubrix->m_pAlarmManager)
        m_pJobHandler_Hubrix->m_pAlarmManager->AddRelativeAlarm(iSeconds + 1, m_pJobHandler_Hubrix,
                                                                JobHandler_Hubrix::ALARM_FORCE_SUCCESS, this, false,
                                                                false);
}

void Scene::ForceSuccessExpired()
{
    if (UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr)
        m_iDataVersion = unsigned(pUserData->m_iDataVersion_Variables_incr("ForceSuccessExpired"));
}

bool Scene::IsHouseModeValid()
{
    if (m_sModes.empty() || m_sModes == "0")
        return true;
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    const int iMode = pUserData ? int(pUserData->m_cHouseMode) : 0;
    if (iMode == 0)
        return true;
    return m_sModes.find(std::to_string(iMode)) != std::string::npos;
}

bool Scene::CheckAndOperator(Event* pTrigger)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_bAndOperator)
    {
        pLog->Write(35, "Scene::CheckAndOperator starting scene %d %s is not AND", m_iScene_Num, m_sName.c_str());
        return true;
    }
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (pUserData)
    {
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        hxc& triggers = pUserData->m_hxc_Event;
        for (int i = 0; i < triggers.m_iCount; ++i)
        {
            auto* pOther = static_cast<Event*>(triggers.m_pPointers[i]);
            if (!pOther || pOther == pTrigger)
                continue;
            if (pOther->m_pScene != this)
            {
                pLog->Write(35, "Scene::CheckAndOperator event %d %s has scene %s != %s", pOther->m_iEvent_Num,
                            pOther->m_sName.c_str(), pOther->m_pScene ? pOther->m_pScene->m_sName.c_str() : "null",
                            m_sName.c_str());
                continue;
            }
            if (pOther->m_cLastEval != 1)
            {
                pLog->Write(35, "Scene::CheckAndOperator event %d %s is false", pOther->m_iEvent_Num,
                            pOther->m_sName.c_str());
                return false;
            }
            pLog->Write(35, "Scene::CheckAndOperator event %d %s is true", pOther->m_iEvent_Num, pOther->m_sName.c_str());
        }
    }
    if (!CheckAndGeofences())
    {
        pLog->Write(35, "Scene::CheckAndOperator %d geofences not matching", m_iScene_Num);
        return false;
    }
    return true;
}

bool Scene::CheckAndGeofences()
{
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!pUserData)
        return true;
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    json_object* pConditions = SceneJson::Member(m_pJson, "geofences");
    if (!json_object_is_type(pConditions, json_type_array))
        return true;
    for (size_t i = 0; i < json_object_array_length(pConditions); ++i)
    {
        json_object* pCondition = json_object_array_get_idx(pConditions, i);
        const char* sStatus = SceneJson::MemberAsText(pCondition, "status");
        const int iGeofence = IntOrDefault(pCondition, "idgeofence", 0);
        const int iUser = IntOrDefault(pCondition, "iduser", 0);
        if (!sStatus || IntOrDefault(pCondition, "enabled", 1) == 0 || iGeofence == 0 || iUser == 0)
            continue;
        json_object* pGeotag = pUserData->GetGeoFence(iUser, iGeofence);
        const char* sGeotagStatus = SceneJson::MemberAsText(pGeotag, "status");
        if (pGeotag && sGeotagStatus && strcmp(sGeotagStatus, sStatus) != 0)
        {
            LoggerWrapper::GetInstance()->Write(35, "Scene::CheckAndGeofences scene %d geofence %d user %d status %s != %s",
                                                m_iScene_Num, iGeofence, iUser, sGeotagStatus, sStatus);
            return false;
        }
    }
    return true;
}

int Scene::SetGeofence(int iUser, const char* sEvent, int iGeofence)
{
    if (!m_pJobHandler_Hubrix || !sEvent)
        return 0;
    // The matches are counted under the lock; the runs happen outside it, as every other run does.
    int iMatches = 0;
    {
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        json_object* pConditions = SceneJson::Member(m_pJson, "geofences");
        if (!json_object_is_type(pConditions, json_type_array))
            return 0;
        for (size_t i = 0; i < json_object_array_length(pConditions); ++i)
        {
            json_object* pCondition = json_object_array_get_idx(pConditions, i);
            const char* sStatus = SceneJson::MemberAsText(pCondition, "status");
            // Without "enabled" the element is only a condition for the AND operator.
            if (IntOrDefault(pCondition, "idgeofence", 0) == iGeofence &&
                IntOrDefault(pCondition, "iduser", 0) == iUser && sStatus && strcmp(sStatus, sEvent) == 0 &&
                IntOrDefault(pCondition, "enabled", 0) != 0)
                ++iMatches;
        }
    }
    for (int i = 0; i < iMatches; ++i)
    {
        const bool bAnd = CheckAndOperator(nullptr);
        LoggerWrapper::GetInstance()->Write(7, "Scene::SetGeofence %d/%s matches user: %d id: %d and %d", m_iScene_Num,
                                            m_sName.c_str(), iUser, iGeofence, int(bAnd));
        if (bAnd)
            RunScene(false, nullptr, nullptr, nullptr);
    }
    return iMatches;
}

bool Scene::ContainsCategories(const char* sList)
{
    if (!sList)
        return false;
    // Read as the category fan-out reads its list: " 3" is category 3 here as there.
    std::vector<CategoryItem> vectCategories;
    for (const CategoryItem& item : ReadCategoryList(sList))
        if (item.iCategory != CATEGORY_NONE)
            vectCategories.push_back(item);
    if (vectCategories.empty() || !m_pJobHandler_Hubrix)
        return false;
    KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
    for (int i = 0; i < m_hxc_Scene_Entry.m_iCount; ++i)
    {
        Scene_Entry* pEntry = EntryAt(m_hxc_Scene_Entry, i);
        Device_Basic* pDevice = pEntry ? pEntry->m_pDevice_Basic : nullptr;
        if (!pDevice)
            continue;
        for (const auto& category : vectCategories)
            if (pDevice->m_iCategory_Num == category.iCategory &&
                (category.iSubCategory == 0 || pDevice->m_iSubCategory_Num == category.iSubCategory))
                return true;
    }
    return false;
}

void Scene::SetDelayedSceneEntry(int iType, const std::string& sRecord)
{
    auto* pLog = LoggerWrapper::GetInstance();
    // The record comes back through a tag that clients can write: every field must be a number.
    const std::vector<std::string> vectFields = Split(sRecord, ',');
    long long aiFields[7] = {};
    bool bValid = vectFields.size() >= 7;
    for (size_t i = 0; bValid && i < vectFields.size(); ++i)
    {
        long long iValue = 0;
        bValid = ReadDecimal(vectFields[i], iValue);
        if (i < 7)
            aiFields[i] = iValue;
    }
    if (!bValid)
    {
        pLog->Write(2, "Scene::SetDelayedSceneEntry scene %d ignoring record %s", m_iScene_Num, sRecord.c_str());
        return;
    }
    const long long iSlot = aiFields[2], iDevice = aiFields[3], iGroup = aiFields[4], iCommand = aiFields[5];
    const time_t tDue = time_t(aiFields[6]);
    if (tDue == 0 || !m_pJobHandler_Hubrix || !m_pJobHandler_Hubrix->m_pAlarmManager)
        return;
    Scene_Entry* pEntry = nullptr;
    if (iType == JobHandler_Hubrix::ALARM_SCENE_CONTINUE)
    {
        if (iSlot == 0 || iSlot < 0 || iSlot >= m_hxc_Scene_Entry.m_iCount)
            return;
        pEntry = EntryAt(m_hxc_Scene_Entry, int(iSlot));
    }
    else if (iType == JobHandler_Hubrix::ALARM_SCENE_ENTRY)
    {
        for (int i = 0; i < m_hxc_Scene_Entry.m_iCount && !pEntry; ++i)
        {
            Scene_Entry* p = EntryAt(m_hxc_Scene_Entry, i);
            if (p && p->m_iDelay > 0 && p->m_pDevice_Basic && p->m_pDevice_Basic->m_iDevice_Num == iDevice &&
                p->m_iGroup == iGroup && p->m_iCommand == iCommand)
                pEntry = p;
        }
    }
    if (!pEntry)
        return;
    // The entry keeps the due time, so that it runs then and is saved again at the next stop.
    pEntry->m_tDue = tDue;
    pLog->Write(10, "Scene::SetDelayedSceneEntry scene %d type %d at %ld", m_iScene_Num, iType, long(tDue));
    m_pJobHandler_Hubrix->m_pAlarmManager->AddAbsoluteAlarm(long(tDue), m_pJobHandler_Hubrix, iType, pEntry, false,
                                                            false);
}
}  // namespace HX
