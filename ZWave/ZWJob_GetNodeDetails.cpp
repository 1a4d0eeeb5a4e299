#include "ZWave/ZWJob_GetNodeDetails.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_GetNodeDetails::ZWJob_GetNodeDetails(ZWaveJobHandler* pZWaveJobHandler, int iKind, ZWaveNode* pNode,
                                           const std::string& sName, bool bFlag)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_GetNodeDetails::ZWJob_GetNodeDetails");
}

ZWJob_GetNodeDetails::~ZWJob_GetNodeDetails() {}

void ZWJob_GetNodeDetails::Run()
{
    HX_NOT_BUILT("ZWJob_GetNodeDetails::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_GetNodeDetails::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_GetNodeDetails::ReceivedFrame");
    return false;
}

}  // namespace HX
