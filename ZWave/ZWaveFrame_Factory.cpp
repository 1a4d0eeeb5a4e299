#include "NotBuilt.h"
#include "ZWave/ZWaveFrame.h"

namespace HX
{
ZWaveFrame* ZWaveFrame::GetZWaveFrame(ZWaveJobHandler* pZWaveJobHandler, uint8_t cType, uint8_t cFunctionID,
                                      const uint8_t* pData, unsigned int iDataLen)
{
    HX_NOT_BUILT("ZWaveFrame::GetZWaveFrame");
    return nullptr;
}
}  // namespace HX
