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

ZWaveNode* ZWaveJobHandler::m_mapZWaveNode_ByID_Find(uint8_t cNodeID)
{
    HX_NOT_BUILT("ZWaveJobHandler::m_mapZWaveNode_ByID_Find");
    return nullptr;
}
}  // namespace HX
