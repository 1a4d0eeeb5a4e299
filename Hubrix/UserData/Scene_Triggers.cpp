// The scene's triggers: the parse of its "triggers" array into HX::Event records.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
const char* Text(json_object* pValue)
{
    return pValue ? json_object_get_string(pValue) : nullptr;
}

// "h:m" as minutes of the day; a text without ":" gives 0.
int32_t Minutes(const char* sTime)
{
    const char* sColon = sTime ? strchr(sTime, ':') : nullptr;
    if (!sColon)
        return 0;
    return atoi(sTime) * 60 + atoi(sColon + 1);
}
}  // namespace

void Scene::ParseTriggers(json_object* pTriggers, hxc* pTimestamps)
{
    if (!json_object_is_type(pTriggers, json_type_array) || !m_pJobHandler_Hubrix)
        return;
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    size_t i = 0;
    while (i < json_object_array_length(pTriggers))
    {
        json_object* pTrigger = json_object_array_get_idx(pTriggers, i);
        if (!pTrigger)
        {
            ++i;
            continue;
        }
        if (!SceneJson::Member(pTrigger, "autogen"))
        {
            Device_Basic* pDevice = pUserData->m_hxc_Device_Basic_Find(SceneJson::Int(pTrigger, "device", 0));
            if (pDevice)
            {
                ParseTrigger(pDevice, pTrigger);
                ++i;
            }
            else
                json_object_array_del_idx(pTriggers, i, 1);
            continue;
        }
        // A generated trigger is made again after the parse; only its creation stamp is carried.
        json_object* pStamp = SceneJson::Member(pTrigger, "Timestamp");
        json_object* pArguments = SceneJson::Member(pTrigger, "arguments");
        json_object* pFirst = json_object_is_type(pArguments, json_type_array) && json_object_array_length(pArguments)
                                  ? json_object_array_get_idx(pArguments, 0)
                                  : nullptr;
        json_object* pValue = SceneJson::Member(pFirst, "value");
        if (pTimestamps && pStamp && json_object_get_int(pStamp) != 0 && SceneJson::Member(pTrigger, "device") &&
            pValue)
        {
            const std::string sName = std::to_string(m_iScene_Num) + "," +
                                      std::to_string(SceneJson::Int(pTrigger, "device", 0)) + "," +
                                      (Text(pValue) ? Text(pValue) : "");
            pTimestamps->Assign(reinterpret_cast<void*>(intptr_t(json_object_get_int(pStamp))), 0, sName.c_str(),
                                false, 0);
        }
        json_object_array_del_idx(pTriggers, i, 1);
    }
}

void Scene::ParseTrigger(Device_Basic* pDevice, json_object* pTrigger)
{
    json_object* pTemplateId = SceneJson::Member(pTrigger, "template");
    if (!pDevice || !pTemplateId)
        return;
    json_object* pTemplates = pDevice->m_pJson_EventList;
    if (!json_object_is_type(pTemplates, json_type_array))
        return;
    const int iTemplate = json_object_get_int(pTemplateId);
    for (size_t i = 0, n = json_object_array_length(pTemplates); i < n; ++i)
    {
        json_object* pTemplate = json_object_array_get_idx(pTemplates, i);
        json_object* pId = SceneJson::Member(pTemplate, "id");
        if (pId && json_object_get_int(pId) == iTemplate)
        {
            ParseTrigger(pDevice, pTrigger, pTrigger, pTemplate);
            return;
        }
    }
}

void Scene::ParseTrigger(Device_Basic* pDevice, json_object* pTrigger, json_object* /*pTrigger2*/,
                         json_object* pTemplate)
{
    auto* pLog = LoggerWrapper::GetInstance();
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    const char* sServiceId = Text(SceneJson::Member(pTemplate, "serviceId"));
    const bool bNoRepeat = SceneJson::Int(pTemplate, "norepeat", 0) == 1;
    const char* sName = Text(SceneJson::Member(pTrigger, "name"));
    json_object* pEnabled = SceneJson::Member(pTrigger, "enabled");
    json_object* pLastEval = SceneJson::Member(pTrigger, "last_eval");
    const char* sDays = Text(SceneJson::Member(pTrigger, "days_of_week"));
    const int32_t iStart = Minutes(Text(SceneJson::Member(pTrigger, "start_time")));
    const int32_t iStop = Minutes(Text(SceneJson::Member(pTrigger, "stop_time")));
    const int iHouseMode = SceneJson::Int(pTrigger, "house_mode", 0);

    // Older builds kept the users to tell on each trigger; they belong to the scene.
    json_object* pUsers = SceneJson::Member(pTrigger, "users");
    if (pUserData->m_bBuildChanged && pUsers)
    {
        const char* sUsers = Text(pUsers);
        if (sUsers && *sUsers && m_sUsers.empty())
        {
            m_sUsers = sUsers;
            json_object_object_add(m_pJson, "users", json_object_new_string(sUsers));
        }
        json_object_object_del(pTrigger, "users");
    }
    if (pEnabled && json_object_get_int(pEnabled) == 0)
        return;
    if (!sServiceId || !sName)
    {
        pLog->Write(1, "Scene::ParseTrigger sc%d dev%d missing %p/%p", m_iScene_Num, pDevice->m_iDevice_Num,
                    static_cast<const void*>(sServiceId), static_cast<const void*>(sName));
        return;
    }

    auto* pEvent = new Event(this, pDevice, pTrigger);
    pEvent->m_sServiceId = sServiceId;
    pEvent->m_sName = sName;
    if (sDays)
        pEvent->m_sDays = sDays;
    pEvent->m_iStartTime = iStart;
    pEvent->m_iStopTime = iStop;
    pEvent->m_bNoRepeat = bNoRepeat;
    pEvent->m_cLastEval = pLastEval ? static_cast<signed char>(json_object_get_int(pLastEval)) : -1;
    pUserData->m_hxc_Event.Assign(pEvent, pEvent->m_iEvent_Num, nullptr, false, 0);
    m_hxc_Event.Assign(pEvent, pEvent->m_iEvent_Num, nullptr, false, 0);
    pLog->Write(22, "Scene::ParseTrigger event %p %s for device %d", static_cast<void*>(pEvent), sName,
                pDevice->m_iDevice_Num);

    json_object* pStateTable = SceneJson::Member(pTemplate, "serviceStateTable");
    if (json_object_is_type(pStateTable, json_type_object))
    {
        json_object_object_foreach(pStateTable, sVariable, pState)
        {
            json_object* pValue = SceneJson::Member(pState, "value");
            if (!json_object_is_type(pState, json_type_object) || !pValue)
                continue;
            const char* sComparison = Text(SceneJson::Member(pState, "comparisson"));
            pEvent->AddCriteria(sVariable, Text(pValue), sComparison ? sComparison : "=",
                                Text(SceneJson::Member(pState, "tag")), iHouseMode);
        }
    }

    json_object* pArgumentList = SceneJson::Member(pTemplate, "argumentList");
    json_object* pArguments = SceneJson::Member(pTrigger, "arguments");
    if (json_object_is_type(pArgumentList, json_type_array) && json_object_is_type(pArguments, json_type_array))
    {
        for (size_t a = 0, n = json_object_array_length(pArguments); a < n; ++a)
        {
            json_object* pArgument = json_object_array_get_idx(pArguments, a);
            json_object* pId = SceneJson::Member(pArgument, "id");
            json_object* pValue = SceneJson::Member(pArgument, "value");
            if (!pId || !pValue)
                continue;
            json_object* pElement = nullptr;
            for (size_t e = 0, m = json_object_array_length(pArgumentList); e < m && !pElement; ++e)
            {
                json_object* pCandidate = json_object_array_get_idx(pArgumentList, e);
                json_object* pCandidateId = SceneJson::Member(pCandidate, "id");
                if (pCandidateId && json_object_get_int(pCandidateId) == json_object_get_int(pId))
                    pElement = pCandidate;
            }
            if (!pElement)
                continue;
            const char* sComparison = Text(SceneJson::Member(pArgument, "comparisson"));
            if (!sComparison)
                sComparison = Text(SceneJson::Member(pElement, "comparisson"));
            const char* sVariable = Text(SceneJson::Member(pElement, "name"));
            if (sVariable)
                pEvent->AddCriteria(sVariable, Text(pValue), sComparison && *sComparison ? sComparison : "=",
                                    Text(SceneJson::Member(pElement, "tag")), iHouseMode);
        }
    }

    json_object* pLua = SceneJson::Member(pTrigger, "lua");
    if (json_object_is_type(pLua, json_type_string))
    {
        pEvent->m_bContainsLua = true;
        m_pJobHandler_Hubrix->m_sGlobalLua_ScenesEvents_Append(pEvent, json_object_get_string(pLua),
                                                               SceneJson::Int(pTrigger, "encoded_lua", 0) > 0);
    }
}
}  // namespace HX
