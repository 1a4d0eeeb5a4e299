// The parse steps of the document's entries and the later start-up steps: each belongs to the
// component that owns the entry.
#include "NotBuilt.h"
#include "UserData/UserData.h"

namespace HX
{
bool UserData::ParseDevices(json_object* pArray, bool& bChanged)
{
    HX_NOT_BUILT("UserData::ParseDevices");
    return true;
}

void UserData::ParseStateList(Device_Basic* pDevice, json_object* pStates)
{
    HX_NOT_BUILT("UserData::ParseStateList");
}

void UserData::ParseSections(json_object* pArray)
{
    HX_NOT_BUILT("UserData::ParseSections");
}

void UserData::ParseRooms(json_object* pArray)
{
    HX_NOT_BUILT("UserData::ParseRooms");
}

void UserData::ParseUsers(json_object* pRoot)
{
    HX_NOT_BUILT("UserData::ParseUsers");
}

void UserData::ParseScenes(json_object* pArray)
{
    HX_NOT_BUILT("UserData::ParseScenes");
}

bool UserData::ParseUpnpDevices(json_object* pArray)
{
    HX_NOT_BUILT("UserData::ParseUpnpDevices");
    return true;
}

void UserData::SortSectionsRoomsDevices()
{
    HX_NOT_BUILT("UserData::SortSectionsRoomsDevices");
}

void UserData::BindChildUPnPDevice(Device_Basic* pChild, Device_Basic* pTopmost)
{
    HX_NOT_BUILT("UserData::BindChildUPnPDevice");
}
void UserData::ParseScenes2()
{
    HX_NOT_BUILT("UserData::ParseScenes2");
}

void UserData::CleanupDevices()
{
    HX_NOT_BUILT("UserData::CleanupDevices");
}

void UserData::CheckDeviceSync()
{
    HX_NOT_BUILT("UserData::CheckDeviceSync");
}

void UserData::UpdateStateList(int iDevice_Num, const char* sServiceId, const char* sVariable, const char* sValue,
                               bool bPnp, bool bOnlyIfPnp)
{
    HX_NOT_BUILT("UserData::UpdateStateList");
}

bool UserData::DeleteIpRequest(const char* sIp, const char* sMac)
{
    HX_NOT_BUILT("UserData::DeleteIpRequest");
    return false;
}
}  // namespace HX
