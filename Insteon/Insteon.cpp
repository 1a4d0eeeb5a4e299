#include "Insteon/Insteon.h"

#include "NotBuilt.h"

namespace HX
{
Insteon::Insteon(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix)
    : m_pJobHandler(pJobHandler), m_pDevice_Hubrix(pDevice_Hubrix)
{
    HX_NOT_BUILT("Insteon::Insteon");
}

Insteon::~Insteon() {}

bool Insteon::Start()
{
    HX_NOT_BUILT("Insteon::Start");
    return false;
}

void Insteon::Reload()
{
    HX_NOT_BUILT("Insteon::Reload");
}

void Insteon::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("Insteon::HandleActionRequest");
}
}  // namespace HX
