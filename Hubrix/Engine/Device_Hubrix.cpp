#include "Engine/Device_Hubrix.h"

#include "Devices/Device_Basic.h"
#include "NotBuilt.h"

namespace HX
{
Device_Hubrix::Device_Hubrix(Device_Basic* pDevice_Basic) : m_pDevice_Basic(pDevice_Basic)
{
    if (m_pDevice_Basic)
        m_pDevice_Basic->m_pDevice_Hubrix = this;
    HX_NOT_BUILT("Device_Hubrix::Device_Hubrix");
}

Device_Hubrix::~Device_Hubrix()
{
    if (m_pDevice_Basic && m_pDevice_Basic->m_pDevice_Hubrix == this)
        m_pDevice_Basic->m_pDevice_Hubrix = nullptr;
}
}  // namespace HX
