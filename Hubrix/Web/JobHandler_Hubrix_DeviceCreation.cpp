// Creating devices at run time.
#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
Device_Basic* JobHandler_Hubrix::CreateDevice(const char* sDeviceType, const char* sAltID, const char* sDescription,
                                              const char* sUpnpDevFilename, const char* sDevJsonFilename,
                                              const char* sUpnpImplFilename, const char* sIP, const char* sMac,
                                              const char* sHidden, const char* sInvisible, int iDevice_Num_Parent,
                                              int iRoom_Num, int iPlugin_Num, const char* sVariables, int iPnpID,
                                              const char* sNoChildSync, const char* sReserved, bool bReload,
                                              bool bNoDupId)
{
    HX_NOT_BUILT("JobHandler_Hubrix::CreateDevice");
    return nullptr;
}
}  // namespace HX
