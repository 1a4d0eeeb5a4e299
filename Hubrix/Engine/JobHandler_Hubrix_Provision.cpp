#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::Provision()
{
    HX_NOT_BUILT("JobHandler_Hubrix::Provision");
}

std::string JobHandler_Hubrix::GetSessionKey(GSKerr& error, const char* server, int kind, const char* id,
                                             const char* secret, std::string& sessionId, std::string& sessionServer,
                                             std::list<int>& permissions, bool force)
{
    // Held across the client's network requests on purpose: the cached token and session files
    // are shared by every component, so a second caller waits and then finds the first one's.
    KolderLock lock(&m_mutexSession, __FILE__, __LINE__);
    return SessionKey::GetSessionKey(error, server, kind, id, secret, sessionId, sessionServer, permissions, force);
}
}  // namespace HX
