// The engine's side of the Lua host: creating the interfaces, and the request handlers and job
// watches that plug-in Lua registers.
#include "Engine/JobHandler_Hubrix.h"

#include <string>

#include "Insteon/Insteon.h"
#include "Insteon/InsteonJobHandler.h"
#include "NotBuilt.h"
#include "ZWave/ZWave.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
bool JobHandler_Hubrix::CreateLuaInterfaces()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CreateLuaInterfaces");
    return true;
}

void JobHandler_Hubrix::RegisterHandler(LuaInterface* pLuaInterface, const char* sFunction, const char* sRequestName)
{
    auto* pHandler = new LuaRequestHandler;
    pHandler->m_pLuaInterface = pLuaInterface;
    pHandler->m_sFunction = sFunction ? sFunction : "";
    const std::string sId = std::string("hr_") + (sRequestName ? sRequestName : "");
    // No check for an earlier entry: the dispatcher answers with the first slot of a name.
    if (m_hxc_RequestHandler.Assign(pHandler, -1, sId.c_str(), false, -1) < 0)
        delete pHandler;
}

int JobHandler_Hubrix::RegisterWatch(int iDevice, LuaInterface* pLuaInterface, const char* sFunction)
{
    int iSlot = nsJobHandler::JobHandler::RegisterWatch(iDevice, pLuaInterface, sFunction);
    // The device networks run their own job handlers; Zigbee and Bluetooth jobs are not watched.
    if (m_pZWave && m_pZWave->m_pZWaveJobHandler)
        m_pZWave->m_pZWaveJobHandler->RegisterWatch(iDevice, pLuaInterface, sFunction);
    if (m_pInsteon && m_pInsteon->m_pInsteonJobHandler)
        m_pInsteon->m_pInsteonJobHandler->RegisterWatch(iDevice, pLuaInterface, sFunction);
    return iSlot;
}
}  // namespace HX
