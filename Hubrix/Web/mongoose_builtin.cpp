// The built-in handlers for requests that no registered handler takes (files, listings, CGI, SSI,
// PUT and DELETE) and the administration page.
#include "NotBuilt.h"
#include "mongoose_internal.h"

void handle_builtin_request(mg_connection* conn, const char* path)
{
    HX_NOT_BUILT("mongoose built-in handlers");
}

void admin_page(mg_connection* conn, const mg_request_info* ri, void* user_data)
{
    HX_NOT_BUILT("mongoose administration page");
}
