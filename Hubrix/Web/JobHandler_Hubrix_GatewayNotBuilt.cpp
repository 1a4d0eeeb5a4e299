// Gateway actions whose own components are not built yet. Each leaves the request as it came, so
// that the action router answers "OK", until its component replaces the body.
#include "Devices/UPnPActionWrapper.h"
#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
int JobHandler_Hubrix::ImportUpnpDevice(UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("JobHandler_Hubrix::ImportUpnpDevice");
    return 0;
}
}  // namespace HX
