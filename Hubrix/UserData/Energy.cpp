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
}  // namespace HX
