// Finding a job through the device it belongs to.
#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
nsJobHandler::Job* JobHandler_Hubrix::FindJob(Device_Basic*, int)
{
    HX_NOT_BUILT("JobHandler_Hubrix::FindJob(device, id)");
    return nullptr;
}
}  // namespace HX
