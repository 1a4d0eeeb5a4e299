#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::VersionFixup()
{
    HX_NOT_BUILT("JobHandler_Hubrix::VersionFixup");
}
}  // namespace HX
