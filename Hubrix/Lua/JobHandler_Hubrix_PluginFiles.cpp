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

void JobHandler_Hubrix::DownloadFiles()
{
    HX_NOT_BUILT("JobHandler_Hubrix::DownloadFiles");
}

void JobHandler_Hubrix::FetchKits()
{
    HX_NOT_BUILT("JobHandler_Hubrix::FetchKits");
}

void JobHandler_Hubrix::CheckKits()
{
    HX_NOT_BUILT("JobHandler_Hubrix::CheckKits");
}

void JobHandler_Hubrix::AutoInstallPlugins()
{
    HX_NOT_BUILT("JobHandler_Hubrix::AutoInstallPlugins");
}

bool JobHandler_Hubrix::DownloadPlugin(int iPlugin, const char* sVersion, json_object** ppRecord, bool bForce)
{
    HX_NOT_BUILT("JobHandler_Hubrix::DownloadPlugin");
    return false;
}

bool JobHandler_Hubrix::AddDevicesForPlugin(json_object* pRecord, const char* sVariables, const char* sDeviceFile)
{
    HX_NOT_BUILT("JobHandler_Hubrix::AddDevicesForPlugin");
    return false;
}
}  // namespace HX
