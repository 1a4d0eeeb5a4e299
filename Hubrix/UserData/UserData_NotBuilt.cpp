// The parse steps of the document's entries and the later start-up steps: each belongs to the
// component that owns the entry.
#include "NotBuilt.h"
#include "UserData/UserData.h"

namespace HX
{
void UserData::ParseUsers(json_object* pRoot)
{
    HX_NOT_BUILT("UserData::ParseUsers");
}

Scene* UserData::FindSceneForHouseMode(int iHouseMode)
{
    HX_NOT_BUILT("UserData::FindSceneForHouseMode");
    return nullptr;
}

bool UserData::ParseUpnpDevices(json_object* pArray)
{
    HX_NOT_BUILT("UserData::ParseUpnpDevices");
    return true;
}

void UserData::BindChildUPnPDevice(Device_Basic* pChild, Device_Basic* pTopmost)
{
    HX_NOT_BUILT("UserData::BindChildUPnPDevice");
}

void UserData::BuildForeignQuelo(Device_Basic* pGateway)
{
    HX_NOT_BUILT("UserData::BuildForeignQuelo");
}

void UserData::CheckDeviceSync()
{
    HX_NOT_BUILT("UserData::CheckDeviceSync");
}

bool UserData::DeleteIpRequest(const char* sIp, const char* sMac)
{
    HX_NOT_BUILT("UserData::DeleteIpRequest");
    return false;
}
}  // namespace HX
