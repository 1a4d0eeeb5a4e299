#include "Lua/ImplService.h"

#include "Devices/UPnPAction.h"
#include "Devices/UPnPService.h"
#include "LoggerWrapper.h"
#include "Lua/ImplAction.h"

namespace HX
{
ImplService::ImplService(UPnPService* pUPnPService, kolder_pthread_mutex_t* pMutex)
    : m_pUPnPService(pUPnPService), m_hxc_ImplAction(pMutex, false, 5)
{
}

ImplService::~ImplService()
{
    for (int i = 0; i < m_hxc_ImplAction.m_iCount; ++i)
        delete static_cast<ImplAction*>(m_hxc_ImplAction.m_pPointers[i]);
    m_hxc_ImplAction.Free(false);
}

ImplAction* ImplService::ParseAction(UPnPAction* pUPnPAction, _IXML_Element* pAction)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pUPnPAction || !m_pUPnPService)
        return nullptr;
    const char* sServiceId = m_pUPnPService->m_sServiceId.c_str();
    const char* sName = pUPnPAction->m_sName.c_str();
    if (m_hxc_ImplAction.GetString(sName))
    {
        pLog->Write(1, "ImplService::ParseAction %s:%s already exists", sServiceId, sName);
        return nullptr;
    }
    auto* pImplAction = new ImplAction(this, pUPnPAction, pAction);
    if (!pImplAction->Parse())
    {
        pLog->Write(1, "ImplService::ParseAction %s:%s cannot parse", sServiceId, sName);
        delete pImplAction;
        return nullptr;
    }
    if (m_hxc_ImplAction.Assign(pImplAction, 0, sName, false, 0) < 0)
    {
        delete pImplAction;
        return nullptr;
    }
    return pImplAction;
}
}  // namespace HX
