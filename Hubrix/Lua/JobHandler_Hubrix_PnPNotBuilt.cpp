// Plug-and-play matching comes with the device-type table's own component.
#include "Engine/JobHandler_Hubrix.h"
#include "Lua/PnPDefinition.h"
#include "NotBuilt.h"

namespace HX
{
PnPDefinition* JobHandler_Hubrix::FindPnPDefinition(const char* sIp, const char* sMac, const char* sManufacturer,
                                                    const char* sModel, const char* sModelNumber,
                                                    const char* sDeviceType, const char* sFriendlyName,
                                                    std::string& sUser, std::string& sPassword)
{
    HX_NOT_BUILT("JobHandler_Hubrix::FindPnPDefinition");
    return nullptr;
}
}  // namespace HX
