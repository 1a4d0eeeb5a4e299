#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
bool JobHandler_Hubrix::StartUPnPServices(_IXML_Document* pDescription)
{
    HX_NOT_BUILT("JobHandler_Hubrix::StartUPnPServices");
    return false;
}

void JobHandler_Hubrix::SubscribeUpnp()
{
    HX_NOT_BUILT("JobHandler_Hubrix::SubscribeUpnp");
}

void JobHandler_Hubrix::NotifyForeignMasters()
{
    HX_NOT_BUILT("JobHandler_Hubrix::NotifyForeignMasters");
}

void JobHandler_Hubrix::FetchForeignSlaveStatus(UPnPDevice* pPeer)
{
    HX_NOT_BUILT("JobHandler_Hubrix::FetchForeignSlaveStatus");
}
}  // namespace HX
