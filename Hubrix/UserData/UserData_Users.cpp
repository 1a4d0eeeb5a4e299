// Users and their settings, geofences and presence, the house mode with its hidden scenes, and
// the Z-Wave heal marker.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "Devices/Device_Basic.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "ZellConfig.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char kUsersFile[] = "/etc/vesk/users.conf";

using HX::SceneJson::Member;

// The array member sKey of the document, replaced by an empty array when it is missing or of
// another type.
json_object* ArrayMemberOrNew(json_object* pRoot, const char* sKey)
{
    json_object* pArray = Member(pRoot, sKey);
    if (json_object_is_type(pArray, json_type_array))
        return pArray;
    pArray = json_object_new_array();
    json_object_object_add(pRoot, sKey, pArray);
    return pArray;
}
}  // namespace

void UserData::ParseUsers(json_object* pRoot)
{
    if (!json_object_is_type(pRoot, json_type_object))
        return;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    auto* pLog = LoggerWrapper::GetInstance();
    ZellConfig conf(kUsersFile);
    json_object* pUsers = json_object_new_array();
    json_object_object_add(pRoot, "users", pUsers);
    m_sUserIds.clear();

    std::set<int> setKnown;
    for (const auto& [sName, sValue] : conf.Parameters())
    {
        json_object* pUser = json_object_new_object();
        json_object_array_add(pUsers, pUser);
        const size_t iBar = sValue.find('|');
        if (iBar == std::string::npos || iBar + 1 == sValue.size())
            continue;
        const int iLevel = atoi(sValue.c_str());
        const int iUser = atoi(sValue.c_str() + iBar + 1);
        const size_t iBar2 = sValue.find('|', iBar + 1);
        const int iGuest = iBar2 == std::string::npos ? 0 : atoi(sValue.c_str() + iBar2 + 1);
        pLog->Write(10, "UserData::ParseUsers %s=%s", sName.c_str(), sValue.c_str());
        if (iUser == 0)
            continue;
        setKnown.insert(iUser);
        if (!m_sUserIds.empty())
            m_sUserIds += ",";
        m_sUserIds += std::to_string(iUser);
        json_object_object_add(pUser, "id", json_object_new_int(iUser));
        json_object_object_add(pUser, "Name", json_object_new_string(sName.c_str()));
        json_object_object_add(pUser, "Level", json_object_new_int(iLevel));
        json_object_object_add(pUser, "IsGuest", json_object_new_int(iGuest));
    }

    json_object* pSettings = Member(pRoot, "users_settings");
    if (!json_object_is_type(pSettings, json_type_array))
        return;
    // Removing an element moves the next one into its index, which is examined in its turn.
    size_t i = 0;
    while (i < json_object_array_length(pSettings))
    {
        json_object* pId = Member(json_object_array_get_idx(pSettings, i), "id");
        const int iUser = pId ? json_object_get_int(pId) : -1;
        if (setKnown.count(iUser))
        {
            ++i;
            continue;
        }
        pLog->Write(2, "UserData::ParseUsers removing settings for %d", iUser);
        json_object_array_del_idx(pSettings, i, 1);
    }
}

json_object* UserData::GetUser(int iUser)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Root)
        return nullptr;
    json_object* pSettings = ArrayMemberOrNew(m_pJson_Root, "users_settings");
    for (size_t i = 0; i < json_object_array_length(pSettings); ++i)
    {
        json_object* pUser = json_object_array_get_idx(pSettings, i);
        json_object* pId = Member(pUser, "id");
        if (pId && json_object_get_int(pId) == iUser)
            return pUser;
    }
    json_object* pUser = json_object_new_object();
    json_object_object_add(pUser, "id", json_object_new_int(iUser));
    json_object_array_add(pSettings, pUser);
    return pUser;
}

json_object* UserData::GetGeoFence(int iUser, int iGeoTag)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    auto* pLog = LoggerWrapper::GetInstance();
    json_object* pFences = Member(m_pJson_Root, "usergeofences");
    if (!json_object_is_type(pFences, json_type_array))
    {
        pLog->Write(35, "UserData::GetGeoFence NO geofence array user %d geofence %d geofence ptr %p", iUser, iGeoTag,
                    static_cast<void*>(pFences));
        return nullptr;
    }
    json_object* pFence = nullptr;
    for (size_t i = 0; i < json_object_array_length(pFences) && !pFence; ++i)
    {
        json_object* p = json_object_array_get_idx(pFences, i);
        json_object* pId = Member(p, "iduser");
        if (pId && json_object_get_int(pId) == iUser)
            pFence = p;
    }
    if (!pFence)
    {
        pLog->Write(35, "UserData::GetGeoFence NO geotag found in usergeofence array user %d geofence %d geotag ptr %p",
                    iUser, iGeoTag, static_cast<void*>(pFence));
        return nullptr;
    }
    json_object* pTags = Member(pFence, "geotags");
    if (!json_object_is_type(pTags, json_type_array))
    {
        pLog->Write(35, "UserData::GetGeoFence NO geotags array user %d geofence %d geotag ptr %p", iUser, iGeoTag,
                    static_cast<void*>(pTags));
        return nullptr;
    }
    for (size_t i = 0; i < json_object_array_length(pTags); ++i)
    {
        json_object* pTag = json_object_array_get_idx(pTags, i);
        json_object* pId = Member(pTag, "id");
        if (pId && json_object_get_int(pId) == iGeoTag)
        {
            pLog->Write(35, "UserData::GetGeoFence geotag found user %d geofence %d geotag obj_tag ptr %p obj_id ptr %p",
                        iUser, iGeoTag, static_cast<void*>(pTag), static_cast<void*>(pId));
            return pTag;
        }
    }
    pLog->Write(35, "UserData::GetGeoFence NO geotag found for user %d geofence %d geotag ptr %p", iUser, iGeoTag,
                static_cast<void*>(pTags));
    return nullptr;
}

bool UserData::AllUsersHome(bool bHome)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    auto* pLog = LoggerWrapper::GetInstance();
    json_object* pSettings = Member(m_pJson_Root, "users_settings");
    if (!json_object_is_type(pSettings, json_type_array) || json_object_array_length(pSettings) == 0)
        return false;
    const int iCount = int(json_object_array_length(pSettings));
    pLog->Write(35, "UserData::AllUserHome userCount %d", iCount);
    const int iHome = bHome ? 1 : 0;
    for (int i = 0; i < iCount; ++i)
    {
        json_object* pUser = json_object_array_get_idx(pSettings, size_t(i));
        json_object* pId = Member(pUser, "id");
        const int iUser = pId ? json_object_get_int(pId) : -1;
        json_object* pIsHome = Member(pUser, "ishome");
        pLog->Write(35, "UserData::AllUserHome user %d ishome %d==%d", iUser, pIsHome ? json_object_get_int(pIsHome) : -1,
                    iHome);
        if (!pIsHome)
        {
            pLog->Write(1, "UserData::AllUserHome user %d doesn't have ishome", iUser);
            return false;
        }
        if (json_object_get_int(pIsHome) != iHome)
            return false;
    }
    return true;
}

void UserData::m_cHouseMode_set(uint8_t cMode)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    m_cHouseMode = cMode;
    SetTag("Mode", std::to_string(int(cMode)).c_str(), false);
    json_object_object_add(m_pJson_Short, "mode", json_object_new_int(cMode));
    DataIsDirty("HouseMode", true);
}

Scene* UserData::m_hxc_Scene_ByTemplate(int iTemplate, int* piPosition)
{
    for (int i = piPosition ? *piPosition : 0; i >= 0 && i < m_hxc_Scene.m_iCount; ++i)
    {
        auto* pScene = static_cast<Scene*>(m_hxc_Scene.m_pPointers[i]);
        if (pScene && pScene->m_iTemplate == iTemplate)
        {
            if (piPosition)
                *piPosition = i;
            return pScene;
        }
    }
    return nullptr;
}

Scene* UserData::FindSceneForHouseMode(int iHouseMode)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (Scene* pScene = m_hxc_Scene_ByTemplate(iHouseMode, nullptr))
        return pScene;
    if (!m_pJson_Root)
        return nullptr;
    if (!m_pJson_Scenes)
    {
        Device_Basic::HoldJson(m_pJson_Scenes, ArrayMemberOrNew(m_pJson_Root, "scenes"));
    }
    const int iScene_Num = m_iScene_Num_Next++;

    json_object* pArgument = json_object_new_object();
    json_object_object_add(pArgument, "name", json_object_new_string("Mode"));
    json_object_object_add(pArgument, "value", json_object_new_int(iHouseMode));
    json_object* pArguments = json_object_new_array();
    json_object_array_add(pArguments, pArgument);
    json_object* pAction = json_object_new_object();
    json_object_object_add(pAction, "device", json_object_new_string("0"));
    json_object_object_add(pAction, "service", json_object_new_string(kGateway));
    json_object_object_add(pAction, "action", json_object_new_string("SetHouseMode"));
    json_object_object_add(pAction, "arguments", pArguments);
    json_object* pActions = json_object_new_array();
    json_object_array_add(pActions, pAction);
    json_object* pGroup = json_object_new_object();
    json_object_object_add(pGroup, "actions", pActions);
    json_object* pGroups = json_object_new_array();
    json_object_array_add(pGroups, pGroup);

    json_object* pJson = json_object_new_object();
    json_object_object_add(pJson, "id", json_object_new_int(iScene_Num));
    json_object_object_add(pJson, "name", json_object_new_string(("house mode " + std::to_string(iHouseMode)).c_str()));
    json_object_object_add(pJson, "template", json_object_new_int(iHouseMode));
    json_object_object_add(pJson, "autogen", json_object_new_int(1));
    json_object_object_add(pJson, "invisible", json_object_new_int(1));
    json_object_object_add(pJson, "groups", pGroups);
    json_object_array_add(m_pJson_Scenes, pJson);

    auto* pScene = new Scene(m_pJobHandler, iScene_Num, pJson);
    m_hxc_Scene.Assign(pScene, iScene_Num, nullptr, false, 0);
    pScene->ParseScene(nullptr);
    DataIsDirty("scene hm", true);
    return pScene;
}

void UserData::m_iZWave_Heal_set(int iValue)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    m_bZWave_Heal = iValue != 0;
    SetTag("zwave_heal", std::to_string(iValue).c_str(), false);
    json_object_object_add(m_pJson_Short, "zwave_heal", json_object_new_int(iValue));
}
}  // namespace HX
