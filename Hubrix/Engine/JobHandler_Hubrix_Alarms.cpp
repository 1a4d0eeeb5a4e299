#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::AlarmCallback(int iType, void* pData)
{
    HX_NOT_BUILT("JobHandler_Hubrix::AlarmCallback");
}
}  // namespace HX
