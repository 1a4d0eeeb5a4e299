#include "UserData/Energy.h"

#include "NotBuilt.h"

namespace HX
{
Energy::Energy(JobHandler_Hubrix* pJobHandler) : m_pJobHandler(pJobHandler)
{
    HX_NOT_BUILT("Energy::Energy");
}

Energy::~Energy() {}

bool Energy::Start()
{
    HX_NOT_BUILT("Energy::Start");
    return false;
}

void Energy::Reload()
{
    HX_NOT_BUILT("Energy::Reload");
}

void Energy::LogEnergyUsageOnServer(char* sText)
{
    HX_NOT_BUILT("Energy::LogEnergyUsageOnServer");
}

void Energy::LogEnergyUsageOnServer(json_object* pDocument)
{
    HX_NOT_BUILT("Energy::LogEnergyUsageOnServer json");
}

void Energy::StateChanged(Device_Variable* pVariable, const char* sOldValue, const char* sNewValue)
{
    HX_NOT_BUILT("Energy::StateChanged");
}

void Energy::WattsChanged(Device_Variable* pVariable, const char* sOldValue, const char* sNewValue)
{
    HX_NOT_BUILT("Energy::WattsChanged");
}
}  // namespace HX
