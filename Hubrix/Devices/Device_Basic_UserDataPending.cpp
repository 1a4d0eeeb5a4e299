#include "Devices/Device_Basic.h"

#include "NotBuilt.h"

namespace HX
{
void Device_Basic::Delete(bool bPurge)
{
    HX_NOT_BUILT("Device_Basic::Delete");
    m_bDeleting = true;
}

void Device_Basic::m_iDataVersion_Variables_set(int iVersion)
{
    HX_NOT_BUILT("Device_Basic::m_iDataVersion_Variables_set");
}

void Device_Basic::UpdateShortData()
{
    HX_NOT_BUILT("Device_Basic::UpdateShortData");
}

void Device_Basic::SetVariable(const char* sServiceID, const char* sVariable, const char* sValue)
{
    HX_NOT_BUILT("Device_Basic::SetVariable");
}

void Device_Basic::GetStates(std::vector<std::array<std::string, 3>>& vectStates)
{
    HX_NOT_BUILT("Device_Basic::GetStates");
}
}  // namespace HX
