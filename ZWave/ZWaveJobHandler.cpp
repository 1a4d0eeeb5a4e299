#include "ZWave/ZWaveJobHandler.h"

#include "NotBuilt.h"

namespace HX
{
void ZWaveJobHandler::SetBlinking(char cOn, char c2)
{
    HX_NOT_BUILT("ZWaveJobHandler::SetBlinking");
}

void ZWaveJobHandler::ClearComPort()
{
    HX_NOT_BUILT("ZWaveJobHandler::ClearComPort");
}
}  // namespace HX
