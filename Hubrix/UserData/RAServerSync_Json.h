// Small helpers that the server sync's sources share for the documents they build.
#ifndef HUBRIX_USERDATA_RASERVERSYNC_JSON_H
#define HUBRIX_USERDATA_RASERVERSYNC_JSON_H

#include <json-c/json.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "UserData/UserData.h"

namespace HX
{
namespace ServerSyncJson
{
struct JsonPut
{
    void operator()(json_object* p) const { json_object_put(p); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

inline void AddText(json_object* pObject, const char* sKey, const std::string& sValue)
{
    json_object_object_add(pObject, sKey, json_object_new_string(sValue.c_str()));
}

inline void AddInt(json_object* pObject, const char* sKey, int64_t iValue)
{
    json_object_object_add(pObject, sKey, json_object_new_int64(iValue));
}

// The room's name, or null when the user data has no such room. The caller holds "Variable".
inline const char* RoomName(UserData* pUserData, int iRoom)
{
    int iSlot = -1;
    pUserData->m_hxc_Room.GetInt(iRoom, &iSlot);
    return iSlot >= 0 ? pUserData->m_hxc_Room.m_pszNames[iSlot] : nullptr;
}
}  // namespace ServerSyncJson
}  // namespace HX

#endif
