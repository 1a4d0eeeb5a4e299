#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "NotBuilt.h"

namespace HX
{
bool JobHandler_Hubrix::StartPlugins()
{
    HX_NOT_BUILT("JobHandler_Hubrix::StartPlugins");
    // The cameras, so that the camera requests find them while the other networks are missing.
    if (!m_pGeneric_IP_Camera_Manager)
    {
        m_pGeneric_IP_Camera_Manager = new Generic_IP_Camera_Manager(this);
        if (!m_pGeneric_IP_Camera_Manager->Start())
            return false;
    }
    return true;
}
}  // namespace HX
