#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
bool JobHandler_Hubrix::StartPlugins()
{
    HX_NOT_BUILT("JobHandler_Hubrix::StartPlugins");
    return true;
}
}  // namespace HX
