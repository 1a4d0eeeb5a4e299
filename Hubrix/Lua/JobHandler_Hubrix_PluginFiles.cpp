#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::FetchMissingFiles()
{
    HX_NOT_BUILT("JobHandler_Hubrix::FetchMissingFiles");
}

void JobHandler_Hubrix::ParsePnPFile()
{
    HX_NOT_BUILT("JobHandler_Hubrix::ParsePnPFile");
}
}  // namespace HX
