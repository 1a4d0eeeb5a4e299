#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
_IXML_Document* JobHandler_Hubrix::BuildDeviceSpecification()
{
    HX_NOT_BUILT("JobHandler_Hubrix::BuildDeviceSpecification");
    return nullptr;
}
}  // namespace HX
