// What the central handler does for the device model.
#include <upnp/upnp.h>

#include "Devices/DeviceNumbers.h"
#include "Engine/JobHandler_Hubrix.h"

namespace HX
{
int JobHandler_Hubrix::RunActionAndRelease(Device_Basic* pDevice, const char* sServiceId, const char* sAction,
                                           hxc* pArguments, Event* pEvent, Scene_Entry* pScene_Entry)
{
    UpnpActionRequest* pRequest = UpnpActionRequest_new();
    if (!pRequest)
        return ACTION_NOT_IMPLEMENTED;
    int iResult = RunAction(pDevice, sServiceId, sAction, pArguments, pRequest, pEvent, pScene_Entry);
    if (IXML_Document* pResult = UpnpActionRequest_get_ActionResult(pRequest))
    {
        ixmlDocument_free(pResult);
        UpnpActionRequest_set_ActionResult(pRequest, nullptr);
    }
    UpnpActionRequest_delete(pRequest);
    return iResult;
}
}  // namespace HX
