#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
bool JobHandler_Hubrix::StartMongoose()
{
    HX_NOT_BUILT("JobHandler_Hubrix::StartMongoose");
    return false;
}

void JobHandler_Hubrix::StopMongoose()
{
    HX_NOT_BUILT("JobHandler_Hubrix::StopMongoose");
}
}  // namespace HX
