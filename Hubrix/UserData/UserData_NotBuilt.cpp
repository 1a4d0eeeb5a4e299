// The later start-up steps: each belongs to the component that owns it.
#include "NotBuilt.h"
#include "UserData/UserData.h"

namespace HX
{
void UserData::CheckDeviceSync()
{
    HX_NOT_BUILT("UserData::CheckDeviceSync");
}
}  // namespace HX
