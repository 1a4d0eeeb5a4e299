// Numbering of sections, rooms, devices and scenes, and the inventory check.
//
// Numbers are handed out by the user data's counters, but clients also add objects with numbers
// of their own through a merge. The renumbering pass makes every number unique again and rewrites
// what refers to a renumbered object. It works on the document only; the objects built from it
// keep their numbers until the engine restarts, which the merge's caller asks for.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
using SceneJson::IntOf;

// Replaces the member by an integer (deleted and added again, so it ends the object).
void SetInt(json_object* pObject, const char* sKey, int iValue)
{
    json_object_object_del(pObject, sKey);
    json_object_object_add(pObject, sKey, json_object_new_int(iValue));
}

// Renumbers one element by the rule: an "id" of 0, one not below the counter, or one an earlier
// element of this pass already had, becomes the counter's value, which then moves on. Returns the
// element's number after the pass, or -1 for an element without "id" (or a null).
int Renumber(json_object* pElement, int32_t& iNext, std::map<int, int>& mapRenumber, std::set<int>& setSeen,
             const char* sFormat)
{
    json_object* pId = SceneJson::Member(pElement, "id");
    if (!json_object_is_type(pElement, json_type_object) || !pId)
        return -1;
    int iId = IntOf(pId);
    if (iId == 0 || iId >= iNext || setSeen.count(iId))
    {
        const int iNew = iNext++;
        // 0 is "none" wherever a parent, room or section is named: no reference to remap.
        if (iId != 0)
            mapRenumber[iId] = iNew;
        HX::LoggerWrapper::GetInstance()->Write(10, sFormat, iId, iNew);
        SetInt(pElement, "id", iNew);
        iId = iNew;
    }
    setSeen.insert(iId);
    return iId;
}

// The member read as a number, rewritten through the map when the map holds it; the format's
// numbers are the element's, the old and the new one.
int Remap(json_object* pElement, const char* sKey, const std::map<int, int>& mapRenumber, int iElement,
          const char* sFormat)
{
    const int iOld = IntOf(SceneJson::Member(pElement, sKey));
    auto it = mapRenumber.find(iOld);
    if (it == mapRenumber.end())
        return iOld;
    HX::LoggerWrapper::GetInstance()->Write(10, sFormat, iElement, iOld, it->second);
    SetInt(pElement, sKey, it->second);
    return it->second;
}
}  // namespace

void UserData::FixupPrimaryKeyNumbers()
{
    if (g_bRunningOnBatteries)
        return;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Root)
        return;

    if (json_object* pSections = SceneJson::ArrayMember(m_pJson_Root, "sections"))
    {
        std::set<int> setSeen;
        for (size_t i = 0; i < json_object_array_length(pSections); ++i)
            Renumber(json_object_array_get_idx(pSections, i), m_iPK_Section_Next, m_mapRenumber_Sections, setSeen,
                     "UserData::FixupPrimaryKeyNumbers section %d=%d");
    }

    std::set<int> setRooms;  // the rooms present after the pass
    if (json_object* pRooms = SceneJson::ArrayMember(m_pJson_Root, "rooms"))
    {
        for (size_t i = 0; i < json_object_array_length(pRooms); ++i)
        {
            json_object* pRoom = json_object_array_get_idx(pRooms, i);
            const int iRoom = Renumber(pRoom, m_iPK_Room_Next, m_mapRenumber_Rooms, setRooms,
                                       "UserData::FixupPrimaryKeyNumbers Room %d=%d");
            if (iRoom >= 0 && SceneJson::Member(pRoom, "section"))
                Remap(pRoom, "section", m_mapRenumber_Sections, iRoom, "UserData::FixupPrimaryKeyNumbers Room %d section %d=%d");
        }
    }

    if (json_object* pDevices = SceneJson::ArrayMember(m_pJson_Root, "devices"))
    {
        std::set<int> setSeen;
        std::map<int, int> mapDeviceRoom;  // device number -> its room after the pass
        for (size_t i = 0; i < json_object_array_length(pDevices); ++i)
        {
            json_object* pDevice = json_object_array_get_idx(pDevices, i);
            const int iDevice = Renumber(pDevice, m_iDevice_Num_Next, m_mapRenumber_Devices, setSeen,
                                         "UserData::FixupPrimaryKeyNumbers Device %d=%d");
            if (iDevice < 0)
                continue;
            if (SceneJson::Member(pDevice, "room"))
                mapDeviceRoom[iDevice] = Remap(pDevice, "room", m_mapRenumber_Rooms, iDevice,
                                               "UserData::FixupPrimaryKeyNumbers Device %d room %d=%d");
            json_object* pStates = SceneJson::Member(pDevice, "states");
            if (json_object_is_type(pStates, json_type_array))
            {
                for (size_t s = 0; s < json_object_array_length(pStates); ++s)
                {
                    json_object* pState = json_object_array_get_idx(pStates, s);
                    if (json_object_is_type(pState, json_type_object))
                        SetInt(pState, "id", int(s));
                }
            }
        }
        for (size_t i = 0; i < json_object_array_length(pDevices); ++i)
        {
            json_object* pDevice = json_object_array_get_idx(pDevices, i);
            json_object* pId = SceneJson::Member(pDevice, "id");
            if (!json_object_is_type(pDevice, json_type_object) || !pId)
                continue;
            const int iDevice = IntOf(pId);
            int iParent = IntOf(SceneJson::Member(pDevice, "id_parent"));
            if (SceneJson::Member(pDevice, "id_parent"))
                iParent = Remap(pDevice, "id_parent", m_mapRenumber_Devices, iDevice,
                                "UserData::FixupPrimaryKeyNumbers Device %d device %d=%d");
            if (IntOf(SceneJson::Member(pDevice, "embedded")) != 1 || iParent == 0)
                continue;
            auto itRoom = mapDeviceRoom.find(iParent);
            if (itRoom == mapDeviceRoom.end() || itRoom->second == 0)
                continue;
            // An embedded child lives in its parent's room unless the parent says otherwise.
            Device_Basic* pParent = m_hxc_Device_Basic_Find(iParent);
            const char* sSameRoom = pParent ? pParent->GetVariable(kHaDevice, "ChildrenSameRoom", false) : nullptr;
            if (!(pParent && sSameRoom && sSameRoom[0] == '0'))
                SetInt(pDevice, "room", itRoom->second);
        }
    }

    SetInt(m_pJson_Root, "UnassignedDevices", 0);
    SetInt(m_pJson_Root, "AutomationDevices", 0);

    if (json_object* pScenes = SceneJson::ArrayMember(m_pJson_Root, "scenes"))
    {
        std::set<int> setSeen;
        for (size_t i = 0; i < json_object_array_length(pScenes); ++i)
        {
            json_object* pScene = json_object_array_get_idx(pScenes, i);
            const int iScene = Renumber(pScene, m_iScene_Num_Next, m_mapRenumber_Scenes, setSeen,
                                        "UserData::FixupPrimaryKeyNumbers Scene %d=%d");
            if (iScene < 0 || !SceneJson::Member(pScene, "room"))
                continue;
            const int iRoom = IntOf(SceneJson::Member(pScene, "room"));
            if (m_mapRenumber_Rooms.count(iRoom))
                Remap(pScene, "room", m_mapRenumber_Rooms, iScene, "UserData::FixupPrimaryKeyNumbers scene %d room %d=%d");
            else if (iRoom != 0 && !setRooms.count(iRoom))
            {
                HX::LoggerWrapper::GetInstance()->Write(10, "UserData::FixupPrimaryKeyNumbers scene %d room %d removed",
                                                        iScene, iRoom);
                SetInt(pScene, "room", 0);
            }
        }
    }
}

void UserData::CheckDeviceSync()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    // A missing tag of the rooms or scenes stands for an inventory that had none.
    auto Equal = [this](const char* sTag, const std::string& sText) {
        const char* s = GetTag(sTag);
        return sText == (s ? s : "");
    };
    const char* sDevices = GetTag("device_sync");
    if (sDevices && m_sSignature_Devices == sDevices && Equal("scene_sync", m_sSignature_Scenes) &&
        Equal("room_sync", m_sSignature_Rooms))
        return;
    HX::LoggerWrapper::GetInstance()->Write(35, "UserData::CheckDeviceSync");
    PostResync(30, false);
}

void UserData::ResyncDevices(int iSeconds)
{
    SetTag("device_sync", "", false);
    PostResync(iSeconds, false);
}

void UserData::PostResync(long lWhen, bool bAbsolute)
{
    AlarmManager* pManager = GetAlarmManager();
    // A relative alarm's m_tTime is its due second on the wall clock as of posting.
    const long tDue = bAbsolute ? lWhen : long(KolderClock::Now()) + (lWhen < 0 ? 0 : lWhen);
    auto Mine = [this](const AlarmInfo& info) {
        return info.m_pAlarmEvent == this && info.m_iType == ALARM_RESYNC_DEVICES;
    };
    KolderLock lock(&pManager->m_AlarmMutex, __FILE__, __LINE__);
    for (const AlarmInfo& info : pManager->m_listAlarmInfo)
        if (Mine(info) && long(info.m_tTime) <= tDue)
            return;
    pManager->CancelAlarmsIf(Mine);
    if (bAbsolute)
        pManager->AddAbsoluteAlarm(lWhen, this, ALARM_RESYNC_DEVICES, nullptr, false, false);
    else
        pManager->AddRelativeAlarm(lWhen, this, ALARM_RESYNC_DEVICES, nullptr, false, false);
}
}  // namespace HX
