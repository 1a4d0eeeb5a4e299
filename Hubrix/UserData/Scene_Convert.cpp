// Conversion of the older scene form (per-device commands and events, "advanced" delay lists and
// the "Timer" object) into the current one, in the scene's own JSON. Runs under "Variable".
#include <json-c/json.h>
#include <string.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
// An array member of pObject, added empty when missing; null when the member is something else.
json_object* EnsureArrayMember(json_object* pObject, const char* sKey)
{
    json_object* p = SceneJson::Member(pObject, sKey);
    if (!p && json_object_is_type(pObject, json_type_object))
    {
        p = json_object_new_array();
        json_object_object_add(pObject, sKey, p);
    }
    return json_object_is_type(p, json_type_array) ? p : nullptr;
}

using SceneJson::TextOf;

// One run of the plug-in to codeset map: iCount plug-ins from iPlugin stepping by iPluginStep
// map to codesets from iCodeset stepping by iCodesetStep.
struct CodesetRun
{
    int iPlugin, iCount, iPluginStep, iCodeset, iCodesetStep;
};
const CodesetRun kCodesetRuns[] = {
    {27, 15, 1, 913, 1},  {47, 1, 1, 928, 1},   {48, 1, 1, 929, 1},    {50, 12, 1, 912, -1},
    {62, 51, 1, 930, 1},  {115, 15, 1, 981, 1}, {131, 13, 1, 996, 1},  {145, 1, 1, 1009, 1},
    {146, 1, 1, 1010, 1}, {168, 1, 1, 1011, 1}, {198, 25, 10, 1012, 1}, {458, 41, 10, 1037, 1},
    {888, 35, 10, 1078, 1},
};
}  // namespace

int Scene::ConvertPluginToCodeset(int iPlugin_Num)
{
    if (iPlugin_Num < 27 || iPlugin_Num > 1228)
        return 0;
    for (const CodesetRun& run : kCodesetRuns)
    {
        const int iOffset = iPlugin_Num - run.iPlugin;
        if (iOffset >= 0 && iOffset % run.iPluginStep == 0 && iOffset / run.iPluginStep < run.iCount)
            return run.iCodeset + iOffset / run.iPluginStep * run.iCodesetStep;
    }
    return 0;
}

void Scene::ConvertLumo4Scene()
{
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    EnsureArrayMember(m_pJson, "timers");
    EnsureArrayMember(m_pJson, "triggers");
    EnsureArrayMember(m_pJson, "groups");
    json_object_object_foreach(m_pJson, sKey, pValue)
    {
        // Deleting the member being visited is safe: the walk has already taken the next one.
        if (strcmp(sKey, "advanced") == 0)
        {
            ConvertAdvancedScene(pValue);
            json_object_object_del(m_pJson, sKey);
        }
        else if (strncmp(sKey, "Device_Num_", 11) == 0)
        {
            int iDevice_Num = 0;
            Device_Basic* pDevice =
                SceneJson::NumberAfter(sKey, "Device_Num_", iDevice_Num) ? pUserData->m_hxc_Device_Basic_Find(iDevice_Num)
                                                                          : nullptr;
            if (pDevice && json_object_is_type(pValue, json_type_object) && json_object_object_length(pValue) > 0)
            {
                ConvertSceneEntry(pDevice, pValue);
                ConvertEventEntry(pDevice, pValue);
            }
            else
            {
                // Kept, it would make every start convert the scene again and reload.
                LoggerWrapper::GetInstance()->Write(2, "Scene::ConvertLumo4Scene scene %d dropping %s", m_iScene_Num,
                                                    sKey);
            }
            json_object_object_del(m_pJson, sKey);
        }
        else if (strcmp(sKey, "Timer") == 0)
        {
            ConvertTimer(pValue);
            json_object_object_del(m_pJson, sKey);
        }
        else if (strcmp(sKey, "Timer_ids") == 0)
            json_object_object_del(m_pJson, sKey);
    }
}

json_object* Scene::GetGroup(int iDelay)
{
    json_object* pGroups = EnsureArrayMember(m_pJson, "groups");
    if (!pGroups)
        return nullptr;
    for (size_t i = 0, n = json_object_array_length(pGroups); i < n; ++i)
    {
        json_object* pGroup = json_object_array_get_idx(pGroups, i);
        if (json_object_is_type(pGroup, json_type_object) && SceneJson::Int(pGroup, "delay", 0) == iDelay)
            return pGroup;
    }
    json_object* pGroup = json_object_new_object();
    json_object_object_add(pGroup, "delay", json_object_new_int(iDelay));
    json_object_array_add(pGroups, pGroup);
    return pGroup;
}

void Scene::ConvertAdvancedScene(json_object* pAdvanced)
{
    if (!json_object_is_type(pAdvanced, json_type_array))
        return;
    int iTotal = 0, iCurrentDelay = -1;
    json_object* pGroup = nullptr;
    for (size_t i = 0, n = json_object_array_length(pAdvanced); i < n; ++i)
    {
        json_object* pElement = json_object_array_get_idx(pAdvanced, i);
        if (!json_object_is_type(pElement, json_type_object))
            continue;
        json_object_object_foreach(pElement, sKey, pValue)
        {
            if (strcmp(sKey, "delay") == 0)
                iTotal += json_object_get_int(pValue);
            else if (strcmp(sKey, "action") == 0)
            {
                if (!pGroup || iTotal != iCurrentDelay)
                    pGroup = GetGroup(iTotal);
                json_object* pActions = EnsureArrayMember(pGroup, "actions");
                if (!pActions)
                    continue;
                // The action leaves the element and joins the group: the reference detached is
                // the one the array takes.
                if (json_object_object_detach(pElement, sKey) == 0)
                    json_object_array_add(pActions, pValue);
                iCurrentDelay = iTotal;
            }
        }
    }
}

void Scene::ConvertSceneEntry(Device_Basic* pDevice, json_object* pDeviceObject)
{
    json_object* pSceneList = pDevice->m_pJson_SceneList;
    if (!pSceneList)
        return;
    json_object_object_foreach(pDeviceObject, sKey, pSetting)
    {
        int iGroup = 0;
        if (!SceneJson::NumberAfter(sKey, "group_", iGroup))
            continue;
        json_object* pListGroup = SceneJson::Member(pSceneList, sKey);
        if (!pListGroup)
        {
            LoggerWrapper::GetInstance()->Write(1, "Scene::ConvertSceneEntry no group %s", sKey);
            continue;
        }
        if (!json_object_is_type(pSetting, json_type_object))
            continue;
        json_object *pValues = nullptr, *pTemplate = nullptr, *pDelayValues = nullptr, *pDelayTemplate = nullptr;
        int iCommand = 0, iDelayCommand = 0, iDelay = 0;
        json_object_object_foreach(pSetting, sMember, pMember)
        {
            int iNumber = 0;
            if (SceneJson::NumberAfter(sMember, "cmd_", iNumber))
            {
                pValues = pMember;
                pTemplate = SceneJson::Member(pListGroup, sMember);
                iCommand = iNumber;
            }
            else if (SceneJson::NumberAfter(sMember, "delay_cmd_", iNumber))
            {
                pDelayValues = pMember;
                pDelayTemplate = SceneJson::Member(pListGroup, sMember + 6);  // its "cmd_" c
                iDelayCommand = iNumber;
            }
            else if (strcmp(sMember, "Delay") == 0)
                iDelay = json_object_get_int(pMember);
        }
        if (pValues && pTemplate)
        {
            ConvertSceneEntry(pDevice, pDeviceObject, pValues, pTemplate, 0, iGroup, iCommand);
            if (iDelay != 0 && !pDelayValues && !pDelayTemplate)
                ConvertSceneEntry(pDevice, pDeviceObject, pValues, pTemplate, iDelay, iGroup, 0);
        }
        if (pDelayValues && pDelayTemplate && iDelay != 0)
            ConvertSceneEntry(pDevice, pDeviceObject, pDelayValues, pDelayTemplate, iDelay, iGroup, iDelayCommand);
    }
}

void Scene::ConvertSceneEntry(Device_Basic* pDevice, json_object* pDeviceObject, json_object* pValues,
                              json_object* pTemplate, int iDelay, int iGroup, int iCommand)
{
    json_object* pServiceId = SceneJson::Member(pTemplate, "serviceId");
    json_object* pActionName = SceneJson::Member(pTemplate, "action");
    if (!pServiceId || !pActionName)
    {
        LoggerWrapper::GetInstance()->Write(1, "Scene::ConvertSceneEntry no action %p/%p",
                                            static_cast<void*>(pServiceId), static_cast<void*>(pActionName));
        return;
    }
    json_object* pActions = EnsureArrayMember(GetGroup(iDelay), "actions");
    if (!pActions)
        return;
    json_object* pAction = json_object_new_object();
    json_object_array_add(pActions, pAction);
    json_object_object_add(pAction, "device", json_object_new_string(std::to_string(pDevice->m_iDevice_Num).c_str()));
    json_object_object_add(pAction, "service", json_object_new_string(TextOf(pServiceId).c_str()));
    if (iCommand == 0)
    {
        json_object_object_add(pAction, "revert", json_object_new_int(1));
        return;
    }
    json_object_object_add(pAction, "action", json_object_new_string(TextOf(pActionName).c_str()));
    json_object* pArguments = json_object_new_array();
    json_object_object_add(pAction, "arguments", pArguments);
    auto add = [pArguments](const char* sName, json_object* pValue) {
        json_object* p = json_object_new_object();
        json_object_object_add(p, "name", json_object_new_string(sName));
        json_object_object_add(p, "value", json_object_new_string(TextOf(pValue).c_str()));
        json_object_array_add(pArguments, p);
    };
    json_object* pFixed = SceneJson::Member(pTemplate, "arguments");
    if (json_object_is_type(pFixed, json_type_object))
    {
        json_object_object_foreach(pFixed, sName, pValue)
            add(sName, pValue);
    }
    json_object* pArgumentList = SceneJson::Member(pTemplate, "argumentList");
    if (json_object_is_type(pValues, json_type_object) && pArgumentList)
    {
        json_object_object_foreach(pValues, sValueKey, pValue)
        {
            json_object* pName = SceneJson::Member(SceneJson::Member(pArgumentList, sValueKey), "name");
            if (pName)
                add(TextOf(pName).c_str(), pValue);
        }
    }
}

void Scene::ConvertEventEntry(Device_Basic* pDevice, json_object* pDeviceObject)
{
    json_object* pTriggers = SceneJson::Member(m_pJson, "triggers");
    json_object_object_foreach(pDeviceObject, sKey, pEvent)
    {
        if (strncmp(sKey, "event_", 6) == 0 && json_object_is_type(pEvent, json_type_object) &&
            !SceneJson::Member(pEvent, "AutoGen"))
            ConvertEventEntry(pDevice, pDeviceObject, pEvent, sKey, pTriggers);
    }
}

void Scene::ConvertEventEntry(Device_Basic* pDevice, json_object* pDeviceObject, json_object* pEvent,
                              const char* sName, json_object* pTriggers)
{
    const char* pFirst = strchr(sName, '_');
    const char* pSecond = pFirst ? strchr(pFirst + 1, '_') : nullptr;
    if (!pSecond || !json_object_is_type(pTriggers, json_type_array) || !pDevice->m_pJson_EventList)
        return;
    int iTemplate = 0;
    if (!SceneJson::NumberAfter(std::string(pFirst + 1, pSecond).c_str(), "", iTemplate) || iTemplate == 0)
        return;
    json_object* pTrigger = json_object_new_object();
    json_object_array_add(pTriggers, pTrigger);
    json_object_object_add(pTrigger, "device", json_object_new_int(pDevice->m_iDevice_Num));
    json_object_object_add(pTrigger, "template", json_object_new_int(iTemplate));
    json_object* pArguments = nullptr;
    json_object_object_foreach(pEvent, sKey, pValue)
    {
        if (!json_object_is_type(pValue, json_type_string) && !json_object_is_type(pValue, json_type_int))
            continue;
        if (strncmp(sKey, "argument_", 9) == 0)
        {
            int iId = 0;
            if (!SceneJson::NumberAfter(sKey, "argument_", iId))
                continue;
            if (!pArguments)
            {
                pArguments = json_object_new_array();
                json_object_object_add(pTrigger, "arguments", pArguments);
            }
            json_object* p = json_object_new_object();
            json_object_object_add(p, "id", json_object_new_int(iId));
            json_object_object_add(p, "value", json_object_new_string(TextOf(pValue).c_str()));
            json_object_array_add(pArguments, p);
        }
        else if (strcmp(sKey, "Enabled") == 0)
            json_object_object_add(pTrigger, "enabled", json_object_new_int(json_object_get_int(pValue)));
        else if (strcmp(sKey, "Users") == 0)
            json_object_object_add(pTrigger, "users", json_object_new_int(json_object_get_int(pValue)));
        else if (json_object_is_type(pValue, json_type_int))
            json_object_object_add(pTrigger, sKey, json_object_new_int64(json_object_get_int64(pValue)));
        else
            json_object_object_add(pTrigger, sKey, json_object_new_string(TextOf(pValue).c_str()));
    }
}

void Scene::ConvertTimer(json_object* pTimer)
{
    json_object* pTimers = EnsureArrayMember(m_pJson, "timers");
    if (!pTimers || !json_object_is_type(pTimer, json_type_object))
        return;
    static const char* const kMembers[][2] = {{"name", "name"},           {"Type", "type"},
                                              {"Enabled", "enabled"},     {"DaysOfWeek", "days_of_week"},
                                              {"DaysOfMonth", "days_of_month"}, {"Time", "time"},
                                              {"AbsoluteTime", "abstime"}, {"Interval", "interval"}};
    json_object_object_foreach(pTimer, sKey, pOld)
    {
        int iId = 0;
        if (!SceneJson::NumberAfter(sKey, "PK_Timer_", iId))
            continue;
        json_object* pNew = json_object_new_object();
        json_object_object_add(pNew, "id", json_object_new_int(iId));
        for (const auto& member : kMembers)
        {
            json_object* p = SceneJson::Member(pOld, member[0]);
            if (p)
                json_object_object_add(pNew, member[1], json_object_new_string(TextOf(p).c_str()));
        }
        json_object_array_add(pTimers, pNew);
    }
}
}  // namespace HX
