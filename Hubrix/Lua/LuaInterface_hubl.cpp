// The main functions of the hubl module: messages, engine control, timers, actions, variables,
// attributes, devices, watches, request handlers and modules.
#include "Lua/LuaInterface_hubl.h"

#include "NotBuilt.h"

namespace HX
{
namespace
{
int hubl_log(lua_State* L)
{
    HX_NOT_BUILT("hubl_log");
    return 0;
}

int hubl_task(lua_State* L)
{
    HX_NOT_BUILT("hubl_task");
    return 0;
}

int hubl_reload(lua_State* L)
{
    HX_NOT_BUILT("hubl_reload");
    return 0;
}

int hubl_sleep(lua_State* L)
{
    HX_NOT_BUILT("hubl_sleep");
    return 0;
}

int hubl_is_night(lua_State* L)
{
    HX_NOT_BUILT("hubl_is_night");
    return 0;
}

int hubl_sunrise(lua_State* L)
{
    HX_NOT_BUILT("hubl_sunrise");
    return 0;
}

int hubl_sunset(lua_State* L)
{
    HX_NOT_BUILT("hubl_sunset");
    return 0;
}

int hubl_call_delay(lua_State* L)
{
    HX_NOT_BUILT("hubl_call_delay");
    return 0;
}

int hubl_call_timer(lua_State* L)
{
    HX_NOT_BUILT("hubl_call_timer");
    return 0;
}

int hubl_call_action(lua_State* L)
{
    HX_NOT_BUILT("hubl_call_action");
    return 0;
}

int hubl_variable_set(lua_State* L)
{
    HX_NOT_BUILT("hubl_variable_set");
    return 0;
}

int hubl_variable_get(lua_State* L)
{
    HX_NOT_BUILT("hubl_variable_get");
    return 0;
}

int hubl_attr_set(lua_State* L)
{
    HX_NOT_BUILT("hubl_attr_set");
    return 0;
}

int hubl_attr_get(lua_State* L)
{
    HX_NOT_BUILT("hubl_attr_get");
    return 0;
}

int hubl_ip_set(lua_State* L)
{
    HX_NOT_BUILT("hubl_ip_set");
    return 0;
}

int hubl_mac_set(lua_State* L)
{
    HX_NOT_BUILT("hubl_mac_set");
    return 0;
}

int hubl_create_device(lua_State* L)
{
    HX_NOT_BUILT("hubl_create_device");
    return 0;
}

int hubl_device_message(lua_State* L)
{
    HX_NOT_BUILT("hubl_device_message");
    return 0;
}

int hubl_set_failure(lua_State* L)
{
    HX_NOT_BUILT("hubl_set_failure");
    return 0;
}

int hubl_is_ready(lua_State* L)
{
    HX_NOT_BUILT("hubl_is_ready");
    return 0;
}

int hubl_device_supports_service(lua_State* L)
{
    HX_NOT_BUILT("hubl_device_supports_service");
    return 0;
}

int hubl_devices_by_service(lua_State* L)
{
    HX_NOT_BUILT("hubl_devices_by_service");
    return 0;
}

int hubl_variable_watch(lua_State* L)
{
    HX_NOT_BUILT("hubl_variable_watch");
    return 0;
}

int hubl_job_watch(lua_State* L)
{
    HX_NOT_BUILT("hubl_job_watch");
    return 0;
}

int hubl_register_handler(lua_State* L)
{
    HX_NOT_BUILT("hubl_register_handler");
    return 0;
}

int hubl_require(lua_State* L)
{
    HX_NOT_BUILT("hubl_require");
    return 0;
}

}  // namespace

const luaL_Reg g_hubl_Functions[] = {
    {"log", hubl_log},
    {"task", hubl_task},
    {"reload", hubl_reload},
    {"sleep", hubl_sleep},
    {"is_night", hubl_is_night},
    {"sunrise", hubl_sunrise},
    {"sunset", hubl_sunset},
    {"call_delay", hubl_call_delay},
    {"call_timer", hubl_call_timer},
    {"call_action", hubl_call_action},
    {"variable_set", hubl_variable_set},
    {"variable_get", hubl_variable_get},
    {"attr_set", hubl_attr_set},
    {"attr_get", hubl_attr_get},
    {"ip_set", hubl_ip_set},
    {"mac_set", hubl_mac_set},
    {"create_device", hubl_create_device},
    {"device_message", hubl_device_message},
    {"set_failure", hubl_set_failure},
    {"is_ready", hubl_is_ready},
    {"device_supports_service", hubl_device_supports_service},
    {"devices_by_service", hubl_devices_by_service},
    {"variable_watch", hubl_variable_watch},
    {"job_watch", hubl_job_watch},
    {"register_handler", hubl_register_handler},
    {"require", hubl_require},
    {nullptr, nullptr}};
}  // namespace HX
