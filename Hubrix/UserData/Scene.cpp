#include "UserData/Scene.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include "Devices/Device_Basic.h"
#include "Engine/EngineJobListener.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "UserData/SceneJson.h"
#include "UserData/Scene_Entry.h"
#include "UserData/Timer.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// The scene's integer members count only as JSON integers; any other type reads as 0.
int IntValue(json_object* pValue)
{
    return json_object_is_type(pValue, json_type_int) ? json_object_get_int(pValue) : 0;
}
}  // namespace

// The scene's jobs tell it of their changes through the engine's job listener.
Scene::Scene() : m_pJson_ShortData(json_object_new_object())
{
    EngineJobListener::Install();
}

Scene::Scene(JobHandler_Hubrix* pJobHandler_Hubrix, int iScene_Num, json_object* pJson)
    : m_iScene_Num(iScene_Num),
      m_hxc_Scene_Entry(&pJobHandler_Hubrix->m_mutexVariable, false, 5),
      m_hxc_Timer(&pJobHandler_Hubrix->m_mutexVariable, false, 5),
      m_hxc_Event(&pJobHandler_Hubrix->m_mutexVariable, false, 5),
      m_hxc_Job(&pJobHandler_Hubrix->m_mutexVariable, true, 5),
      m_pJobHandler_Hubrix(pJobHandler_Hubrix),
      m_pJson(pJson),
      m_pJson_ShortData(json_object_new_object())
{
    EngineJobListener::Install();
}

Scene::~Scene()
{
    for (int i = 0; i < m_hxc_Scene_Entry.m_iCount; ++i)
        delete static_cast<Scene_Entry*>(m_hxc_Scene_Entry.m_pPointers[i]);
    for (int i = 0; i < m_hxc_Timer.m_iCount; ++i)
        delete static_cast<Timer*>(m_hxc_Timer.m_pPointers[i]);
    m_hxc_Scene_Entry.Free(false);
    m_hxc_Timer.Free(false);
    m_hxc_Event.Free(false);
    m_hxc_Job.Free(false);
    if (m_pJson_ShortData)
        json_object_put(m_pJson_ShortData);
}

void Scene::SetTriggerOperator(const char* sOperator)
{
    m_bAndOperator = sOperator && strcmp(sOperator, "AND") == 0;
}

void Scene::ParseScene(hxc* pTimestamps)
{
    if (!m_pJobHandler_Hubrix || !json_object_is_type(m_pJson, json_type_object))
        return;
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    if (IntValue(SceneJson::Member(m_pJson, "active_on_any")) == 1)
        m_bActiveOnAny = true;

    std::string sLua;
    bool bEncoded = false;
    json_object* pGroups = nullptr;
    bool bOlderForm = false;
    json_object_object_foreach(m_pJson, sKey, pValue)
    {
        if (strcmp(sKey, "name") == 0 || strcmp(sKey, "users") == 0 || strcmp(sKey, "modeStatus") == 0)
        {
            if (!json_object_is_type(pValue, json_type_string))
                continue;
            std::string& sField = sKey[0] == 'n' ? m_sName : (sKey[0] == 'u' ? m_sUsers : m_sModes);
            sField = json_object_get_string(pValue);
        }
        else if (strcmp(sKey, "paused") == 0)
            m_bPaused = IntValue(pValue) != 0;
        else if ((strcmp(sKey, "hidden") == 0 || strcmp(sKey, "invisible") == 0) && IntValue(pValue) == 1)
            m_bHidden = true;
        else if (strcmp(sKey, "notification_only") == 0 && IntValue(pValue) >= 1)
            m_bHidden = true;
        else if (strcmp(sKey, "template") == 0)
            m_iTemplate = IntValue(pValue);
        else if (strcmp(sKey, "room") == 0)
            m_iRoom_Num = IntValue(pValue);
        else if (strcmp(sKey, "Timestamp") == 0)
            m_tTimestamp = IntValue(pValue);
        else if (strcmp(sKey, "lua") == 0)
        {
            if (json_object_is_type(pValue, json_type_string))
                sLua = json_object_get_string(pValue);
        }
        else if (strcmp(sKey, "encoded_lua") == 0)
            bEncoded = IntValue(pValue) > 0;
        else if (strcmp(sKey, "timers") == 0)
            ParseTimers(pValue);
        else if (strcmp(sKey, "triggers_operator") == 0)
        {
            if (json_object_is_type(pValue, json_type_string))
                SetTriggerOperator(json_object_get_string(pValue));
        }
        else if (strcmp(sKey, "triggers") == 0)
            ParseTriggers(pValue, pTimestamps);
        else if (strcmp(sKey, "Remote") == 0)
            ParseRemote(pValue);
        else if (strcmp(sKey, "groups") == 0)
            pGroups = pValue;
        else if (strcmp(sKey, "advanced") == 0 || strncmp(sKey, "Device_Num_", 11) == 0 || strcmp(sKey, "Timer") == 0)
        {
            // The conversion rewrites the object being walked: leave the walk first.
            bOlderForm = true;
            break;
        }
    }
    if (bOlderForm)
    {
        ConvertLumo4Scene();
        pUserData->DataIsDirty("lumo4scene", true);
        m_pJobHandler_Hubrix->Reload("lumo4scene", false);
        return;
    }

    if (!sLua.empty())
    {
        m_bContainsLua = true;
        m_pJobHandler_Hubrix->m_sGlobalLua_ScenesEvents_Append(this, sLua.c_str(), bEncoded);
    }
    m_sInventory = std::to_string(m_iScene_Num) + "," + m_sName + ",";
    if (pGroups)
        ParseGroups(pGroups);
    if (m_tTimestamp == 0)
    {
        m_tTimestamp = int32_t(KolderClock::Now());
        json_object_object_add(m_pJson, "Timestamp", json_object_new_int(m_tTimestamp));
    }

    bool bAny = false, bAll = true;
    int iEntries = 0;
    for (int i = 0; i < m_hxc_Scene_Entry.m_iCount; ++i)
    {
        auto* pEntry = static_cast<Scene_Entry*>(m_hxc_Scene_Entry.m_pPointers[i]);
        if (!pEntry)
            continue;
        ++iEntries;
        bAny = bAny || pEntry->m_bCurrent;
        bAll = bAll && pEntry->m_bCurrent;
    }
    m_bActive = iEntries > 0 && (m_bActiveOnAny ? bAny : bAll);
    if (m_pJson_ShortData)
        json_object_object_add(m_pJson_ShortData, "active", json_object_new_int(m_bActive ? 1 : 0));
    // A new or edited scene is a short-data change for clients that poll with a data version.
    if (pUserData)
        m_iDataVersion_Short = unsigned(pUserData->m_iDataVersion_Variables);
}

void Scene::ParseRemote(json_object* pRemote)
{
    json_object* pPK = SceneJson::Member(pRemote, "PK_Remote");
    if (!pPK)
        return;
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    int iRemote = 0;
    if (!SceneJson::Number(pPK, iRemote))
    {
        // The remote number names the page files: anything but a plain number is refused.
        LoggerWrapper::GetInstance()->Write(2, "UserData::GenerateRemote scene %d missing parms", m_iScene_Num);
        return;
    }
    m_iRemote = iRemote;
    pUserData->m_hxc_Remote.Assign(this, m_iRemote, nullptr, false, 0);

    json_object* pSetup = SceneJson::Member(pRemote, "Setup");
    json_object* pEdited = SceneJson::Member(pRemote, "Edited");
    json_object* pParams = SceneJson::Member(m_pJson, "RemoteParams");
    json_object* pParamsEdited = SceneJson::Member(pParams, "Edited");
    m_iPage = SceneJson::Int(pRemote, "StartPage", 0);
    LoggerWrapper::GetInstance()->Write(10, "Scene::ParseScene scene %d remote %d setup %p edited %p parms %p edited %p",
                                        m_iScene_Num, m_iRemote, static_cast<void*>(pSetup),
                                        static_cast<void*>(pEdited), static_cast<void*>(pParams),
                                        static_cast<void*>(pParamsEdited));
    if (!pEdited && !pParamsEdited && pSetup)
        return;

    hxc zones(&m_pJobHandler_Hubrix->m_mutexVariable, false, 5);
    if (json_object_is_type(pParams, json_type_object))
    {
        json_object_object_foreach(pParams, sKey, pValue)
        {
            int iZone = 0;
            if (!SceneJson::NumberAfter(sKey, "Zone_", iZone))
                continue;
            const char* sText = json_object_get_string(pValue);
            zones.Assign(sKey, iZone, sText ? sText : "", false, 0);
        }
    }
    m_pJobHandler_Hubrix->m_sMissingFile_set("new remote");
    pUserData->GenerateRemote(this, &zones);
    json_object_object_del(pRemote, "Edited");
    if (pParams)
        json_object_object_del(pParams, "Edited");
    json_object_object_add(pRemote, "Setup", json_object_new_int(1));
    zones.Free(false);
}

void Scene::ParseGroups(json_object* pGroups)
{
    if (!json_object_is_type(pGroups, json_type_array))
        return;
    for (size_t i = 0; i < json_object_array_length(pGroups); ++i)
    {
        json_object* pGroup = json_object_array_get_idx(pGroups, i);
        json_object* pActions = SceneJson::Member(pGroup, "actions");
        if (json_object_is_type(pActions, json_type_array))
            ParseGroup(pActions, SceneJson::Int(pGroup, "delay", 0));
    }
}

void Scene::ParseGroup(json_object* pActions, int iDelay)
{
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    kolder_pthread_mutex_t* pMutex = &m_pJobHandler_Hubrix->m_mutexVariable;
    size_t i = 0;
    while (i < json_object_array_length(pActions))
    {
        json_object* pAction = json_object_array_get_idx(pActions, i);
        if (!pAction)
        {
            ++i;
            continue;
        }
        json_object* pDeviceNum = SceneJson::Member(pAction, "device");
        json_object* pService = SceneJson::Member(pAction, "service");
        json_object* pActionName = SceneJson::Member(pAction, "action");
        json_object* pArguments = SceneJson::Member(pAction, "arguments");
        json_object* pRevert = SceneJson::Member(pAction, "revert");
        Device_Basic* pDevice = pDeviceNum ? pUserData->m_hxc_Device_Basic_Find(json_object_get_int(pDeviceNum)) : nullptr;
        const bool bGateway = json_object_is_type(pDeviceNum, json_type_string) &&
                              strcmp(json_object_get_string(pDeviceNum), "0") == 0;
        if (!(pDevice || bGateway) || !(pRevert || (pService && pActionName)))
        {
            LoggerWrapper::GetInstance()->Write(2, "Scene::ParseGroup removing invalid entry scene %d slot %d",
                                                m_iScene_Num, int(i));
            json_object_array_del_idx(pActions, i, 1);
            continue;
        }
        if (pDevice)
            m_sInventory += std::to_string(pDevice->m_iDevice_Num) + ",";

        Scene_Entry* pEntry = nullptr;
        if (pRevert && json_object_get_int(pRevert) == 1)
        {
            pEntry = new Scene_Entry(pMutex);
            pEntry->m_pDevice_Basic = pDevice;
            pEntry->m_pScene = this;
            pEntry->m_sServiceId = pService ? strdup(json_object_get_string(pService)) : nullptr;
            pEntry->m_iSlot = int(i);
            pEntry->m_iRevertDelay = iDelay;
            m_hxc_Scene_Entry.Assign(pEntry, 0, nullptr, false, 0);
        }
        else if (pService && pActionName)
        {
            pEntry = new Scene_Entry(pMutex);
            pEntry->m_pDevice_Basic = pDevice;
            pEntry->m_pScene = this;
            pEntry->m_sServiceId = strdup(json_object_get_string(pService));
            pEntry->m_sAction = strdup(json_object_get_string(pActionName));
            pEntry->m_iSlot = int(i);
            pEntry->m_iDelay = iDelay;
            m_hxc_Scene_Entry.Assign(pEntry, 0, nullptr, false, 0);
            if (json_object_is_type(pArguments, json_type_array))
            {
                for (size_t a = 0, n = json_object_array_length(pArguments); a < n; ++a)
                {
                    json_object* pArgument = json_object_array_get_idx(pArguments, a);
                    json_object* pName = SceneJson::Member(pArgument, "name");
                    json_object* pValue = SceneJson::Member(pArgument, "value");
                    if (!pName || !pValue)
                        continue;
                    const char* sValue = json_object_get_string(pValue);
                    pEntry->m_hxc_Arguments.Assign(strdup(sValue ? sValue : ""), 0, json_object_get_string(pName),
                                                   false, 0);
                }
            }
            if (m_bActiveOnAny)
                pEntry->RegisterDeviceVariable(kSwitchPower, "Status", "1");
            else
                pEntry->RegisterDeviceVariable();
        }
        ++i;
    }
}
}  // namespace HX
