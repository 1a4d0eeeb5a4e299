#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"

#include "NotBuilt.h"

namespace HX
{
Generic_IP_Camera_Manager::Generic_IP_Camera_Manager(JobHandler_Hubrix* pJobHandler) : m_pJobHandler(pJobHandler)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::Generic_IP_Camera_Manager");
}

Generic_IP_Camera_Manager::~Generic_IP_Camera_Manager() {}

IPCamera* Generic_IP_Camera_Manager::m_mapIPCamera_Find(int iDevice_Num)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::m_mapIPCamera_Find");
    return nullptr;
}

bool Generic_IP_Camera_Manager::Start()
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::Start");
    // No cameras is no failure: a false here would reload the engine at every start.
    return true;
}

void Generic_IP_Camera_Manager::Reload()
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::Reload");
}

void Generic_IP_Camera_Manager::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::HandleActionRequest");
}
}  // namespace HX
