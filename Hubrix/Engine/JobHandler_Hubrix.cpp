#include "Engine/JobHandler_Hubrix.h"

#include "NotBuilt.h"

HX::JobHandler_Hubrix* g_pJobHandler_Hubrix = nullptr;

namespace HX
{
void JobHandler_Hubrix::Reload(const char* sReason, bool bCritical)
{
    HX_NOT_BUILT("JobHandler_Hubrix::Reload");
}
}  // namespace HX
