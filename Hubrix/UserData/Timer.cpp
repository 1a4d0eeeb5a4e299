#include "UserData/Timer.h"

#include "NotBuilt.h"

namespace HX
{
time_t Timer::NextTime()
{
    HX_NOT_BUILT("Timer::NextTime");
    return 0;
}
}  // namespace HX
