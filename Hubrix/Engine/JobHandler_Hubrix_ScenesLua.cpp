// The global scene and trigger code that the scene parse builds for the global Lua interface.
#include <string>

#include "Engine/JobHandler_Hubrix.h"
#include "StringUtils.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"

namespace HX
{
namespace
{
// Appends one global function around the object's Lua (Base64 text when bEncoded). The scene and
// trigger code calls it by name in the global interface.
void AppendFunction(std::string& sGlobal, const std::string& sName, const char* sCode, bool bEncoded)
{
    sGlobal += "function " + sName + "()\n";
    sGlobal += bEncoded ? StringUtils::Base64Decode(sCode ? sCode : "") : std::string(sCode ? sCode : "");
    sGlobal += "\nend\n";
}
}  // namespace

void JobHandler_Hubrix::m_sGlobalLua_ScenesEvents_Append(Scene* pScene, const char* sCode, bool bEncoded)
{
    if (pScene)
        AppendFunction(m_sGlobalLua_ScenesEvents, "scene_" + std::to_string(pScene->m_iScene_Num), sCode, bEncoded);
}

void JobHandler_Hubrix::m_sGlobalLua_ScenesEvents_Append(Event* pEvent, const char* sCode, bool bEncoded)
{
    if (pEvent)
        AppendFunction(m_sGlobalLua_ScenesEvents, "event_" + std::to_string(pEvent->m_iEvent_Num), sCode, bEncoded);
}
}  // namespace HX
