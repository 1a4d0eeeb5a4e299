#include "ZWave/ZWJob_Download.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_Download::ZWJob_Download(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_Download::ZWJob_Download");
}

ZWJob_Download::~ZWJob_Download() {}

void ZWJob_Download::Run()
{
    HX_NOT_BUILT("ZWJob_Download::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_Download::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_Download::ReceivedFrame");
    return false;
}

bool ZWJob_Download::HandlePollUpdate_Security_Key_Set(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_Download::HandlePollUpdate_Security_Key_Set");
    return false;
}

}  // namespace HX
