#include "ZWave/ZWJob_Base.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_Base::ZWJob_Base(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, const std::string& sKey,
                       Device_Basic* pDevice)
    : nsJobHandler::Job(pZWaveJobHandler, sName, sKey, pDevice), m_pZWaveJobHandler(pZWaveJobHandler)
{
}

ZWJob_Base::~ZWJob_Base() {}

bool ZWJob_Base::ReceivedFrame(ZWaveFrame* pFrame)
{
    return false;
}

void ZWJob_Base::AbortSending(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_Base::AbortSending");
}
}  // namespace HX
