// The action router: every action of the system passes here.
#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
int JobHandler_Hubrix::RunAction(Device_Basic* pDevice, const char* sServiceId, const char* sAction, hxc* pArguments,
                                 UpnpActionRequest* pRequest, Event* pEvent, Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("JobHandler_Hubrix::RunAction");
    return 0;
}

void JobHandler_Hubrix::HandleActionRequest(UpnpActionRequest* pRequest, UPnPActionWrapper** ppWrapper,
                                            Event* pEvent, Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("JobHandler_Hubrix::HandleActionRequest");
}
}  // namespace HX
