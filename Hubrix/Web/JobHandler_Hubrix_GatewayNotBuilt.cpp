// Gateway actions whose own components are not built yet. Each leaves the request as it came, so
// that the action router answers "OK", until its component replaces the body.
#include "Devices/UPnPActionWrapper.h"
#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::CreateDevice(UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("JobHandler_Hubrix::CreateDevice action");
}

void JobHandler_Hubrix::ProcessChildDevices(UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("JobHandler_Hubrix::ProcessChildDevices");
}

void JobHandler_Hubrix::LogIpRequest(UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("JobHandler_Hubrix::LogIpRequest action");
}
}  // namespace HX
