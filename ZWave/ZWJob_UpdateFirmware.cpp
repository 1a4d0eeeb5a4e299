#include "ZWave/ZWJob_UpdateFirmware.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_UpdateFirmware::ZWJob_UpdateFirmware(ZWaveNode* pNode, ZWaveJobHandler* pZWaveJobHandler,
                                           const std::string& sName, const std::string& sURL, const std::string& sMD5)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_UpdateFirmware::ZWJob_UpdateFirmware");
}

ZWJob_UpdateFirmware::~ZWJob_UpdateFirmware() {}

void ZWJob_UpdateFirmware::Run()
{
    HX_NOT_BUILT("ZWJob_UpdateFirmware::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_UpdateFirmware::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_UpdateFirmware::ReceivedFrame");
    return false;
}

void ZWJob_UpdateFirmware::WakeUp()
{
    HX_NOT_BUILT("ZWJob_UpdateFirmware::WakeUp");
}

}  // namespace HX
