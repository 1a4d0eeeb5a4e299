#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::GetPendingSceneCommands()
{
    HX_NOT_BUILT("JobHandler_Hubrix::GetPendingSceneCommands");
}

void JobHandler_Hubrix::GetDayNight()
{
    HX_NOT_BUILT("JobHandler_Hubrix::GetDayNight");
}

void JobHandler_Hubrix::SetNightlyMaintenanceCallback()
{
    HX_NOT_BUILT("JobHandler_Hubrix::SetNightlyMaintenanceCallback");
}

void JobHandler_Hubrix::NightlyMaintenance()
{
    HX_NOT_BUILT("JobHandler_Hubrix::NightlyMaintenance");
}

void JobHandler_Hubrix::CountDevices()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CountDevices");
}

void JobHandler_Hubrix::SavePendingSceneCommands()
{
    HX_NOT_BUILT("JobHandler_Hubrix::SavePendingSceneCommands");
}
}  // namespace HX
