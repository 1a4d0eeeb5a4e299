#include "ZWave/ZWJob_Initialize.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_Initialize::ZWJob_Initialize(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_Initialize::ZWJob_Initialize");
}

ZWJob_Initialize::~ZWJob_Initialize() {}

void ZWJob_Initialize::Run()
{
    HX_NOT_BUILT("ZWJob_Initialize::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_Initialize::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_Initialize::ReceivedFrame");
    return false;
}

}  // namespace HX
