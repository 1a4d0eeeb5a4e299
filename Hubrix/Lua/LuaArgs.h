// How the hubl functions read their arguments off the Lua stack: one set of readers for the main
// functions and the sub-tables, so that both judge a text, a number and a flag the same way.
#ifndef HUBRIX_LUA_LUAARGS_H
#define HUBRIX_LUA_LUAARGS_H

#include <lua.hpp>

#include <optional>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "LoggerWrapper.h"

namespace HX
{
namespace LuaArgs
{
using OptText = std::optional<std::string>;

// True for a string or a number (which Lua writes as text).
inline bool IsText(lua_State* L, int iIndex)
{
    const int t = lua_type(L, iIndex);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// The argument as text: strings and numbers (a number as Lua writes it), with their bytes;
// anything else, and an argument beyond the count, is missing.
inline OptText Text(lua_State* L, int iIndex)
{
    if (iIndex > lua_gettop(L) || !IsText(L, iIndex))
        return std::nullopt;
    size_t iLength = 0;
    const char* s = lua_tolstring(L, iIndex, &iLength);
    return std::string(s, iLength);
}

inline const char* CStr(const OptText& s)
{
    return s ? s->c_str() : nullptr;
}

// The argument as a number truncated to an int (0 when it is no number); values beyond the int
// range are clamped.
inline int Int(lua_State* L, int iIndex)
{
    const lua_Number f = lua_tonumber(L, iIndex);
    if (!(f > -2147483648.0))
        return f != f ? 0 : -2147483647 - 1;
    if (f >= 2147483647.0)
        return 2147483647;
    return int(f);
}

// Only the boolean true counts as true.
inline bool IsTrue(lua_State* L, int iIndex)
{
    return iIndex <= lua_gettop(L) && lua_type(L, iIndex) == LUA_TBOOLEAN && lua_toboolean(L, iIndex);
}

inline int DeviceNum(Device_Hubrix* pDevice)
{
    return pDevice && pDevice->m_pDevice_Basic ? pDevice->m_pDevice_Basic->m_iDevice_Num : 0;
}
}  // namespace LuaArgs
}  // namespace HX

#endif
