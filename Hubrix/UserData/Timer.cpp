#include "UserData/Timer.h"

#include "NotBuilt.h"

namespace HX
{
time_t Timer::NextTime()
{
    HX_NOT_BUILT("Timer::NextTime");
    return 0;
}

time_t Timer::NextTime(int iType, const char* sTime, const char* sDays, long tLastRun)
{
    HX_NOT_BUILT("Timer::NextTime(kind)");
    return 0;
}
}  // namespace HX
