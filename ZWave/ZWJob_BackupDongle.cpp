#include "ZWave/ZWJob_BackupDongle.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_BackupDongle::ZWJob_BackupDongle(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, bool bRestore,
                                       bool bOption)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_BackupDongle::ZWJob_BackupDongle");
}

ZWJob_BackupDongle::~ZWJob_BackupDongle() {}

void ZWJob_BackupDongle::Run()
{
    HX_NOT_BUILT("ZWJob_BackupDongle::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_BackupDongle::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_BackupDongle::ReceivedFrame");
    return false;
}

}  // namespace HX
