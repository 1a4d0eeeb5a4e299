#include "ZWave/ZWave.h"

#include "NotBuilt.h"

namespace HX
{
int ZWave::NetworkStatus()
{
    HX_NOT_BUILT("ZWave::NetworkStatus");
    return 0;
}

void ZWave::SetJobCallback(int iJobID, int iCallback)
{
    HX_NOT_BUILT("ZWave::SetJobCallback");
}
}  // namespace HX
