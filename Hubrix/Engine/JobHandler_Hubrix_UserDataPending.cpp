#include "Engine/JobHandler_Hubrix.h"

#include "NotBuilt.h"

bool g_bRunningOnBatteries = false;

// Filled by the engine's device-category table.
const char* g_DeviceCategoryName[30] = {};

namespace HX
{
void JobHandler_Hubrix::UpdatedModeSettings(const char* sValue)
{
    HX_NOT_BUILT("JobHandler_Hubrix::UpdatedModeSettings");
}
}  // namespace HX
