#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
bool JobHandler_Hubrix::CreateLuaInterfaces()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CreateLuaInterfaces");
    return true;
}
}  // namespace HX
