#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::UpdatedModeSettings(const char* sValue)
{
    HX_NOT_BUILT("JobHandler_Hubrix::UpdatedModeSettings");
}
}  // namespace HX
