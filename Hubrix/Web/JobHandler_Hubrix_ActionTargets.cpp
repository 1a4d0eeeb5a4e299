// Targets of the action router that come with their own subsystems: the peer controllers and
// imported UPnP devices, and infrared actions by codeset.
#include <upnp/upnp.h>

#include "Devices/UPnPActionWrapper.h"
#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::ForwardQueloAction(Device_Hubrix* pDevice_Hubrix, UpnpActionRequest* pRequest,
                                           UPnPActionWrapper** ppWrapper, Event* pEvent, Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("JobHandler_Hubrix::ForwardQueloAction");
}

void JobHandler_Hubrix::ForwardUPnPAction(Device_Hubrix* pDevice_Hubrix, UpnpActionRequest* pRequest,
                                          UPnPActionWrapper** ppWrapper, Event* pEvent, Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("JobHandler_Hubrix::ForwardUPnPAction");
}

bool JobHandler_Hubrix::SendIR(Device_Basic* pDevice, UpnpActionRequest* pRequest)
{
    HX_NOT_BUILT("JobHandler_Hubrix::SendIR action");
    return false;
}
}  // namespace HX
