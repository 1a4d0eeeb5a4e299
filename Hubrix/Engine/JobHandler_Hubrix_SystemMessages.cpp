#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
hxc* JobHandler_Hubrix::m_hxc_StartupTasks_getincr()
{
    HX_NOT_BUILT("JobHandler_Hubrix::m_hxc_StartupTasks_getincr");
    return &m_hxc_StartupTasks;
}

void JobHandler_Hubrix::ParseLogCodes(json_object* pCodes)
{
    HX_NOT_BUILT("JobHandler_Hubrix::ParseLogCodes");
}

void JobHandler_Hubrix::UpdateSystemMessagesTasks()
{
    HX_NOT_BUILT("JobHandler_Hubrix::UpdateSystemMessagesTasks");
}
}  // namespace HX
