#include "ZWave/Link/GetFramePending.h"

#include "LoggerWrapper.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Link/ZWaveSerial.h"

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
    LoggerWrapper::GetInstance()->Write(24, "GetFramePending::GetFramePending %p", static_cast<void*>(this));
}

GetFramePending::~GetFramePending()
{
    LoggerWrapper::GetInstance()->Write(24, "GetFramePending::~GetFramePending %p", static_cast<void*>(this));
    // Once withdrawn, the link no longer stores into m_pZWaveFrame, so what is left is ours.
    if (m_pZWaveSerial)
        m_pZWaveSerial->CancelInterceptFrame(this);
    delete m_pZWaveFrame;
}
}  // namespace HX
