// The host functions of the hubl module, as the Lua interface registers them.
//
// Each function finds its interface through GetLuaInterface, reads its arguments from the Lua
// stack and pushes its results; none raises a Lua error. The main functions are registered with
// luaL_openlib as the module "hubl"; each sub-table (ir, chdev, io, job, xj, inet, in that order)
// becomes a table of that name inside it.
#ifndef HUBRIX_LUA_LUAINTERFACE_HUBL_H
#define HUBRIX_LUA_LUAINTERFACE_HUBL_H

#include <lua.hpp>

namespace HX
{
// The main functions of hubl, ended by {nullptr, nullptr}.
extern const luaL_Reg g_hubl_Functions[];

// One sub-table of hubl: its name and its functions, ended by {nullptr, nullptr}.
struct HublSubTable
{
    const char* sName;
    const luaL_Reg* pFunctions;
};

// The sub-tables in the order they are created, ended by {nullptr, nullptr}.
extern const HublSubTable g_hubl_SubTables[];
}  // namespace HX

#endif
