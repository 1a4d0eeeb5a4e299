// Parts of the user data that come with their own components.
#include "NotBuilt.h"
#include "UserData/UserData.h"

namespace HX
{
void UserData::CheckDeviceSync()
{
    HX_NOT_BUILT("UserData::CheckDeviceSync");
}

void UserData::ResyncDevices(int iSeconds)
{
    HX_NOT_BUILT("UserData::ResyncDevices");
}

bool UserData::MergeUpdates(const char* sText, bool bRenumber)
{
    HX_NOT_BUILT("UserData::MergeUpdates");
    return false;
}
}  // namespace HX
