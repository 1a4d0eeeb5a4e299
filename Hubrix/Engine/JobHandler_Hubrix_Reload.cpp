#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"
#include "UserData/UserData.h"

namespace HX
{
void JobHandler_Hubrix::m_bQuit_set(bool bQuit, const char* sReason)
{
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::m_bQuit_set now %d for %p %s", int(bQuit),
                                        static_cast<void*>(this), sReason ? sReason : "");
    nsJobHandler::JobHandler::m_bQuit_set(bQuit, sReason);
}

bool JobHandler_Hubrix::Reload(const char* sReason, bool bCritical)
{
    LoggerWrapper::GetInstance()->Write(3, "JobHandler_Hubrix::Reload: %s Critical %d m_bCriticalOnly %d dirty data %d",
                                        sReason ? sReason : "", int(bCritical), int(m_bReloadCriticalOnly),
                                        int(m_pUserData && m_pUserData->m_bDirty));
    // Before the start-up is done the start-up itself notices the quit flag and returns; the
    // destructor then takes the engine down.
    if (!m_bStartupDone)
    {
        g_bDidAReload = true;
        m_bQuit_set(true, "JobHandler_Hubrix::Reload on startup");
        return true;
    }
    // The orderly stop (LEDs, state file, watchdog, saving, the networks) comes later; the quit
    // flag alone still ends the job loop, so a reload is never lost.
    HX_NOT_BUILT("JobHandler_Hubrix::Reload");
    m_bQuit_set(true, "JobHandler_Hubrix::Reload");
    BroadcastCond();
    return true;
}
}  // namespace HX
