// Rooms and sections: their lists, find-or-create of a room, and the sort for the short data.
//
// The room list's slots hold the room number as key, its name, and its section number both as the
// extra and in the pointer column (a room always has a section, so the slot is never empty). The
// section list's slots hold the section's object of the document.
#include <errno.h>
#include <json-c/json.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include "Devices/Device_Basic.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
const int kNum_Reserved = 1000000;  // numbers from here on never move the next number

using SceneJson::IntOf;

void* SectionAsPointer(int iSection)
{
    return reinterpret_cast<void*>(intptr_t(iSection));
}

// The text read as a decimal int (as atoi would, but saturated instead of overflowing).
int TextToInt(const char* s)
{
    errno = 0;
    long n = strtol(s, nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return int(n);
}

// Stable insertion sort of the slots below the count; bGreater(a, b) tells whether slot a's entry
// sorts after slot b's. Pointer, key, extra and name move together.
void SortSlots(hxc& list, const std::function<bool(int, int)>& bGreater)
{
    for (int i = 1; i < list.m_iCount; ++i)
    {
        for (int j = i; j > 0 && bGreater(j - 1, j); --j)
        {
            std::swap(list.m_pPointers[j], list.m_pPointers[j - 1]);
            std::swap(list.m_piKeys[j], list.m_piKeys[j - 1]);
            std::swap(list.m_piExtras[j], list.m_piExtras[j - 1]);
            std::swap(list.m_pszNames[j], list.m_pszNames[j - 1]);
        }
    }
}

void SortByName(hxc& list)
{
    SortSlots(list, [&list](int a, int b) {
        return strcmp(list.m_pszNames[a] ? list.m_pszNames[a] : "", list.m_pszNames[b] ? list.m_pszNames[b] : "") > 0;
    });
}
}  // namespace

void UserData::ParseSections(json_object* pArray)
{
    if (!pArray || !json_object_is_type(pArray, json_type_array))
        return;
    for (size_t i = 0; i < json_object_array_length(pArray); ++i)
    {
        json_object* pSection = json_object_array_get_idx(pArray, i);
        json_object* pId = nullptr;
        if (!pSection || !json_object_is_type(pSection, json_type_object) ||
            !json_object_object_get_ex(pSection, "id", &pId) || !pId)
            continue;
        const int iSection = IntOf(pId);
        if (iSection >= m_iPK_Section_Next && iSection < kNum_Reserved)
            m_iPK_Section_Next = iSection + 1;
        json_object* pName = nullptr;
        const char* sName = json_object_object_get_ex(pSection, "name", &pName) && pName ? json_object_get_string(pName)
                                                                                        : nullptr;
        m_hxc_Section.Assign(pSection, iSection, sName, false, 0);
        HX::LoggerWrapper::GetInstance()->Write(10, "UserData::ParseSections %d", iSection);
    }
}

void UserData::ParseRooms(json_object* pArray)
{
    if (!pArray || !json_object_is_type(pArray, json_type_array))
        return;
    for (size_t i = 0; i < json_object_array_length(pArray); ++i)
    {
        json_object* pRoom = json_object_array_get_idx(pArray, i);
        if (!pRoom)
        {
            // A deleted room's place, as older documents kept it: nothing reads rooms by position.
            json_object_array_del_idx(pArray, i--, 1);
            continue;
        }
        json_object* pId = nullptr;
        if (!pRoom || !json_object_is_type(pRoom, json_type_object) || !json_object_object_get_ex(pRoom, "id", &pId) ||
            !pId)
            continue;
        json_object* pSection = nullptr;
        int iSection = json_object_object_get_ex(pRoom, "section", &pSection) && pSection ? IntOf(pSection) : 0;
        if (iSection == 0)
        {
            iSection = 1;
            json_object_object_add(pRoom, "section", json_object_new_int(1));
        }
        const int iRoom = IntOf(pId);
        if (iRoom >= m_iPK_Room_Next && iRoom < kNum_Reserved)
            m_iPK_Room_Next = iRoom + 1;
        json_object* pName = nullptr;
        const char* sName =
            json_object_object_get_ex(pRoom, "name", &pName) && pName ? json_object_get_string(pName) : nullptr;
        m_hxc_Room.Assign(SectionAsPointer(iSection), iRoom, sName, false, iSection);
        // The room's inventory record: number, name.
        if (!m_sSignature_Rooms.empty())
            m_sSignature_Rooms += ",";
        m_sSignature_Rooms += std::to_string(iRoom) + "," + (sName ? sName : "");
        HX::LoggerWrapper::GetInstance()->Write(9, "UserData::ParseRooms %d %s", iRoom, sName ? sName : "");
    }
}

int UserData::FetchOrCreateRoom(const char* sRoom, const char* sSection, bool bCreate)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!sRoom)
        return 0;
    const int iNumber = TextToInt(sRoom);
    const bool bIsNumber = iNumber != 0 && std::to_string(iNumber) == sRoom;
    if (bIsNumber)
    {
        if (m_hxc_Room.GetInt(iNumber))
            return iNumber;
    }
    else
    {
        if (strcmp(sRoom, "0") == 0)
            return 0;
        int iSlot = -1;
        if (m_hxc_Room.GetString(sRoom, &iSlot))
            return m_hxc_Room.m_piKeys[iSlot];
    }

    json_object* pRooms = nullptr;
    json_object* pShortRooms = nullptr;
    if (!bCreate || !m_pJson_Root || !json_object_object_get_ex(m_pJson_Root, "rooms", &pRooms) ||
        !json_object_is_type(pRooms, json_type_array) || !m_pJson_Short ||
        !json_object_object_get_ex(m_pJson_Short, "rooms", &pShortRooms) ||
        !json_object_is_type(pShortRooms, json_type_array))
        return 0;
    // A room's name is a name: every way that creates a room by name keeps the same rule.
    if (AdmitName("UserData::FetchOrCreateRoom", sRoom))
        return 0;

    int iSection = sSection ? TextToInt(sSection) : 0;
    if (!m_hxc_Section.GetInt(iSection))
    {
        // No such section: the first one of the list; with no section at all, section 1, as the
        // loader gives a room stored without one.
        iSection = 1;
        for (int i = 0; i < m_hxc_Section.m_iCount; ++i)
        {
            if (m_hxc_Section.m_pPointers[i])
            {
                iSection = m_hxc_Section.m_piKeys[i];
                break;
            }
        }
    }
    const int iRoom = m_iPK_Room_Next++;
    for (json_object* pArray : {pRooms, pShortRooms})
    {
        json_object* pRoom = json_object_new_object();
        json_object_object_add(pRoom, "id", json_object_new_int(iRoom));
        json_object_object_add(pRoom, "name", json_object_new_string(sRoom));
        json_object_object_add(pRoom, "section", json_object_new_int(iSection));
        json_object_array_add(pArray, pRoom);
    }
    m_hxc_Room.Assign(SectionAsPointer(iSection), iRoom, sRoom, false, iSection);
    DataIsDirty("New room", true);
    return iRoom;
}

void UserData::SortSectionsRoomsDevices()
{
    SortByName(m_hxc_Section);
    SortByName(m_hxc_Room);
    SortSlots(m_hxc_Device_Basic, [this](int a, int b) {
        Device_Basic* pA = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[a]);
        Device_Basic* pB = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[b]);
        return pA && pB && pA->GreaterThan(pB);
    });
    SortSlots(m_hxc_Scene, [this](int a, int b) {
        Scene* pA = static_cast<Scene*>(m_hxc_Scene.m_pPointers[a]);
        Scene* pB = static_cast<Scene*>(m_hxc_Scene.m_pPointers[b]);
        return pA && pB && pA->m_sName > pB->m_sName;
    });
}
}  // namespace HX
