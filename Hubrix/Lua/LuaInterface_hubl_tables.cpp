// The sub-tables of the hubl module: ir, chdev, io, job, xj and inet.
#include "Lua/LuaInterface_hubl.h"

#include "NotBuilt.h"

namespace HX
{
namespace
{
int hubl_ir_pronto_to_gc100(lua_State* L)
{
    HX_NOT_BUILT("hubl.ir.pronto_to_gc100");
    return 0;
}

int hubl_chdev_start(lua_State* L)
{
    HX_NOT_BUILT("hubl.chdev.start");
    return 0;
}

int hubl_chdev_append(lua_State* L)
{
    HX_NOT_BUILT("hubl.chdev.append");
    return 0;
}

int hubl_chdev_sync(lua_State* L)
{
    HX_NOT_BUILT("hubl.chdev.sync");
    return 0;
}

int hubl_io_open(lua_State* L)
{
    HX_NOT_BUILT("hubl.io.open");
    return 0;
}

int hubl_io_intercept(lua_State* L)
{
    HX_NOT_BUILT("hubl.io.intercept");
    return 0;
}

int hubl_io_write(lua_State* L)
{
    HX_NOT_BUILT("hubl.io.write");
    return 0;
}

int hubl_io_read(lua_State* L)
{
    HX_NOT_BUILT("hubl.io.read");
    return 0;
}

int hubl_io_is_connected(lua_State* L)
{
    HX_NOT_BUILT("hubl.io.is_connected");
    return 0;
}

int hubl_job_set(lua_State* L)
{
    HX_NOT_BUILT("hubl.job.set");
    return 0;
}

int hubl_job_setting(lua_State* L)
{
    HX_NOT_BUILT("hubl.job.setting");
    return 0;
}

int hubl_job_status(lua_State* L)
{
    HX_NOT_BUILT("hubl.job.status");
    return 0;
}

int hubl_xj_xml_node_text(lua_State* L)
{
    HX_NOT_BUILT("hubl.xj.xml_node_text");
    return 0;
}

int hubl_inet_wget(lua_State* L)
{
    HX_NOT_BUILT("hubl.inet.wget");
    return 0;
}

const luaL_Reg g_hubl_ir[] = {
    {"pronto_to_gc100", hubl_ir_pronto_to_gc100},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_chdev[] = {
    {"start", hubl_chdev_start},
    {"append", hubl_chdev_append},
    {"sync", hubl_chdev_sync},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_io[] = {
    {"open", hubl_io_open},
    {"intercept", hubl_io_intercept},
    {"write", hubl_io_write},
    {"read", hubl_io_read},
    {"is_connected", hubl_io_is_connected},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_job[] = {
    {"set", hubl_job_set},
    {"setting", hubl_job_setting},
    {"status", hubl_job_status},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_xj[] = {
    {"xml_node_text", hubl_xj_xml_node_text},
    {nullptr, nullptr}};

const luaL_Reg g_hubl_inet[] = {
    {"wget", hubl_inet_wget},
    {nullptr, nullptr}};

}  // namespace

const HublSubTable g_hubl_SubTables[] = {
    {"ir", g_hubl_ir},
    {"chdev", g_hubl_chdev},
    {"io", g_hubl_io},
    {"job", g_hubl_job},
    {"xj", g_hubl_xj},
    {"inet", g_hubl_inet},
    {nullptr, nullptr}};
}  // namespace HX
