#include "Devices/Child_Devices.h"

#include "NotBuilt.h"

namespace HX
{
Child_Devices::Child_Devices(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pParent)
    : m_pJobHandler_Hubrix(pJobHandler_Hubrix), m_pDevice_Basic_Parent(pParent)
{
}

Child_Devices::~Child_Devices() = default;

Child_Device* Child_Devices::AddChild(const char*, const char*, const char*, const char*, const char*, const char*,
                                      const char*, const char*, const char*, int, bool, bool)
{
    HX_NOT_BUILT("Child_Devices::AddChild");
    return nullptr;
}

bool Child_Devices::Synchronize(bool)
{
    HX_NOT_BUILT("Child_Devices::Synchronize");
    return false;
}
}  // namespace HX
