// Small helpers shared by the uploads to the maker's servers (the server sync and energy
// metering): the documents they build and the multipart post of a "json" field with a session.
#ifndef HUBRIX_USERDATA_CLOUDUPLOAD_H
#define HUBRIX_USERDATA_CLOUDUPLOAD_H

#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "Engine/JsonPtr.h"
#include "FileUtils.h"
#include "UserData/UserData.h"

namespace HX
{
namespace CloudUpload
{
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

// The decimal number at the start of s (blanks skipped) as an unsigned 64-bit number; 0 when s
// does not start with a digit.
inline uint64_t U64(const char* s)
{
    if (!s)
        return 0;
    while (*s == ' ')
        ++s;
    return *s >= '0' && *s <= '9' ? strtoull(s, nullptr, 10) : 0;
}

// Posts sBody as the multipart field "json" with the session (20 s time-out). The answer's text
// (empty when none) goes to psAnswer when given; returns the HTTP status, or the fetch's error.
// bOk tells whether an answer came (a 2xx status).
inline int PostJson(const std::string& sUrl, const std::string& sBody, const std::string& sSession, bool& bOk,
                    std::string* psAnswer = nullptr)
{
    FileUtils::structPostVariables field;
    field.m_pName = "json";
    field.m_pValue = sBody.c_str();
    unsigned int iSize = 0;
    int iStatus = 0;
    char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true, "", "", 20, 0, &iStatus, &field, 1, sSession);
    bOk = pAnswer != nullptr;
    if (psAnswer)
        psAnswer->assign(pAnswer ? pAnswer : "", pAnswer ? iSize : 0);
    free(pAnswer);
    return iStatus;
}
}  // namespace CloudUpload
}  // namespace HX

#endif
