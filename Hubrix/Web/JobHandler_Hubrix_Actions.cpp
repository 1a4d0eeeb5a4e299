#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"
#include "Web/MacIP.h"

namespace HX
{
void JobHandler_Hubrix::LogIpRequest(MacIP* pMacIP)
{
    HX_NOT_BUILT("JobHandler_Hubrix::LogIpRequest");
    delete pMacIP;
}
}  // namespace HX
