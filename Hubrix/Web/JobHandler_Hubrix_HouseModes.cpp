#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
void JobHandler_Hubrix::UpdatedModeSettings(const char* sValue)
{
    HX_NOT_BUILT("JobHandler_Hubrix::UpdatedModeSettings");
}

void JobHandler_Hubrix::CheckHouseModes()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CheckHouseModes");
}

void JobHandler_Hubrix::CheckHouseModes(Device_Basic* pDevice)
{
    HX_NOT_BUILT("JobHandler_Hubrix::CheckHouseModes device");
}

void JobHandler_Hubrix::CallBackDelayArm()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CallBackDelayArm");
}
}  // namespace HX
