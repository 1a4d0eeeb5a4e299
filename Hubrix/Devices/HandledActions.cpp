#include "Devices/HandledActions.h"

#include "Devices/UPnPActionWrapper.h"

namespace HX
{
bool IsHandledAction(const HandledActionTable& table, UPnPActionWrapper* pWrapper)
{
    if (!pWrapper || !pWrapper->m_pUpnp_Action_Request)
        return false;
    for (size_t i = 0; i < table.m_iCount; ++i)
        if (pWrapper->ServiceEquals(table.m_pRows[i].m_sServiceId) && pWrapper->ActionEquals(table.m_pRows[i].m_sAction))
            return true;
    return false;
}

bool IsHandledService(const HandledActionTable& table, UPnPActionWrapper* pWrapper)
{
    if (!pWrapper || !pWrapper->m_pUpnp_Action_Request)
        return false;
    for (size_t i = 0; i < table.m_iCount; ++i)
        if (pWrapper->ServiceEquals(table.m_pRows[i].m_sServiceId))
            return true;
    return false;
}
}  // namespace HX
