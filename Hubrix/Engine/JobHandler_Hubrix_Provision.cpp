#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::Provision()
{
    HX_NOT_BUILT("JobHandler_Hubrix::Provision");
}
}  // namespace HX
