// The global scene and trigger code that the scene parse builds for the global Lua interface.
#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::m_sGlobalLua_ScenesEvents_Append(Scene* pScene, const char* sCode, bool bEncoded)
{
    HX_NOT_BUILT("JobHandler_Hubrix::m_sGlobalLua_ScenesEvents_Append");
}

void JobHandler_Hubrix::m_sGlobalLua_ScenesEvents_Append(Event* pEvent, const char* sCode, bool bEncoded)
{
    HX_NOT_BUILT("JobHandler_Hubrix::m_sGlobalLua_ScenesEvents_Append event");
}
}  // namespace HX
