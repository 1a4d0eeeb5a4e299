#include "Engine/Device_Interface.h"

#include "NotBuilt.h"

namespace HX
{
bool Device_Interface::StartLua()
{
    HX_NOT_BUILT("Device_Interface::StartLua");
    return false;
}
}  // namespace HX
