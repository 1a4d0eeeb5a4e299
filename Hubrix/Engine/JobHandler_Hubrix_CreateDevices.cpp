#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::CreateDevice_Hubrix()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CreateDevice_Hubrix");
}

void JobHandler_Hubrix::CreateAllServices()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CreateAllServices");
}

void JobHandler_Hubrix::ParseAllServices()
{
    HX_NOT_BUILT("JobHandler_Hubrix::ParseAllServices");
}

void JobHandler_Hubrix::CreateAllImplementations()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CreateAllImplementations");
}

void JobHandler_Hubrix::ParseAllImplementations()
{
    HX_NOT_BUILT("JobHandler_Hubrix::ParseAllImplementations");
}
}  // namespace HX
