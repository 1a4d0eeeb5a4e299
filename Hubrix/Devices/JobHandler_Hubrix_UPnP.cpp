#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
bool JobHandler_Hubrix::StartUPnPServices(_IXML_Document* pDescription)
{
    HX_NOT_BUILT("JobHandler_Hubrix::StartUPnPServices");
    return false;
}
}  // namespace HX
