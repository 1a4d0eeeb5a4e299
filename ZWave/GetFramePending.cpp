#include "ZWave/GetFramePending.h"

#include "NotBuilt.h"

namespace HX
{
GetFramePending::GetFramePending(ZWaveSerial* pZWaveSerial, uint8_t cFunctionID, uint8_t cNodeID,
                                 uint8_t cCommandClass, uint8_t cCommand, bool bKeep)
    : m_pZWaveSerial(pZWaveSerial),
      m_cFunctionID(cFunctionID),
      m_cNodeID(cNodeID),
      m_cCommandClass(cCommandClass),
      m_cCommand(cCommand),
      m_bKeep(bKeep)
{
    HX_NOT_BUILT("GetFramePending::GetFramePending");
}

GetFramePending::~GetFramePending()
{
    HX_NOT_BUILT("GetFramePending::~GetFramePending");
}
}  // namespace HX
